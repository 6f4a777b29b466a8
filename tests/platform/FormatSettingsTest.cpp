/*
 * Checks how numbers, currency amounts, dates and times are written and read under explicit format
 * settings, and how the clock behind Now and Date can be replaced. Settings are built from a
 * locale or by hand and passed to each formatting call, so results don't hang on the machine's own
 * locale. Most tests walk a table of inputs; the parsing tables preset the output to an unlikely
 * value to show that a failed parse leaves it alone. Dates are doubles counting days, with the
 * time as a fraction. The clock source is shared state, which the fixture clears after each of its
 * tests.
 */
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

// The settings the terminal uses with the exchange, built on whatever locale the user has.
TFormatSettings ExchangeWay(const char* localeName)
{
    // Month and day names and the long date format stay as the locale gives them; the fields set
    // below are the ones made independent of it.
    TFormatSettings fs = FormatSettingsFromLocale(QLocale(QString::fromLatin1(localeName)));
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ThousandSeparator = QLatin1Char(' ');
    fs.DateSeparator = QLatin1Char('.');
    fs.TimeSeparator = QLatin1Char(':');
    // "/" in a picture stands for DateSeparator, so with "." set above, this prints 05.03.2024.
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    fs.ShortTimeFormat = QStringLiteral("hh:nn:ss");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return fs;
}

const TFormatSettings Dot = ExchangeWay("ru_RU");

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0)
{
    return EncodeDate(y, m, d) + EncodeTime(h, n, s, ms);
}

class ClockTest : public testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, so a fixed clock can't leak into later
    // tests.
    void TearDown() override { SetClockSource({}); }
    static void SetToday(int y, int m, int d)
    {
        SetClockSource([=] { return QDateTime(QDate(y, m, d), QTime(9, 30)); });
    }
};

using StrToDateTest = ClockTest;

} // namespace

// --- Locale ---------------------------------------------------------------------------------

