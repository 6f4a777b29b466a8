#pragma once

#include "clientlib/signing/uIdCardPostRequestManager.h"
#include "platform/Exceptions.h"

#include <QString>

#include <atomic>

// The reader service refused to sign, or its reply could not be read; the message is for the user.
class EIdCardError : public Exception {
public:
    EIdCardError(const QString& message, int resultCode) : Exception(message), FResultCode(resultCode) {}
    // The service's result code; 0 when the reply carried none that could be read.
    int ResultCode() const noexcept { return FResultCode; }

private:
    int FResultCode;
};

// The message of a result code of the reader service (36864 is success and has none).
QString IdCardResultCodeMessage(int code);
constexpr int IdCardResultSuccess = 36864;  // hexadecimal 9000

// Signs one text with the ID card through the reader service.
class TIDCardOperation {
public:
    explicit TIDCardOperation(const QString& aIdCardReaderUrl,
                              const TIdCardReaderTimeouts& timeouts = DefaultIdCardReaderTimeouts(),
                              const std::atomic_bool* abort = nullptr);
    virtual ~TIDCardOperation() = default;

    // aData is the Base64 text to sign; aSignature receives the service's "sig" text unchanged.
    // A refusal or an unreadable reply throws EIdCardError; an "error" value that is not an
    // integer throws EConvertError; a failure of the connection passes on from the manager.
    void SignStringIdCard(const QString& aData, QString& aSignature);

private:
    QString fIdCardReaderUrl;
    TIdCardReaderTimeouts FTimeouts;
    const std::atomic_bool* FAbort;
};

// One signature: clears aSignature, signs and lets any failure pass to the caller, except that a
// reader service that cannot be reached is EIdCardError "Служба считывателя ID-карты недоступна: "
// and the transport's message. Without an abort flag, the thread's TCryptoAbortScope holds.
void SignStringByIdCard(const QString& aData, QString& aSignature, const QString& aIdCardReaderUrl,
                        const std::atomic_bool* abort = nullptr);
