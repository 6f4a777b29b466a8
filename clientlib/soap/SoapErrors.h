#pragma once

#include "platform/Exceptions.h"

// The three kinds of failure of a service call, and the silent abort.

// A SOAP fault: the service's own text, shown to the user as it stands.
class ERemotableException : public Exception {
public:
    ERemotableException(const QString& faultString, QString faultCode = QString(), QString faultActor = QString(),
                        QString detail = QString())
        : Exception(faultString), FFaultCode(std::move(faultCode)), FFaultActor(std::move(faultActor)),
          FDetail(std::move(detail))
    {
    }
    const QString& FaultCode() const { return FFaultCode; }
    const QString& FaultActor() const { return FFaultActor; }
    const QString& Detail() const { return FDetail; }

private:
    QString FFaultCode, FFaultActor, FDetail;
};

// The call did not complete: an HTTP status other than success, or a network failure with one of
// the codes below and its English message, on which the status texts match.
class ESOAPHTTPException : public Exception {
public:
    ESOAPHTTPException(const QString& message, int statusCode) : Exception(message), FStatusCode(statusCode) {}
    int StatusCode() const { return FStatusCode; }

private:
    int FStatusCode;
};

// Network failure codes and their messages.
namespace TransportCode {
constexpr int Timeout = 12002;             // "The operation timed out"
constexpr int NameNotResolved = 12007;     // "The server name or address could not be resolved"
constexpr int CannotConnect = 12029;       // "A connection with the server could not be established"
constexpr int ConnectionAborted = 12030;   // "The connection with the server was terminated abnormally"
constexpr int ConnectionReset = 12031;     // "The connection with the server was reset"
constexpr int InvalidCA = 12045;           // "The certificate authority is invalid or incorrect"
} // namespace TransportCode

QString TransportCodeMessage(int code);    // the English message of a code above
extern const char* const RedirectMessage;  // "The server redirected the request"

// Any other failure of a call, such as an answer that is not the expected SOAP message.
class ESoapError : public Exception {
public:
    using Exception::Exception;
    int Code() const { return 0; }
};

// An answer larger than its client accepts, refused while it arrived: a peer must not be able
// to fill the memory.
class EAnswerTooLarge : public ESoapError {
public:
    explicit EAnswerTooLarge(qint64 limitBytes);
    qint64 LimitBytes() const { return FLimitBytes; }

private:
    qint64 FLimitBytes;
};

// The call was abandoned on purpose (its abort flag was set); never reported to the user.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};
