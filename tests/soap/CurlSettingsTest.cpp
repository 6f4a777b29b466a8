// The limits every curl client shares: the SOAP transport's answer size and whole-call time,
// and the proxy's default port.
#include "clientlib/soap/CurlSettings.h"
#include "clientlib/soap/SoapClient.h"
#include "clientlib/soap/SoapErrors.h"
#include "tests/fakes/FakeFloodServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// Runs while globals are initialised, so before any test body. Left out, the first curl_easy_init
// would do the global set-up itself, in the middle of a test. The result is kept so that each test
// can assert it before it touches curl.
const bool CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

TSoapCall AnyCall()
{
    TSoapCall call;
    call.Namespace = QStringLiteral("urn:UService-IKELM_SERV");
    call.Operation = QStringLiteral("GetSessions");
    call.SoapAction = QStringLiteral("urn:UService-IKELM_SERV#GetSessions");
    return call;
}

// "too large|<message>", "http|<code>|<message>", "soap|<message>" or "no failure".
std::string Failure(TSoapClient& client)
{
    // Handlers are tried from top to bottom, so the two specific types stand before ESoapError: a
    // handler for a base class placed first would take their exceptions too. An exception of
    // another type passes through and fails the test.
    try {
        client.Invoke(AnyCall());
        return "no failure";
    } catch (const EAnswerTooLarge& e) {
        return "too large|" + e.Message().toStdString();
    } catch (const ESOAPHTTPException& e) {
        return "http|" + std::to_string(e.StatusCode()) + "|" + e.Message().toStdString();
    } catch (const ESoapError& e) {
        return "soap|" + e.Message().toStdString();
    }
}

} // namespace

TEST(SoapTransportLimits, AnswerAbove32MiBIsRefusedWhileItArrives)
{
    ASSERT_TRUE(CurlReady);
    constexpr qint64 MiB = 1024 * 1024;
    // A chunked answer names no total beforehand, so those cases can be refused only by counting
    // what arrives. 32 * 1,048,576 = 33,554,432 bytes are taken, 33,554,433 are not.
    const struct {
        const char* Name;
        TFakeFloodServer::TMode Mode;
        qint64 Length;
        bool Refused;
    } cases[] = {
        {"announced 100 MiB", TFakeFloodServer::TMode::Announced, 100 * MiB, true},
        {"chunked 100 MiB", TFakeFloodServer::TMode::Chunked, 100 * MiB, true},
        {"chunked, one byte too many", TFakeFloodServer::TMode::Chunked, 32 * MiB + 1, true},
        // Exactly the limit is taken, and then read as the malformed answer it is.
        {"chunked, exactly 32 MiB", TFakeFloodServer::TMode::Chunked, 32 * MiB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeFloodServer flood(c.Mode, c.Length);
        TSoapClient client;
        client.URL = flood.BaseUrl() + QStringLiteral("/soap/IKELM_SERV");
        client.Options.ConnectTimeoutSec = 5;
        client.Options.TransferTimeoutSec = 30;
        const std::string failure = Failure(client);
        if (c.Refused) {
            EXPECT_EQ(failure, "too large|Ответ сервера больше 32 МБ и не принят");
            // Given up on, not read to its end.
            EXPECT_LT(flood.BytesSent(), 40 * MiB);
        } else {
            // Just the kind of failure is compared, because the text after the bar depends on how
            // the parser words its complaint.
            EXPECT_EQ(failure.substr(0, 5), "soap|") << failure;
        }
    }
}

TEST(SoapTransportLimits, TrickleEndsAtTheWholeCallTimeout)
{
    ASSERT_TRUE(CurlReady);
    // Never stalls long enough for the stall time-out, and never ends.
    TFakeFloodServer trickle(TFakeFloodServer::TMode::Trickle, 0, 200);
    TSoapClient client;
    client.URL = trickle.BaseUrl() + QStringLiteral("/soap/IKELM_SERV");
    client.Options.ConnectTimeoutSec = 1;
    client.Options.TransferTimeoutSec = 2;
    const auto start = std::chrono::steady_clock::now();
    // The time-out comes as ESOAPHTTPException with 12002 in the place of a status code.
    EXPECT_EQ(Failure(client), "http|12002|The operation timed out");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 2.5 s lies above the transfer time-out of 2 s alone and below the sum 1 + 2 = 3 s, so the
    // connect time has to be part of the whole-call limit.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2500));
    EXPECT_LT(elapsed, std::chrono::seconds(6));
}

namespace {

// Matches curl's debug callback: the data has no terminating zero, so the size must be used, and
// the return value must be 0. Headers and bodies come with other types and are skipped; curl's own
// messages about connecting are text.
int CollectDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    if (type == CURLINFO_TEXT)
        static_cast<std::string*>(user)->append(data, size);
    return 0;
}

} // namespace

TEST(CurlSettings, ProxyWithoutPortIsReachedOnPort80)
{
    ASSERT_TRUE(CurlReady);
    // 0 stands for a port left unset. curl's own default for a proxy is 1080, so port 80 can
    // appear only if the settings supply it.
    for (const int port : {0, 3128}) {
        SCOPED_TRACE(port);
        CURL* h = curl_easy_init();
        ASSERT_NE(h, nullptr);
        TCurlSettings s;
        s.Url = "http://192.0.2.1/soap/IKELM_SERV";
        s.ProxyMode = TCurlProxyMode::Server;
        s.ProxyHost = QStringLiteral("127.0.0.1");
        s.ProxyPort = port;
        s.ConnectTimeoutMs = 1000;
        s.TotalTimeoutSec = 2;
        ApplyCurlSettings(h, s);
        std::string debug;
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, CollectDebug);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, &debug);
        // Asks for no body, so nothing is printed to stdout should something answer on that port.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        // The result is ignored: nothing has to listen on the port, the attempt in the trace is
        // enough.
        curl_easy_perform(h);
        // Cleaning up can still produce debug text, so the string has to outlive the handle.
        curl_easy_cleanup(h);
        const std::string expected = "127.0.0.1:" + std::to_string(port == 0 ? 80 : port);
        EXPECT_NE(debug.find(expected), std::string::npos) << debug;
    }
}
