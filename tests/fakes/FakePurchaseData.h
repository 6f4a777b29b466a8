#pragma once

// The outright purchase in the fake exchange: GetAlternativeDemands offers the sale demands of the
// same good, GetGovernmentBudgetAvailableOKRB the classification codes of a government-budget
// buyer, and AddLodarDeal turns the bought sale demand into a deal of both firms (the demand
// leaves the sale list). IsGovernmentBudgetBuyer answers 1 for the demo budget buyer.

#include "tests/fakes/FakeDealsData.h"
#include "tests/fakes/FakeDemandData.h"
#include "tests/fakes/FakeExchange.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

// The session key of the demo user who buys from the government budget.
extern const char* const FakeBudgetBuyerSessionKey;

class TFakePurchaseData {
public:
    TFakePurchaseData(std::shared_ptr<TFakeDemandData> demands, std::shared_ptr<TFakeDealData> deals);

    // The answers, for tests that call them without HTTP.
    // ID_DEMAND_SALE of another firm in ID_SESSION: it and the other firms' sale demands of the same
    // good, in the book's order; anything else is refused with "Заявка не найдена".
    TTradeReply AlternativeDemands(const TRecordedRequest& request) const;
    // The codes of the demand's good for a government-budget buyer (none for some goods); refused
    // for anybody else.
    TTradeReply AvailableOKRB(const TRecordedRequest& request) const;
    // Files the deal: the demand must be another firm's sale demand of the session and FINANCE a
    // source of the reference lists; a government-budget source needs an ID_OKRB. The answer's
    // ErrMsg names the deal.
    TTradeReply AddDeal(const TRecordedRequest& request);
    TTradeReply BudgetBuyer(const TRecordedRequest& request) const;

    // Requests of AddLodarDeal, in order, as their fields.
    QList<QStringList> Filed() const;

private:
    std::shared_ptr<TFakeDemandData> FDemands;
    std::shared_ptr<TFakeDealData> FDeals;
    mutable std::mutex FMutex;
    QList<QStringList> FFiled;
    int FNextNumber = 1;
};

// Registers GetAlternativeDemands, GetGovernmentBudgetAvailableOKRB, AddLodarDeal and
// IsGovernmentBudgetBuyer (mount it after the reference lists).
void MountFakePurchase(TFakeExchange& fake, const std::shared_ptr<TFakePurchaseData>& data);
