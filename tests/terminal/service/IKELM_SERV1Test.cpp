/*
 * Checks the trade service client from the call down to the bytes of the request. Calls run
 * through TTradeServiceClient and TSoapClient into a transport that records each request and
 * returns canned envelopes, so these tests need no server. The SOAP header is made from the
 * process-wide SessionKey and LoginTime and from the local time zone, which is why the fixture
 * sets all three before a test and restores them after it. A test then either compares the sent
 * body with the expected text or feeds an answer and looks at the return value, the in/out
 * arguments or the exception. Two tests work without the fixture: one drives the process-wide
 * interface against closed loopback ports, the other drives the scripted double.
 */
#include "clientlib/soap/SoapErrors.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/service/UModule.h"
#include "tests/common/TradeServiceDouble.h"

#include <arpa/inet.h>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Keeps every request and answers each with the next canned answer (the last one is kept).
class TRecordingTransport : public IHttpTransport {
public:
    // Values copied at the moment of the call, so changing the settings or the login later does
    // not alter what an earlier request shows.
    struct TRequest {
        QString Url;
        QByteArray SoapAction;
        QByteArray Body;
        TProxySettings Proxy;
    };
    QList<TRequest> Requests;
    // Used from the front. SetUp has already queued one answer, so a test that needs its own
    // empties the list first; otherwise its answer would stand second and the first call would
    // still get the one from SetUp.
    QList<THttpResult> Answers;

    // Appends to the queue instead of replacing what is there. The status is 200 unless given; the
    // fault test passes 500.
    void Answer(const QByteArray& body, int status = 200) { Answers.append({status, QString(), "text/xml", body}); }

    // Of the options, the proxy alone is recorded; the unnamed pointer is ignored, so an answer
    // comes back at once.
    THttpResult Post(const QString& url, const QByteArray& soapAction, const QByteArray& body,
                     const THttpOptions& options, const std::atomic_bool*) override
    {
        // Recorded before the answer is chosen, so a call that later ends in an exception because
        // of its answer is still in the list.
        Requests.append({url, soapAction, body, options.Proxy});
        // With two answers queued the first call removes the first, and the second and later calls
        // share the remaining one. On an empty list value(0) gives a default-constructed result,
        // where an index would be out of range.
        return Answers.size() > 1 ? Answers.takeFirst() : Answers.value(0);
    }
};

// An answer envelope: the response element of the operation with its parts, then any
// multi-reference elements.
QByteArray Envelope(const QByteArray& op, const QByteArray& parts, const QByteArray& refs = QByteArray())
{
    // The operation name goes into the opening and the closing tag: GetTime becomes the element
    // NS1:GetTimeResponse. refs lands behind that element but still inside the Body, as its
    // sibling, which is where the href parts of a multi-reference answer find their targets.
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
           R"( xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
           R"( xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">)"
           R"(<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">)"
           "<NS1:" + op + R"(Response xmlns:NS1="urn:UService-IKELM_SERV">)" + parts + "</NS1:" + op + "Response>" +
           refs + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The shortest answer that the operations returning a boolean accept here: a return value and no
// in/out part. The caller's variables therefore keep their values over such a call.
const QByteArray kTrue = R"(<return xsi:type="xsd:boolean">true</return>)";

// Everything up to the body: the envelope and the header of the login of the fixture.
const QByteArray kHead =
    R"(<?xml version="1.0" encoding="utf-8"?>)"
    R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
    R"( xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
    R"( xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">)"
    R"(<SOAP-ENV:Header><NS1:TAuthHeader xsi:type="NS1:TAuthHeader" xmlns:NS1="urn:UService">)"
    R"(<Account xsi:type="xsd:string">KEY123</Account><BaseType xsi:type="xsd:int">1</BaseType>)"
    R"(<TimeStamp xsi:type="xsd:dateTime">2024-03-05T10:07:09.000+03:00</TimeStamp>)"
    R"(</NS1:TAuthHeader></SOAP-ENV:Header>)"
    R"(<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">)";
