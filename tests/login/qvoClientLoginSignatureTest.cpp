// The two signature workers against the fake login service, the fake crypto service and the fake
// card reader, which sign for real with signers of an authority made here: what is sent, in which
// order, the sessions they give and the texts and codes of their failures.
#include "clientlib/login/LoginIntf.h"
#include "clientlib/login/qvoClientLoginThreadDS.h"
#include "clientlib/login/qvoClientLoginThreadIDCard.h"
#include "clientlib/signing/CryptoLayer.h"
#include "clientlib/login/qvoClientLoginFm.h"
#include "clientlib/signing/qvoEnterPasswordForm.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeLoginService.h"
#include "tests/fakes/FakeSignatureServices.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTimer>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

// Runs the two signature logins from the temporary key to the session, with real signatures
// checked by a fake service. A worker fetches a key, asks the server's time, has the key signed by
// a container, the crypto service or the card reader, and sends the signature behind its provider
// type. The first fixture issues the signers, writes key containers into a temporary folder and
// starts the workers directly. The second opens the login window over the same services and checks
// the PIN and key password handling. Workers must be joined before the fixture goes.
const bool CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

// The id the fake crypto service is given for its certificate. The lookups below match it against
// FQCN, while containers are found by their name.
const QString CertificateId = QStringLiteral("0A1B2C3D");

// What a worker reported. Either callback sets Reported, the success callback alone sets Success,
// so a test can tell a failure from an answer that did not come.
struct TOutcome {
    bool Reported = false;
    bool Success = false;
    TLoginResult Result;
    QString Message;
    int Code = 0;
};

class SignatureLoginTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CurlReady);
        ASSERT_TRUE(Dir.isValid());
        Member = Pki.Issue(QStringLiteral("ivan"));
        // With equal names the issuing authority is what is left for the service to refuse.
        Stranger = TFakeSignaturePki().Issue(QStringLiteral("ivan"));  // the same name, another authority
        Options.Users = {{QStringLiteral("ivan"), QString(), 101, 11, 5, QStringLiteral("SESSION-IVAN")}};
        // The roots the service accepts: the one that issued Member. The authority behind Stranger
        // is not among them.
        Options.TrustedRootsDer = {Pki.RootDer()};
        MountFakeLoginService(Fake, Options);
        CryptoService.SetResponder(FakeCryptoServiceSigning(Member, "key-pass", CertificateId));
        Reader.SetResponder(FakeCardReaderSigning(Member));
        // Both roots point into the temporary folder, so the containers listed are those written
        // below and not those of the machine running the test.
        Folders.UserRoot = Dir.filePath(QStringLiteral("user"));
        Folders.MachineRoot = Dir.filePath(QStringLiteral("machine"));
        AddContainer(QStringLiteral("ivan-key"), Member, QByteArray());
        AddContainer(QStringLiteral("ivan-pin"), Member, "4321");
        AddContainer(QStringLiteral("stranger"), Stranger, QByteArray());
        // Each component is built afresh from the fields as they are at that moment. A test that
        // changes ReaderUrl therefore affects the next component, without setting the factory
        // again.
        SetSigningComponentFactory([this] {
            auto c = std::make_unique<TSimpleSignVerify>(nullptr, CreateOpenSslCryptoLayer(Folders));
            c->SetCryptoPort(CryptoService.Port());
            c->SetIdCardReaderURL(ReaderUrl);
            return c;
        });
    }

    void TearDown() override
    {
        SetSigningComponentFactory({});
        // Workers use components that read this fixture's folders and services, so they have to
        // end while those still exist.
        AbortAndJoinAllWorkers();
    }

    // Writes the folder layout the software crypto layer reads: user root, KeyContainers, provider
    // type, container name, key.p12. The folder's name is the name the container is listed under.
    // An empty pin gives a container that opens without one. The file is closed when f goes out of
    // scope.
    void AddContainer(const QString& name, const TFakeSigner& signer, const QByteArray& pin)
    {
        const QString folder = Folders.UserRoot + QStringLiteral("/KeyContainers/%1/").arg(SoftwareProviderType) + name;
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/key.p12"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Pki.Pkcs12(signer, pin));
    }

    // The application id and the version given here are expected unchanged in the login request.
    TLoginServiceData Service() const
    {
        return {QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}"), QStringLiteral("1.83.0.0"), Fake.BaseUrl(),
                QString(), QString(), QString()};
    }

    // The description the window's listing gives for a container or the service's certificate.
    TContainerInfo Listed(const QString& name)
    {
        // Goes through the same factory as the window and the workers, so the description is one
        // they would really meet.
        auto signing = CreateSigningComponentFromFactory();
        TContainerList list;
        signing->GetContainerList(list, coListWithCert);
        for (const TContainerListEntry& e : list)
            if (e.Text == name || e.Info.FQCN == name)
                return e.Info;
        // Records the failure and goes on with an empty description, since the function has to
        // return a value.
        ADD_FAILURE() << "not listed: " << name.toStdString();
        return {};
    }

    // If the time runs out, the failure is recorded and the outcome comes back with Reported still
    // false.
    static TOutcome Wait(const std::shared_ptr<TOutcome>& outcome)
    {
        EXPECT_TRUE(WaitUntil([&] { return outcome->Reported; }, 30000));
        return *outcome;
    }

    // Starts a worker with a function that supplies its input and two callbacks, one for a session
    // and one for a message with a code, then waits for either. TIn is the input type the worker
    // expects: TEDSLoginData for the container and certificate way, the bare service data for the
    // ID card.
    template <class TWorker, class TIn>
    TOutcome Run(const TIn& data)
    {
        // Shared with both callbacks, so one that arrives after the wait has given up still writes
        // into living memory.
        auto outcome = std::make_shared<TOutcome>();
        TWorker::Start(
            [data] { return data; },
            [outcome](const QString& key, qint32 trader, qint32 firm, qint32 role) {
                outcome->Reported = outcome->Success = true;
                outcome->Result = {key, trader, firm, role};
            },
            [outcome](const QString& message, qint32 code) {
                outcome->Reported = true;
                outcome->Message = message;
                outcome->Code = code;
            });
        return Wait(outcome);
    }

    TOutcome RunDS(const TContainerInfo& info, const QString& password)
    {
        return Run<TClienLoginThreadDS>(TEDSLoginData{info, password, Service()});
    }

    TOutcome RunIDCard() { return Run<TClienLoginThreadIDCard>(Service()); }

    // The names of the calls in the order the exchange recorded them, which is how the tests
    // compare sequences.
    QStringList Operations() const
    {
        QStringList ops;
        for (const TRecordedRequest& r : Fake.Requests())
            ops << r.Operation;
        return ops;
    }

    // The signature text of the latest login request, or an empty string when none was sent.
    QString SentSignature() const
    {
        const QList<TRecordedRequest> sent = Fake.Requests(QStringLiteral("LoginByElectronicSignature"));
        return sent.isEmpty() ? QString() : sent.last().Param(QStringLiteral("AuthorisationData.TempKeySignature"));
    }

    QTemporaryDir Dir;
    TFakeSignaturePki Pki;
    TFakeSigner Member, Stranger;
    TFakeExchange Fake;
    TFakeLoginOptions Options;
    FakeCryptoService CryptoService;
    TFakeCardReader Reader;
    // Initialised from Reader and therefore declared after it, as members are built in the order
    // of their declaration.
    QString ReaderUrl = Reader.Url();
    TCryptoFolders Folders;
};

