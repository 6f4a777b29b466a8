/*
 * Runs the main window: it builds the header, the pages and the status line, gives the pages to
 * separate parts and keeps them current by timers. One timer reads the server's time, one moves
 * the clock and the countdown, one polls the session and refreshes the page in view, and one asks
 * for a full reload now and then. What they learn meets in FState, from which the labels, the
 * timers to run and a forced close follow. Modal actions and deferrals are counted, and a close
 * that comes meanwhile waits for the last of them. Closing passes through closeEvent and FormClose
 * before the program is ended.
 */
#include "terminal/main/UMain.h"

#include "clientlib/soap/SoapErrors.h"
#include "platform/AppearanceHelpers.h"
#include "platform/Clock.h"
#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "platform/StringHelpers.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/service/UModule.h"
#include "terminal/common/UDialogControls.h"
#include "terminal/common/UGridHeaders.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/service/UTradeText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

TFMain* FMain = nullptr;

namespace {

// Sets a flag for the lifetime of a handler.
class TReentry {
public:
    // The end resets the flag to false, not to its former value, so a handler has to test the flag
    // and leave before it builds this object.
    explicit TReentry(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TReentry() { FFlag = false; }
    TReentry(const TReentry&) = delete;
    TReentry& operator=(const TReentry&) = delete;

private:
    bool& FFlag;
};

// Windows colour values hold blue in the high byte, so 0x800000 is blue 128 with no red or green.
const QColor Navy = ColorFromWindows(0x800000);

// --- tooltips that stay up longer --------------------------------------------------------------

// Hints are plain text; CR LF ends a line.
QString TooltipText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return PlainToolTip(shown);
}

// Sits on the application as an event filter and shows the tooltips of widgets itself, because
// Qt's own handling would not use Pause, the display time in milliseconds.
class THintPause : public QObject {
public:
    using QObject::QObject;
    int Pause = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The application's filter also sees events of objects that are no widgets; the cast below
        // relies on this test.
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const QString text = widget->toolTip();
        // A widget without a hint is left to Qt, which can then offer the event to its parent.
        if (text.isEmpty())
            return false;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), TooltipText(text), widget, QRect(), Pause);
        // Ends the event here; passed on, it would let Qt show the same hint again with its own
        // duration.
        return true;
    }
};

// The filter belongs to the application and dies with it; the pointer is then null and the next
// SetHintHidePause installs a new one.
QPointer<THintPause> HintPause;

std::function<void()>& ProgramEndHandler()
{
    static std::function<void()> handler;
    return handler;
}

// --- building the window -----------------------------------------------------------------------

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, bool bold = false)
{
    QLabel* label = MakeDialogCaption(parent, name, text);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

QFrame* MakePanel(QWidget* parent, const QString& name)
{
    auto* panel = new QFrame(parent);
    if (!name.isEmpty())
        panel->setObjectName(name);
    return panel;
}

// Hides the tab without removing it, so the page keeps its index and can be shown again.
void SetTabShown(QTabWidget* tabs, QWidget* page, bool shown)
{
    tabs->setTabVisible(tabs->indexOf(page), shown);
}

} // namespace

void SetHintHidePause(int ms)
{
    if (!qApp)
        return;
    if (!HintPause) {
        HintPause = new THintPause(qApp);
        qApp->installEventFilter(HintPause);
    }
    // Later calls only change the time; the filter is installed once.
    HintPause->Pause = ms;
}

void RequestProgramEnd()
{
    // A handler replaces the quit altogether: nothing is queued when one is set.
    if (ProgramEndHandler()) {
        ProgramEndHandler()();
        return;
    }
    // Queued, so that a request made before the event loop runs ends it as soon as it starts; a
    // quit with no loop running would only make every later loop return at once.
    if (qApp)
        QMetaObject::invokeMethod(
            qApp,
            [] {
                if (QThread::currentThread()->loopLevel() > 0)
                    QCoreApplication::quit();
            },
            Qt::QueuedConnection);
}

void SetProgramEndHandler(std::function<void()> handler)
{
    // An empty function brings back the ordinary quit.
    ProgramEndHandler() = std::move(handler);
}

// --- TFMain --------------------------------------------------------------------------------------

