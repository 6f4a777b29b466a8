/*
 * Runs the dialog that files a sale demand for one of the member's inactive goods: a paged,
 * filterable list on the left, the card and terms of the chosen good on the right. A page load
 * goes through LoadInactiveGoods to ShowPage, then sgSaleGoodsSelectCell fetches the card of the
 * current row and ShowCard copies it into the editors and the fields that btnSaveClick later
 * sends. InactiveGoodsStartNum and InactiveGoodsFilter remember the last page that loaded, so
 * paging and reloading repeat the same query. id_good ties the two halves together: saving is
 * refused while it is not positive. The list must have been loaded before a good can be chosen,
 * since the row that FormCreate prepares carries the id 0.
 */
#include "terminal/demands/UAddSaleDemand.h"

#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "terminal/common/UDialogControls.h"
#include "terminal/common/UGridHelpers.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/demands/UDemandActions.h"
#include "terminal/demands/UDemandTerms.h"
#include "terminal/demands/UInactiveGoods.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/service/UModule.h"
#include "terminal/service/UTradeText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

// The filter of the page on display, not the text now typed in the filter row. It changes when a
// load succeeds, so paging never picks up a half-typed filter.
QStringList InactiveGoodsFilter;
TFAddSaleDemand* FAddSaleDemand = nullptr;

namespace {

constexpr int GoodsColumns = 6;
// One cell for each list column except the number column: filter cell c belongs to list column c +
// 1.
constexpr int FilterCells = 5;
constexpr int SaleDirection = 2;
// The service's "nothing found": an empty page.
constexpr int NothingFoundCode = 6;
// The good's id is kept in the number column's item under this role, apart from the text the cell
// shows.
constexpr int GoodRole = Qt::UserRole;

// Shown when AddLodarDemand reports success but its answer carries no usable ID_DEMAND.
const QString NotAcceptedText = QStringLiteral("Заявка не принята! Повторите подачу заявки!");

// Data cells: white text at the cell's top-left corner over the grid's grey; the number column
// keeps the standard drawing.
class TGoodsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() == 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        PaintSaleListText(painter, option, index, Qt::white);
    }
};

} // namespace

