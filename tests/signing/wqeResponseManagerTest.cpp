/*
 * Feeds hand-written XML replies to the response manager and checks what it extracts: certificate
 * lists, a signature with its certificate, verification results, SOAP and IAP texts. The manager
 * checks the response element and its Type first, then reads the parts a method needs in a fixed
 * order, so the first thing missing decides the error text. Certificate text fields come back as
 * code page bytes, while IDCertificate and the error texts are QString. Results go into the
 * caller's objects, and several tests fill these beforehand to show what is overwritten and what
 * is left.
 */
#include "clientlib/signing/wqeResponseManager.h"

#include "platform/Cp1251.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// Replies need this declaration: without it the root element is not found, as the first case of
// ReplyCheckComesFirst shows.
const QByteArray kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return EncodeDate(y, m, d) + EncodeTime(h, n, s, 0);
}

// The body goes in unescaped, so callers write entities and nested elements themselves.
QByteArray Reply(const QByteArray& type, const QByteArray& body)
{
    return kDecl + "<OperationResponse Type=\"" + type + "\">" + body + "</OperationResponse>";
}

QByteArray U8(const char* text)
{
    return QByteArray(text);
}

// Expected values pass through the same code page as the certificate fields; the UTF-8 literal
// itself would not match for Cyrillic text.
QByteArray Cp(const char* utf8)
{
    return ToCp1251(QString::fromUtf8(utf8));
}

QByteArray SmallCertificate(const char* id)
{
    return QByteArray("<Certificate><Extensions><e Oid=\"2.5.29.14\">") + id + "</e></Extensions></Certificate>";
}

// A certificate that reaches every source kind: OIDs in any attribute case, the second and third
// sources of the fall-backs, the legal status, the visitor permission and the key's second name.
const QByteArray kFullCertificate = U8(R"(
<Certificate>
  <CertificateValidity>
    <NotBefore>2024-03-05T10:20:30Z</NotBefore>
    <NotAfter>2026-03-04T00:00:00Z</NotAfter>
  </CertificateValidity>
  <Subject>
    <CN Oid="2.5.4.3">Иванов Иван</CN>
    <O OID="2.5.4.10">ООО Ромашка</O>
    <C oid="2.5.4.6">BY</C>
    <L Oid="2.5.4.7">Минск</L>
    <S Oid="2.5.4.8">Минская</S>
    <D Oid="1.3.6.1.4.1.12156.2.2.5">Центральный</D>
    <Street Oid="2.5.4.9">ул. Немига, 5</Street>
    <Zip Oid="2.5.4.17">220030</Zip>
    <T Oid="2.5.4.12">Директор</T>
    <OU Oid="2.5.4.11">Отдел торгов</OU>
    <SN Oid="2.5.4.4">Иванов</SN>
    <Name Oid="2.5.4.41">Иван Иванович</Name>
    <Passport Oid="1.3.6.1.4.1.12156.2.2.17">выдан 2015</Passport>
    <Again Oid="2.5.4.3">Второе имя</Again>
    <Near Oid="2.5.4.3.1">не то</Near>
  </Subject>
  <Issuer>
    <CN Oid="2.5.4.3">Корневой УЦ</CN>
    <O Oid="2.5.4.10">УЦ</O>
    <C Oid="2.5.4.6">BY</C>
    <L Oid="2.5.4.7">Минск</L>
    <S Oid="2.5.4.8">Минская</S>
    <Street Oid="2.5.4.9">пр. Победителей, 1</Street>
    <E Oid="1.2.840.113549.1.9.1">ca@example.org</E>
  </Issuer>
  <Extensions>
    <x Oid="2.5.29.14">0A1B2C</x>
    <x Oid="2.5.29.35">FFEE</x>
    <x Oid="2.5.29.15">digitalSignature</x>
    <x Oid="1.2.112.1.2.1.1.1.1.1">MP1234567</x>
    <x Oid="1.2.112.1.3.1.1.1.4.1">190000001</x>
    <x Oid="1.2.112.1.2.1.1.1.1.2">190000002</x>
    <x Oid="2.5.29.19">End Entity</x>
    <x Oid="2.5.29.37">1.3.6.1.5.5.7.3.2</x>
    <x Oid="1.3.6.1.4.1.12156.2.2.2.3">01-02-2024</x>
    <LegalStatus>
      <SmallUndertaker Description="ИП"/>
      <PrivatePerson Description="Физическое лицо"/>
    </LegalStatus>
    <zizuzav-Procuration>
      <p Oid="1.3.6.1.4.1.12156.2.2.2.1">Доверенность</p>
      <p Oid="1.3.6.1.4.1.12156.2.2.2.4">02-02-2024</p>
    </zizuzav-Procuration>
    <Procuration>
      <ProcurationType>не читается</ProcurationType>
      <ProcurationNumber>17</ProcurationNumber>
      <ProcurationIssueDate>2023-01-01</ProcurationIssueDate>
      <PrivilegesEndTime>2025-12-31</PrivilegesEndTime>
    </Procuration>
    <QUVO-TradePermissions><QUVO-VisitorPermission/></QUVO-TradePermissions>
  </Extensions>
  <SubjectPublicKeyInfo><SignPublicKey>04AB</SignPublicKey></SubjectPublicKeyInfo>
</Certificate>)");

