/*
 * Builds and runs a chat panel: a grid of messages, a grid of traders filtered by firm, and an
 * editor with a send label. Requests go through Call to the trade interface; an answer is handed
 * to FRules, which holds the row data, and the grids are then rewritten from its rows. Qt events
 * come back through connected signals and eventFilter, and the handlers count grid rows from 1
 * because row 0 stands for the header. FWriting marks the frame's own changes of the current cell,
 * so that they are not taken for the user's choice of a trader. The count of new messages goes to
 * the caption and colour of the tab page that holds the frame, and is cleared when messages
 * arrive.
 */
#include "terminal/chat/UMessageFrame.h"

#include "platform/AppearanceHelpers.h"
#include "platform/ErrorGuard.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/common/UGridHelpers.h"
#include "terminal/common/USessions.h"
#include "terminal/service/UTradeText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionTab>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

// The messages tab's colour for new messages; the tab bar is drawn through this style while the
// frame lives, since a tab bar has no colour of its own per tab.
class TTabColorStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the style it is given, so a fresh one is created by name.
    // Handing over QApplication::style() itself would tie the application's style to the life of
    // this object.
    TTabColorStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    // Both pointers turn null when the tab widget or the page is destroyed, which drawControl
    // checks for, because the bar may be painted while the main window is being torn down.
    QPointer<QTabWidget> Tabs;
    QPointer<QWidget> Page;
    bool Highlighted = false;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        // The normal shape is drawn first and the colour laid over it. The tab's label is a
        // separate control element drawn after the shape, so the text stays readable on top.
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_TabBarTabShape || !Highlighted || !Tabs || !Page || widget != Tabs->tabBar())
            return;
        // The tab is found by the page's present index at each painting, so the colour follows the
        // page when tabs are moved or inserted. The inset leaves the edges of the tab's shape
        // visible.
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option))
            if (tab->tabIndex == Tabs->indexOf(Page))
                painter->fillRect(tab->rect.adjusted(2, 2, -2, -1), ColorFromWindows(0xFFFF));
    }
};

namespace {

constexpr int RowHeight = 18;
constexpr int FontPoints = 8;

// Grid rows: row 0 is the header, so data row i sits in the table's row i - 1.
int DataIndex(int gridRow)
{
    // The header, grid row 0, gives -1, and callers have to refuse a negative index before they
    // use it.
    return gridRow - 1;
}

int GridRow(int dataIndex)
{
    // The inverse of DataIndex. Qt's "no current row", -1, becomes 0, which is the header and is
    // refused by handlers that want a data row.
    return dataIndex + 1;
}

QColor Navy()
{
    // The value is in Windows order, with blue in the highest byte: 0x800000 is blue 128, green 0,
    // red 0.
    return ColorFromWindows(0x800000);  // clNavy
}

QColor ChatGridColor()
{
    return ColorFromWindows(0x808080);  // clGray
}

QFont GridFont()
{
    QFont f;
    // The families are tried in this order, so the later two serve on systems without Verdana.
    f.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    f.setPointSize(FontPoints);
    return f;
}

// The hint's lines as the tooltip shows them; the main window's tooltip filter shows another
// user's text as it stands, never as markup.
QString PlainHint(const QString& text)
{
    // The break looked for is LF followed by CR, in that order: "a\n\rb" becomes two lines, while
    // a single CR LF pair is left as it stands.
    return text.split(QStringLiteral("\n\r")).join(QLatin1Char('\n'));
}

// The text's top by the grids' rule; rect's bottom edge is exclusive, as the rule counts it.
int TextTop(const QRect& rect)
{
    // QRect::bottom() is top + height - 1, one less than the rule expects, hence the sum: a row of
    // height 18 at top 36 passes 36 and 54.
    return ChatCellTextTop(rect.top(), rect.top() + rect.height(), FontPoints);
}

// Data rows: white, regular, the trimmed text 2 pixels from the left, on the grid's grey (the
// selected row on the selection's colour).
class TChatCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base class is not called, so nothing of the style's own cell drawing, such as a
        // focus frame, appears. save and restore keep the font and pen from leaking into the cells
        // painted next.
        painter->save();
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(r, selected ? option.palette.color(QPalette::Highlight) : ChatGridColor());
        painter->setFont(GridFont());
        painter->setPen(Qt::white);
        const QString text = index.data(Qt::DisplayRole).toString().trimmed();
        // The text rectangle is far wider than a column so that its width does not limit the
        // single line; the cell itself is passed separately as r.
        DrawTextInCell(*painter, r, QRect(r.left() + 2, TextTop(r), 100000, r.height()),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        painter->restore();
    }
};

