/*
 * Checks what the user's actions on demands do, at two levels. First the actions run against a
 * host of lambdas that write into the same log as the message boxes, so the order of pauses,
 * boxes, status texts and reloads is compared as one list. Then the real main window is built, its
 * buttons are clicked, and its timers and service calls are examined. Replies are scripted before
 * the action that requests them. A modal dialog blocks its caller, so a zero timer queued
 * beforehand inspects and closes it.
 */
#include "terminal/demands/UDemandActions.h"

#include "clientlib/soap/SoapErrors.h"
#include "platform/MessageBoxes.h"
#include "terminal/demands/UActivateDemands.h"
#include "terminal/demands/UAddDemand.h"
#include "terminal/demands/UAddSaleDemand.h"
#include "terminal/demands/UEditSaleDemand.h"
#include "terminal/demands/UDemandsTab.h"
#include "terminal/main/UMain.h"
#include "terminal/service/UModule.h"
#include "terminal/common/USessions.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/TradeServiceDouble.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// "#127" stands for the field separator.
QString T(const char* text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// The result and the code are separate arguments because some tests need them to contradict each
// other. The response passes through T, so it may contain "#127".
TTradeServiceDouble::TReply Answer(bool result, int errCode, const char* errMsg, int totalCount = 0,
                                   const char* response = "")
{
    TTradeServiceDouble::TReply r;
    r.Result = result;
    r.ErrCode = errCode;
    r.ErrMsg = U(errMsg);
    r.TotalCount = totalCount;
    r.Response = T(response);
    return r;
}

// Each constant pairs a demand id with a bit mask. Bit 2 is set in both real demands; bit 1 occurs
// only in the own one and bit 4 only in the other firm's, so those two tell them apart.
const TSelectedDemand NoDemand{-1, 0};
const TSelectedDemand OwnDemand{7, 1 | 2};
const TSelectedDemand OtherDemand{8, 2 | 4};

// Globals the actions read, set for a test and given back afterwards.
class TGlobalsScope {
public:
    // The initializers copy the old values before the body overwrites them. Section 3 and session
    // 15 come back in the expected requests as ID_SECTION=3 and ID_SESSION=15. The internal name
    // and the title differ, so a box's caption shows which of them it was given.
    TGlobalsScope()
        : FSection(CurrentSectionId), FSession(CurrentSessionId), FName(InternalName), FTitle(ApplicationTitle())
    {
        CurrentSectionId = 3;
        CurrentSessionId = 15;
        InternalName = QStringLiteral("Kestrona");
        SetApplicationTitle(QStringLiteral("Kestrona - Торги"));
    }
    ~TGlobalsScope()
    {
        CurrentSectionId = FSection;
        CurrentSessionId = FSession;
        InternalName = FName;
        SetApplicationTitle(FTitle);
    }

private:
    int FSection, FSession;
    QString FName, FTitle;
};

using TLoggedBoxes = TLoggedMessageBoxes;

// The actions against a host that writes down what was asked of the main window, in order.
class DemandActionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
        TDemandActionsHost host;
        host.BeginModal = [this] { Log << QStringLiteral("Begin"); };
        host.EndModal = [this] { Log << QStringLiteral("End"); };
        host.ReloadNow = [this] { Log << QStringLiteral("Reload"); };
        host.SetStatus = [this](const QString& text) { Log << QStringLiteral("Status:") + text; };
        // Takes the place of the buy demand dialog. It logs before it throws, so a failing run
        // still leaves its entry between "Begin" and "End". The flag is written as 1 or 0.
        host.RunAddDemand = [this](int id, bool counterOffer) {
            Log << QStringLiteral("AddDemand(%1,%2)").arg(id).arg(counterOffer);
            if (RunnerFails)
                throw std::runtime_error("broken");
        };
        Actions = std::make_unique<TDemandActions>(host);
        // The boxes append to the same list as the host's lambdas, which is what makes their
        // relative order visible.
        Boxes = std::make_unique<TLoggedBoxes>(Log);
    }

    void TearDown() override { SetTradeIntf(nullptr); }

    // Every box and host call, in order.
    QStringList Trace() const { return Log; }

    // Declared first, so the globals are set before the other members exist and, as members are
    // destroyed in reverse order, given back after the actions and the boxes are gone.
    TGlobalsScope Globals;
    std::shared_ptr<TTradeServiceDouble> Service;
    QStringList Log;
    std::unique_ptr<TLoggedBoxes> Boxes;
    std::unique_ptr<TDemandActions> Actions;
    // When set, the host's runner throws in place of returning, as a dialog that breaks would.
    bool RunnerFails = false;
};

