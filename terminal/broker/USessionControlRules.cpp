/*
 * Holds the session control's logic that needs no widgets: it builds request texts, reads
 * responses into plain structures and bounds values for display. Times are fractions of a day, and
 * TimeOfDay cuts them to whole seconds before they are written into a request. Format settings
 * come from the caller, because the user's and the exchange's formats differ. TSessionPeriodTable
 * keeps the periods of the first load, and Apply compares each later reading with them.
 */
#include "terminal/broker/USessionControlRules.h"

#include "clientlib/soap/SoapErrors.h"
#include "terminal/common/USessionState.h"
#include "terminal/service/UTradeText.h"

#include <algorithm>
#include <cmath>

namespace {

const QString IdSection = QStringLiteral("ID_SECTION");
const QString IdSession = QStringLiteral("ID_SESSION");

// Common start of the requests that name a section; callers append their own fields to the
// returned builder. The two admission requests name the session alone and do not use it.
TRequestBuilder SessionRequest(int sectionId, int sessionId)
{
    TRequestBuilder b;
    b.Add(IdSection, sectionId).Add(IdSession, sessionId);
    return b;
}

// The brokers' times travel in the user's settings, not the exchange's.
QString MaskTime(TDateTime value, const TFormatSettings& local)
{
    // In this mask nn stands for minutes, as mm would mean the month. A value of 0.0625 is written
    // as one hour and thirty minutes.
    return FormatDateTime(QStringLiteral("hh:nn:ss"), TSessionControlRules::TimeOfDay(value), local);
}

} // namespace

QString TSessionControlRules::GetSessionPeriodsRequest(int sectionId, int sessionId)
{
    return SessionRequest(sectionId, sessionId).Text();
}

// The command is sent as the number of its enumerator, so renumbering TPeriodCommand would change
// what the service is told.
QString TSessionControlRules::SetPeriodActiveRequest(int sectionId, int sessionId, int periodId, TPeriodCommand command)
{
    return SessionRequest(sectionId, sessionId)
        .Add(QStringLiteral("ID_TYPE_PERIOD"), periodId)
        .Add(QStringLiteral("STATE"), int(command))
        .Text();
}

QString TSessionControlRules::SetSessionStageClosedRequest(int sectionId, int sessionId)
{
    return SessionRequest(sectionId, sessionId).Text();
}

QString TSessionControlRules::SetPeriodTimeRequest(int sectionId, int sessionId, int periodId, TDateTime length,
                                                   const TFormatSettings& local)
{
    return SessionRequest(sectionId, sessionId)
        .Add(QStringLiteral("ID_TYPE_PERIOD"), periodId)
        .Add(QStringLiteral("TIME_LENGTH"), MaskTime(length, local))
        .Text();
}

QString TSessionControlRules::SetSessionParamsRequest(int sectionId, int sessionId, TDateTime exposureBuy,
                                                      TDateTime exposureSale, bool controlDeposit,
                                                      const TFormatSettings& local)
{
    return SessionRequest(sectionId, sessionId)
        .Add(QStringLiteral("EXPOSURE_TIME_BUY"), MaskTime(exposureBuy, local))
        .Add(QStringLiteral("EXPOSURE_TIME_SALE"), MaskTime(exposureSale, local))
        .Add(QStringLiteral("CONTROL_DEPOSIT"), controlDeposit ? 1 : 0)
        .Text();
}

QString TSessionControlRules::SetSessionStartTimeRequest(int sectionId, int sessionId, TDateTime startTime,
                                                         const TFormatSettings& local)
{
    return SessionRequest(sectionId, sessionId)
        .Add(QStringLiteral("START_TIME"), TimeToStr(TimeOfDay(startTime), local))
        .Text();
}

QString TSessionControlRules::RunSessionAdmissionRequest(int sessionId)
{
    return TRequestBuilder().Add(IdSession, sessionId).Text();
}

QString TSessionControlRules::GetAdmissionProgressRequest(int sessionId)
{
    return TRequestBuilder().Add(IdSession, sessionId).Text();
}

// Keeps the order of the records, on which list items and grid rows depend. A missing id becomes
// 0, and the length stays as the service's text until Apply converts it.
QList<TSessionPeriod> TSessionControlRules::ReadPeriods(const QString& response)
{
    QList<TSessionPeriod> result;
    for (const TRecord& r : ReadRecords(response)) {
        TSessionPeriod p;
        p.Id = r.IntValue(QStringLiteral("ID_TYPE_PERIOD"), 0);
        p.Name = r.Value(QStringLiteral("NAME_TYPE_PERIOD"));
        p.TimeLength = r.Value(QStringLiteral("TIME_LENGTH"));
        result.append(p);
    }
    return result;
}

