// How the trading layer compares with the floor it stands on: the response reader against a
// plain memchr scan of the same bytes, and a whole trading call against a bare libcurl POST of
// the same envelope to the same fake exchange on loopback.
#include "clientlib/soap/SoapClient.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/service/UTradeText.h"
#include "tests/fakes/FakeExchange.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstring>

namespace {

QList<QStringList> DealRecords(int count, int padTo = 0)
{
    QList<QStringList> records;
    for (int i = 0; i < count; ++i) {
        QStringList r{QStringLiteral("ID_DEAL=%1").arg(100000 + i), QStringLiteral("NUM_DEAL=%1").arg(i),
                      QStringLiteral("DATE_DEAL=05.03.2024 10:07:09"), QStringLiteral("NAME_GOOD=Пшеница продовольственная 3 класс"),
                      QStringLiteral("LOT_VALUE=125.5"), QStringLiteral("PRICE=845.25"), QStringLiteral("VALUTA=BYN"),
                      QStringLiteral("SUMMA=106078.88"), QStringLiteral("FIRM_SALE=ОАО Север"),
                      QStringLiteral("FIRM_BUY=ООО Юг"), QStringLiteral("FLAGS=1")};
        if (padTo > 0)
            r << QStringLiteral("NOTE=") + QString(padTo, QLatin1Char('x'));
        records << r;
    }
    return records;
}

void ReadResponse(benchmark::State& state, const QString& text)
{
    for (auto _ : state) {
        const QList<TRecord> records = ReadRecords(text);
        qint64 sum = 0;
        for (const TRecord& r : records)
            sum += r.Value(QStringLiteral("ID_DEAL")).size();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * text.size() * qint64(sizeof(QChar)));
}

void ScanResponse(benchmark::State& state, const QString& text)
{
    const char* data = reinterpret_cast<const char*>(text.constData());
    const size_t size = size_t(text.size()) * sizeof(QChar);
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

const QString& Deals200() { static const QString t = FakeTradeText(DealRecords(200)); return t; }
const QString& OneMegabyte() { static const QString t = FakeTradeText(DealRecords(1000, 200)); return t; }

void BM_Reader_Deals200(benchmark::State& s) { ReadResponse(s, Deals200()); }
void BM_Memchr_Deals200(benchmark::State& s) { ScanResponse(s, Deals200()); }
void BM_Reader_1MB(benchmark::State& s) { ReadResponse(s, OneMegabyte()); }
void BM_Memchr_1MB(benchmark::State& s) { ScanResponse(s, OneMegabyte()); }

BENCHMARK(BM_Reader_Deals200);
BENCHMARK(BM_Memchr_Deals200);
BENCHMARK(BM_Reader_1MB);
BENCHMARK(BM_Memchr_1MB);

// --- a whole call on loopback ------------------------------------------------------------------

struct TLoopback {
    TFakeExchange Fake;
    QByteArray Envelope;
    QByteArray Url;

    TLoopback()
    {
        QList<QStringList> rows;
        for (int i = 0; i < 20; ++i)
            rows << QStringList{QStringLiteral("ID_DEMAND=%1").arg(5000 + i), QStringLiteral("NAME_GOOD=Ячмень"),
                                QStringLiteral("LOT_VALUE=10"), QStringLiteral("PRICE=500.5"), QStringLiteral("VALUTA=BYN"),
                                QStringLiteral("FLAGS=0")};
        TTradeReply reply = TTradeReply::Ok(FakeTradeText(rows));
        reply.AllCount = 60;
        reply.FindCount = 20;
        Fake.OnTrade(QStringLiteral("GetLodarSaleDemands"), [reply](const TRecordedRequest&) { return reply; });
        Url = (Fake.ServiceUrl(QStringLiteral("IKELM_SERV"))).toUtf8();
    }
};

TLoopback& Loopback()
{
    static TLoopback loopback;
    return loopback;
}

void BM_Call_GetLodarSaleDemands(benchmark::State& state)
{
    TLoopback& lb = Loopback();
    auto location = std::make_shared<TTradeServiceSettings>(lb.Fake.BaseUrl());
    TTradeServiceClient service(std::make_shared<TSoapClient>(), location);
    const QString request = TRequestBuilder()
                                .Add(QStringLiteral("ID_SESSION"), 15)
                                .Add(QStringLiteral("START"), 1)
                                .Add(QStringLiteral("UPDATE"), 1)
                                .Text();
    for (auto _ : state) {
        QString response, errMsg;
        int allCount = 0, findCount = 0, errCode = 0;
        const bool ok = service.GetLodarSaleDemands(request, response, allCount, findCount, errMsg, errCode);
        if (!ok || findCount != 20) {
            state.SkipWithError("unexpected answer");
            break;
        }
        benchmark::DoNotOptimize(ReadRecords(response).size());
    }
    // Keep the envelope for the bare POST: the last request as the fake saw it.
    lb.Envelope = lb.Fake.LastRequest().Body;
    lb.Fake.ClearRequests();
}

size_t Collect(char* data, size_t size, size_t n, void* out)
{
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * n));
    return size * n;
}

void BM_BarePost_SameEnvelope(benchmark::State& state)
{
    TLoopback& lb = Loopback();
    if (lb.Envelope.isEmpty()) {
        state.SkipWithError("run after BM_Call_GetLodarSaleDemands");
        return;
    }
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
    headers = curl_slist_append(headers, "SOAPAction: \"urn:UService-IKELM_SERV#GetLodarSaleDemands\"");
    headers = curl_slist_append(headers, "Expect:");
    QByteArray body;
    curl_easy_setopt(curl, CURLOPT_URL, lb.Url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, lb.Envelope.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(lb.Envelope.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    for (auto _ : state) {
        body.clear();
        if (curl_easy_perform(curl) != CURLE_OK) {
            state.SkipWithError("POST failed");
            break;
        }
        benchmark::DoNotOptimize(body.size());
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

BENCHMARK(BM_Call_GetLodarSaleDemands)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_BarePost_SameEnvelope)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