// No answer is set for the question, and the recorder's default lets the withdrawal go on. The
// status is written on success too, here with the empty text of the reply.
TEST_F(DemandActionsTest, WithdrawAsksThenSendsTheDemandAndReloadsOnSuccess)
{
    Service->Script(U("DelDemandById"), Answer(true, 0, ""));
    Actions->WithdrawDemand(OwnDemand);
    ASSERT_EQ(Boxes->Boxes().size(), 1);
    const TMessageBoxRequest& ask = Boxes->Boxes().first();
    EXPECT_EQ(ask.Text, U("Снять заявку?"));
    EXPECT_EQ(ask.Caption, U("Kestrona"));
    EXPECT_EQ(ask.Kind, TMsgKind::Question);
    EXPECT_EQ(ask.Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(Service->Operations(), QStringList{U("DelDemandById")});
    EXPECT_EQ(Service->LastRequest(U("DelDemandById")), T("ID_SECTION=3#127ID_SESSION=15#127ID_DEMAND=7~b5u@"));
    // No timer is stopped for a withdrawal: only the reload after it.
    EXPECT_EQ(Log, (QStringList{U("Box:Снять заявку?"), U("Status:"), U("Reload")}));
}

TEST_F(DemandActionsTest, WithdrawRefusedShowsTheTextTwiceAndDoesNotReload)
{
    // The Boolean result says nothing: the code decides, both ways.
    struct TCase {
        bool result;
        int code;
        bool refused;
    } cases[] = {{true, 12, true}, {false, 0, false}};
    for (const TCase& c : cases) {
        Log.clear();
        Boxes->Clear();
        Service->Calls.clear();
        // A new double for each case, so the reply of the previous one cannot be used again.
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
        Service->Script(U("DelDemandById"), Answer(c.result, c.code, "Заявка уже снята"));
        Actions->WithdrawDemand(OwnDemand);
        if (c.refused) {
            EXPECT_EQ(Trace(), (QStringList{U("Box:Снять заявку?"), U("Status:Заявка уже снята"),
                                            U("Box:Заявка уже снята")}));
            // The refusal is captioned with the application title, while the question before it
            // carries the internal name.
            EXPECT_EQ(Boxes->Boxes().last().Caption, U("Kestrona - Торги"));
            EXPECT_EQ(Boxes->Boxes().last().Kind, TMsgKind::Plain);
            EXPECT_EQ(Boxes->Boxes().last().Buttons, TMsgButtons::Ok);
        } else {
            // The text that comes with code 0 still goes to the status; the reload takes the place
            // of the second box.
            EXPECT_EQ(Trace(), (QStringList{U("Box:Снять заявку?"), U("Status:Заявка уже снята"), U("Reload")}));
        }
    }
}

// The exception leaves WithdrawDemand after the question was asked: the log ends there, with
// neither a status nor a reload.
TEST_F(DemandActionsTest, WithdrawFaultGoesToTheCallerWithoutReload)
{
    Service->Fail(U("DelDemandById"), std::make_exception_ptr(ERemotableException(U("Нет связи с базой"))));
    EXPECT_THROW(Actions->WithdrawDemand(OtherDemand), ERemotableException);
    EXPECT_EQ(Log, QStringList{U("Box:Снять заявку?")});
}

TEST_F(DemandActionsTest, WithdrawAnsweredNoOrWithoutDemandSendsNothing)
{
    Boxes->Answer(TMsgResult::No);
    Actions->WithdrawDemand(OwnDemand);
    EXPECT_EQ(Boxes->Boxes().size(), 1);
    // The number of boxes stays at 1 for both calls: with an id of -1 or 0 the action returns
    // before it asks, whatever the mask says.
    Actions->WithdrawDemand(NoDemand);
    Actions->WithdrawDemand({0, 1});
    EXPECT_EQ(Boxes->Boxes().size(), 1);
    EXPECT_TRUE(Service->Calls.isEmpty());
}

TEST_F(DemandActionsTest, BuyDemandOnlyOnAnotherFirmsSaleDemandAndCorrectionOnlyOnAnOwnBuyDemand)
{
    // None of these calls gets as far as the pause, so the log stays empty. The last of them has
    // the own bit but no demand, which shows that the bit alone is not enough.
    Actions->AddBuyDemand(OwnDemand);
    Actions->AddBuyDemand(NoDemand);
    Actions->CorrectBuyDemand(OtherDemand);
    Actions->CorrectBuyDemand(NoDemand);
    Actions->CorrectBuyDemand({-1, 1});
    EXPECT_EQ(Trace(), QStringList());

    // Both actions use the same runner and differ in the flag: 1 for an offer against another
    // firm's demand 8, 0 for the correction of the own demand 7.
    Actions->AddBuyDemand(OtherDemand);
    Actions->CorrectBuyDemand(OwnDemand);
    EXPECT_EQ(Trace(), (QStringList{U("Begin"), U("AddDemand(8,1)"), U("End"), U("Begin"), U("AddDemand(7,0)"),
                                    U("End")}));
}

TEST_F(DemandActionsTest, WithoutARunnerTheBuyDemandDialogLoadsTheDemandAndIsFreedAfterwards)
{
    // RunAddDemand is left unset, so the action creates the real dialog. The boxes of the fixture
    // are still installed and write into the same log.
    TDemandActionsHost host;
    host.BeginModal = [this] { Log << QStringLiteral("Begin"); };
    host.EndModal = [this] { Log << QStringLiteral("End"); };
    TDemandActions actions(host);
    // A refused card: the dialog tells the user and is not shown.
    Service->Script(U("GetGoodByDemand"), Answer(false, 4, "Заявка не найдена"));
    // The one scripted refusal also answers the second call below, which is why its box appears
    // twice in the expected trace.
    actions.AddBuyDemand(OtherDemand);
    EXPECT_EQ(Service->LastRequest(U("GetGoodByDemand")),
              T("ID_SECTION=3#127ID_SESSION=15#127ID_DEMAND=8#127COUNTEROFFER=1#127CHECK_GOVERNMENT_BUDGET=0~b5u@"));
    actions.CorrectBuyDemand(OwnDemand);
    EXPECT_EQ(Service->LastRequest(U("GetGoodByDemand")),
              T("ID_SECTION=3#127ID_SESSION=15#127ID_DEMAND=7#127COUNTEROFFER=0#127CHECK_GOVERNMENT_BUDGET=0~b5u@"));
    // The global pointer has to be null again after both runs, although the dialog refused to
    // open.
    EXPECT_EQ(FAddDemand, nullptr);
    EXPECT_EQ(Trace(), (QStringList{U("Begin"), U("Box:Заявка не найдена"), U("End"), U("Begin"),
                                    U("Box:Заявка не найдена"), U("End")}));
}

// The exception reaches the caller, but "End" is logged first. Without it a failing dialog would
// leave the main window paused.
TEST_F(DemandActionsTest, AFailingDialogStillRestartsThePoll)
{
    RunnerFails = true;
    EXPECT_THROW(Actions->AddBuyDemand(OtherDemand), std::runtime_error);
    EXPECT_EQ(Log, (QStringList{U("Begin"), U("AddDemand(8,1)"), U("End")}));
}

TEST_F(DemandActionsTest, DialogsOfLaterVersionsKeepTheChecksAndThePause)
{
    // Nothing for a row without a demand or, for the corrections, another firm's.
    Actions->EditSaleDemand(OtherDemand);
    Actions->EditSaleDemand(NoDemand);
    Actions->AboutDemand(NoDemand, TInfoGoodKind::SaleDemand);
    Actions->BuySaleDemand(NoDemand);
    EXPECT_EQ(Trace(), QStringList());

    // The correction of an own sale demand locks it, loads it, shows it under the pause, and ends
    // the editing when it is closed.
    QTimer::singleShot(0, [] {
        // Runs inside the dialog's own event loop, while EditSaleDemand is still waiting for it to
        // close. A failed assertion returns from this lambda only, not from the test.
        ASSERT_NE(FEditSaleDemand, nullptr);
        EXPECT_TRUE(FEditSaleDemand->isModal() && FEditSaleDemand->isVisible());
        FEditSaleDemand->btnCancel->click();
    });
    // No replies are scripted for this run; the double's default ones are enough for the dialog to
    // load and open.
    Actions->EditSaleDemand(OwnDemand);
    EXPECT_EQ(Trace(), (QStringList{U("Begin"), U("End")}));
    EXPECT_EQ(Service->Operations(), (QStringList{U("SetEditStatus"), U("GetGoodByDemand"),
                                                  U("GetLodarSaleDemands4Edit"), U("SetEditStatus")}));
    EXPECT_EQ(Service->Calls.at(0).Request, T("ID_SESSION=15#127ID_DEMAND=7#127STATUS=1~b5u@"));
    // The closing request carries demand 0 with status 0, so it does not name demand 7, which the
    // first request locked.
    EXPECT_EQ(Service->Calls.at(3).Request, T("ID_SESSION=15#127ID_DEMAND=0#127STATUS=0~b5u@"));
    EXPECT_EQ(FEditSaleDemand, nullptr);
    Service->Calls.clear();
    // The information on a demand asks the service under the same pause.
    Log.clear();
    Boxes->Clear();
    Service->Script(U("GetGoodByDemand"), Answer(false, 6, "Заявка не найдена"));
    Actions->AboutDemand(OtherDemand, TInfoGoodKind::SaleDemand);
    EXPECT_EQ(Trace(), (QStringList{U("Begin"), U("Status:Заявка не найдена"), U("Box:Заявка не найдена"), U("End")}));
    // The information request has neither the COUNTEROFFER nor the budget field that the buy
    // demand dialog sends with the same operation.
    EXPECT_EQ(Service->LastRequest(U("GetGoodByDemand")), T("ID_SECTION=3#127ID_SESSION=15#127ID_DEMAND=8~b5u@"));
}

TEST_F(DemandActionsTest, ActivationOpensItsDialogUnderThePause)
{
    // Nothing to activate: the service's text, no dialog, and the poll comes back.
    Service->Script(U("GetInactiveDemands"), Answer(false, 6, "Нет неактивных заявок"));
    // The argument goes out as ID_NAPRAV: 1 here and 2 in the second half. Both ask for the page
    // that starts at 1.
    Actions->ActivateDemands(1);
    EXPECT_EQ(Service->LastRequest(U("GetInactiveDemands")), T("ID_SESSION=15#127ID_NAPRAV=1#127STARTNUM=1~b5u@"));
    EXPECT_EQ(Trace(), (QStringList{U("Begin"), U("Box:Нет неактивных заявок"), U("End")}));
    EXPECT_EQ(FActivateDemands, nullptr);

    // Demands to activate: the dialog is shown modally between the two, and freed.
    Log.clear();
    // The first double still holds the refusal; a new one makes sure that the second call gets the
    // page with a demand.
    Service = std::make_shared<TTradeServiceDouble>();
    SetTradeIntf(Service);
    Service->Script(U("GetInactiveDemands"), Answer(true, 0, "", 1, "ID_GOOD=5#127NAME_GOOD=Лён~b5u@"));
    bool shown = false;
    // The captures by reference stay valid because ActivateDemands returns only after the dialog
    // is closed. If the timer did not run or the pointer was null, the flag would stay false and
    // the check after the call would fail.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(FActivateDemands, nullptr);
        shown = FActivateDemands->isModal() && FActivateDemands->isVisible();
        FActivateDemands->btnCancel->click();
    });
    Actions->ActivateDemands(2);
    EXPECT_TRUE(shown);
    EXPECT_EQ(Service->LastRequest(U("GetInactiveDemands")), T("ID_SESSION=15#127ID_NAPRAV=2#127STARTNUM=1~b5u@"));
    EXPECT_EQ(Trace(), (QStringList{U("Begin"), U("End")}));
    EXPECT_EQ(FActivateDemands, nullptr);
}

