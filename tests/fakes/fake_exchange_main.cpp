// The fake exchange for the demo: the trading operations of the demo data set on 127.0.0.1.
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
#include "tests/fakes/FakeSessionControlData.h"
#include "tests/fakes/FakeUpdateService.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <semaphore.h>
#include <string>

namespace {

sem_t StopSignal;

void OnSignal(int)
{
    sem_post(&StopSignal);  // async-signal-safe
}

} // namespace

int main(int argc, char** argv)
{
    int port = 18080;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: fake-exchange [--port N]\n");
            return 2;
        }
    }
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "fake-exchange: bad port\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    sem_init(&StopSignal, 0, 0);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    try {
        TFakeExchangeOptions options;
        options.Port = port;
        TFakeExchange fake(options);
        const auto data = std::make_shared<TFakeExchangeData>();
        TFakeExchangeData::Mount(fake, data);
        MountFakeSessionControl(fake, data);
        // The purchase moves a sale demand into the deals: both lists share its data.
        const auto demands = std::make_shared<TFakeDemandData>();
        const auto deals = std::make_shared<TFakeDealData>();
        MountFakeDemands(fake, demands);
        MountFakeDemandDialogs(fake);
        MountFakeDeals(fake, deals);
        MountFakeDealSheet(fake);
        MountFakeChat(fake);
        MountFakeLoginService(fake);
        MountFakePathLoaderService(fake);
        MountFakeNoticeService(fake);
        MountFakeUpdateService(fake);
        MountFakeReferenceLists(fake);
        MountFakePurchase(fake, std::make_shared<TFakePurchaseData>(demands, deals));
        MountFakeParticipants(fake);
        std::printf("fake-exchange listening on %s\n", fake.BaseUrl().toUtf8().constData());
        std::fflush(stdout);
        while (sem_wait(&StopSignal) != 0) {
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-exchange: %s\n", e.what());
        return 1;
    }
    return 0;
}
