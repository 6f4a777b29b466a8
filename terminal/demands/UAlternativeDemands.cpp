/*
 * Offers the sale demands that can replace the one a member picked, as a list and as a details
 * page, and hands back the id of the demand to buy. Init must run before the dialog is shown: it
 * asks the service, fills the grid, and stores each record's fields and id in two arrays parallel
 * to the grid rows, shifted by one for the header. The grid's current row is the shared state; the
 * details, the previous and next buttons and the purchase read it. AlternativeDetails works out
 * the texts and the differing values without touching widgets, and FillDetails puts them into the
 * controls by object name. A purchase accepts the dialog with SelectedDemand set, while closing
 * rejects it.
 */
#include "terminal/demands/UAlternativeDemands.h"

#include "platform/ErrorGuard.h"
#include "platform/FormatSettings.h"
#include "platform/StringHelpers.h"
#include "terminal/common/UDemandGrids.h"
#include "terminal/common/UDialogControls.h"
#include "terminal/common/UGridHelpers.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/service/UModule.h"
#include "terminal/service/UTradeText.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

TFAlternativeDemands* FAlternativeDemands = nullptr;

namespace {

// The literals hold Cyrillic text, so they are decoded as UTF-8; a Latin-1 conversion would garble
// them.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// These numbers follow the order of the cells built in Init and of the captions in SetupGrid.
// Moving a column means changing them together with the delegate's alignment and the percentages
// in SizeColumns.
constexpr int ColumnCount = 7;
constexpr int AmountColumns[] = {3, 5};
constexpr int CurrencyColumn = 6;
// The height of the data rows, and also the least height of the header row, which SetupGrid raises
// when a caption wraps.
constexpr int RowHeight = 18;

// The value controls of the details and the keys compared for each (the cost by the price).
struct TCompared {
    const char* Control;
    const char* Key;
};
// Control names must match the object names given in the constructor, and each key must occur in
// InitialDemandKeys, because its position there is used as an index without a further check. PRICE
// serves two controls, so the price and the cost turn red together.
const TCompared Compared[] = {
    {"lbNameGood", "NAME_GOOD"},
    {"lbCodeTNVED", "CODE_TNVED"},
    {"lbStandart", "STANDART"},
    {"lbSizeGood", "SIZE_GOOD"},
    {"lbMarka", "MARKA"},
    {"lbOKSMT_Made", "OKSMT_MADE"},
    {"lbFirmMade", "FIRM_MADE"},
    {"lbLocation", "LOCATION"},
    {"lbLotValue", "LOT_VALUE"},
    {"lbPrice", "PRICE"},
    {"lbCost", "PRICE"},
    {"lbAct", "ACT%"},
    {"lbDeliveryCondition", "DELIVERY_CONDITION"},
    {"lbUslOpl", "USL_OPL"},
    {"lbDeliveryPeriod", "DELIVERY_PERIOD"},
    {"memInformation", "ADD_INFORMATION"},
};

bool IsAmountColumn(int column)
{
    return column == AmountColumns[0] || column == AmountColumns[1];
}

// A value read with the exchange's settings, 0 when it is no number.
double Amount(const TRecord& record, const char* key)
{
    return record.FloatValue(QLatin1String(key), 0);
}

// Without a name the label gets an empty object name. That suits fixed captions, which FillDetails
// never has to find.
QLabel* Caption(QWidget* parent, const QString& text, const char* name = nullptr)
{
    return MakeDialogCaption(parent, name ? QString::fromLatin1(name) : QString(), text);
}

// Makes an empty label for FillDetails to fill; the name is the key it is found by. Long values
// wrap, and the member can select the text with the mouse to copy it.
QLabel* Value(QWidget* parent, const char* name)
{
    QLabel* l = Caption(parent, QString(), name);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// Sets black as well as red, because the same controls are reused for each demand and would
// otherwise keep the red of the one shown before. WindowText colours labels and Text colours the
// read-only memo, so one call serves both kinds.
void SetRed(QWidget* w, bool red)
{
    QPalette p = w->palette();
    const QColor c = red ? QColor(Qt::red) : QColor(Qt::black);
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

// The list's painting: header row and number column navy bold, data white on the grid's grey,
// the chosen demand's row yellow.
class TAlternativesDelegate : public QStyledItemDelegate {
public:
    TAlternativesDelegate(const TFAlternativeDemands* dialog, QObject* parent)
        : QStyledItemDelegate(parent), FDialog(dialog)
    {
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int r = index.row();
        const int c = index.column();
        const QRect cell = option.rect;
        // The background comes before the test for empty text, so that blank cells are still
        // filled.
        FillCellBack(*p, option, r == 0 || c == 0);

        const QString t = TrimText(index.data().toString());
        if (t.isEmpty())
            return;
        const bool bold = r == 0 || c == 0;
        const QFont font = bold ? BoldOf(option.font) : option.font;
        const int w = QFontMetrics(font).horizontalAdvance(t);
        const int left = cell.left();
        const int right = cell.left() + cell.width();
        const int centred = left + (cell.width() - w) / 2;
        // The position is computed by hand for each kind of cell. With left 100, width 60 and a
        // text 20 wide, an amount starts at 160 - 20 - 2 = 138, a centred text at 100 + 20 = 120
        // and a plain one at 102.
        int x = left + 2;
        QColor colour = DemandFixedTextColor();
        if (r == 0) {
            x = c == 0 ? right - w - 2 : centred;
        } else if (c == 0) {
            x = right - w - 4;
        } else {
            // When the chosen demand is not in the list, InitialRow is 0. No data row equals that,
            // so none is highlighted.
            colour = r == FDialog->InitialRow() ? DemandOwnTextColor() : DemandOtherTextColor();
            if (IsAmountColumn(c))
                x = right - w - 2;
            else if (c == 4 || c == CurrencyColumn)
                x = centred;
        }
        p->save();
        // Text is drawn below into a rectangle 10000 wide and is neither wrapped nor shortened, so
        // the clip keeps it out of the neighbouring cells. An amount wider than its column loses
        // its left end, since it is aligned to the right.
        p->setClipRect(cell);
        p->setFont(font);
        p->setPen(colour);
        // The margin of 4 is the one SetupGrid subtracts when it measures the wrapped captions.
        // The two must stay equal, or the header row could be too low for its lines.
        if (r == 0 && c > 0 && w > cell.width() - 4)
            // A caption wider than its column goes on over lines, as the row's height allows.
            p->drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextWordWrap, t);
        else
            p->drawText(QRect(x, cell.top(), 10000, cell.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        t);
        p->restore();
    }

private:
    // Not owned. It is read at each painting, because the initial row becomes known only in Init,
    // after the delegate was made.
    const TFAlternativeDemands* FDialog;
};

} // namespace

QString AlternativeDemandsRequest(int sessionId, int origDemand)
{
    return TRequestBuilder()
        .Add(QStringLiteral("ID_SESSION"), sessionId)
        .Add(QStringLiteral("ID_DEMAND_SALE"), origDemand)
        .Text();
}

// The order fixes the layout of the stored initial values: Init appends them in this order and
// AlternativeDetails looks them up by position. The list is built once and shared by reference.
const QStringList& InitialDemandKeys()
{
    static const QStringList keys{
        QStringLiteral("NAME_GOOD"),  QStringLiteral("CODE_TNVED"), QStringLiteral("STANDART"),
        QStringLiteral("SIZE_GOOD"),  QStringLiteral("MARKA"),      QStringLiteral("OKSMT_MADE"),
        QStringLiteral("FIRM_MADE"),  QStringLiteral("LOCATION"),   QStringLiteral("LOT_VALUE"),
        QStringLiteral("PRICE"),      QStringLiteral("ACT%"),       QStringLiteral("DELIVERY_CONDITION"),
        QStringLiteral("USL_OPL"),    QStringLiteral("DELIVERY_PERIOD"), QStringLiteral("ADD_INFORMATION")};
    return keys;
}

// Depends on the record, the stored values and the currency passed in, plus the rates behind
// ConvertByRate. The keys of Texts are object names, so a new value needs a control of the same
// name to be seen.
TAlternativeDetails AlternativeDetails(const TRecord& record, const QStringList& initialDemand,
                                       const QString& defCurrency)
{
    TAlternativeDetails d;
    const auto v = [&record](const char* key) { return record.Value(QLatin1String(key)); };
    d.Texts[QStringLiteral("lbNameGood")] = v("NAME_GOOD");
    d.Texts[QStringLiteral("lbCodeTNVED")] = v("CODE_TNVED");
    d.Texts[QStringLiteral("lbStandart")] = v("STANDART");
    d.Texts[QStringLiteral("lbSizeGood")] = v("SIZE_GOOD");
    d.Texts[QStringLiteral("lbMarka")] = v("MARKA");
    d.Texts[QStringLiteral("lbLocation")] = v("LOCATION");
    d.Texts[QStringLiteral("lbOKSMT_Made")] = v("OKSMT_MADE");
    d.Texts[QStringLiteral("lbFirmMade")] = v("FIRM_MADE");
    const QString unit = v("ED_IZM");
    const QString valuta = v("VALUTA");
    d.Texts[QStringLiteral("lbLotValue")] = v("LOT_VALUE") + QLatin1Char(' ') + unit;

    const double price = Amount(record, "PRICE");
    const double cost = Amount(record, "COST");
    // The price is per unit and the cost is for the whole demand, so only the price carries the
    // unit. The currency's code goes to AmountText too, as well as being appended after the
    // number.
    QString priceText = AmountText(price, valuta) + QLatin1Char(' ') + valuta + S(" за ") + unit;
    QString costText = AmountText(cost, valuta) + QLatin1Char(' ') + valuta;
    // In another currency each text gets the converted amount in brackets, in the form "price
    // VALUTA за unit (= converted defCurrency за unit)". In the default currency the bracket would
    // only repeat the amount.
    if (valuta != defCurrency) {
        priceText += S(" (= ") + AmountText(ConvertByRate(valuta, price), defCurrency) + QLatin1Char(' ') + defCurrency +
                     S(" за ") + unit + QLatin1Char(')');
        costText += S(" (= ") + AmountText(ConvertByRate(valuta, cost), defCurrency) + QLatin1Char(' ') + defCurrency +
                    QLatin1Char(')');
    }
    d.Texts[QStringLiteral("lbPrice")] = priceText;
    d.Texts[QStringLiteral("lbCost")] = costText;
    // The percent sign depends on the ACT flag: "18" with ACT equal to "1" reads "18%", and with
    // another flag it stays "18".
    d.Texts[QStringLiteral("lbAct")] = v("ACT%") + (v("ACT") == QLatin1String("1") ? QStringLiteral("%") : QString());
    d.Texts[QStringLiteral("lbDeliveryCondition")] = v("DELIVERY_CONDITION");
    d.Texts[QStringLiteral("lbUslOpl")] = v("USL_OPL");
    d.Texts[QStringLiteral("lbDeliveryPeriod")] = v("DELIVERY_PERIOD");
    d.Texts[QStringLiteral("memInformation")] = v("ADD_INFORMATION");

    // Without the chosen demand among them there is nothing alike: every value is marked.
    const QStringList& keys = InitialDemandKeys();
    for (const TCompared& c : Compared) {
        const int at = keys.indexOf(QLatin1String(c.Key));
        // The size test comes first and guards the indexing: an empty list stops there and marks
        // the control. Values are compared as stored, not as numbers, so a price of "100" against
        // "100,00" counts as different and marks both lbPrice and lbCost.
        if (initialDemand.size() != keys.size() || initialDemand.at(at) != v(c.Key))
            d.Red.insert(QLatin1String(c.Control));
    }
    return d;
}

QString AlternativeAmountHint(const QString& cellText, const QString& currency, const QString& defCurrency)
{
    // The cell holds formatted text, so spaces between digit groups, plain or no-break, must go
    // before it can be read as a number: "1 250" becomes "1250".
    QString text = cellText;
    text.remove(QLatin1Char(' '));
    text.remove(QChar(0x00A0));
    // Read back in the user's format it was written in; an unreadable text gives no hint.
    const double shown = StrToFloatDef(text, 0, LocalFormatSettings);
    const std::optional<double> x = ConvertByRate(currency, shown);
    // Covers a missing conversion, zero, negative amounts and not-a-number in one test. Text that
    // could not be read arrives here as the conversion of 0.
    if (!x || !(*x > 0))
        return QString();
    return QStringLiteral("= ") + AmountText(*x, defCurrency) + QLatin1Char(' ') + defCurrency;
}

TFAlternativeDemands::TFAlternativeDemands(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FAlternativeDemands"));
    setWindowTitle(S("Альтернативные заявки на продажу"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    // --- the common information and the buttons
    pnlCommonInfo = new QWidget(this);
    pnlCommonInfo->setObjectName(QStringLiteral("pnlCommonInfo"));
    // The bold blue headers start as dashes and keep them unless Init finds the chosen demand
    // among the records.
    const auto header = [this](const char* name) {
        QLabel* l = Caption(pnlCommonInfo, QStringLiteral("---"), name);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::blue);
        l->setPalette(p);
        return l;
    };
    lbNameGoodHeader = header("lbNameGoodHeader");
    lbSizeGoodHeader = header("lbSizeGoodHeader");
    lbLotValueHeader = header("lbLotValueHeader");
    btnBuyDemand = MakeButton(pnlCommonInfo, "btnBuyDemand", S("Купить"), S("Купить выбранную заявку"));
    btnAboutSaleDemand = MakeButton(pnlCommonInfo, "btnAboutSaleDemand", S("О заявке"));
    btnPrev = MakeButton(pnlCommonInfo, "btnPrev", QStringLiteral("<"), S("Перейти к предыдущей заявке"));
    btnNext = MakeButton(pnlCommonInfo, "btnNext", QStringLiteral(">"), S("Перейти к следующей заявке"));
    btnPrev->setFixedWidth(32);
    btnNext->setFixedWidth(32);
    // Stepping between demands belongs to the details page, and the dialog opens on the list.
    btnPrev->hide();
    btnNext->hide();
    // This button swaps its caption between the two pages. Reserving room for the other caption
    // keeps the buttons beside it from shifting.
    btnAboutSaleDemand->setMinimumWidth(btnAboutSaleDemand->fontMetrics().horizontalAdvance(S("К списку")) + 24);

    auto* info = new QGridLayout;
    info->setHorizontalSpacing(8);
    info->setVerticalSpacing(2);
    info->addWidget(Caption(pnlCommonInfo, S("Наименование")), 0, 0);
    info->addWidget(lbNameGoodHeader, 0, 1);
    info->addWidget(Caption(pnlCommonInfo, S("Типоразмер")), 1, 0);
    info->addWidget(lbSizeGoodHeader, 1, 1);
    info->addWidget(Caption(pnlCommonInfo, S("Количество")), 2, 0);
    info->addWidget(lbLotValueHeader, 2, 1);
    info->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(btnPrev);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnAboutSaleDemand);
    buttons->addWidget(btnBuyDemand);
    auto* top = new QHBoxLayout(pnlCommonInfo);
    top->setContentsMargins(0, 0, 0, 0);
    top->addLayout(info, 1);
    top->addLayout(buttons);
    top->setAlignment(buttons, Qt::AlignBottom);

    // --- the two pages
    pgcAlternatives = new QStackedWidget(this);
    pgcAlternatives->setObjectName(QStringLiteral("pgcAlternatives"));
    tshList = new QWidget(pgcAlternatives);
    tshList->setObjectName(QStringLiteral("tshList"));
    tshDetails = new QWidget(pgcAlternatives);
    tshDetails->setObjectName(QStringLiteral("tshDetails"));
    pgcAlternatives->addWidget(tshList);
    pgcAlternatives->addWidget(tshDetails);

    // Starts with the header row and one data row, so SetupGrid can place the captions in row 0
    // before Init sets the real number of rows.
    sgAlternatives = new QTableWidget(2, ColumnCount, tshList);
    sgAlternatives->setObjectName(QStringLiteral("sgAlternatives"));
    StyleListGrid(sgAlternatives, ColumnCount, RowHeight, font());
    sgAlternatives->horizontalHeader()->hide();
    sgAlternatives->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is permanently visible keeps the viewport's width, and so the column
    // widths, independent of the number of demands.
    sgAlternatives->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A view does not take ownership of its delegate, so the grid is also passed as its parent and
    // deletes it.
    sgAlternatives->setItemDelegate(new TAlternativesDelegate(this, sgAlternatives));
    // Without tracking, move events come only while a button is held, and the hints would not
    // follow the pointer. The filter sits on the viewport because that is the widget which
    // receives the moves and the resizes.
    sgAlternatives->setMouseTracking(true);
    sgAlternatives->viewport()->setMouseTracking(true);
    sgAlternatives->viewport()->installEventFilter(this);
    sgAlternatives->setMinimumSize(780, 300);
    auto* list = new QVBoxLayout(tshList);
    list->setContentsMargins(0, 0, 0, 0);
    list->addWidget(sgAlternatives);

    const auto captioned = [this](const char* text, const char* name) { return Caption(tshDetails, S(text), name); };
    lbNameGoodText = captioned("Наименование", "lbNameGoodText");
    lbStandartText = captioned("Стандарт", "lbStandartText");
    lbSizeGoodText = captioned("Типоразмер", "lbSizeGoodText");
    lbMarkaText = captioned("Марка", "lbMarkaText");
    lbNameGood = Value(tshDetails, "lbNameGood");
    lbCodeTNVED = Value(tshDetails, "lbCodeTNVED");
    lbStandart = Value(tshDetails, "lbStandart");
    lbSizeGood = Value(tshDetails, "lbSizeGood");
    lbMarka = Value(tshDetails, "lbMarka");
    lbOKSMT_Made = Value(tshDetails, "lbOKSMT_Made");
    lbFirmMade = Value(tshDetails, "lbFirmMade");
    lbLocation = Value(tshDetails, "lbLocation");
    lbLotValue = Value(tshDetails, "lbLotValue");
    lbPrice = Value(tshDetails, "lbPrice");
    lbAct = Value(tshDetails, "lbAct");
    lbCost = Value(tshDetails, "lbCost");
    lbDeliveryCondition = Value(tshDetails, "lbDeliveryCondition");
    lbUslOpl = Value(tshDetails, "lbUslOpl");
    lbDeliveryPeriod = Value(tshDetails, "lbDeliveryPeriod");
    memInformation = new QPlainTextEdit(tshDetails);
    memInformation->setObjectName(QStringLiteral("memInformation"));
    memInformation->setReadOnly(true);
    memInformation->setFixedHeight(memInformation->fontMetrics().lineSpacing() * 3 + 10);

    auto* details = new QGridLayout(tshDetails);
    details->setContentsMargins(4, 4, 4, 4);
    details->setHorizontalSpacing(10);
    details->setVerticalSpacing(3);
    int row = 0;
    // The caption is placed first and the value then advances the counter, so both land in the
    // same row. Calling add in another order reorders the page.
    const auto add = [&](QLabel* caption, QWidget* value) {
        details->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignTop);
        details->addWidget(value, row++, 1);
    };
    add(lbNameGoodText, lbNameGood);
    add(captioned("Код ТНВЭД", nullptr), lbCodeTNVED);
    add(lbStandartText, lbStandart);
    add(lbSizeGoodText, lbSizeGood);
    add(lbMarkaText, lbMarka);
    add(captioned("Страна происхождения", nullptr), lbOKSMT_Made);
    add(captioned("Фирма производитель", nullptr), lbFirmMade);
    add(captioned("Местонахождение", nullptr), lbLocation);
    add(captioned("Количество", nullptr), lbLotValue);
    {
        // The price shares its row with the tax rate, so the row is put together by hand, but it
        // advances the same counter to keep the later rows in place.
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(lbPrice, 1);
        line->addWidget(captioned("НДС", nullptr));
        line->addWidget(lbAct);
        details->addWidget(captioned("Цена без НДС", nullptr), row, 0, Qt::AlignLeft | Qt::AlignTop);
        details->addLayout(line, row++, 1);
    }
    add(captioned("Стоимость (с уч. НДС)", nullptr), lbCost);
    add(captioned("Условия поставки", nullptr), lbDeliveryCondition);
    add(captioned("Условия оплаты", nullptr), lbUslOpl);
    add(captioned("Срок поставки", nullptr), lbDeliveryPeriod);
    add(captioned("Доп.информация", nullptr), memInformation);
    details->setColumnStretch(1, 1);
    // By now the counter points at the empty row after the last value; it takes the spare height,
    // so the rows above stay together at the top.
    details->setRowStretch(row, 1);

    // --- the footer
    btnClose = MakeButton(this, "btnClose", S("Закрыть"), S("Закрыть окно без покупки товара"));
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(pnlCommonInfo);
    layout->addWidget(pgcAlternatives, 1);
    layout->addLayout(footer);
    // The details are taller than the list: the dialog keeps the size of the larger page.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnBuyDemand, &QPushButton::clicked, this, GuardedHandler([this] { btnBuyDemandClick(); }));
    connect(btnAboutSaleDemand, &QPushButton::clicked, this, GuardedHandler([this] { btnAboutSaleDemandClick(); }));
    connect(btnPrev, &QPushButton::clicked, this, GuardedHandler([this] { btnPrevClick(); }));
    connect(btnNext, &QPushButton::clicked, this, GuardedHandler([this] { btnNextClick(); }));
    connect(btnClose, &QPushButton::clicked, this, GuardedHandler([this] { reject(); }));
    connect(sgAlternatives, &QTableWidget::cellDoubleClicked, this,
            [this](int r, int c) { Guard([&] { sgAlternativesDblClick(r, c); }); });
    // Row 0 is the header: it is never the current row.
    connect(sgAlternatives, &QTableWidget::currentCellChanged, this, [this](int r, int c, int, int) {
        if (r == 0 && sgAlternatives->rowCount() > 1)
            sgAlternatives->setCurrentCell(1, c);
    });
}

TFAlternativeDemands::~TFAlternativeDemands()
{
    // The global is cleared only if it still points here, so destroying an older dialog does not
    // drop a newer one.
    if (FAlternativeDemands == this)
        FAlternativeDemands = nullptr;
}

// Counts the header as row 0, so the arrays are indexed by this value minus one. It is -1 while
// the grid has no current cell.
int TFAlternativeDemands::CurrentRow() const
{
    return sgAlternatives->currentRow();
}

QString TFAlternativeDemands::GridHint() const
{
    return sgAlternatives->toolTip();
}

void TFAlternativeDemands::Init(int origDemand, int& cntDemands, QString& errMsg)
{
    // The results are reset before anything can fail, so each early return leaves a defined state:
    // no count, no selection, and an error text only where one was set.
    cntDemands = 0;
    errMsg.clear();
    SelectedDemand = 0;
    InitialDemand = origDemand;
    if (CurrentSectionId < 0)
        return;

    QString response;
    try {
        int errCode = 0;
        // On refusal the count stays 0 and errMsg keeps what the call put there. An exception is
        // turned into text below, so the caller handles both in the same way.
        if (!GetTradeIntf()->GetAlternativeDemands(AlternativeDemandsRequest(CurrentSessionId, origDemand), response,
                                                   errMsg, errCode))
            return;
    } catch (...) {
        errMsg = ExceptionMessage(std::current_exception());
        return;
    }
    const QList<TRecord> records = ReadRecords(response);
    cntDemands = int(records.size());
    if (records.isEmpty()) {
        errMsg = S("Выбранная заявка на продажу не найдена!");
        return;
    }
    // A single record leaves nothing to choose from, so the grid is not filled and the caller can
    // go on with the demand it asked about.
    if (records.size() == 1) {
        SelectedDemand = origDemand;
        return;
    }

    sDefCurrency = FirstDealsSumCurrency();
    // Must come before the rows are filled: it places the header items and sizes the columns.
    // Changing the row count afterwards leaves row 0 as it is.
    SetupGrid();
    asDemands.resize(cntDemands);
    aiDemandsID.resize(cntDemands);
    // One row more than there are records, for the header: three demands give rows 0 to 3, and
    // record i belongs to row i + 1.
    sgAlternatives->setRowCount(cntDemands + 1);
    for (int i = 0; i < cntDemands; ++i) {
        const TRecord& r = records.at(i);
        const auto v = [&r](const char* key) { return r.Value(QLatin1String(key)); };
        asDemands[i] = r.Fields();
        aiDemandsID[i] = r.IntValue(QStringLiteral("ID_DEMAND"), 0);
        // The chosen demand supplies the headers above the pages, the captions of its goods group,
        // the highlighted row and the values to compare with. Should its id occur twice, the last
        // record wins, and clearing the list keeps it at one set of values.
        if (aiDemandsID[i] == InitialDemand) {
            const QStringList captions = GetGroupLabels(v("ID_GROUP"));
            lbNameGoodText->setText(captions.value(0));
            lbStandartText->setText(captions.value(1));
            lbSizeGoodText->setText(captions.value(2));
            lbMarkaText->setText(captions.value(3));
            lbNameGoodHeader->setText(v("NAME_GOOD"));
            lbSizeGoodHeader->setText(v("SIZE_GOOD"));
            // The quantity is shown with a point whatever the service sent: "12,5" becomes "12.5",
            // followed by the unit.
            lbLotValueHeader->setText(v("LOT_VALUE").replace(QLatin1Char(','), QLatin1Char('.')) + QLatin1Char(' ') +
                                      v("ED_IZM"));
            FInitialRow = i + 1;
            sgAlternatives->setCurrentCell(i + 1, 1);
            asInitialDemand.clear();
            for (const QString& key : InitialDemandKeys())
                asInitialDemand << r.Value(key);
        }
        const QString valuta = v("VALUTA");
        const QStringList cells{v("RNUM"),
                                v("STANDART"),
                                v("MARKA"),
                                AmountText(Amount(r, "PRICE"), valuta),
                                v("ACT%"),
                                AmountText(Amount(r, "COST"), valuta),
                                valuta};
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            // Leaving out the editable flag keeps the cells read-only.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            sgAlternatives->setItem(i + 1, c, item);
        }
    }
    // The chosen demand was not among the records. The first one becomes current, so that the
    // details and the purchase have a row to work on.
    if (FInitialRow == 0)
        sgAlternatives->setCurrentCell(1, 1);
}

