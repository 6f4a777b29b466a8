// The envelope writer against literal request texts, and the tolerant reader of answers.
#include "clientlib/soap/SoapEnvelope.h"
#include "clientlib/soap/SoapErrors.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// These are macros and not constants so that the compiler joins them with the neighbouring
// literals into one expected text. The tests compare whole envelopes byte by byte, so the order of
// the namespace declarations and the absence of line breaks count too.
#define ENVELOPE_OPEN                                                                                              \
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"                                                                   \
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""                             \
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""      \
    " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
// The encoding style stands on the Body and not on the Envelope. ENVELOPE_CLOSE closes what this
// and ENVELOPE_OPEN open, so the three go together.
#define BODY_OPEN "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
#define ENVELOPE_CLOSE "</SOAP-ENV:Body></SOAP-ENV:Envelope>"

// Returns a call without parameters or headers, to be filled by the test. The action is the
// namespace, a "#" and the operation, so GetTime gives urn:UService-IKELM_SERV#GetTime. The
// envelopes expected below do not contain it.
TSoapCall TradeCall(const QString& operation)
{
    TSoapCall call;
    call.Namespace = QStringLiteral("urn:UService-IKELM_SERV");
    call.Operation = operation;
    call.SoapAction = QStringLiteral("urn:UService-IKELM_SERV#") + operation;
    return call;
}

// The envelope of a call whose only parameter is V.
QByteArray WriteOne(const TSoapValue& value)
{
    // The operation name is fixed because SimpleValues looks for the element between the tags of
    // this same Op.
    TSoapCall call = TradeCall(QStringLiteral("Op"));
    call.Params.append({QStringLiteral("V"), value});
    return WriteEnvelope(call);
}

TEST(SoapEnvelopeWriter, CallWithoutParameters)
{
    // Without headers no Header element is written at all, and an operation without parameters
    // closes itself. The first namespace prefix given out is NS1.
    EXPECT_EQ(WriteEnvelope(TradeCall(QStringLiteral("GetTime"))),
              QByteArray(ENVELOPE_OPEN BODY_OPEN "<NS1:GetTime xmlns:NS1=\"urn:UService-IKELM_SERV\"/>" ENVELOPE_CLOSE));
}

TEST(SoapEnvelopeWriter, HeaderAndInOutParameters)
{
    TSoapCall call = TradeCall(QStringLiteral("ResetInterface"));
    // The time has 45 milliseconds and an offset of 3 * 3600 seconds. They must come out as .045,
    // padded to three digits, and +03:00.
    const QDateTime loginTime(QDate(2024, 3, 5), QTime(9, 7, 3, 45), QTimeZone(3 * 3600));
    // The header is written before the operation and takes NS1, so the operation gets NS2 here,
    // while in a call without headers it gets NS1.
    call.Headers.append({QStringLiteral("urn:UService"),
                         QStringLiteral("TAuthHeader"),
                         {{QStringLiteral("Account"), TSoapValue::String(QStringLiteral("K-77"))},
                          {QStringLiteral("BaseType"), TSoapValue::Int(1)},
                          {QStringLiteral("TimeStamp"), TSoapValue::DateTime(loginTime)}}});
    // A null QString is written as an empty element that still has its type, not as nil, so the
    // server sees an empty text.
    call.Params.append({QStringLiteral("ErrMsg"), TSoapValue::String(QString())});
    call.Params.append({QStringLiteral("ErrCode"), TSoapValue::Int(0)});

    EXPECT_EQ(WriteEnvelope(call),
              QByteArray(ENVELOPE_OPEN
                         "<SOAP-ENV:Header>"
                         "<NS1:TAuthHeader xsi:type=\"NS1:TAuthHeader\" xmlns:NS1=\"urn:UService\">"
                         "<Account xsi:type=\"xsd:string\">K-77</Account>"
                         "<BaseType xsi:type=\"xsd:int\">1</BaseType>"
                         "<TimeStamp xsi:type=\"xsd:dateTime\">2024-03-05T09:07:03.045+03:00</TimeStamp>"
                         "</NS1:TAuthHeader>"
                         "</SOAP-ENV:Header>" BODY_OPEN
                         "<NS2:ResetInterface xmlns:NS2=\"urn:UService-IKELM_SERV\">"
                         "<ErrMsg xsi:type=\"xsd:string\"/>"
                         "<ErrCode xsi:type=\"xsd:int\">0</ErrCode>"
                         "</NS2:ResetInterface>" ENVELOPE_CLOSE));
}

// A header written ahead goes out as the same bytes, and the operation's prefix follows its own.
TEST(SoapEnvelopeWriter, HeaderWrittenAheadGoesAsWritten)
{
    TSoapCall call = TradeCall(QStringLiteral("GetTime"));
    // The angle brackets show that the text is escaped exactly once: they must appear as &lt; and
    // &gt;, and a second pass over the ready block would turn their ampersands into &amp;.
    call.Headers.append({QStringLiteral("urn:UService"), QStringLiteral("TAuthHeader"),
                         {{QStringLiteral("Account"), TSoapValue::String(QStringLiteral("K<1>"))}}});
    // A header without fields is still written, with an opening and a closing tag, and it uses up
    // a prefix.
    call.Headers.append({QStringLiteral("urn:Other"), QStringLiteral("TMore"), {}});
    TSoapCall ahead = TradeCall(QStringLiteral("GetTime"));
    // Only HeaderBlock is set here and Headers stays empty, so the header in the envelope can come
    // from nowhere but the block. The block is held as shared and const, so several calls can use
    // one.
    ahead.HeaderBlock = std::make_shared<const TSoapHeaderBlock>(WriteHeaderBlock(call.Headers));
    // Prefixes is how many the block has used. The writer counts on from it: two headers took NS1
    // and NS2, so the operation becomes NS3. A wrong count would give one prefix to two elements.
    EXPECT_EQ(ahead.HeaderBlock->Prefixes, 2);
    EXPECT_EQ(WriteEnvelope(ahead), WriteEnvelope(call));
    EXPECT_TRUE(WriteEnvelope(ahead).contains("<Account xsi:type=\"xsd:string\">K&lt;1&gt;</Account>"
                                              "</NS1:TAuthHeader><NS2:TMore xsi:type=\"NS2:TMore\" xmlns:NS2=\"urn:Other\">"
                                              "</NS2:TMore></SOAP-ENV:Header>" BODY_OPEN
                                              "<NS3:GetTime xmlns:NS3=\"urn:UService-IKELM_SERV\"/>"));
}

