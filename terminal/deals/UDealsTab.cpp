/*
 * Builds the deals page, sends the user's actions to the service and shows the answers. Paging,
 * filter and option clicks go to FListTab, which works on FList through the callbacks set in the
 * constructor; RefreshDeals then sends FList's request and lets FList read the answer before the
 * grid is rewritten. The grid holds the texts while FList holds the ids and own-firm flags by grid
 * row, so both must change in the same step. FUpdating silences the current-row handler during a
 * rewrite, and the rewrite then updates the deal-sheet button itself. The widgets belong to the
 * page and can outlive the tab, so the destructor cuts their links to it.
 */
#include "terminal/deals/UDealsTab.h"

#include "clientlib/soap/SoapErrors.h"
#include "platform/ErrorGuard.h"
#include "platform/StringHelpers.h"
#include "terminal/common/UDialogControls.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/deals/UDealSheet.h"
#include "terminal/common/UGridHeaders.h"
#include "terminal/common/UInfoGood.h"
#include "terminal/common/UFavouriteFilters.h"
#include "terminal/common/UListTab.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessionState.h"
#include "terminal/service/UModule.h"
#include "terminal/common/UGridHelpers.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/USessions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {


// Paints the cells of the deals grid by the list's rules.
class TDealCellDelegate : public QStyledItemDelegate {
public:
    TDealCellDelegate(const TDealsList* list, QObject* parent) : QStyledItemDelegate(parent), FList(list) {}

    // Called when the tab goes before the grid: FList is a member of the tab, and painting
    // afterwards uses flag 0 instead of reading it.
    void Detach() { FList = nullptr; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFont font = option.font;
        TDemandCellInput in = CellInputAt(option, index, DealColumn::Currency);
        // The own-firm flag lives in the list, not in the grid's items, so the list must already
        // match the rows when they are painted.
        in.Flags = FList ? FList->DealFlagsAt(index.row()) : 0;
        const TDemandCellPaint c = DealCellPaint(in, WidthIn(font));

        FillCellBack(*painter, option, c.Fill == TDemandCellFill::Fixed);
        DrawCellText(*painter, c, option.rect, font);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The height is fixed, so a larger font or longer text does not make rows uneven.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), DealsRowHeight);
    }

private:
    // Borrowed from the tab; null after Detach.
    const TDealsList* FList;
};

// Row 0 of the grid shown above the rows, so that the captions stay in place while the page is
// scrolled: one line when every caption fits its column, else two.
class TDealsGridHeader : public QHeaderView {
public:
    explicit TDealsGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
    {
        // Without tracking, moves are reported only while a button is held, and the hints need
        // them at any time.
        setMouseTracking(true);
        setSectionsClickable(false);
        setHighlightSections(false);
    }

    // Gets the column under the pointer, or -1 beyond the last one. The tab clears it on
    // destruction, because the header lives as long as the grid.
    std::function<void(int column)> OnMouseMove;

    void FitCaptions()
    {
        // Measured in bold, as the captions are drawn, with 4 pixels kept for the margins.
        const QFontMetrics fm(BoldOf(font()));
        bool fits = true;
        for (int c = 0; c < count(); ++c)
            if (fm.horizontalAdvance(Caption(c).trimmed()) > sectionSize(c) - 4)
                fits = false;
        // Two lines take at least 34 pixels: a line spacing of 13 gives 32 and so 34, a spacing of
        // 16 gives 38.
        const int height = fits ? DealsRowHeight : std::max(34, 2 * fm.lineSpacing() + 6);
        // The table is laid out again only when the height really changes; this method runs on
        // every resize and on caption changes.
        if (height != FHeight) {
            FHeight = height;
            updateGeometry();
            emit geometriesChanged();
        }
        viewport()->update();
    }

