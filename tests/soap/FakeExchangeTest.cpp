// The fake exchange itself: what it records, what it answers and how its failures look on the
// wire. Driven by hand-written envelopes over httplib and plain sockets, never by our SOAP client.
#include "tests/fakes/FakeExchange.h"
#include "tests/fakes/FakeExchangeData.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The byte between the fields of a record. It is a macro so that it joins neighbouring literals,
// and a literal of its own because a hex escape swallows the hex digits that follow: "\x7fB=2"
// would be read as one escape 7fB.
#define DEL "\x7f"

// A trade call as sent on the wire: the query is plain text in Request, closed by ~b5u@, and the
// answer parameters Response, ErrMsg and ErrCode travel in the request too, with empty or zero
// values. The values of the header and the parameters are looked up again in the recorded request.
const char* const GetSessionsEnvelope =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Header><NS1:TAuthHeader xmlns:NS1=\"urn:UService\" xsi:type=\"NS1:TAuthHeader\">"
    "<Account xsi:type=\"xsd:string\">KEY-7</Account><BaseType xsi:type=\"xsd:int\">1</BaseType>"
    "<TimeStamp xsi:type=\"xsd:dateTime\">2024-03-05T10:07:09.000+03:00</TimeStamp>"
    "</NS1:TAuthHeader></SOAP-ENV:Header>"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<NS2:GetSessions xmlns:NS2=\"urn:UService-IKELM_SERV\">"
    "<Request xsi:type=\"xsd:string\">ID_SECTION=1~b5u@</Request>"
    "<Response xsi:type=\"xsd:string\"></Response><ErrMsg xsi:type=\"xsd:string\"></ErrMsg>"
    "<ErrCode xsi:type=\"xsd:int\">0</ErrCode></NS2:GetSessions></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// The smallest call: no authentication header and no parameters, for tests where just the answer
// or the connection matters.
const char* const GetTimeEnvelope =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<SOAP-ENV:Body><NS2:GetTime xmlns:NS2=\"urn:UService-IKELM_SERV\"/></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// The two sessions of section 1 in the demo data set.
const char* const Section1Sessions =
    "ID_SESSION=15" DEL "ID_SECTION=1" DEL "ID_TYPE_MARKET=1" DEL "ID_SESSION_TYPE=0" DEL "NAME_SESSION=Север" DEL
    "STAGE=24~b5u@"
    "ID_SESSION=16" DEL "ID_SECTION=1" DEL "ID_TYPE_MARKET=2" DEL "ID_SESSION_TYPE=8" DEL "NAME_SESSION=Юг" DEL
    "STAGE=15~b5u@";

// A template because both httplib::Client and httplib::SSLClient are passed in. The default
// SOAPAction names GetSessions even when the body holds GetTime; the tests rely on the fake taking
// the operation from the body. The quotes are part of the header value.
template <class TClient>
httplib::Result Post(TClient& client, const std::string& path, const char* body,
                     const std::string& soapAction = "\"urn:UService-IKELM_SERV#GetSessions\"")
{
    return client.Post(path.c_str(), httplib::Headers{{"SOAPAction", soapAction}}, body, "text/xml; charset=utf-8");
}

// Searches depth first in document order, testing an element before its descendants, so the first
// match wins. The parent itself is not tested, and a null element means that nothing was found.
QDomElement FindElement(const QDomElement& parent, const QString& localName)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == localName)
            return e;
        const QDomElement inner = FindElement(e, localName);
        if (!inner.isNull())
            return inner;
    }
    return QDomElement();
}

// An element's text in an answer, read with the DOM by local name.
QString AnswerValue(const std::string& body, const QString& localName)
{
    QDomDocument doc;
    // The flag turns on namespace processing; without it localName() is empty and no search by
    // local name could succeed.
    if (!doc.setContent(QByteArray::fromStdString(body), true))
        return QStringLiteral("<not XML>");
    const QDomElement e = FindElement(doc.documentElement(), localName);
    // The marker in angle brackets keeps an absent element apart from one that is present but
    // empty, which gives an empty string.
    return e.isNull() ? QStringLiteral("<missing>") : e.text();
}