TFMain::TFMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FMain"));
    // The first window takes the global pointer; a further one leaves it alone and, in its
    // destructor, does not clear it.
    if (!FMain)
        FMain = this;
    InstallMouseHook();

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The "Файл" menu is hidden; its one item still ends the program through the action.
    mnuFile = menuBar()->addMenu(QStringLiteral("Файл"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFile->menuAction()->setVisible(false);
    FileExit = new QAction(QStringLiteral("В&ыход"), this);
    FileExit->setObjectName(QStringLiteral("FileExit"));
    addAction(FileExit);
    N4 = mnuFile->addAction(QStringLiteral("В&ыход"));
    N4->setObjectName(QStringLiteral("N4"));
    connect(FileExit, &QAction::triggered, this, Guarded([this](bool) { FileExitExecute(); }));
    // Forwards to FileExit, so the menu item and the action share one guarded path to close().
    connect(N4, &QAction::triggered, FileExit, [this](bool) { FileExit->trigger(); });
    menuBar()->setVisible(false);

    splMain = new QSplitter(Qt::Vertical, central);
    splMain->setObjectName(QStringLiteral("splMain"));
    splMain->setChildrenCollapsible(false);
    layout->addWidget(splMain, 1);

    BuildHeader();

    pageControl = new QTabWidget(splMain);
    pageControl->setObjectName(QStringLiteral("pageControl"));
    splMain->addWidget(pageControl);
    // The indexes follow the order of adding: 0 is the header, 1 the pages. Only the pages take
    // extra height.
    splMain->setStretchFactor(0, 0);
    splMain->setStretchFactor(1, 1);
    BuildDemandsTab();
    BuildDealsTab();
    BuildOtherTabs();
    pageControl->setCurrentWidget(tsDemands);
    // Connected after the tabs are added and the first one chosen: pageControlChange touches
    // ServerInfoTimer, which does not exist until BuildTimers has run.
    connect(pageControl, &QTabWidget::currentChanged, this, Guarded([this](int index) { pageControlChange(index); }));

    BuildFooter();
    layout->addWidget(pnlStatus);
    BuildTimers();

    // The parts get the finished window, so the pages, the footer and the timers have to be there
    // before them.
    FDemandsTab = CreateDemandsTab(*this);
    FDealsTab = CreateDealsTab(*this);
    FTradersTab = CreateTradersTab(*this);
    FDepositsTab = CreateDepositsTab(*this);
    FSessionControl = CreateSessionControl(*this);

    setMinimumSize(1024, 720);
    setWindowState(Qt::WindowMaximized);

    // Comes last because it starts timers and puts the message frame into the layout of
    // tsMessages.
    FormCreate();
}

QString TFMain::ExchangeClockText() const
{
    return lbExchangeTime->text();
}

QWidget* TFMain::Page(TMainPage page)
{
    switch (page) {
    case TMainPage::Demands:
        return tsDemands;
    case TMainPage::Deals:
        return tsDeals;
    case TMainPage::Traders:
        return tsTraders;
    case TMainPage::Deposit:
        return tsDeposit;
    case TMainPage::Messages:
        return tsMessages;
    case TMainPage::Settings:
        return tsSettings;
    }
    return nullptr;
}

TFMain::~TFMain()
{
    // The parts may hold controls of the window: they go first.
    FMessageFrame.reset();
    FSessionControl.reset();
    FDepositsTab.reset();
    FTradersTab.reset();
    FDealsTab.reset();
    FDemandsTab.reset();
    if (FMain == this)
        FMain = nullptr;
}

void TFMain::BuildHeader()
{
    spnlHeader = MakePanel(splMain, QStringLiteral("spnlHeader"));
    spnlHeader->setFrameShape(QFrame::StyledPanel);
    spnlHeader->setMaximumHeight(100);
    splMain->addWidget(spnlHeader);

    lbExchangeDate = MakeLabel(spnlHeader, QStringLiteral("lbExchangeDate"), QString(), true);
    lbExchangeTime = MakeLabel(spnlHeader, QStringLiteral("lbExchangeTime"), QStringLiteral("00:00:00"), true);
    lbSessionStartTime = MakeLabel(spnlHeader, QStringLiteral("lbSessionStartTime"), QStringLiteral("00:00:00"), true);
    lbSessionState = MakeLabel(spnlHeader, QStringLiteral("lbSessionState"), QString(), true);
    lbRemaindText = MakeLabel(spnlHeader, QStringLiteral("lbRemaindText"), QStringLiteral("До начала сессии"));
    lbRemaindTime = MakeLabel(spnlHeader, QStringLiteral("lbRemaindTime"), QStringLiteral("00:00:00"), true);
    lbExpoBuyText = MakeLabel(spnlHeader, QStringLiteral("lbExpoBuyText"),
                              QStringLiteral("Время экспозиции заявок покупателя"));
    lbExpoBuyTime = MakeLabel(spnlHeader, QStringLiteral("lbExpoBuyTime"), QStringLiteral("00:00:00"), true);
    lbExpoSaleText = MakeLabel(spnlHeader, QStringLiteral("lbExpoSaleText"),
                               QStringLiteral("Время экспозиции заявок продавца"));
    lbExpoSaleTime = MakeLabel(spnlHeader, QStringLiteral("lbExpoSaleTime"), QStringLiteral("00:00:00"), true);
    {
        QPalette p = lbSessionState->palette();
        p.setColor(QPalette::WindowText, Navy);
        lbSessionState->setPalette(p);
    }
    // Nothing is known of the session before its first reading.
    for (QLabel* l : {lbRemaindText, lbRemaindTime, lbExpoBuyText, lbExpoBuyTime, lbExpoSaleText, lbExpoSaleTime})
        l->hide();

    auto* clock = new QHBoxLayout;
    clock->setSpacing(4);
    clock->addWidget(MakeLabel(spnlHeader, QString(), QStringLiteral("Дата:")));
    clock->addWidget(lbExchangeDate);
    clock->addSpacing(16);
    clock->addWidget(MakeLabel(spnlHeader, QString(), QStringLiteral("Время:")));
    clock->addWidget(lbExchangeTime);
    clock->addSpacing(16);
    clock->addWidget(MakeLabel(spnlHeader, QString(), QStringLiteral("Начало торгов:")));
    clock->addWidget(lbSessionStartTime);
    clock->addStretch(1);
    clock->addWidget(lbRemaindText);
    clock->addWidget(lbRemaindTime);

    auto* state = new QHBoxLayout;
    state->setSpacing(4);
    state->addWidget(lbSessionState);
    state->addStretch(1);
    state->addWidget(lbExpoBuyText);
    state->addWidget(lbExpoBuyTime);
    state->addSpacing(16);
    state->addWidget(lbExpoSaleText);
    state->addWidget(lbExpoSaleTime);

    pnlSessionControl = MakePanel(spnlHeader, QStringLiteral("pnlSessionControl"));
    auto* bar = new QHBoxLayout(pnlSessionControl);
    bar->setContentsMargins(0, 2, 0, 0);
    bar->setSpacing(4);

    auto* header = new QVBoxLayout(spnlHeader);
    header->setContentsMargins(6, 4, 6, 4);
    header->setSpacing(4);
    header->addLayout(clock);
    header->addLayout(state);
    // Spare height goes between the two label rows and the bar, which keeps the bar at the bottom
    // edge.
    header->addStretch(1);
    header->addWidget(pnlSessionControl);
}

void TFMain::BuildDemandsTab()
{
    // The page only: the demands tab builds its controls on it.
    tsDemands = new QWidget;
    tsDemands->setObjectName(QStringLiteral("tsDemands"));
    pageControl->addTab(tsDemands, QStringLiteral("    Торги     "));
    auto* layout = new QVBoxLayout(tsDemands);
    layout->setContentsMargins(0, 0, 0, 0);
}

void TFMain::BuildDealsTab()
{
    // The page only: the deals tab builds its controls on it.
    tsDeals = new QWidget;
    tsDeals->setObjectName(QStringLiteral("tsDeals"));
    pageControl->addTab(tsDeals, QStringLiteral("   Сделки    "));
    auto* layout = new QVBoxLayout(tsDeals);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);
}

