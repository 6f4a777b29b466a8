/*
 * Shows one answer of the trading service as a modal read-only card. RunInfoGood sends the
 * request, InfoGoodValues turns the answer into texts and hints keyed by control name, and
 * TFInfoGood::Fill copies them into the controls whose object names match, so a key and its object
 * name have to be spelled alike. On the first show FormShow works from what Fill left: it renames
 * captions, hides empty party panels and adds hints, which is why Fill has to run before exec().
 * The dialog sits in the global FInfoGood until exec() returns.
 */
#include "terminal/common/UInfoGood.h"

#include "platform/ErrorGuard.h"
#include "platform/FormatSettings.h"
#include "platform/MessageBoxes.h"
#include "platform/StringHelpers.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/common/UDialogControls.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/service/UModule.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/service/UTradeText.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

// Set by RunInfoGood for the time its dialog is up and put back to null afterwards, so a reader of
// this pointer has to expect null.
TFInfoGood* FInfoGood = nullptr;

namespace {

// The Cyrillic literals need UTF-8 decoding: read as Latin-1, a two-byte letter would turn into
// two wrong characters.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Times 10000 as the fixed point holds it; nothing when it cannot.
std::optional<qint64> Fixed(double value)
{
    // For example, 12.5 becomes 125000. NaN and infinity come through nearbyint() as they are and
    // are caught by isfinite(). The bounds stay just inside the qint64 range of about 9.22e18
    // either way, since converting a double outside that range is undefined behaviour.
    const double scaled = std::nearbyint(value * 10000.0);
    if (!std::isfinite(scaled) || scaled <= -9.2e18 || scaled >= 9.2e18)
        return std::nullopt;
    return qint64(scaled);
}

// The value rounded to the currency's precision; nothing when the fixed point cannot hold it.
std::optional<double> RoundedAmount(double value, const QString& currency)
{
    // The rounding is done on ten-thousandths and the result divided by the same 10000 that Fixed
    // multiplied by. Either step may yield nothing, and that is passed on, so callers have to test
    // the result before using it.
    const std::optional<qint64> f = Fixed(value);
    if (!f)
        return std::nullopt;
    const std::optional<qint64> r = RoundByCurrency(currency, *f);
    if (!r)
        return std::nullopt;
    return double(*r) / 10000.0;
}

// Demand and deal requests have the same shape and differ only in the name of the last field,
// which idKey gives.
QString Request(const char* idKey, int sectionId, int sessionId, int id)
{
    return TRequestBuilder()
        .Add(QStringLiteral("ID_SECTION"), sectionId)
        .Add(QStringLiteral("ID_SESSION"), sessionId)
        .Add(QLatin1String(idKey), id)
        .Text();
}

// The name given here is the one Fill searches for. Plain text format keeps angle brackets in the
// service's data from being read as markup, and mouse selection lets the user copy a value from
// the card.
QLabel* ValueLabel(QWidget* parent, const char* name, bool wrap = false)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// Only captions that are changed later need a name; without one the caption gets an empty object
// name and keeps its text.
QLabel* Caption(QWidget* parent, const char* text, const char* name = nullptr)
{
    return MakeDialogCaption(parent, name ? QString::fromLatin1(name) : QString(), S(text));
}

// A value and, on the same line, a second caption with its value.
QWidget* Pair(QWidget* parent, QLabel*& first, const char* firstName, const char* caption, QLabel*& second,
              const char* secondName)
{
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    // The two labels are handed back through the reference parameters. They lie one level deeper
    // than the labels of ordinary rows, but findChild() searches all levels, so Fill reaches them
    // by name all the same.
    first = ValueLabel(w, firstName);
    second = ValueLabel(w, secondName);
    h->addWidget(first, 1);
    h->addWidget(Caption(w, caption));
    h->addWidget(second, 1);
    return w;
}

} // namespace

QString GoodByDemandRequest(int sectionId, int sessionId, int demandId)
{
    return Request("ID_DEMAND", sectionId, sessionId, demandId);
}

QString GoodByDealRequest(int sectionId, int sessionId, int dealId)
{
    return Request("ID_DEAL", sectionId, sessionId, dealId);
}

