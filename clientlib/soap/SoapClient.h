#pragma once

#include "clientlib/soap/SoapEnvelope.h"
#include "platform/ProxySettings.h"

#include <atomic>
#include <memory>

// Settings of the HTTP transport of a SOAP client.
struct THttpOptions {
    TProxySettings Proxy;         // empty server: the system's proxy settings from the environment
    int ConnectTimeoutSec = 15;   // to establish the connection
    int TransferTimeoutSec = 60;  // the whole call, and a transfer that stalls this long
};

// The process-wide defaults of the time-outs, a setting of the program.
THttpOptions DefaultHttpOptions();
void SetDefaultHttpOptions(const THttpOptions& options);

struct THttpResult {
    int Status = 0;
    QString Reason;  // the status line's reason phrase
    QByteArray ContentType;
    QByteArray Body;
};

// One HTTP POST. Throws ESOAPHTTPException with a network failure code (connection refused,
// reset, time-out, name not resolved, certificate refused) and EAbort when the abort flag was set.
class IHttpTransport {
public:
    virtual ~IHttpTransport() = default;
    virtual THttpResult Post(const QString& url, const QByteArray& soapAction, const QByteArray& body,
                             const THttpOptions& options, const std::atomic_bool* abort) = 0;
};

// The largest answer the transport takes; a larger one fails with EAnswerTooLarge.
inline constexpr qint64 MaxSoapAnswerBytes = 32LL * 1024 * 1024;

// libcurl: Content-Type "text/xml; charset=utf-8", the quoted SOAPAction, our fixed user agent,
// certificates always checked, redirects not followed.
std::shared_ptr<IHttpTransport> CreateCurlTransport();
extern const char* const SoapUserAgent;  // ends in "/1.2"

// The SOAP client of one data module: an address, proxy and time-outs set before each call, and
// an abort flag that another thread may set to end a running call within about a second.
class TSoapClient {
public:
    explicit TSoapClient(std::shared_ptr<IHttpTransport> transport = CreateCurlTransport());

    QString URL;
    THttpOptions Options = DefaultHttpOptions();

    // Sends the call and reads the answer: a fault body (whatever the status) throws
    // ERemotableException; a status other than 200, or 3xx, throws ESOAPHTTPException with it;
    // an answer that is not a SOAP response throws ESoapError.
    TSoapResponse Invoke(const TSoapCall& call);

    void Abort() { FAbort->store(true); }
    std::shared_ptr<std::atomic_bool> AbortFlag() const { return FAbort; }

private:
    std::shared_ptr<IHttpTransport> FTransport;
    std::shared_ptr<std::atomic_bool> FAbort = std::make_shared<std::atomic_bool>(false);
};