void TFMain::BuildOtherTabs()
{
    tsTraders = new QWidget;
    tsTraders->setObjectName(QStringLiteral("tsTraders"));
    pageControl->addTab(tsTraders, QStringLiteral("Трейдеры"));
    auto* traders = new QVBoxLayout(tsTraders);
    traders->setContentsMargins(4, 4, 4, 4);

    tsDeposit = new QWidget;
    tsDeposit->setObjectName(QStringLiteral("tsDeposit"));
    pageControl->addTab(tsDeposit, QStringLiteral("Задаток"));
    auto* deposit = new QVBoxLayout(tsDeposit);
    deposit->setContentsMargins(4, 4, 4, 4);
    deposit->setSpacing(2);

    tsMessages = new QWidget;
    tsMessages->setObjectName(QStringLiteral("tsMessages"));
    pageControl->addTab(tsMessages, QStringLiteral("Сообщения"));
    // FormCreate adds the message frame through this layout, so the page cannot do without one.
    auto* messages = new QVBoxLayout(tsMessages);
    messages->setContentsMargins(0, 0, 0, 0);

    tsSettings = new QWidget;
    tsSettings->setObjectName(QStringLiteral("tsSettings"));
    pageControl->addTab(tsSettings, QStringLiteral("Настройки"));
    auto* settings = new QHBoxLayout(tsSettings);
    settings->setContentsMargins(4, 4, 4, 4);
}

void TFMain::BuildFooter()
{
    // Its parent is the central widget, which the constructor has set by now; the constructor also
    // places the panel below the splitter.
    pnlStatus = MakePanel(centralWidget(), QStringLiteral("pnlStatus"));
    pnlStatus->setFrameShape(QFrame::StyledPanel);
    auto* footer = new QHBoxLayout(pnlStatus);
    footer->setContentsMargins(6, 3, 6, 3);
    footer->setSpacing(8);
    footer->addWidget(MakeLabel(pnlStatus, QStringLiteral("lbStateCaption"), QStringLiteral("Состояние"), true));
    lbCurrentState = MakeLabel(pnlStatus, QStringLiteral("lbCurrentState"), QString());
    lbCurrentState->setMinimumWidth(1);  // a long error text must not widen the window
    footer->addWidget(lbCurrentState, 1);
}

