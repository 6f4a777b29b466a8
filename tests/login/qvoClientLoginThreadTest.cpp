// One password login attempt against the fake exchange's login service: what is sent, the session
// it gives, and the texts and codes of its failures.
#include "clientlib/login/qvoClientLoginThread.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeLoginService.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

// The program does this once in main.
const bool CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

// "ivan" with the password "secret12" as the service holds it.
const TFakeLoginUser Ivan{QStringLiteral("ivan"), QStringLiteral("D83B3AFEBD28EEDDE37A07838189136D"), 101, 11, 5,
                          QStringLiteral("SESSION-IVAN")};

// Holds what whichever callback ran has left. After a timeout it keeps its defaults, so Reported
// tells "no answer" apart from a failure whose code is 0.
struct TOutcome {
    bool Reported = false;
    bool Success = false;
    TLoginResult Result;
    QString Message;
    int Code = 0;
};

class PasswordLoginTest : public testing::Test {
protected:
    // A failed assertion here makes googletest skip the test body, so no login is tried on a
    // libcurl that did not start.
    void SetUp() override
    {
        ASSERT_TRUE(CurlReady);
        Options.Users = {Ivan};
        MountFakeLoginService(Fake, Options);
    }
    // Runs before the fixture's members are destroyed, so the workers are joined while Fake still
    // exists.
    void TearDown() override { AbortAndJoinAllWorkers(); }

    // A complete set of valid values for Ivan, so that a test changes just the field it is about.
    // LoginURL is the bare base address; the service path seen by the fake is added by the login
    // code.
    TPasswordLoginData Data(const QString& password = QStringLiteral("secret12"))
    {
        TPasswordLoginData d;
        d.Login = QStringLiteral("ivan");
        d.Password = password;
        d.SoftwareID = QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}");
        d.Version = QStringLiteral("1.83.0.0");
        d.LoginURL = Fake.BaseUrl();
        return d;
    }

    // Turns the callback interface into a plain call: starts the attempt, waits up to 20 seconds
    // for either callback and returns what it stored.
    TOutcome Run(const TPasswordLoginData& data)
    {
        // Shared with both callbacks, which capture the pointer by value. A callback that comes
        // after the timeout then still writes to live memory and not to a stack frame that is
        // gone.
        auto outcome = std::make_shared<TOutcome>();
        TClienLoginThread::Start(
            [data] { return data; },
            [outcome](const QString& key, qint32 trader, qint32 firm, qint32 role) {
                // Reported is what ends the wait in Run, so both callbacks have to set it.
                outcome->Reported = outcome->Success = true;
                outcome->Result = {key, trader, firm, role};
            },
            [outcome](const QString& message, qint32 code) {
                // Success is left false, which is how the tests recognise a failure.
                outcome->Reported = true;
                outcome->Message = message;
                outcome->Code = code;
            });
        // ASSERT_TRUE can't be used in a function that returns a value. After a timeout the test
        // is marked failed and goes on with the default outcome.
        EXPECT_TRUE(WaitUntil([&] { return outcome->Reported; }, 20000));
        return *outcome;
    }

    // googletest builds a new fixture for each test, so the request count starts from zero every
    // time.
    TFakeExchange Fake;
    TFakeLoginOptions Options;
};