TEST(SoapEnvelopeWriter, ObjectParametersGoAsMultiReferences)
{
    TSoapCall call;
    call.Namespace = QStringLiteral("urn:LoginIntf-ILogin");
    call.Operation = QStringLiteral("LoginByPassword");
    call.SoapAction = QStringLiteral("urn:LoginIntf-ILogin#LoginByPassword");
    // An object parameter leaves just an href inside the operation. The object itself follows
    // after the operation, still inside the Body, with the matching id. Ids count from 1 apart
    // from the prefixes, so the object with id 1 has the prefix NS2.
    const TSoapObject auth{QStringLiteral("urn:LoginClasses"),
                           QStringLiteral("TAuthorisationData"),
                           {{QStringLiteral("Login"), TSoapValue::String(QStringLiteral("ivanov"))},
                            {QStringLiteral("Password"), TSoapValue::String(QStringLiteral("0c89fa0f301cccba"))},
                            {QStringLiteral("IDApplication"), TSoapValue::String(QStringLiteral("{5B1E}"))},
                            {QStringLiteral("ApplicationVersion"), TSoapValue::String(QStringLiteral("1.83.0.0"))}}};
    // Fields that are empty or zero are written as well, in the order listed. Both objects share
    // one namespace, yet each declares a prefix of its own, NS2 and NS3: prefixes are not reused
    // for a namespace already seen.
    const TSoapObject user{QStringLiteral("urn:LoginClasses"),
                           QStringLiteral("TAuthorizedUserData"),
                           {{QStringLiteral("SessionKey"), TSoapValue::String(QString())},
                            {QStringLiteral("IDTrader"), TSoapValue::Int(0)},
                            {QStringLiteral("IDFirm"), TSoapValue::Int(0)},
                            {QStringLiteral("IDRole"), TSoapValue::Int(0)},
                            {QStringLiteral("ErrorCode"), TSoapValue::Int(0)},
                            {QStringLiteral("WarningMessage"), TSoapValue::String(QString())},
                            {QStringLiteral("IDLanguage"), TSoapValue::String(QString())}}};
    call.Params.append({QStringLiteral("AuthorisationData"), TSoapValue::Object(auth)});
    call.Params.append({QStringLiteral("AuthorizedUserData"), TSoapValue::Object(user)});

    EXPECT_EQ(WriteEnvelope(call),
              QByteArray(ENVELOPE_OPEN BODY_OPEN
                         "<NS1:LoginByPassword xmlns:NS1=\"urn:LoginIntf-ILogin\">"
                         "<AuthorisationData href=\"#1\"/>"
                         "<AuthorizedUserData href=\"#2\"/>"
                         "</NS1:LoginByPassword>"
                         "<NS2:TAuthorisationData id=\"1\" xsi:type=\"NS2:TAuthorisationData\""
                         " xmlns:NS2=\"urn:LoginClasses\">"
                         "<Login xsi:type=\"xsd:string\">ivanov</Login>"
                         "<Password xsi:type=\"xsd:string\">0c89fa0f301cccba</Password>"
                         "<IDApplication xsi:type=\"xsd:string\">{5B1E}</IDApplication>"
                         "<ApplicationVersion xsi:type=\"xsd:string\">1.83.0.0</ApplicationVersion>"
                         "</NS2:TAuthorisationData>"
                         "<NS3:TAuthorizedUserData id=\"2\" xsi:type=\"NS3:TAuthorizedUserData\""
                         " xmlns:NS3=\"urn:LoginClasses\">"
                         "<SessionKey xsi:type=\"xsd:string\"/>"
                         "<IDTrader xsi:type=\"xsd:int\">0</IDTrader>"
                         "<IDFirm xsi:type=\"xsd:int\">0</IDFirm>"
                         "<IDRole xsi:type=\"xsd:int\">0</IDRole>"
                         "<ErrorCode xsi:type=\"xsd:int\">0</ErrorCode>"
                         "<WarningMessage xsi:type=\"xsd:string\"/>"
                         "<IDLanguage xsi:type=\"xsd:string\"/>"
                         "</NS3:TAuthorizedUserData>" ENVELOPE_CLOSE));
}

