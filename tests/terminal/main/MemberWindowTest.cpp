// The member's main window with its real tabs against the demo's fake exchange, at the smallest
// screen the terminal is made for (1024x768): pictures of the demand lists, the deals, the
// messages and the activation dialog, and the buttons pressed where the member sees them.
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/demands/UActivateDemands.h"
#include "terminal/main/UMain.h"
#include "terminal/main/UMainTabs.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/service/UModule.h"
#include "terminal/startup/UClientDataModule.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeDemo.h"
#include "tests/fakes/FakeExchange.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QLocale>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The real window, tabs and service client run here, and only the exchange behind them is faked.
// The program keeps its session, lists and settings in globals, so the fixture copies them before
// a test and puts them back afterwards.
class MemberWindowTest : public testing::Test {
protected:
    // Saves the globals before anything can change them. The trade interface is cleared and the
    // service location is set to the fake's own address, so that the client goes to the fake.
    // InstallTerminalParts must run before ShowMember builds the window.
    void SetUp() override
    {
        // This braced list fills FSaved by position, so its order must match the struct's members.
        // Two neighbouring integers such as CurrentSectionId and CurrentSessionId would swap
        // without a compile error.
        FSaved = {Role,          FirmID,         SessionKey,          InternalName,       CurrentSectionId,
                  CurrentSessionId, LabelsTable, ClientsTable,        BranchesTable,      FinanceSourcesTable,
                  Currencies,    TermLists,      SearchAlternatives,  BatchActivation,    GovernmentBudgetBuyer,
                  AllDealsSubscription, LocalFormatSettings};
        MountFakeDemo(Fake);
        SetTradeIntf(nullptr);
        SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(Fake.BaseUrl()));
        InstallTerminalParts();
        InternalName = QStringLiteral("Kestrona");
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        Role = 5;
        FirmID = 11;
        SessionKey = QStringLiteral("DEMO-MEMBER-SESSION");
        CurrentSectionId = 1;
        CurrentSessionId = 15;
    }

    void TearDown() override
    {
        // The window goes first, while the factories, the service location and the globals it was
        // built with are still in place. Only then are they reset and restored.
        Main.reset();
        MainTabFactories() = TMainTabFactories();
        SetTradeServiceLocation(nullptr);
        SetTradeIntf(nullptr);
        Role = FSaved.Role;
        FirmID = FSaved.Firm;
        SessionKey = FSaved.Key;
        InternalName = FSaved.Name;
        CurrentSectionId = FSaved.Section;
        CurrentSessionId = FSaved.Session;
        LabelsTable = FSaved.Labels;
        ClientsTable = FSaved.Clients;
        BranchesTable = FSaved.Branches;
        FinanceSourcesTable = FSaved.Finance;
        Currencies = FSaved.Currencies;
        TermLists = FSaved.Terms;
        SearchAlternatives = FSaved.Search;
        BatchActivation = FSaved.Batch;
        GovernmentBudgetBuyer = FSaved.Budget;
        AllDealsSubscription = FSaved.AllDeals;
        LocalFormatSettings = FSaved.Local;
    }

    // The member's window as start-up leaves it, the size of a 1024x768 screen.
    TFMain& ShowMember()
    {
        Main = std::make_unique<TFMain>();
        Main->SetTraderID(101);
        // With the three timers stopped, requests come only from calls and clicks the test makes
        // itself. Otherwise a tick during processEvents could add requests to the recorded list.
        for (QTimer* t : {Main->SynchroTimer, Main->UpdateNewInfoTimer, Main->ServerInfoTimer})
            t->stop();
        // In the order of start-up: the session, the lists, then the window.
        Main->SetSessionForTrader();
        Main->LoadReferenceLists();
        Main->setWindowState(Qt::WindowNoState);
        Main->resize(1024, 768);
        Main->show();
        QApplication::processEvents();
        return *Main;
    }

    // One poll with the tab shown, as the session poll runs it.
    void Poll(QWidget* page)
    {
        // The page is selected first because a poll serves the tab that is showing. The tick
        // handler is then called directly, so the test does not wait for the interval.
        Main->pageControl->setCurrentWidget(page);
        Main->ServerInfoTimerTimer();
        Main->ServerInfoTimerTimer();
        // A session reading can switch the poll timer back on, so it is stopped again after the
        // ticks.
        Main->ServerInfoTimer->stop();
        QApplication::processEvents();
    }

    // Declared before Main, so if TearDown is not reached, the window is still destroyed before
    // the exchange it talks to.
    TFakeExchange Fake;
    TRecordingMessageBoxes Boxes;
    std::unique_ptr<TFMain> Main;

private:
    // Holds the globals as they were before the test. SetUp fills it by position, so a new member
    // needs its value at the same place in that list and its own line in TearDown.
    struct {
        int Role;
        int Firm;
        QString Key;
        QString Name;
        int Section;
        int Session;
        QVector<TGroupLabels> Labels;
        QVector<TClientEntry> Clients;
        QVector<TBranchEntry> Branches;
        QVector<TFinanceSource> Finance;
        QVector<TCurrency> Currencies;
        TTermLists Terms;
        quint8 Search, Batch, Budget;
        bool AllDeals;
        TFormatSettings Local;
    } FSaved;
};

