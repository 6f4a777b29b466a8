/*
 * Logs in with a signature made by the ID card. Start hands Execute to the shared login worker;
 * Execute builds its own signing module and lets LoginBySignature call back with the temporary key
 * to be signed. No container or password takes part here.
 */
#include "clientlib/login/qvoClientLoginThreadIDCard.h"

#include "clientlib/login/qvoClientLoginThreadDataModuleIDCard.h"
#include "clientlib/signing/wqeAbortScope.h"

TServiceWorkerHandle TClienLoginThreadIDCard::Start(TGetDataFromLoginComponent getData,
                                                    TSendDataToLoginComponenent sendData,
                                                    TSendErrorToLoginComponent sendError, QObject* context,
                                                    std::function<std::shared_ptr<IHttpTransport>()> transport)
{
    return StartLoginWorker<TLoginServiceData>(std::move(getData), [](const TLoginServiceData& data, TServiceWorkerContext& ctx) { return Execute(data, ctx); },
                                std::move(sendData), std::move(sendError), context, std::move(transport));
}

TLoginResult TClienLoginThreadIDCard::Execute(const TLoginServiceData& data, TServiceWorkerContext& context)
{
    // Declared before module, so the link to the client's abort flag lasts until the module is
    // gone.
    const TCryptoAbortScope abort(context.Client().AbortFlag().get());
    TdmClientLoginThreadIDCard module;
    return LoginBySignature(data, context, [&](const QByteArray& tempKey, TDateTime signingTime) {
        QString signature;
        quint32 providerType = 0;
        module.SimpleSignVerify().SignByIDCard(tempKey, signature, providerType, signingTime);
        // The type comes from SignByIDCard, so the prefix can be added only after it. The
        // signature is text already and needs no encoding.
        TSimpleSignVerify::AddProviderTypePrefix(signature, providerType);
        return signature;
    });
}