    // The table takes the header's height from here, which is how FitCaptions gets its result on
    // screen.
    QSize sizeHint() const override { return QSize(QHeaderView::sizeHint().width(), FHeight); }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        TDemandCellInput in;
        in.Column = logicalIndex;
        // Row 0 makes DealCellPaint treat the section as a header cell.
        in.Row = 0;
        in.Rect = rect;
        in.Text = Caption(logicalIndex);
        // A narrow window leaves a one-word caption less room than it needs: narrowed, not cut.
        QFont f = font();
        const QString caption = in.Text.trimmed();
        if (!caption.contains(QLatin1Char(' ')))
            for (int stretch = 100; stretch >= 70; stretch -= 5) {
                // Tries 100, 95 and so on down to 70 percent and stops at the first width that
                // fits; if none does, 70 stays. Captions with a blank in them skip this, since
                // they can wrap.
                f.setStretch(stretch);
                if (QFontMetrics(BoldOf(f)).horizontalAdvance(caption) <= rect.width() - 4)
                    break;
            }
        // Measured with the narrowed font, so this must follow the choice of stretch.
        const TDemandCellPaint c = DealCellPaint(in, WidthIn(f));
        painter->save();
        painter->fillRect(rect, palette().color(QPalette::Button));
        painter->setPen(Qt::black);
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        const QFontMetrics fm(BoldOf(f));
        // The second line is used only when FitCaptions has made the header taller than one row;
        // otherwise the caption stays on one line.
        if (fm.horizontalAdvance(c.Text) > rect.width() - 4 && rect.height() > DealsRowHeight) {
            // A caption too long for one line goes on two, centred.
            painter->setClipRect(rect);
            painter->setFont(BoldOf(f));
            painter->setPen(c.TextColor);
            DrawTextInCell(*painter, rect, rect.adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextWordWrap, c.Text);
        } else {
            DrawCellText(*painter, c, rect, f);
        }
        painter->restore();
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        QHeaderView::mouseMoveEvent(e);
        if (OnMouseMove)
            OnMouseMove(logicalIndexAt(e->position().toPoint()));
    }

private:
    QString Caption(int column) const
    {
        // Reads the hidden row 0 of the grid, so the captions are kept in one place. A header
        // without a model has empty captions.
        return model() ? model()->index(0, column).data(Qt::DisplayRole).toString() : QString();
    }

    // Changed by FitCaptions and read by sizeHint.
    int FHeight = DealsRowHeight;
};

QLabel* Label(QWidget* parent, const char* name, const QString& text, bool bold = false)
{
    QLabel* l = MakeDialogCaption(parent, QLatin1String(name), text);
    if (bold)
        l->setFont(BoldOf(l->font()));
    return l;
}

QTableWidgetItem* ItemAt(QTableWidget* g, int row, int column)
{
    QTableWidgetItem* item = g->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        // Leaving out the editable flag keeps the user from typing into the cell. The grid owns
        // the item once it is set.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        g->setItem(row, column, item);
    }
    return item;
}

} // namespace

std::unique_ptr<IDealsTab> MakeDealsTab(IMainHost& host)
{
    // The tab keeps using host after this call, so host must outlive it.
    return std::make_unique<TDealsTab>(host);
}

// --- building --------------------------------------------------------------------------------------

