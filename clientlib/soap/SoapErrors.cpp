/*
 * Supplies the texts behind the SOAP client's failures: the fixed redirect message, the English
 * message of a network failure code and the user's message for an oversized answer.
 */
#include "clientlib/soap/SoapErrors.h"

const char* const RedirectMessage = "The server redirected the request";

QString TransportCodeMessage(int code)
{
    switch (code) {
    case TransportCode::Timeout:
        return QStringLiteral("The operation timed out");
    case TransportCode::NameNotResolved:
        return QStringLiteral("The server name or address could not be resolved");
    case TransportCode::CannotConnect:
        return QStringLiteral("A connection with the server could not be established");
    case TransportCode::ConnectionAborted:
        return QStringLiteral("The connection with the server was terminated abnormally");
    case TransportCode::ConnectionReset:
        return QStringLiteral("The connection with the server was reset");
    case TransportCode::InvalidCA:
        return QStringLiteral("The certificate authority is invalid or incorrect");
    // A code outside the list gives a null string, which callers can test with isEmpty().
    default:
        return QString();
    }
}

// Integer division shows whole megabytes: 10485760 bytes reads as 10, 1572864 as 1; LimitBytes
// keeps the exact figure.
EAnswerTooLarge::EAnswerTooLarge(qint64 limitBytes)
    : ESoapError(QStringLiteral("Ответ сервера больше %1 МБ и не принят").arg(limitBytes / (1024 * 1024))),
      FLimitBytes(limitBytes)
{
}
