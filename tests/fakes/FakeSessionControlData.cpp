/*
 * Answers the requests that run a trading session: reading and timing its periods, starting,
 * pausing and closing them, changing its parameters and admitting demands. Session state lives in
 * the shared exchange data, read through Snapshot and changed inside Update, while period lists,
 * time left on halted periods and admission counters stay here under FMutex. A handler parses its
 * fields into optionals, finds the session, checks its stage and then writes, so a refusal leaves
 * the session as it was. Stage 15 is the hub: periods and admission start from it, and admission
 * returns to it once GetAdmissionProgress has been polled often enough.
 */
#include "tests/fakes/FakeSessionControlData.h"

#include "tests/fakes/FakeFields.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

const QString NoSession = QStringLiteral("Сессия не найдена");
const QString NoPeriod = QStringLiteral("Период не найден");

// ErrStage covers requests that come at the wrong moment, including a progress query for a session
// whose admission was not started.
enum ErrCodes { ErrSession = 1, ErrPeriod = 2, ErrValue = 3, ErrStage = 4 };

// Keeps a blank or non-numeric field apart from a real 0. This matters for STATE, where 0 is the
// command to start a period.
std::optional<int> IntField(const TRecordedRequest& r, const char* key)
{
    bool ok = false;
    const int v = r.RequestValue(QString::fromLatin1(key)).trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

using namespace FakeFields;

// Hours wrap at a day, so 86400 seconds reads 00:00:00 again; 3661 gives 01:01:01.
QString Clock(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A span the way the exchange writes it: a date-time on day zero.
QString SpanText(qint64 seconds)
{
    return QStringLiteral("30.12.1899 ") + Clock(seconds);
}

// A time of day as the terminal sends the brokers' times: hours, minutes and seconds with the
// user's separator, possibly followed by the locale's afternoon text.
std::optional<int> ReadClock(const QString& text)
{
    // Picking out the runs of digits makes the separator irrelevant: 1:05:00 and 1.05.00 read the
    // same. Exactly three runs are required, so a text with a date in front has too many and is
    // rejected.
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QList<int> parts;
    for (auto it = digits.globalMatch(text); it.hasNext();)
        parts.append(it.next().captured().toInt());
    if (parts.size() != 3 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        return std::nullopt;
    // Twelve-hour texts are brought to a 24-hour value: 1:05:00 PM becomes 13 hours, or 47100
    // seconds, 12:00:00 AM becomes 0, and 12:00:00 PM stays at 12 hours. Without a marker the
    // hours are taken as they stand.
    int hours = parts[0];
    const QString upper = text.toUpper();
    if (upper.contains(QLatin1String("PM")) && hours < 12)
        hours += 12;
    else if (upper.contains(QLatin1String("AM")) && hours == 12)
        hours = 0;
    return hours * 3600 + parts[1] * 60 + parts[2];
}

// The result points into the given data set, so it is valid only while that set lives and its
// session list is not resized. A missing section matches on the session id alone; callers that
// insist on a section must check for it first.
TFakeSession* FindSession(TFakeDataSet& d, std::optional<int> section, std::optional<int> session)
{
    if (!session)
        return nullptr;
    for (TFakeSession& s : d.Sessions)
        if (s.IdSession == *session && (!section || s.IdSection == *section))
            return &s;
    return nullptr;
}

// These are the stages the demo periods carry. A session in one of them may go straight to another
// period without returning to stage 15.
bool IsPeriodStage(int stage)
{
    return stage == 24 || stage == 31 || stage == 28;
}

TTradeReply Done(const QString& errMsg = QString())
{
    TTradeReply reply = TTradeReply::Ok();
    reply.ErrMsg = errMsg;
    return reply;
}

} // namespace

// Sessions 15 and 16 start with equal lists, but each holds its own value, so changing a length
// for one leaves the other alone. Lengths are in seconds.
QHash<qint32, QList<TFakePeriod>> FakeDemoPeriods()
{
    const QList<TFakePeriod> periods{
        {1, QStringLiteral("Период торгов"), 24, 3600},
        {2, QStringLiteral("Период корректировки заявок продавцов"), 31, 900},
        {3, QStringLiteral("Период совершения сделок"), 28, 1800},
    };
    return {{15, periods}, {16, periods}};
}

TFakeSessionControl::TFakeSessionControl(std::shared_ptr<TFakeExchangeData> data,
                                         QHash<qint32, QList<TFakePeriod>> periods)
    : FData(std::move(data)), FPeriods(std::move(periods))
{
}

QList<TFakePeriod> TFakeSessionControl::Periods(qint32 sessionId) const
{
    std::lock_guard lock(FMutex);
    return FPeriods.value(sessionId);
}

void TFakeSessionControl::SetPeriods(qint32 sessionId, const QList<TFakePeriod>& periods)
{
    std::lock_guard lock(FMutex);
    FPeriods.insert(sessionId, periods);
}

// A session whose admission was not started gives a default-constructed value, not an error.
TFakeAdmission TFakeSessionControl::Admission(qint32 sessionId) const
{
    std::lock_guard lock(FMutex);
    return FAdmissions.value(sessionId);
}

TTradeReply TFakeSessionControl::GetSessionPeriods(const TRecordedRequest& request) const
{
    const auto section = IntField(request, "ID_SECTION");
    const auto session = IntField(request, "ID_SESSION");
    TFakeDataSet d = FData->Snapshot();
    if (!section || !FindSession(d, section, session))
        return TTradeReply::Refused(NoSession, ErrSession);
    std::lock_guard lock(FMutex);
    QList<QStringList> records;
    // A known session with no periods still gets an Ok reply, with no records. A length of 3600
    // goes out as 30.12.1899 01:00:00.
    for (const TFakePeriod& p : FPeriods.value(*session))
        records.append({Field("ID_TYPE_PERIOD", p.Id), Field("NAME_TYPE_PERIOD", p.Name),
                        Field("TIME_LENGTH", SpanText(p.LengthSec))});
    return TTradeReply::Ok(FakeTradeText(records));
}

TTradeReply TFakeSessionControl::SetPeriodActive(const TRecordedRequest& request)
{
    const auto section = IntField(request, "ID_SECTION");
    const auto session = IntField(request, "ID_SESSION");
    const auto periodId = IntField(request, "ID_TYPE_PERIOD");
    const auto state = IntField(request, "STATE");
    // Checked here because FindSession would treat a missing section as a match for any section.
    if (!section)
        return TTradeReply::Refused(NoSession, ErrSession);
    // FMutex is taken before Update and held through it, because the lambda uses FPeriods and
    // FPausedLeft. The admission methods nest the two in the same order; nesting them the other
    // way round could deadlock.
    std::lock_guard lock(FMutex);
    TTradeReply reply = Done();
    FData->Update([&](TFakeDataSet& d) {
        TFakeSession* s = FindSession(d, section, session);
        if (!s) {
            reply = TTradeReply::Refused(NoSession, ErrSession);
            return;
        }
        const QList<TFakePeriod> periods = FPeriods.value(s->IdSession);
        const auto period = std::find_if(periods.begin(), periods.end(),
                                         [&](const TFakePeriod& p) { return periodId && p.Id == *periodId; });
        if (period == periods.end()) {
            reply = TTradeReply::Refused(NoPeriod, ErrPeriod);
            return;
        }
        const QDateTime now = QDateTime::currentDateTime();
        // A pause or stop needs this very period to be in progress, so halting one twice, or
        // naming a different period, is refused.
        const bool sameRunning = s->Stage == period->Stage && s->Stop == 0;
        // A missing or unreadable STATE becomes -1 and falls to the default refusal, so the cases
        // below may dereference state.
        switch (state.value_or(-1)) {
        case 0:  // start, or go on with a paused period
            if (s->Stage != 15 && !IsPeriodStage(s->Stage)) {
                reply = TTradeReply::Refused(QStringLiteral("Период не может быть запущен в текущей стадии сессии"),
                                             ErrStage);
                return;
            }
            // Continuing needs the same stage, a halted session and a stored remainder; take
            // removes that remainder so it is used once. With 600 seconds left the new end is 600
            // seconds from now, otherwise the full length counts from now.
            if (s->Stage == period->Stage && s->Stop > 0 && FPausedLeft.contains(s->IdSession))
                s->PeriodEnd = now.addSecs(FPausedLeft.take(s->IdSession));
            else
                s->PeriodEnd = now.addSecs(period->LengthSec);
            s->Stage = period->Stage;
            s->Stop = 0;
            s->IdState = 0;
            return;
        case 1:  // stop
        case 2:  // pause
            if (!sameRunning) {
                reply = TTradeReply::Refused(QStringLiteral("Период не запущен"), ErrStage);
                return;
            }
            // The remainder is clamped at 0 because PeriodEnd may already have passed. Both
            // commands store it and set Stop; only IdState tells them apart, 3 for stop and 2 for
            // pause.
            FPausedLeft.insert(s->IdSession, std::max<qint64>(0, now.secsTo(s->PeriodEnd)));
            s->Stop = 1;
            s->IdState = *state == 1 ? 3 : 2;
            return;
        default:
            reply = TTradeReply::Refused(QStringLiteral("Неверное состояние периода"), ErrValue);
        }
    });
    return reply;
}

TTradeReply TFakeSessionControl::SetSessionStageClosed(const TRecordedRequest& request)
{
    const auto section = IntField(request, "ID_SECTION");
    const auto session = IntField(request, "ID_SESSION");
    TTradeReply reply = Done();
    FData->Update([&](TFakeDataSet& d) {
        TFakeSession* s = section ? FindSession(d, section, session) : nullptr;
        if (!s) {
            reply = TTradeReply::Refused(NoSession, ErrSession);
            return;
        }
        // Stage 20 is neither 15 nor a period stage, so later attempts to start a period, move the
        // start time or run admission are refused.
        s->Stage = 20;
        s->Stop = 0;
    });
    return reply;
}

TTradeReply TFakeSessionControl::SetPeriodTime(const TRecordedRequest& request)
{
    const auto section = IntField(request, "ID_SECTION");
    const auto session = IntField(request, "ID_SESSION");
    const auto periodId = IntField(request, "ID_TYPE_PERIOD");
    const auto length = ReadClock(request.RequestValue(QStringLiteral("TIME_LENGTH")));
    TFakeDataSet d = FData->Snapshot();
    // The snapshot serves only to confirm that the session exists and to give its id; the change
    // itself goes to FPeriods.
    const TFakeSession* s = section ? FindSession(d, section, session) : nullptr;
    if (!s)
        return TTradeReply::Refused(NoSession, ErrSession);
    if (!length)
        return TTradeReply::Refused(QStringLiteral("Неверная продолжительность периода"), ErrValue);
    std::lock_guard lock(FMutex);
    QList<TFakePeriod>& periods = FPeriods[s->IdSession];
    for (TFakePeriod& p : periods) {
        if (periodId && p.Id == *periodId) {
            // PeriodEnd of a running period is not touched; the new length counts when the period
            // is next started in full.
            p.LengthSec = *length;
            return Done();
        }
    }
    return TTradeReply::Refused(NoPeriod, ErrPeriod);
}

TTradeReply TFakeSessionControl::SetSessionParams(const TRecordedRequest& request)
{
    const auto section = IntField(request, "ID_SECTION");
    const auto session = IntField(request, "ID_SESSION");
    const auto buy = ReadClock(request.RequestValue(QStringLiteral("EXPOSURE_TIME_BUY")));
    const auto sale = ReadClock(request.RequestValue(QStringLiteral("EXPOSURE_TIME_SALE")));
    const QString deposit = request.RequestValue(QStringLiteral("CONTROL_DEPOSIT"));
    // Values are checked before the session is looked up, so a bad value on an unknown session
    // answers ErrValue. The deposit flag must be exactly 0 or 1, which makes the later toInt
    // certain to succeed.
    if (!buy || !sale || (deposit != QLatin1String("0") && deposit != QLatin1String("1")))
        return TTradeReply::Refused(QStringLiteral("Неверные параметры сессии"), ErrValue);
    TTradeReply reply = Done();
    FData->Update([&](TFakeDataSet& d) {
        TFakeSession* s = section ? FindSession(d, section, session) : nullptr;
        if (!s) {
            reply = TTradeReply::Refused(NoSession, ErrSession);
            return;
        }
        s->ExposureTimeBuy = SpanText(*buy);
        s->ExposureTimeSale = SpanText(*sale);
        s->ControlDeposit = deposit.toInt();
    });
    return reply;
}

TTradeReply TFakeSessionControl::SetSessionStartTime(const TRecordedRequest& request)
{
    const auto section = IntField(request, "ID_SECTION");
    const auto session = IntField(request, "ID_SESSION");
    const auto start = ReadClock(request.RequestValue(QStringLiteral("START_TIME")));
    if (!start)
        return TTradeReply::Refused(QStringLiteral("Неверное время начала торгов"), ErrValue);
    TTradeReply reply = Done();
    FData->Update([&](TFakeDataSet& d) {
        TFakeSession* s = section ? FindSession(d, section, session) : nullptr;
        if (!s) {
            reply = TTradeReply::Refused(NoSession, ErrSession);
            return;
        }
        if (s->Stage != 15) {
            reply = TTradeReply::Refused(QStringLiteral("Перенос торговой сессии возможен только в период открытия"),
                                         ErrStage);
            return;
        }
        // Only a time of day arrives, so the date is today's: 10:30:00 is read as 37800 seconds
        // and gives today at 10:30.
        s->StartTime = QDateTime(QDate::currentDate(), QTime(0, 0).addSecs(*start));
    });
    return reply;
}

TTradeReply TFakeSessionControl::RunSessionAdmission(const TRecordedRequest& request)
{
    const auto session = IntField(request, "ID_SESSION");
    std::lock_guard lock(FMutex);
    TTradeReply reply = Done(QStringLiteral("Процедура допуска заявок запущена"));
    FData->Update([&](TFakeDataSet& d) {
        TFakeSession* s = FindSession(d, std::nullopt, session);
        if (!s) {
            reply = TTradeReply::Refused(NoSession, ErrSession);
            return;
        }
        if (s->Stage != 15) {
            reply = TTradeReply::Refused(QStringLiteral("Допуск возможен только в период открытия"), ErrStage);
            return;
        }
        // Stage 30 blocks period starts and a second admission run until polling brings the
        // session back to 15. The counters are replaced, so a repeated run begins from zero.
        s->Stage = 30;
        s->Admission = 0;
        FAdmissions.insert(s->IdSession, TFakeAdmission{true, 12, 0, 40, 0});
    });
    return reply;
}

// Each poll moves the work on by up to 4 subjects and 10 goods; no timer is involved. With 12
// subjects and 40 goods, the subjects are done at the third poll and the goods at the fourth,
// which completes the admission.
TTradeReply TFakeSessionControl::GetAdmissionProgress(const TRecordedRequest& request)
{
    const auto session = IntField(request, "ID_SESSION");
    std::lock_guard lock(FMutex);
    if (!session || !FAdmissions.contains(*session))
        return TTradeReply::Refused(QStringLiteral("Процедура допуска не запускалась"), ErrStage);
    TFakeAdmission& a = FAdmissions[*session];
    a.SubjectsDone = std::min(a.Subjects, a.SubjectsDone + 4);
    a.GoodsDone = std::min(a.Goods, a.GoodsDone + 10);
    if (a.SubjectsDone == a.Subjects && a.GoodsDone == a.Goods) {
        FData->Update([&](TFakeDataSet& d) {
            // The counters stay full after completion, so later polls come here again. The stage
            // check keeps them from pulling a session that has since entered a period back to 15.
            if (TFakeSession* s = FindSession(d, std::nullopt, session); s && s->Stage == 30) {
                s->Stage = 15;
                s->Admission = 1;
            }
        });
    }
    return TTradeReply::Ok(FakeTradeText({{Field("CNT_SUBJ", a.Subjects), Field("CNT_SUBJ_PROCESSED", a.SubjectsDone),
                                           Field("CNT_GOODS", a.Goods), Field("CNT_GOODS_PROCESSED", a.GoodsDone)}}));
}

void TFakeSessionControl::Mount(TFakeExchange& fake, const std::shared_ptr<TFakeSessionControl>& control)
{
    using TMember = TTradeReply (TFakeSessionControl::*)(const TRecordedRequest&);
    // The table holds pointers to non-const members, so the const GetSessionPeriods cannot be
    // listed and is registered on its own.
    const struct {
        const char* Operation;
        TMember Handler;
    } setters[] = {
        {"SetPeriodActive", &TFakeSessionControl::SetPeriodActive},
        {"SetSessionStageClosed", &TFakeSessionControl::SetSessionStageClosed},
        {"SetPeriodTime", &TFakeSessionControl::SetPeriodTime},
        {"SetSessionParams", &TFakeSessionControl::SetSessionParams},
        {"SetSessionStartTime", &TFakeSessionControl::SetSessionStartTime},
        {"RunSessionAdmission", &TFakeSessionControl::RunSessionAdmission},
        {"GetAdmissionProgress", &TFakeSessionControl::GetAdmissionProgress},
    };
    fake.OnTrade(QStringLiteral("GetSessionPeriods"),
                 [control](const TRecordedRequest& r) { return control->GetSessionPeriods(r); });
    // Each handler copies the shared pointer and the member pointer, so it outlives this local
    // table and keeps the control alive.
    for (const auto& s : setters)
        fake.OnTrade(QLatin1String(s.Operation),
                     [control, h = s.Handler](const TRecordedRequest& r) { return ((*control).*h)(r); });
}

// The control is not handed back. A test that needs Periods, SetPeriods or Admission must create
// its own and pass it to Mount.
void MountFakeSessionControl(TFakeExchange& fake, std::shared_ptr<TFakeExchangeData> data)
{
    TFakeSessionControl::Mount(fake, std::make_shared<TFakeSessionControl>(std::move(data)));
}