TEST_F(DemandActionsTest, NewSaleDemandLoadsTheFirstPageOfInactiveGoodsUnderThePause)
{
    // Stands for a page left over from earlier browsing. The action has to set it back, so the
    // request carries STARTNUM=1 and the variable itself ends at 1.
    InactiveGoodsStartNum = 41;
    Service->Script(U("GetInactiveDemands"), Answer(true, 0, "", 1, "ID_GOOD=5#127NAME_GOOD=Лён~b5u@"));
    // Opening takes two requests: the page lists good 5, then its details are loaded into the
    // card.
    Service->Script(U("GetGoodInfo"), Answer(true, 0, "", 0, "ID_GOOD=5#127NAME_GOOD=Лён#127LOT_VALUE=3~b5u@"));
    // The dialog opens on the page with its first good loaded, and is freed when closed.
    QString shownGood;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(FAddSaleDemand, nullptr);
        EXPECT_TRUE(FAddSaleDemand->isModal() && FAddSaleDemand->isVisible());
        // Read while the dialog is open, because it has been freed by the time AddSaleDemand
        // returns.
        shownGood = FAddSaleDemand->Card.lbNameGood->text();
        FAddSaleDemand->btnClose->click();
    });
    Actions->AddSaleDemand();
    EXPECT_EQ(Service->LastRequest(U("GetInactiveDemands")), T("ID_SESSION=15#127ID_NAPRAV=2#127STARTNUM=1~b5u@"));
    EXPECT_EQ(Service->LastRequest(U("GetGoodInfo")), T("ID_SECTION=3#127ID_SESSION=15#127ID_GOOD=5~b5u@"));
    EXPECT_EQ(shownGood, U("Лён"));
    EXPECT_EQ(InactiveGoodsStartNum, 1);
    EXPECT_EQ(Trace(), (QStringList{U("Begin"), U("End")}));
    EXPECT_EQ(FAddSaleDemand, nullptr);
}

