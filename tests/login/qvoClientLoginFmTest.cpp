// The login window: its enabling rule, the certificate listing, password attempts against the fake
// exchange, cancelling, the dialog run of the component and pictures of the three modes.
#include "clientlib/login/qvoClientLogin.h"
#include "clientlib/login/qvoClientLoginFm.h"
#include "platform/VersionInfo.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeLoginService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Drives the login window the way a user would, by clicks and typed text, and checks what it
// enables, shows, sends and returns. The fixture puts doubles behind it: a signing component that
// lists prepared certificates, a fake exchange, a version source and recorded message boxes.
// Listings and login attempts run on workers whose answers arrive through the event loop, so a
// test waits on a condition before it asserts. Gates hold a worker at a known point while the test
// refreshes, cancels or closes. TearDown must release and join the workers before the fixture's
// members go.
const bool CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

// Set as the window title, and expected again as the caption of the boxes the window and the
// component show.
const QString Caption = QStringLiteral("Kestrona 1.83 - Тест");
const QString AppId = QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}");
// The blank at the end belongs to the item's text; the comparison with the list is exact.
const QString HintItem = QStringLiteral("Запустите криптосервис или вставьте НКИ в USB-порт компьютера --> Обновить ");
const QString ErrorItem = QStringLiteral("При поиске сертификатов возникла ошибка :(");

// "ivan" with the password "secret12" as the service holds it.
const TFakeLoginUser Ivan{QStringLiteral("ivan"), QStringLiteral("D807A7B4DEC38BB7ABBD3716E5729323"), 101, 11, 5,
                          QStringLiteral("SESSION-IVAN")};

TContainerListEntry Entry(const QString& name, quint32 providerType)
{
    TContainerInfo info;
    info.ContainerName = name;
    info.FQCN = QStringLiteral("\\\\.\\") + name;
    // True for both kinds of entry, so the provider type is what separates the cases that show the
    // key password field from those that do not.
    info.IsPasswordSet = true;
    info.ProviderType = providerType;
    return {name, info};
}

// Provider type 75 is treated as a key container, for which the window shows no password field;
// 99999 marks a crypto-service certificate, which cannot be used until a key password is typed.
const TContainerListEntry Container = Entry(QStringLiteral("Петров П.П., ООО Зерно"), 75);
const TContainerListEntry ServiceCertificate = Entry(QStringLiteral("Иванов И.И., ОАО Биржа"), 99999);

// The listing as the signing component would give it.
class TListingDouble : public TSimpleSignVerify {
public:
    // The counter is a reference to the fixture's field because the factory makes a new double on
    // every call; a count kept inside the double would start again from zero. The counter must
    // therefore outlive the doubles.
    TListingDouble(TContainerList entries, bool fails, int& calls) : FEntries(std::move(entries)), FFails(fails), FCalls(calls)
    {
        // An ID-card attempt of these tests finds no reader.
        SetIdCardReaderURL(QStringLiteral("http://127.0.0.1:%1/sign_kta_cms").arg(FakeClosedPort()));
    }
    void GetContainerList(TContainerList& list, TSignContainerList mode) override
    {
        ++FCalls;
        EXPECT_EQ(mode, coListWithCert);
        list = FEntries;
        // Thrown after the list has been filled, so the failure case also proves that entries
        // delivered before the exception are dropped: with one container in the list the window
        // must still show just the error item.
        if (FFails)
            throw Exception(QStringLiteral("CryptAcquireContext failed"));
    }

private:
    TContainerList FEntries;
    bool FFails;
    int& FCalls;
};

// A transport whose call waits until the test opens it, whatever the abort flag says, and then
// answers with a session.
class TGateTransport : public IHttpTransport {
public:
    // Leaves all its arguments unused. An attempt that was cancelled thus still ends with a good
    // session, which is what the late-answer test needs.
    THttpResult Post(const QString&, const QByteArray&, const QByteArray&, const THttpOptions&,
                     const std::atomic_bool*) override
    {
        // Set before the wait, so the test can tell that the worker is inside the call and will
        // stay there.
        Entered = true;
        std::unique_lock lock(FMutex);
        // The predicate covers a gate that was opened before this call and wake-ups without a
        // cause. The gate does not close again, so later calls pass straight through.
        FChanged.wait(lock, [this] { return FOpen; });
        THttpResult r;
        r.Status = 200;
        // The key LATE-KEY and the role 5 differ from the empty key and role 0 expected after a
        // cancel, so a late answer that slipped through would be noticed.
        r.Body = "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                 "<SOAP-ENV:Body><NS1:LoginByPasswordResponse xmlns:NS1=\"urn:LoginIntf-ILogin\"><AuthorizedUserData>"
                 "<SessionKey>LATE-KEY</SessionKey><IDRole>5</IDRole></AuthorizedUserData>"
                 "</NS1:LoginByPasswordResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        return r;
    }
    // May be called more than once: the cancel test opens the gate itself and TearDown does it
    // again.
    void Open()
    {
        std::lock_guard lock(FMutex);
        // Changed under the mutex: otherwise a waiter that has just tested the predicate but does
        // not sleep yet could miss the notification and hang.
        FOpen = true;
        FChanged.notify_all();
    }
    // Atomic because the worker writes it while the test thread polls it.
    std::atomic_bool Entered{false};

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FOpen = false;
};

