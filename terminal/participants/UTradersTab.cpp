/*
 * Draws the cells and captions of the list grids and runs the traders page. The delegate and the
 * header get the look of each cell from a rule passed in by their owner, which lets the deposit
 * grid share them. The header takes its captions from the model's row 0, which the owners hide. On
 * the traders page a refresh turns the answer into an update, sets the count label and then
 * writes, empties or keeps the rows. A change of width, or of the captions, sizes the columns
 * again.
 */
#include "terminal/participants/UTradersTab.h"

#include "platform/ErrorGuard.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/common/UDemandGrids.h"
#include "terminal/common/UGridHeaders.h"
#include "terminal/common/UGridHelpers.h"
#include "terminal/common/USessions.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QTableWidget>

namespace {

QFont BoldOf(QFont f, bool bold)
{
    f.setBold(bold);
    return f;
}

void DrawCellText(QPainter& p, const TGridCellText& t, const QRect& cell, const QFont& font, int flags)
{
    if (t.Text.isEmpty())
        return;
    p.save();
    p.setFont(font);
    p.setPen(t.Color);
    DrawTextInCell(p, cell, t.Rect, flags, t.Text);
    // The painter is shared with whatever is drawn next, so font and pen are put back.
    p.restore();
}

// Splits at spaces alone, so a hyphenated word counts as one piece. The result is the narrowest
// width at which no word has to be cut.
int WidestWord(const QFont& font, const QString& text)
{
    const QFontMetrics fm(font);
    int widest = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, fm.horizontalAdvance(word));
    return widest;
}

} // namespace

// --- painting ------------------------------------------------------------------------------------

TGridTextDelegate::TGridTextDelegate(TRule rule, QObject* parent) : QStyledItemDelegate(parent), FRule(std::move(rule)) {}

void TGridTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Row 0 and column 0 get the fixed-cell background. It is painted first, so an empty text or a
    // missing rule still leaves a filled cell.
    FillCellBack(*painter, option, index.row() == 0 || index.column() == 0);
    if (!FRule)
        return;
    const TGridCellText t = FRule(index, option.rect);
    DrawCellText(*painter, t, option.rect, BoldOf(option.font, t.Bold), t.Flags);
}

QSize TGridTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The height is the same for any text or font, so a long text cannot make a row ask for more.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), TradersRowHeight);
}

TGridCaptionHeader::TGridCaptionHeader(TRule rule, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), FRule(std::move(rule))
{
    setSectionsClickable(false);
    setHighlightSections(false);
    // Owners set computed widths that can be as small as 0; a larger minimum would override them
    // and push the columns past the client area.
    setMinimumSectionSize(0);
    setStretchLastSection(false);
}

void TGridCaptionHeader::SetHeight(int height)
{
    // Without this stop, setting the same height again would lay the table out for nothing.
    if (height == FHeight)
        return;
    FHeight = height;
    updateGeometry();
    // The table arranges its header and viewport on this signal, so the new height from sizeHint
    // takes effect through it.
    emit geometriesChanged();
    viewport()->update();
}

QSize TGridCaptionHeader::sizeHint() const
{
    return QSize(QHeaderView::sizeHint().width(), FHeight);
}

QString TGridCaptionHeader::Caption(int column) const
{
    return model() ? model()->index(0, column).data(Qt::DisplayRole).toString() : QString();
}

// Shared by CaptionHeight and paintSection, so a caption is measured in the very font it is drawn
// with. Captions that do not wrap keep the plain font.
QFont TGridCaptionHeader::CaptionFont(const TGridCellText& t, int& flags) const
{
    QFont f = BoldOf(font(), t.Bold);
    flags = t.Flags;
    if (!(t.Flags & Qt::TextWordWrap))
        return f;
    // A wrapped caption breaks only between words: a word wider than its column gets a narrower
    // face, and a smaller one after that, rather than being cut.
    const int room = t.Rect.width();
    // Tries 100, 95 and so on down to 70. A word of 70 pixels with room for 60 needs about 63 at
    // stretch 90 and 59.5 at 85, so 85 is taken.
    for (int stretch = 100; stretch >= 70; stretch -= 5) {
        f.setStretch(stretch);
        if (WidestWord(f, t.Text) <= room)
            return f;
    }
    // A font set in points reports a pixel size of -1, so the real size is asked from QFontInfo.
    // The stretch stays at 70 while the size drops to 7 at the lowest; a word may still be too
    // wide then.
    int px = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    while (px > 7 && WidestWord(f, t.Text) > room)
        f.setPixelSize(--px);
    return f;
}

