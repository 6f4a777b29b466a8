#pragma once

#include "clientlib/login/qvoClientLoginCommon.h"
#include "clientlib/signing/qvoSSVCore.h"
#include "clientlib/soap/ServiceWorker.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The worker of a login with a key container or a certificate of the local crypto service.

// What the window hands over when the attempt starts.
struct TEDSLoginData {
    TContainerInfo ContainerInfo;  // a copy of the chosen entry's description
    // The crypto service's key password (trimmed), or the key container's PIN asked for when the
    // attempt started; empty for a container without one. Wiped once the signature is made.
    QString Password;
    TLoginServiceData Service;
    bool Cancelled = false;  // the user cancelled the PIN: the attempt ends without a word
};

class TClienLoginThreadDS {
public:
    using TGetDataFromLoginComponent = std::function<TEDSLoginData()>;

    // Starts one attempt as the password worker does; failures of the signature come with code 0.
    static TServiceWorkerHandle Start(TGetDataFromLoginComponent getData, TSendDataToLoginComponenent sendData,
                                      TSendErrorToLoginComponent sendError, QObject* context = nullptr,
                                      std::function<std::shared_ptr<IHttpTransport>()> transport = {});

    // The attempt on the worker's own client and data module: the temporary key signed with the
    // container, prefixed by its provider type. The data's password is wiped.
    static TLoginResult Execute(TEDSLoginData& data, TServiceWorkerContext& context);
};

// Whether the key container opens only with a PIN, found by trying to sign a probe without one.
// False for the crypto service's certificates and the outside provider library's containers,
// which take their passwords their own way, and when the probe fails for another reason (the
// attempt then reports that failure).
bool ContainerNeedsPin(TSimpleSignVerify& signing, const TContainerInfo& info);
