// The login service's requests byte for byte, and the reading of its answers.
#include "clientlib/login/LoginIntf.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Records each request and answers with a canned body.
class TRecordingTransport : public IHttpTransport {
public:
    // The arguments of one Post call; entries stand in Sent in call order.
    struct TSent {
        QString Url;
        QByteArray SoapAction;
        QByteArray Body;
    };

    // Nothing goes over the network. The reply is built from Status and Answer as they stand at
    // the moment of the call, so a test sets them before calling the client and may change them
    // between calls. The options and the cancellation flag are ignored.
    THttpResult Post(const QString& url, const QByteArray& soapAction, const QByteArray& body, const THttpOptions&,
                     const std::atomic_bool*) override
    {
        Sent.append({url, soapAction, body});
        THttpResult r;
        r.Status = Status;
        r.Body = Answer;
        return r;
    }

    QList<TSent> Sent;
    int Status = 200;
    QByteArray Answer;
};

// The fixed opening of each expected request. Bodies are compared as bytes, not as parsed XML, so
// a different attribute order, prefix or space fails the tests even where the meaning is the same.
const QByteArray EnvelopeHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body "
    "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
const QByteArray EnvelopeTail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// Wraps a response body in an envelope. Unlike EnvelopeHead it does not declare the SOAP-ENC
// prefix, so a body that uses the prefix has to declare it itself, as the certificate test does.
QByteArray Answer(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// googletest builds a new fixture for each test, so each starts with an empty Sent, status 200 and
// an empty Answer.
class LoginIntfTest : public testing::Test {
protected:
    LoginIntfTest() : Client(Transport) { Client.URL = QStringLiteral("http://127.0.0.1:9/soap/ILoginSRV"); }

    // The declaration order matters: members are initialised from top to bottom, the client takes
    // the transport and the login wrapper takes the client. Moving Transport below Client would
    // pass on a pointer that is not yet constructed.
    std::shared_ptr<TRecordingTransport> Transport = std::make_shared<TRecordingTransport>();
    TSoapClient Client;
    TLoginClient Login{Client};
};

// Pins the multi-reference layout: the operation element holds only href links, and the objects
// follow it as siblings inside the body, with ids 1 and 2 in parameter order. The namespace
// prefixes are numbered through the whole message, NS1 for the operation, then NS2 and NS3 for the
// objects, although both objects share one namespace.
TEST_F(LoginIntfTest, LoginByPasswordSendsBothObjectsAsMultiReferences)
{
    // The response carries no objects, which is enough here because the test looks only at the
    // request.
    Transport->Answer = Answer("<NS1:LoginByPasswordResponse xmlns:NS1=\"urn:LoginIntf-ILogin\"/>");
    // The values are positional: login, password digest, application id, version. The digest is
    // the one Md5Test.cpp expects for "abc", and it must reach the request unchanged, which shows
    // that this call does no hashing of its own.
    TAuthorisationData authorisation{QStringLiteral("ivan"), QStringLiteral("70350F6027BCE3713F6B76473084309B"),
                                     QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}"),
                                     QStringLiteral("1.83.0.0")};
    // Left at its defaults but still sent in full: empty strings become self-closed elements and
    // the integers become 0.
    TAuthorizedUserData user;
    Login.LoginByPassword(authorisation, user);

    // An assertion rather than an expectation, so that the test ends here instead of indexing an
    // empty list when nothing was sent.
    ASSERT_EQ(Transport->Sent.size(), 1);
    EXPECT_EQ(Transport->Sent[0].SoapAction, QByteArray("urn:LoginIntf-ILogin#LoginByPassword"));
    EXPECT_EQ(Transport->Sent[0].Url, QStringLiteral("http://127.0.0.1:9/soap/ILoginSRV"));
    EXPECT_EQ(Transport->Sent[0].Body,
              EnvelopeHead +
                  "<NS1:LoginByPassword xmlns:NS1=\"urn:LoginIntf-ILogin\">"
                  "<AuthorisationData href=\"#1\"/><AuthorizedUserData href=\"#2\"/></NS1:LoginByPassword>"
                  "<NS2:TAuthorisationData id=\"1\" xsi:type=\"NS2:TAuthorisationData\" xmlns:NS2=\"urn:LoginClasses\">"
                  "<Login xsi:type=\"xsd:string\">ivan</Login>"
                  "<Password xsi:type=\"xsd:string\">70350F6027BCE3713F6B76473084309B</Password>"
                  "<IDApplication xsi:type=\"xsd:string\">{78DB7550-D5E2-411A-A2E1-3C374C6EB541}</IDApplication>"
                  "<ApplicationVersion xsi:type=\"xsd:string\">1.83.0.0</ApplicationVersion>"
                  "</NS2:TAuthorisationData>"
                  "<NS3:TAuthorizedUserData id=\"2\" xsi:type=\"NS3:TAuthorizedUserData\" xmlns:NS3=\"urn:LoginClasses\">"
                  "<SessionKey xsi:type=\"xsd:string\"/><IDTrader xsi:type=\"xsd:int\">0</IDTrader>"
                  "<IDFirm xsi:type=\"xsd:int\">0</IDFirm><IDRole xsi:type=\"xsd:int\">0</IDRole>"
                  "<ErrorCode xsi:type=\"xsd:int\">0</ErrorCode><WarningMessage xsi:type=\"xsd:string\"/>"
                  "<IDLanguage xsi:type=\"xsd:string\"/></NS3:TAuthorizedUserData>" +
                  EnvelopeTail);
}