QString ReadList(const QByteArray& xml, TArrayCertificateInfo& list, bool expected)
{
    // Starting from a non-empty text shows that a call replaces the error on both outcomes, with
    // an empty string on success.
    QString error = QStringLiteral("stale");
    // The expectation is not fatal, so the error text still reaches the test when the result was
    // the wrong one.
    EXPECT_EQ(TResponseManager().XmlBufWithCertificatesToCertificateList(xml, qint32(xml.size()), list, error),
              expected);
    return error;
}

TEST(ResponseManager, ReadsEveryFieldOfACertificate)
{
    // The buffer is not opened here and the call must still succeed; SignatureIsPassedOnAsItsBytes
    // passes one that is already open.
    QBuffer signature;
    TCertificateInfo c;
    QString error;
    const QByteArray xml = Reply("sign", kFullCertificate + "<Signature>MIIsig</Signature>");
    // Fatal, because the comparisons below mean nothing on a half-filled record.
    ASSERT_TRUE(TResponseManager().GetSignatureAndCertificateInfoFromXmlBuff(xml, qint32(xml.size()), signature, c,
                                                                             error))
        << error.toStdString();
    EXPECT_EQ(error, QString());
    // The Z at the end of the text causes no shift to local time: the hours are taken as written.
    EXPECT_EQ(c.ValidFrom, At(2024, 3, 5, 10, 20, 30));
    EXPECT_EQ(c.ValidTo, At(2026, 3, 4));
    EXPECT_EQ(c.SubjectCommonName, Cp("Иванов Иван"));  // the first of two with the same OID
    EXPECT_EQ(c.SubjectOrganizationName, Cp("ООО Ромашка"));
    EXPECT_EQ(c.SubjectCountryName, "BY");
    EXPECT_EQ(c.SubjectCity, Cp("Минск"));
    EXPECT_EQ(c.SubjectRegion, Cp("Минская"));
    EXPECT_EQ(c.SubjectDistrict, Cp("Центральный"));
    EXPECT_EQ(c.SubjectStreet, Cp("ул. Немига, 5"));
    EXPECT_EQ(c.SubjectZip, "220030");
    EXPECT_EQ(c.SubjectTitle, Cp("Директор"));
    EXPECT_EQ(c.SubjectOrganizationUnit, Cp("Отдел торгов"));
    EXPECT_EQ(c.SubjectSurName, Cp("Иванов"));
    EXPECT_EQ(c.SubjectSubjectName, Cp("Иван Иванович"));
    EXPECT_EQ(c.PassportInfo, Cp("выдан 2015"));
    EXPECT_EQ(c.IssuerCommonName, Cp("Корневой УЦ"));
    EXPECT_EQ(c.IssuerOrganizationName, Cp("УЦ"));
    EXPECT_EQ(c.IssuerCountryName, "BY");
    EXPECT_EQ(c.IssuerCity, Cp("Минск"));
    EXPECT_EQ(c.IssuerRegion, Cp("Минская"));
    EXPECT_EQ(c.IssuerStreet, Cp("пр. Победителей, 1"));
    EXPECT_EQ(c.IssuerMail, "ca@example.org");
    EXPECT_EQ(c.IDCertificate, QStringLiteral("0A1B2C"));
    EXPECT_EQ(c.Keyldentifier, "0A1B2C");
    EXPECT_EQ(c.IssuerKeyldentifier, "FFEE");
    EXPECT_EQ(c.KeyUsage, "digitalSignature");
    // This OID is the second choice for the serial. When 1.3.6.1.4.1.12656.5.3 is present, that
    // one wins, as the next test shows.
    EXPECT_EQ(c.PassportSerial, "MP1234567");
    // The certificate also holds 190000002 under another OID, which must not replace this value.
    EXPECT_EQ(c.UNP, "190000001");
    EXPECT_EQ(c.SubjectType, "End Entity");
    EXPECT_EQ(c.ExtendedKeyUsage, "1.3.6.1.5.5.7.3.2");
    EXPECT_EQ(c.IncorporationForm, Cp("Физическое лицо"));  // PrivatePerson is looked for before SmallUndertaker
    // Found by its OID inside zizuzav-Procuration. ProcurationType in the Procuration element is
    // passed over, although the number checked next does come from that element.
    EXPECT_EQ(c.SubjectCredentialDocum, Cp("Доверенность"));
    EXPECT_EQ(c.SubjectCredentialNum, "17");
    // The extension's text 01-02-2024 is day first, so it means 1 February. Dates in named
    // elements, such as 2025-12-31 for the end, are year first, so the two kinds of source need
    // different orders.
    EXPECT_EQ(c.SubjectCredentialDate, At(2024, 2, 1));  // the issue date of Procuration is not needed
    EXPECT_EQ(c.SubjectCredentialDateBegin, At(2024, 2, 2));
    EXPECT_EQ(c.SubjectCredentialDateEnd, At(2025, 12, 31));
    EXPECT_TRUE(c.IsCanBeVisitor);
    // Only SignPublicKey is present in this certificate, so it stands in for PublicKey.
    EXPECT_EQ(c.PublicKey, "04AB");
}

