/*
 * Runs real worker threads through TServiceWorker and checks what reaches their callbacks. A
 * worker takes its input on the calling thread, runs its body on another thread and queues a
 * report that the event loop of the user-interface thread delivers. The tests therefore have to
 * pump events to see an answer, and deliberately avoid pumping when they need a report to stay
 * queued. Gates, a blocking transport and a silent port hold a body at a known point while the
 * test abandons it, deletes its owner or shuts all workers down. Bodies and callbacks capture
 * locals by reference, so each worker must have ended before those locals go.
 */
#include "clientlib/soap/ServiceWorker.h"
#include "clientlib/soap/SoapErrors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

using TTextWorker = TServiceWorker<QString, QString>;

// Polls the condition while pumping the event loop, so it must run on the thread that is to
// receive the reports. The condition is checked first: if it already holds, no event is processed
// at all. On a timeout it returns false and leaves it to the caller to fail the test.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the short sleep keeps the loop
        // from spinning.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The condition never holds, so the wait runs its full time and its false result means nothing.
// Tests use it to give an unwanted callback the chance to arrive before they assert that none did.
void ProcessEventsFor(int ms)
{
    WaitUntil([] { return false; }, ms);
}

bool OnUiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// A door the test opens to let a blocked body go on; it opens by itself after a while, so that a
// failing test cannot leave a worker stuck for the rest of the run.
class TGate {
public:
    void Open()
    {
        // The flag changes under the mutex, so a waiter cannot check it, miss the notification and
        // then go to sleep. It is never cleared: a Wait that comes after Open returns immediately.
        std::lock_guard lock(FMutex);
        FOpen = true;
        FChanged.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(FMutex);
        // The predicate covers both spurious wake-ups and a gate opened earlier. The result is
        // dropped, so a body cannot tell an opened gate from one that ran out of its 10 seconds.
        FChanged.wait_for(lock, 10s, [this] { return FOpen; });
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FOpen = false;
};

// What the callbacks saw, on the user-interface thread only.
struct TRecord {
    // Plain fields suffice because the callbacks and the assertions run on the same thread.
    int Answers = 0;
    int Errors = 0;
    QString Answer;
    QString Message;
    // A starting value that no test expects, so an error callback that never ran cannot pass for
    // one that reported code 0.
    int Code = 12345;
    // Once false it stays false. It also stays true when no callback ran, so it proves something
    // only next to a check of the counts.
    bool AllOnUiThread = true;

    // The callback holds a pointer to this record, so the record must neither move nor die while a
    // report can still be delivered.
    TTextWorker::TSendData SendData()
    {
        return [this](const QString& answer) {
            ++Answers;
            Answer = answer;
            AllOnUiThread = AllOnUiThread && OnUiThread();
        };
    }
    TTextWorker::TSendError SendError()
    {
        return [this](const QString& message, int code) {
            ++Errors;
            Message = message;
            Code = code;
            AllOnUiThread = AllOnUiThread && OnUiThread();
        };
    }
    int Calls() const { return Answers + Errors; }
};

// A transport that records the request and then waits until its call is aborted.
class TBlockingTransport : public IHttpTransport {
public:
    // Never returns a result: it ends with EAbort when the flag is raised, or after 10 seconds if
    // it is not or if abort is null. Tests that wait for less than 10 seconds can thus tell an
    // abort from the deadline.
    THttpResult Post(const QString& url, const QByteArray&, const QByteArray&, const THttpOptions& options,
                     const std::atomic_bool* abort) override
    {
        {
            std::lock_guard lock(FMutex);
            FUrl = url;
            FProxy = options.Proxy;
        }
        // Raised only after the address and proxy are stored, so a test that has seen it reads the
        // values of this request. It is never lowered again; a test that needs to notice a second
        // request uses a second transport.
        FEntered = true;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!(abort && abort->load()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        throw EAbort();
    }
    QString Url()
    {
        std::lock_guard lock(FMutex);
        return FUrl;
    }
    TProxySettings Proxy()
    {
        std::lock_guard lock(FMutex);
        return FProxy;
    }
    std::atomic_bool FEntered{false};

private:
    std::mutex FMutex;
    QString FUrl;
    TProxySettings FProxy;
};

// A port on the loopback that takes connections into its backlog and never answers them.
class TSilentPort {
public:
    TSilentPort()
    {
        // Nobody calls accept: the system completes the handshake for connections in the backlog
        // by itself, so a client connects, sends its request and then waits for a response.
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free one, which keeps parallel runs from colliding;
        // getsockname then reads back the number chosen.
        address.sin_port = 0;
        socklen_t length = sizeof address;
        // The order matters and each step runs only if the one before succeeded: the address is
        // bound, then listened on, and only a bound socket has a port to read back.
        if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FSocket, 16) != 0 || ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback port");
        FPort = ntohs(address.sin_port);
    }
    ~TSilentPort() { ::close(FSocket); }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }

private:
    int FSocket = -1;
    int FPort = 0;
};

