/*
 * Builds the deposit page and keeps its filter row, grid and control button in step with the
 * server's answers. The grid holds texts, while FList holds the applied filter and the ids behind
 * the rows, so both change together and share row numbers, with data from row 1. A refresh asks
 * the server, lets FList turn the answer into an update, writes it and then sets the button for
 * the selected row. Changes of width run from eventFilter through sgDepositResize to
 * PlaceFilterRow. FUpdating and FSizing mute the handlers that the tab's own writes would set off.
 */
#include "terminal/participants/UDepositsTab.h"

#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/common/UDialogControls.h"
#include "terminal/common/UGridHeaders.h"
#include "terminal/common/UGridHelpers.h"
#include "terminal/common/UListTab.h"
#include "terminal/common/USessionState.h"
#include "terminal/service/UModule.h"
#include "terminal/common/USessions.h"
#include "terminal/participants/UTradersTab.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QPushButton* Button(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    // PlaceFilterRow passes one button's width to the layout rule for both buttons, so the two
    // have to stay equally wide.
    b->setFixedWidth(75);
    return b;
}

} // namespace

std::unique_ptr<IDepositsTab> MakeDepositsTab(IMainHost& host)
{
    return std::make_unique<TDepositsTab>(host);
}

TDepositsTab::TDepositsTab(IMainHost& host) : FHost(host)
{
    QWidget* tab = host.Page(TMainPage::Deposit);
    sgDeposit = MakeListGrid(tab, QStringLiteral("sgDeposit"), DepositColumnCount);
    // The guarded pointer turns null when the window destroys the grid, which may happen while
    // this object still lives. The sizing methods and eventFilter test it before they touch
    // sgDeposit.
    FGrid = sgDeposit;
    // The brokers' panel: the switch of a participant's deposit control.
    pnlDepositDataRight = new QFrame(tab);
    pnlDepositDataRight->setObjectName(QStringLiteral("pnlDepositDataRight"));
    pnlDepositDataRight->setFixedWidth(140);
    btnSetParticipantDeposit = new QPushButton(QStringLiteral("Отключить контроль"), pnlDepositDataRight);
    btnSetParticipantDeposit->setObjectName(QStringLiteral("btnSetParticipantDeposit"));
    btnSetParticipantDeposit->setAutoDefault(false);
    // Disabled until sgDepositSelectCell finds a row whose participant can be switched.
    btnSetParticipantDeposit->setEnabled(false);
    auto* right = new QVBoxLayout(pnlDepositDataRight);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(btnSetParticipantDeposit);
    right->addStretch(1);
    BuildFilterRow();

    // The filter row goes above the grid and the brokers' panel beside it.
    auto* layout = qobject_cast<QBoxLayout*>(tab->layout());
    // A widget takes just one layout, so a page layout that is not a box has to be deleted before
    // a new one can be set. With no layout at all the delete does nothing.
    if (!layout) {
        delete tab->layout();
        layout = new QVBoxLayout(tab);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(2);
    }
    layout->addWidget(pnlDepositTop);
    auto* body = new QHBoxLayout;
    body->setSpacing(4);
    // The grid takes the stretch, so it also gets the panel's room when ApplyRoleLayout hides the
    // panel.
    body->addWidget(sgDeposit, 1);
    body->addWidget(pnlDepositDataRight);
    layout->addLayout(body, 1);

    QTableWidget* g = sgDeposit;
    StyleListGrid(g, DepositColumnCount, DepositRowHeight, ListGridFont());
    FHeader = new TGridCaptionHeader(
        [](int column, const QRect& cell, const QString& caption) {
            return DepositCellText(column, 0, cell, caption, QString());
        },
        g);
    FHeader->setFont(g->font());
    g->setHorizontalHeader(FHeader);
    // The user cannot drag these columns; their widths come from sgDepositResize, and the filter
    // cells are placed to match them.
    FHeader->setSectionResizeMode(QHeaderView::Fixed);
    FHeader->show();
    // The painting rule sees one cell at a time, so the currency of the same row is fetched here
    // and handed to it.
    g->setItemDelegate(new TGridTextDelegate(
        [](const QModelIndex& index, const QRect& cell) {
            const QString currency = index.sibling(index.row(), DepositColumn::Currency).data(Qt::DisplayRole).toString();
            return DepositCellText(index.column(), index.row(), cell, index.data(Qt::DisplayRole).toString(), currency);
        },
        g));
    // Row 0 stores the captions that FHeader reads and shows, so hiding it avoids showing them
    // twice. Data rows start at 1.
    g->setRowHidden(0, true);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FViewport = g->viewport();
    // The viewport is watched besides the grid because a vertical scroll bar narrows it while the
    // grid keeps its width.
    g->installEventFilter(this);
    FViewport->installEventFilter(this);
    pnlDepositTop->installEventFilter(this);

    // The captions come when the window is shown (WriteGridHeaders): their heights decide the header's.
    connect(g->model(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& topLeft) {
        if (topLeft.row() != 0)
            return;
        // Queued, so the sizing runs after the code that is writing the captions has returned.
        // With this as the context object, Qt drops the call if the tab is destroyed first.
        QMetaObject::invokeMethod(this, [this] { Guard([this] { sgDepositResize(); }); }, Qt::QueuedConnection);
    });
    connect(g->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            Guarded([this](const QModelIndex& current, const QModelIndex&) {
                // Rewriting the rows moves the current cell too; those moves are skipped here, and
                // the refresh sets the button itself once the rows are complete.
                if (!FUpdating && current.isValid())
                    sgDepositSelectCell(current.column(), current.row());
            }));
    connect(btnSetParticipantDeposit, &QPushButton::clicked, this, Guarded([this](bool) { btnSetParticipantDepositClick(); }));
    connect(btnDepositFilter, &QPushButton::clicked, this, Guarded([this](bool) { btnDepositFilterClick(); }));
    connect(btnDepositFilterClear, &QPushButton::clicked, this, Guarded([this](bool) { btnDepositFilterClearClick(); }));

    EmptyRows();
    sgDepositResize();
}

