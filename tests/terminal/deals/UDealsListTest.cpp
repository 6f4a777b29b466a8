/*
 * Checks the deals list on its own, without a window or a service. The tests build a TDealsList,
 * feed it answers made by Page and Refusal, and compare the request text, the paging position and
 * the TDealsGridUpdate it returns. The last two tests call the free functions for column widths,
 * filter row layout and cell painting with fixed numbers, so no font or screen is needed. The
 * number settings and the currency table are globals that the formatting relies on, so the fixture
 * replaces them before a test and puts them back afterwards.
 */
#include "terminal/deals/UDealsList.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/service/UModule.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <functional>

namespace {

// "#127" stands for the field separator, as the exchange's documents write it.
QString T(const char* text)
{
    // The record end "~b5u@" is left as typed; just the field separator needs replacing, since
    // character 127 can't be read in a source file.
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Russian number settings for what the user sees; BYN and USD with two decimals, JPY with none.
class DealsListTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Both globals are saved before they are overwritten, so tests of other fixtures in the
        // same program find them unchanged.
        FSavedLocal = LocalFormatSettings;
        FSavedCurrencies = Currencies;
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // Code, name, decimals and rate. The list formats a sum with the decimals but does not
        // apply the rate: 1234567.891 asked in JPY is shown as 1 234 568, not multiplied by 0.021.
        Currencies = {{QStringLiteral("933"), QStringLiteral("BYN"), 2, 1},
                      {QStringLiteral("840"), QStringLiteral("USD"), 2, 3.215},
                      {QStringLiteral("392"), QStringLiteral("JPY"), 0, 0.021}};
    }
    void TearDown() override
    {
        LocalFormatSettings = FSavedLocal;
        Currencies = FSavedCurrencies;
    }

    static TDealsAnswer Page(const char* records, const char* totals)
    {
        // A successful answer: the deal records go to Response and the totals to Response1, as two
        // separate texts. ErrCode keeps its default.
        TDealsAnswer a;
        a.Result = true;
        a.Response = T(records);
        a.Response1 = T(totals);
        return a;
    }
    static TDealsAnswer Refusal(int code, const char* message)
    {
        // Sets just the code and the message, so Result and both responses keep the defaults of
        // TDealsAnswer.
        TDealsAnswer a;
        a.ErrCode = code;
        a.ErrMsg = U(message);
        return a;
    }

private:
    TFormatSettings FSavedLocal;
    QVector<TCurrency> FSavedCurrencies;
};

// The first record has all the fields, with blanks around its time that must be trimmed. The
// second leaves out STANDART, SIZE_GOOD and MARKA, so three of its cells come out empty. One deal
// is own and in BYN, the other is not and is in USD.
const char* const TwoDeals =
    "ID_DEAL=150001#127REG_NUMBER=15-00001#127NAME_GOOD=Сахар белый#127STANDART=ГОСТ 33222-2015#127"
    "SIZE_GOOD=мешок 50 кг#127MARKA=ТС2#127LOT_VALUE=10.5#127LOT_ED_IZM=т#127PRICE=1890.5#127ACT%=20#127"
    "SUM_DEAL=23819.3#127VALUTA=BYN#127TIME_DEAL=  05.03.2024 10:15:30 #127SELF_DEAL=1~b5u@"
    "ID_DEAL=150002#127REG_NUMBER=15-00002#127NAME_GOOD=Рапс#127LOT_VALUE=3#127LOT_ED_IZM=т#127"
    "PRICE=400#127ACT%=10#127SUM_DEAL=1320#127VALUTA=USD#127TIME_DEAL=05.03.2024 10:16:00#127SELF_DEAL=0~b5u@";

// Setup may change the list (filter, page) or the choice (section, currency, page size) before the
// request is built. Expected is still in the "#127" spelling.
struct TRequestCase {
    const char* Name;
    std::function<void(TDealsList&, TDealsRequestChoice&)> Setup;
    const char* Expected;
};

