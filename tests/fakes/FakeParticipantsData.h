#pragma once

// The participants of the fake exchange's sessions: the traders that GetInfoTraders lists, the
// deposits that GetDepositData shows with its participant and client filters, and the deposit
// control that SetParticipantDepositState switches for one participant and client.

#include "tests/fakes/FakeExchange.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

struct TFakeTrader {
    qint32 IdSection = 1;
    qint32 IdSession = 15;
    QString NameSh;  // NAME_SH, the registration name
    QString Fio;     // FIO
};

struct TFakeDeposit {
    qint32 IdSession = 15;
    qint32 IdFirm = 0;       // ID_FIRM; 0: a row no control can be switched for
    qint32 IdClient = 0;     // ID_CLIENT; 0: the participant's own deposit
    QString NameFirm;        // NAME_FIRM
    QString NameClient;      // NAME_CLIENT
    QString FreeDeposit;     // FREE_DEPOSIT as sent ("1500.5")
    QString LockDeposit;     // LOCK_DEPOSIT
    QString Currency;        // CURRENCY
    bool MaxDeposit = false;     // MAX_DEPOSIT
    bool DepositControl = true;  // DEPOSIT_CONTROL
};

struct TFakeParticipants {
    QList<TFakeTrader> Traders;
    QList<TFakeDeposit> Deposits;
    // Firm and role of each session key. Members see their own firm's deposits only; only brokers
    // (roles 3 and 4) may switch the control. An unknown key is neither.
    QHash<QString, QPair<qint32, qint32>> Accounts;
};

// Session 15 "Север": eight traders and the deposits of the firms 11, 12 and 13 and their clients
// in BYN and USD, one row without a firm; session 16 three traders and two deposits; the firms
// and roles of the demo users' session keys.
TFakeParticipants FakeDemoParticipants();

class TFakeParticipantsData {
public:
    explicit TFakeParticipantsData(TFakeParticipants data = FakeDemoParticipants()) : FData(std::move(data)) {}

    TFakeParticipants Snapshot() const;
    void Update(const std::function<void(TFakeParticipants&)>& change);

    // The answers, for tests that call them without HTTP. Nothing found gives code 6.
    TTradeReply InfoTraders(const TRecordedRequest& request) const;
    TTradeReply DepositData(const TRecordedRequest& request) const;
    TTradeReply SetDepositState(const TRecordedRequest& request);

private:
    mutable std::mutex FMutex;
    TFakeParticipants FData;
};

// Registers GetInfoTraders, GetDepositData and SetParticipantDepositState.
void MountFakeParticipants(TFakeExchange& fake,
                           const std::shared_ptr<TFakeParticipantsData>& data = std::make_shared<TFakeParticipantsData>());