// The header row: navy, bold, centred.
class TChatGridHeader : public QHeaderView {
public:
    explicit TChatGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
    {
        // Sections are not clickable for Qt; the frame's eventFilter takes the presses on the
        // header's viewport and does the sorting itself.
        setSectionsClickable(false);
        setHighlightSections(false);
        setFixedHeight(RowHeight + 2);
        // Without this the style's minimum width would override narrow columns set by SizeColumns.
        setMinimumSectionSize(0);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        painter->save();
        painter->fillRect(rect, palette().color(QPalette::Button));
        painter->setPen(palette().color(QPalette::Mid));
        // Only the right and bottom edges are drawn, so neighbouring sections share one line
        // instead of showing two.
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->setFont(BoldOf(GridFont()));
        painter->setPen(Navy());
        const QString text = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
        DrawTextInCell(*painter, rect, QRect(rect.left(), TextTop(rect), rect.width(), rect.height()),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
        painter->restore();
    }
};

QTableWidget* MakeGrid(QWidget* parent, const QString& name, const QStringList& captions)
{
    // The grid belongs to parent, and the header and delegate belong to the grid, so the caller
    // has nothing to delete. The number of captions fixes the number of columns.
    auto* g = new QTableWidget(0, int(captions.size()), parent);
    g->setObjectName(name);
    g->setHorizontalHeader(new TChatGridHeader(g));
    g->setHorizontalHeaderLabels(captions);
    g->verticalHeader()->hide();
    // A style's own minimum row height may be larger than RowHeight, so the minimum is lowered
    // before the default size is set.
    g->verticalHeader()->setMinimumSectionSize(RowHeight);
    g->verticalHeader()->setDefaultSectionSize(RowHeight);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setWordWrap(false);
    g->setShowGrid(true);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is permanently there keeps the room for the columns the same whether or
    // not the rows fill the grid.
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    g->setFont(GridFont());
    g->setItemDelegate(new TChatCellDelegate(g));
    QPalette p = g->palette();
    p.setColor(QPalette::Base, ChatGridColor());  // also below the rows
    p.setColor(QPalette::Text, Navy());
    g->setPalette(p);
    return g;
}

// Drawn here: two arcs with arrow heads, for "update the lists".
QIcon RefreshIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 110, 50), 1.8, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: this
    // arc runs from 30 to 180 degrees, the next from 210 to 360, leaving two gaps for the arrow
    // heads.
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 150 * 16);
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 210 * 16, 150 * 16);
    p.setBrush(QColor(30, 110, 50));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF() << QPointF(13.5, 1.5) << QPointF(14.5, 7) << QPointF(9.5, 5.5));
    p.drawPolygon(QPolygonF() << QPointF(2.5, 14.5) << QPointF(1.5, 9) << QPointF(6.5, 10.5));
    return QIcon(pm);
}

// A key press that puts a character into the text (Enter, Tab and Backspace included).
bool ProducesCharacter(const QKeyEvent* key)
{
    // Arrows and modifier keys carry no text. Ctrl+C carries the control character 3 and Delete
    // carries 127, so both count as producing nothing and reach the editor even when it takes no
    // more characters.
    const QString text = key->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    return (c >= QLatin1Char(' ') && c != QChar(127)) || c == u'\r' || c == u'\t' || c == u'\b';
}

} // namespace

// --- construction --------------------------------------------------------------------------------

TFMessage::TFMessage(const TMessageFrameArgs& args)
    : QFrame(args.Owner),
      FRole(args.Role),
      FTradeIntf(args.TradeIntf),
      FSoftwareID(args.SoftwareID),
      FTabCaption(args.TabCaption),
      FShowStatus(args.ShowStatus),
      FOwner(args.Owner)
{
    setObjectName(QStringLiteral("FMessage"));
    // The controls must exist before ApplyRoleLayout, which reads the message panel's width and
    // shows, hides or enables them.
    BuildControls();
    ApplyRoleLayout();
}

TFMessage::~TFMessage()
{
    // The tab bar outlives the frame in the main window; it goes back to the application's style.
    if (FStyledBar && FStyledBar->style() == FTabStyle)
        FStyledBar->setStyle(nullptr);
    // QWidget::setStyle does not take ownership, so the frame deletes the style, and only after
    // the bar has let go of it. If no count was ever highlighted the pointer is null and nothing
    // happens.
    delete FTabStyle;
}

