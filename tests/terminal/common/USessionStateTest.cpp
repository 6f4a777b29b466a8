/*
 * Checks the rules that drive a trading session display, without a window, a timer or a service.
 * Free functions turn a stage number into texts and a timer plan, and cut times out of service
 * texts. A response is parsed into a reading, which TSessionState takes in; from its fields come
 * the countdown and the action due when the countdown reaches zero. The current time is passed in
 * as an argument and the state fields are set directly, so results do not depend on the machine's
 * clock.
 */
#include "terminal/common/USessionState.h"

#include <gtest/gtest.h>

namespace {

// TDateTime counts days, so times are built from fractions: one second is 1/86400 of a day, and 90
// * Second is a minute and a half.
constexpr TDateTime Second = 1.0 / 86400.0;
constexpr TDateTime Hour = 1.0 / 24.0;

// The hints are compared whole, including the "\r\n" between the two lines.
const QString OpeningHint = QStringLiteral("Продавцы: активация/подача/корректировка/снятие заявок.\r\n"
                                           "Покупатели: активация/подача/корректировка заявок.");
const QString AdmissionHint = QStringLiteral("Продавцы, покупатели: только просмотр информации о заявках.");
const QString TradingHint = QStringLiteral("Продавцы: активация/подача/корректировка/снятие заявок.\r\n"
                                           "Покупатели: активация/подача/корректировка/снятие заявок, заключение сделок.");
const QString CorrectionHint = QStringLiteral(
    "Продавцы: корректировка заявок (только цена), видны заявки на покупку и собственные заявки на продажу.\r\n"
    "Покупатели: только просмотр информации о заявках на покупку.");
const QString DealMakingHint = QStringLiteral("Продавцы: только просмотр информации о заявках/сделках.\r\n"
                                              "Покупатели: заключение сделок.");
const QString ClosingHint = QStringLiteral("Продавцы, покупатели: только просмотр информации о сделках.");

// Inputs of StageDisplay followed by what it should return. For the hint and the caption, nullopt
// means that no text is given, which is different from an empty text.
struct StageCase {
    int Stage, Stopped, IdState, Admission;
    bool Broker;
    const char* StateText;
    std::optional<QString> Hint;
    std::optional<QString> Caption;
    bool Visible;
};

TEST(SessionStageTest, StageTableGivesStateHintAndCountdown)
{
    const QString untilStart = QStringLiteral("До начала сессии");
    const QString untilEnd = QStringLiteral("До окончания периода");
    // The admission wording appears only in stage 15 and only for a broker. In stages 24, 31 and
    // 28 a positive Stopped adds a suffix: "ЗАВЕРШЕН" when IdState is 4, "ОСТАНОВЛЕН" for the
    // other values tried, 3 and 0. Stopped of 2 counts as a stop, -1 does not. Stages 0 and 17
    // give an empty state text and no countdown, so an unexpected number from the service shows
    // nothing.
    const StageCase cases[] = {
        {15, 0, 0, 0, true, "ПЕРИОД ОТКРЫТИЯ. ДОПУСК НЕ ВЫПОЛНЕН", OpeningHint, untilStart, true},
        {15, 0, 0, 1, true, "ПЕРИОД ОТКРЫТИЯ. ДОПУСК ВЫПОЛНЕН", OpeningHint, untilStart, true},
        {15, 0, 0, 0, false, "ПЕРИОД ОТКРЫТИЯ", OpeningHint, untilStart, true},
        // The stop suffix belongs to the three periods only.
        {15, 1, 4, 1, false, "ПЕРИОД ОТКРЫТИЯ", OpeningHint, untilStart, true},
        {30, 0, 0, 1, true, "ПЕРИОД ДОПУСКА", AdmissionHint, untilStart, true},
        {24, 0, 4, 1, false, "ПЕРИОД ТОРГОВ", TradingHint, untilEnd, true},
        {24, 1, 4, 1, false, "ПЕРИОД ТОРГОВ (ЗАВЕРШЕН)", TradingHint, untilEnd, true},
        {31, 2, 3, 1, true, "ПЕРИОД КОРРЕКТИРОВКИ ЗАЯВОК ПРОДАВЦОВ (ОСТАНОВЛЕН)", CorrectionHint, untilEnd, true},
        {28, 1, 0, 1, false, "ПЕРИОД СОВЕРШЕНИЯ СДЕЛОК (ОСТАНОВЛЕН)", DealMakingHint, untilEnd, true},
        {28, -1, 4, 1, false, "ПЕРИОД СОВЕРШЕНИЯ СДЕЛОК", DealMakingHint, untilEnd, true},
        {25, 1, 4, 1, false, "ПЕРИОД ЗАКРЫТИЯ", ClosingHint, std::nullopt, false},
        {20, 0, 0, 1, true, "СЕССИЯ ЗАКРЫТА", std::nullopt, std::nullopt, false},
        {0, 0, 0, 1, true, "", std::nullopt, std::nullopt, false},
        {17, 1, 4, 1, false, "", std::nullopt, std::nullopt, false},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << c.Stage << " stop " << c.Stopped << " broker " << c.Broker);
        const TStageDisplay d = StageDisplay(c.Stage, c.Stopped, c.IdState, c.Admission, c.Broker);
        EXPECT_EQ(d.StateText, QString::fromUtf8(c.StateText));
        // Comparing the optionals keeps "no hint" apart from an empty one.
        EXPECT_EQ(d.Hint, c.Hint);
        EXPECT_EQ(d.CountdownCaption, c.Caption);
        EXPECT_EQ(d.CountdownVisible, c.Visible);
    }
}

