#pragma once

#include "platform/Exceptions.h"

#include <QString>
#include <QtGlobal>

// Failures of the cryptographic layer (providers, containers, stores, smart cards) as exceptions
// and Russian texts. The layer over OpenSSL reports its failures with the Windows codes, so the
// texts the user sees are the same as with the providers they were written for.

// The message is the Russian text of the code.
class ECryptoError : public Exception {
public:
    ECryptoError(const QString& message, quint32 errorCode, const QString& errorMessage)
        : Exception(message), ErrorCode(errorCode), ErrorMessage(errorMessage)
    {
    }

    quint32 ErrorCode;     // the Windows error code
    QString ErrorMessage;  // its symbolic name
};

// Revocation reasons with the numbers of RFC 5280 (7 is not used).
enum class CRLReason : int {
    unspecified = 0,
    keyCompromise = 1,
    cACompromise = 2,
    affiliationChanged = 3,
    superseded = 4,
    cessationOfOperation = 5,
    certificateHold = 6,
    removeFromCRL = 8,
    privilegeWithdrawn = 9,
    aACompromise = 10,
};

// Codes the layer over OpenSSL raises itself.
inline constexpr quint32 NTE_BAD_SIGNATURE = 0x80090006;
inline constexpr quint32 NTE_NO_KEY = 0x8009000D;
inline constexpr quint32 NTE_BAD_KEYSET = 0x80090016;
inline constexpr quint32 NTE_FAIL = 0x80090020;
inline constexpr quint32 CRYPT_E_BAD_ENCODE = 0x80092002;
inline constexpr quint32 CRYPT_E_NOT_FOUND = 0x80092004;
inline constexpr quint32 CRYPT_E_NOT_CHAR_STRING = 0x80092024;

// The thread's last error, as the cryptographic layer leaves it after a failed call.
void SetLastCryptoError(quint32 code);
quint32 GetLastCryptoError();

// Nothing when the call succeeded; else raises ECryptoError for the thread's last error.
void CheckCryptoCall(bool succeeded);
// Sets the thread's last error and raises ECryptoError for it.
[[noreturn]] void RaiseCryptoError(quint32 code);

QString CryptoErrorName(quint32 code);
QString CryptoErrorText(quint32 code);
// The operating system's message for a code outside the table, as the platform gives it.
QString SysErrorMessage(quint32 code);

// Error and info status of a built certificate chain: one text and CR LF per known bit set.
QString ChainTrustErrorText(quint32 status);
QString ChainTrustInfoText(quint32 status);
QString CrlReasonText(CRLReason reason);