// googletest makes a new fixture object for each test, so lists, counters and the gate start
// fresh. The factory, the dialog runner and the version source are set through free functions and
// would outlast a test, which is why TearDown clears them.
class LoginWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CurlReady);
        TFakeLoginOptions options;
        options.Users = {Ivan};
        MountFakeLoginService(Fake, options);
        // Reads Listing and ListingFails when a listing starts, not here. A test can change them
        // between two listings and the next double takes the new values as a copy.
        SetSigningComponentFactory([this] { return std::make_unique<TListingDouble>(Listing, ListingFails, ListingCalls); });
        TVersionBlock block;
        // The low word 0419 is the language and the high word 04E3 the code page. The string key
        // names them in the opposite order to the number, language first, hence 041904E3.
        block.Translations = {0x04E30419u};
        block.Strings.insert(QStringLiteral("StringFileInfo\\041904E3\\FileVersion"), QStringLiteral("2.7.1.15"));
        // Major version in the high word, minor in the low one: 2 and 7 give 0x00020007, in step
        // with the 2.7 of the string above.
        block.FileVersionMS = (2u << 16) | 7u;
        // The block is captured by value because the source is called long after this function has
        // returned.
        SetVersionBlockSource([block] { return std::optional<TVersionBlock>(block); });
    }

    void TearDown() override
    {
        // Must come first. The gate's transport ignores the abort flag, so joining a worker that
        // still waits in it would block for good.
        Gate->Open();
        SetSigningComponentFactory({});
        SetLoginDialogRunner({});
        SetVersionBlockSource({});
        // The doubles refer to fields of this fixture, so their workers have to end before it is
        // destroyed.
        AbortAndJoinAllWorkers();
        // Runs what the workers queued before they ended, while the fixture's fields still exist.
        QCoreApplication::processEvents();
    }

    // Gives a window made directly the title and parameters that it would otherwise get from the
    // component. Open calls it before show(), because activation already starts the first listing.
    void Prepare(TfmClientLogin& w)
    {
        w.setWindowTitle(Caption);
        w.SetLoginParameters(AppId, QStringLiteral("2.7.1.15"), Fake.BaseUrl(), QString(), QString(), QString());
    }

    // Shows the window and waits for its first listing.
    std::unique_ptr<TfmClientLogin> Open()
    {
        auto w = std::make_unique<TfmClientLogin>();
        Prepare(*w);
        w->show();
        // The mode leaves lmUndefined at the first activation. Waiting for that first matters:
        // before it no listing may have begun, and a wait for the end of the listing alone could
        // return at once.
        EXPECT_TRUE(WaitUntil([&] { return w->LoginMode() == lmEDS; }));
        EXPECT_TRUE(WaitForListing(*w));
        return w;
    }

    // The listing runs off the user-interface thread; its answer comes as a queued call.
    static bool WaitForListing(const TfmClientLogin& w)
    {
        return WaitUntil([&] { return !w.IsListing(); }, 20000);
    }

    // The click has to come before the texts: changing the mode empties the typed fields, and the
    // password fields are disabled in the other modes. If the password mode is already chosen, the
    // click changes nothing.
    static void TypePassword(TfmClientLogin& w, const QString& user, const QString& password)
    {
        w.RadioButtonLoginByPassword->click();
        w.EditLoginByPasswordUserName->setText(user);
        w.EditLoginByPasswordUserPassword->setText(password);
    }

    // Returns the list as the user sees it, including a hint, wait or error item that stands for
    // no certificate.
    static QStringList Items(const TfmClientLogin& w)
    {
        QStringList items;
        for (int i = 0; i < w.ComboBoxLoginByEDSCertificateID->count(); ++i)
            items << w.ComboBoxLoginByEDSCertificateID->itemText(i);
        return items;
    }

    // QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so the signal
    // is sent by hand to make the window react as it does to a real pick.
    static void Choose(TfmClientLogin& w, int item)
    {
        w.ComboBoxLoginByEDSCertificateID->setCurrentIndex(item);
        emit w.ComboBoxLoginByEDSCertificateID->activated(item);
    }

    TRecordingMessageBoxes Boxes;
    TFakeExchange Fake;
    TContainerList Listing;
    bool ListingFails = false;
    int ListingCalls = 0;
    // Shared, because a worker may still be waiting inside the transport after the window that
    // started it has gone.
    std::shared_ptr<TGateTransport> Gate = std::make_shared<TGateTransport>();
};

