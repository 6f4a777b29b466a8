#include "clientlib/login/qvoClientLoginThread.h"

#include "clientlib/login/LoginIntf.h"
#include "clientlib/login/md5.h"

TServiceWorkerHandle TClienLoginThread::Start(TGetDataFromLoginComponent getData,
                                              TSendDataToLoginComponenent sendData,
                                              TSendErrorToLoginComponent sendError, QObject* context,
                                              std::function<std::shared_ptr<IHttpTransport>()> transport)
{
    TServiceWorkerOptions options;
    options.Variant = THttpStatusVariant::Login;
    options.Context = context;
    options.Transport = std::move(transport);
    using TWorker = TServiceWorker<TPasswordLoginData, TLoginResult>;
    return TWorker::Start(
        options, std::move(getData),
        [](const TPasswordLoginData& data, TServiceWorkerContext& ctx) -> std::optional<TLoginResult> {
            return Execute(data, ctx);
        },
        [sendData = std::move(sendData)](const TLoginResult& r) {
            if (sendData)
                sendData(r.SessionKey, r.TraderID, r.FirmID, r.Role);
        },
        [sendError = std::move(sendError)](const QString& message, int code) {
            if (sendError)
                sendError(message, code);
        });
}

TLoginResult TClienLoginThread::Execute(const TPasswordLoginData& data, TServiceWorkerContext& context)
{
    context.PointClient(TrimText(data.LoginURL), LoginServicePath,
                        TProxySettings{data.Proxy, data.ProxyUserName, data.ProxyPassword}, false);
    TAuthorisationData authorisation;
    authorisation.Login = data.Login;
    authorisation.Password = PasswordDigest(data.Password);
    authorisation.IDApplication = data.SoftwareID;
    authorisation.ApplicationVersion = data.Version;
    TAuthorizedUserData user;
    TLoginClient(context.Client()).LoginByPassword(authorisation, user);
    return LoginResultOf(user);
}