void TFMain::BuildTimers()
{
    // Makes a timer that is owned by the window and not yet running; each is started where its
    // work can begin.
    auto timer = [this](const char* name, int interval) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(interval);
        return t;
    };
    // One second is only the first wait for SynchroTimer and ServerInfoTimer: their handlers
    // lengthen it to 300000 and 20000 ms at the first tick. CurTimer keeps its second.
    SynchroTimer = timer("SynchroTimer", 1000);
    CurTimer = timer("CurTimer", 1000);
    ServerInfoTimer = timer("ServerInfoTimer", 1000);
    UpdateNewInfoTimer = timer("UpdateNewInfoTimer", 300000);
    connect(SynchroTimer, &QTimer::timeout, this, [this] { Guard([this] { SynchroTimerTimer(); }); });
    connect(CurTimer, &QTimer::timeout, this, [this] { Guard([this] { CurTimerTimer(); }); });
    connect(ServerInfoTimer, &QTimer::timeout, this, [this] { Guard([this] { ServerInfoTimerTimer(); }); });
    connect(UpdateNewInfoTimer, &QTimer::timeout, this, [this] { Guard([this] { UpdateNewInfoTimerTimer(); }); });
}

// --- lifecycle ---------------------------------------------------------------------------------

void TFMain::FormCreate()
{
    // Nothing to switch for the keyboard: the desktop's own layout is used.
    FState.ServerTime = 0;
    FState.SessionStartTime = 0;
    SynchroTimer->setInterval(1000);
    ServerInfoTimer->setInterval(1000);
    // Of the session timers only this one starts here. CurTimer waits for the first server time,
    // and ServerInfoTimer for StartSessionPoll.
    SynchroTimer->start();
    UpdateNewInfoTimer->start();

    TMessageFrameArgs args;
    args.Owner = tsMessages;
    args.Role = Role;
    args.TradeIntf = GetTradeIntf();
    args.SoftwareID = QLatin1String(TerminalSoftwareID);
    args.TabCaption = pageControl->tabText(pageControl->indexOf(tsMessages));
    args.ShowStatus = StatusSink();
    FMessageFrame = CreateMessageFrame(*this, args);
    // A message part without a widget of its own leaves the page empty.
    if (QWidget* frame = FMessageFrame->Widget()) {
        frame->setParent(tsMessages);
        tsMessages->layout()->addWidget(frame);
    }
}

void TFMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimised
    // window; only the program's first show runs FormShow.
    if (FShown || event->spontaneous())
        return;
    // Set before FormShow, so that a show event raised during it cannot start it again.
    FShown = true;
    Guard([this] { FormShow(); });
}

void TFMain::FormShow()
{
    WriteGridHeaders();
    FDealsTab->FillDealsSumCurrencies();
    ApplyRoleLayout();
    {
        // Choosing the page here is no change of the user's.
        const QSignalBlocker blocker(pageControl);
        pageControl->setCurrentWidget(tsDemands);
    }
}

void TFMain::ApplyRoleLayout()
{
    const bool broker = IsBrokerRole(Role);
    const bool member = IsMemberRole(Role);

    if (broker) {
        FMessageFrame->GetAllTradersMsg();
        FMessageFrame->GetTemplates();
    } else {
        FMessageFrame->AddMyself(FTraderID);
        // Hidden before the size hint is read below, since a layout leaves hidden widgets out of
        // its hint.
        pnlSessionControl->hide();
        // The header loses the bar's height for good.
        spnlHeader->setMaximumHeight(std::min(100, spnlHeader->sizeHint().height()));
        SetTabShown(pageControl, tsSettings, false);
    }
    // The second size only has to outweigh the header's; the splitter fits the pair to its real
    // height.
    splMain->setSizes({spnlHeader->sizeHint().height(), 10000});

    SetTabShown(pageControl, tsTraders, broker || Role == 10);

    FDemandsTab->ApplyRoleLayout();
    FDealsTab->ApplyRoleLayout();
    FDepositsTab->ApplyRoleLayout();

    SetTabShown(pageControl, tsDeals, broker || member || Role == 10);
    // Uses the same test as the Traders tab: brokers and role 10 get pages of 200, everyone else
    // 50.
    FDealsPageSize = broker || Role == 10 ? 200 : 50;
}

void TFMain::WriteGridHeaders()
{
    FDemandsTab->WriteGridHeaders();
    FDealsTab->WriteGridHeaders();
    FTradersTab->WriteGridHeaders();
    FDepositsTab->WriteGridHeaders();
    FSessionControl->WriteGridHeaders();
}

bool TFMain::eventFilter(QObject* watched, QEvent* event)
{
    return QMainWindow::eventFilter(watched, event);
}

void TFMain::pageControlChange(int)
{
    // The page now in view may show old rows: the flag makes the next refresh of the demands a
    // full one, and the poll is brought forward instead of waiting out its 20 seconds.
    FState.ReloadFlag = true;
    PollSoon();
}

void TFMain::FileExitExecute()
{
    close();
}

void TFMain::N4Click()
{
    close();
}

void TFMain::BtnExitClick()
{
    close();
}

void TFMain::SetCurrentState(const QString& text)
{
    lbCurrentState->setText(text);
}