// Each case builds its own window, brings it into one state and then compares the key password
// field and the login button. The pairs of cases around one value show that blanks do not count: a
// key password of three blanks leaves the button off, while " k " turns it on.
TEST_F(LoginWindowTest, EnablingRule)
{
    struct TCase {
        const char* Name;
        TLoginMode Mode;  // lmUndefined: the window is never activated
        QString UserName, Password;
        TContainerList Listing;
        QString KeyPassword;
        bool AttemptRunning;
        bool KeyFieldShown;
        bool Enabled;
    };
    const QList<TCase> cases = {
        {"password: both filled", lmPassword, QStringLiteral("ivan"), QStringLiteral("pw"), {}, {}, false, false, true},
        {"password: blanks only", lmPassword, QStringLiteral(" ivan "), QStringLiteral("  \t "), {}, {}, false, false, false},
        {"password: no user name", lmPassword, QStringLiteral("   "), QStringLiteral("pw"), {}, {}, false, false, false},
        {"password: attempt running", lmPassword, QStringLiteral("ivan"), QStringLiteral("secret12"), {}, {}, true, false, false},
        {"key container chosen", lmEDS, {}, {}, {Container}, {}, false, false, true},
        {"service certificate, no key password", lmEDS, {}, {}, {ServiceCertificate}, {}, false, true, false},
        {"service certificate, blank key password", lmEDS, {}, {}, {ServiceCertificate}, QStringLiteral("   "), false, true, false},
        {"service certificate, key password typed", lmEDS, {}, {}, {ServiceCertificate}, QStringLiteral(" k "), false, true, true},
        {"several, none chosen", lmEDS, {}, {}, {Container, ServiceCertificate}, {}, false, false, false},
        {"no certificate", lmEDS, {}, {}, {}, {}, false, false, false},
        {"ID card", lmIDCard, {}, {}, {}, {}, false, false, true},
        {"before the first activation", lmUndefined, {}, {}, {}, {}, false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set before the window opens, since the first activation takes its listing from this
        // field.
        Listing = c.Listing;
        std::unique_ptr<TfmClientLogin> w;
        if (c.Mode == lmUndefined) {
            w = std::make_unique<TfmClientLogin>();
            // This window is never shown, so no activation runs the rule; it is called directly
            // and has to cope with the undefined mode.
            w->CheckIsEnoughDataToLogin();
        } else {
            w = Open();
            // Replaced after the listing and before a click on the login button, in time for the
            // attempt that is to be held.
            w->TransportFactory = [this] { return Gate; };
        }
        if (c.Mode == lmPassword)
            TypePassword(*w, c.UserName, c.Password);
        if (c.Mode == lmIDCard)
            w->RadioButtonLoginByIDCard->click();
        if (!c.KeyPassword.isEmpty())
            w->EditLoginByEDSCertificatePassword->setText(c.KeyPassword);
        if (c.AttemptRunning) {
            w->ButtonLogin->click();
            // Once the worker is inside the gate the attempt cannot finish by itself, so the
            // checks that follow see a stable running state.
            ASSERT_TRUE(WaitUntil([&] { return Gate->Entered.load(); }));
            EXPECT_TRUE(w->IsLoginInProcess());
            EXPECT_FALSE(w->PanelLoginByPassword->isEnabled());
            EXPECT_FALSE(w->RadioButtonLoginByEDS->isEnabled());
            // Name and password are both filled here, so the running attempt is the sole reason
            // left for the button to stay off.
            w->EditLoginByPasswordUserName->setText(QStringLiteral("ivan2"));  // the rule runs again
        }
        // isHidden() reads the widget's own flag. isVisible() would also be false for a shown
        // field in a window that was not opened, as in the last case.
        EXPECT_EQ(!w->EditLoginByEDSCertificatePassword->isHidden(), c.KeyFieldShown);
        EXPECT_EQ(w->ButtonLogin->isEnabled(), c.Enabled);
        // In the running case the worker is still held at the gate, which opens in TearDown. The
        // window's destructor must not wait for it, or the test would hang here.
        w.reset();
    }
    EXPECT_TRUE(Boxes.Texts().isEmpty());
}

// A single certificate is chosen without the user, index 0. With several the choice stays at -1
// until one is picked. With none, or after a failure, the list holds one explaining item and is
// disabled.
TEST_F(LoginWindowTest, ListingOutcomes)
{
    struct TCase {
        const char* Name;
        TContainerList Listing;
        bool Fails;
        QStringList Items;
        int Chosen;
        bool ListEnabled;
        bool KeyFieldShown;
        const char* Focus;  // objectName of the window's focus widget; empty: not checked
    };
    const QList<TCase> cases = {
        {"none", {}, false, {HintItem}, -1, false, false, "ButtonRefreshCertificateList"},
        {"one crypto-service certificate", {ServiceCertificate}, false, {ServiceCertificate.Info.ContainerName}, 0,
         true, true, "EditLoginByEDSCertificatePassword"},
        {"one key container", {Container}, false, {Container.Info.ContainerName}, 0, true, false, ""},
        {"several", {Container, ServiceCertificate}, false,
         {Container.Info.ContainerName, ServiceCertificate.Info.ContainerName}, -1, true, false, ""},
        {"failure", {Container}, true, {ErrorItem}, -1, false, false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Listing = c.Listing;
        ListingFails = c.Fails;
        auto w = Open();
        EXPECT_EQ(Items(*w), c.Items);
        EXPECT_EQ(w->ChosenCertificate(), c.Chosen);
        EXPECT_EQ(w->ComboBoxLoginByEDSCertificateID->isEnabled(), c.ListEnabled);
        EXPECT_EQ(!w->EditLoginByEDSCertificatePassword->isHidden(), c.KeyFieldShown);
        EXPECT_EQ(!w->LabelLoginByEDSCertificatePassword->isHidden(), c.KeyFieldShown);
        EXPECT_FALSE(w->IsInEditMode());
        // focusWidget() gives the child that has the focus or would get it, so the check does not
        // depend on the desktop really activating the window.
        if (*c.Focus) {
            ASSERT_NE(w->focusWidget(), nullptr);
            EXPECT_EQ(w->focusWidget()->objectName(), QLatin1String(c.Focus));
        }
        // A hint or an error item chosen is nothing chosen.
        if (c.Items.size() == 1 && c.Chosen < 0) {
            EXPECT_EQ(w->ComboBoxLoginByEDSCertificateID->currentText(), c.Items.first());
        }
        w.reset();
    }
    EXPECT_TRUE(Boxes.Texts().isEmpty());
}

// Follows one window from no choice to the service certificate and on to the key container. The
// button goes from off to on when the key is typed, and stays on for the container although the
// field has been emptied.
TEST_F(LoginWindowTest, ChoosingAmongSeveralShowsTheKeyFieldOnlyForServiceCertificates)
{
    Listing = {Container, ServiceCertificate};
    auto w = Open();
    EXPECT_FALSE(w->ButtonLogin->isEnabled());

    Choose(*w, 1);
    EXPECT_FALSE(w->EditLoginByEDSCertificatePassword->isHidden());
    EXPECT_TRUE(w->EditLoginByEDSCertificatePassword->isEnabled());
    EXPECT_FALSE(w->ButtonLogin->isEnabled());
    w->EditLoginByEDSCertificatePassword->setText(QStringLiteral("key"));
    EXPECT_TRUE(w->ButtonLogin->isEnabled());

    // The key container needs no password here: the typed one goes.
    Choose(*w, 0);
    EXPECT_TRUE(w->EditLoginByEDSCertificatePassword->isHidden());
    EXPECT_EQ(w->EditLoginByEDSCertificatePassword->text(), QString());
    EXPECT_TRUE(w->ButtonLogin->isEnabled());
}

TEST_F(LoginWindowTest, ListsOnceOnActivationAndAgainOnRefresh)
{
    auto w = Open();
    EXPECT_EQ(ListingCalls, 1);
    // Stands for the user coming back to the window. sendEvent() handles it at once and
    // processEvents() runs anything it queued, so a second listing would be under way before the
    // counter is compared.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(w.get(), &activate);
    QCoreApplication::processEvents();
    EXPECT_EQ(ListingCalls, 1);

    // The first listing was empty. The changed field reaches the window through the refresh
    // button, and the one entry is then chosen by itself, which turns the login button on.
    Listing = {Container};
    w->ButtonRefreshCertificateList->click();
    ASSERT_TRUE(WaitForListing(*w));
    EXPECT_EQ(ListingCalls, 2);
    EXPECT_EQ(Items(*w), QStringList{Container.Info.ContainerName});
    EXPECT_TRUE(w->ButtonLogin->isEnabled());
}

// A listing that waits until the test lets it answer, and notes the crypto service's time-outs it
// was given.
class TGatedListing : public TSimpleSignVerify {
public:
    // Shared by the test and the listings. Each listing takes the next number from Started and
    // answers once Released has reached it: with Released at 1 the first goes on and the second
    // still waits. Both numbers only grow.
    struct TGate {
        std::mutex Mutex;
        std::condition_variable Changed;
        int Released = 0;  // listings allowed to answer
        int Started = 0;
        qint32 ConnectTimeOut = 0, Deadline = 0;
    };
    // Keeps its own share of the gate, so a listing whose window has been destroyed still has a
    // mutex to wait on.
    TGatedListing(std::shared_ptr<TGate> gate, TContainerList entries) : FGate(std::move(gate)), FEntries(std::move(entries)) {}
    void GetContainerList(TContainerList& list, TSignContainerList) override
    {
        std::unique_lock lock(FGate->Mutex);
        const int mine = ++FGate->Started;
        // Noted before the wait, so the test can compare the two time-outs while the listing is
        // still held.
        FGate->ConnectTimeOut = CryptoSendTimeOut();
        FGate->Deadline = CryptoReciveTimeOut();
        FGate->Changed.notify_all();
        FGate->Changed.wait(lock, [&] { return FGate->Released >= mine; });
        list = FEntries;
        // The listing's number at the end of the name tells which one answered, 2 for the second.
        // The entries must not be empty, since first() needs an element.
        list.first().Info.ContainerName += QString::number(mine);
    }

private:
    std::shared_ptr<TGate> FGate;
    TContainerList FEntries;
};

// Takes one window through four listings, each held at the gate: one replaced by a refresh, one
// that answers normally, one that answers in another mode and one that outlives the window.
TEST_F(LoginWindowTest, ListingRunsOffTheUserInterfaceThreadAndANewOneReplacesIt)
{
    auto gate = std::make_shared<TGatedListing::TGate>();
    // Replaces the fixture's factory for this test; the gate is captured by value, so it lives as
    // long as the factory does.
    SetSigningComponentFactory([gate] { return std::make_unique<TGatedListing>(gate, TContainerList{Container}); });
    auto w = std::make_unique<TfmClientLogin>();
    Prepare(*w);
    w->show();
    ASSERT_TRUE(WaitUntil([&] { return w->LoginMode() == lmEDS && gate->Started == 1; }));
    EXPECT_EQ(gate->ConnectTimeOut, 2);
    EXPECT_EQ(gate->Deadline, 10);

    // The window answers meanwhile: the wait item shows and the password way can be used.
    EXPECT_TRUE(w->IsListing());
    EXPECT_EQ(Items(*w), QStringList{QStringLiteral("Подождите, мы выбираем подходящие сертификаты...")});
    EXPECT_FALSE(w->ComboBoxLoginByEDSCertificateID->isEnabled());
    EXPECT_FALSE(w->ButtonLogin->isEnabled());
    TypePassword(*w, QStringLiteral("ivan"), QStringLiteral("secret12"));
    EXPECT_TRUE(w->ButtonLogin->isEnabled());
    w->RadioButtonLoginByEDS->click();

    // A refresh gives the first listing up: only the second one's answer is shown.
    w->ButtonRefreshCertificateList->click();
    // Waiting for the start makes sure the second listing holds number 2 before anything is
    // released.
    ASSERT_TRUE(WaitUntil([&] { return gate->Started == 2; }));
    {
        std::lock_guard lock(gate->Mutex);
        // Lets the first listing answer, 1 being enough for number 1, while the second one keeps
        // waiting for 2.
        gate->Released = 1;
        gate->Changed.notify_all();
    }
    // An answer that is dropped gives no sign to wait for. The pause lets the first worker finish,
    // and processEvents() then delivers whatever it queued; the wait item must still be there.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->IsListing());
    EXPECT_EQ(Items(*w), QStringList{QStringLiteral("Подождите, мы выбираем подходящие сертификаты...")});
    {
        std::lock_guard lock(gate->Mutex);
        gate->Released = 2;
        gate->Changed.notify_all();
    }
    ASSERT_TRUE(WaitForListing(*w));
    // The trailing 2 proves that the answer shown is the second listing's.
    EXPECT_EQ(Items(*w), QStringList{Container.Info.ContainerName + QStringLiteral("2")});
    EXPECT_TRUE(w->ButtonLogin->isEnabled());

    // An answer that comes while another way is chosen chooses nothing.
    w->ButtonRefreshCertificateList->click();
    ASSERT_TRUE(WaitUntil([&] { return gate->Started == 3; }));
    // Leaves the certificate mode while the third listing is held, so its answer meets a window in
    // the ID-card mode.
    w->RadioButtonLoginByIDCard->click();
    {
        std::lock_guard lock(gate->Mutex);
        gate->Released = 3;
        gate->Changed.notify_all();
    }
    ASSERT_TRUE(WaitForListing(*w));
    // In the certificate mode this single entry would have been chosen as index 0.
    EXPECT_EQ(w->ChosenCertificate(), -1);
    EXPECT_FALSE(w->ComboBoxLoginByEDSCertificateID->isEnabled());
    w->RadioButtonLoginByEDS->click();
    // The list filled in the background can be used on return, without another refresh.
    EXPECT_TRUE(w->ComboBoxLoginByEDSCertificateID->isEnabled());

    // Closing the window during a listing leaves the late answer nowhere to go.
    w->ButtonRefreshCertificateList->click();
    ASSERT_TRUE(WaitUntil([&] { return gate->Started == 4; }));
    // The fourth listing is released only after this line, so a destructor that waited for its
    // worker would never return.
    w.reset();
    {
        std::lock_guard lock(gate->Mutex);
        gate->Released = 4;
        gate->Changed.notify_all();
    }
    // The worker has to end by itself after its answer was dropped, before TearDown aborts what is
    // left.
    ASSERT_TRUE(WaitUntil([] { return ServiceWorkerCount() == 0; }));
}

TEST_F(LoginWindowTest, ModeSwitching)
{
    auto w = Open();
    EXPECT_FALSE(w->EditLoginByPasswordUserName->isEnabled());
    TypePassword(*w, QStringLiteral("ivan"), QString());
    EXPECT_EQ(w->LoginMode(), lmPassword);
    EXPECT_TRUE(w->RadioButtonLoginByPassword->isChecked());
    EXPECT_FALSE(w->RadioButtonLoginByEDS->isChecked());
    EXPECT_TRUE(w->EditLoginByPasswordUserName->isEnabled());
    EXPECT_FALSE(w->ButtonRefreshCertificateList->isEnabled());
    EXPECT_FALSE(w->ComboBoxLoginByEDSCertificateID->isEnabled());
    EXPECT_EQ(w->focusWidget(), w->EditLoginByPasswordUserName);
    // The panel of the chosen mode is the one with a frame; the certificate panel has lost its
    // own.
    EXPECT_EQ(w->PanelLoginByPassword->frameShape(), QFrame::Panel);
    EXPECT_EQ(w->PanelLoginByEDS->frameShape(), QFrame::NoFrame);

    // The chosen mode's button again changes nothing.
    w->RadioButtonLoginByPassword->click();
    EXPECT_TRUE(w->RadioButtonLoginByPassword->isChecked());
    EXPECT_EQ(w->EditLoginByPasswordUserName->text(), QStringLiteral("ivan"));

    // Another mode empties what was typed.
    w->RadioButtonLoginByIDCard->click();
    EXPECT_EQ(w->LoginMode(), lmIDCard);
    EXPECT_FALSE(w->RadioButtonLoginByPassword->isChecked());
    EXPECT_EQ(w->EditLoginByPasswordUserName->text(), QString());
    EXPECT_FALSE(w->EditLoginByPasswordUserName->isEnabled());
    // Two pictures share the card reader's place, and the mode decides which of them is hidden.
    EXPECT_FALSE(w->ImageCardReader->isHidden());
    EXPECT_TRUE(w->ImageCardReaderDisabled->isHidden());
    EXPECT_TRUE(w->ButtonLogin->isEnabled());
}

TEST_F(LoginWindowTest, FailedPasswordAttemptEmptiesAndFocusesThePassword)
{
    auto w = Open();
    TypePassword(*w, QStringLiteral("ivan"), QStringLiteral("wrong"));
    w->ButtonLogin->click();
    // Checked straight after the click, before the event loop has run, so the window must mark the
    // attempt as running inside the click itself.
    EXPECT_TRUE(w->IsLoginInProcess());
    ASSERT_TRUE(WaitUntil([&] { return !Boxes.Boxes().isEmpty(); }, 20000));
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(Boxes.Boxes()[0].Text, QStringLiteral("Неверное имя пользователя или пароль"));
    EXPECT_EQ(Boxes.Boxes()[0].Caption, Caption);
    EXPECT_EQ(Boxes.Boxes()[0].Kind, TMsgKind::Plain);
    EXPECT_EQ(Boxes.Boxes()[0].Buttons, TMsgButtons::Ok);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->IsLoginInProcess());
    EXPECT_TRUE(w->PanelLoginByPassword->isEnabled());
    EXPECT_EQ(w->EditLoginByPasswordUserPassword->text(), QString());
    EXPECT_EQ(w->focusWidget(), w->EditLoginByPasswordUserPassword);
    // The name is kept and the password alone has to be typed again; until then the enabling rule
    // holds the button off.
    EXPECT_EQ(w->EditLoginByPasswordUserName->text(), QStringLiteral("ivan"));
    EXPECT_FALSE(w->ButtonLogin->isEnabled());

    // A transport status comes with its code.
    Fake.Fail(TFakeReply::HtmlStatus(404), 1);
    // The password is right this time, so the box can only come from the one request answered with
    // 404.
    w->EditLoginByPasswordUserPassword->setText(QStringLiteral("secret12"));
    w->ButtonLogin->click();
    // The first box is still in the record, hence the wait for two.
    ASSERT_TRUE(WaitUntil([&] { return Boxes.Boxes().size() == 2; }, 20000));
    EXPECT_EQ(Boxes.Boxes()[1].Text, QStringLiteral("(404) Ресурс не найден"));
}

// The displayed text is compared as well as the echo mode, because that mode alone leaves the
// masking character to the style. Three characters must give three stars.
TEST_F(LoginWindowTest, PasswordFieldsMaskWithStars)
{
    auto w = Open();
    for (QLineEdit* edit : {w->EditLoginByPasswordUserPassword, w->EditLoginByEDSCertificatePassword}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        edit->setText(QStringLiteral("se1"));
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit->displayText(), QStringLiteral("***"));
    }
}

