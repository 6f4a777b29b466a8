/*
 * Runs the network manager against real loopback sockets: a scripted fake service, and a small
 * peer that sends one byte at a time. An exchange connects, sends the package as given and reads
 * one reply made of a type byte, a four-byte length and the document. Connecting, sending and
 * receiving have separate error texts, which is how the tests tell where an exchange ended.
 * Elapsed time is measured where a result alone could not show why the wait stopped.
 */
#include "clientlib/signing/wqeWinsockNetworkManager.h"

#include "tests/signing/CryptoServiceTestBytes.h"
#include "tests/fakes/FakeCryptoService.h"

#include "clientlib/signing/wqeAbortScope.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Reply = FakeCryptoService::Reply;

// The length 5 counts the four characters of the element and the newline; with the header the
// package has 10 bytes.
const QByteArray kRequest = Bytes("a\x05\x00\x00\x00<a/>\n");
const QByteArray kDocument = "<?xml version=\"1.0\"?><OperationResponse Type=\"x\"/>";

// The manager lives for this one exchange, so its reply is gone on return; tests that need the
// document create their own. The receive time-out is in seconds.
bool Exchange(quint16 port, QString& error, quint32 reciveTimeout = 10, const QByteArray& host = "127.0.0.1")
{
    TWinsockNetworkManager network(host, port, 10, reciveTimeout);
    return network.SendRequstAndReciveResponse('a', kRequest, qint32(kRequest.size()), error);
}

TEST(WinsockNetworkManager, SendsThePackageAndReadsOneReply)
{
    FakeCryptoService service;
    service.Enqueue(Reply::Of('a', kDocument));
    service.Enqueue(Reply::Of('`', "<error/>"));  // the error reply is taken whatever was asked

    // The order follows the queue of replies. Each round makes a new manager and a new connection,
    // hence the two connections counted at the end.
    for (const QByteArray& expected : {kDocument, QByteArray("<error/>")}) {
        TWinsockNetworkManager network("127.0.0.1", service.Port(), 10, 10);
        QString error = QStringLiteral("stale");
        ASSERT_TRUE(network.SendRequstAndReciveResponse('a', kRequest, qint32(kRequest.size()), error)) << error.toStdString();
        EXPECT_EQ(error, QString());
        EXPECT_EQ(network.XmlBufferFromCS(), expected);
        EXPECT_EQ(network.SizeXmlBufferFromCS(), expected.size());
    }
    const std::vector<QByteArray> requests = service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], Bytes("a\x05\x00\x00\x00<a/>\n"));
    EXPECT_EQ(service.Connections(), 2);
}

TEST(WinsockNetworkManager, BrokenRepliesFailTheReceive)
{
    // Declares a length that differs from the data: 200 against the 50 bytes of kDocument, so the
    // rest never arrives.
    auto withLength = [](quint32 length, const QByteArray& document) {
        Reply r = Reply::Of('a', document);
        r.UseDeclaredLength = true;
        r.DeclaredLength = length;
        return r;
    };
    // The cut is counted from the type byte: 3 leaves two of the four length bytes, and 20 leaves
    // 15 of the 50 document bytes.
    auto truncated = [](int bytes) {
        Reply r = Reply::Of('a', kDocument);
        r.SendOnly = bytes;
        return r;
    };
    const struct {
        const char* Name;
        Reply Knob;
    } cases[] = {
        {"another type byte", Reply::Of('b', kDocument)},
        {"length 0", Reply::Of('a', QByteArray())},
        {"length larger than the data", withLength(200, kDocument)},
        {"cut in the length", truncated(3)},
        {"cut in the document", truncated(20)},
        {"closed without an answer", Reply::Closing()},
    };
    for (const auto& c : cases) {
        FakeCryptoService service;
        service.Enqueue(c.Knob);
        QString error;
        EXPECT_FALSE(Exchange(service.Port(), error)) << c.Name;
        EXPECT_EQ(error, QStringLiteral("НЕ удалось получить пакет от CryptoServise")) << c.Name;
    }
}

TEST(WinsockNetworkManager, OversizedLengthIsRefusedWithoutWaitingForIt)
{
    FakeCryptoService service;
    Reply r = Reply::Of('a', kDocument);
    r.UseDeclaredLength = true;
    // One above the limit is the smallest length to refuse. The 5 s hold and the 10 s time-out are
    // both longer than the 2 s allowed below, so the refusal must come from the length itself.
    r.DeclaredLength = TWinsockNetworkManager::MaxReplyDocumentSize + 1;
    r.HoldMs = 5000;
    service.Enqueue(r);
    QElapsedTimer timer;
    timer.start();
    QString error;
    EXPECT_FALSE(Exchange(service.Port(), error, 10));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(error, QStringLiteral("НЕ удалось получить пакет от CryptoServise"));
}

TEST(WinsockNetworkManager, StalledServiceEndsAtTheReceiveTimeOut)
{
    FakeCryptoService service;
    Reply r = Reply::Of('a', kDocument);
    r.StallMs = 10000;
    service.Enqueue(r);
    QElapsedTimer timer;
    timer.start();
    QString error;
    EXPECT_FALSE(Exchange(service.Port(), error, 1));
    // The lower bound shows that the wait really took place, with 100 ms left for timer
    // inaccuracy. The upper one lies well under the 10 s stall, so it was the time-out that ended
    // it.
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(error, QStringLiteral("НЕ удалось получить пакет от CryptoServise"));
}