void TFAlternativeDemands::SetupGrid()
{
    // Two empty strings stand in when there are no labels, so the indexing below stays valid.
    // Otherwise the first entry names the two columns.
    QStringList g(2);
    if (!LabelsTable.isEmpty())
        g = QStringList{LabelsTable.first().Standart, LabelsTable.first().Marka};
    const QStringList captions{QStringLiteral("№"), g.at(0), g.at(1), S("Цена без НДС"), S("НДС"),
                               S("Стоимость (с уч. НДС)"), S("Валюта")};
    QFont bold = BoldOf(sgAlternatives->font());
    int height = RowHeight;
    for (int c = 0; c < ColumnCount; ++c) {
        auto* item = new QTableWidgetItem(captions.at(c));
        item->setFlags(Qt::ItemIsEnabled);
        sgAlternatives->setItem(0, c, item);
    }
    // The widths must be set before the captions are measured, because the wrapping, and so the
    // height, depends on them.
    SizeColumns();
    for (int c = 0; c < ColumnCount; ++c) {
        const QRect r = QFontMetrics(bold).boundingRect(QRect(0, 0, std::max(1, sgAlternatives->columnWidth(c) - 4), 1000),
                                                        Qt::AlignCenter | Qt::TextWordWrap, captions.at(c));
        // The tallest wrapped caption decides the height of the header, with 4 pixels to spare;
        // captions that fit on one line may leave it at the normal row height.
        height = std::max(height, r.height() + 4);
    }
    sgAlternatives->setRowHeight(0, height);
    pgcAlternatives->setCurrentWidget(tshList);
}

