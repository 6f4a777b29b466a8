/*
 * Checks the layout, painting and hint rules of the demand grid without drawing anything:
 * functions take sizes, texts and flags and return widths, positions, colours and hint texts. Text
 * width comes from a function passed in, so FakeWidth makes every position predictable. Number
 * formats and currencies are read from globals, which the fixture replaces and restores. Most
 * rules depend only on their input, but GridCellHint also remembers the last cell in a state
 * object, so the order of its calls matters.
 */
#include "terminal/common/UDemandGrids.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/service/UModule.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Every character 6 pixels wide, 7 in bold: the positions below are worked out by hand.
int FakeWidth(const QString& text, bool bold)
{
    return int(text.size()) * (bold ? 7 : 6);
}

class DemandGridTest : public testing::Test {
protected:
    void SetUp() override
    {
        FSavedLocal = LocalFormatSettings;
        FSavedCurrencies = Currencies;
        // Fixes the decimal comma and the grouping of thousands, so the expected amounts do not
        // depend on the machine's settings.
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // Each entry gives code, name, decimals and rate. The first is the currency that hints
        // convert into; the last two are there for amounts without decimals, for three decimals
        // and for a rate of zero.
        Currencies = {{QStringLiteral("933"), QStringLiteral("BYN"), 2, 1},
                      {QStringLiteral("840"), QStringLiteral("USD"), 2, 3.215},
                      {QStringLiteral("796"), U("шт"), 0, 1},
                      {QStringLiteral("959"), QStringLiteral("XAU"), 3, 0}};
    }
    void TearDown() override
    {
        LocalFormatSettings = FSavedLocal;
        Currencies = FSavedCurrencies;
    }

    // A cell of 100 by 18 pixels at (200, 40): right edge 300.
    static TDemandCellPaint Paint(int column, int row, const QString& text, quint8 flags = 0,
                                  const QString& currency = QString(), int sortOrder = 0)
    {
        TDemandCellInput in;
        in.Column = column;
        in.Row = row;
        // The right edge of 300 is left plus width. QRect::right() would return 299, so positions
        // based on it would be off by one pixel.
        in.Rect = QRect(200, 40, 100, 18);
        in.Text = text;
        in.Flags = flags;
        in.Currency = currency;
        in.SortOrder = sortOrder;
        return DemandCellPaint(in, FakeWidth);
    }

private:
    TFormatSettings FSavedLocal;
    QVector<TCurrency> FSavedCurrencies;
};

TEST_F(DemandGridTest, ColumnWidthsShareTheFreeWidth)
{
    // The fixed columns take 38 + 48 + 110 + 38 + 120 + 56 + 78 = 488. The remaining 512 are
    // shared by columns 2 to 6: 153 + 123 + 92 + 72 + 72.
    EXPECT_EQ(DemandColumnWidths(1000),
              (std::array<int, 12>{38, 48, 153, 123, 92, 72, 72, 110, 38, 120, 56, 78}));
    // Narrower than the fixed columns: the goods columns get nothing, never less.
    EXPECT_EQ(DemandColumnWidths(300), (std::array<int, 12>{38, 48, 0, 0, 0, 0, 0, 110, 38, 120, 56, 78}));
    // The rounded shares never leave a gap: column 2 takes the rest.
    const std::array<int, 12> w = DemandColumnWidths(1237);
    // An odd width makes the shares fractional; the sum shows that rounding neither loses nor adds
    // a pixel.
    int sum = 0;
    for (int x : w)
        sum += x;
    EXPECT_EQ(sum, 1237);
}