TEST(WinsockNetworkManager, PeerClosingDuringTheSendFailsWithoutASignal)
{
    FakeCryptoService service;
    service.SetCloseOnAccept(true);
    // Larger than the loopback buffers, so the send is still running when the peer is gone.
    const QByteArray package(32 * 1024 * 1024, 'x');
    TWinsockNetworkManager network("127.0.0.1", service.Port(), 10, 10);
    QString error;
    // Writing to a socket closed by the peer raises SIGPIPE by default, which would end the whole
    // test process; the call has to return false with the send error instead.
    EXPECT_FALSE(network.SendRequstAndReciveResponse('a', package, qint32(package.size()), error));
    EXPECT_EQ(error, QStringLiteral("НЕ удалось передать пакет CryptoServise"));
}

TEST(WinsockNetworkManager, ConnectsOnlyToADottedAddressThatListens)
{
    QString error;
    EXPECT_FALSE(Exchange(ClosedLocalPort(), error));
    EXPECT_EQ(error, QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise"));

    FakeCryptoService service;
    // The service is listening on this port, so only the host text is at fault: a name is not
    // resolved, and neither an empty string nor a trailing blank is accepted. The connection count
    // of 0 confirms that it was not reached.
    for (const QByteArray& host : {QByteArray("localhost"), QByteArray(""), QByteArray("127.0.0.1 ")}) {
        error.clear();
        EXPECT_FALSE(Exchange(service.Port(), error, 10, host)) << host.constData();
        EXPECT_EQ(error, QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise"));
    }
    EXPECT_EQ(service.Connections(), 0);
}

TEST(WinsockNetworkManager, OnlyLoopbackHostsAreServed)
{
    // The key password travels in the requests: another host is refused before any connection.
    for (const QByteArray& host : {QByteArray("192.0.2.1"), QByteArray("10.0.0.1"), QByteArray("0.0.0.0")}) {
        QString error;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(Exchange(9, error, 10, host)) << host.constData();
        EXPECT_EQ(error, QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise"));
        // An attempt on a remote address could hang until the connection time-out; 500 ms leaves
        // no room for that.
        EXPECT_LT(clock.elapsed(), 500);
    }
    FakeCryptoService service;
    service.Enqueue(Reply::Of('a', kDocument));
    QString error;
    EXPECT_TRUE(Exchange(service.Port(), error, 10, "127.0.0.1")) << error.toStdString();
}

// Answers every connection with the reply's type byte and then one more byte every 300 ms.
class TTricklingPeer {
public:
    TTricklingPeer()
    {
        FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        // Port 0 in the zeroed address lets the system choose a free port, and getsockname then
        // tells which. Listening starts before the thread does, so a test can connect as soon as
        // the constructor returns.
        bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(FListen, 4);
        getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &length);
        Port = ntohs(a.sin_port);
        FThread = std::thread([this] {
            // One client is served. A negative result also comes when the destructor shuts the
            // socket down before a client has connected, and the thread then ends.
            const int client = accept(FListen, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[64];
            recv(client, buffer, sizeof buffer, 0);
            // 0x40 announces 64 document bytes. In the first second about four bytes leave, at 0,
            // 300, 600 and 900 ms, so a reader with a 1 s limit is still inside the five-byte
            // header when its time is up.
            const char bytes[] = "a\x40\x00\x00\x00<OperationResponse Type=\"x\"/>........................";
            for (size_t i = 0; i < sizeof bytes - 1 && !FStop; ++i) {
                // The client leaves at its deadline while this loop still runs; MSG_NOSIGNAL turns
                // the later writes into plain errors instead of a fatal signal.
                send(client, bytes + i, 1, MSG_NOSIGNAL);
                // The 300 ms are slept in 30 steps of 10 ms, so the destructor does not have to
                // wait out a whole pause.
                for (int w = 0; w < 30 && !FStop; ++w)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::close(client);
        });
    }
    ~TTricklingPeer()
    {
        // The order matters: the flag ends the sending loop, shutdown wakes a blocked accept, and
        // the descriptor is closed only after the join, when the thread can no longer use it.
        FStop = true;
        shutdown(FListen, SHUT_RDWR);
        FThread.join();
        ::close(FListen);
    }
    quint16 Port = 0;

private:
    int FListen = -1;
    // Written by the destructor and read by the thread, hence atomic.
    std::atomic_bool FStop{false};
    std::thread FThread;
};

TEST(WinsockNetworkManager, OneDeadlineHoldsForTheWholeReply)
{
    TTricklingPeer peer;
    QString error;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Exchange(peer.Port, error, 1));
    EXPECT_EQ(error, QStringLiteral("НЕ удалось получить пакет от CryptoServise"));
    // A byte every 300 ms never lets a per-read time-out of 1 s run out.
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(WinsockNetworkManager, AnAbortOfTheThreadsAttemptEndsTheWait)
{
    FakeCryptoService service;
    Reply stalled = Reply::Of('a', kDocument);
    stalled.StallMs = 20000;
    service.Enqueue(stalled);
    std::atomic_bool abort{false};
    // Sets the flag 300 ms into the wait. The service stalls for 20 s and the time-out is 600 s,
    // so an end within 2 s comes from the flag.
    std::thread canceller([&abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        abort = true;
    });
    QString error;
    QElapsedTimer clock;
    clock.start();
    {
        // The flag is not passed to the exchange; the scope makes it known, so it has to exist on
        // this thread during the call. The block ends it before the check that Current is null
        // again.
        const TCryptoAbortScope scope(&abort);
        EXPECT_FALSE(Exchange(service.Port(), error, 600));
    }
    // Joined before abort is destroyed, as the lambda holds a reference to it.
    canceller.join();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(TCryptoAbortScope::Current(), nullptr);
}

} // namespace
