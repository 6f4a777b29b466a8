#pragma once

// The login service of the fake exchange: password logins against a table of users, the server's
// time and a temporary key.

#include "tests/fakes/FakeExchange.h"

#include <QList>
#include <QString>

struct TFakeLoginUser {
    QString Login;
    // What the terminal sends as Password: 32 upper-case hexadecimal digits, written out here and
    // never computed by the fake.
    QString PasswordDigest;
    qint32 TraderID = 0;
    qint32 FirmID = 0;
    qint32 Role = 0;
    QString SessionKey;
};

struct TFakeLoginOptions {
    QList<TFakeLoginUser> Users;
    // The authorities whose signers may log in by signature; a signer is the user whose Login is
    // the common name of the signer's certificate. None: every signature is refused.
    QList<QByteArray> TrustedRootsDer;
    // Answer every accepted login without a session key (no fault).
    bool EmptySessionKey = false;
};

// The demo's users: "member" with the password "member123" (role 5) and "broker" with the
// password "broker123" (role 4).
QList<TFakeLoginUser> FakeDemoLoginUsers();

// The fault text for an unknown user or a wrong password.
extern const char* const FakeLoginRefusedText;
// The fault texts of a signature login: a temporary key not given out, or not followed by the
// server's time; a signature text without its provider type; a signature that does not verify
// over the key against the trusted authorities; a good signature of nobody the service knows.
extern const char* const FakeLoginOrderText;
extern const char* const FakeLoginSignatureFormatText;
extern const char* const FakeLoginBadSignatureText;
extern const char* const FakeLoginUnknownSignerText;

// Registers LoginByPassword, LoginByElectronicSignature, GetServerDateTime and GetTempKey on
// ILoginSRV. Empty Users: the demo's. A signature login must follow GetTempKey and then
// GetServerDateTime; its TempKeySignature is "<provider type>!!!<Base64 of a detached CMS signature
// over the key's bytes>", where for the crypto service's type 99999 the Base64 carries the service's
// own signature text, itself Base64 of the CMS signature.
void MountFakeLoginService(TFakeExchange& fake, const TFakeLoginOptions& options = {});