TEST_F(DemandGridTest, FilterCellsStandUnderTheirColumns)
{
    // The 4 is the grid's left edge and 75 the width of a button; the last three numbers place the
    // refresh button and the time beside it.
    const TDemandFilterLayout l = DemandFilterLayout(DemandColumnWidths(1000), 4, 75, 1148, 140, 48);
    EXPECT_EQ(l.FilterLeft, 92);   // 4 + 38 + 48 + 2
    EXPECT_EQ(l.FilterWidth, 631); // 153 + 123 + 92 + 72 + 72 + 110 + 9
    EXPECT_EQ(l.CellWidths, (std::array<int, 6>{153, 123, 92, 72, 72, 110}));
    // 92 + 631 + 4; the clear button follows at 727 + 75 + 4 = 806.
    EXPECT_EQ(l.ApplyLeft, 727);
    EXPECT_EQ(l.ClearLeft, 806);
    EXPECT_EQ(l.RefreshLeft, 1004);     // 1148 - 140 - 4
    EXPECT_EQ(l.RefreshTimeLeft, 940);  // 1004 - 16 - 48
}

TEST_F(DemandGridTest, IconsFromTheFlagByte)
{
    // The cases show the bits: 1 own, 2 new, 4 cross, 8 edit, 16 exposure. So 21 = 16 + 4 + 1
    // gives the exposure icon and the cross for own rows, while 12 = 8 + 4 lacks bit 1 and gets
    // the other cross. Exposure and "new" share the left edge, the cross stands 16 pixels from the
    // right edge and the edit icon another 16 before it.
    struct TCase {
        quint8 Flags;
        QList<TDemandIconPlace> Icons;
    } cases[] = {
        {0, {}},
        {1, {}},  // own and nothing else
        {3, {{DemandIcon::New, 200, 41}}},
        {21, {{DemandIcon::Expo, 200, 41}, {DemandIcon::OwnCross, 284, 41}}},
        {12, {{DemandIcon::Edit, 268, 41}, {DemandIcon::OtherCross, 284, 41}}},
        {18, {{DemandIcon::Expo, 200, 41}}},  // exposure hides "new"
        {31, {{DemandIcon::Expo, 200, 41}, {DemandIcon::Edit, 268, 41}, {DemandIcon::OwnCross, 284, 41}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Flags));
        const TDemandCellPaint p = Paint(1, 3, QString(), c.Flags);
        EXPECT_EQ(p.Icons, c.Icons);
        EXPECT_TRUE(p.Text.isEmpty());
    }
    // Only in the icon column of a data row.
    EXPECT_TRUE(Paint(2, 3, U("x"), 31).Icons.isEmpty());
    EXPECT_TRUE(Paint(1, 0, U("Пр."), 31).Icons.isEmpty());
}

TEST_F(DemandGridTest, FocusRectOnlyAroundIcons)
{
    // Filled in by hand because Paint does not set Focused. Flag 4 produces an icon to frame; flag
    // 1 alone produces none, so the focused cell stays without a frame.
    TDemandCellInput in;
    in.Column = 1;
    in.Row = 2;
    in.Rect = QRect(0, 0, 48, 18);
    in.Focused = true;
    in.Flags = 4;
    EXPECT_TRUE(DemandCellPaint(in, FakeWidth).FocusRect);
    in.Flags = 1;
    EXPECT_FALSE(DemandCellPaint(in, FakeWidth).FocusRect);
}

TEST_F(DemandGridTest, OwnRowsInYellowOthersInWhiteFixedCellsInNavy)
{
    const TDemandCellPaint own = Paint(2, 1, U("Рапс"), 1);
    EXPECT_EQ(own.TextColor, QColor(255, 255, 0));
    EXPECT_FALSE(own.Bold);
    EXPECT_EQ(own.Fill, TDemandCellFill::Normal);
    // Every bit except "own" is set and the text is still white: bit 1 alone decides between the
    // two colours.
    EXPECT_EQ(Paint(10, 1, U("BYN"), 2 + 4 + 8 + 16).TextColor, QColor(255, 255, 255));

    // The row is an own one, but the number column is a fixed cell, and that takes precedence over
    // the yellow.
    const TDemandCellPaint number = Paint(0, 1, U("21"), 1);
    EXPECT_EQ(number.TextColor, QColor(0, 0, 128));
    EXPECT_TRUE(number.Bold);
    EXPECT_EQ(number.Fill, TDemandCellFill::Fixed);
    const TDemandCellPaint header = Paint(5, 0, U("Марка"));
    EXPECT_EQ(header.TextColor, QColor(0, 0, 128));
    EXPECT_TRUE(header.Bold);
    EXPECT_EQ(header.Fill, TDemandCellFill::Fixed);
    EXPECT_EQ(DemandGridColor(), QColor(128, 128, 128));
}