TFAddSaleDemand::TFAddSaleDemand(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FAddSaleDemand"));
    setWindowTitle(QStringLiteral("Подача заявки на продажу"));
    // The dialog has a title bar with a close button but no minimise or maximise, and on Windows a
    // border that cannot be dragged.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    // --- the inactive goods -------------------------------------------------------------------
    pnlAllGoods = new QWidget(this);
    pnlAllGoods->setObjectName(QStringLiteral("pnlAllGoods"));
    auto* left = new QVBoxLayout(pnlAllGoods);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(4);

    pnlGoodsFilter = new QWidget(pnlAllGoods);
    pnlGoodsFilter->setObjectName(QStringLiteral("pnlGoodsFilter"));
    auto* filterPanel = new QVBoxLayout(pnlGoodsFilter);
    filterPanel->setContentsMargins(0, 0, 0, 0);
    filterPanel->setSpacing(2);
    auto* pager = new QHBoxLayout;
    btnPrev = MakeButton(pnlGoodsFilter, "btnPrev", QStringLiteral("<"));
    btnPrev->setToolTip(QStringLiteral("Предыдущая страница"));
    btnNext = MakeButton(pnlGoodsFilter, "btnNext", QStringLiteral(">"));
    btnNext->setToolTip(QStringLiteral("Следующая страница"));
    for (QPushButton* b : {btnPrev, btnNext})
        b->setFixedWidth(28);
    pager->addWidget(btnPrev);
    pager->addWidget(btnNext);
    pager->addSpacing(8);
    pager->addWidget(MakeDialogCaption(pnlGoodsFilter, QStringLiteral("lbInactiveCntText"),
                                       QStringLiteral("Неактивных заявок:")));
    lbInactiveCnt = MakeDialogCaption(pnlGoodsFilter, QStringLiteral("lbInactiveCnt"), QStringLiteral("0"));
    pager->addWidget(lbInactiveCnt);
    pager->addStretch(1);
    filterPanel->addLayout(pager);
    // The filter buttons get a row of their own above the filter row: beside the counter the
    // caption would be cut, beside the filter row they would cover its cells.
    auto* filterButtons = new QHBoxLayout;
    filterButtons->addStretch(1);
    btnSaleFilter = MakeButton(pnlGoodsFilter, "btnSaleFilter", QStringLiteral("Применить"));
    btnSaleFilterClear = MakeButton(pnlGoodsFilter, "btnSaleFilterClear", QStringLiteral("Очистить"));
    filterButtons->addWidget(btnSaleFilter);
    filterButtons->addWidget(btnSaleFilterClear);
    filterPanel->addLayout(filterButtons);

    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(0);
    FFilterIndent = new QWidget(pnlGoodsFilter);
    FFilterIndent->setFixedWidth(26);
    filterRow->addWidget(FFilterIndent);
    sgSaleFilterAdd = new QTableWidget(1, FilterCells, pnlGoodsFilter);
    sgSaleFilterAdd->setObjectName(QStringLiteral("sgSaleFilterAdd"));
    sgSaleFilterAdd->horizontalHeader()->hide();
    sgSaleFilterAdd->verticalHeader()->hide();
    // Every edit trigger is on, so a click or a key press in a filter cell opens its editor at
    // once.
    sgSaleFilterAdd->setEditTriggers(QAbstractItemView::AllEditTriggers);
    sgSaleFilterAdd->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgSaleFilterAdd->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgSaleFilterAdd->setItemDelegate(new TFilterCellDelegate([this] { btnSaleFilterClick(); }, sgSaleFilterAdd));
    sgSaleFilterAdd->verticalHeader()->setDefaultSectionSize(sgSaleFilterAdd->fontMetrics().height() + 7);
    // Exactly one row plus the frame above and below it: with a font height of 16 and a frame of
    // 1, the row is 23 and the table 25 pixels high.
    sgSaleFilterAdd->setFixedHeight(sgSaleFilterAdd->verticalHeader()->defaultSectionSize() +
                                    2 * sgSaleFilterAdd->frameWidth());
    sgSaleFilterAdd->installEventFilter(this);
    filterRow->addWidget(sgSaleFilterAdd);
    filterRow->addStretch(1);
    filterPanel->addLayout(filterRow);
    left->addWidget(pnlGoodsFilter);

    pnlClientFilter = new QWidget(pnlAllGoods);
    pnlClientFilter->setObjectName(QStringLiteral("pnlClientFilter"));
    auto* clientRow = new QHBoxLayout(pnlClientFilter);
    clientRow->setContentsMargins(0, 0, 0, 0);
    clientRow->addWidget(MakeDialogCaption(pnlClientFilter, QStringLiteral("lbClientFilter"), QStringLiteral("Клиент")));
    cbClientFilter = new QComboBox(pnlClientFilter);
    cbClientFilter->setObjectName(QStringLiteral("cbClientFilter"));
    cbClientFilter->setEditable(false);
    // The combo is sized for ten characters instead of its longest item, so a long client name
    // cannot ask for more room than the fixed-width panel has.
    cbClientFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbClientFilter->setMinimumContentsLength(10);
    clientRow->addWidget(cbClientFilter, 1);
    left->addWidget(pnlClientFilter);

    // The list starts with one blank row; FormCreate gives it the id 0, and the first loaded page
    // replaces it.
    sgSaleGoods = new QTableWidget(1, GoodsColumns, pnlAllGoods);
    sgSaleGoods->setObjectName(QStringLiteral("sgSaleGoods"));
    StyleSaleDialogList(sgSaleGoods, QHeaderView::Interactive);
    sgSaleGoods->setItemDelegate(new TGoodsDelegate(sgSaleGoods));
    // The viewport is watched rather than the table, because its width is what the columns share;
    // it also shrinks when a vertical scroll bar appears.
    sgSaleGoods->viewport()->installEventFilter(this);
    left->addWidget(sgSaleGoods, 1);
    pnlAllGoods->setFixedWidth(360);

    // --- the chosen good ----------------------------------------------------------------------
    pnlGoodDetailsFull = new QWidget(this);
    pnlGoodDetailsFull->setObjectName(QStringLiteral("pnlGoodDetailsFull"));
    Details.Build(pnlGoodDetailsFull, QStringLiteral("pnlGoodDetails"), TDemandTermsOptions::SaleDialog());
    pnlGoodDetails = Details.pnlDetails;

    // Must come before the connects below, which use btnSave and btnClose.
    LayOutSaleDialog(this, pnlAllGoods, pnlGoodDetailsFull, btnSave, btnClose, QStringLiteral("btnClose"));

    connect(btnPrev, &QPushButton::clicked, this, GuardedHandler([this] { btnPrevClick(); }));
    connect(btnNext, &QPushButton::clicked, this, GuardedHandler([this] { btnNextClick(); }));
    connect(btnSaleFilter, &QPushButton::clicked, this, GuardedHandler([this] { btnSaleFilterClick(); }));
    connect(btnSaleFilterClear, &QPushButton::clicked, this, GuardedHandler([this] { btnSaleFilterClearClick(); }));
    // activated fires only on a choice by the user, so filling the combo and setting its index in
    // FormCreate does not start a page load.
    connect(cbClientFilter, &QComboBox::activated, this, GuardedHandler([this] { cbClientFilterChange(); }));
    // Connected without GuardedHandler: GoodsRowChanged guards the service call itself, because it
    // has to go on after a failure and put the selection back.
    connect(sgSaleGoods, &QTableWidget::currentCellChanged, this,
            [this](int r, int c, int pr, int pc) { GoodsRowChanged(r, c, pr, pc); });
    connect(btnSave, &QPushButton::clicked, this, GuardedHandler([this] { btnSaveClick(); }));
    connect(btnClose, &QPushButton::clicked, this, GuardedHandler([this] { reject(); }));

    // Runs last, because it fills and measures widgets that the lines above create.
    Guard([this] { FormCreate(); });
}

