/*
 * Drives the main window through its session readings, clock, timers, modal actions and closing,
 * and checks what it shows and what it asks of others. A typical test scripts the answer to
 * GetSessionTime or GetTime, calls a timer's handler directly, then compares labels, timers,
 * recorded calls and message boxes. The tabs are usually doubles that write their calls into one
 * shared log, so the order across tabs can be checked. The window takes its parts from global
 * factories, so a test that wants the real tabs must switch the factories before it builds the
 * window. The service, the clock and the program's end are also replaced through globals, which
 * the fixture resets once the window is gone.
 */
#include "terminal/main/UMain.h"
#include "terminal/main/UMainTabs.h"
#include "terminal/deals/UDealsTab.h"
#include "terminal/demands/UDemandsTab.h"
#include "terminal/broker/USessionControl.h"
#include "terminal/participants/UDepositsTab.h"
#include "terminal/participants/UTradersTab.h"

#include "clientlib/soap/SoapErrors.h"
#include "platform/Clock.h"
#include "terminal/service/UModule.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TradeServiceDouble.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QThread>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Character 127 separates the fields of a record. The expected requests below spell the same
// character as \x7f.
const QChar Sep(127);

// Builds a service answer: the fields joined by Sep, then the closing mark. STAGE=24 and STOP=1
// become STAGE=24\x7fSTOP=1~b5u@. No field may contain the separator itself.
QString Record(const QStringList& fields)
{
    return fields.join(Sep) + QStringLiteral("~b5u@");
}

// The scripted service, with answers that replace each other per operation, so that a test can
// change what the next reading says between two calls.
class TServiceDouble : public TTradeServiceDouble {
public:
    // Insert replaces an earlier answer, and the answer then serves every later call of that
    // operation. Once set, it also takes precedence over answers queued in the base class with
    // Script or Fail.
    void Set(const QString& operation, const TReply& reply) { FFixed.insert(operation, reply); }
    // Run inside every call, as the network's time would pass.
    std::function<void(const QString& operation)> During;
    void Set(const QString& operation, const QString& response)
    {
        TReply reply;
        reply.Response = response;
        Set(operation, reply);
    }

protected:
    // Operations without a fixed answer go to the base class. For the others the outgoing
    // parameters are filled by name: Response, ErrMsg and ErrCode come from the reply, and the
    // remaining ones are emptied or zeroed so that no old value survives the call.
    bool CallBoolean(const TTradeCall& call) override
    {
        const QString op = QLatin1String(call.Operation);
        if (!FFixed.contains(op))
            return TTradeServiceDouble::CallBoolean(call);
        const TReply reply = Fixed(call);
        for (const TTradeParam& p : call.InOut) {
            const QString name = QLatin1String(p.Name);
            // A parameter is either a string or an integer pointer. If it is not a string,
            // std::get expects the integer and throws for any further type, so a new kind of
            // parameter needs its own branch here.
            if (auto text = std::get_if<QString*>(&p.Var))
                **text = name == QLatin1String("Response") ? reply.Response
                         : name == QLatin1String("ErrMsg") ? reply.ErrMsg
                                                           : QString();
            else
                *std::get<int*>(p.Var) = name == QLatin1String("ErrCode") ? reply.ErrCode : 0;
        }
        return reply.Result;
    }
    double CallDouble(const TTradeCall& call) override
    {
        if (!FFixed.contains(QLatin1String(call.Operation)))
            return TTradeServiceDouble::CallDouble(call);
        return Fixed(call).Time;
    }

private:
    // The common path of both call kinds. The call is recorded first, so a call that ends in an
    // exception is counted too. A call without a request text is recorded with an empty one.
    TReply Fixed(const TTradeCall& call)
    {
        const QString op = QLatin1String(call.Operation);
        Calls.append({op, call.Request ? *call.Request : QString()});
        if (During)
            During(op);
        // Read only after During has run, so the hook may still change the answer to the call in
        // progress. The copy also keeps the reply valid if the table changes.
        const TReply reply = FFixed.value(op);
        if (reply.Error)
            std::rethrow_exception(reply.Error);
        return reply;
    }
    QHash<QString, TReply> FFixed;
};

// What the window asked of its parts, in order.
struct TPartsLog {
    // One list for all the doubles, with the arguments written into the text. A bool appears as 1
    // or 0, so RefreshSaleDemands(1) is a call with update set.
    QStringList Calls;
    // What the session control double answers when the window asks whether periods start by
    // themselves. It is read at each call, so a test can change it with the window already built.
    bool AutoStart = false;
    std::function<void(int)> DuringStartPeriod;
    int Count(const QString& call) const { return int(Calls.count(call)); }
};

// Keeps a reference to the log, which therefore has to outlive the window that owns this double.
// The same holds for the doubles that follow.
class TDemandsDouble : public IDemandsTab {
public:
    explicit TDemandsDouble(TPartsLog& log) : L(log) {}
    void RefreshSaleDemands(bool update) override { L.Calls << QStringLiteral("RefreshSaleDemands(%1)").arg(update); }
    void RefreshBuyDemands(bool update) override { L.Calls << QStringLiteral("RefreshBuyDemands(%1)").arg(update); }
    void ClearDemandGrids(int which) override { L.Calls << QStringLiteral("ClearDemandGrids(%1)").arg(which); }
    void WriteGridHeaders() override { L.Calls << QStringLiteral("WriteGridHeaders"); }
    TPartsLog& L;
};

class TDealsDouble : public IDealsTab {
public:
    explicit TDealsDouble(TPartsLog& log) : L(log) {}
    void RefreshDeals() override { L.Calls << QStringLiteral("RefreshDeals"); }
    void ClearDealsGrid() override { L.Calls << QStringLiteral("ClearDealsGrid"); }
    void FillDealsSumCurrencies() override { L.Calls << QStringLiteral("FillDealsSumCurrencies"); }
    TPartsLog& L;
};

class TTradersDouble : public ITradersTab {
public:
    explicit TTradersDouble(TPartsLog& log) : L(log) {}
    void RefreshTraders() override { L.Calls << QStringLiteral("RefreshTraders"); }
    void ClearTradersGrid() override { L.Calls << QStringLiteral("ClearTradersGrid"); }
    TPartsLog& L;
};

class TDepositsDouble : public IDepositsTab {
public:
    explicit TDepositsDouble(TPartsLog& log) : L(log) {}
    void RefreshDeposits() override { L.Calls << QStringLiteral("RefreshDeposits"); }
    void ClearDepositGrid() override { L.Calls << QStringLiteral("ClearDepositGrid"); }
    TPartsLog& L;
};

class TMessageDouble : public IMessageFrame {
public:
    // The widget is created as a child of the owner page, so Qt's parent deletes it and this class
    // holds only a plain pointer. The arguments are kept so that a test can check what the window
    // handed over.
    TMessageDouble(TPartsLog& log, const TMessageFrameArgs& args) : L(log), Args(args), FWidget(new QWidget(args.Owner))
    {
        FWidget->setObjectName(QStringLiteral("FMessage"));
    }
    QWidget* Widget() override { return FWidget; }
    void GetAllTradersMsg() override { L.Calls << QStringLiteral("GetAllTradersMsg"); }
    void GetTemplates() override { L.Calls << QStringLiteral("GetTemplates"); }
    void AddMyself(int traderId) override { L.Calls << QStringLiteral("AddMyself(%1)").arg(traderId); }
    void GetMessages() override { L.Calls << QStringLiteral("GetMessages"); }
    void GetNewMsgCount() override { L.Calls << QStringLiteral("GetNewMsgCount"); }
    TPartsLog& L;
    TMessageFrameArgs Args;
    QWidget* FWidget;
};

class TSessionControlDouble : public ISessionControl {
public:
    explicit TSessionControlDouble(TPartsLog& log) : L(log) {}
    void GetPeriods() override { L.Calls << QStringLiteral("GetPeriods"); }
    void RefreshAdmissionProgress() override { L.Calls << QStringLiteral("RefreshAdmissionProgress"); }
    void HideAdmissionProgress() override { L.Calls << QStringLiteral("HideAdmissionProgress"); }
    bool AutoStartPeriods() const override { return L.AutoStart; }
    // The call is logged before the hook runs, so a nested clock tick inside the hook finds the
    // first start already counted.
    void StartPeriod(int item) override
    {
        L.Calls << QStringLiteral("StartPeriod(%1)").arg(item);
        if (L.DuringStartPeriod)
            L.DuringStartPeriod(item);
    }
    // Formats with default settings and not with LocalFormatSettings, so the logged text does not
    // depend on the locale the fixture installs. In this format nn stands for the minutes, giving
    // for example 10:00:00.
    void ShowStartTime(TDateTime t) override
    {
        L.Calls << QStringLiteral("ShowStartTime(%1)").arg(FormatDateTime(QStringLiteral("hh:nn:ss"), t, TFormatSettings()));
    }
    void PreselectActivePeriod(int stage) override { L.Calls << QStringLiteral("PreselectActivePeriod(%1)").arg(stage); }
    void ShowExposureTimes(const QString& buy, const QString& sale) override
    {
        L.Calls << QStringLiteral("ShowExposureTimes(%1,%2)").arg(buy, sale);
    }
    void SetAdmissionEnabled(bool enabled) override { L.Calls << QStringLiteral("SetAdmissionEnabled(%1)").arg(enabled); }
    void ShowControlDeposit(bool checked) override { L.Calls << QStringLiteral("ShowControlDeposit(%1)").arg(checked); }
    TPartsLog& L;
};