// Serves only to get a transfer going. Its content is not checked, which is why the tests of the
// update address send it as well.
TSoapCall PathLoaderCall()
{
    TSoapCall call;
    call.Namespace = QStringLiteral("urn:PathLoaderIntf-IPathLoaderSrv");
    call.Operation = QStringLiteral("GetDllPathAndMenu");
    call.SoapAction = QStringLiteral("urn:PathLoaderIntf-IPathLoaderSrv#GetDllPathAndMenu");
    call.Params = {{QStringLiteral("SoftwareID"), TSoapValue::String(QStringLiteral("KST"))}};
    return call;
}

class ServiceWorkerTest : public testing::Test {
protected:
    void TearDown() override
    {
        FGate.Open();
        // Some tests end with a transfer still blocked, and this is what stops it. The join must
        // come before the fixture's members are destroyed, since the transport factory from
        // Options reaches them through this.
        AbortAndJoinAllWorkers();
        ProcessEventsFor(20);
    }

    // Waits until every worker has ended and its queued report has been handled.
    void WaitForWorkers() { ASSERT_TRUE(WaitUntil([] { return ServiceWorkerCount() == 0; })); }

    TServiceWorkerOptions Options(THttpStatusVariant variant = THttpStatusVariant::PathLoader,
                                  QObject* context = nullptr)
    {
        TServiceWorkerOptions options;
        options.Variant = variant;
        options.Context = context;
        // Hands out the same object each time, so the test can look at the request that the
        // worker's client made. Workers started with these options in one test share its record
        // and its FEntered flag.
        options.Transport = [this] { return FTransport; };
        return options;
    }

    TGate FGate;
    std::shared_ptr<TBlockingTransport> FTransport = std::make_shared<TBlockingTransport>();
};

TEST_F(ServiceWorkerTest, InputsOnTheUiThreadAnswerBackOnIt)
{
    QObject window;
    TRecord record;
    // Both thread flags start with the value that fails the test, so a function that never ran is
    // noticed. Only bodyOnUi is atomic, because it is written from the worker's thread.
    bool getDataOnUi = false;
    std::atomic_bool bodyOnUi{true};
    int getDataCalls = 0;

    auto handle = TTextWorker::Start(
        Options(THttpStatusVariant::Update, &window),
        [&] {
            ++getDataCalls;
            getDataOnUi = OnUiThread();
            return QStringLiteral("1.83.0.0");
        },
        [&](const QString& version, TServiceWorkerContext&) -> std::optional<QString> {
            bodyOnUi = OnUiThread();
            return QStringLiteral("current: ") + version;
        },
        record.SendData(), record.SendError());

    // The inputs were taken before Start returned; the answer comes only through the event loop.
    EXPECT_EQ(getDataCalls, 1);
    EXPECT_TRUE(getDataOnUi);
    ASSERT_TRUE(WaitUntil([&] { return record.Calls() > 0; }));
    WaitForWorkers();
    EXPECT_FALSE(bodyOnUi);
    EXPECT_EQ(record.Answers, 1);
    EXPECT_EQ(record.Errors, 0);
    EXPECT_EQ(record.Answer, QStringLiteral("current: 1.83.0.0"));
    EXPECT_TRUE(record.AllOnUiThread);
    EXPECT_FALSE(handle.Running());
}

