#include "updater/unThreadDownload.h"

#include "clientlib/soap/CurlSettings.h"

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
    QByteArray CaFile;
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

// Why a GET failed, for the log: the HTTP status or curl's own words.
QString FailureReason(CURL* h, CURLcode rc, const char* errorText)
{
    if (rc == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return QStringLiteral("HTTP %1").arg(status);
    }
    const QString detail = errorText && *errorText ? QString::fromUtf8(errorText)
                                                   : QString::fromUtf8(curl_easy_strerror(rc));
    return QStringLiteral("%1 (curl %2)").arg(detail).arg(int(rc));
}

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

TGetResult HttpGet(TGetRequest& request, QString* reason = nullptr)
{
    CURL* h = curl_easy_init();
    if (!h)
        return TGetResult::TransportError;
    struct TCleanup {
        CURL* H;
        ~TCleanup() { curl_easy_cleanup(H); }
    } cleanup{h};

    TGetContext ctx{&request, h};
    char errorText[CURL_ERROR_SIZE] = {};
    TCurlSettings settings;
    settings.Url = request.Url;
    settings.CaFile = request.CaFile;
    settings.ConnectTimeoutMs = long(request.Timeouts.ConnectMs);
    // A stall: not one byte for the whole read time-out.
    settings.StallTimeoutSec = std::max(1L, long((request.Timeouts.ReadMs + 999) / 1000));
    settings.Abort = request.Stop;
    // An empty host turns every proxy off, the environment's included.
    if (request.ProxyServer.isEmpty()) {
        settings.ProxyMode = TCurlProxyMode::Direct;
    } else {
        settings.ProxyMode = TCurlProxyMode::Server;
        settings.ProxyHost = QString::fromUtf8(request.ProxyServer);
        settings.ProxyPort = int(request.ProxyPort);
        settings.ProxyUser = request.ProxyUser;
        settings.ProxyPassword = request.ProxyPass;
    }
    ApplyCurlSettings(h, settings);

    // An https address is never handed down to plain http; a plain one keeps to plain http,
    // where the signature alone vouches for the installer.
    const bool secure = request.Url.startsWith("https:");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Nuvolift");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);

    const CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (request.Stop && request.Stop->load())
        return TGetResult::Aborted;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK || !IsSuccess(status)) {
        if (reason)
            *reason = FailureReason(h, rc, errorText);
        return rc != CURLE_OK ? TGetResult::TransportError : TGetResult::HttpError;
    }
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
    request.CaFile = QFile::encodeName(FCaFile);
    request.ProxyServer = FProxyServer.toUtf8();
    request.ProxyPort = FProxyPort;
    request.ProxyUser = FProxyUser.toUtf8();
    request.ProxyPass = FProxyPass.toUtf8();
    request.Timeouts = FTimeouts;
    request.Stop = &FStopRequested;
    request.Write = [&stream](const char* data, size_t n) { return stream.write(data, qint64(n)) == qint64(n); };
    request.Begin = [this](qint64 expected) { emit DownloadProgress(dpBegin, Clamp32(expected)); };
    request.Work = [this](qint64 received) { emit DownloadProgress(dpWork, Clamp32(received)); };
    QString reason;
    TGetResult result = HttpGet(request, &reason);
    const bool flushed = stream.flush();
    stream.close();
    if (result == TGetResult::Ok && !flushed) {
        result = TGetResult::TransportError;
        reason = stream.errorString();
    }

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
        QString signatureReason;
        const TGetResult signatureResult = HttpGet(signatureRequest, &signatureReason);
        // The server answered that it has no signature (or sent something that is none): the
        // installer is unsigned and will be refused. A signature that did not arrive is a
        // failed download the user may try again.
        if (signatureResult == TGetResult::Ok)
            signature = body;
        else if (signatureResult == TGetResult::HttpError || tooLarge)
            signature.clear();
        else {
            result = signatureResult;
            reason = signatureReason;
        }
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
    // Nothing half-made or empty stays behind to be taken for an installer.
    QFile::remove(FFileName);
    emit DownloadError(reason);
    emit DownloadProgress(dpFailed, 0);
    return TOutcome::Failed;
}
