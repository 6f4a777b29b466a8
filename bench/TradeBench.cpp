// What the trading layer costs against the floor it stands on, measured the way users pay it.
//
//   kestrona_bench                 the reader of a 1 MiB answer of demand records against a memchr
//                                  scan of the same bytes, then a 20-row demand page through the
//                                  project's client against a bare libcurl POST of the same envelope,
//                                  both to fake-exchange running as its own process, interleaved
//   kestrona_bench --reader-only   the reader part alone
//   kestrona_bench --memory        peak memory of a call with an answer of almost 32 MiB, per byte
//   kestrona_bench --poll N        N full polls of the main window with both demand lists refilled;
//                                  under callgrind only those polls are counted (scripts/bench.sh)
#include "clientlib/soap/SoapClient.h"
#include "platform/Clock.h"
#include "terminal/common/USessions.h"
#include "terminal/demands/UDemandLists.h"
#include "terminal/main/UMain.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/service/UModule.h"
#include "terminal/service/UTradeText.h"
#include "terminal/startup/UClientDataModule.h"
#include "tests/fakes/FakeExchange.h"
#include "tests/fakes/FakeLoginService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QAbstractItemView>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace {

// --- demand records as the exchange sends them -----------------------------------------------

const std::array<QLatin1String, 16> DemandKeys{
    QLatin1String("ID_DEMAND"), QLatin1String("NAME_GOOD"),   QLatin1String("STANDART"),    QLatin1String("SIZE_GOOD"),
    QLatin1String("MARKA"),     QLatin1String("LOT_VALUE"),   QLatin1String("LOT_ED_IZM"),  QLatin1String("PRICE"),
    QLatin1String("ACT%"),      QLatin1String("VALUTA"),      QLatin1String("TIME_DEMAND"), QLatin1String("SELF_DEMAND"),
    QLatin1String("NEW"),       QLatin1String("CROSS_MARK"),  QLatin1String("EDIT"),        QLatin1String("EXPO")};

QList<QStringList> DemandRecords(int count)
{
    QList<QStringList> records;
    for (int i = 0; i < count; ++i)
        records << QStringList{QStringLiteral("ID_DEMAND=%1").arg(100000 + i),
                               QStringLiteral("NAME_GOOD=Пшеница продовольственная 3 класса"),
                               QStringLiteral("STANDART=ГОСТ 9353-2016"),
                               QStringLiteral("SIZE_GOOD=насыпью"),
                               QStringLiteral("MARKA=мягкая"),
                               QStringLiteral("LOT_VALUE=%1,5").arg(10 + i % 90),
                               QStringLiteral("LOT_ED_IZM=т"),
                               QStringLiteral("PRICE=%1.25").arg(400 + i % 500),
                               QStringLiteral("ACT%=20"),
                               QStringLiteral("VALUTA=BYN"),
                               QStringLiteral("TIME_DEMAND=05.03.2024 10:%1:09").arg(i % 60, 2, 10, QLatin1Char('0')),
                               QStringLiteral("SELF_DEMAND=%1").arg(i % 3 == 0),
                               QStringLiteral("NEW=%1").arg(i % 5 == 0),
                               QStringLiteral("CROSS_MARK=0"),
                               QStringLiteral("EDIT=0"),
                               QStringLiteral("EXPO=%1").arg(i % 7 == 0)};
    return records;
}

// An answer of demand records of about 1 MiB in UTF-8.
const QString& OneMebibyte()
{
    static const QString text = [] {
        int count = 1;
        while (FakeTradeText(DemandRecords(count)).toUtf8().size() < (1 << 20))
            count *= 2;
        int low = count / 2, high = count;
        while (high - low > 1) {
            const int mid = (low + high) / 2;
            (FakeTradeText(DemandRecords(mid)).toUtf8().size() < (1 << 20) ? low : high) = mid;
        }
        return FakeTradeText(DemandRecords(high));
    }();
    return text;
}

qint64 TextBytes(const QString& text) { return text.size() * qint64(sizeof(QChar)); }

