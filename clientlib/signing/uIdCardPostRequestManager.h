#pragma once

#include <QJsonObject>
#include <QString>

#include <atomic>

// The ID-card reader service: a program on the user's own computer that talks to the card reader,
// asks for the PIN and signs with the card's key.
extern const char* const IdCardReaderDefaultHost;  // "127.0.0.1"
constexpr int IdCardReaderDefaultPort = 8084;
extern const char* const IdCardReaderPath;          // "/sign_kta_cms"

// "http://<host>:<port>/sign_kta_cms"; an IPv6 address is put in brackets.
QString MakeIdCardReaderURL(const QString& host = QString::fromLatin1(IdCardReaderDefaultHost),
                            int port = IdCardReaderDefaultPort);

// A signature is a few kilobytes: a larger reply is refused as it arrives (EAnswerTooLarge).
inline constexpr qint64 MaxIdCardReplyBytes = 1024 * 1024;

// Time-outs of a call to the reader service. The reply may wait for the user to type the PIN,
// so it is allowed minutes, not seconds; the service is local, so connecting is quick or never.
struct TIdCardReaderTimeouts {
    int ConnectTimeoutSec = 5;
    int ReplyTimeoutSec = 300;  // the whole reply, and a reply that stays silent this long
};

// The process-wide defaults, a setting of the program.
TIdCardReaderTimeouts DefaultIdCardReaderTimeouts();
void SetDefaultIdCardReaderTimeouts(const TIdCardReaderTimeouts& timeouts);

// Posts one JSON object to the reader service and returns the reply's body. A manager serves one
// request: the members of earlier requests stay in its object. Calls block the calling thread.
class TIdCardPostRequestManager {
public:
    // abort, when given, ends a running call within about a second (EAbort); it must outlive
    // the manager.
    explicit TIdCardPostRequestManager(const QString& aIdCardReaderUrl,
                                       const TIdCardReaderTimeouts& timeouts = DefaultIdCardReaderTimeouts(),
                                       const std::atomic_bool* abort = nullptr);
    virtual ~TIdCardPostRequestManager();
    TIdCardPostRequestManager(const TIdCardPostRequestManager&) = delete;
    TIdCardPostRequestManager& operator=(const TIdCardPostRequestManager&) = delete;

    // aRequest is "<name>:<value>": the member name is the text before the first ":", the value
    // (colons and all) the rest; a request without ":" adds nothing. The body of a 2xx answer and
    // of a 400 answer is the response; any other status leaves it empty. A failure of the
    // connection throws ESOAPHTTPException with its transport code (EAbort when aborted); a reply
    // above MaxIdCardReplyBytes throws EAnswerTooLarge.
    void SendRequestAndReceiveResponse(const QString& aRequest, QString& aResponse);

    // The JSON text of the last request.
    const QString& JSONText() const { return fsJSON; }

private:
    QString fIdCardReaderUrl;
    QString fsJSON;
    void* fHTTP;  // the curl easy handle
    QJsonObject fObjJSON;
    TIdCardReaderTimeouts FTimeouts;
    const std::atomic_bool* FAbort;
};
