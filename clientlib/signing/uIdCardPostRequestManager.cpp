/*
 * Posts a JSON object to the signing service through libcurl and hands back the reply as text. The
 * request string becomes a member of the manager's object, the object becomes the POST body, and a
 * write callback gathers the reply into a buffer on the caller's stack. Transport errors and
 * oversized replies leave as exceptions, while the HTTP status decides whether the gathered text
 * is returned. The shared time-out defaults sit behind a mutex, and a manager keeps its own copy,
 * so changing them does not affect existing managers.
 */
#include "clientlib/signing/uIdCardPostRequestManager.h"

#include "clientlib/soap/CurlErrors.h"
#include "clientlib/soap/CurlSettings.h"
#include "clientlib/soap/SoapErrors.h"

#include <QJsonDocument>

#include <curl/curl.h>

#include <cerrno>
#include <mutex>

const char* const IdCardReaderDefaultHost = "127.0.0.1";
const char* const IdCardReaderPath = "/sign_kta_cms";

QString MakeIdCardReaderURL(const QString& host, int port)
{
    const QString h = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))
                          ? QLatin1Char('[') + host + QLatin1Char(']')
                          : host;
    return QStringLiteral("http://%1:%2%3").arg(h).arg(port).arg(QString::fromLatin1(IdCardReaderPath));
}

namespace {

// Guards Defaults, so a reader gets both time-outs from the same update.
std::mutex DefaultsLock;
TIdCardReaderTimeouts Defaults;

// Body is borrowed and must outlive the transfer. TooLarge separates our own refusal from other
// write errors.
struct TCallContext {
    QByteArray* Body;
    bool TooLarge = false;
};

// libcurl may call this several times per reply; returning a count other than the one offered
// makes it stop with CURLE_WRITE_ERROR.
size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* ctx = static_cast<TCallContext*>(user);
    const size_t n = size * count;
    if (!CurlBodyFits(ctx->Body->size(), n, MaxIdCardReplyBytes)) {
        ctx->TooLarge = true;
        return 0;
    }
    ctx->Body->append(data, qsizetype(n));
    return n;
}

} // namespace

TIdCardReaderTimeouts DefaultIdCardReaderTimeouts()
{
    std::lock_guard lock(DefaultsLock);
    return Defaults;
}

void SetDefaultIdCardReaderTimeouts(const TIdCardReaderTimeouts& timeouts)
{
    std::lock_guard lock(DefaultsLock);
    Defaults = timeouts;
}

// A failed curl_easy_init is not reported here: the null handle is noticed when a request is sent.
TIdCardPostRequestManager::TIdCardPostRequestManager(const QString& aIdCardReaderUrl,
                                                     const TIdCardReaderTimeouts& timeouts,
                                                     const std::atomic_bool* abort)
    : fIdCardReaderUrl(aIdCardReaderUrl), fHTTP(curl_easy_init()), FTimeouts(timeouts), FAbort(abort)
{
}

TIdCardPostRequestManager::~TIdCardPostRequestManager()
{
    if (fHTTP)
        curl_easy_cleanup(static_cast<CURL*>(fHTTP));
}

void TIdCardPostRequestManager::SendRequestAndReceiveResponse(const QString& aRequest, QString& aResponse)
{
    aResponse.clear();

    // Only the first colon splits: "data:a:b" gives the member "data" with the value "a:b".
    // Inserting a name already present replaces its value.
    const qsizetype colon = aRequest.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        fObjJSON.insert(aRequest.left(colon), aRequest.mid(colon + 1));
    const QByteArray body = QJsonDocument(fObjJSON).toJson(QJsonDocument::Compact);
    fsJSON = QString::fromUtf8(body);

    if (FAbort && FAbort->load())
        throw EAbort();
    auto* h = static_cast<CURL*>(fHTTP);
    if (!h)
        throw ESoapError(QStringLiteral("The request could not be sent: %1")
                             .arg(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT))));
    // Drops the options of an earlier call, including pointers to its dead locals, so everything
    // needed is set again below.
    curl_easy_reset(h);

    QByteArray reply;
    TCallContext ctx{&reply};
    char errorText[CURL_ERROR_SIZE] = {};

    TCurlHeaders headers;
    headers.Append("Content-Type: application/json; charset=utf-8");
    // An empty "Expect:" stops libcurl from adding "Expect: 100-continue" and waiting for an
    // interim answer before it sends the body.
    headers.Append("Expect:");

    TCurlSettings settings;
    settings.Url = fIdCardReaderUrl.toUtf8();
    // The service is on this computer: no proxy, whatever the environment says.
    settings.ProxyMode = TCurlProxyMode::Direct;
    // The reply may stay silent while the user types the PIN: allowed its whole time-out.
    settings.SetCallTimeouts(FTimeouts.ConnectTimeoutSec, FTimeouts.ReplyTimeoutSec);
    settings.MaxBodyBytes = MaxIdCardReplyBytes;
    settings.Abort = FAbort;
    ApplyCurlSettings(h, settings);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy this buffer, so body must stay alive and unchanged until the transfer
    // ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.List);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);

    const CURLcode rc = curl_easy_perform(h);
    // The error buffer lives on this stack frame; the handle must not keep pointing at it.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (rc == CURLE_FILESIZE_EXCEEDED || (rc == CURLE_WRITE_ERROR && ctx.TooLarge))
        throw EAnswerTooLarge(MaxIdCardReplyBytes);
    // errorText is still readable here: only the handle's pointer to it was cleared.
    if (rc != CURLE_OK)
        ThrowCurlError(h, rc, errorText, FAbort);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The service answers a refused signature with 400 and the code in the body; any other
    // failure status carries nothing we read.
    if ((status >= 200 && status < 300) || status == 400)
        aResponse = QString::fromUtf8(reply);
}
