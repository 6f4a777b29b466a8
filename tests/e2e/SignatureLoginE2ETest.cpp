// The three signature logins end to end: the real start-up chain, login window, workers and
// signing component against the fake exchange, the fake crypto service and the fake card reader,
// which sign with signers of a demo authority made here; each reaches the main window.
#include "clientlib/login/qvoClientLoginFm.h"
#include "clientlib/messageboard/qvoMessageBoardFm.h"
#include "clientlib/signing/CryptoLayer.h"
#include "platform/VersionInfo.h"
#include "clientlib/soap/ServiceWorker.h"
#include "terminal/common/USessions.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/service/UModule.h"
#include "terminal/main/UMain.h"
#include "terminal/startup/UClientDataModule.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/e2e/E2EHelpers.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeDemandData.h"
#include "tests/fakes/FakeExchangeData.h"
#include "tests/fakes/FakeLoginService.h"
#include "tests/fakes/FakeNoticeService.h"
#include "tests/fakes/FakePathLoaderService.h"
#include "tests/fakes/FakeReferenceData.h"
#include "tests/fakes/FakeSignatureServices.h"
#include "tests/fakes/FakeUpdateService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {


// Where the signing key is found: in a key.p12 file in the container folder, behind the fake
// crypto service, or behind the fake card reader.
enum class TWay { Container, CryptoService, IDCard };

// Plays the user: picks the way and its certificate, types the key password where one is asked,
// logs in, reads the notices and takes the first session.
class TSignatureUser : public QObject {
public:
    explicit TSignatureUser(TWay way) : FWay(way)
    {
        // The start-up call does not return while a modal window is open, so the user acts from a
        // timer, which the window's own event loop keeps firing.
        connect(&FTimer, &QTimer::timeout, this, [this] { Act(); });
        FTimer.start(50);
    }
    QStringList Seen;
    // Container names of the certificates offered, added on each pass that finds no fitting choice
    // yet. The expected size of 2 therefore also shows that one selection was enough.
    QStringList Listed;

private:
    void Act()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* login = qobject_cast<TfmClientLogin*>(modal)) {
            // Each tick makes at most one step and looks at the window afresh. While a login or a
            // listing runs, or no mode is set yet, there is nothing to act on.
            if (login->IsLoginInProcess() || login->IsListing() || login->LoginMode() == lmUndefined)
                return;
            if (FWay == TWay::IDCard) {
                if (!login->RadioButtonLoginByIDCard->isChecked()) {
                    login->RadioButtonLoginByIDCard->click();
                    // Leaves the login itself to a later tick, so that a listing started by the
                    // click is seen by the check above.
                    return;
                }
            } else {
                const bool service = FWay == TWay::CryptoService;
                const int chosen = login->ChosenCertificate();
                // A new choice is needed when none is made or when the chosen one is of the wrong
                // kind. For the container way, any provider type other than the crypto service's
                // fits. The test for a negative index has to stand first, as it guards the list
                // access.
                if (chosen < 0 || (login->CertificatesList()[chosen].Info.ProviderType == CryptoServiceProviderType) != service) {
                    for (const TContainerListEntry& e : login->CertificatesList())
                        Listed << e.Info.ContainerName;
                    for (int i = 0; i < login->CertificatesList().size(); ++i) {
                        if ((login->CertificatesList()[i].Info.ProviderType == CryptoServiceProviderType) == service) {
                            login->ComboBoxLoginByEDSCertificateID->setCurrentIndex(i);
                            // Qt emits activated only when a user picks an entry, not on
                            // setCurrentIndex, so the signal is sent by hand for the slots
                            // connected to it.
                            emit login->ComboBoxLoginByEDSCertificateID->activated(i);
                            break;
                        }
                    }
                    return;
                }
                // Only the crypto service way types a password, the same one the fake service is
                // set up with below; the container's file is written with an empty password.
                if (service && login->EditLoginByEDSCertificatePassword->text().isEmpty()) {
                    login->EditLoginByEDSCertificatePassword->setText(QStringLiteral("member-key"));
                    return;
                }
            }
            // While the button is disabled the next tick tries again. Each click adds an entry to
            // Seen, so the exact list compared in the test also proves a single login click.
            if (login->ButtonLogin->isEnabled()) {
                Seen << QStringLiteral("login");
                login->ButtonLogin->click();
            }
        } else {
            // The modal widget may be null between two windows; qobject_cast then gives null as
            // well, and the call does nothing.
            PassNoticesAndSessions(modal, Seen);
        }
    }
    TWay FWay;
    QTimer FTimer;
};

class SignatureLoginE2ETest : public testing::TestWithParam<TWay> {};