// Nested objects and arrays of objects are referenced too; the referenced elements follow in the
// order their references were written.
TEST(SoapEnvelopeWriter, NestedObjectsAndArrays)
{
    // Each call makes a separate object, and therefore a separate id and element in the envelope.
    auto oid = [](const char* name, const char* value) {
        return TSoapValue::Object({QStringLiteral("urn:qvoDSLServerIntf"),
                                   QStringLiteral("TCertificateOIDRec"),
                                   {{QStringLiteral("OIDName"), TSoapValue::String(QLatin1String(name))},
                                    {QStringLiteral("OIDValue"), TSoapValue::String(QLatin1String(value))}}});
    };
    // The first pair of names belongs to the array type and the second pair to its items. The
    // expected text takes arrayType from the second pair, with the number of items in brackets,
    // and the name TArrayOfCertificateOIDs does not appear in it.
    TSoapArray subject{QStringLiteral("urn:qvoDSLServerIntf"), QStringLiteral("TArrayOfCertificateOIDs"),
                       QStringLiteral("urn:qvoDSLServerIntf"), QStringLiteral("TCertificateOIDRec"),
                       {oid("CN", "Ivanov"), oid("O", "Firm")}};
    TSoapObject info{QStringLiteral("urn:qvoDSLServerIntf"),
                     QStringLiteral("TUserCertificateInfo"),
                     {{QStringLiteral("SerialNumber"), TSoapValue::String(QStringLiteral("01"))},
                      {QStringLiteral("SubjectInfo"), TSoapValue::Array(subject)}}};
    // With no namespace for the items the type is taken from XML Schema, which gives
    // xsd:string[2]. The default TSoapValue has no value and becomes an item marked nil, but it
    // still counts towards the two.
    TSoapArray names{QString(), QString(), QString(), QStringLiteral("string"),
                     {TSoapValue::String(QStringLiteral("a")), TSoapValue()}};
    TSoapCall call = TradeCall(QStringLiteral("Op"));
    call.Params.append({QStringLiteral("Info"), TSoapValue::Object(info)});
    call.Params.append({QStringLiteral("Names"), TSoapValue::Array(names)});
    // An empty array is not left out: it states its item type and a size of 0.
    call.Params.append({QStringLiteral("None"), TSoapValue::Array(TSoapArray{{}, {}, {}, QStringLiteral("int"), {}})});

    // Numbers are given when a reference is written. Info takes 1; its two certificate records
    // take 2 and 3 while the body of Info is being written, and so they follow it. Prefixes run
    // the same way: NS1 for the operation, NS2 for Info, NS3 for the array, NS4 and NS5 for the
    // records.
    EXPECT_EQ(WriteEnvelope(call),
              QByteArray(ENVELOPE_OPEN BODY_OPEN
                         "<NS1:Op xmlns:NS1=\"urn:UService-IKELM_SERV\">"
                         "<Info href=\"#1\"/>"
                         "<Names xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[2]\">"
                         "<item xsi:type=\"xsd:string\">a</item><item xsi:nil=\"true\"/></Names>"
                         "<None xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:int[0]\"/>"
                         "</NS1:Op>"
                         "<NS2:TUserCertificateInfo id=\"1\" xsi:type=\"NS2:TUserCertificateInfo\""
                         " xmlns:NS2=\"urn:qvoDSLServerIntf\">"
                         "<SerialNumber xsi:type=\"xsd:string\">01</SerialNumber>"
                         "<SubjectInfo xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"NS3:TCertificateOIDRec[2]\""
                         " xmlns:NS3=\"urn:qvoDSLServerIntf\"><item href=\"#2\"/><item href=\"#3\"/></SubjectInfo>"
                         "</NS2:TUserCertificateInfo>"
                         "<NS4:TCertificateOIDRec id=\"2\" xsi:type=\"NS4:TCertificateOIDRec\""
                         " xmlns:NS4=\"urn:qvoDSLServerIntf\">"
                         "<OIDName xsi:type=\"xsd:string\">CN</OIDName>"
                         "<OIDValue xsi:type=\"xsd:string\">Ivanov</OIDValue></NS4:TCertificateOIDRec>"
                         "<NS5:TCertificateOIDRec id=\"3\" xsi:type=\"NS5:TCertificateOIDRec\""
                         " xmlns:NS5=\"urn:qvoDSLServerIntf\">"
                         "<OIDName xsi:type=\"xsd:string\">O</OIDName>"
                         "<OIDValue xsi:type=\"xsd:string\">Firm</OIDValue></NS5:TCertificateOIDRec>" ENVELOPE_CLOSE));
}