// Lists the parameters of an answer in the order they were written, which a lookup by name would
// not show.
QStringList AnswerChildren(const QByteArray& body)
{
    QDomDocument doc;
    doc.setContent(body, true);
    QStringList names;
    // Steps from the envelope to its first child and on to the first child of that, so it finds
    // the operation only in an envelope without a Header before its Body.
    const QDomElement op = doc.documentElement().firstChildElement().firstChildElement();
    for (QDomElement e = op.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names.append(e.localName());
    return names;
}

// Opens a TCP connection to the loopback address. On success the caller owns the descriptor and
// must close it; on failure the result is -1 and errno tells why.
int ConnectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // close() may overwrite errno, and RawServerModes reads it after the call to tell a
        // refused connection from other failures.
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Builds a complete request by hand. The length is counted in bytes, as Content-Length demands, so
// Cyrillic text in UTF-8 counts more than its characters.
QByteArray RawPost(const QByteArray& path, const QByteArray& body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// What a plain socket gets back for one request: the bytes, and how the connection ended.
struct TRawOutcome {
    QByteArray Data;
    // Silent is the starting value, so it also stands when no connection could be made. A test
    // that expects Silent therefore needs a second check, such as the request count.
    enum { Closed, Reset, Silent } End = Silent;
};

// Sends the request once, then reads until the peer closes, resets or keeps quiet. The wait
// applies to each poll and starts afresh after every piece received, so it limits the silence and
// not the whole exchange.
TRawOutcome SendRaw(int port, const QByteArray& request, int waitMs = 3000)
{
    TRawOutcome out;
    const int fd = ConnectTo(port);
    if (fd < 0)
        return out;
    // MSG_NOSIGNAL matters because the servers here drop connections on purpose: writing to a
    // closed one would otherwise raise SIGPIPE and end the whole test program.
    send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // 0 means the wait ran out and -1 that poll failed; both leave End at Silent.
        if (poll(&p, 1, waitMs) <= 0)
            break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            out.Data.append(buf, int(n));
            continue;
        }
        // recv gives 0 for an orderly close and -1 with ECONNRESET when the peer aborted the
        // connection. Data received before either is kept in the outcome.
        out.End = n == 0 ? TRawOutcome::Closed : (errno == ECONNRESET ? TRawOutcome::Reset : TRawOutcome::Silent);
        break;
    }
    close(fd);
    return out;
}

} // namespace

TEST(FakeExchangeTest, DataSetAnswersGetSessionsWrittenByHandAndRecordsIt)
{
    TFakeExchange fake;
    TFakeExchangeData::Mount(fake, std::make_shared<TFakeExchangeData>());
    httplib::Client client("127.0.0.1", fake.Port());

    const auto res = Post(client, "/soap/IKELM_SERV", GetSessionsEnvelope);
    // An httplib result is empty when no response arrived, and reading through it would then be
    // undefined, so it is asserted before the fields are looked at.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(AnswerValue(res->body, QStringLiteral("return")), QStringLiteral("true"));
    EXPECT_EQ(AnswerValue(res->body, QStringLiteral("Response")), QString::fromUtf8(Section1Sessions));
    EXPECT_EQ(AnswerValue(res->body, QStringLiteral("ErrCode")), QStringLiteral("0"));

    ASSERT_EQ(fake.RequestCount(), 1);
    const TRecordedRequest r = fake.LastRequest();
    EXPECT_EQ(r.Path, QStringLiteral("/soap/IKELM_SERV"));
    EXPECT_EQ(r.Interface, QStringLiteral("IKELM_SERV"));
    EXPECT_EQ(r.Operation, QStringLiteral("GetSessions"));
    EXPECT_EQ(r.OperationNamespace, QStringLiteral("urn:UService-IKELM_SERV"));
    EXPECT_EQ(r.SoapAction, QStringLiteral("\"urn:UService-IKELM_SERV#GetSessions\""));
    // The header goes out as Content-Type and is looked up in lower case, so the lookup must
    // ignore case.
    EXPECT_EQ(r.Header("content-type"), QByteArray("text/xml; charset=utf-8"));
    EXPECT_TRUE(r.HasAuthHeader);
    EXPECT_EQ(r.HeaderNamespace, QStringLiteral("urn:UService"));
    EXPECT_EQ(r.Account, QStringLiteral("KEY-7"));
    EXPECT_EQ(r.BaseType, QStringLiteral("1"));
    // Kept as the text that was sent, with milliseconds and zone offset, not converted to a date
    // and back.
    EXPECT_EQ(r.TimeStamp, QStringLiteral("2024-03-05T10:07:09.000+03:00"));
    EXPECT_EQ(r.ParamNames(), (QStringList{"Request", "Response", "ErrMsg", "ErrCode"}));
    EXPECT_EQ(r.ParamType(QStringLiteral("ErrCode")), QStringLiteral("xsd:int"));
    // ParamType gives the type with its prefix as written, TypeNamespace the URI behind that
    // prefix, which is declared far above on the Envelope. A client may choose another prefix, but
    // the URI has to stay.
    EXPECT_EQ(r.FindParam(QStringLiteral("ErrCode"))->TypeNamespace, QStringLiteral("http://www.w3.org/2001/XMLSchema"));
    // The closing ~b5u@ is cut off and leaves no empty field behind.
    EXPECT_EQ(r.RequestFields, QStringList{"ID_SECTION=1"});
    // Field names are matched without regard to case.
    EXPECT_EQ(r.RequestValue(QStringLiteral("id_section")), QStringLiteral("1"));
}