TDepositsTab::~TDepositsTab() = default;

// Has to run before the constructor puts pnlDepositTop into the page layout. The panel gets no
// layout of its own: PlaceFilterRow sets the positions of its children by hand.
void TDepositsTab::BuildFilterRow()
{
    pnlDepositTop = new QFrame(FHost.Page(TMainPage::Deposit));
    pnlDepositTop->setObjectName(QStringLiteral("pnlDepositTop"));

    // The callback is kept by the filter grid, which belongs to the window and can outlive the
    // tab, so it holds a guarded pointer instead of a bare this.
    const QPointer<TDepositsTab> self(this);
    sgDepositFilter = MakeFilterGrid(pnlDepositTop, QStringLiteral("sgDepositFilter"), DepositFilterCellCount,
                                     DepositRowHeight, [self] {
                                         if (self)
                                             self->sgDepositFilterKeyDown(Qt::Key_Return);
                                     });
    QTableWidget* f = sgDepositFilter;
    // Tab steps through the filter cells instead of leaving the grid.
    f->setTabKeyNavigation(true);
    f->installEventFilter(this);

    btnDepositFilter = Button(pnlDepositTop, QStringLiteral("btnDepositFilter"), QStringLiteral("Применить"));
    btnDepositFilterClear = Button(pnlDepositTop, QStringLiteral("btnDepositFilterClear"), QStringLiteral("Очистить"));
    // No layout manages these buttons, so they need an explicit height before the panel's height
    // is taken from it.
    for (QPushButton* b : {btnDepositFilter, btnDepositFilterClear})
        b->resize(b->width(), b->sizeHint().height());
    // The taller child plus 4 pixels leaves 2 above and below it. With a filter grid of 20 and a
    // button of 25 the panel is 29 high; PlaceFilterRow then puts the button at y = 2 and the grid
    // at y = 4.
    pnlDepositTop->setFixedHeight(std::max(f->height(), btnDepositFilter->height()) + 4);
}