// Builds the window around doubles and gives each test control of the service, the clock and the
// message boxes. Tests call the timers' handlers themselves, and only the few that check real
// delays run the event loop for longer.
class MainWindowTest : public testing::Test {
protected:
    // Everything the window picks up from globals must be in place before MakeMain: the role, the
    // session, the service, the clock and the factories. Nothing here creates the window, since
    // each test chooses its role.
    void SetUp() override
    {
        InternalName = QStringLiteral("Kestrona");
        Role = 5;
        CurrentSectionId = 1;
        CurrentSessionId = 12;
        LabelsTable.clear();
        AllDealsSubscription = true;
        FSavedLocal = LocalFormatSettings;
        // A Russian locale makes dates such as 05.03.2024 readable on any computer the tests run
        // on.
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        Service = std::make_shared<TServiceDouble>();
        SetTradeIntf(Service);
        // Counts the requests to end the program, so a test can see that there was exactly one
        // while the test program keeps running.
        SetProgramEndHandler([this] { ++EndRequests; });
        LocalNow = QDateTime(QDate(2024, 3, 5), QTime(9, 0, 0));
        // The lambda reads LocalNow at each call, so moving that field forward moves the
        // computer's clock for the window at once.
        SetClockSource([this] { return LocalNow; });
        TMainTabFactories& f = MainTabFactories();
        // Each factory makes a new double for each window but always passes the same Log. Tests
        // that build several windows in a loop must clear the log or count from a known point.
        f.Demands = [this](IMainHost&) { return std::make_unique<TDemandsDouble>(Log); };
        f.Deals = [this](IMainHost&) { return std::make_unique<TDealsDouble>(Log); };
        f.Traders = [this](IMainHost&) { return std::make_unique<TTradersDouble>(Log); };
        f.Deposits = [this](IMainHost&) { return std::make_unique<TDepositsDouble>(Log); };
        f.Messages = [this](IMainHost&, const TMessageFrameArgs& a) { return std::make_unique<TMessageDouble>(Log, a); };
        f.SessionControl = [this](IMainHost&) { return std::make_unique<TSessionControlDouble>(Log); };
    }

    // The window is destroyed first, because it may still use the service, the clock and the tabs.
    // The clock and program end handlers capture this fixture, so they must be removed before it
    // goes. The globals then return to fixed values, except for the format settings, which are
    // restored from the saved copy.
    void TearDown() override
    {
        Main.reset();
        MainTabFactories() = TMainTabFactories();
        SetClockSource({});
        SetProgramEndHandler({});
        SetTradeIntf(nullptr);
        LocalFormatSettings = FSavedLocal;
        CurrentSessionId = -1;
        CurrentSectionId = 1;
        LabelsTable.clear();
        ClientsTable.clear();
        BranchesTable.clear();
        AllDealsSubscription = false;
        Role = 0;
    }

    // The feature tabs themselves, whose controls stand on the window's pages (the chat frame
    // stays a double).
    void UseFeatureTabs()
    {
        // Takes effect for windows built afterwards, so call it before MakeMain or ShowMain. The
        // Messages factory is deliberately left alone, which is why tests can still cast the
        // message frame to its double.
        MainTabFactories().Demands = MakeDemandsTab;
        MainTabFactories().Deals = MakeDealsTab;
        MainTabFactories().Traders = MakeTradersTab;
        MainTabFactories().Deposits = MakeDepositsTab;
        MainTabFactories().SessionControl = MakeSessionControl;
    }
    // Searches the window by object name and type, and gives null when nothing matches. Callers
    // that use the result directly therefore rely on the control's name staying the same.
    template <class T>
    T* Child(const char* name) const
    {
        return Main->findChild<T*>(QLatin1String(name));
    }

    // Role is set before the window is built. The old window is released first, because assigning
    // straight from make_unique would build the new window while the old one still existed. The
    // window is not shown, which is enough for tests of the handlers alone.
    TFMain& MakeMain(int role)
    {
        Role = role;
        Main.reset();
        Main = std::make_unique<TFMain>();
        Main->SetTraderID(77);
        return *Main;
    }

    // The window shown at a size where nothing is squeezed.
    TFMain& ShowMain(int role)
    {
        TFMain& m = MakeMain(role);
        m.setWindowState(Qt::WindowNoState);
        m.resize(1280, 800);
        m.show();
        // Lets the pending show and layout events run, so sizes and visibility are final when the
        // test reads them.
        QCoreApplication::processEvents();
        return m;
    }

    // What every reading says from now on.
    void ScriptSession(const QStringList& fields) { Service->Set(QStringLiteral("GetSessionTime"), Record(fields)); }
    // A fault reported by the service reaches the caller as ERemotableException. This differs from
    // a refusal, where the call returns normally, and from ESOAPHTTPException, which tests use for
    // a failed transport.
    void ScriptFault(const QString& text)
    {
        TTradeServiceDouble::TReply fault;
        fault.Error = std::make_exception_ptr(ERemotableException(text));
        Service->Set(QStringLiteral("GetSessionTime"), fault);
    }
    // A refusal returns false with a text in ErrMsg and throws nothing.
    void ScriptRefusal(const QString& errMsg)
    {
        TTradeServiceDouble::TReply refused;
        refused.Result = false;
        refused.ErrMsg = errMsg;
        Service->Set(QStringLiteral("GetSessionTime"), refused);
    }

    // Counts since the list of calls was last cleared, including calls made by earlier windows of
    // the same test.
    int CallCount(const QString& operation) const { return int(Service->Operations().count(operation)); }

    // Sets the exchange's time on 5 March 2024, the day on which LocalNow starts, and reads it at
    // once through the timer's handler. Main must exist. From then on, moving LocalNow forward
    // moves the shown exchange time by the same amount.
    void SetExchangeClock(const QTime& serverTime)
    {
        TTradeServiceDouble::TReply time;
        time.Time = EncodeDate(2024, 3, 5) + EncodeTime(serverTime.hour(), serverTime.minute(), serverTime.second(), 0);
        Service->Set(QStringLiteral("GetTime"), time);
        Main->SynchroTimerTimer();
    }

    std::shared_ptr<TServiceDouble> Service;
    TRecordingMessageBoxes Boxes;
    TPartsLog Log;
    int EndRequests = 0;
    // The computer's time as the window sees it. It stands still unless a test moves it.
    QDateTime LocalNow;
    // Declared after Service, Boxes and Log, so it is destroyed before them even without TearDown.
    std::unique_ptr<TFMain> Main;

private:
    TFormatSettings FSavedLocal;
};

// --- layout ----------------------------------------------------------------------------------

TEST_F(MainWindowTest, WindowResource)
{
    UseFeatureTabs();
    TFMain& m = MakeMain(5);
    EXPECT_EQ(m.minimumSize(), QSize(1024, 720));
    EXPECT_TRUE(m.windowState() & Qt::WindowMaximized);
    ASSERT_EQ(m.pageControl->count(), 6);
    const QStringList captions{QStringLiteral("    Торги     "), QStringLiteral("   Сделки    "), QStringLiteral("Трейдеры"),
                               QStringLiteral("Задаток"),        QStringLiteral("Сообщения"),     QStringLiteral("Настройки")};
    const QList<QWidget*> pages{m.tsDemands, m.tsDeals, m.tsTraders, m.tsDeposit, m.tsMessages, m.tsSettings};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m.pageControl->tabText(i), captions[i]);
        EXPECT_EQ(m.pageControl->widget(i), pages[i]);
    }
    EXPECT_LE(m.spnlHeader->maximumHeight(), 100);
    for (const char* name : {"lbExchangeDate", "lbExchangeTime", "lbSessionStartTime", "lbSessionState", "lbRemaindText",
                             "lbRemaindTime", "lbExpoBuyText", "lbExpoBuyTime", "lbExpoSaleText", "lbExpoSaleTime"})
        EXPECT_NE(m.spnlHeader->findChild<QLabel*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(m.findChild<QFrame*>(QStringLiteral("pnlSessionControl"))->parentWidget(), m.spnlHeader);
    EXPECT_NE(m.pageControl->findChild<QTableWidget*>(QStringLiteral("sgSaleDemands")), nullptr);
    EXPECT_TRUE(Child<QFrame>("spnlSale")->isAncestorOf(Child<QTableWidget>("sgSaleDemands")));
    // Plain text keeps Qt from treating a message that happens to contain tags as markup. The
    // status line shows texts that come from the service.
    EXPECT_EQ(m.lbCurrentState->textFormat(), Qt::PlainText);
    EXPECT_EQ(m.SynchroTimer->interval(), 1000);
    EXPECT_TRUE(m.SynchroTimer->isActive());
    EXPECT_EQ(m.ServerInfoTimer->interval(), 1000);
    // The poll is off in a new window and runs only after StartSessionPoll or a reading, while the
    // server time and reload timers are running from the start.
    EXPECT_FALSE(m.ServerInfoTimer->isActive());
    EXPECT_TRUE(m.UpdateNewInfoTimer->isActive());
    // 300000 ms is five minutes, against one second for the server time.
    EXPECT_EQ(m.UpdateNewInfoTimer->interval(), 300000);
    EXPECT_FALSE(m.CurTimer->isActive());

    // The chat frame fills the messages tab and keeps the interface it was given.
    auto& chat = static_cast<TMessageDouble&>(m.MessageFrame());
    // The double can be reached here because UseFeatureTabs leaves the chat factory as the fixture
    // set it.
    EXPECT_EQ(chat.Args.Owner, m.tsMessages);
    EXPECT_EQ(chat.Args.Role, 5);
    EXPECT_EQ(chat.Args.TradeIntf, Service);
    EXPECT_EQ(chat.Args.SoftwareID, QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}"));
    EXPECT_EQ(chat.Args.TabCaption, QStringLiteral("Сообщения"));
    EXPECT_EQ(chat.Widget()->parentWidget(), m.tsMessages);
}