TEST_F(MemberWindowTest, TheMembersTabsAndTheActivationDialogAt1024x768)
{
    TFMain& m = ShowMember();
    Poll(m.tsDemands);
    // Row 0 holds the captions and an empty grid still has one blank data row, which makes 2. More
    // than 2 rows therefore means that real demands arrived.
    EXPECT_GT(m.findChild<QTableWidget*>(QStringLiteral("sgSaleDemands"))->rowCount(), 2);
    EXPECT_GT(m.findChild<QTableWidget*>(QStringLiteral("sgBuyDemands"))->rowCount(), 2);
    EXPECT_FALSE(SaveScreenshot(&m, QStringLiteral("demo_1024_demands")).isEmpty());

    Poll(m.tsDeals);
    EXPECT_GT(m.findChild<QTableWidget*>(QStringLiteral("sgDeals"))->rowCount(), 2);
    EXPECT_FALSE(SaveScreenshot(&m, QStringLiteral("demo_1024_deals")).isEmpty());

    // Uses the same trader number, 101, that ShowMember gave the window.
    Main->MessageFrame().AddMyself(101);
    Poll(m.tsMessages);
    EXPECT_FALSE(SaveScreenshot(&m, QStringLiteral("demo_1024_messages")).isEmpty());

    TFActivateDemands activation;
    // An assertion and not an expectation, because the size checks and the picture below mean
    // nothing if the dialog could not be set up.
    ASSERT_TRUE(activation.Init(2));
    activation.show();
    QApplication::processEvents();
    EXPECT_LE(activation.width(), 1024);
    EXPECT_LE(activation.height(), 768);
    EXPECT_FALSE(SaveScreenshot(&activation, QStringLiteral("demo_1024_activation")).isEmpty());
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
}

} // namespace

namespace {

// The member's two "Обновить", pressed where the member sees them, by mouse and by Space: the
// server time, the session state, then the list with the whole page asked for and the page kept.
TEST_F(MemberWindowTest, TheMembersRefreshButtonsWorkByMouseAndBySpace)
{
    TFMain& m = ShowMember();
    Poll(m.tsDemands);
    // One row for each half of the demands tab. The widgets are looked up here, after ShowMember,
    // since they do not exist before the window does.
    const struct {
        const char* Button;
        const char* Operation;
        QWidget* Grid;
        QWidget* NextPage;
    } sides[] = {
        {"btnSaleRefresh", "GetLodarSaleDemands", m.findChild<QTableWidget*>(QStringLiteral("sgSaleDemands")), m.findChild<QWidget*>(QStringLiteral("btnSaleRight"))},
        {"btnBuyRefresh", "GetLodarBuyDemands", m.findChild<QTableWidget*>(QStringLiteral("sgBuyDemands")), m.findChild<QWidget*>(QStringLiteral("btnBuyRight"))},
    };
    for (const auto& side : sides) {
        SCOPED_TRACE(side.Button);
        auto* button = m.findChild<QPushButton*>(QLatin1String(side.Button));
        ASSERT_NE(button, nullptr);
        ASSERT_NE(side.NextPage, nullptr);
        // Moving off the first page matters: a refresh that fell back to the start of the list
        // would go unnoticed if the grid were still there.
        QTest::mouseClick(side.NextPage, Qt::LeftButton);  // the second page
        const QString page = Fake.Requests(QLatin1String(side.Operation)).last().RequestValue(QStringLiteral("CUR_DEMAND"));
        ASSERT_EQ(page, QStringLiteral("21"));

        for (const char* how : {"mouse", "space"}) {
            SCOPED_TRACE(how);
            // Dropping the earlier requests leaves only those that this one press causes, so the
            // whole sequence can be compared exactly.
            Fake.ClearRequests();
            if (QByteArray(how) == "mouse") {
                // The button's centre is taken in window coordinates and childAt tells which
                // widget really lies there. If another control covered the button, the click would
                // miss it and the assertion would fail.
                const QPoint centre = button->mapTo(&m, button->rect().center());
                QWidget* under = m.childAt(centre);
                ASSERT_EQ(under, button);
                QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(&m, centre));
            } else {
                // A key press goes to the button only as the member would send it, so the button
                // takes the focus first, as if reached by Tab.
                button->setFocus(Qt::TabFocusReason);
                QTest::keyClick(button, Qt::Key_Space);
            }
            QStringList operations;
            for (const TRecordedRequest& r : Fake.Requests())
                operations << r.Operation;
            EXPECT_EQ(operations, (QStringList{QStringLiteral("GetTime"), QStringLiteral("GetSessionTime"),
                                               QLatin1String(side.Operation)}));
            // value(0) gives an empty request when none was recorded, so a missing call shows as
            // failed expectations and not as a crash.
            const TRecordedRequest list = Fake.Requests(QLatin1String(side.Operation)).value(0);
            EXPECT_EQ(list.RequestValue(QStringLiteral("UPDATE")), QStringLiteral("1"));
            EXPECT_EQ(list.RequestValue(QStringLiteral("CUR_DEMAND")), page);
        }
    }
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
}

} // namespace
