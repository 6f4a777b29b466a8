#pragma once

#include "clientlib/signing/qvoSSVCore.h"

#include <memory>

// What the key-container worker signs with: its own signing component, set to the local crypto
// service (loopback, port 49018, 300 s to send and 600 s to receive). One per attempt, made and
// freed on the worker's thread.
class TdmClientLoginThreadDS {
public:
    TdmClientLoginThreadDS();
    virtual ~TdmClientLoginThreadDS();

    TSimpleSignVerify& SimpleSignVerify() { return *FSimpleSignVerify; }

protected:
    std::unique_ptr<TSimpleSignVerify> FSimpleSignVerify;
};

// The component with the crypto-service settings of the login; the factory's when one is set.
std::unique_ptr<TSimpleSignVerify> CreateLoginSigningComponent();