void TFMessage::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    root->addLayout(top, 1);

    pnlMessages = new QFrame(this);
    pnlMessages->setObjectName(QStringLiteral("pnlMessages"));
    sgMessages = MakeGrid(pnlMessages, QStringLiteral("sgMessages"), ChatMessageCaptions);
    // The filters go on the viewports because a scroll area receives its mouse events there, not
    // on the header or table object itself.
    sgMessages->horizontalHeader()->viewport()->installEventFilter(this);
    // Without tracking, Qt reports mouse moves only while a button is held, and the hint for
    // cut-off texts would not follow the pointer.
    sgMessages->viewport()->setMouseTracking(true);
    sgMessages->viewport()->installEventFilter(this);
    auto* messages = new QVBoxLayout(pnlMessages);
    messages->setContentsMargins(0, 0, 0, 0);
    messages->addWidget(sgMessages);
    // The panel's width can change without the frame being resized, for instance when the traders'
    // panel is shown or hidden, so its own resize refits the columns.
    pnlMessages->installEventFilter(this);
    top->addWidget(pnlMessages, 1);

    pnlTraders = new QFrame(this);
    pnlTraders->setObjectName(QStringLiteral("pnlTraders"));
    pnlTraders->setFrameShape(QFrame::StyledPanel);
    pnlTradersTitle = new QLabel(QStringLiteral("Выбор Трейдера"), pnlTraders);
    pnlTradersTitle->setObjectName(QStringLiteral("pnlTradersTitle"));
    pnlTradersTitle->setAlignment(Qt::AlignCenter);
    pnlTradersTitle->setFont(BoldOf(font()));
    pnlTradersTitle->setFrameShape(QFrame::StyledPanel);
    pnlTradersTitle->setMinimumHeight(22);
    pnFirm = new QFrame(pnlTraders);
    pnFirm->setObjectName(QStringLiteral("pnFirm"));
    lbFirm = new QLabel(QStringLiteral("Фирма:"), pnFirm);
    lbFirm->setObjectName(QStringLiteral("lbFirm"));
    cbFirms = new QComboBox(pnFirm);
    cbFirms->setObjectName(QStringLiteral("cbFirms"));
    cbFirms->setEditable(false);
    // The box takes its size hint from ten characters rather than from the longest firm name, so a
    // long name cannot widen the traders' panel.
    cbFirms->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbFirms->setMinimumContentsLength(10);
    btnParticipantsRefresh = new QPushButton(pnFirm);
    btnParticipantsRefresh->setObjectName(QStringLiteral("btnParticipantsRefresh"));
    btnParticipantsRefresh->setIcon(RefreshIcon());
    btnParticipantsRefresh->setToolTip(QStringLiteral("Обновить списки фирм и трейдеров"));
    btnParticipantsRefresh->setAutoDefault(false);
    btnParticipantsRefresh->setFixedWidth(28);
    auto* firm = new QHBoxLayout(pnFirm);
    firm->setContentsMargins(4, 2, 4, 2);
    firm->setSpacing(4);
    firm->addWidget(lbFirm);
    firm->addWidget(cbFirms, 1);
    firm->addWidget(btnParticipantsRefresh);
    sgTraders = MakeGrid(pnlTraders, QStringLiteral("sgTraders"), ChatTraderCaptions);
    sgTraders->horizontalHeader()->viewport()->installEventFilter(this);
    auto* traders = new QVBoxLayout(pnlTraders);
    traders->setContentsMargins(0, 0, 0, 0);
    traders->setSpacing(0);
    traders->addWidget(pnlTradersTitle);
    traders->addWidget(pnFirm);
    traders->addWidget(sgTraders, 1);
    pnlTraders->installEventFilter(this);
    top->addWidget(pnlTraders);

    pnlBottom = new QFrame(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    mMessage = new QTextEdit(pnlBottom);
    mMessage->setObjectName(QStringLiteral("mMessage"));
    mMessage->setAcceptRichText(false);
    mMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mMessage->setFixedHeight(70);
    mMessage->installEventFilter(this);
    // A label serves as the button, so that its colours can be set freely; entering, leaving and
    // clicking therefore reach the frame through eventFilter instead of a clicked signal.
    btSend = new QLabel(QStringLiteral("Отправить"), pnlBottom);
    btSend->setObjectName(QStringLiteral("btSend"));
    btSend->setAlignment(Qt::AlignCenter);
    btSend->setFont(BoldOf(font()));
    btSend->setAutoFillBackground(true);
    btSend->setFrameShape(QFrame::Panel);
    btSend->setFrameShadow(QFrame::Raised);
    btSend->setMinimumSize(120, 30);
    btSend->setCursor(Qt::PointingHandCursor);
    btSend->installEventFilter(this);
    SetSendColours(false);
    chbSendAll = new QCheckBox(QStringLiteral("Отправить всем"), pnlBottom);
    chbSendAll->setObjectName(QStringLiteral("chbSendAll"));
    chbSendAll->setChecked(false);
    pnMessageSize = new QLabel(ChatCounterText(0), pnlBottom);
    pnMessageSize->setObjectName(QStringLiteral("pnMessageSize"));
    pnMessageSize->setAlignment(Qt::AlignCenter);
    pnMessageSize->setFrameShape(QFrame::StyledPanel);
    pnMessageSize->setMinimumHeight(20);
    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(3);
    side->addWidget(btSend);
    side->addWidget(chbSendAll);
    side->addWidget(pnMessageSize);
    side->addStretch(1);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(4, 4, 4, 4);
    bottom->setSpacing(6);
    bottom->addWidget(mMessage, 1);
    bottom->addLayout(side);
    root->addWidget(pnlBottom);

    pmTemplates = new QMenu(this);
    pmTemplates->setObjectName(QStringLiteral("pmTemplates"));

    connect(mMessage, &QTextEdit::textChanged, this, Guarded([this] { mMessageChange(); }));
    // Qt emits this signal only under the CustomContextMenu policy, which ApplyRoleLayout sets for
    // roles with templates; otherwise the editor shows its own menu.
    connect(mMessage, &QWidget::customContextMenuRequested, this,
            Guarded([this](const QPoint& pos) { ShowTemplatesMenu(pos); }));
    connect(sgMessages, &QTableWidget::cellDoubleClicked, this, Guarded([this](int, int) { sgMessagesDblClick(); }));
    connect(sgTraders, &QTableWidget::currentCellChanged, this, Guarded([this](int row, int column, int, int) {
                // Clearing the current cell reports row -1, and refilling the grid moves the cell
                // by program; neither may change the chosen trader.
                if (!FWriting && row >= 0)
                    sgTradersSelectCell(column, GridRow(row));
            }));
    connect(cbFirms, &QComboBox::currentIndexChanged, this, Guarded([this](int) { cbFirmsChange(); }));
    connect(btnParticipantsRefresh, &QPushButton::clicked, this,
            Guarded([this](bool) { btnParticipantsRefreshClick(); }));
    connect(pmTemplates, &QMenu::triggered, this, Guarded([this](QAction* item) { TemplateItemClick(item); }));
}