TEST_F(DemandGridTest, TextPlaces)
{
    // X follows from 6 pixels per character. "1 890,50" has 8 characters, 48 pixels, so
    // right-aligned it starts at 300 - 48 - 2 = 250. "BYN" is 18 wide and centred: 300 - 18 - (100
    // - 18) / 2 = 241. With no decimals 1890,5 rounds up to 1 891, and text that is no number is
    // shown as zero in an amount column.
    struct TCase {
        int Column, Row;
        const char* Text;
        const char* Currency;
        const char* Shown;
        int X;
    } cases[] = {
        {2, 1, " Рапс ", "", "Рапс", 202},           // left, blanks trimmed
        {5, 1, "ТС2", "", "ТС2", 202},
        {6, 1, "3 т", "", "3 т", 280},              // right: 300 - 18 - 2
        {8, 1, "20", "", "20", 244},                // centred: 300 - 12 - (100 - 12) / 2
        {10, 1, "BYN", "", "BYN", 241},             // 300 - 18 - 41
        {11, 1, "10:15:30", "", "10:15:30", 226},   // 300 - 48 - 26
        {0, 1, "21", "", "21", 282},                // bold, 4 from the right
        {0, 0, "№", "", "№", 291},                  // header, 2 from the right
        {5, 0, "Марка", "", "Марка", 233},           // header centred: 300 - 35 - 32
        {9, 0, "Стоимость", "", "Стоимость", 219},   // captions are not amounts
        {7, 1, "1890,5", "BYN", "1 890,50", 250},   // the currency's mask
        {9, 1, "28357,5", "XAU", "28 357,500", 238},
        {7, 1, "1890,5", "шт", "1 891", 268},
        {9, 1, "...", "BYN", "...", 280},           // no cost: drawn unchanged, right-aligned
        {7, 1, "", "", "0,00", 274},                // the blank row: two decimals
        {9, 1, "abc", "USD", "0,00", 274},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const TDemandCellPaint p = Paint(c.Column, c.Row, U(c.Text), 0, U(c.Currency));
        EXPECT_EQ(p.Text, U(c.Shown));
        EXPECT_EQ(p.TextX, c.X);
        // The text stays at the top of the cell for every alignment.
        EXPECT_EQ(p.TextY, 40);
    }
}

TEST_F(DemandGridTest, SortArrowOnlyInTheSortedHeaderCell)
{
    // The sort order carries two things: its absolute value is the column, its sign the direction.
    // The arrow stands 10 pixels from the right edge and 5 below the top.
    const TDemandCellPaint asc = Paint(7, 0, U("Цена без НДС"), 0, QString(), 7);
    EXPECT_EQ(asc.SortArrow, 1);
    EXPECT_EQ(asc.SortArrowX, 290);
    EXPECT_EQ(asc.SortArrowY, 45);
    EXPECT_EQ(Paint(7, 0, U("Цена без НДС"), 0, QString(), -7).SortArrow, -1);
    EXPECT_EQ(Paint(11, 0, U("Время"), 0, QString(), -11).SortArrow, -1);
    EXPECT_EQ(Paint(9, 0, U("Стоимость"), 0, QString(), 7).SortArrow, 0);
    EXPECT_EQ(Paint(7, 2, U("1"), 0, QString(), 7).SortArrow, 0);  // header only
    // Column 0 equals a sort order of 0, so comparing the numbers alone would draw an arrow here.
    EXPECT_EQ(Paint(0, 0, U("№"), 0, QString(), 0).SortArrow, 0);  // no sort order, no arrow
}

