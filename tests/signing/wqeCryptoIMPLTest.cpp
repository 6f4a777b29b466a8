/*
 * Tests the client of a local crypto service against a fake that answers from a queue of prepared
 * replies and records what it received. A request is a type byte, a four-byte length with the low
 * byte first, and a UTF-8 XML document; the answer must carry the same type byte, or 96 for an
 * error report. A test queues its replies before it calls, then compares the values read from the
 * answer and, in several tests, the exact bytes of the request.
 */
#include "clientlib/signing/wqeCryptoIMPL.h"

#include "platform/Cp1251.h"
#include "tests/signing/CryptoServiceTestBytes.h"
#include "tests/fakes/FakeCryptoService.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

using Reply = FakeCryptoService::Reply;

// Requests carry this moment as 2024-3-5T10:20:30Z, with no leading zero in month or day; an
// answer with 2024-03-05T10:20:30Z is read as the same value.
const TDateTime kSigningTime = EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0);
const QByteArray kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
const QByteArray kHost = "127.0.0.1";

QByteArray Response(const char* type, const QByteArray& body)
{
    return kDecl + "<OperationResponse Type=\"" + type + "\">" + body + "</OperationResponse>";
}

QByteArray Certificate(const char* id, const char* commonName)
{
    return QByteArray("<Certificate><CertificateValidity><NotBefore>2024-03-05</NotBefore>"
                      "<NotAfter>2026-03-04</NotAfter></CertificateValidity>"
                      "<Subject><CN Oid=\"2.5.4.3\">")
        + commonName + "</CN></Subject><Issuer><CN Oid=\"2.5.4.3\">Root CA</CN></Issuer>"
        + "<Extensions><x Oid=\"2.5.29.14\">" + id + "</x></Extensions></Certificate>";
}

QBuffer* OpenBuffer(QBuffer& buffer, const QByteArray& bytes = QByteArray())
{
    // The data must be set before opening, because QBuffer ignores setData on an open device.
    // ReadWrite lets the same helper serve inputs and outputs.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadWrite);
    return &buffer;
}

TEST(CryptoIMPL, CertificateListAsksForSigningKeys)
{
    FakeCryptoService service;
    service.Enqueue(Reply::Of('a', Response("privateKeysEnumeration", "<Certificates ValidAmount=\"2\">"
                                                                          + Certificate("0A1B", "Ivanov")
                                                                          + Certificate("0C2D", "Petrov")
                                                                          + "</Certificates>")));
    TArrayCertificateInfo list;
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(CSGetCertificateList(kHost, service.Port(), 10, 10, list, error)) << error.toStdString();
    EXPECT_EQ(error, QString());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->IDCertificate, QStringLiteral("0A1B"));
    EXPECT_EQ(list[1]->SubjectCommonName, "Petrov");
    EXPECT_EQ(list[1]->IssuerCommonName, "Root CA");

    ASSERT_EQ(service.Requests().size(), 1u);
    // After the type byte a come four length bytes, D1 00 00 00, for the 209 bytes of XML that
    // follow; the five bytes of the header are not counted.
    EXPECT_EQ(service.Requests()[0],
              Bytes("a\xD1\x00\x00\x00") + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<OperationRequest Type=\"privateKeysEnumeration\"><KeyUsageMask>0x80</KeyUsageMask>"
                  "<Restrictions>valid</Restrictions><ReturnCertType>xml</ReturnCertType></OperationRequest>");
}