// Four ways to sign must produce the same three calls and the same session. They differ in the
// number before "!!!" in the signature text: the container's provider type, 99999 for the crypto
// service's certificate and 424 for the ID card.
TEST_F(SignatureLoginTest, EachWayLogsInWithTheSignedTemporaryKey)
{
    struct TCase {
        const char* Name;
        std::function<TOutcome()> Run;
        QString Prefix;
    };
    const QList<TCase> cases = {
        {"key container", [this] { return RunDS(Listed(QStringLiteral("ivan-key")), QString()); },
         QString::number(SoftwareProviderType) + QStringLiteral("!!!")},
        {"key container under a PIN", [this] { return RunDS(Listed(QStringLiteral("ivan-pin")), QStringLiteral("4321")); },
         QString::number(SoftwareProviderType) + QStringLiteral("!!!")},
        {"crypto-service certificate", [this] { return RunDS(Listed(CertificateId), QStringLiteral("key-pass")); },
         QStringLiteral("99999!!!")},
        {"ID card", [this] { return RunIDCard(); }, QStringLiteral("424!!!")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Leaves just this case's calls in the record, so the order can be compared as a whole
        // list.
        Fake.ClearRequests();
        const TOutcome outcome = c.Run();
        ASSERT_TRUE(outcome.Success) << outcome.Message.toStdString();
        EXPECT_EQ(outcome.Result.SessionKey, QStringLiteral("SESSION-IVAN"));
        EXPECT_EQ(outcome.Result.TraderID, 101);
        EXPECT_EQ(outcome.Result.FirmID, 11);
        EXPECT_EQ(outcome.Result.Role, 5);
        // The key and the server's time are fetched before the login. The fake service checks this
        // order too and refuses a login that comes without a key.
        EXPECT_EQ(Operations(), (QStringList{QStringLiteral("GetTempKey"), QStringLiteral("GetServerDateTime"),
                                             QStringLiteral("LoginByElectronicSignature")}));
        EXPECT_TRUE(SentSignature().startsWith(c.Prefix)) << SentSignature().left(20).toStdString();
        const TRecordedRequest login = Fake.Requests(QStringLiteral("LoginByElectronicSignature")).last();
        EXPECT_EQ(login.Param(QStringLiteral("AuthorisationData.IDApplication")),
                  QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}"));
        EXPECT_EQ(login.Param(QStringLiteral("AuthorisationData.ApplicationVersion")), QStringLiteral("1.83.0.0"));
    }
    // The card reader was given the key's bytes in Base64; the crypto service the key password.
    const QJsonObject asked = QJsonDocument::fromJson(Reader.Body()).object();
    EXPECT_FALSE(asked.value(QStringLiteral("data")).toString().isEmpty());
    ASSERT_FALSE(CryptoService.Requests().empty());
    // back() is the signing request of the third case: the ID-card case after it neither lists
    // certificates nor signs through the crypto service.
    EXPECT_TRUE(CryptoService.Requests().back().contains("<Password>key-pass</Password>"));
}

// Breaks one step at a time and checks how far the worker got. LoginCalls is 0 when it stopped
// before the login request and 1 when that request itself was refused.
TEST_F(SignatureLoginTest, FailuresGiveTheirTextsAndCodes)
{
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        std::function<TOutcome()> Run;
        QString Message;
        int Code;
        int LoginCalls;  // LoginByElectronicSignature requests made
    };
    auto container = [this] { return RunDS(Listed(QStringLiteral("ivan-key")), QString()); };
    auto card = [this] { return RunIDCard(); };
    // An empty message stands for a text that is not fixed here but must not be empty. The code is
    // the HTTP status for a status reply, 12031 for the reset connection and 0 for a service fault
    // or a failed signature.
    const QList<TCase> cases = {
        {"GetTempKey: 404", [this] { Fake.Fail(TFakeReply::HtmlStatus(404), 1, QStringLiteral("GetTempKey")); },
         container, QStringLiteral("Ресурс не найден"), 404, 0},
        {"GetServerDateTime: fault",
         [this] { Fake.Fail(TFakeReply::Fault(QStringLiteral("Сервер недоступен")), 1, QStringLiteral("GetServerDateTime")); },
         card, QStringLiteral("Сервер недоступен"), 0, 0},
        {"LoginByElectronicSignature: 503",
         [this] { Fake.Fail(TFakeReply::HtmlStatus(503), 1, QStringLiteral("LoginByElectronicSignature")); },
         container, QStringLiteral("Сервис недоступен"), 503, 1},
        {"a signer of another authority is refused", [] {},
         [this] { return RunDS(Listed(QStringLiteral("stranger")), QString()); },
         QString::fromUtf8(FakeLoginBadSignatureText), 0, 1},
        {"the service unreachable", [this] { Fake.Fail(TFakeReply::ResetConnection(), 1, QStringLiteral("GetTempKey")); },
         card, QString(), 12031, 0},
        {"a wrong PIN", [] {}, [this] { return RunDS(Listed(QStringLiteral("ivan-pin")), QStringLiteral("1111")); },
         QString(), 0, 0},
        {"a wrong key password",  [] {}, [this] { return RunDS(Listed(CertificateId), QStringLiteral("nope")); },
         QStringLiteral("Неверный пароль доступа к ключу"), 0, 0},
        {"the PIN cancelled at the card", [this] { Reader.SetResponder([](const QByteArray&) {
             return std::pair<int, QByteArray>{400, R"({"error":804})"}; }); },
         card, QStringLiteral("Отменен ввод пароля"), 0, 0},
        {"a wrong card PIN", [this] { Reader.SetResponder([](const QByteArray&) {
             return std::pair<int, QByteArray>{400, R"({"error":25538})"}; }); },
         card, QStringLiteral("Неверный PIN 1"), 0, 0},
        {"the card reader down", [this] { ReaderUrl = QStringLiteral("http://127.0.0.1:%1/sign_kta_cms").arg(FakeClosedPort()); },
         card, QStringLiteral("Служба считывателя ID-карты недоступна: A connection with the server could not be established"), 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Undoes what the case before may have left: a failure still waiting for its request, a
        // card reader with another answer or another address. It has to happen before Arrange,
        // which sets up the next fault.
        Fake.ClearKnobs();
        Fake.ClearRequests();
        ReaderUrl = Reader.Url();
        Reader.SetResponder(FakeCardReaderSigning(Member));
        c.Arrange();
        const TOutcome outcome = c.Run();
        EXPECT_FALSE(outcome.Success);
        EXPECT_TRUE(outcome.Reported);
        if (!c.Message.isEmpty())
            EXPECT_EQ(outcome.Message, c.Message);
        else
            EXPECT_FALSE(outcome.Message.isEmpty());
        EXPECT_EQ(outcome.Code, c.Code) << outcome.Message.toStdString();
        EXPECT_EQ(Fake.Requests(QStringLiteral("LoginByElectronicSignature")).size(), c.LoginCalls);
    }
}

TEST_F(SignatureLoginTest, TheFakeServiceChecksTheCallOrderAndTheSignatureText)
{
    // Signed, but no temporary key was given out before: the service refuses.
    TFakeExchange other;
    // An exchange of its own, on which no temporary key has been asked for yet; the options are
    // the fixture's.
    MountFakeLoginService(other, Options);
    TSoapClient client(CreateCurlTransport());
    client.URL = other.ServiceUrl(QStringLiteral("ILoginSRV"));
    TLoginClient login(client);
    TAuthorisationDataEDS data;
    data.TempKey = QStringLiteral("K-1");
    // A good signature by a trusted signer, so the refusal can only be about the call order.
    data.TempKeySignature = QStringLiteral("75!!!") + QString::fromLatin1(FakeSignDetached(Member, "K-1").toBase64());
    TAuthorizedUserData user;
    TSignerCertificateData signer;
    try {
        login.LoginByElectronicSignature(data, user, signer);
        FAIL() << "logged in";
    } catch (const ERemotableException& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(FakeLoginOrderText));
    }
    // In order, with a text that carries no provider type, one cut at its first "!!!", and a good
    // signature of other bytes than the key.
    const QString otherBytes = QStringLiteral("75!!!") + QString::fromLatin1(FakeSignDetached(Member, "K-1").toBase64());
    for (const auto& [text, expected] :
         {std::pair{QString::fromLatin1(FakeSignDetached(Member, "").toBase64()), FakeLoginSignatureFormatText},
          std::pair{QStringLiteral("75!!!!!!abc"), FakeLoginSignatureFormatText},
          std::pair{otherBytes, FakeLoginBadSignatureText}}) {
        // Both calls are made again in every round. Without them the service would refuse for the
        // order and the signature text would not be reached.
        login.GetTempKey(data.TempKey);
        login.GetServerDateTime();
        data.TempKeySignature = text;
        try {
            login.LoginByElectronicSignature(data, user, signer);
            FAIL() << "logged in";
        } catch (const ERemotableException& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(expected));
        }
    }
}

