/*
 * Passes the published properties to the login dialog, which clears the session fields first and
 * fills them only on success.
 */
#include "clientlib/login/qvoClientLogin.h"

#include "clientlib/login/qvoClientLoginFm.h"

TClientLogin::TClientLogin(QObject* owner) : QObject(owner) {}

bool TClientLogin::Execute()
{
    FSessionKey.clear();
    return ExecuteClientLoginDialog(Caption, SoftwareID, LoginURL, Proxy, ProxyUserName, ProxyPassword, FSessionKey,
                                    FTraderID, FFirmID, FRole);
}
