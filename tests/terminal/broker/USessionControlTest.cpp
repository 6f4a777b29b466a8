// The brokers' session control in the main window, against a scripted trading service.
#include "terminal/broker/USessionControl.h"

#include "clientlib/soap/SoapErrors.h"
#include "platform/Clock.h"
#include "platform/MessageBoxes.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/main/UMain.h"
#include "terminal/service/UModule.h"
#include "terminal/common/USessions.h"
#include "tests/common/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// "#127" stands for the field separator.
QString T(const char* text)
{
    // The period constants below hold the raw text "#127", so scripted answers and expected
    // requests both have to pass through here. Without it, a record would have no separators and
    // read as one long field.
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Every operation answers what was last set for it (True with everything empty when nothing
// was); the calls are recorded.
class TBrokerService : public IKELM_SERV {
public:
    // The defaults describe a success with empty texts, so a test sets just what it cares about.
    // When Error is set, it is thrown and the other members are not used.
    struct TReply {
        bool Result = true;
        QString Response;
        QString ErrMsg;
        int ErrCode = 0;
        double Time = 0;
        // An exception pointer keeps the real type of the error while replies are copied, so the
        // window's handlers see the same class as from a real call.
        std::exception_ptr Error;
    };
    // A new reply replaces the old one and stays until the next Set, so repeated polls get the
    // same answer.
    void Set(const QString& op, const TReply& reply) { FReplies.insert(op, reply); }
    void Set(const QString& op, const QString& response)
    {
        TReply reply;
        reply.Response = response;
        Set(op, reply);
    }
    // Result and ErrCode are set separately so that tests can make them disagree. Code 0 with
    // False, for example, is how the setter test scripts a success.
    static TReply Refused(const char* errMsg, int errCode, bool result = false)
    {
        TReply reply;
        reply.Result = result;
        reply.ErrMsg = U(errMsg);
        reply.ErrCode = errCode;
        return reply;
    }
    template <class E>
    static TReply Throws(const E& error)
    {
        TReply reply;
        // The error is copied as the static type E, so callers must pass the concrete class; a
        // base reference would lose the derived part.
        reply.Error = std::make_exception_ptr(error);
        return reply;
    }

    QStringList Operations() const
    {
        QStringList ops;
        for (const auto& c : Calls)
            ops << c.first;
        return ops;
    }
    int Count(const QString& op) const { return int(Operations().count(op)); }
    // Searches from the newest call backwards. An operation that was never called gives a null
    // string, which fails the comparison with an expected request.
    QString LastRequest(const QString& op) const
    {
        for (auto it = Calls.crbegin(); it != Calls.crend(); ++it)
            if (it->first == op)
                return it->second;
        return QString();
    }

    QList<QPair<QString, QString>> Calls;
    // Called after the call is recorded and before its reply is looked up, so the hook sees the
    // window in the middle of a call and could still change the answer.
    std::function<void(const QString&)> DuringCall;

protected:
    bool CallBoolean(const TTradeCall& call) override
    {
        // The answer is fetched before any output is written, so a scripted error leaves the
        // caller's variables untouched.
        const TReply reply = Answer(call);
        // Outputs are matched by parameter name. Those other than Response, ErrMsg and ErrCode are
        // cleared or set to 0, so no value from the caller survives as if the service had sent it.
        for (const TTradeParam& p : call.InOut) {
            const QString name = QLatin1String(p.Name);
            // An output is expected to be a pointer to either a text or an int. Another kind in
            // the variant would make std::get throw below.
            if (auto text = std::get_if<QString*>(&p.Var))
                **text = name == QLatin1String("Response") ? reply.Response
                         : name == QLatin1String("ErrMsg") ? reply.ErrMsg
                                                           : QString();
            else
                *std::get<int*>(p.Var) = name == QLatin1String("ErrCode") ? reply.ErrCode : 0;
        }
        return reply.Result;
    }
    // Here just Time is used, which SetExchangeClock fills with a date and time as a number.
    double CallDouble(const TTradeCall& call) override { return Answer(call).Time; }

private:
    TReply Answer(const TTradeCall& call)
    {
        const QString op = QLatin1String(call.Operation);
        // The request pointer may be null for operations without a request text; these are
        // recorded with an empty one.
        Calls.append({op, call.Request ? *call.Request : QString()});
        if (DuringCall)
            DuringCall(op);
        // An operation without a scripted reply gets a default TReply, which is a success with
        // nothing in it.
        const TReply reply = FReplies.value(op);
        if (reply.Error)
            std::rethrow_exception(reply.Error);
        return reply;
    }
    QHash<QString, TReply> FReplies;
};

// Records the boxes; a box can run something inside its own loop, as a real box lets the timers do.
class TBoxes : public IMessageBoxService {
public:
    // Installed by the constructor, so a fixture with this member has the recorder in place before
    // SetUp runs. The destructor removes it again, after TearDown has destroyed the window.
    TBoxes() { SetMessageBoxService(this); }
    ~TBoxes() override { SetMessageBoxService(nullptr); }
    TMsgResult Show(const TMessageBoxRequest& request) override
    {
        Shown.append(request);
        // Counts the boxes open at this moment. A box raised from inside another makes it 2, and
        // MaxOpen keeps that peak for the test to check afterwards.
        ++FOpen;
        MaxOpen = std::max(MaxOpen, FOpen);
        // During is emptied before it runs. A box opened by that code therefore finds nothing to
        // run, and the recursion stops at one level.
        if (auto during = std::exchange(During, nullptr))
            during();
        --FOpen;
        return TMsgResult::Ok;
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (const auto& b : Shown)
            texts << b.Text;
        return texts;
    }
    // Leaves a pending During in place, and leaves FOpen alone because it belongs to boxes that
    // may still be open.
    void Clear()
    {
        Shown.clear();
        MaxOpen = 0;
    }
    QList<TMessageBoxRequest> Shown;
    std::function<void()> During;  // run once, inside the next box
    int MaxOpen = 0;

private:
    int FOpen = 0;
};

// The ids 11 to 13 differ from the list indexes 0 to 2 and the three lengths differ from each
// other. A mix-up of id, index or row therefore shows in the expected texts.
const char* const ThreePeriods =
    "ID_TYPE_PERIOD=11#127NAME_TYPE_PERIOD=Период торгов#127TIME_LENGTH=30.12.1899 1:00:00~b5u@"
    "ID_TYPE_PERIOD=12#127NAME_TYPE_PERIOD=Период корректировки заявок продавцов#127"
    "TIME_LENGTH=30.12.1899 00:15:00~b5u@"
    "ID_TYPE_PERIOD=13#127NAME_TYPE_PERIOD=Период совершения сделок#127TIME_LENGTH=30.12.1899 00:30:00~b5u@";

// One record more than ThreePeriods. Loaded after it, this changes the count and leads to the
// restart message.
const char* const FourPeriods =
    "ID_TYPE_PERIOD=11#127NAME_TYPE_PERIOD=a#127TIME_LENGTH=30.12.1899 2:00:00~b5u@"
    "ID_TYPE_PERIOD=12#127NAME_TYPE_PERIOD=b~b5u@ID_TYPE_PERIOD=13#127NAME_TYPE_PERIOD=c~b5u@"
    "ID_TYPE_PERIOD=14#127NAME_TYPE_PERIOD=d~b5u@";

// Drives the real main window with a scripted service in place of the network, a settable clock
// and recorded message boxes. SetUp builds no window: each test calls MakeMain or ShowMain,
// because the role has to be chosen first. Tests then script replies, press buttons or call the
// timer slots directly, and check the recorded requests, the widgets, the boxes and the status
// line. The service outlives the windows, so its replies and recorded calls carry over from one
// window to the next.
class SessionControlTest : public testing::Test {
protected:
    void SetUp() override
    {
        InternalName = QStringLiteral("Kestrona");
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        FSavedLocal = LocalFormatSettings;
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        Service = std::make_shared<TBrokerService>();
        SetTradeIntf(Service);
        SetProgramEndHandler([this] { ++EndRequests; });
        LocalNow = QDateTime(QDate(2024, 3, 5), QTime(9, 0, 0));
        // The source reads LocalNow at each call, so a test moves time simply by assigning a new
        // value. It starts at 9:00 on the day that the scripted sessions use.
        SetClockSource([this] { return LocalNow; });
        MainTabFactories().SessionControl = MakeSessionControl;
    }

    void TearDown() override
    {
        // The window has to go while the clock, the service and the handlers are still installed.
        // The handlers capture the fixture, so they are removed here before it is destroyed.
        Main.reset();
        MainTabFactories() = TMainTabFactories();
        SetClockSource({});
        SetProgramEndHandler({});
        SetTradeIntf(nullptr);
        LocalFormatSettings = FSavedLocal;
        CurrentSessionId = -1;
        CurrentSectionId = 1;
        Role = 0;
    }

    TFMain& MakeMain(int role = 4)
    {
        // The role is read when the window decides what to show, so it is set before construction.
        Role = role;
        // Destroys the old window before building the new one, so two never exist together.
        // References and the C pointer from an earlier call are invalid after this, which is why C
        // is fetched again below.
        Main.reset();
        Main = std::make_unique<TFMain>();
        C = dynamic_cast<TSessionControl*>(&Main->SessionControl());
        return *Main;
    }

    TFMain& ShowMain(int role = 4)
    {
        TFMain& m = MakeMain(role);
        // A maximised state would override the fixed size set next, and the layout checks and
        // screenshots depend on that size.
        m.setWindowState(Qt::WindowNoState);
        m.resize(1280, 800);
        m.show();
        // Showing a window only queues its layout work. Handling the events here gives the widgets
        // their final sizes before a test measures them.
        QCoreApplication::processEvents();
        return m;
    }

    // The script stays in force after the load, so later polls that read the periods get the same
    // list.
    void LoadPeriods(const char* response = ThreePeriods)
    {
        Service->Set(QStringLiteral("GetSessionPeriods"), T(response));
        C->GetPeriods();
    }

    // Changes just what the next reading will answer. The widgets follow after RefreshSessionState
    // or a poll tick.
    void ScriptSession(const char* fields) { Service->Set(QStringLiteral("GetSessionTime"), T(fields)); }

    // Scripts the exchange's time and makes the window synchronise with it. With 10:00:00 given
    // and LocalNow at 9:00, the exchange is an hour ahead. The date is the one used by the
    // scripted start and end times, so a countdown can be brought exactly to its end.
    void SetExchangeClock(const QTime& serverTime)
    {
        TBrokerService::TReply time;
        time.Time = EncodeDate(2024, 3, 5) + EncodeTime(serverTime.hour(), serverTime.minute(), serverTime.second(), 0);
        Service->Set(QStringLiteral("GetTime"), time);
        Main->SynchroTimerTimer();
    }

    QString Cell(int row, int column) const
    {
        // A cell without an item gives a null text, so a wrong row or column fails a comparison
        // and does not crash the test.
        const QTableWidgetItem* item = C->sgSessionPeriods->item(row, column);
        return item ? item->text() : QString();
    }

    std::shared_ptr<TBrokerService> Service;
    TBoxes Boxes;
    int EndRequests = 0;
    QDateTime LocalNow;
    std::unique_ptr<TFMain> Main;
    TSessionControl* C = nullptr;

private:
    TFormatSettings FSavedLocal;
};

// --- layout ----------------------------------------------------------------------------------

TEST_F(SessionControlTest, BarAndSettingsTabOfABroker)
{
    TFMain& m = ShowMain(4);
    ASSERT_NE(C, nullptr);
    Service->Set(QStringLiteral("GetSessionPeriods"), T(ThreePeriods));
    // The periods are one of the reference lists a broker loads, so the reply had to be scripted
    // before this call.
    m.LoadReferenceLists();
    EXPECT_EQ(Service->LastRequest(QStringLiteral("GetSessionPeriods")), T("ID_SECTION=1#127ID_SESSION=15~b5u@"));

    const struct {
        const char* Name;
        QWidget* Parent;
        const char* Text;
        const char* Hint;
    } controls[] = {
        {"lbSessionActivePeriods", m.pnlSessionControl, "Период", ""},
        {"btnAdmission", m.pnlSessionControl, "Допуск", "Запустить процедуру допуска заявок на сессию"},
        {"btnLodarStart", m.pnlSessionControl, "Старт", "Старт/возобновление периода торгов торговой сессии"},
        {"btnLodarPause", m.pnlSessionControl, "Пауза", ""},
        {"btnLodarStop", m.pnlSessionControl, "Стоп", "Приостановление текущего периода торговой сесиии"},
        {"btnLodarClose", m.pnlSessionControl, "Завершить торги", "Завершение торговой сесии"},
        {"cbAutoStartPeriods", m.pnlSessionControl, "Автоматический старт периодов", ""},
        {"btnSetPeriodTime", m.tsSettings, "Установить", ""},
        {"chbControlDeposit", m.tsSettings, "Контроль задатка", ""},
        {"btnSetSessionParams", m.tsSettings, "Установить", ""},
        {"btnSetSessionStartTime", m.tsSettings, "Установить", ""},
        {"gbSessionPeriods", m.tsSettings, " Периоды торговой сессии ", ""},
        {"gbSessionParams", m.tsSettings, " Параметры торговой сессии ", ""},
        {"gbSessionStartTime", m.tsSettings, " Перенос торговой сессии ", ""},
        {"gbAdmissionProgress", m.tsSettings, "Прогресс выполнения допуска", ""},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.Name);
        // The widgets are found by object name, so renaming one in the control breaks this test
        // even if the member keeps its name.
        QWidget* w = m.findChild<QWidget*>(QLatin1String(c.Name));
        ASSERT_NE(w, nullptr);
        // Any depth of nesting is accepted: a control may sit in a group box as long as it is
        // inside the bar or the tab.
        EXPECT_TRUE(c.Parent->isAncestorOf(w));
        // The text lives in a different property for each kind of widget. Push buttons and check
        // boxes share QAbstractButton, and a group box has its title.
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            text = g->title();
        EXPECT_EQ(text, U(c.Text));
        EXPECT_EQ(w->toolTip(), U(c.Hint));
    }
    for (const char* name : {"dtPeriodLength", "dtExposureBuy", "dtExposureSale", "dtStartTime"}) {
        auto* picker = m.tsSettings->findChild<QTimeEdit*>(QLatin1String(name));
        ASSERT_NE(picker, nullptr) << name;
        EXPECT_EQ(picker->displayFormat(), QStringLiteral("HH:mm:ss")) << name;
        EXPECT_EQ(picker->text(), QStringLiteral("00:00:00")) << name;
    }
    EXPECT_TRUE(m.tsSettings->isAncestorOf(C->sgSessionPeriods));
    EXPECT_EQ(m.tsSettings->findChild<QProgressBar*>(QStringLiteral("prgbrAdmissionSubj")), C->prgbrAdmissionSubj);
    EXPECT_EQ(m.tsSettings->findChild<QProgressBar*>(QStringLiteral("prgbrAdmissionGoods")), C->prgbrAdmissionGoods);
    EXPECT_FALSE(C->gbAdmissionProgress->isVisibleTo(&m));

    // Both period lists hold the same items with the ids attached; none is chosen yet.
    for (QComboBox* list : {C->cbSessionActivePeriods, C->cbSessionPeriods}) {
        SCOPED_TRACE(list->objectName().toStdString());
        EXPECT_FALSE(list->isEditable());
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->itemText(1), QStringLiteral("Период корректировки заявок продавцов"));
        EXPECT_EQ(list->itemData(0).toInt(), 11);
        EXPECT_EQ(list->itemData(2).toInt(), 13);
        // Qt selects the first item added to an empty list by itself, so -1 means that the
        // selection was cleared again. The period commands send nothing until a choice is made.
        EXPECT_EQ(list->currentIndex(), -1);
    }
    // Three periods plus the heading row.
    ASSERT_EQ(C->sgSessionPeriods->rowCount(), 4);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("Период"));
    EXPECT_EQ(Cell(0, 1), QStringLiteral("Продолжительность"));
    EXPECT_EQ(Cell(1, 0), QStringLiteral("Период торгов"));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("01:00:00"));
    EXPECT_EQ(Cell(3, 0), QStringLiteral("Период совершения сделок"));
    EXPECT_EQ(Cell(3, 1), QStringLiteral("00:30:00"));

    // The admission running: its progress shows on the settings tab.
    Service->Set(QStringLiteral("GetAdmissionProgress"),
                 T("CNT_SUBJ=12#127CNT_SUBJ_PROCESSED=4#127CNT_GOODS=40#127CNT_GOODS_PROCESSED=10~b5u@"));
    // Called directly, so the progress can be shown without first bringing the session to its
    // admission stage.
    C->RefreshAdmissionProgress();
    m.pageControl->setCurrentWidget(m.tsSettings);
    QCoreApplication::processEvents();

    // No caption is cut: every control of the bar and the tab gets at least the room it asks for.
    for (QWidget* area : {static_cast<QWidget*>(m.pnlSessionControl), m.tsSettings})
        for (QWidget* w : area->findChildren<QWidget*>()) {
            // Just visible widgets with a caption or a time are measured. Hidden ones may not have
            // been laid out yet, and plain containers have no text to cut.
            if (!w->isVisibleTo(&m) || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                                         qobject_cast<QGroupBox*>(w) || qobject_cast<QTimeEdit*>(w)))
                continue;
            // The minimum size hint depends on the font and the caption, so the check follows a
            // changed text or font without fixed pixel numbers.
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
            EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
        }
    EXPECT_FALSE(SaveScreenshot(m.spnlHeader, QStringLiteral("session_control_bar")).isEmpty());
    EXPECT_FALSE(SaveScreenshot(m.tsSettings, QStringLiteral("session_settings_tab")).isEmpty());
    EXPECT_FALSE(SaveScreenshot(&m, QStringLiteral("session_control_window")).isEmpty());
}

