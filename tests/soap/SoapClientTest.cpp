// Whole calls over HTTP against the fake exchange and raw servers: headers, the three kinds of
// failure, network codes, proxies and the abort flag.
#include "clientlib/soap/SoapClient.h"
#include "clientlib/soap/SoapErrors.h"
#include "tests/fakes/FakeExchange.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// The program does this once in main.
const bool CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

using Clock = std::chrono::steady_clock;

// Builds the call that most tests here send. The four parameters keep this order, and
// RequestCarriesTheHeadersAndTheAnswerIsRead checks it by name. Response, ErrMsg and ErrCode go
// out as empty texts and a zero, because the server fills them in its answer.
TSoapCall GetSessions(const QString& request = QStringLiteral("ID_SECTION=1~b5u@"))
{
    TSoapCall call;
    call.Namespace = QStringLiteral("urn:UService-IKELM_SERV");
    call.Operation = QStringLiteral("GetSessions");
    call.SoapAction = QStringLiteral("urn:UService-IKELM_SERV#GetSessions");
    call.Params = {{QStringLiteral("Request"), TSoapValue::String(request)},
                   {QStringLiteral("Response"), TSoapValue::String(QString())},
                   {QStringLiteral("ErrMsg"), TSoapValue::String(QString())},
                   {QStringLiteral("ErrCode"), TSoapValue::Int(0)}};
    return call;
}

// GoogleTest makes a new fixture object for each test, so a changed URL, changed options or a set
// abort flag do not reach the next test. Fake is declared before Client and is therefore destroyed
// after it, so the server outlives the client that talks to it.
class SoapClientCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside SetUp makes GoogleTest skip the test body, so no call runs on a
        // curl that did not start.
        ASSERT_TRUE(CurlReady);
        Fake.OnTrade(QStringLiteral("GetSessions"), [](const TRecordedRequest&) {
            // The \x7F escape ends before N because N is not a hexadecimal digit. A letter from A
            // to F in that place would be read as part of the escape.
            return TTradeReply::Ok(QStringLiteral("ID_SESSION=15\x7FNAME=Lot~b5u@"));
        });
        Client.URL = Fake.ServiceUrl(FakeService::Trade);
        // Short limits keep a call that hangs from holding up the whole run. Tests about timeouts
        // and aborting set their own values before they call.
        Client.Options.ConnectTimeoutSec = 5;
        Client.Options.TransferTimeoutSec = 10;
    }

    // The failure an Invoke ends with: "kind|status|message".
    std::string Failure(const TSoapCall& call = GetSessions())
    {
        // Handlers are tried in the order written. The general ESoapError stands after the two
        // kinds with more detail, because placed first it would also take those that derive from
        // it. An exception of another type leaves this method and fails the test.
        try {
            Client.Invoke(call);
            return "no failure";
        } catch (const ERemotableException& e) {
            return "fault|" + e.FaultCode().toStdString() + "|" + e.Message().toStdString();
        } catch (const ESOAPHTTPException& e) {
            return "http|" + std::to_string(e.StatusCode()) + "|" + e.Message().toStdString();
        } catch (const ESoapError& e) {
            return "soap|" + e.Message().toStdString();
        } catch (const EAbort&) {
            return "abort";
        }
    }

    TFakeExchange Fake;
    TSoapClient Client;
};