TEST_F(LoginWindowTest, AnswerWithoutSessionKeyKeepsTheWindowOpen)
{
    // A second exchange is needed because SetUp has already mounted the fixture's one with options
    // that return a key.
    TFakeExchange fake;
    TFakeLoginOptions options;
    options.Users = {Ivan};
    options.EmptySessionKey = true;
    MountFakeLoginService(fake, options);
    auto w = Open();
    // Redirects the window after it has opened; the next attempt takes its address from here.
    w->SetLoginParameters(AppId, QStringLiteral("2.7.1.15"), fake.BaseUrl(), QString(), QString(), QString());
    TypePassword(*w, QStringLiteral("ivan"), QStringLiteral("secret12"));
    w->ButtonLogin->click();
    ASSERT_TRUE(WaitUntil([&] { return !Boxes.Boxes().isEmpty(); }, 20000));
    EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("Сервер не вернул ключ сессии")});
    EXPECT_TRUE(w->isVisible());
    // Rejected is also the value a dialog starts with, so this shows that the attempt did not
    // accept the window.
    EXPECT_EQ(w->result(), int(QDialog::Rejected));
}

// The double points the card reader at a closed port, so signing fails. The text has to name the
// reader's service and not read like a failure of the exchange. This mode needs no typed data, so
// the button is on again at once.
TEST_F(LoginWindowTest, ACardReaderThatIsDownIsNotTheExchange)
{
    auto w = Open();
    w->RadioButtonLoginByIDCard->click();
    w->ButtonLogin->click();
    ASSERT_TRUE(WaitUntil([&] { return !Boxes.Boxes().isEmpty(); }, 20000));
    EXPECT_EQ(Boxes.Texts(), QStringList{QStringLiteral("Служба считывателя ID-карты недоступна: "
                                                        "A connection with the server could not be established")});
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->ButtonLogin->isEnabled());
}