TInfoGoodValues InfoGoodValues(const QString& response, TInfoGoodKind kind, const QString& defaultCurrency)
{
    const TRecord r = ReadWhole(response);
    const auto v = [&](const char* key) { return r.Value(QLatin1String(key)); };
    // Buy records travel with a decimal comma, as in the demand lists: read it as the point.
    const auto number = [&](const char* key) {
        // Text that is no number counts as 0, so "12,5" gives 12.5 while an empty price gives 0
        // and a cost of 0, not an error.
        return StrToFloatDef(v(key).replace(QLatin1Char(','), QLatin1Char('.')), 0, ExchangeFormatSettings);
    };
    TInfoGoodValues out;
    QMap<QString, QString>& t = out.Texts;
    out.IdGroup = v("ID_GROUP");

    // Builds the control names from the side: "Saler" gives lbSaler, lbSalerClient, lbSalerBranch
    // and lbSalerTrader, and the phone becomes the hint of the trader's label. The side therefore
    // has to match the names the constructor gives its labels.
    const auto party = [&](const char* side, const char* firm, const char* client, const char* branch,
                           const char* trader, const char* phone) {
        const QString p = QLatin1String(side);
        t[QStringLiteral("lb%1").arg(p)] = v(firm);
        t[QStringLiteral("lb%1Client").arg(p)] = v(client);
        t[QStringLiteral("lb%1Branch").arg(p)] = v(branch);
        t[QStringLiteral("lb%1Trader").arg(p)] = v(trader);
        out.Hints[QStringLiteral("lb%1Trader").arg(p)] = v(phone);
    };
    // A demand has one party, under field names without a side, while a deal has both under
    // prefixed names. For a demand the other side's keys are never written, so its labels stay
    // empty and FormShow hides that panel.
    if (kind == TInfoGoodKind::SaleDemand)
        party("Saler", "FIRM", "CLIENT", "BRANCH", "TRADER", "PHONE");
    else if (kind == TInfoGoodKind::BuyDemand)
        party("Buyer", "FIRM", "CLIENT", "BRANCH", "TRADER", "PHONE");
    else {
        party("Saler", "SALER", "SALER_CLIENT", "SALER_BRANCH", "SALER_TRADER", "SALER_PHONE");
        party("Buyer", "BUYER", "BUYER_CLIENT", "BUYER_BRANCH", "BUYER_TRADER", "BUYER_PHONE");
    }

    t[QStringLiteral("lbNameGood")] = v("NAME_GOOD");
    t[QStringLiteral("lbCodeTNVED")] = v("CODE_TNVED");
    t[QStringLiteral("lbOKRB")] = v("OKRB_CODE");
    out.Hints[QStringLiteral("lbOKRB")] = v("OKRB_NAME");
    t[QStringLiteral("lbStandart")] = v("STANDART");
    t[QStringLiteral("lbSizeGood")] = v("SIZE_GOOD");
    t[QStringLiteral("lbMarka")] = v("MARKA");
    t[QStringLiteral("lbOKSMT_Made")] = v("OKSMT_MADE");
    t[QStringLiteral("lbNameFirm")] = v("FIRM_MADE");
    t[QStringLiteral("lbLocation")] = v("LOCATION");
    t[QStringLiteral("lbFinance")] = GetFinanceSourceName(v("ID_FINANCE"));
    t[QStringLiteral("lbGoodValue")] = v("LOT_VALUE") + QLatin1Char(' ') + v("LOT_ED_IZM");

    const QString valuta = v("VALUTA");
    const QString priceUnit = v("PRICE_ED_IZM");
    const double price = number("PRICE");
    // The cost is rounded before the VAT is worked out from it, so the VAT matches the cost shown.
    // With a lot of 10, a price of 2.5 and 20%, the cost is 25, the VAT 5 and the total of a
    // demand 30, provided the currency's rounding leaves these as they are.
    const std::optional<double> c = RoundedAmount(number("LOT_VALUE") * price, valuta);
    // -1 marks a cost that could not be held; the check near the end replaces the amounts when it
    // finds a negative cost.
    const double cost = c ? *c : -1;
    // remove() changes the string in place, so the percent is parsed from this copy and lbAct
    // below reads the field again with its sign: "20%" is shown, 20 is calculated with.
    QString act = v("ACT%");
    const double percent = StrToFloatDef(act.remove(QLatin1Char('%')), 0, ExchangeFormatSettings);
    const std::optional<double> vat = c ? RoundedAmount(cost * percent / 100, valuta) : std::nullopt;
    const bool withVat = v("ACT") == QLatin1String("1");
    const QString blank(QLatin1Char(' '));

    t[QStringLiteral("lbPriceGood")] = AmountText(price, valuta) + blank + valuta + S(" за ") + priceUnit;
    t[QStringLiteral("lbAct")] = v("ACT%");
    t[QStringLiteral("lbCostWithoutAct")] = AmountText(cost, valuta) + blank + valuta;
    // The dash stands for a record whose ACT field is not "1"; it tells "no VAT sum" apart from a
    // sum that happens to be zero.
    t[QStringLiteral("lbSumAct")] = withVat ? AmountText(vat, valuta) + blank + valuta : QStringLiteral("-");
    std::optional<double> total;
    // A deal's total is the service's own SUM_DEAL and is not recalculated. A demand's total is
    // cost plus VAT, and it stays empty when either of them could not be rounded.
    if (kind == TInfoGoodKind::Deal)
        total = number("SUM_DEAL");
    else if (c && vat)
        total = cost + *vat;
    t[QStringLiteral("lbCost")] = AmountText(total, valuta) + blank + valuta;
    // Price and total get the converted amount appended in brackets after the original one. This
    // has to follow the assignments above, because it adds to the texts they made.
    if (valuta != defaultCurrency) {
        t[QStringLiteral("lbPriceGood")] += S(" (= ") + AmountText(ConvertByRate(valuta, price), defaultCurrency) +
                                            blank + defaultCurrency + S(" за ") + priceUnit + QLatin1Char(')');
        // An empty total must not be dereferenced, so it goes on as an empty conversion.
        const std::optional<double> converted = total ? ConvertByRate(valuta, *total) : std::nullopt;
        t[QStringLiteral("lbCost")] +=
            S(" (= ") + AmountText(converted, defaultCurrency) + blank + defaultCurrency + QLatin1Char(')');
    }
    // A cost beyond the fixed point: no amounts at all rather than wrong ones.
    if (cost < 0) {
        // Comes after the conversion so that the dots replace the whole text, bracketed amount
        // included. It covers a deal's total too, although that came from SUM_DEAL. The unit price
        // in lbPriceGood is left as it is.
        t[QStringLiteral("lbCostWithoutAct")] = QStringLiteral("...");
        if (withVat)
            t[QStringLiteral("lbSumAct")] = QStringLiteral("...");
        t[QStringLiteral("lbCost")] = QStringLiteral("...");
    }

    t[QStringLiteral("lbDeliveryCondition")] = v("DELIVERY_CONDITION");
    t[QStringLiteral("lbDeliveryPeriod")] = v("DELIVERY_PERIOD");
    t[QStringLiteral("lbUslOpl")] = v("USL_OPL");
    t[QStringLiteral("lbInformation")] = v("ADD_INFORMATION");
    return out;
}