// Each row throws from the body and gives the message and code expected in the error callback.
// Only ESOAPHTTPException goes through the status texts of the variant; the other failures keep
// their own message. The code is the exception's own for an HTTP failure, -1 for a refusal, 0 for
// a fault, and otherwise the one last set in the context, or 0 if none was.
TEST_F(ServiceWorkerTest, FailuresAreMapped)
{
    const struct {
        const char* Name;
        THttpStatusVariant Variant;
        std::function<void(TServiceWorkerContext&)> Fail;
        QString Message;
        int Code;
    } cases[] = {
        {"502 path loader", THttpStatusVariant::PathLoader,
         [](TServiceWorkerContext&) { throw ESOAPHTTPException(QStringLiteral("Bad Gateway"), 502); },
         QStringLiteral("Плохой шлюз"), 502},
        {"502 update", THttpStatusVariant::Update,
         [](TServiceWorkerContext&) { throw ESOAPHTTPException(QStringLiteral("Bad Gateway"), 502); },
         QStringLiteral("Некорректный шлюз"), 502},
        {"no connection, login", THttpStatusVariant::Login,
         [](TServiceWorkerContext&) {
             throw ESOAPHTTPException(QStringLiteral("A connection with the server could not be established"), 12029);
         },
         QStringLiteral("Невозможно установить соединение с сервером"), 12029},
        {"refusal after a status", THttpStatusVariant::NoticeBoard,
         [](TServiceWorkerContext& c) {
             // Set first to show that the refusal wins: the report carries -1 and the refusal's
             // text, not 404 and "Ресурс не найден".
             c.SetErrorCode(404);
             c.Refuse(QStringLiteral("Нет объявлений для программы KST"));
         },
         QStringLiteral("Нет объявлений для программы KST"), -1},
        {"fault keeps code 0", THttpStatusVariant::Login,
         [](TServiceWorkerContext&) { throw ERemotableException(QStringLiteral("Неверный пароль")); },
         QStringLiteral("Неверный пароль"), 0},
        {"other failure keeps the code last set", THttpStatusVariant::PathLoader,
         [](TServiceWorkerContext& c) {
             // The code 503 reaches the callback, but the message is not turned into "Сервис
             // недоступен", because the exception is not an HTTP one.
             c.SetErrorCode(503);
             throw ESoapError(QStringLiteral("Malformed answer"));
         },
         QStringLiteral("Malformed answer"), 503},
        {"standard exception", THttpStatusVariant::Update,
         [](TServiceWorkerContext&) { throw std::runtime_error("disk full"); }, QStringLiteral("disk full"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecord record;
        // The body refers to the row and to the record of this iteration, so WaitForWorkers below
        // has to finish before the loop moves on.
        TTextWorker::Start(
            Options(c.Variant), nullptr,
            [&](const QString&, TServiceWorkerContext& context) -> std::optional<QString> {
                c.Fail(context);
                return QStringLiteral("unreachable");
            },
            record.SendData(), record.SendError());
        WaitForWorkers();
        EXPECT_EQ(record.Answers, 0);
        EXPECT_EQ(record.Errors, 1);
        EXPECT_EQ(record.Message, c.Message);
        EXPECT_EQ(record.Code, c.Code);
        EXPECT_TRUE(record.AllOnUiThread);
    }
}

// Both ways to end without a report: EAbort thrown by the body, and an empty optional returned
// from it. Neither may reach the answer callback or the error callback.
TEST_F(ServiceWorkerTest, NothingReportedForAnAbortOrNoAnswer)
{
    for (bool abort : {true, false}) {
        SCOPED_TRACE(abort);
        TRecord record;
        TTextWorker::Start(
            Options(), nullptr,
            [&](const QString&, TServiceWorkerContext&) -> std::optional<QString> {
                if (abort)
                    throw EAbort();
                return std::nullopt;  // every address blank: nothing was called
            },
            record.SendData(), record.SendError());
        WaitForWorkers();
        ProcessEventsFor(20);
        EXPECT_EQ(record.Calls(), 0);
    }
}

TEST_F(ServiceWorkerTest, FailingGetDataIsReportedAndSkipsTheCall)
{
    TRecord record;
    std::atomic_bool bodyRan{false};
    TTextWorker::Start(
        Options(THttpStatusVariant::Login),
        []() -> QString { throw Exception(QStringLiteral("Контейнер не выбран")); },
        [&](const QString&, TServiceWorkerContext&) -> std::optional<QString> {
            bodyRan = true;
            return QString();
        },
        record.SendData(), record.SendError());
    WaitForWorkers();
    EXPECT_FALSE(bodyRan);
    EXPECT_EQ(record.Errors, 1);
    EXPECT_EQ(record.Message, QStringLiteral("Контейнер не выбран"));
    EXPECT_EQ(record.Code, 0);
}

TEST_F(ServiceWorkerTest, EmptyCallbacksAreNotCalled)
{
    // Starts with a text the body cannot receive, which shows that the body really ran and got an
    // empty input when there is no function to supply one.
    QString seenInput = QStringLiteral("unset");
    TTextWorker::Start(Options(), nullptr,
                       [&](const QString& input, TServiceWorkerContext&) -> std::optional<QString> {
                           seenInput = input;
                           return QStringLiteral("answer");
                       },
                       nullptr, nullptr);
    // The failing counterpart: an error with no callback to take it. Nothing is compared for it;
    // the worker just has to end so that the count returns to 0.
    TTextWorker::Start(Options(), nullptr,
                       [](const QString&, TServiceWorkerContext&) -> std::optional<QString> {
                           throw ESOAPHTTPException(QStringLiteral("Not Found"), 404);
                       },
                       nullptr, nullptr);
    WaitForWorkers();
    EXPECT_EQ(seenInput, QString());
}

TEST_F(ServiceWorkerTest, BodyPointsItsOwnClient)
{
    TTextWorker::Start(
        Options(), [] { return QStringLiteral("  http://10.1.2.3/scripts/PathLoaderSrv.dll \t"); },
        [](const QString& address, TServiceWorkerContext& c) -> std::optional<QString> {
            c.PointClient(address, QStringLiteral("/soap/IPathLoaderSrv"),
                          {QStringLiteral("proxy.local:3128"), QStringLiteral("ivanov"), QStringLiteral("secret")},
                          true);
            c.Client().Invoke(PathLoaderCall());
            return QString();
        },
        nullptr, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return FTransport->FEntered.load(); }));
    EXPECT_EQ(FTransport->Url(), QStringLiteral("http://10.1.2.3/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv"));
    EXPECT_EQ(FTransport->Proxy(),
              (TProxySettings{QStringLiteral("proxy.local:3128"), QStringLiteral("ivanov"), QStringLiteral("secret")}));

    // The update worker does not trim its address.
    auto second = std::make_shared<TBlockingTransport>();
    TServiceWorkerOptions options = Options(THttpStatusVariant::Update);
    options.Transport = [second] { return second; };
    TTextWorker::Start(
        options, [] { return QStringLiteral("http://upd.local "); },
        [](const QString& address, TServiceWorkerContext& c) -> std::optional<QString> {
            c.PointClient(address, QStringLiteral("/soap/IUpdateSrv"), {}, false);
            c.Client().Invoke(PathLoaderCall());
            return QString();
        },
        nullptr, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return second->FEntered.load(); }));
    EXPECT_EQ(second->Url(), QStringLiteral("http://upd.local /soap/IUpdateSrv"));
}

