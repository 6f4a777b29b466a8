#pragma once

#include "platform/Exceptions.h"

#include <QString>

class EProtectedValueError : public Exception {
public:
    using Exception::Exception;
};

// Protects a secret kept in a settings file: AES-256-GCM under a random key of the user, kept in
// its own file with the mode 0600. A protected value reads "enc1:" followed by the Base64 of the
// 12-byte nonce, the cipher text and the 16-byte tag. A value without the prefix is clear text.
class TProtectedValueBox {
public:
    // The key file; by default "protect.key" in the user's configuration folder of the application.
    explicit TProtectedValueBox(QString keyFileName = DefaultKeyFileName());
    static QString DefaultKeyFileName();

    static bool IsProtected(const QString& stored);

    // The protected form; the key is made on first use. The empty text stays empty.
    // Throws EProtectedValueError when the key cannot be made or read.
    QString Protect(const QString& clear) const;

    // The clear text of a stored value: a value without the prefix is returned as it stands.
    // Throws EProtectedValueError when the value is damaged or was protected with another key.
    QString Unprotect(const QString& stored) const;

private:
    QString FKeyFileName;
};
