#pragma once

// The small in-memory exchange that the fake serves to the demo and to end-to-end tests: sessions
// of the trading sections and the state each session is in. Later work adds its tables here.

#include "tests/fakes/FakeExchange.h"

#include <QDateTime>
#include <QHash>

// One trading session.
struct TFakeSession {
    qint32 IdSession = 0;      // ID_SESSION
    qint32 IdSection = 1;      // ID_SECTION
    qint32 IdTypeMarket = 1;   // ID_TYPE_MARKET
    qint32 IdSessionType = 0;  // ID_SESSION_TYPE
    QString Name;              // NAME_SESSION
    // State read by GetSessionTime.
    qint32 Stage = 24;          // STAGE: 15 opening, 20 closed, 24 trading, 25 closing, 28 deals, 30 admission, 31 correction
    qint32 Stop = 0;            // STOP
    qint32 IdState = 0;         // ID_STATE
    qint32 Admission = 1;       // ADMISSION
    qint32 ControlDeposit = 0;  // CONTROL_DEPOSIT
    QDateTime StartTime;        // START_TIME
    QDateTime PeriodEnd;        // TIME_END
    QString ExposureTimeBuy;    // EXPOSURE_TIME_BUY as sent, e.g. "30.12.1899 00:05:00"; empty: none
    QString ExposureTimeSale;   // EXPOSURE_TIME_SALE
};

struct TFakeDataSet {
    QList<TFakeSession> Sessions;
    QHash<QString, qint32> TraderSessions;  // Account (session key) -> session bound by SetSessionForTrader
    int ResetCount = 0;                     // ResetInterface calls
};

// Section 1 with the sessions 15 "Север" (trading, its period ending an hour from now) and
// 16 "Юг" (opening, starting in 30 minutes); section 2 with the one session 21 "Зерно".
TFakeDataSet FakeDemoDataSet();

// The exchange's texts of dates and times: "dd.mm.yyyy hh:nn:ss", and days since 30.12.1899.
QString FakeExchangeDateTime(const QDateTime& dt);
double FakeDaysSince1899(const QDateTime& dt);

// The data set behind the trading operations, shared by their handlers.
class TFakeExchangeData {
public:
    explicit TFakeExchangeData(TFakeDataSet data = FakeDemoDataSet()) : FData(std::move(data)) {}

    TFakeDataSet Snapshot() const;
    void Update(const std::function<void(TFakeDataSet&)>& change);

    // Registers GetTime, GetSessions, SetSessionForTrader, GetSessionTime and ResetInterface.
    static void Mount(TFakeExchange& fake, const std::shared_ptr<TFakeExchangeData>& data);

    // The answers, for tests that call them without HTTP.
    TTradeReply GetSessions(const TRecordedRequest& request) const;
    TTradeReply SetSessionForTrader(const TRecordedRequest& request);
    TTradeReply GetSessionTime(const TRecordedRequest& request) const;
    TTradeReply ResetInterface(const TRecordedRequest& request);

private:
    mutable std::mutex FMutex;
    TFakeDataSet FData;
};