TEST_F(LoginWindowTest, ExecuteOpensTheSession)
{
    int runs = 0;
    // Takes the place of running the dialog: it receives the window the component has prepared,
    // plays the user and returns the result the component acts on.
    SetLoginDialogRunner([&](TfmClientLogin& w) {
        ++runs;
        EXPECT_EQ(w.windowTitle(), Caption);
        w.show();
        EXPECT_TRUE(WaitUntil([&] { return w.LoginMode() == lmEDS; }));
        // The blanks and the tab around both texts must be removed before sending. The request is
        // later expected to hold "ivan" and the digest that belongs to "secret12".
        TypePassword(w, QStringLiteral("  ivan "), QStringLiteral(" secret12\t"));
        w.ButtonLogin->click();
        EXPECT_TRUE(WaitUntil([&] { return !w.isVisible(); }, 20000));
        return w.result();
    });
    TClientLogin login;
    login.Caption = Caption;
    login.SoftwareID = AppId;
    login.LoginURL = Fake.BaseUrl();
    ASSERT_TRUE(login.Execute());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(login.SessionKey(), QStringLiteral("SESSION-IVAN"));
    EXPECT_EQ(login.TraderID(), 101);
    EXPECT_EQ(login.FirmID(), 11);
    EXPECT_EQ(login.Role(), 5);
    const TRecordedRequest r = Fake.LastRequest();
    EXPECT_EQ(r.Param(QStringLiteral("AuthorisationData.Login")), QStringLiteral("ivan"));
    // The same string as in Ivan's record: the digest goes out, not the password as typed.
    EXPECT_EQ(r.Param(QStringLiteral("AuthorisationData.Password")), QStringLiteral("D807A7B4DEC38BB7ABBD3716E5729323"));
    EXPECT_EQ(r.Param(QStringLiteral("AuthorisationData.IDApplication")), AppId);
    // The test sets no version on the component; this one comes from the version block installed
    // in SetUp.
    EXPECT_EQ(r.Param(QStringLiteral("AuthorisationData.ApplicationVersion")), QStringLiteral("2.7.1.15"));
    EXPECT_TRUE(Boxes.Texts().isEmpty());
}