// The certificate of the crypto service has a key password, yet it does not count as a container
// under a PIN; the window asks for that password in its own field.
TEST_F(SignatureLoginTest, ContainerNeedsPinOnlyUnderAPin)
{
    auto signing = CreateSigningComponentFromFactory();
    EXPECT_TRUE(ContainerNeedsPin(*signing, Listed(QStringLiteral("ivan-pin"))));
    EXPECT_FALSE(ContainerNeedsPin(*signing, Listed(QStringLiteral("ivan-key"))));
    EXPECT_FALSE(ContainerNeedsPin(*signing, Listed(CertificateId)));
}

// The window over the real listing of this fixture's containers and the crypto service.
class SignatureLoginWindowTest : public SignatureLoginTest {
protected:
    // Waits for the mode and the listing together: before the first activation no listing may be
    // running, and its absence alone would end the wait too early.
    std::unique_ptr<TfmClientLogin> Open()
    {
        auto w = std::make_unique<TfmClientLogin>();
        w->setWindowTitle(QStringLiteral("Kestrona"));
        w->SetLoginParameters(Service().SoftwareID, Service().Version, Fake.BaseUrl(), QString(), QString(), QString());
        w->show();
        EXPECT_TRUE(WaitUntil([&] { return w->LoginMode() == lmEDS && !w->IsListing(); }, 20000));
        return w;
    }

