#include "clientlib/signing/uIdCardPostRequestManager.h"

#include "clientlib/soap/CurlErrors.h"
#include "clientlib/soap/SoapErrors.h"

#include <QJsonDocument>

#include <curl/curl.h>

#include <algorithm>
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

std::mutex DefaultsLock;
TIdCardReaderTimeouts Defaults;

struct TCallContext {
    QByteArray* Body;
    const std::atomic_bool* Abort;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<TCallContext*>(user)->Body->append(data, qsizetype(size * count));
    return size * count;
}

// curl calls this about once a second, also while the service is silent (waiting for the PIN).
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* ctx = static_cast<TCallContext*>(user);
    return ctx->Abort && ctx->Abort->load() ? 1 : 0;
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
    curl_easy_reset(h);

    QByteArray reply;
    TCallContext ctx{&reply, FAbort};
    char errorText[CURL_ERROR_SIZE] = {};

    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json; charset=utf-8");
    headers = curl_slist_append(headers, "Expect:");
    struct THeaders {
        curl_slist* L;
        ~THeaders() { curl_slist_free_all(L); }
    } freeHeaders{headers};

    const QByteArray url = fIdCardReaderUrl.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The service is on this computer: no proxy, whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    if (FTimeouts.ConnectTimeoutSec > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(FTimeouts.ConnectTimeoutSec));
    if (FTimeouts.ReplyTimeoutSec > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(FTimeouts.ReplyTimeoutSec));
        curl_easy_setopt(h, CURLOPT_TIMEOUT,
                         long(FTimeouts.ReplyTimeoutSec) + long(std::max(FTimeouts.ConnectTimeoutSec, 0)));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);

    const CURLcode rc = curl_easy_perform(h);
    // The error buffer lives on this stack frame; the handle must not keep pointing at it.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK)
        ThrowCurlError(h, rc, errorText, FAbort);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The service answers a refused signature with 400 and the code in the body; any other
    // failure status carries nothing we read.
    if ((status >= 200 && status < 300) || status == 400)
        aResponse = QString::fromUtf8(reply);
}