std::unique_ptr<IMessageFrame> MakeMessageFrame(IMainHost& /*host*/, const TMessageFrameArgs& args)
{
    // The frame is also a Qt child of args.Owner, so the returned pointer must be released before
    // the owner is destroyed, or the frame would be deleted twice.
    return std::make_unique<TFMessage>(args);
}

// --- service calls --------------------------------------------------------------------------------

bool TFMessage::Call(TTradeOp op, const QString& request, QString& response, QString* failure)
{
    // Runs one operation given as a member pointer and reports success by the result. Without an
    // interface it fails and leaves failure untouched, so a caller who wants to show a reason must
    // cope with an empty one.
    if (!FTradeIntf)
        return false;
    QString errMsg;
    int errCode = 0;
    // The answer is collected in a local and copied only on success, so after a failure the
    // caller's response is unchanged. The operation's return value alone decides; errCode is not
    // looked at.
    QString answer;
    try {
        if (!(FTradeIntf.get()->*op)(request, answer, errMsg, errCode)) {
            if (failure)
                *failure = errMsg;
            return false;
        }
    } catch (...) {
        // The chat shows nothing new; the next poll tries again.
        if (failure)
            *failure = ExceptionMessage(std::current_exception());
        return false;
    }
    response = answer;
    return true;
}

void TFMessage::ShowStatus(const QString& text)
{
    if (FShowStatus)
        FShowStatus(text);
}

void TFMessage::GetAllTradersMsg()
{
    // If the call fails, the present trader list stays. AppendMessageRows also hands this method
    // to the rules as a callback, so it can run in the middle of adding message rows.
    QString response;
    if (Call(&IKELM_SERV::GetAllTraders, ChatGetAllTradersRequest(CurrentSectionId, CurrentSessionId), response))
        SetTraders(ReadRecords(response));
}

