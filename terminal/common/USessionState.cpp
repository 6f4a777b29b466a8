/*
 * Turns the session's stage and times into plain values for the main window: texts, timer
 * switches, the countdown and what happens when it runs out. The stage functions work from their
 * arguments alone, while TSessionState keeps the last reading and the clock offset between calls.
 * TakeReading and TakeServerTime fill that state. Countdown then computes one tick from it, and
 * AtZero takes that tick's result to choose between an automatic start, a new reading and nothing.
 */
#include "terminal/common/USessionState.h"

#include "terminal/service/UTradeText.h"

namespace {

// Countdown writes this text and AtZero compares with it, so both must use the same constant.
const QString ZeroTime = QStringLiteral("00:00:00");

// A TDateTime counts days, so two seconds are 2 / 86400, about 0.000023.
constexpr TDateTime SecondsPerDay = 86400.0;

} // namespace

bool IsCountdownStage(int stage)
{
    return stage == Stage::Opening || stage == Stage::Admission || IsPeriodStage(stage);
}

bool IsRunningStage(int stage)
{
    return stage == Stage::Opening || IsPeriodStage(stage);
}

bool IsPeriodStage(int stage)
{
    return stage == Stage::Trading || stage == Stage::Correction || stage == Stage::DealMaking;
}

bool IsBrokerRole(int role)
{
    return role == 3 || role == 4;
}

bool IsMemberRole(int role)
{
    return role == 5 || role == 6;
}

// A stage outside the switch yields an empty state text, no hint and no caption.
TStageDisplay StageDisplay(int stage, int stopped, int idState, int admission, bool broker)
{
    static const QString untilStart = QStringLiteral("До начала сессии");
    static const QString untilPeriodEnd = QStringLiteral("До окончания периода");

    TStageDisplay d;
    d.CountdownVisible = IsCountdownStage(stage);
    switch (stage) {
    case Stage::Opening:
        d.StateText = QStringLiteral("ПЕРИОД ОТКРЫТИЯ");
        if (broker)
            d.StateText += admission != 0 ? QStringLiteral(". ДОПУСК ВЫПОЛНЕН") : QStringLiteral(". ДОПУСК НЕ ВЫПОЛНЕН");
        d.Hint = QStringLiteral("Продавцы: активация/подача/корректировка/снятие заявок.\r\n"
                                "Покупатели: активация/подача/корректировка заявок.");
        d.CountdownCaption = untilStart;
        break;
    case Stage::Admission:
        d.StateText = QStringLiteral("ПЕРИОД ДОПУСКА");
        d.Hint = QStringLiteral("Продавцы, покупатели: только просмотр информации о заявках.");
        d.CountdownCaption = untilStart;
        break;
    case Stage::Trading:
        d.StateText = QStringLiteral("ПЕРИОД ТОРГОВ");
        d.Hint = QStringLiteral("Продавцы: активация/подача/корректировка/снятие заявок.\r\n"
                                "Покупатели: активация/подача/корректировка/снятие заявок, заключение сделок.");
        d.CountdownCaption = untilPeriodEnd;
        break;
    case Stage::Correction:
        d.StateText = QStringLiteral("ПЕРИОД КОРРЕКТИРОВКИ ЗАЯВОК ПРОДАВЦОВ");
        d.Hint = QStringLiteral("Продавцы: корректировка заявок (только цена), видны заявки на покупку и "
                                "собственные заявки на продажу.\r\n"
                                "Покупатели: только просмотр информации о заявках на покупку.");
        d.CountdownCaption = untilPeriodEnd;
        break;
    case Stage::DealMaking:
        d.StateText = QStringLiteral("ПЕРИОД СОВЕРШЕНИЯ СДЕЛОК");
        d.Hint = QStringLiteral("Продавцы: только просмотр информации о заявках/сделках.\r\n"
                                "Покупатели: заключение сделок.");
        d.CountdownCaption = untilPeriodEnd;
        break;
    // From here on no caption is set: CountdownVisible is already false for these stages.
    case Stage::Closing:
        d.StateText = QStringLiteral("ПЕРИОД ЗАКРЫТИЯ");
        d.Hint = QStringLiteral("Продавцы, покупатели: только просмотр информации о сделках.");
        break;
    case Stage::Closed:
        d.StateText = QStringLiteral("СЕССИЯ ЗАКРЫТА");
        break;
    default:
        break;
    }
    // The suffix needs both a period stage and a positive stopped: stage 24 with stopped 1 and
    // idState 4 reads "ПЕРИОД ТОРГОВ (ЗАВЕРШЕН)", with another idState "(ОСТАНОВЛЕН)".
    if (IsPeriodStage(stage) && stopped > 0)
        d.StateText += idState == 4 ? QStringLiteral(" (ЗАВЕРШЕН)") : QStringLiteral(" (ОСТАНОВЛЕН)");
    return d;
}

// The plan's defaults have both timers on, which suits the running stages. Another stage, an
// unknown one included, keeps the poll so that a later change of stage is noticed; only Closed
// ends the poll as well.
TTimerPlan TimerPlanForStage(int stage)
{
    TTimerPlan plan;
    if (IsRunningStage(stage))
        return plan;
    plan.ServerTime = false;
    if (stage == Stage::Closed) {
        plan.Poll = false;
        plan.CloseWindow = true;
    }
    return plan;
}