// Follows one good login from both ends: first the session handed to the callback, then the
// request the fake recorded.
TEST_F(PasswordLoginTest, SendsTheDigestAndGivesTheSession)
{
    TPasswordLoginData data = Data();
    // The blanks in front and the blank and tab behind must be dropped before the service path is
    // appended, or the request would not reach the fake.
    data.LoginURL = QStringLiteral("  ") + Fake.BaseUrl() + QStringLiteral(" \t");
    const TOutcome outcome = Run(data);
    ASSERT_TRUE(outcome.Success) << outcome.Message.toStdString();
    // The four values come from the Ivan constant. Trader 101 and firm 11 differ, so swapped
    // fields would show.
    EXPECT_EQ(outcome.Result.SessionKey, QStringLiteral("SESSION-IVAN"));
    EXPECT_EQ(outcome.Result.TraderID, 101);
    EXPECT_EQ(outcome.Result.FirmID, 11);
    EXPECT_EQ(outcome.Result.Role, 5);

    // Checked first because LastRequest needs a recorded request. It also proves that a login
    // takes a single call.
    ASSERT_EQ(Fake.RequestCount(), 1);
    const TRecordedRequest r = Fake.LastRequest();
    EXPECT_EQ(r.Path, QStringLiteral("/soap/ILoginSRV"));
    // The inner quotation marks belong to the header value and are compared as well.
    EXPECT_EQ(r.SoapAction, QStringLiteral("\"urn:LoginIntf-ILogin#LoginByPassword\""));
    EXPECT_EQ(r.OperationNamespace, QStringLiteral("urn:LoginIntf-ILogin"));
    const TRecordedParam* object = r.FindParam(QStringLiteral("AuthorisationData"));
    // Has to be fatal, since the pointer is dereferenced just below.
    ASSERT_NE(object, nullptr);
    // The object is passed as a reference to an element elsewhere in the body, and carries its
    // type as a local name plus a namespace.
    EXPECT_TRUE(object->ViaHref);
    EXPECT_EQ(object->TypeLocal, QStringLiteral("TAuthorisationData"));
    EXPECT_EQ(object->TypeNamespace, QStringLiteral("urn:LoginClasses"));
    // List equality covers order and completeness: AuthorisationData with its four members, then
    // AuthorizedUserData with its seven. The second object goes out with the request even though
    // the session values come back in the answer.
    EXPECT_EQ(r.ParamNames(), (QStringList{QStringLiteral("AuthorisationData"),
                                           QStringLiteral("AuthorisationData.Login"),
                                           QStringLiteral("AuthorisationData.Password"),
                                           QStringLiteral("AuthorisationData.IDApplication"),
                                           QStringLiteral("AuthorisationData.ApplicationVersion"),
                                           QStringLiteral("AuthorizedUserData"),
                                           QStringLiteral("AuthorizedUserData.SessionKey"),
                                           QStringLiteral("AuthorizedUserData.IDTrader"),
                                           QStringLiteral("AuthorizedUserData.IDFirm"),
                                           QStringLiteral("AuthorizedUserData.IDRole"),
                                           QStringLiteral("AuthorizedUserData.ErrorCode"),
                                           QStringLiteral("AuthorizedUserData.WarningMessage"),
                                           QStringLiteral("AuthorizedUserData.IDLanguage")}));
    EXPECT_EQ(r.Param(QStringLiteral("AuthorisationData.IDApplication")),
              QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}"));
    EXPECT_EQ(r.Param(QStringLiteral("AuthorisationData.ApplicationVersion")), QStringLiteral("1.83.0.0"));
}

// Each row spoils one thing in an otherwise valid login. The expected code is the HTTP status for
// an HTTP error, 12029 when no connection is made, and 0 for a wrong password or an unreadable
// answer.
TEST_F(PasswordLoginTest, FailuresGiveTheirTextsAndCodes)
{
    struct TCase {
        const char* Name;
        // Gets both sides, so a row can spoil the server's reply or the data that is sent.
        std::function<void(TFakeExchange&, TPasswordLoginData&)> Arrange;
        // Empty means that the wording is not fixed and that some non-empty text is enough.
        QString Message;
        int Code;
    };
    const QList<TCase> cases = {
        {"wrong password", [](TFakeExchange&, TPasswordLoginData& d) { d.Password = QStringLiteral("sacret12"); },
         QStringLiteral("Неверное имя пользователя или пароль"), 0},
        {"404", [](TFakeExchange& f, TPasswordLoginData&) { f.Fail(TFakeReply::HtmlStatus(404), 1); },
         QStringLiteral("Ресурс не найден"), 404},
        {"407", [](TFakeExchange& f, TPasswordLoginData&) { f.Fail(TFakeReply::HtmlStatus(407), 1); },
         QStringLiteral("Необходима авторизация прокси"), 407},
        {"502", [](TFakeExchange& f, TPasswordLoginData&) { f.Fail(TFakeReply::HtmlStatus(502), 1); },
         QStringLiteral("Плохой шлюз"), 502},
        {"500 without a fault", [](TFakeExchange& f, TPasswordLoginData&) { f.Fail(TFakeReply::HtmlStatus(500), 1); },
         QStringLiteral("Внутренняя ошибка сервера"), 500},
        {"redirect",
         [](TFakeExchange& f, TPasswordLoginData&) {
             // The target is a different address, so a client that followed the redirect could not
             // end with code 302. The expected 302 therefore shows that it stays where it was.
             TFakeReply moved = TFakeReply::Raw(302, "text/html", "<html>moved</html>");
             moved.Headers = {{"Location", "http://127.0.0.1:1/soap/ILoginSRV"}};
             f.Fail(moved, 1);
         },
         QStringLiteral("The server redirected the request"), 302},
        {"closed port",
         [](TFakeExchange&, TPasswordLoginData& d) {
             // Only the address changes. With nothing listening there no HTTP status exists, and
             // the connection code 12029 is reported.
             d.LoginURL = QStringLiteral("http://127.0.0.1:%1").arg(FakeClosedPort());
         },
         QStringLiteral("Невозможно установить соединение с сервером"), 12029},
        {"not a SOAP answer", [](TFakeExchange& f, TPasswordLoginData&) { f.Fail(TFakeReply::NotXml(), 1); },
         QString(), 0},
    };
    for (const TCase& c : cases) {
        // All rows share the same checks, so without the name a failure would not tell which row
        // it came from.
        SCOPED_TRACE(c.Name);
        // Built anew for each row, so a wrong password or closed address does not carry over to
        // the next.
        TPasswordLoginData data = Data();
        // Must come before Run, which hands the worker its own copy of the data.
        c.Arrange(Fake, data);
        const TOutcome outcome = Run(data);
        EXPECT_FALSE(outcome.Success);
        if (!c.Message.isEmpty())
            EXPECT_EQ(outcome.Message, c.Message);
        else
            EXPECT_FALSE(outcome.Message.isEmpty());
        EXPECT_EQ(outcome.Code, c.Code);
        // Fake lives through all the rows, unlike the data, so its arranged replies are cleared
        // before the next one.
        Fake.ClearKnobs();
    }
}

