#pragma once

// The brokers' operations of the fake exchange: the periods of a session, starting, pausing and
// stopping them, closing the trading, the session's parameters and start time, and the admission
// with its progress. They change the session's state in the shared data set, so that the next
// GetSessionTime shows what the broker did.

#include "tests/fakes/FakeExchangeData.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

// One period of a session, in the order the service lists them.
struct TFakePeriod {
    qint32 Id = 0;          // ID_TYPE_PERIOD
    QString Name;           // NAME_TYPE_PERIOD
    qint32 Stage = 24;      // the session's stage while the period runs
    qint32 LengthSec = 0;   // TIME_LENGTH
};

// The admission of one session.
struct TFakeAdmission {
    bool Started = false;
    qint32 Subjects = 0, SubjectsDone = 0;  // CNT_SUBJ, CNT_SUBJ_PROCESSED
    qint32 Goods = 0, GoodsDone = 0;        // CNT_GOODS, CNT_GOODS_PROCESSED
};

// Sessions 15 and 16 get the three periods trading (1), correction of sellers' demands (2) and
// deal making (3), of one hour, 15 and 30 minutes; the other sessions have none.
QHash<qint32, QList<TFakePeriod>> FakeDemoPeriods();

class TFakeSessionControl {
public:
    explicit TFakeSessionControl(std::shared_ptr<TFakeExchangeData> data,
                                 QHash<qint32, QList<TFakePeriod>> periods = FakeDemoPeriods());

    // Registers GetSessionPeriods, SetPeriodActive, SetSessionStageClosed, SetPeriodTime,
    // SetSessionParams, SetSessionStartTime, RunSessionAdmission and GetAdmissionProgress.
    static void Mount(TFakeExchange& fake, const std::shared_ptr<TFakeSessionControl>& control);

    QList<TFakePeriod> Periods(qint32 sessionId) const;
    void SetPeriods(qint32 sessionId, const QList<TFakePeriod>& periods);
    TFakeAdmission Admission(qint32 sessionId) const;

    // The answers, for tests that call them without HTTP. Refusals answer False with an ErrCode
    // above 0 and a Russian ErrMsg; the admission's start also answers its result text.
    TTradeReply GetSessionPeriods(const TRecordedRequest& request) const;
    TTradeReply SetPeriodActive(const TRecordedRequest& request);
    TTradeReply SetSessionStageClosed(const TRecordedRequest& request);
    TTradeReply SetPeriodTime(const TRecordedRequest& request);
    TTradeReply SetSessionParams(const TRecordedRequest& request);
    TTradeReply SetSessionStartTime(const TRecordedRequest& request);
    TTradeReply RunSessionAdmission(const TRecordedRequest& request);
    // Every reading moves the admission on; once all is processed the session is back in its
    // opening stage with the admission done.
    TTradeReply GetAdmissionProgress(const TRecordedRequest& request);

private:
    std::shared_ptr<TFakeExchangeData> FData;
    mutable std::mutex FMutex;
    QHash<qint32, QList<TFakePeriod>> FPeriods;
    QHash<qint32, TFakeAdmission> FAdmissions;
    QHash<qint32, qint64> FPausedLeft;  // seconds left of a paused or stopped period
};

// The brokers' operations against the demo data set.
void MountFakeSessionControl(TFakeExchange& fake, std::shared_ptr<TFakeExchangeData> data);