TEST(ResponseManager, FirstSourcesWinAndPresentContainersAreAssignedWhole)
{
    const QByteArray xml = Reply("sign", U8(R"(<Certificate>
        <Subject><CN Oid="2.5.4.3">Петров</CN></Subject>
        <Extensions>
          <x Oid="1.3.6.1.4.1.12656.5.3">AB1</x><x Oid="1.2.112.1.2.1.1.1.1.1">AB2</x>
          <x Oid="1.2.643.6.3.1.2.1">ЮЛ</x>
          <x Oid="1.3.6.1.4.1.12656.104.3">222</x><x Oid="1.2.112.1.3.1.1.1.4.1">333</x>
          <x Oid="1.3.6.1.4.1.12156.2.2.2.1">Приказ</x>
          <ExtKeyUsage><ArtificalPerson Description="не нужно"/></ExtKeyUsage>
          <Procuration><ProcurationIssueDate>2023-01-01</ProcurationIssueDate></Procuration>
          <QUVO-TradePermissions/>
        </Extensions>
        <SubjectPublicKeyInfo><PublicKey>0401</PublicKey><SignPublicKey>0402</SignPublicKey></SubjectPublicKeyInfo>
      </Certificate><Signature>s</Signature>)"));
    TCertificateInfo c;
    // Old contents make two cases visible: fields of an absent container keep their values, while
    // fields of a present one are reset even when it has no matching entry. Issuer and
    // CertificateValidity are absent here; Subject, Extensions and QUVO-TradePermissions are
    // present.
    c.SubjectOrganizationName = "old";
    c.IssuerCommonName = "kept";
    c.ValidFrom = 5;
    c.IsCanBeVisitor = true;
    QBuffer signature;
    QString error;
    ASSERT_TRUE(TResponseManager().GetSignatureAndCertificateInfoFromXmlBuff(xml, qint32(xml.size()), signature, c,
                                                                             error))
        << error.toStdString();
    EXPECT_EQ(c.SubjectCommonName, Cp("Петров"));
    EXPECT_EQ(c.SubjectOrganizationName, QByteArray());  // its container is present
    EXPECT_EQ(c.IssuerCommonName, "kept");                // no Issuer: left as it was
    EXPECT_EQ(c.ValidFrom, 5);
    // AB2 sits under the OID that supplied the serial in the full certificate, and here it loses
    // to the preferred one. UNP works alike: 222 beats 333.
    EXPECT_EQ(c.PassportSerial, "AB1");
    // The text under the OID is used before the Description of a person element, which would give
    // another value here.
    EXPECT_EQ(c.IncorporationForm, Cp("ЮЛ"));
    EXPECT_EQ(c.UNP, "222");
    EXPECT_EQ(c.SubjectCredentialDocum, Cp("Приказ"));
    EXPECT_EQ(c.SubjectCredentialDate, At(2023, 1, 1));  // the third source, year first
    EXPECT_EQ(c.IDCertificate, QString());
    EXPECT_FALSE(c.IsCanBeVisitor);  // permissions without the visitor's
    // With both names present, PublicKey is used and SignPublicKey is ignored.
    EXPECT_EQ(c.PublicKey, "0401");
}

// The steps are: the root directly after the declaration, its name, its Type, then the error
// report. A comment in front of the root already counts as a wrong root. Type is matched by case,
// unlike the Oid attributes. For an errorReport the text of the first child becomes the error,
// whatever that element is called; a report without children has a message of its own.
TEST(ResponseManager, ReplyCheckComesFirst)
{
    // The general text ends with a blank, and nothing follows it in these cases. It covers XML the
    // parser rejects, an empty buffer, an error element without text and a ValidAmount that is not
    // a number.
    const QString general = QStringLiteral("Ошибка при получении списка сертификатов из xml-буфера. ");
    struct Case {
        QByteArray Xml;
        QString Error;
    };
    const Case cases[] = {
        {"<OperationResponse Type=\"privateKeysEnumeration\"><Certificates ValidAmount=\"0\"/></OperationResponse>",
         QStringLiteral("НЕ удалось получить корневой элемент из xml: ")},
        {kDecl + "<Response Type=\"privateKeysEnumeration\"/>", QStringLiteral("НЕ удалось найти тэг: OperationResponse")},
        {kDecl + "<!-- first --><OperationResponse Type=\"x\"/>", QStringLiteral("НЕ удалось найти тэг: OperationResponse")},
        {kDecl + "<OperationResponse type=\"privateKeysEnumeration\"/>",
         QStringLiteral("НЕ удалось определить тип ответа от CryptoService")},
        {Reply("errorReport", U8("<AnyName>Сертификат не найден</AnyName><Second>x</Second>")),
         QStringLiteral("Сертификат не найден")},
        {Reply("errorReport", ""), QStringLiteral("НЕ удалось прочесть ошибку от CryptoService")},
        {Reply("errorReport", "<Message/>"), general},
        {kDecl + "<OperationResponse Type=\"x\"><Certificates>", general},
        {"", general},
        {Reply("privateKeysEnumeration", ""), QStringLiteral("НЕ удалось найти тэг: Certificates")},
        {Reply("privateKeysEnumeration", "<Certificates/>"),
         QStringLiteral("НЕ удалось найти aтрибут: ValidAmountв тэге: Certificates")},
        {Reply("privateKeysEnumeration", "<Certificates ValidAmount=\"two\"/>"), general},
    };
    for (const Case& c : cases) {
        TArrayCertificateInfo list;
        // The XML is printed because the rows have no names to tell them apart.
        EXPECT_EQ(ReadList(c.Xml, list, false), c.Error) << c.Xml.constData();
        EXPECT_TRUE(list.empty());
    }
}

// A parser or a tree clean-up that goes one call deeper for each nested element would run out of
// stack here. The depth has to be refused with the same general message as broken XML.
TEST(ResponseManager, DeepNestingIsAMalformedReplyNotACrash)
{
    const int depth = 200000;
    QByteArray nested;
    // Seven bytes a level, three for the opening tag and four for the closing one: 1,400,000 in
    // total.
    nested.reserve(depth * 7);
    for (int i = 0; i < depth; ++i)
        nested += "<a>";
    // Closing the elements keeps the XML well formed, so depth alone is the reason for the
    // refusal.
    for (int i = 0; i < depth; ++i)
        nested += "</a>";
    TArrayCertificateInfo list;
    EXPECT_EQ(ReadList(Reply("privateKeysEnumeration", "<Certificates ValidAmount=\"1\">" + nested + "</Certificates>"),
                       list, false),
              QStringLiteral("Ошибка при получении списка сертификатов из xml-буфера. "));
    EXPECT_TRUE(list.empty());

    // A reply as deep as a real one still reads.
    QByteArray shallow = "<Certificates ValidAmount=\"1\">" + SmallCertificate("A") + "</Certificates>";
    EXPECT_EQ(ReadList(Reply("privateKeysEnumeration", shallow), list, true), QString());
}

// ValidAmount is an upper limit and not a count that must be met: the result is the smaller of it
// and the number of Certificate elements found.
TEST(ResponseManager, ListTakesAtMostValidAmountCertificatesInDocumentOrder)
{
    TArrayCertificateInfo list;
    // A limit of 0 is a normal answer: the certificate present is ignored and the call returns
    // true.
    EXPECT_EQ(ReadList(Reply("privateKeysEnumeration", "<Certificates ValidAmount=\"0\">" + SmallCertificate("A")
                                                           + "</Certificates>"),
                       list, true),
              QString());
    EXPECT_TRUE(list.empty());

    // Any Type other than the error report is a normal reply; other children do not count.
    const QByteArray three = Reply("whatever", "<List ValidAmount=\"2\"><Other/>" + SmallCertificate("A")
                                                   + "<Other/>" + SmallCertificate("B") + SmallCertificate("C")
                                                   + "</List>");
    // A and B reach the limit of 2, so C is left out. The Other elements take no place in the
    // count and do not stop the walk. The container is called List here and is read all the same.
    ReadList(three, list, true);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->IDCertificate, QStringLiteral("A"));
    EXPECT_EQ(list[1]->IDCertificate, QStringLiteral("B"));

    // Fewer than promised: only real records, however large the promise.
    ReadList(Reply("privateKeysEnumeration", "<Certificates ValidAmount=\"2147483647\">" + SmallCertificate("A")
                                                 + "</Certificates>"),
             list, true);
    // 2147483647 is the largest qint32, so memory must not be reserved by the attribute. The list
    // still held two entries from the call before and now has one: a call replaces the contents
    // instead of appending.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->IDCertificate, QStringLiteral("A"));
}