QString TFMain::CurrentState() const
{
    return lbCurrentState->text();
}

std::function<void(const QString&)> TFMain::StatusSink()
{
    // The sink holds the window itself, so it must not be called once the window is gone.
    return [this](const QString& text) { SetCurrentState(text); };
}

// --- start-up ---------------------------------------------------------------------------------

bool TFMain::SetSessionForTrader()
{
    // No session chosen ends the program at once, with a status text and without asking the
    // service.
    if (CurrentSessionId < 0) {
        SetCurrentState(QStringLiteral("Не выбрана сессия"));
        EndProgram();
        return false;
    }
    const QString request =
        TRequestBuilder().Add(QStringLiteral("ID_SECTION"), CurrentSectionId).Add(QStringLiteral("ID_SESSION"), CurrentSessionId).Text();
    QString reason;
    try {
        QString response, errMsg;
        int errCode = 0;
        if (GetTradeIntf()->SetSessionForTrader(request, response, errMsg, errCode))
            return true;
        // A refusal and an exception meet in reason, so both lead to the same box and the same end
        // of the program.
        reason = errMsg;
    } catch (...) {
        reason = ExceptionMessage(std::current_exception());
    }
    MessageBox(QStringLiteral("Не удалось подключиться к сессии.\r\nПричина: ") + reason +
                   QStringLiteral("\r\nПрограмма будет завершена!"),
               InternalName, TMsgKind::Error, TMsgButtons::Ok);
    EndProgram();
    return false;
}

void TFMain::LoadReferenceLists()
{
    const TStatusSink status = StatusSink();
    GetLabels(status);
    GetCurrenciesList(status);
    GetFinanceSources(status);
    // Clients and branches are not final here: ShowReading fetches them again after an admission
    // has run.
    if (IsMemberRole(Role)) {
        GetServiceSettings(status);
        GetConditionValues(status);
        GetDomainUslPost(status);
        GetDomainUslPostPlaces(status);
        GetClientsList(status);
        GetBranchesList(status);
        GetGovernmentBudgetBuyerFlag(status);
        GetActiveSubscriptions(status);
    }
    if (IsBrokerRole(Role)) {
        // Like every list above, a failure here is shown and start-up goes on; GetPeriods itself
        // lets network failures through to the poll that runs it.
        try {
            FSessionControl->GetPeriods();
        } catch (...) {
            status(ExceptionMessage(std::current_exception()));
        }
    }
}

void TFMain::StartSessionPoll()
{
    ServerInfoTimer->start();
}

void TFMain::ShowAtEndOfStartup()
{
    showMaximized();
    raise();
    activateWindow();
    // Hints stay up for 60000 ms, one minute.
    SetHintHidePause(60000);
}

// --- the session state machine ------------------------------------------------------------------

QString TFMain::ExchangeTimeText(TDateTime value) const
{
    return PadTimeText(TimeToStr(value, LocalFormatSettings));
}

void TFMain::ResetSessionPolling()
{
    // A chosen section is what RefreshSessionState asks for first, and PollState 1 lets the same
    // poll go on to it.
    CurrentSectionId = 1;
    FState.PollState = 1;
}

// Reads the session once and brings state, labels and timers into line with it. A remote fault or
// a refusal is counted in FState and shown, and the labels stay as they were; other exceptions go
// to the caller. Besides the poll, CurTimerTimer calls it when a countdown ends.
void TFMain::RefreshSessionState()
{
    if (CurrentSectionId < 0) {
        SetCurrentState(QStringLiteral("Не выбрана секция"));
        return;
    }
    if (CurrentSessionId < 0) {
        SetCurrentState(QStringLiteral("Не выбрана сессия"));
        return;
    }
    const QString request =
        TRequestBuilder().Add(QStringLiteral("ID_SECTION"), CurrentSectionId).Add(QStringLiteral("ID_SESSION"), CurrentSessionId).Text();
    QString response, errMsg;
    int errCode = 0;
    bool ok = false;
    try {
        ok = GetTradeIntf()->GetSessionTime(request, response, errMsg, errCode);
    } catch (const ERemotableException& e) {
        SetCurrentState(e.Message());
        // CountFault decides whether this fault ends the program. The timers stop first because
        // CloseWindow may only note the close while a dialog is open, and no further call should
        // go out meanwhile.
        if (FState.CountFault(e.Message())) {
            SynchroTimer->stop();
            ServerInfoTimer->stop();
            UpdateNewInfoTimer->stop();
            CloseWindow();
        }
        return;
    }
    if (!ok) {
        // The timers are left alone, so the next poll simply tries again.
        FState.CountRefusal();
        SetCurrentState(errMsg);
        return;
    }

    const TSessionTimeReading reading = TSessionTimeReading::FromResponse(response);
    // Before ShowReading, which takes the start time from FState and not from the reading.
    FState.TakeReading(reading);
    ShowReading(reading);

    // The stage decides which timers are needed. A running timer is not started again, as that
    // would begin its interval anew and put off its next tick; the poll is also left stopped
    // during a modal action, whose end takes care of it.
    const TTimerPlan plan = TimerPlanForStage(reading.Stage);
    if (!plan.ServerTime)
        SynchroTimer->stop();
    else if (!SynchroTimer->isActive())
        SynchroTimer->start();
    if (!plan.Poll)
        ServerInfoTimer->stop();
    else if (!ServerInfoTimer->isActive() && !InModalAction())
        ServerInfoTimer->start();

    FState.FinishReading(reading);
    // Last, when state and labels already match the reading: FormClose judges by FState whether
    // the program has to end.
    if (plan.CloseWindow)
        CloseWindow();
}