// Builds a shown window for each pair of role and subscription, and compares the visible tabs, the
// header, the page size and the first calls to the parts. Demands, deposit and messages are
// visible in every case, and the demands tab is the current one.
TEST_F(MainWindowTest, RoleLayout)
{
    // One row per case. Role 5, for example, sees the deals but neither traders nor settings, has
    // no session control bar, pages deals by 50 and adds itself to the chat. Roles 3 and 4 see all
    // the tabs, page by 200 and load the traders and templates instead.
    struct {
        int Role;
        bool Subscription;
        bool Deals, Traders, Settings, ControlBar, DepositControl, SidePanels, OwnAllEnabled, DealSheet, DealsSelf;
        int PageSize;
        const char* Chat;
    } const cases[] = {
        {3, true, true, true, true, true, true, false, false, false, false, 200, "GetAllTradersMsg,GetTemplates"},
        {4, true, true, true, true, true, true, false, false, false, false, 200, "GetAllTradersMsg,GetTemplates"},
        {5, true, true, false, false, false, false, true, true, true, true, 50, "AddMyself(77)"},
        {6, true, true, false, false, false, false, true, true, true, true, 50, "AddMyself(77)"},
        {10, true, true, true, false, false, false, false, false, false, false, 200, "AddMyself(77)"},
        {2, true, false, false, false, false, false, false, false, false, false, 50, "AddMyself(77)"},
        {6, false, true, false, false, false, false, true, true, true, true, 50, "AddMyself(77)"},
        {4, false, true, true, true, true, true, false, false, false, false, 200, "GetAllTradersMsg,GetTemplates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "role " << c.Role << " subscription " << c.Subscription);
        AllDealsSubscription = c.Subscription;
        Log.Calls.clear();
        TFMain& m = ShowMain(c.Role);
        QTabWidget* tabs = m.pageControl;
        EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(m.tsDemands)));
        EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(m.tsDeposit)));
        EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(m.tsMessages)));
        EXPECT_EQ(tabs->isTabVisible(tabs->indexOf(m.tsDeals)), c.Deals);
        EXPECT_EQ(tabs->isTabVisible(tabs->indexOf(m.tsTraders)), c.Traders);
        EXPECT_EQ(tabs->isTabVisible(tabs->indexOf(m.tsSettings)), c.Settings);
        EXPECT_EQ(tabs->currentWidget(), m.tsDemands);
        EXPECT_EQ(m.pnlSessionControl->isVisible(), c.ControlBar);
        // The header may be 100 or higher only when it has to hold the session control bar, so the
        // two conditions must always be opposites.
        EXPECT_EQ(m.spnlHeader->maximumHeight() < 100, !c.ControlBar);
        EXPECT_EQ(m.DealsPageSize(), c.PageSize);
        const QStringList chat = QString::fromLatin1(c.Chat).split(QLatin1Char(','));
        // Only the chat's start-up calls are kept, because the log also holds calls to the other
        // parts. Their order stays as it was made, and this matters for roles 3 and 4, which make
        // two.
        QStringList chatCalls;
        for (const QString& call : Log.Calls)
            if (call.startsWith(QLatin1String("GetAllTraders")) || call.startsWith(QLatin1String("GetTemplates")) ||
                call.startsWith(QLatin1String("AddMyself")))
                chatCalls << call;
        EXPECT_EQ(chatCalls, chat);
        // The captions and the currency list are prepared before anything else is asked of the
        // parts, so these two must open the log.
        EXPECT_EQ(Log.Calls.mid(0, 2), (QStringList{QStringLiteral("WriteGridHeaders"), QStringLiteral("FillDealsSumCurrencies")}));
        // Laying the window out is no tab change of the user's.
        EXPECT_EQ(m.ServerInfoTimer->interval(), 1000);
    }
}

// The same cases on the feature tabs' own controls.
TEST_F(MainWindowTest, RoleLayoutOfTheFeatureTabs)
{
    UseFeatureTabs();
    struct {
        int Role;
        bool Subscription;
        bool DepositControl, SidePanels, OwnAllEnabled, DealSheet, DealsSelf;
    } const cases[] = {
        {3, true, true, false, false, false, false},   {4, true, true, false, false, false, false},
        {5, true, false, true, true, true, true},      {6, true, false, true, true, true, true},
        {10, true, false, false, false, false, false}, {2, true, false, false, false, false, false},
        {6, false, false, true, true, true, true},     {4, false, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "role " << c.Role << " subscription " << c.Subscription);
        AllDealsSubscription = c.Subscription;
        ShowMain(c.Role);
        // The deposit page is not the current tab, so nothing on it counts as visible. isHidden
        // reads the control's own flag and works there, while the side panels below stand on the
        // current tab and can be checked with isVisible.
        EXPECT_EQ(Child<QFrame>("pnlDepositDataRight")->isHidden(), !c.DepositControl);
        EXPECT_EQ(Child<QFrame>("pnlSaleRight")->isVisible(), c.SidePanels);
        EXPECT_EQ(Child<QFrame>("pnlBuyRight")->isVisible(), c.SidePanels);
        // These switches stay in place for every role and are only enabled or disabled, unlike the
        // side panels, which disappear.
        for (const char* name : {"rbSaleAll", "rbSaleSelf", "rbBuyAll", "rbBuySelf", "cbBuyCrossForSale"})
            EXPECT_EQ(Child<QWidget>(name)->isEnabled(), c.OwnAllEnabled) << name;
        // Without the side panels the refresh button must be as wide as the filter button.
        if (!c.SidePanels) {
            EXPECT_EQ(Child<QPushButton>("btnSaleRefresh")->width(), Child<QPushButton>("btnSaleFilter")->width());
            EXPECT_EQ(Child<QPushButton>("btnBuyRefresh")->width(), Child<QPushButton>("btnBuyFilter")->width());
        }
        EXPECT_EQ(Child<QPushButton>("btnCreateDealList")->isHidden(), !c.DealSheet);
        EXPECT_EQ(Child<QRadioButton>("rbDealsSelf")->isChecked(), c.DealsSelf);
        EXPECT_EQ(Child<QRadioButton>("rbDealsAll")->isChecked(), !c.DealsSelf);
        // The choice between all deals and one's own is offered only with the subscription. The
        // checked state above is set even when the buttons are hidden, as the case of role 6
        // without subscription shows.
        EXPECT_EQ(Child<QRadioButton>("rbDealsAll")->isHidden(), !c.Subscription);
        EXPECT_EQ(Child<QRadioButton>("rbDealsSelf")->isHidden(), !c.Subscription);
    }
}

// The captions are ordinary items in row 0, not Qt's own header. A cell without an item gives an
// empty string, so the row always has as many entries as the grid has columns.
QStringList HeaderRow(const QTableWidget* grid)
{
    QStringList row;
    for (int c = 0; c < grid->columnCount(); ++c)
        row << (grid->item(0, c) ? grid->item(0, c)->text() : QString());
    return row;
}

// Two goods groups are loaded, and the captions must come from the first one only. Its four labels
// fill columns 2 to 5, and the remaining captions are fixed.
TEST_F(MainWindowTest, GridHeadersTakeTheFirstGoodsGroup)
{
    LabelsTable = {{QStringLiteral("7"), QStringLiteral("Наименование"), QStringLiteral("ГОСТ"), QStringLiteral("Размер"),
                    QStringLiteral("Марка")},
                   {QStringLiteral("8"), QStringLiteral("Порода"), QStringLiteral("Сорт"), QStringLiteral("Длина"),
                    QStringLiteral("Диаметр")}};
    UseFeatureTabs();
    TFMain& m = ShowMain(4);
    const QStringList demands{QStringLiteral("№"),          QStringLiteral("Пр."),          QStringLiteral("Наименование"),
                              QStringLiteral("ГОСТ"),       QStringLiteral("Размер"),       QStringLiteral("Марка"),
                              QStringLiteral("Количество"), QStringLiteral("Цена без НДС"), QStringLiteral("НДС"),
                              QStringLiteral("Стоимость (с уч. НДС)"), QStringLiteral("Валюта"), QStringLiteral("Время")};
    EXPECT_EQ(HeaderRow(Child<QTableWidget>("sgSaleDemands")), demands);
    EXPECT_EQ(HeaderRow(Child<QTableWidget>("sgBuyDemands")), demands);
    // The deals grid shares all its captions with the demands except column 1.
    QStringList deals = demands;
    deals[1] = QStringLiteral("Код сделки");
    EXPECT_EQ(HeaderRow(Child<QTableWidget>("sgDeals")), deals);
    EXPECT_EQ(HeaderRow(Child<QTableWidget>("sgTraders")),
              (QStringList{QStringLiteral("№"), QStringLiteral("Регистрационное имя"), QStringLiteral("Участник")}));
    EXPECT_EQ(HeaderRow(Child<QTableWidget>("sgDeposit")),
              (QStringList{QStringLiteral("№"), QStringLiteral("Участник"), QStringLiteral("Клиент"),
                           QStringLiteral("Свободный задаток"), QStringLiteral("Текущий заблокированный задаток"),
                           QStringLiteral("Текущий свободный задаток"), QStringLiteral("Валюта"),
                           QStringLiteral("Макс. задаток"), QStringLiteral("Контроль задатка")}));
    QTableWidget* const periods = Child<QTableWidget>("sgSessionPeriods");
    EXPECT_EQ(HeaderRow(periods), (QStringList{QStringLiteral("Период"), QStringLiteral("Продолжительность")}));
    // The settings page has to be the current tab and laid out before its viewport width can be
    // trusted.
    m.pageControl->setCurrentWidget(m.tsSettings);
    QCoreApplication::processEvents();
    EXPECT_EQ(periods->columnWidth(1), 125);
    // The second column keeps its 125 pixels and the first takes the rest. A viewport 400 pixels
    // wide would give 275.
    EXPECT_EQ(periods->columnWidth(0), periods->viewport()->width() - 125);
    // Data start at row 1; an empty grid has one empty data row.
    EXPECT_EQ(Child<QTableWidget>("sgSaleDemands")->rowCount(), 2);
}

// With no labels loaded the four group columns remain, but with empty captions, so Количество is
// still found in column 6.
TEST_F(MainWindowTest, GridHeadersWithoutLabelsLeaveTheGroupCaptionsEmpty)
{
    UseFeatureTabs();
    ShowMain(5);
    const QStringList row = HeaderRow(Child<QTableWidget>("sgDeals"));
    EXPECT_EQ(row.mid(0, 2), (QStringList{QStringLiteral("№"), QStringLiteral("Код сделки")}));
    EXPECT_EQ(row.mid(2, 4), QStringList(4));
    EXPECT_EQ(row[6], QStringLiteral("Количество"));
}

TEST_F(MainWindowTest, SaleHalfTakesHalfOfTheDemandsTab)
{
    UseFeatureTabs();
    TFMain& m = ShowMain(5);
    // The size is changed after the window is shown, so this checks that the split follows a
    // resize and not only the first layout.
    m.resize(1300, 901);
    QCoreApplication::processEvents();
    // Integer division rounds down: a page 801 pixels high would give the sale half 400.
    EXPECT_EQ(Child<QFrame>("spnlSale")->height(), m.tsDemands->contentsRect().height() / 2);
}

// --- binding and reading the session ---------------------------------------------------------

TEST_F(MainWindowTest, BindingTheTraderToTheSession)
{
    TFMain& m = MakeMain(5);
    // An empty response is enough, since binding only needs the call to succeed.
    Service->Script(QStringLiteral("SetSessionForTrader"), QString());
    EXPECT_TRUE(m.SetSessionForTrader());
    EXPECT_EQ(Service->LastRequest(QStringLiteral("SetSessionForTrader")), QStringLiteral("ID_SECTION=1\x7fID_SESSION=12~b5u@"));
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
    EXPECT_EQ(EndRequests, 0);
}

