#pragma once

// The signature logins of the demo: the authority kept in the demo's own folder (made on its first
// run), a key container of the demo member in the terminal's key-container folder, the login
// service trusting the authority, and the fake crypto service and card reader on their usual local
// ports when those are free.

#include "tests/fakes/FakeExchange.h"
#include "tests/fakes/FakeSignatureServices.h"

#include <QString>
#include <QStringList>

#include <memory>

struct TFakeSignatureDemo {
    std::unique_ptr<FakeCryptoService> CryptoService;
    std::unique_ptr<TFakeCardReader> CardReader;
    QStringList Notes;  // what was started or skipped, for the console
};

// The key password of the demo member's certificate at the fake crypto service.
extern const char* const FakeDemoCryptoServicePassword;

// pkiFolder: where the authority lives; dataFolder: the terminal's per-user data folder
// ("<data>/QUVO/Kestrona"), which receives KeyContainers/75/member/key.p12 (no PIN).
TFakeSignatureDemo StartFakeSignatureDemo(TFakeExchange& fake, const QString& pkiFolder, const QString& dataFolder);
