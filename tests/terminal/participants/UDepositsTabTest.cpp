/*
 * Drives the deposits tab inside a real main window, first against a scripted service double and
 * then against a fake exchange. The fixture swaps the session, role, locale and currency globals,
 * installs the tab factory and records message boxes, so that a click can be followed from the
 * button to the request and back to the grid. ShowMain has to run before Tab(), which reads the
 * window it creates. ShowRows goes further: it loads three rows and then replaces the double, so
 * the checks after it see only the calls made by the test itself.
 */
#include "clientlib/soap/SoapErrors.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/participants/UDepositsTab.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/main/UMain.h"
#include "terminal/service/UModule.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/participants/UTradersTab.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TradeServiceDouble.h"
#include "tests/fakes/FakeExchangeData.h"
#include "tests/fakes/FakeParticipantsData.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Used for scripted records and for expected requests alike, so both sides carry the real
// separator character.
QString T(const char* text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// The names under which the double keeps scripted replies and recorded calls.
const char* const Op = "GetDepositData";
const char* const SetOp = "SetParticipantDepositState";

// Rows 1 and 2 share firm 11, so only the client id tells them apart. Control is on in row 1 and
// off in row 2. Row 3 has no ID_FIRM, so its firm id reads as 0 and it cannot be switched.
const char* const ThreeRows =
    "FREE_DEPOSIT=1500.5#127LOCK_DEPOSIT=500.25#127ID_FIRM=11#127ID_CLIENT=0#127NAME_FIRM=ОАО «Агро»#127"
    "NAME_CLIENT=#127CURRENCY=BYN#127MAX_DEPOSIT=0#127DEPOSIT_CONTROL=1~b5u@"
    "FREE_DEPOSIT=8200#127LOCK_DEPOSIT=0#127ID_FIRM=11#127ID_CLIENT=302#127NAME_FIRM=ОАО «Агро»#127"
    "NAME_CLIENT=ООО «Двор»#127CURRENCY=USD#127MAX_DEPOSIT=1#127DEPOSIT_CONTROL=0~b5u@"
    "FREE_DEPOSIT=500000#127LOCK_DEPOSIT=0#127ID_CLIENT=0#127NAME_FIRM=Фонд биржи#127CURRENCY=BYN~b5u@";

// The code decides the effect on the grid: with 3 the rows stay and the message goes to the
// status, with 6 the grid is emptied.
TTradeServiceDouble::TReply Refusal(int code, const char* message)
{
    TTradeServiceDouble::TReply r;
    r.Result = false;
    r.ErrCode = code;
    r.ErrMsg = U(message);
    return r;
}

void PressEnter(QWidget* w)
{
    // sendEvent delivers the key press synchronously and does not take ownership, so the event may
    // live on the stack and its effect can be checked right after the call.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

class DepositsTabTest : public testing::Test {
protected:
    void SetUp() override
    {
        // These globals outlive a test, so each is saved before SetUp or ShowMain overwrites it.
        FSavedName = InternalName;
        FSavedRole = Role;
        FSavedSection = CurrentSectionId;
        FSavedSession = CurrentSessionId;
        FSavedLocal = LocalFormatSettings;
        FSavedCurrencies = Currencies;
        FSavedKey = SessionKey;
        InternalName = QStringLiteral("Kestrona");
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        LabelsTable.clear();
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        Currencies = {{QStringLiteral("933"), QStringLiteral("BYN"), 2, 1},
                      {QStringLiteral("840"), QStringLiteral("USD"), 2, 3.215}};
        FreshService();
        // A handler that does nothing, so that a request to end the program cannot stop the test
        // run.
        SetProgramEndHandler([] {});
        // Has to be in place before ShowMain builds the window, because the cast in Tab() relies
        // on the tab coming from this factory.
        MainTabFactories().Deposits = MakeDepositsTab;
    }

    void TearDown() override
    {
        // The window goes first, while the service, session and currencies it may still use are in
        // place. Resetting it after the lines below would let it close against restored or missing
        // globals.
        Main.reset();
        MainTabFactories() = TMainTabFactories();
        SetProgramEndHandler({});
        SetTradeIntf(nullptr);
        SetTradeServiceLocation(nullptr);
        InternalName = FSavedName;
        Role = FSavedRole;
        CurrentSectionId = FSavedSection;
        CurrentSessionId = FSavedSession;
        LocalFormatSettings = FSavedLocal;
        Currencies = FSavedCurrencies;
        SessionKey = FSavedKey;
    }

    TFMain& ShowMain(int role = 4)
    {
        // Set before the window is built, so that the window starts out with the role under test.
        Role = role;
        // On a second call the new window is built before the old one is destroyed. References
        // returned by earlier calls are dangling afterwards.
        Main = std::make_unique<TFMain>();
        // Clears a maximised or full-screen state, so that the fixed size below takes effect and
        // column widths do not depend on the screen.
        Main->setWindowState(Qt::WindowNoState);
        Main->resize(1280, 800);
        Main->show();
        Main->pageControl->setCurrentWidget(Main->tsDeposit);
        // Lets the pending show, resize and layout events run, so that sizes and visibility can be
        // read as soon as this returns.
        QApplication::processEvents();
        return *Main;
    }

    // The cast is unchecked and Main is null until ShowMain has run, so call that first.
    TDepositsTab& Tab() { return static_cast<TDepositsTab&>(Main->DepositsTab()); }

    // A service with nothing scripted (a scripted answer is kept for every later call).
    void FreshService()
    {
        // The recorded calls go with the old double, so a later check such as Calls.isEmpty()
        // covers only what happened after this point.
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
    }

    // The window with the three rows shown and a service that has answered nothing else yet.
    TFMain& ShowRows()
    {
        TFMain& m = ShowMain();
        // The reply must be waiting before the refresh, which asks the service at once.
        Service->Script(U(Op), T(ThreeRows));
        Tab().RefreshDeposits();
        // Only the replies and the call record are replaced; the rows stay in the grid.
        FreshService();
        return m;
    }

    // A cell without an item and a cell with empty text both give an empty string, so callers need
    // not know which of the two the grid uses.
    static QStringList RowTexts(QTableWidget* grid, int row)
    {
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
        return cells;
    }

    // Gives the requests of one operation in call order, and an empty list if it was not called.
    // Other operations are skipped, so polling calls do not disturb the comparison.
    QStringList Requests(const char* op) const
    {
        QStringList result;
        for (const TTradeServiceDouble::TCallRecord& c : Service->Calls)
            if (c.Operation == QLatin1String(op))
                result << c.Request;
        return result;
    }

    std::shared_ptr<TTradeServiceDouble> Service;
    // Stands in for real message boxes: a question gets the answer set beforehand, and the tests
    // look up the text and kind afterwards.
    TRecordingMessageBoxes Boxes;
    std::unique_ptr<TFMain> Main;

private:
    QString FSavedName, FSavedKey;
    int FSavedRole = 0, FSavedSection = 0, FSavedSession = 0;
    TFormatSettings FSavedLocal;
    QVector<TCurrency> FSavedCurrencies;
};

TEST_F(DepositsTabTest, FilterRowStandsUnderTheParticipantAndClientColumns)
{
    TFMain& m = ShowMain();
    TDepositsTab& tab = Tab();
    EXPECT_EQ(tab.btnDepositFilter->text(), U("Применить"));
    EXPECT_EQ(tab.btnDepositFilterClear->text(), U("Очистить"));
    EXPECT_EQ(m.findChild<QTableWidget*>(QStringLiteral("sgDepositFilter")), tab.sgDepositFilter);
    EXPECT_EQ(tab.sgDepositFilter->rowCount(), 1);
    EXPECT_EQ(tab.sgDepositFilter->columnCount(), 2);
    EXPECT_EQ(Tab().btnSetParticipantDeposit->text(), U("Отключить контроль"));
    // No rows are loaded yet, so there is no participant to switch, although the caption already
    // reads as if control were on.
    EXPECT_FALSE(Tab().btnSetParticipantDeposit->isEnabled());
    EXPECT_TRUE(Tab().pnlDepositDataRight->isVisible());

    QTableWidget* g = Tab().sgDeposit;
    // The expected widths come from the same function that the tab uses, so this checks that they
    // are applied, not how they are computed.
    const std::array<int, 9> w = DepositColumnWidths(g->width(), g->viewport()->width());
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(g->columnWidth(c), w[c]) << c;
    int sum = 0;
    for (int c = 0; c < 9; ++c)
        sum += g->columnWidth(c);
    // The client column absorbs the remainder, so the nine columns fill the viewport to the pixel.
    EXPECT_EQ(sum, g->viewport()->width());

    // Each widget counts x from its own left edge. Global coordinates put the grid, the filter and
    // the buttons on one scale.
    const auto globalX = [](QWidget* widget, int x) { return widget->mapToGlobal(QPoint(x, 0)).x(); };
    QTableWidget* f = tab.sgDepositFilter;
    // The filter has no number column, so its column 0 belongs under grid column 1 and its column
    // 1 under grid column 2.
    EXPECT_EQ(globalX(f->viewport(), f->columnViewportPosition(0)), globalX(g->viewport(), g->columnViewportPosition(1)));
    EXPECT_EQ(globalX(f->viewport(), f->columnViewportPosition(1)), globalX(g->viewport(), g->columnViewportPosition(2)));
    EXPECT_EQ(f->columnWidth(0), g->columnWidth(1));
    EXPECT_EQ(f->columnWidth(1), g->columnWidth(2));
    // The gap of 4 pixels is the same as in the computed layout, here measured on the real
    // widgets.
    EXPECT_EQ(globalX(tab.btnDepositFilter, 0), globalX(f, f->width()) + 4);
    EXPECT_EQ(globalX(tab.btnDepositFilterClear, 0), globalX(tab.btnDepositFilter, tab.btnDepositFilter->width()) + 4);
    EXPECT_LE(globalX(tab.btnDepositFilterClear, tab.btnDepositFilterClear->width()), globalX(tab.pnlDepositTop, tab.pnlDepositTop->width()));
}

TEST_F(DepositsTabTest, HeaderIsAsHighAsTheWrappedCaptionsNeed)
{
    TFMain& m = ShowMain();
    auto* header = static_cast<TGridCaptionHeader*>(Tab().sgDeposit->horizontalHeader());
    EXPECT_EQ(header->Caption(4), U("Текущий заблокированный задаток"));
    // Measured anew at each call, because the height of a wrapped caption depends on the current
    // column width.
    const auto tallest = [header] {
        int h = 0;
        for (int c = 0; c < 9; ++c)
            h = std::max(h, header->CaptionHeight(c));
        return h;
    };
    // At this window width some caption wraps, so the header must have grown beyond the height of
    // 18; otherwise the next check would prove little.
    EXPECT_GT(header->height(), 18);
    EXPECT_EQ(header->height(), tallest() + 1);

    // Wider columns need fewer lines: the header gets lower again, never below a row.
    m.resize(2400, 800);
    QApplication::processEvents();
    EXPECT_LT(header->height(), 2 * tallest() + 2);
    // If the captions now fit into 18 pixels, the header stops there. Otherwise it is again the
    // tallest caption plus one.
    EXPECT_EQ(header->height(), std::max(18, tallest() + 1));
}

TEST_F(DepositsTabTest, RefreshFillsTheGridAndTheButtonFollowsTheRow)
{
    ShowMain();
    Service->Script(U(Op), T(ThreeRows));
    Tab().RefreshDeposits();
    EXPECT_EQ(Service->LastRequest(U(Op)), T("ID_SESSION=15~b5u@"));
    QTableWidget* g = Tab().sgDeposit;
    // Row 0 holds the header, so three records make four rows.
    ASSERT_EQ(g->rowCount(), 4);
    EXPECT_EQ(RowTexts(g, 1), (QStringList{U("1"), U("ОАО «Агро»"), QString(), U("1500,5"), U("500,25"), U("1000,25"),
                                           U("BYN"), U("-"), U("+")}));
    EXPECT_EQ(RowTexts(g, 3), (QStringList{U("3"), U("Фонд биржи"), QString(), U("500000"), U("0"), U("500000"),
                                           U("BYN"), U("-"), U("-")}));
    EXPECT_EQ(Tab().List().FirmIds(), (QVector<int>{11, 11, 0}));
    EXPECT_EQ(Tab().List().ClientIds(), (QVector<int>{0, 302, 0}));

    QPushButton* b = Tab().btnSetParticipantDeposit;
    // The first fill selects the first data row, not the header, which is why the button is usable
    // without a click in the grid.
    EXPECT_EQ(g->currentRow(), 1);
    EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(b->text(), U("Отключить контроль"));
    g->setCurrentCell(2, 3);
    EXPECT_TRUE(b->isEnabled());
    // The caption names the action and not the state: control is off in row 2, so the button
    // offers to turn it on.
    EXPECT_EQ(b->text(), U("Включить контроль"));
    g->setCurrentCell(3, 3);  // no firm: nothing to switch
    EXPECT_FALSE(b->isEnabled());

    // The selected row keeps its place; a shorter answer takes the last row.
    FreshService();
    Service->Script(U(Op), T("FREE_DEPOSIT=1#127ID_FIRM=12#127DEPOSIT_CONTROL=1~b5u@"));
    Tab().RefreshDeposits();
    ASSERT_EQ(g->rowCount(), 2);
    // Row 3 was selected and no longer exists, so the selection falls back to row 1 and the button
    // follows the new record there.
    EXPECT_EQ(g->currentRow(), 1);
    EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(b->text(), U("Отключить контроль"));
}

TEST_F(DepositsTabTest, TheChosenParticipantStaysChosenWhenRowsMove)
{
    ShowRows();
    QTableWidget* g = Tab().sgDeposit;
    g->setCurrentCell(2, 1);  // ООО «Двор», client 302 of firm 11
    // A new participant comes first: the chosen one moves to row 3 and stays chosen.
    Service->Script(U(Op), T("FREE_DEPOSIT=1#127ID_FIRM=14#127ID_CLIENT=0#127NAME_FIRM=ЗАО «Новый»#127"
                             "DEPOSIT_CONTROL=1~b5u@") +
                               T(ThreeRows));
    Tab().RefreshDeposits();
    ASSERT_EQ(g->rowCount(), 5);
    // The id pairs are now (14, 0), (11, 0), (11, 302) and (0, 0). Firm and client together lead
    // to grid row 3; the firm alone would have stopped at row 2.
    EXPECT_EQ(g->currentRow(), 3);
    EXPECT_EQ(g->item(3, 2)->text(), U("ООО «Двор»"));
    EXPECT_EQ(Tab().btnSetParticipantDeposit->text(), U("Включить контроль"));

    // The switch acts on that participant.
    FreshService();
    Tab().btnSetParticipantDeposit->click();
    // STATE=1 because control is off for this client. That direction needs no question, so the
    // click leads straight to the call.
    EXPECT_EQ(Service->LastRequest(U(SetOp)), T("ID_SESSION=15#127ID_FIRM=11#127ID_CLIENT=302#127STATE=1~b5u@"));
}

TEST_F(DepositsTabTest, AnswersWithoutRows)
{
    TFMain& m = ShowRows();
    Service->Script(U(Op), Refusal(3, "Сессия не найдена"));
    Tab().RefreshDeposits();
    // Header and three rows are still there: a refusal with code 3 changes the status text but
    // leaves the grid and the button alone.
    EXPECT_EQ(Tab().sgDeposit->rowCount(), 4);
    EXPECT_EQ(m.CurrentState(), U("Сессия не найдена"));
    EXPECT_TRUE(Tab().btnSetParticipantDeposit->isEnabled());

    // Cleared so that the check of the status below shows that an empty answer writes no message.
    m.SetCurrentState(QString());
    FreshService();
    Service->Script(U(Op), Refusal(6, "Нет данных"));
    Tab().SetFilterCells({U("Нет такого")});
    Tab().btnDepositFilter->click();
    ASSERT_EQ(Tab().sgDeposit->rowCount(), 2);
    // Nine empty strings: the grid keeps one blank data row under the header, which is why the row
    // count is 2 and not 1.
    EXPECT_EQ(RowTexts(Tab().sgDeposit, 1), QStringList(9));
    EXPECT_EQ(Tab().List().FirmIds(), QVector<int>{-1});
    EXPECT_FALSE(Tab().btnSetParticipantDeposit->isEnabled());
    EXPECT_EQ(m.CurrentState(), QString());

    // The poll empties the grid before the session has been read.
    TFMain& again = ShowRows();
    // ShowRows has built another window, so m is no longer valid here and the new reference has to
    // be used.
    Service->Script(QStringLiteral("GetSessionTime"), Refusal(1, "Сессия не активна"));
    again.ServerInfoTimerTimer();
    EXPECT_EQ(Tab().sgDeposit->rowCount(), 2);
    EXPECT_FALSE(Tab().btnSetParticipantDeposit->isEnabled());
    // With the session refused, the poll stops before it asks for deposits.
    EXPECT_TRUE(Requests(Op).isEmpty());
}

TEST_F(DepositsTabTest, OnlyAnAppliedFilterReachesTheRequest)
{
    ShowRows();
    TDepositsTab& tab = Tab();
    tab.SetFilterCells({U("Агро"), U("Двор")});
    tab.RefreshDeposits();  // what the poll does: the typed texts are not applied yet
    tab.btnDepositFilter->click();
    // One text fills the firm cell and leaves the client cell empty, so "Двор" from the previous
    // filter must be missing from the third request.
    tab.SetFilterCells({U("Север")});
    PressEnter(tab.sgDepositFilter);
    tab.SetFilterCells({U("Юг"), U("x")});
    // Clearing empties the cells and refreshes at once. "Юг" and "x" were typed but not applied,
    // so they appear in no request.
    tab.btnDepositFilterClear->click();
    // Four refreshes in order: the direct one, the apply button, Enter, and the clear button.
    EXPECT_EQ(Requests(Op), (QStringList{T("ID_SESSION=15~b5u@"), T("ID_SESSION=15#127FIRM=Агро#127CLIENT=Двор~b5u@"),
                                         T("ID_SESSION=15#127FIRM=Север~b5u@"), T("ID_SESSION=15~b5u@")}));
    EXPECT_EQ(tab.FilterCells(), (QStringList{QString(), QString()}));
    EXPECT_TRUE(tab.btnDepositFilter->isEnabled());
}

TEST_F(DepositsTabTest, EnterInAnOpenFilterCellAppliesWhatWasTyped)
{
    ShowRows();
    TDepositsTab& tab = Tab();
    QTableWidget* f = tab.sgDepositFilter;
    f->editItem(f->item(0, 1));
    // Qt creates the editor inside the viewport of the table. findChild searches recursively, so
    // it is found from the table itself.
    auto* editor = f->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(U("Двор"));
    // The text so far exists only in the editor. Enter has to commit it to the cell before the
    // filter is read, or the request would go out without CLIENT.
    PressEnter(editor);
    EXPECT_EQ(Service->LastRequest(U(Op)), T("ID_SESSION=15#127CLIENT=Двор~b5u@"));
}

TEST_F(DepositsTabTest, AFailedFilterRefreshGivesTheButtonBack)
{
    ShowRows();
    // The exception is thrown during the click. It must end in an error box, with the button
    // enabled again and the old rows kept, since no answer was applied.
    Service->Fail(U(Op), std::make_exception_ptr(std::runtime_error("connection reset")));
    Tab().btnDepositFilter->click();
    EXPECT_TRUE(Tab().btnDepositFilter->isEnabled());
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(Boxes.Boxes().first().Kind, TMsgKind::Error);
    EXPECT_EQ(Tab().sgDeposit->rowCount(), 4);
}

TEST_F(DepositsTabTest, SwitchingTheControlOffAsksFirst)
{
    TFMain& m = ShowRows();
    // Row 1 is selected and its control is on, so the click leads to the question.
    Boxes.Answer(TMsgResult::No);
    Tab().btnSetParticipantDeposit->click();
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    const TMessageBoxRequest& q = Boxes.Boxes().first();
    EXPECT_EQ(q.Text, U("Вы действительно хотите отключить контроль задатка по выбранному участнику?"));
    EXPECT_EQ(q.Caption, QStringLiteral("Kestrona"));
    EXPECT_EQ(q.Kind, TMsgKind::Question);
    EXPECT_EQ(q.Buttons, TMsgButtons::YesNo);
    // After No there is no call at all, not even a refresh.
    EXPECT_TRUE(Service->Calls.isEmpty());

    // Yes: the switch, then the poll at once, which refreshes the visible deposit tab.
    Boxes.Answer(TMsgResult::Yes);
    // Reset here so that the check further down proves that this click set it.
    m.State().ReloadFlag = false;
    Tab().btnSetParticipantDeposit->click();
    // The client id 0 is sent as it stands: row 1 is the firm itself, without a client.
    EXPECT_EQ(Service->LastRequest(U(SetOp)), T("ID_SESSION=15#127ID_FIRM=11#127ID_CLIENT=0#127STATE=0~b5u@"));
    EXPECT_EQ(Service->Operations(), (QStringList{U(SetOp), U("GetSessionTime"), U(Op)}));
    EXPECT_TRUE(m.State().ReloadFlag);
    // One question for each click; a successful switch shows no box of its own.
    EXPECT_EQ(Boxes.Boxes().size(), 2);
}

TEST_F(DepositsTabTest, SwitchingTheControlOnAsksNothing)
{
    ShowRows();
    Tab().sgDeposit->setCurrentCell(2, 1);
    Tab().btnSetParticipantDeposit->click();
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
    EXPECT_EQ(Service->LastRequest(U(SetOp)), T("ID_SESSION=15#127ID_FIRM=11#127ID_CLIENT=302#127STATE=1~b5u@"));

    // A row without a firm: no call at all, even when the button is reached.
    FreshService();
    Tab().sgDeposit->setCurrentCell(3, 1);
    // The handler is called directly because click() does nothing on a disabled button. This shows
    // that the handler checks the firm itself.
    Tab().btnSetParticipantDepositClick();
    EXPECT_TRUE(Service->Calls.isEmpty());
}

TEST_F(DepositsTabTest, ARefusedSwitchIsShownAndNothingIsRefreshed)
{
    // Success takes both a true Result and code 0. The second case has a true Result with code 5
    // and is still a refusal.
    const struct {
        bool Result;
        int Code;
        const char* Message;
    } cases[] = {
        {false, 2, "Недостаточно прав"},
        {true, 5, "Участник не найден"},
        {false, 0, "Отказано"},  // a refusal without a code is no success either
    };
    for (const auto& c : cases) {
        ShowRows();
        // The recorder belongs to the fixture and outlives the window, so boxes from the previous
        // case would spoil the count.
        Boxes.Clear();
        // Control is off in row 2, so no question appears and the single box must be the refusal.
        Tab().sgDeposit->setCurrentCell(2, 1);
        TTradeServiceDouble::TReply r;
        r.Result = c.Result;
        r.ErrCode = c.Code;
        r.ErrMsg = U(c.Message);
        Service->Script(U(SetOp), r);
        Tab().btnSetParticipantDeposit->click();
        ASSERT_EQ(Boxes.Boxes().size(), 1) << c.Message;
        EXPECT_EQ(Boxes.Boxes().first().Text, U(c.Message));
        // A refusal by the service is shown as a plain message, unlike the exception further down,
        // which gives an error box.
        EXPECT_EQ(Boxes.Boxes().first().Kind, TMsgKind::Plain);
        // The switch is the only call: after a refusal there is no poll and no refresh.
        EXPECT_EQ(Service->Operations(), QStringList{U(SetOp)}) << c.Message;
    }

    // Any other failure reaches the application's error box.
    ShowRows();
    Boxes.Clear();
    Tab().sgDeposit->setCurrentCell(2, 1);
    // A remote exception, unlike a reply with a code, is not handled by the switch itself.
    Service->Fail(U(SetOp), std::make_exception_ptr(ERemotableException(U("Внутренняя ошибка"))));
    Tab().btnSetParticipantDeposit->click();
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(Boxes.Boxes().first().Kind, TMsgKind::Error);
    EXPECT_TRUE(Boxes.Boxes().first().Text.startsWith(U("Внутренняя ошибка")));
}

// --- against the fake exchange ---------------------------------------------------------------------

class DepositsExchangeTest : public DepositsTabTest {
protected:
    void SetUp() override
    {
        // The base setup goes first because it installs the double, which is taken out again
        // below.
        DepositsTabTest::SetUp();
        TFakeExchangeData::Mount(Fake, std::make_shared<TFakeExchangeData>());
        MountFakeParticipants(Fake);
        // With the double removed, calls go to the location set on the next line, which is the
        // address of the fake.
        SetTradeIntf(nullptr);
        SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(Fake.BaseUrl()));
    }

    // Destroyed before the members of the base class, but TearDown has by then already deleted the
    // window and cleared the location.
    TFakeExchange Fake;
};

TEST_F(DepositsExchangeTest, ABrokerFiltersAndSwitchesTheControl)
{
    // The key decides whose data the fake returns: with this one firms 11, 12 and 13 appear, with
    // the one for a member just firm 11. The base TearDown restores it.
    SessionKey = QStringLiteral("DEMO-BROKER-SESSION");
    ShowMain(4);
    QTableWidget* g = Tab().sgDeposit;
    Tab().RefreshDeposits();
    ASSERT_EQ(g->rowCount(), 8);
    // The lock exceeds the free amount: 1250000 - 1375000,5 = -125000,5.
    EXPECT_EQ(RowTexts(g, 4), (QStringList{U("4"), U("ОАО «Северный элеватор»"), QString(), U("1250000"),
                                           U("1375000,5"), U("-125000,5"), U("BYN"), U("-"), U("+")}));
    EXPECT_EQ(Tab().List().FirmIds(), (QVector<int>{11, 11, 11, 12, 12, 13, 0}));

    // Typed in lower case on purpose: the fake still finds «Рассвет», and the request carries the
    // text as typed.
    Tab().SetFilterCells({U("агро"), U("рассвет")});
    Tab().btnDepositFilter->click();
    EXPECT_EQ(Fake.LastRequest().RequestFields,
              (QStringList{U("ID_SESSION=15"), U("FIRM=агро"), U("CLIENT=рассвет")}));
    ASSERT_EQ(g->rowCount(), 2);
    EXPECT_EQ(g->item(1, 2)->text(), U("СПК «Рассвет»"));
    EXPECT_EQ(g->item(1, 8)->text(), U("+"));

    // Off, after the question; the poll shows the new state at once.
    Boxes.Answer(TMsgResult::Yes);
    // The poll after the switch repeats the applied filter, so row 1 is still the same participant
    // when its last cell is read.
    Tab().btnSetParticipantDeposit->click();
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(g->item(1, 8)->text(), U("-"));
    EXPECT_EQ(Tab().btnSetParticipantDeposit->text(), U("Включить контроль"));
    Tab().btnSetParticipantDeposit->click();
    // Still one box, because turning control on asks nothing.
    EXPECT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(g->item(1, 8)->text(), U("+"));
    const QList<TRecordedRequest> switches = Fake.Requests(U(SetOp));
    ASSERT_EQ(switches.size(), 2);
    EXPECT_EQ(switches[0].RequestFields,
              (QStringList{U("ID_SESSION=15"), U("ID_FIRM=11"), U("ID_CLIENT=301"), U("STATE=0")}));
    EXPECT_EQ(switches[1].RequestValue(QStringLiteral("STATE")), "1");
}

TEST_F(DepositsExchangeTest, AMemberSeesTheOwnFirm)
{
    SessionKey = QStringLiteral("DEMO-MEMBER-SESSION");
    ShowMain(5);
    // For role 5 the panel on the right is hidden.
    EXPECT_FALSE(Tab().pnlDepositDataRight->isVisible());
    Tab().RefreshDeposits();
    // Header plus three rows, all of firm 11, where the broker gets seven records.
    ASSERT_EQ(Tab().sgDeposit->rowCount(), 4);
    EXPECT_EQ(Tab().List().FirmIds(), (QVector<int>{11, 11, 11}));
}

TEST_F(DepositsExchangeTest, ScreenshotOfTheDepositTabForABroker)
{
    SessionKey = QStringLiteral("DEMO-BROKER-SESSION");
    TFMain& m = ShowMain(4);
    Tab().RefreshDeposits();
    // Typed but not applied, so the picture shows the filter text above the unfiltered rows.
    Tab().SetFilterCells({U("Агро")});
    Tab().sgDeposit->setCurrentCell(2, 1);
    QApplication::processEvents();
    // Requires only that a non-empty result comes back; the picture is not compared with an
    // earlier one.
    EXPECT_FALSE(SaveScreenshot(&m, QStringLiteral("deposit_tab_broker")).isEmpty());
}

} // namespace