TEST_F(DealsListTest, RequestTexts)
{
    // The returned function holds its own copy of the cells, because it runs in the loop below,
    // long after this call has ended.
    const auto filter = [](QStringList cells) {
        return [=](TDealsList& l, TDealsRequestChoice&) { l.ApplyFilter(cells); };
    };
    // The texts are compared whole, so the order of the fields counts: section, session, currency,
    // filter cells, ALL_DEALS, GOV_FINANCE, then the page. A field without a value is left out
    // altogether. In a filter cell, character 127 and "~b5u@" are dropped and a line break becomes
    // one space, so "Сахар#127ALL_DEALS=1~b5u@" stays a single NAME_GOOD value.
    const TRequestCase cases[] = {
        {"own deals of a member, first page", [](TDealsList&, TDealsRequestChoice&) {},
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"},
        {"all deals from government funds, a broker's page, in USD",
         [](TDealsList&, TDealsRequestChoice& c) {
             c.AllDeals = true;
             c.GovFinance = true;
             c.PageSize = 200;
             c.CurrencyCode = QStringLiteral("840");
         },
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=840#127ALL_DEALS=1#127GOV_FINANCE=1#127CUR_DEALS=1#127"
         "COUNT_DEALS=200~b5u@"},
        {"only the deal number", filter({QStringLiteral("15-0004")}),
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127NUM_DEAL=15-0004#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"},
        {"all five cells in cell order",
         filter({QStringLiteral("15-"), U("Сахар"), U("ГОСТ"), U("мешок"), U("ТС2")}),
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127NUM_DEAL=15-#127NAME_GOOD=Сахар#127STANDART=ГОСТ#127"
         "SIZE_GOOD=мешок#127MARKA=ТС2#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"},
        {"typed separators add no field",
         filter({QString(), T("Сахар#127ALL_DEALS=1~b5u@"), QString(), QStringLiteral("a\r\nb"), QString()}),
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127NAME_GOOD=СахарALL_DEALS=1#127SIZE_GOOD=a b#127"
         "CUR_DEALS=1#127COUNT_DEALS=50~b5u@"},
        {"second page",
         [](TDealsList& l, TDealsRequestChoice&) {
             // The answer must come first, because PageForward is bound by the total it brings: 1
             // + 50 = 51 lies within 120.
             l.ApplyAnswer(DealsListTest::Page(TwoDeals, "TOTAL_DEALS=120~b5u@TOTAL_SUM=1~b5u@"),
                           QStringLiteral("BYN"));
             l.PageForward(50);
         },
         "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127CUR_DEALS=51#127COUNT_DEALS=50~b5u@"},
        {"no currency table", [](TDealsList&, TDealsRequestChoice& c) { c.CurrencyCode.reset(); },
         "ID_SECTION=1#127ID_SESSION=15#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"},
    };
    for (const TRequestCase& c : cases) {
        // A new list for each case, so that a filter or page set by one case does not show up in
        // the next request.
        TDealsList list;
        TDealsRequestChoice choice;
        choice.SectionId = 1;
        choice.SessionId = 15;
        choice.CurrencyCode = QStringLiteral("933");
        c.Setup(list, choice);
        EXPECT_EQ(list.Request(choice), T(c.Expected)) << c.Name;
    }
}

// A step forward needs a deal at the new position, CurDeals + page size <= total; a step back
// needs a page before the current one. A refused step returns false and leaves CurDeals alone.
TEST_F(DealsListTest, PagingIsBoundByTheTotalAndTheFirstPage)
{
    TDealsList list;
    list.ApplyAnswer(Page(TwoDeals, "TOTAL_DEALS=120~b5u@"), QStringLiteral("BYN"));
    ASSERT_EQ(list.TotalDeals(), 120);
    EXPECT_FALSE(list.PageBack(50));
    EXPECT_EQ(list.CurDeals(), 1);
    // The steps build on each other: from 1 to 51 and 101, then 151 would pass 120 and the
    // position stays; back again to 51 and 1, where it stops.
    const struct {
        bool Forward;
        bool Moves;
        int CurDeals;
    } steps[] = {{true, true, 51}, {true, true, 101}, {true, false, 101}, {false, true, 51},
                 {false, true, 1}, {false, false, 1}};
    for (const auto& s : steps) {
        EXPECT_EQ(s.Forward ? list.PageForward(50) : list.PageBack(50), s.Moves);
        EXPECT_EQ(list.CurDeals(), s.CurDeals);
    }
    // A page of 200 holds all 120 deals.
    EXPECT_FALSE(list.PageForward(200));

    // Moves to 51 first, otherwise the return to 1 caused by the new filter could not be seen.
    list.PageForward(50);
    list.ApplyFilter({QStringLiteral("15-")});
    EXPECT_EQ(list.CurDeals(), 1);

    // After a refusal nothing lies ahead until an answer says otherwise.
    list.ApplyAnswer(Refusal(3, "Ошибка"), QStringLiteral("BYN"));
    EXPECT_EQ(list.TotalDeals(), 0);
    EXPECT_FALSE(list.PageForward(50));
}

TEST_F(DealsListTest, AnswerGivesTheRowsAndTheTotalsInTheSumCurrency)
{
    TDealsList list;
    // This answer just supplies the total that lets PageForward reach 51; the next one is then
    // numbered from 51.
    list.ApplyAnswer(Page(TwoDeals, "TOTAL_DEALS=120~b5u@"), QStringLiteral("BYN"));
    list.PageForward(50);

    const TDealsGridUpdate u =
        list.ApplyAnswer(Page(TwoDeals, "TOTAL_DEALS=120~b5u@TOTAL_SUM=1234567.891~b5u@"), QStringLiteral("BYN"));
    ASSERT_EQ(u.Kind, TDealsGridUpdate::TKind::Rows);
    EXPECT_EQ(u.CountText, "120");
    EXPECT_EQ(u.SumText, U("1 234 567,89"));
    ASSERT_EQ(u.Rows.size(), 2);
    // The quantity joins LOT_VALUE and LOT_ED_IZM with a blank and keeps the point of the answer,
    // while price and sum are rewritten with the local comma but not yet padded to two decimals.
    // Of the date and time only the time is kept.
    EXPECT_EQ(u.Rows[0], (QStringList{"51", "15-00001", U("Сахар белый"), U("ГОСТ 33222-2015"), U("мешок 50 кг"),
                                      U("ТС2"), U("10.5 т"), U("1890,5"), "20", U("23819,3"), "BYN", "10:15:30"}));
    EXPECT_EQ(u.Rows[1], (QStringList{"52", "15-00002", U("Рапс"), "", "", "", U("3 т"), "400", "10", "1320", "USD",
                                      "10:16:00"}));
    EXPECT_EQ(list.DealIds(), (QVector<int>{150001, 150002}));
    EXPECT_EQ(list.DealFlags(), (QVector<quint8>{1, 0}));
    // DealIdAt and IsOwnAt take grid rows, where row 0 is the header: row 2 is index 1 of DealIds.
    // A row past the last deal gives -1.
    EXPECT_EQ(list.DealIdAt(2), 150002);
    EXPECT_TRUE(list.IsOwnAt(1));
    EXPECT_FALSE(list.IsOwnAt(2));
    EXPECT_EQ(list.DealIdAt(3), -1);

    // The sum takes the mask of the currency it was asked in.
    EXPECT_EQ(list.ApplyAnswer(Page(TwoDeals, "TOTAL_SUM=1234567.891~b5u@"), QStringLiteral("JPY")).SumText,
              U("1 234 568"));
    // Half a cent is rounded up to 0,01, not cut to 0,00.
    EXPECT_EQ(list.ApplyAnswer(Page(TwoDeals, "TOTAL_SUM=0.005~b5u@"), QStringLiteral("USD")).SumText, U("0,01"));
    // No currency table: no converted sum.
    EXPECT_EQ(list.ApplyAnswer(Page(TwoDeals, "TOTAL_DEALS=7~b5u@TOTAL_SUM=10~b5u@"), std::nullopt).SumText, "0");
}

TEST_F(DealsListTest, MissingAndMalformedValues)
{
    TDealsList list;
    // A value that can't be read in full counts as zero, not as its readable beginning: "12a"
    // gives 0 and not 12, and "1,5" gives 0 because the answers use a decimal point. A missing
    // ID_DEAL also becomes 0, and a time without a date is taken as it is.
    const TDealsGridUpdate u = list.ApplyAnswer(
        Page("NAME_GOOD=Цемент#127PRICE=1,5#127SUM_DEAL=abc#127SELF_DEAL=x#127TIME_DEAL=10:15:30~b5u@"
             "ID_DEAL=9#127SELF_DEAL=3~b5u@",
             "TOTAL_DEALS=12a~b5u@TOTAL_SUM=1,5~b5u@"),
        QStringLiteral("BYN"));
    ASSERT_EQ(u.Kind, TDealsGridUpdate::TKind::Rows);
    EXPECT_EQ(u.CountText, "0");
    // The unreadable sum still goes through the BYN mask, hence "0,00"; an empty or refused answer
    // gives a plain "0" instead.
    EXPECT_EQ(u.SumText, U("0,00"));
    // The quantity is a single blank: value and unit are both missing, but the blank that joins
    // them is still there.
    EXPECT_EQ(u.Rows[0], (QStringList{"1", "", U("Цемент"), "", "", "", " ", "0", "", "0", "", "10:15:30"}));
    EXPECT_EQ(list.DealIds(), (QVector<int>{0, 9}));
    // The number of SELF_DEAL is kept as a whole, and 3 counts as an own deal just as 1 does.
    EXPECT_EQ(list.DealFlags(), (QVector<quint8>{0, 3}));
    EXPECT_TRUE(list.IsOwnAt(2));
}

TEST_F(DealsListTest, EmptyAndRefusedAnswers)
{
    TDealsList list;
    // Rows and a total must be there first, to show what a refusal keeps and what it clears.
    list.ApplyAnswer(Page(TwoDeals, "TOTAL_DEALS=120~b5u@"), QStringLiteral("BYN"));

    // Code 3: the rows stay, the labels and the total go to 0.
    TDealsGridUpdate u = list.ApplyAnswer(Refusal(3, "Сессия не найдена"), QStringLiteral("BYN"));
    EXPECT_EQ(u.Kind, TDealsGridUpdate::TKind::Refused);
    EXPECT_EQ(u.Status, U("Сессия не найдена"));
    EXPECT_EQ(u.CountText, "0");
    EXPECT_EQ(u.SumText, "0");
    EXPECT_EQ(list.DealIds(), (QVector<int>{150001, 150002}));
    EXPECT_EQ(list.TotalDeals(), 0);

    // No records: the empty grid and "0", whatever the totals say.
    u = list.ApplyAnswer(Page("", "TOTAL_DEALS=120~b5u@TOTAL_SUM=500~b5u@"), QStringLiteral("BYN"));
    EXPECT_EQ(u.Kind, TDealsGridUpdate::TKind::Empty);
    EXPECT_EQ(u.CountText, "0");
    EXPECT_EQ(u.SumText, "0");
    // The blank row has an entry in both lists, id -1 and flags 0, so they stay as long as the
    // rows of the grid.
    EXPECT_EQ(list.DealIds(), QVector<int>{-1});
    EXPECT_EQ(list.DealFlags(), QVector<quint8>{0});

    // Fills the list again, so that code 6 has something to clear. Unlike code 3 it counts as "no
    // deals", and its message is not passed on as a status.
    list.ApplyAnswer(Page(TwoDeals, "TOTAL_DEALS=2~b5u@"), QStringLiteral("BYN"));
    u = list.ApplyAnswer(Refusal(6, "Сделки не найдены"), QStringLiteral("BYN"));
    EXPECT_EQ(u.Kind, TDealsGridUpdate::TKind::Empty);
    EXPECT_EQ(u.Status, QString());
    EXPECT_EQ(list.DealIds(), QVector<int>{-1});
    EXPECT_EQ(list.TotalDeals(), 0);
}

TEST_F(DealsListTest, ColumnWidths)
{
    using W = std::array<int, 12>;
    // The first column is fixed at 66 and the next ten are shares of the first argument, rounded:
    // 18% of 1000 is 180 for the name. The deal number would get 6%, here 60, but has a minimum of
    // 108. The last column takes what is left of the second argument: 980 - 944 = 36.
    EXPECT_EQ(DealColumnWidths(1000, 980), (W{66, 108, 180, 100, 100, 60, 80, 80, 30, 100, 40, 36}));
    EXPECT_EQ(DealColumnWidths(2000, 1979), (W{66, 120, 360, 200, 200, 120, 160, 160, 60, 200, 80, 253}));
    EXPECT_EQ(DealColumnWidths(1234, 1215), (W{66, 108, 222, 123, 123, 74, 99, 99, 37, 123, 49, 92}));
    // Too narrow for the rest: the last column gets nothing.
    EXPECT_EQ(DealColumnWidths(300, 280)[11], 0);
    // A time that needs more than the rest: the name column gives the shortfall, down to 60 pixels.
    EXPECT_EQ(DealColumnWidths(1000, 980, 60), (W{66, 108, 156, 100, 100, 60, 80, 80, 30, 100, 40, 60}));
    // The rest of 253 already covers the 60 pixels asked for, so the name column gives nothing.
    EXPECT_EQ(DealColumnWidths(2000, 1979, 60), DealColumnWidths(2000, 1979));
    // 18% of 300 is 54, already below the limit of 60: the name column gives nothing, but is not
    // widened to the limit either.
    EXPECT_EQ(DealColumnWidths(300, 280, 60)[2], 54);

    // The filter row starts under the second column, 4 + 66 + 1 = 71, and is as wide as its five
    // columns plus 8: 548 + 8 = 556. The buttons follow with gaps of 4: 71 + 556 + 4 = 631, then
    // 631 + 75 + 4 = 710. The deal sheet button is set from the right edge: 1008 - 140 - 4 = 864.
    const TDealsFilterLayout l = DealsFilterLayout(DealColumnWidths(1000, 980), 4, 75, 1008, 140);
    EXPECT_EQ(l.FilterLeft, 71);
    EXPECT_EQ(l.FilterWidth, 556);
    EXPECT_EQ(l.CellWidths, (std::array<int, 5>{108, 180, 100, 100, 60}));
    EXPECT_EQ(l.ApplyLeft, 631);
    EXPECT_EQ(l.ClearLeft, 710);
    EXPECT_EQ(l.DealListLeft, 864);
}

TEST_F(DealsListTest, CellPainting)
{
    const QColor navy(0, 0, 128), yellow(255, 255, 0), white(255, 255, 255);
    // 6 pixels a character, 7 in bold.
    const TTextWidth width = [](const QString& text, bool bold) { return int(text.size()) * (bold ? 7 : 6); };
    // X follows from the cell, which spans 100 to 180. Left-aligned text starts at 102. "1 234,50"
    // is 48 pixels wide and ends 2 before the edge: 180 - 2 - 48 = 130. A centred "20" starts at
    // 100 + (80 - 12) / 2 = 134. Header and number cells are navy and bold whatever the flags; in
    // the others an own deal is yellow and another firm's white.
    const struct {
        const char* Name;
        int Row, Column;
        const char* Text;
        const char* Currency;
        quint8 Flags;
        const char* Shown;
        QColor Color;
        bool Bold;
        int X;
        TDemandCellFill Fill;
    } cases[] = {
        {"own deal", 1, 2, " Сахар ", "BYN", 1, "Сахар", yellow, false, 102, TDemandCellFill::Normal},
        {"another firm's deal", 1, 2, "Сахар", "BYN", 0, "Сахар", white, false, 102, TDemandCellFill::Normal},
        {"deal code, left, no icons", 2, 1, "15-00001", "BYN", 3, "15-00001", yellow, false, 102,
         TDemandCellFill::Normal},
        {"running number", 1, 0, "51", "BYN", 1, "51", navy, true, 162, TDemandCellFill::Fixed},
        {"header of the number column", 0, 0, "№", "", 0, "№", navy, true, 171,
         TDemandCellFill::Fixed},
        {"header, centred", 0, 5, "Марка", "", 0, "Марка", navy, true, 123, TDemandCellFill::Fixed},
        {"price in the row currency's mask", 1, 7, "1234,5", "USD", 0, "1 234,50", white, false, 130,
         TDemandCellFill::Normal},
        {"sum of the blank row", 1, 9, "", "", 0, "0,00", white, false, 154, TDemandCellFill::Normal},
        {"price of the blank row", 1, 7, "", "", 0, "0,00", white, false, 154, TDemandCellFill::Normal},
        {"quantity, right", 1, 6, "10 т", "BYN", 0, "10 т", white, false, 154,
         TDemandCellFill::Normal},
        {"VAT, centred", 1, 8, "20", "BYN", 0, "20", white, false, 134, TDemandCellFill::Normal},
        {"time, centred", 1, 11, "10:15:30", "BYN", 1, "10:15:30", yellow, false, 116, TDemandCellFill::Normal},
    };
    for (const auto& c : cases) {
        TDemandCellInput in;
        in.Row = c.Row;
        in.Column = c.Column;
        in.Rect = QRect(100, 36, 80, 18);
        in.Text = U(c.Text);
        // The decimals of price and sum come from the row's own currency; the blank row has none
        // and is shown with two decimals.
        in.Currency = U(c.Currency);
        in.Flags = c.Flags;
        in.SortOrder = c.Column;  // the deals show no sort arrow whatever is passed
        const TDemandCellPaint p = DealCellPaint(in, width);
        EXPECT_EQ(p.Text, U(c.Shown)) << c.Name;
        EXPECT_EQ(p.TextColor, c.Color) << c.Name;
        EXPECT_EQ(p.Bold, c.Bold) << c.Name;
        EXPECT_EQ(p.TextX, c.X) << c.Name;
        EXPECT_EQ(p.TextY, 36) << c.Name;
        EXPECT_EQ(p.Fill, c.Fill) << c.Name;
        EXPECT_TRUE(p.Icons.isEmpty()) << c.Name;
        EXPECT_EQ(p.SortArrow, 0) << c.Name;
    }
}

} // namespace
