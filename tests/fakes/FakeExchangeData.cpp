/*
 * Answers the trading service's session operations from a small set of data held in memory. Mount
 * registers the operations on a TFakeExchange; each request then has its numbers read by IntValue,
 * its session looked up in FData and its answer written as KEY=value records. Handlers run on the
 * server's threads while a test reads with Snapshot or changes with Update, so all of them take
 * FMutex around FData.
 */
#include "tests/fakes/FakeExchangeData.h"

#include "tests/fakes/FakeFields.h"

namespace {

const QString NoSession = QStringLiteral("Сессия не найдена");

// Gives def when the field's text is empty or not a whole number. The callers pass -1, so an
// incomplete request matches none of the demo sessions.
int IntValue(const TRecordedRequest& r, const char* key, int def)
{
    bool ok = false;
    const int v = r.RequestValue(QString::fromLatin1(key)).toInt(&ok);
    return ok ? v : def;
}

using namespace FakeFields;

// A span of time the way the exchange writes it: a date-time on day zero.
QString SpanText(qint64 seconds)
{
    // A period that has already ended gives a negative span, which is written as zero.
    if (seconds < 0)
        seconds = 0;
    // Whole days are dropped, as only the time of day is written: 3725 seconds give 01:02:05, and
    // 90000 (25 hours) give 01:00:00.
    seconds %= 24 * 3600;
    return QStringLiteral("30.12.1899 %1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// An unset time is written as midnight of day zero, so the field always holds a date-time.
QString FakeExchangeDateTime(const QDateTime& dt)
{
    return dt.isValid() ? dt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QStringLiteral("30.12.1899 00:00:00");
}

double FakeDaysSince1899(const QDateTime& dt)
{
    // Local wall-clock time counted from 30.12.1899 midnight, with no time zone in between.
    const QDateTime local = dt.toLocalTime();
    // Calendar dates are counted rather than elapsed seconds, so a day of 23 or 25 hours at a
    // clock change still counts as one. Local noon on 01.01.1900 gives 2 days plus 0.5, that is
    // 2.5.
    const qint64 days = QDate(1899, 12, 30).daysTo(local.date());
    return double(days) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

// Times are set relative to the moment of the call, so the sessions look current whenever the set
// is made. Section 1 holds sessions 15 and 16, section 2 holds 21.
TFakeDataSet FakeDemoDataSet()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime today = QDateTime(now.date(), QTime(10, 0, 0));
    TFakeDataSet d;

    TFakeSession north;
    north.IdSession = 15;
    north.IdSection = 1;
    north.IdTypeMarket = 1;
    north.IdSessionType = 0;
    north.Name = QStringLiteral("Север");
    north.Stage = 24;
    north.StartTime = today;
    north.PeriodEnd = now.addSecs(3600);
    north.ExposureTimeBuy = QStringLiteral("30.12.1899 00:05:00");
    north.ExposureTimeSale = QStringLiteral("30.12.1899 00:05:00");
    d.Sessions.append(north);

    TFakeSession south;
    south.IdSession = 16;
    south.IdSection = 1;
    south.IdTypeMarket = 2;
    south.IdSessionType = 8;
    south.Name = QStringLiteral("Юг");
    // This stage has no countdown in GetSessionTime, and PeriodEnd is left unset, so the time left
    // is zero.
    south.Stage = 15;
    south.Admission = 0;
    south.StartTime = now.addSecs(1800);
    d.Sessions.append(south);

    TFakeSession grain;
    grain.IdSession = 21;
    grain.IdSection = 2;
    grain.Name = QStringLiteral("Зерно");
    grain.Stage = 24;
    grain.StartTime = today;
    grain.PeriodEnd = now.addSecs(7200);
    d.Sessions.append(grain);
    return d;
}

TFakeDataSet TFakeExchangeData::Snapshot() const
{
    std::lock_guard lock(FMutex);
    return FData;
}

// The whole change happens under the lock, so a request sees the data either before it or after
// it. The function should work on the reference it gets and not call this object's other methods,
// which take the same lock.
void TFakeExchangeData::Update(const std::function<void(TFakeDataSet&)>& change)
{
    std::lock_guard lock(FMutex);
    change(FData);
}

// A section without sessions is no error here: the answer is Ok with an empty text. In the demo
// data section 1 gives two records and section 2 one.
TTradeReply TFakeExchangeData::GetSessions(const TRecordedRequest& request) const
{
    const int section = IntValue(request, "ID_SECTION", -1);
    std::lock_guard lock(FMutex);
    QList<QStringList> records;
    for (const TFakeSession& s : FData.Sessions) {
        if (s.IdSection != section)
            continue;
        records.append({Field("ID_SESSION", s.IdSession), Field("ID_SECTION", s.IdSection),
                        Field("ID_TYPE_MARKET", s.IdTypeMarket), Field("ID_SESSION_TYPE", s.IdSessionType),
                        Field("NAME_SESSION", s.Name), Field("STAGE", s.Stage)});
    }
    return TTradeReply::Ok(FakeTradeText(records));
}

TTradeReply TFakeExchangeData::SetSessionForTrader(const TRecordedRequest& request)
{
    const int section = IntValue(request, "ID_SECTION", -1);
    const int session = IntValue(request, "ID_SESSION", -1);
    std::lock_guard lock(FMutex);
    for (const TFakeSession& s : FData.Sessions) {
        // Both numbers must match: in the demo data session 15 with section 2 is refused.
        if (s.IdSession == session && s.IdSection == section) {
            // The choice is kept under the account of the request's SOAP header; without that
            // header the account is empty.
            FData.TraderSessions.insert(request.Account, session);
            return TTradeReply::Ok();
        }
    }
    return TTradeReply::Refused(NoSession);
}

TTradeReply TFakeExchangeData::GetSessionTime(const TRecordedRequest& request) const
{
    const int section = IntValue(request, "ID_SECTION", -1);
    const int session = IntValue(request, "ID_SESSION", -1);
    const QDateTime now = QDateTime::currentDateTime();
    std::lock_guard lock(FMutex);
    for (const TFakeSession& s : FData.Sessions) {
        if (s.IdSession != session || s.IdSection != section)
            continue;
        // Only these stages have a running period; in the others TIME_OST is zero even when a
        // period end is set.
        const bool counting = s.Stage == 24 || s.Stage == 31 || s.Stage == 28;
        // With the end 90 seconds ahead TIME_OST reads 00:01:30; once the end has passed the
        // difference is negative and SpanText makes it zero.
        const qint64 left = counting && s.PeriodEnd.isValid() ? now.secsTo(s.PeriodEnd) : 0;
        return TTradeReply::Ok(FakeTradeText({{
            Field("STAGE", s.Stage),
            Field("START_TIME", FakeExchangeDateTime(s.StartTime)),
            Field("STOP", s.Stop),
            Field("ID_STATE", s.IdState),
            Field("ADMISSION", s.Admission),
            Field("TIME_END", FakeExchangeDateTime(s.PeriodEnd)),
            Field("TIME_OST", SpanText(left)),
            Field("EXPOSURE_TIME_BUY", s.ExposureTimeBuy),
            Field("EXPOSURE_TIME_SALE", s.ExposureTimeSale),
            Field("CONTROL_DEPOSIT", s.ControlDeposit),
        }}));
    }
    return TTradeReply::Refused(NoSession);
}

// Only counts the call, for a test to read through Snapshot; sessions and the traders' choices
// stay as they are.
TTradeReply TFakeExchangeData::ResetInterface(const TRecordedRequest&)
{
    std::lock_guard lock(FMutex);
    ++FData.ResetCount;
    return TTradeReply::Ok();
}

// Each handler that uses the data holds its own shared pointer, so the data lives as long as the
// handlers do, even if the caller lets go of it.
void TFakeExchangeData::Mount(TFakeExchange& fake, const std::shared_ptr<TFakeExchangeData>& data)
{
    // Registered with On rather than OnTrade because the answer is a plain double and not a
    // TTradeReply.
    fake.On(FakeService::Trade, QStringLiteral("GetTime"), [](const TRecordedRequest&) {
        return FakeTimeReply(FakeDaysSince1899(QDateTime::currentDateTime()));
    });
    fake.OnTrade(QStringLiteral("GetSessions"), [data](const TRecordedRequest& r) { return data->GetSessions(r); });
    fake.OnTrade(QStringLiteral("SetSessionForTrader"),
                 [data](const TRecordedRequest& r) { return data->SetSessionForTrader(r); });
    fake.OnTrade(QStringLiteral("GetSessionTime"), [data](const TRecordedRequest& r) { return data->GetSessionTime(r); });
    fake.OnTrade(QStringLiteral("ResetInterface"), [data](const TRecordedRequest& r) { return data->ResetInterface(r); });
}