// Three ways to fail: a refusal, a fault from the service and a failed transport. Each must return
// false, show one error box with the reason in it, and ask once for the program's end.
TEST_F(MainWindowTest, BindingFailuresEndTheProgram)
{
    TTradeServiceDouble::TReply refused;
    refused.Result = false;
    refused.ErrMsg = QStringLiteral("Сессия закрыта");
    struct {
        TTradeServiceDouble::TReply Reply;
        const char* Reason;
    } const cases[] = {
        {refused, "Сессия закрыта"},
        {{false, 0, {}, {}, 0, 0, 0, {}, 0, std::make_exception_ptr(ERemotableException(QStringLiteral("Нет доступа")))},
         "Нет доступа"},
        {{false, 0, {}, {}, 0, 0, 0, {}, 0,
          std::make_exception_ptr(ESOAPHTTPException(QStringLiteral("The operation timed out"), 12002))},
         "The operation timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        Boxes.Clear();
        EndRequests = 0;
        // A fresh service for each case, installed before the window is built, so neither the
        // window nor the script carries anything over from the case before.
        Service = std::make_shared<TServiceDouble>();
        SetTradeIntf(Service);
        Service->Script(QStringLiteral("SetSessionForTrader"), c.Reply);
        TFMain& m = MakeMain(5);
        EXPECT_FALSE(m.SetSessionForTrader());
        ASSERT_EQ(Boxes.Boxes().size(), 1);
        EXPECT_EQ(Boxes.Boxes()[0].Text, QStringLiteral("Не удалось подключиться к сессии.\r\nПричина: ") +
                                             QString::fromUtf8(c.Reason) + QStringLiteral("\r\nПрограмма будет завершена!"));
        EXPECT_EQ(Boxes.Boxes()[0].Caption, QStringLiteral("Kestrona"));
        EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Error);
        EXPECT_EQ(EndRequests, 1);
    }
}

// An identifier of -1 means that nothing is chosen. The window then names the missing choice in
// the status line and sends no request.
TEST_F(MainWindowTest, NoSectionOrSessionNoRequest)
{
    TFMain& m = MakeMain(5);
    CurrentSessionId = -1;
    EXPECT_FALSE(m.SetSessionForTrader());
    EXPECT_EQ(m.CurrentState(), QStringLiteral("Не выбрана сессия"));
    m.RefreshSessionState();
    EXPECT_EQ(m.CurrentState(), QStringLiteral("Не выбрана сессия"));
    // Now both are missing, and the text names the section: the section is checked before the
    // session.
    CurrentSectionId = -1;
    m.RefreshSessionState();
    EXPECT_EQ(m.CurrentState(), QStringLiteral("Не выбрана секция"));
    EXPECT_TRUE(Service->Calls.isEmpty());
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
}

// The exact order of the calls is compared. Role 5 loads eleven answers, including its clients,
// branches and subscriptions, while role 4 loads three lists and then asks the session control for
// its periods.
TEST_F(MainWindowTest, ReferenceListsByRole)
{
    MakeMain(5).LoadReferenceLists();
    EXPECT_EQ(Service->Operations(),
              (QStringList{QStringLiteral("GetLabels"), QStringLiteral("GetCurrenciesList"), QStringLiteral("GetFinanceSources"),
                           QStringLiteral("GetServiceSettings"), QStringLiteral("GetConditionValues"),
                           QStringLiteral("GetDomain"), QStringLiteral("GetDomain"), QStringLiteral("GetClientsList"),
                           QStringLiteral("GetBranchesList"), QStringLiteral("IsGovernmentBudgetBuyer"),
                           QStringLiteral("GetActiveSubscriptions")}));
    EXPECT_EQ(Log.Count(QStringLiteral("GetPeriods")), 0);

    // Clears the service's calls only. The parts' log may stay, as it held no GetPeriods until
    // now.
    Service->Calls.clear();
    MakeMain(4).LoadReferenceLists();
    EXPECT_EQ(Service->Operations(), (QStringList{QStringLiteral("GetLabels"), QStringLiteral("GetCurrenciesList"),
                                                  QStringLiteral("GetFinanceSources")}));
    EXPECT_EQ(Log.Count(QStringLiteral("GetPeriods")), 1);
}

