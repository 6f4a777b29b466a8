/*
 * Shows the demands page as two halves, sale above buy, each kept in a TSide that holds its
 * widgets, its filter tab and its list. The two sides run through the same methods, and the
 * handlers with a side in their name mostly just pass FSale or FBuy on. A click on a box, page
 * button, filter or caption changes the list's state and ends in Refresh, which sends the request,
 * lets the list judge the answer, rewrites the grid and sets the action buttons from the selected
 * row. The cell delegate and the header read sort order and flags from the same list while
 * painting, so the list must be current before a repaint and the destructor cuts these links.
 * BuildHalves has to run before BuildSide, which fills the frames and grids made there.
 */
#include "terminal/demands/UDemandsTab.h"

#include "clientlib/soap/SoapErrors.h"
#include "platform/AppearanceHelpers.h"
#include "platform/ErrorGuard.h"
#include "terminal/common/UDialogControls.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/common/UFavouriteFilters.h"
#include "terminal/common/UGridHeaders.h"
#include "terminal/common/UGridHelpers.h"
#include "terminal/common/UListTab.h"
#include "terminal/common/USessionState.h"
#include "terminal/common/USessions.h"
#include "terminal/service/UModule.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <array>
#include <cmath>

namespace {

// Height of the header when at least one caption needs two lines. It must stay above
// DemandRowHeight, because paintSection takes a taller section as the sign that wrapping is
// possible.
constexpr int TwoLineHeaderHeight = 34;

// --- the row icons and the sort arrows, drawn here ----------------------------------------------

void DrawArrows(QPainter& p, const QColor& back)
{
    // The plate runs from 0.5 to 15.5 both ways, so these coordinates count on an icon about 16
    // pixels wide.
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    // The plate was filled without an outline, so a pen is needed again for the strokes. The upper
    // arrow points right and the lower one left, each with a single barb on its outer side.
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(3, 5.5), QPointF(12.5, 5.5));
    p.drawLine(QPointF(10, 3), QPointF(12.5, 5.5));
    p.drawLine(QPointF(3.5, 10.5), QPointF(13, 10.5));
    p.drawLine(QPointF(3.5, 10.5), QPointF(6, 13));
}