// --- IDepositsTab --------------------------------------------------------------------------------

void TDepositsTab::WriteGridHeaders()
{
    // The texts stand in column order. Writing them changes row 0, which queues sgDepositResize
    // through the dataChanged connection.
    WriteHeaderRow(sgDeposit, {QStringLiteral("№"), QStringLiteral("Участник"), QStringLiteral("Клиент"),
                               QStringLiteral("Свободный задаток"), QStringLiteral("Текущий заблокированный задаток"),
                               QStringLiteral("Текущий свободный задаток"), QStringLiteral("Валюта"),
                               QStringLiteral("Макс. задаток"), QStringLiteral("Контроль задатка")});
}

void TDepositsTab::ApplyRoleLayout()
{
    // Hiding is one-way, as nothing in this class shows the panel again, so Role has to be known
    // before this is called.
    if (!IsBrokerRole(Role))
        pnlDepositDataRight->hide();
}

void TDepositsTab::RefreshDeposits()
{
    TDepositAnswer a;
    a.Result = GetTradeIntf()->GetDepositData(FList.Request(CurrentSessionId), a.Response, a.ErrMsg, a.ErrCode);
    // The chosen participant is followed by its ids: the switch acts on whom the user chose.
    const int chosenFirm = FList.FirmIdAt(sgDeposit->currentRow());
    const int chosenClient = FList.ClientIdAt(sgDeposit->currentRow());
    // Replaces the ids behind the rows, so the chosen participant's ids have to be read before
    // this and its new row looked up after it.
    const TDepositGridUpdate u = FList.ApplyAnswer(a);
    switch (u.Kind) {
    case TDepositGridUpdate::TKind::Rows:
        WriteRows(u.Rows, FList.RowOfParticipant(chosenFirm, chosenClient));
        break;
    case TDepositGridUpdate::TKind::Empty:
        EmptyRows();
        break;
    case TDepositGridUpdate::TKind::Refused:
        // A refusal leaves the grid's rows and selection as they were; just the status text
        // changes.
        FHost.SetCurrentState(u.Status);
        break;
    }
    // The control button follows the row that is now selected.
    sgDepositSelectCell(sgDeposit->currentColumn(), sgDeposit->currentRow());
}

void TDepositsTab::ClearDepositGrid()
{
    // The list is cleared first, because sgDepositSelectCell then asks it for the firm in the
    // selected row and must not find the old one.
    FList.Clear();
    EmptyRows();
    sgDepositSelectCell(sgDeposit->currentColumn(), sgDeposit->currentRow());
}

// Needs at least one row, since the clamp below takes the number of rows as its upper bound and 1
// as its lower.
void TDepositsTab::WriteRows(const QVector<QStringList>& rows, int chosenRow)
{
    QTableWidget* g = sgDeposit;
    FUpdating = true;
    // Used when the chosen participant is gone. With old row 5 and 3 new rows, the selection goes
    // to row 3; with no current row, -1 becomes row 1.
    const int old = g->currentRow();
    // Keeps the current cell out of column 0, and turns -1, no current column, into 1.
    const int column = std::max(g->currentColumn(), 1);
    // Holds back painting until the rows and the selection are both in place.
    g->setUpdatesEnabled(false);
    WriteGridPage(g, rows, DepositColumnCount, DepositRowHeight);
    // The chosen participant stays selected; when it has gone, the selection keeps its place
    // within the new rows.
    g->setCurrentCell(chosenRow >= 1 ? chosenRow : std::clamp(old, 1, int(rows.size())), column);
    FUpdating = false;
    g->setUpdatesEnabled(true);
    g->viewport()->update();
}