TFAddSaleDemand::~TFAddSaleDemand()
{
    // An exception that left a destructor would end the program, hence the guard here too.
    Guard([this] { FormDestroy(); });
}

void TFAddSaleDemand::FormCreate()
{
    // The name, size and mark captions of the first goods group; the form's own without one.
    const bool labels = !LabelsTable.isEmpty();
    sgSaleGoods->setHorizontalHeaderLabels(
        {QStringLiteral("№"), labels ? LabelsTable.first().NameGood : QStringLiteral("Наименование"),
         labels ? LabelsTable.first().SizeGood : QStringLiteral("Типоразмер"),
         labels ? LabelsTable.first().Marka : QStringLiteral("Марка"), QStringLiteral("Производитель"),
         QStringLiteral("Кол-во")});
    // With the id 0 this row counts as no good, so selecting it sends no request and saving is
    // refused.
    GridCell(sgSaleGoods, 0, 0)->setData(GoodRole, 0);

    Terms->FillTermLists();
    Terms->ConditionIndexMap.clear();
    Terms->chbIsAgreedBatch->setVisible(CurrentSessionType == 0);

    // Five empty texts, one for each filter cell. The list is global, so this also drops the
    // filter left by an earlier dialog.
    InactiveGoodsFilter = QStringList(FilterCells);

    cbClientFilter->clear();
    cbClientFilter->addItems(ClientFilterItems());
    if (cbClientFilter->count() > 0)
        cbClientFilter->setCurrentIndex(0);
    cbClientFilter->setEnabled(ClientsTable.size() > 1);
    // Only the member itself as its client (or no client at all): nothing to choose.
    bool clientPanel = cbClientFilter->count() > 1;
    if (cbClientFilter->count() == 1)
        clientPanel = StrToIntDef(ClientsTable.first().CodeClient, 0) != FirmID;
    pnlClientFilter->setVisible(clientPanel);
    sgSaleGoodsResize();
}