TEST_F(DemandGridTest, HintRule)
{
    // Hint has three outcomes: nullopt leaves the current hint as it is, an empty text removes it,
    // and any other text is shown. Amounts in another currency are multiplied by its rate: 100 USD
    // at 3.215 is 321,50 BYN.
    struct TStep {
        const char* Name;
        int Row, Column;
        const char* Text;
        int TextWidth, ColumnWidth;
        const char* Currency;
        std::optional<QString> Hint;
    } steps[] = {
        {"cut off", 1, 2, "Сахар <b>белый</b>", 80, 60, "BYN", U("Сахар <b>белый</b>")},
        {"the same cell again keeps the hint", 1, 2, "Сахар <b>белый</b>", 80, 60, "BYN", std::nullopt},
        {"fits", 1, 3, "ГОСТ", 30, 123, "BYN", QString()},
        {"price in the first currency that fits", 2, 7, "1890,5", 40, 110, "BYN", QString()},
        {"price in the first currency cut off", 3, 7, "123456789012,5", 120, 110, "BYN", U("123456789012,5")},
        {"price in another currency", 4, 7, "100", 20, 110, "USD", U("= 321,50 BYN")},
        {"cost converted and grouped", 5, 9, "1234567,891", 70, 120, "USD", U("= 3 969 135,77 BYN")},
        {"no cost", 6, 9, "...", 18, 120, "USD", QString()},
        {"a currency without a rate", 7, 7, "100", 20, 110, "XAU", QString()},
        {"a currency not in the table", 8, 7, "100", 200, 110, "EUR", QString()},
        {"back to the first cell", 1, 2, "Сахар <b>белый</b>", 80, 60, "BYN", U("Сахар <b>белый</b>")},
        {"the header row follows the same rule", 0, 9, "Стоимость (с уч. НДС)", 150, 120, "Валюта", QString()},
    };
    // One state serves all steps, so they depend on their order: the second is skipped because the
    // cell has not changed, and the first cell gets its hint again only after the pointer has been
    // elsewhere.
    TGridHintState state;
    // No real cell is at -1, -1, so the first call is treated as a move to a new cell.
    EXPECT_EQ(state.Row, -1);
    EXPECT_EQ(state.Column, -1);
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.Name);
        const std::optional<QString> hint =
            GridCellHint(state, {s.Row, s.Column, U(s.Text), s.TextWidth, s.ColumnWidth, U(s.Currency)},
                         FirstDealsSumCurrency());
        EXPECT_EQ(hint, s.Hint);
        // The position is remembered for every outcome, including an empty hint.
        EXPECT_EQ(state.Row, s.Row);
        EXPECT_EQ(state.Column, s.Column);
    }
}

TEST_F(DemandGridTest, NoCurrencyTableNoConvertedHint)
{
    // Without a first currency there is nothing to convert into, so only the cut-off rule is left:
    // 20 of 110 pixels gives no hint, 130 of 120 shows the text itself. With a table, the cut-off
    // EUR amount in the previous test got an empty hint instead.
    Currencies.clear();
    EXPECT_EQ(FirstDealsSumCurrency(), QString());
    TGridHintState state;
    EXPECT_EQ(GridCellHint(state, {1, 7, U("100"), 20, 110, U("USD")}, FirstDealsSumCurrency()), QString());
    EXPECT_EQ(GridCellHint(state, {1, 9, U("100500"), 130, 120, U("USD")}, FirstDealsSumCurrency()), U("100500"));
}

// The second argument alone switches withdraw and correct on. The two buying buttons need the
// first to be true and the second false, so both pairs are never enabled together.
TEST_F(DemandGridTest, ButtonStates)
{
    // Withdraw, correct, buy, buy demand.
    EXPECT_EQ(DemandButtonStates(true, true), (TDemandButtonStates{true, true, false, false}));
    EXPECT_EQ(DemandButtonStates(true, false), (TDemandButtonStates{false, false, true, true}));
    EXPECT_EQ(DemandButtonStates(false, true), (TDemandButtonStates{true, true, false, false}));
    EXPECT_EQ(DemandButtonStates(false, false), (TDemandButtonStates{false, false, false, false}));
}

} // namespace
