/*
 * Tests the loop that asks a list of addresses in turn until one accepts, and the rule for which
 * failure is reported when none does. RunLoop stands where the worker would: it runs
 * PathLoaderAddressLoop and passes an escaping exception to ReportServiceFailure, with one error
 * code variable shared by both. The service call is a parameter, so the same loop runs first over
 * a scripted TScript and then over the SOAP client against fake exchanges. The last test starts
 * the worker itself and waits for its callbacks.
 */
#include "clientlib/pathloader/qvoPathLoaderThread.h"
#include "clientlib/soap/SoapErrors.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakePathLoaderService.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <optional>

namespace {

// What the window would hear of a run of the loop: the answer, or the failure as reported.
struct TOutcome {
    // Set only when the loop returned normally; any exception leaves it without a value.
    std::optional<TPathLoaderThreadAnswer> Answer;
    QString Message;
    int Code = 0;
    // Tells a reported failure from a silent end: after an abort there is neither an answer nor a
    // report.
    bool Reported = false;
};

// The loop gets code by reference and updates it as addresses fail. What it leaves there goes into
// ReportServiceFailure, which is how an earlier address can still affect the code reported for the
// last one.
TOutcome RunLoop(const QString& list, const TPathLoaderCall& call, int startCode = 0)
{
    TOutcome out;
    int code = startCode;
    try {
        out.Answer = PathLoaderAddressLoop(list, code, call);
    } catch (...) {
        // Has to be called inside the handler, because std::current_exception is null outside it.
        // For EAbort it returns nothing, and the outcome stays unreported.
        if (auto f = ReportServiceFailure(THttpStatusVariant::PathLoader, std::current_exception(), code)) {
            out.Reported = true;
            out.Message = f->Message;
            out.Code = f->ErrorCode;
        }
    }
    return out;
}

// A scripted service: per endpoint host, what happens there; the endpoints called in order.
struct TScript {
    QStringList Called;
    std::function<TPathLoaderReply(const QString& host)> Behaviour;

    // The returned function refers to this object, so the script must outlive the loop that uses
    // it.
    TPathLoaderCall Call()
    {
        return [this](const QString& endpoint) {
            // Recorded before Behaviour runs, because that may throw; failed attempts are counted
            // as well. The full endpoint is kept, while Behaviour sees only the host.
            Called << endpoint;
            return Behaviour(QUrl(endpoint).host());
        };
    }
};

TPathLoaderReply Accept(const QString& menu) { return {true, menu, QStringLiteral("p"), QString()}; }
// A refusal is an ordinary reply whose first field is false, not an exception. The loop has to
// turn it into a failure itself, with this text and the code -1.
TPathLoaderReply Refuse(const QString& msg) { return {false, QString(), QString(), msg}; }

} // namespace

