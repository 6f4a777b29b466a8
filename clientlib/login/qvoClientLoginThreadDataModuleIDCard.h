#pragma once

#include "clientlib/login/qvoClientLoginThreadDataModuleDS.h"

// The ID-card worker's signing component: the crypto-service settings of the key-container
// worker and the reader service at http://127.0.0.1:8084/sign_kta_cms.
class TdmClientLoginThreadIDCard : public TdmClientLoginThreadDS {
public:
    TdmClientLoginThreadIDCard();
};