// Draws one icon from plain shapes, with the index choosing the shape. An index without a case of
// its own gets the dial of the default branch, so the result is not blank.
QPixmap MakeIcon(int index)
{
    QPixmap pm(DemandIconSize, DemandIconSize);
    // A new pixmap starts with undefined content, so it is cleared before the painter opens on it;
    // otherwise stray pixels could show around the shape.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case DemandIcon::OwnCross:
        DrawArrows(p, QColor(0, 140, 60));
        break;
    case DemandIcon::OtherCross:
        DrawArrows(p, QColor(30, 90, 200));
        break;
    case DemandIcon::New: {
        QPainterPath star;
        // Ten points, 36 degrees apart, alternate between the outer radius 7.5 and the inner 3.2,
        // starting straight up. For k = 0 the angle is -90 degrees and the point is (8, 0.9); for
        // k = 1 it is -54 degrees and the point is about (9.9, 5.8).
        for (int k = 0; k < 10; ++k) {
            const double a = -M_PI / 2 + k * M_PI / 5;
            const double r = k % 2 == 0 ? 7.5 : 3.2;
            const QPointF pt(8 + r * std::cos(a), 8.4 + r * std::sin(a));
            k == 0 ? star.moveTo(pt) : star.lineTo(pt);
        }
        star.closeSubpath();
        p.setPen(QPen(QColor(160, 70, 0), 0.8));
        p.setBrush(QColor(255, 170, 0));
        p.drawPath(star);
        break;
    }
    case DemandIcon::Edit: {
        // With the origin in the middle and the axes turned, the pencil can be described as lying
        // flat: tip from -7.5 to -4.5, body to 4.5, end piece to 6.7. The turn of -45 degrees then
        // makes the tip point down to the left.
        p.translate(8, 8);
        p.rotate(-45);
        p.setPen(QPen(QColor(60, 60, 60), 0.8));
        p.setBrush(QColor(250, 210, 40));
        p.drawRect(QRectF(-4.5, -2.2, 9, 4.4));
        p.setBrush(QColor(230, 120, 120));
        p.drawRect(QRectF(4.5, -2.2, 2.2, 4.4));
        QPainterPath tip;
        tip.moveTo(-4.5, -2.2);
        tip.lineTo(-7.5, 0);
        tip.lineTo(-4.5, 2.2);
        tip.closeSubpath();
        p.setBrush(QColor(240, 220, 180));
        p.drawPath(tip);
        break;
    }
    // Shares its body with the default branch: a round dial with a red hand pointing up and a dark
    // one pointing down to the right.
    case DemandIcon::Expo:
    default: {
        p.setPen(QPen(QColor(40, 40, 40), 1.2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(QPen(QColor(200, 0, 0), 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(8, 3.5));
        p.setPen(QPen(QColor(40, 40, 40), 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
        break;
    }
    }
    return pm;
}

const QPixmap& DemandIconPixmap(int index)
{
    // Built at the first call and not at program start, because a pixmap needs the running GUI
    // application. The position in the array is the icon's index; the clamp below turns -1 into 0
    // and 7 into 4, so a wrong index cannot read past the array.
    static const std::array<QPixmap, 5> icons = {MakeIcon(0), MakeIcon(1), MakeIcon(2), MakeIcon(3), MakeIcon(4)};
    return icons[std::clamp(index, 0, 4)];
}

// Ascending gives a triangle with its point at the top, (4, 1), and its base at y = 7; descending
// is the same shape upside down. The coordinates fit a square of about 8 pixels.
QPixmap MakeSortArrow(bool ascending)
{
    QPixmap pm(DemandSortArrowSize, DemandSortArrowSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(DemandFixedTextColor());
    QPolygonF t;
    if (ascending)
        t << QPointF(4, 1) << QPointF(7.5, 7) << QPointF(0.5, 7);
    else
        t << QPointF(0.5, 1) << QPointF(7.5, 1) << QPointF(4, 7);
    p.drawPolygon(t);
    return pm;
}

const QPixmap& SortArrowPixmap(bool ascending)
{
    // Both arrows are drawn once, at the first call, and live until the program ends, so callers
    // may keep the returned reference.
    static const QPixmap asc = MakeSortArrow(true);
    static const QPixmap desc = MakeSortArrow(false);
    return ascending ? asc : desc;
}

// --- painting ------------------------------------------------------------------------------------

// Paints the data cells of a demand grid by the list's rules.
class TDemandCellDelegate : public QStyledItemDelegate {
public:
    // The list is neither copied nor owned. It belongs to the tab's side, so the tab's destructor
    // takes this delegate off the grid before the list goes.
    TDemandCellDelegate(const TDemandList* list, QObject* parent) : QStyledItemDelegate(parent), FList(list) {}

    // Gathers what is known about the cell, lets DemandCellPaint decide fill, icons, focus frame
    // and text, and then only carries that decision out. The order matters: the background comes
    // first, as it would cover the icons and the text.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFont font = option.font;
        TDemandCellInput in = CellInputAt(option, index, DemandColumn::Currency);
        // Flags and sort order are not in the cell's text; they come from the list by row number.
        // Grid rows and list rows must therefore keep the same numbering, with row 0 for the
        // captions.
        in.Flags = FList->DemandFlagsAt(index.row());
        in.SortOrder = FList->SortOrder();
        in.Focused = option.state.testFlag(QStyle::State_HasFocus);
        const TDemandCellPaint c = DemandCellPaint(in, WidthIn(font));

        FillCellBack(*painter, option, c.Fill == TDemandCellFill::Fixed);
        for (const TDemandIconPlace& icon : c.Icons)
            painter->drawPixmap(icon.X, icon.Y, DemandIconPixmap(icon.Icon));
        if (c.FocusRect) {
            // The view uses one painter for many cells, so the dotted pen is undone before the
            // text and the next cells are drawn.
            painter->save();
            painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
            // An outline one pixel wide is drawn one pixel further right and down than the
            // rectangle's size says. Without the -1 a cell 100 wide starting at 0 would get its
            // right edge at x = 100, in the neighbour's area.
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
        DrawCellText(*painter, c, option.rect, font);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The width follows the content as usual, but the height is fixed so that a font or a long
        // text cannot make rows uneven.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), DemandRowHeight);
    }

private:
    const TDemandList* FList;
};

// Row 0 of a demand grid, kept in place above the rows: the captions, the sort arrow, the clicks
// that sort and the hints of the captions.
class TDemandGridHeader : public QHeaderView {
public:
    TDemandGridHeader(const TDemandList* list, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), FList(list)
    {
        // Moves have to arrive without a pressed button, or the caption hints would show only
        // while dragging.
        setMouseTracking(true);
        // Qt's own click handling stays off; sorting hangs on mouseReleaseEvent and OnMouseUp
        // instead.
        setSectionsClickable(false);
        setHighlightSections(false);
        // The size is worked out again only when the layout changes, not at every refill.
        connect(this, &QHeaderView::sectionResized, this, [this] { FHint.reset(); });
        connect(this, &QHeaderView::sectionCountChanged, this, [this] { FHint.reset(); });
    }

    // Both callbacks get the logical column under the pointer, or -1 beyond the last column. They
    // are empty until BuildSide sets them and again after Detach, so each is tested before its
    // call.
    std::function<void(Qt::MouseButton, int column)> OnMouseUp;
    std::function<void(int column)> OnMouseMove;

    // The tab is going before its window: nothing of it may be reached any more.
    void Detach()
    {
        // A null list makes paintSection use sort order 0, so the header can still be repainted by
        // a window that outlives the tab.
        FList = nullptr;
        OnMouseUp = nullptr;
        OnMouseMove = nullptr;
    }

    // One line when every caption fits its column, else two.
    void FitCaptions()
    {
        // Captions are drawn in bold, so they are measured in bold; the normal font would report
        // them narrower than they come out.
        const QFontMetrics fm(BoldOf(font()));
        bool fits = true;
        // Four pixels are kept for a margin of two on each side. A caption 60 wide in a column of
        // 62 is compared with 58 and therefore sends the whole header to two lines.
        for (int c = 0; c < count(); ++c)
            if (fm.horizontalAdvance(Caption(c).trimmed()) > sectionSize(c) - 4)
                fits = false;
        const int height = fits ? DemandRowHeight : TwoLineHeaderHeight;
        // Dropped before the geometry is announced, since sizeHint would otherwise answer with the
        // old height.
        FHint.reset();
        // The grid is asked to lay itself out again only when the height really changes. Both
        // calls are made: one tells the layout system about the new size hint, the other makes the
        // table view place its header again.
        if (height != FHeight) {
            FHeight = height;
            updateGeometry();
            emit geometriesChanged();
        }
        // Needed even at an unchanged height, because the captions or the column widths may be
        // different.
        viewport()->update();
    }

    QSize sizeHint() const override
    {
        // The base class works out the width, which costs a look at the sections; the height is
        // always the one chosen by FitCaptions. An empty FHint means the size has to be worked out
        // again.
        if (!FHint)
            FHint = QSize(QHeaderView::sizeHint().width(), FHeight);
        return *FHint;
    }

protected:
    void changeEvent(QEvent* e) override
    {
        // Both changes can alter what the base class returns, so the stored size is no longer
        // valid.
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
            FHint.reset();
        QHeaderView::changeEvent(e);
    }

    // Replaces the base painting completely, including background and border lines.
    // DemandCellPaint is used as for the data cells, so text, colours and arrow place follow the
    // same rules.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        TDemandCellInput in;
        in.Column = logicalIndex;
        in.Row = 0;
        in.Rect = rect;
        in.Text = Caption(logicalIndex);
        in.SortOrder = FList ? FList->SortOrder() : 0;
        const QFont f = font();
        TDemandCellPaint c = DemandCellPaint(in, WidthIn(f));
        painter->save();
        painter->fillRect(rect, palette().color(QPalette::Button));
        painter->setPen(Qt::black);
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        const QFontMetrics fm(BoldOf(f));
        // Both conditions are needed: one long caption makes the whole header tall, yet the
        // captions that fit their column are still drawn on one line.
        if (fm.horizontalAdvance(c.Text) > rect.width() - 4 && rect.height() > DemandRowHeight) {
            // A caption too long for one line goes on two, centred.
            painter->setClipRect(rect);
            painter->setFont(BoldOf(f));
            painter->setPen(c.TextColor);
            // The right margin is normally 2 pixels. On the sorted column it grows to the arrow's
            // size plus 4, so that the wrapped text does not run under the arrow.
            DrawTextInCell(*painter, rect, rect.adjusted(2, 0, c.SortArrow != 0 ? -(DemandSortArrowSize + 4) : -2, 0),
                           Qt::AlignCenter | Qt::TextWordWrap, c.Text);
        } else {
            DrawCellText(*painter, c, rect, f);
        }
        // The sign carries the direction, above 0 ascending and below 0 descending; 0 means that
        // this column has no arrow. It is drawn last so that the text cannot cover it.
        if (c.SortArrow != 0)
            painter->drawPixmap(c.SortArrowX, c.SortArrowY, SortArrowPixmap(c.SortArrow > 0));
        painter->restore();
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The base class finishes its own mouse handling first, because the callback may start a
        // request and rewrite the grid.
        QHeaderView::mouseReleaseEvent(e);
        if (OnMouseUp)
            OnMouseUp(e->button(), logicalIndexAt(e->position().toPoint()));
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
        // Captions are read from row 0 of the grid's model, where WriteGridHeaders puts them.
        // Before the header is attached to a grid there is no model and the caption is empty.
        return model() ? model()->index(0, column).data(Qt::DisplayRole).toString() : QString();
    }

    const TDemandList* FList;
    // Holds either DemandRowHeight or TwoLineHeaderHeight, as last decided by FitCaptions.
    int FHeight = DemandRowHeight;
    // Mutable because sizeHint is const and fills it on demand.
    mutable std::optional<QSize> FHint;
};

// Looks through the whole tree below root, not just its direct children, and gives null when there
// is no such widget. Users of the result have to test it.
template <class T>
T* Named(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

// Picks the object name for the half being built. The text is read as Latin-1, so it suits the
// names but not the Russian captions.
QString SideName(bool sale, const char* saleName, const char* buyName)
{
    return QString::fromLatin1(sale ? saleName : buyName);
}

QCheckBox* CheckBox(QWidget* parent, const QString& name, const QString& caption)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

} // namespace

// --- the main window -------------------------------------------------------------------------------

TDemandsTabHost DemandsTabHostOf(IMainHost& main)
{
    // Ties the tab's hooks to the main window. AboutSaleDemand and AboutBuyDemand are not filled
    // here, so unless something else sets them the tab opens these dialogs through its own
    // FActions.
    TDemandsTabHost h;
    h.SynchronizeTime = [&main] { main.SynchroTimerTimer(); };
    h.PollingStarted = [&main] { return main.State().PollState != 0; };
    h.RefreshSessionState = [&main] { main.RefreshSessionState(); };
    // An action's dialog runs a nested event loop: the window is looked for again afterwards.
    const QPointer<QWidget> window(main.HostWindow());
    IMainHost* host = &main;
    // Wraps a host method in a callback that does nothing once the window is gone. The pointers
    // are captured by value, since the callbacks are used long after this function has returned.
    const auto ifAlive = [window, host](void (IMainHost::*step)()) {
        return [window, host, step] {
            if (window)
                (host->*step)();
        };
    };
    h.SetStatus = [window, host](const QString& text) {
        if (window)
            host->SetCurrentState(text);
    };
    h.Actions.BeginModal = [window, host] {
        if (window)
            host->BeginModalAction();
    };
    h.Actions.EndModal = [window, host] {
        if (window)
            host->EndModalAction();
    };
    h.Actions.BeginDeferredClose = ifAlive(&IMainHost::BeginDeferredClose);
    h.Actions.EndDeferredClose = ifAlive(&IMainHost::EndDeferredClose);
    h.ExchangeClock = [&main] { return main.ExchangeClockText(); };
    // The flag is raised first so that the timer step called right after it already finds the
    // reload request.
    h.Actions.ReloadNow = [&main] {
        main.State().ReloadFlag = true;
        main.ServerInfoTimerTimer();
    };
    // The actions report to the same status line as the tab itself. ActionsHost finds the hook set
    // and leaves it in place.
    h.Actions.SetStatus = h.SetStatus;
    return h;
}

std::unique_ptr<IDemandsTab> MakeDemandsTab(IMainHost& host)
{
    return std::make_unique<TDemandsTab>(host.Page(TMainPage::Demands), DemandsTabHostOf(host));
}

// --- building --------------------------------------------------------------------------------------

TDemandsTab::TDemandsTab(QWidget* root, TDemandsTabHost host)
    : FRoot(root), FHost(std::move(host)), FActions(ActionsHost())
{
    // Either label may be absent from the page; ExchangeClock and SetStatus test for that.
    FExchangeTime = Named<QLabel>(root, QStringLiteral("lbExchangeTime"));
    FCurrentState = Named<QLabel>(root, QStringLiteral("lbCurrentState"));
    // The order is fixed: BuildHalves creates the panels, grids and action buttons, BuildSide adds
    // the rest of each half, and the connections below need the finished widgets.
    BuildHalves();
    BuildSide(FSale);
    BuildSide(FBuy);

    // The named members point to the same widgets as the two sides and own nothing. A widget
    // replaced in a TSide would have to be replaced here too.
    sgSaleDemands = FSale.Grid;
    sgBuyDemands = FBuy.Grid;
    sgSaleFilter = FSale.Filter;
    sgBuyFilter = FBuy.Filter;
    btnSaleLeft = FSale.Left;
    btnSaleRight = FSale.Right;
    btnBuyLeft = FBuy.Left;
    btnBuyRight = FBuy.Right;
    rbSaleAll = FSale.All;
    rbSaleSelf = FSale.Self;
    rbBuyAll = FBuy.All;
    rbBuySelf = FBuy.Self;
    cbSaleNew = FSale.New;
    cbBuyNew = FBuy.New;
    cbSaleCross = FSale.Cross;
    cbBuyCross = FBuy.Cross;
    cbSaleMadeBLR = FSale.MadeBLR;
    cbBuyMadeBLR = FBuy.MadeBLR;
    cbBuyCrossForSale = FBuy.CrossForSale;
    cbBuyGovFinance = FBuy.GovFinance;
    btnSaleFilter = FSale.Apply;
    btnBuyFilter = FBuy.Apply;
    btnSaleFilterClear = FSale.ClearFilter;
    btnBuyFilterClear = FBuy.ClearFilter;
    btnSaleRefresh = FSale.Refresh;
    btnBuyRefresh = FBuy.Refresh;
    lbSaleRefresh = FSale.RefreshTime;
    lbBuyRefresh = FBuy.RefreshTime;
    lbSaleCount = FSale.Count;
    lbBuyCount = FBuy.Count;

    connect(FSale.Refresh, &QPushButton::clicked, this, GuardedHandler([this] { btnSaleRefreshClick(); }));
    connect(FBuy.Refresh, &QPushButton::clicked, this, GuardedHandler([this] { BtnBuyRefreshClick(); }));
    connect(FSale.Left, &QPushButton::clicked, this, GuardedHandler([this] { btnSaleLeftClick(); }));
    connect(FSale.Right, &QPushButton::clicked, this, GuardedHandler([this] { btnSaleRightClick(); }));
    connect(FBuy.Left, &QPushButton::clicked, this, GuardedHandler([this] { btnBuyLeftClick(); }));
    connect(FBuy.Right, &QPushButton::clicked, this, GuardedHandler([this] { btnBuyRightClick(); }));
    // These boxes change nothing but the list that is asked for, so they share one handler per
    // side. New and Cross have handlers of their own below because ticking one clears the other.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{FSale.All, FSale.Self, FSale.MadeBLR})
        ConnectChangingClick(b, this, [this] { rbSaleClick(); });
    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{FBuy.All, FBuy.Self, FBuy.GovFinance, FBuy.MadeBLR})
        ConnectChangingClick(b, this, [this] { rbBuyClick(); });
    connect(FSale.New, &QCheckBox::clicked, this, GuardedHandler([this] { cbSaleNewClick(); }));
    connect(FBuy.New, &QCheckBox::clicked, this, GuardedHandler([this] { cbBuyNewClick(); }));
    connect(FSale.Cross, &QCheckBox::clicked, this, GuardedHandler([this] { cbSaleCrossClick(); }));
    connect(FBuy.Cross, &QCheckBox::clicked, this, GuardedHandler([this] { cbBuyCrossClick(); }));
    connect(FBuy.CrossForSale, &QCheckBox::clicked, this, GuardedHandler([this] { cbBuyCrossForSaleClick(); }));
    connect(FSale.Apply, &QPushButton::clicked, this, GuardedHandler([this] { btnSaleFilterClick(); }));
    connect(FBuy.Apply, &QPushButton::clicked, this, GuardedHandler([this] { btnBuyFilterClick(); }));
    connect(FSale.ClearFilter, &QPushButton::clicked, this, GuardedHandler([this] { btnSaleFilterClearClick(); }));
    connect(FBuy.ClearFilter, &QPushButton::clicked, this, GuardedHandler([this] { btnBuyFilterClearClick(); }));
    for (TSide* s : {&FSale, &FBuy}) {
        // Covers a row change by keyboard as well as by mouse. While Updating is set, the grid is
        // being rewritten and its current row moves by itself; WriteRows and ClearGrid then settle
        // the selection once at their end.
        connect(s->Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                Guarded([this, s](const QModelIndex& current, const QModelIndex&) {
                    if (!s->Updating && current.isValid())
                        IsSale(*s) ? sgSaleDemandsSelectCell(current.column(), current.row())
                                   : sgBuyDemandsSelectCell(current.column(), current.row());
                }));
    }
    ConnectActionButtons();
}

TDemandActionsHost TDemandsTab::ActionsHost()
{
    // The constructor calls this to initialise FActions, so FHost must already be initialised,
    // which depends on the member order in the class. A status hook that came with the host is
    // kept; otherwise messages go through the tab's SetStatus.
    TDemandActionsHost h = FHost.Actions;
    if (!h.SetStatus)
        h.SetStatus = [this](const QString& text) { SetStatus(text); };
    return h;
}

void TDemandsTab::ConnectActionButtons()
{
    // Connects a button to a member function and skips a null button. The handler is stored as a
    // member pointer, so one lambda serves the whole table below.
    const auto on = [this](QPushButton* b, void (TDemandsTab::*handler)()) {
        if (b)
            connect(b, &QPushButton::clicked, this, GuardedHandler([this, handler] { (this->*handler)(); }));
    };
    on(btnDelDemandSale, &TDemandsTab::btnDelDemandSaleClick);
    on(btnDelBuyDemand, &TDemandsTab::btnDelBuyDemandClick);
    on(btnAddBuyDemand, &TDemandsTab::btnAddBuyDemandClick);
    on(btnCorrBuyDemand, &TDemandsTab::btnCorrBuyDemandClick);
    on(btnEditSaleDemand, &TDemandsTab::btnEditSaleDemandClick);
    on(btnAddMeetGood, &TDemandsTab::btnAddMeetGoodClick);
    on(FAboutSale, &TDemandsTab::btnAboutSaleDemandClick);
    on(FAboutBuy, &TDemandsTab::btnAboutBuyDemandClick);
    on(FAddSale, &TDemandsTab::btnAddSaleDemandClick);
    // Both buttons lead to one handler. The button itself is passed along because its "Tag"
    // property tells the side: 2 for sale, 1 for buy.
    for (QPushButton* b : {FActivateSale, FActivateBuy})
        connect(b, &QPushButton::clicked, this, GuardedHandler([this, b] { btnActivateDemandsClick(b); }));
}

TDemandsTab::~TDemandsTab()
{
    // The window may outlive the tab: its grids go back to plain painting.
    for (TSide* s : {&FSale, &FBuy}) {
        // A side whose grid has already gone is skipped, since the delegate, header and filter
        // grid could no longer be reached through it.
        if (!s->GridAlive)
            continue;
        // The delegate and the header hold pointers to s.List, and the header's callbacks capture
        // the tab. All of that ends with this object, so it is let go here.
        s->Grid->setItemDelegate(nullptr);
        static_cast<TDemandGridHeader*>(s->Header)->Detach();
        s->ListTab->Detach();
    }
}

void TDemandsTab::BuildHalves()
{
    // The whole tab: the two halves in a splitter that fills the root.
    auto* splitter = new QSplitter(Qt::Vertical, FRoot);
    // Kept for eventFilter, which recognises the splitter by this pointer, and for SplitHalves.
    FSplitter = splitter;
    // Its own resize comes once the root's layout has given it the root's height.
    splitter->installEventFilter(this);
    splitter->setObjectName(QStringLiteral("splDemands"));
    // Neither half can be dragged shut and so lost from view.
    splitter->setChildrenCollapsible(false);
    // A widget can have just one layout, so an existing one is reused.
    auto* rootLayout = FRoot->layout() ? FRoot->layout() : new QVBoxLayout(FRoot);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->addWidget(splitter);
    // Sale goes first and so becomes the upper half. SplitHalves gives its sizes in the same
    // order.
    for (bool sale : {true, false}) {
        auto* panel = new QFrame(splitter);
        panel->setObjectName(SideName(sale, "spnlSale", "pnlBuy"));
        auto* top = new QFrame(panel);
        top->setObjectName(SideName(sale, "pnlSaleTop", "pnlBuyTop"));
        // Starts with the caption row and one blank data row, the same shape that ClearGrid
        // restores for an empty list.
        auto* grid = new QTableWidget(2, DemandGridColumnCount, panel);
        grid->setObjectName(SideName(sale, "sgSaleDemands", "sgBuyDemands"));
        // The grid's built-in header is out of the way until BuildSide puts TDemandGridHeader in
        // its place.
        grid->horizontalHeader()->hide();
        auto* right = new QFrame(panel);
        right->setObjectName(SideName(sale, "pnlSaleRight", "pnlBuyRight"));
        right->setFixedWidth(140);
        auto* rightLayout = new QVBoxLayout(right);
        rightLayout->setContentsMargins(0, 0, 0, 0);
        rightLayout->setSpacing(4);
        // Adds a button to the right-hand column; the order of the calls is the order on screen.
        // Names are read as Latin-1, but captions and hints as UTF-8 because they are Russian.
        const auto add = [&](const char* name, const char* caption, bool enabled, const char* hint = "") {
            QPushButton* b = MakeButton(right, QString::fromLatin1(name), QString::fromUtf8(caption), QString::fromUtf8(hint));
            b->setEnabled(enabled);
            rightLayout->addWidget(b);
            return b;
        };
        if (sale) {
            // Buttons created disabled here are the ones that need a suitable selected demand;
            // SelectCell switches them. The enabled ones are not touched by the selection.
            btnEditSaleDemand = add("btnEditSaleDemand", "Скорректировать", false);
            btnDelDemandSale = add("btnDelDemandSale", "Снять заявку", false);
            FActivateSale =
                add("btnActivateSaleDemands", "Активировать", true, "Активировать поданные на сессию заявки на продажу");
            FActivateSale->setProperty("Tag", 2);
            FAddSale = add("btnAddSaleDemand", "Заявка на продажу", true);
            btnAddBuyDemand =
                add("btnAddBuyDemand", "Заявка на покупку", false, "Подать заявку на покупку  на выбранную заявку продавца");
            btnAddMeetGood = add("btnAddMeetGood", "Купить", false);
            FAboutSale = add("btnAboutSaleDemand", "О заявке", true);
        } else {
            btnCorrBuyDemand = add("btnCorrBuyDemand", "Скорректировать", false);
            btnDelBuyDemand = add("btnDelBuyDemand", "Снять заявку", false);
            FActivateBuy =
                add("btnActivateBuyDemands", "Активировать", true, "Активировать поданные на сессию заявки на покупку");
            FActivateBuy->setProperty("Tag", 1);
            FAboutBuy = add("btnAboutBuyDemand", "О заявке", true);
        }
        // Takes up the spare height, so the buttons stay together at the top.
        rightLayout->addStretch(1);
        auto* body = new QHBoxLayout;
        body->setContentsMargins(4, 0, 4, 4);
        body->setSpacing(4);
        body->addWidget(grid, 1);
        body->addWidget(right);
        auto* panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(0, 0, 0, 0);
        panelLayout->setSpacing(0);
        panelLayout->addWidget(top);
        panelLayout->addLayout(body, 1);
        splitter->addWidget(panel);
        // Records the frames and the grid in the side. BuildSide relies on Top and Grid being set.
        TSide& s = sale ? FSale : FBuy;
        s.Panel = panel;
        s.Top = top;
        s.Grid = grid;
        s.SidePanel = right;
    }
}

void TDemandsTab::BuildSide(TSide& s)
{
    // Runs once for each side. The callbacks made here capture s by reference, which holds as long
    // as the tab does, because the sides are its members.
    const bool sale = IsSale(s);
    const auto name = [sale](const char* saleName, const char* buyName) { return SideName(sale, saleName, buyName); };

    QWidget* topParent = s.Top;

    // The header panel: paging and status boxes on one line; under it the filter grid lined up
    // with the columns, its buttons, the refresh time and "Обновить".
    s.Left = MakeButton(topParent, name("btnSaleLeft", "btnBuyLeft"), QStringLiteral("<"), QStringLiteral("Предыдущая страница"));
    s.Right = MakeButton(topParent, name("btnSaleRight", "btnBuyRight"), QStringLiteral(">"), QStringLiteral("Следующая страница"));
    for (QPushButton* b : {s.Left, s.Right})
        b->setFixedWidth(26);
    // Both radio buttons have the same parent, so Qt lets just one of them be checked without a
    // button group.
    s.All = new QRadioButton(QStringLiteral("Все"), topParent);
    s.All->setObjectName(name("rbSaleAll", "rbBuyAll"));
    s.All->setChecked(true);
    s.Self = new QRadioButton(QStringLiteral("Свои"), topParent);
    s.Self->setObjectName(name("rbSaleSelf", "rbBuySelf"));
    s.New = CheckBox(topParent, name("cbSaleNew", "cbBuyNew"), QStringLiteral("Новые"));
    s.Cross = CheckBox(topParent, name("cbSaleCross", "cbBuyCross"), QStringLiteral("Встречные"));
    s.MadeBLR = CheckBox(topParent, name("cbSaleMadeBLR", "cbBuyMadeBLR"), QStringLiteral("Сделано в Беларуси"));
    // The sale side has no such boxes and its two pointers stay null, which Refresh and
    // ApplyRoleLayout allow for.
    if (!sale) {
        s.CrossForSale = CheckBox(topParent, QStringLiteral("cbBuyCrossForSale"), QStringLiteral("Встречные для продавца"));
        s.GovFinance = CheckBox(topParent, QStringLiteral("cbBuyGovFinance"), QStringLiteral("За гос.средства"));
    }
    s.Refresh = MakeButton(topParent, name("btnSaleRefresh", "btnBuyRefresh"), QStringLiteral("Обновить"));
    s.Refresh->setFixedWidth(140);
    // Not part of any layout. PlaceFilterRow sizes and moves it by hand, together with the refresh
    // button.
    s.RefreshTime = MakeDialogCaption(topParent, name("lbSaleRefresh", "lbBuyRefresh"), QStringLiteral("00:00:00"));
    s.RefreshTime->setToolTip(sale ? QStringLiteral("Время последнего обновления заявок на продажу")
                                   : QStringLiteral("Время последнего обновления заявок на покупку"));
    s.Count = MakeDialogCaption(topParent, name("lbSaleCount", "lbBuyCount"), QStringLiteral("0"));
    // Hidden, yet Refresh and ClearGrid keep its number up to date.
    s.Count->hide();
    QLabel* caption =
        MakeDialogCaption(topParent, name("lbSaleCaption", "lbBuyCaption"), sale ? QStringLiteral("Продажа") : QStringLiteral("Покупка"));
    caption->setFont(BoldOf(caption->font()));

    s.FilterRow = new QWidget(topParent);
    s.FilterRow->setObjectName(name("pnlSaleFilter", "pnlBuyFilter"));
    // The list tab handles paging and filtering through these four callbacks: turn a page, return
    // to the first page, take over the filter cells, fetch the list again. It needs to know
    // neither the demand list nor the service.
    s.ListTab = std::make_unique<TListTab>(TListTabList{
        [&s](bool forward) { return forward ? s.List.PageForward() : s.List.PageBack(); },
        [&s] { s.List.ResetPage(); },
        [&s](const QStringList& cells) { s.List.ApplyFilter(cells); },
        [this, &s] { Refresh(s, true); },
    });
    s.Filter = s.ListTab->BuildFilterGrid(s.FilterRow, name("sgSaleFilter", "sgBuyFilter"), DemandFilterCellCount,
                                          DemandRowHeight);
    s.ListTab->AddFavourites(s.FilterRow, sale ? QStringLiteral("Sale") : QStringLiteral("Buy"), TFavouriteRow::Demands);
    // Lets eventFilter catch the Enter key in the filter cells.
    s.Filter->installEventFilter(this);
    s.Apply = MakeButton(s.FilterRow, name("btnSaleFilter", "btnBuyFilter"), QStringLiteral("Применить"));
    s.Apply->setFixedWidth(75);
    s.ClearFilter = MakeButton(s.FilterRow, name("btnSaleFilterClear", "btnBuyFilterClear"), QStringLiteral("Очистить"));
    s.ClearFilter->setFixedWidth(75);
    s.ListTab->SetButtons(s.Left, s.Right, s.Apply);

    // "Обновить" and the refresh time keep to the panel's right edge, on the filter row when it
    // leaves room for them, else at the end of the line above (placed by PlaceFilterRow).
    s.Apply->installEventFilter(this);
    s.Refresh->installEventFilter(this);
    // No layout gives these buttons a size, so it is set here; PlaceFilterRow works with their
    // actual width and height.
    for (QPushButton* b : {s.Apply, s.ClearFilter, s.Refresh})
        b->resize(b->width(), b->sizeHint().height());
    // The tallest of the three sets the row's height. The refresh button counts because it stands
    // on this row whenever there is room.
    const int rowHeight = std::max({s.Filter->height(), s.Apply->sizeHint().height(), s.Refresh->sizeHint().height()});
    s.FilterRow->setFixedHeight(rowHeight);
    s.FilterRow->setMinimumWidth(0);
    s.FilterRow->installEventFilter(this);

    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(caption);
    line->addSpacing(8);
    line->addWidget(s.Left);
    line->addWidget(s.Right);
    line->addSpacing(8);
    line->addWidget(s.All);
    line->addWidget(s.Self);
    line->addWidget(s.New);
    line->addWidget(s.Cross);
    line->addWidget(s.MadeBLR);
    if (!sale) {
        line->addWidget(s.CrossForSale);
        line->addWidget(s.GovFinance);
    }
    line->addStretch(1);
    // Has no width at first. PlaceFilterRow widens it when the refresh button moves up to this
    // line, so that the boxes are not pushed under it.
    s.RefreshSpace = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    line->addItem(s.RefreshSpace);
    s.Line = line;

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 2, 4, 2);
    rows->setSpacing(2);
    rows->addLayout(line);
    rows->addWidget(s.FilterRow);
    s.Top->setLayout(rows);

    // The grid.
    QTableWidget* g = s.Grid;
    StyleListGrid(g, DemandGridColumnCount, DemandRowHeight, ListGridFont());
    auto* header = new TDemandGridHeader(&s.List, g);
    header->setFont(g->font());
    // The grid takes the new header over and drops the one it had before.
    g->setHorizontalHeader(header);
    // Columns cannot be dragged; their widths come from SizeColumns, and the filter cells are
    // lined up with them.
    header->setSectionResizeMode(QHeaderView::Fixed);
    // Without this, Qt's minimum section size could widen a narrow column and the columns would no
    // longer match the calculated widths.
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    header->show();
    // A click on the header is reported as a click in row 0, which is what MouseUp expects for
    // sorting.
    header->OnMouseUp = [this, &s](Qt::MouseButton button, int column) {
        Guard([&] { IsSale(s) ? sgSaleDemandsMouseUp(button, 0, column) : sgBuyDemandsMouseUp(button, 0, column); });
    };
    header->OnMouseMove = [this, &s, header](int column) {
        // Outside the columns the header gives -1; the row then becomes -1 as well and MouseMove
        // ignores the call.
        Guard([&] { MouseMove(s, column >= 0 ? 0 : -1, column); });
    };
    s.Header = header;
    // Row 0 holds the captions; the header above shows them, so it stays in place while scrolling.
    for (int r = 0; r < g->rowCount(); ++r)
        g->setRowHeight(r, DemandRowHeight);
    g->setRowHidden(0, true);
    g->setItemDelegate(new TDemandCellDelegate(&s.List, g));
    s.GridAlive = g;
    // In a table the mouse events and the size of the cell area belong to the viewport, not to the
    // grid, so both get the event filter. Tracking is on for the hints, as in the header.
    s.Viewport = g->viewport();
    s.Viewport->setMouseTracking(true);
    s.Viewport->installEventFilter(this);
    g->installEventFilter(this);
    // Comes last because it uses the header, the filter grid and the buttons made above.
    SizeColumns(s);
}

void TDemandsTab::PlaceFilterRow(TSide& s)
{
    if (!s.FilterRow || !s.Grid)
        return;
    std::array<int, 12> widths{};
    for (int c = 0; c < 12; ++c)
        widths[c] = s.Grid->columnWidth(c);
    // The grid and the filter row have different parents, so their left edges are compared in
    // screen coordinates. With the margins set in BuildHalves and BuildSide, 4 and 0, the grid
    // starts 4 pixels to the right of the row.
    const int gridLeft = s.Grid->mapToGlobal(QPoint(0, 0)).x() - s.FilterRow->mapToGlobal(QPoint(0, 0)).x();
    // The label is in no layout and its text changes, so its width has to be renewed before the
    // calculation uses it.
    s.RefreshTime->adjustSize();
    const int panelWidth = s.Top ? s.Top->width() : s.FilterRow->width();
    const TDemandFilterLayout l = DemandFilterLayout(widths, gridLeft, s.Apply->width(), panelWidth,
                                                     s.Refresh->width(), s.RefreshTime->width());
    const int h = s.FilterRow->height();
    const int filterHeight = s.Filter->height();
    s.Filter->setGeometry(l.FilterLeft, (h - filterHeight) / 2, l.FilterWidth, filterHeight);
    s.ListTab->PlaceFavourites();
    for (int i = 0; i < DemandFilterCellCount; ++i)
        s.Filter->setColumnWidth(i, l.CellWidths[i]);
    s.Apply->move(l.ApplyLeft, (h - s.Apply->height()) / 2);
    s.ClearFilter->move(l.ClearLeft, (h - s.ClearFilter->height()) / 2);

    // ClearLeft counts from the filter row, while RefreshTimeLeft counts from the top panel, so
    // the row's own offset is added before the two are compared.
    const int clearRight = s.FilterRow->x() + l.ClearLeft + s.ClearFilter->width();
    // At least 16 pixels must stay free between the clear button and the refresh time. With
    // clearRight at 700, a time at 716 still stays on this row; at 715 both widgets go to the line
    // above.
    const bool onFilterRow = clearRight + 16 <= l.RefreshTimeLeft;
    // The space kept on the upper line reaches from 16 pixels before the refresh time to the
    // panel's edge. For a panel of 900 and a time at 700 that is 216.
    const int reserved = onFilterRow ? 0 : panelWidth - l.RefreshTimeLeft + 16;
    // A changed spacer takes effect only after its layout is invalidated. The comparison spares a
    // new layout pass on the many calls where the width is the same.
    if (s.RefreshSpace->sizeHint().width() != reserved) {
        s.RefreshSpace->changeSize(reserved, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        s.Line->invalidate();
    }
    // The line above is placed before the filter row, and its height does not depend on the room.
    const QRect row = onFilterRow ? s.FilterRow->geometry() : s.Left->geometry();
    s.Refresh->move(l.RefreshLeft, row.y() + (row.height() - s.Refresh->height()) / 2);
    s.RefreshTime->move(l.RefreshTimeLeft, row.y() + (row.height() - s.RefreshTime->height()) / 2);
    // Both stand over the filter row's empty right part, which would otherwise take their clicks.
    s.Refresh->raise();
    s.RefreshTime->raise();
}

// --- IDemandsTab -----------------------------------------------------------------------------------

void TDemandsTab::RefreshSaleDemands(bool update)
{
    Refresh(FSale, update);
}

void TDemandsTab::RefreshBuyDemands(bool update)
{
    Refresh(FBuy, update);
}

void TDemandsTab::ClearDemandGrids(int which)
{
    // Works as a bit set: 1 clears the sale grid, 2 the buy grid, 3 both, and 0 neither.
    if (which & 1)
        ClearGrid(FSale);
    if (which & 2)
        ClearGrid(FBuy);
}

void TDemandsTab::WriteGridHeaders()
{
    const QStringList captions = GoodsGridCaptions(QStringLiteral("Пр."));
    for (TSide* s : {&FSale, &FBuy})
        WriteHeaderRow(s->Grid, captions);
    // Must follow the writing of the captions, because their widths decide the height of the
    // header.
    HeadersWritten();
}

void TDemandsTab::ApplyRoleLayout()
{
    if (IsMemberRole(Role))
        return;
    // Only members file demands: no action buttons, "Обновить" as wide as "Применить", and the
    // list's own/all choice fixed at all.
    for (TSide* s : {&FSale, &FBuy}) {
        s->SidePanel->hide();
        // The new width reaches PlaceFilterRow through the resize event of the button, so nothing
        // has to be moved here.
        s->Refresh->setFixedWidth(s->Apply->width());
        for (QWidget* w : std::initializer_list<QWidget*>{s->All, s->Self, s->CrossForSale})
            if (w)
                w->setEnabled(false);
    }
}

void TDemandsTab::SplitHalves()
{
    // With a height of 601 and a handle of 5, the sale half gets 300 and the buy half 601 - 5 -
    // 300 = 296. The lower bound of 0 covers a splitter that has not been given its height yet.
    const int h = FRoot->contentsRect().height();
    // The splitter fills the tab; its handle comes out of the buy half.
    FSplitter->setSizes({h / 2, std::max(0, FSplitter->height() - FSplitter->handleWidth() - h / 2)});
}

void TDemandsTab::HeadersWritten()
{
    for (TSide* s : {&FSale, &FBuy}) {
        // Row 0 holds the captions for the header but must not show up a second time among the
        // data.
        s->Grid->setRowHidden(0, true);
        SizeColumns(*s);
    }
}

// --- refresh ---------------------------------------------------------------------------------------

void TDemandsTab::Refresh(TSide& s, bool update)
{
    // A negative section id means there is nothing to ask for; the grid keeps what it shows.
    if (CurrentSectionId < 0)
        return;
    // The check boxes are read afresh for each request, so handlers need not pass their state on.
    // For the boxes that only the buy side has, a null pointer counts as not ticked.
    TDemandStatusBoxes& boxes = s.List.Boxes();
    boxes.Self = s.Self->isChecked();
    boxes.New = s.New->isChecked();
    boxes.Cross = s.Cross->isChecked();
    boxes.MadeBLR = s.MadeBLR->isChecked();
    boxes.CrossForSale = s.CrossForSale && s.CrossForSale->isChecked();
    boxes.GovFinance = s.GovFinance && s.GovFinance->isChecked();

    const std::shared_ptr<IKELM_SERV> intf = GetTradeIntf();
    const QString request = s.List.Request(CurrentSectionId, CurrentSessionId, update);
    TDemandListAnswer a;
    try {
        a.Result = IsSale(s) ? intf->GetLodarSaleDemands(request, a.Response, a.AllCount, a.FindCount, a.ErrMsg, a.ErrCode)
                             : intf->GetLodarBuyDemands(request, a.Response, a.AllCount, a.FindCount, a.ErrMsg, a.ErrCode);
    } catch (const ERemotableException& e) {
        // A failed call is reported on the status line; the rows, the count and the refresh time
        // stay as they were. Other kinds of exceptions go on to the caller.
        SetStatus(e.Message());
        return;
    }
    // The list takes the answer in before any widget changes, because painting and selection read
    // from the list.
    const TDemandGridUpdate u = s.List.ApplyAnswer(a);
    // The clock is read before the rows are rewritten, so the time shown later does not include
    // that work.
    const QString refreshTime = u.TakeRefreshTime ? ExchangeClock() : QString();
    if (u.CountChanged)
        s.Count->setText(QString::number(s.List.AllCount()));
    // Count and refresh time are handled outside the switch, so they can be renewed even when the
    // rows stay unchanged.
    switch (u.Kind) {
    case TDemandGridUpdate::TKind::Rows:
        WriteRows(s, u.Rows, u.FoundRow);
        break;
    case TDemandGridUpdate::TKind::Empty:
        ClearGrid(s);
        break;
    case TDemandGridUpdate::TKind::Refused:
        SetStatus(u.Status);
        break;
    case TDemandGridUpdate::TKind::Unchanged:
        break;
    }
    if (u.TakeRefreshTime) {
        s.RefreshTime->setText(refreshTime);
        // The new text may have another width, which can move the label and even the line it
        // stands on.
        PlaceFilterRow(s);
    }
}

void TDemandsTab::WriteRows(TSide& s, const QVector<QStringList>& rows, int foundRow)
{
    QTableWidget* g = s.Grid;
    // Keeps the row changes caused by the rewriting from being taken for selections by the user.
    s.Updating = true;
    // The grid reports -1 when it has no current row, and row 0 holds the captions, so the lowest
    // useful row is 1. Data rows count from 1, so the last one equals rows.size(): a former row 7
    // becomes row 5 when only five rows arrive.
    const int old = std::max(g->currentRow(), 1);
    WriteGridPage(g, rows, DemandGridColumnCount, DemandRowHeight);
    // The selected demand keeps its row; else the row index stays, within the new rows.
    const int target = foundRow >= 1 ? foundRow : std::min(old, int(rows.size()));
    g->setCurrentCell(target, DemandColumn::Icons);
    s.Updating = false;
    g->viewport()->update();
    // The signal was ignored while Updating was set, so the selection is passed on here by hand.
    // It also has to happen when the row number is the same, since another demand may now stand
    // there.
    IsSale(s) ? sgSaleDemandsSelectCell(DemandColumn::Icons, target) : sgBuyDemandsSelectCell(DemandColumn::Icons, target);
}

void TDemandsTab::ClearGrid(TSide& s)
{
    QTableWidget* g = s.Grid;
    s.Updating = true;
    s.Count->setText(QStringLiteral("0"));
    // Caption row and one blank row remain. The blank one gives the grid a current row even
    // without demands.
    g->setRowCount(2);
    g->setRowHeight(1, DemandRowHeight);
    for (int c = 0; c < DemandGridColumnCount; ++c) {
        QTableWidgetItem* item = g->item(1, c);
        // A cell may have no item yet. The new one is given flags without the editable one, so the
        // user cannot type into the list.
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            g->setItem(1, c, item);
        }
        item->setText(QString());
    }
    // Emptied before the selection below, so that SelectCell does not find the former demand in
    // row 1.
    s.List.Clear();
    g->setCurrentCell(1, DemandColumn::Icons);
    s.Updating = false;
    g->viewport()->update();
    // Nothing is selected any more: the buttons follow the empty row.
    SelectCell(s, 1);
}

// --- selection, hints, double-click ----------------------------------------------------------------

void TDemandsTab::SelectCell(TSide& s, int row)
{
    // The list remembers the selected demand and says whether it is one of the client's own.
    // DemandButtonStates turns that and the side into the button states.
    const bool own = s.List.Select(row);
    const TDemandButtonStates st = DemandButtonStates(IsSale(s), own);
    const auto set = [](QPushButton* b, bool on) {
        if (b)
            b->setEnabled(on);
    };
    if (IsSale(s)) {
        set(btnDelDemandSale, st.Withdraw);
        set(btnEditSaleDemand, st.Correct);
        set(btnAddMeetGood, st.Buy);
        set(btnAddBuyDemand, st.BuyDemand);
    } else {
        set(btnDelBuyDemand, st.Withdraw);
        set(btnCorrBuyDemand, st.Correct);
    }
}

void TDemandsTab::MouseMove(TSide& s, int row, int column)
{
    // The pointer is outside the cells. The hint state is left alone, so the last hint stays set.
    if (row < 0 || column < 0)
        return;
    QTableWidget* g = s.Grid;
    const QTableWidgetItem* item = g->item(row, column);
    const QTableWidgetItem* currency = g->item(row, DemandColumn::Currency);
    TGridHintCell cell;
    cell.Row = row;
    cell.Column = column;
    cell.Text = item ? item->text() : QString();
    // Captions are drawn in bold, so a caption's width is measured in bold to tell whether its
    // text is cut off.
    const QFont font = row == 0 ? BoldOf(g->font()) : g->font();
    cell.TextWidth = QFontMetrics(font).horizontalAdvance(cell.Text);
    cell.ColumnWidth = g->columnWidth(column);
    cell.Currency = currency ? currency->text() : QString();
    // HintState carries over from one move to the next. No value means that nothing has to change,
    // while a value replaces the current hint.
    const std::optional<QString> hint = GridCellHint(s.HintState, cell, FirstDealsSumCurrency());
    if (!hint)
        return;
    // Takes away a tooltip that is still showing the text for the former cell.
    QToolTip::hideText();
    s.Hint = *hint;
    // Text from other firms: the main window's tooltip filter shows it as it stands.
    g->viewport()->setToolTip(s.Hint);
    // The pointer can be over the header or over the cells, so both widgets carry the current
    // text.
    s.Header->setToolTip(s.Hint);
}

void TDemandsTab::DblClick(TSide& s, int row, int column)
{
    // Neither the caption row nor column 0 opens a demand.
    if (row < 1 || column < 1)
        return;
    // A hook of the host goes first; without one the button is clicked in code, so a double-click
    // takes the same route as the button.
    if (IsSale(s)) {
        if (FHost.AboutSaleDemand)
            FHost.AboutSaleDemand();
        else if (FAboutSale)
            FAboutSale->click();
    } else {
        if (FHost.AboutBuyDemand)
            FHost.AboutBuyDemand();
        else if (FAboutBuy)
            FAboutBuy->click();
    }
}

void TDemandsTab::SizeColumns(TSide& s)
{
    // Calculated from the viewport, so a scroll bar that appears narrows the columns too: the
    // viewport's resize event leads back here.
    const std::array<int, 12> w = DemandColumnWidths(s.Grid->viewport()->width());
    for (int c = 0; c < 12; ++c)
        s.Grid->setColumnWidth(c, w[c]);
    // The header compares captions with the new widths and the filter row copies them, so both
    // steps must follow the loop above.
    static_cast<TDemandGridHeader*>(s.Header)->FitCaptions();
    PlaceFilterRow(s);
}

bool TDemandsTab::eventFilter(QObject* watched, QEvent* event)
{
    // Each resize sets the halves equal again, so a handle position chosen by the user lasts until
    // the next resize.
    if (watched == FSplitter && event->type() == QEvent::Resize)
        Guard([this] { SplitHalves(); });
    for (TSide* s : {&FSale, &FBuy}) {
        // The splitter's filter is installed before the grids exist, so an early event can find a
        // side without one.
        if (!s->Grid)
            continue;
        if (watched == s->Viewport) {
            switch (event->type()) {
            case QEvent::Resize:
                Guard([&] { IsSale(*s) ? sgSaleDemandsResize() : sgBuyDemandsResize(); });
                break;
            case QEvent::MouseMove: {
                const QModelIndex index = s->Grid->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
                Guard([&] {
                    IsSale(*s) ? sgSaleDemandsMouseMove(index.isValid() ? index.row() : -1, index.column())
                               : sgBuyDemandsMouseMove(index.isValid() ? index.row() : -1, index.column());
                });
                break;
            }
            // The caption row is hidden here, so these clicks have a row of 1 or more and MouseUp
            // lets them pass; sorting comes from the header's callback.
            case QEvent::MouseButtonRelease: {
                auto* e = static_cast<QMouseEvent*>(event);
                const QModelIndex index = s->Grid->indexAt(e->position().toPoint());
                if (index.isValid())
                    Guard([&] {
                        IsSale(*s) ? sgSaleDemandsMouseUp(e->button(), index.row(), index.column())
                                   : sgBuyDemandsMouseUp(e->button(), index.row(), index.column());
                    });
                break;
            }
            case QEvent::MouseButtonDblClick: {
                const QModelIndex index = s->Grid->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
                if (index.isValid())
                    Guard([&] {
                        IsSale(*s) ? sgSaleDemandsDblClick(index.row(), index.column())
                                   : sgBuyDemandsDblClick(index.row(), index.column());
                    });
                break;
            }
            default:
                break;
            }
        } else if (watched == s->Grid || watched == s->FilterRow) {
            // The filter row is lined up by screen position, so a move of either widget matters as
            // much as a new size, and so does the first showing.
            if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
                PlaceFilterRow(*s);
        } else if (watched == s->Apply || watched == s->Refresh) {
            // The main window gives "Обновить" another width for some roles.
            if (event->type() == QEvent::Resize)
                PlaceFilterRow(*s);
        } else if (watched == s->Filter && event->type() == QEvent::KeyPress) {
            // The main Enter key and the one on the number pad are both passed on as KeyEnter.
            // Returning true keeps the filter grid from acting on the key as well.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                Guard([&] { IsSale(*s) ? sgSaleFilterKeyDown(KeyEnter) : sgBuyFilterKeyDown(KeyEnter); });
                return true;
            }
        }
    }
    // Apart from Enter in the filter, events are only watched and still reach their widget.
    return QObject::eventFilter(watched, event);
}

// --- user actions ----------------------------------------------------------------------------------

void TDemandsTab::RefreshButtonClick(TSide& s)
{
    // The clock is brought up to date first, because the refresh time shown afterwards is taken
    // from it.
    if (FHost.SynchronizeTime)
        FHost.SynchronizeTime();
    // The object lives until the method ends, so it spans the session refresh as well as the list
    // request.
    TDisabledWhile busy(s.Refresh);
    // The session state is asked for only once polling has started; without the hooks this step is
    // skipped.
    if (FHost.PollingStarted && FHost.PollingStarted() && FHost.RefreshSessionState)
        FHost.RefreshSessionState();
    Refresh(s, true);
}

void TDemandsTab::PageClick(TSide& s, bool forward)
{
    s.ListTab->PageClick(forward);
}

void TDemandsTab::StatusBoxClick(TSide& s)
{
    s.ListTab->StatusBoxClick();
}

void TDemandsTab::NewClick(TSide& s)
{
    // New and Cross exclude each other. Clearing the other box in code does not emit clicked, so
    // CrossClick does not run and there is just one request.
    const bool ticked = s.New->isChecked();
    if (ticked)
        s.Cross->setChecked(false);
    // The list hears of the change before the request is built. It may change the sort order with
    // it, which is why the header is repainted next.
    s.List.NewToggled(ticked);
    s.Header->viewport()->update();
    StatusBoxClick(s);
}

void TDemandsTab::CrossClick(TSide& s)
{
    if (s.Cross->isChecked())
        s.New->setChecked(false);
    StatusBoxClick(s);
}

void TDemandsTab::FilterApply(TSide& s)
{
    s.ListTab->FilterApply();
}

void TDemandsTab::FilterClear(TSide& s)
{
    s.ListTab->FilterClear();
}

void TDemandsTab::FilterKeyDown(TSide& s, int key)
{
    s.ListTab->FilterKeyDown(key);
}

void TDemandsTab::MouseUp(TSide& s, Qt::MouseButton button, int row, int column)
{
    // Sorting takes a left click in the caption row; other buttons and the data rows are ignored.
    if (button != Qt::LeftButton || row != 0)
        return;
    // The list decides whether this column leads to another order; if not, no request is sent.
    if (!s.List.SortByHeader(column))
        return;
    // The arrow is read from the list while painting, so the header has to be repainted;
    // refreshing the rows alone would not do it.
    s.Header->viewport()->update();
    Refresh(s, true);
}

QStringList TDemandsTab::FilterCells(TDemandSide side) const
{
    const TSide& s = side == TDemandSide::Sale ? FSale : FBuy;
    return s.ListTab->FilterCells();
}

void TDemandsTab::SetFilterCells(TDemandSide side, const QStringList& cells)
{
    SideOf(side).ListTab->SetFilterCells(cells);
}

void TDemandsTab::SetStatus(const QString& text)
{
    // The host's status line goes first, then the label on the page. With neither, the message is
    // dropped.
    if (FHost.SetStatus)
        FHost.SetStatus(text);
    else if (FCurrentState)
        FCurrentState->setText(text);
}

QString TDemandsTab::ExchangeClock() const
{
    if (FHost.ExchangeClock)
        return FHost.ExchangeClock();
    return FExchangeTime ? FExchangeTime->text() : QString();
}

// --- the action buttons ----------------------------------------------------------------------------

TSelectedDemand TDemandsTab::CurrentDemand(const TSide& s) const
{
    // Id and flags are both taken from the list by the grid's current row at the moment of the
    // click, so they describe the same demand.
    const int row = s.Grid->currentRow();
    return {s.List.DemandIdAt(row), s.List.DemandFlagsAt(row)};
}

void TDemandsTab::btnDelDemandSaleClick() { FActions.WithdrawDemand(CurrentDemand(FSale)); }
void TDemandsTab::btnDelBuyDemandClick() { FActions.WithdrawDemand(CurrentDemand(FBuy)); }
// The new buy demand answers the seller's demand chosen in the upper list, so the selection comes
// from the sale side.
void TDemandsTab::btnAddBuyDemandClick() { FActions.AddBuyDemand(CurrentDemand(FSale)); }
void TDemandsTab::btnCorrBuyDemandClick() { FActions.CorrectBuyDemand(CurrentDemand(FBuy)); }
void TDemandsTab::btnAddSaleDemandClick() { FActions.AddSaleDemand(); }
void TDemandsTab::btnEditSaleDemandClick() { FActions.EditSaleDemand(CurrentDemand(FSale)); }
void TDemandsTab::btnAddMeetGoodClick() { FActions.BuySaleDemand(CurrentDemand(FSale)); }

void TDemandsTab::btnActivateDemandsClick(QObject* sender)
{
    // The number from BuildHalves names the side, 2 for sale and 1 for buy. It is 0 without a
    // sender or without the property.
    FActions.ActivateDemands(sender ? sender->property("Tag").toInt() : 0);
}

void TDemandsTab::btnAboutSaleDemandClick()
{
    // With a hook from the host the selection is not passed on; otherwise the demand selected in
    // the sale list is shown through FActions.
    if (FHost.AboutSaleDemand)
        FHost.AboutSaleDemand();
    else
        FActions.AboutDemand(CurrentDemand(FSale), TInfoGoodKind::SaleDemand);
}

void TDemandsTab::btnAboutBuyDemandClick()
{
    if (FHost.AboutBuyDemand)
        FHost.AboutBuyDemand();
    else
        FActions.AboutDemand(CurrentDemand(FBuy), TInfoGoodKind::BuyDemand);
}

// --- the handlers by name --------------------------------------------------------------------------

void TDemandsTab::btnSaleRefreshClick() { RefreshButtonClick(FSale); }
void TDemandsTab::BtnBuyRefreshClick() { RefreshButtonClick(FBuy); }
void TDemandsTab::btnSaleLeftClick() { PageClick(FSale, false); }
void TDemandsTab::btnSaleRightClick() { PageClick(FSale, true); }
void TDemandsTab::btnBuyLeftClick() { PageClick(FBuy, false); }
void TDemandsTab::btnBuyRightClick() { PageClick(FBuy, true); }
void TDemandsTab::rbSaleClick() { StatusBoxClick(FSale); }
void TDemandsTab::rbBuyClick() { StatusBoxClick(FBuy); }
void TDemandsTab::cbSaleNewClick() { NewClick(FSale); }
void TDemandsTab::cbBuyNewClick() { NewClick(FBuy); }
void TDemandsTab::cbSaleCrossClick() { CrossClick(FSale); }
void TDemandsTab::cbBuyCrossClick() { CrossClick(FBuy); }

void TDemandsTab::cbBuyCrossForSaleClick()
{
    // The seller's counter demands are a list of their own: the other filters of the kind wait.
    const bool on = !FBuy.CrossForSale->isChecked();
    // MadeBLR and GovFinance stay usable. The disabled boxes keep their ticks, and Refresh still
    // copies them together with CrossForSale. Where ApplyRoleLayout has disabled CrossForSale, a
    // click cannot get here and enable the own/all choice again.
    for (QWidget* w : std::initializer_list<QWidget*>{FBuy.All, FBuy.Self, FBuy.New, FBuy.Cross})
        w->setEnabled(on);
    StatusBoxClick(FBuy);
}

void TDemandsTab::sgSaleFilterKeyDown(int key) { FilterKeyDown(FSale, key); }
void TDemandsTab::sgBuyFilterKeyDown(int key) { FilterKeyDown(FBuy, key); }
void TDemandsTab::btnSaleFilterClick() { FilterApply(FSale); }
void TDemandsTab::btnBuyFilterClick() { FilterApply(FBuy); }
void TDemandsTab::btnSaleFilterClearClick() { FilterClear(FSale); }
void TDemandsTab::btnBuyFilterClearClick() { FilterClear(FBuy); }
void TDemandsTab::sgSaleDemandsMouseUp(Qt::MouseButton button, int row, int column) { MouseUp(FSale, button, row, column); }
void TDemandsTab::sgBuyDemandsMouseUp(Qt::MouseButton button, int row, int column) { MouseUp(FBuy, button, row, column); }
void TDemandsTab::sgSaleDemandsResize() { SizeColumns(FSale); }
void TDemandsTab::sgBuyDemandsResize() { SizeColumns(FBuy); }
// The column plays no part, since the buttons depend on the demand and a demand is a whole row.
void TDemandsTab::sgSaleDemandsSelectCell(int, int row) { SelectCell(FSale, row); }
void TDemandsTab::sgBuyDemandsSelectCell(int, int row) { SelectCell(FBuy, row); }
void TDemandsTab::sgSaleDemandsMouseMove(int row, int column) { MouseMove(FSale, row, column); }
void TDemandsTab::sgBuyDemandsMouseMove(int row, int column) { MouseMove(FBuy, row, column); }
void TDemandsTab::sgSaleDemandsDblClick(int row, int column) { DblClick(FSale, row, column); }
void TDemandsTab::sgBuyDemandsDblClick(int row, int column) { DblClick(FBuy, row, column); }