    // Relies on the certificate list and the combo box having the same order, so one index serves
    // both. The signal is sent by hand because setCurrentIndex() does not emit it.
    static int Choose(TfmClientLogin& w, const QString& nameOrId)
    {
        for (int i = 0; i < w.CertificatesList().size(); ++i) {
            const TContainerInfo& info = w.CertificatesList()[i].Info;
            if (info.ContainerName == nameOrId || info.FQCN == nameOrId) {
                w.ComboBoxLoginByEDSCertificateID->setCurrentIndex(i);
                emit w.ComboBoxLoginByEDSCertificateID->activated(i);
                return i;
            }
        }
        ADD_FAILURE() << "not listed: " << nameOrId.toStdString();
        return -1;
    }

    TRecordingMessageBoxes Boxes;
};

// The same window is used twice: first the prompt is cancelled, then it gives the PIN. Asking
// before the worker starts means a cancel costs no request at all.
TEST_F(SignatureLoginWindowTest, ThePinOfAContainerIsAskedBeforeTheWorkerSigns)
{
    auto w = Open();
    ASSERT_EQ(w->CertificatesList().size(), 4);  // three containers and the crypto service's certificate
    QStringList asked;
    bool give = false;
    // Replaces the password dialog. Returning false means cancelled; pin is filled only when the
    // answer is true.
    w->PinPrompt = [&](const QString& name, QString& pin) {
        asked << name;
        if (give)
            pin = QStringLiteral("4321");
        return give;
    };

    // A container without a PIN: no prompt; its login button is enabled at once.
    Choose(*w, QStringLiteral("ivan-pin"));
    EXPECT_TRUE(w->EditLoginByEDSCertificatePassword->isHidden());
    ASSERT_TRUE(w->ButtonLogin->isEnabled());

    // Cancelled: no attempt, nothing sent, the window ready again and silent.
    w->ButtonLogin->click();
    EXPECT_EQ(asked, QStringList{QStringLiteral("ivan-pin")});
    // An attempt that must not happen gives nothing to wait for, so a worker started by mistake
    // gets this time to send its first request.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(Fake.RequestCount(), 0);
    EXPECT_FALSE(w->IsLoginInProcess());
    EXPECT_TRUE(w->ButtonLogin->isEnabled());
    EXPECT_TRUE(Boxes.Texts().isEmpty());

    give = true;
    w->ButtonLogin->click();
    // If the window stays open, the texts of the recorded boxes are printed as the reason.
    ASSERT_TRUE(WaitUntil([&] { return !w->isVisible(); }, 20000)) << Boxes.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(w->result(), int(QDialog::Accepted));
    EXPECT_EQ(w->SessionKey(), QStringLiteral("SESSION-IVAN"));
    // One prompt for the cancelled attempt and one for the successful one.
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(SignatureLoginWindowTest, TheDefaultPinPromptIsTheFileSigningsPasswordDialog)
{
    auto w = Open();
    Choose(*w, QStringLiteral("ivan-pin"));
    QString title;
    QTimer answer;
    // The click on the login button below does not return while the dialog is open, so the dialog
    // is answered from a timer that goes on firing inside its event loop. Ticks before the dialog
    // appears find no matching window and do nothing.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TEnterPasswordForm*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before the dialog is used, so a later tick cannot answer it a second time.
        answer.stop();
        title = dialog->windowTitle();
        dialog->edtPassword->setText(QStringLiteral("4321"));
        SaveScreenshot(dialog, QStringLiteral("login-container-pin"));
        dialog->btnOk->click();
    });
    answer.start(20);
    w->ButtonLogin->click();
    // Already filled in here: the click returned after the dialog had been closed.
    EXPECT_EQ(title, QStringLiteral("Введите пароль для доступа к контейнеру \"ivan-pin\""));
    ASSERT_TRUE(WaitUntil([&] { return !w->isVisible(); }, 20000)) << Boxes.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(w->SessionKey(), QStringLiteral("SESSION-IVAN"));
}