// One full reading is followed from the answer to the labels. The period is stopped, one exposure
// time is set and the other is zero, so both branches of each display are seen.
TEST_F(MainWindowTest, ReadingShowsTheStageAndItsTimes)
{
    TFMain& m = MakeMain(5);
    ScriptSession({QStringLiteral("STAGE=24"), QStringLiteral("START_TIME=05.03.2024 9:30:00"), QStringLiteral("STOP=1"),
                   QStringLiteral("ID_STATE=4"), QStringLiteral("TIME_END=05.03.2024 12:00:00"),
                   QStringLiteral("TIME_OST=05.03.2024 0:42:10"), QStringLiteral("EXPOSURE_TIME_BUY=30.12.1899 0:10:00"),
                   QStringLiteral("EXPOSURE_TIME_SALE=0")});
    m.ServerInfoTimerTimer();

    EXPECT_EQ(Service->LastRequest(QStringLiteral("GetSessionTime")), QStringLiteral("ID_SECTION=1\x7fID_SESSION=12~b5u@"));
    // 3 is the state after a successful reading. A window whose first reading failed stays at 1,
    // as a later test shows.
    EXPECT_EQ(m.State().PollState, 3);
    EXPECT_EQ(m.lbSessionState->text(), QStringLiteral("ПЕРИОД ТОРГОВ (ЗАВЕРШЕН)"));
    EXPECT_EQ(m.lbSessionState->toolTip(),
              QStringLiteral("Продавцы: активация/подача/корректировка/снятие заявок.\r\n"
                             "Покупатели: активация/подача/корректировка/снятие заявок, заключение сделок."));
    EXPECT_EQ(m.lbRemaindText->text(), QStringLiteral("До окончания периода"));
    EXPECT_FALSE(m.lbRemaindText->isHidden());
    EXPECT_FALSE(m.lbRemaindTime->isHidden());
    EXPECT_EQ(m.lbSessionStartTime->text(), QStringLiteral("09:30:00"));
    // The buyers' exposure of ten minutes is shown. The sellers' time is 0, so its label is set to
    // 00:00:00 but hidden together with its caption.
    EXPECT_EQ(m.lbExpoBuyTime->text(), QStringLiteral("00:10:00"));
    EXPECT_FALSE(m.lbExpoBuyText->isHidden());
    EXPECT_EQ(m.lbExpoSaleTime->text(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(m.lbExpoSaleText->isHidden());
    EXPECT_TRUE(m.lbExpoSaleTime->isHidden());
    EXPECT_EQ(m.State().RemainingTimeText, QStringLiteral("00:42:10"));

    // A stopped period shows what the service counted instead of counting itself.
    SetExchangeClock(QTime(10, 0, 0));
    EXPECT_EQ(m.lbExchangeTime->text(), QStringLiteral("10:00:00"));
    EXPECT_EQ(m.lbExchangeDate->text(), QStringLiteral("05.03.2024"));
    // Five seconds on the computer's clock move the exchange's time from 10:00:00 to 10:00:05
    // without asking the service again.
    LocalNow = LocalNow.addSecs(5);
    m.CurTimerTimer();
    EXPECT_EQ(m.lbExchangeTime->text(), QStringLiteral("10:00:05"));
    // Counting to the end at 12:00:00 would show 01:59:55. The 42 minutes from TIME_OST prove that
    // the service's own figure is used.
    EXPECT_EQ(m.lbRemaindTime->text(), QStringLiteral("00:42:10"));

    // A stage without a countdown leaves its caption and hides it.
    ScriptSession({QStringLiteral("STAGE=25")});
    m.RefreshSessionState();
    EXPECT_EQ(m.lbSessionState->text(), QStringLiteral("ПЕРИОД ЗАКРЫТИЯ"));
    EXPECT_TRUE(m.lbRemaindText->isHidden());
    EXPECT_EQ(m.lbRemaindText->text(), QStringLiteral("До окончания периода"));
    ScriptSession({QStringLiteral("STAGE=99")});
    m.RefreshSessionState();
    // An unknown stage clears the caption instead of keeping the previous one, and its hint falls
    // back to viewing only.
    EXPECT_EQ(m.lbSessionState->text(), QString());
    EXPECT_EQ(m.lbSessionState->toolTip(), QStringLiteral("Продавцы, покупатели: только просмотр информации о сделках."));
}

// Reads one stage after another in the same window. The server time timer is off in stages 30, 25
// and 0 and on in the others, so the sequence checks switching in both directions, while the poll
// goes on throughout.
TEST_F(MainWindowTest, TimersFollowTheStage)
{
    TFMain& m = MakeMain(5);
    m.StartSessionPoll();
    struct {
        int Stage;
        bool ServerTime, Poll;
    } const steps[] = {{30, false, true}, {24, true, true}, {25, false, true}, {15, true, true}, {28, true, true},
                       {31, true, true}, {0, false, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Stage);
        ScriptSession({QStringLiteral("STAGE=%1").arg(s.Stage)});
        m.ServerInfoTimerTimer();
        EXPECT_EQ(m.SynchroTimer->isActive(), s.ServerTime);
        EXPECT_EQ(m.ServerInfoTimer->isActive(), s.Poll);
        // The poll's handler leaves the regular interval of 20 seconds, whatever the stage.
        EXPECT_EQ(m.ServerInfoTimer->interval(), 20000);
    }
    // The reading switches on a poll that is off, as after a broker's action.
    m.ServerInfoTimer->stop();
    ScriptSession({QStringLiteral("STAGE=24")});
    m.RefreshSessionState();
    EXPECT_TRUE(m.ServerInfoTimer->isActive());
    EXPECT_EQ(EndRequests, 0);
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
}

// A fault from the service goes to the status line and slows the server time timer from one second
// to five minutes. A transport failure is not caught in the handler and leaves it as an exception.
TEST_F(MainWindowTest, ServerTimeTimer)
{
    TFMain& m = MakeMain(5);
    TTradeServiceDouble::TReply fault;
    fault.Error = std::make_exception_ptr(ERemotableException(QStringLiteral("Время недоступно")));
    Service->Set(QStringLiteral("GetTime"), fault);
    m.SynchroTimerTimer();
    EXPECT_EQ(m.CurrentState(), QStringLiteral("Время недоступно"));
    EXPECT_EQ(m.SynchroTimer->interval(), 300000);
    EXPECT_FALSE(m.CurTimer->isActive());
    // The clock does nothing until the exchange's time has been read.
    m.CurTimerTimer();
    EXPECT_EQ(m.lbExchangeTime->text(), QStringLiteral("00:00:00"));

    // A successful reading sets the displayed time and starts the one-second clock, which the
    // failed reading had left off.
    SetExchangeClock(QTime(9, 5, 7));
    EXPECT_EQ(m.lbExchangeTime->text(), QStringLiteral("09:05:07"));
    EXPECT_TRUE(m.CurTimer->isActive());
    EXPECT_EQ(m.CurTimer->interval(), 1000);

    // Other failures reach the default error box through the timer's guard.
    fault.Error = std::make_exception_ptr(ESOAPHTTPException(QStringLiteral("The operation timed out"), 12002));
    Service->Set(QStringLiteral("GetTime"), fault);
    EXPECT_THROW(m.SynchroTimerTimer(), ESOAPHTTPException);
}

// The handler only marks that a reload is due. The flag is then used by the next poll that
// refreshes the demands.
TEST_F(MainWindowTest, ReloadTimerSetsTheReloadFlag)
{
    TFMain& m = MakeMain(5);
    m.State().ReloadFlag = false;
    m.UpdateNewInfoTimerTimer();
    EXPECT_TRUE(m.State().ReloadFlag);
    EXPECT_TRUE(m.UpdateNewInfoTimer->isActive());
    EXPECT_EQ(m.UpdateNewInfoTimer->interval(), 300000);
}

// For a broker, one reading also sets the controls of the session bar. The test checks both the
// values and the order of the calls.
TEST_F(MainWindowTest, BrokersReadingSetsTheSessionControl)
{
    TFMain& m = MakeMain(4);
    // EXPOSURE_TIME_SALE is absent on purpose: the log must then show 00:00:00 for it next to the
    // buyers' ten minutes.
    ScriptSession({QStringLiteral("STAGE=15"), QStringLiteral("START_TIME=05.03.2024 10:00:00"), QStringLiteral("ADMISSION=0"),
                   QStringLiteral("EXPOSURE_TIME_BUY=30.12.1899 0:10:00"), QStringLiteral("CONTROL_DEPOSIT=0")});
    m.RefreshSessionState();
    EXPECT_EQ(m.lbSessionState->text(), QStringLiteral("ПЕРИОД ОТКРЫТИЯ. ДОПУСК НЕ ВЫПОЛНЕН"));
    EXPECT_EQ(Log.Calls, (QStringList{QStringLiteral("ShowStartTime(10:00:00)"), QStringLiteral("PreselectActivePeriod(15)"),
                                      QStringLiteral("ShowExposureTimes(00:10:00,00:00:00)"),
                                      QStringLiteral("SetAdmissionEnabled(1)"), QStringLiteral("ShowControlDeposit(0)")}));

    // On the settings tab the pickers keep what the broker is typing.
    Log.Calls.clear();
    m.pageControl->setCurrentWidget(m.tsSettings);
    // An empty CONTROL_DEPOSIT counts as on, unlike the 0 of the first reading, so
    // ShowControlDeposit receives 1.
    ScriptSession({QStringLiteral("STAGE=30"), QStringLiteral("CONTROL_DEPOSIT=")});
    m.RefreshSessionState();
    // ShowExposureTimes is missing from this list, which is how the test sees that the pickers
    // were left alone. In stage 30 the admission is disabled twice, and the exact comparison
    // includes the second call.
    EXPECT_EQ(Log.Calls, (QStringList{QStringLiteral("ShowStartTime(00:00:00)"), QStringLiteral("PreselectActivePeriod(30)"),
                                      QStringLiteral("SetAdmissionEnabled(0)"), QStringLiteral("ShowControlDeposit(1)"),
                                      QStringLiteral("SetAdmissionEnabled(0)")}));
}

// Only a change of the admission from 0 to 1 reloads the two lists, and only for the member. Role
// 4 goes through the same readings without a reload.
TEST_F(MainWindowTest, MembersReloadClientsAndBranchesAfterTheAdmission)
{
    for (int role : {5, 4}) {
        SCOPED_TRACE(role);
        Service->Calls.clear();
        TFMain& m = MakeMain(role);
        // The first 1 has no 0 before it and reloads nothing, the repeated 0 changes nothing, the
        // next 1 reloads once, and the last 1 is no change. That makes one reload in five
        // readings.
        for (const char* admission : {"ADMISSION=1", "ADMISSION=0", "ADMISSION=0", "ADMISSION=1", "ADMISSION=1"}) {
            ScriptSession({QStringLiteral("STAGE=15"), QString::fromLatin1(admission)});
            m.RefreshSessionState();
        }
        EXPECT_EQ(CallCount(QStringLiteral("GetClientsList")), role == 5 ? 1 : 0);
        EXPECT_EQ(CallCount(QStringLiteral("GetBranchesList")), role == 5 ? 1 : 0);
    }
}

// --- the poll --------------------------------------------------------------------------------

TEST_F(MainWindowTest, PollEmptiesTheVisibleGridUntilTheFirstReading)
{
    // The demands tab is the current one in a new window, so it is the one the poll empties or
    // refreshes.
    TFMain& m = MakeMain(5);
    ScriptRefusal(QStringLiteral("Сессия недоступна"));
    m.ServerInfoTimerTimer();
    // A failed reading before the first success leaves the state at 1. While this lasts, each tick
    // empties the visible grid and does not ask for data.
    EXPECT_EQ(m.State().PollState, 1);
    EXPECT_EQ(m.CurrentState(), QStringLiteral("Сессия недоступна"));
    EXPECT_EQ(Log.Calls, QStringList{QStringLiteral("ClearDemandGrids(3)")});

    ScriptFault(QStringLiteral("Сбой сервера"));
    m.ServerInfoTimerTimer();
    EXPECT_EQ(m.CurrentState(), QStringLiteral("Сбой сервера"));
    EXPECT_EQ(Log.Calls, (QStringList{QStringLiteral("ClearDemandGrids(3)"), QStringLiteral("ClearDemandGrids(3)")}));

    Log.Calls.clear();
    ScriptSession({QStringLiteral("STAGE=24")});
    m.ServerInfoTimerTimer();
    EXPECT_EQ(m.CurrentState(), QString());
    // The reload flag is set in a new window, so the first refresh passes 1. The refresh then
    // clears the flag, which is why the later one passes 0.
    EXPECT_EQ(Log.Calls, (QStringList{QStringLiteral("RefreshSaleDemands(1)"), QStringLiteral("RefreshBuyDemands(1)"),
                                      QStringLiteral("GetNewMsgCount")}));
    EXPECT_FALSE(m.State().ReloadFlag);

    // Once read, a failed reading keeps refreshing the grids; the reload flag has been spent.
    Log.Calls.clear();
    ScriptRefusal(QStringLiteral("Сессия недоступна"));
    m.ServerInfoTimerTimer();
    // A refusal does not take the state back, so the tab goes on being refreshed with the last
    // stage that was read.
    EXPECT_EQ(m.State().PollState, 3);
    EXPECT_EQ(Log.Calls, (QStringList{QStringLiteral("RefreshSaleDemands(0)"), QStringLiteral("RefreshBuyDemands(0)"),
                                      QStringLiteral("GetNewMsgCount")}));
}

// Each case opens one tab in a new window, polls once with a refusal and once in stage 24. The
// messages and settings tabs have nothing to empty before the first reading.
TEST_F(MainWindowTest, PollRefreshesOrEmptiesTheVisibleTab)
{
    // Page is a pointer to a member of the window, because each case builds its own window and the
    // pages do not exist when the table is made.
    struct {
        QWidget* TFMain::*Page;
        const char* Before;  // before the first reading
        const char* After;   // after it, in stage 24
    } const cases[] = {
        {&TFMain::tsDemands, "ClearDemandGrids(3)", "RefreshSaleDemands(1),RefreshBuyDemands(1),GetNewMsgCount"},
        {&TFMain::tsDeals, "ClearDealsGrid", "RefreshDeals,GetNewMsgCount"},
        {&TFMain::tsTraders, "ClearTradersGrid", "RefreshTraders"},
        {&TFMain::tsDeposit, "ClearDepositGrid", "RefreshDeposits"},
        {&TFMain::tsMessages, "", "GetMessages"},
        {&TFMain::tsSettings, "", "GetPeriods,HideAdmissionProgress"},
    };
    for (const auto& c : cases) {
        TFMain& m = MakeMain(4);
        m.pageControl->setCurrentWidget(m.*(c.Page));
        SCOPED_TRACE(m.pageControl->currentWidget()->objectName().toStdString());
        ScriptRefusal(QString());
        Log.Calls.clear();
        m.ServerInfoTimerTimer();
        EXPECT_EQ(Log.Calls.join(QLatin1Char(',')), QString::fromLatin1(c.Before));

        ScriptSession({QStringLiteral("STAGE=24")});
        Log.Calls.clear();
        m.ServerInfoTimerTimer();
        // For role 4 the reading itself also sets the session bar. Those calls are filtered out,
        // so only the calls for the visible tab are compared.
        QStringList calls;
        for (const QString& call : Log.Calls)
            if (!call.startsWith(QLatin1String("Show")) && !call.startsWith(QLatin1String("Preselect")) &&
                !call.startsWith(QLatin1String("SetAdmission")))
                calls << call;
        EXPECT_EQ(calls.join(QLatin1Char(',')), QString::fromLatin1(c.After));
    }
}

// The stage and the role together decide. In stage 30, roles 4 and 5 get a refresh and role 6 does
// not, and in stages 25 and 0 role 5 gets none.
TEST_F(MainWindowTest, DemandsAreRefreshedOnlyInTheirStages)
{
    struct {
        int Role, Stage;
        bool Refreshed;
    } const cases[] = {
        {5, 30, true}, {6, 30, false}, {4, 30, true}, {6, 15, true}, {6, 24, true}, {6, 31, true}, {6, 28, true},
        {5, 25, false}, {5, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "role " << c.Role << " stage " << c.Stage);
        TFMain& m = MakeMain(c.Role);
        ScriptSession({QStringLiteral("STAGE=%1").arg(c.Stage)});
        Log.Calls.clear();
        m.ServerInfoTimerTimer();
        EXPECT_EQ(Log.Count(QStringLiteral("RefreshSaleDemands(1)")), c.Refreshed ? 1 : 0);
        EXPECT_EQ(Log.Count(QStringLiteral("RefreshBuyDemands(1)")), c.Refreshed ? 1 : 0);
        // The flag is cleared only by a refresh that really took place. A reload that falls into a
        // stage without refreshes stays due for a later poll.
        EXPECT_EQ(m.State().ReloadFlag, !c.Refreshed);
    }
}

// With the settings tab open, stage 30 follows the progress of the admission, whereas stage 24
// hides it. The calls made by the reading come first, so only the last two are compared.
TEST_F(MainWindowTest, SettingsTabFollowsTheAdmissionInStage30)
{
    TFMain& m = MakeMain(4);
    m.pageControl->setCurrentWidget(m.tsSettings);
    ScriptSession({QStringLiteral("STAGE=30")});
    m.ServerInfoTimerTimer();
    EXPECT_EQ(Log.Calls.mid(Log.Calls.size() - 2),
              (QStringList{QStringLiteral("GetPeriods"), QStringLiteral("RefreshAdmissionProgress")}));
}

// A transport failure, which the server time handler lets through, is caught inside the poll. The
// text goes to the status line, no box opens, and the timer keeps running at its normal interval.
TEST_F(MainWindowTest, AnyFailureOfAPollTickGoesToTheStatusLine)
{
    TFMain& m = MakeMain(5);
    TTradeServiceDouble::TReply broken;
    broken.Error =
        std::make_exception_ptr(ESOAPHTTPException(QStringLiteral("The connection with the server was reset"), 12031));
    Service->Set(QStringLiteral("GetSessionTime"), broken);
    m.StartSessionPoll();
    m.ServerInfoTimerTimer();
    EXPECT_EQ(m.CurrentState(), QStringLiteral("The connection with the server was reset"));
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
    EXPECT_TRUE(m.ServerInfoTimer->isActive());
    EXPECT_EQ(m.ServerInfoTimer->interval(), 20000);
}

// When a call blocks for longer than the interval, the timer is already due as the call returns.
// Unless it is restarted at that point, the next poll would run at once and wipe the message
// before anyone could read it.
TEST_F(MainWindowTest, ATimeOutStaysInTheStatusLineUntilTheNextPollHasRun)
{
    TFMain& m = MakeMain(5);
    TTradeServiceDouble::TReply timedOut;
    timedOut.Error = std::make_exception_ptr(ESOAPHTTPException(QStringLiteral("The operation timed out"), 12002));
    Service->Set(QStringLiteral("GetSessionTime"), timedOut);
    // The call blocks longer than the poll's interval, as a time-out does.
    m.ServerInfoTimer->setInterval(1100);
    // 1300 ms is more than the 1100 ms interval, so the timer runs out during the call.
    Service->During = [](const QString& op) {
        if (op == QLatin1String("GetSessionTime"))
            QThread::msleep(1300);
    };
    m.StartSessionPoll();
    m.ServerInfoTimerTimer();
    // The delay is removed and a good answer set before the next tick, so that the tick can clear
    // the message quickly.
    Service->During = nullptr;
    ScriptSession({QStringLiteral("STAGE=24")});
    const int calls = CallCount(QStringLiteral("GetSessionTime"));
    EXPECT_EQ(m.CurrentState(), QStringLiteral("The operation timed out"));

    // The next poll comes a whole interval after this one ended, not at once.
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // For 400 ms the event loop runs freely and no second reading may appear. The restarted
    // interval has far longer than that to go.
    EXPECT_EQ(CallCount(QStringLiteral("GetSessionTime")), calls);
    EXPECT_EQ(m.CurrentState(), QStringLiteral("The operation timed out"));
    ASSERT_TRUE(WaitUntil([&] { return CallCount(QStringLiteral("GetSessionTime")) > calls; }, 3000));
    EXPECT_TRUE(m.CurrentState().isEmpty());
}

// A tab change marks a reload and shortens the interval, so the new tab fills quickly without a
// request inside the click itself.
TEST_F(MainWindowTest, ATabChangePollsAbout150msLater)
{
    TFMain& m = MakeMain(5);
    ScriptSession({QStringLiteral("STAGE=24")});
    m.StartSessionPoll();
    m.ServerInfoTimerTimer();
    ASSERT_EQ(m.ServerInfoTimer->interval(), 20000);
    EXPECT_FALSE(m.State().ReloadFlag);
    Log.Calls.clear();

    m.pageControl->setCurrentWidget(m.tsDeposit);
    EXPECT_TRUE(m.State().ReloadFlag);
    EXPECT_EQ(m.ServerInfoTimer->interval(), 150);
    EXPECT_TRUE(m.ServerInfoTimer->isActive());
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(WaitUntil([&] { return Log.Count(QStringLiteral("RefreshDeposits")) > 0; }, 3000));
    // The limit is 100 and not 150 because Qt's timers may fire slightly early and the measurement
    // starts a little after the timer did.
    EXPECT_GE(elapsed.elapsed(), 100);
    // Then every 20 seconds again.
    EXPECT_EQ(m.ServerInfoTimer->interval(), 20000);
}

// --- the clock and the automatic start ------------------------------------------------------

TEST_F(MainWindowTest, CountdownEndStartsTheNextPeriodForBrokersOnly)
{
    // With the automatic start, roles 3 and 4 start the next period and send no second reading. In
    // the other cases nobody starts anything, so the window reads the session again, which makes
    // two readings with the first one below.
    struct {
        int Role;
        bool AutoStart;
        int Starts, Readings;  // after the tick at the end of the period
    } const cases[] = {{4, true, 1, 1}, {3, true, 1, 1}, {4, false, 0, 2}, {5, true, 0, 2}, {10, true, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "role " << c.Role << " auto " << c.AutoStart);
        Service->Calls.clear();
        Log.Calls.clear();
        Log.AutoStart = c.AutoStart;
        // The clock is set back for each case, since the previous case moved it on by five
        // seconds.
        LocalNow = QDateTime(QDate(2024, 3, 5), QTime(9, 0, 0));
        TFMain& m = MakeMain(c.Role);
        ScriptSession({QStringLiteral("STAGE=24"), QStringLiteral("TIME_END=05.03.2024 10:00:00")});
        m.RefreshSessionState();
        SetExchangeClock(QTime(9, 59, 58));  // an hour ahead of the computer
        m.CurTimerTimer();
        // From 9:59:58 to the end at 10:00:00 there are two seconds left, counted on the
        // exchange's time although the computer shows 9:00:00.
        EXPECT_EQ(m.lbRemaindTime->text(), QStringLiteral("00:00:02"));
        LocalNow = LocalNow.addSecs(3);
        m.CurTimerTimer();
        EXPECT_EQ(m.lbExchangeTime->text(), QStringLiteral("10:00:01"));
        // At 10:00:01 the end has passed by a second, and the countdown stops at zero instead of
        // going negative.
        EXPECT_EQ(m.lbRemaindTime->text(), QStringLiteral("00:00:00"));
        EXPECT_EQ(Log.Count(QStringLiteral("StartPeriod(1)")), c.Starts);
        EXPECT_EQ(CallCount(QStringLiteral("GetSessionTime")), c.Readings);
        // Two seconds after the end a reading that still shows the old times is not repeated.
        LocalNow = LocalNow.addSecs(2);
        m.CurTimerTimer();
        EXPECT_EQ(CallCount(QStringLiteral("GetSessionTime")), c.Readings);
    }
}

// Starting a period can open a box whose loop lets the clock tick again. Without a guard each of
// those ticks would send another start before the first one was answered.
TEST_F(MainWindowTest, AutomaticStartSendsOneRequestAtATime)
{
    Log.AutoStart = true;
    TFMain& m = MakeMain(4);
    ScriptSession({QStringLiteral("STAGE=15"), QStringLiteral("START_TIME=05.03.2024 10:00:00")});
    m.RefreshSessionState();
    // Exactly the scheduled start, so a single tick is enough to begin. Stage 15 starts item 0,
    // unlike the end of stage 24 in the test above, which starts item 1.
    SetExchangeClock(QTime(10, 0, 0));
    // The refusal box of the start runs a loop in which the clock ticks again.
    Log.DuringStartPeriod = [&](int) {
        // Moving the clock on makes the nested ticks real new seconds, so it is not the unchanged
        // time that holds them back.
        LocalNow = LocalNow.addSecs(1);
        m.CurTimerTimer();
        m.CurTimerTimer();
    };
    m.CurTimerTimer();
    EXPECT_EQ(Log.Count(QStringLiteral("StartPeriod(0)")), 1);
    // Once it has been answered, the next tick repeats the start.
    Log.DuringStartPeriod = nullptr;
    LocalNow = LocalNow.addSecs(1);
    m.CurTimerTimer();
    EXPECT_EQ(Log.Count(QStringLiteral("StartPeriod(0)")), 2);
}

// --- modal actions ---------------------------------------------------------------------------

TEST_F(MainWindowTest, ModalActionStopsAndRestartsThePoll)
{
    TFMain& m = MakeMain(5);
    ScriptSession({QStringLiteral("STAGE=24")});
    m.StartSessionPoll();
    m.ServerInfoTimerTimer();
    m.BeginModalAction();
    EXPECT_FALSE(m.ServerInfoTimer->isActive());
    EXPECT_FALSE(m.UpdateNewInfoTimer->isActive());
    // The server time goes on being read behind a dialog. Only the poll and the reload timer
    // pause.
    EXPECT_TRUE(m.SynchroTimer->isActive());

    // Nothing switches the poll on behind the dialog: neither a tick nor a reading.
    const int readings = CallCount(QStringLiteral("GetSessionTime"));
    // A tick that arrives during the modal action returns without asking the service.
    m.ServerInfoTimerTimer();
    EXPECT_EQ(CallCount(QStringLiteral("GetSessionTime")), readings);
    // A direct call still reads the session, which counts as one more reading, but it must not
    // switch the poll timer on.
    m.RefreshSessionState();
    EXPECT_FALSE(m.ServerInfoTimer->isActive());

    Log.Calls.clear();
    m.EndModalAction();
    EXPECT_TRUE(m.UpdateNewInfoTimer->isActive());
    EXPECT_TRUE(m.ServerInfoTimer->isActive());
    // Two more than before: one from the direct reading above and one from the poll that
    // EndModalAction runs at once.
    EXPECT_EQ(CallCount(QStringLiteral("GetSessionTime")), readings + 2);
    // The argument 1 shows that the end of the action also marks a reload, so the lists are
    // fetched again after whatever the dialog changed.
    EXPECT_EQ(Log.Calls.mid(0, 2), (QStringList{QStringLiteral("RefreshSaleDemands(1)"), QStringLiteral("RefreshBuyDemands(1)")}));
}

// A window must not close under an open dialog. The closed session is remembered, and
// EndModalAction then carries out the close.
TEST_F(MainWindowTest, SessionEndDuringAModalActionClosesAfterIt)
{
    TFMain& m = ShowMain(5);
    m.BeginModalAction();
    ScriptSession({QStringLiteral("STAGE=20")});
    m.RefreshSessionState();
    // The second reading checks that a repeated stage 20 adds neither a box nor a second close
    // later on.
    m.RefreshSessionState();
    EXPECT_TRUE(m.isVisible());
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
    m.EndModalAction();
    EXPECT_FALSE(m.isVisible());
    EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("Торговая сессия закрыта. Программа будет завершена!")});
    EXPECT_EQ(EndRequests, 1);
}

