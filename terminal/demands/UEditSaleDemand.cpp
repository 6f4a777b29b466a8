/*
 * Edits one sale demand in a modal dialog, where further lots can be joined to it to raise its
 * quantity. ExecuteEditSaleDemand creates the dialog, Init marks the demand as being edited on the
 * service and loads the card and the lots, and the dialog is executed once both have arrived.
 * FLocked records that this mark is still owed back: a successful save clears it, and the other
 * ways out give it back through EndEditing. FMaxEditLotValue holds the largest allowed quantity in
 * thousandths; the lot ticks move it, and both the field's colouring and the save check against
 * it. HiddenPeriod restricts the edit to the price.
 */
#include "terminal/demands/UEditSaleDemand.h"

#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "terminal/common/UDialogControls.h"
#include "terminal/common/UGridHelpers.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/demands/UDemandTerms.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/service/UModule.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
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

// Created and freed by ExecuteEditSaleDemand, and set back to null when that call ends.
TFEditSaleDemand* FEditSaleDemand = nullptr;

namespace {

// Stored on the column 0 item: the demand ID of the row's lot. Zero means the row has no lot, and
// then it can be neither ticked nor joined.
constexpr int LotRole = Qt::UserRole;
// Stored on the column 1 item, not beside the lot ID: 1 when the lot is joined, 0 when it is not.
// The delegate reads it from there to draw the check box in column 0.
constexpr int TickRole = Qt::UserRole + 1;
// ErrCode of the lot list in the session's hidden period.
constexpr int HiddenPeriodCode = 2;

// The lots: a check box for a real lot, the texts at the cell's top-left corner, silver in a row
// without a lot, white otherwise, over the grid's grey.
class TLotsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Both the check box and the text background depend on the lot ID in column 0, so each cell
    // looks up its sibling there first. A missing value reads as 0, which paints the row as one
    // without a lot.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int lot = index.sibling(index.row(), 0).data(LotRole).toInt();
        if (index.column() == 0) {
            if (lot > 0)
                DrawCellCheckBox(painter, option.rect, index.sibling(index.row(), 1).data(TickRole).toInt() == 1,
                                 option.widget);
            else
                painter->fillRect(option.rect, DemandGridColor());
            return;
        }
        PaintSaleListText(painter, option, index, lot < 1 ? QColor(192, 192, 192) : QColor(Qt::white));
    }
};

// The text is taken by value, so the replacement works on a copy: "10,5" comes back as "10.5" and
// the caller's string stays as it was.
QString CommaAsDot(QString text)
{
    return text.replace(QLatin1Char(','), QLatin1Char('.'));
}

} // namespace

