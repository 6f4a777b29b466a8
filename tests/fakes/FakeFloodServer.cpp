/*
 * Answers POST requests on a local port with a body produced piece by piece until the length is
 * reached, the write fails or the server is being destroyed. The constructor installs the handler,
 * binds and then listens on its own thread. The mode picks between an announced length and chunked
 * sending, while one shared provider makes the bytes and counts them.
 */
#include "tests/fakes/FakeFloodServer.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

TFakeFloodServer::TFakeFloodServer(TMode mode, qint64 length, int trickleMs)
    : FMode(mode), FLength(length), FTrickleMs(trickleMs), FServer(std::make_unique<httplib::Server>())
{
    FServer->Post(".*", [this](const httplib::Request&, httplib::Response& res) {
        static const std::string block(64 * 1024, 'x');
        auto provide = [this](size_t offset, httplib::DataSink& sink) {
            if (FStopping)
                return false;
            if (FMode == TMode::Trickle) {
                std::this_thread::sleep_for(std::chrono::milliseconds(FTrickleMs));
                FSent += 1;
                return sink.write("x", 1);
            }
            // A length of 100000 goes out as 65536 and then 34464 bytes. In chunked mode the next
            // call finds nothing left and ends the body.
            const size_t left = size_t(FLength) - offset;
            const size_t n = std::min(left, block.size());
            if (n == 0) {
                sink.done();
                return true;
            }
            if (!sink.write(block.data(), n))
                return false;
            FSent += qint64(n);
            return true;
        };
        if (FMode == TMode::Announced) {
            res.set_content_provider(size_t(FLength), "text/xml",
                                     [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                         return provide(offset, sink);
                                     });
        } else {
            res.set_chunked_content_provider("text/xml", [provide](size_t offset, httplib::DataSink& sink) {
                return provide(offset, sink);
            });
        }
    });
    FPort = FServer->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("flood server: bind");
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    for (int i = 0; i < 5000 && !FServer->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TFakeFloodServer::~TFakeFloodServer()
{
    // Set before stopping, because the provider checks it at the start of each call and an endless
    // trickle has no other end of its own.
    FStopping = true;
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
}

QString TFakeFloodServer::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort);
}
