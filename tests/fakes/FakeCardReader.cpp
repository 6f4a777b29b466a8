/*
 * Runs a small HTTP server on its own thread that records the latest POST and answers it with a
 * canned or computed JSON reply. The server thread writes the recorded fields and the test thread
 * reads them through the accessors, with FMutex guarding both sides. Set the answer before the
 * request is sent, and read the accessors after the reply has come back.
 */
#include "tests/fakes/FakeCardReader.h"

#include <chrono>
#include <stdexcept>

TFakeCardReader::TFakeCardReader(int port)
{
    FReply = SignatureAnswer(QStringLiteral("MIIBsig+/=="));
    // The pattern matches every path, so a test can check the path it recorded. Only POST requests
    // get here.
    FServer.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(FMutex);
        FMethod = req.method;
        FPath = req.path;
        FVersion = req.version;
        FContentType = req.get_header_value("Content-Type");
        FHasExpect = req.has_header("Expect");
        FBody = QByteArray::fromStdString(req.body);
        ++FRequests;
        // The wait releases FMutex, so accessors work during the delay and the destructor can set
        // FStopping to end it early.
        if (FDelayMs > 0)
            FChanged.wait_for(lock, std::chrono::milliseconds(FDelayMs), [this] { return FStopping; });
        // The responder runs with FMutex held, so it must not call back into this object.
        if (FResponder) {
            const auto [status, body] = FResponder(FBody);
            res.status = status;
            res.set_content(body.toStdString(), "application/json");
            return;
        }
        res.status = FStatus;
        res.set_content(FReply.toStdString(), "application/json");
    });
    // A failed bind gives -1 on either branch, which the check below turns into an exception
    // before any thread exists.
    FPort = port > 0 ? (FServer.bind_to_port("127.0.0.1", port) ? port : -1) : FServer.bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("bind");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    // Waits up to about five seconds for the listening loop, so that a test can connect as soon as
    // the constructor returns.
    for (int i = 0; i < 5000 && !FServer.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TFakeCardReader::~TFakeCardReader()
{
    {
        // The flag is set under the mutex so that a handler about to wait cannot miss the
        // notification.
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FChanged.notify_all();
    FServer.stop();
    FThread.join();
}

void TFakeCardReader::SetResponder(Responder responder)
{
    std::lock_guard lock(FMutex);
    FResponder = std::move(responder);
}

void TFakeCardReader::Answer(int status, const QByteArray& body, int delayMs)
{
    std::lock_guard lock(FMutex);
    FStatus = status;
    FReply = body;
    FDelayMs = delayMs;
}

QByteArray TFakeCardReader::SignatureAnswer(const QString& signature)
{
    return QByteArray(R"({"error":36864,"sig":")") + signature.toLatin1() + "\"}";
}

QByteArray TFakeCardReader::Body() const
{
    std::lock_guard lock(FMutex);
    return FBody;
}

std::string TFakeCardReader::Method() const
{
    std::lock_guard lock(FMutex);
    return FMethod;
}

std::string TFakeCardReader::Path() const
{
    std::lock_guard lock(FMutex);
    return FPath;
}

std::string TFakeCardReader::Version() const
{
    std::lock_guard lock(FMutex);
    return FVersion;
}

std::string TFakeCardReader::ContentType() const
{
    std::lock_guard lock(FMutex);
    return FContentType;
}

bool TFakeCardReader::HasExpect() const
{
    std::lock_guard lock(FMutex);
    return FHasExpect;
}

int TFakeCardReader::Requests() const
{
    std::lock_guard lock(FMutex);
    return FRequests;
}