void TFMessage::GetTemplates()
{
    // The templates are fetched once: as soon as the menu has items, later calls return here.
    // After a failure or an answer without templates the menu is still empty, so the next call
    // asks again.
    if (!pmTemplates->actions().isEmpty())
        return;
    QString response;
    if (!Call(&IKELM_SERV::GetMessageTempl, ChatGetMessageTemplRequest(FSoftwareID), response))
        return;
    pmTemplates->clear();
    const QStringList templates = ChatTemplates(response);
    for (int i = 0; i < templates.size(); ++i) {
        // The caption is the template itself: "&" stays a character, no accelerator.
        QString caption = templates.at(i);
        auto* item = pmTemplates->addAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setObjectName(QStringLiteral("miTemplate%1").arg(i));
        // TemplateItemClick takes the text from here, since the caption has its ampersands
        // doubled: "A&B" is stored as "A&B" but captioned "A&&B".
        item->setData(templates.at(i));
    }
}

void TFMessage::AddMyself(int traderId)
{
    FRules.AddMyself(traderId);
}

void TFMessage::GetMessages()
{
    QString response;
    // The request carries the last known message id, so successive polls go on from where the
    // previous one ended.
    if (!Call(&IKELM_SERV::ReceiveMessage,
              ChatReceiveMessageRequest(CurrentSectionId, CurrentSessionId, FRules.LastMessageID()), response))
        return;
    const QList<TRecord> records = ReadRecords(response);
    // An empty answer is not passed on, because SetMessages would clear the tab's count and move
    // the grid to its last row although nothing had arrived.
    if (!records.isEmpty())
        SetMessages(records);
}

void TFMessage::GetNewMsgCount()
{
    QString response;
    // Asks only for the number of messages after the last known id; nothing is stored, so the
    // messages themselves are still there for GetMessages to fetch.
    if (Call(&IKELM_SERV::GetCountNewMsg,
             ChatGetCountNewMsgRequest(CurrentSectionId, CurrentSessionId, FRules.LastMessageID()), response))
        ShowTabCount(ChatNewMessageCount(response));
}

// --- traders --------------------------------------------------------------------------------------

void TFMessage::SetTraders(const QList<TRecord>& traders)
{
    // The order matters: the firm list is made from the rules' traders, and the grid is then
    // filtered by the firm box. A refresh puts the filter back to all firms.
    FRules.SetTraders(traders);
    FillFirms();
    FillTradersGrid();
}

void TFMessage::FillFirms()
{
    // Clearing and filling the box would each fire cbFirmsChange and refill the grid from a
    // half-made list; SetTraders fills it once afterwards.
    const QSignalBlocker blocker(cbFirms);
    cbFirms->clear();
    cbFirms->addItem(AllFirmsCaption());
    cbFirms->addItems(FRules.Firms());
    cbFirms->setCurrentIndex(0);
}

void TFMessage::FillTradersGrid()
{
    // Item 0 is the entry for all firms. A box that is still empty has index -1, which counts as
    // all firms too.
    FRules.FillTradersGrid(cbFirms->currentIndex() <= 0, cbFirms->currentText());
    WriteTraderRows();
}

void TFMessage::WriteTraderRows()
{
    // Removing rows and clearing the current cell would otherwise reach sgTradersSelectCell. Under
    // the flag FRules.CurTrader keeps its value, even when the new rows no longer contain that
    // trader.
    FWriting = true;
    const QList<TChatGridRow>& rows = FRules.TraderRows();
    sgTraders->clearSelection();
    sgTraders->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < sgTraders->columnCount(); ++c)
            sgTraders->setItem(r, c, new QTableWidgetItem(rows.at(r).Cells.value(c)));
    // With no current cell left, a click on any row, the first included, is a change and is
    // therefore reported as a choice.
    sgTraders->setCurrentCell(-1, -1);
    FWriting = false;
}

void TFMessage::cbFirmsChange()
{
    FillTradersGrid();
}

void TFMessage::btnParticipantsRefreshClick()
{
    GetAllTradersMsg();
}