// The attempt is held at the gate across the cancel, and the gate opens after Execute has
// returned. The good answer then finds neither a window nor a component that takes it.
TEST_F(LoginWindowTest, CancelWhileAnAttemptRunsClosesAndIgnoresTheLateAnswer)
{
    SetLoginDialogRunner([&](TfmClientLogin& w) {
        w.TransportFactory = [this] { return Gate; };
        w.show();
        EXPECT_TRUE(WaitUntil([&] { return w.LoginMode() == lmEDS; }));
        TypePassword(w, QStringLiteral("ivan"), QStringLiteral("secret12"));
        w.ButtonLogin->click();
        EXPECT_TRUE(WaitUntil([&] { return Gate->Entered.load(); }));
        w.ButtonCancel->click();
        // Checked without running the event loop: the cancel closes the window at once and does
        // not wait for the worker.
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.IsLoginInProcess());
        return w.result();
    });
    TClientLogin login;
    login.Caption = Caption;
    login.SoftwareID = AppId;
    login.LoginURL = Fake.BaseUrl();
    EXPECT_FALSE(login.Execute());

    Gate->Open();
    ASSERT_TRUE(WaitUntil([] { return ServiceWorkerCount() == 0; }));
    // Gives an answer queued by the worker its chance to arrive before the component's fields are
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(login.SessionKey(), QString());
    EXPECT_EQ(login.Role(), 0);
    EXPECT_TRUE(Boxes.Texts().isEmpty());
}