TEST(SessionStageTest, TimersRunInTheActiveStagesAndStopWhenClosed)
{
    // Server time is asked for in 15, 24, 31 and 28, the stages in which CountdownByStage below
    // finds a running countdown. Polling goes on even in stage 0, so a later answer can still
    // bring a real stage; stage 20 ends both timers and closes the window.
    struct {
        int Stage;
        bool Poll, ServerTime, Close;
    } const cases[] = {
        {15, true, true, false}, {24, true, true, false}, {31, true, true, false}, {28, true, true, false},
        {30, true, false, false}, {25, true, false, false}, {0, true, false, false}, {20, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stage);
        const TTimerPlan plan = TimerPlanForStage(c.Stage);
        EXPECT_EQ(plan.Poll, c.Poll);
        EXPECT_EQ(plan.ServerTime, c.ServerTime);
        EXPECT_EQ(plan.CloseWindow, c.Close);
    }
}

TEST(SessionTimeTextTest, TimePartIsTrimmedAndPadded)
{
    // The time is what follows the first blank, trimmed, with a zero put before a one-digit hour.
    // Only the hour is padded, so "0:0:5" becomes "00:0:5". The two functions differ when there is
    // no blank: one gives nullopt, the other returns the text unchanged and unpadded, as "0:12:34"
    // shows.
    struct {
        const char* Value;
        std::optional<QString> Time;  // as a time text (exposure times)
        const char* Remaining;        // TIME_OST
    } const cases[] = {
        {"05.03.2024 9:05:00", QStringLiteral("09:05:00"), "09:05:00"},
        {"05.03.2024 10:00:00", QStringLiteral("10:00:00"), "10:00:00"},
        {"05.03.2024  9:05:00 ", QStringLiteral("09:05:00"), "09:05:00"},
        // At most ten characters after the blank.
        {"05.03.2024 10:00:00.123456", QStringLiteral("10:00:00.1"), "10:00:00.1"},
        {"30.12.1899 0:0:5", QStringLiteral("00:0:5"), "00:0:5"},
        // No blank: no time for the exposures, the text as it stands for TIME_OST.
        {"0:12:34", std::nullopt, "0:12:34"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(ServiceTimeText(QString::fromUtf8(c.Value)), c.Time);
        EXPECT_EQ(RemainingTimeTextOf(QString::fromUtf8(c.Value)), QString::fromUtf8(c.Remaining));
    }
    // A text of full length must come back as it is, without a second zero.
    EXPECT_EQ(PadTimeText(QStringLiteral("9:05:00")), QStringLiteral("09:05:00"));
    EXPECT_EQ(PadTimeText(QStringLiteral("12:00:00")), QStringLiteral("12:00:00"));
}

TEST(SessionTimeReadingTest, KeysAnyCaseAndDefaults)
{
    // The literal is split after each \x7f because a hex escape takes in every hex digit that
    // follows: joined to ADMISSION, the escape would swallow the A and the D. The lower-case
    // "stage" checks that letter case in keys does not matter.
    const TSessionTimeReading full = TSessionTimeReading::FromResponse(QStringLiteral(
        "stage=31\x7f" "START_TIME=05.03.2024 10:00:00\x7f" "STOP=1\x7f" "ID_STATE=4\x7f" "ADMISSION=0\x7f"
        "TIME_END=05.03.2024 12:30:00\x7f" "TIME_OST=05.03.2024 0:12:00\x7f" "EXPOSURE_TIME_BUY=30.12.1899 0:10:00\x7f"
        "EXPOSURE_TIME_SALE=0\x7f" "CONTROL_DEPOSIT=0~b5u@"));
    EXPECT_EQ(full.Stage, 31);
    EXPECT_DOUBLE_EQ(full.StartTime, EncodeDate(2024, 3, 5) + EncodeTime(10, 0, 0, 0));
    EXPECT_EQ(full.Stop, 1);
    EXPECT_EQ(full.IdState, 4);
    EXPECT_EQ(full.Admission, 0);
    EXPECT_DOUBLE_EQ(full.TimeEnd, EncodeDate(2024, 3, 5) + EncodeTime(12, 30, 0, 0));
    // The reading keeps this text with its date. Cutting it down to the time happens later, in
    // TakeReading.
    EXPECT_EQ(full.TimeOst, QStringLiteral("05.03.2024 0:12:00"));
    EXPECT_EQ(full.ExposureTimeBuy, QStringLiteral("30.12.1899 0:10:00"));
    EXPECT_EQ(full.ExposureTimeSale, QStringLiteral("0"));
    EXPECT_EQ(full.ControlDeposit, QStringLiteral("0"));

    // A stage that is not a number reads as 0, the same as a missing one.
    const TSessionTimeReading bare = TSessionTimeReading::FromResponse(QStringLiteral("STAGE=x~b5u@"));
    EXPECT_EQ(bare.Stage, 0);
    EXPECT_EQ(bare.StartTime, 0);
    EXPECT_EQ(bare.Stop, 0);
    EXPECT_EQ(bare.IdState, 0);
    // The one numeric default here that is not 0: a response silent about admission is read as
    // admission done.
    EXPECT_EQ(bare.Admission, 1);
    EXPECT_EQ(bare.TimeEnd, 0);
}

TEST(SessionStateTest, InitialValues)
{
    const TSessionState s;
    EXPECT_EQ(s.PollState, 0);
    EXPECT_EQ(s.SessionStage, 0);
    // Starts at 1, so a first reading with admission 1 is not mistaken for an admission that has
    // just been run.
    EXPECT_EQ(s.PreviousAdmission, 1);
    EXPECT_EQ(s.RegistrationErrorCount, 0);
    EXPECT_EQ(s.ServerTime, 0);
    EXPECT_TRUE(s.ReloadFlag);
}

// CountFault returns true on the fourth registration fault, and the caller learns from that result
// that it has to stop.
TEST(SessionStateTest, FourRegistrationFaultsInARowEndTheProgram)
{
    const QString fault = QStringLiteral("Пользователь не зарегистрирован в системе");
    TSessionState s;
    EXPECT_FALSE(s.CountFault(fault));
    EXPECT_FALSE(s.CountFault(fault));
    // Other faults neither count nor break the run.
    EXPECT_FALSE(s.CountFault(QStringLiteral("Сервер недоступен")));
    // The third counted fault, as the unrelated one before it left the counter at 2.
    EXPECT_FALSE(s.CountFault(fault));
    EXPECT_EQ(s.RegistrationErrorCount, 3);
    EXPECT_TRUE(s.CountFault(fault));
    EXPECT_TRUE(s.NotRegistered());
}

// Three faults are one short of the limit. Nine are counted here in all, so if either TakeReading
// or CountRefusal failed to reset the counter, the first fault of the next round would return
// true.
TEST(SessionStateTest, ASuccessOrARefusalBreaksTheRun)
{
    const QString fault = QStringLiteral("Трейдер не зарегистрирован");
    TSessionState s;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(s.CountFault(fault));
    s.TakeReading(TSessionTimeReading());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(s.CountFault(fault));
    s.CountRefusal();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(s.CountFault(fault));
    EXPECT_FALSE(s.NotRegistered());
}

TEST(SessionStateTest, RegistrationIsMatchedWithItsLetterCase)
{
    TSessionState s;
    // Five rounds go past the limit of four, so if the upper-case text were matched, both the
    // results and the counter would show it.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(s.CountFault(QStringLiteral("РЕГИСТРАЦИЯ ИСТЕКЛА")));
    EXPECT_EQ(s.RegistrationErrorCount, 0);
}

TEST(SessionStateTest, ReadingTakesStageTimesAndAdmission)
{
    TSessionState s;
    TSessionTimeReading r;
    r.Stage = 24;
    // Fractions of a day: .4 is 09:36 and .5 is noon of the same date.
    r.StartTime = 45356.4;
    r.Stop = 1;
    r.TimeEnd = 45356.5;
    r.TimeOst = QStringLiteral("05.03.2024 0:12:34");
    r.Admission = 0;
    // Set by hand so that the reset to 0 can be seen.
    s.RegistrationErrorCount = 2;
    s.TakeReading(r);
    EXPECT_EQ(s.RegistrationErrorCount, 0);
    EXPECT_EQ(s.SessionStage, 24);
    EXPECT_EQ(s.SessionStopped, 1);
    EXPECT_DOUBLE_EQ(s.SessionStartTime, 45356.4);
    EXPECT_DOUBLE_EQ(s.PeriodEndTime, 45356.5);
    // The date is dropped and the hour padded: "05.03.2024 0:12:34" becomes "00:12:34".
    EXPECT_EQ(s.RemainingTimeText, QStringLiteral("00:12:34"));
    // AdmissionJustRun compares the reading with PreviousAdmission, which FinishReading then
    // overwrites. It therefore has to be asked between TakeReading and FinishReading. Here
    // admission goes from 1 to 0, which is not a run.
    EXPECT_FALSE(s.AdmissionJustRun(r));
    s.FinishReading(r);
    EXPECT_EQ(s.PollState, 3);
    EXPECT_EQ(s.PreviousAdmission, 0);

    // The change from 0 to 1 is reported once: after FinishReading has stored the 1, the same
    // reading no longer counts as a change.
    r.Admission = 1;
    EXPECT_TRUE(s.AdmissionJustRun(r));
    s.FinishReading(r);
    EXPECT_FALSE(s.AdmissionJustRun(r));
}

TEST(SessionStateTest, ServerTimeOffsetMovesTheLocalClock)
{
    TSessionState s;
    const TDateTime local = EncodeDate(2024, 3, 5) + EncodeTime(9, 0, 0, 0);
    const TDateTime server = EncodeDate(2024, 3, 5) + EncodeTime(10, 30, 0, 0);
    // The server is an hour and a half ahead of the local clock, and the state remembers this
    // difference. Ten seconds later the local clock shows 09:00:10, and the exchange time should
    // be 10:30:10.
    s.TakeServerTime(server, local);
    EXPECT_DOUBLE_EQ(s.ServerTime, server);
    // The tolerance is in days, so 1e-9 is less than a tenth of a millisecond. It absorbs the
    // rounding from adding and subtracting large day numbers.
    EXPECT_NEAR(s.ExchangeNow(local + 10 * Second), server + 10 * Second, 1e-9);
}

TEST(SessionStateTest, CountdownByStage)
{
    const TFormatSettings fs;  // long time format hh:nn:ss
    const TDateTime now = EncodeDate(2024, 3, 5) + EncodeTime(10, 0, 0, 0);
    // Stage 15 counts to the start and ignores a stop; 24, 28 and 31 count to the period end. A
    // zero date means the time is unknown and gives no countdown, while a time already passed
    // gives zeros. Whole days are lost in the text: 26 hours is one day and two hours and shows
    // "02:00:00". A stopped period shows the remaining time sent by the service, not the distance
    // to its end.
    struct {
        const char* What;
        int Stage, Stopped;
        TDateTime Start, End;
        bool Active;
        const char* Text;
    } const cases[] = {
        {"opening counts to the start", 15, 0, now + 90 * Second, now + Hour, true, "00:01:30"},
        {"opening ignores a stop", 15, 1, now + 90 * Second, 0, true, "00:01:30"},
        {"a start passed shows zero", 15, 0, now - 5 * Second, 0, true, "00:00:00"},
        {"trading counts to the period end", 24, 0, now - Hour, now + Hour + 5 * Second, true, "01:00:05"},
        {"26 hours ahead is 2 o'clock", 28, 0, 0, now + 26 * Hour, true, "02:00:00"},
        {"a stopped period shows TIME_OST", 31, 1, 0, now + Hour, true, "00:12:34"},
        {"a period end passed shows zero", 24, 0, 0, now - Second, true, "00:00:00"},
        {"no start time, no countdown", 15, 0, 0, now + Hour, false, ""},
        {"no period end, no countdown", 24, 0, now + Hour, 0, false, ""},
        {"admission counts nothing", 30, 0, now + Hour, now + Hour, false, ""},
        {"closing counts nothing", 25, 0, now + Hour, now + Hour, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TSessionState s;
        s.SessionStage = c.Stage;
        s.SessionStopped = c.Stopped;
        s.SessionStartTime = c.Start;
        s.PeriodEndTime = c.End;
        // Set in every row, so the rows that are not stopped also prove that this text is ignored
        // there.
        s.RemainingTimeText = QStringLiteral("00:12:34");
        const TCountdown d = s.Countdown(now, fs);
        EXPECT_EQ(d.Active, c.Active);
        EXPECT_EQ(d.Text, QString::fromUtf8(c.Text));
    }
}

TEST(SessionStateTest, CountdownWithAShortTimeFormatIsPadded)
{
    TFormatSettings fs;
    // This format alone would give "1:00:00" for one hour. The padding matters beyond looks, since
    // the zero checks below work with the text "00:00:00".
    fs.LongTimeFormat = QStringLiteral("h:nn:ss");
    TSessionState s;
    s.SessionStage = 15;
    s.SessionStartTime = 45356 + 10 * Hour;
    EXPECT_EQ(s.Countdown(45356 + 9 * Hour, fs).Text, QStringLiteral("01:00:00"));
    // An hour past the start still shows zero in the padded form, not a negative time.
    EXPECT_EQ(s.Countdown(45356 + 11 * Hour, fs).Text, QStringLiteral("00:00:00"));
}

TEST(SessionStateTest, ZeroStartsThePeriodOrReadsTheStateAgain)
{
    // At zero a broker with automatic start on gets an item to start: 0 after stage 15, 1 after 24
    // and 2 after 31. Stage 28 has none, so it falls back to a refresh, as do members and brokers
    // with the option off. The refresh is tied to the moment itself: 0 and -1 seconds trigger it,
    // -2 and +0.5 do not, so it is not repeated for as long as zero is shown. The automatic start
    // is still given 30 seconds late.
    struct {
        const char* What;
        int Stage;
        const char* Text;
        TDateTime Remaining;
        bool AutoStart, Broker;
        TZeroAction::TKind Kind;
        int Item;
    } const cases[] = {
        {"broker, opening", 15, "00:00:00", -1 * Second, true, true, TZeroAction::AutoStart, 0},
        {"broker, trading", 24, "00:00:00", -30 * Second, true, true, TZeroAction::AutoStart, 1},
        {"broker, correction", 31, "00:00:00", 0, true, true, TZeroAction::AutoStart, 2},
        {"deal making has no next period", 28, "00:00:00", -1 * Second, true, true, TZeroAction::Refresh, -1},
        {"automatic start off", 24, "00:00:00", -1 * Second, false, true, TZeroAction::Refresh, -1},
        {"a member never starts", 24, "00:00:00", -1 * Second, true, false, TZeroAction::Refresh, -1},
        {"exactly at the end", 24, "00:00:00", 0, false, false, TZeroAction::Refresh, -1},
        {"two seconds after", 24, "00:00:00", -2 * Second, false, false, TZeroAction::None, -1},
        {"half a second before", 24, "00:00:00", 0.5 * Second, false, false, TZeroAction::None, -1},
        {"not yet zero", 24, "00:00:01", -1 * Second, true, true, TZeroAction::None, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TSessionState s;
        s.SessionStage = c.Stage;
        TCountdown d;
        // The countdown is filled by hand, so text and remaining time can disagree. The last row
        // shows that the text must read zero even when the time has run out.
        d.Active = true;
        d.Text = QString::fromUtf8(c.Text);
        d.Remaining = c.Remaining;
        const TZeroAction a = s.AtZero(d, c.AutoStart, c.Broker);
        EXPECT_EQ(a.Kind, c.Kind);
        EXPECT_EQ(a.Item, c.Item);
    }
    TSessionState s;
    s.SessionStage = 24;
    // A default countdown is not active, and that alone rules out an action, although stage,
    // option and role would all allow a start.
    EXPECT_EQ(s.AtZero(TCountdown(), true, true).Kind, TZeroAction::None);
}

} // namespace