TEST(FakeExchangeTest, DataSetBindsTraderAndReportsSessionTime)
{
    TFakeExchange fake;
    auto data = std::make_shared<TFakeExchangeData>();
    // Changes the first session of the demo data before the handlers are mounted. The same shared
    // object serves the direct calls below and the request over HTTP.
    data->Update([](TFakeDataSet& d) {
        d.Sessions[0].Stop = 1;
        d.Sessions[0].IdState = 4;
        d.Sessions[0].StartTime = QDateTime(QDate(2024, 3, 5), QTime(9, 5, 0));
        // 90 seconds ahead of now, so that the remaining time reported later starts at 00:01:30.
        d.Sessions[0].PeriodEnd = QDateTime::currentDateTime().addSecs(90);
    });
    TFakeExchangeData::Mount(fake, data);

    // The handlers are called directly here, with a request filled in by hand, so just the fields
    // they need are set.
    TRecordedRequest bind;
    bind.Account = QStringLiteral("KEY-7");
    bind.RequestFields = QStringList{"ID_SECTION=1", "ID_SESSION=15"};
    EXPECT_TRUE(data->SetSessionForTrader(bind).Result);
    // The chosen session is stored under the account from the request, so each account has its
    // own.
    EXPECT_EQ(data->Snapshot().TraderSessions.value(QStringLiteral("KEY-7")), 15);
    // Session 15 exists, but in section 1. Asking for it in section 2 must be refused, so the
    // session number alone is not enough.
    bind.RequestFields = QStringList{"ID_SECTION=2", "ID_SESSION=15"};
    const TTradeReply refused = data->SetSessionForTrader(bind);
    EXPECT_FALSE(refused.Result);
    EXPECT_EQ(refused.ErrMsg, QStringLiteral("Сессия не найдена"));

    TRecordedRequest time;
    time.RequestFields = QStringList{"ID_SECTION=1", "ID_SESSION=15"};
    // Splits at the separator only, which is why the last field still carries the record's end
    // mark ~b5u@.
    const QStringList fields = data->GetSessionTime(time).Response.split(QChar(127));
    ASSERT_EQ(fields.size(), 10);
    EXPECT_EQ(fields[0], QStringLiteral("STAGE=24"));
    EXPECT_EQ(fields[1], QStringLiteral("START_TIME=05.03.2024 09:05:00"));
    EXPECT_EQ(fields[2], QStringLiteral("STOP=1"));
    EXPECT_EQ(fields[3], QStringLiteral("ID_STATE=4"));
    // A duration is written as a date and time counted from 30.12.1899. 90 seconds give 00:01:30,
    // and comparing no further than the minute leaves the test about 30 seconds before 00:01 turns
    // into 00:00.
    EXPECT_TRUE(fields[6].startsWith(QStringLiteral("TIME_OST=30.12.1899 00:01:"))) << fields[6].toStdString();
    EXPECT_EQ(fields[9], QStringLiteral("CONTROL_DEPOSIT=0~b5u@"));

    // GetTime over the wire: days since 30.12.1899 as xsd:double.
    httplib::Client client("127.0.0.1", fake.Port());
    const auto res = Post(client, "/soap/IKELM_SERV", GetTimeEnvelope, "\"urn:UService-IKELM_SERV#GetTime\"");
    ASSERT_TRUE(res);
    // The type is checked in the raw text because AnswerValue returns the element's text without
    // its attributes.
    EXPECT_NE(res->body.find("<return xsi:type=\"xsd:double\">"), std::string::npos);
    const double days = AnswerValue(res->body, QStringLiteral("return")).toDouble();
    // The unit is a day, so 1.0 / 86400 is one second and the two clock readings may lie five
    // seconds apart.
    EXPECT_NEAR(days, FakeDaysSince1899(QDateTime::currentDateTime()), 1.0 / 86400 * 5);
    // 31.12.1899 is one day after the zero date and 06:00 is a quarter of a day: 1 + 0.25 = 1.25.
    EXPECT_DOUBLE_EQ(FakeDaysSince1899(QDateTime(QDate(1899, 12, 31), QTime(6, 0))), 1.25);
}

TEST(FakeExchangeTest, ExecutableAnswersGetSessionsWrittenByHand)
{
    // Found relative to the test's own executable, so the working directory does not matter.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../fakes/fake-exchange");
    ASSERT_TRUE(QFileInfo::exists(program)) << "build the target fake-exchange: " << program.toStdString();
    // A port on which nothing listens at that moment, handed to the program so that the test knows
    // where to connect.
    const int port = FakeClosedPort();
    QProcess process;
    process.start(program, {QStringLiteral("--port"), QString::number(port)});
    ASSERT_TRUE(process.waitForStarted(5000));
    // The line announcing the address is the signal that the program listens. A request sent right
    // after the start could come too early and be refused.
    ASSERT_TRUE(process.waitForReadyRead(5000));
    EXPECT_EQ(process.readLine().trimmed(),
              QStringLiteral("fake-exchange listening on http://127.0.0.1:%1").arg(port).toUtf8());

    httplib::Client client("127.0.0.1", port);
    const auto res = Post(client, "/soap/IKELM_SERV", GetSessionsEnvelope);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(AnswerValue(res->body, QStringLiteral("Response")), QString::fromUtf8(Section1Sessions));

    process.terminate();  // SIGTERM
    ASSERT_TRUE(process.waitForFinished(5000));
    // A process killed by SIGTERM would be reported as CrashExit. NormalExit with code 0 shows
    // that the program catches the signal and ends by itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST(FakeExchangeTest, SecondExecutableOnATakenPortEndsAtOnceSayingSo)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../fakes/fake-exchange");
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    // Holds its port for the whole test, so the program started below is certain to find it taken.
    TFakeExchange first;
    QProcess second;
    second.start(program, {QStringLiteral("--port"), QString::number(first.Port())});
    ASSERT_TRUE(second.waitForFinished(5000));
    // A normal exit with a code other than 0 means the program gave up by its own decision, not by
    // a crash.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError().trimmed(),
              QStringLiteral("fake-exchange: port %1 on 127.0.0.1 is already in use (another fake-exchange running?)")
                  .arg(first.Port())
                  .toUtf8());
    // The second program must detect the taken port without sending a request to the fake that
    // holds it.
    EXPECT_EQ(first.RequestCount(), 0);
}