void BM_Memchr_1MiB(benchmark::State& state)
{
    const QString& text = OneMebibyte();
    const char* data = reinterpret_cast<const char*>(text.constData());
    const size_t size = size_t(TextBytes(text));
    for (auto _ : state) {
        size_t count = 0;
        const char* p = data;
        const char* end = data + size;
        while ((p = static_cast<const char*>(std::memchr(p, 0x7F, size_t(end - p)))) != nullptr) {
            ++count;
            ++p;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * qint64(size));
}

// Only the splitting into records and fields.
void BM_Split_1MiB(benchmark::State& state)
{
    const QString& text = OneMebibyte();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadRecords(text).size());
    state.SetBytesProcessed(state.iterations() * TextBytes(text));
}

// Every value of every record read by its key into a text, one search per key (the lists that
// read a few keys do it this way).
void BM_ByKey_1MiB(benchmark::State& state)
{
    const QString& text = OneMebibyte();
    for (auto _ : state) {
        qsizetype sum = 0;
        for (const TRecord& r : ReadRecords(text))
            for (const QLatin1String key : DemandKeys)
                sum += r.Value(key).size();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * TextBytes(text));
}

// Every value of every record read by its key into a text in one pass over the record's fields,
// as the demand lists read their rows.
void BM_OnePass_1MiB(benchmark::State& state)
{
    const QString& text = OneMebibyte();
    for (auto _ : state) {
        qsizetype sum = 0;
        for (const TRecord& r : ReadRecords(text))
            for (const std::optional<QStringView>& v : r.Values(DemandKeys))
                sum += v ? v->toString().size() : 0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * TextBytes(text));
}

// The same pass, the values left as views into the answer (what reading a number needs).
void BM_OnePassViews_1MiB(benchmark::State& state)
{
    const QString& text = OneMebibyte();
    for (auto _ : state) {
        qsizetype sum = 0;
        for (const TRecord& r : ReadRecords(text))
            for (const std::optional<QStringView>& v : r.Values(DemandKeys))
                sum += v ? v->size() : 0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * TextBytes(text));
}

// The demand grid's rows of the whole answer, with the numbers formatted for the user.
void BM_DemandRows_1MiB(benchmark::State& state)
{
    const QString& text = OneMebibyte();
    for (auto _ : state) {
        int number = 0;
        qsizetype sum = 0;
        for (const TRecord& r : ReadRecords(text))
            sum += DemandRowFromRecord(r, ++number).Cells.size();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * TextBytes(text));
}

BENCHMARK(BM_Memchr_1MiB);
BENCHMARK(BM_Split_1MiB);
BENCHMARK(BM_ByKey_1MiB);
BENCHMARK(BM_OnePass_1MiB);
BENCHMARK(BM_OnePassViews_1MiB);
BENCHMARK(BM_DemandRows_1MiB);

// Keeps the rates for the ratios printed at the end.
class TRateReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Rates;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end())
                Rates[r.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// --- fake-exchange as its own process ---------------------------------------------------------

int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// fake-exchange of this build tree, started on a free port; stopped when this goes.
class TFakeExchangeProcess {
public:
    TFakeExchangeProcess()
    {
        const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/fakes/fake-exchange");
        const int port = FreePort();
        FProcess.start(exe, {QStringLiteral("--port"), QString::number(port)});
        if (!FProcess.waitForStarted(5000) || !FProcess.waitForReadyRead(5000))
            throw std::runtime_error("fake-exchange did not start: " + exe.toStdString());
        FBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    }
    ~TFakeExchangeProcess()
    {
        FProcess.terminate();
        FProcess.waitForFinished(5000);
    }
    const QString& BaseUrl() const { return FBaseUrl; }

private:
    QProcess FProcess;
    QString FBaseUrl;
};

// The curl transport, keeping the last request's envelope for the bare POST.
class TKeepingTransport : public IHttpTransport {
public:
    THttpResult Post(const QString& url, const QByteArray& soapAction, const QByteArray& body,
                     const THttpOptions& options, const std::atomic_bool* abort) override
    {
        LastBody = body;
        return FCurl->Post(url, soapAction, body, options, abort);
    }
    QByteArray LastBody;

private:
    std::shared_ptr<IHttpTransport> FCurl = CreateCurlTransport();
};

void LogInAsDemoMember()
{
    const TFakeLoginUser user = FakeDemoLoginUsers().first();
    SessionKey = user.SessionKey;
    FirmID = user.FirmID;
    Role = user.Role;
    LoginTime = Now();
    CurrentSectionId = 1;
    CurrentSessionId = 15;
}

size_t Collect(char* data, size_t size, size_t n, void* out)
{
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * n));
    return size * n;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One page of 20 sale demands through the client, and the same envelope as a bare POST, in turns.
