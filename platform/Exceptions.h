#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of the application's exceptions: a message for the user, shown as it stands.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A failure of an operating-system service, with the system's error code.
class EOSError : public Exception {
public:
    EOSError(int errorCode, const QString& message) : Exception(message), FErrorCode(errorCode) {}
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// A value that cannot be converted (a number or a date that does not parse, an amount out of range).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