// The owner abandons the worker while its call runs: whatever the worker ends with afterwards
// reaches no callback, and a new worker started then is heard normally.
TEST_F(ServiceWorkerTest, AbandonedWorkerIsNeverHeardFrom)
{
    for (bool succeed : {true, false}) {
        SCOPED_TRACE(succeed);
        TGate gate;
        TRecord abandoned;
        std::atomic_bool sawAbort{false};
        auto handle = TTextWorker::Start(
            Options(), nullptr,
            [&](const QString&, TServiceWorkerContext& c) -> std::optional<QString> {
                gate.Wait();
                // Read only after the gate opens, and the gate opens after Abandon, so the request
                // to abort must be visible here. The body ignores it and ends normally or with a
                // failure, to show that neither outcome gets through.
                sawAbort = c.AbortRequested();
                if (!succeed)
                    throw ESOAPHTTPException(QStringLiteral("Service Unavailable"), 503);
                return QStringLiteral("late answer");
            },
            abandoned.SendData(), abandoned.SendError());
        ProcessEventsFor(20);
        EXPECT_TRUE(handle.Running());
        handle.Abandon();
        EXPECT_TRUE(handle.Abandoned());

        TRecord current;
        TTextWorker::Start(
            Options(), nullptr,
            [](const QString&, TServiceWorkerContext&) -> std::optional<QString> { return QStringLiteral("fresh"); },
            current.SendData(), current.SendError());

        // Opened only after the new worker has started, so the abandoned one ends while a newer
        // one exists and their reports could be confused.
        gate.Open();
        WaitForWorkers();
        ProcessEventsFor(20);
        EXPECT_TRUE(sawAbort);
        EXPECT_EQ(abandoned.Calls(), 0);
        EXPECT_EQ(current.Answers, 1);
        EXPECT_EQ(current.Answer, QStringLiteral("fresh"));
        handle.Abandon();  // after the end: harmless
    }
    // A handle that was never tied to a worker must accept the call too.
    TServiceWorkerHandle().Abandon();
}

