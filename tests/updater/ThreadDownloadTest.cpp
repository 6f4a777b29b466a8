// The download worker against a server of the test's own, the fake exchange's raw servers and
// its proxy.
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeExchange.h"
#include "tests/updater/UpdaterFixtures.h"
#include "updater/unThreadDownload.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xFF);
    return bytes;
}

// Runs one worker and records what reaches the user-interface thread, in order.
struct TRun {
    QList<QPair<int, qint32>> Progress;
    bool Ended = false;
    TThreadDownload::TOutcome Outcome = TThreadDownload::TOutcome::Failed;
    QByteArray Signature;
    QString Error;  // the reason sent before dpFailed
    bool EndedLast = true;  // nothing arrived after the end notification
    QPointer<TThreadDownload> Worker;

    QList<int> Kinds() const
    {
        QList<int> kinds;
        for (const auto& p : Progress)
            kinds << p.first;
        return kinds;
    }
};

class ThreadDownload : public testing::Test {
protected:
    QTemporaryDir Dir;
    TInstallerServer Server;
    QObject Receiver;

    QString Target() const { return Dir.path() + QStringLiteral("/sub/Kestrona-setup"); }

    std::unique_ptr<TRun> Start(const QString& url, std::function<void(TThreadDownload&)> setup = nullptr)
    {
        auto run = std::make_unique<TRun>();
        auto* worker = new TThreadDownload;
        run->Worker = worker;
        worker->SetURL(url);
        worker->SetFileName(Target());
        if (setup)
            setup(*worker);
        TRun* r = run.get();
        QObject::connect(worker, &TThreadDownload::DownloadProgress, &Receiver, [r](int kind, qint32 value) {
            if (r->Ended)
                r->EndedLast = false;
            r->Progress.append({kind, value});
        });
        QObject::connect(worker, &TThreadDownload::DownloadError, &Receiver,
                         [r](const QString& reason) { r->Error = reason; });
        QObject::connect(worker, &TThreadDownload::DownloadEnded, &Receiver,
                         [r](TThreadDownload::TOutcome outcome, const QByteArray& signature) {
                             r->Ended = true;
                             r->Outcome = outcome;
                             r->Signature = signature;
                         });
        worker->SetFreeOnTerminate(true);
        worker->start();
        return run;
    }

    void TearDown() override { TThreadDownload::StopAndWaitAll(); }
};

} // namespace

TEST_F(ThreadDownload, WritesTheBodyReportsProgressAndFetchesTheSignature)
{
    const QByteArray body = Pattern(300000);
    Server.SetInstaller(body);
    Server.SetSignature("signature bytes");
    auto run = Start(Server.Url("/dl/Kestrona-setup"));
    ASSERT_TRUE(WaitUntil([&] { return run->Ended; }, 10000));

    EXPECT_EQ(run->Outcome, TThreadDownload::TOutcome::Completed);
    EXPECT_EQ(run->Signature, "signature bytes");
    EXPECT_EQ(ReadAll(Target()), body);
    EXPECT_TRUE(QFileInfo(Target()).isExecutable());
    ASSERT_GE(run->Progress.size(), 3);
    EXPECT_EQ(run->Progress.first(), qMakePair(int(dpBegin), qint32(300000)));
    qint32 last = 0;
    for (qsizetype i = 1; i < run->Progress.size(); ++i) {
        EXPECT_EQ(run->Progress[i].first, dpWork);
        EXPECT_GT(run->Progress[i].second, last);
        last = run->Progress[i].second;
    }
    EXPECT_EQ(last, 300000);
    EXPECT_TRUE(run->EndedLast);
    EXPECT_EQ(Server.Paths(), QStringList({"/dl/Kestrona-setup", "/dl/Kestrona-setup.p7s"}));
    // It frees itself once it has ended.
    EXPECT_TRUE(WaitUntil([&] { return run->Worker.isNull(); }));
}

TEST_F(ThreadDownload, NoContentLengthGivesZeroAndRedirectsAreFollowed)
{
    const QByteArray body = Pattern(70000);
    Server.SetInstaller(body);
    Server.SetSignature("sig");
    Server.SetChunked(true);
    auto run = Start(Server.Url("/moved/Kestrona-setup"));
    ASSERT_TRUE(WaitUntil([&] { return run->Ended; }, 10000));
    EXPECT_EQ(run->Outcome, TThreadDownload::TOutcome::Completed);
    ASSERT_FALSE(run->Progress.isEmpty());
    EXPECT_EQ(run->Progress.first(), qMakePair(int(dpBegin), qint32(0)));
    EXPECT_EQ(run->Progress.last(), qMakePair(int(dpWork), qint32(70000)));
    EXPECT_EQ(ReadAll(Target()), body);
    EXPECT_EQ(run->Signature, "sig");
    EXPECT_EQ(Server.Paths(), QStringList({"/moved/Kestrona-setup", "/dl/Kestrona-setup", "/moved/Kestrona-setup.p7s",
                                           "/dl/Kestrona-setup.p7s"}));
}