// Writes a page of one blank row, so the grid keeps a row 1 that can be selected. As in WriteRows,
// the caller has to set the button afterwards.
void TDepositsTab::EmptyRows()
{
    QTableWidget* g = sgDeposit;
    FUpdating = true;
    WriteGridPage(g, {QStringList()}, DepositColumnCount, DepositRowHeight);
    g->setCurrentCell(1, DepositColumn::Firm);
    FUpdating = false;
    g->viewport()->update();
}

// Row 0 holds captions and -1 means no current row; both give an empty text, as does a cell
// without an item.
QString TDepositsTab::CellText(int row, int column) const
{
    const QTableWidgetItem* item = row >= 1 ? sgDeposit->item(row, column) : nullptr;
    return item ? item->text() : QString();
}

// --- the filter ----------------------------------------------------------------------------------

QStringList TDepositsTab::FilterCells() const
{
    return FilterRowTexts(sgDepositFilter);
}

void TDepositsTab::SetFilterCells(const QStringList& cells)
{
    SetFilterRowTexts(sgDepositFilter, cells);
}

// Reached from the callback given to MakeFilterGrid and from key presses on the grid that
// eventFilter catches.
void TDepositsTab::sgDepositFilterKeyDown(int key)
{
    if (IsEnterKey(key))
        btnDepositFilterClick();
}

void TDepositsTab::btnDepositFilterClick()
{
    TDisabledWhile busy(btnDepositFilter);
    // RefreshDeposits builds its request from FList, so the cells have to be applied first. Text
    // that is typed but not applied does not affect a refresh by the poll.
    FList.ApplyFilter(FilterCells());
    RefreshDeposits();
}

void TDepositsTab::btnDepositFilterClearClick()
{
    // Goes on through the Apply handler, so the emptied cells become the filter in FList and the
    // rows are fetched anew.
    SetFilterCells({});
    btnDepositFilterClick();
}

// --- selection and the deposit control -----------------------------------------------------------

void TDepositsTab::sgDepositSelectCell(int, int row)
{
    // Derives the button from the row's firm id and the shown control text. The row may be -1 when
    // called after a refresh; CellText then gives an empty text.
    const TDepositControlButton b = DepositControlButton(FList.FirmIdAt(row), CellText(row, DepositColumn::DepositControl));
    btnSetParticipantDeposit->setEnabled(b.Enabled);
    btnSetParticipantDeposit->setText(b.Caption);
}