TEST(SoapEnvelopeWriter, SimpleValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Doubles get the shortest digits that read back as the same number, so 0.1 stays 0.1.
    // Exponents have a capital E with no plus sign or leading zeros. Infinities and not-a-number
    // use the schema's INF, -INF and NaN. The offset of minus 19800 seconds becomes -05:30, UTC is
    // written +00:00 and not Z, and an invalid date becomes nil. The lowest int is spelled as a
    // subtraction because 2147483648 does not fit an int.
    const struct {
        TSoapValue Value;
        const char* Element;
    } cases[] = {
        {TSoapValue::Int(-2147483647 - 1), "<V xsi:type=\"xsd:int\">-2147483648</V>"},
        {TSoapValue::Boolean(true), "<V xsi:type=\"xsd:boolean\">true</V>"},
        {TSoapValue::Boolean(false), "<V xsi:type=\"xsd:boolean\">false</V>"},
        {TSoapValue::Double(1.5), "<V xsi:type=\"xsd:double\">1.5</V>"},
        {TSoapValue::Double(0.1), "<V xsi:type=\"xsd:double\">0.1</V>"},
        {TSoapValue::Double(45356.5), "<V xsi:type=\"xsd:double\">45356.5</V>"},
        {TSoapValue::Double(1e20), "<V xsi:type=\"xsd:double\">1E20</V>"},
        {TSoapValue::Double(-2.5e-7), "<V xsi:type=\"xsd:double\">-2.5E-7</V>"},
        {TSoapValue::Double(1.2345678901234567e300), "<V xsi:type=\"xsd:double\">1.2345678901234567E300</V>"},
        {TSoapValue::Double(inf), "<V xsi:type=\"xsd:double\">INF</V>"},
        {TSoapValue::Double(-inf), "<V xsi:type=\"xsd:double\">-INF</V>"},
        {TSoapValue::Double(std::nan("")), "<V xsi:type=\"xsd:double\">NaN</V>"},
        {TSoapValue::DateTime(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999),
                                        QTimeZone(-(5 * 3600 + 30 * 60)))),
         "<V xsi:type=\"xsd:dateTime\">2023-12-31T23:59:59.999-05:30</V>"},
        {TSoapValue::DateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc())),
         "<V xsi:type=\"xsd:dateTime\">2024-01-02T03:04:05.000+00:00</V>"},
        {TSoapValue::DateTime(QDateTime()), "<V xsi:nil=\"true\"/>"},
        {TSoapValue(), "<V xsi:nil=\"true\"/>"},
    };
    for (const auto& c : cases) {
        const QByteArray envelope = WriteOne(c.Value);
        // The tags of the operation are part of the text looked for, so the test also fails if
        // something else is written beside the element.
        EXPECT_TRUE(envelope.contains(QByteArray("<NS1:Op xmlns:NS1=\"urn:UService-IKELM_SERV\">") + c.Element
                                      + "</NS1:Op>"))
            << c.Element << "\n" << envelope.constData();
    }
}

TEST(SoapEnvelopeWriter, TextEscapingKeepsCarriageReturnsAndDropsForbiddenCharacters)
{
    QString text = QStringLiteral("a\r\nb\tc<&>\"'");
    // XML 1.0 allows neither 0x01 nor 0x1F, not even as character references, so the writer has to
    // leave them out. The character 0x7F is allowed and must stay, since the answers use it too.
    text += QChar(0x01);
    text += QChar(0x1F);
    text += QChar(0x7F);
    text += QStringLiteral("Сталь");
    text += QChar(0xD800);  // a lone surrogate cannot be encoded
    // U+FFFE is not an XML character either and must disappear.
    text += QChar(0xFFFE);
    // This character takes two UTF-16 units. The writer must keep such a pair together as one
    // character of four UTF-8 bytes while it drops the lone surrogate above.
    text += QString::fromUcs4(U"\U0001F600");
    text += QStringLiteral("~b5u@");

    // The carriage return is written as &#13; because a parser would turn a bare CR LF into a
    // single LF. The line feed, the tab and both kinds of quotes go into text as they are; the
    // next test shows quotes escaped in an attribute.
    const QByteArray element =
        QByteArray("<V xsi:type=\"xsd:string\">a&#13;\nb\tc&lt;&amp;&gt;\"'\x7F") + "Сталь" + "\xF0\x9F\x98\x80~b5u@</V>";
    const QByteArray envelope = WriteOne(TSoapValue::String(text));
    EXPECT_TRUE(envelope.contains(element)) << envelope.constData();

    // Read back, the carriage return survives and the character 127 is kept.
    QString expected = QStringLiteral("a\r\nb\tc<&>\"'");
    // The expected text is the input without the four characters that were dropped: 0x01, 0x1F,
    // the lone surrogate and U+FFFE.
    expected += QChar(0x7F);
    expected += QStringLiteral("Сталь") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("~b5u@");
    // The reader gets the very bytes the writer was checked against, so the two are tested as a
    // pair.
    const QByteArray answer = QByteArray(ENVELOPE_OPEN BODY_OPEN "<NS1:OpResponse xmlns:NS1=\"urn:x\">") + element
                              + "</NS1:OpResponse>" ENVELOPE_CLOSE;
    const TSoapResponse r = TSoapResponse::Parse(answer);
    EXPECT_EQ(SoapString(r.Part(QStringLiteral("V"))), expected);
}

TEST(SoapEnvelopeWriter, NamesAndNamespacesAreEscapedInAttributes)
{
    TSoapCall call;
    // Inside an attribute a bare double quote would end the value and a bare ampersand would start
    // an entity, so both must be escaped.
    call.Namespace = QStringLiteral("urn:a\"b&c");
    call.Operation = QStringLiteral("Op");
    EXPECT_TRUE(WriteEnvelope(call).contains("<NS1:Op xmlns:NS1=\"urn:a&quot;b&amp;c\"/>"));
}

// ----- reading -----

TSoapResponse ParseBody(const QByteArray& body)
{
    // The prefixes soap, xs, i and enc differ from the ones the writer uses, so these tests fail
    // if the reader looks for fixed prefixes. The line breaks around the body must not count as
    // content.
    return TSoapResponse::Parse(
        "<?xml version=\"1.0\"?>"
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\""
        " xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
        "<soap:Body>\n"
        + body + "\n</soap:Body></soap:Envelope>");
}