// --- the dialog ------------------------------------------------------------------------------------

TFInfoGood::TFInfoGood(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FInfoGood"));
    setWindowTitle(S("Информация о товаре"));
    // CustomizeWindowHint turns off the default title bar buttons, so the title and the close
    // button have to be asked for by name.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    auto* top = new QVBoxLayout(this);
    // Ties the dialog's size to its layout's size hint: the user cannot resize it, and it shrinks
    // when FormShow hides a panel.
    top->setSizeConstraint(QLayout::SetFixedSize);

    // Adds a framed panel to the dialog and returns the frame with its form. The panels appear
    // from top to bottom in the order of these calls.
    const auto panel = [&](const char* name) {
        auto* f = new QFrame(this);
        f->setObjectName(QLatin1String(name));
        f->setFrameShape(QFrame::StyledPanel);
        top->addWidget(f);
        auto* form = new QFormLayout(f);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        return std::make_pair(f, form);
    };
    // Adds a caption with its value label and returns only the value. A captionName is given just
    // for the captions that depend on the goods group.
    const auto row = [](QFormLayout* form, QWidget* parent, const char* caption, const char* name,
                        const char* captionName = nullptr, bool wrap = false) {
        QLabel* value = ValueLabel(parent, name, wrap);
        form->addRow(Caption(parent, caption, captionName), value);
        return value;
    };

    auto [saler, sf] = panel("pnlSalerInfo");
    pnlSalerInfo = saler;
    lbSaler = row(sf, saler, "Продавец", "lbSaler");
    lbSalerClient = row(sf, saler, "Клиент продавца", "lbSalerClient");
    lbSalerBranch = row(sf, saler, "Структ. подразделение", "lbSalerBranch");
    lbSalerTrader = row(sf, saler, "Трейдер продавца", "lbSalerTrader");

    auto [buyer, bf] = panel("pnlBuyerInfo");
    pnlBuyerInfo = buyer;
    lbBuyer = row(bf, buyer, "Покупатель", "lbBuyer");
    lbBuyerClient = row(bf, buyer, "Клиент покупателя", "lbBuyerClient");
    lbBuyerBranch = row(bf, buyer, "Структ. подразделение", "lbBuyerBranch");
    lbBuyerTrader = row(bf, buyer, "Трейдер покупателя", "lbBuyerTrader");

    auto [good, gf] = panel("pnlGoodInfo");
    pnlGoodInfo = good;
    lbNameGood = row(gf, good, "Наименование", "lbNameGood", "lbNameGoodText");
    gf->addRow(Caption(good, "Код ТНВЭД"), Pair(good, lbCodeTNVED, "lbCodeTNVED", "ОКРБ 007-2012", lbOKRB, "lbOKRB"));
    lbStandart = row(gf, good, "Стандарт", "lbStandart", "lbStandartText");
    lbSizeGood = row(gf, good, "Типоразмер", "lbSizeGood", "lbSizeGoodText");
    lbMarka = row(gf, good, "Марка", "lbMarka", "lbMarkaText");
    lbOKSMT_Made = row(gf, good, "Страна происхождения", "lbOKSMT_Made");
    lbNameFirm = row(gf, good, "Фирма производитель", "lbNameFirm");
    lbLocation = row(gf, good, "Местонахождение", "lbLocation");
    lbFinance = row(gf, good, "Источник финансирования", "lbFinance");
    lbGoodValue = row(gf, good, "Количество", "lbGoodValue");
    gf->addRow(Caption(good, "Цена без НДС"), Pair(good, lbPriceGood, "lbPriceGood", "НДС", lbAct, "lbAct"));
    gf->addRow(Caption(good, "Стоимость без НДС"),
               Pair(good, lbCostWithoutAct, "lbCostWithoutAct", "Сумма НДС", lbSumAct, "lbSumAct"));
    lbCost = row(gf, good, "Стоимость (с уч. НДС)", "lbCost");
    // The terms are whole sentences: they wrap rather than widen the form past a small screen.
    lbDeliveryCondition = row(gf, good, "Условия поставки", "lbDeliveryCondition", nullptr, true);
    lbUslOpl = row(gf, good, "Условия оплаты", "lbUslOpl", nullptr, true);
    lbDeliveryPeriod = row(gf, good, "Срок поставки", "lbDeliveryPeriod", nullptr, true);
    // Wide enough that a usual sentence takes two or three lines, not one word each.
    for (QLabel* l : {lbDeliveryCondition, lbUslOpl, lbDeliveryPeriod})
        l->setMinimumWidth(440);
    lbInformation = new QPlainTextEdit(good);
    lbInformation->setObjectName(QStringLiteral("lbInformation"));
    lbInformation->setReadOnly(true);
    lbInformation->setFixedHeight(80);
    gf->addRow(Caption(good, "Доп.информация"), lbInformation);
    // row() does not return its captions, so the four named ones are fetched here, after their
    // rows exist. FormShow writes to these pointers without a null check, so the names have to
    // stay in step with those passed above.
    lbNameGoodText = findChild<QLabel*>(QStringLiteral("lbNameGoodText"));
    lbStandartText = findChild<QLabel*>(QStringLiteral("lbStandartText"));
    lbSizeGoodText = findChild<QLabel*>(QStringLiteral("lbSizeGoodText"));
    lbMarkaText = findChild<QLabel*>(QStringLiteral("lbMarkaText"));

    pnlClose = new QFrame(this);
    pnlClose->setObjectName(QStringLiteral("pnlClose"));
    auto* footer = new QHBoxLayout(pnlClose);
    footer->addStretch(1);
    btnClose = new QPushButton(S("Закрыть"), pnlClose);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Enter closes the card as well, since the default button takes it.
    btnClose->setDefault(true);
    footer->addWidget(btnClose);
    footer->addStretch(1);
    top->addWidget(pnlClose);
    // Escape rejects the dialog as the cancel button would.
    connect(btnClose, &QPushButton::clicked, this, [this] { Guard([this] { reject(); }); });
    setMinimumWidth(520);
}