void TFMessage::sgTradersSelectCell(int /*column*/, int row)
{
    // Takes a grid row, header included. A row outside the data or with an empty id leaves the
    // earlier choice in place; an id that is not a number throws, also before CurTrader is
    // changed.
    const int index = DataIndex(row);
    if (index < 0 || index >= FRules.TraderRows().size())
        return;
    const QString id = FRules.TraderRows().at(index).Cells.value(0);
    if (id.isEmpty())
        return;
    int value = 0;
    if (!TryStrToInt(id, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(id));
    FRules.CurTrader = value;
}

void TFMessage::SelectTraderById(int id)
{
    {
        // The filter goes back to all firms so that a trader hidden by it gets a row. The signal
        // is blocked because the grid is filled explicitly right after.
        const QSignalBlocker blocker(cbFirms);
        cbFirms->setCurrentIndex(0);
    }
    FillTradersGrid();
    const int index = FRules.TraderRowOf(id);
    // A trader missing from the list changes nothing in FRules.CurTrader, but the grid has been
    // refilled and shows no current row.
    if (index < 0)
        return;
    FWriting = true;
    sgTraders->setCurrentCell(index, 0);
    sgTraders->scrollToItem(sgTraders->item(index, 0));
    FWriting = false;
    // The cell was moved under FWriting, so its signal was ignored, and the choice is made here by
    // a direct call.
    sgTradersSelectCell(0, GridRow(index));
}

void TFMessage::sgTradersMouseDown(int row, int column)
{
    // Only the header, row 0, sorts. A press beside the sections comes with column -1 and is
    // dropped.
    if (row != 0 || column < 0 || column >= sgTraders->columnCount())
        return;
    FRules.SortTraders(column);
    SortGridByColumn(sgTraders);
}

// --- messages -------------------------------------------------------------------------------------

void TFMessage::SetMessages(const QList<TRecord>& messages)
{
    // The messages have to be stored before the rows are appended, since the rules build the rows
    // from what they hold. The count goes to 0 because the messages are now on the page.
    FRules.StoreMessages(messages);
    ShowTabCount(0);
    AppendMessageRows();
}

void TFMessage::AppendMessageRows()
{
    // The row count before appending marks where writing starts: with 5 rows shown and 2 new ones,
    // only rows 5 and 6 are written. This relies on the rules adding new rows at the end.
    const int from = sgMessages->rowCount();
    FRules.AppendMessageRows([this] { GetAllTradersMsg(); });
    WriteMessageRows(from);
    if (sgMessages->rowCount() > 0) {
        FWriting = true;
        sgMessages->setCurrentCell(sgMessages->rowCount() - 1, 0);
        sgMessages->scrollToBottom();
        FWriting = false;
    }
}

void TFMessage::WriteMessageRows(int from)
{
    const QList<TChatGridRow>& rows = FRules.MessageRows();
    // The row count has to be set first, as setItem needs an existing row. The table owns the
    // items and deletes the one a new item replaces, so the rows can be rewritten from 0 after a
    // sort.
    sgMessages->setRowCount(int(rows.size()));
    for (int r = from; r < rows.size(); ++r)
        for (int c = 0; c < sgMessages->columnCount(); ++c)
            sgMessages->setItem(r, c, new QTableWidgetItem(rows.at(r).Cells.value(c)));
}

void TFMessage::sgMessagesDblClick()
{
    // Without a current row, -1 becomes 0 and the method stops. When the rules name no one to
    // reply to, the chosen trader stays as it was.
    const int row = GridRow(sgMessages->currentRow());
    if (row < 1 || FRules.Messages().isEmpty())
        return;
    if (std::optional<int> id = FRules.ReplyTarget(DataIndex(row)))
        SelectTraderById(*id);
}

void TFMessage::sgMessagesMouseDown(int row, int column)
{
    if (row != 0 || column < 0 || column >= sgMessages->columnCount())
        return;
    FRules.SortMessages(column);
    SortGridByColumn(sgMessages);
}

void TFMessage::SortGridByColumn(QTableWidget* grid)
{
    // The rows are written again in their new order; the same message or trader stays current.
    if (grid == sgMessages) {
        const int current = sgMessages->currentRow();
        const int message = current >= 0 && current < FRules.MessageRows().size()
                                ? FRules.MessageRows().at(current).Message
                                : -1;
        WriteMessageRows(0);
        FWriting = true;
        for (int r = 0; r < FRules.MessageRows().size(); ++r)
            if (message >= 0 && FRules.MessageRows().at(r).Message == message)
                sgMessages->setCurrentCell(r, 0);
        FWriting = false;
    } else {
        WriteTraderRows();
        // WriteTraderRows has cleared the current cell, so the row is looked up again by the
        // trader's id. Id 0 means nobody is chosen, and a trader the filter hides has no row.
        const int index = FRules.TraderRowOf(FRules.CurTrader);
        if (FRules.CurTrader != 0 && index >= 0) {
            FWriting = true;
            sgTraders->setCurrentCell(index, 0);
            FWriting = false;
        }
    }
    grid->viewport()->update();
}

void TFMessage::sgMessagesMouseMove(int row, int column)
{
    const int index = DataIndex(row);
    if (index >= 0 && index < sgMessages->rowCount() && column >= 0 && column <= 3) {
        const QTableWidgetItem* item = sgMessages->item(index, column);
        const QString text = item ? item->text() : QString();
        // A hint appears only for a text wider than its column, measured in the font the delegate
        // paints with. A text that fits, or a position off the four message columns, ends at the
        // empty hint below.
        if (QFontMetrics(GridFont()).horizontalAdvance(text) > sgMessages->columnWidth(column)) {
            SetHint(ChatWrapHintText(text));
            return;
        }
    }
    SetHint(QString());
}

void TFMessage::SetHint(const QString& hint)
{
    // This runs on each mouse move, so an unchanged hint is left alone.
    if (hint == FHint)
        return;
    FHint = hint;
    if (hint.isEmpty())
        QToolTip::hideText();
    sgMessages->viewport()->setToolTip(PlainHint(hint));
}

// --- the editor and sending -----------------------------------------------------------------------

void TFMessage::mMessageChange()
{
    // The size counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    pnMessageSize->setText(ChatCounterText(int(mMessage->toPlainText().size())));
}

bool TFMessage::mMessageKeyPress(QChar key)
{
    return ChatRefusesCharacter(int(mMessage->toPlainText().size()), key);
}

void TFMessage::TemplateItemClick(QAction* item)
{
    // The template replaces whatever the editor held, and the resulting textChanged signal brings
    // the counter up to date.
    if (item)
        mMessage->setPlainText(item->data().toString());
}

void TFMessage::ShowTemplatesMenu(const QPoint& pos)
{
    if (!pmTemplates->actions().isEmpty())
        pmTemplates->popup(mMessage->mapToGlobal(pos));
}

void TFMessage::btSendClick()
{
    SendCurrentMessage();
}

void TFMessage::SendCurrentMessage()
{
    const QString text = ChatTextToSend(mMessage->toPlainText());
    // isHidden tells whether the box itself was hidden by ApplyRoleLayout. isVisible would also be
    // false while the whole tab is in the background, and the tick would then be lost.
    const int idTo = ChatRecipient(!chbSendAll->isHidden(), chbSendAll->isChecked(), FRules.CurTrader);
    // A broker's message needs someone to go to; id 0 names nobody.
    if (idTo == 0) {
        ShowStatus(QStringLiteral("Выберите получателя сообщения"));
        return;
    }
    QString response, failure;
    // What could not be sent stays in the editor, so that it can be sent again.
    if (!Call(&IKELM_SERV::SendMessage, ChatSendMessageRequest(CurrentSectionId, CurrentSessionId, idTo, text),
              response, &failure)) {
        ShowStatus(failure.isEmpty() ? QStringLiteral("Сообщение не отправлено")
                                     : QStringLiteral("Сообщение не отправлено: ") + failure);
        return;
    }
    // Only reached after a successful send. Resetting the box means that sending to everybody has
    // to be ticked anew for each message, and GetMessages then fetches at once instead of waiting
    // for the next poll.
    mMessage->clear();
    chbSendAll->setChecked(false);
    GetMessages();
}

void TFMessage::btSendMouseEnter()
{
    SetSendColours(true);
}

void TFMessage::btSendMouseLeave()
{
    SetSendColours(false);
}

void TFMessage::SetSendColours(bool hot)
{
    QPalette p = btSend->palette();
    // The Window colour shows because the label fills its own background. In blue-green-red order
    // 0x73D8F9 is red F9, green D8, blue 73, a warm yellow under the pointer.
    p.setColor(QPalette::Window, ColorFromWindows(hot ? 0x73D8F9 : 0x909090));
    p.setColor(QPalette::WindowText, hot ? ColorFromWindows(0x363636) : QColor(Qt::white));
    btSend->setPalette(p);
}

// --- layout ---------------------------------------------------------------------------------------

void TFMessage::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    Guard([this] { FrameResize(); });
}