void TFMain::ShowExposure(const QString& value, QLabel* text, QLabel* time)
{
    const std::optional<QString> t = ServiceTimeText(value);
    // A missing time is written as zeros although the label is hidden, because ShowReading passes
    // the label's text on to the session control.
    time->setText(t.value_or(QStringLiteral("00:00:00")));
    text->setVisible(t.has_value());
    time->setVisible(t.has_value());
}

void TFMain::ShowReading(const TSessionTimeReading& reading)
{
    const bool broker = IsBrokerRole(Role);
    lbSessionStartTime->setText(FormatDateTime(QStringLiteral("hh:nn:ss"), FState.SessionStartTime, LocalFormatSettings));
    ShowExposure(reading.ExposureTimeBuy, lbExpoBuyText, lbExpoBuyTime);
    ShowExposure(reading.ExposureTimeSale, lbExpoSaleText, lbExpoSaleTime);

    if (broker) {
        FSessionControl->ShowStartTime(FState.SessionStartTime);
        FSessionControl->PreselectActivePeriod(reading.Stage);
        // With the settings page in view its times are left alone, so a poll does not write over
        // them under the user's hands.
        if (pageControl->currentWidget() != tsSettings)
            FSessionControl->ShowExposureTimes(lbExpoBuyTime->text(), lbExpoSaleTime->text());
        FSessionControl->SetAdmissionEnabled(reading.Stage == Stage::Opening);
        // Only the exact text "0" hides it; an empty value counts as shown.
        FSessionControl->ShowControlDeposit(reading.ControlDeposit != QLatin1String("0"));
    }

    const TStageDisplay d = StageDisplay(reading.Stage, reading.Stop, reading.IdState, reading.Admission, broker);
    lbRemaindText->setVisible(d.CountdownVisible);
    lbRemaindTime->setVisible(d.CountdownVisible);
    lbSessionState->setText(d.StateText);
    // Hint and caption are optional: a stage that brings none leaves the previous text in place.
    if (d.Hint)
        lbSessionState->setToolTip(*d.Hint);
    if (d.CountdownCaption)
        lbRemaindText->setText(*d.CountdownCaption);
    if (broker && reading.Stage == Stage::Admission)
        FSessionControl->SetAdmissionEnabled(false);

    // An admission can change what a member may trade for, so both lists are fetched again; their
    // failures go to the status line.
    if (IsMemberRole(Role) && FState.AdmissionJustRun(reading)) {
        const TStatusSink status = StatusSink();
        GetClientsList(status);
        GetBranchesList(status);
    }
}

void TFMain::SynchroTimerTimer()
{
    if (FInSynchro || FClosed)
        return;
    const TReentry reentry(FInSynchro);
    // Lengthened before the call, so a failed first reading also waits five minutes for the next.
    // In between CurTimerTimer works the time out from the local clock.
    if (SynchroTimer->interval() <= 1000)
        SynchroTimer->setInterval(300000);
    try {
        const TDateTime serverTime = GetTradeIntf()->GetTime();
        // The server's time is stored with the local time of its arrival; ExchangeNow later gets
        // only a newer local time to work from.
        FState.TakeServerTime(serverTime, Now());
        lbExchangeTime->setText(ExchangeTimeText(serverTime));
        lbExchangeDate->setText(PadTimeText(DateToStr(serverTime, LocalFormatSettings)));
        if (!CurTimer->isActive())
            CurTimer->start();
    } catch (const ERemotableException& e) {
        SetCurrentState(e.Message());
    }
}

void TFMain::CurTimerTimer()
{
    // A server time of 0 means none has been read yet, so there is nothing to count from.
    if (FInCur || FClosed || FState.ServerTime == 0)
        return;
    const TReentry reentry(FInCur);
    const TDateTime now = FState.ExchangeNow(Now());
    lbExchangeTime->setText(ExchangeTimeText(now));
    const TCountdown countdown = FState.Countdown(now, LocalFormatSettings);
    if (!countdown.Active)
        return;
    lbRemaindTime->setText(countdown.Text);

    const bool broker = IsBrokerRole(Role);
    // The automatic start is asked of the session control for brokers only; for others the value
    // is false without a call.
    const TZeroAction action = FState.AtZero(countdown, broker && FSessionControl->AutoStartPeriods(), broker);
    if (action.Kind == TZeroAction::AutoStart) {
        // One start request at a time: none while the previous one (or its refusal box) is open.
        if (FAutoStartRunning)
            return;
        const TReentry running(FAutoStartRunning);
        FSessionControl->StartPeriod(action.Item);
    } else if (action.Kind == TZeroAction::Refresh) {
        // Reads the new stage at once, as the regular poll may be up to 20 seconds away.
        RefreshSessionState();
    }
}