void TFInfoGood::Fill(const TInfoGoodValues& values)
{
    // FormShow looks up the captions by this group, so it has to be set before the dialog is
    // shown.
    sIdGroup = values.IdGroup;
    for (auto it = values.Texts.cbegin(); it != values.Texts.cend(); ++it) {
        // The information box is a QPlainTextEdit, which a search for a QLabel would not find, so
        // it is filled apart. A key that matches no label is skipped silently.
        if (it.key() == QLatin1String("lbInformation"))
            lbInformation->setPlainText(it.value());
        else if (auto* l = findChild<QLabel*>(it.key()))
            l->setText(it.value());
    }
    for (auto it = values.Hints.cbegin(); it != values.Hints.cend(); ++it)
        if (auto* l = findChild<QLabel*>(it.key()))
            l->setToolTip(it.value());
}

void TFInfoGood::FormShow()
{
    // The captions of name, standard, size and mark depend on the goods group. They are taken in
    // that order, and with fewer than four of them the remaining labels keep the texts set in the
    // constructor.
    const QStringList captions = GetGroupLabels(sIdGroup);
    QLabel* const texts[] = {lbNameGoodText, lbStandartText, lbSizeGoodText, lbMarkaText};
    for (int i = 0; i < 4 && i < captions.size(); ++i)
        texts[i]->setText(captions.at(i));
    // A side without a party is left out; the fixed-size layout shrinks the form by the panel.
    pnlSalerInfo->setVisible(!(lbSaler->text().isEmpty() && lbSalerClient->text().isEmpty()));
    // Either the firm or its client is enough to keep a panel; a branch or trader alone is not.
    pnlBuyerInfo->setVisible(!(lbBuyer->text().isEmpty() && lbBuyerClient->text().isEmpty()));
    // Texts of 40 characters or more are repeated as hints. The trader and lbOKRB labels are not
    // in this list, because their hints already hold the phone and the lbOKRB name from Fill and
    // would be overwritten.
    for (QLabel* l : {lbSaler, lbSalerClient, lbSalerBranch, lbBuyer, lbBuyerClient, lbBuyerBranch, lbNameGood,
                      lbStandart, lbSizeGood, lbMarka, lbOKSMT_Made, lbNameFirm, lbLocation, lbFinance,
                      lbDeliveryCondition})
        if (l->text().size() >= 40)
            l->setToolTip(l->text());
    adjustSize();
}