// The same layout with a third object, whose type lives in urn:CryptoClasses rather than
// urn:LoginClasses. Its two arrays are written inside it, not as references, and each takes the
// next prefix, NS5 and NS6. Empty arrays are not left out: they go as self-closed elements with
// the length [0] in arrayType.
TEST_F(LoginIntfTest, LoginByElectronicSignatureSendsTheThreeObjectsAsMultiReferences)
{
    Transport->Answer = Answer("<NS1:LoginByElectronicSignatureResponse xmlns:NS1=\"urn:LoginIntf-ILogin\"/>");
    TAuthorisationDataEDS authorisation{QStringLiteral("K-42"), QStringLiteral("75!!!MIIB"),
                                        QStringLiteral("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}"),
                                        QStringLiteral("1.83.0.0")};
    TAuthorizedUserData user;
    // A default certificate pins how zero doubles are written: "0", with no decimal point.
    TSignerCertificateData signer;
    Login.LoginByElectronicSignature(authorisation, user, signer);

    ASSERT_EQ(Transport->Sent.size(), 1);
    EXPECT_EQ(Transport->Sent[0].SoapAction, QByteArray("urn:LoginIntf-ILogin#LoginByElectronicSignature"));
    EXPECT_EQ(Transport->Sent[0].Body,
              EnvelopeHead +
                  "<NS1:LoginByElectronicSignature xmlns:NS1=\"urn:LoginIntf-ILogin\">"
                  "<AuthorisationData href=\"#1\"/><AuthorizedUserData href=\"#2\"/>"
                  "<SignerCertificateData href=\"#3\"/></NS1:LoginByElectronicSignature>"
                  "<NS2:TAuthorisationDataEDS id=\"1\" xsi:type=\"NS2:TAuthorisationDataEDS\" xmlns:NS2=\"urn:LoginClasses\">"
                  "<TempKey xsi:type=\"xsd:string\">K-42</TempKey>"
                  "<TempKeySignature xsi:type=\"xsd:string\">75!!!MIIB</TempKeySignature>"
                  "<IDApplication xsi:type=\"xsd:string\">{78DB7550-D5E2-411A-A2E1-3C374C6EB541}</IDApplication>"
                  "<ApplicationVersion xsi:type=\"xsd:string\">1.83.0.0</ApplicationVersion>"
                  "</NS2:TAuthorisationDataEDS>"
                  "<NS3:TAuthorizedUserData id=\"2\" xsi:type=\"NS3:TAuthorizedUserData\" xmlns:NS3=\"urn:LoginClasses\">"
                  "<SessionKey xsi:type=\"xsd:string\"/><IDTrader xsi:type=\"xsd:int\">0</IDTrader>"
                  "<IDFirm xsi:type=\"xsd:int\">0</IDFirm><IDRole xsi:type=\"xsd:int\">0</IDRole>"
                  "<ErrorCode xsi:type=\"xsd:int\">0</ErrorCode><WarningMessage xsi:type=\"xsd:string\"/>"
                  "<IDLanguage xsi:type=\"xsd:string\"/></NS3:TAuthorizedUserData>"
                  "<NS4:TSignerCertificateData id=\"3\" xsi:type=\"NS4:TSignerCertificateData\" xmlns:NS4=\"urn:CryptoClasses\">"
                  "<SerialNumber xsi:type=\"xsd:string\"/><PublicKey xsi:type=\"xsd:string\"/>"
                  "<ValidFrom xsi:type=\"xsd:double\">0</ValidFrom><ValidTo xsi:type=\"xsd:double\">0</ValidTo>"
                  "<ProviderType xsi:type=\"xsd:int\">0</ProviderType>"
                  "<SubjectInfo xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"NS5:TCertificateOIDRec[0]\" "
                  "xmlns:NS5=\"urn:CryptoClasses\"/>"
                  "<IssuerInfo xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"NS6:TCertificateOIDRec[0]\" "
                  "xmlns:NS6=\"urn:CryptoClasses\"/>"
                  "</NS4:TSignerCertificateData>" +
                  EnvelopeTail);
}

