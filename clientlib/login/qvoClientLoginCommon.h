#pragma once

#include "platform/StringHelpers.h"

#include "clientlib/login/LoginClasses.h"

#include <QString>

#include <functional>

// What the login window and its workers share.

// The FileVersion string of the running executable's version block ("1.83.0.0"), sent to the
// login service as ApplicationVersion; empty when there is no block or no such entry.
QString GetApplicationFileVersion();

// Typed names and passwords are trimmed with the platform's rule (TrimText).

// An opened session as a worker hands it to the window.
struct TLoginResult {
    QString SessionKey;
    qint32 TraderID = 0;
    qint32 FirmID = 0;
    qint32 Role = 0;
};

// The window's callbacks, run on the user-interface thread.
using TSendDataToLoginComponenent =
    std::function<void(const QString& SessionKey, qint32 TraderID, qint32 FirmID, qint32 Role)>;
// The failure's message and its code: the HTTP status or network code of a transport failure, else 0.
using TSendErrorToLoginComponent = std::function<void(const QString& ErrorMessage, qint32 ErrorCode)>;

// The session of a login answer. Throws when the answer carries no session key: every trading call
// would fail with it.
TLoginResult LoginResultOf(const TAuthorizedUserData& data);