// Two conditions decide on the status: with code 6 it is left alone even though the total is 3,
// and with code 2 it is written for a total of 3 but not for 0. The box appears in all three
// cases.
TEST_F(DemandActionsTest, NewSaleDemandRefusedShowsTheTextAndTheStatusOnlyWhenGoodsExist)
{
    struct TCase {
        int code;
        int total;
        bool status;
    } cases[] = {{6, 3, false}, {2, 0, false}, {2, 3, true}};
    for (const TCase& c : cases) {
        Log.clear();
        Boxes->Clear();
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
        Service->Script(U("GetInactiveDemands"), Answer(false, c.code, "Нет неактивных товаров", c.total));
        Actions->AddSaleDemand();
        QStringList expected{U("Begin")};
        if (c.status)
            expected << U("Status:Нет неактивных товаров");
        expected << U("Box:Нет неактивных товаров") << U("End");
        // The code and the total are added to a failure's output, so it shows which case broke.
        EXPECT_EQ(Trace(), expected) << c.code << " " << c.total;
    }
}

TEST_F(DemandActionsTest, NewSaleDemandWithoutSectionOrWithAFault)
{
    // Section -1 means none is chosen, and the action stops before the pause and the request.
    CurrentSectionId = -1;
    Actions->AddSaleDemand();
    EXPECT_TRUE(Service->Calls.isEmpty());
    EXPECT_EQ(Trace(), QStringList());

    // Section 0 is accepted as a section: the request is made. Its exception passes through to the
    // caller after the pause has ended, and no box is shown.
    CurrentSectionId = 0;
    Service->Fail(U("GetInactiveDemands"), std::make_exception_ptr(ERemotableException(U("Сбой"))));
    EXPECT_THROW(Actions->AddSaleDemand(), ERemotableException);
    EXPECT_EQ(Trace(), (QStringList{U("Begin"), U("End")}));
}