// The user and password are right here, yet an empty key in the answer must end in the failure
// callback with code 0.
TEST_F(PasswordLoginTest, AnswerWithoutSessionKeyIsAFailure)
{
    // A second fake with its own options, as SetUp has already mounted the fixture's one to give a
    // normal session.
    TFakeExchange fake;
    TFakeLoginOptions options;
    options.Users = {Ivan};
    options.EmptySessionKey = true;
    MountFakeLoginService(fake, options);
    TPasswordLoginData data = Data();
    // Data points at the fixture's fake, where this login would succeed, so the address has to be
    // replaced.
    data.LoginURL = fake.BaseUrl();
    const TOutcome outcome = Run(data);
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.Message, QStringLiteral("Сервер не вернул ключ сессии"));
    EXPECT_EQ(outcome.Code, 0);
}

TEST_F(PasswordLoginTest, DemoUsersLogInWithTheirPasswords)
{
    TFakeExchange fake;
    // Mounted without options, so the accounts are the ones the fake has by default.
    MountFakeLoginService(fake);
    const struct {
        const char* Login;
        const char* Password;
        int Role;
    } users[] = {{"member", "member123", 5}, {"broker", "broker123", 4}};
    for (const auto& user : users) {
        TPasswordLoginData data = Data(QLatin1String(user.Password));
        data.Login = QLatin1String(user.Login);
        data.LoginURL = fake.BaseUrl();
        const TOutcome outcome = Run(data);
        // Not fatal, so the second user is still tried when the first one fails.
        EXPECT_TRUE(outcome.Success) << user.Login << ": " << outcome.Message.toStdString();
        EXPECT_EQ(outcome.Result.Role, user.Role);
    }
}

// Runs the same login twice through a proxy that demands credentials, changing just the proxy
// password in between.
TEST_F(PasswordLoginTest, ProxyCredentialsReachTheProxy)
{
    TFakeProxy proxy;
    proxy.RequireBasicAuth(QStringLiteral("trader"), QStringLiteral("s3cret"));
    TPasswordLoginData data = Data();
    // LoginURL still names the fake, so the login can succeed only if the proxy passes the request
    // on.
    data.Proxy = proxy.Address();
    data.ProxyUserName = QStringLiteral("trader");
    data.ProxyPassword = QStringLiteral("wrong");
    TOutcome outcome = Run(data);
    // The same text and code as for a 407 reply in the table of failures above.
    EXPECT_EQ(outcome.Message, QStringLiteral("Необходима авторизация прокси"));
    EXPECT_EQ(outcome.Code, 407);

    data.ProxyPassword = QStringLiteral("s3cret");
    outcome = Run(data);
    EXPECT_TRUE(outcome.Success) << outcome.Message.toStdString();
    // Basic authorization carries the user name and password joined by a colon, in Base64. The
    // list may also hold the header of the refused attempt, hence a search and not a comparison.
    EXPECT_TRUE(proxy.ProxyAuthorizations().contains(QByteArray("Basic dHJhZGVyOnMzY3JldA==")));
}

} // namespace
