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
    // Answer every accepted login without a session key (no fault).
    bool EmptySessionKey = false;
};

// The demo's users: "member" with the password "member123" (role 5) and "broker" with the
// password "broker123" (role 4).
QList<TFakeLoginUser> FakeDemoLoginUsers();

// The fault text for an unknown user or a wrong password.
extern const char* const FakeLoginRefusedText;

// Registers LoginByPassword, GetServerDateTime and GetTempKey on ILoginSRV. Empty Users: the demo's.
void MountFakeLoginService(TFakeExchange& fake, const TFakeLoginOptions& options = {});