// The percentages add up to 93 and the currency column takes what is left, so rounding errors
// gather there and the widths fill the viewport. At 763 pixels the columns get 38, 191, 191, 114,
// 61 and 114, together 709, which leaves 54.
void TFAlternativeDemands::SizeColumns()
{
    const int w = sgAlternatives->viewport()->width();
    const int percent[] = {5, 25, 25, 15, 8, 15};
    int used = 0;
    for (int c = 0; c < 6; ++c) {
        const int width = int(std::lround(w * percent[c] / 100.0));
        sgAlternatives->setColumnWidth(c, width);
        used += width;
    }
    sgAlternatives->setColumnWidth(6, std::max(0, w - used));
}

bool TFAlternativeDemands::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sgAlternatives->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            // Away from the cells indexAt gives an invalid index with row and column -1, which the
            // handler ignores.
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex index = sgAlternatives->indexAt(pos);
            Guard([&] { sgAlternativesMouseMove(index.row(), index.column()); });
        } else if (event->type() == QEvent::Resize) {
            Guard([this] { SizeColumns(); });
        }
    }
    // The event is only observed here; passing it on lets the grid do its own work with it.
    return QDialog::eventFilter(watched, event);
}

void TFAlternativeDemands::sgAlternativesMouseMove(int row, int column)
{
    // Moves within one cell come in large numbers, so the hint is worked out again only when the
    // pointer enters another cell.
    if (row < 0 || column < 0 || (row == iHintAltDemandsRow && column == iHintAltDemandsCol))
        return;
    QToolTip::hideText();
    const QTableWidgetItem* item = sgAlternatives->item(row, column);
    const QString t = item ? item->text() : QString();
    // Measured in the font the delegate paints with, since bold text is wider and a plain measure
    // would miss captions that are cut off.
    const QFont font = row == 0 || column == 0 ? BoldOf(sgAlternatives->font()) : sgAlternatives->font();
    const int w = QFontMetrics(font).horizontalAdvance(t);
    const QTableWidgetItem* currencyItem = sgAlternatives->item(row, CurrencyColumn);
    const QString currency = currencyItem ? currencyItem->text() : QString();
    const bool convert = row > 0 && IsAmountColumn(column) && currency != sDefCurrency;
    iHintAltDemandsRow = row;
    iHintAltDemandsCol = column;
    QString hint;
    // The conversion takes precedence: a foreign amount that is also too wide shows the converted
    // sum, not its full text. Other cells get a hint only when their text does not fit, and an
    // empty hint removes the old one.
    if (convert)
        hint = AlternativeAmountHint(t, currency, sDefCurrency);
    else if (sgAlternatives->columnWidth(column) < w)
        hint = t;
    sgAlternatives->setToolTip(hint);
}