// Closes the Body and the Envelope that kHead opens. An expected request is kHead, the operation
// element and this, compared byte for byte, so attribute order, prefixes and spacing all count.
const QByteArray kTail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// Googletest builds a new fixture object for every test, so recorded requests and queued answers
// never carry over. The login variables and TZ belong to the process, not to the object, and need
// the explicit saving and restoring below.
class TradeServiceTest : public ::testing::Test {
protected:
    // Shared with the client, so a test can look at the requests and change the settings while the
    // client uses them. Both pointers must stay declared above intf: members are initialised in
    // declaration order and its initialiser reads them.
    std::shared_ptr<TRecordingTransport> transport = std::make_shared<TRecordingTransport>();
    // The base path alone; the client adds /soap/IKELM_SERV to it, as the Url checks show.
    std::shared_ptr<TTradeServiceSettings> settings =
        std::make_shared<TTradeServiceSettings>(QStringLiteral("http://127.0.0.1:8080/trade"));
    TTradeServiceClient intf{std::make_shared<TSoapClient>(transport), settings};

    // Start values that none of the answers contain. If a variable still holds (before) or -1
    // after a call, the client has not written to it.
    QString Response = QStringLiteral("(before)");
    QString ErrMsg = QStringLiteral("(before)");
    int ErrCode = -1;

    // Everything is saved before the first change, so that TearDown has the true old values to put
    // back.
    void SetUp() override
    {
        FSavedTZ = qgetenv("TZ");
        // qgetenv returns an empty array both for an unset variable and for one set to nothing;
        // the flag keeps the two apart for TearDown.
        FHadTZ = qEnvironmentVariableIsSet("TZ");
        FSavedKey = SessionKey;
        FSavedLoginTime = LoginTime;
        // Three hours east of UTC, whatever the machine's zone.
        qputenv("TZ", "UTC-3");
        // POSIX counts offsets westwards, so UTC-3 is the +03:00 in the time stamp of kHead. tzset
        // makes the C library take up the changed variable.
        tzset();
        SessionKey = QStringLiteral("KEY123");
        // Must agree with KEY123 and 2024-03-05T10:07:09 in kHead. The date is the whole part of
        // the TDateTime and the time its fraction, so the two are added.
        LoginTime = EncodeDate(2024, 3, 5) + EncodeTime(10, 7, 9, 0);
        // Serves the tests that care about the request and not about the answer.
        transport->Answer(Envelope("GetSessions", kTrue));
    }

    // Also runs when an assertion has ended the test early, so a failure does not leave the
    // changed zone or login to the next test.
    void TearDown() override
    {
        if (FHadTZ)
            qputenv("TZ", FSavedTZ);
        else
            qunsetenv("TZ");
        // Needed again after the variable is back, or the C library would go on with the zone of
        // the test.
        tzset();
        SessionKey = FSavedKey;
        LoginTime = FSavedLoginTime;
    }

    // With no request recorded the index is -1, for which value gives an empty request. A
    // comparison then fails with a readable message instead of the test reading outside the list.
    QByteArray LastBody() const { return transport->Requests.value(transport->Requests.size() - 1).Body; }

private:
    QByteArray FSavedTZ;
    bool FHadTZ = false;
    QString FSavedKey;
    TDateTime FSavedLoginTime = 0;
};

TEST_F(TradeServiceTest, GetSessionsEnvelope)
{
    // The in/out arguments travel in the request too. Emptied here, they show how an empty text
    // and a zero are written: an element without content, and 0.
    Response.clear();
    ErrMsg.clear();
    ErrCode = 0;
    ASSERT_TRUE(intf.GetSessions(QStringLiteral("ID_SECTION=1\x7fID_SESSION=15~b5u@"), Response, ErrMsg, ErrCode));

    // An ASSERT and not an EXPECT, because the lines below index the list and must not run when it
    // is empty.
    ASSERT_EQ(transport->Requests.size(), 1);
    EXPECT_EQ(transport->Requests[0].Url, QStringLiteral("http://127.0.0.1:8080/trade/soap/IKELM_SERV"));
    EXPECT_EQ(transport->Requests[0].SoapAction, QByteArray("urn:UService-IKELM_SERV#GetSessions"));
    // The raw strings are interrupted for the separator because they do not process escapes:
    // inside one, \x7f would be four characters. The operation has the prefix NS2, NS1 being used
    // by the login header.
    EXPECT_EQ(LastBody(), kHead +
                              R"(<NS2:GetSessions xmlns:NS2="urn:UService-IKELM_SERV">)"
                              R"(<Request xsi:type="xsd:string">ID_SECTION=1)"
                              "\x7f"
                              R"(ID_SESSION=15~b5u@</Request>)"
                              R"(<Response xsi:type="xsd:string"/><ErrMsg xsi:type="xsd:string"/>)"
                              R"(<ErrCode xsi:type="xsd:int">0</ErrCode></NS2:GetSessions>)" +
                              kTail);
}