int TGridCaptionHeader::CaptionHeight(int column) const
{
    if (!FRule)
        return 0;
    // Reads the current section size, so the columns have to be sized before this is called.
    const TGridCellText t = FRule(column, QRect(0, 0, sectionSize(column), FHeight), Caption(column));
    if (t.Text.isEmpty())
        return 0;
    int flags = 0;
    const QFont f = CaptionFont(t, flags);
    // Only the height of the wrapped text counts, so vertical alignment is dropped and the box is
    // made far taller than any caption. A width of at least 1 keeps the box valid for a column of
    // no width.
    const int horizontal = flags & ~(Qt::AlignTop | Qt::AlignBottom | Qt::AlignVCenter);
    return QFontMetrics(f).boundingRect(QRect(0, 0, std::max(t.Rect.width(), 1), 100000), horizontal, t.Text).height();
}

void TGridCaptionHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Button));
    painter->setPen(Qt::black);
    // Lines on the right and bottom edges alone keep the border between neighbouring sections one
    // line wide.
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (FRule) {
        const TGridCellText t = FRule(logicalIndex, rect, Caption(logicalIndex));
        int flags = 0;
        const QFont f = CaptionFont(t, flags);
        DrawCellText(*painter, t, rect, f, flags);
    }
    painter->restore();
}

// --- TTradersTab ---------------------------------------------------------------------------------

std::unique_ptr<ITradersTab> MakeTradersTab(IMainHost& host)
{
    return std::make_unique<TTradersTab>(host);
}

TTradersTab::TTradersTab(IMainHost& host) : FHost(host)
{
    QWidget* tab = host.Page(TMainPage::Traders);
    sgTraders = MakeListGrid(tab, QStringLiteral("sgTraders"), TradersColumnCount);
    FGrid = sgTraders;
    // The grid is added first and the count panel is later inserted at index 0, which puts the
    // panel above it.
    if (tab->layout())
        tab->layout()->addWidget(sgTraders);

    pnlTradersTop = new QFrame(tab);
    pnlTradersTop->setObjectName(QStringLiteral("pnlTradersTop"));
    auto* top = new QHBoxLayout(pnlTradersTop);
    top->setContentsMargins(4, 2, 4, 2);
    top->setSpacing(0);
    lbTraderCountText = new QLabel(QStringLiteral("Количество трейдеров - "), pnlTradersTop);
    lbTraderCountText->setObjectName(QStringLiteral("lbTraderCountText"));
    lbTraderCountText->setTextFormat(Qt::PlainText);
    lbTraderCount = new QLabel(QStringLiteral("0"), pnlTradersTop);
    lbTraderCount->setObjectName(QStringLiteral("lbTraderCount"));
    lbTraderCount->setTextFormat(Qt::PlainText);
    lbTraderCount->setFont(BoldOf(lbTraderCount->font()));
    top->addWidget(lbTraderCountText);
    top->addWidget(lbTraderCount);
    top->addStretch(1);
    if (auto* box = qobject_cast<QBoxLayout*>(tab->layout()))
        box->insertWidget(0, pnlTradersTop);

    QTableWidget* g = sgTraders;
    StyleListGrid(g, TradersColumnCount, TradersRowHeight, ListGridFont());
    FHeader = new TGridCaptionHeader(
        [](int column, const QRect& cell, const QString& caption) { return TradersCellText(column, 0, cell, caption); },
        g);
    FHeader->setFont(g->font());
    g->setHorizontalHeader(FHeader);
    // The user may drag these columns, so their sum can exceed the viewport; the horizontal scroll
    // bar is allowed for that case.
    FHeader->setSectionResizeMode(QHeaderView::Interactive);
    FHeader->show();
    g->setItemDelegate(new TGridTextDelegate(
        [](const QModelIndex& index, const QRect& cell) {
            return TradersCellText(index.column(), index.row(), cell, index.data(Qt::DisplayRole).toString());
        },
        g));
    // Row 0 holds the captions, which the header above the rows shows.
    g->setRowHidden(0, true);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FViewport = g->viewport();
    g->installEventFilter(this);
    FViewport->installEventFilter(this);
    // The captions come when the window is shown (WriteGridHeaders), widening the columns: the
    // grid's own widths come back once it is done.
    connect(g->model(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& topLeft) {
        if (topLeft.row() != 0)
            return;
        // Queued, so that the widths are set after the writer of the captions has finished with
        // them. The grid may be gone by then, hence the FGrid test.
        QMetaObject::invokeMethod(
            this,
            [this] {
                Guard([this] {
                    if (FGrid) {
                        sgTradersResize();
                        FHeader->viewport()->update();
                    }
                });
            },
            Qt::QueuedConnection);
    });
    // Creates the blank row 1 before the first sizing, so the page is usable before any answer has
    // come.
    EmptyRows();
    sgTradersResize();
}