TEST(SoapResponseReader, InlineValuesWithOtherPrefixes)
{
    // The character 127 comes once as a reference and once as a raw byte, and both must read the
    // same. ErrCode has no type and has spaces around its number, which the int reader ignores,
    // while a string keeps its spaces.
    const TSoapResponse r = ParseBody(
        "<q:GetSessionsResponse xmlns:q=\"urn:UService-IKELM_SERV\">"
        "<return i:type=\"xs:boolean\">true</return>"
        "<Response i:type=\"xs:string\">ID=1&#127;NAME=a\x7F~b5u@</Response>"
        "<ErrMsg i:type=\"xs:string\"></ErrMsg>"
        "<ErrCode>  -17 </ErrCode>"
        "<Spaces i:type=\"xs:string\">  two  </Spaces>"
        "</q:GetSessionsResponse>");
    // These two checks are fatal because the lines after them use the pointer to the response
    // element.
    ASSERT_FALSE(r.IsFault());
    ASSERT_NE(r.ResponseElement(), nullptr);
    EXPECT_EQ(r.ResponseElement()->LocalName, QStringLiteral("GetSessionsResponse"));
    EXPECT_EQ(r.ResponseElement()->NamespaceUri, QStringLiteral("urn:UService-IKELM_SERV"));
    EXPECT_TRUE(SoapBoolean(r.Part(QStringLiteral("return"))));
    EXPECT_EQ(r.Part(QStringLiteral("return"))->XsiTypeLocalName(), QStringLiteral("boolean"));
    EXPECT_EQ(SoapString(r.Part(QStringLiteral("Response"))), QStringLiteral("ID=1\x7FNAME=a\x7F~b5u@"));
    // An element that is present but empty gives an empty text and not the default "x". For
    // strings the default is for missing and nil elements.
    EXPECT_EQ(SoapString(r.Part(QStringLiteral("ErrMsg")), QStringLiteral("x")), QString());
    EXPECT_EQ(SoapInt(r.Part(QStringLiteral("ErrCode"))), -17);
    EXPECT_EQ(r.Part(QStringLiteral("ErrCode"))->XsiTypeLocalName(), QString());
    EXPECT_EQ(SoapString(r.Part(QStringLiteral("Spaces"))), QStringLiteral("  two  "));
}

TEST(SoapResponseReader, ReferencesAreFollowedAnywhereInTheBody)
{
    // One referenced element before the answer, one after, and a reference inside an object.
    const TSoapResponse r = ParseBody(
        "<s id=\"k\" i:type=\"xs:string\">SESSION-1</s>\n"
        "<NS1:LoginByPasswordResponse xmlns:NS1=\"urn:LoginIntf-ILogin\">"
        "<AuthorizedUserData href=\"#1\"/>"
        "</NS1:LoginByPasswordResponse>\n"
        "<NS2:TAuthorizedUserData id=\"1\" i:type=\"NS2:TAuthorizedUserData\" xmlns:NS2=\"urn:LoginClasses\">"
        "<SessionKey href=\"#k\"/>"
        "<IDTrader i:type=\"xs:int\">42</IDTrader>"
        "<IDFirm>7</IDFirm>"
        "<IDRole i:nil=\"true\"/>"
        "<WarningMessage i:nil=\"1\">ignored</WarningMessage>"
        "</NS2:TAuthorizedUserData>");
    // The element s comes first in the Body, yet it is not taken for the answer: position alone
    // does not decide.
    ASSERT_EQ(r.ResponseElement()->LocalName, QStringLiteral("LoginByPasswordResponse"));
    const TSoapNode* user = r.Part(QStringLiteral("AuthorizedUserData"));
    ASSERT_NE(user, nullptr);
    // Part has already followed the href, so the type read here is the one on the referenced
    // element, since the reference itself carries none.
    EXPECT_EQ(user->XsiTypeLocalName(), QStringLiteral("TAuthorizedUserData"));
    // Field follows references too. The id "k" is not a number, so ids must be compared as text.
    EXPECT_EQ(SoapString(r.Field(user, QStringLiteral("SessionKey"))), QStringLiteral("SESSION-1"));
    EXPECT_EQ(SoapInt(r.Field(user, QStringLiteral("IDTrader"))), 42);
    EXPECT_EQ(SoapInt(r.Field(user, QStringLiteral("IDFirm"))), 7);
    // nil and missing give the defaults
    EXPECT_TRUE(r.Field(user, QStringLiteral("IDRole"))->IsNil());
    EXPECT_EQ(SoapInt(r.Field(user, QStringLiteral("IDRole")), -1), -1);
    // The nil mark wins over the text inside the element, so "ignored" is not returned. Nil may be
    // written "1" or "true".
    EXPECT_EQ(SoapString(r.Field(user, QStringLiteral("WarningMessage")), QStringLiteral("d")), QStringLiteral("d"));
    // A missing element gives a null pointer. The Soap readers take null and return the default,
    // so callers can pass on the result of Part or Field without a check. Reading a member such as
    // LocalName directly does need one.
    EXPECT_EQ(r.Field(user, QStringLiteral("IDLanguage")), nullptr);
    EXPECT_EQ(SoapString(r.Field(user, QStringLiteral("IDLanguage")), QStringLiteral("ru")), QStringLiteral("ru"));
    EXPECT_EQ(r.Part(QStringLiteral("Missing")), nullptr);
    EXPECT_EQ(SoapInt(r.Part(QStringLiteral("Missing")), 5), 5);
    // Without a default of its own, a missing date reads as an invalid QDateTime.
    EXPECT_FALSE(SoapDateTime(r.Part(QStringLiteral("Missing"))).isValid());
    // Field resolves the object itself too
    EXPECT_EQ(SoapInt(r.Field(r.ResponseElement()->Child(QStringLiteral("AuthorizedUserData")),
                              QStringLiteral("IDTrader"))),
              42);
}