TEST(InactiveGoodsPage, RowsNumberedFromThePageStartAndOneEmptyRowWhenNone)
{
    // The arguments after the text are the total and the number of the first row: 137 becomes the
    // count text although two rows are read, and the rows are numbered 51 and 52.
    const TInactiveGoodsPage page = ReadInactiveGoodsPage(
        T("ID_GOOD=5#127NAME_GOOD=Лён#127SIZE_GOOD=1 сорт#127MARKA=Л-1#127FIRM_MADE=Север#127LOT_VALUE=12.5#127ED_IZM=т~b5u@"
          "ID_GOOD=x#127NAME_GOOD=Рапс~b5u@"),
        137, 51);
    EXPECT_EQ(page.CountText, "137");
    // An id that is not a number, like "x", becomes 0 and keeps its place, so the ids stay in step
    // with the rows.
    EXPECT_EQ(page.GoodIds, (QVector<int>{5, 0}));
    ASSERT_EQ(page.Rows.size(), 2);
    EXPECT_EQ(page.Rows[0], (QStringList{"51", U("Лён"), U("1 сорт"), U("Л-1"), U("Север"), U("12.5 т")}));
    // The last cell joins the quantity and the unit with a space; when both are absent the space
    // remains.
    EXPECT_EQ(page.Rows[1], (QStringList{"52", U("Рапс"), "", "", "", " "}));

    // Without records there is still one row of six empty cells with id 0, so a reader of the
    // result finds a row even then.
    const TInactiveGoodsPage none = ReadInactiveGoodsPage(QString(), 0, 1);
    EXPECT_EQ(none.CountText, "0");
    EXPECT_EQ(none.GoodIds, QVector<int>{0});
    EXPECT_EQ(none.Rows, QVector<QStringList>{QStringList(6)});
}