TEST_F(SessionControlTest, OnlyBrokersGetTheBarAndTheSettingsTab)
{
    const struct {
        int Role;
        bool Shown;
    } cases[] = {{3, true}, {4, true}, {5, false}, {6, false}, {10, false}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "role " << c.Role);
        // All rounds share one service, so the calls of the previous role's window have to go
        // before the count below.
        Service->Calls.clear();
        TFMain& m = ShowMain(c.Role);
        m.LoadReferenceLists();
        EXPECT_EQ(m.pnlSessionControl->isVisible(), c.Shown);
        EXPECT_EQ(m.pageControl->isTabVisible(m.pageControl->indexOf(m.tsSettings)), c.Shown);
        // For a role without the bar the periods are not even requested, so a member's start-up is
        // spared that call.
        EXPECT_EQ(Service->Count(QStringLiteral("GetSessionPeriods")), c.Shown ? 1 : 0);
        // A member's reading leaves the brokers' controls alone.
        ScriptSession("STAGE=15#127START_TIME=05.03.2024 10:30:00#127CONTROL_DEPOSIT=1");
        m.RefreshSessionState();
        // The scripted start time is compared with the picker: a broker's picker has taken over
        // 10:30:00, another role's picker has not.
        EXPECT_EQ(C->dtStartTime->time() == QTime(10, 30, 0), c.Shown);
        EXPECT_EQ(C->chbControlDeposit->isChecked(), c.Shown);
    }
}

