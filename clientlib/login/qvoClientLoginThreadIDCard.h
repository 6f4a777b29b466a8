#pragma once

#include "clientlib/login/qvoClientLoginCommon.h"
#include "clientlib/soap/ServiceWorker.h"

#include <QObject>

#include <functional>
#include <memory>

// The worker of a login with the national ID card, through the local card reader service.
class TClienLoginThreadIDCard {
public:
    using TGetDataFromLoginComponent = std::function<TLoginServiceData()>;

    // Starts one attempt as the password worker does; the reader's refusals come with code 0.
    static TServiceWorkerHandle Start(TGetDataFromLoginComponent getData, TSendDataToLoginComponenent sendData,
                                      TSendErrorToLoginComponent sendError, QObject* context = nullptr,
                                      std::function<std::shared_ptr<IHttpTransport>()> transport = {});

    // The attempt: the temporary key signed by the card, sent as "424!!!" and the reader's text.
    static TLoginResult Execute(const TLoginServiceData& data, TServiceWorkerContext& context);
};