void CompareCallWithBarePost(int rounds)
{
    TFakeExchangeProcess fake;
    LogInAsDemoMember();
    auto transport = std::make_shared<TKeepingTransport>();
    TTradeServiceClient service(std::make_shared<TSoapClient>(transport),
                                std::make_shared<TTradeServiceSettings>(fake.BaseUrl()));
    const QString request = TDemandList(TDemandSide::Sale).Request(CurrentSectionId, CurrentSessionId, true);

    const auto call = [&] {
        QString response, errMsg;
        int allCount = 0, findCount = 0, errCode = 0;
        if (!service.GetLodarSaleDemands(request, response, allCount, findCount, errMsg, errCode) || findCount != 20)
            throw std::runtime_error("unexpected answer: " + errMsg.toStdString());
    };
    call();  // the envelope for the bare POST, and the connection

    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
    headers = curl_slist_append(headers, "SOAPAction: \"urn:UService-IKELM_SERV#GetLodarSaleDemands\"");
    headers = curl_slist_append(headers, "Expect:");
    const QByteArray url = (fake.BaseUrl() + QLatin1String(IKELM_SERV_Path)).toUtf8();
    const QByteArray envelope = transport->LastBody;
    QByteArray body;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(envelope.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    const auto post = [&] {
        body.clear();
        if (curl_easy_perform(curl) != CURLE_OK)
            throw std::runtime_error("bare POST failed");
    };
    post();

    using Clock = std::chrono::steady_clock;
    std::vector<double> calls, posts;
    const auto timed = [](auto&& f) {
        const auto start = Clock::now();
        f();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    for (int i = 0; i < rounds; ++i) {
        // Turns change who goes first, so neither always finds the other's warm caches.
        if (i % 2 == 0) {
            calls.push_back(timed(call));
            posts.push_back(timed(post));
        } else {
            posts.push_back(timed(post));
            calls.push_back(timed(call));
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    double callSum = 0, postSum = 0;
    for (double v : calls)
        callSum += v;
    for (double v : posts)
        postSum += v;
    std::printf("\n20-row page, %d rounds in turns, envelope %lld bytes, answer %lld bytes\n", rounds,
                static_cast<long long>(envelope.size()), static_cast<long long>(body.size()));
    std::printf("  project's call: median %8.1f us, mean %8.1f us\n", Median(calls), callSum / rounds);
    std::printf("  bare POST:      median %8.1f us, mean %8.1f us\n", Median(posts), postSum / rounds);
    std::printf("  call / bare POST: %.3f (medians), %.3f (means)\n", Median(calls) / Median(posts), callSum / postSum);
}

// --- memory of a large answer -----------------------------------------------------------------

long StatusKiB(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// The answer's server runs in a child process, so that its memory is not counted.
int MeasureMemory(int argc, char** argv)
{
    const int port = FreePort();
    // Just under the transport's 32 MiB limit, with the record text as the demand lists get it.
    const QList<QStringList> records = DemandRecords(1);
    const qsizetype target = 32 * 1024 * 1024 - 64 * 1024;
    int ready[2];
    if (pipe(ready) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        QCoreApplication app(argc, argv);
        QString text;
        const QString one = FakeTradeText(records);
        const QString big = one.repeated(int(target / one.toUtf8().size() - 40));
        TFakeExchangeOptions options;
        options.Port = port;
        TFakeExchange fake(options);
        fake.OnTrade(QStringLiteral("GetLodarSaleDemands"), [big](const TRecordedRequest&) {
            TTradeReply reply = TTradeReply::Ok(big);
            reply.AllCount = reply.FindCount = 1;
            return reply;
        });
        const char c = 1;
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    (void)!read(ready[0], &c, 1);

    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    LogInAsDemoMember();
    auto transport = std::make_shared<TKeepingTransport>();
    TTradeServiceClient service(std::make_shared<TSoapClient>(transport),
                                std::make_shared<TTradeServiceSettings>(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    THttpOptions options = service.Client()->Options;
    options.TransferTimeoutSec = 600;
    service.Client()->Options = options;
    const QString request = TDemandList(TDemandSide::Sale).Request(1, 15, true);

    // Peak from here on: the call, its answer text and the records read from it.
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    const long before = StatusKiB("VmRSS:");
    QString response, errMsg;
    int allCount = 0, findCount = 0, errCode = 0;
    const bool ok = service.GetLodarSaleDemands(request, response, allCount, findCount, errMsg, errCode);
    const long afterCall = StatusKiB("VmHWM:");
    const QList<TRecord> read = ReadRecords(response);
    const long afterRead = StatusKiB("VmHWM:");

    // The answer as it came: the server sends the same bytes again to a plain POST.
    const QByteArray answer = [&] {
        CURL* curl = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
        QByteArray body;
        const QByteArray url = QStringLiteral("http://127.0.0.1:%1/soap/IKELM_SERV").arg(port).toUtf8();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, transport->LastBody.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(transport->LastBody.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_perform(curl);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return body;
    }();
    const qint64 answerBytes = answer.size();
    // The reader alone, on bytes already there.
    const auto resetPeak = [] {
        QFile f(QStringLiteral("/proc/self/clear_refs"));
        if (f.open(QIODevice::WriteOnly))
            f.write("5");
    };
    resetPeak();
    const long beforeParse = StatusKiB("VmRSS:");
    const qsizetype parsedText = SoapString(TSoapResponse::Parse(answer).Part(QStringLiteral("Response"))).size();
    const long afterParse = StatusKiB("VmHWM:");
    // The transport alone.
    resetPeak();
    const long beforePost = StatusKiB("VmRSS:");
    const qsizetype posted = CreateCurlTransport()
                                 ->Post(QStringLiteral("http://127.0.0.1:%1/soap/IKELM_SERV").arg(port), "x",
                                        transport->LastBody, options, nullptr)
                                 .Body.size();
    const long afterPost = StatusKiB("VmHWM:");
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (!ok) {
        std::printf("the call failed: %s\n", errMsg.toUtf8().constData());
        return 1;
    }
    const double mib = double(answerBytes) / (1024 * 1024);
    std::printf("answer %.2f MiB (%lld bytes), text %lld characters, %lld records\n", mib,
                static_cast<long long>(answerBytes), static_cast<long long>(response.size()),
                static_cast<long long>(read.size()));
    std::printf("  resident before the call %ld KiB\n", before);
    std::printf("  peak growth through the call:             %.2f bytes per byte of answer\n",
                double(afterCall - before) * 1024 / double(answerBytes));
    std::printf("  peak growth with the records read as well: %.2f bytes per byte of answer\n",
                double(afterRead - before) * 1024 / double(answerBytes));
    std::printf("  the HTTP transport alone (%lld bytes):  %.2f bytes per byte of answer\n",
                static_cast<long long>(posted), double(afterPost - beforePost) * 1024 / double(answerBytes));
    std::printf("  the SOAP reader alone (%lld characters):  %.2f bytes per byte of answer\n",
                static_cast<long long>(parsedText), double(afterParse - beforeParse) * 1024 / double(answerBytes));
    return 0;
}

// --- the main window's poll -------------------------------------------------------------------

// Each poll shows other rows than the one before: "Все" and "Свои" in turns on both lists, as a
// user switching between them; the reload flag asks for both lists in full.
struct TPollBoxes {
    std::vector<QRadioButton*> All, Self;
};

extern "C" __attribute__((noinline)) void kestrona_full_poll(TFMain* main, const TPollBoxes* boxes, int turn)
{
    for (QRadioButton* box : turn % 2 == 0 ? boxes->All : boxes->Self) {
        const QSignalBlocker quiet(box);
        box->setChecked(true);
    }
    main->State().ReloadFlag = true;
    main->ServerInfoTimerTimer();
}

int RunPolls(int argc, char** argv, int polls)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    TFakeExchangeProcess fake;
    LogInAsDemoMember();
    SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(fake.BaseUrl()));
    InstallTerminalParts();  // the real tabs, as the start-up chain has them
    {
        TFMain main;
        main.resize(1280, 1024);
        main.show();
        main.pageControl->setCurrentWidget(main.tsDemands);
        // Two polls bring the session's state and the lists' connections up; then the counted ones.
        TPollBoxes boxes;
        for (const char* name : {"rbSaleAll", "rbBuyAll"})
            boxes.All.push_back(main.findChild<QRadioButton*>(QLatin1String(name)));
        for (const char* name : {"rbSaleSelf", "rbBuySelf"})
            boxes.Self.push_back(main.findChild<QRadioButton*>(QLatin1String(name)));
        if (std::count(boxes.All.begin(), boxes.All.end(), nullptr) + std::count(boxes.Self.begin(), boxes.Self.end(), nullptr))
            throw std::runtime_error("the demand lists' boxes are missing");
        kestrona_full_poll(&main, &boxes, 0);
        kestrona_full_poll(&main, &boxes, 1);
        app.processEvents();
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; i < polls; ++i)
            kestrona_full_poll(&main, &boxes, i);
        CALLGRIND_TOGGLE_COLLECT;
        const auto rows = [&](const char* name) {
            const auto* grid = main.findChild<QAbstractItemView*>(QLatin1String(name));
            return grid && grid->model() ? grid->model()->rowCount() - 1 : -1;
        };
        const auto label = [&](const char* name) {
            const auto* l = main.findChild<QLabel*>(QLatin1String(name));
            return l ? l->text().toUtf8() : QByteArray("?");
        };
        std::printf("%d polls; poll state %d, stage %d; sale rows %d of %s, buy rows %d of %s; status line \"%s\"\n",
                    polls, main.State().PollState, main.State().SessionStage, rows("sgSaleDemands"),
                    label("lbSaleCount").constData(), rows("sgBuyDemands"), label("lbBuyCount").constData(),
                    main.CurrentState().toUtf8().constData());
    }
    SetTradeIntf(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--memory") == 0)
        return MeasureMemory(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--poll") == 0)
        return RunPolls(argc, argv, std::max(1, std::atoi(argv[2])));

    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    const bool readerOnly = argc >= 2 && std::strcmp(argv[1], "--reader-only") == 0;
    TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double floor = reporter.Rates["BM_Memchr_1MiB"];
    if (floor > 0) {
        std::printf("\n1 MiB of demand records (%lld characters), against the memchr scan of the same bytes:\n",
                    static_cast<long long>(OneMebibyte().size()));
        for (const char* name : {"BM_Split_1MiB", "BM_ByKey_1MiB", "BM_OnePass_1MiB", "BM_OnePassViews_1MiB", "BM_DemandRows_1MiB"})
            if (reporter.Rates.count(name))
                std::printf("  %-20s %.3fx\n", name, reporter.Rates[name] / floor);
    }
    if (readerOnly)
        return 0;
    try {
        CompareCallWithBarePost(std::max(10, qEnvironmentVariableIntValue("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3000));
    } catch (const std::exception& e) {
        std::printf("call against bare POST: %s\n", e.what());
        return 1;
    }
    return 0;
}
