#include "updater/unThreadDownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>

namespace {

// One download at a time writes the target: a new worker waits until one that is still stopping
// after an abort has closed the file.
std::timed_mutex gTargetLock;

// A signature is a few kilobytes; anything far larger is not one.
constexpr qsizetype MaxSignatureSize = 1024 * 1024;

enum class TGetResult { Ok, HttpError, TransportError, Aborted };

struct TGetRequest {
    QByteArray Url;
    QByteArray ProxyServer;
    long ProxyPort = 0;
    QByteArray ProxyUser;
    QByteArray ProxyPass;
    TDownloadTimeouts Timeouts;
    const std::atomic_bool* Stop = nullptr;
    // The body of a successful answer, block by block; false stops the transfer.
    std::function<bool(const char*, size_t)> Write;
    std::function<void(qint64 expected)> Begin;
    std::function<void(qint64 received)> Work;
};

struct TGetContext {
    TGetRequest* Request;
    CURL* Handle;
    bool Begun = false;
    qint64 Received = 0;
};

bool IsSuccess(long status)
{
    return status >= 200 && status < 300;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* ctx = static_cast<TGetContext*>(user);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(ctx->Handle, CURLINFO_RESPONSE_CODE, &status);
    // An error page is no installer: it is read and dropped, the status decides afterwards.
    if (!IsSuccess(status))
        return n;
    if (!ctx->Begun) {
        ctx->Begun = true;
        curl_off_t expected = -1;
        curl_easy_getinfo(ctx->Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        if (ctx->Request->Begin)
            ctx->Request->Begin(std::max<qint64>(expected, 0));
    }
    if (!ctx->Request->Write(data, n))
        return 0;
    ctx->Received += qint64(n);
    if (ctx->Request->Work)
        ctx->Request->Work(ctx->Received);
    return n;
}

// curl calls this at least about once a second, also while nothing arrives.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* ctx = static_cast<TGetContext*>(user);
    return ctx->Request->Stop && ctx->Request->Stop->load() ? 1 : 0;
}

TGetResult HttpGet(TGetRequest& request)
{
    CURL* h = curl_easy_init();
    if (!h)
        return TGetResult::TransportError;
    struct TCleanup {
        CURL* H;
        ~TCleanup() { curl_easy_cleanup(H); }
    } cleanup{h};

    TGetContext ctx{&request, h};
    curl_easy_setopt(h, CURLOPT_URL, request.Url.constData());
    // The installer comes over plain HTTP; its signature vouches for it.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Nuvolift");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(request.Timeouts.ConnectMs));
    // A stall: not one byte for the whole read time-out.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, long((request.Timeouts.ReadMs + 999) / 1000)));

    // An empty host turns every proxy off, the environment's included.
    curl_easy_setopt(h, CURLOPT_PROXY, request.ProxyServer.constData());
    if (!request.ProxyServer.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        if (request.ProxyPort > 0)
            curl_easy_setopt(h, CURLOPT_PROXYPORT, request.ProxyPort);
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        if (!request.ProxyUser.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.ProxyUser.constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.ProxyPass.constData());
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }
    }

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);

    const CURLcode rc = curl_easy_perform(h);
    if (request.Stop && request.Stop->load())
        return TGetResult::Aborted;
    if (rc != CURLE_OK)
        return TGetResult::TransportError;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (!IsSuccess(status))
        return TGetResult::HttpError;
    if (!ctx.Begun && request.Begin)
        request.Begin(0);
    return TGetResult::Ok;
}

qint32 Clamp32(qint64 value)
{
    return qint32(std::clamp<qint64>(value, 0, std::numeric_limits<qint32>::max()));
}

QList<TThreadDownload*> RunningDownloads()
{
    QList<TThreadDownload*> result;
    if (QCoreApplication* app = QCoreApplication::instance())
        result = app->findChildren<TThreadDownload*>(QString(), Qt::FindDirectChildrenOnly);
    return result;
}

} // namespace

TThreadDownload::TThreadDownload() : QThread(QCoreApplication::instance())
{
    setObjectName(QStringLiteral("ThreadDownload"));
}

TThreadDownload::~TThreadDownload()
{
    RequestStop();
    wait();
}

void TThreadDownload::SetFreeOnTerminate(bool on)
{
    if (on)
        connect(this, &QThread::finished, this, &QObject::deleteLater, Qt::UniqueConnection);
    else
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TThreadDownload::StopAndWaitAll()
{
    const QList<TThreadDownload*> workers = RunningDownloads();
    for (TThreadDownload* w : workers)
        w->RequestStop();
    for (TThreadDownload* w : workers)
        w->wait();
}

void TThreadDownload::run()
{
    QByteArray signature;
    const TOutcome outcome = Execute(signature);
    emit DownloadEnded(outcome, signature);
}

TThreadDownload::TOutcome TThreadDownload::Execute(QByteArray& signature)
{
    std::unique_lock targetLock(gTargetLock, std::defer_lock);
    while (!targetLock.try_lock_for(std::chrono::milliseconds(100))) {
        if (FStopRequested)
            return TOutcome::Aborted;
    }

    if (!QDir().mkpath(QFileInfo(FFileName).absolutePath()))
        return TOutcome::NoTarget;
    QFile stream(FFileName);
    if (!stream.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return TOutcome::NoTarget;

    TGetRequest request;
    request.Url = FURL.toUtf8();
    request.ProxyServer = FProxyServer.toUtf8();
    request.ProxyPort = FProxyPort;
    request.ProxyUser = FProxyUser.toUtf8();
    request.ProxyPass = FProxyPass.toUtf8();
    request.Timeouts = FTimeouts;
    request.Stop = &FStopRequested;
    request.Write = [&stream](const char* data, size_t n) { return stream.write(data, qint64(n)) == qint64(n); };
    request.Begin = [this](qint64 expected) { emit DownloadProgress(dpBegin, Clamp32(expected)); };
    request.Work = [this](qint64 received) { emit DownloadProgress(dpWork, Clamp32(received)); };
    TGetResult result = HttpGet(request);
    const bool flushed = stream.flush();
    stream.close();
    if (result == TGetResult::Ok && !flushed)
        result = TGetResult::TransportError;

    if (result == TGetResult::Ok) {
        stream.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QByteArray body;
        bool tooLarge = false;
        TGetRequest signatureRequest = request;
        signatureRequest.Url = (FURL + QLatin1String(InstallerSignatureSuffix)).toUtf8();
        signatureRequest.Begin = nullptr;
        signatureRequest.Work = nullptr;
        signatureRequest.Write = [&body, &tooLarge](const char* data, size_t n) {
            if (body.size() + qsizetype(n) > MaxSignatureSize) {
                tooLarge = true;
                return false;
            }
            body.append(data, qsizetype(n));
            return true;
        };
        const TGetResult signatureResult = HttpGet(signatureRequest);
        // The server answered that it has no signature (or sent something that is none): the
        // installer is unsigned and will be refused. A signature that did not arrive is a
        // failed download the user may try again.
        if (signatureResult == TGetResult::Ok)
            signature = body;
        else if (signatureResult == TGetResult::HttpError || tooLarge)
            signature.clear();
        else
            result = signatureResult;
    }

    switch (result) {
    case TGetResult::Ok:
        return TOutcome::Completed;
    case TGetResult::Aborted:
        return TOutcome::Aborted;
    case TGetResult::HttpError:
    case TGetResult::TransportError:
        break;
    }
    emit DownloadProgress(dpFailed, 0);
    return TOutcome::Failed;
}