void TFAddSaleDemand::FormDestroy()
{
    Terms->ConditionIndexMap.clear();
}

void TFAddSaleDemand::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when the window is
    // restored. Without this return the dialog would jump back to the centre and run FormShow
    // again.
    if (event->spontaneous())
        return;
    CentreOnScreen(this);
    Guard([this] { FormShow(); });
}

void TFAddSaleDemand::FormShow()
{
    // The widths set in FormCreate were measured before the layout gave the list its real size, so
    // they are worked out again here.
    sgSaleGoodsResize();
    ShowHints();
    // lbAgreedBatchHint stands right after the check box by the terms' layout.
}

void TFAddSaleDemand::ShowHints()
{
    Details.ShowHints();
}

// Shares the viewport width among the list columns and copies the result to the filter row. It is
// called from FormCreate, FormShow and on each resize of the viewport, so both tables stay
// aligned.
void TFAddSaleDemand::sgSaleGoodsResize()
{
    const int w = sgSaleGoods->viewport()->width();
    int widths[GoodsColumns] = {24, int(std::lround(w * 0.40)), int(std::lround(w * 0.15)),
                                int(std::lround(w * 0.10)), int(std::lround(w * 0.15)), 0};
    // The quantity column takes what is left, less 6 pixels. With w = 400 the widths are 24, 160,
    // 60, 40 and 60, and 400 - 344 - 6 leaves 50. In a narrow viewport the rest goes below zero,
    // so the widths are cut at 0 where they are used.
    widths[5] = w - widths[0] - widths[1] - widths[2] - widths[3] - widths[4] - 6;
    for (int c = 0; c < GoodsColumns; ++c)
        sgSaleGoods->setColumnWidth(c, std::max(widths[c], 0));

    // The filter row stands under the columns it filters.
    FFilterIndent->setFixedWidth(sgSaleGoods->frameWidth() + widths[0] - sgSaleFilterAdd->frameWidth());
    int sum = 0;
    for (int c = 0; c < FilterCells; ++c) {
        // widths[0] is the number column, which has no filter cell, hence the shift by one.
        sgSaleFilterAdd->setColumnWidth(c, std::max(widths[c + 1], 0));
        sum += std::max(widths[c + 1], 0);
    }
    sgSaleFilterAdd->setFixedWidth(sum + 2 * sgSaleFilterAdd->frameWidth());
}

bool TFAddSaleDemand::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sgSaleGoods->viewport() && event->type() == QEvent::Resize) {
        Guard([this] { sgSaleGoodsResize(); });
    } else if (watched == sgSaleFilterAdd && event->type() == QEvent::KeyPress &&
               IsEnterKey(static_cast<QKeyEvent*>(event)->key())) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        Guard([this, key] { sgSaleFilterAddKeyDown(key); });
        // The key ends here; otherwise it would go on to the table and could reach the dialog's
        // default button.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

int TFAddSaleDemand::DataRowCount() const
{
    return sgSaleGoods->rowCount();
}

// Gives 0 for a row outside the list or without an item, which callers treat as no good. An empty
// list has the current row -1 and ends up here as well.
int TFAddSaleDemand::RowGoodId(int dataRow) const
{
    const QTableWidgetItem* item = sgSaleGoods->item(dataRow, 0);
    return item ? item->data(GoodRole).toInt() : 0;
}