// The parameters of each shape in declared order, sent as the caller gives them.
TEST_F(TradeServiceTest, ParametersOfEachShape)
{
    // returnPart is given per case because the answer must fit the return type: GetTime wants a
    // double, the other operations a boolean.
    struct Case {
        const char* name;
        std::function<void(IKELM_SERV&)> call;
        QByteArray returnPart;
        QByteArray body;
    };
    // One text is filled and one is empty, so the two text arguments of GetDeals can be told
    // apart: R1 has to arrive in Response1 and not in Response.
    QString text1 = QStringLiteral("R1"), text2;
    // Different numbers, so a swap would show: 3 must arrive as AllCount and 4 as FindCount.
    int count1 = 3, count2 = 4;
    // The cases share these variables and the ErrMsg and ErrCode of the fixture. As the answers
    // hold nothing but a return value, (before), -1, 3 and 4 are still in place for each later
    // case; an answer with more parts would change what the next case sends.
    const Case cases[] = {
        {"GetTime", [](IKELM_SERV& s) { s.GetTime(); }, R"(<return xsi:type="xsd:double">45356.5</return>)",
         R"(<NS2:GetTime xmlns:NS2="urn:UService-IKELM_SERV"/>)"},
        {"ResetInterface", [&](IKELM_SERV& s) { s.ResetInterface(ErrMsg, ErrCode); }, kTrue,
         R"(<NS2:ResetInterface xmlns:NS2="urn:UService-IKELM_SERV">)"
         R"(<ErrMsg xsi:type="xsd:string">(before)</ErrMsg><ErrCode xsi:type="xsd:int">-1</ErrCode>)"
         R"(</NS2:ResetInterface>)"},
        {"GetDeals", [&](IKELM_SERV& s) { s.GetDeals(QString(), text2, text1, ErrMsg, ErrCode); }, kTrue,
         R"(<NS2:GetDeals xmlns:NS2="urn:UService-IKELM_SERV">)"
         R"(<Request xsi:type="xsd:string"/><Response xsi:type="xsd:string"/>)"
         R"(<Response1 xsi:type="xsd:string">R1</Response1>)"
         R"(<ErrMsg xsi:type="xsd:string">(before)</ErrMsg><ErrCode xsi:type="xsd:int">-1</ErrCode>)"
         R"(</NS2:GetDeals>)"},
        {"GetLodarSaleDemands",
         [&](IKELM_SERV& s) {
             s.GetLodarSaleDemands(QStringLiteral("PAGE=2~b5u@"), text2, count1, count2, ErrMsg, ErrCode);
         },
         kTrue,
         R"(<NS2:GetLodarSaleDemands xmlns:NS2="urn:UService-IKELM_SERV">)"
         R"(<Request xsi:type="xsd:string">PAGE=2~b5u@</Request><Response xsi:type="xsd:string"/>)"
         R"(<AllCount xsi:type="xsd:int">3</AllCount><FindCount xsi:type="xsd:int">4</FindCount>)"
         R"(<ErrMsg xsi:type="xsd:string">(before)</ErrMsg><ErrCode xsi:type="xsd:int">-1</ErrCode>)"
         R"(</NS2:GetLodarSaleDemands>)"},
        {"GetInactiveDemands",
         [&](IKELM_SERV& s) { s.GetInactiveDemands(QStringLiteral("A=1~b5u@"), text2, count1, ErrMsg, ErrCode); },
         kTrue,
         R"(<NS2:GetInactiveDemands xmlns:NS2="urn:UService-IKELM_SERV">)"
         R"(<Request xsi:type="xsd:string">A=1~b5u@</Request><Response xsi:type="xsd:string"/>)"
         R"(<TotalCount xsi:type="xsd:int">3</TotalCount>)"
         R"(<ErrMsg xsi:type="xsd:string">(before)</ErrMsg><ErrCode xsi:type="xsd:int">-1</ErrCode>)"
         R"(</NS2:GetInactiveDemands>)"},
        {"SetPeriodActive",
         [&](IKELM_SERV& s) { s.SetPeriodActive(QStringLiteral("ID_PERIOD=7~b5u@"), ErrMsg, ErrCode); }, kTrue,
         R"(<NS2:SetPeriodActive xmlns:NS2="urn:UService-IKELM_SERV">)"
         R"(<Request xsi:type="xsd:string">ID_PERIOD=7~b5u@</Request>)"
         R"(<ErrMsg xsi:type="xsd:string">(before)</ErrMsg><ErrCode xsi:type="xsd:int">-1</ErrCode>)"
         R"(</NS2:SetPeriodActive>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The transport keeps its last answer, so without this the answer of the previous case
        // would still stand in front of the new one.
        transport->Answers = {};
        transport->Answer(Envelope(c.name, c.returnPart));
        c.call(intf);
        EXPECT_EQ(LastBody(), kHead + c.body + kTail);
    }
}

TEST_F(TradeServiceTest, SoapActionAndElementPerOperation)
{
    // The element text ends in a blank on purpose: it closes the name, so that GetLodarSaleDemands
    // followed by 4Edit could not pass for the shorter name.
    struct Case {
        std::function<void(IKELM_SERV&)> call;
        const char* action;
        const char* element;
    };
    QString text;
    // Passed for both counts at once, which is fine here because the values are not looked at,
    // just the operation's name.
    int count = 0;
    const Case cases[] = {
        {[&](IKELM_SERV& s) { s.ResetInterface(ErrMsg, ErrCode); }, "urn:UService-IKELM_SERV#ResetInterface",
         "<NS2:ResetInterface "},
        {[&](IKELM_SERV& s) { s.GetLodarBuyDemands({}, text, count, count, ErrMsg, ErrCode); },
         "urn:UService-IKELM_SERV#GetLodarBuyDemands", "<NS2:GetLodarBuyDemands "},
        {[&](IKELM_SERV& s) { s.GetLodarSaleDemands4Edit({}, text, ErrMsg, ErrCode); },
         "urn:UService-IKELM_SERV#GetLodarSaleDemands4Edit", "<NS2:GetLodarSaleDemands4Edit "},
        {[&](IKELM_SERV& s) { s.SetParticipantDepositState({}, ErrMsg, ErrCode); },
         "urn:UService-IKELM_SERV#SetParticipantDepositState", "<NS2:SetParticipantDepositState "},
        {[&](IKELM_SERV& s) { s.GetGovernmentBudgetAvailableOKRB({}, text, ErrMsg, ErrCode); },
         "urn:UService-IKELM_SERV#GetGovernmentBudgetAvailableOKRB", "<NS2:GetGovernmentBudgetAvailableOKRB "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Every case gets the GetSessions answer queued by SetUp, since the last answer is kept.
        // The test thus relies on the client not rejecting a response element that is named after
        // another operation.
        c.call(intf);
        EXPECT_EQ(transport->Requests.last().SoapAction, QByteArray(c.action));
        EXPECT_TRUE(LastBody().contains(c.element)) << LastBody().constData();
    }
}

TEST_F(TradeServiceTest, ReadsReturnAndInOutInline)
{
    transport->Answers = {};
    // The carriage return is written as a character reference because an XML parser turns a
    // literal one into a line feed. Expecting \r below shows that the reference survives the
    // parsing. The separator again needs an ordinary literal between the raw ones.
    transport->Answer(Envelope("GetSessions", R"(<return xsi:type="xsd:boolean">true</return>)"
                                              R"(<Response xsi:type="xsd:string">ID=1)"
                                              "\x7f"
                                              R"(NAME=Север&#13;~b5u@ID=2~b5u@</Response>)"
                                              R"(<ErrMsg xsi:type="xsd:string"/>)"
                                              R"(<ErrCode xsi:type="xsd:int">0</ErrCode>)"));
    EXPECT_TRUE(intf.GetSessions(QString(), Response, ErrMsg, ErrCode));
    // The text comes back whole, with its field separator and both record terminators: splitting
    // it into records is not the client's work.
    EXPECT_EQ(Response, QStringLiteral("ID=1\x7fNAME=Север\r~b5u@ID=2~b5u@"));
    // A null and an empty QString compare equal, so this accepts either for an element without
    // content.
    EXPECT_EQ(ErrMsg, QString());
    EXPECT_EQ(ErrCode, 0);
}

TEST_F(TradeServiceTest, ReadsMultiReferencedParts)
{
    transport->Answers = {};
    // Mixes both forms in one answer. return, Response and AllCount are references, resolved by id
    // behind the response element: AllCount points to #3, where 120 stands. FindCount, ErrMsg and
    // ErrCode carry their values in place.
    transport->Answer(Envelope("GetLodarSaleDemands",
                               R"(<return href="#1"/><Response href="#2"/><AllCount href="#3"/>)"
                               R"(<FindCount xsi:type="xsd:int">7</FindCount>)"
                               R"(<ErrMsg xsi:type="xsd:string">x</ErrMsg><ErrCode xsi:type="xsd:int">0</ErrCode>)",
                               R"(<return id="1" xsi:type="xsd:boolean">false</return>)"
                               R"(<Response id="2" xsi:type="xsd:string">A=1~b5u@</Response>)"
                               R"(<AllCount id="3" xsi:type="xsd:int">120</AllCount>)"));
    // Both start at 0, so 120 and 7 can only come from the answer.
    int allCount = 0, findCount = 0;
    EXPECT_FALSE(intf.GetLodarSaleDemands(QString(), Response, allCount, findCount, ErrMsg, ErrCode));
    EXPECT_EQ(Response, QStringLiteral("A=1~b5u@"));
    EXPECT_EQ(allCount, 120);
    EXPECT_EQ(findCount, 7);
    EXPECT_EQ(ErrMsg, QStringLiteral("x"));
}

TEST_F(TradeServiceTest, GetTimeGivesTheDouble)
{
    transport->Answers = {};
    transport->Answer(Envelope("GetTime", R"(<return xsi:type="xsd:double">45356.4215625</return>)"));
    // Compared with the few units in the last place that EXPECT_DOUBLE_EQ allows, as the number
    // has passed through decimal text.
    EXPECT_DOUBLE_EQ(intf.GetTime(), 45356.4215625);
}

// The result and ErrCode come as the service gives them: True with ErrCode 2 is the hidden period.
TEST_F(TradeServiceTest, ErrCodeIsNeverInferredFromTheResult)
{
    transport->Answers = {};
    // Two answers are queued for two calls: the first call removes this one and the second call
    // gets the one below. The order of the calls must follow the order of the queue.
    transport->Answer(Envelope("GetLodarSaleDemands4Edit",
                               kTrue + R"(<Response xsi:type="xsd:string"/><ErrMsg xsi:type="xsd:string"/>)"
                                       R"(<ErrCode xsi:type="xsd:int">2</ErrCode>)"));
    transport->Answer(Envelope("SetSessionStartTime", R"(<return xsi:type="xsd:boolean">false</return>)"
                                                      R"(<ErrMsg xsi:type="xsd:string">Сессия закрыта</ErrMsg>)"
                                                      R"(<ErrCode xsi:type="xsd:int">0</ErrCode>)"));
    EXPECT_TRUE(intf.GetLodarSaleDemands4Edit(QString(), Response, ErrMsg, ErrCode));
    EXPECT_EQ(ErrCode, 2);
    // The second answer contains no -1, so the 0 expected below must have been read from it even
    // though the result is false.
    ErrCode = -1;
    EXPECT_FALSE(intf.SetSessionStartTime(QString(), ErrMsg, ErrCode));
    EXPECT_EQ(ErrMsg, QStringLiteral("Сессия закрыта"));
    EXPECT_EQ(ErrCode, 0);
}

// A part the answer leaves out keeps the caller's value; a nil part is the empty text or 0.
TEST_F(TradeServiceTest, MissingPartKeepsTheCallersValueNilClearsIt)
{
    transport->Answers = {};
    // Response is missing while Response1 is there, which shows that parts are matched by name.
    // Matched by position, D=1 would land in Response.
    transport->Answer(Envelope("GetDeals", kTrue + R"(<Response1 xsi:type="xsd:string">D=1~b5u@</Response1>)"
                                                   R"(<ErrMsg xsi:nil="true"/><ErrCode xsi:nil="true"/>)"));
    QString response1;
    EXPECT_TRUE(intf.GetDeals(QString(), Response, response1, ErrMsg, ErrCode));
    EXPECT_EQ(Response, QStringLiteral("(before)"));
    EXPECT_EQ(response1, QStringLiteral("D=1~b5u@"));
    EXPECT_EQ(ErrMsg, QString());
    EXPECT_EQ(ErrCode, 0);
}

TEST_F(TradeServiceTest, FaultThrowsItsTextAndChangesNothing)
{
    transport->Answers = {};
    // A SOAP 1.1 fault travels with HTTP status 500, so the client has to read the body of a
    // failed request to find the text. A client that stopped at the status could not give the
    // message expected below.
    transport->Answer(R"(<?xml version="1.0"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">)"
                      R"(<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>)"
                      R"(<faultstring>Сессия не найдена</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body>)"
                      R"(</SOAP-ENV:Envelope>)",
                      500);
    // Caught by hand because the message is checked too; EXPECT_THROW would check the type alone.
    // FAIL is reached when the call returns normally.
    try {
        intf.GetSessions(QString(), Response, ErrMsg, ErrCode);
        FAIL() << "no exception";
    } catch (const ERemotableException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Сессия не найдена"));
    }
    // Checked after the catch, so it covers the state a caller finds when it has handled the
    // exception.
    EXPECT_EQ(Response, QStringLiteral("(before)"));
    EXPECT_EQ(ErrMsg, QStringLiteral("(before)"));
    EXPECT_EQ(ErrCode, -1);
}

// An answer that is not the operation's leaves every variable as it was.
TEST_F(TradeServiceTest, MalformedAnswersThrowSoapError)
{
    // In order: no return element, a word that is no xsd:boolean, and an ErrCode that is no
    // number. In the third the return value and Response are well formed, so Response staying at
    // (before) shows that nothing is assigned until all the parts have been read.
    const QByteArray parts[] = {
        R"(<Response xsi:type="xsd:string">A=1</Response><ErrCode xsi:type="xsd:int">0</ErrCode>)",
        R"(<return xsi:type="xsd:boolean">yes</return><Response xsi:type="xsd:string">A=1</Response>)",
        kTrue + R"(<Response xsi:type="xsd:string">A=1</Response><ErrCode xsi:type="xsd:int">abc</ErrCode>)",
    };
    // The variables are not reset between the rounds, so a value written in one of them would also
    // fail the checks of the next.
    for (const QByteArray& p : parts) {
        SCOPED_TRACE(p.constData());
        transport->Answers = {};
        transport->Answer(Envelope("GetSessions", p));
        EXPECT_THROW(intf.GetSessions(QString(), Response, ErrMsg, ErrCode), ESoapError);
        EXPECT_EQ(Response, QStringLiteral("(before)"));
        EXPECT_EQ(ErrCode, -1);
    }
}

TEST_F(TradeServiceTest, MissingReturnNamesTheOperation)
{
    transport->Answers = {};
    // An ErrCode of 0 does not stand in for the return value: without it the call throws, and the
    // message carries the operation's name.
    transport->Answer(Envelope("GetSessions", R"(<ErrCode xsi:type="xsd:int">0</ErrCode>)"));
    try {
        intf.GetSessions(QString(), Response, ErrMsg, ErrCode);
        FAIL() << "no exception";
    } catch (const ESoapError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The answer to GetSessions has no return value"));
    }
}

// Address, proxy and login are read at each call, so changes apply to the very next one.
TEST_F(TradeServiceTest, EveryCallTakesTheCurrentLocationAndLogin)
{
    // Made before any change, to have a request with the old address and no proxy to compare with.
    intf.GetSessions(QString(), Response, ErrMsg, ErrCode);
    settings->SetBasePath(QStringLiteral("http://127.0.0.1:9090"));
    const TProxySettings proxy{QStringLiteral("127.0.0.1:3128"), QStringLiteral("ivan"), QStringLiteral("secret")};
    settings->SetProxy(proxy);
    // LoginTime stays as it is, so the new key alone must be enough to bring a new header.
    SessionKey = QStringLiteral("KEY456");
    intf.GetSessions(QString(), Response, ErrMsg, ErrCode);

    ASSERT_EQ(transport->Requests.size(), 2);
    EXPECT_EQ(transport->Requests[0].Proxy, TProxySettings());
    EXPECT_EQ(transport->Requests[1].Url, QStringLiteral("http://127.0.0.1:9090/soap/IKELM_SERV"));
    EXPECT_EQ(transport->Requests[1].Proxy, proxy);
    // Looks for the Account element instead of the whole body, as the rest of the envelope is
    // covered by the byte comparisons above.
    EXPECT_TRUE(transport->Requests[1].Body.contains(R"(<Account xsi:type="xsd:string">KEY456</Account>)"));
}

// The header is written once per login: a new login time goes with the very next call.
TEST_F(TradeServiceTest, ANewLoginChangesTheHeaderOfTheNextCall)
{
    // Both bodies can be equal because the answer holds no in/out parts: the variables sent with
    // the second call are the same as those sent with the first.
    intf.GetSessions(QString(), Response, ErrMsg, ErrCode);
    intf.GetSessions(QString(), Response, ErrMsg, ErrCode);
    LoginTime = EncodeDate(2024, 3, 6) + EncodeTime(8, 0, 0, 0);
    intf.GetSessions(QString(), Response, ErrMsg, ErrCode);

    ASSERT_EQ(transport->Requests.size(), 3);
    EXPECT_EQ(transport->Requests[0].Body, transport->Requests[1].Body);
    // The closing bracket in front ties the match to the start of the element's text. The offset
    // is left out here, being part of kHead already.
    EXPECT_TRUE(transport->Requests[1].Body.contains(">2024-03-05T10:07:09.000")) << transport->Requests[1].Body.constData();
    EXPECT_TRUE(transport->Requests[2].Body.contains(">2024-03-06T08:00:00.000")) << transport->Requests[2].Body.constData();
}

// A loopback port that nothing listens on.
int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0, which makes bind choose a free one; getsockname then tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The socket was bound but never listened, and just its number is used from here on.
    // Connecting to it is refused at once, which gives the tests a quick failure without a remote
    // host.
    close(fd);
    // sin_port is in network byte order, and the number has to be in host order to be printed into
    // an address.
    return ntohs(addr.sin_port);
}