// --- on the main window ---------------------------------------------------------------------------

const char* const TwoRows =
    "ID_DEMAND=7#127NAME_GOOD=Сахар#127LOT_VALUE=10#127LOT_ED_IZM=т#127PRICE=1890.5#127ACT%=20#127"
    "VALUTA=BYN#127TIME_DEMAND=05.03.2024 10:15:30#127SELF_DEMAND=1~b5u@"
    "ID_DEMAND=8#127NAME_GOOD=Рапс#127LOT_VALUE=3#127LOT_ED_IZM=т#127PRICE=400#127ACT%=10#127"
    "VALUTA=BYN#127TIME_DEMAND=05.03.2024 10:16:00~b5u@";

// The real window with the real demands tab, whose buy demand dialog is replaced by a recorder.
class DemandActionsOnMainTest : public testing::Test {
protected:
    void SetUp() override
    {
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
        // Replaces what happens at the end of the program with nothing, so the window cannot end
        // the test process.
        SetProgramEndHandler([] {});
        MainTabFactories() = TMainTabFactories();
        // Set before the window is created, which gets its demands tab from here. Only the dialog
        // runner is replaced; the pause, the reload and the status remain those of the real host.
        MainTabFactories().Demands = [this](IMainHost& main) -> std::unique_ptr<IDemandsTab> {
            TDemandsTabHost host = DemandsTabHostOf(main);
            host.Actions.RunAddDemand = [this, &main](int id, bool counterOffer) {
                // Notes whether the two timers are active at the moment the dialog would be open:
                // "poll 0" and "reload 0" mean that both are stopped.
                Runs << QStringLiteral("%1,%2,poll %3,reload %4")
                            .arg(id)
                            .arg(counterOffer)
                            .arg(main.PollTimer()->isActive())
                            .arg(main.ReloadTimer()->isActive());
            };
            return std::make_unique<TDemandsTab>(main.HostWindow(), host);
        };
        Main = std::make_unique<TFMain>();
        // The window hands out the interface; the concrete tab is needed to reach its table.
        Tab = dynamic_cast<TDemandsTab*>(&Main->DemandsTab());
        ASSERT_NE(Tab, nullptr);
        Service->Script(U("GetLodarSaleDemands"), [] {
            TTradeServiceDouble::TReply r;
            r.Response = T(TwoRows);
            r.AllCount = r.FindCount = 2;
            return r;
        }());
        // Fills the table with the two scripted rows, so that the tests have demands to select.
        Tab->RefreshSaleDemands(false);
        // Both timers are started by hand, with intervals long enough not to fire during a test.
        // The 20000 is compared again after the dialog.
        Main->ServerInfoTimer->start(20000);
        Main->UpdateNewInfoTimer->start(300000);
        Main->State().ReloadFlag = false;
        // Forgets the requests made while loading, so that the tests see only those their own
        // clicks cause.
        Service->Calls.clear();
    }

