/*
 * Sets up the signature logins of the demo around one member certificate. The authority in
 * pkiFolder issues the member, whose key goes into a key.p12 container and to the two responders,
 * while the login service gets the same authority's root, so what the member signs can be verified
 * there. The function throws when the container cannot be written.
 */
#include "tests/fakes/FakeSignatureDemo.h"

#include "tests/fakes/FakeLoginService.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

const char* const FakeDemoCryptoServicePassword = "member-key";

TFakeSignatureDemo StartFakeSignatureDemo(TFakeExchange& fake, const QString& pkiFolder, const QString& dataFolder)
{
    TFakeSignatureDemo demo;
    TFakeSignaturePki pki = TFakeSignaturePki::InFolder(pkiFolder);
    const TFakeSigner member = pki.Issue(QStringLiteral("member"));

    // The software provider's type: the terminal lists the folder as a key container.
    const QString container = dataFolder + QStringLiteral("/KeyContainers/75/member");
    // Issue made a new key for this run, and opening with WriteOnly truncates a key.p12 left by an
    // earlier one.
    QDir().mkpath(container);
    QFile p12(container + QStringLiteral("/key.p12"));
    if (!p12.open(QIODevice::WriteOnly) || p12.write(pki.Pkcs12(member, QByteArray())) < 0)
        throw std::runtime_error("cannot write the demo key container");
    p12.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    demo.Notes << QStringLiteral("key container \"member\" in ") + container;

    TFakeLoginOptions login;
    login.TrustedRootsDer = {pki.RootDer()};
    MountFakeLoginService(fake, login);

    // When the constructor throws, the pointer stays null and only a note tells of it; the demo
    // goes on without this service.
    try {
        demo.CryptoService = std::make_unique<FakeCryptoService>(49018);
        demo.CryptoService->SetResponder(
            FakeCryptoServiceSigning(member, FakeDemoCryptoServicePassword, QStringLiteral("DEMO-MEMBER-1")));
        demo.Notes << QStringLiteral("fake crypto service on 127.0.0.1:49018");
    } catch (const std::exception&) {
        demo.Notes << QStringLiteral("port 49018 is taken: no fake crypto service");
    }
    try {
        demo.CardReader = std::make_unique<TFakeCardReader>(8084);
        demo.CardReader->SetResponder(FakeCardReaderSigning(member));
        demo.Notes << QStringLiteral("fake card reader on 127.0.0.1:8084");
    } catch (const std::exception&) {
        demo.Notes << QStringLiteral("port 8084 is taken: no fake card reader");
    }
    return demo;
}