TDealsTab::TDealsTab(IMainHost& host)
    : FHost(host),
      FListTab(TListTabList{
          [this](bool forward) {
              // The page size is asked for at each click, so a change of it counts from the next
              // step. False means there is no page that way.
              const int pageSize = FHost.DealsPageSize();
              return forward ? FList.PageForward(pageSize) : FList.PageBack(pageSize);
          },
          [this] { FList.ResetPage(); },
          [this](const QStringList& cells) { FList.ApplyFilter(cells); },
          [this] { RefreshDeals(); },
      })
{
    // The order matters: the header panel moves a button that BuildPage makes, and SetUpGrid ends
    // with a sizing that places the filter row, which must exist by then.
    BuildPage(host.Page(TMainPage::Deals));
    BuildHeaderPanel();
    SetUpGrid();

    connect(btnDealsLeft, &QPushButton::clicked, this, GuardedHandler([this] { btnDealsLeftClick(); }));
    connect(btnDealsRight, &QPushButton::clicked, this, GuardedHandler([this] { btnDealsRightClick(); }));
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{rbDealsAll, rbDealsSelf, cbDealsGovFinance})
        ConnectChangingClick(b, this, [this] { rbDealsClick(); });
    // Only the user's choice refreshes; selecting the first currency in code does not.
    connect(cbDealsSumCurrency, &QComboBox::activated, this, GuardedHandler([this] { cbDealsSumCurrencyChange(); }));
    connect(btnDealsFilter, &QPushButton::clicked, this, GuardedHandler([this] { btnDealsFilterClick(); }));
    connect(btnDealsFilterClear, &QPushButton::clicked, this, GuardedHandler([this] { btnDealsFilterClearClick(); }));
    connect(btnCreateDealList, &QPushButton::clicked, this, GuardedHandler([this] { btnCreateDealListClick(FHost, *this); }));
    connect(sgDeals, &QTableWidget::cellDoubleClicked, this,
            Guarded([this](int row, int column) { sgDealsDblClick(row, column); }));
    // During a rewrite the rows pass through states that do not match the user's choice, so
    // changes of the current row are ignored until FUpdating is cleared.
    connect(sgDeals->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            Guarded([this](const QModelIndex& current, const QModelIndex&) {
                if (!FUpdating && current.isValid())
                    sgDealsSelectCell(current.column(), current.row());
            }));
    // The captions of row 0 come when the window is shown (WriteGridHeaders).
    connect(sgDeals->model(), &QAbstractItemModel::dataChanged, this,
            Guarded([this](const QModelIndex& topLeft, const QModelIndex&, const QList<int>&) {
                if (topLeft.row() == 0 && FHeader)
                    static_cast<TDealsGridHeader*>(FHeader)->FitCaptions();
            }));
    // Nothing is shown yet: no deal for the deal sheet.
    sgDealsSelectCell(DealColumn::RegNumber, 1);
}

// The delegate holds a pointer to FList and the header a callback into the tab. Both belong to the
// grid, which may live on, so both are cut here. If the page has already destroyed the grid there
// is nothing left to detach, and touching sgDeals would be an error.
TDealsTab::~TDealsTab()
{
    // The grid goes back to plain painting: nothing of the tab may be reached from it any more.
    if (!FGridAlive)
        return;
    if (auto* cells = dynamic_cast<TDealCellDelegate*>(sgDeals->itemDelegate()))
        cells->Detach();
    static_cast<TDealsGridHeader*>(FHeader)->OnMouseMove = nullptr;
    FListTab.Detach();
}

void TDealsTab::BuildPage(QWidget* page)
{
    // The header panel above the grid, which fills the rest of the page.
    pnlDealsTop = new QFrame(page);
    pnlDealsTop->setObjectName(QStringLiteral("pnlDealsTop"));
    lbDealsCount = Label(pnlDealsTop, "lbDealsCount", QStringLiteral("0"), true);
    rbDealsAll = new QRadioButton(QStringLiteral("Все"), pnlDealsTop);
    rbDealsAll->setObjectName(QStringLiteral("rbDealsAll"));
    // The two radio buttons share a parent, so Qt keeps them exclusive: checking one unchecks the
    // other.
    rbDealsAll->setChecked(true);
    rbDealsSelf = new QRadioButton(QStringLiteral("Свои"), pnlDealsTop);
    rbDealsSelf->setObjectName(QStringLiteral("rbDealsSelf"));
    // Made here under the top panel, then moved into the filter row by BuildHeaderPanel.
    btnCreateDealList = MakeButton(pnlDealsTop, "btnCreateDealList", QStringLiteral("Информация о сделке"));
    sgDeals = MakeListGrid(page, QStringLiteral("sgDeals"), DealsGridColumnCount);
    // A layout the page already has is reused, since a widget can hold only one.
    QLayout* layout = page->layout() ? page->layout() : new QVBoxLayout(page);
    layout->addWidget(pnlDealsTop);
    // Only a box layout takes a stretch factor; it gives the grid all the height the panel leaves.
    if (auto* box = qobject_cast<QBoxLayout*>(layout))
        box->addWidget(sgDeals, 1);
    else
        layout->addWidget(sgDeals);
}