// Replaces the whole list with the page. It does not fetch a card; LoadInactiveGoods does that
// afterwards through SelectCurrentGood.
void TFAddSaleDemand::ShowPage(const TInactiveGoodsPage& page)
{
    lbInactiveCnt->setText(page.CountText);
    // Setting the current cell below would otherwise emit currentCellChanged and fetch the card
    // from GoodsRowChanged, and SelectCurrentGood would then fetch it a second time.
    const QSignalBlocker quiet(sgSaleGoods);
    sgSaleGoods->clearContents();
    sgSaleGoods->setRowCount(int(page.Rows.size()));
    for (int i = 0; i < page.Rows.size(); ++i) {
        GridCell(sgSaleGoods, i, 0)->setData(GoodRole, page.GoodIds.value(i));
        for (int c = 0; c < GoodsColumns; ++c)
            GridCell(sgSaleGoods, i, c)->setText(page.Rows.at(i).value(c));
    }
    // A new page starts at its first row.
    sgSaleGoods->setCurrentCell(0, 1);
    sgSaleGoods->viewport()->update();
}

// Requests the page that starts at startNum, counted from 1, and shows it. False means that no
// section is chosen (nothing is sent) or that the service refused; the list, the start number and
// the filter then stay as they were.
bool TFAddSaleDemand::LoadInactiveGoods(int startNum, const QStringList& filter)
{
    if (CurrentSectionId < 0)
        return false;
    const QString codeClient = ClientFilterCode(cbClientFilter->currentIndex());
    const QString request = InactiveDemandsPageRequest(CurrentSessionId, SaleDirection, SaleGoodsFilterKeys(), filter,
                                                       codeClient, QString(), startNum);
    QString response;
    int totalCount = 0;
    QString errMsg;
    int errCode = 0;
    // Judged by the code: "nothing found" is an empty page.
    GetTradeIntf()->GetInactiveDemands(request, response, totalCount, errMsg, errCode);
    if (errCode != 0 && errCode != NothingFoundCode) {
        ShowMessage(errMsg);
        return false;
    }
    ShowPage(ReadInactiveGoodsPage(response, totalCount, startNum));
    // Stored only after the page is shown, so a refused or failed call leaves the paging on the
    // page still in view.
    InactiveGoodsStartNum = startNum;
    InactiveGoodsFilter = filter;
    SelectCurrentGood();
    return true;
}

// Fetches the card for the row that ShowPage made current with signals blocked. The answer is not
// used, as a fresh page has no earlier row to return to.
void TFAddSaleDemand::SelectCurrentGood()
{
    bool canSelect = true;
    sgSaleGoodsSelectCell(sgSaleGoods->currentColumn(), sgSaleGoods->currentRow(), canSelect);
}

// Loads the page on display again, with the filter that was applied to it.
bool TFAddSaleDemand::LoadInactiveGoods()
{
    return LoadInactiveGoods(InactiveGoodsStartNum, InactiveGoodsFilter);
}

void TFAddSaleDemand::btnPrevClick()
{
    // With a page size of 10, a start of 1 to 10 means there is no full page before this one; a
    // start of 11 goes back to 1.
    if (InactiveGoodsStartNum <= InactiveGoodsPageSize)
        return;
    TDisabledWhile busy(btnPrev);
    LoadInactiveGoods(InactiveGoodsStartNum - InactiveGoodsPageSize, InactiveGoodsFilter);
}

void TFAddSaleDemand::btnNextClick()
{
    // The next page exists only if its first good does. With a page size of 10 and a start of 1, a
    // count of 10 stops here and a count of 11 goes on to start 11. Counter text that is not a
    // number reads as 0 and stops too.
    if (StrToIntDef(lbInactiveCnt->text(), 0) < InactiveGoodsStartNum + InactiveGoodsPageSize)
        return;
    TDisabledWhile busy(btnNext);
    LoadInactiveGoods(InactiveGoodsStartNum + InactiveGoodsPageSize, InactiveGoodsFilter);
}

void TFAddSaleDemand::btnSaleFilterClick()
{
    TDisabledWhile busy(btnSaleFilter);
    // A new filter changes what the numbers refer to, so the list goes back to the first page.
    LoadInactiveGoods(1, FilterRowTexts(sgSaleFilterAdd));
}

