/*
 * Builds the demo's shared data objects and mounts its groups of operations on the one fake passed
 * in. Three objects tie the groups together: the exchange data serves its own mount and session
 * control, the demand book serves the lists, dialogs, sale demands and purchase, and the deals
 * serve the sale demands, deal lists, deal sheet and purchase.
 */
#include "tests/fakes/FakeDemo.h"

#include "tests/fakes/FakeChatData.h"
#include "tests/fakes/FakeDealSheetData.h"
#include "tests/fakes/FakeDealsData.h"
#include "tests/fakes/FakeDemandData.h"
#include "tests/fakes/FakeDemandDialogData.h"
#include "tests/fakes/FakeExchangeData.h"
#include "tests/fakes/FakeLoginService.h"
#include "tests/fakes/FakeNoticeService.h"
#include "tests/fakes/FakeParticipantsData.h"
#include "tests/fakes/FakePathLoaderService.h"
#include "tests/fakes/FakePurchaseData.h"
#include "tests/fakes/FakeReferenceData.h"
#include "tests/fakes/FakeSaleDemandData.h"
#include "tests/fakes/FakeSessionControlData.h"
#include "tests/fakes/FakeUpdateService.h"

void MountFakeDemo(TFakeExchange& fake)
{
    const auto data = std::make_shared<TFakeExchangeData>();
    TFakeExchangeData::Mount(fake, data);
    MountFakeSessionControl(fake, data);
    // Both sides file into, correct and withdraw from the book the demand lists serve.
    const auto demands = std::make_shared<TFakeDemandData>();
    // Built from the shared lists and not by the default constructor, so that a filed buy demand
    // lands in the book MountFakeDemands serves.
    const auto demandDialogs = std::make_shared<TFakeDemandDialogData>(demands);
    MountFakeDemands(fake, demands);
    MountFakeDemandDialogs(fake, demandDialogs);
    // The purchase moves a sale demand of that book into the deals; their goods are told from there.
    const auto deals = std::make_shared<TFakeDealData>();
    MountFakeSaleDemands(fake, std::make_shared<TFakeSaleDemandData>(demands, demandDialogs, deals));
    MountFakeDeals(fake, deals);
    MountFakeDealSheet(fake, deals);
    MountFakeChat(fake);
    MountFakeLoginService(fake);
    MountFakePathLoaderService(fake);
    MountFakeNoticeService(fake);
    MountFakeUpdateService(fake);
    MountFakeReferenceLists(fake);
    MountFakePurchase(fake, std::make_shared<TFakePurchaseData>(demands, deals));
    MountFakeParticipants(fake);
}
