/*
 * Sends SOAP requests as HTTP POSTs through libcurl and turns curl's failures into the exceptions
 * of the service clients. Post chooses a handle and Perform sets it up and runs the call, during
 * which ReadHeader and WriteBody fill the result through a TCallContext. An HTTP error status from
 * the server is returned in the result like any other answer; exceptions are kept for aborts,
 * oversized answers and calls that curl itself reports as failed. ThrowCurlError reads details of
 * the failure from the handle, so it must run before that handle is reset or cleaned up.
 */
#include "clientlib/soap/HttpReason.h"
#include "clientlib/soap/CurlErrors.h"
#include "clientlib/soap/CurlSettings.h"
#include "clientlib/soap/SoapClient.h"
#include "clientlib/soap/SoapErrors.h"

#include <curl/curl.h>

#include <cerrno>
#include <mutex>

namespace {

// Lives on Perform's stack for one call. TooLarge records that WriteBody itself stopped the
// transfer, which curl's CURLE_WRITE_ERROR alone does not tell.
struct TCallContext {
    THttpResult* Result;
    bool TooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* ctx = static_cast<TCallContext*>(user);
    const size_t n = size * count;
    // A server that announces no length is held to the limit here, as it arrives.
    if (!CurlBodyFits(ctx->Result->Body.size(), n, MaxSoapAnswerBytes)) {
        ctx->TooLarge = true;
        // Taking fewer bytes than were offered makes curl end the transfer with CURLE_WRITE_ERROR.
        return 0;
    }
    ctx->Result->Body.append(data, qsizetype(n));
    return n;
}

size_t ReadHeader(char* data, size_t size, size_t count, void* user)
{
    auto* ctx = static_cast<TCallContext*>(user);
    // curl passes one header line per call, with its line end and without a closing zero, hence
    // the explicit length and the trim.
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response begins (after a proxy's CONNECT or challenge): only the last one counts.
        const qsizetype codeStart = line.indexOf(' ');
        // In "HTTP/1.1 407 Proxy Authentication Required" the spaces found are at 8 and 12, so the
        // reason starts at 13. "HTTP/1.1 200" has no second space and gives an empty reason.
        const qsizetype reasonStart = codeStart < 0 ? -1 : line.indexOf(' ', codeStart + 1);
        ctx->Result->Reason = reasonStart < 0 ? QString() : QString::fromLatin1(line.mid(reasonStart + 1).trimmed());
        ctx->Result->ContentType.clear();
    } else if (line.size() > 13 && line.left(13).compare("content-type:", Qt::CaseInsensitive) == 0) {
        ctx->Result->ContentType = line.mid(13).trimmed();
    }
    // Any other count would make curl fail the transfer, so lines of no interest are reported as
    // taken too.
    return size * count;
}

// Message and exception code come from the same number. Being noreturn, it can end a switch case
// without a break.
[[noreturn]] void ThrowTransport(int code)
{
    throw ESOAPHTTPException(TransportCodeMessage(code), code);
}


// Keeps one long-lived handle, guarded by FLock. If curl_easy_init failed here, FHandle is null
// and each Post makes a handle of its own.
class TCurlTransport : public IHttpTransport {
public:
    TCurlTransport() : FHandle(curl_easy_init()) {}
    ~TCurlTransport() override
    {
        if (FHandle)
            curl_easy_cleanup(FHandle);
    }
    TCurlTransport(const TCurlTransport&) = delete;
    TCurlTransport& operator=(const TCurlTransport&) = delete;

    THttpResult Post(const QString& url, const QByteArray& soapAction, const QByteArray& body,
                     const THttpOptions& options, const std::atomic_bool* abort) override
    {
        if (abort && abort->load())
            throw EAbort();
        // The handle keeps its connections and TLS sessions between calls; a second thread using
        // the same transport at the same time gets a handle of its own.
        std::unique_lock lock(FLock, std::try_to_lock);
        // The lock is held until Perform has returned or thrown, so no other thread can reset the
        // handle in the middle of a transfer.
        if (lock.owns_lock() && FHandle)
            return Perform(FHandle, url, soapAction, body, options, abort);
        CURL* own = curl_easy_init();
        if (!own)
            throw ESoapError(QStringLiteral("The request could not be sent: %1")
                                 .arg(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT))));
        // Frees the temporary handle on every way out, including the exceptions Perform throws.
        struct TCleanup {
            CURL* H;
            ~TCleanup() { curl_easy_cleanup(H); }
        } cleanup{own};
        return Perform(own, url, soapAction, body, options, abort);
    }