    void TearDown() override
    {
        // The window goes first, while the double is still installed and the factory, which
        // captures this fixture, still exists.
        Main.reset();
        MainTabFactories() = TMainTabFactories();
        SetProgramEndHandler({});
        SetTradeIntf(nullptr);
    }

    // Row 0 holds the captions: row 1 is the own demand 7 and row 2 the other firm's demand 8.
    void SelectSaleRow(int row) { Tab->sgSaleDemands->setCurrentCell(row, 3); }
    // Searches by object name and gives null when nothing matches. The tests use the result
    // unchecked, so the names have to agree with the form.
    QPushButton* Button(const char* name) { return Main->findChild<QPushButton*>(QLatin1String(name)); }

    TGlobalsScope Globals;
    TRecordingMessageBoxes Boxes;
    std::shared_ptr<TTradeServiceDouble> Service;
    std::unique_ptr<TFMain> Main;
    TDemandsTab* Tab = nullptr;
    QStringList Runs;
};

TEST_F(DemandActionsOnMainTest, BuyDemandButtonStopsBothTimersAroundTheDialogAndPollsAfterwards)
{
    SelectSaleRow(1);  // own: nothing, even when the button is clicked
    // Enabled by hand, so that the click reaches the action and its own check of the selected
    // demand is what refuses.
    Button("btnAddBuyDemand")->setEnabled(true);
    Button("btnAddBuyDemand")->click();
    EXPECT_TRUE(Runs.isEmpty());
    EXPECT_TRUE(Service->Calls.isEmpty());

    SelectSaleRow(2);
    Main->ServerInfoTimer->setInterval(700);  // a short pending poll must not survive the dialog
    Button("btnAddBuyDemand")->click();
    // Demand 8 as a counter offer, with both timers stopped while the runner was active.
    EXPECT_EQ(Runs, QStringList{"8,1,poll 0,reload 0"});
    EXPECT_TRUE(Main->UpdateNewInfoTimer->isActive());
    EXPECT_TRUE(Main->ServerInfoTimer->isActive());
    // The interval is 20000 again and not the 700 set before the click, so the pause restarts the
    // poll with its regular period.
    EXPECT_EQ(Main->ServerInfoTimer->interval(), 20000);
    // The poll ran at once: it asked for the session's state.
    EXPECT_TRUE(Service->Operations().contains(U("GetSessionTime")));
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
}

