#pragma once

// The fake crypto service and the fake card reader as a user's computer has them: both sign for
// real with a signer of the demo's authority, so that the fake login service can check what the
// terminal sends.

#include "tests/fakes/FakeCardReader.h"
#include "tests/fakes/FakeCryptoService.h"
#include "tests/fakes/FakeSignaturePki.h"

#include <QString>

// The crypto service's one certificate: its list (type 97) names the signer, with validity dates
// and the id; signing (98) checks the id and the key password and signs the content. Refusals are
// the service's error reports "Сертификат не найден" and "Неверный пароль доступа к ключу".
FakeCryptoService::Responder FakeCryptoServiceSigning(const TFakeSigner& signer, const QByteArray& keyPassword,
                                                      const QString& certificateId);

// The card reader: signs the Base64 "data" and answers the signature's Base64 as "sig" with the
// success code; a request without data gets code 904 ("Нет подписанных данных").
TFakeCardReader::Responder FakeCardReaderSigning(const TFakeSigner& signer);