void TFInfoGood::showEvent(QShowEvent* event)
{
    // A show event can come more than once in a window's life, for instance after it was
    // minimised. The flag is set before the call, so FormShow is not repeated even if it failed.
    if (!FShown) {
        FShown = true;
        Guard([this] { FormShow(); });
    }
    QDialog::showEvent(event);
}

// --- the fillers -----------------------------------------------------------------------------------

namespace {

QString DefaultCurrency()
{
    // The first currency in the list counts as the default; with an empty list the name is empty
    // too.
    return Currencies.isEmpty() ? QString() : Currencies.first().Name;
}

// One call and, on success, the dialog; a refusal goes to the status line and a box.
void RunInfoGood(bool isDeal, int id, TInfoGoodKind kind, const QString& caption,
                 const std::function<void(const QString&)>& setStatus)
{
    // Filled in by the service call: response is used on success, errMsg on refusal.
    QString response, errMsg;
    int errCode = 0;
    const std::shared_ptr<IKELM_SERV> intf = GetTradeIntf();
    const bool ok = isDeal ? intf->GetGoodByDeal(GoodByDealRequest(CurrentSectionId, CurrentSessionId, id), response,
                                                 errMsg, errCode)
                           : intf->GetGoodByDemand(GoodByDemandRequest(CurrentSectionId, CurrentSessionId, id),
                                                   response, errMsg, errCode);
    if (!ok) {
        // The status callback is optional, and calling an empty std::function would throw.
        if (setStatus)
            setStatus(errMsg);
        ShowMessage(errMsg);
        return;
    }
    // The answer is parsed before the global is touched, so an exception here leaves FInfoGood as
    // it was.
    const TInfoGoodValues values = InfoGoodValues(response, kind, DefaultCurrency());
    // Frees a dialog that may still be held, since the pointer is overwritten next.
    delete FInfoGood;
    FInfoGood = new TFInfoGood;
    // Frees the dialog however the function ends, also when Fill or exec() throws. The dialog has
    // no parent, so no other object would delete it.
    struct TFree {
        ~TFree()
        {
            delete FInfoGood;
            FInfoGood = nullptr;
        }
    } free;
    FInfoGood->Fill(values);
    // An empty caption, as ShowGoodByDemand passes, keeps the title set in the constructor.
    if (!caption.isEmpty())
        FInfoGood->setWindowTitle(caption);
    FInfoGood->exec();
}

} // namespace

void ShowGoodByDemand(int demandId, TInfoGoodKind kind, const std::function<void(const QString&)>& setStatus)
{
    RunInfoGood(false, demandId, kind, QString(), setStatus);
}

void ShowGoodByDeal(int dealId, const QString& caption, const std::function<void(const QString&)>& setStatus)
{
    RunInfoGood(true, dealId, TInfoGoodKind::Deal, caption, setStatus);
}