void TFMessage::FrameResize()
{
    ApplyRoleLayout();
}

void TFMessage::ApplyRoleLayout()
{
    // A traders' panel width of 0 stands for a role without that panel. Only in that case does
    // SendEnabled decide over the editor and the send label; with the panel their state is not
    // touched.
    FLayout = ChatRoleLayout(FRole, pnlMessages->width());
    if (FLayout.TradersPanelWidth > 0) {
        pnlTraders->setFixedWidth(FLayout.TradersPanelWidth);
        pnlTraders->show();
    } else {
        pnlTraders->hide();
        btSend->setEnabled(FLayout.SendEnabled);
        mMessage->setEnabled(FLayout.SendEnabled);
    }
    // SendCurrentMessage reads this visibility back to decide whether the tick counts.
    chbSendAll->setVisible(FLayout.SendAllVisible);
    sgTraders->setHorizontalHeaderLabels(ChatTraderCaptions);
    sgMessages->setHorizontalHeaderLabels(ChatMessageCaptions);
    mMessage->setContextMenuPolicy(FLayout.TemplatesMenu ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    SizeColumns();
}

void TFMessage::SizeColumns()
{
    // The layout is computed anew instead of taken from FLayout, because a panel's resize arrives
    // here directly, when the widths kept from the last ApplyRoleLayout may no longer fit.
    const TChatLayout l = ChatRoleLayout(FRole, pnlMessages->width());
    if (l.TradersPanelWidth > 0)
        for (int c = 0; c < 2; ++c)
            sgTraders->setColumnWidth(c, l.TraderColumns[c]);
    for (int c = 0; c < 4; ++c)
        sgMessages->setColumnWidth(c, l.MessageColumns[c]);
}

bool TFMessage::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == mMessage && type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (ProducesCharacter(key)) {
            bool refused = false;
            Guard([&] { refused = mMessageKeyPress(key->text().at(0)); });
            // Returning true swallows the key before the editor sees it; other events go on to the
            // base class and their widget.
            if (refused)
                return true;
        }
    } else if (watched == btSend) {
        if (type == QEvent::Enter)
            Guard([this] { btSendMouseEnter(); });
        else if (type == QEvent::Leave)
            Guard([this] { btSendMouseLeave(); });
        else if (type == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The label that took the press also gets the release, wherever the pointer is, so
            // releasing outside cancels the click. A filter sees the mouse events of a disabled
            // widget too, hence the explicit check.
            if (mouse->button() == Qt::LeftButton && btSend->rect().contains(mouse->position().toPoint()) &&
                btSend->isEnabled())
                Guard([this] { btSendClick(); });
        }
    } else if ((watched == sgMessages->horizontalHeader()->viewport() ||
                watched == sgTraders->horizontalHeader()->viewport()) &&
               type == QEvent::MouseButtonPress) {
        const bool messages = watched == sgMessages->horizontalHeader()->viewport();
        const QHeaderView* header = messages ? sgMessages->horizontalHeader() : sgTraders->horizontalHeader();
        // Outside the sections the index is -1, which both handlers refuse.
        const int column = header->logicalIndexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        Guard([&] { messages ? sgMessagesMouseDown(0, column) : sgTradersMouseDown(0, column); });
    } else if (watched == sgMessages->viewport()) {
        if (type == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            const int row = sgMessages->rowAt(pos.y());
            const int column = sgMessages->columnAt(pos.x());
            // Below the last row rowAt gives -1. It is passed on as -1 rather than turned into the
            // header's row 0, and the handler clears the hint.
            Guard([&] { sgMessagesMouseMove(row < 0 ? -1 : GridRow(row), column); });
        } else if (type == QEvent::Leave) {
            Guard([this] { sgMessagesMouseMove(-1, -1); });
        }
    } else if ((watched == pnlMessages || watched == pnlTraders) && type == QEvent::Resize) {
        Guard([this] { SizeColumns(); });
    }
    return QFrame::eventFilter(watched, event);
}