TEST(SoapResponseReader, BrokenReferences)
{
    // Parsing succeeds, because references are looked up when a part is asked for. The error must
    // come from Part, and an exception from the parse above it would fail the test.
    const TSoapResponse dangling = ParseBody("<R><return href=\"#9\"/></R>");
    EXPECT_THROW(dangling.Part(QStringLiteral("return")), ESoapError);

    // The reference leads from a to b and back to a. The reader must notice this and throw, since
    // following it blindly would not end.
    const TSoapResponse cycle = ParseBody("<R><return href=\"#a\"/></R><x id=\"a\" href=\"#b\"/><y id=\"b\" href=\"#a\"/>");
    EXPECT_THROW(cycle.Part(QStringLiteral("return")), ESoapError);
}

TEST(SoapResponseReader, ArrayItems)
{
    // The first item is a reference and the second holds its fields inline. The prefix x in
    // arrayType is declared on a later element only, which the parser accepts because it does not
    // look for prefixes inside attribute values.
    const TSoapResponse r = ParseBody(
        "<R><SubjectInfo i:type=\"enc:Array\" enc:arrayType=\"x:TCertificateOIDRec[2]\">"
        "<item href=\"#1\"/><item><OIDName>O</OIDName></item></SubjectInfo></R>"
        "<x:TCertificateOIDRec id=\"1\" xmlns:x=\"urn:q\"><OIDName>CN</OIDName></x:TCertificateOIDRec>");
    const TSoapNode* array = r.Part(QStringLiteral("SubjectInfo"));
    // Children holds the items as they stand in the answer, so the reference counts as an item
    // although it has no fields of its own.
    ASSERT_EQ(array->Children.size(), 2);
    // Attributes are found by local name, without the enc prefix, and the value is kept as
    // written.
    EXPECT_EQ(array->Attributes.value(QStringLiteral("arrayType")), QStringLiteral("x:TCertificateOIDRec[2]"));
    // Children[0] is the bare reference. Field follows it to the record with id 1 before it looks
    // for OIDName; reading the item's own children would find nothing.
    EXPECT_EQ(SoapString(r.Field(array->Children[0], QStringLiteral("OIDName"))), QStringLiteral("CN"));
    EXPECT_EQ(SoapString(r.Field(array->Children[1], QStringLiteral("OIDName"))), QStringLiteral("O"));
}

// A response holding one element <v> with the given text.
TSoapResponse OneValue(const QByteArray& text)
{
    // The element has no type, so the reader function a test calls is what decides how the text is
    // understood. Part returns a pointer into the response, so with this temporary it may be used
    // only within the same full expression, as the tests below do.
    return ParseBody("<R><v>" + text + "</v></R>");
}

TEST(SoapResponseReader, Booleans)
{
    const struct {
        const char* Text;
        bool Value;
    } good[] = {{"true", true}, {"false", false}, {"1", true}, {"0", false}, {" true\n", true}};
    // The default passed in is the opposite of the expected value. A reader that fell back to the
    // default instead of reading the text would fail here.
    for (const auto& c : good)
        EXPECT_EQ(SoapBoolean(OneValue(c.Text).Part(QStringLiteral("v")), !c.Value), c.Value) << c.Text;
    // Just the lower-case words and the digits 1 and 0 are accepted. Other text throws and does
    // not turn into the default.
    for (const char* bad : {"TRUE", "yes", "2", "-1"})
        EXPECT_THROW(SoapBoolean(OneValue(bad).Part(QStringLiteral("v"))), ESoapError) << bad;
    // An empty element gives the default, here true, and is not an error. For numbers it is the
    // same, unlike for strings, where empty is a value.
    EXPECT_TRUE(SoapBoolean(OneValue("").Part(QStringLiteral("v")), true));
}

TEST(SoapResponseReader, Doubles)
{
    // A number too large for a double, such as 1E400, reads as infinity, and one too small, such
    // as 1E-400, reads as 0; neither is an error. Digits may be missing on one side of the point.
    // The case -0 compares equal to 0, so its sign is not checked.
    const struct {
        const char* Text;
        double Value;
    } good[] = {
        {"1", 1},          {"-1.5", -1.5},      {"1.5E3", 1500},  {"1.5e-3", 0.0015}, {".5", 0.5},
        {"5.", 5},         {"+2.25", 2.25},     {" 45356.5 ", 45356.5}, {"-0", -0.0},
        {"1E400", std::numeric_limits<double>::infinity()}, {"1E-400", 0},
        {"INF", std::numeric_limits<double>::infinity()}, {"-INF", -std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : good)
        EXPECT_EQ(SoapDouble(OneValue(c.Text).Part(QStringLiteral("v"))), c.Value) << c.Text;
    // NaN is not equal even to itself, so it can't stand in the table above and needs isnan.
    EXPECT_TRUE(std::isnan(SoapDouble(OneValue("NaN").Part(QStringLiteral("v")))));
    EXPECT_EQ(SoapDouble(OneValue("").Part(QStringLiteral("v")), 3.5), 3.5);
    // The spellings inf and nan and hexadecimal numbers are accepted by C's strtod but must be
    // refused here. A decimal comma, a space between digits, a bare point and an exponent without
    // digits are refused as well.
    for (const char* bad : {"1,5", "inf", "nan", "0x10", "abc", "1e", "1 000", "--1", "."})
        EXPECT_THROW(SoapDouble(OneValue(bad).Part(QStringLiteral("v"))), ESoapError) << bad;
}

TEST(SoapResponseReader, Integers)
{
    EXPECT_EQ(SoapInt(OneValue("+3").Part(QStringLiteral("v"))), 3);
    // The two ends of the int range must read exactly. One step further, 2147483648 is in the list
    // below and throws instead of wrapping round to a negative number.
    EXPECT_EQ(SoapInt(OneValue("2147483647").Part(QStringLiteral("v"))), 2147483647);
    EXPECT_EQ(SoapInt(OneValue("-2147483648").Part(QStringLiteral("v"))), -2147483647 - 1);
    for (const char* bad : {"2147483648", "1.0", "x", "1e3", "0x1"})
        EXPECT_THROW(SoapInt(OneValue(bad).Part(QStringLiteral("v"))), ESoapError) << bad;
    try {
        SoapInt(OneValue("abc").Part(QStringLiteral("v")));
        FAIL();
    } catch (const ESoapError& e) {
        // The message names both the text that was refused and the element that held it, so an
        // error can be traced in a long answer. Code is 0 for this kind of error.
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid int value \"abc\" in element v"));
        EXPECT_EQ(e.Code(), 0);
    }
}

