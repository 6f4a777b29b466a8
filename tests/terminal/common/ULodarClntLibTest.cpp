/*
 * Checks the client's money arithmetic and the Russian sentences built for payment, delivery
 * period and delivery place. Fixed-point amounts are whole numbers of ten-thousandths, so 12.345
 * is 123450, while the conversion and cost functions take and return doubles. Each test walks a
 * table of inputs and results, and the fixture fills the global currency list that the money
 * functions look names up in. Failure has a different form by function: an empty optional, -1 for
 * a cost, false for a digit check, an empty string for a text. Tests that fill other global lists
 * or set the clock rely on TearDown to undo it.
 */
#include "terminal/common/ULodarClntLib.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// As an amount with four decimal places this is 922337203685477.5807, so doubles from about
// 9.22e14 up no longer fit.
constexpr qint64 MaxFixed = std::numeric_limits<qint64>::max();
constexpr qint64 MinFixed = std::numeric_limits<qint64>::min();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The code is the first three letters in upper case, so "руб" gets the code "РУБ". The tests look
// it up by the spelling given as the name.
TCurrency Currency(const char* name, int precision, double rate)
{
    TCurrency c;
    c.Code = QString::fromUtf8(name).left(3).toUpper();
    c.Name = QString::fromUtf8(name);
    c.Precision = precision;
    c.Rate = rate;
    return c;
}

// The flag bits differ by side: 0x01 and 0x02 belong to the sale side, 0x08 to the buy side, and
// 0x0A is 0x02 with 0x08, a place for both.
TUslPostCondition Condition(const char* name, quint8 needPlace)
{
    TUslPostCondition c;
    c.SetName(QString::fromUtf8(name));
    c.SetNeedPlace(needPlace);
    return c;
}

// The lists are globals shared by all tests in the program, so they are filled anew before each
// test and emptied after it.
class ULodarClntLibTest : public testing::Test {
protected:
    void SetUp() override
    {
        // P5 and PM1 lie outside the supported 0 to 4 places on purpose, one above and one below.
        // The rates 2 and 1.5 make conversions easy to follow and let "шт" land on exact halves.
        Currencies = {Currency("руб", 2, 1), Currency("USD", 2, 2), Currency("шт", 0, 1.5), Currency("P1", 1, 1),
                      Currency("P3", 3, 1),  Currency("P4", 4, 1),  Currency("P5", 5, 1),  Currency("PM1", -1, 1)};
    }
    void TearDown() override
    {
        Currencies.clear();
        UslPostConditions.clear();
        UslPostPlaces.clear();
        // An empty source takes away the fixed date that the delivery period test sets, so it does
        // not reach later tests.
        SetClockSource({});
    }
};

} // namespace

// --- Money ----------------------------------------------------------------------------------

TEST_F(ULodarClntLibTest, RoundToDigitsHalfUpForBothSigns)
{
    // The exponent e names the last decimal place kept, so the step is 10^(4+e) units: 100 for -2,
    // 10000 for 0. Ties go towards plus infinity, which is why 25000 gives 30000 but -25000 gives
    // -20000. At the upper limit, which ends in 5807, step 100 rounds down to 5800 and fits, while
    // step 10 would need 5810 and gives no value.
    const struct {
        int e;
        qint64 v;
        std::optional<qint64> result;
    } cases[] = {
        {-2, 123450, 123500},  // 12.345 -> 12.35
        {-2, 123440, 123400},  // 12.344 -> 12.34
        {-2, -120, -100},      // -0.012 -> -0.01
        {-2, -270, -300},      // -0.027 -> -0.03
        {-2, -150, -100},      // -0.015 -> -0.01: ties go up
        {-2, 150, 200},
        {-1, 12345, 12000},
        {-3, 12345, 12350},
        {-4, 12345, 12345},
        {0, 25000, 30000},
        {0, -25000, -20000},
        {-6, 12345, 12345},  // taken into -4..0
        {3, 12345, 10000},
        {-4, MaxFixed, MaxFixed},
        {-2, MaxFixed, 9223372036854775800},
        {-3, MaxFixed, std::nullopt},  // would round up past the largest amount
        {0, MaxFixed, std::nullopt},
        {-2, MinFixed, -9223372036854775800},
        {0, MinFixed, std::nullopt},
    };
    // The exponent is passed as qint8, and values outside -4..0 are pulled to the nearer end: -6
    // acts as -4 and 3 acts as 0.
    for (const auto& c : cases)
        EXPECT_EQ(RoundToDigits(qint8(c.e), c.v), c.result) << c.e << " " << c.v;
}