// Reads the response as one record, with 0 for a missing count. The counts are not checked here;
// BarParts bounds them for display.
TAdmissionProgress TSessionControlRules::ReadAdmissionProgress(const QString& response)
{
    const TRecord r = ReadWhole(response);
    TAdmissionProgress p;
    p.Subjects.Total = r.IntValue(QStringLiteral("CNT_SUBJ"), 0);
    p.Subjects.Complete = r.IntValue(QStringLiteral("CNT_SUBJ_PROCESSED"), 0);
    p.Goods.Total = r.IntValue(QStringLiteral("CNT_GOODS"), 0);
    p.Goods.Complete = r.IntValue(QStringLiteral("CNT_GOODS_PROCESSED"), 0);
    return p;
}

// The text is passed on for success as well; RunSetter shows it only for a refusal.
TSetterOutcome TSessionControlRules::JudgeSetter(int errCode, const QString& errMsg)
{
    return {errCode == 0, errMsg};
}

QString TSessionControlRules::PeriodLengthText(const QString& timeLength)
{
    // A length that cannot be read still yields a text, so the list of lengths has one entry for
    // each period.
    return ServiceTimeText(timeLength).value_or(QStringLiteral("00:00:00"));
}

TDateTime TSessionControlRules::PeriodLengthOfCell(const QString& cell, const TFormatSettings& local)
{
    TDateTime value = 0;
    return TryStrToTime(cell, value, local) ? value : 0;
}

TDateTime TSessionControlRules::ExposureOfLabel(const QString& label, const TFormatSettings& exchange)
{
    TDateTime value = 0;
    // An unreadable label counts as zero exposure, and a date in a readable one is dropped.
    return TryStrToTime(label, value, exchange) ? TimeOfDay(value) : 0;
}

// Drops the days and the milliseconds: 2.75 decodes to 18:00:00, which is 64800 / 86400, or 0.75.
TDateTime TSessionControlRules::TimeOfDay(TDateTime value)
{
    // NaN and infinity have no time of day and must not reach DecodeTime.
    if (!std::isfinite(value))
        return 0;
    int h = 0, n = 0, s = 0, ms = 0;
    DecodeTime(value, h, n, s, ms);
    return (h * 3600 + n * 60 + s) / 86400.0;
}

// One sign is enough: either word in any letter case, or the transport code. A caller without a
// code relies on the words.
bool TSessionControlRules::IsAdmissionTimeout(const QString& message, int transportCode)
{
    return message.contains(QStringLiteral("таймаут"), Qt::CaseInsensitive) ||
           message.contains(QStringLiteral("timeout"), Qt::CaseInsensitive) || transportCode == TransportCode::Timeout;
}

// The result is a position in the period lists, not a period id, so it depends on the order in
// which the service returns the periods.
int TSessionControlRules::PreselectedPeriodItem(int stage)
{
    return stage == Stage::DealMaking ? 1 : 0;
}

TProgressParts TSessionControlRules::BarParts(const TProgressParts& parts)
{
    TProgressParts bar;
    // At least 1, so that an empty total shows an empty bar and not Qt's busy indicator.
    bar.Total = std::max(parts.Total, 1);
    // Complete 250 of 200 becomes 200, and 5 of 0 becomes 0. The inner max keeps the upper bound
    // from falling below 0, since std::clamp is undefined when its bounds are reversed.
    bar.Complete = std::clamp(parts.Complete, 0, std::max(parts.Total, 0));
    return bar;
}

// The first reading that holds periods fixes their number, ids and names; later ones renew the
// lengths only. An empty first reading leaves the table empty, so the next one counts as the first
// load again.
TSessionPeriodTable::TLoad TSessionPeriodTable::Apply(const QList<TSessionPeriod>& periods)
{
    TLoad load = TLoad::Refreshed;
    if (FPeriods.isEmpty()) {
        FPeriods = periods;
        load = TLoad::FirstLoad;
    } else if (periods.size() != FPeriods.size()) {
        // Returns before the lengths are cleared: with three periods stored and four read, the old
        // three lengths stay in place.
        return TLoad::CountChanged;
    }
    FLengths.clear();
    for (const TSessionPeriod& p : periods)
        FLengths.append(TSessionControlRules::PeriodLengthText(p.TimeLength));
    return load;
}