TFEditSaleDemand::TFEditSaleDemand(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FEditSaleDemand"));
    setWindowTitle(QStringLiteral("Редактирование заявки на продажу"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    // --- the lots to join ---------------------------------------------------------------------
    pnlJoinDemands = new QWidget(this);
    pnlJoinDemands->setObjectName(QStringLiteral("pnlJoinDemands"));
    auto* left = new QVBoxLayout(pnlJoinDemands);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(MakeDialogCaption(pnlJoinDemands, QStringLiteral("lbJoinDemands"),
                                      QStringLiteral("Лоты для объединения:")));
    sgJoinDemands = new QTableWidget(1, 4, pnlJoinDemands);
    sgJoinDemands->setObjectName(QStringLiteral("sgJoinDemands"));
    StyleSaleDialogList(sgJoinDemands, QHeaderView::Fixed);
    sgJoinDemands->setItemDelegate(new TLotsDelegate(sgJoinDemands));
    // Two filters are needed: key presses arrive at the table itself, while the width available to
    // the columns is that of its viewport, which gets its own resize events.
    sgJoinDemands->installEventFilter(this);
    sgJoinDemands->viewport()->installEventFilter(this);
    left->addWidget(sgJoinDemands, 1);
    pnlJoinDemands->setFixedWidth(300);

    // --- the demand ---------------------------------------------------------------------------
    auto* rightPanel = new QWidget(this);
    rightPanel->setObjectName(QStringLiteral("pnlDemandDetailsFull"));
    Details.Build(rightPanel, QStringLiteral("pnlDemandDetails"), TDemandTermsOptions::EditDialog());
    pnlDemandDetails = Details.pnlDetails;

    LayOutSaleDialog(this, pnlJoinDemands, rightPanel, btnSave, btnCancel, QStringLiteral("btnCancel"));

    connect(btnSave, &QPushButton::clicked, this, GuardedHandler([this] { btnSaveClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, GuardedHandler([this] { btnCancelClick(); }));
    connect(sgJoinDemands, &QTableWidget::cellClicked, this,
            Guarded([this](int r, int c) { sgJoinDemandsClick(r, c); }));
    // textChanged also fires when the code sets a new text, so loading the card and ticking a lot
    // recheck the colour just as typing does.
    connect(edDemandValue, &QLineEdit::textChanged, this, GuardedHandler([this] { edDemandValueChange(); }));

    // Runs last because it works on the grid and the term controls built above.
    Guard([this] { FormCreate(); });
}

TFEditSaleDemand::~TFEditSaleDemand()
{
    // An exception leaving a destructor would end the program, and FormDestroy may still call the
    // service, so it runs under Guard.
    Guard([this] { FormDestroy(); });
}

void TFEditSaleDemand::FormCreate()
{
    InEdit = false;
    sgJoinDemands->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Количество"), QStringLiteral("Цена без НДС"), QString()});
    const int w = sgJoinDemands->viewport()->width();
    sgJoinDemands->setColumnWidth(0, 30);
    sgJoinDemands->setColumnWidth(1, 100);
    sgJoinDemands->setColumnWidth(2, std::max(w - 137, 0));
    // Column 3 is out of the user's sight but not unused: ShowLots keeps the bare lot quantity
    // there, without the unit, for ToggleJoinLot to read.
    sgJoinDemands->setColumnWidth(3, 0);
    sgJoinDemands->setColumnHidden(3, true);
    // The single starting row is marked as having no lot, so a click on it before the lots are
    // loaded does nothing.
    GridCell(sgJoinDemands, 0, 0)->setData(LotRole, 0);
    Terms->FillTermLists();
    Terms->ConditionIndexMap.clear();
}

void TFEditSaleDemand::FormDestroy()
{
    // Closed some other way while still editing: the editing ends on the service.
    EndEditing();
    InEdit = false;
    Terms->ConditionIndexMap.clear();
}

void TFEditSaleDemand::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Centring again then would move a window the user has already placed.
    if (event->spontaneous())
        return;
    CentreOnScreen(this);
    Guard([this] { FormShow(); });
}

void TFEditSaleDemand::FormShow()
{
    // 130 is the widths of columns 0 and 1, 30 + 100, so the price column takes the rest: a
    // viewport of 298 gives it 168. The lower bound of 0 keeps a very narrow grid from producing a
    // negative width.
    sgJoinDemands->setColumnWidth(2, std::max(sgJoinDemands->viewport()->width() - 130, 0));
    ShowHints();
}

void TFEditSaleDemand::ShowHints()
{
    Details.ShowHints();
}

// Sends one status change: 1 puts a demand into editing, 0 takes it out. It serves the edited
// demand, each lot ticked or unticked, and, with demand 0, the end of the editing. A refusal is
// shown to the user here, so callers just stop on false and need no message of their own.
bool TFEditSaleDemand::SetDemandEditStatus(int session, int demand, int status)
{
    const QString request = TRequestBuilder()
                                .Add(QStringLiteral("ID_SESSION"), session)
                                .Add(QStringLiteral("ID_DEMAND"), demand)
                                .Add(QStringLiteral("STATUS"), status)
                                .Text();
    QString errMsg;
    int errCode = 0;
    const bool ok = GetTradeIntf()->SetEditStatus(request, errMsg, errCode);
    if (!ok)
        ShowMessage(errMsg);
    return ok;
}

void TFEditSaleDemand::EndEditing()
{
    if (!FLocked)
        return;
    // Cleared before the request, so a second call, such as the destructor's after reject, sends
    // nothing even if this request fails or throws.
    FLocked = false;
    SetDemandEditStatus(CurrentSessionId, 0, 0);
}

// Must succeed before the dialog is executed. The editing status is taken before the card is read,
// and if the load then fails the status is given back, so a false result leaves FLocked unset. An
// ID of 0 or less is refused without a message or a request.
bool TFEditSaleDemand::Init(int ADemandId)
{
    if (ADemandId <= 0)
        return false;
    id_demand = ADemandId;
    if (!SetDemandEditStatus(CurrentSessionId, id_demand, 1))
        return false;
    FLocked = true;
    bool loaded = false;
    try {
        loaded = LoadDemand();
    } catch (...) {
        // The lock goes back before the failure goes on.
        Guard([this] { EndEditing(); });
        throw;
    }
    if (!loaded)
        EndEditing();
    return loaded;
}

// Makes two requests, the demand's card and then the lots that may be joined. A failure of either
// shows the service's message and returns false, upon which Init ends the editing.
bool TFEditSaleDemand::LoadDemand()
{
    const std::shared_ptr<IKELM_SERV> intf = GetTradeIntf();
    const QString cardRequest = TRequestBuilder()
                                    .Add(QStringLiteral("ID_SECTION"), CurrentSectionId)
                                    .Add(QStringLiteral("ID_SESSION"), CurrentSessionId)
                                    .Add(QStringLiteral("ID_DEMAND"), id_demand)
                                    .Text();
    QString response;
    QString errMsg;
    int errCode = 0;
    if (!intf->GetGoodByDemand(cardRequest, response, errMsg, errCode)) {
        ShowMessage(errMsg);
        return false;
    }
    // The whole card is kept, not just shown, because a save in the hidden period takes its terms
    // from it.
    FCard = ReadWhole(response);
    const TRecord& card = FCard;
    Card.Show(card);
    Terms->chbIsAgreedBatch->setVisible(CurrentSessionType == 0);
    id_good = card.IntValue(QStringLiteral("ID_GOOD"), -1);
    Details.ShowParty(card);

    // The currency and the unit are stored before ShowLots runs, since it appends them to the
    // texts of each row.
    sValuta = card.Value(QStringLiteral("VALUTA"));
    sLotEdIzm = card.Value(QStringLiteral("LOT_ED_IZM"));
    sLotValue = card.Value(QStringLiteral("LOT_VALUE"));
    // Set before the quantity text, because setting the text runs edDemandValueChange, which
    // compares against this limit. In the other order a valid quantity would be checked against
    // the old limit and could turn red.
    FMaxEditLotValue = LotValueThousandths(sLotValue);
    edDemandValue->setText(CommaAsDot(sLotValue));
    lbEdIzm->setText(sLotEdIzm);
    edPriceDemand->setText(CommaAsDot(card.Value(QStringLiteral("PRICE"))));
    lbValuta->setText(sValuta);
    Terms->edInformation->setPlainText(card.Value(QStringLiteral("ADD_INFORMATION")));
    Details.ShowTerms(card);
    ShowHints();

    const QString lotsRequest = TRequestBuilder()
                                    .Add(QStringLiteral("ID_SESSION"), CurrentSessionId)
                                    .Add(QStringLiteral("ID_DEMAND"), id_demand)
                                    .Text();
    response.clear();
    errMsg.clear();
    errCode = 0;
    if (!intf->GetLodarSaleDemands4Edit(lotsRequest, response, errMsg, errCode)) {
        ShowMessage(errMsg);
        return false;
    }
    InEdit = true;
    // This code comes with a successful answer; a failed request has already returned above. It
    // therefore changes what may be edited and does not stop the load.
    HiddenPeriod = errCode == HiddenPeriodCode;
    if (HiddenPeriod) {
        // Only the price may change now.
        for (QWidget* w : std::initializer_list<QWidget*>{
                 edDemandValue, Terms->cbDeliveryCondition, Terms->cbDeliveryPlace, Terms->btnClearUslPostPlace,
                 Terms->chbIsAgreedBatch, Terms->cbPrepayPercent, Terms->cbPrepayDays, Terms->cbRemainDays,
                 Terms->cbDeliveryDays, Terms->edtDeliveryEndDate, Terms->edInformation})
            w->setEnabled(false);
        ShowLots(QString());
        return true;
    }
    ShowLots(response);
    return true;
}

// Rebuilds the grid with every tick off. With no lots one row remains, marked with lot ID 0, so
// the grid shows an empty silver row that ToggleJoinLot refuses.
void TFEditSaleDemand::ShowLots(const QString& response)
{
    const QList<TRecord> lots = ReadRecords(response);
    sgJoinDemands->clearContents();
    sgJoinDemands->setRowCount(lots.isEmpty() ? 1 : int(lots.size()));
    if (lots.isEmpty()) {
        GridCell(sgJoinDemands, 0, 0)->setData(LotRole, 0);
        GridCell(sgJoinDemands, 0, 1)->setData(TickRole, 0);
    }
    for (int i = 0; i < lots.size(); ++i) {
        const TRecord& lot = lots.at(i);
        const QString lotValue = lot.Value(QStringLiteral("LOT_VALUE"));
        GridCell(sgJoinDemands, i, 0)->setData(LotRole, lot.IntValue(QStringLiteral("ID_DEMAND"), 0));
        QTableWidgetItem* volume = GridCell(sgJoinDemands, i, 1);
        volume->setData(TickRole, 0);
        volume->setText(lotValue + QLatin1Char(' ') + sLotEdIzm);
        const double price = lot.FloatValueCommaAsDot(QStringLiteral("PRICE"), 0);
        GridCell(sgJoinDemands, i, 2)->setText(AmountText(price, sValuta) +
                                           QLatin1Char(' ') + sValuta);
        // The quantity alone, as received. Column 1 shows it with the unit appended, so that text
        // is not the one to calculate with.
        GridCell(sgJoinDemands, i, 3)->setText(lotValue);
    }
    sgJoinDemands->viewport()->update();
}

int TFEditSaleDemand::DataRowCount() const
{
    return sgJoinDemands->rowCount();
}

// A cell without an item counts as lot 0, the same as a row without a lot, so callers need one
// test for both.
int TFEditSaleDemand::LotId(int dataRow) const
{
    const QTableWidgetItem* item = sgJoinDemands->item(dataRow, 0);
    return item ? item->data(LotRole).toInt() : 0;
}

int TFEditSaleDemand::LotTick(int dataRow) const
{
    const QTableWidgetItem* item = sgJoinDemands->item(dataRow, 1);
    return item ? item->data(TickRole).toInt() : 0;
}

// Joins a lot or takes it out again, and moves the largest quantity with it. With a limit of 10500
// thousandths, ticking a lot of 2000 gives 12500 and the field shows 12.5 in the local number
// format; unticking returns it to 10500. The new limit replaces whatever quantity was typed
// before.
void TFEditSaleDemand::ToggleJoinLot(int dataRow)
{
    // The row may be -1 when the key handler finds no current row, so the range is checked before
    // the lot ID.
    if (dataRow < 0 || dataRow >= DataRowCount() || LotId(dataRow) <= 0)
        return;
    const int tick = LotTick(dataRow);
    const int next = 1 - tick;
    // The service is asked first. If it refuses, the tick, the limit and the quantity field all
    // stay as they were and still agree with each other.
    if (!SetDemandEditStatus(CurrentSessionId, LotId(dataRow), next))
        return;
    const QTableWidgetItem* hidden = sgJoinDemands->item(dataRow, 3);
    const qint64 volume = LotValueThousandths(hidden ? hidden->text() : QString());
    // The limit must change before the field's text does, since the text change checks the new
    // quantity against it at once.
    FMaxEditLotValue += tick == 0 ? volume : -volume;
    edDemandValue->setText(FloatToStr(double(FMaxEditLotValue) / 1000.0, LocalFormatSettings));
    GridCell(sgJoinDemands, dataRow, 1)->setData(TickRole, next);
    // The tick is stored in column 1 but drawn in column 0, and changing an item repaints just its
    // own cell. Without this update the check box could keep its old look.
    sgJoinDemands->viewport()->update();
}

void TFEditSaleDemand::sgJoinDemandsClick(int row, int column)
{
    if (column == 0)
        ToggleJoinLot(row);
}

void TFEditSaleDemand::sgJoinDemandsKeyPress(int key)
{
    if (key == Qt::Key_Space)
        ToggleJoinLot(sgJoinDemands->currentRow());
}

// Space is consumed here so that the table does not also handle it after the lot has been toggled.
// Resizes are only observed and passed on.
bool TFEditSaleDemand::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sgJoinDemands && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        Guard([this] { sgJoinDemandsKeyPress(Qt::Key_Space); });
        return true;
    }
    if (watched == sgJoinDemands->viewport() && event->type() == QEvent::Resize)
        sgJoinDemands->setColumnWidth(2, std::max(sgJoinDemands->viewport()->width() - 130, 0));
    return QDialog::eventFilter(watched, event);
}

void TFEditSaleDemand::edDemandValueChange()
{
    // The same comparison as the save's: thousandths against the largest quantity.
    const double value = ReadAmount(edDemandValue->text());
    // A negative amount is turned into 0, which the test below rejects, and an amount that gives
    // no value counts as wrong too. With a limit of 12500, an entry of 12.5 passes, while 13
    // becomes 13000 and is shown in red. The colour is a hint; the save makes its own check.
    const std::optional<qint64> v = FixedThousandths(value < 0 ? 0 : value);
    const bool wrong = !v || *v <= 0 || *v > FMaxEditLotValue;
    QPalette p = edDemandValue->palette();
    p.setColor(QPalette::Text, wrong ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    edDemandValue->setPalette(p);
}

// Checks the input, asks about a counter demand, then sends the correction. The first error found
// is shown and nothing is sent. The dialog closes on a successful correction; after a refusal it
// stays open with the editing status still held.
void TFEditSaleDemand::btnSaveClick()
{
    const double quantity = ReadAmount(edDemandValue->text());
    const double price = ReadAmount(edPriceDemand->text());
    QString error = SaleQuantityPriceError(quantity, price, FMaxEditLotValue);
    // In the hidden period the terms cannot change: they go back as loaded.
    if (error.isEmpty() && !HiddenPeriod)
        error = Terms->TermsError();
    if (error.isEmpty() && !HiddenPeriod)
        error = Terms->AgreedBatchInformationError();
    if (!error.isEmpty()) {
        ShowMessage(error);
        return;
    }
    TDemandTermsValues terms;
    if (HiddenPeriod) {
        const auto v = [this](const char* key) { return FCard.Value(QString::fromLatin1(key)); };
        // The braces fill TDemandTermsValues by position, so the order of these keys has to follow
        // the order of its fields. Reordering either one alone would send terms under the wrong
        // names.
        terms = {v("DELIVERY_CONDITION"), v("DELIVERY_PERIOD"), v("USL_OPL"),          v("ID_USL_POST"),
                 v("ADD_USL_POST"),       v("IS_AGREED_BATCH"), v("DELIVERY_DAYS"),    v("DELIVERY_END_DATE"),
                 v("DELIVERY_DAY_FROM"),  v("PREPAY_PERCENT"),  v("PREPAY_DAYS"),      v("REMAIN_DAYS"),
                 v("ADD_INFORMATION")};
    } else {
        terms = Terms->Values();
    }

    const QString crossRequest = TRequestBuilder()
                                     .Add(QStringLiteral("ID_GOOD"), id_good)
                                     .Add(QStringLiteral("ID_SECTION"), CurrentSectionId)
                                     .Add(QStringLiteral("ID_SESSION"), CurrentSessionId)
                                     .Add(QStringLiteral("NAME_GOOD"), Card.lbNameGood->text().trimmed())
                                     .Add(QStringLiteral("STANDART"), Card.lbStandart->text().trimmed())
                                     .Add(QStringLiteral("SIZE_GOOD"), Card.lbSizeGood->text().trimmed())
                                     .Add(QStringLiteral("MARKA"), Card.lbMarka->text().trimmed())
                                     .Add(QStringLiteral("OKSMT_MADE"), Card.lbOKSMT_Made->text().trimmed())
                                     .AddFloat(QStringLiteral("LOT_VALUE"), quantity)
                                     .AddFloat(QStringLiteral("PRICE"), price)
                                     .Add(QStringLiteral("ID_NAPRAV"), QStringLiteral("2"))
                                     .Add(QStringLiteral("DELIVERY_CONDITION"), terms.DeliveryCondition)
                                     .Add(QStringLiteral("DELIVERY_PERIOD"), terms.DeliveryPeriod)
                                     .Add(QStringLiteral("USL_OPL"), terms.UslOpl)
                                     .Add(QStringLiteral("ID_USL_POST"), terms.IdUslPost)
                                     .Add(QStringLiteral("ADD_USL_POST"), terms.AddUslPost)
                                     .Add(QStringLiteral("ADD_INFORMATION"), terms.AddInformation)
                                     .Text();
    const std::shared_ptr<IKELM_SERV> intf = GetTradeIntf();
    QString response;
    QString errMsg;
    int errCode = 0;
    // The answer does not decide the save: a match is announced and the correction goes on, and
    // without one nothing is shown, not even errMsg.
    if (intf->GetLodarCrossDemand(crossRequest, response, errMsg, errCode))
        ShowMessage(QStringLiteral("Есть встречная заявка!"));

    // The request built here lists no joined lots. Their statuses were already sent one by one as
    // they were ticked, and LOT_VALUE carries the quantity as entered.
    TRequestBuilder b;
    b.Add(QStringLiteral("ID_DEMAND"), id_demand)
        .Add(QStringLiteral("ID_GOOD"), id_good)
        .Add(QStringLiteral("ID_SECTION"), CurrentSectionId)
        .Add(QStringLiteral("ID_SESSION"), CurrentSessionId)
        .AddFloat(QStringLiteral("LOT_VALUE"), quantity)
        .AddFloat(QStringLiteral("PRICE"), price)
        .Add(QStringLiteral("ID_NAPRAV"), QStringLiteral("2"));
    AddSaleTermsFields(b, terms);
    b.Add(QStringLiteral("HIDDEN_PERIOD"), HiddenPeriod ? QStringLiteral("1") : QStringLiteral("0"));
    // The variables are reused, so they are emptied first; otherwise a refused correction could
    // show a message left by the counter demand request.
    response.clear();
    errMsg.clear();
    errCode = 0;
    bool finished = false;
    try {
        finished = intf->FinishEditDemand(b.Text(), response, errMsg, errCode);
    } catch (...) {
        // The editing goes on: the user may try again or close.
        ShowMessage(ExceptionMessage(std::current_exception()));
        return;
    }
    if (!finished) {
        ShowMessage(errMsg);
        return;
    }
    // The service ended the editing with the correction.
    FLocked = false;
    // FLocked is already off at this point, so the destructor will not send another end of editing
    // after accept.
    InEdit = false;
    accept();
}

void TFEditSaleDemand::btnCancelClick()
{
    reject();
}

// Cancel, Escape and the window's close button all arrive here, as QDialog turns the last two into
// reject. The editing is therefore ended on the service before the dialog closes.
void TFEditSaleDemand::reject()
{
    EndEditing();
    InEdit = false;
    QDialog::reject();
}

bool ExecuteEditSaleDemand(int demandId)
{
    delete FEditSaleDemand;
    // Reset before the new dialog is built: if its constructor throws, the pointer is null and
    // does not point to the deleted one.
    FEditSaleDemand = nullptr;
    FEditSaleDemand = new TFEditSaleDemand();
    // Freed however the use ends, also when Init throws.
    struct TRelease {
        ~TRelease()
        {
            delete FEditSaleDemand;
            FEditSaleDemand = nullptr;
        }
    } release;
    // On failure the dialog is never shown, and the user has already seen the service's message if
    // a request was refused. True is returned just for a saved correction; a cancelled edit gives
    // false as well.
    if (!FEditSaleDemand->Init(demandId))
        return false;
    return FEditSaleDemand->exec() == QDialog::Accepted;
}