void TDealsTab::BuildHeaderPanel()
{
    QWidget* top = pnlDealsTop;
    QLabel* countText = Label(top, "lbDealsCountText", QStringLiteral("Cделок - "));  // a Latin C, as the exchange wrote it

    btnDealsLeft = MakeButton(top, "btnDealsLeft", QStringLiteral("<"), QStringLiteral("Предыдущая страница"));
    btnDealsRight = MakeButton(top, "btnDealsRight", QStringLiteral(">"), QStringLiteral("Следующая страница"));
    for (QPushButton* b : {btnDealsLeft, btnDealsRight})
        b->setFixedWidth(26);
    cbDealsGovFinance = new QCheckBox(QStringLiteral("За гос.средства"), top);
    cbDealsGovFinance->setObjectName(QStringLiteral("cbDealsGovFinance"));
    lbDealsSumCurrency = Label(top, "lbDealsSumCurrency", QStringLiteral("Валюта"));
    cbDealsSumCurrency = new QComboBox(top);
    cbDealsSumCurrency->setObjectName(QStringLiteral("cbDealsSumCurrency"));
    cbDealsSumCurrency->setEditable(false);
    cbDealsSumCurrency->setToolTip(QStringLiteral("Валюта, в которую пересчитывается сумма сделок"));
    // The box is still empty here; this policy lets it widen when the currencies are filled in.
    cbDealsSumCurrency->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbDealsSumCurrency->setMinimumWidth(70);
    lbDealsSumTxt = Label(top, "lbDealsSumTxt", QStringLiteral("Сумма сделок -"));
    lbDealsSum = Label(top, "lbDealsSum", QStringLiteral("0"), true);

    auto* line = new QHBoxLayout;
    line->setContentsMargins(4, 0, 4, 0);
    line->setSpacing(6);
    line->addWidget(countText);
    line->addWidget(lbDealsCount);
    line->addSpacing(12);
    line->addWidget(btnDealsLeft);
    line->addWidget(btnDealsRight);
    line->addSpacing(12);
    line->addWidget(rbDealsAll);
    line->addWidget(rbDealsSelf);
    line->addWidget(cbDealsGovFinance);
    line->addSpacing(16);
    line->addWidget(lbDealsSumCurrency);
    line->addWidget(cbDealsSumCurrency);
    line->addSpacing(16);
    line->addWidget(lbDealsSumTxt);
    line->addWidget(lbDealsSum);
    // Takes up the spare width, so the controls stay together on the left.
    line->addStretch(1);

    // The filter row: its controls are placed by the column sizing, under the columns they filter.
    pnlDealsFilter = new QWidget(top);
    pnlDealsFilter->setObjectName(QStringLiteral("pnlDealsFilter"));
    sgDealsFilter =
        FListTab.BuildFilterGrid(pnlDealsFilter, QStringLiteral("sgDealsFilter"), DealsFilterCellCount, DealsRowHeight);
    // Lets eventFilter see Enter in the filter cells.
    sgDealsFilter->installEventFilter(this);
    FListTab.AddFavourites(pnlDealsFilter, QStringLiteral("Deals"), TFavouriteRow::Deals);

    btnDealsFilter = MakeButton(pnlDealsFilter, "btnDealsFilter", QStringLiteral("Применить"));
    btnDealsFilterClear = MakeButton(pnlDealsFilter, "btnDealsFilterClear", QStringLiteral("Очистить"));
    FListTab.SetButtons(btnDealsLeft, btnDealsRight, btnDealsFilter);
    // A change of parent hides a widget in Qt, so the button must be shown again.
    btnCreateDealList->setParent(pnlDealsFilter);
    btnCreateDealList->show();
    // Sized by hand, as no layout manages this row; the widths set here are what PlaceFilterRow
    // reckons with.
    for (QPushButton* b : {btnDealsFilter, btnDealsFilterClear, btnCreateDealList})
        b->resize(std::max(75, b->sizeHint().width()), b->sizeHint().height());
    // Without a layout the panel would not grow with its children, so it is given the height of
    // the tallest.
    pnlDealsFilter->setFixedHeight(std::max({sgDealsFilter->height(), btnDealsFilter->height(),
                                             btnCreateDealList->height()}));
    pnlDealsFilter->installEventFilter(this);
    top->installEventFilter(this);

    auto* rows = new QVBoxLayout(top);
    rows->setContentsMargins(0, 2, 0, 2);
    rows->setSpacing(2);
    rows->addLayout(line);
    rows->addWidget(pnlDealsFilter);
}

