/*
 * Drives the deals tab inside the real main window and checks what it sends and what it shows. In
 * the first fixture a scripted service records the GetDeals requests and gives the prepared reply;
 * in the second the same tab talks to a fake exchange through the ordinary client. A test usually
 * sets a reply, calls Show for a role, works the controls and then reads the last request, the
 * grid and the labels. Role, section, session, currencies and the service are globals, so they are
 * set before the window is built and restored after it is gone.
 */
#include "clientlib/soap/SoapErrors.h"
#include "terminal/deals/UDealsTab.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/main/UMain.h"
#include "terminal/service/UModule.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TradeServiceDouble.h"
#include "tests/fakes/FakeDealsData.h"
#include "tests/fakes/FakeReferenceData.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// "#127" stands for the field separator, as the exchange's documents write it.
QString T(const char* text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// CallBoolean records its calls under this same name; DealsCalls and LastRequest find nothing if
// the two differ.
const QString GetDeals = QStringLiteral("GetDeals");

// The scripted service: GetDeals answers what it was last told, and the window can be looked at
// while a call runs.
class TDealsService : public TTradeServiceDouble {
public:
    // Runs at the start of every boolean call, before the operation is looked at, so it sees the
    // window while the tab is waiting for its answer.
    std::function<void()> During;
    // The reply stays in force for all later calls until another one is set.
    void SetDeals(const TReply& reply) { FDeals = reply; }

protected:
    bool CallBoolean(const TTradeCall& call) override
    {
        if (During)
            During();
        if (QLatin1String(call.Operation) != QLatin1String("GetDeals"))
            return TTradeServiceDouble::CallBoolean(call);
        // Recorded before the error is raised, so failed requests are counted too.
        Calls.append({QStringLiteral("GetDeals"), *call.Request});
        if (FDeals.Error)
            std::rethrow_exception(FDeals.Error);
        // The results go back through the caller's own variables, matched by name: a text that is
        // neither Response nor Response1 receives ErrMsg, and a parameter that is not a text must
        // be an int and receives ErrCode.
        for (const TTradeParam& p : call.InOut) {
            const QString name = QLatin1String(p.Name);
            if (auto text = std::get_if<QString*>(&p.Var))
                **text = name == QLatin1String("Response")    ? FDeals.Response
                         : name == QLatin1String("Response1") ? FDeals.Response1
                                                              : FDeals.ErrMsg;
            else
                *std::get<int*>(p.Var) = FDeals.ErrCode;
        }
        return FDeals.Result;
    }

private:
    TReply FDeals;
};

TTradeServiceDouble::TReply Failure(std::exception_ptr error)
{
    // The exception is only stored here; CallBoolean raises it inside the tab's call, where a real
    // failure would appear.
    TTradeServiceDouble::TReply r;
    r.Error = std::move(error);
    return r;
}

TTradeServiceDouble::TReply Page(const char* records, const char* totals)
{
    TTradeServiceDouble::TReply r;
    r.Response = T(records);
    r.Response1 = T(totals);
    return r;
}

TTradeServiceDouble::TReply Refusal(int code, const char* message)
{
    // Result has to be set to false here, whereas Page leaves it at the default of TReply.
    TTradeServiceDouble::TReply r;
    r.Result = false;
    r.ErrCode = code;
    r.ErrMsg = U(message);
    return r;
}

// The first deal is own, the second another firm's. The tests of the deal sheet button depend on
// this order.
const char* const TwoDeals =
    "ID_DEAL=150001#127REG_NUMBER=15-00001#127NAME_GOOD=Сахар белый#127STANDART=ГОСТ 33222-2015#127"
    "SIZE_GOOD=мешок 50 кг#127MARKA=ТС2#127LOT_VALUE=10.5#127LOT_ED_IZM=т#127PRICE=1890.5#127ACT%=20#127"
    "SUM_DEAL=23819.3#127VALUTA=BYN#127TIME_DEAL=05.03.2024 10:15:30#127SELF_DEAL=1~b5u@"
    "ID_DEAL=150002#127REG_NUMBER=15-00002#127NAME_GOOD=Рапс#127LOT_VALUE=3#127LOT_ED_IZM=т#127"
    "PRICE=400#127ACT%=10#127SUM_DEAL=1320#127VALUTA=USD#127TIME_DEAL=05.03.2024 10:16:00#127SELF_DEAL=0~b5u@";
// The total of 120 has nothing to do with the two rows sent: it lets the paging tests move over
// several pages with a short answer.
const char* const Totals = "TOTAL_DEALS=120~b5u@TOTAL_SUM=1234567.891~b5u@";

// The main window with the deals tab, against a scripted trading service.
class DealsTabTest : public testing::Test {
protected:
    // The order matters: first the old values are saved, then the globals are set, then the
    // service and the tab factory are put in place. The window is built later, in Show, and finds
    // all of it ready.
    void SetUp() override
    {
        FSavedSection = CurrentSectionId;
        FSavedSession = CurrentSessionId;
        FSavedLocal = LocalFormatSettings;
        FSavedCurrencies = Currencies;
        FSavedLabels = LabelsTable;
        FSavedRole = Role;
        FSavedSubscription = AllDealsSubscription;
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        Currencies = {{QStringLiteral("933"), QStringLiteral("BYN"), 2, 1},
                      {QStringLiteral("840"), QStringLiteral("USD"), 2, 3.215},
                      {QStringLiteral("392"), QStringLiteral("JPY"), 0, 0.021}};
        LabelsTable = {{QStringLiteral("1"), U("Наименование товара"), U("Стандарт"), U("Размер"), U("Марка")}};
        AllDealsSubscription = true;
        Service = std::make_shared<TDealsService>();
        SetTradeIntf(Service);
        MainTabFactories().Deals = MakeDealsTab;
    }

    void TearDown() override
    {
        // The window goes first, while the service, the factory and the globals it works with are
        // still in place. Tab points into it and must not be used after this.
        Main.reset();
        MainTabFactories().Deals = nullptr;
        SetTradeIntf(nullptr);
        CurrentSectionId = FSavedSection;
        CurrentSessionId = FSavedSession;
        LocalFormatSettings = FSavedLocal;
        Currencies = FSavedCurrencies;
        LabelsTable = FSavedLabels;
        Role = FSavedRole;
        AllDealsSubscription = FSavedSubscription;
    }

    // The window of the role shown on its deals tab, its timers quiet.
    TDealsTab& Show(int role, int width = 1280)
    {
        // Set before the window is built, because the choice of controls depends on the role.
        Role = role;
        // Removes the previous window before the next one is made, so a test can call Show in a
        // loop. A tab reference from an earlier call is no longer valid then.
        Main.reset();
        Main = std::make_unique<TFMain>();
        // A poll running on a timer would send requests of its own and upset the counted calls.
        for (QTimer* t : {Main->SynchroTimer, Main->CurTimer, Main->ServerInfoTimer, Main->UpdateNewInfoTimer})
            t->stop();
        // In a maximized window the requested width would have no effect, and the layout tests
        // depend on it.
        Main->setWindowState(Qt::WindowNoState);
        Main->resize(width, 800);
        Main->show();
        Main->pageControl->setCurrentWidget(Main->tsDeals);
        // Lets Qt deliver the show and resize events, so the layout is finished before a test
        // measures or clicks anything.
        QApplication::processEvents();
        Tab = dynamic_cast<TDealsTab*>(&Main->DealsTab());
        return *Tab;
    }

    // Counts over all windows of a test, as the service outlives them. A test that wants a count
    // of its own clears Calls or remembers the earlier number.
    int DealsCalls() const { return int(Service->Operations().count(GetDeals)); }
    QString LastRequest() const { return Service->LastRequest(GetDeals); }

    static QStringList RowTexts(QTableWidget* grid, int row)
    {
        QStringList cells;
        // A cell without an item reads as an empty text, so a blank row compares equal to twelve
        // empty strings.
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
        return cells;
    }

    std::shared_ptr<TDealsService> Service;
    TRecordingMessageBoxes Boxes;
    std::unique_ptr<TFMain> Main;
    // Owned by the main window, not by the fixture.
    TDealsTab* Tab = nullptr;

private:
    int FSavedSection = 0;
    int FSavedSession = 0;
    TFormatSettings FSavedLocal;
    QVector<TCurrency> FSavedCurrencies;
    QVector<TGroupLabels> FSavedLabels;
    int FSavedRole = 0;
    bool FSavedSubscription = false;
};

void PressEnter(QWidget* w)
{
    // Sent straight to the widget, so it needs neither the focus nor an active window.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

TEST_F(DealsTabTest, BuildsTheControlsWithTheirTexts)
{
    // Role 5 is a member, for whom both the own/all choice and the deal sheet button are shown.
    TDealsTab& t = Show(5);
    ASSERT_NE(Tab, nullptr);
    EXPECT_EQ(t.btnDealsLeft->text(), "<");
    EXPECT_EQ(t.btnDealsLeft->toolTip(), U("Предыдущая страница"));
    EXPECT_EQ(t.btnDealsRight->text(), ">");
    EXPECT_EQ(t.btnDealsRight->toolTip(), U("Следующая страница"));
    EXPECT_EQ(t.cbDealsGovFinance->text(), U("За гос.средства"));
    EXPECT_EQ(t.lbDealsSumCurrency->text(), U("Валюта"));
    EXPECT_EQ(t.cbDealsSumCurrency->toolTip(), U("Валюта, в которую пересчитывается сумма сделок"));
    EXPECT_FALSE(t.cbDealsSumCurrency->isEditable());
    EXPECT_EQ(t.lbDealsSumTxt->text(), U("Сумма сделок -"));
    EXPECT_EQ(t.lbDealsSum->text(), "0");
    EXPECT_EQ(t.lbDealsCount->text(), "0");
    // The first letter is the Latin C, as the exchange wrote it.
    EXPECT_EQ(Main->findChild<QLabel*>(QStringLiteral("lbDealsCountText"))->text(), QStringLiteral("C") + U("делок - "));
    EXPECT_EQ(t.btnDealsFilter->text(), U("Применить"));
    EXPECT_EQ(t.btnDealsFilterClear->text(), U("Очистить"));
    EXPECT_EQ(t.sgDealsFilter->rowCount(), 1);
    EXPECT_EQ(t.sgDealsFilter->columnCount(), 5);
    EXPECT_EQ(t.sgDeals->columnCount(), 12);
    // Row 0 of the grid is the header and row 1 the blank row. A deal is therefore found at its
    // index plus one.
    EXPECT_EQ(t.sgDeals->rowCount(), 2);
    // Looked up by object name, so renaming a control in the window fails here.
    for (const char* name : {"btnDealsLeft", "btnDealsRight", "cbDealsGovFinance", "lbDealsSumCurrency",
                             "cbDealsSumCurrency", "lbDealsSumTxt", "lbDealsSum", "sgDealsFilter", "btnDealsFilter",
                             "btnDealsFilterClear", "btnCreateDealList", "rbDealsAll", "rbDealsSelf"})
        EXPECT_NE(Main->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;

    // The currencies of the table, in its order, the first selected.
    ASSERT_EQ(t.cbDealsSumCurrency->count(), 3);
    EXPECT_EQ(t.cbDealsSumCurrency->itemText(0), "BYN");
    EXPECT_EQ(t.cbDealsSumCurrency->itemText(2), "JPY");
    EXPECT_EQ(t.cbDealsSumCurrency->currentIndex(), 0);
    // A member's list starts with the own deals; nothing is shown, so there is no deal sheet.
    EXPECT_TRUE(t.rbDealsSelf->isChecked());
    EXPECT_FALSE(t.btnCreateDealList->isEnabled());
    // The blank row stands for no deal, which is also why the deal sheet button is off.
    EXPECT_EQ(t.CurrentDealId(), -1);
}

// Action must cause exactly one GetDeals request. Subscription decides whether the own/all buttons
// are visible, not which deals are asked for.
struct TRoleCase {
    const char* Name;
    int Role;
    bool Subscription;
    std::function<void(TDealsTab&)> Action;
    const char* Expected;
};

// Two rules meet here. Members, roles 5 and 6, follow the own/all buttons even when these are
// hidden, while the other roles tested ask for all deals. Roles 4 and 10 get pages of 200, the
// rest pages of 50.
TEST_F(DealsTabTest, RequestsByRoleAndChoice)
{
    const auto refresh = [](TDealsTab& t) { t.RefreshDeals(); };
    const TRoleCase cases[] = {
        {"member: own deals, page of 50", 5, true, refresh,
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"},
        {"member without the subscription: the hidden buttons still decide", 6, false, refresh,
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"},
        {"broker: all deals, page of 200", 4, true, refresh,
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127ALL_DEALS=1#127CUR_DEALS=1#127COUNT_DEALS=200~b5u@"},
        {"role 10: all deals, page of 200", 10, true, refresh,
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127ALL_DEALS=1#127CUR_DEALS=1#127COUNT_DEALS=200~b5u@"},
        {"another role: all deals, page of 50", 2, true, refresh,
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127ALL_DEALS=1#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"},
        {"member picks all deals", 5, true, [](TDealsTab& t) { t.rbDealsAll->click(); },
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127ALL_DEALS=1#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"},
        {"member ticks government funds", 5, true, [](TDealsTab& t) { t.cbDealsGovFinance->click(); },
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127GOV_FINANCE=1#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"},
        {"member applies a deal number", 5, true,
         [](TDealsTab& t) {
             // A list shorter than five cells is enough; the missing ones count as empty and add
             // no field to the request.
             t.SetFilterCells({QStringLiteral("15-0004")});
             t.btnDealsFilter->click();
         },
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127NUM_DEAL=15-0004#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"},
        {"broker picks the sum in JPY", 4, true,
         [](TDealsTab& t) {
             // Changing the index in code does not send activated, which Qt keeps for a choice by
             // the user. It is sent by hand on the next line, and one request must follow from the
             // two steps. Index 2 is JPY, code 392.
             t.cbDealsSumCurrency->setCurrentIndex(2);
             emit t.cbDealsSumCurrency->activated(2);
         },
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=392#127ALL_DEALS=1#127CUR_DEALS=1#127COUNT_DEALS=200~b5u@"},
    };
    for (const TRoleCase& c : cases) {
        // Has to be set before Show, since the window is built with it.
        AllDealsSubscription = c.Subscription;
        TDealsTab& t = Show(c.Role);
        // Cleared after Show, so that just the request of the action is counted.
        Service->Calls.clear();
        c.Action(t);
        EXPECT_EQ(DealsCalls(), 1) << c.Name;
        EXPECT_EQ(LastRequest(), T(c.Expected)) << c.Name;
        // Asks whether the control itself is hidden, regardless of whether the window is really on
        // the screen.
        EXPECT_EQ(t.rbDealsAll->isVisibleTo(Main.get()), c.Subscription) << c.Name;
        EXPECT_EQ(t.btnCreateDealList->isVisibleTo(Main.get()), c.Role == 5 || c.Role == 6) << c.Name;
    }
}

// Qt reports a click on a radio button that is already chosen as well, so the tab has to tell a
// real change from a repeated press. Otherwise a press without effect would throw the user back to
// page one.
TEST_F(DealsTabTest, TheChosenRadioButtonPressedAgainSendsNothingAndKeepsThePage)
{
    TDealsTab& t = Show(5);
    ASSERT_TRUE(t.rbDealsSelf->isChecked());
    Service->SetDeals(Page(TwoDeals, "TOTAL_DEALS=120~b5u@TOTAL_SUM=58789012.5~b5u@"));
    t.RefreshDeals();
    // Moves to the second page, where a wrong return to page one shows up as CUR_DEALS=1.
    t.btnDealsRight->click();
    ASSERT_TRUE(LastRequest().contains(QStringLiteral("CUR_DEALS=51")));
    Service->Calls.clear();
    // Both ways of pressing the button are tried, the mouse here and the space bar below.
    QTest::mouseClick(t.rbDealsSelf, Qt::LeftButton);
    t.rbDealsSelf->setFocus();
    QTest::keyClick(t.rbDealsSelf, Qt::Key_Space);
    EXPECT_EQ(DealsCalls(), 0);
    t.RefreshDeals();
    EXPECT_TRUE(LastRequest().contains(QStringLiteral("CUR_DEALS=51"))) << LastRequest().toStdString();

    // A change goes back to page one.
    QTest::mouseClick(t.rbDealsAll, Qt::LeftButton);
    // One call from the refresh above and one from the change to all deals.
    EXPECT_EQ(DealsCalls(), 2);
    EXPECT_EQ(LastRequest(),
              T("ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127ALL_DEALS=1#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"));
}

TEST_F(DealsTabTest, NothingIsAskedWithoutASection)
{
    TDealsTab& t = Show(5);
    // Set after the window is shown, as when no section is chosen: the refresh must then return
    // without calling the service.
    CurrentSectionId = -1;
    t.RefreshDeals();
    EXPECT_EQ(DealsCalls(), 0);
}

TEST_F(DealsTabTest, AnswerFillsTheGridTheCountAndTheSum)
{
    TDealsTab& t = Show(5);
    Service->SetDeals(Page(TwoDeals, Totals));
    t.RefreshDeals();
    QTableWidget* g = t.sgDeals;
    // The header plus two deals.
    ASSERT_EQ(g->rowCount(), 3);
    EXPECT_EQ(RowTexts(g, 1), (QStringList{"1", "15-00001", U("Сахар белый"), U("ГОСТ 33222-2015"), U("мешок 50 кг"),
                                           U("ТС2"), U("10.5 т"), U("1890,5"), "20", U("23819,3"), "BYN", "10:15:30"}));
    EXPECT_EQ(g->item(2, 10)->text(), "USD");
    // The deal number the service knows is kept with the item of the first column, where the
    // visible text is just the running number.
    EXPECT_EQ(g->item(1, 0)->data(Qt::UserRole).toInt(), 150001);
    EXPECT_EQ(g->item(2, 0)->data(Qt::UserRole).toInt(), 150002);
    EXPECT_EQ(t.lbDealsCount->text(), "120");
    EXPECT_EQ(t.lbDealsSum->text(), U("1 234 567,89"));
    // The current row is the own deal: its information sheet may be made.
    EXPECT_EQ(t.CurrentDealId(), 150001);
    EXPECT_TRUE(t.btnCreateDealList->isEnabled());
    // The second deal has SELF_DEAL=0, so moving to it must switch the button off without a new
    // request.
    g->setCurrentCell(2, 3);
    EXPECT_EQ(t.CurrentDealId(), 150002);
    EXPECT_FALSE(t.btnCreateDealList->isEnabled());

    // Another currency: its code is asked, the sum takes its mask, the rows keep their currencies;
    // the current row keeps its index.
    Service->SetDeals(Page(TwoDeals, "TOTAL_DEALS=120~b5u@TOTAL_SUM=58789012.5~b5u@"));
    // A change of the index sends no signal the tab acts on, so its handler is called directly.
    t.cbDealsSumCurrency->setCurrentIndex(2);
    t.cbDealsSumCurrencyChange();
    // The third field of the request, counted from 0.
    EXPECT_EQ(Service->LastRequest(GetDeals).section(QChar(127), 2, 2), "CURRENCY=392");
    // JPY has no decimals, so 58789012.5 is rounded up to 58 789 013.
    EXPECT_EQ(t.lbDealsSum->text(), U("58 789 013"));
    EXPECT_EQ(g->item(1, 10)->text(), "BYN");
    EXPECT_EQ(g->item(2, 10)->text(), "USD");
    EXPECT_EQ(g->currentRow(), 2);
    EXPECT_FALSE(t.btnCreateDealList->isEnabled());

    // Fewer rows: the current row is limited to them, and the button follows the deal now there.
    Service->SetDeals(Page("ID_DEAL=150009#127REG_NUMBER=15-00009#127VALUTA=BYN#127SELF_DEAL=1~b5u@",
                                   "TOTAL_DEALS=1~b5u@TOTAL_SUM=10~b5u@"));
    t.RefreshDeals();
    EXPECT_EQ(g->rowCount(), 2);
    // Deal 150002 is gone from the answer, so the old index 2 is cut to the one row left.
    EXPECT_EQ(g->currentRow(), 1);
    EXPECT_EQ(t.CurrentDealId(), 150009);
    EXPECT_TRUE(t.btnCreateDealList->isEnabled());
    // The list is still set to JPY, hence "10" and not "10,00".
    EXPECT_EQ(t.lbDealsSum->text(), "10");
}

// The deal is followed by its id and not by its row. With the row kept, a new deal arriving on top
// would silently become the chosen one, and the button would act for the wrong deal.
TEST_F(DealsTabTest, TheChosenDealStaysChosenWhenRowsMove)
{
    TDealsTab& t = Show(5);
    Service->SetDeals(Page(TwoDeals, Totals));
    t.RefreshDeals();
    QTableWidget* g = t.sgDeals;
    g->setCurrentCell(1, 3);
    ASSERT_EQ(t.CurrentDealId(), 150001);
    // A new deal comes first: the chosen one moves to row 2 and stays chosen, with its button.
    Service->SetDeals(Page("ID_DEAL=150007#127REG_NUMBER=15-00007#127VALUTA=BYN#127SELF_DEAL=0~b5u@"
                           "ID_DEAL=150001#127REG_NUMBER=15-00001#127VALUTA=BYN#127SELF_DEAL=1~b5u@",
                           Totals));
    t.RefreshDeals();
    // Index 1 now holds 150007, which is another firm's deal; 150001 has moved down by one.
    EXPECT_EQ(g->currentRow(), 2);
    EXPECT_EQ(t.CurrentDealId(), 150001);
    EXPECT_EQ(g->item(2, 1)->text(), "15-00001");
    EXPECT_TRUE(t.btnCreateDealList->isEnabled());
}

TEST_F(DealsTabTest, FailedAnswers)
{
    TDealsTab& t = Show(5);
    QTableWidget* g = t.sgDeals;
    Service->SetDeals(Page(TwoDeals, Totals));
    t.RefreshDeals();

    // A SOAP fault: its text in the status line; the grid and the labels as they were.
    Service->SetDeals(Failure(std::make_exception_ptr(ERemotableException(U("Сервис временно недоступен")))));
    // This exception is handled inside RefreshDeals. Other kinds are passed on to the caller, as
    // OtherFailuresReachTheCaller shows.
    t.RefreshDeals();
    EXPECT_EQ(Main->lbCurrentState->text(), U("Сервис временно недоступен"));
    EXPECT_EQ(g->rowCount(), 3);
    EXPECT_EQ(t.lbDealsCount->text(), "120");
    EXPECT_EQ(t.lbDealsSum->text(), U("1 234 567,89"));

    // Another code: ErrMsg in the status line, the rows stay, the labels and the total go to 0,
    // so ">" asks nothing more.
    Service->SetDeals(Refusal(3, "Нет связи с базой данных"));
    t.RefreshDeals();
    EXPECT_EQ(Main->lbCurrentState->text(), U("Нет связи с базой данных"));
    EXPECT_EQ(g->rowCount(), 3);
    // The list keeps its rows along with the grid, so the current row still leads to the right
    // deal.
    EXPECT_EQ(t.List().DealIds(), (QVector<int>{150001, 150002}));
    EXPECT_EQ(t.lbDealsCount->text(), "0");
    EXPECT_EQ(t.lbDealsSum->text(), "0");
    // With a total of 0 there is no next page, so the click below must leave this number
    // unchanged.
    const int calls = DealsCalls();
    t.btnDealsRight->click();
    EXPECT_EQ(DealsCalls(), calls);

    // Code 6: no deals, the empty grid.
    Main->SetCurrentState(QString());
    Service->SetDeals(Refusal(6, "Сделки не найдены"));
    t.RefreshDeals();
    EXPECT_EQ(Main->lbCurrentState->text(), QString());
    EXPECT_EQ(g->rowCount(), 2);
    EXPECT_EQ(RowTexts(g, 1), QStringList(12));
    // The blank row carries -1, so the ids of the previous deals can't be picked up from it.
    EXPECT_EQ(g->item(1, 0)->data(Qt::UserRole).toInt(), -1);
    EXPECT_EQ(t.List().DealIds(), QVector<int>{-1});
    EXPECT_EQ(t.CurrentDealId(), -1);
    EXPECT_FALSE(t.btnCreateDealList->isEnabled());

    // Success without records: the empty grid and "0", whatever the totals say.
    Service->SetDeals(Page(TwoDeals, Totals));
    // Puts rows into the grid again, so that the empty answer has something to clear.
    t.RefreshDeals();
    Service->SetDeals(Page("", Totals));
    t.RefreshDeals();
    EXPECT_EQ(g->rowCount(), 2);
    EXPECT_EQ(t.lbDealsCount->text(), "0");
    EXPECT_EQ(t.lbDealsSum->text(), "0");
}

// RefreshDeals lets a broken connection through, since the poll and the buttons report it in
// different ways.
TEST_F(DealsTabTest, OtherFailuresReachTheCaller)
{
    TDealsTab& t = Show(5);
    Service->SetDeals(Page(TwoDeals, Totals));
    t.RefreshDeals();
    Service->SetDeals(Failure(std::make_exception_ptr(
        ESOAPHTTPException(QStringLiteral("The connection with the server was reset"), 12031))));
    // The poll shows it in the status line; a button shows the error box.
    EXPECT_THROW(t.RefreshDeals(), ESOAPHTTPException);
    // The earlier total of 120 still holds, so the click really sends a request, which fails the
    // same way. The exception must end in a box and not leave the click handler.
    t.btnDealsRight->click();
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_TRUE(Boxes.Texts().first().startsWith(QStringLiteral("The connection with the server was reset")));
    // The button is disabled while its request runs and must come back even when the request ends
    // with an exception.
    EXPECT_TRUE(t.btnDealsRight->isEnabled());
}

TEST_F(DealsTabTest, PagingButtons)
{
    TDealsTab& t = Show(5);
    Service->SetDeals(Page(TwoDeals, Totals));
    t.RefreshDeals();
    // Collects the state of the button during each call. A single false proves two things at once:
    // one request was sent, and the button could not be pressed again meanwhile.
    QList<bool> enabledDuring;
    Service->During = [&] { enabledDuring << t.btnDealsRight->isEnabled(); };

    t.btnDealsRight->click();
    EXPECT_EQ(enabledDuring, QList<bool>{false});
    EXPECT_TRUE(t.btnDealsRight->isEnabled());
    EXPECT_EQ(LastRequest(), T("ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127CUR_DEALS=51#127COUNT_DEALS=50~b5u@"));
    // The running numbers start at CurDeals, so the first row of the second page is 51.
    EXPECT_EQ(t.sgDeals->item(1, 0)->text(), "51");
    EXPECT_EQ(t.sgDeals->item(2, 0)->text(), "52");
    t.btnDealsRight->click();
    EXPECT_EQ(t.List().CurDeals(), 101);
    const int calls = DealsCalls();
    t.btnDealsRight->click();  // 120 deals: no page from 151 on
    EXPECT_EQ(DealsCalls(), calls);

    // From here the left button is watched. The list already holds entries of the right one, so
    // just its last entry is looked at.
    Service->During = [&] { enabledDuring << t.btnDealsLeft->isEnabled(); };
    t.btnDealsLeft->click();
    EXPECT_EQ(enabledDuring.last(), false);
    EXPECT_TRUE(t.btnDealsLeft->isEnabled());
    EXPECT_EQ(t.List().CurDeals(), 51);

    // The own/all choice and the currency: first page, and the page stays.
    t.cbDealsSumCurrencyChange();
    // A new currency changes how the sum is counted but not which deals are listed, so the page
    // stays at 51. Own or all changes the list itself and starts again at 1.
    EXPECT_EQ(t.List().CurDeals(), 51);
    t.rbDealsAll->click();
    EXPECT_EQ(LastRequest(),
              T("ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127ALL_DEALS=1#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"));
    t.btnDealsLeft->click();  // the first page: nothing before it
    EXPECT_EQ(t.List().CurDeals(), 1);
}

// What is typed in the filter row is a draft until Apply or Enter. A refresh by the poll in the
// meantime must go on using the filter applied last, or the list would change while the user is
// still typing.
TEST_F(DealsTabTest, FilterRowIsAppliedOnlyByApplyOrEnter)
{
    TDealsTab& t = Show(4);
    Service->SetDeals(Page(TwoDeals, Totals));
    t.RefreshDeals();
    t.btnDealsRight->click();  // page size 200: no second page of 120
    // Two cells filled but not applied: the next request contains neither of them.
    t.SetFilterCells({QStringLiteral("15-"), U("сахар")});
    t.RefreshDeals();
    EXPECT_EQ(LastRequest(),
              T("ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127ALL_DEALS=1#127CUR_DEALS=1#127COUNT_DEALS=200~b5u@"));

    QList<bool> enabledDuring;
    Service->During = [&] { enabledDuring << t.btnDealsFilter->isEnabled(); };
    // Enter takes the same way as the Apply button, including disabling that button during the
    // call.
    PressEnter(t.sgDealsFilter);
    EXPECT_EQ(LastRequest(), T("ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127NUM_DEAL=15-#127NAME_GOOD=сахар#127"
                               "ALL_DEALS=1#127CUR_DEALS=1#127COUNT_DEALS=200~b5u@"));
    t.btnDealsFilter->click();
    // One entry for Enter and one for the click.
    EXPECT_EQ(enabledDuring, (QList<bool>{false, false}));
    EXPECT_TRUE(t.btnDealsFilter->isEnabled());

    // Empties the cells and sends the request without a filter in one step, with no need to press
    // Apply afterwards.
    t.btnDealsFilterClear->click();
    EXPECT_EQ(t.FilterCells(), QStringList(5));
    EXPECT_EQ(LastRequest(),
              T("ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127ALL_DEALS=1#127CUR_DEALS=1#127COUNT_DEALS=200~b5u@"));
}

TEST_F(DealsTabTest, HintsConvertOtherCurrenciesAndShowTextAsItIs)
{
    TDealsTab& t = Show(5);
    // The long name does not fit its column and holds markup. The first deal is in USD, the second
    // in the first currency of the table, which is the one the hints convert to.
    Service->SetDeals(
                    Page("ID_DEAL=1#127NAME_GOOD=Сахар <b>белый</b> рафинированный кусковой в коробках по 1 кг"
                         "#127PRICE=400#127SUM_DEAL=1320#127VALUTA=USD~b5u@"
                         "ID_DEAL=2#127NAME_GOOD=Рапс#127PRICE=615#127VALUTA=BYN~b5u@",
                         Totals));
    t.RefreshDeals();
    // Takes the grid row and column. A text that is cut off is given in full as the hint.
    t.sgDealsMouseMove(1, 2);
    const QString name = U("Сахар <b>белый</b> рафинированный кусковой в коробках по 1 кг");
    EXPECT_EQ(t.Hint(), name);
    EXPECT_EQ(t.sgDeals->viewport()->toolTip(), name);
    // 400 USD at a rate of 3.215 is 1 286,00 BYN; in the same way the sum below, 1320 x 3.215, is
    // 4 243,80.
    t.sgDealsMouseMove(1, 7);
    EXPECT_EQ(t.Hint(), U("= 1 286,00 BYN"));
    t.sgDealsMouseMove(1, 9);
    EXPECT_EQ(t.Hint(), U("= 4 243,80 BYN"));
    // A mark put in by hand: if the handler set the hint again for the same cell, the mark would
    // be overwritten.
    t.sgDeals->viewport()->setToolTip(QStringLiteral("kept"));
    t.sgDealsMouseMove(1, 9);  // the same cell: the hint stays
    EXPECT_EQ(t.sgDeals->viewport()->toolTip(), QStringLiteral("kept"));
    t.sgDealsMouseMove(2, 7);  // already in the first currency, and not cut off
    EXPECT_EQ(t.Hint(), QString());

    // Shown by the main window's hint filter, as start-up installs it, the markup of another
    // firm's text is text.
    SetHintHidePause(60000);
    // Goes back to the cell with the markup, as the last move left an empty hint.
    t.sgDealsMouseMove(1, 2);
    // Sent directly, so the test need not wait for the mouse to rest. It goes to the viewport,
    // because that is where the tab puts the hint.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), t.sgDeals->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(t.sgDeals->viewport(), &help);
    // The angle brackets must arrive escaped. Qt would otherwise take the text for rich text and
    // show "белый" in bold.
    EXPECT_TRUE(QToolTip::text().contains(U("Сахар &lt;b&gt;белый&lt;/b&gt;"))) << QToolTip::text().toStdString();
    // The hint window belongs to the application and would stay open for the next test.
    QToolTip::hideText();
}

TEST_F(DealsTabTest, ColumnsAndTheFilterRowAreSizedToTheGrid)
{
    TDealsTab& t = Show(5, 1300);
    QTableWidget* g = t.sgDeals;
    // The expected widths are computed from the real grid, since frame and scroll bar differ
    // between styles. What is checked is that the tab applies them.
    const std::array<int, 12> w = DealColumnWidths(g->width(), g->viewport()->width());
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(g->columnWidth(c), w[c]) << c;
    EXPECT_EQ(w[0], 66);
    // The widgets have different parents, so their positions can be compared on the screen only.
    const auto globalX = [](QWidget* widget) { return widget->mapToGlobal(QPoint(0, 0)).x(); };
    EXPECT_EQ(globalX(t.sgDealsFilter), globalX(g) + 66 + 1);
    // Five columns plus 8 pixels, the same sum as in the layout function.
    EXPECT_EQ(t.sgDealsFilter->width(), w[1] + w[2] + w[3] + w[4] + w[5] + 8);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.sgDealsFilter->columnWidth(i), w[i + 1]) << i;
    EXPECT_EQ(globalX(t.btnDealsFilter), globalX(t.sgDealsFilter) + t.sgDealsFilter->width() + 4);
    EXPECT_EQ(globalX(t.btnDealsFilterClear), globalX(t.btnDealsFilter) + t.btnDealsFilter->width() + 4);
    EXPECT_EQ(globalX(t.pnlDealsTop) + t.pnlDealsTop->width() - (globalX(t.btnCreateDealList) + t.btnCreateDealList->width()), 4);

    // A narrower window sizes them again.
    Main->resize(1024, 720);
    QApplication::processEvents();
    // Computed without the width the time needs, so the last two columns may differ from the grid
    // here.
    const std::array<int, 12> narrow = DealColumnWidths(g->width(), g->viewport()->width());
    // The time stays whole; the name column gives it the room.
    EXPECT_GE(g->columnWidth(11), QFontMetrics(g->font()).horizontalAdvance(U("00:00:00")));
    // What the time column gains is exactly what the name column loses, so the total width stays
    // the same.
    EXPECT_EQ(g->columnWidth(2) + g->columnWidth(11), narrow[2] + narrow[11]);
    // Filter cell 1 lies under grid column 2 and has to follow it after it has given up room.
    EXPECT_EQ(t.sgDealsFilter->columnWidth(1), g->columnWidth(2));
    // At 1024 pixels the Clear button must still end before the deal sheet button begins.
    EXPECT_LE(globalX(t.btnDealsFilterClear) + t.btnDealsFilterClear->width(), globalX(t.btnCreateDealList));
}

// --- against the fake exchange ---------------------------------------------------------------------

class DealsTabExchangeTest : public DealsTabTest {
protected:
    // The base class runs first: it saves the globals and installs the scripted service, which is
    // then taken out again, so that calls go to the address of the fake exchange. The session key
    // is saved here because the base class does not handle it.
    void SetUp() override
    {
        DealsTabTest::SetUp();
        FSavedKey = SessionKey;
        SessionKey = QStringLiteral("DEMO-MEMBER-SESSION");
        MountFakeDeals(Fake);
        MountFakeReferenceLists(Fake);
        SetTradeIntf(nullptr);
        SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(Fake.BaseUrl()));
        // The loading functions report trouble as a status text, so any text at all fails the
        // test.
        const TStatusSink sink = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
        // A failed ASSERT in SetUp keeps the test body from running, so no test works with
        // half-loaded lists.
        ASSERT_TRUE(GetLabels(sink));
        ASSERT_TRUE(GetCurrenciesList(sink));
        ASSERT_TRUE(GetActiveSubscriptions(sink));
    }
    // Undoes its own settings first and leaves the rest, including the window, to the base class.
    void TearDown() override
    {
        SetTradeServiceLocation(nullptr);
        SessionKey = FSavedKey;
        DealsTabTest::TearDown();
    }

    static double Amount(const QLabel* label)
    {
        return label->text().remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    }

    // A member of the fixture, so it outlives TearDown and is still there while the window is
    // being closed.
    TFakeExchange Fake;

private:
    QString FSavedKey;
};

// The counts follow from the data the fake exchange serves, and the steps build on each other: the
// filters below are applied with all deals chosen and USD as the sum currency.
TEST_F(DealsTabExchangeTest, ServesOwnAndAllDealsPagesFiltersAndConvertedSums)
{
    TDealsTab& t = Show(5);
    t.RefreshDeals();
    EXPECT_EQ(t.lbDealsCount->text(), "77");
    // A full page of 50 deals and the header.
    ASSERT_EQ(t.sgDeals->rowCount(), 51);
    for (quint8 f : t.List().DealFlags())
        EXPECT_TRUE(f & DealFlag::Self);
    t.btnDealsRight->click();
    // 77 - 50 = 27 deals are left for the second page, plus the header.
    EXPECT_EQ(t.sgDeals->rowCount(), 28);
    EXPECT_EQ(t.sgDeals->item(1, 0)->text(), "51");
    t.btnDealsRight->click();  // no third page of own deals
    EXPECT_EQ(t.List().CurDeals(), 51);

    t.rbDealsAll->click();
    EXPECT_EQ(t.lbDealsCount->text(), "230");
    EXPECT_EQ(t.sgDeals->item(1, 1)->text(), "15-00001");
    const double inBYN = Amount(t.lbDealsSum);
    t.cbDealsSumCurrency->setCurrentIndex(1);
    t.cbDealsSumCurrencyChange();
    EXPECT_EQ(Fake.LastRequest().RequestValue(QStringLiteral("CURRENCY")), "840");
    // Both sums were read as rounded to two decimals, so the two can differ by up to 0.005 + 0.005
    // / 3.215, about 0.0066, without being wrong.
    EXPECT_NEAR(Amount(t.lbDealsSum), inBYN / 3.215, 0.01);

    t.cbDealsGovFinance->click();
    EXPECT_EQ(t.lbDealsCount->text(), "46");
    // Unticked again, otherwise the filters below would count within the 46 deals only.
    t.cbDealsGovFinance->click();

    // Matches the numbers 15-00001 to 15-00009, which makes nine.
    t.SetFilterCells({QStringLiteral("15-0000")});
    t.btnDealsFilter->click();
    EXPECT_EQ(t.lbDealsCount->text(), "9");
    // Typed in lower case on purpose: the names found begin with a capital letter.
    t.SetFilterCells({QString(), U("сахар")});
    t.btnDealsFilter->click();
    // Starts at 1 to leave out the header row.
    for (int r = 1; r < t.sgDeals->rowCount(); ++r)
        EXPECT_EQ(t.sgDeals->item(r, 2)->text(), U("Сахар белый"));
    t.SetFilterCells({QStringLiteral("нет такой")});
    t.btnDealsFilter->click();
    EXPECT_EQ(t.sgDeals->rowCount(), 2);  // code 6
    EXPECT_EQ(t.lbDealsCount->text(), "0");
}

TEST_F(DealsTabExchangeTest, ScreenshotOfTheDealsTabForAMember)
{
    TDealsTab& t = Show(5, 1400);
    t.rbDealsAll->click();
    // A full page must be there, or the picture would show an almost empty grid.
    ASSERT_EQ(t.sgDeals->rowCount(), 51);
    t.sgDeals->setCurrentCell(4, 2);
    // The cell is filled just for the picture; it is not applied, so the rows stay as they are.
    t.SetFilterCells({QString(), U("Сахар")});
    QApplication::processEvents();
    EXPECT_FALSE(SaveScreenshot(Main.get(), QStringLiteral("deals_tab")).isEmpty());
}

} // namespace

namespace {

// Saves the filter row as a favourite, empties the row and brings the favourite back from the
// menu. Applying it must send the request at once, without the Apply button.
TEST_F(DealsTabTest, AFavouriteWithTheDealNumberOnlyIsAppliedFromItsMenu)
{
    TDealsTab& t = Show(4, 1024);
    Service->SetDeals(Page(TwoDeals, Totals));
    t.RefreshDeals();
    auto* add = Main->findChild<QToolButton*>(QStringLiteral("btnFavDealsFilterAdd"));
    auto* menuButton = Main->findChild<QToolButton*>(QStringLiteral("btnFavDealsFilter"));
    auto* menu = Main->findChild<QMenu*>(QStringLiteral("pmFavDealsFilter"));
    // All three are used through their pointers below, so the test stops here if one was not
    // found.
    ASSERT_TRUE(add && menuButton && menu);
    // At this narrow width the favourite buttons must still fit to the left of the filter row.
    EXPECT_LE(add->geometry().right(), t.sgDealsFilter->geometry().left());
    EXPECT_GE(menuButton->x(), 0);
    t.SetFilterCells({QStringLiteral("15-0004")});
    add->click();
    ASSERT_EQ(menu->actions().size(), 1);
    // Only the filled cell appears in the name of the favourite; the four empty ones are left out.
    EXPECT_EQ(menu->actions().first()->text(), U("Номер=15-0004; "));
    // Emptied so that the number in the next request can come from the favourite alone.
    t.SetFilterCells({});
    const int before = DealsCalls();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &enter);
    menu->actions().first()->trigger();
    // Enter in the menu and the trigger together may cause no more than one request.
    EXPECT_EQ(DealsCalls(), before + 1);
    EXPECT_EQ(LastRequest(), T("ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127NUM_DEAL=15-0004#127ALL_DEALS=1#127"
                               "CUR_DEALS=1#127COUNT_DEALS=200~b5u@"));
    // The window at both screen sizes, with the menu open under its button.
    for (const QSize size : {QSize(1024, 768), QSize(1280, 1024)}) {
        Main->resize(size);
        QApplication::processEvents();
        EXPECT_LE(add->geometry().right(), t.sgDealsFilter->geometry().left());
        // The width is part of the name, so the second picture does not replace the first.
        EXPECT_FALSE(SaveScreenshot(Main.get(), QStringLiteral("deals-favourites-%1").arg(size.width())).isEmpty());
    }
    // popup returns at once, unlike exec, which would wait for a choice. That is why the next line
    // has to wait until the menu is visible.
    menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    EXPECT_TRUE(WaitUntil([menu] { return menu->isVisible(); }));
    EXPECT_FALSE(SaveScreenshot(menu, QStringLiteral("deals-favourites-menu")).isEmpty());
    // Closed before the window is taken down in TearDown.
    menu->hide();
}

} // namespace