// Works on process-wide state and in a fixed order: set the location, call, change the proxy, call
// again, replace the interface, then put it back. The later checks compare with the client found
// by the first steps.
TEST(TradeIntfTest, ProcessInterfaceFollowsTheLocationAndCanBeReplaced)
{
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort());
    auto location = std::make_shared<TTradeServiceSettings>(base);
    SetTradeServiceLocation(location);
    QString response, errMsg;
    int errCode = 0;
    // Nobody answers on the port, so the call must end in the HTTP exception. It is made before
    // URL is read below, so that the client has already been through a call with this location.
    EXPECT_THROW(GetTradeIntf()->GetSessions(QString(), response, errMsg, errCode), ESOAPHTTPException);
    // A plain pointer that does not keep the client alive. It is used again after the interface
    // has been replaced, and the last comparison expects the very same object.
    auto* client = dynamic_cast<TTradeServiceClient*>(GetTradeIntf().get());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Client()->URL, base + QStringLiteral("/soap/IKELM_SERV"));

    const TProxySettings proxy{QStringLiteral("127.0.0.1:%1").arg(ClosedPort()), QString(), QString()};
    // Changes the object already handed over instead of setting a new location, so the client must
    // look at the shared settings again for its next call.
    location->SetProxy(proxy);
    EXPECT_THROW(GetTradeIntf()->GetSessions(QString(), response, errMsg, errCode), ESOAPHTTPException);
    EXPECT_EQ(client->Client()->Options.Proxy, proxy);

    auto double_ = std::make_shared<TTradeServiceDouble>();
    SetTradeIntf(double_);
    EXPECT_EQ(GetTradeIntf(), double_);
    // Null takes the replacement away, and the earlier client comes back instead of a new one.
    SetTradeIntf(nullptr);
    EXPECT_EQ(GetTradeIntf().get(), client);
    // Passes null here as well, so that the process-wide location does not go on using the
    // settings object of this test.
    SetTradeServiceLocation(nullptr);
}