void TDealsTab::SetUpGrid()
{
    QTableWidget* g = sgDeals;
    StyleListGrid(g, DealsGridColumnCount, DealsRowHeight, ListGridFont());
    auto* header = new TDealsGridHeader(g);
    header->setFont(g->font());
    // The grid takes ownership of the header, and FHeader below is a plain way to reach it.
    g->setHorizontalHeader(header);
    header->setSectionResizeMode(QHeaderView::Fixed);
    // DealColumnWidths may give the last column 0 pixels, which the default minimum would not
    // allow.
    header->setMinimumSectionSize(0);
    // The last column gets its width from DealColumnWidths; stretching would override it.
    header->setStretchLastSection(false);
    header->show();
    // The header stands in for the hidden row 0, so moves over it are reported as row 0, or as -1
    // when no column is under the pointer.
    header->OnMouseMove = [this](int column) { Guard([&] { sgDealsMouseMove(column >= 0 ? 0 : -1, column); }); };
    header->viewport()->installEventFilter(this);
    FHeader = header;
    for (int r = 0; r < g->rowCount(); ++r)
        g->setRowHeight(r, DealsRowHeight);
    // Row 0 holds the captions; the header above shows them.
    g->setRowHidden(0, true);
    // Row 1 is the blank row of the empty grid; its cells are created now.
    for (int c = 0; c < DealsGridColumnCount; ++c)
        ItemAt(g, 1, c);
    // The first cell of a row carries the deal's id; -1 marks a row without a deal.
    ItemAt(g, 1, DealColumn::Number)->setData(Qt::UserRole, -1);
    // The grid does not own a delegate that is set on it, so it is made the parent to have it
    // deleted.
    g->setItemDelegate(new TDealCellDelegate(&FList, g));
    FGridAlive = g;
    FViewport = g->viewport();
    FViewport->setMouseTracking(true);
    FViewport->installEventFilter(this);
    g->installEventFilter(this);
    // Comes last because it uses FHeader, the columns and the filter row.
    sgDealsResize();
}

// --- IDealsTab -------------------------------------------------------------------------------------

void TDealsTab::WriteGridHeaders()
{
    // Writing row 0 raises dataChanged, and the handler set in the constructor then fits the
    // header's height to the new captions.
    WriteHeaderRow(sgDeals, GoodsGridCaptions(QStringLiteral("Код сделки")));
}

void TDealsTab::ApplyRoleLayout()
{
    // Members see their own deals first and may take a deal's sheet; the others see all deals.
    if (IsMemberRole(Role)) {
        rbDealsSelf->setChecked(true);
    } else {
        btnCreateDealList->hide();
        rbDealsAll->setChecked(true);
    }
    // Without the subscription to all deals there is no choice.
    if (!AllDealsSubscription) {
        // Hidden buttons still count: RefreshDeals reads rbDealsAll, so the choice made above by
        // role goes into the request.
        rbDealsAll->hide();
        rbDealsSelf->hide();
    }
}

void TDealsTab::FillDealsSumCurrencies()
{
    cbDealsSumCurrency->clear();
    // Items are added in the order of Currencies, so an index in the box is an index in that
    // table; RefreshDeals relies on it.
    for (const TCurrency& c : Currencies)
        cbDealsSumCurrency->addItem(c.Name);
    if (cbDealsSumCurrency->count() > 0)
        cbDealsSumCurrency->setCurrentIndex(0);
    // The window has just written the captions and widened the columns for them.
    sgDealsResize();
}

int TDealsTab::SumCurrencyIndex()
{
    // Falls back to the first currency when none is chosen, so -1 is returned only for an empty
    // box.
    if (cbDealsSumCurrency->currentIndex() < 0 && cbDealsSumCurrency->count() > 0)
        cbDealsSumCurrency->setCurrentIndex(0);
    return cbDealsSumCurrency->currentIndex();
}