TEST(SoapResponseReader, DateTimes)
{
    const QDateTime withOffset = SoapDateTime(OneValue("2024-03-05T09:07:03.045+03:00").Part(QStringLiteral("v")));
    // The offset from the text is kept and not converted to the local zone. 09:07:03.045 at +03:00
    // is the same moment as 06:07:03.045 UTC, which the next line checks.
    EXPECT_EQ(withOffset.offsetFromUtc(), 3 * 3600);
    EXPECT_EQ(withOffset.toUTC(), QDateTime(QDate(2024, 3, 5), QTime(6, 7, 3, 45), QTimeZone::utc()));

    // A trailing Z means UTC, and the fraction of a second may be left out.
    const QDateTime utc = SoapDateTime(OneValue("2024-03-05T09:07:03Z").Part(QStringLiteral("v")));
    EXPECT_EQ(utc, QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone::utc()));

    // servers of other platforms send seven digits of fraction
    EXPECT_EQ(SoapDateTime(OneValue("2024-03-05T09:07:03.1234567+03:00").Part(QStringLiteral("v"))).time(),
              QTime(9, 7, 3, 123));

    // A time without an offset is taken as local time on this machine and not as UTC. The check
    // therefore compares the clock time and the time specification, which gives the same result in
    // every zone.
    const QDateTime local = SoapDateTime(OneValue("2024-03-05T09:07:03").Part(QStringLiteral("v")));
    EXPECT_EQ(local.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(local.time(), QTime(9, 7, 3));

    // A date alone, a space in place of the T, and a month 13 are all refused with an error; none
    // of them yields an invalid date quietly.
    for (const char* bad : {"05.03.2024", "2024-03-05", "2024-13-05T09:07:03", "2024-03-05 09:07:03"})
        EXPECT_THROW(SoapDateTime(OneValue(bad).Part(QStringLiteral("v"))), ESoapError) << bad;
}

TEST(SoapResponseReader, FaultWithAndWithoutDetail)
{
    // The carriage return in faultstring is a character reference, so it survives parsing and the
    // text keeps its CR LF.
    const TSoapResponse withDetail = ParseBody(
        "<soap:Fault><faultcode>soap:Server</faultcode>"
        "<faultstring>Неверный пароль&#13;\nпользователя</faultstring>"
        "<faultactor>urn:login</faultactor>"
        "<detail><NS1:ELoginException xmlns:NS1=\"urn:LoginClasses\"><Message>bad</Message>"
        "</NS1:ELoginException></detail></soap:Fault>");
    ASSERT_TRUE(withDetail.IsFault());
    // A fault is not a response element, so this is null. Code that reads answers has to ask
    // IsFault first.
    EXPECT_EQ(withDetail.ResponseElement(), nullptr);
    EXPECT_EQ(withDetail.Fault().FaultCode, QStringLiteral("soap:Server"));
    EXPECT_EQ(withDetail.Fault().FaultString, QStringLiteral("Неверный пароль\r\nпользователя"));
    EXPECT_EQ(withDetail.Fault().FaultActor, QStringLiteral("urn:login"));
    // Detail is the text found inside the nested elements, here from Message within
    // ELoginException, without the tags around it.
    EXPECT_EQ(withDetail.Fault().Detail, QStringLiteral("bad"));

    // This Fault has no namespace prefix and is still recognised. The parts it lacks come back as
    // empty texts.
    const TSoapResponse bare = ParseBody("<Fault><faultcode>Client</faultcode><faultstring>Boom</faultstring></Fault>");
    ASSERT_TRUE(bare.IsFault());
    EXPECT_EQ(bare.Fault().FaultString, QStringLiteral("Boom"));
    EXPECT_EQ(bare.Fault().FaultActor, QString());
    EXPECT_EQ(bare.Fault().Detail, QString());
}