// Runs once for each way. All the fakes and the container are set up every time, so the way under
// test has to be picked from among the others, and only the user's steps and the expected
// signature prefix differ.
TEST_P(SignatureLoginE2ETest, ReachesTheMainWindow)
{
    SetVersionBlockSource([] { return std::optional<TVersionBlock>(KestronaBlock()); });
    InstallTerminalParts();
    TFakeSignaturePki pki;
    const TFakeSigner member = pki.Issue(QStringLiteral("member"));

    TFakeExchange fake;
    auto data = std::make_shared<TFakeExchangeData>();
    TFakeLoginOptions loginOptions;
    // The member's certificate comes from an authority made for this run, so the fake login
    // service has to be given that authority's root.
    loginOptions.TrustedRootsDer = {pki.RootDer()};
    MountE2EServices(fake, data, loginOptions);
    FakeCryptoService cryptoService;
    cryptoService.SetResponder(FakeCryptoServiceSigning(member, "member-key", QStringLiteral("DEMO-CS-1")));
    TFakeCardReader reader;
    reader.SetResponder(FakeCardReaderSigning(member));

    QTemporaryDir dir;
    TCryptoFolders folders{dir.filePath(QStringLiteral("crypto")), dir.filePath(QStringLiteral("machine"))};
    {
        const QString folder = folders.UserRoot + QStringLiteral("/KeyContainers/%1/member").arg(SoftwareProviderType);
        QDir().mkpath(folder);
        // The block's end destroys the QFile, which writes out its buffer and closes it, so the
        // container is complete before the signing component can read it.
        QFile p12(folder + QStringLiteral("/key.p12"));
        ASSERT_TRUE(p12.open(QIODevice::WriteOnly));
        p12.write(pki.Pkcs12(member, QByteArray()));
    }
    // The real component, pointed at the fakes' ports and this test's folders.
    SetSigningComponentFactory([&] {
        // The factory captures the folders and both fakes by reference, so it must be cleared
        // before these locals go out of scope. Each call builds a new component.
        auto c = std::make_unique<TSimpleSignVerify>(nullptr, CreateOpenSslCryptoLayer(folders));
        c->SetCryptoPort(cryptoService.Port());
        c->SetIdCardReaderURL(reader.Url());
        return c;
    });

    const TStartupPaths paths = WriteE2ETerminalFiles(dir, fake);
    ASSERT_FALSE(paths.ExeIniFileName.isEmpty());

    TRecordingMessageBoxes boxes;
    // The user must exist before DataModuleCreate, which returns only after the login, notices and
    // session windows have been passed.
    TSignatureUser user(GetParam());
    TClientDataModule module(CreateStartupComponents(), paths);
    ASSERT_TRUE(module.DataModuleCreate()) << boxes.Texts().join(QStringLiteral(" | ")).toStdString();
    TFMain* main = module.MainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(user.Seen, (QStringList{"login", "notices", "sessions"}));
    EXPECT_EQ(Role, 5);
    const QList<TRecordedRequest> logins = fake.Requests(QStringLiteral("LoginByElectronicSignature"));
    ASSERT_EQ(logins.size(), 1);
    // The signature sent to the exchange begins with a mark for its provider and "!!!". This shows
    // that the chosen way did the signing, and not merely that some login succeeded.
    const QString prefix = GetParam() == TWay::Container      ? QString::number(SoftwareProviderType)
                           : GetParam() == TWay::CryptoService ? QStringLiteral("99999")
                                                               : QStringLiteral("424");
    EXPECT_TRUE(logins.first().Param(QStringLiteral("AuthorisationData.TempKeySignature")).startsWith(prefix + "!!!"));
    // The window listed the container and the crypto service's certificate.
    if (GetParam() != TWay::IDCard) {
        EXPECT_EQ(user.Listed.size(), 2) << user.Listed.join(QStringLiteral(" | ")).toStdString();
    }
    main->close();
    // The workers are joined while the fake exchange and the signing fakes still exist, since a
    // worker still running could call them.
    AbortAndJoinAllWorkers();
    // The factory, the trade service and the version source are set through free functions and
    // would outlast this test, so they are reset for the next run.
    SetSigningComponentFactory({});
    SetTradeIntf(nullptr);
    SetVersionBlockSource({});
}

INSTANTIATE_TEST_SUITE_P(Ways, SignatureLoginE2ETest,
                         testing::Values(TWay::Container, TWay::CryptoService, TWay::IDCard),
                         [](const testing::TestParamInfo<TWay>& info) {
                             // GoogleTest puts this text into the test's name, so it has to be
                             // unique for each way and hold only letters and digits.
                             return info.param == TWay::Container      ? std::string("KeyContainer")
                                    : info.param == TWay::CryptoService ? std::string("CryptoServiceCertificate")
                                                                        : std::string("IDCard");
                         });

} // namespace