TEST(FakeExchangeTest, RecorderFollowsMultiReferencesAndKeepsTextsAsSent)
{
    TFakeExchange fake;
    // MultiRef makes the object leave its place in the operation: an href stands there, and the
    // object follows after the operation with the matching id.
    fake.On(FakeService::Login, QStringLiteral("LoginByPassword"), [](const TRecordedRequest& r) {
        return TFakeResponse::To(r)
            .Out(QStringLiteral("AuthorizedUserData"),
                 TFakeValue::Object(QStringLiteral("urn:LoginClasses"), QStringLiteral("TAuthorizedUserData"),
                                    {{QStringLiteral("SessionKey"), TFakeValue::String(QStringLiteral("S<1>"))},
                                     {QStringLiteral("IDTrader"), TFakeValue::Int(42)}})
                     .MultiRef())
            .Reply();
    });
    // Objects as separate elements after the operation; a password of one blank, a CR as a reference.
    const char* body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<SOAP-ENV:Body><NS1:LoginByPassword xmlns:NS1=\"urn:LoginIntf-ILogin\">"
        "<AuthorisationData href=\"#1\"/><AuthorizedUserData href=\"#2\"/></NS1:LoginByPassword>"
        "<NS2:TAuthorisationData id=\"1\" xsi:type=\"NS2:TAuthorisationData\" xmlns:NS2=\"urn:LoginClasses\">"
        "<Login xsi:type=\"xsd:string\">trader&amp;1</Login><Password xsi:type=\"xsd:string\"> </Password>"
        "<IDApplication xsi:type=\"xsd:string\">a&#13;b</IDApplication><ApplicationVersion>1.83.0.0</ApplicationVersion>"
        "</NS2:TAuthorisationData>"
        "<NS3:TAuthorizedUserData id=\"2\" xsi:type=\"NS3:TAuthorizedUserData\" xmlns:NS3=\"urn:LoginClasses\">"
        "<SessionKey xsi:type=\"xsd:string\"></SessionKey><IDTrader xsi:type=\"xsd:int\">0</IDTrader>"
        "</NS3:TAuthorizedUserData></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    httplib::Client client("127.0.0.1", fake.Port());
    const auto res = Post(client, "/scripts/PathLoaderSrv.dll/soap/ILoginSRV", body,
                          "\"urn:LoginIntf-ILogin#LoginByPassword\"");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Compared whole, byte for byte, because the layout itself is under test: the answer's ids
    // count from 1 whatever ids the request used, S<1> is escaped, and the xsi:type prefix is
    // declared on the element itself.
    EXPECT_EQ(res->body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
              "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
              "<NS1:LoginByPasswordResponse xmlns:NS1=\"urn:LoginIntf-ILogin\">"
              "<AuthorizedUserData href=\"#1\"/></NS1:LoginByPasswordResponse>"
              "<NS2:TAuthorizedUserData id=\"1\" xmlns:NS2=\"urn:LoginClasses\" xsi:type=\"NS2:TAuthorizedUserData\">"
              "<SessionKey xsi:type=\"xsd:string\">S&lt;1&gt;</SessionKey><IDTrader xsi:type=\"xsd:int\">42</IDTrader>"
              "</NS2:TAuthorizedUserData></SOAP-ENV:Body></SOAP-ENV:Envelope>");

    const TRecordedRequest r = fake.LastRequest();
    EXPECT_EQ(r.Interface, QStringLiteral("ILoginSRV"));
    EXPECT_EQ(r.OperationNamespace, QStringLiteral("urn:LoginIntf-ILogin"));
    EXPECT_FALSE(r.HasAuthHeader);
    // Objects are listed under the parameter that refers to them, not under their id or type. The
    // parent comes first, then its members with a dotted name, in the order sent.
    EXPECT_EQ(r.ParamNames(),
              (QStringList{"AuthorisationData", "AuthorisationData.Login", "AuthorisationData.Password",
                           "AuthorisationData.IDApplication", "AuthorisationData.ApplicationVersion",
                           "AuthorizedUserData", "AuthorizedUserData.SessionKey", "AuthorizedUserData.IDTrader"}));
    const TRecordedParam* data = r.FindParam(QStringLiteral("AuthorisationData"));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->IsObject);
    // Shows that the value was reached through a reference, which the parameter names alone would
    // not tell.
    EXPECT_TRUE(data->ViaHref);
    EXPECT_EQ(data->Type, QStringLiteral("NS2:TAuthorisationData"));
    EXPECT_EQ(data->TypeLocal, QStringLiteral("TAuthorisationData"));
    EXPECT_EQ(data->TypeNamespace, QStringLiteral("urn:LoginClasses"));
    EXPECT_EQ(r.Param(QStringLiteral("AuthorisationData.Login")), QStringLiteral("trader&1"));
    // A parser that drops text made of blanks only would turn this password into an empty one.
    EXPECT_EQ(r.Param(QStringLiteral("AuthorisationData.Password")), QStringLiteral(" "));
    // XML turns a literal CR into a line feed on reading; written as the reference &#13; it has to
    // arrive as CR.
    EXPECT_EQ(r.Param(QStringLiteral("AuthorisationData.IDApplication")), QStringLiteral("a\rb"));
    // An element without xsi:type is still recorded, with an empty type.
    EXPECT_EQ(r.ParamType(QStringLiteral("AuthorisationData.ApplicationVersion")), QString());
    // This operation has no Request parameter, so there is no text to split into fields.
    EXPECT_TRUE(r.RequestFields.isEmpty());
}