void TDealsTab::RefreshDeals()
{
    // Without a section there is nothing to ask for, and the grid stays as it is.
    if (CurrentSectionId < 0)
        return;
    const std::shared_ptr<IKELM_SERV> intf = GetTradeIntf();
    const int index = SumCurrencyIndex();
    // The box and the table are filled at different moments, so the index is checked against the
    // table before it is used.
    const bool hasCurrency = index >= 0 && index < Currencies.size();

    TDealsRequestChoice choice;
    choice.SectionId = CurrentSectionId;
    choice.SessionId = CurrentSessionId;
    if (hasCurrency)
        choice.CurrencyCode = Currencies.at(index).Code;
    choice.AllDeals = rbDealsAll->isChecked();
    choice.GovFinance = cbDealsGovFinance->isChecked();
    choice.PageSize = FHost.DealsPageSize();
    const QString request = FList.Request(choice);

    TDealsAnswer a;
    // Only a fault reported by the service is handled here; it goes to the status line and leaves
    // the rows, labels and ids untouched. Other exceptions pass to the caller.
    try {
        a.Result = intf->GetDeals(request, a.Response, a.Response1, a.ErrMsg, a.ErrCode);
    } catch (const ERemotableException& e) {
        SetStatus(e.Message());
        return;
    }
    // The chosen deal is followed by its id: the deal sheet and the deal information act on the
    // deal the user chose, wherever the refresh puts it.
    const int chosenDeal = FList.DealIdAt(sgDeals->currentRow());
    // The request carried the currency's code, whereas the mask of the sum is found by its name.
    const TDealsGridUpdate u =
        FList.ApplyAnswer(a, hasCurrency ? std::optional<QString>(Currencies.at(index).Name) : std::nullopt);
    switch (u.Kind) {
    case TDealsGridUpdate::TKind::Rows:
        // RowOfDeal searches the new ids, so it gives the deal's new place, or -1 if the deal is
        // not on this page.
        WriteRows(u.Rows, FList.RowOfDeal(chosenDeal));
        break;
    case TDealsGridUpdate::TKind::Empty:
        ClearDealsGrid();
        break;
    case TDealsGridUpdate::TKind::Refused:
        SetStatus(u.Status);
        break;
    }
    // An update that sets no texts carries "0" in both, so a refused answer zeroes the labels
    // although the rows stay.
    lbDealsCount->setText(u.CountText);
    lbDealsSum->setText(u.SumText);
}

void TDealsTab::WriteRows(const QVector<QStringList>& rows, int chosenRow)
{
    QTableWidget* g = sgDeals;
    FUpdating = true;
    // A grid without a current cell reports -1; row 1 is then taken, as row 0 holds the captions.
    const int old = std::max(g->currentRow(), 1);
    WriteGridPage(g, rows, DealsGridColumnCount, DealsRowHeight);
    for (int i = 0; i < rows.size(); ++i) {
        const int r = DealRowOfIndex(i);
        // The id comes from FList, which must already have read the answer that these rows belong
        // to.
        ItemAt(g, r, DealColumn::Number)->setData(Qt::UserRole, FList.DealIdAt(r));
    }
    // The chosen deal stays current; when it has gone, the current row keeps its index within
    // the new rows.
    const int target = chosenRow >= 1 ? chosenRow : std::min(old, int(rows.size()));
    g->setCurrentCell(target, DealColumn::RegNumber);
    FUpdating = false;
    g->viewport()->update();
    // Called by hand: the handler was silenced, and it would not fire at all when the row number
    // stays the same but now holds another deal.
    sgDealsSelectCell(DealColumn::RegNumber, target);
}

void TDealsTab::ClearDealsGrid()
{
    QTableWidget* g = sgDeals;
    lbDealsCount->setText(QStringLiteral("0"));
    lbDealsSum->setText(QStringLiteral("0"));
    FUpdating = true;
    // One row without texts leaves a single blank row under the header, the counterpart of the
    // placeholder in FList.
    WriteGridPage(g, {QStringList()}, DealsGridColumnCount, DealsRowHeight);
    ItemAt(g, 1, DealColumn::Number)->setData(Qt::UserRole, -1);
    // Must come before the button is set below, which reads the flag of row 1 from FList.
    FList.Clear();
    g->setCurrentCell(1, DealColumn::RegNumber);
    FUpdating = false;
    g->viewport()->update();
    // No deal is current any more: the deal-sheet button follows the empty row.
    sgDealsSelectCell(DealColumn::RegNumber, 1);
}

int TDealsTab::CurrentDealId() const
{
    // Gives -1 for the blank row and when no cell is current.
    return FList.DealIdAt(sgDeals->currentRow());
}