// One unreadable certificate fails the whole list. A, in front of it, is good and yet is not
// handed out, so the caller does not get a partial list that looks complete.
TEST(ResponseManager, BrokenCertificateEmptiesTheList)
{
    // Three kinds of damage: text that is no date, a date element without text, and a comment
    // where a subject entry is expected. An empty string alone converts to 0 in the time manager,
    // but a date element that holds nothing is an error here.
    for (const QByteArray& broken :
         {QByteArray("<Certificate><CertificateValidity><NotBefore>soon</NotBefore></CertificateValidity></Certificate>"),
          QByteArray("<Certificate><CertificateValidity><NotBefore/></CertificateValidity></Certificate>"),
          QByteArray("<Certificate><Subject><!-- note --><CN Oid=\"2.5.4.3\">x</CN></Subject></Certificate>")}) {
        TArrayCertificateInfo list;
        // The limit is 2 so that the broken certificate, the second one, falls within it.
        EXPECT_EQ(ReadList(Reply("privateKeysEnumeration", "<Certificates ValidAmount=\"2\">" + SmallCertificate("A")
                                                               + broken + "</Certificates>"),
                           list, false),
                  QStringLiteral("Ошибка при заполнении списка сертификатов"))
            << broken.constData();
        EXPECT_TRUE(list.empty());
    }
}

