// The fake exchange for the demo: the trading operations of the demo data set on 127.0.0.1.
#include "tests/fakes/FakeDemo.h"
#include "tests/fakes/FakeExchange.h"
#include "tests/fakes/FakeSignatureDemo.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <semaphore.h>
#include <string>

namespace {

// Counts stop signals between the handler and main, so one that arrives before main starts waiting
// is not lost.
sem_t StopSignal;

void OnSignal(int)
{
    sem_post(&StopSignal);  // async-signal-safe
}

} // namespace

int main(int argc, char** argv)
{
    int port = 18080;
    QString pkiFolder, dataFolder;
    for (int i = 1; i < argc; ++i) {
        // The bound on i sends a trailing --port without a value to the usage branch instead of
        // reading past the arguments.
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--signature-demo") == 0 && i + 2 < argc) {
            pkiFolder = QString::fromLocal8Bit(argv[++i]);
            dataFolder = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: fake-exchange [--port N] [--signature-demo PKI-DIR TERMINAL-DATA-DIR]\n");
            return 2;
        }
    }
    // atoi gives 0 for text without a leading number, so "--port abc" is refused here, as are 0
    // and 65536.
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "fake-exchange: bad port\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    // Initialised before the handlers are installed, because a signal may arrive straight after
    // sigaction and post to it.
    sem_init(&StopSignal, 0, 0);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    try {
        TFakeExchangeOptions options;
        options.Port = port;
        TFakeExchange fake(options);
        MountFakeDemo(fake);
        // Declared after the exchange and so destroyed before it.
        TFakeSignatureDemo signatures;
        if (!pkiFolder.isEmpty()) {
            signatures = StartFakeSignatureDemo(fake, pkiFolder, dataFolder);
            for (const QString& note : signatures.Notes)
                std::printf("fake-exchange: %s\n", note.toUtf8().constData());
        }
        std::printf("fake-exchange listening on %s\n", fake.BaseUrl().toUtf8().constData());
        // Output to a pipe or file is buffered, and without the flush a reader would not see the
        // line while main waits.
        std::fflush(stdout);
        // sem_wait also returns non-zero when a signal handler interrupts it, so the wait repeats
        // until a post is taken.
        while (sem_wait(&StopSignal) != 0) {
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-exchange: %s\n", e.what());
        return 1;
    }
    return 0;
}
