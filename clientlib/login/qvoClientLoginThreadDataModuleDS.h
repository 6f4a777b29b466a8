#pragma once

#include "clientlib/signing/qvoSEDCore.h"
#include "clientlib/signing/qvoSSVCore.h"

#include <memory>

// What the key-container worker signs with: its own signing component, set to the local crypto
// service (loopback, port 49018, 300 s to send and 600 s to receive). One per attempt, made and
// freed on the worker's thread. Its file-signing component is linked to that signing component
// and never used by the login.
class TdmClientLoginThreadDS {
public:
    TdmClientLoginThreadDS();
    virtual ~TdmClientLoginThreadDS();

    TSimpleSignVerify& SimpleSignVerify() { return *FSimpleSignVerify; }
    TSignED& SignED() { return *FSignED; }

protected:
    std::unique_ptr<TSimpleSignVerify> FSimpleSignVerify;
    std::unique_ptr<TSignED> FSignED;
};

// The component with the crypto-service settings of the login; the factory's when one is set.
std::unique_ptr<TSimpleSignVerify> CreateLoginSigningComponent();
