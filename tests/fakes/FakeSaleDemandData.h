#pragma once

// The sale side of the fake exchange's demand dialogs: the member's inactive goods
// (GetInactiveDemands, ActivateDemands, GetGoodInfo), filing a sale demand (GetLodarCrossDemand,
// AddLodarDemand with ID_NAPRAV=2), correcting one (SetEditStatus with its lock table,
// GetLodarSaleDemands4Edit, FinishEditDemand), withdrawing (DelDemandById) and the cards of the
// information dialogs (GetGoodByDemand without COUNTEROFFER, GetGoodByDeal). Filed, corrected and
// withdrawn demands change the book that GetLodarSaleDemands and GetLodarBuyDemands serve.

#include "tests/fakes/FakeDealsData.h"
#include "tests/fakes/FakeDemandData.h"
#include "tests/fakes/FakeDemandDialogData.h"
#include "tests/fakes/FakeExchange.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

// A good the member has, not yet offered in the session.
struct TFakeInactiveGood {
    qint32 IdGood = 0;
    qint32 IdNaprav = 2;        // 1 buy, 2 sale
    qint32 FirmID = 0;
    QString ClientCode;         // CODE_CLIENT of the member's client that owns it
    QString BranchId;           // ID_BRANCH; empty: none
    int Card = 0;               // index into the fake's goods cards
    QString LotValue;           // "." decimal
    QString Price;              // the current price, "," decimal as the card sends CUR_PRICE
    QString Currency;
};

class TFakeSaleDemandData {
public:
    // The lists whose book the filings change, and the buy side's filing and counter-offer card;
    // the deals whose goods GetGoodByDeal tells (none given: the demo's deals as they start).
    TFakeSaleDemandData(std::shared_ptr<TFakeDemandData> lists, std::shared_ptr<TFakeDemandDialogData> buy,
                        std::shared_ptr<TFakeDealData> deals = nullptr);

    // The demo member's firm (11): 64 sale and 12 buy goods over three clients; firm 12 a few.
    static QList<TFakeInactiveGood> DemoGoods();

    TTradeReply InactiveDemands(const TRecordedRequest& request) const;
    TTradeReply ActivateDemands(const TRecordedRequest& request);
    TTradeReply GoodInfo(const TRecordedRequest& request) const;
    TTradeReply CrossDemand(const TRecordedRequest& request) const;
    TTradeReply AddDemand(const TRecordedRequest& request);
    TTradeReply SetEditStatus(const TRecordedRequest& request);
    TTradeReply SaleDemands4Edit(const TRecordedRequest& request) const;
    TTradeReply FinishEditDemand(const TRecordedRequest& request);
    TTradeReply DelDemand(const TRecordedRequest& request);
    TTradeReply GoodByDemand(const TRecordedRequest& request) const;
    TTradeReply GoodByDeal(const TRecordedRequest& request) const;

    // The locks: demand or lot id -> the session key holding it.
    QHash<qint32, QString> Locks() const;
    QList<TFakeInactiveGood> Goods() const;
    // The session is in its hidden period: the lots answer ErrCode 2 and only the price changes.
    void SetHiddenPeriod(bool hidden);

private:
    qint32 FirmOf(const QString& account) const;

    std::shared_ptr<TFakeDemandData> FLists;
    std::shared_ptr<TFakeDemandDialogData> FBuy;
    std::shared_ptr<TFakeDealData> FDeals;
    mutable std::mutex FMutex;
    QList<TFakeInactiveGood> FGoods;
    QHash<qint32, QString> FLocks;
    QHash<qint32, QStringList> FTerms;  // the terms a filing or correction sent, per demand
    qint32 FNextId = 9501;
    bool FHiddenPeriod = false;
};

// Registers the operations above; AddLodarDemand and GetGoodByDemand hand the buy side's requests
// (ID_NAPRAV other than 2, COUNTEROFFER given) to the buy dialogs' data.
void MountFakeSaleDemands(TFakeExchange& fake, const std::shared_ptr<TFakeSaleDemandData>& data);