void TDepositsTab::btnSetParticipantDepositClick()
{
    const int r = sgDeposit->currentRow();
    const int firm = FList.FirmIdAt(r);
    const int client = FList.ClientIdAt(r);
    // Uses the same firm id and cell text as the button's caption, so the state sent matches what
    // the user sees.
    const TDepositSwitch s = DepositSwitchFor(firm, CellText(r, DepositColumn::DepositControl));
    if (!s.Allowed)
        return;
    // The ids are taken before the question: a poll while it is open may rewrite the rows.
    if (s.AskFirst && MessageBox(QString::fromUtf8(DepositControlOffQuestion), InternalName, TMsgKind::Question,
                                 TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
    QString errMsg;
    int errCode = 0;
    const bool ok =
        GetTradeIntf()->SetParticipantDepositState(DepositStateRequest(CurrentSessionId, firm, client, s.State), errMsg, errCode);
    // A refusal without a code is no success either.
    if (errCode != 0 || !ok) {
        ShowMessage(errMsg);
        return;
    }
    // The flag is set before the poll is run by hand, so that this run can already see it. The
    // cell is not edited here; its new text comes with the next answer.
    FHost.State().ReloadFlag = true;
    FHost.ServerInfoTimerTimer();
}

// --- sizing --------------------------------------------------------------------------------------

void TDepositsTab::sgDepositResize()
{
    // A queued call may arrive after the window has destroyed the grid.
    if (!FGrid)
        return;
    QTableWidget* g = sgDeposit;
    // The widths have to be set before the heights are measured, because CaptionHeight wraps each
    // caption at its section's current size.
    const std::array<int, DepositColumnCount> w = DepositColumnWidths(g->width(), g->viewport()->width());
    for (int c = 0; c < DepositColumnCount; ++c)
        g->setColumnWidth(c, w[c]);
    // From the default height, as high as the captions need at these widths; the header's own
    // change of height resizes the rows' area, which must not size the columns again.
    QVector<int> heights;
    for (int c = 0; c < DepositColumnCount; ++c)
        heights << FHeader->CaptionHeight(c);
    // SetHeight makes the table lay out its parts again, and the viewport's resize event can
    // arrive within that call. The flag has to enclose it.
    FSizing = true;
    FHeader->SetHeight(DepositHeaderHeight(heights, DepositRowHeight));
    FSizing = false;
    // SetHeight does nothing when the height is unchanged, but the captions or widths may still
    // have changed.
    FHeader->viewport()->update();
    // Called directly, because eventFilter ignored the events raised while FSizing was set.
    PlaceFilterRow();
}

void TDepositsTab::PlaceFilterRow()
{
    if (!FGrid)
        return;
    QTableWidget* g = sgDeposit;
    std::array<int, DepositColumnCount> widths{};
    for (int c = 0; c < DepositColumnCount; ++c)
        widths[c] = g->columnWidth(c);
    // Grid and panel are separate widgets, so both points go through global coordinates. If column
    // 1 starts 30 pixels into a viewport at global x 105 and the panel is at 100, the result is
    // 105 + 30 - 100 = 35.
    const int column1Left = g->viewport()->mapToGlobal(QPoint(g->columnViewportPosition(DepositColumn::Firm), 0)).x() -
                            pnlDepositTop->mapToGlobal(QPoint(0, 0)).x();
    const TDepositFilterLayout l =
        DepositFilterLayout(widths, column1Left, sgDepositFilter->frameWidth(), btnDepositFilter->width());
    const int h = pnlDepositTop->height();
    const int fh = sgDepositFilter->height();
    sgDepositFilter->setGeometry(l.FilterLeft, (h - fh) / 2, l.FilterWidth, fh);
    for (int i = 0; i < DepositFilterCellCount; ++i)
        sgDepositFilter->setColumnWidth(i, l.CellWidths[i]);
    btnDepositFilter->move(l.ApplyLeft, (h - btnDepositFilter->height()) / 2);
    btnDepositFilterClear->move(l.ClearLeft, (h - btnDepositFilterClear->height()) / 2);
}

bool TDepositsTab::eventFilter(QObject* watched, QEvent* event)
{
    // Also covers events that arrive after the grid is gone, when sgDeposit no longer points to a
    // widget.
    if (!FGrid || FSizing)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == FGrid || watched == FViewport) {
            const auto* e = static_cast<QResizeEvent*>(event);
            // A change from 600x400 to 600x300 keeps the column widths and just places the filter
            // row again; a new width sizes the columns as well.
            if (e->size().width() != e->oldSize().width())
                Guard([this] { sgDepositResize(); });
            else
                Guard([this] { PlaceFilterRow(); });
        } else if (watched == pnlDepositTop) {
            Guard([this] { PlaceFilterRow(); });
        }
        break;
    // The filter row is aligned by global positions, so moving either widget shifts it against the
    // columns without any resize.
    case QEvent::Move:
    case QEvent::Show:
        if (watched == FGrid || watched == pnlDepositTop)
            Guard([this] { PlaceFilterRow(); });
        break;
    case QEvent::KeyPress:
        if (watched == sgDepositFilter) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (IsEnterKey(key)) {
                Guard([this, key] { sgDepositFilterKeyDown(key); });
                // Ends the key press here, so the filter grid does not handle the same key again.
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