TEST(FormatSettingsFromLocaleTest, RussianLocaleInTheSystemsLetters)
{
    const TFormatSettings fs = FormatSettingsFromLocale(QLocale(QStringLiteral("ru_RU")));
    EXPECT_EQ(fs.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(fs.ThousandSeparator, QLatin1Char(' '));  // Qt has U+00A0 here
    EXPECT_EQ(fs.DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(fs.TimeSeparator, QLatin1Char(':'));
    EXPECT_EQ(fs.ShortDateFormat, QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(fs.ShortTimeFormat, QStringLiteral("hh:nn"));
    EXPECT_EQ(fs.LongTimeFormat, QStringLiteral("hh:nn:ss"));

    const TDateTime v = At(2024, 3, 5, 10, 7, 9);
    EXPECT_EQ(FloatToStr(1234.5, fs), QStringLiteral("1234,5"));
    EXPECT_EQ(DateTimeToStr(v, fs), QStringLiteral("05.03.2024 10:07:09"));
    EXPECT_EQ(FormatDateTime(fs.LongDateFormat, v, fs), QStringLiteral("вторник, 5 марта 2024 г."));
    // Currency amounts are integers in ten-thousandths, so 12345000 is 1234.5. The blanks that
    // unused places of the mask leave in front are trimmed off.
    EXPECT_EQ(FormatCurr(QStringLiteral("### ##0.00"), 12345000, fs).trimmed(), QStringLiteral("1 234,50"));
}

TEST(FormatSettingsFromLocaleTest, GermanAmericanAndFrenchLocales)
{
    const TFormatSettings de = FormatSettingsFromLocale(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(de.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(de.ThousandSeparator, QLatin1Char('.'));
    EXPECT_EQ(de.DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(de.ShortDateFormat, QStringLiteral("dd/mm/yy"));
    EXPECT_EQ(de.LongTimeFormat, QStringLiteral("hh:nn:ss"));
    EXPECT_EQ(FormatDateTime(de.LongDateFormat, At(2024, 3, 5), de), QStringLiteral("Dienstag, 5. März 2024"));

    const TFormatSettings us = FormatSettingsFromLocale(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(us.DateSeparator, QLatin1Char('/'));
    EXPECT_EQ(us.ShortDateFormat, QStringLiteral("m/d/yy"));
    EXPECT_EQ(us.ShortTimeFormat, QStringLiteral("h:nn ampm"));
    EXPECT_EQ(FormatDateTime(us.ShortTimeFormat, At(2024, 3, 5, 15, 7), us), QStringLiteral("3:07 PM"));
    TDateTime parsed = 0;
    // The order comes from ShortDateFormat "m/d/yy", so 3/5 is 5 March here. A four-digit year is
    // read although the format writes two.
    ASSERT_TRUE(TryStrToDate(QStringLiteral("3/5/2024"), parsed, us));
    EXPECT_EQ(parsed, EncodeDate(2024, 3, 5));

    const TFormatSettings fr = FormatSettingsFromLocale(QLocale(QStringLiteral("fr_FR")));
    EXPECT_EQ(fr.ThousandSeparator, QLatin1Char(' '));  // Qt has U+202F here
    EXPECT_EQ(fr.DecimalSeparator, QLatin1Char(','));
}

TEST(FormatSettingsFromLocaleTest, ExchangeSettingsWriteAndReadAlikeWhateverTheLocale)
{
    for (const char* name : {"ru_RU", "de_DE", "en_US"}) {
        SCOPED_TRACE(name);
        const TFormatSettings fs = ExchangeWay(name);
        EXPECT_EQ(FloatToStr(1234.5, fs), QStringLiteral("1234.5"));
        EXPECT_EQ(StrToFloat(QStringLiteral("1234.5"), fs), 1234.5);
        TDateTime v = 0;
        ASSERT_TRUE(TryStrToDateTime(QStringLiteral("05.03.2024 10:07:09"), v, fs));
        int y, m, d, h, n, s, ms;
        DecodeDate(v, y, m, d);
        DecodeTime(v, h, n, s, ms);
        // The time is a binary fraction of a day and may fall slightly beside the exact second.
        // Comparing down to the millisecond catches decoding that truncates to 10:07:08.999
        // instead of rounding.
        EXPECT_EQ(QList<int>({y, m, d, h, n, s, ms}), QList<int>({2024, 3, 5, 10, 7, 9, 0}));
        EXPECT_EQ(DateTimeToStr(v, fs), QStringLiteral("05.03.2024 10:07:09"));
        EXPECT_EQ(DateToStr(v, fs), QStringLiteral("05.03.2024"));
        EXPECT_EQ(TimeToStr(v, fs), QStringLiteral("10:07:09"));
    }
}

// --- Numbers --------------------------------------------------------------------------------

TEST(FloatToStrTest, ShortestTextWithFifteenDigits)
{
    // Values are rounded to fifteen significant digits and trailing zeros dropped, which turns 0.1
    // + 0.2 into 0.3. The exponent form starts where the whole part needs a sixteenth digit
    // (999999999999999 is plain, 1e15 is not) and below 0.00001. Rounding precedes that choice:
    // 9999999999999999 becomes 1E16.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1234.5, "1234.5"},
        {100, "100"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {-2.5, "-2.5"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {-1.5e-7, "-1.5E-7"},
        {0.00001, "0.00001"},
        {0.0000099, "9.9E-6"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {9999999999999999.0, "1E16"},
        {123456789012345678.0, "1.23456789012346E17"},
        {12345.678901234567, "12345.6789012346"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value, Dot), QString::fromUtf8(c.text)) << c.text;

    TFormatSettings comma;
    comma.DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(FloatToStr(12.5, comma), QStringLiteral("12,5"));
    EXPECT_EQ(FloatToStr(2.5e-9, comma), QStringLiteral("2,5E-9"));
}

TEST(StrToFloatTest, ReadsStrictly)
{
    // Outer blanks, a leading plus and a missing digit on one side of the separator are accepted.
    // A number too small for a double reads as 0, whereas one too large, such as 1e400, is refused
    // in the list below.
    const struct {
        const char* text;
        double value;
    } accepted[] = {
        {"1234.5", 1234.5}, {" 1.5 ", 1.5}, {"-2", -2},     {"+3", 3},       {".5", 0.5},
        {"5.", 5},          {"1e3", 1000},  {"1E-2", 0.01}, {"-1.5e+2", -150}, {"1e-400", 0},
        {"007", 7},
    };
    for (const auto& c : accepted) {
        double v = -99;
        EXPECT_TRUE(TryStrToFloat(QString::fromLatin1(c.text), v, Dot)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // "1 234" fails although a blank is the thousand separator in these settings: grouping is for
    // writing and is not read back.
    for (const char* text : {"1 234", "1,5", "inf", "-INF", "nan", "NaN", "0x10", "", " ", "1e400", "-1e400", ".",
                             "-", "1e", "1e+", "e5", "1.2.3", "--1", "+-1", "1_000", "$10", "1.5x", "1. 5"}) {
        double v = -99;
        EXPECT_FALSE(TryStrToFloat(QString::fromLatin1(text), v, Dot)) << text;
        EXPECT_EQ(v, -99) << text;
    }

    // The settings decide the separator: "1,5" reads with a comma and "1.5" does not.
    TFormatSettings comma;
    comma.DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(StrToFloatDef(QStringLiteral("1,5"), 0, comma), 1.5);
    EXPECT_EQ(StrToFloatDef(QStringLiteral("1.5"), -1, comma), -1);
    EXPECT_EQ(StrToFloatDef(QStringLiteral("1,5"), -1, Dot), -1);
    // The three forms differ in how they report failure: Try returns false, Def returns the given
    // fallback, and the plain one throws.
    EXPECT_THROW(StrToFloat(QStringLiteral("abc"), Dot), EConvertError);
}

TEST(StrToIntTest, ChecksDigitsAndRange)
{
    // The rows step across both ends of the int range by one. The twenty-digit row is too large
    // even for 64 bits, so parsing into a qint64 and then comparing would not be enough without an
    // overflow check there.
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"42", true, 42},
        {" -7 ", true, -7},
        {"+0", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<int>::min()},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"$10", false, 0},
        {"1 000", false, 0},
    };
    for (const auto& c : cases) {
        int v = -99;
        EXPECT_EQ(TryStrToInt(QString::fromLatin1(c.text), v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
    }
    EXPECT_EQ(StrToIntDef(QStringLiteral("x"), 5), 5);

    // The same one-step check at the ends of the 64-bit range, where no wider built-in integer
    // type can be relied on to catch the overflow.
    qint64 big = 0;
    EXPECT_TRUE(TryStrToInt64(QStringLiteral("9223372036854775807"), big));
    EXPECT_EQ(big, std::numeric_limits<qint64>::max());
    EXPECT_TRUE(TryStrToInt64(QStringLiteral("-9223372036854775808"), big));
    EXPECT_EQ(big, std::numeric_limits<qint64>::min());
    EXPECT_FALSE(TryStrToInt64(QStringLiteral("9223372036854775808"), big));
    EXPECT_EQ(StrToInt64Def(QStringLiteral("-9223372036854775809"), 3), 3);
}

TEST(FormatCurrTest, CurrencyMasks)
{
    // This mask has six groups and five blanks. 1234 fills the last group and one place of the
    // group before it, so one blank falls between digits and four remain in front; a zero leaves
    // five. An unused "#" prints nothing.
    const QString whole = QStringLiteral("### ### ### ### ### ##0");
    const QString cents = QStringLiteral("### ### ### ### ### ##0.00");
    const QString one = QStringLiteral("### ### ### ### ### ##0.0");
    const QString four = QStringLiteral("### ### ### ### ### ##0.0000");
    // The blanks stay where they are written; the sign stands right before the first digit.
    EXPECT_EQ(FormatCurr(cents, 12345000, Dot), QStringLiteral("    1 234.50"));
    EXPECT_EQ(FormatCurr(cents, -12345000, Dot), QStringLiteral("    -1 234.50"));
    EXPECT_EQ(FormatCurr(cents, 0, Dot), QStringLiteral("     0.00"));

    // Rounding works on ten-thousandths: with two decimals 50 is 0.005 and goes up to 0.01, while
    // 49 goes down to 0.00. 99950 is 9.995 and carries to 10.00. The smallest qint64 has no
    // positive counterpart, so the sign can't be handled by simply negating the amount.
    const struct {
        const QString& mask;
        qint64 amount;
        const char* text;
    } cases[] = {
        {cents, 12345000, "1 234.50"},
        {cents, 1234567890123456789, "123 456 789 012 345.68"},
        {cents, std::numeric_limits<qint64>::max(), "922 337 203 685 477.58"},
        {cents, std::numeric_limits<qint64>::min(), "-922 337 203 685 477.58"},
        {cents, 50, "0.01"},       // half away from zero
        {cents, -50, "-0.01"},
        {cents, 49, "0.00"},
        {cents, -49, "0.00"},      // no sign on a zero
        {cents, 99950, "10.00"},   // the carry reaches the whole part
        {cents, -9999950, "-1 000.00"},
        {whole, 25000, "3"},
        {whole, -25000, "-3"},
        {whole, 24999, "2"},
        {whole, 9999990000, "999 999"},
        {one, 12345, "1.2"},
        {one, 19500, "2.0"},
        {four, 12345, "1.2345"},
        {four, -1, "-0.0001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCurr(c.mask, c.amount, Dot).trimmed(), QString::fromUtf8(c.text)) << c.text;

    TFormatSettings comma;
    comma.DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(FormatCurr(cents, -12345000, comma).trimmed(), QStringLiteral("-1 234,50"));
    // Digits the picture has no place for go before its first place.
    EXPECT_EQ(FormatCurr(QStringLiteral("##0"), 12345670000, Dot), QStringLiteral("1234567"));
    // An empty mask gives the plain number: no grouping and no padded decimals.
    EXPECT_EQ(FormatCurr(QString(), 12345000, Dot), QStringLiteral("1234.5"));
}

TEST(FormatFloatTest, Pictures)
{
    // 1.005 is stored slightly below its written value, so rounding the double directly to two
    // decimals would give 1.00. Going through fifteen digits restores 1.005, which then rounds to
    // 1.01. A value that rounds to zero loses its sign: -0.4 gives "0", but -0.5 gives "-1". For
    // 1.5e-7 with seven decimals, 1.5 units of the last place become 2.
    const struct {
        const char* picture;
        double value;
        const char* text;
    } cases[] = {
        {"0.00", 1.005, "1.01"},  // fifteen digits first, then half away from zero
        {"0.00", 2.675, "2.68"},
        {"0.00", -2.675, "-2.68"},
        {"0.00", 1.004, "1.00"},
        {"0", -0.4, "0"},
        {"0", -0.5, "-1"},
        {"0", 0.5, "1"},
        {"0.##", 1.0, "1"},
        {"0.##", 1.5, "1.5"},
        {"#.##", 0.5, ".5"},
        {"#.##", -0.5, "-.5"},
        {"000", 7, "007"},
        {".00", 12.5, "12.50"},
        {"0.0", 1e20, "100000000000000000000.0"},
        {"0.000", 1.5e-7, "0.000"},
        {"0.0000000", 1.5e-7, "0.0000002"},
        {"### ##0.00", -1234.567, "-1 234.57"},
        {"0.00 \"kg\"", 3.14159, "3.14 kg"},
        {"", 1234.5, "1234.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.picture), c.value, Dot).trimmed(), QString::fromUtf8(c.text))
            << c.picture << " " << c.value;
    // NaN has no digits to place, so the picture is ignored.
    EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), std::numeric_limits<double>::quiet_NaN(), Dot), QStringLiteral("NAN"));
}

// --- Dates and times -------------------------------------------------------------------------

TEST(DateTimeTest, DaysBothWays)
{
    // Day 0 is 30.12.1899. The whole part picks the day and the size of the fraction gives the
    // time, also below zero: -1.25 is day -1 at 06:00, and -0.25 is the same moment as 0.25.
    // Values past 31.12.9999 and NaN print as zeros. 0.99999999999 lies less than a thousandth of
    // a millisecond before midnight, so it rounds to the next day.
    const QString picture = QStringLiteral("dd.mm.yyyy hh:nn:ss.zzz");
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "30.12.1899 00:00:00.000"},
        {2.5, "01.01.1900 12:00:00.000"},
        {-1.25, "29.12.1899 06:00:00.000"},
        {-0.25, "30.12.1899 06:00:00.000"},
        {1, "31.12.1899 00:00:00.000"},
        {45356, "05.03.2024 00:00:00.000"},
        {45356.4216319444444, "05.03.2024 10:07:09.000"},
        {0.99999999999, "31.12.1899 00:00:00.000"},  // milliseconds round into the next day
        {-693593, "01.01.0001 00:00:00.000"},
        {2958465.5, "31.12.9999 12:00:00.000"},
        {2958466, "00.00.0000 00:00:00.000"},
        {std::numeric_limits<double>::quiet_NaN(), "00.00.0000 00:00:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(picture, c.value, Dot), QString::fromLatin1(c.text)) << c.value;

    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
    EXPECT_EQ(EncodeDate(2024, 3, 5), 45356);
    EXPECT_NEAR(At(2024, 3, 5, 10, 7, 9), 45356.42163, 1e-5);
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    // DateOf cuts toward zero. Rounding down would give -2, the wrong day, since -1.25 belongs to
    // day -1.
    EXPECT_EQ(DateOf(-1.25), -1);
    EXPECT_EQ(DateOf(45356.9), 45356);

    TDateTime v = 0;
    // Years run from 1 to 9999. Hour 24, second 60 and millisecond 1000 are each one past the last
    // valid value.
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, v));
    EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DateTimeTest, QDateTimeBothWays)
{
    const QDateTime qt(QDate(2024, 3, 5), QTime(10, 7, 9, 500));
    const TDateTime v = DateTimeFromQDateTime(qt);
    // The tolerance of 1e-9 days is about 0.09 ms, tight enough to notice an error of one
    // millisecond.
    EXPECT_NEAR(v, At(2024, 3, 5, 10, 7, 9, 500), 1e-9);
    EXPECT_EQ(QDateTimeFromDateTime(v), qt);

    // A moment before day 0 checks the sign rule in both directions. A quarter of a day is exact
    // in binary, so plain equality works.
    const QDateTime early(QDate(1899, 12, 29), QTime(6, 0));
    EXPECT_EQ(DateTimeFromQDateTime(early), -1.25);
    EXPECT_EQ(QDateTimeFromDateTime(-1.25), early);
}

TEST(DateTimeTest, FormatLetters)
{
    TFormatSettings ru = Dot;
    ru.LongMonthNames = FormatSettingsFromLocale(QLocale(QStringLiteral("ru_RU"))).LongMonthNames;
    const TFormatSettings en;  // the English names by default
    const TDateTime v = At(2024, 3, 5, 10, 7, 9, 45);
    // Doubling a letter pads it: "z" gives 45 and "zzz" gives 045. Twelve-hour pictures write both
    // midnight and noon as 12. "am/pm" keeps the case of the picture. "c" leaves the time out when
    // it is zero, and "t" is the short time, which has seconds here because the Dot settings ask
    // for them.
    const struct {
        const char* picture;
        TDateTime value;
        const TFormatSettings& fs;
        const char* text;
    } cases[] = {
        {"d mmmm yyyy", v, ru, "5 марта 2024"},
        {"ddd, d mmm yy", v, en, "Tue, 5 Mar 24"},
        {"dddd d/m", v, en, "Tuesday 5.3"},
        {"hh:mm", v, en, "10:07"},  // m right after the hour is the minute
        {"mm/yyyy", v, en, "03.2024"},
        {"h:n:s z zzz", v, en, "10:7:9 45 045"},
        {"h:nn am/pm", At(2024, 3, 5, 13, 5), en, "1:05 pm"},
        {"h:nn AM/PM", At(2024, 3, 5, 0, 30), en, "12:30 AM"},
        {"h:nn a/p", At(2024, 3, 5, 12, 0), en, "12:00 p"},
        {"hh:nn ampm", At(2024, 3, 5, 23, 59), en, "11:59 PM"},
        {"'at' hh \"h\"", v, en, "at 10 h"},
        {"c", EncodeDate(2024, 3, 5), Dot, "05.03.2024"},
        {"c", v, Dot, "05.03.2024 10:07:09"},
        {"ddddd t", v, Dot, "05.03.2024 10:07:09"},
        {"yyyy yy", EncodeDate(5, 1, 2), Dot, "0005 05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromLatin1(c.picture), c.value, c.fs), QString::fromUtf8(c.text))
            << c.picture;
}

TEST_F(StrToDateTest, ReadsDatesStrictly)
{
    // The century of a two-digit year depends on the current year, so the clock is fixed;
    // otherwise the rows for 73 and 74 would change their meaning as years pass.
    SetToday(2024, 6, 1);  // two-digit years then fall within 1974 to 2073
    // Day and month take one or two digits, the year two or four. The year in "05.03.-202" is four
    // characters long, so counting characters is not enough: each must be a digit.
    const struct {
        const char* text;
        bool ok;
        int y, m, d;
    } cases[] = {
        {"05.03.2024", true, 2024, 3, 5},
        {"5.3.2024", true, 2024, 3, 5},
        {" 05.03.2024 ", true, 2024, 3, 5},
        {"29.02.2024", true, 2024, 2, 29},
        {"05.03.24", true, 2024, 3, 5},
        {"05.03.80", true, 1980, 3, 5},
        {"05.03.74", true, 1974, 3, 5},
        {"05.03.73", true, 2073, 3, 5},
        {"31.02.2024", false, 0, 0, 0},
        {"05.13.2024", false, 0, 0, 0},
        {"05.03", false, 0, 0, 0},
        {"05/03/2024", false, 0, 0, 0},
        {"005.03.2024", false, 0, 0, 0},
        {"05.03.202", false, 0, 0, 0},
        {"05.03.02024", false, 0, 0, 0},
        {"05.03.2024x", false, 0, 0, 0},
        {"05.03.-202", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TDateTime v = -7;
        EXPECT_EQ(TryStrToDate(QString::fromLatin1(c.text), v, Dot), c.ok) << c.text;
        // The conditional evaluates one side only. That matters because EncodeDate would throw on
        // the zeros in the failing rows.
        EXPECT_EQ(v, c.ok ? EncodeDate(c.y, c.m, c.d) : -7) << c.text;
    }
}

TEST(StrToTimeTest, ReadsTimesAndDateTimesStrictly)
{
    // Seconds may be left out, but an hour alone is not a time. The separator must be the one in
    // the settings, so "10.07" is refused.
    const struct {
        const char* text;
        bool ok;
        int h, n, s;
    } times[] = {
        {"10:07:09", true, 10, 7, 9}, {"10:07", true, 10, 7, 0}, {"1:2:3", true, 1, 2, 3},
        {"23:59:59", true, 23, 59, 59}, {"24:00", false, 0, 0, 0}, {"10:60", false, 0, 0, 0},
        {"10", false, 0, 0, 0},       {"10:07:09:01", false, 0, 0, 0}, {"10.07", false, 0, 0, 0},
        {"10:7a", false, 0, 0, 0},
    };
    for (const auto& c : times) {
        TDateTime v = -7;
        EXPECT_EQ(TryStrToTime(QString::fromLatin1(c.text), v, Dot), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? EncodeTime(c.h, c.n, c.s, 0) : -7) << c.text;
    }

    // The date is required and the time optional, but a time that is begun must be complete. The
    // 1899 row is written as -1.25 because At would add the time in the wrong direction there.
    const struct {
        const char* text;
        bool ok;
        TDateTime value;
    } dateTimes[] = {
        {"05.03.2024 10:07:09", true, At(2024, 3, 5, 10, 7, 9)},
        {"05.03.2024   10:07", true, At(2024, 3, 5, 10, 7)},
        {"05.03.2024", true, At(2024, 3, 5)},
        {"29.12.1899 06:00:00", true, -1.25},
        {"10:07", false, 0},
        {"05.03.2024 10", false, 0},
        {"05.03.2024 10:07 x", false, 0},
    };
    for (const auto& c : dateTimes) {
        TDateTime v = -7;
        EXPECT_EQ(TryStrToDateTime(QString::fromLatin1(c.text), v, Dot), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -7) << c.text;
    }
}

// --- Clock ----------------------------------------------------------------------------------

TEST_F(ClockTest, SourceReplacesTheClockUntilCleared)
{
    SetClockSource([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 7, 9)); });
    EXPECT_EQ(CurrentDateTime(), QDateTime(QDate(2024, 3, 5), QTime(10, 7, 9)));
    EXPECT_EQ(Now(), At(2024, 3, 5, 10, 7, 9));
    EXPECT_EQ(Date(), EncodeDate(2024, 3, 5));

    SetClockSource({});
    // With the source cleared, the real clock can't be predicted, so the reading is bracketed
    // between two direct ones.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = CurrentDateTime();
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentDateTime());
}

// The source is stored as a function, so swapping it while another thread calls it would be a data
// race without protection. The reader calls Now continuously during 2000 replacements.
TEST_F(ClockTest, SourceMayBeReplacedWhileOtherThreadsRead)
{
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop)
            EXPECT_GT(Now(), 0);
    });
    for (int i = 0; i < 2000; ++i) {
        // Stays within 1 to 28, so each date exists in February. The day is captured by value
        // because the source outlives the loop pass.
        const int day = 1 + i % 28;
        SetClockSource([day] { return QDateTime(QDate(2024, 2, day), QTime(12, 0)); });
    }
    // Must come before join, as the reader loops until it sees the flag. The join in turn keeps
    // the flag alive while the thread still uses it.
    stop = true;
    reader.join();
}