// --- what the session-state reading sets -------------------------------------------------------

TEST_F(SessionControlTest, SessionStateReadingSetsTheBrokersControls)
{
    TFMain& m = MakeMain(4);
    // The list must be filled before the reading, since an empty list leaves the reading nothing
    // to preselect.
    LoadPeriods();
    ScriptSession("STAGE=15#127START_TIME=05.03.2024 10:30:00#127EXPOSURE_TIME_BUY=30.12.1899 0:05:00#127"
                  "EXPOSURE_TIME_SALE=30.12.1899 00:07:00#127CONTROL_DEPOSIT=1#127ADMISSION=0");
    m.RefreshSessionState();
    EXPECT_EQ(C->dtStartTime->time(), QTime(10, 30, 0));
    // Stage 15 preselects item 0 in both lists, and the length picker follows it to the 01:00:00
    // of the first period.
    EXPECT_EQ(C->cbSessionActivePeriods->currentIndex(), 0);
    EXPECT_EQ(C->cbSessionPeriods->currentIndex(), 0);
    EXPECT_EQ(C->dtPeriodLength->time(), QTime(1, 0, 0));
    EXPECT_EQ(C->dtExposureBuy->time(), QTime(0, 5, 0));
    EXPECT_EQ(C->dtExposureSale->time(), QTime(0, 7, 0));
    EXPECT_TRUE(C->btnAdmission->isEnabled());
    EXPECT_TRUE(C->chbControlDeposit->isChecked());

    // Later readings: the start time stays once set, a chosen period stays chosen.
    C->cbSessionActivePeriods->setCurrentIndex(2);
    // Each field here tries to overrule something: stage 28 would preselect item 1, and the start
    // time is half an hour later. Item 2 and 10:30:00 must both survive, while the exposure times,
    // the admission button and the deposit box do follow.
    ScriptSession("STAGE=28#127START_TIME=05.03.2024 11:00:00#127EXPOSURE_TIME_BUY=30.12.1899 0:06:00#127"
                  "EXPOSURE_TIME_SALE=30.12.1899 00:07:00#127CONTROL_DEPOSIT=0");
    m.RefreshSessionState();
    EXPECT_EQ(C->dtStartTime->time(), QTime(10, 30, 0));
    EXPECT_EQ(C->cbSessionActivePeriods->currentIndex(), 2);
    EXPECT_EQ(C->dtExposureBuy->time(), QTime(0, 6, 0));
    EXPECT_FALSE(C->btnAdmission->isEnabled());
    EXPECT_FALSE(C->chbControlDeposit->isChecked());

    // While the settings tab is shown, the broker's own exposure times are kept.
    m.pageControl->setCurrentWidget(m.tsSettings);
    C->dtExposureSale->setTime(QTime(0, 20, 0));
    // The label still says 00:07:00, so without the exception for the shown tab this reading would
    // overwrite the 00:20:00 being edited.
    m.RefreshSessionState();
    EXPECT_EQ(C->dtExposureSale->time(), QTime(0, 20, 0));
    // Elsewhere, one differing label puts both pickers back to the labels.
    m.pageControl->setCurrentWidget(m.tsDemands);
    // The buy picker already agreed with its label. The differing sale picker alone is enough to
    // have both set, giving 00:06:00 and 00:07:00.
    m.RefreshSessionState();
    EXPECT_EQ(C->dtExposureBuy->time(), QTime(0, 6, 0));
    EXPECT_EQ(C->dtExposureSale->time(), QTime(0, 7, 0));

    // The deposit control goes from the check box, whatever the session says.
    ScriptSession("STAGE=30#127CONTROL_DEPOSIT=1");
    // This session has no exposure times, and outside the settings tab the pickers follow to
    // 00:00:00. That is where the zeros in the request below come from.
    m.RefreshSessionState();
    EXPECT_FALSE(C->btnAdmission->isEnabled());
    // The reading has ticked the box for CONTROL_DEPOSIT=1, so this click clears it and 0 is sent.
    C->chbControlDeposit->click();
    C->btnSetSessionParams->click();
    EXPECT_EQ(Service->LastRequest(QStringLiteral("SetSessionParams")),
              T("ID_SECTION=1#127ID_SESSION=15#127EXPOSURE_TIME_BUY=00:00:00#127EXPOSURE_TIME_SALE=00:00:00#127"
                "CONTROL_DEPOSIT=0~b5u@"));
}

