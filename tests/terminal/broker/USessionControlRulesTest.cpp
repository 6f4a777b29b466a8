// The brokers' session control without a window: request texts, answers, the period table.
#include "terminal/broker/USessionControlRules.h"

#include "terminal/service/UModule.h"

#include <gtest/gtest.h>

namespace {

using Rules = TSessionControlRules;

// "#127" stands for the field separator.
QString T(const char* text)
{
    // A hex escape inside a literal would take in the hex digits after it, such as the C of
    // CNT_SUBJ, so the separator is put in at run time. Any "#127" in the text is replaced,
    // including one inside a value.
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

TDateTime At(int h, int n, int s)
{
    // The result is a fraction of a day with no date part, so 18:00:00 is 0.75. It can be added to
    // a date or compared directly with a parsed time of day.
    return EncodeTime(h, n, s, 0);
}

TSessionPeriod Period(int id, const char* name, const char* length)
{
    return {id, QString::fromUtf8(name), QString::fromUtf8(length)};
}

// The three locales cover the ways a time text can differ here: a colon, a dot, and a 12-hour
// clock with AM/PM. They are built during static initialisation, so making format settings must
// not need a running application.
const TFormatSettings Russian = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
const TFormatSettings Finnish = FormatSettingsFromLocale(QLocale(QLocale::Finnish, QLocale::Finland));  // "."
const TFormatSettings American = FormatSettingsFromLocale(QLocale(QLocale::English, QLocale::UnitedStates));

TEST(SessionControlRulesTest, RequestTexts)
{
    // A value with a date part shows that the start time request drops the day: 5 March 2024 18:00
    // goes out as 18:00:00.
    const TDateTime march5at18 = EncodeDate(2024, 3, 5) + At(18, 0, 0);
    const struct {
        const char* Name;
        QString Actual;
        const char* Expected;
    } cases[] = {
        {"GetSessionPeriods", Rules::GetSessionPeriodsRequest(1, 15), "ID_SECTION=1#127ID_SESSION=15~b5u@"},
        {"SetPeriodActive start", Rules::SetPeriodActiveRequest(1, 15, 12, TPeriodCommand::Start),
         "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=12#127STATE=0~b5u@"},
        {"SetPeriodActive stop", Rules::SetPeriodActiveRequest(2, 21, 3, TPeriodCommand::Stop),
         "ID_SECTION=2#127ID_SESSION=21#127ID_TYPE_PERIOD=3#127STATE=1~b5u@"},
        {"SetPeriodActive pause", Rules::SetPeriodActiveRequest(1, 15, -7, TPeriodCommand::Pause),
         "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=-7#127STATE=2~b5u@"},
        {"SetSessionStageClosed", Rules::SetSessionStageClosedRequest(1, 16), "ID_SECTION=1#127ID_SESSION=16~b5u@"},
        {"SetPeriodTime", Rules::SetPeriodTimeRequest(1, 15, 13, At(1, 5, 9), Russian),
         "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=13#127TIME_LENGTH=01:05:09~b5u@"},
        // The mask keeps two digits but takes the user's separator.
        {"SetPeriodTime, dots", Rules::SetPeriodTimeRequest(1, 15, 13, At(1, 5, 9), Finnish),
         "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=13#127TIME_LENGTH=01.05.09~b5u@"},
        {"SetSessionParams", Rules::SetSessionParamsRequest(1, 15, At(0, 5, 0), At(0, 10, 30), true, Russian),
         "ID_SECTION=1#127ID_SESSION=15#127EXPOSURE_TIME_BUY=00:05:00#127EXPOSURE_TIME_SALE=00:10:30#127"
         "CONTROL_DEPOSIT=1~b5u@"},
        {"SetSessionParams, dots, no control", Rules::SetSessionParamsRequest(1, 15, 0, At(2, 0, 0), false, Finnish),
         "ID_SECTION=1#127ID_SESSION=15#127EXPOSURE_TIME_BUY=00.00.00#127EXPOSURE_TIME_SALE=02.00.00#127"
         "CONTROL_DEPOSIT=0~b5u@"},
        // The start time goes in the long time format, only its time of day.
        {"SetSessionStartTime", Rules::SetSessionStartTimeRequest(1, 15, march5at18, Russian),
         "ID_SECTION=1#127ID_SESSION=15#127START_TIME=18:00:00~b5u@"},
        {"SetSessionStartTime, dots", Rules::SetSessionStartTimeRequest(1, 15, At(9, 30, 0), Finnish),
         "ID_SECTION=1#127ID_SESSION=15#127START_TIME=9.30.00~b5u@"},
        {"SetSessionStartTime, afternoon", Rules::SetSessionStartTimeRequest(1, 15, At(21, 30, 5), American),
         "ID_SECTION=1#127ID_SESSION=15#127START_TIME=9:30:05 PM~b5u@"},
        {"RunSessionAdmission", Rules::RunSessionAdmissionRequest(16), "ID_SESSION=16~b5u@"},
        {"GetAdmissionProgress", Rules::GetAdmissionProgressRequest(16), "ID_SESSION=16~b5u@"},
    };
    // Whole texts are compared, so field order, separators and the closing mark are all fixed. The
    // Finnish rows show two formats side by side: a length is padded by its mask to 01.05.09,
    // while a start time follows the long time format and stays 9.30.00.
    for (const auto& c : cases)
        EXPECT_EQ(c.Actual, T(c.Expected)) << c.Name;
}

TEST(SessionControlRulesTest, ReadsPeriodsPerRecord)
{
    // The second record has its names in lower case and its fields in reverse order, so fields
    // must be found by name without regard to case. Its name holds a "=", so a field may be split
    // at the first "=" and no further.
    const QList<TSessionPeriod> periods = Rules::ReadPeriods(
        T("ID_TYPE_PERIOD=11#127NAME_TYPE_PERIOD=Период торгов#127TIME_LENGTH=30.12.1899 1:00:00~b5u@"
          "time_length=30.12.1899 00:15:00#127name_type_period=Корректировка=цен#127id_type_period=12~b5u@"
          "NAME_TYPE_PERIOD=Сделки#127ID_TYPE_PERIOD=x~b5u@"));
    ASSERT_EQ(periods.size(), 3);
    EXPECT_EQ(periods[0].Id, 11);
    EXPECT_EQ(periods[0].Name, QStringLiteral("Период торгов"));
    // The length is kept as received, date and unpadded hour included. PeriodLengthText makes the
    // display form later.
    EXPECT_EQ(periods[0].TimeLength, QStringLiteral("30.12.1899 1:00:00"));
    EXPECT_EQ(periods[1].Id, 12);
    EXPECT_EQ(periods[1].Name, QStringLiteral("Корректировка=цен"));
    // An id that is no number reads as 0; a missing length as empty.
    EXPECT_EQ(periods[2].Id, 0);
    EXPECT_EQ(periods[2].TimeLength, QString());
    // An empty answer gives no periods at all, not one period with empty fields.
    EXPECT_TRUE(Rules::ReadPeriods(QString()).isEmpty());
}

TEST(SessionControlRulesTest, PeriodLengthTexts)
{
    // The time is what follows the blank after the date, padded to two digits: "30.12.1899
    // 1:00:00" becomes 01:00:00. Extra blanks between or after the parts do no harm, and a text
    // without a blank falls back to 00:00:00.
    const struct {
        const char* Value;
        const char* Shown;
    } cases[] = {
        {"30.12.1899 1:00:00", "01:00:00"},
        {"30.12.1899 00:15:00", "00:15:00"},
        {"30.12.1899  0:30:00  ", "00:30:00"},
        {"01:00:00", "00:00:00"},  // no blank: no time
        {"", "00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rules::PeriodLengthText(QString::fromUtf8(c.Value)), QString::fromUtf8(c.Shown)) << c.Value;

    // The grid's text read back in the user's locale.
    EXPECT_DOUBLE_EQ(Rules::PeriodLengthOfCell(QStringLiteral("01:30:00"), Russian), At(1, 30, 0));
    EXPECT_DOUBLE_EQ(Rules::PeriodLengthOfCell(QStringLiteral("01.30.00"), Finnish), At(1, 30, 0));
    // The same text gives one and a half hours with Finnish settings and 0 with Russian ones.
    // Unreadable text gives 0 and raises no error, which also covers the heading cell checked
    // next.
    EXPECT_EQ(Rules::PeriodLengthOfCell(QStringLiteral("01.30.00"), Russian), 0);
    EXPECT_EQ(Rules::PeriodLengthOfCell(QStringLiteral("Продолжительность"), Russian), 0);
    // The exposure labels are read with the exchange's format settings and not the user's, so
    // their colons work in any user locale.
    EXPECT_DOUBLE_EQ(Rules::ExposureOfLabel(QStringLiteral("00:05:00"), MakeExchangeFormatSettings(QLocale::c())),
                     At(0, 5, 0));
    EXPECT_EQ(Rules::ExposureOfLabel(QStringLiteral("5 мин"), MakeExchangeFormatSettings(QLocale::c())), 0);
}

TEST(SessionControlRulesTest, PeriodTableKeepsTheFirstListAndRefreshesLengths)
{
    TSessionPeriodTable table;
    // Nothing loaded yet: an empty answer leaves the next load a first one.
    EXPECT_EQ(table.Apply({}), TSessionPeriodTable::TLoad::FirstLoad);
    EXPECT_TRUE(table.IsEmpty());

    // An unreadable length such as "x" does not drop the period. It stays in the table with
    // 00:00:00, so rows and list items keep matching.
    EXPECT_EQ(table.Apply({Period(11, "Торги", "30.12.1899 1:00:00"), Period(12, "Корректировка", "x"),
                           Period(13, "Сделки", "30.12.1899 00:30:00")}),
              TSessionPeriodTable::TLoad::FirstLoad);
    ASSERT_EQ(table.Count(), 3);
    EXPECT_EQ(table.LengthTexts(), (QList<QString>{"01:00:00", "00:00:00", "00:30:00"}));

    // Same count: only the lengths change, the names and ids stay those of the first load.
    EXPECT_EQ(table.Apply({Period(21, "Другое", "30.12.1899 2:00:00"), Period(12, "Корректировка", "30.12.1899 0:10:00"),
                           Period(13, "Сделки", "30.12.1899 00:30:00")}),
              TSessionPeriodTable::TLoad::Refreshed);
    // The answer offered id 21 and another name for this position. Records are matched by position
    // and only the length is taken, so ids already attached to list items stay valid.
    EXPECT_EQ(table.At(0).Id, 11);
    EXPECT_EQ(table.At(0).Name, QStringLiteral("Торги"));
    EXPECT_EQ(table.LengthTexts(), (QList<QString>{"02:00:00", "00:10:00", "00:30:00"}));

    // Another count, each time again: nothing changes.
    const QList<TSessionPeriod> four{Period(11, "a", "30.12.1899 3:00:00"), Period(12, "b", ""), Period(13, "c", ""),
                                     Period(14, "d", "")};
    EXPECT_EQ(table.Apply(four), TSessionPeriodTable::TLoad::CountChanged);
    EXPECT_EQ(table.Apply(four), TSessionPeriodTable::TLoad::CountChanged);
    // Once periods are loaded, an empty answer is a changed count. The same answer on the empty
    // table above was still a first load.
    EXPECT_EQ(table.Apply({}), TSessionPeriodTable::TLoad::CountChanged);
    EXPECT_EQ(table.Count(), 3);
    // The rejected answer had 3:00:00 for the first period. That length must not leak in, since a
    // partial update would mix two lists.
    EXPECT_EQ(table.LengthTexts(), (QList<QString>{"02:00:00", "00:10:00", "00:30:00"}));
}

TEST(SessionControlRulesTest, SettersAreJudgedByErrCodeAlone)
{
    const struct {
        int ErrCode;
        bool Ok;
    } cases[] = {{0, true}, {1, false}, {101, false}, {-1, false}};
    for (const auto& c : cases) {
        // The service's boolean result is not even a parameter here. Code 0 is success and any
        // other listed value, negative ones included, is a refusal; the text is passed on in both
        // cases.
        const TSetterOutcome o = Rules::JudgeSetter(c.ErrCode, QStringLiteral("Текст"));
        EXPECT_EQ(o.Ok, c.Ok) << c.ErrCode;
        EXPECT_EQ(o.ErrMsg, QStringLiteral("Текст"));
    }
}

TEST(SessionControlRulesTest, AdmissionProgress)
{
    // The counts come in two records here, subjects and then goods, and all of them are still
    // found.
    const TAdmissionProgress p = Rules::ReadAdmissionProgress(
        T("CNT_SUBJ=12#127CNT_SUBJ_PROCESSED=4~b5u@CNT_GOODS=40#127CNT_GOODS_PROCESSED=many~b5u@"));
    EXPECT_EQ(p.Subjects.Total, 12);
    EXPECT_EQ(p.Subjects.Complete, 4);
    EXPECT_EQ(p.Goods.Total, 40);
    EXPECT_EQ(p.Goods.Complete, 0);  // not a number: the default
    const TAdmissionProgress none = Rules::ReadAdmissionProgress(QString());
    EXPECT_EQ(none.Subjects.Total, 0);
    EXPECT_EQ(none.Goods.Complete, 0);

    // A progress bar whose minimum and maximum are both 0 shows Qt's busy animation, so a total
    // below 1 becomes 1 with value 0. The finished part is held between 0 and the total: 15 of 10
    // gives 10, and -3 of 10 gives 0.
    const struct {
        TProgressParts In, Bar;
    } bars[] = {{{40, 12}, {40, 12}}, {{0, 0}, {1, 0}}, {{10, 15}, {10, 10}}, {{10, -3}, {10, 0}}, {{-5, 2}, {1, 0}}};
    for (const auto& b : bars) {
        const TProgressParts bar = Rules::BarParts(b.In);
        EXPECT_EQ(bar.Total, b.Bar.Total) << b.In.Total << "/" << b.In.Complete;
        EXPECT_EQ(bar.Complete, b.Bar.Complete) << b.In.Total << "/" << b.In.Complete;
    }
}

TEST(SessionControlRulesTest, AdmissionTimeouts)
{
    // A time-out is known either by code 12002 or by "таймаут" or "timeout" in the message,
    // whatever the case. "The operation timed out" holds neither word, so with code 0 it does not
    // count.
    const struct {
        const char* Message;
        int Code;
        bool Timeout;
    } cases[] = {
        {"Превышен таймаут ожидания ответа", 0, true},
        {"Socket timeout", 0, true},
        {"Read Timeout", 0, true},
        {"The operation timed out", 12002, true},  // the transport's own time-out
        {"The operation timed out", 0, false},
        {"A connection with the server could not be established", 12029, false},
        {"Internal Server Error", 500, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rules::IsAdmissionTimeout(QString::fromUtf8(c.Message), c.Code), c.Timeout) << c.Message;
}

TEST(SessionControlRulesTest, PreselectedItemAndTimeOfDay)
{
    // Stage 28 is the one that preselects the second item. The other stages tried, 0 among them,
    // fall back to the first.
    EXPECT_EQ(Rules::PreselectedPeriodItem(28), 1);
    for (int stage : {15, 24, 30, 31, 0})
        EXPECT_EQ(Rules::PreselectedPeriodItem(stage), 0) << stage;
    // The date part has to go, because a time picker and a start time request use the time of day
    // alone.
    EXPECT_DOUBLE_EQ(Rules::TimeOfDay(EncodeDate(2024, 3, 5) + At(10, 30, 15)), At(10, 30, 15));
    EXPECT_EQ(Rules::TimeOfDay(0), 0);
}

} // namespace
