// The brokers' session control over HTTP against the fake exchange's demo sessions.
#include "terminal/broker/USessionControl.h"

#include "platform/MessageBoxes.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/main/UMain.h"
#include "terminal/service/UModule.h"
#include "terminal/common/USessions.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/fakes/FakeSessionControlData.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs the real main window and its session control over HTTP against an in-process fake exchange.
// A click sends a request to Fake, the mounted Data and Control answer it, and a later session
// reading brings the new state back to the widgets. The tests mostly call the timer slots by hand,
// so the order of readings does not depend on elapsed time. Session, section, role and locale are
// globals, which is why SetUp sets them and TearDown puts them back.
class SessionControlFakeTest : public testing::Test {
protected:
    void SetUp() override
    {
        InternalName = QStringLiteral("Kestrona");
        Role = 4;
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        // The user's locale is process-wide. It is saved before being replaced, because one test
        // switches it again and TearDown needs the value from before this fixture.
        FSavedLocal = LocalFormatSettings;
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        Data = std::make_shared<TFakeExchangeData>();
        TFakeExchangeData::Mount(Fake, Data);
        Control = std::make_shared<TFakeSessionControl>(Data);
        TFakeSessionControl::Mount(Fake, Control);
        // With no scripted interface installed, the calls go to the location set next, which is
        // the fake's own URL.
        SetTradeIntf(nullptr);
        SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(Fake.BaseUrl()));
        // Counting the end requests lets a test see that the program would end while the test
        // process goes on.
        SetProgramEndHandler([this] { ++EndRequests; });
        // The factory has to be in place before TFMain is built, since the control is taken from
        // the finished window two lines below.
        MainTabFactories().SessionControl = MakeSessionControl;
        Main = std::make_unique<TFMain>();
        C = dynamic_cast<TSessionControl*>(&Main->SessionControl());
    }

    void TearDown() override
    {
        // The window goes first, while the service location and the end handler that it may use
        // are still there.
        Main.reset();
        MainTabFactories() = TMainTabFactories();
        SetProgramEndHandler({});
        SetTradeServiceLocation(nullptr);
        LocalFormatSettings = FSavedLocal;
        CurrentSessionId = -1;
        CurrentSectionId = 1;
        Role = 0;
    }

    TFakeSession Session(int id) const
    {
        for (const TFakeSession& s : Data->Snapshot().Sessions)
            if (s.IdSession == id)
                return s;
        // An unknown id gives a default session, so a comparison in the test fails instead of
        // reading past the list.
        return {};
    }

    TFakeExchange Fake;
    std::shared_ptr<TFakeExchangeData> Data;
    std::shared_ptr<TFakeSessionControl> Control;
    TRecordingMessageBoxes Boxes;
    int EndRequests = 0;
    std::unique_ptr<TFMain> Main;
    TSessionControl* C = nullptr;

private:
    TFormatSettings FSavedLocal;
};