TEST_F(SessionControlTest, ReadingPreselectsThePeriodOfItsStage)
{
    // The length picker must follow the chosen item: stage 28 gives item 1 with its 15 minutes,
    // the other two give item 0 with its hour.
    const struct {
        const char* Session;
        int Item;
        QTime Length;
    } cases[] = {{"STAGE=28", 1, QTime(0, 15, 0)}, {"STAGE=24", 0, QTime(1, 0, 0)}, {"STAGE=31", 0, QTime(1, 0, 0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Session);
        // A new window for each case, because an item that is already chosen would be kept and
        // hide the next case's preselection.
        TFMain& m = MakeMain(4);
        LoadPeriods();
        ScriptSession(c.Session);
        m.RefreshSessionState();
        EXPECT_EQ(C->cbSessionActivePeriods->currentIndex(), c.Item);
        EXPECT_EQ(C->cbSessionPeriods->currentIndex(), c.Item);
        EXPECT_EQ(C->dtPeriodLength->time(), c.Length);
    }
    // No periods loaded: nothing to choose.
    TFMain& m = MakeMain(4);
    ScriptSession("STAGE=28");
    m.RefreshSessionState();
    EXPECT_EQ(C->cbSessionActivePeriods->currentIndex(), -1);
}

// --- the setters -------------------------------------------------------------------------------

TEST_F(SessionControlTest, SettersSendTheirRequestsAndAreJudgedByErrCodeAlone)
{
    TFMain& m = MakeMain(4);
    LoadPeriods();
    C->cbSessionActivePeriods->setCurrentIndex(1);
    // The two lists are set to different items on purpose of the check below: start, stop and
    // pause must send id 12 from the first list, and the new length id 13 from the second.
    C->cbSessionPeriods->setCurrentIndex(2);
    C->dtPeriodLength->setTime(QTime(0, 45, 30));
    C->dtExposureBuy->setTime(QTime(0, 5, 0));
    C->dtExposureSale->setTime(QTime(0, 10, 0));
    C->dtStartTime->setTime(QTime(9, 30, 0));
    // With the poll running, a success just shortens its interval. With the poll off, each command
    // would read the state at once and add GetSessionTime to the recorded operations.
    m.StartSessionPoll();

    const struct {
        QPushButton* Button;
        const char* Operation;
        const char* Request;
    } setters[] = {
        {C->btnLodarStart, "SetPeriodActive", "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=12#127STATE=0~b5u@"},
        {C->btnLodarStop, "SetPeriodActive", "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=12#127STATE=1~b5u@"},
        {C->btnLodarPause, "SetPeriodActive", "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=12#127STATE=2~b5u@"},
        {C->btnLodarClose, "SetSessionStageClosed", "ID_SECTION=1#127ID_SESSION=15~b5u@"},
        {C->btnSetPeriodTime, "SetPeriodTime",
         "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=13#127TIME_LENGTH=00:45:30~b5u@"},
        {C->btnSetSessionParams, "SetSessionParams",
         "ID_SECTION=1#127ID_SESSION=15#127EXPOSURE_TIME_BUY=00:05:00#127EXPOSURE_TIME_SALE=00:10:00#127"
         "CONTROL_DEPOSIT=0~b5u@"},
        {C->btnSetSessionStartTime, "SetSessionStartTime", "ID_SECTION=1#127ID_SESSION=15#127START_TIME=09:30:00~b5u@"},
    };
    enum TExpect { Success, Refusal, Fault };
    // Result and ErrCode contradict each other in the first two rows: False with code 0 must pass
    // and True with code 7 must be refused. A setter that looked at the boolean would fail both.
    const struct {
        const char* Name;
        TBrokerService::TReply Reply;
        TExpect Expect;
    } outcomes[] = {
        {"False with ErrCode 0", TBrokerService::Refused("", 0, false), Success},
        {"True with ErrCode 7", TBrokerService::Refused("Период уже запущен", 7, true), Refusal},
        {"False with ErrCode 2", TBrokerService::Refused("Период уже запущен", 2, false), Refusal},
        {"fault", TBrokerService::Throws(ERemotableException(U("Сервер недоступен"))), Fault},
    };
    for (const auto& s : setters) {
        for (const auto& o : outcomes) {
            SCOPED_TRACE(testing::Message() << s.Button->objectName().toStdString() << ", " << o.Name);
            Service->Calls.clear();
            Boxes.Clear();
            m.SetCurrentState(QString());
            // A known long interval before each click makes the two results distinct: 150 after a
            // success, and an untouched 20000 after a refusal or a fault.
            m.ServerInfoTimer->setInterval(20000);
            Service->Set(QLatin1String(s.Operation), o.Reply);

            s.Button->click();
            // The same texts are expected in every round, so the re-reading after a new length
            // must leave the picker at 00:45:30 and both lists as they were chosen.
            EXPECT_EQ(Service->LastRequest(QLatin1String(s.Operation)), T(s.Request));
            switch (o.Expect) {
            case Success:
                EXPECT_TRUE(Boxes.Shown.isEmpty());
                EXPECT_EQ(m.CurrentState(), QString());
                EXPECT_EQ(m.ServerInfoTimer->interval(), 150);
                // A new length is read back at once.
                EXPECT_EQ(Service->Operations(),
                          s.Button == C->btnSetPeriodTime
                              ? QStringList({QStringLiteral("SetPeriodTime"), QStringLiteral("GetSessionPeriods")})
                              : QStringList({QLatin1String(s.Operation)}));
                break;
            case Refusal:
                // An assertion is used because the next lines read the first box; with none
                // recorded they would index an empty list.
                ASSERT_EQ(Boxes.Shown.size(), 1);
                EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("Период уже запущен"));
                EXPECT_EQ(Boxes.Shown[0].Kind, TMsgKind::Plain);
                EXPECT_EQ(m.CurrentState(), QStringLiteral("Период уже запущен"));
                EXPECT_EQ(m.ServerInfoTimer->interval(), 20000);
                EXPECT_EQ(Service->Operations(), QStringList({QLatin1String(s.Operation)}));
                break;
            case Fault:
                EXPECT_TRUE(Boxes.Shown.isEmpty());
                // A fault is reported in the status line alone, whereas a refusal appears both
                // there and in a box.
                EXPECT_EQ(m.CurrentState(), QStringLiteral("Сервер недоступен"));
                EXPECT_EQ(m.ServerInfoTimer->interval(), 20000);
                break;
            }
        }
    }
}