TEST_F(LoginWindowTest, CancelOfAnOpenWindowGivesFalse)
{
    SetLoginDialogRunner([&](TfmClientLogin& w) {
        // The zero timer fires once exec() runs its event loop, and the cancel then comes from
        // inside it. With the window as context, the call is dropped if the window has gone.
        QTimer::singleShot(0, &w, [&w] {
            WaitUntil([&] { return w.LoginMode() == lmEDS; });
            w.ButtonCancel->click();
        });
        return w.exec();
    });
    // Filled with values before the call, so the empty key and the zero sum, down from 1 + 2 + 3,
    // show that the call resets its outputs when cancelled.
    QString key = QStringLiteral("old");
    qint32 trader = 1, firm = 2, role = 3;
    EXPECT_FALSE(ExecuteClientLoginDialog(Caption, AppId, Fake.BaseUrl(), QString(), QString(), QString(), key, trader,
                                          firm, role));
    EXPECT_EQ(key, QString());
    EXPECT_EQ(trader + firm + role, 0);
}

TEST_F(LoginWindowTest, MissingParametersShowTheirBoxAndNoWindow)
{
    struct TCase {
        QString LoginURL, SoftwareID;
        QStringList Boxes;
        bool WindowRuns;
    };
    // The address is checked before the application id: with both missing, the address alone is
    // reported.
    const QList<TCase> cases = {
        {QString(), QString(), {QStringLiteral("Не задан путь подключения")}, false},
        {QStringLiteral("http://127.0.0.1:1"), QString(), {QStringLiteral("Не задан идентификатор приложения")}, false},
        {QStringLiteral(" "), AppId, {}, true},  // blanks are an address too
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.LoginURL.toStdString());
        Boxes.Clear();
        bool ran = false;
        SetLoginDialogRunner([&](TfmClientLogin&) {
            // Tells whether the component got as far as running a window; the window itself is
            // never shown.
            ran = true;
            return int(QDialog::Rejected);
        });
        QString key;
        qint32 trader = 0, firm = 0, role = 0;
        EXPECT_FALSE(ExecuteClientLoginDialog(Caption, c.SoftwareID, c.LoginURL, QString(), QString(), QString(), key,
                                              trader, firm, role));
        EXPECT_EQ(Boxes.Texts(), c.Boxes);
        for (const TMessageBoxRequest& box : Boxes.Boxes()) {
            EXPECT_EQ(box.Caption, Caption);
            EXPECT_EQ(box.Kind, TMsgKind::Plain);
            EXPECT_EQ(box.Buttons, TMsgButtons::Ok);
        }
        EXPECT_EQ(ran, c.WindowRuns);
    }
}