// The deal card stops both timers, the deal sheet the poll alone; afterwards they run again with
// no reading forced, and a forced close waits for their end.
TEST_F(MainWindowTest, DealCardAndDealSheetPauseTheirTimersAndHoldAForcedClose)
{
    TFMain& m = ShowMain(5);
    ScriptSession({QStringLiteral("STAGE=24")});
    m.StartSessionPoll();
    // Started by hand, so that the poll is certainly active before the first scope pauses it.
    m.ServerInfoTimer->start();
    const int readings = CallCount(QStringLiteral("GetSessionTime"));
    {
        // The scope begins the modal action in its constructor and ends it at the closing brace,
        // so the checks after the braces see the restored timers.
        const TModalScope sheet(m, IMainHost::TModalKind::DealSheet);
        EXPECT_FALSE(m.ServerInfoTimer->isActive());
        EXPECT_TRUE(m.UpdateNewInfoTimer->isActive());
    }
    EXPECT_TRUE(m.ServerInfoTimer->isActive());
    EXPECT_TRUE(m.UpdateNewInfoTimer->isActive());
    {
        const TModalScope card(m, IMainHost::TModalKind::DealCard);
        EXPECT_FALSE(m.ServerInfoTimer->isActive());
        EXPECT_FALSE(m.UpdateNewInfoTimer->isActive());
    }
    EXPECT_TRUE(m.ServerInfoTimer->isActive());
    EXPECT_TRUE(m.UpdateNewInfoTimer->isActive());
    // Neither scope sent a reading when it ended, in contrast to the ordinary modal action, which
    // polls at once.
    EXPECT_EQ(CallCount(QStringLiteral("GetSessionTime")), readings);

    {
        const TModalScope card(m, IMainHost::TModalKind::DealCard);
        ScriptSession({QStringLiteral("STAGE=20")});
        m.RefreshSessionState();
        EXPECT_TRUE(m.isVisible());
        EXPECT_EQ(EndRequests, 0);
    }
    EXPECT_FALSE(m.isVisible());
    EXPECT_EQ(EndRequests, 1);
}

