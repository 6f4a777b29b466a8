#pragma once

#include "clientlib/login/qvoClientLoginCommon.h"
#include "clientlib/soap/ServiceWorker.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The worker of a login by user name and password.

// What the window hands over when the attempt starts.
struct TPasswordLoginData : TLoginServiceData {
    QString Login;     // trimmed
    QString Password;  // trimmed, in clear; only its digest is sent
};

class TClienLoginThread {
public:
    using TGetDataFromLoginComponent = std::function<TPasswordLoginData()>;

    // Starts one attempt: getData runs at once; then sendData or sendError on the user-interface
    // thread, neither once the handle is abandoned or context is destroyed. Transport failures
    // come with the login wording of the status texts and their status as code.
    static TServiceWorkerHandle Start(TGetDataFromLoginComponent getData, TSendDataToLoginComponenent sendData,
                                      TSendErrorToLoginComponent sendError, QObject* context = nullptr,
                                      std::function<std::shared_ptr<IHttpTransport>()> transport = {});

    // The attempt itself, on the worker's own client: LoginByPassword with the password's digest.
    static TLoginResult Execute(const TPasswordLoginData& data, TServiceWorkerContext& context);
};