// Every visible control lies inside its parent and has room for its text.
void ExpectNothingCut(QWidget* window)
{
    for (QWidget* child : window->findChildren<QWidget*>()) {
        // Leaves out separate windows such as popups, hidden children, and the unnamed helper
        // widgets Qt builds inside its own controls. isVisibleTo() tests visibility relative to
        // the window.
        if (child->isWindow() || !child->isVisibleTo(window) || child->objectName().isEmpty())
            continue;
        const std::string name = child->objectName().toStdString();
        EXPECT_TRUE(child->parentWidget()->rect().contains(child->geometry())) << name;
        if (auto* label = qobject_cast<QLabel*>(child)) {
            // A wrapping label has to be high enough for its width; one that does not wrap has to
            // be wide enough for its text.
            if (label->wordWrap())
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
            else
                EXPECT_GE(label->width(), label->sizeHint().width()) << name;
        } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            // The text, the picture and the frame; the style's own hint adds margins beyond that.
            const bool text = !button->text().isEmpty();
            const int picture = button->icon().isNull() ? 0 : button->iconSize().width() + (text ? 4 : 0);
            const int indicator = qobject_cast<QRadioButton*>(button) ? 20 : 0;
            // A radio button without a picture whose text is 100 pixels wide needs 100 + 0 + 20 +
            // 4 = 124. With a 16-pixel picture beside the text the picture part becomes 16 + 4.
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + picture + indicator + 4)
                << name;
        }
    }
}

TEST_F(LoginWindowTest, ScreenshotsOfTheThreeModes)
{
    // A long name on purpose, to try the layout with more text than the other tests use.
    Listing = {Entry(QStringLiteral("Иванов Иван Иванович, ОАО \"Северная товарная биржа\", "
                                    "отдел торгов"),
                     99999)};
    auto w = Open();
    EXPECT_EQ(w->size(), QSize(408, 384));
    EXPECT_EQ(w->PanelLoginByEDS->height(), 139);
    EXPECT_EQ(w->PanelLoginByIDCard->height(), 126);
    EXPECT_EQ(w->PanelLoginByPassword->height(), 67);
    ExpectNothingCut(w.get());
    EXPECT_FALSE(SaveScreenshot(w.get(), QStringLiteral("login-eds")).isEmpty());

    w->RadioButtonLoginByIDCard->click();
    ExpectNothingCut(w.get());
    EXPECT_FALSE(SaveScreenshot(w.get(), QStringLiteral("login-idcard")).isEmpty());

    TypePassword(*w, QStringLiteral("ivan"), QStringLiteral("secret12"));
    ExpectNothingCut(w.get());
    EXPECT_FALSE(SaveScreenshot(w.get(), QStringLiteral("login-password")).isEmpty());

    // Empties the list for the last picture, which shows the hint item after the refresh.
    Listing = {};
    w->RadioButtonLoginByEDS->click();
    w->ButtonRefreshCertificateList->click();
    ASSERT_TRUE(WaitForListing(*w));
    EXPECT_FALSE(SaveScreenshot(w.get(), QStringLiteral("login-eds-none")).isEmpty());
}

} // namespace