TEST_F(SessionControlFakeTest, BrokerRunsThePeriodsOfTheTradingSession)
{
    TFMain& m = *Main;
    C->GetPeriods();
    ASSERT_EQ(C->cbSessionActivePeriods->count(), 3);
    EXPECT_EQ(C->cbSessionActivePeriods->itemText(2), QStringLiteral("Период совершения сделок"));
    // Row 0 of the grid holds the headings, so row 1 is list item 0 and row 2 is item 1.
    EXPECT_EQ(C->sgSessionPeriods->item(1, 1)->text(), QStringLiteral("01:00:00"));
    EXPECT_EQ(C->sgSessionPeriods->item(2, 1)->text(), QStringLiteral("00:15:00"));
    m.RefreshSessionState();
    EXPECT_EQ(m.lbSessionState->text(), QStringLiteral("ПЕРИОД ТОРГОВ"));
    EXPECT_EQ(C->cbSessionActivePeriods->currentIndex(), 0);

    // The correction period; the reading has switched the poll on, which then comes at once.
    C->cbSessionActivePeriods->setCurrentIndex(1);
    C->btnLodarStart->click();
    EXPECT_EQ(Session(15).Stage, 31);
    // While the poll runs, a successful command shortens its interval to 150 ms instead of reading
    // the state itself. The tick is then called by hand.
    EXPECT_EQ(m.ServerInfoTimer->interval(), 150);
    m.ServerInfoTimerTimer();
    EXPECT_EQ(m.lbSessionState->text(), QStringLiteral("ПЕРИОД КОРРЕКТИРОВКИ ЗАЯВОК ПРОДАВЦОВ"));
    // With the poll stopped, the state is read at once.
    m.ServerInfoTimer->stop();
    C->btnLodarPause->click();
    EXPECT_EQ(m.lbSessionState->text(), QStringLiteral("ПЕРИОД КОРРЕКТИРОВКИ ЗАЯВОК ПРОДАВЦОВ (ОСТАНОВЛЕН)"));
    // The single reading made after the command must not switch the stopped poll on again.
    EXPECT_FALSE(m.ServerInfoTimer->isActive());
    EXPECT_TRUE(Boxes.Boxes().isEmpty());

    // A paused period cannot be stopped: the exchange's refusal is shown.
    C->btnLodarStop->click();
    EXPECT_EQ(Boxes.Texts(), QStringList({QStringLiteral("Период не запущен")}));
    EXPECT_EQ(m.CurrentState(), QStringLiteral("Период не запущен"));
    // ID_TYPE_PERIOD is the id attached to the chosen item, 2 here, and not its index, 1. STATE=1
    // is the stop command.
    EXPECT_EQ(Fake.Requests(QStringLiteral("SetPeriodActive")).last().RequestFields,
              QStringList({QStringLiteral("ID_SECTION=1"), QStringLiteral("ID_SESSION=15"),
                           QStringLiteral("ID_TYPE_PERIOD=2"), QStringLiteral("STATE=1")}));

    // A length typed by a user whose clock writes dots.
    LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Finnish, QLocale::Finland));
    C->cbSessionPeriods->setCurrentIndex(0);
    C->dtPeriodLength->setTime(QTime(1, 30, 0));
    C->btnSetPeriodTime->click();
    EXPECT_EQ(Fake.Requests(QStringLiteral("SetPeriodTime")).last().RequestValue(QStringLiteral("TIME_LENGTH")),
              QStringLiteral("01.30.00"));
    // The request carried 01.30.00 in the user's format, while the grid shows the length read back
    // from the exchange, with colons whatever the locale.
    EXPECT_EQ(C->sgSessionPeriods->item(1, 1)->text(), QStringLiteral("01:30:00"));

    // Closing the trading: the next reading ends the program.
    C->btnLodarClose->click();
    EXPECT_EQ(Session(15).Stage, 20);
    m.RefreshSessionState();
    EXPECT_EQ(EndRequests, 1);
    EXPECT_EQ(Boxes.Texts().last(), QStringLiteral("Торговая сессия закрыта. Программа будет завершена!"));
}

TEST_F(SessionControlFakeTest, AdmissionOfTheOpeningSession)
{
    TFMain& m = *Main;
    // The window already exists, so the following steps rely on the session id being read from the
    // global at each call.
    CurrentSessionId = 16;
    m.RefreshSessionState();
    EXPECT_EQ(m.lbSessionState->text(), QStringLiteral("ПЕРИОД ОТКРЫТИЯ. ДОПУСК НЕ ВЫПОЛНЕН"));
    EXPECT_TRUE(C->btnAdmission->isEnabled());

    // The start moves in the opening stage.
    C->dtStartTime->setTime(QTime(11, 45, 0));
    C->btnSetSessionStartTime->click();
    m.RefreshSessionState();
    EXPECT_EQ(m.lbSessionStartTime->text(), QStringLiteral("11:45:00"));

    C->btnAdmission->click();
    EXPECT_EQ(Boxes.Texts(), QStringList({QStringLiteral("Процедура допуска заявок запущена")}));
    EXPECT_EQ(Session(16).Stage, 30);

    // The poll on the settings tab follows the progress until the admission is done.
    m.pageControl->setCurrentWidget(m.tsSettings);
    m.ServerInfoTimerTimer();
    EXPECT_EQ(m.lbSessionState->text(), QStringLiteral("ПЕРИОД ДОПУСКА"));
    EXPECT_FALSE(C->btnAdmission->isEnabled());
    EXPECT_TRUE(C->gbAdmissionProgress->isVisibleTo(&m));
    EXPECT_EQ(C->prgbrAdmissionSubj->value(), 4);
    EXPECT_EQ(C->prgbrAdmissionSubj->maximum(), 12);
    EXPECT_EQ(C->prgbrAdmissionGoods->value(), 10);
    EXPECT_EQ(C->prgbrAdmissionGoods->maximum(), 40);
    // The first tick showed 10 of 40 goods, and three more bring the bar to 40. The tick after
    // these finds the admission done and hides the progress.
    for (int tick = 0; tick < 3; ++tick)
        m.ServerInfoTimerTimer();
    EXPECT_EQ(C->prgbrAdmissionGoods->value(), 40);
    m.ServerInfoTimerTimer();
    EXPECT_EQ(m.lbSessionState->text(), QStringLiteral("ПЕРИОД ОТКРЫТИЯ. ДОПУСК ВЫПОЛНЕН"));
    EXPECT_FALSE(C->gbAdmissionProgress->isVisibleTo(&m));
    EXPECT_TRUE(C->btnAdmission->isEnabled());
    // The one box is the answer to the admission click; none of the five ticks added another.
    EXPECT_EQ(Boxes.Texts().size(), 1);
}

} // namespace