bool TDealsTab::CurrentDealIsOwn() const
{
    return FList.IsOwnAt(sgDeals->currentRow());
}

// --- user actions ----------------------------------------------------------------------------------

void TDealsTab::PageClick(bool forward)
{
    FListTab.PageClick(forward);
}

void TDealsTab::btnDealsLeftClick()
{
    PageClick(false);
}

void TDealsTab::btnDealsRightClick()
{
    PageClick(true);
}

void TDealsTab::rbDealsClick()
{
    FListTab.StatusBoxClick();
}

void TDealsTab::cbDealsSumCurrencyChange()
{
    // Refreshes directly, without ResetPage: another currency changes the converted sum, so the
    // user stays on the same page.
    RefreshDeals();
}

void TDealsTab::sgDealsFilterKeyDown(int key)
{
    FListTab.FilterKeyDown(key);
}

void TDealsTab::btnDealsFilterClick()
{
    FListTab.FilterApply();
}

void TDealsTab::btnDealsFilterClearClick()
{
    FListTab.FilterClear();
}

QStringList TDealsTab::FilterCells() const
{
    return FListTab.FilterCells();
}

void TDealsTab::SetFilterCells(const QStringList& cells)
{
    FListTab.SetFilterCells(cells);
}

void TDealsTab::SetStatus(const QString& text)
{
    FHost.SetCurrentState(text);
}

// --- grid ------------------------------------------------------------------------------------------

void TDealsTab::sgDealsDblClick(int row, int column)
{
    // The header row and the running-number column open nothing.
    if (row < 1 || column < 1)
        return;
    const int id = CurrentDealId();
    // The blank row has id -1 and stops here.
    if (id < 1)
        return;
    const QTableWidgetItem* number = sgDeals->item(row, 1);
    const QString caption =
        QStringLiteral("Информация о сделке [") + (number ? number->text() : QString()) + QLatin1Char(']');
    // Both timers run again whatever happens, but the deal card forces no reload and no poll.
    const TModalScope modal(FHost, IMainHost::TModalKind::DealCard);
    // The callback may run after the window is gone. The QPointer turns null then, and host is not
    // touched.
    QPointer<QWidget> window(FHost.HostWindow());
    IMainHost* host = &FHost;
    ShowGoodByDeal(id, caption, [window, host](const QString& text) {
        if (window)
            host->SetCurrentState(text);
    });
}

// The flag is read from FList, so callers must update the list first. The header, the blank row
// and rows out of range count as not own and disable the button.
void TDealsTab::sgDealsSelectCell(int, int row)
{
    // Only a deal of the own firm has an information sheet.
    btnCreateDealList->setEnabled(FList.IsOwnAt(row));
}

void TDealsTab::sgDealsMouseMove(int row, int column)
{
    if (row < 0 || column < 0)
        return;
    QTableWidget* g = sgDeals;
    const QTableWidgetItem* item = g->item(row, column);
    const QTableWidgetItem* currency = g->item(row, DealColumn::Currency);
    TGridHintCell cell;
    cell.Row = row;
    cell.Column = column;
    cell.Text = item ? item->text() : QString();
    // Row 0 is measured in bold because the header draws it so; the plain font would give too
    // small a width.
    cell.TextWidth = QFontMetrics(row == 0 ? BoldOf(g->font()) : g->font()).horizontalAdvance(cell.Text);
    cell.ColumnWidth = g->columnWidth(column);
    cell.Currency = currency ? currency->text() : QString();
    const QString first = cbDealsSumCurrency->count() > 0 ? cbDealsSumCurrency->itemText(0) : QString();
    // FHintState is carried from one move to the next. No value means the present hint stays, so
    // the tooltip is not reset on each pixel.
    const std::optional<QString> hint = GridCellHint(FHintState, cell, first);
    if (!hint)
        return;
    // Takes away the hint of the cell the pointer has left before the new text is set.
    QToolTip::hideText();
    FHint = *hint;
    // Kept as plain text; the tooltip shows it escaped.
    FViewport->setToolTip(FHint);
    // The pointer may be over the header or over the rows, which are separate widgets, so both get
    // the text.
    FHeader->viewport()->setToolTip(FHint);
}

