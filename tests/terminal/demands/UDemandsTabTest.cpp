/*
 * Tests the tab that lists an exchange's sale and buy demands: the requests its controls send, and
 * what replies do to grids, labels and buttons. A fixture swaps the program's global section,
 * session, formats, currencies and trading service for known values, builds the tab in a window
 * and puts the globals back afterwards. Most tests queue replies on a service double, act on a
 * widget, then read the recorded requests or the grid. A derived fixture sends the same tab to a
 * fake exchange, where paging, filters and sorting act on real lists. Grid row 0 holds the
 * headings, so the demand at list index 0 stands in row 1.
 */
#include "platform/StringHelpers.h"
#include "clientlib/soap/SoapErrors.h"
#include "terminal/demands/UDemandsTab.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UMouseHook.h"
#include "terminal/service/UModule.h"
#include "terminal/common/USessions.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TradeServiceDouble.h"
#include "tests/fakes/FakeDemandData.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// "#127" stands for the field separator, as the exchange's documents write it.
QString T(const char* text)
{
    // The replacement runs after the UTF-8 decoding and puts in one character of code 127, so
    // "A=1#127B=2" becomes two fields with a single character between them.
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

// Leaves "#127" as it stands, unlike T; used for labels, messages and operation names that hold no
// fields.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

const char* const Sale = "GetLodarSaleDemands";
const char* const Buy = "GetLodarBuyDemands";

// The two counts are independent of the text: TwoRows with an allCount of 45 acts as a two-row
// page out of a list of 45, which is enough to make paging possible. Result is left at the default
// of the reply type.
TTradeServiceDouble::TReply Page(const char* records, int allCount, int findCount)
{
    TTradeServiceDouble::TReply r;
    r.Response = T(records);
    r.AllCount = allCount;
    r.FindCount = findCount;
    return r;
}

// A reply the service did give, but with a failure code and no records. This is a different path
// from Service->Fail, which makes the call throw.
TTradeServiceDouble::TReply Refusal(int code, const char* message)
{
    TTradeServiceDouble::TReply r;
    r.Result = false;
    r.ErrCode = code;
    r.ErrMsg = U(message);
    return r;
}

// The first demand is the member's own (SELF_DEMAND), the second another firm's counter demand
// (CROSS_MARK), so one page covers both states of the buttons. The amounts follow from lot, price
// and tax: 10 * 1890.5 plus 20% is 22686, and 3 * 400 plus 10% is 1320.
const char* const TwoRows =
    "ID_DEMAND=7#127NAME_GOOD=Сахар белый#127LOT_VALUE=10#127LOT_ED_IZM=т#127PRICE=1890.5#127ACT%=20#127"
    "VALUTA=BYN#127TIME_DEMAND=05.03.2024 10:15:30#127SELF_DEMAND=1~b5u@"
    "ID_DEMAND=8#127NAME_GOOD=Рапс#127LOT_VALUE=3#127LOT_ED_IZM=т#127PRICE=400#127ACT%=10#127"
    "VALUTA=USD#127TIME_DEMAND=05.03.2024 10:16:00#127CROSS_MARK=1~b5u@";

// The tab on a window of its own, with the exchange clock and the status line of the main window,
// against a scripted trading service.
class DemandsTabTest : public testing::Test {
protected:
    void SetUp() override
    {
        // These are process-wide globals, so they are saved before the first of them is
        // overwritten; otherwise the values of one test would leak into the next.
        FSavedSection = CurrentSectionId;
        FSavedSession = CurrentSessionId;
        FSavedLocal = LocalFormatSettings;
        FSavedCurrencies = Currencies;
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        // The Russian locale fixes the decimal comma, which the expected texts such as "1890,5"
        // rely on, whatever the locale of the machine.
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // The last number is the rate to BYN that the price hint uses: a price of 100 USD gives
        // 321,50 BYN.
        Currencies = {{QStringLiteral("933"), QStringLiteral("BYN"), 2, 1},
                      {QStringLiteral("840"), QStringLiteral("USD"), 2, 3.215}};
        // The fixture and the program share this object, so the test can script replies and read
        // the calls while the tab is using it.
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
        MakeTab({});
    }

    void TearDown() override
    {
        // The tab goes before its window. Destroying the window deletes its child widgets, and a
        // tab that outlived them would hold pointers to deleted buttons and grids.
        Tab.reset();
        Root.reset();
        SetTradeIntf(nullptr);
        CurrentSectionId = FSavedSection;
        CurrentSessionId = FSavedSession;
        LocalFormatSettings = FSavedLocal;
        Currencies = FSavedCurrencies;
    }

    // Can be called again inside a test to get a tab in its initial state or with other callbacks.
    // The service is not touched, so its scripts and recorded calls carry over to the new tab.
    void MakeTab(TDemandsTabHost host)
    {
        // Same order as in TearDown: the assignment to Root below deletes the old window and its
        // children, so the old tab must be gone by then.
        Tab.reset();
        Root = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(Root.get());
        Clock = new QLabel(QStringLiteral("10:20:30"), Root.get());
        // The tab is handed the window and the host but not this label; the object name is what
        // makes it findable there. Its text is the time that the refresh labels take over after a
        // good reply.
        Clock->setObjectName(QStringLiteral("lbExchangeTime"));
        layout->addWidget(Clock);
        Status = new QLabel(Root.get());
        Status->setObjectName(QStringLiteral("lbCurrentState"));
        Tab = std::make_unique<TDemandsTab>(Root.get(), std::move(host));
        layout->addWidget(Status);
        Root->resize(1300, 800);
        Root->show();
        // Lets the pending show and layout events run, so that widget positions and sizes are
        // settled before a test measures or clicks them.
        QApplication::processEvents();
    }

    // Returns the requests of one operation in call order. Calls made before the last
    // Calls.clear() or FreshService() are not in it.
    QStringList Requests(const char* op) const
    {
        QStringList result;
        for (const TTradeServiceDouble::TCallRecord& c : Service->Calls)
            if (c.Operation == QLatin1String(op))
                result << c.Request;
        return result;
    }

    // A cell without an item reads as an empty string, so a blank row compares equal to
    // QStringList(12), a list of twelve empty strings.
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
        // The member and the program's global must be replaced together; with just one of them
        // changed, the test would script and read a double that the tab does not call.
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
    }

    // The sale list on its second page of three.
    void SaleOnSecondPage()
    {
        // With 45 demands and 20 to a page the pages start at 1, 21 and 41. One click to the right
        // leaves the start at 21, so a step back, a step on and a stay all give different numbers.
        // The single scripted page answers both requests.
        Service->Script(U(Sale), Page(TwoRows, 45, 2));
        Tab->RefreshSaleDemands(true);
        Tab->btnSaleRight->click();
        // Drops the two requests made here, so that a test counts just what its own action sends.
        Service->Calls.clear();
    }

    std::shared_ptr<TTradeServiceDouble> Service;
    std::unique_ptr<QWidget> Root;
    std::unique_ptr<TDemandsTab> Tab;
    // Both labels belong to Root and are replaced by each MakeTab, so a pointer copied before that
    // call is no longer valid after it.
    QLabel* Clock = nullptr;
    QLabel* Status = nullptr;

private:
    // Holds the globals from SetUp to TearDown; a further global changed in SetUp needs its own
    // member here.
    int FSavedSection = 0;
    int FSavedSession = 0;
    TFormatSettings FSavedLocal;
    QVector<TCurrency> FSavedCurrencies;
};