// Covers the two ways a simple value comes back: through a string passed by reference, and as the
// function's result, read from the element named return. Neither request uses href, since there
// are no objects to refer to.
TEST_F(LoginIntfTest, GetTempKeyAndGetServerDateTime)
{
    Transport->Answer = Answer("<NS1:GetTempKeyResponse xmlns:NS1=\"urn:LoginIntf-ILogin\">"
                               "<TempKey xsi:type=\"xsd:string\">K-42</TempKey></NS1:GetTempKeyResponse>");
    // The empty key also goes out, as the self-closed TempKey element checked below, and is then
    // overwritten from the answer.
    QString key;
    Login.GetTempKey(key);
    EXPECT_EQ(key, QStringLiteral("K-42"));

    // Replaces the canned answer for the second call; Sent goes on growing, so both requests can
    // be checked at the end.
    Transport->Answer = Answer("<NS1:GetServerDateTimeResponse xmlns:NS1=\"urn:LoginIntf-ILogin\">"
                               "<return xsi:type=\"xsd:double\">45356.5</return></NS1:GetServerDateTimeResponse>");
    // 45356.5 has an exact binary form, so comparing doubles for equality is sound here.
    EXPECT_EQ(Login.GetServerDateTime(), 45356.5);

    ASSERT_EQ(Transport->Sent.size(), 2);
    EXPECT_EQ(Transport->Sent[0].SoapAction, QByteArray("urn:LoginIntf-ILogin#GetTempKey"));
    EXPECT_EQ(Transport->Sent[0].Body, EnvelopeHead +
                                           "<NS1:GetTempKey xmlns:NS1=\"urn:LoginIntf-ILogin\">"
                                           "<TempKey xsi:type=\"xsd:string\"/></NS1:GetTempKey>" +
                                           EnvelopeTail);
    // With no parameters the operation element closes itself.
    EXPECT_EQ(Transport->Sent[1].SoapAction, QByteArray("urn:LoginIntf-ILogin#GetServerDateTime"));
    EXPECT_EQ(Transport->Sent[1].Body,
              EnvelopeHead + "<NS1:GetServerDateTime xmlns:NS1=\"urn:LoginIntf-ILogin\"/>" + EnvelopeTail);
}

// The user object stands outside the response element and is found through href "#7". The request
// numbers its user object 2, so a reader that relied on the sent ids would miss it. The fields
// carry no xsi:type, so they have to be matched by name and converted to the type of the receiving
// member.
TEST_F(LoginIntfTest, AnswerIsReadThroughReferences)
{
    Transport->Answer = Answer(
        "<NS1:LoginByPasswordResponse xmlns:NS1=\"urn:LoginIntf-ILogin\"><AuthorizedUserData href=\"#7\"/>"
        "</NS1:LoginByPasswordResponse>"
        "<NS2:TAuthorizedUserData id=\"7\" xmlns:NS2=\"urn:LoginClasses\" xsi:type=\"NS2:TAuthorizedUserData\">"
        "<SessionKey>S-1</SessionKey><IDTrader>101</IDTrader><IDFirm>11</IDFirm><IDRole>5</IDRole>"
        "<ErrorCode>3</ErrorCode><WarningMessage>Внимание</WarningMessage></NS2:TAuthorizedUserData>");
    TAuthorizedUserData user;
    // Set to something other than the default; with an empty string, a field that was kept would
    // look the same as one that was reset.
    user.IDLanguage = QStringLiteral("en");
    // The request is not checked in this test, so empty credentials will do.
    Login.LoginByPassword(TAuthorisationData{}, user);
    EXPECT_EQ(user.SessionKey, QStringLiteral("S-1"));
    EXPECT_EQ(user.IDTrader, 101);
    EXPECT_EQ(user.IDFirm, 11);
    EXPECT_EQ(user.IDRole, 5);
    EXPECT_EQ(user.ErrorCode, 3);
    EXPECT_EQ(user.WarningMessage, QStringLiteral("Внимание"));
    EXPECT_EQ(user.IDLanguage, QStringLiteral("en"));  // absent: kept as it was sent
}

