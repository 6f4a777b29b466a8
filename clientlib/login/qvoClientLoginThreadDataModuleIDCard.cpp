#include "clientlib/login/qvoClientLoginThreadDataModuleIDCard.h"

#include "clientlib/login/qvoClientLoginCommon.h"
#include "clientlib/signing/uIdCardPostRequestManager.h"

TdmClientLoginThreadIDCard::TdmClientLoginThreadIDCard()
{
    // A component of the tests' factory keeps the reader address it was given.
    if (FSimpleSignVerify->IdCardReaderURL().isEmpty())
        FSimpleSignVerify->SetIdCardReaderURL(MakeIdCardReaderURL());
}
