#pragma once

// The sale and buy demands of the fake exchange: GetLodarSaleDemands and GetLodarBuyDemands over a
// small book of demands, with the filters, the sort order, the page and the answer "nothing has
// changed" (code 101) of the real service.

#include "tests/fakes/FakeExchange.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

struct TFakeDemand {
    qint32 Id = 0;              // ID_DEMAND
    qint32 IdSection = 1;
    qint32 IdSession = 15;
    bool Sale = true;           // false: a buy demand
    qint32 FirmID = 0;          // the firm that filed it; SELF_DEMAND for that firm's traders
    QString NameGood, Standart, SizeGood, Marka;
    QString LotValue;           // LOT_VALUE as sent ("12.5"; the buy list sends "12,5")
    QString LotEdIzm;           // LOT_ED_IZM
    QString Price;              // PRICE as sent, like LOT_VALUE
    QString Vat;                // ACT%
    QString Currency;           // VALUTA
    QString TimeDemand;         // TIME_DEMAND, "dd.mm.yyyy hh:nn:ss"
    bool New = false;           // NEW
    bool Edit = false;          // EDIT: being corrected
    bool Expo = false;          // EXPO: in its exposure time
    bool MadeBLR = false;       // matches MADE_BLR=1
    bool GovFinance = false;    // matches GOV_FINANCE=1 (buy demands)
    qint32 CrossWith = 0;       // a matching demand on the other side (CROSS_MARK); 0: none
};

struct TFakeDemandBook {
    QList<TFakeDemand> Demands;
    // The firm of each session key; an unknown key belongs to no firm (firm 0).
    QHash<QString, qint32> AccountFirms;
};

// Session 15 "Север": 27 sale and 23 buy demands of the demo member's firm (11) and of the firms
// 12 and 13, in BYN and USD, some new, counter, being corrected or in exposure; session 16 a few
// of each; the firms of the demo users' session keys.
TFakeDemandBook FakeDemoDemandBook();

class TFakeDemandData {
public:
    explicit TFakeDemandData(TFakeDemandBook book = FakeDemoDemandBook()) : FBook(std::move(book)) {}

    TFakeDemandBook Snapshot() const;
    void Update(const std::function<void(TFakeDemandBook&)>& change);

    // The answers, for tests that call them without HTTP. A request without UPDATE=1 whose answer
    // is the one the same session key last received in full from the same operation gets
    // code 101; no matching demand gives code 6.
    TTradeReply SaleDemands(const TRecordedRequest& request);
    TTradeReply BuyDemands(const TRecordedRequest& request);

private:
    TTradeReply Demands(const TRecordedRequest& request, bool sale);

    mutable std::mutex FMutex;
    TFakeDemandBook FBook;
    QHash<QString, QString> FLastFull;  // operation + session key -> the last full answer's text and counts
};

// Registers GetLodarSaleDemands and GetLodarBuyDemands.
void MountFakeDemands(TFakeExchange& fake,
                      const std::shared_ptr<TFakeDemandData>& data = std::make_shared<TFakeDemandData>());
