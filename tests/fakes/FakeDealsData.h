#pragma once

// The deals of the fake exchange: GetDeals over a list of deals, with the filters, the own/all
// choice, government funds, the page and the totals converted into the asked currency.

#include "tests/fakes/FakeExchange.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

struct TFakeDeal {
    qint32 Id = 0;             // ID_DEAL
    qint32 IdSection = 1;
    qint32 IdSession = 15;
    QString RegNumber;         // REG_NUMBER, matched by NUM_DEAL
    qint32 SellerFirm = 0;     // SELF_DEAL for the traders of either firm
    qint32 BuyerFirm = 0;
    QString NameGood, Standart, SizeGood, Marka;
    QString LotValue;          // LOT_VALUE as sent
    QString LotEdIzm;          // LOT_ED_IZM
    QString Price;             // PRICE, "." decimal
    QString Vat;               // ACT%
    QString SumDeal;           // SUM_DEAL with VAT, "." decimal
    QString Currency;          // VALUTA: the currency's NAME
    QString TimeDeal;          // TIME_DEAL, "dd.mm.yyyy hh:nn:ss"
    bool GovFinance = false;   // matches GOV_FINANCE=1
};

struct TFakeDealCurrency {
    QString Code;  // sent as CURRENCY
    QString Name;  // VALUTA of the deals
    double Rate = 1;  // into BYN
};

struct TFakeDealBook {
    QList<TFakeDeal> Deals;
    // The currencies of the reference lists: BYN (933, rate 1) and USD (840, rate 3.215).
    QList<TFakeDealCurrency> Currencies;
    // The firm of each session key; an unknown key belongs to no firm (firm 0).
    QHash<QString, qint32> AccountFirms;
};

// Session 15 "Север": 230 deals in BYN and USD between the demo member's firm (11) and the firms
// 12 and 13 (77 of them the member's own, 46 paid from government funds); session 16 a few; the
// firms of the demo users' session keys.
TFakeDealBook FakeDemoDealBook();

class TFakeDealData {
public:
    explicit TFakeDealData(TFakeDealBook book = FakeDemoDealBook()) : FBook(std::move(book)) {}

    TFakeDealBook Snapshot() const;
    void Update(const std::function<void(TFakeDealBook&)>& change);

    // The answer, for tests that call it without HTTP. Without ALL_DEALS=1 only the deals of the
    // caller's firm; no matching deal gives code 6. Response1 holds TOTAL_DEALS and TOTAL_SUM
    // (all matching deals, in the currency of CURRENCY; BYN when it names none), one record each.
    TTradeReply Deals(const TRecordedRequest& request) const;

private:
    mutable std::mutex FMutex;
    TFakeDealBook FBook;
};

// Registers GetDeals.
void MountFakeDeals(TFakeExchange& fake, const std::shared_ptr<TFakeDealData>& data = std::make_shared<TFakeDealData>());