TEST(FakeExchangeTest, TradeRequestFieldsAreSplitAtSeparatorsOnly)
{
    // The line break inside NOTE belongs to the value, and the two separators in a row enclose an
    // empty field. The byte 0x7F may stand in XML 1.0 unescaped.
    const QByteArray body = QByteArray(
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
        "<m:GetSessionTime xmlns:m=\"urn:UService-IKELM_SERV\"><Request>ID_SECTION=1" DEL "NOTE=a\nb" DEL DEL
        "ID_SESSION=15~b5u@</Request></m:GetSessionTime></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    // The parser is called without a server, so the body reaches it exactly as written here.
    const TRecordedRequest r = FakeParseRequest("POST", QStringLiteral("/soap/IKELM_SERV"), {}, body);
    EXPECT_EQ(r.ParseError, QString());
    // The empty third entry keeps its place, so four fields come out; the end mark adds no fifth.
    EXPECT_EQ(r.RequestFields, (QStringList{"ID_SECTION=1", "NOTE=a\nb", "", "ID_SESSION=15"}));

    // The element names fit, but they lack the SOAP namespace, so this must count as an error and
    // not as an empty call.
    const TRecordedRequest notSoap =
        FakeParseRequest("POST", QStringLiteral("/soap/IKELM_SERV"), {}, "<Envelope><Body/></Envelope>");
    EXPECT_FALSE(notSoap.ParseError.isEmpty());
}

TEST(FakeExchangeTest, TradeRepliesCarryTheInOutParametersOfTheOperationsShape)
{
    // The shapes differ in what stands between return and ErrMsg: nothing at all, Response alone,
    // or Response with further outputs. DelDemandById and ResetInterface have no Response.
    const struct {
        const char* Operation;
        QStringList Children;
    } cases[] = {
        {"GetSessions", {"return", "Response", "ErrMsg", "ErrCode"}},
        {"DelDemandById", {"return", "ErrMsg", "ErrCode"}},
        {"ResetInterface", {"return", "ErrMsg", "ErrCode"}},
        {"GetDeals", {"return", "Response", "Response1", "ErrMsg", "ErrCode"}},
        {"GetLodarBuyDemands", {"return", "Response", "AllCount", "FindCount", "ErrMsg", "ErrCode"}},
        {"GetInactiveDemands", {"return", "Response", "TotalCount", "ErrMsg", "ErrCode"}},
    };
    for (const auto& c : cases) {
        // A refusal is used on purpose: it must still carry the operation's full set of outputs,
        // and it travels as an ordinary answer with status 200, not as a SOAP fault.
        const TFakeReply reply = FakeTradeReply(QString::fromLatin1(c.Operation), TTradeReply::Refused(QStringLiteral("Нет"), 6));
        EXPECT_EQ(AnswerChildren(reply.Body), c.Children) << c.Operation;
        EXPECT_EQ(reply.Status, 200);
    }
    // The end mark closes each record, the last one included, while no records at all give an
    // empty text and not a lone mark.
    EXPECT_EQ(FakeTradeText({{"A=1", "B=2"}, {"A=3"}}), QStringLiteral("A=1" DEL "B=2~b5u@A=3~b5u@"));
    EXPECT_EQ(FakeTradeText({}), QString());
}

TEST(FakeExchangeTest, NestedMultiReferencesInAnswersResolve)
{
    // Makes each entry a multi-reference, so the array below holds references inside an object
    // that is itself referred to.
    auto oid = [](const char* name, const char* value) {
        return TFakeValue::Object(QStringLiteral("urn:CryptoClasses"), QStringLiteral("TCertificateOIDRec"),
                                  {{QStringLiteral("OIDName"), TFakeValue::String(QString::fromUtf8(name))},
                                   {QStringLiteral("OIDValue"), TFakeValue::String(QString::fromUtf8(value))}})
            .MultiRef();
    };
    const TFakeValue signer =
        TFakeValue::Object(QStringLiteral("urn:CryptoClasses"), QStringLiteral("TSignerCertificateData"),
                           {{QStringLiteral("SerialNumber"), TFakeValue::String(QStringLiteral("01"))},
                            {QStringLiteral("SubjectInfo"),
                             TFakeValue::Array(QStringLiteral("urn:CryptoClasses"), QStringLiteral("TCertificateOIDRec"),
                                               {oid("CN", "Иванов"), oid("O", "Фирма")})},
                            {QStringLiteral("ValidTo"), TFakeValue::Nil()}})
            .MultiRef();
    const QByteArray body = TFakeResponse(QStringLiteral("urn:LoginIntf-ILogin"), QStringLiteral("LoginByElectronicSignature"))
                                .Out(QStringLiteral("SignerCertificateData"), signer)
                                .Envelope();
    // The parser for requests reads the answer back, since both are SOAP envelopes. The
    // operation's name then ends in Response.
    const TRecordedRequest r = FakeParseRequest("POST", QStringLiteral("/soap/ILoginSRV"), {}, body);
    ASSERT_EQ(r.ParseError, QString()) << body.toStdString();
    EXPECT_EQ(r.Operation, QStringLiteral("LoginByElectronicSignatureResponse"));
    // Array items appear under their index, counted from 0, and their members after a dot. ValidTo
    // is nil and has no content, yet it is listed.
    EXPECT_EQ(r.ParamNames(),
              (QStringList{"SignerCertificateData", "SignerCertificateData.SerialNumber", "SignerCertificateData.SubjectInfo",
                           "SignerCertificateData.SubjectInfo[0]", "SignerCertificateData.SubjectInfo[0].OIDName",
                           "SignerCertificateData.SubjectInfo[0].OIDValue", "SignerCertificateData.SubjectInfo[1]",
                           "SignerCertificateData.SubjectInfo[1].OIDName", "SignerCertificateData.SubjectInfo[1].OIDValue",
                           "SignerCertificateData.ValidTo"}));
    EXPECT_EQ(r.Param(QStringLiteral("SignerCertificateData.SubjectInfo[1].OIDValue")), QStringLiteral("Фирма"));
    EXPECT_EQ(r.FindParam(QStringLiteral("SignerCertificateData.SubjectInfo[0]"))->TypeNamespace,
              QStringLiteral("urn:CryptoClasses"));
    EXPECT_TRUE(r.FindParam(QStringLiteral("SignerCertificateData.ValidTo"))->IsNil);
}

TEST(FakeExchangeTest, KnobsReplaceTheAnswerForTheirCountAndOperation)
{
    TFakeExchange fake;
    TFakeExchangeData::Mount(fake, std::make_shared<TFakeExchangeData>());
    httplib::Client client("127.0.0.1", fake.Port());

    // One 503 for whatever comes next, then the normal answer again.
    fake.Fail(TFakeReply::HtmlStatus(503), 1);
    auto res = Post(client, "/soap/IKELM_SERV", GetSessionsEnvelope);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(res->body,
              "<html><head><title>503 Service Unavailable</title></head><body><h1>Service Unavailable</h1></body></html>");
    // The count of 1 was used up by the request before, so the mounted handler answers again.
    res = Post(client, "/soap/IKELM_SERV", GetSessionsEnvelope);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    // A fault for GetSessions only.
    fake.Fail(TFakeReply::Fault(QStringLiteral("Вы не зарегистрированы"), QStringLiteral("SOAP-ENV:Server"),
                                QStringLiteral("<ELoginException/>")),
              -1, QStringLiteral("GetSessions"));
    // The fault was set with the count -1, so it does not wear off after an answer but stays until
    // ClearKnobs.
    res = Post(client, "/soap/IKELM_SERV", GetSessionsEnvelope);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(AnswerValue(res->body, QStringLiteral("faultcode")), QStringLiteral("SOAP-ENV:Server"));
    EXPECT_EQ(AnswerValue(res->body, QStringLiteral("faultstring")), QStringLiteral("Вы не зарегистрированы"));
    EXPECT_NE(res->body.find("<detail><ELoginException/></detail>"), std::string::npos);
    // The SOAPAction header still says GetSessions here, yet the fault must not strike: the name
    // is matched against the operation in the body.
    res = Post(client, "/soap/IKELM_SERV", GetTimeEnvelope);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The lasting fault has to go before the one-time replies below, so that they are tested on
    // their own.
    fake.ClearKnobs();

    const struct {
        const char* Name;
        TFakeReply Reply;
        int Status;
        const char* Body;
    } bodies[] = {
        {"not XML", TFakeReply::NotXml(), 200, "this is not XML <<<"},
        {"not SOAP", TFakeReply::NotSoap(), 200,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><answer><return>true</return></answer>"},
        {"raw", TFakeReply::Raw(302, "text/plain", "moved"), 302, "moved"},
    };
    for (const auto& c : bodies) {
        // One use per case, so a reply is spent by its own request and cannot reach the next case.
        fake.Fail(c.Reply, 1);
        res = Post(client, "/soap/IKELM_SERV", GetSessionsEnvelope);
        ASSERT_TRUE(res) << c.Name;
        EXPECT_EQ(res->status, c.Status) << c.Name;
        EXPECT_EQ(res->body, c.Body) << c.Name;
    }

    // Operations without a handler, and paths that name no service.
    res = Post(client, "/soap/IUpdateSrv", GetSessionsEnvelope);
    // GetSessions has a handler, but for another service: handlers belong to a service and an
    // operation together. The answer is a fault with status 500, while an unknown service gives
    // 404.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(AnswerValue(res->body, QStringLiteral("faultstring")), QStringLiteral("Unknown operation"));
    res = Post(client, "/soap/INothing", GetSessionsEnvelope);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    // Three calls before the loop, three in it and two after it make 8. Failed, faulted and
    // misdirected requests are recorded as well; the GetTime call is left out by name.
    EXPECT_EQ(fake.Requests(QStringLiteral("GetSessions")).size(), 8);
}

TEST(FakeExchangeTest, DelayHoldsTheAnswer)
{
    TFakeExchange fake;
    TFakeExchangeData::Mount(fake, std::make_shared<TFakeExchangeData>());
    // Holds back one answer, by 300 ms, and just for GetTime.
    fake.Delay(300, 1, QStringLiteral("GetTime"));
    httplib::Client client("127.0.0.1", fake.Port());
    QElapsedTimer timer;
    timer.start();
    auto res = Post(client, "/soap/IKELM_SERV", GetTimeEnvelope);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_GE(timer.elapsed(), 300);
    timer.restart();
    res = Post(client, "/soap/IKELM_SERV", GetTimeEnvelope);
    ASSERT_TRUE(res);
    // Less than the delay, so a pass means the second answer was not held back.
    EXPECT_LT(timer.elapsed(), 250);
}

TEST(FakeExchangeTest, ResetAndStallEndTheConnectionWithoutAnswer)
{
    // Sent over a plain socket because httplib reports a failed request without showing whether
    // the peer reset the connection or stayed silent.
    const QByteArray request = RawPost("/soap/IKELM_SERV", GetSessionsEnvelope);
    QElapsedTimer timer;
    {
        TFakeExchange fake;
        fake.Fail(TFakeReply::ResetConnection(), 1);
        const TRawOutcome reset = SendRaw(fake.Port(), request);
        EXPECT_EQ(reset.End, TRawOutcome::Reset);
        EXPECT_TRUE(reset.Data.isEmpty()) << reset.Data.toStdString();
        // The request was read and recorded before the reset, so the client's failure does not
        // mean that the fake saw nothing.
        EXPECT_EQ(fake.RequestCount(), 1);

        // A stall answers nothing while the client waits, and does not hold up the fake's end.
        fake.Fail(TFakeReply::Stall(), 1);
        // The wait is cut to 500 ms because a stall always uses it up completely.
        const TRawOutcome stall = SendRaw(fake.Port(), request, 500);
        EXPECT_EQ(stall.End, TRawOutcome::Silent);
        EXPECT_TRUE(stall.Data.isEmpty());
        // Started as the last statement of the block, so what is measured after the brace is the
        // destructor of the fake, which still has the stalled request to deal with.
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 3000);

    // The options are the port, with 0 leaving the choice open, and whether to speak HTTPS.
    TFakeExchange tls(TFakeExchangeOptions{0, true});
    tls.Fail(TFakeReply::ResetConnection(), 1);
    httplib::SSLClient client("127.0.0.1", tls.Port());
    // The fake's certificate is self-signed. With verification on, the handshake would fail first
    // and the request would never get as far as the reset.
    client.enable_server_certificate_verification(false);
    const auto res = Post(client, "/soap/IKELM_SERV", GetSessionsEnvelope);
    EXPECT_FALSE(res);
    // Proves that the handshake succeeded and the request arrived, so the failure above comes from
    // the reset.
    EXPECT_EQ(tls.RequestCount(), 1);
}

TEST(FakeExchangeTest, RawServerModes)
{
    // The body is no SOAP at all: this server works on raw bytes and does not look inside.
    const QByteArray request = RawPost("/soap/IKELM_SERV", "<x/>");
    TRawTcpServer server(TRawTcpServer::TMode::ResetAfterRequest);
    EXPECT_EQ(SendRaw(server.Port(), request).End, TRawOutcome::Reset);

    // The mode is changed on the running server, so one port and one record of requests serve all
    // four connections.
    server.SetMode(TRawTcpServer::TMode::CloseAfterRequest);
    const TRawOutcome closed = SendRaw(server.Port(), request);
    EXPECT_EQ(closed.End, TRawOutcome::Closed);
    EXPECT_TRUE(closed.Data.isEmpty());

    server.SetMode(TRawTcpServer::TMode::Answer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
    const TRawOutcome answered = SendRaw(server.Port(), request);
    // The client did not ask for the connection to be closed; in this mode the server closes it
    // after the given bytes.
    EXPECT_EQ(answered.End, TRawOutcome::Closed);
    EXPECT_EQ(answered.Data, QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"));

    server.SetMode(TRawTcpServer::TMode::Stall);
    EXPECT_EQ(SendRaw(server.Port(), request, 300).End, TRawOutcome::Silent);

    // One request for each mode: reset, close, answer and stall. The wait comes before the checks
    // because the server records on its own time, apart from the client's calls.
    ASSERT_TRUE(server.WaitForRequests(4));
    // The first request is recorded complete, headers included, and byte for byte.
    EXPECT_EQ(server.Requests().value(0), request);
    EXPECT_EQ(server.ConnectionCount(), 4);

    const int port = FakeClosedPort();
    EXPECT_EQ(ConnectTo(port), -1);
    // Readable here because ConnectTo restores errno after closing its socket.
    EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(FakeExchangeTest, SelfSignedHttpsIsRefusedUnlessItsCertificateIsTrusted)
{
    TFakeExchange fake(TFakeExchangeOptions{0, true});
    TFakeExchangeData::Mount(fake, std::make_shared<TFakeExchangeData>());
    EXPECT_EQ(fake.BaseUrl(), QStringLiteral("https://127.0.0.1:%1").arg(fake.Port()));
    ASSERT_TRUE(fake.CertificatePem().startsWith("-----BEGIN CERTIFICATE-----"));

    httplib::SSLClient strict("127.0.0.1", fake.Port());
    strict.enable_server_certificate_verification(true);
    const auto refused = Post(strict, "/soap/IKELM_SERV", GetTimeEnvelope);
    ASSERT_FALSE(refused);
    // Being refused is not enough: a failed connection would give an empty result too. The error
    // has to name the certificate check.
    EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);

    // Trusted, the same certificate passes, name check included: only the authority is wrong.
    BIO* bio = BIO_new_mem_buf(fake.CertificatePem().constData(), int(fake.CertificatePem().size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, cert);
    // The store holds its own reference to the certificate, so ours is released here.
    X509_free(cert);
    httplib::SSLClient trusting("127.0.0.1", fake.Port());
    // Hands the store over to the client, which frees it together with its TLS context; freeing it
    // here as well would release it twice.
    trusting.set_ca_cert_store(store);
    trusting.enable_server_certificate_verification(true);
    const auto res = Post(trusting, "/soap/IKELM_SERV", GetTimeEnvelope);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
}

TEST(FakeExchangeTest, ProxyDemandsBasicAuthenticationThenForwards)
{
    TFakeExchange fake;
    TFakeExchangeData::Mount(fake, std::make_shared<TFakeExchangeData>());
    TFakeProxy proxy;
    proxy.RequireBasicAuth(QStringLiteral("user"), QStringLiteral("pass"));

    httplib::Client client("127.0.0.1", fake.Port());
    client.set_proxy("127.0.0.1", proxy.Port());
    auto res = Post(client, "/soap/IKELM_SERV", GetSessionsEnvelope);
    ASSERT_TRUE(res);
    // A demand for credentials is a complete HTTP response, so the result is present and carries
    // the status 407.
    EXPECT_EQ(res->status, 407);
    EXPECT_EQ(res->get_header_value("Proxy-Authenticate"), "Basic realm=\"fake\"");
    // The proxy answered by itself; without credentials nothing was passed on.
    EXPECT_EQ(fake.RequestCount(), 0);

    client.set_proxy_basic_auth("user", "pass");
    res = Post(client, "/soap/IKELM_SERV", GetSessionsEnvelope);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(AnswerValue(res->body, QStringLiteral("Response")), QString::fromUtf8(Section1Sessions));
    ASSERT_EQ(fake.RequestCount(), 1);
    // The client sends the proxy a full URL, and the fake must see just the path, as if it had
    // been called directly.
    EXPECT_EQ(fake.LastRequest().Path, QStringLiteral("/soap/IKELM_SERV"));
    // The credentials are meant for the proxy alone, so they must be removed before the request is
    // forwarded.
    EXPECT_FALSE(fake.LastRequest().HasHeader("Proxy-Authorization"));

    // One entry for each request: empty for the first, which carried no such header, then Basic
    // with the Base64 form of user:pass.
    EXPECT_EQ(proxy.ProxyAuthorizations(), (QList<QByteArray>{"", "Basic dXNlcjpwYXNz"}));
    const auto seen = proxy.Seen();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].Method, QByteArray("POST"));
    EXPECT_EQ(seen[1].Target, QStringLiteral("http://127.0.0.1:%1/soap/IKELM_SERV").arg(fake.Port()).toUtf8());
    EXPECT_FALSE(seen[0].Authorized);
    EXPECT_TRUE(seen[1].Authorized);

    // HTTPS goes through a CONNECT tunnel.
    TFakeExchange tls(TFakeExchangeOptions{0, true});
    TFakeExchangeData::Mount(tls, std::make_shared<TFakeExchangeData>());
    httplib::SSLClient tunnelled("127.0.0.1", tls.Port());
    tunnelled.enable_server_certificate_verification(false);
    tunnelled.set_proxy("127.0.0.1", proxy.Port());
    tunnelled.set_proxy_basic_auth("user", "pass");
    res = Post(tunnelled, "/soap/IKELM_SERV", GetTimeEnvelope);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    // Two requests from before plus one CONNECT. The POST inside the tunnel is encrypted and adds
    // no entry of its own.
    ASSERT_EQ(proxy.Seen().size(), 3);
    EXPECT_EQ(proxy.Seen()[2].Method, QByteArray("CONNECT"));
    // CONNECT names host and port, without scheme or path.
    EXPECT_EQ(proxy.Seen()[2].Target, QStringLiteral("127.0.0.1:%1").arg(tls.Port()).toUtf8());
    // The call did pass through the tunnel and reached the HTTPS fake.
    EXPECT_EQ(tls.RequestCount(), 1);

    // Nothing leaves the loopback.
    const TRawOutcome away = SendRaw(
        proxy.Port(), "POST http://192.0.2.1/soap/IKELM_SERV HTTP/1.1\r\nHost: 192.0.2.1\r\n"
                      "Proxy-Authorization: Basic dXNlcjpwYXNz\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(away.Data.startsWith("HTTP/1.1 502 Bad Gateway\r\n")) << away.Data.toStdString();
}