TEST(ResponseManager, OnlyTheGivenByteCountIsParsed)
{
    const QByteArray xml = Reply("privateKeysEnumeration", "<Certificates ValidAmount=\"1\">" + SmallCertificate("A")
                                                               + "</Certificates>");
    TArrayCertificateInfo list;
    QString error;
    // Nine more bytes follow the document and would make it malformed. The size passed is that of
    // the document alone, so they must not reach the parser.
    EXPECT_TRUE(TResponseManager().XmlBufWithCertificatesToCertificateList(xml + "<trailing", qint32(xml.size()), list,
                                                                           error))
        << error.toStdString();
    EXPECT_EQ(list.size(), 1u);
}

TEST(ResponseManager, SignatureIsPassedOnAsItsBytes)
{
    QBuffer signature;
    signature.open(QIODevice::ReadWrite);
    TCertificateInfo c;
    QString error;
    // The carriage return is written as a reference because the parser would turn a bare one into
    // a line feed, which is then removed. Б has to arrive as the single code page byte 0xC1.
    const QByteArray xml = Reply("sign", SmallCertificate("A") + U8("<Signature>\n\t  MIIБ&#13;\t\n</Signature>"));
    ASSERT_TRUE(TResponseManager().GetSignatureAndCertificateInfoFromXmlBuff(xml, qint32(xml.size()), signature, c,
                                                                             error));
    // The buffer is back at its start after the write, so a caller can read it without a seek.
    EXPECT_EQ(signature.pos(), 0);
    EXPECT_EQ(signature.data(), QByteArray("  MII\xC1\r"));  // line feeds and tabs go, blanks and CR stay

    // The certificate is looked for first, then the signature. A nested element is not text and
    // counts as no signature, while an empty element fails with the more general message.
    const struct {
        QByteArray Body;
        const char* Error;
    } failures[] = {
        {"<Signature>s</Signature>", "НЕ удалось найти тэг: Certificate"},
        {SmallCertificate("B"), "НЕ удалось извлечь подпись из ответа CryptoService "},
        {SmallCertificate("B") + "<Signature><Inner>s</Inner></Signature>",
         "НЕ удалось извлечь подпись из ответа CryptoService "},
        {SmallCertificate("B") + "<Signature/>", "Ошибка при получении подписи и информации о сертификате из xml-буфера"},
    };
    // Signature, record and error are reused from the successful call, so a row also has to
    // replace the error left by the one before it.
    for (const auto& f : failures) {
        const QByteArray reply = Reply("sign", f.Body);
        EXPECT_FALSE(TResponseManager().GetSignatureAndCertificateInfoFromXmlBuff(reply, qint32(reply.size()),
                                                                                  signature, c, error));
        EXPECT_EQ(error, QString::fromUtf8(f.Error)) << f.Body.constData();
    }
    EXPECT_EQ(c.IDCertificate, QStringLiteral("B"));  // filled before the signature was found missing
}

