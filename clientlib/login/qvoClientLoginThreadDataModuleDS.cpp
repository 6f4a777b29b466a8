/*
 * Builds the signing components for one login attempt. The module owns both and gives the
 * file-signing component a plain pointer to the signing one, so the signing component must outlive
 * it.
 */
#include "clientlib/login/qvoClientLoginThreadDataModuleDS.h"

#include "clientlib/login/qvoClientLoginCommon.h"
#include "clientlib/signing/wqeCryptoIMPL.h"

std::unique_ptr<TSimpleSignVerify> CreateLoginSigningComponent()
{
    // A component from the factory is returned as it is: the host, port and timeouts below are not
    // applied to it.
    if (std::unique_ptr<TSimpleSignVerify> made = CreateSigningComponentFromFactory())
        return made;
    auto component = std::make_unique<TSimpleSignVerify>(nullptr);
    component->SetCryptoServer(QString::fromLatin1(CS_DEFAULT_HOST));
    component->SetCryptoPort(CS_DEFAULT_PORT);
    component->SetCryptoSendTimeOut(CS_DEFAULT_SEND_TIMEOUT);
    component->SetCryptoReciveTimeOut(CS_DEFAULT_RECIVE_TIMEOUT);
    return component;
}

TdmClientLoginThreadDS::TdmClientLoginThreadDS()
    : FSimpleSignVerify(CreateLoginSigningComponent()), FSignED(std::make_unique<TSignED>(nullptr))
{
    FSignED->SetSimpleSignVerify(FSimpleSignVerify.get());
}

TdmClientLoginThreadDS::~TdmClientLoginThreadDS()
{
    // The file-signing component lets go of the signing component first.
    FSignED.reset();
}