// Adds one zero at most, so it repairs a one-digit hour and nothing shorter; an empty text becomes
// "0".
QString PadTimeText(const QString& text)
{
    return text.size() < 8 ? QLatin1Char('0') + text : text;
}

// For "30.12.1899 9:05:00" the blank is at 10, the part after it is "9:05:00", and the result is
// "09:05:00".
std::optional<QString> ServiceTimeText(const QString& value)
{
    const qsizetype blank = value.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return std::nullopt;
    return PadTimeText(value.mid(blank + 1, 10).trimmed());
}

QString RemainingTimeTextOf(const QString& value)
{
    return ServiceTimeText(value).value_or(value);
}

TSessionTimeReading TSessionTimeReading::FromResponse(const QString& response)
{
    const TRecord r = ReadWhole(response);
    TSessionTimeReading s;
    s.Stage = r.IntValue(QStringLiteral("STAGE"), 0);
    s.StartTime = r.DateTimeValue(QStringLiteral("START_TIME"), 0);
    s.Stop = r.IntValue(QStringLiteral("STOP"), 0);
    s.IdState = r.IntValue(QStringLiteral("ID_STATE"), 0);
    // A missing ADMISSION reads as 1, the value PreviousAdmission starts with, so a first answer
    // without the field does not pass for an admission just run.
    s.Admission = r.IntValue(QStringLiteral("ADMISSION"), 1);
    s.TimeEnd = r.DateTimeValue(QStringLiteral("TIME_END"), 0);
    s.TimeOst = r.Value(QStringLiteral("TIME_OST"));
    s.ExposureTimeBuy = r.Value(QStringLiteral("EXPOSURE_TIME_BUY"));
    s.ExposureTimeSale = r.Value(QStringLiteral("EXPOSURE_TIME_SALE"));
    s.ControlDeposit = r.Value(QStringLiteral("CONTROL_DEPOSIT"));
    return s;
}

int AutoStartItem(int stage)
{
    switch (stage) {
    case Stage::Opening:
        return 0;
    case Stage::Trading:
        return 1;
    case Stage::Correction:
        return 2;
    default:
        return -1;
    }
}

// A fault without the word neither raises nor clears the count, so matching faults add up across
// others until TakeReading or CountRefusal resets it.
bool TSessionState::CountFault(const QString& faultText)
{
    if (faultText.contains(QStringLiteral("регистр"), Qt::CaseSensitive))
        ++RegistrationErrorCount;
    return NotRegistered();
}

// PreviousAdmission is left alone here: AdmissionJustRun must still compare with the old value
// until FinishReading stores the new one.
void TSessionState::TakeReading(const TSessionTimeReading& reading)
{
    RegistrationErrorCount = 0;
    SessionStage = reading.Stage;
    SessionStartTime = reading.StartTime;
    SessionStopped = reading.Stop;
    PeriodEndTime = reading.TimeEnd;
    RemainingTimeText = RemainingTimeTextOf(reading.TimeOst);
}

void TSessionState::TakeServerTime(TDateTime serverTime, TDateTime localNow)
{
    ServerTime = serverTime;
    // With the exchange at 12:00:00 and the computer at 11:58:30 the offset is 90 seconds, which
    // ExchangeNow adds to later local times.
    ServerTimeOffset = serverTime - localNow;
}

TCountdown TSessionState::Countdown(TDateTime exchangeNow, const TFormatSettings& fs) const
{
    TCountdown c;
    // A time of 0 means the service gave none, and the countdown stays inactive. Admission has a
    // caption but no target here, so it is inactive too.
    if (SessionStage == Stage::Opening && SessionStartTime > 0)
        c.Remaining = SessionStartTime - exchangeNow;
    else if (IsPeriodStage(SessionStage) && PeriodEndTime > 0)
        c.Remaining = PeriodEndTime - exchangeNow;
    else
        return c;
    c.Active = true;
    // In a stopped period the label shows the service's own remaining time, while Remaining goes
    // on falling with the clock.
    if (SessionStage != Stage::Opening && SessionStopped != 0)
        c.Text = RemainingTimeText;
    else if (c.Remaining > 0)
        c.Text = PadTimeText(TimeToStr(c.Remaining, fs));
    else
        c.Text = ZeroTime;
    return c;
}

TZeroAction TSessionState::AtZero(const TCountdown& countdown, bool autoStartOn, bool broker) const
{
    TZeroAction action;
    // The test is on the text and not on Remaining, so a stopped period whose remaining time reads
    // zero counts as well.
    if (!countdown.Active || countdown.Text != ZeroTime)
        return action;
    const int item = AutoStartItem(SessionStage);
    if (autoStartOn && broker && item >= 0) {
        action.Kind = TZeroAction::AutoStart;
        action.Item = item;
    } else if (countdown.Remaining > -2.0 / SecondsPerDay && countdown.Remaining <= 0) {
        // The two-second window keeps a period that ended long ago from asking again at each tick:
        // one second past the end refreshes, three seconds past does not.
        action.Kind = TZeroAction::Refresh;
    }
    return action;
}