TEST_F(ThreadDownload, ServerWithoutSignatureCompletesUnsigned)
{
    Server.SetInstaller(Pattern(1000));
    auto run = Start(Server.Url("/dl/Kestrona-setup"));
    ASSERT_TRUE(WaitUntil([&] { return run->Ended; }, 10000));
    EXPECT_EQ(run->Outcome, TThreadDownload::TOutcome::Completed);
    EXPECT_EQ(run->Signature, QByteArray());
}

TEST_F(ThreadDownload, FailuresSendOneFailureBeforeTheEnd)
{
    Server.SetInstaller(Pattern(1000));
    TRawTcpServer stall(TRawTcpServer::TMode::Stall);
    TRawTcpServer reset(TRawTcpServer::TMode::ResetAfterRequest);
    struct TCase {
        const char* Name;
        QString Url;
        int ReadMs;
    };
    const TCase cases[] = {
        {"404", Server.Url("/nothing-here"), 15000},
        {"closed port", QStringLiteral("http://127.0.0.1:%1/dl/Kestrona-setup").arg(FakeClosedPort()), 15000},
        {"connection reset", reset.BaseUrl() + "/dl/Kestrona-setup", 15000},
        // No TLS: an https address fails like any other failed GET.
        {"https", QStringLiteral("https://127.0.0.1:%1/dl/Kestrona-setup").arg(Server.Port()), 15000},
        // A read stall longer than the read time-out (shortened here).
        {"stall", stall.BaseUrl() + "/dl/Kestrona-setup", 1000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QElapsedTimer timer;
        timer.start();
        auto run = Start(c.Url, [&](TThreadDownload& w) { w.SetTimeouts({10000, c.ReadMs}); });
        ASSERT_TRUE(WaitUntil([&] { return run->Ended; }, 10000));
        EXPECT_EQ(run->Outcome, TThreadDownload::TOutcome::Failed);
        EXPECT_EQ(run->Kinds().count(dpFailed), 1);
        ASSERT_FALSE(run->Progress.isEmpty());
        EXPECT_EQ(run->Progress.last(), qMakePair(int(dpFailed), qint32(0)));
        EXPECT_TRUE(run->EndedLast);
        EXPECT_LT(timer.elapsed(), 6000);
        EXPECT_FALSE(run->Error.isEmpty());
        // An error page is not kept as the installer, and no empty file stays behind.
        EXPECT_FALSE(QFileInfo::exists(Target()));
    }
}

TEST_F(ThreadDownload, StopEndsAStalledTransferQuicklyAndSilently)
{
    // One stalled before any answer, one in the middle of the body.
    TRawTcpServer stall(TRawTcpServer::TMode::Stall);
    Server.SetInstaller(Pattern(200000));
    Server.StallOnceAfter(50000);
    for (const QString& url : {stall.BaseUrl() + "/dl/Kestrona-setup", Server.Url("/dl/Kestrona-setup")}) {
        SCOPED_TRACE(url.toStdString());
        auto run = Start(url);
        if (url.startsWith(stall.BaseUrl()))
            ASSERT_TRUE(stall.WaitForRequests(1));
        else
            ASSERT_TRUE(WaitUntil([&] { return !run->Progress.isEmpty() && run->Progress.last().second >= 50000; }));
        QElapsedTimer timer;
        timer.start();
        run->Worker->RequestStop();
        ASSERT_TRUE(WaitUntil([&] { return run->Ended; }, 5000));
        EXPECT_LT(timer.elapsed(), 2000);
        EXPECT_EQ(run->Outcome, TThreadDownload::TOutcome::Aborted);
        EXPECT_EQ(run->Kinds().count(dpFailed), 0);
    }
    // The partly written file stays.
    EXPECT_EQ(ReadAll(Target()).size(), 50000);
}

TEST_F(ThreadDownload, ProxyWithBasicAuthentication)
{
    const QByteArray body = Pattern(40000);
    Server.SetInstaller(body);
    Server.SetSignature("sig");
    TFakeProxy proxy;
    proxy.RequireBasicAuth(QStringLiteral("ivanov"), QStringLiteral("pa ss:wörd"));
    const auto viaProxy = [&](const QString& password) {
        return [&proxy, password](TThreadDownload& w) {
            w.SetProxyServer(QStringLiteral("127.0.0.1"));
            w.SetProxyPort(proxy.Port());
            w.SetProxyUser(QStringLiteral("ivanov"));
            w.SetProxyPass(password);
        };
    };

    auto run = Start(Server.Url("/dl/Kestrona-setup"), viaProxy(QStringLiteral("pa ss:wörd")));
    ASSERT_TRUE(WaitUntil([&] { return run->Ended; }, 10000));
    EXPECT_EQ(run->Outcome, TThreadDownload::TOutcome::Completed);
    EXPECT_EQ(ReadAll(Target()), body);
    const QList<TFakeProxy::TSeen> seen = proxy.Seen();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].Method, "GET");
    EXPECT_EQ(seen[0].Target, QStringLiteral("http://127.0.0.1:%1/dl/Kestrona-setup").arg(Server.Port()).toUtf8());
    EXPECT_EQ(seen[0].ProxyAuthorization, "Basic aXZhbm92OnBhIHNzOnfDtnJk");
    EXPECT_EQ(seen[1].Target, QStringLiteral("http://127.0.0.1:%1/dl/Kestrona-setup.p7s").arg(Server.Port()).toUtf8());

    // A wrong password: the proxy's 407 is a failed download.
    auto refused = Start(Server.Url("/dl/Kestrona-setup"), viaProxy(QStringLiteral("wrong")));
    ASSERT_TRUE(WaitUntil([&] { return refused->Ended; }, 10000));
    EXPECT_EQ(refused->Outcome, TThreadDownload::TOutcome::Failed);
    EXPECT_EQ(refused->Kinds().count(dpFailed), 1);
}