TEST_F(SessionControlTest, NothingIsSentWithoutAPeriodOrASection)
{
    TFMain& m = MakeMain(4);
    LoadPeriods();
    Service->Calls.clear();
    // Loading the periods selected nothing, so these four buttons have no id to send and must do
    // nothing.
    for (QPushButton* b : {C->btnLodarStart, C->btnLodarPause, C->btnLodarStop, C->btnSetPeriodTime})
        b->click();
    EXPECT_TRUE(Service->Calls.isEmpty()) << Service->Operations().join(',').toStdString();

    // A chosen period leaves the missing section as the sole reason to send nothing in the second
    // half.
    C->cbSessionActivePeriods->setCurrentIndex(0);
    CurrentSectionId = -1;
    // Closing the trading and the admission need no period, so they join here, where the section
    // is what is missing.
    for (QPushButton* b : {C->btnLodarStart, C->btnLodarPause, C->btnLodarStop, C->btnLodarClose, C->btnAdmission})
        b->click();
    EXPECT_TRUE(Service->Calls.isEmpty()) << Service->Operations().join(',').toStdString();
    EXPECT_TRUE(Boxes.Shown.isEmpty());
    EXPECT_EQ(m.CurrentState(), QString());
}

TEST_F(SessionControlTest, StartWithThePollStoppedReadsTheStateOnceAndLeavesThePollOff)
{
    TFMain& m = MakeMain(4);
    LoadPeriods();
    C->cbSessionActivePeriods->setCurrentIndex(0);
    // A reading of the trading stage would switch the poll on.
    ScriptSession("STAGE=24#127TIME_END=05.03.2024 10:00:00");
    ASSERT_FALSE(m.ServerInfoTimer->isActive());
    // Both timers are checked beforehand: the session poll is off already, while the other timer
    // runs and is expected to be stopped by the start.
    ASSERT_TRUE(m.UpdateNewInfoTimer->isActive());
    Service->Calls.clear();

    C->btnLodarStart->click();
    // Exactly one reading follows the command. More would mean that the poll had been started as
    // well.
    EXPECT_EQ(Service->Operations(), QStringList({QStringLiteral("SetPeriodActive"), QStringLiteral("GetSessionTime")}));
    EXPECT_EQ(m.lbSessionState->text(), QStringLiteral("ПЕРИОД ТОРГОВ"));
    EXPECT_FALSE(m.ServerInfoTimer->isActive());
    // The stage just read would normally switch the polling on, yet after a start made with the
    // poll off both timers end up stopped.
    EXPECT_FALSE(m.UpdateNewInfoTimer->isActive());
}

