#pragma once

// The deal sheet's operations of the fake exchange for the demo deals: GetFirmsParamsByDeal,
// GetTradersParamsByDeal and GetDealParamsByID. Only a party to the deal gets answers.

#include "tests/fakes/FakeDealsData.h"
#include "tests/fakes/FakeExchange.h"

#include <QString>

#include <memory>

// The three answers for a request with ID_SECTION, ID_SESSION and ID_DEAL, for tests without
// HTTP. A deal that is not there, or not the caller's firm's, is refused with "Сделка не найдена".
// Firms: the seller, the buyer, and for every fourth own deal a represented client of each side
// (ID_FIRM_TYPE 4 for the seller's, 3 for the buyer's). Traders: one of each side.
TTradeReply FakeDealSheetFirms(const TFakeDealBook& book, const TRecordedRequest& request);
TTradeReply FakeDealSheetTraders(const TFakeDealBook& book, const TRecordedRequest& request);
TTradeReply FakeDealSheetParams(const TFakeDealBook& book, const TRecordedRequest& request);

// Registers the three operations over the demo deal book, or over the deals given (a purchase
// in the demo adds to them).
void MountFakeDealSheet(TFakeExchange& fake, const std::shared_ptr<TFakeDealData>& deals = nullptr);
