/*
 * Checks both directions of time conversion: TDateTime to text, with colons or with underscores,
 * and reply text back to TDateTime. Outgoing fields carry no leading zeros, while incoming ones
 * may have them or not. Only the form with colons is held to a range of years.
 */
#include "clientlib/signing/wqeTimeManager.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace {

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0)
{
    return EncodeDate(y, m, d) + EncodeTime(h, n, s, ms);
}

TEST(TimeManager, SigningTimeText)
{
    // Values outside 2000-1-1T0:0:0 to 2127-12-31T23:59:59 move to the nearer end and are not
    // refused; 0 is a day in 1899 and so gives the lower one. Milliseconds are cut, not rounded:
    // 59.4 seconds stay 59.
    const std::pair<TDateTime, const char*> rows[] = {
        {At(2024, 3, 2, 9, 5, 7), "2024-3-2T9:5:7Z"},
        {At(2024, 12, 31, 23, 59, 59, 400), "2024-12-31T23:59:59Z"},
        {At(2000, 1, 1), "2000-1-1T0:0:0Z"},
        {At(1999, 12, 31, 23, 59, 59), "2000-1-1T0:0:0Z"},
        {At(1999, 6, 15, 12), "2000-1-1T0:0:0Z"},
        {0, "2000-1-1T0:0:0Z"},
        {At(2127, 12, 31, 23, 59, 59), "2127-12-31T23:59:59Z"},
        {At(2128, 1, 1), "2127-12-31T23:59:59Z"},
        {At(2130, 7, 1, 8, 30), "2127-12-31T23:59:59Z"},
    };
    TTimeManager manager;
    for (const auto& [value, text] : rows)
        EXPECT_EQ(manager.FormattedTimeForCS(value), QString::fromLatin1(text)) << text;
}

TEST(TimeManager, WithoutColonHasNoLimits)
{
    TTimeManager manager;
    EXPECT_EQ(manager.ConvertWithoutColon(At(2024, 3, 2, 9, 5, 7)), QStringLiteral("2024-3-2T9_5_7Z"));
    EXPECT_EQ(manager.ConvertWithoutColon(At(1999, 12, 31, 23, 0, 1)), QStringLiteral("1999-12-31T23_0_1Z"));
    EXPECT_EQ(manager.ConvertWithoutColon(At(2130, 1, 1)), QStringLiteral("2130-1-1T0_0_0Z"));
}

TEST(TimeManager, ReadsTheRepliesDates)
{
    // Russian dates are normally written with dots, yet the rows use hyphens and 2024.03.05 is
    // refused: the order string decides the separator, not the locale.
    const TFormatSettings fs = FormatSettingsFromLocale(QLocale(QStringLiteral("ru_RU")));
    struct Row {
        const char* Text;
        const char* Order;
        TDateTime Expected;
    };
    // A T or a blank may divide date and time, the final Z and the time itself may be missing, and
    // an empty text gives 0 instead of an error.
    const Row rows[] = {
        {"2024-03-05T10:20:30Z", "yyyy-mm-dd", At(2024, 3, 5, 10, 20, 30)},
        {"2024-03-05 10:20:30", "yyyy-mm-dd", At(2024, 3, 5, 10, 20, 30)},
        {"2024-03-05", "yyyy-mm-dd", At(2024, 3, 5)},
        {"2024-3-5T9:05:07", "yyyy-mm-dd", At(2024, 3, 5, 9, 5, 7)},
        {"05-03-2024", "dd-mm-yyyy", At(2024, 3, 5)},
        {"05-03-2024T23:59:59Z", "dd-mm-yyyy", At(2024, 3, 5, 23, 59, 59)},
        {"", "yyyy-mm-dd", 0},
    };
    TTimeManager manager;
    for (const Row& row : rows)
        EXPECT_EQ(manager.ConvertDateTimeStringToTDateTime(QString::fromLatin1(row.Text),
                                                           QString::fromLatin1(row.Order), fs),
                  row.Expected)
            << row.Text;

    // These are read year first, so the day-first date fails. One Z at the end is accepted, two
    // are not.
    for (const char* bad : {"05-03-2024", "2024-13-05", "2024.03.05", "2024-03-05T25:00:00", "soon", "2024-03-05ZZ"}) {
        try {
            manager.ConvertDateTimeStringToTDateTime(QString::fromLatin1(bad), QStringLiteral("yyyy-mm-dd"), fs);
            ADD_FAILURE() << "read: " << bad;
        } catch (const EConvertError& e) {
            // The comparison starts at the closing quote, which leaves the text in front of it
            // open.
            EXPECT_TRUE(e.Message().endsWith(QStringLiteral("' is not a valid date and time"))) << bad;
        }
    }
}

} // namespace
