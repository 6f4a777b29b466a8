/*
 * Runs one login by user name and password on a service worker. Start passes the callbacks and
 * Execute on to StartLoginWorker. Execute points the worker's client at the login service, fills
 * an authorisation record, and turns the user record that LoginByPassword filled into the result.
 */
#include "clientlib/login/qvoClientLoginThread.h"

#include "clientlib/login/LoginIntf.h"
#include "clientlib/login/md5.h"

TServiceWorkerHandle TClienLoginThread::Start(TGetDataFromLoginComponent getData,
                                              TSendDataToLoginComponenent sendData,
                                              TSendErrorToLoginComponent sendError, QObject* context,
                                              std::function<std::shared_ptr<IHttpTransport>()> transport)
{
    return StartLoginWorker<TPasswordLoginData>(std::move(getData), [](const TPasswordLoginData& data, TServiceWorkerContext& ctx) { return Execute(data, ctx); },
                                std::move(sendData), std::move(sendError), context, std::move(transport));
}

TLoginResult TClienLoginThread::Execute(const TPasswordLoginData& data, TServiceWorkerContext& context)
{
    // Must come before TLoginClient is built below, because that wrapper works through this same
    // client and its address and proxy.
    context.PointClient(TrimText(data.LoginURL), LoginServicePath,
                        TProxySettings{data.Proxy, data.ProxyUserName, data.ProxyPassword}, false);
    TAuthorisationData authorisation;
    authorisation.Login = data.Login;
    authorisation.Password = PasswordDigest(data.Password);
    authorisation.IDApplication = data.SoftwareID;
    authorisation.ApplicationVersion = data.Version;
    TAuthorizedUserData user;
    // The answer comes back through user, so LoginResultOf may read it only after this call.
    TLoginClient(context.Client()).LoginByPassword(authorisation, user);
    return LoginResultOf(user);
}