void TFAddSaleDemand::sgSaleFilterAddKeyDown(int key)
{
    if (IsEnterKey(key))
        btnSaleFilterClick();
}

void TFAddSaleDemand::btnSaleFilterClearClick()
{
    TDisabledWhile busy(btnSaleFilterClear);
    // The cells are emptied first, because btnSaleFilterClick reads the filter from them.
    SetFilterRowTexts(sgSaleFilterAdd, {});
    btnSaleFilterClick();
}

void TFAddSaleDemand::cbClientFilterChange()
{
    // Keeps the filter already applied; text typed since then waits for the apply button or Enter.
    LoadInactiveGoods(1, InactiveGoodsFilter);
}

// Loads the card when the current row changes and undoes the move when the card is refused. The
// signal also comes for moves within a row, which are skipped so that the same card is not fetched
// again and edits in the fields are not overwritten.
void TFAddSaleDemand::GoodsRowChanged(int row, int column, int previousRow, int previousColumn)
{
    if (FRevertingRow || row < 0 || row == previousRow)
        return;
    bool canSelect = false;
    // A failure of the call is shown by the guard and counts as a refusal.
    Guard([&] { sgSaleGoodsSelectCell(column, row, canSelect); });
    if (!canSelect && previousRow >= 0 && previousRow < sgSaleGoods->rowCount()) {
        // The refused good's row gives the selection back to the good on display.
        FRevertingRow = true;
        sgSaleGoods->setCurrentCell(previousRow, previousColumn);
        FRevertingRow = false;
    }
}

// Loads the card of the row's good. CanSelect turns true when the card is shown or the row holds
// no good, and stays false when the service refuses or the call throws.
void TFAddSaleDemand::sgSaleGoodsSelectCell(int /*ACol*/, int ARow, bool& CanSelect)
{
    // Set before the call, so that an exception leaves the answer at refusal.
    CanSelect = false;
    const int candidate = RowGoodId(ARow);
    if (candidate <= 0) {
        // Takes over the non-positive id, so that btnSaveClick refuses instead of filing the good
        // chosen before.
        id_good = candidate;
        CanSelect = true;
        return;
    }
    const QString request = TRequestBuilder()
                                .Add(QStringLiteral("ID_SECTION"), CurrentSectionId)
                                .Add(QStringLiteral("ID_SESSION"), CurrentSessionId)
                                .Add(QStringLiteral("ID_GOOD"), candidate)
                                .Text();
    QString response;
    QString errMsg;
    int errCode = 0;
    if (!GetTradeIntf()->GetGoodInfo(request, response, errMsg, errCode)) {
        // The good on display stays, with its own id.
        ShowMessage(errMsg);
        return;
    }
    ShowCard(ReadWhole(response));
    CanSelect = true;
}

// Puts the card into the labels and editors and keeps the values that btnSaveClick sends back
// unchanged. Quantity, price, information and terms are overwritten, so anything typed for the
// previous good is lost.
void TFAddSaleDemand::ShowCard(const TRecord& card)
{
    Card.Show(card);
    // A card without ID_GOOD gives -1, which blocks saving.
    id_good = card.IntValue(QStringLiteral("ID_GOOD"), -1);
    sNameGood = card.Value(QStringLiteral("NAME_GOOD"));
    sStandart = card.Value(QStringLiteral("STANDART"));
    sSizeGood = card.Value(QStringLiteral("SIZE_GOOD"));
    sOKSMTMade = card.Value(QStringLiteral("OKSMT_MADE"));
    sMarka = card.Value(QStringLiteral("MARKA"));
    sCurPrice = card.Value(QStringLiteral("CUR_PRICE")).replace(QLatin1Char(','), QLatin1Char('.'));
    sCurAddInformation = card.Value(QStringLiteral("CUR_ADD_INFORMATION"));

    Details.ShowParty(card);

    // A decimal comma becomes a point, so "12,5" is shown as "12.5"; the same text then sets the
    // limit in FMaxLotValue.
    const QString lotValue = card.Value(QStringLiteral("LOT_VALUE")).replace(QLatin1Char(','), QLatin1Char('.'));
    edDemandValue->setText(lotValue);
    // The limit is taken from the card, not from the editor, so it stays the same when the user
    // changes the quantity.
    FMaxLotValue = LotValueThousandths(lotValue);
    lbEdIzm->setText(card.Value(QStringLiteral("LOT_ED_IZM")));
    edPriceDemand->setText(sCurPrice);
    lbValuta->setText(card.Value(QStringLiteral("VALUTA")));
    Terms->edInformation->setPlainText(sCurAddInformation);

    Details.ShowTerms(card);
    ShowHints();
}