// --- the automatic start ---------------------------------------------------------------------

TEST_F(SessionControlTest, AutomaticStartReplacesTheStartButton)
{
    MakeMain(4);
    EXPECT_TRUE(C->btnLodarStart->isEnabled());
    C->cbAutoStartPeriods->click();
    EXPECT_TRUE(C->AutoStartPeriods());
    EXPECT_FALSE(C->btnLodarStart->isEnabled());
    C->cbAutoStartPeriods->click();
    EXPECT_FALSE(C->AutoStartPeriods());
    EXPECT_TRUE(C->btnLodarStart->isEnabled());
}

TEST_F(SessionControlTest, CountdownEndStartsThePeriodThatFollowsTheStage)
{
    // The stage decides which list item comes next: 15 starts item 0 with id 11, 24 starts item 1
    // with id 12, and 31 starts item 2 with id 13. The start time ends the countdown in the first
    // case, the end of the period in the others.
    const struct {
        const char* Session;
        const char* Request;
    } cases[] = {
        {"STAGE=15#127START_TIME=05.03.2024 10:00:00", "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=11#127STATE=0~b5u@"},
        {"STAGE=24#127TIME_END=05.03.2024 10:00:00", "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=12#127STATE=0~b5u@"},
        {"STAGE=31#127TIME_END=05.03.2024 10:00:00", "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=13#127STATE=0~b5u@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Session);
        TFMain& m = MakeMain(4);
        LoadPeriods();
        C->cbAutoStartPeriods->click();
        ScriptSession(c.Session);
        // The reading supplies the stage and the moment the countdown runs to. The exchange clock
        // is then set to exactly that moment, so the next tick finds nothing left.
        m.RefreshSessionState();
        SetExchangeClock(QTime(10, 0, 0));
        // Cleared after the preparation, so that the count below covers the one tick and nothing
        // from the set-up.
        Service->Calls.clear();
        m.CurTimerTimer();
        EXPECT_EQ(Service->Count(QStringLiteral("SetPeriodActive")), 1);
        EXPECT_EQ(Service->LastRequest(QStringLiteral("SetPeriodActive")), T(c.Request));
    }
    // The item the clock asks for does not exist: nothing is started.
    Service->Calls.clear();
    // Three periods give the items 0 to 2, so 3 is one past the end. The window of the last round
    // is still alive and has its list loaded.
    C->StartPeriod(3);
    EXPECT_EQ(Service->Count(QStringLiteral("SetPeriodActive")), 0);
}

TEST_F(SessionControlTest, AutomaticStartSendsOneRequestAtATimeAndOneBox)
{
    TFMain& m = MakeMain(4);
    LoadPeriods();
    C->cbAutoStartPeriods->click();
    ScriptSession("STAGE=15#127START_TIME=05.03.2024 10:00:00");
    m.RefreshSessionState();
    SetExchangeClock(QTime(10, 0, 0));
    // The refusal opens a box, and while it is open the start is not finished. That is the state
    // in which further ticks arrive.
    Service->Set(QStringLiteral("SetPeriodActive"), TBrokerService::Refused("Допуск не выполнен", 4));
    Service->Calls.clear();

    // The refusal's box runs a loop in which the clock ticks and the poll reads bad periods.
    Boxes.During = [&] {
        // Moves the clock on a second, as it would while the box is open, so the tick inside it
        // falls at a new time.
        LocalNow = LocalNow.addSecs(1);
        m.CurTimerTimer();
        C->StartPeriod(0);
        // Outside a box this changed count would raise the restart message. Here it has to stay
        // silent, since one box is already open.
        LoadPeriods(FourPeriods);
    };
    m.CurTimerTimer();
    // Neither the tick nor the direct StartPeriod inside the box got through. Without that guard,
    // each tick during an open box would send the command again and stack another refusal.
    EXPECT_EQ(Service->Count(QStringLiteral("SetPeriodActive")), 1);
    EXPECT_EQ(Boxes.Texts(), QStringList({QStringLiteral("Допуск не выполнен")}));
    EXPECT_EQ(Boxes.MaxOpen, 1);
    EXPECT_EQ(m.CurrentState(), QStringLiteral("Допуск не выполнен"));

    // Once answered, the next tick asks again.
    LocalNow = LocalNow.addSecs(1);
    m.CurTimerTimer();
    // The guard is released once the box is closed. The scripted refusal is still in force, so the
    // second request brings a second box.
    EXPECT_EQ(Service->Count(QStringLiteral("SetPeriodActive")), 2);
    EXPECT_EQ(Boxes.Shown.size(), 2);
}

// --- admission -------------------------------------------------------------------------------

TEST_F(SessionControlTest, AdmissionShowsItsResultTextWhateverTheOutcome)
{
    const QString stillRunning = U("Процедура допуска займет еще некоторое время.\r\nПо окончании процедуры допуска "
                                   "результаты будут доступны на вкладке СООБЩЕНИЯ");
    // Unlike the setters, a refused admission shows its text in the box and leaves the status line
    // empty. Both kinds of time-out give the message that the procedure is still going on, because
    // the missing answer does not mean it has stopped. Just the successful case asks for an early
    // poll.
    const struct {
        const char* Name;
        TBrokerService::TReply Reply;
        QStringList Boxes;
        QString Status;
        bool PollSoon;
    } cases[] = {
        {"done", TBrokerService::Refused("Допуск выполнен: 12 участников", 0, true), {U("Допуск выполнен: 12 участников")},
         QString(), true},
        {"refused", TBrokerService::Refused("Нет заявок для допуска", 3), {U("Нет заявок для допуска")}, QString(), false},
        {"fault", TBrokerService::Throws(ERemotableException(U("Ошибка сервера"))), {}, U("Ошибка сервера"), false},
        {"transport time-out", TBrokerService::Throws(ESOAPHTTPException(QStringLiteral("The operation timed out"), 12002)),
         {stillRunning}, QString(), false},
        {"time-out in the text", TBrokerService::Throws(ESoapError(U("Превышен таймаут ожидания"))), {stillRunning},
         QString(), false},
        {"other failure",
         TBrokerService::Throws(ESOAPHTTPException(QStringLiteral("A connection with the server could not be established"),
                                                   12029)),
         {}, QString(), false},
    };
    TFMain& m = MakeMain(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Service->Calls.clear();
        Boxes.Clear();
        m.SetCurrentState(QString());
        m.ServerInfoTimer->setInterval(20000);
        Service->Set(QStringLiteral("RunSessionAdmission"), c.Reply);
        bool busyDuringCall = false;
        // The hook runs inside the service call, the one moment when the wait cursor and the
        // disabled button can be seen. After the click both are back to normal.
        Service->DuringCall = [&](const QString&) {
            busyDuringCall = m.cursor().shape() == Qt::WaitCursor && !C->btnAdmission->isEnabled();
        };
        // No session reading takes place in this test, so the button's state is set by hand; a
        // click on a disabled button would do nothing.
        C->btnAdmission->setEnabled(true);
        C->btnAdmission->click();
        EXPECT_TRUE(busyDuringCall);
        EXPECT_EQ(Service->LastRequest(QStringLiteral("RunSessionAdmission")), T("ID_SESSION=15~b5u@"));
        EXPECT_EQ(Boxes.Texts(), c.Boxes);
        EXPECT_EQ(m.CurrentState(), c.Status);
        // Only a completed call shortens the poll; the refusal, the faults and the time-outs leave
        // the 20000 set above.
        EXPECT_EQ(m.ServerInfoTimer->interval(), c.PollSoon ? 150 : 20000);
        EXPECT_EQ(m.cursor().shape(), Qt::ArrowCursor);
        // The button and the cursor have to come back on every path, including those where the
        // call throws. Otherwise one failure would block a second attempt.
        EXPECT_TRUE(C->btnAdmission->isEnabled());
    }
}

TEST_F(SessionControlTest, AdmissionProgressOnTheSettingsTab)
{
    TFMain& m = MakeMain(4);
    LoadPeriods();
    // The poll reads the periods and the progress for the settings tab, so that tab has to be the
    // current one before the tick.
    m.pageControl->setCurrentWidget(m.tsSettings);
    Service->Set(QStringLiteral("GetAdmissionProgress"),
                 T("CNT_SUBJ=12#127CNT_SUBJ_PROCESSED=4#127CNT_GOODS=40#127CNT_GOODS_PROCESSED=10~b5u@"));
    ScriptSession("STAGE=30");
    Service->Calls.clear();
    m.ServerInfoTimerTimer();
    // The session is read first, because its stage decides whether the progress is asked for in
    // the same tick.
    EXPECT_EQ(Service->Operations(), QStringList({QStringLiteral("GetSessionTime"), QStringLiteral("GetSessionPeriods"),
                                                  QStringLiteral("GetAdmissionProgress")}));
    EXPECT_EQ(Service->LastRequest(QStringLiteral("GetAdmissionProgress")), T("ID_SESSION=15~b5u@"));
    // Visibility is asked relative to the main window, so the answer is meaningful although this
    // window was never shown.
    EXPECT_TRUE(C->gbAdmissionProgress->isVisibleTo(&m));
    EXPECT_EQ(C->prgbrAdmissionSubj->maximum(), 12);
    EXPECT_EQ(C->prgbrAdmissionSubj->value(), 4);
    EXPECT_EQ(C->prgbrAdmissionGoods->maximum(), 40);
    EXPECT_EQ(C->prgbrAdmissionGoods->value(), 10);

    // A fault keeps what is shown.
    Service->Set(QStringLiteral("GetAdmissionProgress"), TBrokerService::Throws(ERemotableException(U("Сбой"))));
    // A fault says nothing about the admission itself, so the group stays visible and the error
    // goes to the status line.
    C->RefreshAdmissionProgress();
    EXPECT_TRUE(C->gbAdmissionProgress->isVisibleTo(&m));
    EXPECT_EQ(m.CurrentState(), QStringLiteral("Сбой"));

    // A refusal hides the progress and shows its text on every tick while it persists.
    Service->Set(QStringLiteral("GetAdmissionProgress"), TBrokerService::Refused("Допуск не запущен", 1));
    m.ServerInfoTimerTimer();
    m.ServerInfoTimerTimer();
    EXPECT_FALSE(C->gbAdmissionProgress->isVisibleTo(&m));
    // Two ticks give two boxes: the refusal is not remembered between polls, so its text comes
    // back as long as the exchange repeats it.
    EXPECT_EQ(Boxes.Texts(), QStringList({QStringLiteral("Допуск не запущен"), QStringLiteral("Допуск не запущен")}));
    Boxes.Clear();
    Service->Set(QStringLiteral("GetAdmissionProgress"), TBrokerService::Refused("", 1));
    C->RefreshAdmissionProgress();
    // A refusal without a text has nothing to say, so no empty box is opened.
    EXPECT_TRUE(Boxes.Shown.isEmpty());

    // Out of stage 30 the poll hides it and asks no more.
    Service->Set(QStringLiteral("GetAdmissionProgress"), T("CNT_SUBJ=12~b5u@"));
    // A successful answer shows the group again after the refusals hid it. The next step needs
    // that, as it checks that the poll does the hiding.
    C->RefreshAdmissionProgress();
    ASSERT_TRUE(C->gbAdmissionProgress->isVisibleTo(&m));
    EXPECT_EQ(C->prgbrAdmissionGoods->maximum(), 1);  // no total: an empty bar, not a busy one
    EXPECT_EQ(C->prgbrAdmissionGoods->value(), 0);
    ScriptSession("STAGE=15");
    Service->Calls.clear();
    m.ServerInfoTimerTimer();
    EXPECT_FALSE(C->gbAdmissionProgress->isVisibleTo(&m));
    // The group was hidden on the stage alone, with no progress request sent.
    EXPECT_EQ(Service->Count(QStringLiteral("GetAdmissionProgress")), 0);
}

// --- the period list -------------------------------------------------------------------------

TEST_F(SessionControlTest, PeriodListIsMadeOnceAndItsLengthsRefreshed)
{
    TFMain& m = MakeMain(4);
    LoadPeriods();
    // The broker picks row 2: its period and length are chosen.
    C->sgSessionPeriods->setCurrentCell(2, 0);
    // Grid row 2 is list item 1, since the heading takes row 0. The length picker takes that row's
    // 00:15:00.
    EXPECT_EQ(C->cbSessionPeriods->currentIndex(), 1);
    EXPECT_EQ(C->dtPeriodLength->time(), QTime(0, 15, 0));
    C->dtPeriodLength->setTime(QTime(0, 20, 0));

    // Same count: new lengths, the names and the broker's choice kept.
    LoadPeriods("ID_TYPE_PERIOD=11#127NAME_TYPE_PERIOD=Другое#127TIME_LENGTH=30.12.1899 2:00:00~b5u@"
                "ID_TYPE_PERIOD=12#127TIME_LENGTH=30.12.1899 00:25:00~b5u@ID_TYPE_PERIOD=13~b5u@");
    EXPECT_EQ(C->sgSessionPeriods->rowCount(), 4);
    EXPECT_EQ(Cell(1, 0), QStringLiteral("Период торгов"));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("02:00:00"));
    EXPECT_EQ(Cell(2, 1), QStringLiteral("00:25:00"));
    // The third record came without a length, so the old 00:30:00 is replaced by zeros and not
    // kept.
    EXPECT_EQ(Cell(3, 1), QStringLiteral("00:00:00"));
    EXPECT_EQ(C->cbSessionActivePeriods->count(), 3);
    EXPECT_EQ(C->cbSessionActivePeriods->itemText(0), QStringLiteral("Период торгов"));
    EXPECT_EQ(C->sgSessionPeriods->currentRow(), 2);
    // Three values compete here: 00:15:00 from the first load, 00:25:00 from the refresh and the
    // typed 00:20:00. The typed one must win, or each poll would wipe out what the broker is
    // entering.
    EXPECT_EQ(C->dtPeriodLength->time(), QTime(0, 20, 0));
    EXPECT_TRUE(Boxes.Shown.isEmpty());

    // Another count: the restart message on every refresh, the grid as it was; never two at once.
    Boxes.During = [&] { LoadPeriods(FourPeriods); };
    // The first box runs another load with the wrong count inside it, which must add no box. The
    // second call opens its own, so three loads give two boxes.
    LoadPeriods(FourPeriods);
    LoadPeriods(FourPeriods);
    EXPECT_EQ(Boxes.Texts(), QStringList({QStringLiteral("Сбой при получении списка периодов! ПЕРЕЗАПУСТИТЕ ПРОГРАММУ!"),
                                          QStringLiteral("Сбой при получении списка периодов! ПЕРЕЗАПУСТИТЕ ПРОГРАММУ!")}));
    EXPECT_EQ(Boxes.MaxOpen, 1);
    EXPECT_EQ(C->sgSessionPeriods->rowCount(), 4);
    // The grid keeps the lengths of the last accepted answer, since a list with another count
    // cannot be matched to its rows.
    EXPECT_EQ(Cell(1, 1), QStringLiteral("02:00:00"));

    // Refusals and faults go to the status line.
    Service->Set(QStringLiteral("GetSessionPeriods"), TBrokerService::Refused("Нет периодов", 1));
    C->GetPeriods();
    EXPECT_EQ(m.CurrentState(), QStringLiteral("Нет периодов"));
    Service->Set(QStringLiteral("GetSessionPeriods"), TBrokerService::Throws(ERemotableException(U("Сбой периодов"))));
    C->GetPeriods();
    EXPECT_EQ(m.CurrentState(), QStringLiteral("Сбой периодов"));
    // Still the two restart messages from before: a refused or failed reading of the periods opens
    // no box, because it can recur with each poll.
    EXPECT_EQ(Boxes.Shown.size(), 2);
}

