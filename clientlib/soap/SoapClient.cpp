/*
 * Posts a SOAP call over an injected transport and sorts the outcome into an answer or one of
 * several exceptions. Invoke writes the envelope, posts it with the client's current URL and
 * options, and parses the body before it looks at the status. The process-wide default options are
 * copied in and out under a mutex, so threads may read and set them at the same time.
 */
#include "clientlib/soap/SoapClient.h"

#include "clientlib/soap/HttpReason.h"
#include "clientlib/soap/SoapErrors.h"

#include <mutex>

const char* const SoapUserAgent = "Kestrona SOAP client/1.2";

namespace {

std::mutex DefaultOptionsLock;
THttpOptions DefaultOptions;

} // namespace

QString StandardReasonPhrase(int status)
{
    switch (status) {
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 402: return QStringLiteral("Payment Required");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 406: return QStringLiteral("Not Acceptable");
    case 407: return QStringLiteral("Proxy Authentication Required");
    case 408: return QStringLiteral("Request Timeout");
    case 409: return QStringLiteral("Conflict");
    case 410: return QStringLiteral("Gone");
    case 411: return QStringLiteral("Length Required");
    case 413: return QStringLiteral("Payload Too Large");
    case 414: return QStringLiteral("URI Too Long");
    case 415: return QStringLiteral("Unsupported Media Type");
    case 429: return QStringLiteral("Too Many Requests");
    case 500: return QStringLiteral("Internal Server Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    case 505: return QStringLiteral("HTTP Version Not Supported");
    // A status outside the table still gets a text: 418 gives "HTTP error 418".
    default: return QStringLiteral("HTTP error %1").arg(status);
    }
}

THttpOptions DefaultHttpOptions()
{
    std::lock_guard lock(DefaultOptionsLock);
    return DefaultOptions;
}

void SetDefaultHttpOptions(const THttpOptions& options)
{
    std::lock_guard lock(DefaultOptionsLock);
    DefaultOptions = options;
}

TSoapClient::TSoapClient(std::shared_ptr<IHttpTransport> transport) : FTransport(std::move(transport)) {}

TSoapResponse TSoapClient::Invoke(const TSoapCall& call)
{
    const QByteArray request = WriteEnvelope(call);
    // The abort flag goes as a bare pointer, so the client must live until Post returns.
    const THttpResult result = FTransport->Post(URL, call.SoapAction.toUtf8(), request, Options, FAbort.get());

    // A fault is the service's own answer, whatever status came with it (faults come with 500).
    std::optional<TSoapResponse> response;
    // A parse failure is held back, since the status may explain it better: a 502 with an HTML
    // page is reported as HTTP 502, the same page with status 200 as the parse error.
    std::optional<ESoapError> parseError;
    try {
        response = TSoapResponse::Parse(result.Body);
    } catch (const ESoapError& e) {
        parseError = e;
    }
    if (response && response->IsFault()) {
        const TSoapFault& f = response->Fault();
        throw ERemotableException(f.FaultString, f.FaultCode, f.FaultActor, f.Detail);
    }
    // Redirects are tested before the general check to get a message of their own.
    if (result.Status >= 300 && result.Status < 400)
        throw ESOAPHTTPException(QString::fromLatin1(RedirectMessage), result.Status);
    if (result.Status != 200)
        throw ESOAPHTTPException(result.Reason.isEmpty() ? StandardReasonPhrase(result.Status) : result.Reason,
                                 result.Status);
    if (parseError)
        throw *parseError;
    // Here the status is 200 and parsing did not fail, so response holds a value.
    return std::move(*response);
}