TTradersTab::~TTradersTab() = default;

void TTradersTab::WriteGridHeaders()
{
    WriteHeaderRow(sgTraders, {QStringLiteral("№"), QStringLiteral("Регистрационное имя"), QStringLiteral("Участник")});
}

void TTradersTab::RefreshTraders()
{
    TTradersAnswer a;
    a.Result = GetTradeIntf()->GetInfoTraders(TradersRequest(CurrentSectionId, CurrentSessionId), a.Response, a.ErrMsg,
                                              a.ErrCode);
    const TTradersGridUpdate u = TradersGridUpdate(a);
    // TradersGridUpdate fills Count for each kind of answer, so the label is set before the kinds
    // are told apart.
    lbTraderCount->setText(u.Count);
    switch (u.Kind) {
    case TTradersGridUpdate::TKind::Rows:
        WriteRows(u.Rows);
        break;
    case TTradersGridUpdate::TKind::Empty:
        EmptyRows();
        break;
    case TTradersGridUpdate::TKind::Refused:
        // The rows already in the grid are kept; just the status text reports the refusal.
        FHost.SetCurrentState(u.Status);
        break;
    }
}

void TTradersTab::ClearTradersGrid()
{
    lbTraderCount->setText(QStringLiteral("0"));
    EmptyRows();
}

void TTradersTab::WriteRows(const QVector<QStringList>& rows)
{
    QTableWidget* g = sgTraders;
    g->setUpdatesEnabled(false);
    WriteGridPage(g, rows, TradersColumnCount, TradersRowHeight);
    // Selects the first trader only when no data row is current. Otherwise no trader is looked up,
    // so the selection does not follow a person whose row has changed.
    if (g->currentRow() < 1)
        g->setCurrentCell(1, TradersColumn::NameSh);
    g->setUpdatesEnabled(true);
    g->viewport()->update();
}

void TTradersTab::EmptyRows()
{
    QTableWidget* g = sgTraders;
    WriteGridPage(g, {QStringList()}, TradersColumnCount, TradersRowHeight);
    // Selects the blank row that was just written, in the name column rather than the number
    // column.
    g->setCurrentCell(1, TradersColumn::NameSh);
    g->viewport()->update();
}

// Overwrites widths the user has dragged, so it should run only for a new grid width or new
// captions.
void TTradersTab::sgTradersResize()
{
    QTableWidget* g = sgTraders;
    const std::array<int, TradersColumnCount> w = TradersColumnWidths(g->width(), g->viewport()->width());
    for (int c = 0; c < TradersColumnCount; ++c)
        g->setColumnWidth(c, w[c]);
}

bool TTradersTab::eventFilter(QObject* watched, QEvent* event)
{
    if (FGrid && event->type() == QEvent::Resize) {
        // Only a change of width sizes the columns again: a scroll bar that the user's own column
        // widths bring up must not undo them.
        const auto* e = static_cast<QResizeEvent*>(event);
        if ((watched == FGrid || watched == FViewport) && e->size().width() != e->oldSize().width())
            Guard([this] { sgTradersResize(); });
    }
    return QObject::eventFilter(watched, event);
}
