#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

// A stand-in for the local crypto service: a TCP server on 127.0.0.1 at a free port that reads
// one request package per connection, records it, and answers with the next scripted reply.
// With no reply scripted it closes the connection without answering.
class FakeCryptoService {
public:
    struct Reply {
        char Type = 'a';
        QByteArray Document;
        // Knobs for broken replies.
        bool UseDeclaredLength = false;  // send DeclaredLength in place of the document's length
        quint32 DeclaredLength = 0;
        int SendOnly = -1;               // send only this many bytes of the package, then close
        bool CloseWithoutAnswer = false;
        int StallMs = 0;                 // wait this long before answering (cut short by the destructor)
        int HoldMs = 0;                  // keep the connection open this long after answering

        static Reply Of(char type, const QByteArray& document);
        static Reply Closing();
    };

    // port 0: a free one. A port in use throws.
    explicit FakeCryptoService(quint16 port = 0);
    ~FakeCryptoService();
    FakeCryptoService(const FakeCryptoService&) = delete;
    FakeCryptoService& operator=(const FakeCryptoService&) = delete;

    quint16 Port() const { return FPort; }
    void Enqueue(const Reply& reply);
    // Answers the requests no scripted reply is left for: given the request's type byte and
    // document; none: the connection closes without an answer. Runs on the connection's thread.
    using Responder = std::function<std::optional<Reply>(char type, const QByteArray& document)>;
    void SetResponder(Responder responder);
    // Close every connection as soon as it is accepted, before reading anything.
    void SetCloseOnAccept(bool value) { FCloseOnAccept = value; }
    // The whole request packages received so far, one per connection, in arrival order.
    std::vector<QByteArray> Requests() const;
    int Connections() const { return FConnections.load(); }

    // The package as the service frames it: type byte, 32-bit little-endian length, document.
    static QByteArray Package(char type, const QByteArray& document);

private:
    void AcceptLoop();
    void Serve(int client);
    bool Wait(int ms);

    int FListen = -1;
    quint16 FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FCloseOnAccept{false};
    std::atomic<int> FConnections{0};
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<Reply> FReplies;
    Responder FResponder;
    std::vector<QByteArray> FRequests;
    std::vector<std::thread> FWorkers;
    std::thread FAcceptor;
};

// A port on 127.0.0.1 where nothing listens.
quint16 ClosedLocalPort();
