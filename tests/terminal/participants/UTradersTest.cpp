/*
 * Checks the traders list at three levels: plain functions that build the request, turn an answer
 * into a grid update, size the columns and paint the cells; the fake data behind the demo; and the
 * tab inside a real main window. The window tests share a fixture that sets up the terminal's
 * global session state and trade service for each test and cleans up afterwards. There, answers
 * are scripted, a refresh or a timer poll runs, and the grid, the count label and the status line
 * are read. The last test talks to a fake exchange instead of the scripted double.
 */
#include "clientlib/soap/SoapErrors.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/main/UMain.h"
#include "terminal/service/UModule.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/participants/UTradersList.h"
#include "terminal/participants/UTradersTab.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TradeServiceDouble.h"
#include "tests/fakes/FakeParticipantsData.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// "#127" stands for the field separator.
QString T(const char* text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

// For texts without a separator: unlike T, it leaves "#127" as it stands.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

const char* const Op = "GetInfoTraders";

// Three records, each ended by "~b5u@". The second swaps the field order, pads the name with
// spaces and holds markup; the third has no FIO at all. A full answer therefore gives 3 rows, the
// last with an empty third cell.
const char* const ThreeTraders = "NAME_SH=agro_01#127FIO=Иванов И.И.~b5u@"
                                 "FIO=Петров П.П. <b>(ОАО)</b>#127NAME_SH= sever ~b5u@"
                                 "NAME_SH=lone~b5u@";

// The defaults make a success with code 0 and no message. The response goes through T, so its
// separators become real; the message does not.
TTradersAnswer Answer(bool result, const char* response, int code = 0, const char* message = "")
{
    TTradersAnswer a;
    a.Result = result;
    a.Response = T(response);
    a.ErrCode = code;
    a.ErrMsg = U(message);
    return a;
}

// --- the plain rules -------------------------------------------------------------------------------

TEST(TradersList, RequestNamesSectionAndSession)
{
    EXPECT_EQ(TradersRequest(1, 15), T("ID_SECTION=1#127ID_SESSION=15~b5u@"));
    // A negative session id is sent as it stands, not left out of the request.
    EXPECT_EQ(TradersRequest(2, -1), T("ID_SECTION=2#127ID_SESSION=-1~b5u@"));
}

TEST(TradersList, AnswersAndWhatTheGridShows)
{
    using K = TTradersGridUpdate::TKind;
    // The first cell of a row is the record's position in the answer, counted from 1; the answer
    // itself holds no number.
    TTradersGridUpdate u = TradersGridUpdate(Answer(true, ThreeTraders));
    EXPECT_EQ(u.Kind, K::Rows);
    EXPECT_EQ(u.Count, "3");
    ASSERT_EQ(u.Rows.size(), 3);
    // Fields in any order; texts as sent (the painting trims and shows them as plain text).
    EXPECT_EQ(u.Rows[0], (QStringList{U("1"), U("agro_01"), U("Иванов И.И.")}));
    EXPECT_EQ(u.Rows[1], (QStringList{U("2"), U(" sever "), U("Петров П.П. <b>(ОАО)</b>")}));
    EXPECT_EQ(u.Rows[2], (QStringList{U("3"), U("lone"), QString()}));

    // A success without text and a refusal with code 6 both mean an empty list, and the message of
    // code 6 does not reach Status. Code 3 is a refusal that keeps its message. In the last case a
    // false Result outweighs a response holding three records, even with code 0.
    const struct {
        TTradersAnswer Answer;
        K Kind;
        const char* Status;
    } cases[] = {
        {Answer(true, ""), K::Empty, ""},
        {Answer(false, "", 6, "Трейдеры не найдены"), K::Empty, ""},
        {Answer(false, "", 3, "Сессия не найдена"), K::Refused, "Сессия не найдена"},
        {Answer(false, ThreeTraders, 0, ""), K::Refused, ""},
    };
    for (const auto& c : cases) {
        u = TradersGridUpdate(c.Answer);
        EXPECT_EQ(u.Kind, c.Kind) << c.Answer.ErrCode;
        EXPECT_EQ(u.Count, "0") << c.Answer.ErrCode;
        EXPECT_EQ(u.Status, U(c.Status)) << c.Answer.ErrCode;
        EXPECT_TRUE(u.Rows.isEmpty());
    }
}

TEST(TradersList, ColumnWidths)
{
    using W = std::array<int, 3>;
    // The arguments are the widths of the grid and of its viewport. Column 0 gets 3% of the grid,
    // column 1 half of it, and column 2 what is left of the viewport: 980 - 30 - 500 = 450.
    EXPECT_EQ(TradersColumnWidths(1000, 980), (W{30, 500, 450}));
    // Halves go to the even pixel.
    EXPECT_EQ(TradersColumnWidths(1050, 1030), (W{32, 525, 473}));
    // 3% of 1150 is 34.5 and goes down to 34, whereas 31.5 above went up to 32. The rest is 1130 -
    // 34 - 575 = 521.
    EXPECT_EQ(TradersColumnWidths(1150, 1130), (W{34, 575, 521}));
    // 0.6 rounds to 1 and half of 20 is 10. Together they exceed the viewport of 10, so the last
    // width is held at 0 instead of -1.
    EXPECT_EQ(TradersColumnWidths(20, 10), (W{1, 10, 0}));
}

TEST(TradersList, CellPainting)
{
    // The number column keeps its left edge and gives up width on the right: 2 pixels in the
    // caption row (100 to 98), 4 in the rows below (100 to 96). Text cells below the captions move
    // their left edge from 10 to 12 and keep the right one.
    const QRect cell(10, 20, 100, 18);
    const QColor navy(0, 0, 128);
    const QColor white(255, 255, 255);
    const int line = Qt::AlignVCenter | Qt::TextSingleLine;
    const struct {
        int Column, Row;
        QColor Color;
        bool Bold;
        QRect Rect;
        int Flags;
    } cases[] = {
        {0, 0, navy, true, QRect(10, 20, 98, 18), Qt::AlignRight | line},
        {1, 0, navy, true, cell, Qt::AlignHCenter | line},
        {2, 0, navy, true, cell, Qt::AlignHCenter | line},
        {0, 3, navy, true, QRect(10, 20, 96, 18), Qt::AlignRight | line},
        {1, 3, white, false, QRect(12, 20, 98, 18), Qt::AlignLeft | line},
        {2, 1, white, false, QRect(12, 20, 98, 18), Qt::AlignLeft | line},
    };
    for (const auto& c : cases) {
        const TGridCellText t = TradersCellText(c.Column, c.Row, cell, U("  Иванов \t"));
        EXPECT_EQ(t.Text, U("Иванов"));
        EXPECT_EQ(t.Color, c.Color) << c.Column << "," << c.Row;
        EXPECT_EQ(t.Bold, c.Bold) << c.Column << "," << c.Row;
        EXPECT_EQ(t.Rect, c.Rect) << c.Column << "," << c.Row;
        EXPECT_EQ(t.Flags, c.Flags) << c.Column << "," << c.Row;
    }
}

TEST(FakeParticipants, ListsTheTradersOfOneSession)
{
    TFakeParticipantsData data;
    TRecordedRequest r;
    r.RequestFields = {U("ID_SECTION=1"), U("ID_SESSION=16")};
    TTradeReply reply = data.InfoTraders(r);
    EXPECT_TRUE(reply.Result);
    EXPECT_EQ(reply.Response.count(QStringLiteral("~b5u@")), 3);
    EXPECT_TRUE(reply.Response.startsWith(T("NAME_SH=agrotrade_01#127FIO=")));
    // Section 2 has no traders for the same session. The refusal carries code 6, which the grid
    // update takes as an empty list and not as an error.
    r.RequestFields = {U("ID_SECTION=2"), U("ID_SESSION=16")};
    reply = data.InfoTraders(r);
    EXPECT_FALSE(reply.Result);
    EXPECT_EQ(reply.ErrCode, 6);
}

// --- the tab on the main window --------------------------------------------------------------------

class TradersTabTest : public testing::Test {
protected:
    // The globals are saved before anything changes them, so TearDown can put them back. The
    // double and the tab factory are installed here so that both are in place when a test calls
    // ShowMain.
    void SetUp() override
    {
        FSavedName = InternalName;
        FSavedRole = Role;
        FSavedSection = CurrentSectionId;
        FSavedSession = CurrentSessionId;
        FSavedLocal = LocalFormatSettings;
        FSavedKey = SessionKey;
        InternalName = QStringLiteral("Kestrona");
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        LabelsTable.clear();
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
        // Should the terminal ask to end the program, this handler does nothing and the test run
        // goes on.
        SetProgramEndHandler([] {});
        MainTabFactories().Traders = MakeTradersTab;
    }

    void TearDown() override
    {
        // The window goes first, while the service, the factories and the globals it worked with
        // are still set.
        Main.reset();
        MainTabFactories() = TMainTabFactories();
        SetProgramEndHandler({});
        SetTradeIntf(nullptr);
        // The demo test sets the address of an exchange that lives only as long as its test body,
        // so later tests must not find it here.
        SetTradeServiceLocation(nullptr);
        InternalName = FSavedName;
        Role = FSavedRole;
        CurrentSectionId = FSavedSection;
        CurrentSessionId = FSavedSession;
        LocalFormatSettings = FSavedLocal;
        SessionKey = FSavedKey;
    }

    // The window of a broker, shown at a size where nothing is squeezed, on the traders tab.
    TFMain& ShowMain(int role = 4)
    {
        Role = role;
        Main = std::make_unique<TFMain>();
        Main->setWindowState(Qt::WindowNoState);
        Main->resize(1280, 800);
        Main->show();
        Main->pageControl->setCurrentWidget(Main->tsTraders);
        // Lets the pending show, resize and layout events run; the tests read geometry and column
        // widths right after this.
        QApplication::processEvents();
        return *Main;
    }

    // Needs ShowMain first. The cast relies on the factory from SetUp, which makes this tab a
    // TTradersTab.
    TTradersTab& Tab() { return static_cast<TTradersTab&>(Main->TradersTab()); }

    // A cell without an item reads as empty text, so a cleared row compares the same whether its
    // items were removed or blanked.
    static QStringList RowTexts(QTableWidget* grid, int row)
    {
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
        return cells;
    }

    // A service with nothing scripted (a scripted answer is kept for every later call).
    void FreshService()
    {
        // The fixture's pointer and the terminal's interface change together; otherwise later
        // scripts would go to a double that the terminal no longer calls.
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
    }

    void ScriptRefusal(const char* op, int code, const char* message)
    {
        TTradeServiceDouble::TReply r;
        r.Result = false;
        r.ErrCode = code;
        r.ErrMsg = U(message);
        Service->Script(U(op), r);
    }

    std::shared_ptr<TTradeServiceDouble> Service;
    TRecordingMessageBoxes Boxes;
    std::unique_ptr<TFMain> Main;

private:
    QString FSavedName, FSavedKey;
    int FSavedRole = 0, FSavedSection = 0, FSavedSession = 0;
    TFormatSettings FSavedLocal;
};

TEST_F(TradersTabTest, TheCountStandsAboveTheGrid)
{
    TFMain& m = ShowMain();
    TTradersTab& tab = Tab();
    EXPECT_EQ(m.findChild<QFrame*>(QStringLiteral("pnlTradersTop")), tab.pnlTradersTop);
    EXPECT_EQ(tab.lbTraderCountText->text(), U("Количество трейдеров - "));
    EXPECT_EQ(m.findChild<QLabel*>(QStringLiteral("lbTraderCount"))->text(), "0");
    EXPECT_LT(tab.pnlTradersTop->geometry().bottom(), Tab().sgTraders->geometry().top());
    // Without traders the grid still has two rows: the captions in row 0 and one blank row.
    EXPECT_EQ(Tab().sgTraders->rowCount(), 2);
    EXPECT_EQ(Tab().sgTraders->columnCount(), 3);
    // The captions the window wrote stay in row 0 and stand in the header above the rows.
    EXPECT_EQ(RowTexts(Tab().sgTraders, 0), (QStringList{U("№"), U("Регистрационное имя"), U("Участник")}));
    EXPECT_TRUE(Tab().sgTraders->isRowHidden(0));
    EXPECT_TRUE(Tab().sgTraders->horizontalHeader()->isVisible());
    EXPECT_EQ(Tab().sgTraders->horizontalHeader()->height(), 18);
    EXPECT_EQ(Tab().sgTraders->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
}

TEST_F(TradersTabTest, RefreshShowsTheNumberedTraders)
{
    TFMain& m = ShowMain();
    Service->Script(U(Op), T(ThreeTraders));
    Tab().RefreshTraders();
    EXPECT_EQ(Service->LastRequest(U(Op)), T("ID_SECTION=1#127ID_SESSION=15~b5u@"));
    EXPECT_EQ(Tab().lbTraderCount->text(), "3");
    // Row 0 holds the captions, so three traders make four rows and trader n stands in row n.
    ASSERT_EQ(Tab().sgTraders->rowCount(), 4);
    EXPECT_EQ(RowTexts(Tab().sgTraders, 1), (QStringList{U("1"), U("agro_01"), U("Иванов И.И.")}));
    EXPECT_EQ(RowTexts(Tab().sgTraders, 2), (QStringList{U("2"), U(" sever "), U("Петров П.П. <b>(ОАО)</b>")}));
    EXPECT_EQ(RowTexts(Tab().sgTraders, 3), (QStringList{U("3"), U("lone"), QString()}));
    EXPECT_EQ(m.CurrentState(), QString());
}

TEST_F(TradersTabTest, Code6EmptiesOtherCodesKeepTheRows)
{
    TFMain& m = ShowMain();
    Service->Script(U(Op), T(ThreeTraders));
    Tab().RefreshTraders();

    FreshService();
    ScriptRefusal(Op, 3, "Сессия не найдена");
    Tab().RefreshTraders();
    // The count drops to 0 although the three old rows stay in view: the refused update carries
    // "0" and no rows.
    EXPECT_EQ(Tab().lbTraderCount->text(), "0");
    EXPECT_EQ(Tab().sgTraders->rowCount(), 4);
    EXPECT_EQ(RowTexts(Tab().sgTraders, 1), (QStringList{U("1"), U("agro_01"), U("Иванов И.И.")}));
    EXPECT_EQ(m.lbCurrentState->text(), U("Сессия не найдена"));

    // Clears the message left by code 3, so that the empty state checked below shows code 6 wrote
    // nothing.
    m.SetCurrentState(QString());
    FreshService();
    ScriptRefusal(Op, 6, "Трейдеры не найдены");
    Tab().RefreshTraders();
    EXPECT_EQ(Tab().lbTraderCount->text(), "0");
    ASSERT_EQ(Tab().sgTraders->rowCount(), 2);
    EXPECT_EQ(RowTexts(Tab().sgTraders, 1), (QStringList{QString(), QString(), QString()}));
    EXPECT_EQ(m.CurrentState(), QString());
    EXPECT_EQ(RowTexts(Tab().sgTraders, 0), (QStringList{U("№"), U("Регистрационное имя"), U("Участник")}));
}

TEST_F(TradersTabTest, ThePollEmptiesTheGridUntilTheFirstReadingAndShowsFaults)
{
    TFMain& m = ShowMain();
    Service->Script(U(Op), T(ThreeTraders));
    Tab().RefreshTraders();

    // No reading yet: the grid is emptied instead of refreshed.
    ScriptRefusal("GetSessionTime", 1, "Сессия не активна");
    Service->Script(U("GetSessionTime"), QString());
    m.ServerInfoTimerTimer();
    EXPECT_EQ(Tab().sgTraders->rowCount(), 2);
    EXPECT_EQ(Tab().lbTraderCount->text(), "0");
    // Still 1, from the explicit refresh above: this poll emptied the grid without asking for the
    // list.
    EXPECT_EQ(Service->Operations().count(U(Op)), 1);

    // Read: the poll refreshes, and a fault of the list reaches the status line through it.
    m.ServerInfoTimerTimer();
    EXPECT_EQ(Tab().sgTraders->rowCount(), 4);
    // Called directly, the refresh lets the exception out. Called by the poll, the same fault ends
    // as text in the status line, the rows stay, and no message box opens.
    FreshService();
    Service->Fail(U(Op), std::make_exception_ptr(ERemotableException(U("Ошибка сервера трейдеров"))));
    EXPECT_THROW(Tab().RefreshTraders(), ERemotableException);
    m.ServerInfoTimerTimer();
    EXPECT_EQ(m.CurrentState(), U("Ошибка сервера трейдеров"));
    EXPECT_EQ(Tab().sgTraders->rowCount(), 4);
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
}

TEST_F(TradersTabTest, ColumnsFollowTheGridWidth)
{
    TFMain& m = ShowMain();
    QTableWidget* g = Tab().sgTraders;
    const std::array<int, 3> expected = TradersColumnWidths(g->width(), g->viewport()->width());
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(g->columnWidth(c), expected[c]) << c;
    // The last column takes the remainder, so the three fill the viewport exactly.
    EXPECT_EQ(g->columnWidth(0) + g->columnWidth(1) + g->columnWidth(2), g->viewport()->width());

    // The user's width holds until the grid changes its size.
    g->setColumnWidth(1, 300);
    QApplication::processEvents();
    EXPECT_EQ(g->columnWidth(1), 300);
    m.resize(1100, 800);
    QApplication::processEvents();
    EXPECT_EQ(g->columnWidth(1), TradersColumnWidths(g->width(), g->viewport()->width())[1]);
}

TEST_F(TradersTabTest, TheDemoTradersForABroker)
{
    TFakeExchange fake;
    MountFakeParticipants(fake);
    SessionKey = QStringLiteral("DEMO-BROKER-SESSION");
    // With the double taken out and a location set, the calls travel to the fake exchange, which
    // records them. This has to happen before the window is created.
    SetTradeIntf(nullptr);
    SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(fake.BaseUrl()));

    TFMain& m = ShowMain(4);
    Tab().RefreshTraders();
    const TRecordedRequest r = fake.LastRequest();
    EXPECT_EQ(r.Operation, U(Op));
    EXPECT_EQ(r.Account, QStringLiteral("DEMO-BROKER-SESSION"));
    EXPECT_EQ(r.RequestFields, (QStringList{U("ID_SECTION=1"), U("ID_SESSION=15")}));
    EXPECT_EQ(Tab().lbTraderCount->text(), "8");
    ASSERT_EQ(Tab().sgTraders->rowCount(), 9);
    EXPECT_EQ(RowTexts(Tab().sgTraders, 5),
              (QStringList{U("5"), U("lesexport"), U("Ковалёв Дмитрий Андреевич (ООО \"Лес <Экспорт>\")")}));
    Tab().sgTraders->setCurrentCell(3, 1);
    QApplication::processEvents();
    EXPECT_FALSE(SaveScreenshot(&m, QStringLiteral("traders_tab_broker")).isEmpty());

    // The demo has no traders for session 99, so the grid goes from nine rows back to the captions
    // and one blank row.
    CurrentSessionId = 99;
    Tab().RefreshTraders();
    EXPECT_EQ(Tab().sgTraders->rowCount(), 2);
    EXPECT_EQ(Tab().lbTraderCount->text(), "0");
}

} // namespace