void TFAlternativeDemands::sgAlternativesDblClick(int row, int column)
{
    // The header and the number column do not open the details. The button's own handler is
    // reused, so its caption and the navigation change with the page.
    if (row > 0 && column > 0)
        btnAboutSaleDemandClick();
}

void TFAlternativeDemands::btnAboutSaleDemandClick()
{
    // The visible page is the only record of the mode. The details are filled before the switch,
    // so the previous demand's values do not appear first.
    if (pgcAlternatives->currentWidget() == tshList) {
        FillDetails();
        btnAboutSaleDemand->setText(S("К списку"));
        UpdateNavigation();
        pgcAlternatives->setCurrentWidget(tshDetails);
        btnPrev->show();
        btnNext->show();
    } else {
        btnAboutSaleDemand->setText(S("О заявке"));
        pgcAlternatives->setCurrentWidget(tshList);
        btnPrev->hide();
        btnNext->hide();
    }
}

void TFAlternativeDemands::FillDetails()
{
    const int index = CurrentRow() - 1;
    // With no data row current the controls keep their contents.
    if (index < 0 || index >= asDemands.size())
        return;
    // An empty list is passed when the chosen demand is absent, which makes AlternativeDetails
    // mark each compared value.
    const TAlternativeDetails d = AlternativeDetails(TRecord(asDemands.at(index)),
                                                     FInitialRow > 0 ? asInitialDemand : QStringList(), sDefCurrency);
    for (auto it = d.Texts.cbegin(); it != d.Texts.cend(); ++it) {
        // The lookup by object name returns null for a name without a control, and such an entry
        // is skipped.
        QWidget* w = findChild<QWidget*>(it.key());
        if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(it.value());
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
            memo->setPlainText(it.value());
        if (w)
            SetRed(w, d.Red.contains(it.key()));
    }
}

