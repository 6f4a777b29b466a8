/*
 * Lets the user tick inactive demands of one trade direction and asks the trade service to
 * activate them. ExecuteActivateDemands builds the dialog, Init loads the first page, and the
 * window opens only if that load reports a total above zero. Changes of client, branch, filter or
 * page end in LoadDemandsPage, which builds a request from the controls and the two global paging
 * values and rewrites the grid. The grid items hold the working state: the good's id in column 0
 * and the tick in column 1. Activation reads these back, so it covers only the page on screen.
 */
#include "terminal/demands/UActivateDemands.h"

#include "terminal/common/UDialogControls.h"
#include "terminal/demands/UInactiveGoods.h"
#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/common/UGridHelpers.h"
#include "terminal/service/UModule.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/service/UTradeText.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Number of the first record on the shown page, counted from 1 over the whole result. Paging moves
// it by ActivationPageSize; applying a filter and opening a new dialog set it back to 1.
int ActivationPageStart = 1;
// The filter texts last applied, one per filter cell. Text typed but not yet applied is not here,
// so turning a page still uses the old filter.
QStringList ActivationFilter;
// Owned by ExecuteActivateDemands, which sets it for one run and puts it back to null.
TFActivateDemands* FActivateDemands = nullptr;

namespace {

constexpr int ColumnCount = 8;
// Filter cell c belongs to grid column c + 2, because the number and tick columns have no filter.
// The six cells thus cover columns 2 to 7.
constexpr int FilterColumns = 6;
constexpr int SaleDirection = 2;
// The service's "nothing found".
constexpr int NothingFoundCode = 6;
// Kept on the column 0 item. A value of 0 marks a row without a good, which can't be ticked or
// highlighted.
constexpr int GoodRole = Qt::UserRole;
// Kept on the column 1 item: 1 is ticked, -1 is not. Readers test for a value above 0, so the 0
// got from a missing item also counts as not ticked.
constexpr int TickRole = Qt::UserRole + 1;


const QColor Silver(192, 192, 192);

// Paints the data cells on the grid's grey: the text white, silver in a row without a good, the
// tick as a check box, the quantity right-aligned.
class TDemandsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Each way out restores the painter, because the view goes on to paint other cells with the
    // same one.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int column = index.column();
        const QRect r = option.rect;
        painter->save();
        painter->setFont(option.font);
        if (column == 0) {
            // The fixed column, in the header's colour.
            painter->fillRect(r, option.palette.color(QPalette::Button));
            painter->setPen(option.palette.color(QPalette::ButtonText));
            DrawTextInCell(*painter, r, r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                           index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        // The id sits only on the row's column 0 item, so the other columns fetch it through their
        // sibling.
        const int good = index.sibling(index.row(), 0).data(GoodRole).toInt();
        const bool selected = option.state & QStyle::State_Selected;
        // A row without a good keeps the plain background even when it is the current row.
        painter->fillRect(r, selected && good > 0 ? option.palette.color(QPalette::Highlight)
                                                  : option.palette.color(QPalette::Base));
        if (column == 1) {
            if (good > 0)
                DrawCellCheckBox(painter, r, index.data(TickRole).toInt() > 0, option.widget);
            painter->restore();
            return;
        }
        painter->setPen(good > 0 ? QColor(Qt::white) : Silver);
        const QString text = index.data(Qt::DisplayRole).toString();
        // LoadDemandsPage joins value and unit with a space, so an empty unit leaves a trailing
        // one. Trimming keeps such a quantity flush with the others at the right edge, 5 pixels
        // in.
        if (column == 7)
            DrawTextInCell(*painter, r, r.adjusted(2, 0, -5, 0), Qt::AlignRight | Qt::AlignVCenter, text.trimmed());
        else
            DrawTextInCell(*painter, r, r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }
};

QLabel* Caption(QWidget* parent, const QString& text)
{
    return MakeDialogCaption(parent, QString(), text);
}

} // namespace

// The ids travel as one comma-separated field: goods 5 and 12 give "5,12". An empty list would
// give an empty field, so btnActivateClick stops before calling this with nothing ticked.
QString ActivateDemandsRequest(int sectionId, int sessionId, int idNaprav, const QList<int>& goods)
{
    QStringList ids;
    for (int id : goods)
        ids << QString::number(id);
    return TRequestBuilder()
        .Add(QStringLiteral("ID_SECTION"), sectionId)
        .Add(QStringLiteral("ID_SESSION"), sessionId)
        .Add(QStringLiteral("ID_NAPRAV"), idNaprav)
        .Add(QStringLiteral("GOODS"), ids.join(QLatin1Char(',')))
        .Text();
}

// Builds the controls, connects them and ends with FormCreate. No page is loaded here, since the
// direction is not known until Init.
TFActivateDemands::TFActivateDemands(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FActivateDemands"));
    setWindowTitle(QStringLiteral("Активация заявок"));

    auto* main = new QVBoxLayout(this);

    // The filter panel.
    pnlFilter = new QWidget(this);
    pnlFilter->setObjectName(QStringLiteral("pnlFilter"));
    auto* filterLayout = new QVBoxLayout(pnlFilter);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(Caption(pnlFilter, QStringLiteral("Неактивных заявок:")));
    lbInactiveCnt = Caption(pnlFilter, QStringLiteral("0"));
    lbInactiveCnt->setObjectName(QStringLiteral("lbInactiveCnt"));
    countRow->addWidget(lbInactiveCnt);
    countRow->addStretch();
    btnPrev = MakeButton(pnlFilter, "btnPrev", QStringLiteral("<"));
    btnPrev->setToolTip(QStringLiteral("Предыдущая страница"));
    btnNext = MakeButton(pnlFilter, "btnNext", QStringLiteral(">"));
    btnNext->setToolTip(QStringLiteral("Следующая страница"));
    countRow->addWidget(btnPrev);
    countRow->addWidget(btnNext);
    // The filter buttons stand above the filter row: beside it they would cover its last cells,
    // which reach the grid's right edge.
    btnFilter = MakeButton(pnlFilter, "btnFilter", QStringLiteral("Применить"));
    btnFilterClear = MakeButton(pnlFilter, "btnFilterClear", QStringLiteral("Очистить"));
    countRow->addSpacing(12);
    countRow->addWidget(btnFilter);
    countRow->addWidget(btnFilterClear);
    filterLayout->addLayout(countRow);

    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(0);
    FFilterIndent = new QWidget(pnlFilter);
    // A starting width equal to the two 24-pixel columns; sgDemandsResize replaces it with one
    // that also counts the grid's frame.
    FFilterIndent->setFixedWidth(48);
    filterRow->addWidget(FFilterIndent);
    sgFilter = new QTableWidget(1, FilterColumns, pnlFilter);
    sgFilter->setObjectName(QStringLiteral("sgFilter"));
    sgFilter->horizontalHeader()->hide();
    sgFilter->verticalHeader()->hide();
    sgFilter->setEditTriggers(QAbstractItemView::AllEditTriggers);
    sgFilter->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgFilter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keys typed while a cell is being edited go to the cell's editor and not to the table, so the
    // delegate is handed its own way to apply the filter. The event filter serves the table
    // itself.
    sgFilter->setItemDelegate(new TFilterCellDelegate([this] { btnFilterClick(); }, sgFilter));
    // Exactly one row plus the frame at top and bottom, as the row has no scroll bars.
    sgFilter->setFixedHeight(sgFilter->verticalHeader()->defaultSectionSize() + 2 * sgFilter->frameWidth());
    sgFilter->installEventFilter(this);
    filterRow->addWidget(sgFilter);
    filterRow->addStretch();
    filterLayout->addLayout(filterRow);

    QList<QLabel*> comboCaptions;
    // Makes one captioned combo box in a panel of its own, so that FormCreate can hide caption and
    // box together. The caption is also collected for the common width set below.
    auto makeCombo = [&](QWidget*& panel, const char* panelName, const QString& caption, QComboBox*& combo,
                         const char* comboName) {
        panel = new QWidget(pnlFilter);
        panel->setObjectName(QLatin1String(panelName));
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(0, 0, 0, 0);
        comboCaptions << Caption(panel, caption);
        row->addWidget(comboCaptions.last());
        combo = new QComboBox(panel);
        combo->setObjectName(QLatin1String(comboName));
        combo->setEditable(false);  // chosen from the list only
        // Keeps long client or branch names from widening the box; its width comes from
        // sgDemandsResize.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        row->addWidget(combo);
        row->addStretch();
        filterLayout->addWidget(panel);
    };
    makeCombo(pnlClientFilter, "pnlClientFilter", QStringLiteral("Клиент"), cbClientFilter, "cbClientFilter");
    makeCombo(pnlBranchFilter, "pnlBranchFilter", QStringLiteral("Структ. подразделение"), cbBranchFilter,
              "cbBranchFilter");
    // Both boxes start where the longer caption ends, so that with the same width both end
    // where the filter row ends.
    int captionWidth = 0;
    for (QLabel* c : comboCaptions)
        captionWidth = std::max(captionWidth, c->sizeHint().width());
    for (QLabel* c : comboCaptions)
        c->setFixedWidth(captionWidth);
    main->addWidget(pnlFilter);

    // The demands.
    sgDemands = new QTableWidget(1, ColumnCount, this);
    sgDemands->setObjectName(QStringLiteral("sgDemands"));
    sgDemands->setHorizontalHeader(new TFittedHeader(sgDemands));
    sgDemands->verticalHeader()->hide();
    sgDemands->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Without this the style's minimum section width could make the 24-pixel columns wider than
    // sgDemandsResize asks, and the filter row would no longer line up.
    sgDemands->horizontalHeader()->setMinimumSectionSize(0);
    sgDemands->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgDemands->setSelectionMode(QAbstractItemView::SingleSelection);
    sgDemands->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgDemands->setItemDelegate(new TDemandsDelegate(sgDemands));
    // The delegate takes its cell background from this palette, and the area below the last row is
    // painted from it too.
    QPalette grey = sgDemands->palette();
    grey.setColor(QPalette::Base, QColor(Qt::gray));
    sgDemands->setPalette(grey);
    sgDemands->setContextMenuPolicy(Qt::CustomContextMenu);
    sgDemands->installEventFilter(this);
    sgDemands->viewport()->installEventFilter(this);
    main->addWidget(sgDemands, 1);

    pmDemands = new QMenu(this);
    pmDemands->setObjectName(QStringLiteral("pmDemands"));
    miCheckAll = pmDemands->addAction(QStringLiteral("Выделить все"));
    miCheckAll->setObjectName(QStringLiteral("miCheckAll"));
    miUncheckAll = pmDemands->addAction(QStringLiteral("Убрать выделение"));
    miUncheckAll->setObjectName(QStringLiteral("miUncheckAll"));

    // The actions.
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    btnActivate = MakeButton(this, "btnActivate", QStringLiteral("Активировать"));
    btnCancel = MakeButton(this, "btnCancel", QStringLiteral("Закрыть"));
    actions->addWidget(btnActivate);
    actions->addWidget(btnCancel);
    main->addLayout(actions);

    setFixedSize(900, 560);

    connect(btnPrev, &QPushButton::clicked, this, GuardedHandler([this] { btnPrevClick(); }));
    connect(btnNext, &QPushButton::clicked, this, GuardedHandler([this] { btnNextClick(); }));
    connect(btnFilter, &QPushButton::clicked, this, GuardedHandler([this] { btnFilterClick(); }));
    connect(btnFilterClear, &QPushButton::clicked, this, GuardedHandler([this] { btnFilterClearClick(); }));
    // The activated signal comes only from a choice by the user. Filling the boxes or setting
    // their index in code therefore sends no request, and Init has to start the first load itself.
    connect(cbClientFilter, &QComboBox::activated, this, GuardedHandler([this] { cbClientFilterChange(); }));
    connect(cbBranchFilter, &QComboBox::activated, this, GuardedHandler([this] { cbBranchFilterChange(); }));
    connect(sgDemands, &QTableWidget::cellClicked, this, Guarded([this](int r, int c) { sgDemandsClick(r, c); }));
    // FContextMenu is set by each successful load and is false when the page has no records, so
    // the menu doesn't open over the blank row.
    connect(sgDemands, &QWidget::customContextMenuRequested, this, Guarded([this](const QPoint& p) {
                if (FContextMenu)
                    pmDemands->popup(sgDemands->viewport()->mapToGlobal(p));
            }));
    connect(miCheckAll, &QAction::triggered, this, GuardedHandler([this] { miCheckAllClick(); }));
    connect(miUncheckAll, &QAction::triggered, this, GuardedHandler([this] { miUncheckAllClick(); }));
    connect(btnActivate, &QPushButton::clicked, this, GuardedHandler([this] { btnActivateClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, GuardedHandler([this] { reject(); }));

    // Runs last because it fills and measures the controls made above.
    Guard([this] { FormCreate(); });
}

// Resets the global paging and filter state, so nothing carries over from an earlier dialog, then
// fills the headers and the client box from the reference tables.
void TFActivateDemands::FormCreate()
{
    ActivationPageStart = 1;
    // Four labels are needed even with an empty table: two fixed headers, these four and two more
    // make the eight columns.
    const QStringList labels = LabelsTable.isEmpty()
                                   ? QStringList(4)
                                   : QStringList{LabelsTable.first().NameGood, LabelsTable.first().Standart,
                                                 LabelsTable.first().SizeGood, LabelsTable.first().Marka};
    sgDemands->setHorizontalHeaderLabels(QStringList{QStringLiteral("№"), QString()} + labels +
                                         QStringList{QStringLiteral("Производитель"), QStringLiteral("Количество")});
    ActivationFilter = QStringList(FilterColumns);

    cbClientFilter->clear();
    cbClientFilter->addItems(ClientFilterItems());
    // With several entries the panel is shown and enabled. With a single client it is shown,
    // though disabled, only when the client's code is not a number or differs from FirmID, so a
    // firm acting just for itself doesn't see it.
    bool clientPanel = cbClientFilter->count() > 1;
    if (cbClientFilter->count() == 1) {
        bool ok = false;
        const int code = ClientsTable.first().CodeClient.toInt(&ok);
        clientPanel = !ok || code != FirmID;
    }
    pnlClientFilter->setVisible(clientPanel);
    cbClientFilter->setEnabled(cbClientFilter->count() > 1);

    bool branches = false;
    // One branch with an id is enough to show the panel, whichever client it belongs to.
    for (const TBranchEntry& b : BranchesTable)
        branches = branches || !b.IdBranch.isEmpty();
    pnlBranchFilter->setVisible(branches);

    if (cbClientFilter->count() > 0)
        cbClientFilter->setCurrentIndex(0);
    // Hides only the command that ticks everything. Single ticks and removing all ticks stay
    // available.
    miCheckAll->setVisible(BatchActivation != 0);
    sgDemandsResize();
}

// Call once, after construction and before exec: the direction goes into every page request, and
// each call appends to the window title. Returns false when the load failed or found nothing,
// since the count label then still reads 0.
bool TFActivateDemands::Init(int AIdNaprav)
{
    IdNaprav = AIdNaprav;
    setWindowTitle(windowTitle() +
                   (AIdNaprav == SaleDirection ? QStringLiteral(" на продажу") : QStringLiteral(" на покупку")));
    cbClientFilterChange();
    return ShownCount() > 0;
}

// The total the service reported over all pages, not the number of rows on screen. The label is
// its only store, so changing the label's text format would break paging and Init.
int TFActivateDemands::ShownCount() const
{
    bool ok = false;
    const int n = lbInactiveCnt->text().toInt(&ok);
    return ok ? n : 0;
}

// Reads the controls, requests one page and rewrites the grid. On an error it shows the message
// and returns false before touching the grid, so the earlier rows and total stay.
bool TFActivateDemands::LoadDemandsPage()
{
    const QString codeClient = ClientFilterCode(cbClientFilter->currentIndex());
    QString branch;
    const int branchIndex = cbBranchFilter->currentIndex();
    // Item 0 means no limit by branch: it is either "Все" or the client's only branch.
    if (branchIndex > 0) {
        // Box items map to table rows by offset from the client's first branch, so a client's
        // branches must stand together in BranchesTable. With the first at row 3, item 2 gives 3 +
        // 2 - 1 = row 4.
        const int at = FBranchTag + branchIndex - 1;
        if (at >= 0 && at < BranchesTable.size()) {
            branch = BranchesTable.at(at).IdBranch;
            // A chosen branch without an id is sent as "0", which keeps it distinct from the empty
            // text used when no branch is chosen.
            if (branch.isEmpty())
                branch = QStringLiteral("0");
        }
    }
    bool filtered = false;
    const QString request = InactiveDemandsPageRequest(CurrentSessionId, IdNaprav, ActivationFilterKeys(),
                                                       ActivationFilter, codeClient, branch, ActivationPageStart,
                                                       &filtered);
    QString response;
    int totalCount = 0;
    QString errMsg;
    int errCode = 0;
    // Judged by the code alone.
    GetTradeIntf()->GetInactiveDemands(request, response, totalCount, errMsg, errCode);
    // Finding nothing under a filter is a normal result and goes on to show an empty grid. Without
    // a filter the same code is reported as an error.
    if (errCode != 0 && !(errCode == NothingFoundCode && filtered)) {
        ShowMessage(errMsg);
        return false;
    }

    const QList<TRecord> records = ReadRecords(response);
    FContextMenu = !records.isEmpty();
    sgDemands->clearContents();
    // At least one row remains; with no records it is a blank one whose good id is 0.
    sgDemands->setRowCount(records.isEmpty() ? 1 : int(records.size()));
    if (records.isEmpty()) {
        GridCell(sgDemands, 0, 0)->setData(GoodRole, 0);
        GridCell(sgDemands, 0, 1)->setData(TickRole, -1);
    }
    lbInactiveCnt->setText(QString::number(totalCount));
    for (int i = 0; i < records.size(); ++i) {
        const TRecord& r = records.at(i);
        QTableWidgetItem* number = GridCell(sgDemands, i, 0);
        number->setData(GoodRole, r.IntValue(QStringLiteral("ID_GOOD"), 0));
        // Numbering runs on across pages: with a page start of 21, the third row shows 21 + 2 =
        // 23.
        number->setText(QString::number(ActivationPageStart + i));
        // Every load starts unticked, so ticks don't survive a change of page, filter, client or
        // branch.
        GridCell(sgDemands, i, 1)->setData(TickRole, -1);
        const QStringList keys = ActivationFilterKeys();
        // The first five filter keys are also the record fields of columns 2 to 6. Their order
        // must match the column order; column 7 is put together from two fields instead.
        for (int c = 0; c < 5; ++c)
            GridCell(sgDemands, i, 2 + c)->setText(r.Value(keys.at(c)));
        GridCell(sgDemands, i, 7)->setText(r.Value(QStringLiteral("LOT_VALUE")) + QLatin1Char(' ') +
                                       r.Value(QStringLiteral("ED_IZM")));
    }
    sgDemands->viewport()->update();
    return true;
}

// Refills the branch box for the chosen client, then loads through cbBranchFilterChange. With
// several clients and item 0 chosen, the branch box stays empty and disabled.
void TFActivateDemands::cbClientFilterChange()
{
    FBranchTag = -1;
    cbBranchFilter->clear();
    const int index = cbClientFilter->currentIndex();
    if (!ClientsTable.isEmpty() && (ClientsTable.size() <= 1 || index > 0)) {
        // A single entry is the client itself. In a longer list item 0 stands for no particular
        // client, so item 3 is table row 2.
        const int at = cbClientFilter->count() == 1 ? 0 : index - 1;
        if (at >= 0 && at < ClientsTable.size()) {
            const QString& code = ClientsTable.at(at).CodeClient;
            for (int i = 0; i < BranchesTable.size(); ++i) {
                if (BranchesTable.at(i).CodeClient != code)
                    continue;
                // Remembers the first matching row, the base from which LoadDemandsPage counts.
                if (FBranchTag < 0)
                    FBranchTag = i;
                cbBranchFilter->addItem(BranchesTable.at(i).NameBranch);
            }
        }
        if (cbBranchFilter->count() > 1)
            cbBranchFilter->insertItem(0, QStringLiteral("Все"));
        // Needed after the insertion above: the box had selected the first branch when it was
        // added, and that selection moves to index 1 when "Все" goes in before it.
        if (cbBranchFilter->count() > 0)
            cbBranchFilter->setCurrentIndex(0);
    }
    cbBranchFilter->setProperty("Tag", FBranchTag);
    cbBranchFilter->setEnabled(cbBranchFilter->count() > 1);
    cbBranchFilterChange();
}

void TFActivateDemands::cbBranchFilterChange()
{
    // A change of client or branch keeps the page.
    LoadDemandsPage();
}

void TFActivateDemands::btnFilterClick()
{
    TDisabledWhile busy(btnFilter);
    ActivationFilter = FilterRowTexts(sgFilter);
    // The narrower result may have fewer records than the old page start, so the view returns to
    // the beginning.
    ActivationPageStart = 1;
    LoadDemandsPage();
}

void TFActivateDemands::btnFilterClearClick()
{
    SetFilterRowTexts(sgFilter, {});
    btnFilterClick();
}

void TFActivateDemands::sgFilterKeyDown(int key)
{
    if (IsEnterKey(key))
        btnFilterClick();
}

// Does nothing on the first page. The test also keeps the start from falling below 1: with a page
// size of 20, a start of 21 goes to 1.
void TFActivateDemands::btnPrevClick()
{
    if (ActivationPageStart < ActivationPageSize + 1)
        return;
    TDisabledWhile busy(btnPrev);
    ActivationPageStart -= ActivationPageSize;
    LoadDemandsPage();
}

// Moves on only if the next page has at least one record. With a page size of 20 and a start of 1,
// a total of 20 stays put and a total of 21 moves to 21.
void TFActivateDemands::btnNextClick()
{
    if (ShownCount() < ActivationPageStart + ActivationPageSize)
        return;
    TDisabledWhile busy(btnNext);
    ActivationPageStart += ActivationPageSize;
    LoadDemandsPage();
}

// Counts the blank row of an empty result too, so loops over the rows must check GoodId.
int TFActivateDemands::DataRowCount() const
{
    return sgDemands->rowCount();
}

// Gives 0 for a missing item or a row outside the grid, the same as for a row without a good.
int TFActivateDemands::GoodId(int dataRow) const
{
    const QTableWidgetItem* item = sgDemands->item(dataRow, 0);
    return item ? item->data(GoodRole).toInt() : 0;
}

int TFActivateDemands::Tick(int dataRow) const
{
    const QTableWidgetItem* item = sgDemands->item(dataRow, 1);
    return item ? item->data(TickRole).toInt() : 0;
}

// Flips the tick of one row. Rows out of range are ignored, including the -1 that currentRow gives
// when no cell is current.
void TFActivateDemands::Toggle(int dataRow)
{
    if (dataRow < 0 || dataRow >= DataRowCount() || GoodId(dataRow) <= 0)
        return;
    GridCell(sgDemands, dataRow, 1)->setData(TickRole, Tick(dataRow) > 0 ? -1 : 1);
    sgDemands->viewport()->update();
}

void TFActivateDemands::SetAllTicks(int tick)
{
    for (int r = 0; r < DataRowCount(); ++r)
        if (GoodId(r) > 0)
            GridCell(sgDemands, r, 1)->setData(TickRole, tick);
    sgDemands->viewport()->update();
}

void TFActivateDemands::sgDemandsClick(int row, int column)
{
    if (column == 1)
        Toggle(row);
}

void TFActivateDemands::sgDemandsKeyPress(int key)
{
    if (key == Qt::Key_Space)
        Toggle(sgDemands->currentRow());
}

void TFActivateDemands::miCheckAllClick()
{
    SetAllTicks(1);
}

void TFActivateDemands::miUncheckAllClick()
{
    SetAllTicks(-1);
}

// Shares the viewport width among the columns, then lines up the filter row and combo boxes with
// them. Column 6 takes what is left: at 800 pixels the others take 728, so it gets 800 - 10 - 728
// = 62.
void TFActivateDemands::sgDemandsResize()
{
    const int w = sgDemands->viewport()->width();
    int widths[ColumnCount] = {24, 24, int(std::lround(w * 0.30)), int(std::lround(w * 0.15)),
                               int(std::lround(w * 0.15)), int(std::lround(w * 0.15)), 0,
                               int(std::lround(w * 0.10))};
    int others = 0;
    for (int c = 0; c < ColumnCount; ++c)
        others += c == 6 ? 0 : widths[c];
    widths[6] = w - 10 - others;
    for (int c = 0; c < ColumnCount; ++c)
        sgDemands->setColumnWidth(c, widths[c]);

    // The filter row stands under the columns it filters.
    FFilterIndent->setFixedWidth(sgDemands->frameWidth() + widths[0] + widths[1]);
    int sum = 0;
    for (int c = 0; c < FilterColumns; ++c) {
        sgFilter->setColumnWidth(c, widths[2 + c]);
        sum += widths[2 + c];
    }
    // Gives back the 10 pixels held out of the column widths, so the filter row ends at the right
    // edge of the viewport: at 800 pixels, 48 for the first two columns and 742 + 10 here.
    sgFilter->setFixedWidth(sum + 10);
    // The combo boxes end where the filter row ends.
    if (layout())
        layout()->activate();
    const int filterRight = sgFilter->mapTo(this, QPoint(sgFilter->width(), 0)).x();
    // Each from its own left edge: the branch caption is the longer one.
    for (QComboBox* combo : {cbClientFilter, cbBranchFilter}) {
        const int comboLeft = combo->mapTo(this, QPoint(0, 0)).x();
        // Leaves the box alone when the measured distance is too small to be a usable width, or
        // negative.
        if (filterRight - comboLeft > 50)
            combo->setFixedWidth(filterRight - comboLeft);
    }
}

bool TFActivateDemands::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport is watched and not the grid, because a vertical scroll bar that appears narrows
    // the viewport while the grid keeps its size.
    if (watched == sgDemands->viewport() && event->type() == QEvent::Resize) {
        Guard([this] { sgDemandsResize(); });
    } else if (watched == sgDemands && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        Guard([this] { sgDemandsKeyPress(Qt::Key_Space); });
        // Consumed, so the table doesn't also apply its own handling of Space to the row.
        return true;
    } else if (watched == sgFilter && event->type() == QEvent::KeyPress &&
               IsEnterKey(static_cast<QKeyEvent*>(event)->key())) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        Guard([this, key] { sgFilterKeyDown(key); });
        // Consumed, because an Enter passed on to the dialog could press its default button.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Sends the ticked goods of the shown page and closes with acceptance only when the service
// agrees. Any other outcome leaves the dialog open, so the user can try again.
void TFActivateDemands::btnActivateClick()
{
    QList<int> goods;
    for (int r = 0; r < DataRowCount(); ++r)
        if (GoodId(r) != 0 && Tick(r) > 0)
            goods << GoodId(r);
    if (goods.isEmpty()) {
        ShowMessage(QStringLiteral("Не выбрано ни одной заявки для активации"));
        return;
    }
    const QString request = ActivateDemandsRequest(CurrentSectionId, CurrentSessionId, IdNaprav, goods);
    QString response;
    QString errMsg;
    int errCode = 0;
    bool ok = false;
    try {
        ok = GetTradeIntf()->ActivateDemands(request, response, errMsg, errCode);
    } catch (...) {
        // The dialog stays open with its ticks.
        ShowMessage(ExceptionMessage(std::current_exception()));
        return;
    }
    // Success is judged by the returned flag here, while LoadDemandsPage goes by the error code.
    if (!ok) {
        ShowMessage(errMsg);
        return;
    }
    accept();
}

// Returns true only after a successful activation; closing the window, or having nothing to show,
// gives false.
bool ExecuteActivateDemands(int idNaprav)
{
    delete FActivateDemands;
    // Cleared before the new dialog is made, so that a constructor that throws doesn't leave the
    // pointer on the deleted one.
    FActivateDemands = nullptr;
    FActivateDemands = new TFActivateDemands();
    // Freed however the use ends, also when Init throws.
    struct TRelease {
        ~TRelease()
        {
            delete FActivateDemands;
            FActivateDemands = nullptr;
        }
    } release;
    if (!FActivateDemands->Init(idNaprav))
        return false;
    // exec returns once the dialog is closed, and its result is compared before the release object
    // deletes the dialog.
    return FActivateDemands->exec() == QDialog::Accepted;
}