TEST_F(ServiceWorkerTest, AbandonWhileTheAnswerIsQueued)
{
    TRecord record;
    auto handle = TTextWorker::Start(
        Options(), nullptr,
        [](const QString&, TServiceWorkerContext&) -> std::optional<QString> { return QStringLiteral("answer"); },
        record.SendData(), record.SendError());
    // The body has ended and its report waits in the queue; the check happens right before the call.
    // Waits without the event loop, which would deliver the report.
    for (int i = 0; i < 1000 && handle.Running(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(handle.Running());
    handle.Abandon();
    // Only now does the event loop run and take up the queued report, which has to be dropped
    // because the handle was abandoned in the meantime.
    WaitForWorkers();
    EXPECT_EQ(record.Calls(), 0);
}

TEST_F(ServiceWorkerTest, OwnerDestroyedBeforeTheAnswer)
{
    for (bool succeed : {true, false}) {
        SCOPED_TRACE(succeed);
        TGate gate;
        auto* window = new QObject;
        // The name has 22 characters, so any callback that ran would raise calls above 0; it would
        // also read the deleted window.
        window->setObjectName(QStringLiteral("fmPathLoaderConnection"));
        int calls = 0;
        TTextWorker::Start(
            Options(THttpStatusVariant::PathLoader, window), nullptr,
            [&](const QString&, TServiceWorkerContext&) -> std::optional<QString> {
                gate.Wait();
                if (!succeed)
                    throw ESOAPHTTPException(QStringLiteral("Not Found"), 404);
                return QStringLiteral("answer");
            },
            [&](const QString&) { calls += window->objectName().size(); },
            [&](const QString&, int) { calls += window->objectName().size(); });
        // Deleted while the gate still holds the body, so the report is certain to be made after
        // its context is gone. The handle from Start is not kept: the death of the context alone
        // must silence the worker.
        delete window;
        gate.Open();
        WaitForWorkers();
        ProcessEventsFor(20);
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(ServiceWorkerTest, AbandonAbortsTheClientsTransfer)
{
    TRecord record;
    auto handle = TTextWorker::Start(
        Options(), nullptr,
        [](const QString&, TServiceWorkerContext& c) -> std::optional<QString> {
            c.Client().Invoke(PathLoaderCall());
            return QStringLiteral("answer");
        },
        record.SendData(), record.SendError());
    ASSERT_TRUE(WaitUntil([&] { return FTransport->FEntered.load(); }));
    handle.Abandon();
    // The limit of 2 seconds is well below the transport's own 10, so only the abort flag passed
    // to Post can have ended the call in time.
    ASSERT_TRUE(WaitUntil([&] { return !handle.Running(); }, 2000));
    WaitForWorkers();
    EXPECT_EQ(record.Calls(), 0);
}

// A real transfer to a port that never answers: curl waits for the response until told to abort.
TEST_F(ServiceWorkerTest, BlockedTransferEndsSoonAfterTheCancel)
{
    TSilentPort port;
    TRecord record;
    // Built by hand rather than with Options, which would plug in the blocking transport; with
    // none set, the worker makes a real connection.
    TServiceWorkerOptions options;
    options.Variant = THttpStatusVariant::PathLoader;
    auto handle = TTextWorker::Start(
        options, [&] { return port.Url(); },
        [](const QString& address, TServiceWorkerContext& c) -> std::optional<QString> {
            c.PointClient(address, QStringLiteral("/soap/IPathLoaderSrv"), {}, true);
            c.Client().Invoke(PathLoaderCall());
            return QStringLiteral("answer");
        },
        record.SendData(), record.SendError());
    // Gives the transfer time to connect and send. The worker still running afterwards shows that
    // it is held up waiting for the response, not that it failed early.
    ProcessEventsFor(500);
    ASSERT_TRUE(handle.Running());

    QElapsedTimer timer;
    timer.start();
    handle.Abandon();
    // Waits longer than the 2500 ms allowed below, so a slow abort is reported with its measured
    // time instead of as a bare timeout.
    ASSERT_TRUE(WaitUntil([&] { return !handle.Running(); }, 5000));
    EXPECT_LT(timer.elapsed(), 2500);
    WaitForWorkers();
    EXPECT_EQ(record.Calls(), 0);
}

TEST_F(ServiceWorkerTest, AbortAndJoinAllWorkersReturnsPromptly)
{
    TSilentPort port;
    TRecord blocked, finished;
    // Captures nothing, so both workers can run it at once; each gets its own address and context
    // as arguments.
    auto blockedBody = [](const QString& address, TServiceWorkerContext& c) -> std::optional<QString> {
        c.PointClient(address, QStringLiteral("/soap/IUpdateSrv"), {}, false);
        c.Client().Invoke(PathLoaderCall());
        return QStringLiteral("answer");
    };
    TServiceWorkerOptions options;
    options.Variant = THttpStatusVariant::Update;
    auto first = TTextWorker::Start(options, [&] { return port.Url(); }, blockedBody, blocked.SendData(),
                                    blocked.SendError());
    auto second = TTextWorker::Start(options, [&] { return port.Url(); }, blockedBody, blocked.SendData(),
                                     blocked.SendError());
    // One more that has already answered, its report still in the queue.
    auto done = TTextWorker::Start(
        Options(), nullptr,
        [](const QString&, TServiceWorkerContext&) -> std::optional<QString> { return QStringLiteral("answer"); },
        finished.SendData(), finished.SendError());
    for (int i = 0; i < 1000 && done.Running(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(done.Running());
    // A plain sleep on purpose: pumping events here would deliver the report of the finished
    // worker and bring the count below down from 3 to 2.
    std::this_thread::sleep_for(300ms);  // the two transfers are waiting for their answers by now
    ASSERT_TRUE(first.Running());
    ASSERT_TRUE(second.Running());
    // Two are running and one has ended, yet all three count: a worker is counted until its report
    // has been handled, not just until its body returns.
    ASSERT_EQ(ServiceWorkerCount(), 3);

    QElapsedTimer timer;
    timer.start();
    // Has to bring the count to 0 without help from the event loop, and the report already queued
    // must be discarded with the rest, as the events processed afterwards show.
    AbortAndJoinAllWorkers();
    EXPECT_LT(timer.elapsed(), 2500);
    EXPECT_FALSE(first.Running());
    EXPECT_FALSE(second.Running());
    EXPECT_EQ(ServiceWorkerCount(), 0);

    ProcessEventsFor(50);
    EXPECT_EQ(blocked.Calls(), 0);
    EXPECT_EQ(finished.Calls(), 0);
}

} // namespace