TEST_F(SessionControlTest, NetworkFailureOfThePeriodsAtStartUpGoesToTheStatusLine)
{
    TFMain& m = MakeMain(4);
    Service->Set(QStringLiteral("GetSessionPeriods"),
                 TBrokerService::Throws(
                     ESOAPHTTPException(U("A connection with the server could not be established"), 12029)));
    // The transport error must not leave the start-up load, where it would stop the remaining
    // start-up work.
    EXPECT_NO_THROW(m.LoadReferenceLists());
    EXPECT_EQ(m.CurrentState(), U("A connection with the server could not be established"));
    // A failed period list is not a reason to end the program; the broker can go on and the list
    // may come later.
    EXPECT_EQ(EndRequests, 0);
    EXPECT_TRUE(Boxes.Shown.isEmpty());

    // The next load fills the lists as usual.
    LoadPeriods();
    // The failure left the period table empty, so this answer counts as a first load and fills the
    // lists, with no message about a changed count.
    EXPECT_EQ(C->cbSessionActivePeriods->count(), 3);
}

TEST_F(SessionControlTest, ChoosingAPeriodShowsItsLength)
{
    MakeMain(4);
    LoadPeriods();
    C->sgSessionPeriods->setCurrentCell(3, 1);
    // Row 3 below the heading is item 2. Clicking in the length column works like clicking in the
    // name column.
    EXPECT_EQ(C->cbSessionPeriods->currentIndex(), 2);
    EXPECT_EQ(C->dtPeriodLength->time(), QTime(0, 30, 0));

    // The broker's own choice in the list.
    C->cbSessionPeriods->setCurrentIndex(0);
    // Qt sends activated for a choice made by the user and not for setCurrentIndex, so the signal
    // is raised by hand to imitate one.
    emit C->cbSessionPeriods->activated(0);
    EXPECT_EQ(C->dtPeriodLength->time(), QTime(1, 0, 0));

    // A length that is no time of the user's locale reads as 00:00:00.
    C->sgSessionPeriods->item(2, 1)->setText(QStringLiteral("00.15.00"));
    C->sgSessionPeriods->setCurrentCell(2, 1);
    EXPECT_EQ(C->cbSessionPeriods->currentIndex(), 1);
    // The Russian settings expect colons, so the dotted text cannot be read and the picker is set
    // to zero. Keeping the old value would show the length of another period.
    EXPECT_EQ(C->dtPeriodLength->time(), QTime(0, 0, 0));
}

} // namespace