TEST_F(DemandActionsOnMainTest, WithdrawButtonSendsTheSelectedDemandAndPollsOnlyOnSuccess)
{
    SelectSaleRow(1);
    // The two replies are used in the order they are scripted: the first click is refused, the
    // second succeeds.
    Service->Script(U("DelDemandById"), Answer(false, 3, "Заявка в сделке"));
    Service->Script(U("DelDemandById"), Answer(true, 0, ""));
    Button("btnDelDemandSale")->click();
    EXPECT_EQ(Service->Operations(), QStringList{U("DelDemandById")});
    EXPECT_EQ(Main->CurrentState(), U("Заявка в сделке"));
    EXPECT_EQ(Boxes.Texts(), (QStringList{U("Снять заявку?"), U("Заявка в сделке")}));
    // The flag was cleared in SetUp, and a refusal must not ask for a reload.
    EXPECT_FALSE(Main->State().ReloadFlag);

    Service->Calls.clear();
    Button("btnDelDemandSale")->click();
    EXPECT_EQ(Service->LastRequest(U("DelDemandById")), T("ID_SECTION=3#127ID_SESSION=15#127ID_DEMAND=7~b5u@"));
    // More requests follow a successful withdrawal, because the reload polls at once, so only the
    // first one is compared exactly.
    EXPECT_EQ(Service->Operations().first(), U("DelDemandById"));
    EXPECT_TRUE(Service->Operations().contains(U("GetSessionTime")));
    EXPECT_TRUE(Main->UpdateNewInfoTimer->isActive());
}

TEST_F(DemandActionsOnMainTest, AFaultOfTheWithdrawalReachesTheErrorBox)
{
    SelectSaleRow(1);
    Service->Fail(U("DelDemandById"), std::make_exception_ptr(ERemotableException(U("Сервис недоступен"))));
    Button("btnDelDemandSale")->click();
    // The question comes first. The exception then leaves the action, and the window shows it in
    // an error box of its own.
    ASSERT_EQ(Boxes.Boxes().size(), 2);
    // The box ends the service's text with a full stop that the exception did not have.
    EXPECT_EQ(Boxes.Boxes().last().Text, U("Сервис недоступен."));
    EXPECT_EQ(Boxes.Boxes().last().Kind, TMsgKind::Error);
    EXPECT_EQ(Service->Operations(), QStringList{U("DelDemandById")});
}

TEST_F(DemandActionsOnMainTest, ActivateButtonsAndAboutPauseThePollForTheMissingDialogs)
{
    // No inactive demand: the service's text, and no dialog.
    Service->Script(U("GetInactiveDemands"), Answer(false, 6, "Нет неактивных заявок"));
    // The button for buy demands asks with ID_NAPRAV=1. The refusal comes back without a dialog,
    // so the click returns at once.
    Button("btnActivateBuyDemands")->click();
    ASSERT_FALSE(Boxes.Texts().isEmpty());
    EXPECT_EQ(Boxes.Texts().last(), U("Нет неактивных заявок"));
    EXPECT_EQ(Service->LastRequest(U("GetInactiveDemands")), T("ID_SESSION=15#127ID_NAPRAV=1#127STARTNUM=1~b5u@"));
    SelectSaleRow(2);
    Service->Script(U("GetGoodByDemand"), Answer(false, 6, "Заявка не найдена"));
    Button("btnAboutSaleDemand")->click();
    ASSERT_FALSE(Boxes.Texts().isEmpty());
    EXPECT_EQ(Boxes.Texts().last(), U("Заявка не найдена"));
    // One poll for each of the two actions: both end their pause even though no dialog was shown,
    // and the end of a pause polls at once.
    EXPECT_EQ(Service->Operations().count(U("GetSessionTime")), 2);
    EXPECT_TRUE(Main->UpdateNewInfoTimer->isActive());
    EXPECT_TRUE(Main->ServerInfoTimer->isActive());
}

} // namespace