void TFAlternativeDemands::UpdateNavigation()
{
    const int row = CurrentRow();
    // Row 1 is the first demand. With three demands the grid has 4 rows, so the previous button is
    // off at row 1 and the next one at row 3.
    btnPrev->setEnabled(row > 1);
    btnNext->setEnabled(row < sgAlternatives->rowCount() - 1);
}

void TFAlternativeDemands::MoveTo(int row)
{
    // The row must change first, because both calls below read it. The column is kept, but at
    // least 1, which also covers a grid without a current cell.
    sgAlternatives->setCurrentCell(row, std::max(1, sgAlternatives->currentColumn()));
    FillDetails();
    UpdateNavigation();
}

void TFAlternativeDemands::btnPrevClick()
{
    // The limit is checked here as well as through the button's state, so a direct call cannot
    // move onto the header.
    if (CurrentRow() > 1)
        MoveTo(CurrentRow() - 1);
}

void TFAlternativeDemands::btnNextClick()
{
    if (CurrentRow() < sgAlternatives->rowCount() - 1)
        MoveTo(CurrentRow() + 1);
}

void TFAlternativeDemands::btnBuyDemandClick()
{
    // Works from either page, as both share the current row. Without a valid row the dialog stays
    // open and SelectedDemand is unchanged.
    const int index = CurrentRow() - 1;
    if (index < 0 || index >= aiDemandsID.size())
        return;
    // Set before accept, which ends the dialog, so the caller finds the id ready.
    SelectedDemand = aiDemandsID.at(index);
    accept();
}