TEST_F(ULodarClntLibTest, RoundByCurrencyUsesThePrecision)
{
    // Precision 0 follows another tie rule than the other precisions. For "шт" 2.5 goes to 2 and
    // 3.5 to 4, the even neighbour, while "P1" takes 1.25 up to 1.3. Only an exact half is a tie:
    // 25001 already goes up to 30000. RoundToDigits with exponent 0 would turn 25000 into 30000,
    // so the two functions cannot replace each other for whole units.
    const struct {
        const char* currency;
        qint64 v;
        std::optional<qint64> result;
    } cases[] = {
        {"руб", 123450, 123500},
        {"руб", -150, -100},
        {"unknown", 123450, 123500},  // two places without a match
        {"шт", 25000, 20000},         // whole units: ties to even
        {"шт", 35000, 40000},
        {"шт", -25000, -20000},
        {"шт", -35000, -40000},
        {"шт", 25001, 30000},
        {"шт", -24999, -20000},
        {"P1", 12500, 13000},
        {"P3", 12345, 12350},
        {"P5", 12345, 12345},  // above four places: four
        {"PM1", 25000, 20000},  // below zero: whole units
        {"шт", MaxFixed, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundByCurrency(QString::fromUtf8(c.currency), c.v), c.result) << c.currency << " " << c.v;
}

TEST_F(ULodarClntLibTest, PrecisionAndMasks)
{
    // The mask has as many zeros after the point as the precision once it is held to 0..4, and no
    // point at all for whole units. An unknown name gets two places.
    const struct {
        const char* currency;
        int precision;
        const char* mask;
    } cases[] = {
        {"шт", 0, "### ### ### ### ### ##0"},
        {"P1", 1, "### ### ### ### ### ##0.0"},
        {"руб", 2, "### ### ### ### ### ##0.00"},
        {"P3", 3, "### ### ### ### ### ##0.000"},
        {"P4", 4, "### ### ### ### ### ##0.0000"},
        {"P5", 4, "### ### ### ### ### ##0.0000"},
        {"PM1", 0, "### ### ### ### ### ##0"},
        {"unknown", 2, "### ### ### ### ### ##0.00"},
    };
    for (const auto& c : cases) {
        const QString currency = QString::fromUtf8(c.currency);
        EXPECT_EQ(GetCurrencyPrecision(currency), c.precision) << c.currency;
        EXPECT_EQ(GetCurrencyFormat(currency), QString::fromLatin1(c.mask)) << c.currency;
    }
    // The first entry of a name wins.
    Currencies.append(Currency("руб", 4, 3));
    // The entry just appended has precision 4; the answer stays 2 because the earlier "руб" is
    // found first.
    EXPECT_EQ(GetCurrencyPrecision(QStringLiteral("руб")), 2);

    TFormatSettings dot;
    // -1234.5678 is first rounded to -1234.57 and then formatted. The mask has more digit groups
    // than the number needs, so the result is trimmed before the comparison.
    EXPECT_EQ(FormatCurr(GetCurrencyFormat(QStringLiteral("руб")), *RoundByCurrency(QStringLiteral("руб"), -12345678), dot)
                  .trimmed(),
              QStringLiteral("-1 234.57"));

    // With an empty list the same default of two places applies as for an unknown name.
    Currencies.clear();
    EXPECT_EQ(GetCurrencyPrecision(QStringLiteral("руб")), 2);
}

TEST_F(ULodarClntLibTest, ConvertByRate)
{
    // The product is rounded to the currency's own precision. An unknown currency gives 0, whereas
    // a product too large for a fixed-point amount, or NaN, gives no value, so callers have to
    // tell the two apart. For 1.66667 x 1.5 = 2.500005 the result is 3: cutting the product to
    // four places first would make it 2.5000, a tie that goes to 2.
    const struct {
        const char* currency;
        double x;
        std::optional<double> result;
    } cases[] = {
        {"USD", 1.005, 2.01},
        {"USD", 12.3456, 24.69},
        {"USD", -0.00625, -0.01},  // -0.0125 ties up
        {"unknown", 1234.5, 0},
        {"unknown", -7, 0},
        {"шт", 3, 4},  // 4.5: ties to even
        {"шт", 5, 8},  // 7.5
        {"шт", 1.66667, 3},  // 2.500005 is no tie
        {"USD", 1e15, std::nullopt},
        {"шт", 1e15, std::nullopt},
        {"USD", NaN, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertByRate(QString::fromUtf8(c.currency), c.x), c.result) << c.currency << " " << c.x;
}

TEST_F(ULodarClntLibTest, StrToConvertedAmount)
{
    // Spaces are dropped before reading, so "1 234.50" is 1234.5 and at rate 2 becomes 2469. Only
    // positive amounts are converted, which leaves -5 as it is. Text that is no number gives 0,
    // but "1e20" is a number whose conversion does not fit and so gives no value.
    const struct {
        const char* text;
        std::optional<double> result;
    } cases[] = {
        {"1 234.50", 2469},
        {" 1 234 ", 2468},
        {"0.005", 0.01},
        {"-5", -5},  // not converted
        {"0", 0},
        {"abc", 0},
        {"1 234,50", 0},  // the exchange's decimal point only
        {"", 0},
        {"1e20", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToConvertedAmount(QString::fromUtf8(c.text), QStringLiteral("USD")), c.result) << c.text;
}

TEST_F(ULodarClntLibTest, CostWithVAT)
{
    // Price times quantity is rounded first, the VAT is taken from that rounded sum and rounded
    // too, and then both are added. For "P3" 3.0015 becomes 3.002, its 10% of 0.3002 becomes
    // 0.300, and the cost is 3.302. A rate of zero or below adds nothing. With 9e14 and 20% the
    // VAT is 1.8e14 and both parts fit, but their sum of 1.08e15 does not, so the result is -1.
    const struct {
        const char* currency;
        double price, quantity, vat;
        double cost;
    } cases[] = {
        {"руб", 10.005, 1, 20, 12.01},  // 10.01 + 2.00
        {"руб", 10.005, 1, 0, 10.01},
        {"руб", 10.005, 1, -5, 10.01},
        {"руб", 2.5, 3, 18, 8.85},  // 7.50 + 1.35
        {"unknown", 10.005, 1, 20, 12.01},
        {"шт", 2.5, 1, 0, 2},
        {"шт", 10, 3, 18, 35},  // 30 + 5.4 rounded
        {"P3", 1.0005, 3, 10, 3.302},  // 3.002 (3.0015 up) + 0.300
        {"руб", 1e15, 1e4, 20, -1},
        {"руб", 9e14, 1, 20, -1},  // each part fits, the cost does not
        {"руб", NaN, 1, 20, -1},
        {"руб", 10, std::numeric_limits<double>::infinity(), 20, -1},
    };
    // The costs are decimal fractions held in doubles, so the comparison allows the last few bits
    // to differ.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CalcCostWithVAT(QString::fromUtf8(c.currency), c.price, c.quantity, c.vat), c.cost)
            << c.currency << " " << c.price << " x " << c.quantity << " vat " << c.vat;
}

TEST_F(ULodarClntLibTest, FitsDigits)
{
    // The number is rounded to a whole one before its characters are counted, and a minus sign
    // takes one of them: -99 needs 3. -0.4 rounds to zero and needs no sign, so it fits in 1. 9.5
    // goes to the even 10 and needs 2. The 64-bit limit, about 9.22e18, holds as well, so 9.3e18
    // fails even with 20 places allowed.
    const struct {
        int max;
        double x;
        bool fits;
    } cases[] = {
        {13, 9999999999999.4, true},
        {13, 9999999999999.5, false},  // rounds to fourteen digits
        {3, -99, true},
        {2, -99, false},
        {1, 2.5, true},  // ties to even: 2
        {1, 9.5, false},
        {1, -0.4, true},
        {19, 9.2e18, true},
        {20, 9.3e18, false},  // beyond 64 bits
        {15, 1e30, false},
        {15, NaN, false},
        {15, std::numeric_limits<double>::infinity(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitsDigits(quint8(c.max), c.x), c.fits) << c.max << " " << c.x;
}

// --- Terms texts ----------------------------------------------------------------------------

TEST_F(ULodarClntLibTest, PaymentTermsText)
{
    // Type 0 joins a prepayment part and a remainder part, the second share being 100 minus the
    // first, as in 12.5% and 87.5%. Each part with a share above zero needs its day count, or the
    // whole text is empty. Type 8 accepts only 100% with prepayment days, and its wording ignores
    // the batch flag and the remainder days. In batch texts the day word follows the number:
    // "день" for 1, "дня" for 3 and 4, "дней" for 5 and also for 21.
    const struct {
        int type;
        bool batch;
        int prepayDays;
        double percent;
        int remainDays;
        const char* text;
    } cases[] = {
        {0, false, 5, 30, 10,
         "Предоплата 30% в течение 5 банковских дней с момента регистрации договора на бирже и 70% в течение 10 "
         "банковских дней по факту поставки"},
        {0, false, 5, 12.5, 10,
         "Предоплата 12.5% в течение 5 банковских дней с момента регистрации договора на бирже и 87.5% в течение 10 "
         "банковских дней по факту поставки"},
        {0, false, 1, 100, 0,
         "Предоплата 100% в течение 1 банковских дней с момента регистрации договора на бирже"},
        {0, false, 0, 0, 10, "Оплата в течение 10 банковских дней по факту поставки"},
        {0, true, 1, 30, 10,
         "Предоплата 30% за согласованную партию товара за 1 банковский день до начала поставки и 70% в течение 10 "
         "банковских дней по факту поставки согласно дополнительной информации"},
        {0, true, 3, 100, 0,
         "Предоплата 100% за согласованную партию товара за 3 банковских дня до начала поставки согласно "
         "дополнительной информации"},
        {0, true, 4, 100, 0,
         "Предоплата 100% за согласованную партию товара за 4 банковских дня до начала поставки согласно "
         "дополнительной информации"},
        {0, true, 5, 100, 0,
         "Предоплата 100% за согласованную партию товара за 5 банковских дней до начала поставки согласно "
         "дополнительной информации"},
        {0, true, 21, 100, 0,
         "Предоплата 100% за согласованную партию товара за 21 банковских дней до начала поставки согласно "
         "дополнительной информации"},
        {0, true, 0, 0, 2,
         "Оплата за согласованную партию товара в течение 2 банковских дней по факту поставки согласно "
         "дополнительной информации"},
        {8, false, 5, 100, 0,
         "Оплата 100% на счет биржи в течение 5 банковских дней с момента регистрации договора на бирже, при условии "
         "получения уведомления о готовности товара к отгрузке"},
        {8, true, 2, 100, 7,
         "Оплата 100% на счет биржи в течение 2 банковских дней с момента регистрации договора на бирже, при условии "
         "получения уведомления о готовности товара к отгрузке"},
        {0, false, 0, 30, 10, ""},  // prepayment without days
        {0, true, 0, 30, 10, ""},
        {0, false, 5, 30, 0, ""},  // a remainder without days
        {0, false, 0, 0, 0, ""},
        {0, false, 5, -1, 10, ""},
        {0, false, 5, 100.5, 10, ""},
        {0, false, 5, NaN, 10, ""},
        {8, false, 5, 50, 10, ""},
        {8, false, 0, 100, 0, ""},
        {3, false, 5, 30, 10, ""},
        {3, false, 0, 0, 10, ""},
        {3, true, 5, 100, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaymentTermsText(c.type, c.batch, c.prepayDays, c.percent, c.remainDays), QString::fromUtf8(c.text))
            << c.type << " " << c.batch << " " << c.prepayDays << " " << c.percent << " " << c.remainDays;
}

TEST_F(ULodarClntLibTest, DeliveryPeriodText)
{
    // The clock stands at 9:30 on 5 March 2024, so what counts as yesterday or today does not
    // depend on the day the test runs.
    SetClockSource([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
    // A TDateTime counts days, with the time as the fraction. Adding 365 gives 5 March 2025, since
    // 29 February 2024 is already past.
    const TDateTime today = EncodeDate(2024, 3, 5);
    const char* untilToday =
        "Всего объема - до 05.03.2024 с учетом графика поставки, указанного в дополнительной информации";
    // Values 1 to 3 of "from" choose the event the days run from and need a day count above zero.
    // Value 4 uses the end date instead and ignores the days, and other values give an empty text.
    // The end date is compared by day: today at midnight passes although the clock is already at
    // 9:30, and today + 0.75, which is 18:00, prints the same date.
    const struct {
        int days, from;
        TDateTime endDate;
        const char* text;
    } cases[] = {
        {10, 1, 0, "В течение 10 календарных дней с момента регистрации договора на бирже"},
        {1, 2, 0, "В течение 1 календарных дней с момента поступления предоплаты"},
        {30, 3, 0,
         "В течение 30 календарных дней с момента размещения в Персональном разделе продавца уведомления о "
         "поступлении оплаты на счет биржи согласно условиям биржевой сделки"},
        {0, 1, 0, ""},
        {-1, 2, 0, ""},
        {10, 0, today, ""},
        {10, 5, today, ""},
        {10, 4, today - 1, ""},  // yesterday
        {10, 4, today, untilToday},
        {0, 4, today + 0.75, untilToday},  // the day count plays no part
        {0, 4, today + 365,
         "Всего объема - до 05.03.2025 с учетом графика поставки, указанного в дополнительной информации"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeliveryPeriodText(c.days, c.from, c.endDate), QString::fromUtf8(c.text))
            << c.days << " " << c.from << " " << c.endDate;
}

TEST_F(ULodarClntLibTest, DeliveryConditionText)
{
    // The order matters, as the cases below address these entries by index. Side 1 is the buy side
    // and side 2 the sale side.
    UslPostConditions = {Condition("Франко-склад", 0x01),  // sale: optional
                         Condition("Самовывоз", 0x08),     // buy: required
                         Condition("FCA", 0x0A),           // both required
                         Condition("EXW", 0x00)};
    // The place is added only if the condition's flags have a bit for the given side, so one entry
    // can read differently for buyer and seller. Side 3 matches no bit and leaves the bare name,
    // while an index of -1 or 4, outside the four entries, gives an empty text.
    const struct {
        int side, index;
        const char* place;
        const char* text;
    } cases[] = {
        {2, 0, " Минск ", "Франко-склад Минск"},
        {1, 0, "Минск", "Франко-склад"},
        {1, 1, "Гомель", "Самовывоз Гомель"},
        {2, 1, "Гомель", "Самовывоз"},
        {1, 2, "Брест", "FCA Брест"},
        {2, 2, "Брест", "FCA Брест"},
        {2, 3, "Минск", "EXW"},
        {3, 2, "Минск", "FCA"},
        {2, 0, "", "Франко-склад"},
        {2, 0, "  ", "Франко-склад "},  // a blank place is not empty; it is trimmed after the test
        {2, -1, "Минск", ""},
        {2, 4, "Минск", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeliveryConditionText(c.side, c.index, QString::fromUtf8(c.place)), QString::fromUtf8(c.text))
            << c.side << " " << c.index << " " << c.place;
}

TEST_F(ULodarClntLibTest, IsFitPlaceNeedsTheFramingCommas)
{
    // The results are those of a search for the id with a comma on both sides. In ",3,12," this
    // finds ",12," but not ",1,", so an id never matches part of a longer one. Without the outer
    // commas neither "3" nor "12" is found, so whoever fills the list has to supply them. An empty
    // id matches nothing in either form.
    TUslPostPlaces framed;
    framed.SetIdUslPostList(QStringLiteral(",3,12,"));
    TUslPostPlaces bare;
    bare.SetIdUslPostList(QStringLiteral("3,12"));
    const struct {
        const char* id;
        bool framed, bare;
    } cases[] = {
        {"3", true, false}, {"12", true, false}, {"1", false, false}, {"2", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(framed.IsFitPlace(QString::fromLatin1(c.id)), c.framed) << c.id;
        EXPECT_EQ(bare.IsFitPlace(QString::fromLatin1(c.id)), c.bare) << c.id;
    }
}