TEST(CryptoIMPL, ServiceFailuresReachTheCallerUnchanged)
{
    struct Case {
        const char* Name;
        Reply Knob;
        QString Error;
    };
    // An error report passes its text on under either type byte, 96 (the backquote) or that of the
    // request. A wrong type byte and a connection closed without an answer end in the same text,
    // so the caller cannot tell those two apart.
    const Case cases[] = {
        {"error report under 96", Reply::Of('`', Response("errorReport", "<Error>Нет ключа</Error>")),
         QStringLiteral("Нет ключа")},
        {"error report under the request's type", Reply::Of('a', Response("errorReport", "<E>Ошибка 5</E>")),
         QStringLiteral("Ошибка 5")},
        {"malformed document", Reply::Of('a', kDecl + "<OperationResponse Type=\"x\"><Certificates"),
         QStringLiteral("Ошибка при получении списка сертификатов из xml-буфера. ")},
        {"wrong type byte", Reply::Of('b', Response("privateKeysEnumeration", "<Certificates ValidAmount=\"0\"/>")),
         QStringLiteral("НЕ удалось получить пакет от CryptoServise")},
        {"no answer", Reply::Closing(), QStringLiteral("НЕ удалось получить пакет от CryptoServise")},
    };
    for (const Case& c : cases) {
        FakeCryptoService service;
        service.Enqueue(c.Knob);
        TArrayCertificateInfo list;
        QString error;
        EXPECT_FALSE(CSGetCertificateList(kHost, service.Port(), 10, 10, list, error)) << c.Name;
        EXPECT_EQ(error, c.Error) << c.Name;
        EXPECT_TRUE(list.empty()) << c.Name;
    }

    TArrayCertificateInfo list;
    QString error;
    // Failing to connect has a text of its own, different from that for a connection that gives no
    // answer.
    EXPECT_FALSE(CSGetCertificateList(kHost, ClosedLocalPort(), 10, 10, list, error));
    EXPECT_EQ(error, QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise"));
}

TEST(CryptoIMPL, SignStreamSendsTheContentAndFillsSignatureAndRecord)
{
    FakeCryptoService service;
    for (int i = 0; i < 2; ++i)
        service.Enqueue(Reply::Of('b', Response("sign", Certificate("0A1B2C", "Ivanov") + "<Signature>MIIsig</Signature>")));

    for (int i = 0; i < 2; ++i) {
        QBuffer content, signature;
        OpenBuffer(content, "hello");
        OpenBuffer(signature);
        TCertificateInfo record;
        QString error;
        ASSERT_TRUE(CSSignStream(QStringLiteral("0A1B2C"), ToCp1251(QStringLiteral("пароль")), content, kHost,
                                 service.Port(), 10, 10, kSigningTime, record, signature, error))
            << error.toStdString();
        // The signature is copied as the text the service sent, not decoded, unlike the SOAP and
        // IAP elements of the other answers.
        EXPECT_EQ(signature.data(), "MIIsig");
        EXPECT_EQ(record.SubjectCommonName, "Ivanov");
    }
    // One connection per call.
    EXPECT_EQ(service.Connections(), 2);
    const std::vector<QByteArray> requests = service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The password is handed over in CP1251 and sent in UTF-8, so its six letters take 12 bytes.
    // The length counts bytes, not characters: 0A 01 00 00 is 10 + 256 = 266. The content hello
    // travels as Base64.
    EXPECT_EQ(requests[0],
              Bytes("b\x0A\x01\x00\x00") + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<OperationRequest Type=\"sign\"><CertificateId>0A1B2C</CertificateId>"
                  "<Password>\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C</Password>"
                  "<SigningTime>2024-3-5T10:20:30Z</SigningTime><Content>aGVsbG8=</Content>"
                  "<ReturnCertType>xml</ReturnCertType></OperationRequest>");
    EXPECT_EQ(requests[1], requests[0]);
}

TEST(CryptoIMPL, InputsThatCannotBeReadFailBeforeAnyConnection)
{
    // The service is running, so a count of zero connections at the end means that none was tried,
    // not that none was possible.
    FakeCryptoService service;
    QBuffer empty, signature;
    OpenBuffer(empty);
    OpenBuffer(signature);
    TCertificateInfo record;
    TVerifyInfo verify;
    QString error;

    EXPECT_FALSE(CSSignStream(QStringLiteral("0A"), "pw", empty, kHost, service.Port(), 10, 10, kSigningTime, record,
                              signature, error));
    EXPECT_EQ(error, QStringLiteral("Ошибка при считывании потока"));

    EXPECT_FALSE(CSVerifySignature(empty, signature, kHost, service.Port(), 10, 10, verify, record, error));
    EXPECT_EQ(error, QStringLiteral("Ошибка при считывании потока"));

    // Constructing the operation with host and port does not connect yet; the count at the end
    // covers this object too.
    TCryptoOperation operation(kHost, service.Port(), 10, 10);
    EXPECT_FALSE(operation.SignFile(QStringLiteral("0A"), "pw", kSigningTime, "/nonexistent/content.bin", signature,
                                    record, error));
    EXPECT_EQ(error, QStringLiteral("Файл /nonexistent/content.bin не найден"));

    EXPECT_EQ(service.Connections(), 0);
}

TEST(CryptoIMPL, VerifySendsContentAndSignatureAndReadsBothRecords)
{
    FakeCryptoService service;
    service.Enqueue(Reply::Of('c', Response("verify", Certificate("0A1B", "Ivanov")
                                                          + "<CertificateValid>yes</CertificateValid>"
                                                            "<SignatureValid>no</SignatureValid>"
                                                            "<SignatureValidDescription>Bad digest</SignatureValidDescription>"
                                                            "<SigningTime>2024-03-05T10:20:30Z</SigningTime>")));
    QBuffer content, signature;
    OpenBuffer(content, "content");
    OpenBuffer(signature, "MIIsig");
    TVerifyInfo verify;
    TCertificateInfo record;
    QString error;
    // The call succeeds although the signature is reported as not valid: the return value tells
    // whether an answer was obtained and read, and the verdict is in verify alone. A caller has to
    // look at both.
    ASSERT_TRUE(CSVerifySignature(content, signature, kHost, service.Port(), 10, 10, verify, record, error)) << error.toStdString();
    EXPECT_TRUE(verify.CertificateValid);
    EXPECT_FALSE(verify.SignatureValid);
    EXPECT_EQ(verify.SignatureValidDescription, QStringLiteral("Bad digest"));
    EXPECT_EQ(verify.SigningDate, kSigningTime);
    EXPECT_EQ(record.IDCertificate, QStringLiteral("0A1B"));
    ASSERT_EQ(service.Requests().size(), 1u);
    EXPECT_EQ(service.Requests()[0],
              Bytes("c\xBA\x00\x00\x00") + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<OperationRequest Type=\"verify\"><Content>Y29udGVudA==</Content><Signature>MIIsig</Signature>"
                  "<ReturnCertType>xml</ReturnCertType></OperationRequest>");
}

TEST(CryptoIMPL, EnvelopeAndIapAreDecodedIntoTheCallersStreams)
{
    FakeCryptoService service;
    // The replies are used up in this order, so the envelope call must come before the IAP call.
    // Each has its own type byte, d and e, and swapped replies would be rejected.
    service.Enqueue(Reply::Of('d', Response("envelopSubscriber", "<SOAP Encoding=\"Base64\">PHNvYXAvPg==</SOAP>")));
    service.Enqueue(Reply::Of('e', Response("createIAP", "<IAP Encoding=\"Base64\">SUFQLURFUg==</IAP>"
                                                         "<SignPublicKey>0402</SignPublicKey>"
                                                         "<CrptPublicKey>0403</CrptPublicKey>")));

    QBuffer subscriber, soap;
    OpenBuffer(subscriber, "data");
    OpenBuffer(soap);
    QString error;
    TCryptoOperation envelop(kHost, service.Port(), 10, 10);
    ASSERT_TRUE(envelop.EnvelopSubscriberStream(QStringLiteral("0A1B2C"), "pw", kSigningTime, subscriber, soap, error))
        << error.toStdString();
    EXPECT_EQ(soap.data(), "<soap/>");

    QBuffer iap;
    OpenBuffer(iap);
    QByteArray signKey, crptKey;
    // The first call wrote into soap; going back to the start lets the second read all of it,
    // wherever the first left the position.
    soap.seek(0);
    ASSERT_TRUE(CSCreateIAPFromStream(soap, iap, kHost, service.Port(), 10, 10, signKey, crptKey, error)) << error.toStdString();
    // The IAP is decoded into its stream, but both keys stay text as sent in the answer: 0402 is
    // four characters, not two bytes.
    EXPECT_EQ(iap.data(), "IAP-DER");
    EXPECT_EQ(signKey, "0402");
    EXPECT_EQ(crptKey, "0403");

    const std::vector<QByteArray> requests = service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              Bytes("d\x01\x01\x00\x00") + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<OperationRequest Type=\"envelopSubscriber\"><CertificateId>0A1B2C</CertificateId>"
                  "<Password>pw</Password><SigningTime>2024-3-5T10:20:30Z</SigningTime>"
                  "<Subscriber Encoding=\"Base64\">ZGF0YQ==</Subscriber></OperationRequest>");
    // The SOAP value is the one the service sent in its first answer: decoding and encoding it
    // again gives PHNvYXAvPg== unchanged. The length byte 88 stands for 136 bytes of XML.
    EXPECT_EQ(requests[1],
              Bytes("e\x88\x00\x00\x00") + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<OperationRequest Type=\"createIAP\"><SOAP Encoding=\"Base64\">PHNvYXAvPg==</SOAP>"
                  "</OperationRequest>");
}

} // namespace