TEST(PathLoaderAddressLoop, TextToLinesLikeAListControl)
{
    EXPECT_EQ(TextToLines(QString()), QStringList());
    // CR LF is one break, and a lone LF or CR is one too, so this gives four lines. A break at the
    // very end adds no empty line, but leading breaks do.
    EXPECT_EQ(TextToLines(QStringLiteral("a\r\nb\nc\rd")), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(TextToLines(QStringLiteral("a\r\n")), (QStringList{"a"}));
    EXPECT_EQ(TextToLines(QStringLiteral("\r\n\r\na")), (QStringList{"", "", "a"}));
}

TEST(PathLoaderAddressLoop, FirstAcceptingAddressWinsAndLaterOnesAreNeverCalled)
{
    TScript s;
    // The accepted menu is the host name, so the answer itself tells which address gave it.
    s.Behaviour = [](const QString& host) {
        if (host == QLatin1String("a.test"))
            throw ESOAPHTTPException(QStringLiteral("Service Unavailable"), 503);
        return Accept(host);
    };
    const TOutcome out = RunLoop(QStringLiteral("  http://a.test/s  \r\n\r\n \t\r\nhttp://b.test/s\r\nhttp://c.test/s"), s.Call());
    ASSERT_TRUE(out.Answer);
    EXPECT_EQ(out.Answer->MenuList, QStringLiteral("b.test"));
    // Trimmed, with the interface path; the blank entries skipped; c never asked.
    EXPECT_EQ(s.Called, (QStringList{QStringLiteral("http://a.test/s/soap/IPathLoaderSrv"),
                                     QStringLiteral("http://b.test/s/soap/IPathLoaderSrv")}));
}

TEST(PathLoaderAddressLoop, TheLastAddressDecidesWhatIsReported)
{
    const auto http503 = [] { throw ESOAPHTTPException(QStringLiteral("Service Unavailable"), 503); };
    const auto closed = [] {
        throw ESOAPHTTPException(TransportCodeMessage(TransportCode::CannotConnect), TransportCode::CannotConnect);
    };
    const auto reset = [] {
        throw ESOAPHTTPException(TransportCodeMessage(TransportCode::ConnectionReset), TransportCode::ConnectionReset);
    };
    const auto fault = [] { throw ERemotableException(QStringLiteral("Access violation")); };
    const auto refuse = [] { return Refuse(QStringLiteral("Приложение не зарегистрировано")); };
    using TStep = std::function<TPathLoaderReply()>;
    // Gives the lambdas above one common type. Those that throw return void and would not convert
    // to TStep, so they are wrapped; the empty reply after f() only satisfies the return type,
    // since f() throws first.
    auto asStep = [](auto f) -> TStep {
        return [f]() -> TPathLoaderReply {
            // Decided at compile time: the branch not taken is not instantiated, so returning a
            // void f() as a reply never has to compile.
            if constexpr (std::is_same_v<decltype(f()), TPathLoaderReply>)
                return f();
            else {
                f();
                return {};
            }
        };
    };
    struct TCase {
        const char* Name;
        TStep First, Last;
        QString Message;
        int Code;
    };
    // The message is the last address's. An HTTP or transport error and a refusal also set the
    // code, while other exceptions leave it alone. For "closed port at the last" the code goes 0,
    // 503, 12029; for "fault after a refusal" it goes 0, -1 and stays -1.
    const TCase cases[] = {
        {"503 at the last", asStep(refuse), asStep(http503), QStringLiteral("Сервис недоступен"), 503},
        {"closed port at the last", asStep(http503), asStep(closed), QStringLiteral("Невозможно установить соединение с сервером"), 12029},
        {"reset at the last", asStep(refuse), asStep(reset), QStringLiteral("Соединение с сервером было сброшено"), 12031},
        {"refusal at the last", asStep(http503), asStep(refuse), QStringLiteral("Приложение не зарегистрировано"), -1},
        // Neither HTTP nor a refusal: the code an earlier address left stays.
        {"fault after a 503", asStep(http503), asStep(fault), QStringLiteral("Access violation"), 503},
        {"fault after a refusal", asStep(refuse), asStep(fault), QStringLiteral("Access violation"), -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScript s;
        s.Behaviour = [&](const QString& host) { return host == QLatin1String("a.test") ? c.First() : c.Last(); };
        // The blank line at the end is not an address, so b.test still counts as the last one and
        // exactly two calls are made.
        const TOutcome out = RunLoop(QStringLiteral("http://a.test\r\nhttp://b.test\r\n  \r\n"), s.Call());
        EXPECT_FALSE(out.Answer);
        EXPECT_TRUE(out.Reported);
        EXPECT_EQ(out.Message, c.Message);
        EXPECT_EQ(out.Code, c.Code);
        EXPECT_EQ(s.Called.size(), 2);
    }
}

TEST(PathLoaderAddressLoop, FaultAloneKeepsTheCodeItStartedWith)
{
    TScript s;
    s.Behaviour = [](const QString&) -> TPathLoaderReply { throw ESoapError(QStringLiteral("Not a SOAP answer")); };
    // The code starts at 0 and a fault that is not an HTTP error does not change it, so 0 is
    // reported.
    const TOutcome out = RunLoop(QStringLiteral("http://a.test"), s.Call());
    EXPECT_EQ(out.Message, QStringLiteral("Not a SOAP answer"));
    EXPECT_EQ(out.Code, 0);
}

TEST(PathLoaderAddressLoop, NoAddressAtAllIsAnError)
{
    // A text without lines, and one whose lines are blank once trimmed. In both cases the loop
    // raises an error of its own instead of ending without an answer, and the code keeps its start
    // value.
    for (const QString& list : {QString(), QStringLiteral(" \r\n\t\r\n")}) {
        TScript s;
        s.Behaviour = [](const QString& host) { return Accept(host); };
        const TOutcome out = RunLoop(list, s.Call());
        EXPECT_TRUE(s.Called.isEmpty());
        EXPECT_TRUE(out.Reported);
        EXPECT_EQ(out.Message, QStringLiteral("Не задан ни один адрес подключения"));
        EXPECT_EQ(out.Code, 0);
    }
}

TEST(PathLoaderAddressLoop, AbortEndsTheLoopSilently)
{
    TScript s;
    // Unlike the other exceptions, this one leaves the loop at once: b.test is not tried.
    s.Behaviour = [](const QString&) -> TPathLoaderReply { throw EAbort(); };
    const TOutcome out = RunLoop(QStringLiteral("http://a.test\r\nhttp://b.test"), s.Call());
    EXPECT_EQ(s.Called.size(), 1);
    EXPECT_FALSE(out.Answer);
    EXPECT_FALSE(out.Reported);
}

// The same loop over the SOAP client against the fake exchange.
class PathLoaderAgainstFake : public testing::Test {
protected:
    // Two separate servers, so a test can make them behave differently; the order given to List
    // decides which one is asked first.
    TFakeExchange first, second;
    TSoapClient client;

    QString List(const QString& a, const QString& b) { return a + QStringLiteral("\r\n") + b; }
    TPathLoaderCall Call() { return PathLoaderSoapCall(client, QStringLiteral("{SOFT}"), QStringLiteral("Меню 1")); }
};

TEST_F(PathLoaderAgainstFake, SendsTheRequestAndReadsTheAnswer)
{
    MountFakePathLoaderService(second);
    first.Fail(TFakeReply::HtmlStatus(503));
    // One address has a script path and the other has none. The interface path is appended to
    // either, as the two recorded request paths below show.
    const TOutcome out = RunLoop(List(first.BaseUrl() + QStringLiteral("/scripts/PathLoaderSrv.dll"), second.BaseUrl()), Call());
    ASSERT_TRUE(out.Answer);
    EXPECT_EQ(out.Answer->MenuList, QStringLiteral("Тест"));
    const QString b = second.BaseUrl();
    EXPECT_EQ(out.Answer->PathList, b + QLatin1Char('\t') + b + QLatin1Char('\t') + b + QLatin1Char('\t') + b);

    ASSERT_EQ(first.RequestCount(), 1);
    EXPECT_EQ(first.LastRequest().Path, QStringLiteral("/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv"));
    ASSERT_EQ(second.RequestCount(), 1);
    const TRecordedRequest r = second.LastRequest();
    EXPECT_EQ(r.Path, QStringLiteral("/soap/IPathLoaderSrv"));
    // The quotes are part of the header value, which joins the interface namespace and the
    // operation with a hash sign.
    EXPECT_EQ(r.SoapAction, QStringLiteral("\"urn:uPathLoaderIntf-IPathLoaderSrv#GetDllPathAndMenu\""));
    EXPECT_EQ(r.Operation, QStringLiteral("GetDllPathAndMenu"));
    EXPECT_EQ(r.OperationNamespace, QStringLiteral("urn:uPathLoaderIntf-IPathLoaderSrv"));
    EXPECT_EQ(r.ParamNames(), (QStringList{QStringLiteral("SoftwareID"), QStringLiteral("MenuID")}));
    EXPECT_EQ(r.Param(QStringLiteral("SoftwareID")), QStringLiteral("{SOFT}"));
    EXPECT_EQ(r.Param(QStringLiteral("MenuID")), QStringLiteral("Меню 1"));
    EXPECT_EQ(r.ParamType(QStringLiteral("MenuID")), QStringLiteral("xsd:string"));
}

TEST_F(PathLoaderAgainstFake, RefusalThenClosedPortReportsTheClosedPort)
{
    TFakePathLoaderOptions refuse;
    refuse.Refuse = true;
    MountFakePathLoaderService(first, refuse);
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(FakeClosedPort());
    // The refusal sets the code to -1 first; the closed port, being last, replaces both text and
    // code.
    const TOutcome out = RunLoop(List(first.BaseUrl(), closed), Call());
    EXPECT_EQ(out.Message, QStringLiteral("Невозможно установить соединение с сервером"));
    EXPECT_EQ(out.Code, 12029);

    // Refused at the last address: the service's text with -1.
    const TOutcome refused = RunLoop(List(closed, first.BaseUrl()), Call());
    EXPECT_EQ(refused.Message, QStringLiteral("Приложение не зарегистрировано"));
    EXPECT_EQ(refused.Code, -1);
}

TEST_F(PathLoaderAgainstFake, MalformedAnswerAfterA503KeepsThe503)
{
    first.Fail(TFakeReply::HtmlStatus(503));
    second.Fail(TFakeReply::NotSoap());
    const TOutcome out = RunLoop(List(first.BaseUrl(), second.BaseUrl()), Call());
    EXPECT_TRUE(out.Reported);
    EXPECT_EQ(out.Code, 503);
    EXPECT_FALSE(out.Message.isEmpty());
    // The wording for a malformed answer is left open. It only has to be there and to differ from
    // the 503 text, which shows that the message is the second address's and the code the first's.
    EXPECT_NE(out.Message, QStringLiteral("Сервис недоступен"));
}

TEST(PathLoaderThread, WorkerReportsOnTheUserInterfaceThread)
{
    TFakeExchange fake;
    MountFakePathLoaderService(fake);
    TFakeProxy proxy;
    std::optional<QStringList> answer;
    // Declared after fake, proxy and answer, which its callbacks use by reference, so it is
    // destroyed before them. The error callback fills answer too: a failure ends the wait and
    // shows its message in the comparison below.
    TServiceWorkerHandle worker = TPathLoaderThread::Create(
        [&] {
            TPathLoaderThreadData d;
            // The blank first line checks that the worker's list goes through the same skipping of
            // empty entries.
            d.PathLoaderURL = QStringLiteral(" \r\n") + fake.BaseUrl();
            d.Proxy = proxy.Address();
            d.SoftwareID = QStringLiteral("{SOFT}");
            return d;
        },
        [&](const QString& menu, const QString& paths) { answer = QStringList{menu, paths}; },
        [&](const QString& message, int) { answer = QStringList{QStringLiteral("error"), message}; });
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->value(0), QStringLiteral("Тест"));
    // The proxy given was used for the call.
    ASSERT_EQ(proxy.Seen().size(), 1);
    // A plain HTTP request sent through a proxy names the absolute address, not just the path.
    EXPECT_EQ(proxy.Seen()[0].Target, (fake.BaseUrl() + QStringLiteral("/soap/IPathLoaderSrv")).toUtf8());
}
