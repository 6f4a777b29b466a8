#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}

// A peer that answers every POST with more than a client should take, or too slowly: for the
// limits of the clients' answers. 127.0.0.1, a free port.
class TFakeFloodServer {
public:
    enum class TMode {
        Announced,  // announces Length bytes in Content-Length and sends them
        Chunked,    // sends Length bytes chunked, with no length announced
        Trickle,    // 200 with one byte every TrickleMs, never ending on its own
    };
    TFakeFloodServer(TMode mode, qint64 length, int trickleMs = 300);
    ~TFakeFloodServer();
    TFakeFloodServer(const TFakeFloodServer&) = delete;
    TFakeFloodServer& operator=(const TFakeFloodServer&) = delete;

    QString BaseUrl() const;  // "http://127.0.0.1:<port>"
    qint64 BytesSent() const { return FSent.load(); }  // body bytes handed to the socket so far

private:
    TMode FMode;
    qint64 FLength;
    int FTrickleMs;
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
    std::atomic<qint64> FSent{0};
    std::atomic_bool FStopping{false};
};