// A deferral only holds back the forced close and stops no timer. The close waits for the
// outermost end, even if a modal action inside finishes earlier and has already seen the closed
// session.
TEST_F(MainWindowTest, ADeferredCloseKeepsTheTimersAndClosesOnceAtTheEnd)
{
    TFMain& m = ShowMain(5);
    m.StartSessionPoll();
    m.UpdateNewInfoTimer->start();
    m.BeginDeferredClose();
    EXPECT_TRUE(m.ServerInfoTimer->isActive());
    EXPECT_TRUE(m.UpdateNewInfoTimer->isActive());
    // A modal step inside it (the filing call) ends before the deferral does.
    m.BeginModalAction();
    ScriptSession({QStringLiteral("STAGE=20")});
    m.RefreshSessionState();
    // Ending the inner action would normally carry out the waiting close, but the deferral still
    // holds it.
    m.EndModalAction();
    m.RefreshSessionState();
    EXPECT_TRUE(m.isVisible());
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
    m.EndDeferredClose();
    EXPECT_FALSE(m.isVisible());
    EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("Торговая сессия закрыта. Программа будет завершена!")});
    EXPECT_EQ(EndRequests, 1);
    // A second end without a matching begin must neither close nor ask for the program's end
    // again.
    m.EndDeferredClose();
    EXPECT_EQ(EndRequests, 1);
}

// The deal card pauses the reload timer as well, the deal sheet only the poll. The lambda returns
// whether the reload timer was running during the action, and that is the one difference between
// the two calls.
TEST_F(MainWindowTest, TheDealCardAndTheDealSheetKeepTheirOwnTimersAfterwards)
{
    TFMain& m = ShowMain(5);
    const auto run = [&](TFMain::TModalKind kind) {
        m.StartSessionPoll();
        m.UpdateNewInfoTimer->start();
        m.State().ReloadFlag = false;
        m.BeginModalAction(kind);
        // Read while the action is open and returned later, since ending the action starts the
        // timer again.
        const bool reloadDuring = m.UpdateNewInfoTimer->isActive();
        EXPECT_FALSE(m.ServerInfoTimer->isActive());
        EXPECT_TRUE(m.InModalAction());
        m.EndModalAction(kind);
        EXPECT_TRUE(m.ServerInfoTimer->isActive());
        EXPECT_TRUE(m.UpdateNewInfoTimer->isActive());
        EXPECT_FALSE(m.State().ReloadFlag);  // no reload flag and no poll
        return reloadDuring;
    };
    const int calls = int(Service->Calls.size());
    EXPECT_FALSE(run(TFMain::TModalKind::DealCard));
    EXPECT_TRUE(run(TFMain::TModalKind::DealSheet));
    // The number of calls is unchanged over both runs, so neither kind of action asks the service
    // for anything.
    EXPECT_EQ(Service->Calls.size(), calls);
}

// --- the forced ends and closing --------------------------------------------------------------

TEST_F(MainWindowTest, SessionClosedEndsTheProgramOnce)
{
    TFMain& m = ShowMain(5);
    m.StartSessionPoll();
    ScriptSession({QStringLiteral("STAGE=20")});
    m.ServerInfoTimerTimer();
    EXPECT_FALSE(m.isVisible());
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(Boxes.Boxes()[0].Text, QStringLiteral("Торговая сессия закрыта. Программа будет завершена!"));
    EXPECT_EQ(Boxes.Boxes()[0].Caption, QStringLiteral("Kestrona"));
    EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Warning);
    EXPECT_EQ(m.lbSessionState->text(), QStringLiteral("СЕССИЯ ЗАКРЫТА"));
    // With the session closed, the interface is still released before the end. After registration
    // faults this call is left out.
    EXPECT_EQ(CallCount(QStringLiteral("ResetInterface")), 1);
    EXPECT_EQ(EndRequests, 1);
    // All four timers must stand still, otherwise a late tick could work on a window that has
    // already closed.
    for (QTimer* t : {m.SynchroTimer, m.CurTimer, m.ServerInfoTimer, m.UpdateNewInfoTimer})
        EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();

    // Another reading of stage 20 and another close must add nothing: the end has been announced
    // and requested once.
    m.RefreshSessionState();
    m.close();
    EXPECT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(EndRequests, 1);
}

// Three faults in a row only show in the status line, and the fourth ends the program. The limit
// keeps a passing fault from throwing the user out.
TEST_F(MainWindowTest, FourRegistrationFaultsInARowEndTheProgram)
{
    TFMain& m = ShowMain(5);
    m.StartSessionPoll();
    ScriptFault(QStringLiteral("Пользователь не зарегистрирован"));
    for (int i = 0; i < 3; ++i)
        m.ServerInfoTimerTimer();
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(m.CurrentState(), QStringLiteral("Пользователь не зарегистрирован"));
    EXPECT_TRUE(Boxes.Boxes().isEmpty());

    m.ServerInfoTimerTimer();
    EXPECT_FALSE(m.isVisible());
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(Boxes.Boxes()[0].Text, QStringLiteral("Вы не зарегистрированы. Программа будет завершена!"));
    EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Warning);
    // An unregistered user has no interface to release, so ResetInterface is not called.
    EXPECT_EQ(CallCount(QStringLiteral("ResetInterface")), 0);
    EXPECT_EQ(EndRequests, 1);
    for (QTimer* t : {m.SynchroTimer, m.ServerInfoTimer, m.UpdateNewInfoTimer})
        EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
}

// Both a success and a refusal reset the count of faults in a row. The queue holds three faults, a
// success, three faults, a refusal and three faults, which makes eleven answers for eleven ticks.
TEST_F(MainWindowTest, ThreeFaultsThenASuccessDoNotEndTheProgram)
{
    TFMain& m = ShowMain(5);
    const auto fault = std::make_exception_ptr(ERemotableException(QStringLiteral("Пользователь не зарегистрирован")));
    TTradeServiceDouble::TReply ok;
    ok.Response = Record({QStringLiteral("STAGE=24")});
    TTradeServiceDouble::TReply refused;
    refused.Result = false;
    // Fail and Script queue answers in the base class, each used once and in order. Set would give
    // the same answer every time and would bypass this queue.
    for (int i = 0; i < 3; ++i)
        Service->Fail(QStringLiteral("GetSessionTime"), fault);
    Service->Script(QStringLiteral("GetSessionTime"), ok);
    for (int i = 0; i < 3; ++i)
        Service->Fail(QStringLiteral("GetSessionTime"), fault);
    Service->Script(QStringLiteral("GetSessionTime"), refused);
    for (int i = 0; i < 3; ++i)
        Service->Fail(QStringLiteral("GetSessionTime"), fault);
    for (int i = 0; i < 11; ++i)
        m.ServerInfoTimerTimer();
    EXPECT_EQ(CallCount(QStringLiteral("GetSessionTime")), 11);
    EXPECT_TRUE(m.isVisible());
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
    // Nine faults in all, but only the three after the refusal count. One more in a row would end
    // the program.
    EXPECT_EQ(m.State().RegistrationErrorCount, 3);
}

