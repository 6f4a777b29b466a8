#pragma once

#include "platform/StringHelpers.h"

#include "clientlib/login/LoginClasses.h"
#include "clientlib/soap/ServiceWorker.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class TSimpleSignVerify;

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

// What every attempt takes from the window besides its own inputs.
struct TLoginServiceData {
    QString SoftwareID;
    QString Version;
    QString LoginURL;  // the login service's base address
    QString Proxy;
    QString ProxyUserName;
    QString ProxyPassword;
};

// Overwrites a secret's characters before letting it go, so that the password or PIN does not stay
// in freed memory (copies the text shares storage with are wiped with it).
void ForgetSecret(QString& secret);
void ForgetSecret(QByteArray& secret);

// The signature login of both signature workers: GetTempKey, GetServerDateTime, the signature of
// the temporary key's Windows-1251 bytes at the server's time (sign gives the text sent as
// TempKeySignature, its provider type prefix included), then LoginByElectronicSignature.
using TSignTempKey = std::function<QString(const QByteArray& tempKey, TDateTime signingTime)>;
TLoginResult LoginBySignature(const TLoginServiceData& data, TServiceWorkerContext& context,
                              const TSignTempKey& sign);

// Makes the signing component of a listing or an attempt; tests put their own in its place. An
// empty factory: the component with its default settings.
using TSigningComponentFactory = std::function<std::unique_ptr<TSimpleSignVerify>()>;
void SetSigningComponentFactory(TSigningComponentFactory factory);
// The factory's component, or null when none is set.
std::unique_ptr<TSimpleSignVerify> CreateSigningComponentFromFactory();

// Starts one attempt of a login worker: getData runs at once; then sendData or sendError on the
// user-interface thread, neither once the handle is abandoned or context is destroyed. Transport
// failures come with the login wording of the status texts and their status as code.
template <class TIn>
TServiceWorkerHandle StartLoginWorker(std::function<TIn()> getData,
                                      std::function<TLoginResult(const TIn&, TServiceWorkerContext&)> body,
                                      TSendDataToLoginComponenent sendData, TSendErrorToLoginComponent sendError,
                                      QObject* context, std::function<std::shared_ptr<IHttpTransport>()> transport)
{
    TServiceWorkerOptions options;
    options.Variant = THttpStatusVariant::Login;
    options.Context = context;
    options.Transport = std::move(transport);
    return TServiceWorker<TIn, TLoginResult>::Start(
        options, std::move(getData),
        [body = std::move(body)](const TIn& data, TServiceWorkerContext& ctx) -> std::optional<TLoginResult> {
            return body(data, ctx);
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