TEST_F(SoapClientCall, RequestCarriesTheHeadersAndTheAnswerIsRead)
{
    for (int i = 0; i < 2; ++i) {  // the client and its connection are reused
        // The carriage return is in the text on purpose: an XML parser turns a bare one into a
        // line feed, so it arrives intact only if the client wrote it as a character reference.
        const TSoapResponse r = Client.Invoke(GetSessions(QStringLiteral("NOTE=a\rb\x7F~b5u@")));
        EXPECT_TRUE(SoapBoolean(r.Part(QStringLiteral("return"))));
        EXPECT_EQ(SoapString(r.Part(QStringLiteral("Response"))), QStringLiteral("ID_SESSION=15\x7FNAME=Lot~b5u@"));
        EXPECT_EQ(SoapInt(r.Part(QStringLiteral("ErrCode")), -1), 0);
    }
    // Two passes must give exactly two requests. The check is fatal because the lines after it
    // read the last recorded request.
    ASSERT_EQ(Fake.RequestCount(), 2);
    const TRecordedRequest req = Fake.LastRequest();
    EXPECT_EQ(req.Method, QByteArray("POST"));
    EXPECT_EQ(req.Path, QStringLiteral("/soap/IKELM_SERV"));
    EXPECT_EQ(req.Header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
    // The double quotes are part of the header's value, while TSoapCall holds the action without
    // them.
    EXPECT_EQ(req.SoapAction, QStringLiteral("\"urn:UService-IKELM_SERV#GetSessions\""));
    EXPECT_EQ(req.Header("User-Agent"), QByteArray("Kestrona SOAP client/1.2"));
    // libcurl can add "Expect: 100-continue" to a POST by itself and then wait for the server
    // before it sends the body. The client must suppress that header.
    EXPECT_FALSE(req.HasHeader("Expect"));
    EXPECT_EQ(req.ParseError, QString());
    EXPECT_EQ(req.Operation, QStringLiteral("GetSessions"));
    EXPECT_EQ(req.OperationNamespace, QStringLiteral("urn:UService-IKELM_SERV"));
    EXPECT_EQ(req.ParamNames(), (QStringList{QStringLiteral("Request"), QStringLiteral("Response"),
                                             QStringLiteral("ErrMsg"), QStringLiteral("ErrCode")}));
    // read by another parser, the carriage return and the character 127 arrived
    EXPECT_EQ(req.Param(QStringLiteral("Request")), QStringLiteral("NOTE=a\rb\x7F~b5u@"));
    EXPECT_EQ(req.ParamType(QStringLiteral("ErrCode")), QStringLiteral("xsd:int"));
}

TEST_F(SoapClientCall, AnswersThatAreNotSuccess)
{
    TFakeReply redirect = TFakeReply::Raw(302, "text/html", "<html>moved</html>");
    // The redirect leads to another service of the same exchange, so a client that followed it
    // would leave a request there, and the count at the end would differ.
    redirect.Headers.append({"Location", Fake.ServiceUrl(FakeService::Login).toUtf8()});
    TFakeReply faultWith200 = TFakeReply::Fault(QStringLiteral("Not now"));
    faultWith200.Status = 200;
    // The body is judged before the status: a fault is reported as a fault with its usual status
    // and with 200 alike. Without a readable fault a status such as 500 gives the http kind, even
    // when the body is the broken "<oops". With status 200 an unreadable body gives the soap kind.
    const struct {
        TFakeReply Reply;
        std::string Expected;
    } cases[] = {
        {TFakeReply::Fault(QStringLiteral("Сессия не найдена")), "fault|SOAP-ENV:Server|Сессия не найдена"},
        {faultWith200, "fault|SOAP-ENV:Server|Not now"},
        {TFakeReply::HtmlStatus(503), "http|503|Service Unavailable"},
        {TFakeReply::HtmlStatus(404), "http|404|Not Found"},
        {redirect, "http|302|The server redirected the request"},
        {TFakeReply::Raw(500, "text/xml", "<oops"), "http|500|Internal Server Error"},
        {TFakeReply::NotXml(), "soap|The SOAP response is not well-formed XML: "},
        {TFakeReply::NotSoap(), "soap|The response is not a SOAP envelope"},
        {TFakeReply::Raw(200, "text/xml", ""), "soap|The SOAP response is not well-formed XML: "},
    };
    for (const auto& c : cases) {
        // Clearing first keeps a reply set for the previous case from answering this one.
        Fake.ClearKnobs();
        Fake.Fail(c.Reply);
        const std::string failure = Failure();
        // Just the start is compared, since the parser's own words may follow the colon. If the
        // failure is shorter than the expected text, substr returns what there is, and the
        // comparison fails without throwing.
        EXPECT_EQ(failure.substr(0, c.Expected.size()), c.Expected) << failure;
    }
    // the redirect was not followed
    EXPECT_EQ(Fake.Requests(QStringLiteral("GetSessions")).size(), Fake.RequestCount());
}

TEST_F(SoapClientCall, ReasonPhraseComesFromTheStatusLine)
{
    // A phrase sent by the server is used as it is. Without one, 502 gets its standard name, and
    // 499, which has no name to fall back on, gets the general text with its number.
    const struct {
        QByteArray Answer;
        std::string Expected;
    } cases[] = {
        {"HTTP/1.1 500 Kaput now\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "http|500|Kaput now"},
        {"HTTP/1.1 502\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "http|502|Bad Gateway"},
        {"HTTP/1.1 499 \r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "http|499|HTTP error 499"},
    };
    TRawTcpServer raw(TRawTcpServer::TMode::Answer);
    Client.URL = raw.BaseUrl() + QStringLiteral("/soap/IKELM_SERV");
    for (const auto& c : cases) {
        raw.SetMode(TRawTcpServer::TMode::Answer, c.Answer);
        EXPECT_EQ(Failure(), c.Expected);
    }
}

TEST_F(SoapClientCall, NetworkFailuresGiveTheirCodes)
{
    TRawTcpServer reset(TRawTcpServer::TMode::ResetAfterRequest);
    TRawTcpServer closed(TRawTcpServer::TMode::CloseAfterRequest);
    // A port where nothing listens fails while connecting, whereas the other two servers accept
    // the request and then drop it, which gives different codes. The ftp address fails as the soap
    // kind, with neither a status nor a network code.
    const struct {
        QString Url;
        std::string Expected;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/soap/IKELM_SERV").arg(FakeClosedPort()),
         "http|12029|A connection with the server could not be established"},
        {reset.BaseUrl() + QStringLiteral("/soap/IKELM_SERV"), "http|12031|The connection with the server was reset"},
        {closed.BaseUrl() + QStringLiteral("/soap/IKELM_SERV"),
         "http|12030|The connection with the server was terminated abnormally"},
        {QStringLiteral("ftp://127.0.0.1/x"), "soap|The request could not be sent: "},
    };
    for (const auto& c : cases) {
        Client.URL = c.Url;
        const std::string failure = Failure();
        EXPECT_EQ(failure.substr(0, c.Expected.size()), c.Expected) << failure;
    }
    // One request at each server shows that the client does not quietly send a call again after a
    // lost connection. A repeated POST could run the operation twice.
    EXPECT_EQ(reset.Requests().size(), 1);
    EXPECT_EQ(closed.Requests().size(), 1);
}

TEST_F(SoapClientCall, StallEndsWithTimeout)
{
    TRawTcpServer stall(TRawTcpServer::TMode::Stall);
    Client.URL = stall.BaseUrl() + QStringLiteral("/soap/IKELM_SERV");
    Client.Options.ConnectTimeoutSec = 1;
    Client.Options.TransferTimeoutSec = 1;
    const auto start = Clock::now();
    EXPECT_EQ(Failure(), "http|12002|The operation timed out");
    const auto elapsed = Clock::now() - start;
    // The lower bound shows that the one-second limit ended the call and not some earlier error;
    // the 100 milliseconds below it allow for timer rounding. The upper bound leaves room for a
    // slow machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(4));
    EXPECT_EQ(stall.Requests().size(), 1);
}

TEST_F(SoapClientCall, SelfSignedCertificateIsRefused)
{
    TFakeExchange tls(TFakeExchangeOptions{0, true});
    Client.URL = tls.ServiceUrl(FakeService::Trade);
    EXPECT_EQ(Failure(), "http|12045|The certificate authority is invalid or incorrect");
    // The TLS handshake fails before any HTTP is sent, so the exchange records no request.
    EXPECT_EQ(tls.RequestCount(), 0);
}

TEST_F(SoapClientCall, ProxyWithBasicAuthentication)
{
    TFakeProxy proxy;
    proxy.RequireBasicAuth(QStringLiteral("trader"), QStringLiteral("s3cret"));

    Client.Options.Proxy = {proxy.Address(), QString(), QString()};
    // The proxy's own 407 is reported like a server's status, and the call does not get through to
    // the exchange.
    EXPECT_EQ(Failure(), "http|407|Proxy Authentication Required");
    EXPECT_EQ(Fake.RequestCount(), 0);

    Client.Options.Proxy = {proxy.Address(), QStringLiteral("trader"), QStringLiteral("s3cret")};
    EXPECT_EQ(SoapString(Client.Invoke(GetSessions()).Part(QStringLiteral("Response"))),
              QStringLiteral("ID_SESSION=15\x7FNAME=Lot~b5u@"));
    EXPECT_EQ(Fake.RequestCount(), 1);
    // Basic authentication sends the user name, a colon and the password in base64.
    EXPECT_TRUE(proxy.ProxyAuthorizations().contains(QByteArray("Basic dHJhZGVyOnMzY3JldA==")));
    // Calling last() on an empty list is not allowed, hence the fatal check before it.
    ASSERT_FALSE(proxy.Seen().isEmpty());
    // For a plain http address the proxy receives the full URL as the request target, not just the
    // path.
    EXPECT_EQ(proxy.Seen().last().Target, Fake.ServiceUrl(FakeService::Trade).toUtf8());
    EXPECT_TRUE(proxy.Seen().last().Authorized);

    // a tunnel the proxy refuses ends with its status as well
    TFakeExchange tls(TFakeExchangeOptions{0, true});
    Client.URL = tls.ServiceUrl(FakeService::Trade);
    Client.Options.Proxy = {proxy.Address(), QString(), QString()};
    EXPECT_EQ(Failure(), "http|407|Proxy Authentication Required");
    EXPECT_EQ(proxy.Seen().last().Method, QByteArray("CONNECT"));
}

TEST_F(SoapClientCall, ChangedProxyIsUsedByTheNextCall)
{
    TFakeProxy first, second;
    Client.Options.Proxy.Server = first.Address();
    Client.Invoke(GetSessions());
    Client.Options.Proxy.Server = second.Address();
    Client.Invoke(GetSessions());
    Client.Options.Proxy.Server.clear();  // the system's settings: none in the environment
    Client.Invoke(GetSessions());

    // One request at each proxy shows that the reused client did not keep its connection to the
    // first proxy after the option changed.
    EXPECT_EQ(first.Seen().size(), 1);
    EXPECT_EQ(second.Seen().size(), 1);
    EXPECT_EQ(Fake.RequestCount(), 3);
}

// Restores a variable of the environment on scope exit.
struct TEnvVar {
    TEnvVar(const char* name, const QByteArray& value) : Name(name) { setenv(name, value.constData(), 1); }
    ~TEnvVar() { unsetenv(Name); }
    const char* Name;
};

TEST_F(SoapClientCall, EmptyProxyServerUsesTheEnvironment)
{
    TFakeProxy proxy;
    // The variable must be set before the call, and libcurl reads http_proxy in lower case only.
    TEnvVar env("http_proxy", "http://" + proxy.Address().toUtf8());
    Client.Invoke(GetSessions());
    EXPECT_EQ(proxy.Seen().size(), 1);
    EXPECT_EQ(Fake.RequestCount(), 1);
}

TEST_F(SoapClientCall, AbortFromAnotherThreadEndsABlockedCall)
{
    TRawTcpServer stall(TRawTcpServer::TMode::Stall);
    Client.URL = stall.BaseUrl() + QStringLiteral("/soap/IKELM_SERV");
    // With a limit of 60 seconds, a call that ends within two can't have ended by timeout.
    Client.Options.TransferTimeoutSec = 60;
    Clock::time_point abortedAt{};
    std::thread aborter([&] {
        // Waiting for the request and then 200 milliseconds more lets the client settle into
        // waiting for the answer, so the abort meets a blocked call.
        stall.WaitForRequests(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        abortedAt = Clock::now();
        Client.Abort();
    });
    EXPECT_EQ(Failure(), "abort");
    const auto ended = Clock::now();
    // abortedAt is written by the other thread without a lock. The join makes that write visible
    // here, so it must come before the comparison. The end time is taken earlier so that the join
    // does not count.
    aborter.join();
    EXPECT_LT(ended - abortedAt, std::chrono::seconds(2));

    // with the flag still set, the next call does not go out at all
    Client.URL = Fake.ServiceUrl(FakeService::Trade);
    EXPECT_EQ(Failure(), "abort");
    EXPECT_EQ(Fake.RequestCount(), 0);
}

} // namespace