// Reads arrays that mix both item forms. The subject's first and third items are written in place,
// while the second is a link to the record with id 3 at the end of the body.
TEST_F(LoginIntfTest, SignerCertificateDataHoldsBothOidArrays)
{
    // SOAP-ENC is declared before its use in the SubjectInfo tag and after it in the IssuerInfo
    // tag; XML allows both, so the reader must not depend on attribute order. NS3 is declared
    // again on the last record because the earlier declaration ended with the certificate element.
    Transport->Answer = Answer(
        "<NS1:LoginByElectronicSignatureResponse xmlns:NS1=\"urn:LoginIntf-ILogin\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
        "<AuthorizedUserData href=\"#1\"/><SignerCertificateData href=\"#2\"/>"
        "</NS1:LoginByElectronicSignatureResponse>"
        "<NS2:TAuthorizedUserData id=\"1\" xmlns:NS2=\"urn:LoginClasses\"><SessionKey>S-2</SessionKey>"
        "</NS2:TAuthorizedUserData>"
        "<NS3:TSignerCertificateData id=\"2\" xmlns:NS3=\"urn:CryptoClasses\">"
        "<SerialNumber>01AB</SerialNumber><ProviderType>75</ProviderType>"
        "<SubjectInfo xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "SOAP-ENC:arrayType=\"NS3:TCertificateOIDRec[3]\">"
        "<item><OIDName>CN</OIDName><OIDValue>Иванов</OIDValue></item>"
        "<item href=\"#3\"/>"
        "<item><OIDName>C</OIDName><OIDValue>ZZ</OIDValue></item></SubjectInfo>"
        "<IssuerInfo SOAP-ENC:arrayType=\"NS3:TCertificateOIDRec[2]\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
        "<item><OIDName>CN</OIDName><OIDValue>УЦ</OIDValue></item>"
        "<item><OIDName>O</OIDName><OIDValue>Биржа</OIDValue></item></IssuerInfo>"
        "</NS3:TSignerCertificateData>"
        "<NS3:TCertificateOIDRec id=\"3\" xmlns:NS3=\"urn:CryptoClasses\"><OIDName>O</OIDName>"
        "<OIDValue>Фирма</OIDValue></NS3:TCertificateOIDRec>");
    TAuthorizedUserData user;
    TSignerCertificateData signer;
    Login.LoginByElectronicSignature(TAuthorisationDataEDS{}, user, signer);

    EXPECT_EQ(user.SessionKey, QStringLiteral("S-2"));
    EXPECT_EQ(signer.SerialNumber, QStringLiteral("01AB"));
    EXPECT_EQ(signer.ProviderType, 75);
    // The sizes are asserted first because the lines below index into both lists.
    ASSERT_EQ(signer.SubjectInfo.size(), 3);
    ASSERT_EQ(signer.IssuerInfo.size(), 2);
    // The linked record must keep its place between CN and C, rather than being skipped or moved
    // to the end.
    EXPECT_EQ(signer.SubjectInfo[1].OIDName, QStringLiteral("O"));
    EXPECT_EQ(signer.SubjectInfo[1].OIDValue, QStringLiteral("Фирма"));
    EXPECT_EQ(signer.SubjectInfo[2].OIDValue, QStringLiteral("ZZ"));
    EXPECT_EQ(signer.IssuerInfo[1].OIDValue, QStringLiteral("Биржа"));
    // Clearing the subject must leave the issuer's two entries alone.
    signer.ClearSubjectInfo();
    EXPECT_TRUE(signer.SubjectInfo.isEmpty());
    EXPECT_EQ(signer.IssuerInfo.size(), 2);

    EXPECT_EQ(Transport->Sent[0].SoapAction, QByteArray("urn:LoginIntf-ILogin#LoginByElectronicSignature"));
}

// A fault arrives with HTTP status 500, and the body must still be parsed: the exception's message
// is the faultstring alone, without the fault code or the status.
TEST_F(LoginIntfTest, FaultBecomesTheServiceText)
{
    Transport->Status = 500;
    Transport->Answer = Answer("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                               "<faultstring>Пользователь заблокирован</faultstring></SOAP-ENV:Fault>");
    TAuthorizedUserData user;
    try {
        Login.LoginByPassword(TAuthorisationData{}, user);
        // Reached only if the call returns normally. An exception of another type is not caught
        // here, and googletest reports it as a failure.
        FAIL() << "no fault";
    } catch (const ERemotableException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Пользователь заблокирован"));
    }
}

} // namespace