// Checks the input, asks for a matching demand, then files this one. The dialog closes only when
// the service returns a demand id; after any refusal it stays open with the input kept.
void TFAddSaleDemand::btnSaveClick()
{
    if (id_good <= 0) {
        ShowMessage(QStringLiteral("Не выбрана заявка на продажу"));
        return;
    }
    const double quantity = ReadAmount(edDemandValue->text());
    const double price = ReadAmount(edPriceDemand->text());
    // The checks run in order and stop at the first error, so the user sees one message at a time.
    QString error = SaleQuantityPriceError(quantity, price, FMaxLotValue);
    if (error.isEmpty())
        error = Terms->TermsError();
    if (error.isEmpty())
        error = Terms->AgreedBatchInformationError();
    if (!error.isEmpty()) {
        ShowMessage(error);
        return;
    }

    TRequestBuilder b;
    // The good's names come from the fields ShowCard filled, while quantity, price and terms come
    // from the editors. ID_NAPRAV carries the same 2 that SaleDirection puts into the page
    // request.
    b.Add(QStringLiteral("ID_GOOD"), id_good)
        .Add(QStringLiteral("ID_SECTION"), CurrentSectionId)
        .Add(QStringLiteral("ID_SESSION"), CurrentSessionId)
        .Add(QStringLiteral("NAME_GOOD"), sNameGood.trimmed())
        .Add(QStringLiteral("STANDART"), sStandart.trimmed())
        .Add(QStringLiteral("SIZE_GOOD"), sSizeGood.trimmed())
        .Add(QStringLiteral("MARKA"), sMarka.trimmed())
        .Add(QStringLiteral("OKSMT_MADE"), sOKSMTMade.trimmed())
        .AddFloat(QStringLiteral("LOT_VALUE"), quantity)
        .AddFloat(QStringLiteral("PRICE"), price)
        .Add(QStringLiteral("ID_NAPRAV"), QStringLiteral("2"));
    AddSaleTermsFields(b, Terms->Values());
    const QString request = b.Text();

    QString response;
    QString errMsg;
    int errCode = 0;
    const std::shared_ptr<IKELM_SERV> intf = GetTradeIntf();
    // Only informs the user: the demand is filed with the same request whether or not a match is
    // found, and a refusal here is not shown.
    if (intf->GetLodarCrossDemand(request, response, errMsg, errCode))
        ShowMessage(QStringLiteral("Есть встречная заявка!"));
    // The variables are used again, so the answer to the first call must not be left to be read as
    // the answer to the filing.
    response.clear();
    errMsg.clear();
    errCode = 0;
    if (!intf->AddLodarDemand(request, response, errMsg, errCode)) {
        ShowMessage(errMsg);
        return;
    }
    // A missing ID_DEMAND reads as -1, so success of the call alone does not count as a filed
    // demand.
    if (ReadWhole(response).IntValue(QStringLiteral("ID_DEMAND"), -1) < 0) {
        ShowMessage(NotAcceptedText);
        return;
    }
    accept();
}