void TDealsTab::sgDealsResize()
{
    QTableWidget* g = sgDeals;
    // Room for a whole time and for the bold caption above it.
    const int timeWidth = std::max(QFontMetrics(g->font()).horizontalAdvance(QStringLiteral("00:00:00")),
                                   QFontMetrics(BoldOf(g->font())).horizontalAdvance(QStringLiteral("Время"))) +
                          10;
    // The shares are taken from the whole width, but the last column fills only the viewport,
    // which is narrower by the frame and a vertical scroll bar.
    const std::array<int, 12> w = DealColumnWidths(g->width(), g->viewport()->width(), timeWidth);
    // Setting only widths that differ spares the grid needless layout work.
    for (int c = 0; c < DealsGridColumnCount; ++c)
        if (g->columnWidth(c) != w[c])
            g->setColumnWidth(c, w[c]);
    // Both calls need the new widths: the captions are measured against them, and the filter cells
    // copy them.
    static_cast<TDealsGridHeader*>(FHeader)->FitCaptions();
    PlaceFilterRow();
}

void TDealsTab::PlaceFilterRow()
{
    if (!pnlDealsFilter || !sgDeals)
        return;
    std::array<int, 12> widths{};
    for (int c = 0; c < 12; ++c)
        widths[c] = sgDeals->columnWidth(c);
    // Everything in the filter row's coordinates.
    const int origin = pnlDealsFilter->mapToGlobal(QPoint(0, 0)).x();
    const int gridLeft = sgDeals->mapToGlobal(QPoint(0, 0)).x() - origin;
    const int panelRight = pnlDealsTop->mapToGlobal(QPoint(pnlDealsTop->width(), 0)).x() - origin;
    const TDealsFilterLayout l =
        DealsFilterLayout(widths, gridLeft, btnDealsFilter->width(), panelRight, btnCreateDealList->width());
    const int h = pnlDealsFilter->height();
    const int fh = sgDealsFilter->height();
    sgDealsFilter->setGeometry(l.FilterLeft, (h - fh) / 2, l.FilterWidth, fh);
    FListTab.PlaceFavourites();
    for (int i = 0; i < DealsFilterCellCount; ++i)
        sgDealsFilter->setColumnWidth(i, l.CellWidths[i]);
    btnDealsFilter->move(l.ApplyLeft, (h - btnDealsFilter->height()) / 2);
    btnDealsFilterClear->move(l.ClearLeft, (h - btnDealsFilterClear->height()) / 2);
    // In a window too narrow for both, the deal-sheet button gives way rather than covering "Очистить".
    const int dealListLeft = std::max(l.DealListLeft, l.ClearLeft + btnDealsFilterClear->width() + 8);
    btnCreateDealList->move(dealListLeft, (h - btnCreateDealList->height()) / 2);
}

bool TDealsTab::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // FGridAlive is checked before the grid is used, as events can still arrive while the page is
    // being taken down.
    if (watched == FViewport && FGridAlive) {
        switch (type) {
        case QEvent::Resize:
            Guard([this] { sgDealsResize(); });
            break;
        case QEvent::MouseMove: {
            const QModelIndex index = sgDeals->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // Over empty space the row and the column are both -1, which sgDealsMouseMove ignores.
            Guard([&] { sgDealsMouseMove(index.isValid() ? index.row() : -1, index.column()); });
            break;
        }
        default:
            break;
        }
    } else if (watched == sgDeals && FGridAlive) {
        // The column shares depend on the grid's outer width, so its own resize counts as well as
        // the viewport's.
        if (type == QEvent::Resize)
            Guard([this] { sgDealsResize(); });
    } else if (watched == sgDealsFilter && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return on the main keys and Enter on the keypad have different codes in Qt; both count
        // as Enter.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Guard([this] { sgDealsFilterKeyDown(KeyEnter); });
            // The key stops here, so the filter grid does not act on it as well; other keys go on
            // to it.
            return true;
        }
    } else if (watched == pnlDealsFilter || watched == pnlDealsTop) {
        // The row is placed from screen positions, so a move or a first showing can shift it just
        // as a resize does.
        if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show)
            Guard([this] { PlaceFilterRow(); });
    }
    // The hints themselves are shown by the main window's application-wide hint filter, as plain
    // text and for the hint pause.
    return QObject::eventFilter(watched, event);
}
