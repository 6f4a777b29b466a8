/*
 * Drives a demand list through both halves of its exchange: the request text built from filter,
 * boxes, sort order and page, and the answers that come back. Page and Refusal build those
 * answers, and ApplyAnswer turns one into a TDemandGridUpdate for the grid, while the list itself
 * keeps ids, flags, the all-count and the selection. Paging forward needs an answer first, because
 * its all-count is the limit. The fixture swaps two globals, the number settings and the currency
 * table, since the expected cell texts rest on fixed values for them.
 */
#include "terminal/demands/UDemandLists.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/service/UModule.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <functional>

namespace {

// "#127" stands for the field separator, as the exchange's documents write it.
QString T(const char* text)
{
    // The marker becomes one character, code 127, wherever it occurs. Expected requests and sample
    // answers both go through here, so a test text cannot contain the four characters "#127" as
    // ordinary data.
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Russian number settings for what the user sees, and a currency table of two entries.
class DemandListTest : public testing::Test {
protected:
    // The globals are copied before they are replaced and put back in TearDown; otherwise the
    // Russian settings and the two currencies would leak into other tests of the same program.
    void SetUp() override
    {
        FSavedLocal = LocalFormatSettings;
        FSavedCurrencies = Currencies;
        // The locale is named outright so that the results do not depend on the machine: 1890.5
        // has to be shown as "1890,5" everywhere.
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        Currencies = {{QStringLiteral("933"), QStringLiteral("BYN"), 2, 1},
                      {QStringLiteral("840"), QStringLiteral("USD"), 2, 3.215}};
    }
    void TearDown() override
    {
        LocalFormatSettings = FSavedLocal;
        Currencies = FSavedCurrencies;
    }

    // A successful answer. The all-count says how many demands there are over all pages, the
    // find-count how many records this page announces; the two are independent, and some tests
    // make the find-count disagree with the records sent.
    static TDemandListAnswer Page(const char* response, int allCount, int findCount)
    {
        TDemandListAnswer a;
        a.Result = true;
        a.Response = T(response);
        a.AllCount = allCount;
        a.FindCount = findCount;
        return a;
    }
    // A failed answer: just code and message are filled, while Result, the response and both
    // counts keep the defaults of TDemandListAnswer.
    static TDemandListAnswer Refusal(int code, const char* message)
    {
        TDemandListAnswer a;
        a.ErrCode = code;
        a.ErrMsg = U(message);
        return a;
    }

private:
    TFormatSettings FSavedLocal;
    QVector<TCurrency> FSavedCurrencies;
};

// One row of the request table. Setup may be empty, which leaves the list as constructed, and
// Expected is written with "#127" and converted at the comparison.
struct TRequestCase {
    const char* Name;
    TDemandSide Side;
    std::function<void(TDemandList&)> Setup;
    bool Update;
    const char* Expected;
};

// Compares whole texts, so the order of the fields is checked as well as their presence: section,
// session, filter cells, boxes, ORDER_BY, UPDATE, then the page start and page size, closed by
// "~b5u@". Fields without a value are left out altogether.
TEST_F(DemandListTest, RequestTexts)
{
    // Builds a setup that fills one of the six filter cells, in the order name, standard, size,
    // mark, quantity, price. Index and text are captured by value because the returned function
    // runs after this call has ended.
    const auto cells = [](int index, const char* text) {
        return [=](TDemandList& l) {
            QStringList c(6);
            c[index] = T(text);
            l.ApplyFilter(c);
        };
    };
    // Wraps a change of the status boxes as a setup. Boxes() gives access to the list's own boxes,
    // so what the function sets there shows up in the next request.
    const auto boxes = [](std::function<void(TDemandStatusBoxes&)> set) {
        return [=](TDemandList& l) { set(l.Boxes()); };
    };
    // Sets GovFinance for both sides on purpose: the sale case below expects no GOV_FINANCE field,
    // the buy case does. CrossForSale is left alone, as it would push out the others.
    const auto allBoxes = [](TDemandStatusBoxes& b) {
        b.Self = b.New = b.Cross = b.MadeBLR = b.GovFinance = true;
    };
    // Quantity and price get a point for the comma, "12,5" going out as 12.5, while the mark keeps
    // its comma. In the case with separators the line break turns into a single space and the
    // field separator and record end vanish, so "PRICE=1" stays part of the name instead of
    // becoming a field.
    const TRequestCase cases[] = {
        {"no filter", TDemandSide::Sale, {}, false,
         "ID_SECTION=1#127ID_SESSION=15#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"update", TDemandSide::Sale, {}, true,
         "ID_SECTION=1#127ID_SESSION=15#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"name", TDemandSide::Sale, cells(0, "Сахар"), false,
         "ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Сахар#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"standard", TDemandSide::Buy, cells(1, "ГОСТ 21"), false,
         "ID_SECTION=1#127ID_SESSION=15#127STANDART=ГОСТ 21#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"size", TDemandSide::Sale, cells(2, "мешок 50 кг"), false,
         "ID_SECTION=1#127ID_SESSION=15#127SIZE_GOOD=мешок 50 кг#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"mark, typed with a comma that stays", TDemandSide::Sale, cells(3, "ЦЕМ I 42,5Н"), false,
         "ID_SECTION=1#127ID_SESSION=15#127MARKA=ЦЕМ I 42,5Н#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"quantity with a comma", TDemandSide::Sale, cells(4, "12,5"), false,
         "ID_SECTION=1#127ID_SESSION=15#127LOT_VALUE=12.5#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"price with a comma", TDemandSide::Buy, cells(5, "1,5"), false,
         "ID_SECTION=1#127ID_SESSION=15#127PRICE=1.5#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"a line break and separators cannot add fields", TDemandSide::Sale, cells(0, "Сахар\r\nбелый#127~b5u@PRICE=1"),
         false, "ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Сахар белыйPRICE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"every cell, in cell order", TDemandSide::Sale,
         [](TDemandList& l) { l.ApplyFilter({U("Сахар"), U("ГОСТ"), U("50"), U("ТС2"), U("10"), U("1890,5")}); }, false,
         "ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Сахар#127STANDART=ГОСТ#127SIZE_GOOD=50#127MARKA=ТС2#127"
         "LOT_VALUE=10#127PRICE=1890.5#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"own", TDemandSide::Sale, boxes([](auto& b) { b.Self = true; }), false,
         "ID_SECTION=1#127ID_SESSION=15#127SELF_DEMAND=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"new", TDemandSide::Buy, boxes([](auto& b) { b.New = true; }), false,
         "ID_SECTION=1#127ID_SESSION=15#127NEW_DEMAND=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"counter", TDemandSide::Sale, boxes([](auto& b) { b.Cross = true; }), false,
         "ID_SECTION=1#127ID_SESSION=15#127CROSS_DEMAND=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"made in Belarus", TDemandSide::Buy, boxes([](auto& b) { b.MadeBLR = true; }), false,
         "ID_SECTION=1#127ID_SESSION=15#127MADE_BLR=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"state funds", TDemandSide::Buy, boxes([](auto& b) { b.GovFinance = true; }), false,
         "ID_SECTION=1#127ID_SESSION=15#127GOV_FINANCE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"every sale box", TDemandSide::Sale, boxes(allBoxes), false,
         "ID_SECTION=1#127ID_SESSION=15#127SELF_DEMAND=1#127NEW_DEMAND=1#127CROSS_DEMAND=1#127MADE_BLR=1#127"
         "CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"every buy box", TDemandSide::Buy, boxes(allBoxes), false,
         "ID_SECTION=1#127ID_SESSION=15#127SELF_DEMAND=1#127NEW_DEMAND=1#127CROSS_DEMAND=1#127MADE_BLR=1#127"
         "GOV_FINANCE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"counter demands for the seller exclude every other box", TDemandSide::Buy, boxes([&](auto& b) {
             // The other boxes are ticked first, so the case shows that they are suppressed and
             // not merely absent.
             allBoxes(b);
             b.CrossForSale = true;
         }),
         false, "ID_SECTION=1#127ID_SESSION=15#127CROSS_DEMAND_FOR_SALE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"ascending", TDemandSide::Sale, [](TDemandList& l) { l.SortByHeader(7); }, false,
         "ID_SECTION=1#127ID_SESSION=15#127ORDER_BY=7#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"descending", TDemandSide::Sale,
         [](TDemandList& l) {
             // The first click sorts column 9 ascending, the second turns it round, hence
             // ORDER_BY=-9.
             l.SortByHeader(9);
             l.SortByHeader(9);
         },
         false, "ID_SECTION=1#127ID_SESSION=15#127ORDER_BY=-9#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
        {"second page", TDemandSide::Buy,
         [](TDemandList& l) {
             // The all-count of 45 is what permits the step; with a page size of 20 the second
             // page starts at 21.
             l.ApplyAnswer(Page("", 45, 0));
             l.PageForward();
         },
         false, "ID_SECTION=1#127ID_SESSION=15#127CUR_DEMAND=21#127COUNT_DEMANDS=20~b5u@"},
        {"all of it, in order", TDemandSide::Buy,
         [](TDemandList& l) {
             l.ApplyFilter({QString(), QString(), QString(), U("П"), QString(), QString()});
             l.Boxes().Self = true;
             l.Boxes().GovFinance = true;
             // Brings in ORDER_BY=-11 without ticking the New box, which is why the expected text
             // has no NEW_DEMAND field.
             l.NewToggled(true);
         },
         true,
         "ID_SECTION=1#127ID_SESSION=15#127MARKA=П#127SELF_DEMAND=1#127GOV_FINANCE=1#127ORDER_BY=-11#127UPDATE=1#127"
         "CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@"},
    };
    for (const TRequestCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDemandList list(c.Side);
        // Two cases carry no setup, and calling an empty std::function throws.
        if (c.Setup)
            c.Setup(list);
        EXPECT_EQ(list.Request(1, 15, c.Update), T(c.Expected));
    }
}

// Page starts run 1, 21, 41 with 20 demands to a page. A refused step back returns false and
// leaves the start at 1.
TEST_F(DemandListTest, PagingBackStopsAtTheFirstPage)
{
    TDemandList list(TDemandSide::Sale);
    list.ApplyAnswer(Page("", 100, 0));
    EXPECT_FALSE(list.PageBack());  // page start 1
    ASSERT_TRUE(list.PageForward());
    ASSERT_TRUE(list.PageForward());
    EXPECT_EQ(list.CurDemand(), 41);
    EXPECT_TRUE(list.PageBack());
    EXPECT_EQ(list.CurDemand(), 21);
    EXPECT_TRUE(list.PageBack());
    EXPECT_EQ(list.CurDemand(), 1);
    EXPECT_FALSE(list.PageBack());
    EXPECT_EQ(list.CurDemand(), 1);
}

// A step forward is allowed while the next page start does not exceed the all-count. With 40
// demands 21 is allowed and 41 is refused; with exactly 20 there is no second page, since 21 is
// already too far.
TEST_F(DemandListTest, PagingForwardIsBoundedByTheAllCount)
{
    TDemandList forty(TDemandSide::Sale);
    forty.ApplyAnswer(Page("", 40, 0));
    EXPECT_TRUE(forty.PageForward());
    EXPECT_EQ(forty.CurDemand(), 21);
    EXPECT_FALSE(forty.PageForward());
    EXPECT_EQ(forty.CurDemand(), 21);

    TDemandList twenty(TDemandSide::Buy);
    twenty.ApplyAnswer(Page("", 20, 0));
    EXPECT_FALSE(twenty.PageForward());
    EXPECT_EQ(twenty.CurDemand(), 1);

    // After a failed answer the all-count is 0: no page forward.
    TDemandList failed(TDemandSide::Sale);
    // The count of 60 would permit a step, so it is the refusal after it that takes paging away.
    failed.ApplyAnswer(Page("", 60, 0));
    failed.ApplyAnswer(Refusal(1, "Ошибка"));
    EXPECT_FALSE(failed.PageForward());
}

TEST_F(DemandListTest, FilterAndBoxesStartAgainAtTheFirstPage)
{
    TDemandList list(TDemandSide::Sale);
    list.ApplyAnswer(Page("", 100, 0));
    list.PageForward();
    // One cell is given and five are missing; the list pads the filter to six, as the next check
    // but one shows, and returns to the first page by itself.
    list.ApplyFilter({U("Сахар")});
    EXPECT_EQ(list.CurDemand(), 1);
    EXPECT_EQ(list.Filter(), (QStringList{U("Сахар"), "", "", "", "", ""}));
    list.PageForward();
    list.ResetPage();
    EXPECT_EQ(list.CurDemand(), 1);
}

// Clicks on one column go ascending, descending, unsorted and round again: 3, -3, 0, 3. Columns 2
// to 7 and 9 can be sorted by a click; the return value tells whether the click counted.
TEST_F(DemandListTest, HeaderClicksCycleTheSortOrder)
{
    TDemandList list(TDemandSide::Sale);
    EXPECT_TRUE(list.SortByHeader(3));
    EXPECT_EQ(list.SortOrder(), 3);
    EXPECT_TRUE(list.SortByHeader(3));
    EXPECT_EQ(list.SortOrder(), -3);
    EXPECT_TRUE(list.SortByHeader(3));
    EXPECT_EQ(list.SortOrder(), 0);
    // Puts column 3 back to ascending, so that the click on 6 starts from a sorted list and has to
    // begin its own cycle.
    EXPECT_TRUE(list.SortByHeader(3));
    EXPECT_TRUE(list.SortByHeader(6));  // another column starts ascending
    EXPECT_EQ(list.SortOrder(), 6);
    // A refused column leaves the order at 6. Column 11 is among them, although NewToggled sorts
    // by it.
    for (int column : {0, 1, 8, 10, 11, 12, -1}) {
        SCOPED_TRACE(column);
        EXPECT_FALSE(list.SortByHeader(column));
        EXPECT_EQ(list.SortOrder(), 6);
    }
    for (int column : {2, 4, 5, 7, 9})
        EXPECT_TRUE(list.SortByHeader(column)) << column;
}

// Order -11 means descending by column 11, the cell that holds the time in a grid row. Unticking
// clears the sort order to 0.
TEST_F(DemandListTest, NewSortsNewestFirstUntilUnticked)
{
    TDemandList list(TDemandSide::Buy);
    list.NewToggled(true);
    EXPECT_EQ(list.SortOrder(), -11);
    list.NewToggled(false);
    EXPECT_EQ(list.SortOrder(), 0);
}

// Follows three records into grid rows, ids and flags. The cost adds VAT to quantity times price:
// 12.5 * 1890.5 = 23631.25, plus 20% or 4726.25, gives 28357.5. The time cell takes the last 8
// characters of the trimmed text, which drops the date.
TEST_F(DemandListTest, AnswerFillsRowsIdsAndFlags)
{
    TDemandList list(TDemandSide::Sale);
    list.ApplyAnswer(Page("", 45, 0));
    list.PageForward();  // the running numbers start at 21
    const TDemandGridUpdate u = list.ApplyAnswer(
        Page("ID_DEMAND=5001#127NAME_GOOD=Сахар белый#127STANDART=ГОСТ 33222-2015#127SIZE_GOOD=мешок 50 кг#127"
             "MARKA=ТС2#127LOT_VALUE=12,5#127LOT_ED_IZM=т#127PRICE=1890.5#127ACT%=20#127VALUTA=BYN#127"
             "TIME_DEMAND= 05.03.2024 10:15:30 #127SELF_DEMAND=1#127NEW=0#127CROSS_MARK=1#127EDIT=0#127EXPO=1~b5u@"
             "ID_DEMAND=5002#127NAME_GOOD=Рапс#127LOT_VALUE=3#127LOT_ED_IZM=т#127PRICE=1,5#127ACT%=10#127"
             "VALUTA=USD#127TIME_DEMAND=9:05:00#127NEW=1#127EDIT=1~b5u@"
             "ID_DEMAND=5003#127PRICE=abc#127SELF_DEMAND=x#127NEW=2~b5u@",
             45, 3));
    ASSERT_EQ(u.Kind, TDemandGridUpdate::TKind::Rows);
    EXPECT_TRUE(u.TakeRefreshTime);
    EXPECT_TRUE(u.CountChanged);
    EXPECT_EQ(list.AllCount(), 45);
    ASSERT_EQ(u.Rows.size(), 3);
    EXPECT_EQ(u.Rows[0], (QStringList{"21", "", U("Сахар белый"), U("ГОСТ 33222-2015"), U("мешок 50 кг"), U("ТС2"),
                                      U("12.5 т"), U("1890,5"), "20", U("28357,5"), "BYN", "10:15:30"}));
    // "," in the price is read as "."; a time shorter than 8 characters stays whole.
    EXPECT_EQ(u.Rows[1], (QStringList{"22", "", U("Рапс"), "", "", "", U("3 т"), U("1,5"), "10", U("4,95"), "USD",
                                      "9:05:00"}));
    // Unreadable numbers count as 0, and so does an unreadable flag.
    EXPECT_EQ(u.Rows[2], (QStringList{"23", "", "", "", "", "", " ", "0", "", "0", "", ""}));
    EXPECT_EQ(list.DemandIds(), (QVector<int>{5001, 5002, 5003}));
    // The flags are bits: own 1, new 2, counter 4, EDIT 8, EXPO 16. The first record has own,
    // counter and EXPO, 21 in all. NEW=2 in the third still sets the bit, so a number other than 1
    // counts as ticked.
    EXPECT_EQ(list.DemandFlags(), (QVector<quint8>{1 + 4 + 16, 2 + 8, 2}));
    // Row numbers here are grid rows, where 1 is the first demand, while the id and flag vectors
    // start at 0.
    EXPECT_EQ(list.DemandIdAt(1), 5001);
    EXPECT_EQ(list.DemandIdAt(3), 5003);
    EXPECT_EQ(list.DemandIdAt(0), -1);  // the header row
    EXPECT_EQ(list.DemandIdAt(4), -1);
    EXPECT_EQ(list.DemandFlagsAt(2), 10);
}

// Shows that amounts are rounded before VAT is added: 2.5 * 100.25 = 250.625 becomes 250.63, its
// 20% becomes 50.13, together 300.76. Rounding just the final sum would give 300.75. The quantity
// is shown with a point, the price with the locale's comma.
TEST_F(DemandListTest, BuyListReadsCommasAsWell)
{
    TDemandList list(TDemandSide::Buy);
    const TDemandGridUpdate u = list.ApplyAnswer(
        Page("ID_DEMAND=7001#127LOT_VALUE=2,5#127LOT_ED_IZM=т#127PRICE=100,25#127ACT%=20#127VALUTA=BYN~b5u@", 1, 1));
    ASSERT_EQ(u.Rows.size(), 1);
    EXPECT_EQ(u.Rows[0][6], U("2.5 т"));
    EXPECT_EQ(u.Rows[0][7], U("100,25"));
    EXPECT_EQ(u.Rows[0][9], U("300,76"));  // 250.63 + VAT 50.13
}

TEST_F(DemandListTest, CostThatCannotBeComputedShowsDots)
{
    // 1E300 times 1E300 is beyond the range of a double. The row is kept and dots take the place
    // of the cost.
    TDemandList list(TDemandSide::Sale);
    const TDemandGridUpdate u =
        list.ApplyAnswer(Page("ID_DEMAND=1#127LOT_VALUE=1E300#127PRICE=1E300#127ACT%=20#127VALUTA=BYN~b5u@", 1, 1));
    ASSERT_EQ(u.Rows.size(), 1);
    EXPECT_EQ(u.Rows[0][9], "...");
}

// The number of rows is the smaller of the announced count and the records sent: 2 of 3 gives two,
// 10 of 3 gives three. A count of zero or less means an empty grid.
TEST_F(DemandListTest, RowsAreOnlyThoseThatARecordFilled)
{
    const char* three = "ID_DEMAND=1~b5u@ID_DEMAND=2~b5u@ID_DEMAND=3~b5u@";
    struct TCase {
        int FindCount;
        QVector<int> Ids;
    } cases[] = {{3, {1, 2, 3}}, {2, {1, 2}}, {10, {1, 2, 3}}, {0, {-1}}, {-5, {-1}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.FindCount);
        TDemandList list(TDemandSide::Sale);
        const TDemandGridUpdate u = list.ApplyAnswer(Page(three, 3, c.FindCount));
        // An id of -1 marks the empty state: the list then holds one placeholder entry, though the
        // update carries no rows.
        EXPECT_EQ(list.DemandIds(), c.Ids);
        EXPECT_EQ(u.Kind, c.Ids.first() == -1 ? TDemandGridUpdate::TKind::Empty : TDemandGridUpdate::TKind::Rows);
        EXPECT_EQ(u.Rows.size(), c.Ids.first() == -1 ? 0 : c.Ids.size());
    }
    // More rows announced than sent: no row without a record.
    TDemandList list(TDemandSide::Buy);
    EXPECT_EQ(list.ApplyAnswer(Page("", 50, 20)).Kind, TDemandGridUpdate::TKind::Empty);
}

TEST_F(DemandListTest, EmptyAnswerLeavesOneEmptyRowAndNoSelection)
{
    TDemandList list(TDemandSide::Sale);
    list.ApplyAnswer(Page("ID_DEMAND=7#127SELF_DEMAND=1~b5u@", 1, 1));
    // The record is marked SELF_DEMAND=1 because Select returns true for a row with the user's own
    // demand; the result is not a sign that the row exists.
    EXPECT_TRUE(list.Select(1));
    EXPECT_EQ(list.SelectedDemandId(), 7);
    const TDemandGridUpdate u = list.ApplyAnswer(Page("", 0, 0));
    EXPECT_EQ(u.Kind, TDemandGridUpdate::TKind::Empty);
    EXPECT_TRUE(u.TakeRefreshTime);
    EXPECT_EQ(list.DemandIds(), QVector<int>{-1});
    EXPECT_EQ(list.DemandFlags(), QVector<quint8>{0});
    EXPECT_EQ(list.SelectedDemandId(), -1);
    EXPECT_FALSE(list.Select(1));  // the empty row is not own
}

// One list goes through all the codes in turn, so each block starts from what the previous one
// left behind.
TEST_F(DemandListTest, RefusalCodes)
{
    TDemandList list(TDemandSide::Sale);
    list.ApplyAnswer(Page("ID_DEMAND=7~b5u@ID_DEMAND=8~b5u@", 33, 2));
    // Row 2 is demand 8; the selection has to outlive the codes 101 and 3 and is checked after
    // them.
    list.Select(2);

    // 101: nothing changed, nothing touched.
    TDemandGridUpdate u = list.ApplyAnswer(Refusal(101, "Нет изменений"));
    EXPECT_EQ(u.Kind, TDemandGridUpdate::TKind::Unchanged);
    EXPECT_FALSE(u.TakeRefreshTime);
    EXPECT_FALSE(u.CountChanged);
    EXPECT_EQ(list.AllCount(), 33);
    EXPECT_EQ(list.DemandIds(), (QVector<int>{7, 8}));

    // Any other code: the all-count goes, the rows stay, the text goes to the status line.
    u = list.ApplyAnswer(Refusal(3, "Сессия не найдена"));
    EXPECT_EQ(u.Kind, TDemandGridUpdate::TKind::Refused);
    EXPECT_EQ(u.Status, U("Сессия не найдена"));
    EXPECT_FALSE(u.TakeRefreshTime);
    EXPECT_TRUE(u.CountChanged);
    EXPECT_EQ(list.AllCount(), 0);
    EXPECT_EQ(list.DemandIds(), (QVector<int>{7, 8}));
    EXPECT_EQ(list.SelectedDemandId(), 8);

    // 6: no demands, the grid empties and the refresh time is taken.
    list.ApplyAnswer(Page("ID_DEMAND=7~b5u@", 1, 1));
    u = list.ApplyAnswer(Refusal(6, "Заявки не найдены"));
    EXPECT_EQ(u.Kind, TDemandGridUpdate::TKind::Empty);
    EXPECT_TRUE(u.TakeRefreshTime);
    EXPECT_TRUE(u.Status.isEmpty());
    EXPECT_EQ(list.AllCount(), 0);
    EXPECT_EQ(list.DemandIds(), QVector<int>{-1});
    EXPECT_EQ(list.SelectedDemandId(), -1);
}

// The selection is remembered by demand id, not by row. Demand 7 moves from row 1 to row 3, so
// FoundRow is 3; 0 means that the selected demand is not on the new page.
TEST_F(DemandListTest, SelectedDemandIsFoundOnItsNewRow)
{
    TDemandList list(TDemandSide::Buy);
    list.ApplyAnswer(Page("ID_DEMAND=7~b5u@ID_DEMAND=8~b5u@ID_DEMAND=9~b5u@", 3, 3));
    list.Select(1);
    EXPECT_EQ(list.ApplyAnswer(Page("ID_DEMAND=6~b5u@ID_DEMAND=8~b5u@ID_DEMAND=7~b5u@", 3, 3)).FoundRow, 3);
    list.Select(2);  // 8
    EXPECT_EQ(list.ApplyAnswer(Page("ID_DEMAND=1~b5u@ID_DEMAND=2~b5u@", 2, 2)).FoundRow, 0);
}

} // namespace