// Both flags are compared with the lower-case word no: that word gives false for the certificate,
// while No gives true for the signature.
TEST(ResponseManager, VerificationReadsValidityOnlyFromExactlyNo)
{
    const QByteArray xml = Reply("verify", SmallCertificate("A") + U8(R"(
        <CertificateValid>no</CertificateValid>
        <CertificateValidDescription>Сертификат отозван</CertificateValidDescription>
        <SignatureValid>No</SignatureValid>
        <SignatureValidDescription>не читается</SignatureValidDescription>
        <SigningTime>2024-03-05T10:20:30Z</SigningTime>)"));
    TVerifyInfo v;
    // A description is read only when its check failed. The signature counts as valid here, so the
    // text in the reply is ignored and this one survives.
    v.SignatureValidDescription = QStringLiteral("kept");
    TCertificateInfo c;
    QString error;
    ASSERT_TRUE(
        TResponseManager().GetVerifyInfoAndCertificateInfoFromXmlBuff(xml, qint32(xml.size()), v, c, error))
        << error.toStdString();
    EXPECT_FALSE(v.CertificateValid);
    EXPECT_EQ(v.CertificateValidDescription, QStringLiteral("Сертификат отозван"));
    EXPECT_TRUE(v.SignatureValid);
    EXPECT_EQ(v.SignatureValidDescription, QStringLiteral("kept"));
    EXPECT_EQ(v.SigningDate, At(2024, 3, 5, 10, 20, 30));
    EXPECT_EQ(c.IDCertificate, QStringLiteral("A"));

    // Certificate, certificate validity, signature validity and signing time are read in this
    // order, and a row spoils or leaves out one of them while those before it are complete. The
    // word later is present but is no date, which gives the general message.
    const struct {
        QByteArray Body;
        const char* Error;
    } failures[] = {
        {"<CertificateValid>yes</CertificateValid>", "НЕ удалось найти тэг: Certificate"},
        {SmallCertificate("A") + "<SignatureValid>yes</SignatureValid>",
         "НЕ удалось извлечь валидность сертификата из ответа CryptoService "},
        {SmallCertificate("A") + "<CertificateValid>yes</CertificateValid>",
         "НЕ удалось извлечь валидность подписи из ответа CryptoService "},
        {SmallCertificate("A")
             + "<CertificateValid>yes</CertificateValid><SignatureValid>yes</SignatureValid><SigningTime>later</SigningTime>",
         "Ошибка при получении подписи и информации о сертификате из xml-буфера"},
    };
    for (const auto& f : failures) {
        const QByteArray reply = Reply("verify", f.Body);
        EXPECT_FALSE(
            TResponseManager().GetVerifyInfoAndCertificateInfoFromXmlBuff(reply, qint32(reply.size()), v, c, error));
        EXPECT_EQ(error, QString::fromUtf8(f.Error)) << f.Body.constData();
    }
}

TEST(ResponseManager, EnvelopeGivesItsBase64Text)
{
    QBuffer soap;
    QString error;
    const QByteArray ok = Reply("envelopSubscriber", "<SOAP Encoding=\"Base64\">PHNvYXAvPg==</SOAP>");
    ASSERT_TRUE(TResponseManager().GetSoapFromXmlBuff(ok, qint32(ok.size()), &soap, error)) << error.toStdString();
    // The Base64 text is handed on as it stands, without decoding, and the buffer did not have to
    // be opened by the caller.
    EXPECT_EQ(soap.data(), "PHNvYXAvPg==");
    EXPECT_EQ(soap.pos(), 0);

    // The reply is the good one from above, so the null target alone causes this failure; it is
    // reported as an error and not dereferenced.
    EXPECT_FALSE(TResponseManager().GetSoapFromXmlBuff(ok, qint32(ok.size()), nullptr, error));
    EXPECT_EQ(error, QStringLiteral("Внутренняя ошибка"));

    // Encoding must be exactly Base64: another case or a missing attribute is an unknown encoding.
    // Element names are matched by case too, so Soap is not found. A child element in place of the
    // text means there is no content.
    const struct {
        QByteArray Body;
        const char* Error;
    } failures[] = {
        {"<SOAP Encoding=\"base64\">PA==</SOAP>", "НЕизвестная кодировка контента"},
        {"<SOAP>PA==</SOAP>", "НЕизвестная кодировка контента"},
        {"<SOAP Encoding=\"Base64\"><x/></SOAP>", "НЕ удалось извлечь soap из ответа CryptoService "},
        {"<Soap Encoding=\"Base64\">PA==</Soap>", "Ошибка при получении Soap из xml-буфера"},
    };
    for (const auto& f : failures) {
        const QByteArray reply = Reply("envelopSubscriber", f.Body);
        EXPECT_FALSE(TResponseManager().GetSoapFromXmlBuff(reply, qint32(reply.size()), &soap, error));
        EXPECT_EQ(error, QString::fromUtf8(f.Error)) << f.Body.constData();
    }
}

TEST(ResponseManager, IapGivesItsTextAndTheKeys)
{
    struct Case {
        QByteArray Body;
        bool Ok;
        const char* Error;
        // Compared only when Ok is true; the failing rows leave both empty as filler.
        QByteArray SignKey, CrptKey;
    };
    // The first two rows show how the key names are linked. When PublicKey is present it becomes
    // signKey, and crptKey comes out empty although CrptPublicKey is in the reply; CrptPublicKey
    // is used together with SignPublicKey. With neither signing name the call fails and names
    // SignPublicKey.
    const Case cases[] = {
        {"<IAP Encoding=\"Base64\">SUFQ</IAP><PublicKey>0401</PublicKey><CrptPublicKey>0403</CrptPublicKey>", true, "",
         "0401", ""},
        {"<IAP Encoding=\"Base64\">SUFQ</IAP><SignPublicKey>0402</SignPublicKey><CrptPublicKey>0403</CrptPublicKey>",
         true, "", "0402", "0403"},
        {"<IAP Encoding=\"Base64\">SUFQ</IAP><CrptPublicKey>0403</CrptPublicKey>", false,
         "НЕ удалось извлечь SignPublicKey из ответа CryptoService ", "", ""},
        {"<IAP Encoding=\"Hex\">SUFQ</IAP><PublicKey>0401</PublicKey>", false, "НЕизвестная кодировка контента", "",
         ""},
        {"<IAP Encoding=\"Base64\"><x/></IAP>", false, "НЕ удалось извлечь iap из ответа CryptoService ", "", ""},
        {"<PublicKey>0401</PublicKey>", false, "Ошибка при получении Iap из xml-буфера", "", ""},
    };
    for (const Case& c : cases) {
        QBuffer iap;
        // The old contents show that crptKey is really emptied in the first row and not just left
        // alone.
        QByteArray signKey = "stale", crptKey = "stale";
        QString error;
        const QByteArray reply = Reply("createIAP", c.Body);
        EXPECT_EQ(TResponseManager().GetIapFromXmlBuff(reply, qint32(reply.size()), iap, signKey, crptKey, error), c.Ok)
            << c.Body.constData();
        EXPECT_EQ(error, QString::fromUtf8(c.Error)) << c.Body.constData();
        // Buffer and keys are looked at after success only; what they hold after a failure is left
        // open.
        if (c.Ok) {
            EXPECT_EQ(iap.data(), "SUFQ");
            EXPECT_EQ(signKey, c.SignKey);
            EXPECT_EQ(crptKey, c.CrptKey);
        }
    }
}

} // namespace