TEST(SoapResponseReader, EncodingsTheAnswerDeclares)
{
    const QString expected = QStringLiteral("Пшеница №3 «A»");
    // These envelopes declare no namespace at all, so the reader must accept Envelope and Body by
    // their local names.
    const QByteArray tail = "<Envelope><Body><R><v>";
    const QByteArray close = "</v></R></Body></Envelope>";
    // Windows-1251 bytes of the text above.
    const QByteArray cp1251 = "\xCF\xF8\xE5\xED\xE8\xF6\xE0 \xB9" "3 \xAB" "A\xBB";
    // The same text arrives in a declared single-byte encoding, in declared UTF-8 and with no
    // declaration, where UTF-8 is the rule of XML.
    const struct {
        QByteArray Body;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + tail + cp1251 + close},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + tail + expected.toUtf8() + close},
        {tail + expected.toUtf8() + close},
    };
    for (const auto& c : cases) {
        const TSoapResponse r = TSoapResponse::Parse(c.Body);
        EXPECT_EQ(SoapString(r.Part(QStringLiteral("v"))), expected) << c.Body.constData();
    }
    // UTF-16 with its byte-order mark.
    QString utf16Text = QChar(QChar::ByteOrderMark) + QString::fromUtf8(tail) + expected + QString::fromUtf8(close);
    // The units are taken in the byte order of this machine, two bytes each, and the mark at the
    // front tells the reader which order that is. There is no XML declaration, so the mark is the
    // sole sign of the encoding.
    const QByteArray utf16(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    EXPECT_EQ(SoapString(TSoapResponse::Parse(utf16).Part(QStringLiteral("v"))), expected);

    // An encoding that cannot be read byte by byte is refused as a malformed answer.
    try {
        TSoapResponse::Parse("<?xml version=\"1.0\" encoding=\"no-such-encoding\"?>" + tail + "x" + close);
        ADD_FAILURE() << "parsed an unknown encoding";
    } catch (const ESoapError& e) {
        EXPECT_TRUE(e.Message().startsWith(QLatin1String("The SOAP response is not well-formed XML: "))) << e.what();
    }
}

TEST(SoapResponseReader, LongTextsAndSplitRunsReadWhole)
{
    // Entities, character references and CDATA cut the text into runs that join again.
    QByteArray text;
    QString expected;
    // One round adds 30 bytes to the answer and 8 UTF-16 units to the expected text. With the
    // longer runs, added 200 times, the answer's text grows to 608600 bytes and the expected one
    // to 167800 units, enough for mistakes at the borders of internal buffers to show.
    for (int i = 0; i < 20000; ++i) {
        text += "ab&amp;\xD0\xAF&#127;<![CDATA[<x>]]>";
        expected += QStringLiteral("ab&Я\x7F<x>");
        if (i % 100 == 0) {
            // Long runs of ASCII, and characters of three and four bytes.
            text += "0123456789abcdefghijklmnopqrstuvwxyz\xE2\x82\xAC\xF0\x9F\x98\x80";
            expected += QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz€") + QString::fromUcs4(U"\U0001F600", 1);
        }
    }
    // The element n has both a namespaced nil of 1 and a plain nil of 0. The xsi prefix is
    // declared after its use, which is legal because a declaration covers the whole tag.
    const TSoapResponse r = TSoapResponse::Parse("<Envelope><Body><R><Response>" + text + "</Response><n xsi:nil=\"1\" "
                                                 "nil=\"0\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>"
                                                 "</R></Body></Envelope>");
    EXPECT_EQ(SoapString(r.Part(QStringLiteral("Response"))), expected);
    // xsi:nil wins over the plain attribute of the same local name, wherever it stands.
    EXPECT_TRUE(r.Part(QStringLiteral("n"))->IsNil());
    // Two children, with n as the second, show that the many pieces of text did not produce extra
    // nodes.
    ASSERT_EQ(r.ResponseElement()->Children.size(), 2);
    EXPECT_EQ(r.ResponseElement()->Children[1]->LocalName, QStringLiteral("n"));

    // A copy of the answer keeps its elements when the original is gone.
    std::optional<TSoapResponse> original = r;
    const TSoapResponse copy = *original;
    original.reset();
    EXPECT_EQ(SoapString(copy.Part(QStringLiteral("Response"))).size(), expected.size());
}

TEST(SoapResponseReader, MalformedAnswers)
{
    // A missing Body and an empty one give different messages, and so do broken XML and sound XML
    // that is not an envelope. A document type is refused before its entities matter. The 300
    // nested elements are not closed, so the depth must be noticed while reading, before the
    // parser meets the wrong closing tag.
    const struct {
        QByteArray Body;
        const char* Message;  // the start of the message
    } cases[] = {
        {"", "The SOAP response is not well-formed XML: "},
        {"<html><body>Service Unavailable</body></html>", "The response is not a SOAP envelope"},
        {"not xml at all", "The SOAP response is not well-formed XML: "},
        {"<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><R>", "The SOAP response is not well-formed XML: "},
        {"<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Header/></e:Envelope>",
         "The SOAP envelope has no Body"},
        {"<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>",
         "The SOAP response has an empty Body"},
        {"<!DOCTYPE e [<!ENTITY x \"y\">]><Envelope><Body><R>&x;</R></Body></Envelope>",
         "The SOAP response must not contain a document type declaration"},
        {"<Envelope><Body><R a=\"1\" a=\"2\"/></Body></Envelope>", "The SOAP response is not well-formed XML: "},
        {"<Envelope><Body><R>\x01</R></Body></Envelope>", "The SOAP response is not well-formed XML: "},
        {"<Envelope><Body>" + QByteArray("<a>").repeated(300) + "</Body></Envelope>",
         "The SOAP response is nested too deeply"},
    };
    for (const auto& c : cases) {
        try {
            TSoapResponse::Parse(c.Body);
            // This failure is not fatal, so the remaining cases still run and one run shows every
            // answer that was wrongly accepted.
            ADD_FAILURE() << "parsed: " << c.Body.constData();
        } catch (const ESoapError& e) {
            EXPECT_TRUE(e.Message().startsWith(QLatin1String(c.Message))) << e.what();
        }
    }
}

} // namespace