private:
    std::mutex FLock;
    CURL* FHandle;

    // Static, since it may run on the shared handle or on a temporary one and must not touch the
    // members.
    static THttpResult Perform(CURL* h, const QString& url, const QByteArray& soapAction, const QByteArray& body,
                               const THttpOptions& options, const std::atomic_bool* abort)
    {
        // Drops the options of the previous call, with their pointers to that call's body, headers
        // and context, but keeps open connections and cached TLS sessions for reuse.
        curl_easy_reset(h);
        THttpResult result;
        TCallContext ctx{&result};
        char errorText[CURL_ERROR_SIZE] = {};

        // A line break in the action would start a header of its own.
        QByteArray action = soapAction;
        action.replace('\r', QByteArray()).replace('\n', QByteArray());
        TCurlHeaders headers;
        headers.Append("Content-Type: text/xml; charset=utf-8");
        headers.Append(QByteArray("SOAPAction: \"" + action + "\"").constData());
        // A name without a value removes the header. curl could otherwise send "Expect:
        // 100-continue" with a larger body and wait for the server's go-ahead before sending it.
        headers.Append("Expect:");

        TCurlSettings settings;
        settings.Url = url.toUtf8();
        // With 10 and 60 seconds, connecting may take 10 s, the answer may stay silent for 60 s
        // and the whole call may last 70 s.
        settings.SetCallTimeouts(options.ConnectTimeoutSec, options.TransferTimeoutSec);
        settings.MaxBodyBytes = MaxSoapAnswerBytes;
        settings.Abort = abort;
        // An empty server leaves the proxy to the environment, as the system's settings.
        if (!options.Proxy.Server.isEmpty()) {
            settings.ProxyMode = TCurlProxyMode::Server;
            SplitProxyServer(options.Proxy.Server, settings.ProxyHost, settings.ProxyPort);
        }
        settings.ProxyUser = options.Proxy.UserName.toUtf8();
        settings.ProxyPassword = options.Proxy.Password.toUtf8();
        // CURLAUTH_ANY lets curl choose among the methods the proxy offers, which can cost an
        // extra round trip for the challenge.
        settings.ProxyAuth = long(CURLAUTH_BASIC | CURLAUTH_ANY);
        ApplyCurlSettings(h, settings);

        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // curl does not copy the body or the header list; both must stay alive until
        // curl_easy_perform returns.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.List);
        curl_easy_setopt(h, CURLOPT_USERAGENT, SoapUserAgent);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ReadHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &ctx);

        const CURLcode rc = curl_easy_perform(h);
        // The error buffer lives on this stack frame; the handle must not keep pointing at it.
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        // The first code means the announced length was over the limit, the second that WriteBody
        // met the limit while the bytes arrived.
        if (rc == CURLE_FILESIZE_EXCEEDED || (rc == CURLE_WRITE_ERROR && ctx.TooLarge))
            throw EAnswerTooLarge(MaxSoapAnswerBytes);
        if (rc != CURLE_OK)
            ThrowCurlError(h, rc, errorText, abort, result.Reason);

        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        result.Status = int(status);
        return result;
    }
};

} // namespace

// The order of the checks matters: a requested abort goes first, then a status from the proxy, and
// only then curl's own code. Every path throws.
[[noreturn]] void ThrowCurlError(CURL* h, CURLcode rc, const char* errorText, const std::atomic_bool* abort,
                                 const QString& reason)
{
    // The same code without a raised flag is not the user's abort and ends as ESoapError below.
    if (rc == CURLE_ABORTED_BY_CALLBACK && abort && abort->load())
        throw EAbort();

    // A proxy that refused the tunnel answered with a status of its own.
    long connectCode = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // A proxy answering CONNECT with 407 is thus reported as 407 and not as a general connection
    // failure. A time-out keeps its own code even if the proxy had answered.
    if (connectCode >= 300 && rc != CURLE_OPERATION_TIMEDOUT)
        throw ESOAPHTTPException(reason.isEmpty() ? StandardReasonPhrase(int(connectCode)) : reason,
                                 int(connectCode));

    long osErrno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    switch (rc) {
    case CURLE_COULDNT_CONNECT:
        ThrowTransport(TransportCode::CannotConnect);
    case CURLE_OPERATION_TIMEDOUT:
        ThrowTransport(TransportCode::Timeout);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        ThrowTransport(TransportCode::NameNotResolved);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // Only these two system errors show that the peer dropped the connection; any other
        // failure while sending or receiving counts as aborted.
        ThrowTransport(osErrno == ECONNRESET || osErrno == EPIPE ? TransportCode::ConnectionReset
                                                                 : TransportCode::ConnectionAborted);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        ThrowTransport(TransportCode::InvalidCA);
    case CURLE_SSL_CONNECT_ERROR: {
        // A handshake that broke off over the certificate is a refused certificate.
        long verify = 0;
        curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verify);
        ThrowTransport(verify != 0 ? TransportCode::InvalidCA : TransportCode::ConnectionAborted);
    }
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_FAILED_INIT:
    case CURLE_ABORTED_BY_CALLBACK: {
        // curl does not fill the error buffer for every failure, so its general text for the code
        // stands in.
        const QString detail = errorText && *errorText ? QString::fromUtf8(errorText)
                                                       : QString::fromUtf8(curl_easy_strerror(rc));
        throw ESoapError(QStringLiteral("The request could not be sent: %1").arg(detail));
    }
    default:
        // Codes not listed, such as CURLE_GOT_NOTHING for an empty reply, end here.
        ThrowTransport(TransportCode::ConnectionAborted);
    }
}

// Each call makes a separate transport with its own handle; connections are reused only by callers
// that share one.
std::shared_ptr<IHttpTransport> CreateCurlTransport()
{
    return std::make_shared<TCurlTransport>();
}