TEST_F(SignatureLoginWindowTest, AContainerWithoutAPinAndTheServiceCertificateLogIn)
{
    for (const QString& entry : {QStringLiteral("ivan-key"), CertificateId}) {
        SCOPED_TRACE(entry.toStdString());
        // A new window for each entry, because a successful login closes it.
        auto w = Open();
        // Neither entry is under a PIN, so a call of the prompt is itself the failure.
        w->PinPrompt = [](const QString&, QString&) {
            ADD_FAILURE() << "asked for a PIN";
            return false;
        };
        Choose(*w, entry);
        const bool service = entry == CertificateId;
        EXPECT_EQ(!w->EditLoginByEDSCertificatePassword->isHidden(), service);
        if (service) {
            EXPECT_FALSE(w->ButtonLogin->isEnabled());
            // The service expects "key-pass", so the login succeeds only if the blanks around it
            // are removed.
            w->EditLoginByEDSCertificatePassword->setText(QStringLiteral(" key-pass "));
        }
        ASSERT_TRUE(w->ButtonLogin->isEnabled());
        w->ButtonLogin->click();
        ASSERT_TRUE(WaitUntil([&] { return !w->isVisible(); }, 20000)) << Boxes.Texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(w->SessionKey(), QStringLiteral("SESSION-IVAN"));
    }
}

TEST_F(SignatureLoginWindowTest, AWrongKeyPasswordIsShownAndTheFieldEmptied)
{
    auto w = Open();
    Choose(*w, CertificateId);
    w->EditLoginByEDSCertificatePassword->setText(QStringLiteral("nope"));
    w->ButtonLogin->click();
    ASSERT_TRUE(WaitUntil([&] { return !Boxes.Boxes().isEmpty(); }, 20000));
    EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("Неверный пароль доступа к ключу")});
    EXPECT_TRUE(w->isVisible());
    // The emptied field turns the button off through the enabling rule, and another try needs a
    // newly typed password.
    EXPECT_EQ(w->EditLoginByEDSCertificatePassword->text(), QString());
    EXPECT_FALSE(w->ButtonLogin->isEnabled());
}

TEST_F(SignatureLoginWindowTest, ScreenshotsOfTheListedContainerAndServiceCertificate)
{
    // The certificate's dates in the user's Russian format.
    const QLocale before;
    // The default locale belongs to the whole process and would change the formats in later tests.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Belarus));
    struct TRestore {
        QLocale Locale;
        // Puts the former locale back however the test is left. The window is declared after this
        // object and so is destroyed before it.
        ~TRestore() { QLocale::setDefault(Locale); }
    } restore{before};
    auto w = Open();
    Choose(*w, CertificateId);
    EXPECT_FALSE(SaveScreenshot(w.get(), QStringLiteral("login-eds-service-certificate")).isEmpty());
    Choose(*w, QStringLiteral("ivan-key"));
    EXPECT_FALSE(SaveScreenshot(w.get(), QStringLiteral("login-eds-key-container")).isEmpty());
    w->ComboBoxLoginByEDSCertificateID->showPopup();
    // The open list is a window of its own and would be missing from a picture of the login
    // window, so it is reached through the view.
    QWidget* popup = w->ComboBoxLoginByEDSCertificateID->view()->window();
    EXPECT_FALSE(SaveScreenshot(popup, QStringLiteral("login-eds-list-open")).isEmpty());
    w->ComboBoxLoginByEDSCertificateID->hidePopup();
}

} // namespace