// Sends a full click to the header's viewport, the widget that receives the mouse events of a Qt
// item view. The point lies 5 pixels inside the left edge of the column, as
// sectionViewportPosition gives that edge.
void ReleaseOverHeader(QHeaderView* header, int column, Qt::MouseButton button)
{
    const QPointF pos(header->sectionViewportPosition(column) + 5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, pos, header->viewport()->mapToGlobal(pos), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    // On a release the button is named as the cause, but the set of buttons still held is empty,
    // as Qt reports it for a real mouse.
    QMouseEvent release(QEvent::MouseButtonRelease, pos, header->viewport()->mapToGlobal(pos), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &release);
}

// The event goes straight to the widget, so the widget needs no keyboard focus.
void PressEnter(QWidget* w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

TEST_F(DemandsTabTest, BuildsTheControlsWithTheirTexts)
{
    EXPECT_EQ(Tab->btnSaleLeft->text(), "<");
    EXPECT_EQ(Tab->btnSaleLeft->toolTip(), U("Предыдущая страница"));
    EXPECT_EQ(Tab->btnBuyRight->toolTip(), U("Следующая страница"));
    EXPECT_EQ(Tab->lbSaleRefresh->text(), "00:00:00");
    EXPECT_EQ(Tab->lbSaleRefresh->toolTip(), U("Время последнего обновления заявок на продажу"));
    EXPECT_EQ(Tab->lbBuyRefresh->toolTip(), U("Время последнего обновления заявок на покупку"));
    EXPECT_EQ(Tab->lbSaleCount->text(), "0");
    // The count label is hidden but its text is kept up to date, which is why later tests can read
    // the count from it.
    EXPECT_FALSE(Tab->lbSaleCount->isVisible());
    EXPECT_TRUE(Tab->rbSaleAll->isChecked());
    EXPECT_EQ(Tab->cbBuyCrossForSale->text(), U("Встречные для продавца"));
    EXPECT_EQ(Tab->cbBuyGovFinance->text(), U("За гос.средства"));
    EXPECT_EQ(Tab->cbSaleMadeBLR->text(), U("Сделано в Беларуси"));
    EXPECT_EQ(Tab->btnBuyFilterClear->text(), U("Очистить"));
    EXPECT_EQ(Tab->sgSaleDemands->columnCount(), 12);
    // An empty list has two rows: the heading row and one blank row. The filter grid below has no
    // heading row, hence 1.
    EXPECT_EQ(Tab->sgSaleDemands->rowCount(), 2);
    EXPECT_EQ(Tab->sgSaleFilter->columnCount(), 6);
    EXPECT_EQ(Tab->sgSaleFilter->rowCount(), 1);
    // The widgets are looked up by object name from the window, so renaming one in the tab breaks
    // this check even if the member stays.
    for (const char* name : {"btnSaleRefresh", "cbSaleNew", "cbBuyCross", "sgBuyFilter", "btnDelBuyDemand", "btnAddMeetGood"})
        EXPECT_NE(Root->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
}

// One line of the table below. Act does the user's action on a tab whose two lists both stand on
// page two; Operation names the list that is then checked for requests, and the other list must
// have none.
struct TActionCase {
    const char* Name;
    std::function<void(DemandsTabTest&, TDemandsTab&)> Act;
    const char* Operation;
    const char* Expected;  // nullptr: no request at all
};

// The page start tells the cases apart. A refresh keeps 21, the arrows give 1 and 41, and a change
// of filter goes back to 1, since the old position means nothing in a different list. A click on a
// heading sorts but stays at 21.
TEST_F(DemandsTabTest, EveryUserActionSendsOneRequestAndFilterChangesStartAtPageOne)
{
    // Returns an action that sets the six filter cells, with text in one of them and the rest
    // empty. Cell 0 goes out as NAME_GOOD and cell 5 as PRICE.
    const auto typed = [](int cell, const char* text) {
        return [=](DemandsTabTest&, TDemandsTab& tab) {
            QStringList cells(6);
            cells[cell] = U(text);
            tab.SetFilterCells(TDemandSide::Sale, cells);
        };
    };
    // ORDER_BY carries the grid's column index: a click on heading 7 gives 7. Ticking "new" gives
    // -11, where 11 is the time column and the minus turns the direction round.
    const TActionCase cases[] = {
        {"refresh keeps the page", [](auto&, TDemandsTab& t) { t.btnSaleRefresh->click(); }, Sale,
         "ID_SECTION=1#127ID_SESSION=15#127UPDATE=1#127CUR_DEMAND=21#127COUNT_DEMANDS=20~b5u@"},
        {"back", [](auto&, TDemandsTab& t) { t.btnSaleLeft->click(); }, Sale,
         "ID_SECTION=1#127ID_SESSION=15#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"forward", [](auto&, TDemandsTab& t) { t.btnSaleRight->click(); }, Sale,
         "ID_SECTION=1#127ID_SESSION=15#127UPDATE=1#127CUR_DEMAND=41#127COUNT_DEMANDS=20~b5u@"},
        {"own", [](auto&, TDemandsTab& t) { t.rbSaleSelf->click(); }, Sale,
         "ID_SECTION=1#127ID_SESSION=15#127SELF_DEMAND=1#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"all again after own",
         [&](DemandsTabTest&, TDemandsTab& t) {
             // The first click already sends a request for the own demands; it is cleared so that
             // just the return to all demands is compared.
             t.rbSaleSelf->click();
             Service->Calls.clear();
             t.rbSaleAll->click();
         },
         Sale, "ID_SECTION=1#127ID_SESSION=15#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        // The chosen radio button pressed again, by mouse and by Space: nothing is sent and the
        // page stays, as the refresh after it shows.
        {"the chosen one again",
         [](auto&, TDemandsTab& t) {
             // A failed ASSERT leaves this lambda but not the test body, so the request checks
             // after Act still run.
             ASSERT_TRUE(t.rbSaleAll->isChecked());
             QTest::mouseClick(t.rbSaleAll, Qt::LeftButton);
             // QTest sends the key to the button itself; the focus is set first so that the button
             // is in the state a keyboard user would have it in.
             t.rbSaleAll->setFocus();
             QTest::keyClick(t.rbSaleAll, Qt::Key_Space);
             t.btnSaleRefresh->click();
         },
         Sale, "ID_SECTION=1#127ID_SESSION=15#127UPDATE=1#127CUR_DEMAND=21#127COUNT_DEMANDS=20~b5u@"},
        {"new", [](auto&, TDemandsTab& t) { t.cbSaleNew->click(); }, Sale,
         "ID_SECTION=1#127ID_SESSION=15#127NEW_DEMAND=1#127ORDER_BY=-11#127UPDATE=1#127CUR_DEMAND=1#127"
         "COUNT_DEMANDS=20~b5u@"},
        {"counter", [](auto&, TDemandsTab& t) { t.cbSaleCross->click(); }, Sale,
         "ID_SECTION=1#127ID_SESSION=15#127CROSS_DEMAND=1#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"made in Belarus", [](auto&, TDemandsTab& t) { t.cbSaleMadeBLR->click(); }, Sale,
         "ID_SECTION=1#127ID_SESSION=15#127MADE_BLR=1#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"apply",
         [&](DemandsTabTest& f, TDemandsTab& t) {
             // The cell is typed with the decimal comma of the locale and must reach the service
             // with a point: "1,5" becomes PRICE=1.5.
             typed(5, "1,5")(f, t);
             t.btnSaleFilter->click();
         },
         Sale, "ID_SECTION=1#127ID_SESSION=15#127PRICE=1.5#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"clear",
         [&](DemandsTabTest& f, TDemandsTab& t) {
             // Typing alone sends nothing, so the one request comes from the clear button, and it
             // must no longer carry NAME_GOOD.
             typed(0, "Сахар")(f, t);
             t.btnSaleFilterClear->click();
             EXPECT_EQ(t.FilterCells(TDemandSide::Sale), QStringList(6));
         },
         Sale, "ID_SECTION=1#127ID_SESSION=15#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"Enter in the filter grid",
         [&](DemandsTabTest& f, TDemandsTab& t) {
             typed(0, "Сахар")(f, t);
             PressEnter(t.sgSaleFilter);
         },
         Sale, "ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Сахар#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"typing alone sends nothing", typed(0, "Сахар"), Sale, nullptr},
        {"header click keeps the page",
         [](auto&, TDemandsTab& t) { ReleaseOverHeader(t.sgSaleDemands->horizontalHeader(), 7, Qt::LeftButton); }, Sale,
         "ID_SECTION=1#127ID_SESSION=15#127ORDER_BY=7#127UPDATE=1#127CUR_DEMAND=21#127COUNT_DEMANDS=20~b5u@"},
        {"right button on the header",
         [](auto&, TDemandsTab& t) { ReleaseOverHeader(t.sgSaleDemands->horizontalHeader(), 7, Qt::RightButton); }, Sale,
         nullptr},
        {"header of a column that does not sort",
         [](auto&, TDemandsTab& t) { ReleaseOverHeader(t.sgSaleDemands->horizontalHeader(), 8, Qt::LeftButton); }, Sale,
         nullptr},
        {"a release over a data row", [](auto&, TDemandsTab& t) { t.sgSaleDemandsMouseUp(Qt::LeftButton, 1, 7); }, Sale,
         nullptr},
        {"counter demands for the seller", [](auto&, TDemandsTab& t) { t.cbBuyCrossForSale->click(); }, Buy,
         "ID_SECTION=1#127ID_SESSION=15#127CROSS_DEMAND_FOR_SALE=1#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"state funds", [](auto&, TDemandsTab& t) { t.cbBuyGovFinance->click(); }, Buy,
         "ID_SECTION=1#127ID_SESSION=15#127GOV_FINANCE=1#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"buy refresh", [](auto&, TDemandsTab& t) { t.btnBuyRefresh->click(); }, Buy,
         "ID_SECTION=1#127ID_SESSION=15#127UPDATE=1#127CUR_DEMAND=21#127COUNT_DEMANDS=20~b5u@"},
    };
    for (const TActionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new tab for each case, because ticked boxes, the sort order and the page start would
        // otherwise carry over from the case before.
        MakeTab({});
        FreshService();
        SaleOnSecondPage();
        // The buy list is brought to its second page too, so a buy action that lost its page would
        // show 1 in place of 21.
        Service->Script(U(Buy), Page(TwoRows, 45, 2));
        Tab->RefreshBuyDemands(true);
        Tab->btnBuyRight->click();
        // Must come after both lists are set up, or the setup's buy requests would count as sent
        // by the action.
        Service->Calls.clear();

        c.Act(*this, *Tab);
        // Catches an action on one side that also reloads the other side, which the comparison
        // below would not notice.
        const QStringList other = Requests(QLatin1String(c.Operation) == QLatin1String(Sale) ? Buy : Sale);
        EXPECT_TRUE(other.isEmpty()) << other.join(QLatin1Char('\n')).toStdString();
        // A null Expected needs its own branch: passed through T it would become a list holding
        // one empty string, which is not equal to the empty list of no requests.
        if (c.Expected)
            EXPECT_EQ(Requests(c.Operation), QStringList{T(c.Expected)});
        else
            EXPECT_EQ(Requests(c.Operation), QStringList());
    }
}

TEST_F(DemandsTabTest, PagingButtonsDoNothingWithoutAPageThatWay)
{
    // All 20 demands fit on the first page, so there is none before it and none after it. The
    // buttons stay enabled all the same; the click handler is what holds the request back.
    Service->Script(U(Sale), Page(TwoRows, 20, 2));
    Tab->RefreshSaleDemands(false);
    Service->Calls.clear();
    Tab->btnSaleLeft->click();
    Tab->btnSaleRight->click();
    EXPECT_TRUE(Service->Calls.isEmpty());
    EXPECT_TRUE(Tab->btnSaleLeft->isEnabled());
    EXPECT_TRUE(Tab->btnSaleRight->isEnabled());
}

TEST_F(DemandsTabTest, NewAndCounterExcludeEachOtherButTheSortOrderStays)
{
    // Nothing is scripted here; the test reads the boxes and the requests, not the rows.
    Tab->cbSaleCross->click();
    Tab->cbSaleNew->click();
    EXPECT_TRUE(Tab->cbSaleNew->isChecked());
    EXPECT_FALSE(Tab->cbSaleCross->isChecked());
    Tab->cbSaleCross->click();
    EXPECT_FALSE(Tab->cbSaleNew->isChecked());
    // The third click unticks "new", so NEW_DEMAND is gone, but the ORDER_BY=-11 that the second
    // click set is still sent along with CROSS_DEMAND.
    EXPECT_EQ(Requests(Sale).last(),
              T("ID_SECTION=1#127ID_SESSION=15#127CROSS_DEMAND=1#127ORDER_BY=-11#127UPDATE=1#127CUR_DEMAND=1#127"
                "COUNT_DEMANDS=20~b5u@"));
    EXPECT_EQ(Requests(Sale).size(), 3);  // one request a click, none for the box unticked by the code
}

TEST_F(DemandsTabTest, CounterDemandsForTheSellerDisableTheOtherBoxes)
{
    Tab->cbBuyCrossForSale->click();
    for (QWidget* w : std::initializer_list<QWidget*>{Tab->rbBuyAll, Tab->rbBuySelf, Tab->cbBuyNew, Tab->cbBuyCross})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The state funds and made in Belarus boxes are not part of the block and can still be used
    // along with this one.
    EXPECT_TRUE(Tab->cbBuyGovFinance->isEnabled());
    EXPECT_TRUE(Tab->cbBuyMadeBLR->isEnabled());
    // Unticking must give back all four controls, not just those that were used before.
    Tab->cbBuyCrossForSale->click();
    for (QWidget* w : std::initializer_list<QWidget*>{Tab->rbBuyAll, Tab->rbBuySelf, Tab->cbBuyNew, Tab->cbBuyCross})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}

TEST_F(DemandsTabTest, RefreshButtonSynchronisesTheClockAndReadsTheStateFirst)
{
    bool pollStarted = true;
    // Takes the enabled state of the refresh button at the moment each callback runs, which cannot
    // be seen once the click has returned.
    QList<bool> enabledDuring;
    TDemandsTabHost host;
    // The lambdas read Tab when they run, not when they are made. That matters because MakeTab
    // replaces the tab after the host has been filled in.
    host.SynchronizeTime = [&] {
        enabledDuring << Tab->btnSaleRefresh->isEnabled();
        GetTradeIntf()->GetTime();
    };
    host.PollingStarted = [&] { return pollStarted; };
    host.RefreshSessionState = [&] {
        enabledDuring << Tab->btnSaleRefresh->isEnabled();
        QString response, errMsg;
        int errCode = 0;
        GetTradeIntf()->GetSessionTime(QString(), response, errMsg, errCode);
    };
    MakeTab(host);
    Tab->btnSaleRefresh->click();
    EXPECT_EQ(Service->Operations(), (QStringList{"GetTime", "GetSessionTime", U(Sale)}));
    // The clock is synchronised while the button is still enabled; it is disabled by the time the
    // session state is read, and it is enabled again after the list has been loaded.
    EXPECT_EQ(enabledDuring, (QList<bool>{true, false}));
    EXPECT_TRUE(Tab->btnSaleRefresh->isEnabled());

    // The host holds a reference to this flag, so the change reaches the tab without a rebuild.
    // With polling not started the session state is skipped, but the clock and the list are still
    // asked for.
    pollStarted = false;
    Service->Calls.clear();
    Tab->btnSaleRefresh->click();
    EXPECT_EQ(Service->Operations(), (QStringList{"GetTime", U(Sale)}));
}

TEST_F(DemandsTabTest, AFailureReachesTheErrorBoxAndTheButtonComesBack)
{
    // Takes the place of real message boxes, which would wait for a user, and keeps their texts.
    TRecordingMessageBoxes boxes;
    Service->Fail(U(Sale), std::make_exception_ptr(std::runtime_error("connection reset")));
    Tab->btnSaleRefresh->click();
    EXPECT_TRUE(Tab->btnSaleRefresh->isEnabled());
    // The text comes from the exception, with a full stop added for the user.
    EXPECT_EQ(boxes.Texts(), QStringList{"connection reset."});

    // The left arrow sends nothing from page one, so the list is first moved to page two with good
    // replies. A new double is needed for that, since the failure scripted above would be
    // repeated.
    FreshService();
    Service->Script(U(Sale), Page(TwoRows, 45, 2));
    Tab->RefreshSaleDemands(true);
    Tab->btnSaleRight->click();
    boxes.Clear();
    FreshService();
    Service->Fail(U(Sale), std::make_exception_ptr(std::runtime_error("connection reset")));
    Tab->btnSaleLeft->click();
    EXPECT_TRUE(Tab->btnSaleLeft->isEnabled());
    Tab->btnSaleFilter->click();
    EXPECT_TRUE(Tab->btnSaleFilter->isEnabled());
    // One box for the arrow and one for the filter button: each failed click reports once.
    EXPECT_EQ(boxes.Texts().size(), 2);
}

TEST_F(DemandsTabTest, SuccessFillsTheGridAndTheLabels)
{
    Service->Script(U(Sale), Page(TwoRows, 45, 2));
    Tab->RefreshSaleDemands(false);
    QTableWidget* g = Tab->sgSaleDemands;
    ASSERT_EQ(g->rowCount(), 3);
    // The cells are number, an empty one, name, three more empty ones, quantity with unit, price,
    // tax, cost with tax, currency and time. The date part of TIME_DEMAND is dropped, and the cost
    // is rounded to no comma here because 22686 is whole.
    EXPECT_EQ(RowTexts(g, 1), (QStringList{"1", "", U("Сахар белый"), "", "", "", U("10 т"), U("1890,5"), "20",
                                           U("22686"), "BYN", "10:15:30"}));
    EXPECT_EQ(RowTexts(g, 2), (QStringList{"2", "", U("Рапс"), "", "", "", U("3 т"), "400", "10", "1320", "USD",
                                           "10:16:00"}));
    // The label shows the size of the whole list, 45, not the two rows of this page.
    EXPECT_EQ(Tab->lbSaleCount->text(), "45");
    EXPECT_EQ(Tab->lbSaleRefresh->text(), "10:20:30");
    EXPECT_EQ(Tab->SaleList().DemandIds(), (QVector<int>{7, 8}));
    // The grid's row 1 is current and selected: the own demand.
    EXPECT_EQ(g->currentRow(), 1);
    EXPECT_EQ(Tab->SelectedSaleDemandId(), 7);
    // The heading row stays in the table but out of sight, so row numbers in the code start at 1
    // for data.
    EXPECT_TRUE(g->isRowHidden(0));
}

TEST_F(DemandsTabTest, Code101LeavesGridCountsAndRefreshTime)
{
    Service->Script(U(Sale), Page(TwoRows, 45, 2));
    // Replies are used in the order they were scripted: the full page goes to the first refresh,
    // the refusal to the second.
    Service->Script(U(Sale), Refusal(101, "Нет изменений"));
    Tab->RefreshSaleDemands(false);
    const QStringList before = RowTexts(Tab->sgSaleDemands, 2);
    // The clock is moved between the two calls; without that, a refresh time wrongly taken again
    // would look the same as one left alone.
    Clock->setText(QStringLiteral("10:21:00"));
    Tab->RefreshSaleDemands(false);
    EXPECT_EQ(Tab->sgSaleDemands->rowCount(), 3);
    EXPECT_EQ(RowTexts(Tab->sgSaleDemands, 2), before);
    EXPECT_EQ(Tab->lbSaleCount->text(), "45");
    EXPECT_EQ(Tab->SaleList().AllCount(), 45);
    EXPECT_EQ(Tab->lbSaleRefresh->text(), "10:20:30");
    // Code 101 means that nothing changed, so its message is not shown in the status line.
    EXPECT_EQ(Status->text(), QString());
}

TEST_F(DemandsTabTest, Code6EmptiesTheGridAndTakesTheRefreshTime)
{
    Service->Script(U(Sale), Page(TwoRows, 45, 2));
    Service->Script(U(Sale), Refusal(6, "Заявки не найдены"));
    Tab->RefreshSaleDemands(false);
    Clock->setText(QStringLiteral("10:21:00"));
    Tab->RefreshSaleDemands(false);
    QTableWidget* g = Tab->sgSaleDemands;
    // The heading row and one blank row, the same form as before the first load.
    EXPECT_EQ(g->rowCount(), 2);
    EXPECT_EQ(RowTexts(g, 1), QStringList(12));
    EXPECT_EQ(Tab->lbSaleCount->text(), "0");
    EXPECT_EQ(Tab->lbSaleRefresh->text(), "10:21:00");
    // The blank row has the id -1 in the list, so each data row still has an entry and the
    // selection reads as no demand.
    EXPECT_EQ(Tab->SaleList().DemandIds(), QVector<int>{-1});
    EXPECT_EQ(Tab->SelectedSaleDemandId(), -1);
    // An empty result is an ordinary answer, so its message is kept out of the status line as
    // well.
    EXPECT_EQ(Status->text(), QString());
    // The empty row counts as another firm's.
    EXPECT_FALSE(Tab->btnDelDemandSale->isEnabled());
    EXPECT_TRUE(Tab->btnAddMeetGood->isEnabled());
}

TEST_F(DemandsTabTest, OtherCodesShowTheMessageAndKeepTheRows)
{
    Service->Script(U(Buy), Page(TwoRows, 45, 2));
    Service->Script(U(Buy), Refusal(3, "Сессия не найдена"));
    Tab->RefreshBuyDemands(false);
    Clock->setText(QStringLiteral("10:21:00"));
    Tab->RefreshBuyDemands(false);
    EXPECT_EQ(Status->text(), U("Сессия не найдена"));
    EXPECT_EQ(Tab->sgBuyDemands->rowCount(), 3);
    // The count label falls to 0 although the rows and their ids stay; a thrown service fault,
    // tested below, leaves the label as it was.
    EXPECT_EQ(Tab->lbBuyCount->text(), "0");
    // The refresh time still tells how old the rows on show are, since this reply brought no new
    // ones.
    EXPECT_EQ(Tab->lbBuyRefresh->text(), "10:20:30");
    EXPECT_EQ(Tab->BuyList().DemandIds(), (QVector<int>{7, 8}));
}

TEST_F(DemandsTabTest, ServiceFaultGoesToTheStatusLine)
{
    Service->Script(U(Sale), Page(TwoRows, 45, 2));
    // The refresh itself handles this exception type and puts its text in the status line. A
    // std::runtime_error from the same call ends up in the message box instead.
    Service->Fail(U(Sale), std::make_exception_ptr(ERemotableException(U("Сессия закрыта"))));
    Tab->RefreshSaleDemands(false);
    Tab->RefreshSaleDemands(false);
    EXPECT_EQ(Status->text(), U("Сессия закрыта"));
    EXPECT_EQ(Tab->sgSaleDemands->rowCount(), 3);
    EXPECT_EQ(Tab->lbSaleCount->text(), "45");
}

TEST_F(DemandsTabTest, NoSectionNoRequest)
{
    // A section of -1 stands for none chosen, and the refresh then returns before it calls the
    // service. TearDown puts the old value back.
    CurrentSectionId = -1;
    Tab->RefreshSaleDemands(true);
    Tab->RefreshBuyDemands(true);
    EXPECT_TRUE(Service->Calls.isEmpty());
}

TEST_F(DemandsTabTest, TheSelectedDemandKeepsItsRow)
{
    Service->Script(U(Sale), Page("ID_DEMAND=7~b5u@ID_DEMAND=8~b5u@ID_DEMAND=9~b5u@", 3, 3));
    Service->Script(U(Sale), Page("ID_DEMAND=6~b5u@ID_DEMAND=7~b5u@ID_DEMAND=8~b5u@", 3, 3));
    Service->Script(U(Sale), Page("ID_DEMAND=1~b5u@ID_DEMAND=2~b5u@", 2, 2));
    Tab->RefreshSaleDemands(false);
    // Row 2 is list index 1, hence demand 8.
    Tab->sgSaleDemands->setCurrentCell(2, 3);  // the user selects 8
    EXPECT_EQ(Tab->SelectedSaleDemandId(), 8);
    Tab->RefreshSaleDemands(false);
    // The selection follows the id: in the second page demand 8 has moved to index 2, so the
    // current row becomes 3.
    EXPECT_EQ(Tab->sgSaleDemands->currentRow(), 3);
    EXPECT_EQ(Tab->SelectedSaleDemandId(), 8);
    // Gone from the page: the row index stays within the rows, and its demand is selected.
    Tab->RefreshSaleDemands(false);
    // Demand 8 is missing from the third page and the old row 3 no longer exists, so the row is
    // cut back to the last one, 2, which holds demand 2.
    EXPECT_EQ(Tab->sgSaleDemands->currentRow(), 2);
    EXPECT_EQ(Tab->SelectedSaleDemandId(), 2);
}

TEST_F(DemandsTabTest, ButtonsFollowTheSelectedRow)
{
    Service->Script(U(Sale), Page(TwoRows, 2, 2));
    Service->Script(U(Buy), Page(TwoRows, 2, 2));
    Tab->RefreshSaleDemands(false);
    Tab->RefreshBuyDemands(false);
    // The first two buttons act on the member's own demand and the last two answer another firm's,
    // so the two pairs are expected to have opposite states.
    const auto sale = [&] {
        return QList<bool>{Tab->btnDelDemandSale->isEnabled(), Tab->btnEditSaleDemand->isEnabled(),
                           Tab->btnAddMeetGood->isEnabled(), Tab->btnAddBuyDemand->isEnabled()};
    };
    const auto buy = [&] {
        return QList<bool>{Tab->btnDelBuyDemand->isEnabled(), Tab->btnCorrBuyDemand->isEnabled()};
    };
    EXPECT_EQ(sale(), (QList<bool>{true, true, false, false}));  // row 1, own
    EXPECT_EQ(buy(), (QList<bool>{true, true}));
    // Row 2 is the other firm's demand; moving the current cell is enough to switch the buttons,
    // with no request needed.
    Tab->sgSaleDemands->setCurrentCell(2, 5);
    Tab->sgBuyDemands->setCurrentCell(2, 5);
    EXPECT_EQ(sale(), (QList<bool>{false, false, true, true}));
    EXPECT_EQ(buy(), (QList<bool>{false, false}));
    EXPECT_EQ(Tab->SelectedBuyDemandId(), 8);
    // The argument is a sum of 1 for the sale grid and 2 for the buy grid, so 3 clears both. The
    // blank row that is left gives the same button states as another firm's demand.
    Tab->ClearDemandGrids(3);
    EXPECT_EQ(sale(), (QList<bool>{false, false, true, true}));
    EXPECT_EQ(buy(), (QList<bool>{false, false}));
}

TEST_F(DemandsTabTest, ClearingEmptiesTheChosenGridsOnly)
{
    Service->Script(U(Sale), Page(TwoRows, 45, 2));
    Service->Script(U(Buy), Page(TwoRows, 33, 2));
    Tab->RefreshSaleDemands(false);
    Tab->RefreshBuyDemands(false);
    // Moves the sale list to a start of 21, so the check at the end can tell a kept position from
    // one set back to 1.
    Tab->btnSaleRight->click();
    Tab->ClearDemandGrids(2);
    EXPECT_EQ(Tab->sgSaleDemands->rowCount(), 3);
    EXPECT_EQ(Tab->sgBuyDemands->rowCount(), 2);
    EXPECT_EQ(Tab->lbBuyCount->text(), "0");
    EXPECT_EQ(Tab->SelectedBuyDemandId(), -1);
    Tab->ClearDemandGrids(1);
    EXPECT_EQ(Tab->sgSaleDemands->rowCount(), 2);
    EXPECT_EQ(RowTexts(Tab->sgSaleDemands, 1), QStringList(12));
    // The page start and the counts stay.
    EXPECT_EQ(Tab->SaleList().CurDemand(), 21);
    EXPECT_EQ(Tab->SaleList().AllCount(), 45);
    EXPECT_EQ(Tab->BuyList().AllCount(), 33);
}

TEST_F(DemandsTabTest, DoubleClickOnADataCellOpensTheInformation)
{
    int sale = 0;
    int buy = 0;
    TDemandsTabHost host;
    host.AboutSaleDemand = [&] { ++sale; };
    host.AboutBuyDemand = [&] { ++buy; };
    MakeTab(host);
    Service->Script(U(Sale), Page(TwoRows, 2, 2));
    Tab->RefreshSaleDemands(false);
    // Neither the heading row nor column 0, the row number, counts as a data cell.
    Tab->sgSaleDemandsDblClick(0, 3);
    Tab->sgSaleDemandsDblClick(2, 0);
    EXPECT_EQ(sale, 0);
    QTableWidget* g = Tab->sgSaleDemands;
    // This time a real event is sent at the middle of a cell, which also proves that the grid's
    // signal is connected to the handler.
    const QPointF pos = g->visualItemRect(g->item(2, 4)).center();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, pos, g->viewport()->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &dbl);
    EXPECT_EQ(sale, 1);
    // The buy grid was not loaded here; its blank row 1 is still accepted as a data row.
    Tab->sgBuyDemandsDblClick(1, 1);
    EXPECT_EQ(buy, 1);
}

TEST_F(DemandsTabTest, ColumnsAndFilterCellsFollowTheGridWidth)
{
    QTableWidget* g = Tab->sgSaleDemands;
    // The difference between the grid and its viewport is the part taken by the frame, so adding
    // it makes the viewport exactly 1000 pixels wide.
    g->setFixedWidth(1000 + g->width() - g->viewport()->width());
    QApplication::processEvents();
    // The numbers below hold for this width alone, so the test stops here if the layout did not
    // grant it.
    ASSERT_EQ(g->viewport()->width(), 1000);
    QList<int> widths;
    for (int c = 0; c < 12; ++c)
        widths << g->columnWidth(c);
    // The twelve widths add up to 1000, so the columns fill the viewport with no gap and no
    // horizontal scrolling.
    EXPECT_EQ(widths, (QList<int>{38, 48, 153, 123, 92, 72, 72, 110, 38, 120, 56, 78}));
    QList<int> cells;
    for (int c = 0; c < 6; ++c)
        cells << Tab->sgSaleFilter->columnWidth(c);
    // The filter cells repeat grid columns 2 to 7, from name to price, so each stands under or
    // over the column it filters.
    EXPECT_EQ(cells, (QList<int>{153, 123, 92, 72, 72, 110}));
    const int gridLeft = g->mapToGlobal(QPoint(0, 0)).x();
    // The filter grid starts after the first two columns, 38 and 48, plus 2 pixels.
    EXPECT_EQ(Tab->sgSaleFilter->mapToGlobal(QPoint(0, 0)).x() - gridLeft, 38 + 48 + 2);
    EXPECT_EQ(Tab->sgSaleFilter->width(), 631);
    // The filter grid's left edge at 88, its width of 631 and a gap of 4 put the button at 723.
    EXPECT_EQ(Tab->btnSaleFilter->mapToGlobal(QPoint(0, 0)).x() - gridLeft, 88 + 631 + 4);

    // "Обновить" 4 pixels from the header panel's right edge, the refresh time 16 before it; here
    // on the filter row, which leaves room beside the member's buttons.
    QWidget* top = Root->findChild<QWidget*>(QStringLiteral("pnlSaleTop"));
    const QRect refresh = Tab->btnSaleRefresh->geometry();
    EXPECT_EQ(top->width() - (refresh.x() + refresh.width()), 4);
    const QRect time = Tab->lbSaleRefresh->geometry();
    EXPECT_EQ(refresh.x() - (time.x() + time.width()), 16);
    // The two buttons have different parents, so their centres are compared in screen coordinates.
    EXPECT_EQ(Tab->btnSaleRefresh->mapToGlobal(refresh.center() - refresh.topLeft()).y(),
              Tab->btnSaleFilter->mapToGlobal(Tab->btnSaleFilter->rect().center()).y());
}

TEST_F(DemandsTabTest, RefreshGoesUpWhenTheFilterRowHasNoRoom)
{
    // Without the member's buttons the grid, and so the filter row, takes the whole width.
    Root->findChild<QWidget*>(QStringLiteral("pnlBuyRight"))->hide();
    QApplication::processEvents();
    // Gives a widget's rectangle in screen coordinates, so that widgets in different panels can be
    // compared.
    const auto global = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    const QRect refresh = global(Tab->btnBuyRefresh);
    const QRect time = global(Tab->lbBuyRefresh);
    // The refresh button moves to the row of the paging arrows, as the filter row is now too full
    // for it.
    EXPECT_EQ(refresh.center().y(), global(Tab->btnBuyLeft).center().y());
    // These are the widgets the button and the time label could run into, in the filter row and
    // among the check boxes.
    for (QWidget* w : std::initializer_list<QWidget*>{Tab->btnBuyFilterClear, Tab->btnBuyFilter, Tab->cbBuyGovFinance,
                                                      Tab->cbBuyCrossForSale}) {
        EXPECT_FALSE(refresh.intersects(global(w))) << w->objectName().toStdString();
        EXPECT_FALSE(time.intersects(global(w))) << w->objectName().toStdString();
    }
    QWidget* top = Root->findChild<QWidget*>(QStringLiteral("pnlBuyTop"));
    EXPECT_EQ(global(top).x() + top->width() - (refresh.x() + refresh.width()), 4);
}

TEST_F(DemandsTabTest, HintsAreShownAsPlainTextAndKeptWithinACell)
{
    Service->Script(U(Sale),
                    Page("ID_DEMAND=7#127NAME_GOOD=Сахар <b>белый</b> рафинированный кусковой в коробках по 1 кг"
                         "#127PRICE=100#127VALUTA=USD~b5u@",
                         1, 1));
    Tab->RefreshSaleDemands(false);
    Tab->sgSaleDemandsMouseMove(1, 2);
    // The hint keeps the tags as plain characters; escaping is left to PlainToolTip, and doing it
    // here too would show the user the codes for the angle brackets.
    EXPECT_EQ(Tab->SaleHint(), U("Сахар <b>белый</b> рафинированный кусковой в коробках по 1 кг"));
    // The main window's tooltip filter shows the hint through PlainToolTip, once.
    EXPECT_EQ(PlainToolTip(Tab->sgSaleDemands->viewport()->toolTip()),
              U("<p style='white-space:pre'>Сахар &lt;b&gt;белый&lt;/b&gt; рафинированный кусковой в коробках по 1 "
                "кг</p>"));
    Tab->sgSaleDemandsMouseMove(1, 7);
    // The price cell's hint is the price in BYN: 100 * 3.215 = 321.5, written with two decimals.
    EXPECT_EQ(Tab->SaleHint(), U("= 321,50 BYN"));
    // A marker text: if the handler set the tooltip again for the same cell, the marker would be
    // overwritten.
    Tab->sgSaleDemands->viewport()->setToolTip(QStringLiteral("kept"));
    Tab->sgSaleDemandsMouseMove(1, 7);  // the same cell: nothing changes
    EXPECT_EQ(Tab->sgSaleDemands->viewport()->toolTip(), QStringLiteral("kept"));
    // The currency column has no hint here, so both the hint and the tooltip left by the price
    // cell must be cleared.
    Tab->sgSaleDemandsMouseMove(1, 10);
    EXPECT_EQ(Tab->SaleHint(), QString());
    EXPECT_EQ(Tab->sgSaleDemands->viewport()->toolTip(), QString());
}

// --- against the fake exchange ---------------------------------------------------------------------

class DemandsTabExchangeTest : public DemandsTabTest {
protected:
    void SetUp() override
    {
        // The base builds the tab against the double first. The switch to the fake works
        // afterwards because the tab asks for the service when it sends a request, not when it is
        // built.
        DemandsTabTest::SetUp();
        FSavedKey = SessionKey;
        SessionKey = QStringLiteral("DEMO-MEMBER-SESSION");
        MountFakeDemands(Fake);
        // Takes the double out, so that the calls go to the location set in the next line.
        SetTradeIntf(nullptr);
        SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(Fake.BaseUrl()));
    }
    void TearDown() override
    {
        // Undone in reverse order: the location first, as it points to the fake, then the key, and
        // the base last, which destroys the tab.
        SetTradeServiceLocation(nullptr);
        SessionKey = FSavedKey;
        DemandsTabTest::TearDown();
    }

    // Reads a column from row 1 down as whole hundredths, so "1890,5" becomes 189050. Cutting off
    // the rest cannot turn the order of two values round, so the result is fit for a sort check.
    // With numbers false each row gives 0.
    QList<int> Column(QTableWidget* g, int column, bool numbers = true) const
    {
        QList<int> values;
        for (int r = 1; r < g->rowCount(); ++r)
            values << (numbers ? int(g->item(r, column)->text().replace(QLatin1Char(','), QLatin1Char('.')).toDouble() * 100)
                               : 0);
        return values;
    }

    // Lives in the fixture, so it is still there while TearDown takes the tab down.
    TFakeExchange Fake;

private:
    QString FSavedKey;
};

TEST_F(DemandsTabExchangeTest, ServesPagesFiltersSortAndUnchangedAnswers)
{
    QTableWidget* sale = Tab->sgSaleDemands;
    Tab->RefreshSaleDemands(false);
    // The heading row and a full page of 20 out of 27.
    ASSERT_EQ(sale->rowCount(), 21);
    EXPECT_EQ(Tab->lbSaleCount->text(), "27");
    EXPECT_EQ(Tab->SaleList().DemandIds().first(), 5001);
    EXPECT_EQ(Tab->SaleList().DemandFlags().first(), 1 + 4 + 16);  // own, counter, in exposure

    // Nothing changed since the last full answer: 101, the grid stays.
    Tab->RefreshSaleDemands(false);
    EXPECT_EQ(Fake.Requests(U(Sale)).size(), 2);
    EXPECT_EQ(sale->rowCount(), 21);

    Tab->btnSaleRight->click();
    // The remaining 7 demands and the heading row. The row numbers go on from the page before, so
    // the first is 21.
    EXPECT_EQ(sale->rowCount(), 8);
    EXPECT_EQ(sale->item(1, 0)->text(), "21");
    EXPECT_EQ(Fake.LastRequest().RequestValue(QStringLiteral("CUR_DEMAND")), "21");

    // Bit 1 of the flags marks an own demand; with the "own" button chosen, each row must have it.
    Tab->rbSaleSelf->click();
    for (quint8 f : Tab->SaleList().DemandFlags())
        EXPECT_TRUE(f & 1);
    EXPECT_EQ(Tab->lbSaleCount->text(), "9");

    // Back to all demands before sorting. The first click on the heading sorts upwards and the
    // second click on the same one turns the order round.
    Tab->rbSaleAll->click();
    ReleaseOverHeader(sale->horizontalHeader(), 7, Qt::LeftButton);
    const QList<int> ascending = Column(sale, 7);
    EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end()));
    ReleaseOverHeader(sale->horizontalHeader(), 7, Qt::LeftButton);
    const QList<int> descending = Column(sale, 7);
    // Read backwards, a descending column must be ascending.
    EXPECT_TRUE(std::is_sorted(descending.rbegin(), descending.rend()));

    // A list shorter than six cells is accepted. The lower-case text finds "Сахар белый", so the
    // fake's search ignores case.
    Tab->SetFilterCells(TDemandSide::Sale, {U("сахар")});
    Tab->btnSaleFilter->click();
    ASSERT_GT(sale->rowCount(), 1);
    for (int r = 1; r < sale->rowCount(); ++r)
        EXPECT_EQ(sale->item(r, 2)->text(), U("Сахар белый"));
    Tab->SetFilterCells(TDemandSide::Sale, {U("нет такого товара")});
    Tab->btnSaleFilter->click();
    EXPECT_EQ(sale->rowCount(), 2);  // code 6
    // An empty search result leaves the same placeholder id as a scripted code 6.
    EXPECT_EQ(Tab->SaleList().DemandIds(), QVector<int>{-1});

    // The buy list: the counter demands of the member's own sale demands.
    Tab->cbBuyCrossForSale->click();
    EXPECT_EQ(Tab->BuyList().DemandIds(), (QVector<int>{7003, 7008}));
}

TEST_F(DemandsTabExchangeTest, ScreenshotOfTheTradingTab)
{
    // The tab leaves the heading texts to its caller, so they are written into row 0 here, as the
    // picture would otherwise lack them.
    for (QTableWidget* g : {Tab->sgSaleDemands, Tab->sgBuyDemands}) {
        const QStringList captions{U("№"), U("Пр."), U("Наименование товара"), U("Стандарт"), U("Фасовка"),
                                   U("Марка"), U("Количество"), U("Цена без НДС"), U("НДС"),
                                   U("Стоимость (с уч. НДС)"), U("Валюта"), U("Время")};
        for (int c = 0; c < 12; ++c)
            g->setItem(0, c, new QTableWidgetItem(captions[c]));
    }
    // Called after both grids have their captions, since it tells the tab that row 0 is complete.
    Tab->HeadersWritten();
    Root->resize(1400, 900);
    QApplication::processEvents();
    Tab->RefreshSaleDemands(true);
    Tab->RefreshBuyDemands(true);
    ReleaseOverHeader(Tab->sgBuyDemands->horizontalHeader(), 9, Qt::LeftButton);
    // A row other than the first is selected so that the picture shows the selection apart from
    // its starting place.
    Tab->sgSaleDemands->setCurrentCell(3, 2);
    ASSERT_EQ(Tab->sgSaleDemands->rowCount(), 21);
    ASSERT_EQ(Tab->sgBuyDemands->rowCount(), 21);
    Tab->sgSaleDemandsMouseMove(2, 7);
    // An empty path would mean that no picture was saved.
    EXPECT_FALSE(SaveScreenshot(Root.get(), QStringLiteral("demands_tab")).isEmpty());
}

} // namespace