// Answering No must leave everything as it was: the window, the timers and the service. Answering
// Yes closes even if releasing the interface fails.
TEST_F(MainWindowTest, CloseAsksFirst)
{
    TFMain& m = ShowMain(5);
    m.StartSessionPoll();
    Boxes.Answer(TMsgResult::No);
    EXPECT_FALSE(m.close());
    EXPECT_TRUE(m.isVisible());
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(Boxes.Boxes()[0].Text, QStringLiteral("Завершить программу?"));
    EXPECT_EQ(Boxes.Boxes()[0].Caption, QStringLiteral("Kestrona"));
    EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Question);
    EXPECT_EQ(Boxes.Boxes()[0].Buttons, TMsgButtons::YesNo);
    EXPECT_TRUE(Service->Calls.isEmpty());
    EXPECT_EQ(EndRequests, 0);
    for (QTimer* t : {m.SynchroTimer, m.ServerInfoTimer, m.UpdateNewInfoTimer})
        EXPECT_TRUE(t->isActive()) << t->objectName().toStdString();

    // Yes releases the interface, and a failure of that changes nothing.
    TTradeServiceDouble::TReply timeout;
    timeout.Error = std::make_exception_ptr(ESOAPHTTPException(QStringLiteral("The operation timed out"), 12002));
    Service->Set(QStringLiteral("ResetInterface"), timeout);
    Boxes.Answer(TMsgResult::Yes);
    // The second attempt goes through the menu action, so both ways of closing are covered by the
    // same question.
    m.FileExit->trigger();
    EXPECT_FALSE(m.isVisible());
    EXPECT_EQ(Service->Operations(), QStringList{QStringLiteral("ResetInterface")});
    EXPECT_EQ(EndRequests, 1);
    EXPECT_FALSE(m.ServerInfoTimer->isActive());
}

// A box that runs the poll while it is open, as a message box's own loop lets the timers fire.
class TBoxThatPolls : public IMessageBoxService {
public:
    // Puts itself in place of the fixture's recorder for as long as it lives, so the fixture's
    // Boxes sees nothing in this test. The destructor removes it again, and it must not outlive
    // the window it refers to.
    TBoxThatPolls(TFMain& main, TMsgResult answer) : FMain(main), FAnswer(answer) { SetMessageBoxService(this); }
    ~TBoxThatPolls() override { SetMessageBoxService(nullptr); }
    TMsgResult Show(const TMessageBoxRequest& request) override
    {
        Texts << request.Text;
        // Only the question runs a poll. The warnings that the poll itself may raise are answered
        // at once, so the box does not call itself again.
        if (request.Buttons == TMsgButtons::YesNo) {
            FMain.ServerInfoTimerTimer();
            return FAnswer;
        }
        return TMsgResult::Ok;
    }
    QStringList Texts;

private:
    TFMain& FMain;
    TMsgResult FAnswer;
};

// The session ends while the user is still being asked. The answer No no longer keeps the window
// open: the close follows as soon as the question is gone, with a single request to end the
// program.
TEST_F(MainWindowTest, SessionEndWhileTheCloseQuestionIsOpen)
{
    TFMain& m = ShowMain(5);
    ScriptSession({QStringLiteral("STAGE=20")});
    TBoxThatPolls boxes(m, TMsgResult::No);
    m.close();
    EXPECT_FALSE(m.isVisible());
    EXPECT_EQ(boxes.Texts, (QStringList{QStringLiteral("Завершить программу?"),
                                        QStringLiteral("Торговая сессия закрыта. Программа будет завершена!")}));
    EXPECT_EQ(EndRequests, 1);
}

TEST_F(MainWindowTest, ClosingInStage20OrUnregisteredAsksNothing)
{
    {
        TFMain& m = ShowMain(5);
        // Sets the stage directly, with no reading, so that the decision inside close is tested on
        // its own.
        m.State().SessionStage = 20;
        m.close();
        EXPECT_FALSE(m.isVisible());
        EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("Торговая сессия закрыта. Программа будет завершена!")});
        EXPECT_EQ(CallCount(QStringLiteral("ResetInterface")), 1);
    }
    Boxes.Clear();
    Service->Calls.clear();
    {
        TFMain& m = ShowMain(5);
        // Four is the number of faults in a row at which the program ends. Here close must give
        // the matching text and send no request at all.
        m.State().RegistrationErrorCount = 4;
        m.close();
        EXPECT_FALSE(m.isVisible());
        EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("Вы не зарегистрированы. Программа будет завершена!")});
        EXPECT_TRUE(Service->Calls.isEmpty());
    }
    // One for each of the two windows, since the counter is not reset between the blocks.
    EXPECT_EQ(EndRequests, 2);
}

// --- the last click -----------------------------------------------------------------------------

TEST_F(MainWindowTest, LastClickRecordsTheButtonsBeforeTheControlActs)
{
    UseFeatureTabs();
    ShowMain(5);
    QPushButton* const refresh = Child<QPushButton>("btnSaleRefresh");
    int seenByButton = -1;
    // Records the value at the moment the button reacts, to prove that the click was noted before
    // the control acted on it.
    QObject::connect(refresh, &QPushButton::pressed, [&] { seenByButton = LastClickButtons(); });
    const QPointF at(5, 5);
    // The expected number is a sum over the buttons held: 8 for left, 16 for right and 32 for
    // middle. A left press with the right button also held gives 8 + 16 = 24.
    struct {
        Qt::MouseButton Button;
        Qt::MouseButtons Held;
        int Expected;
    } const cases[] = {{Qt::RightButton, Qt::RightButton, 16},
                       {Qt::MiddleButton, Qt::MiddleButton, 32},
                       {Qt::LeftButton, Qt::LeftButton | Qt::RightButton, 24},
                       {Qt::LeftButton, Qt::LeftButton, 8}};
    for (const auto& c : cases) {
        QMouseEvent press(QEvent::MouseButtonPress, at, refresh->mapToGlobal(at), c.Button, c.Held, Qt::NoModifier);
        QApplication::sendEvent(refresh, &press);
        EXPECT_EQ(LastClickButtons(), c.Expected);
        QMouseEvent release(QEvent::MouseButtonRelease, at, refresh->mapToGlobal(at), c.Button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(refresh, &release);
        // Releasing the button does not change the record, so code that runs on the click can
        // still read which buttons were pressed.
        EXPECT_EQ(LastClickButtons(), c.Expected);
    }
    // A push button emits pressed for the left button only. The last case was preceded by 24, so a
    // record made too late would show 24 here instead of 8.
    EXPECT_EQ(seenByButton, 8);
}

// The program has no stand-ins of its own: a part that start-up did not install is a fault.
TEST_F(MainWindowTest, APartWithoutItsFactoryIsAFaultOfTheProgram)
{
    // The window has to be built before the factories are emptied, because building it without
    // them would already throw.
    TFMain& m = MakeMain(5);
    // The fallbacks are global and the fixture's TearDown does not restore them, so they are saved
    // here and put back at the end. EXPECT_THROW does not leave the test on a failure, so the last
    // line is still reached.
    const TMainTabFactories saved = MainTabFallbacks();
    MainTabFallbacks() = TMainTabFactories();
    MainTabFactories() = TMainTabFactories();
    EXPECT_THROW(CreateDemandsTab(m), std::logic_error);
    EXPECT_THROW(CreateDealsTab(m), std::logic_error);
    EXPECT_THROW(CreateTradersTab(m), std::logic_error);
    EXPECT_THROW(CreateDepositsTab(m), std::logic_error);
    EXPECT_THROW(CreateMessageFrame(m, TMessageFrameArgs()), std::logic_error);
    EXPECT_THROW(CreateSessionControl(m), std::logic_error);
    MainTabFallbacks() = saved;
}

// --- pictures ----------------------------------------------------------------------------------

TEST_F(MainWindowTest, Screenshots)
{
    MainTabFactories() = TMainTabFactories();  // the tests' stand-ins of the parts
    UseFeatureTabs();                          // and the feature tabs themselves
    LabelsTable = {{QStringLiteral("1"), QStringLiteral("Наименование товара"), QStringLiteral("Стандарт"),
                    QStringLiteral("Типоразмер"), QStringLiteral("Марка")}};
    // One member and one broker, whose layouts differ most visibly in the session bar and the side
    // panels.
    for (int role : {5, 4}) {
        TFMain& m = ShowMain(role);
        ScriptSession({QStringLiteral("STAGE=24"), QStringLiteral("START_TIME=05.03.2024 10:00:00"),
                       QStringLiteral("TIME_END=05.03.2024 12:00:00"),
                       QStringLiteral("EXPOSURE_TIME_BUY=30.12.1899 0:10:00"),
                       QStringLiteral("EXPOSURE_TIME_SALE=30.12.1899 0:15:00")});
        m.ServerInfoTimerTimer();
        // Taken between the start at 10:00 and the end at 12:00, so the picture shows a running
        // countdown of 01:12:48.
        SetExchangeClock(QTime(10, 47, 12));
        m.CurTimerTimer();
        // Set after the poll, because a successful poll clears the status line.
        m.SetCurrentState(QStringLiteral("Сервис недоступен"));
        const QString path = SaveScreenshot(&m, QStringLiteral("main_role%1").arg(role));
        EXPECT_FALSE(path.isEmpty());
        // The smallest and a tall screen: nothing of the tabs may be cut.
        for (const QSize size : {QSize(1024, 768), QSize(1280, 1024)}) {
            m.resize(size);
            QCoreApplication::processEvents();
            EXPECT_FALSE(SaveScreenshot(&m, QStringLiteral("main_role%1_%2x%3").arg(role).arg(size.width()).arg(size.height()))
                             .isEmpty());
        }
        m.resize(1024, 768);
        // Changing the tab runs no poll here, so the deals picture shows the page as laid out.
        m.pageControl->setCurrentWidget(m.tsDeals);
        QCoreApplication::processEvents();
        EXPECT_FALSE(SaveScreenshot(&m, QStringLiteral("main_role%1_deals_1024x768").arg(role)).isEmpty());
    }
}

} // namespace