// Shows the rules of the double that other tests can build on: replies are queued per operation,
// the last one is repeated, and calls are recorded even when they throw.
TEST(TradeServiceDoubleTest, ScriptsAnswersAndRecordsCalls)
{
    TTradeServiceDouble service;
    TTradeServiceDouble::TReply first;
    first.Response = QStringLiteral("A=1~b5u@");
    first.AllCount = 9;
    first.ErrCode = 101;
    service.Script(QStringLiteral("GetLodarSaleDemands"), first);
    // The short form, for a reply of which just the response text matters. Queued behind first, it
    // answers the second call and, being the last, the third as well.
    service.Script(QStringLiteral("GetLodarSaleDemands"), QStringLiteral("A=2~b5u@"));
    service.Fail(QStringLiteral("GetSessions"), std::make_exception_ptr(ERemotableException(QStringLiteral("нет"))));

    QString response, errMsg = QStringLiteral("old");
    int all = -1, find = -1, errCode = -1;
    EXPECT_TRUE(service.GetLodarSaleDemands(QStringLiteral("P=1~b5u@"), response, all, find, errMsg, errCode));
    EXPECT_EQ(response, QStringLiteral("A=1~b5u@"));
    EXPECT_EQ(all, 9);
    // A scripted reply overwrites all the out arguments, including those it does not set: find
    // goes from -1 to 0 and errMsg from old to empty. The real client differs, as it leaves a
    // variable alone when its part is missing.
    EXPECT_EQ(find, 0);
    EXPECT_EQ(errCode, 101);
    EXPECT_EQ(errMsg, QString());
    // The same text twice on purpose: the second round shows that the last reply is not used up.
    for (const char* expected : {"A=2~b5u@", "A=2~b5u@"}) {
        service.GetLodarSaleDemands(QString(), response, all, find, errMsg, errCode);
        EXPECT_EQ(response, QLatin1String(expected));
    }
    EXPECT_THROW(service.GetSessions(QString(), response, errMsg, errCode), ERemotableException);
    EXPECT_TRUE(service.ResetInterface(errMsg, errCode));  // never scripted

    // Calls are listed in the order they were made, with the one that threw and the one that was
    // never scripted among them.
    EXPECT_EQ(service.Operations(),
              QStringList({QStringLiteral("GetLodarSaleDemands"), QStringLiteral("GetLodarSaleDemands"),
                           QStringLiteral("GetLodarSaleDemands"), QStringLiteral("GetSessions"),
                           QStringLiteral("ResetInterface")}));
    EXPECT_EQ(service.Calls[0].Request, QStringLiteral("P=1~b5u@"));
    // ResetInterface has no request argument, so the recorded text is empty.
    EXPECT_EQ(service.LastRequest(QStringLiteral("ResetInterface")), QString());
}

} // namespace