// --- the tab --------------------------------------------------------------------------------------

QTabWidget* TFMessage::Tabs() const
{
    if (!FOwner)
        return nullptr;
    // A page's direct parent is the tab widget's inner stack, so the search climbs on to the
    // nearest tab widget. If the owner only sits somewhere inside a page and is not one itself,
    // the result is null.
    for (QWidget* w = FOwner->parentWidget(); w; w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            return tabs->indexOf(FOwner) >= 0 ? tabs : nullptr;
    return nullptr;
}

void TFMessage::ShowTabCount(int count)
{
    QTabWidget* tabs = Tabs();
    if (!tabs)
        return;
    // A frame outside a tab widget has returned above, so neither caption nor colour is touched
    // there.
    tabs->setTabText(tabs->indexOf(FOwner), ChatCountCaption(FTabCaption, count));
    const bool highlighted = count > 0;
    // The style is made at the first positive count and then kept. With a count of 3 it is
    // installed and switched on; the 0 from SetMessages only switches the flag off, and the bar
    // goes on drawing through it.
    if (highlighted && !FTabStyle) {
        FTabStyle = new TTabColorStyle;
        FTabStyle->Tabs = tabs;
        FTabStyle->Page = FOwner;
        tabs->tabBar()->setStyle(FTabStyle);
        FStyledBar = tabs->tabBar();
    }
    if (FTabStyle) {
        FTabStyle->Highlighted = highlighted;
        // Changing the flag does not repaint anything by itself, so the bar is asked to.
        tabs->tabBar()->update();
    }
}

bool TFMessage::TabHighlighted() const
{
    return FTabStyle && FTabStyle->Highlighted;
}