namespace {

// A mouse press the application's hook records, as a click on the menu item would make it.
void PressMouse(QWidget* w, Qt::MouseButton button)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), button, button,
                      Qt::NoModifier);
    // sendEvent delivers at once, so the hook has the button on record before the caller triggers
    // a menu action.
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

TEST_F(DemandsTabTest, FavouriteFiltersApplyOnALeftClickOrEnterAndGoOnARightClick)
{
    // Triggering an action does not tell which button was used; the tab learns that from the hook,
    // so the hook must be in place before the first press.
    InstallMouseHook();
    auto* add = Root->findChild<QToolButton*>(QStringLiteral("btnFavSaleFilterAdd"));
    auto* menuButton = Root->findChild<QToolButton*>(QStringLiteral("btnFavSaleFilter"));
    auto* menu = Root->findChild<QMenu*>(QStringLiteral("pmFavSaleFilter"));
    ASSERT_TRUE(add && menuButton && menu);
    ASSERT_NE(Root->findChild<QToolButton*>(QStringLiteral("btnFavBuyFilterAdd")), nullptr);
    // Left of the filter grid, not over it.
    EXPECT_LE(add->geometry().right(), Tab->sgSaleFilter->geometry().left());
    EXPECT_LE(menuButton->geometry().right(), add->geometry().left());
    EXPECT_GE(menuButton->x(), 0);

    // Starting on page two makes the return to page one visible when a favourite is applied.
    SaleOnSecondPage();
    add->click();  // empty cells: nothing kept
    EXPECT_TRUE(menu->actions().isEmpty());
    // The price is given with a comma and comes back from the favourite as "1.5".
    Tab->SetFilterCells(TDemandSide::Sale, {U("Сахар"), "", "", "", "", "1,5"});
    add->click();
    Tab->SetFilterCells(TDemandSide::Sale, {U("Мука"), "", "", "", "", ""});
    add->click();
    // The cells are emptied so that what they hold later can come from the favourite alone.
    Tab->SetFilterCells(TDemandSide::Sale, QStringList(6));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(Service->Calls.isEmpty());

    // A left click: the cells and one request for the first page.
    PressMouse(Root.get(), Qt::LeftButton);
    // The first favourite added is the first in the menu.
    menu->actions().at(0)->trigger();
    EXPECT_EQ(Tab->FilterCells(TDemandSide::Sale), (QStringList{U("Сахар"), "", "", "", "", "1.5"}));
    EXPECT_EQ(Requests(Sale), QStringList{T("ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Сахар#127PRICE=1.5#127"
                                            "UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@")});
    // A right click: deleted, and nothing sent.
    Service->Calls.clear();
    PressMouse(Root.get(), Qt::RightButton);
    // The right click removes the first item, so the flour filter moves up to index 0.
    menu->actions().at(0)->trigger();
    EXPECT_TRUE(Service->Calls.isEmpty());
    ASSERT_EQ(menu->actions().size(), 1);
    // Enter on an item after that right click still applies it.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key press makes the keyboard the last input. Without it the right click above would
    // still count, and the trigger below would delete the item instead of applying it.
    QApplication::sendEvent(menu, &enter);
    menu->actions().at(0)->trigger();
    EXPECT_EQ(Requests(Sale), QStringList{T("ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Мука#127"
                                            "UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@")});
    EXPECT_EQ(menu->actions().size(), 1);
    EXPECT_TRUE(Requests(Buy).isEmpty());
    // The favourites buttons must keep clear of the filter grid at a narrow and a wider window
    // alike; the width in the name keeps the two pictures apart.
    for (const QSize size : {QSize(1024, 768), QSize(1280, 1024)}) {
        Root->resize(size);
        QApplication::processEvents();
        EXPECT_LE(add->geometry().right(), Tab->sgSaleFilter->geometry().left());
        EXPECT_FALSE(SaveScreenshot(Root.get(), QStringLiteral("demands-favourites-%1").arg(size.width())).isEmpty());
    }
    // The hook serves the whole application, so it is taken out before other tests run.
    RemoveMouseHook();
}

} // namespace