// One poll: the session first, then the page in view. An exception ends up as text in the status
// line, so the timer goes on and the next poll can recover.
void TFMain::ServerInfoTimerTimer()
{
    // During a modal action the poll stays stopped; the action's end runs it.
    if (FInPoll || FClosed || InModalAction())
        return;
    const TReentry reentry(FInPoll);
    // A short interval is used once: the first second, or the 150 ms of PollSoon, becomes 20000
    // here, while a value above 1000 is kept.
    ServerInfoTimer->stop();
    if (ServerInfoTimer->interval() <= 1000)
        ServerInfoTimer->setInterval(20000);
    // Started before the work, so that RefreshSessionState can stop it for a stage that needs no
    // poll; the test at the end then finds it inactive and leaves it so.
    ServerInfoTimer->start();
    try {
        // Clears the previous poll's text, so whatever stands there afterwards comes from this
        // one.
        SetCurrentState(QString());
        if (FState.PollState == 0)
            ResetSessionPolling();
        if (FState.PollState >= 1)
            RefreshSessionState();
        // The reading may have closed the window, and a closed window needs no refresh.
        if (FClosed)
            return;
        // Below 3 the rows in view have no session to stand for and are removed; from 3 on they
        // are fetched.
        if (FState.PollState < 3)
            ClearVisibleGrid();
        else
            RefreshVisibleTab();
    } catch (...) {
        SetCurrentState(ExceptionMessage(std::current_exception()));
    }
    // The interval counts from the end of this poll: a call that blocked longer than the interval
    // (a time-out) would otherwise let the next poll run at once and clear its text from the
    // status line before anyone could read it.
    if (!FClosed && ServerInfoTimer->isActive())
        ServerInfoTimer->start();
}

// Clears only the page in view. Messages and settings have no branch and keep what they show.
void TFMain::ClearVisibleGrid()
{
    QWidget* page = pageControl->currentWidget();
    if (page == tsDemands)
        FDemandsTab->ClearDemandGrids(3);
    else if (page == tsDeals)
        FDealsTab->ClearDealsGrid();
    else if (page == tsTraders)
        FTradersTab->ClearTradersGrid();
    else if (page == tsDeposit)
        FDepositsTab->ClearDepositGrid();
}

void TFMain::RefreshVisibleTab()
{
    // Only the page in view costs service calls; the others catch up when they are chosen, since a
    // page change brings the next poll forward.
    QWidget* page = pageControl->currentWidget();
    const int stage = FState.SessionStage;
    if (page == tsDemands) {
        if (IsRunningStage(stage) || (stage == Stage::Admission && Role != 6)) {
            // Read once for both grids and cleared only after all three calls: if one throws, the
            // flag stays set and the next poll loads in full again.
            const bool update = FState.ReloadFlag;
            FDemandsTab->RefreshSaleDemands(update);
            FDemandsTab->RefreshBuyDemands(update);
            FMessageFrame->GetNewMsgCount();
            FState.ReloadFlag = false;
        }
    } else if (page == tsDeals) {
        FDealsTab->RefreshDeals();
        FMessageFrame->GetNewMsgCount();
    } else if (page == tsTraders) {
        FTradersTab->RefreshTraders();
    } else if (page == tsDeposit) {
        FDepositsTab->RefreshDeposits();
    } else if (page == tsMessages) {
        FMessageFrame->GetMessages();
    } else if (page == tsSettings) {
        FSessionControl->GetPeriods();
        if (stage != Stage::Admission)
            FSessionControl->HideAdmissionProgress();
        else if (IsBrokerRole(Role))
            FSessionControl->RefreshAdmissionProgress();
    }
}

void TFMain::UpdateNewInfoTimerTimer()
{
    if (FInReload || FClosed)
        return;
    const TReentry reentry(FInReload);
    UpdateNewInfoTimer->stop();
    if (UpdateNewInfoTimer->interval() <= 1000)
        UpdateNewInfoTimer->setInterval(300000);
    UpdateNewInfoTimer->start();
    // Fetches nothing itself: the next poll that refreshes the demands page sees the flag and
    // reloads in full.
    FState.ReloadFlag = true;
}

void TFMain::PollSoon()
{
    // Restarts a running timer with 150 ms, so several quick page changes end in one poll. A
    // stopped timer stays stopped and only keeps the interval for its next start.
    ServerInfoTimer->setInterval(150);
}

void TFMain::BeginModalAction(TModalKind kind)
{
    // Counted, because one modal action can open inside another; the timers come back with the
    // outermost end.
    ++FModalDepth;
    ServerInfoTimer->stop();
    // A deal sheet leaves the reload timer running, which is why its end does not start it.
    if (kind != TModalKind::DealSheet)
        UpdateNewInfoTimer->stop();
}