TEST_F(ThreadDownload, EmptyProxyHostIsDirectWhateverTheEnvironmentSays)
{
    Server.SetInstaller(Pattern(1000));
    const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(FakeClosedPort());
    qputenv("http_proxy", dead.toUtf8());
    qputenv("HTTP_PROXY", dead.toUtf8());
    qputenv("all_proxy", dead.toUtf8());
    auto run = Start(Server.Url("/dl/Kestrona-setup"));
    const bool ended = WaitUntil([&] { return run->Ended; }, 10000);
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    qunsetenv("all_proxy");
    ASSERT_TRUE(ended);
    EXPECT_EQ(run->Outcome, TThreadDownload::TOutcome::Completed);
}

TEST_F(ThreadDownload, TargetThatCannotBeCreatedEndsWithoutFailureMessage)
{
    Server.SetInstaller(Pattern(1000));
    // A file where the target's folder should be.
    ASSERT_TRUE(WriteAll(Dir.path() + QStringLiteral("/sub"), "not a folder"));
    auto run = Start(Server.Url("/dl/Kestrona-setup"));
    ASSERT_TRUE(WaitUntil([&] { return run->Ended; }, 10000));
    EXPECT_EQ(run->Outcome, TThreadDownload::TOutcome::NoTarget);
    EXPECT_TRUE(run->Progress.isEmpty());
    EXPECT_TRUE(Server.Paths().isEmpty());
}

TEST_F(ThreadDownload, HttpsWithCheckedCertificateAndNeverDownToHttp)
{
    TInstallerServer tls(true);
    const QByteArray body = Pattern(50000);
    tls.SetInstaller(body);
    tls.SetSignature("sig");
    Server.SetInstaller(body);
    tls.SetHttpTarget(Server.Port());
    const QString ca = Dir.path() + QStringLiteral("/ca.pem");
    ASSERT_TRUE(WriteAll(ca, tls.CertificatePem()));
    const auto trusting = [&ca](TThreadDownload& w) { w.SetCaFile(ca); };

    // Trusted, and redirected within https.
    auto run = Start(tls.Url("/moved/Kestrona-setup"), trusting);
    ASSERT_TRUE(WaitUntil([&] { return run->Ended; }, 10000));
    EXPECT_EQ(run->Outcome, TThreadDownload::TOutcome::Completed);
    EXPECT_EQ(ReadAll(Target()), body);
    EXPECT_EQ(run->Signature, "sig");

    const struct {
        const char* Name;
        QString Url;
        std::function<void(TThreadDownload&)> Setup;
        QString Reason;  // curl's code in the log line
    } refused[] = {
        {"certificate not trusted", tls.Url("/dl/Kestrona-setup"), nullptr, QStringLiteral("(curl 60)")},
        {"redirect down to http", tls.Url("/to-http/Kestrona-setup"), trusting, QStringLiteral("(curl 1)")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Name);
        auto failed = Start(c.Url, c.Setup);
        ASSERT_TRUE(WaitUntil([&] { return failed->Ended; }, 10000));
        EXPECT_EQ(failed->Outcome, TThreadDownload::TOutcome::Failed);
        EXPECT_EQ(failed->Kinds().count(dpFailed), 1);
        EXPECT_TRUE(failed->Error.contains(c.Reason)) << failed->Error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Target()));
    }
    // The plain server was never asked.
    EXPECT_TRUE(Server.Paths().isEmpty());
}
