// The ID-card reader's reply limit: a signature is small, a flood is refused as it arrives.
#include "clientlib/signing/uIdCardPostRequestManager.h"
#include "clientlib/soap/SoapErrors.h"
#include "tests/fakes/FakeFloodServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

// The limit must hold whether the size is announced up front or emerges chunk by chunk. The last
// two cases pin the boundary: 1048576 bytes pass, one more is refused.
TEST(IdCardPostRequestManager, ReplyAbove1MiBIsRefused)
{
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    constexpr qint64 MiB = 1024 * 1024;
    const struct {
        const char* Name;
        TFakeFloodServer::TMode Mode;
        qint64 Length;
        bool Refused;
    } cases[] = {
        {"announced 50 MiB", TFakeFloodServer::TMode::Announced, 50 * MiB, true},
        {"chunked 50 MiB", TFakeFloodServer::TMode::Chunked, 50 * MiB, true},
        {"chunked, one byte too many", TFakeFloodServer::TMode::Chunked, MiB + 1, true},
        {"exactly 1 MiB", TFakeFloodServer::TMode::Chunked, MiB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeFloodServer flood(c.Mode, c.Length);
        TIdCardPostRequestManager manager(flood.BaseUrl() + QStringLiteral("/sign_kta_cms"), {5, 30});
        // The old text shows whether a refusal empties the response instead of leaving a stale
        // one.
        QString response = QStringLiteral("left over");
        if (c.Refused) {
            try {
                manager.SendRequestAndReceiveResponse(QStringLiteral("data:AAEC"), response);
                ADD_FAILURE() << "accepted";
            } catch (const EAnswerTooLarge& e) {
                EXPECT_EQ(e.Message(), "Ответ сервера больше 1 МБ и не принят");
            }
            EXPECT_EQ(response, QString());
            // The server may push some data into network buffers before it notices the abort, so
            // the bound is loose. Staying under 10 of 50 MiB still proves that the transfer was
            // cut short.
            EXPECT_LT(flood.BytesSent(), 10 * MiB);
        } else {
            manager.SendRequestAndReceiveResponse(QStringLiteral("data:AAEC"), response);
            EXPECT_EQ(response.size(), MiB);
        }
    }
}