void TFMain::EndModalAction(TModalKind kind)
{
    // An end without a begin is ignored. With two actions open the first end takes the depth from
    // 2 to 1 and leaves; the second reaches 0 and goes on.
    if (FModalDepth == 0 || --FModalDepth > 0)
        return;
    // A waiting close goes before the timers: they are not started for a window about to close.
    if (FClosePending) {
        RunPendingClose();
        return;
    }
    if (FClosed)
        return;
    switch (kind) {
    // A dialog may have changed the demands, so the poll runs at once with a full reload and
    // starts its own timer again. The two deal kinds only resume the timers they stopped.
    case TModalKind::Dialog:
        UpdateNewInfoTimer->start();
        FState.ReloadFlag = true;
        ServerInfoTimerTimer();
        break;
    case TModalKind::DealCard:
        ServerInfoTimer->start();
        UpdateNewInfoTimer->start();
        break;
    case TModalKind::DealSheet:
        ServerInfoTimer->start();
        break;
    }
}

void TFMain::BeginDeferredClose()
{
    // Unlike a modal action this stops no timer: the window keeps polling and only a close is held
    // back.
    ++FDeferDepth;
}

void TFMain::EndDeferredClose()
{
    if (FDeferDepth == 0 || --FDeferDepth > 0)
        return;
    if (FClosePending)
        RunPendingClose();
}

void TFMain::RunPendingClose()
{
    // Only once nothing holds it any more; then exactly once.
    if (CloseDeferred())
        return;
    // Cleared before the close, so a later end of an action does not start it a second time.
    FClosePending = false;
    CloseWindow();
}

// --- closing -----------------------------------------------------------------------------------

void TFMain::CloseWindow()
{
    if (FClosed)
        return;
    // Only noted while something holds it: the last EndModalAction or EndDeferredClose runs it
    // then.
    if (CloseDeferred()) {
        FClosePending = true;
        return;
    }
    // A close already asking its question looks at the state again once it is answered.
    if (FInFormClose)
        return;
    // Goes through closeEvent like the user's own close, so FormClose still asks its question
    // unless the state forces the end.
    close();
}

void TFMain::closeEvent(QCloseEvent* event)
{
    // Already agreed and ended: accepted without asking or ending the program again.
    if (FClosed) {
        event->accept();
        return;
    }
    // The question is open in a nested event loop, where a second close can arrive; it is turned
    // down and the open question decides.
    if (FInFormClose) {
        event->ignore();
        return;
    }
    // Starts as false, so a FormClose cut short by an exception counts as a refusal and the window
    // stays.
    bool free = false;
    {
        const TReentry reentry(FInFormClose);
        Guard([&] { free = FormClose(); });
    }
    if (!free) {
        event->ignore();
        return;
    }
    // Set before the timers stop, as handlers and CloseWindow test it; a poll still on its way out
    // does not restart its timer then.
    FClosed = true;
    for (QTimer* t : {SynchroTimer, CurTimer, ServerInfoTimer, UpdateNewInfoTimer})
        t->stop();
    event->accept();
    EndProgram();
}

bool TFMain::FormClose()
{
    // Asked before the question and again after a No. It tells the user why the program ends and
    // answers true when the session is closed or the registration missing; only the closed session
    // also resets the interface on the service.
    const auto forcedEnd = [this] {
        if (FState.SessionStage == Stage::Closed) {
            ResetInterfaceQuietly();
            MessageBox(QStringLiteral("Торговая сессия закрыта. Программа будет завершена!"), InternalName,
                       TMsgKind::Warning, TMsgButtons::Ok);
            return true;
        }
        if (FState.NotRegistered()) {
            MessageBox(QStringLiteral("Вы не зарегистрированы. Программа будет завершена!"), InternalName,
                       TMsgKind::Warning, TMsgButtons::Ok);
            return true;
        }
        return false;
    };
    if (forcedEnd())
        return true;
    // The timers run on behind this box and can change FState, so a No given after the session has
    // closed still ends the program.
    if (MessageBox(QStringLiteral("Завершить программу?"), InternalName, TMsgKind::Question, TMsgButtons::YesNo) ==
        TMsgResult::Yes) {
        ResetInterfaceQuietly();
        return true;
    }
    // The session may have ended while the question was open.
    return forcedEnd();
}

void TFMain::ResetInterfaceQuietly()
{
    try {
        QString errMsg;
        int errCode = 0;
        // Result and error text are dropped on purpose: a refusal here must not hold up the end.
        GetTradeIntf()->ResetInterface(errMsg, errCode);
    } catch (...) {
        // The program ends whatever the service says.
    }
}

void TFMain::EndProgram()
{
    // Listeners hear of it before the quit is requested. SetSessionForTrader comes here too,
    // without the window having been closed.
    emit ProgramEndRequested();
    RequestProgramEnd();
}
