/*
 * Checks how certificate details reach a TCertInfo by three routes: decoding a certificate,
 * copying a crypto-service record, and merging attributes from the provider library over subject
 * lines already there. Certificates are built by CertificateBuilder, records by ServiceRecord, and
 * attributes are planted in a test provider through its control functions. Many expected results
 * are texts of OID=value lines joined by CRLF, so a changed order or line break fails a test. Ru
 * fixes the date and number settings, which keeps results independent of the machine's locale. The
 * merge tests share a fixture that loads the library before attributes are planted.
 */
#include "clientlib/signing/qvoSSVCore.h"

#include "clientlib/signing/Wcrypt2Errors.h"
#include "platform/Cp1251.h"
#include "tests/signing/CertificateBuilder.h"
#include "tests/signing/TestProviderControls.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// Dates as dd.mm.yyyy, numbers with a decimal comma: a Russian user's settings.
TFormatSettings RussianWay()
{
    TFormatSettings fs;
    fs.DecimalSeparator = QLatin1Char(',');
    fs.DateSeparator = QLatin1Char('.');
    // The slash in the pattern stands for DateSeparator and is not printed itself: 5 March 2024
    // comes out as 05.03.2024, the form the display names below expect.
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    return fs;
}

const TFormatSettings Ru = RussianWay();

// A TDateTime counts days, with the time of day as the fraction, so date and time are simply
// added: At(2024, 3, 5, 12) is 45356 + 0.5. The parameter n is the minutes.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return EncodeDate(y, m, d) + EncodeTime(h, n, s, 0);
}

// --- TCertInfo ---------------------------------------------------------------------------------

TEST(CertInfo, LinesAndFields)
{
    TCertInfo info;
    // The input mixes the three kinds of line break. CRLF, a lone CR and a lone LF each end one
    // line, so the two LFs after X leave an empty fourth line, while the break at the very end
    // adds no sixth one.
    info.SetSubjectOIDString(QStringLiteral("2.5.4.3=A=B\r\ncn=second\rX\n\n2.5.4.10=Org\r\n"));
    EXPECT_EQ(info.SubjectOID(),
              (QStringList{QStringLiteral("2.5.4.3=A=B"), QStringLiteral("cn=second"), QStringLiteral("X"),
                           QString(), QStringLiteral("2.5.4.10=Org")}));
    // Reading the text back is not a plain echo: the breaks are all written as CRLF, and the last
    // line gets one too.
    EXPECT_EQ(info.SubjectOIDString(), QStringLiteral("2.5.4.3=A=B\r\ncn=second\r\nX\r\n\r\n2.5.4.10=Org\r\n"));
    EXPECT_EQ(info.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.3")), QStringLiteral("A=B"));
    // The name is looked up without regard to case: CN finds the line that starts with cn.
    EXPECT_EQ(info.GetSubjectFieldByOIDName(QStringLiteral("CN")), QStringLiteral("second"));
    EXPECT_EQ(info.GetSubjectFieldByOIDName(QStringLiteral("X")), QString());
    EXPECT_EQ(info.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.1")), QString());

    // Empty text has to give an empty list, not a list holding one empty line, or reading it back
    // would yield a stray CRLF.
    info.SetExtensionsOIDString(QString());
    EXPECT_TRUE(info.ExtensionsOID().isEmpty());
    EXPECT_EQ(info.ExtensionsOIDString(), QString());
}

TEST(CertInfo, ClearKeepsTheTextsOfTheSigningSteps)
{
    TCertInfo info;
    const char raw[] = "DER";
    info.GetCertificateRawDataFromCertContext(raw, 3);
    // A null pointer or a zero length leaves the stored bytes as they are, so the three bytes of
    // the first call must survive both of these calls. Emptying them is left to Clear.
    info.GetCertificateRawDataFromCertContext(nullptr, 3);
    info.GetCertificateRawDataFromCertContext(raw, 0);
    EXPECT_EQ(info.CertRawData(), QByteArray("DER"));

    info.CertName = QStringLiteral("n");
    info.SerialNumber = QStringLiteral("01");
    info.PublicKey = QStringLiteral("AB");
    info.PublicKeySHA1 = QStringLiteral("CD");
    info.PublicKeyLength = 1;
    info.ValidFrom = 1;
    info.ValidTo = 2;
    info.SigningTime = 3;
    info.ProviderType = 75;
    info.SubjectString = QStringLiteral("s");
    info.IssuerString = QStringLiteral("i");
    info.SetSubjectX500String(QStringLiteral("CN=x"));
    // Clear empties what describes the certificate itself. SigningTime, ProviderType,
    // SubjectString and IssuerString keep their values, so code that reuses a TCertInfo must reset
    // those four itself if the old values must not show through.
    info.Clear();

    EXPECT_TRUE(info.CertRawData().isEmpty());
    EXPECT_TRUE(info.SubjectX500().isEmpty());
    // The joined text is empty only if the four parts are, so one comparison covers them.
    EXPECT_EQ(info.CertName + info.SerialNumber + info.PublicKey + info.PublicKeySHA1, QString());
    EXPECT_EQ(info.PublicKeyLength, 0);
    EXPECT_EQ(info.ValidFrom + info.ValidTo, 0.0);
    EXPECT_EQ(info.SigningTime, 3.0);
    EXPECT_EQ(info.ProviderType, 75u);
    EXPECT_EQ(info.SubjectString, QStringLiteral("s"));
    EXPECT_EQ(info.IssuerString, QStringLiteral("i"));
}

TEST(CertInfo, LoadCertFromStreamTakesTheWholeStream)
{
    QByteArray bytes("0123456789");
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    // The stream is moved on purpose before loading. A loader that read from the current position
    // would return 456789 instead of the ten bytes.
    stream.seek(4);
    TCertInfo info;
    info.LoadCertFromStream(stream);
    EXPECT_EQ(info.CertRawData(), QByteArray("0123456789"));
}

TEST(MapAttributeOID, KeptUnderTheExchangesOIDs)
{
    const std::pair<const char*, const char*> rows[] = {
        {"1.3.6.1.4.1.12656.113.1", "1.3.6.1.4.1.12156.2.2.2.1"},
        {"1.3.6.1.4.1.12656.113.2", "1.3.6.1.4.1.12156.2.2.2.2"},
        {"1.3.6.1.4.1.12656.113.3", "1.3.6.1.4.1.12156.2.2.2.3"},
        {"1.3.6.1.4.1.12656.113.4.1", "1.3.6.1.4.1.12156.2.2.2.4"},
        {"1.3.6.1.4.1.12656.113.4.2", "1.3.6.1.4.1.12156.2.2.2.5"},
        {"1.3.6.1.4.1.12656.113.6", "1.3.6.1.4.1.12156.2.2.17"},
        {"1.3.6.1.4.1.12656.113.5", "1.3.6.1.4.1.12156.2.2.5"},
        {"1.2.643.6.3.1.2.2", "1.2.643.6.3.1.2.1"},
        {"1.2.643.6.3.1.2.3", "1.2.643.6.3.1.2.1"},
        {"1.2.643.6.3.1.2.1", "1.2.643.6.3.1.2.1"},
        {"1.3.6.1.4.1.12656.113.4", "1.3.6.1.4.1.12656.113.4"},
        {"2.5.4.3", "2.5.4.3"},
    };
    for (const auto& [oid, kept] : rows)
        EXPECT_EQ(MapAttributeOID(QString::fromLatin1(oid)), QString::fromLatin1(kept)) << oid;
}

// --- From a certificate ----------------------------------------------------------------------

X509Ptr MemberCertificate()
{
    return CertificateBuilder()
        .Serial(QByteArray::fromHex("0A0201"))
        .Subject("2.5.4.6", QStringLiteral("BY"))
        .Subject("2.5.4.7", QStringLiteral("Минск"))
        .Subject("2.5.4.10", QStringLiteral("ООО \"Ромашка\""))
        .Subject("2.5.4.4", QStringLiteral("Иванов"), true)
        .Subject("2.5.4.41", QStringLiteral("Иван Петрович"))
        .Subject("2.5.4.3", QStringLiteral("Иванов Иван Петрович"), true)
        .Subject("1.2.840.113549.1.9.1", QStringLiteral("ivanov@example.test"))
        .Issuer("2.5.4.6", QStringLiteral("BY"))
        .Issuer("2.5.4.10", QStringLiteral("Удостоверяющий центр"))
        .Issuer("2.5.4.3", QStringLiteral("Корневой УЦ"), true)
        .Extension("2.5.29.15", QByteArray::fromHex("030206C0"))
        .Extension("1.3.6.1.4.1.12656.104.3", Utf8Der(QStringLiteral("190000001")))
        .Extension("1.3.6.1.4.1.12656.113.2", BmpDer(QStringLiteral("Доверенность 15")))
        .Extension("2.5.29.19", QByteArray::fromHex("3000"))
        .Extension("1.3.6.1.4.1.12656.999.1", QByteArray::fromHex("0402ABCD"))
        .Extension("1.2.3.4", QByteArray::fromHex("0500"))
        .Build();
}

TEST(FillCertInfoFromContext, DecodesTheWholeCertificate)
{
    const X509Ptr cert = MemberCertificate();
    TCertInfo info;
    // These two values are set beforehand to show that the fill leaves them alone; a certificate
    // carries neither of them.
    info.SigningTime = 45000;
    info.ProviderType = 75;
    FillCertInfoFromContext(cert.get(), info, Ru);

    EXPECT_EQ(info.CertRawData(), DerOf(cert.get()));
    EXPECT_EQ(info.SerialNumber, QStringLiteral("0A0201"));
    // The length counts bytes, while PublicKey is hex text with two digits a byte, so 65 goes with
    // 130 digits. FillCertInfoFromCryptoService counts differently, see its test.
    EXPECT_EQ(info.PublicKeyLength, 65);
    EXPECT_EQ(info.PublicKey, QStringLiteral("04C0A6FE898D63EF61973AAD0AEF02FA3BB650EFED368FCE18B46B0B40971DCD"
                                             "6B3E4F4E03C8CD4E67074729AB4648559901639636BB36538813CEE3309CE66538"));
    // The hash is fixed here as text, so this holds as long as CertificateBuilder keeps using the
    // same key.
    EXPECT_EQ(info.PublicKeySHA1, QStringLiteral("18CAC6457B8CE0656C3B13D606A1475ADA2E2D00"));
    // MemberCertificate sets no dates, so both ends are the defaults of CertificateBuilder. The
    // display names in this and the next tests contain the same two days.
    EXPECT_EQ(info.ValidFrom, At(2024, 3, 5, 10, 20, 30));
    EXPECT_EQ(info.ValidTo, At(2026, 3, 4, 23, 59, 59));

    // Name parts come first, in the order of the certificate, and the lines taken from extensions
    // follow. 1.3.6.1.4.1.12656.113.2 appears under its mapped OID, while 1.3.6.1.4.1.12656.104.3
    // has no mapping and keeps its own.
    EXPECT_EQ(info.SubjectOIDString(), QStringLiteral("2.5.4.6=BY\r\n"
                                                      "2.5.4.7=Минск\r\n"
                                                      "2.5.4.10=ООО \"Ромашка\"\r\n"
                                                      "2.5.4.4=Иванов\r\n"
                                                      "2.5.4.41=Иван Петрович\r\n"
                                                      "2.5.4.3=Иванов Иван Петрович\r\n"
                                                      "1.2.840.113549.1.9.1=ivanov@example.test\r\n"
                                                      "1.3.6.1.4.1.12656.104.3=190000001\r\n"
                                                      "1.3.6.1.4.1.12156.2.2.2.2=Доверенность 15\r\n"
                                                      "1.3.6.1.4.1.12656.999.1=04 02 ab cd\r\n"));
    EXPECT_EQ(info.SubjectString, info.SubjectOIDString());
    EXPECT_EQ(info.SubjectX500String(), QStringLiteral("C=BY\r\n"
                                                       "L=Минск\r\n"
                                                       "O=ООО \"Ромашка\"\r\n"
                                                       "SN=Иванов\r\n"
                                                       "OID.2.5.4.41=Иван Петрович\r\n"
                                                       "CN=Иванов Иван Петрович\r\n"
                                                       "E=ivanov@example.test\r\n"));
    EXPECT_EQ(info.IssuerOIDString(),
              QStringLiteral("2.5.4.6=BY\r\n2.5.4.10=Удостоверяющий центр\r\n2.5.4.3=Корневой УЦ\r\n"));
    EXPECT_EQ(info.IssuerString, info.IssuerOIDString());
    EXPECT_EQ(info.IssuerX500String(), QStringLiteral("C=BY\r\nO=Удостоверяющий центр\r\nCN=Корневой УЦ\r\n"));
    // Known extensions are put into words, others are dumped as hex. The key usage bits are C0,
    // binary 11000000, so the first two usages are named. The empty sequence 3000 leaves the CA
    // flag at its default, which reads as CA:FALSE.
    EXPECT_EQ(info.ExtensionsOIDString(), QStringLiteral("2.5.29.15=Digital Signature, Non Repudiation\r\n"
                                                         "2.5.29.19=CA:FALSE\r\n"
                                                         "1.2.3.4=05 00\r\n"));
    // An extension that moved to the subject lines must not be listed here a second time, under
    // either OID.
    EXPECT_EQ(info.GetExtensionFieldByOIDName(QStringLiteral("1.3.6.1.4.1.12656.113.2")), QString());

    // Surname and given names joined by a blank equal the common name, so the person is written
    // once, with the organisation in brackets. The time of day is dropped from both dates, and the
    // issuer's organisation is preferred to its common name.
    EXPECT_EQ(info.CertName, QStringLiteral("Иванов Иван Петрович (ООО \"Ромашка\") на период с 05.03.2024 по "
                                            "04.03.2026 выдан Удостоверяющий центр"));
    EXPECT_EQ(info.SigningTime, 45000.0);
    EXPECT_EQ(info.ProviderType, 75u);
}

TEST(FillCertInfoFromContext, SerialNumberAsStored)
{
    // A DER integer is signed, so a positive number whose top bit is set needs a zero byte in
    // front. 8001 would otherwise read as negative and is stored as 00 80 01, and the serial text
    // shows those three bytes. Leading zeros of the first byte are kept as well: 01, not 1.
    const std::pair<const char*, const char*> rows[] = {
        {"01", "01"},
        {"0A0201", "0A0201"},
        {"8001", "008001"},  // the sign byte is part of what is stored
    };
    for (const auto& [bytes, hex] : rows) {
        const X509Ptr cert = CertificateBuilder().Serial(QByteArray::fromHex(bytes)).Build();
        TCertInfo info;
        FillCertInfoFromContext(cert.get(), info, Ru);
        EXPECT_EQ(info.SerialNumber, QString::fromLatin1(hex)) << bytes;
    }
}

// One row of the display-name table, in UTF-8. An empty text means that the part is absent from
// the certificate, not that it is present with an empty value.
struct DisplayNameCase {
    const char* Org;
    const char* CommonName;
    const char* Surname;
    const char* GivenNames;
    const char* IssuerOrg;
    const char* IssuerCommonName;
    const char* Expected;
};

TEST(FillCertInfoFromContext, DisplayName)
{
    // The holder is the organisation or, without one, the common name; the person is surname,
    // blank, given names. If the two agree, the holder stands alone, otherwise the person is
    // followed by the holder in brackets. Agreement is judged on trimmed parts, but the holder is
    // printed untrimmed, so the third row keeps its outer blanks. In the last row the common name
    // replaces the surname and the joining blank stays although no given names follow, hence two
    // blanks before the bracket.
    const DisplayNameCase cases[] = {
        {"ООО Ромашка", "Иванов Иван", "Иванов", "Иван", "УЦ", "",
         "Иванов Иван (ООО Ромашка) на период с 05.03.2024 по 04.03.2026 выдан УЦ"},
        // No organisation, the common name is the person: the common name alone.
        {"", "Иванов Иван", "Иванов", "Иван", "", "Корневой УЦ",
         "Иванов Иван на период с 05.03.2024 по 04.03.2026 выдан Корневой УЦ"},
        // Blanks around the parts do not count.
        {"", " Иванов Иван ", " Иванов ", "Иван ", "УЦ", "Корневой УЦ",
         " Иванов Иван  на период с 05.03.2024 по 04.03.2026 выдан УЦ"},
        // Latin letters compare without regard to case, Cyrillic ones as they are.
        {"PETROV PETR", "", "Petrov", "Petr", "CA", "",
         "PETROV PETR на период с 05.03.2024 по 04.03.2026 выдан CA"},
        {"иванов иван", "", "Иванов", "Иван", "CA", "",
         "Иванов Иван (иванов иван) на период с 05.03.2024 по 04.03.2026 выдан CA"},
        // No surname: the common name stands in for it.
        {"ООО Ромашка", "Сидоров", "", "Пётр", "CA", "",
         "Сидоров Пётр (ООО Ромашка) на период с 05.03.2024 по 04.03.2026 выдан CA"},
        {"", "Ромашка", "", "", "CA", "", "Ромашка  (Ромашка) на период с 05.03.2024 по 04.03.2026 выдан CA"},
    };
    for (const DisplayNameCase& c : cases) {
        CertificateBuilder builder;
        const std::pair<const char*, const char*> subject[] = {
            {"2.5.4.10", c.Org}, {"2.5.4.3", c.CommonName}, {"2.5.4.4", c.Surname}, {"2.5.4.41", c.GivenNames}};
        for (const auto& [oid, value] : subject) {
            // The first character of an empty C string is its terminating zero, so an absent part
            // is skipped and the builder never sees it.
            if (*value)
                builder.Subject(oid, QString::fromUtf8(value));
        }
        // With both issuer parts present the organisation is printed; the common name is used when
        // there is no organisation, as in the second row.
        if (*c.IssuerOrg)
            builder.Issuer("2.5.4.10", QString::fromUtf8(c.IssuerOrg));
        if (*c.IssuerCommonName)
            builder.Issuer("2.5.4.3", QString::fromUtf8(c.IssuerCommonName));
        const X509Ptr cert = builder.Build();
        TCertInfo info;
        FillCertInfoFromContext(cert.get(), info, Ru);
        EXPECT_EQ(info.CertName, QString::fromUtf8(c.Expected));
    }
}

TEST(FillCertInfoFromContext, MultiValuedNamePartIsOneLine)
{
    // The last argument puts the organisation into the same name part as the country. Values
    // sharing a part are joined by a plus sign on one line, so three values give two lines.
    const X509Ptr cert = CertificateBuilder()
                             .Subject("2.5.4.6", QStringLiteral("BY"))
                             .Subject("2.5.4.10", QStringLiteral("Org"), false, true)
                             .Subject("2.5.4.3", QStringLiteral("Name"))
                             .Build();
    TCertInfo info;
    FillCertInfoFromContext(cert.get(), info, Ru);
    EXPECT_EQ(info.SubjectX500String(), QStringLiteral("C=BY + O=Org\r\nCN=Name\r\n"));
}

// A name extension whose value is well-formed DER of another type is not a character string; bytes
// that are no DER at all are a bad encoding.
TEST(FillCertInfoFromContext, NameExtensionThatIsNoStringFails)
{
    struct Case {
        const char* der;
        quint32 code;
        const char* text;
    };
    // 020105 is a complete INTEGER, so it decodes but is not text. 0c05ab is a UTF-8 string that
    // announces five bytes and holds one, so decoding itself fails. The two must stay
    // distinguishable by code as well as by message.
    const Case cases[] = {
        {"020105", 0x80092024u, "Значение имени не является символьной строкой."},
        {"0c05ab", 0x80092002u, "Ошибка при кодировании или декодировании."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.der);
        const X509Ptr cert = CertificateBuilder()
                                 .Subject("2.5.4.3", QStringLiteral("Иванов"))
                                 .Extension("1.3.6.1.4.1.12656.5.1", QByteArray::fromHex(c.der))
                                 .Build();
        TCertInfo info;
        try {
            FillCertInfoFromContext(cert.get(), info, Ru);
            // ADD_FAILURE records the failure and goes on, so the second row is still tried. FAIL
            // would leave the test at this point.
            ADD_FAILURE() << "no exception";
        } catch (const ECryptoError& e) {
            EXPECT_EQ(e.ErrorCode, c.code);
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.text));
        }
        // Partly filled: the failure came after the names.
        EXPECT_EQ(info.SerialNumber, QStringLiteral("01"));
    }
}

TEST(GetCertificateInfo, FromStreamAndFile)
{
    const X509Ptr cert = MemberCertificate();
    QByteArray der = DerOf(cert.get());
    QBuffer stream(&der);
    stream.open(QIODevice::ReadOnly);
    // As with LoadCertFromStream, the starting position must not matter: reading from byte 10
    // would cut off the head of the DER and decoding would fail.
    stream.seek(10);
    TCertInfo fromStream;
    GetCertificateInfoFromStream(stream, fromStream, Ru);
    EXPECT_EQ(fromStream.SerialNumber, QStringLiteral("0A0201"));
    EXPECT_EQ(fromStream.CertRawData(), der);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("member.cer"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(der);
    // Closing writes out what QFile still holds in its buffer. Without it the certificate might
    // not yet be on disk when GetCertificateInfoFromFile opens the path.
    file.close();
    TCertInfo fromFile;
    GetCertificateInfoFromFile(path, fromFile, Ru);
    EXPECT_EQ(fromFile.CertName, fromStream.CertName);
}

TEST(GetCertificateInfo, Failures)
{
    QByteArray garbage("not a certificate");
    QBuffer stream(&garbage);
    TCertInfo info;
    EXPECT_THROW(GetCertificateInfoFromStream(stream, info, Ru), ECryptoError);

    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.cer"));
    // Handlers are tried in order, so ECryptoError is listed ahead of the general Exception. A
    // file that cannot be opened has to be reported as a file problem, before any decoding is
    // attempted.
    try {
        GetCertificateInfoFromFile(missing, info, Ru);
        FAIL() << "no exception";
    } catch (const ECryptoError&) {
        FAIL() << "the file's own failure expected";
    } catch (const Exception& e) {
        // The message contains the full path, and a file that does not exist gets this same text.
        EXPECT_EQ(e.Message(), QStringLiteral("Выполнение операции невозможно, т.к. файл ") + missing
                                   + QStringLiteral(" используется другим процессом."));
    }
}

// --- From a crypto-service record ---------------------------------------------------------------

TCertificateInfo ServiceRecord()
{
    // The record holds its texts as Windows-1251 bytes, whereas this source is UTF-8, so literals
    // are converted first. IDCertificate is a QString and needs no conversion.
    const auto b = [](const char* text) { return ToCp1251(QString::fromUtf8(text)); };
    TCertificateInfo r;
    r.IDCertificate = QStringLiteral("A1B2C3");
    r.ValidFrom = At(2024, 3, 5, 10, 20, 30);
    r.ValidTo = At(2026, 3, 4);
    r.SubjectCommonName = b("Иванов Иван");
    r.SubjectOrganizationName = b("ООО Ромашка");
    r.SubjectCountryName = b("BY");
    r.SubjectRegion = b("Минская");
    r.SubjectDistrict = b("Центральный");
    r.SubjectCity = b("Минск");
    r.SubjectStreet = b("ул. Ленина, 1");
    r.SubjectZip = b("220030");
    r.SubjectTitle = b("Директор");
    r.SubjectOrganizationUnit = b("Отдел");
    r.SubjectSurName = b("Иванов");
    r.SubjectSubjectName = b("Иван");
    r.UNP = b("190000001");
    r.PassportSerial = b("MP");
    r.PassportInfo = b("MP1234567");
    r.SubjectCredentialDocum = b("Доверенность");
    r.SubjectCredentialNum = b("15");
    // The three credential dates cover three outcomes. 45356 is 5 March 2024 and is printed as a
    // whole number, 45356.5 is noon that day and is printed as 45356,5 with the comma from Ru, and
    // 0.75 is a time without a day.
    r.SubjectCredentialDate = 45356;
    r.SubjectCredentialDateBegin = 45356.5;
    r.SubjectCredentialDateEnd = 0.75;
    r.IssuerCommonName = b("Корневой УЦ");
    r.IssuerOrganizationName = b("УЦ");
    r.IssuerCountryName = b("BY");
    r.IssuerRegion = b("Минская");
    r.IssuerCity = b("Минск");
    r.IssuerStreet = b("ул. Мира, 2");
    // The expected lines carry this address in the subject as well as in the issuer.
    r.IssuerMail = b("ca@example.test");
    r.IssuerKeyldentifier = b("KeyID=01 02");
    r.SubjectType = b("End Entity");
    r.KeyUsage = b("Digital Signature (80)");
    r.Keyldentifier = b("a1 b2 c3");
    r.ExtendedKeyUsage = b("Client Authentication (1.3.6.1.5.5.7.3.2)");
    r.PublicKey = b("MFkwEwYH");
    r.IncorporationForm = b("Юридическое лицо");
    // This flag decides the trade permission line that closes the subject: 99 when true, 11 when
    // false.
    r.IsCanBeVisitor = true;
    return r;
}

TEST(FillCertInfoFromCryptoService, TheRecordsLines)
{
    TCertInfo info;
    const char raw[] = "DER";
    // Raw bytes and key hash are filled in beforehand because the record supplies neither. The
    // fill must keep them, so it cannot start with TCertInfo::Clear, which empties both.
    info.GetCertificateRawDataFromCertContext(raw, 3);
    info.PublicKeySHA1 = QStringLiteral("KEPT");
    TVerifyInfo verify;
    verify.SigningDate = At(2024, 6, 1, 12);
    FillCertInfoFromCryptoService(info, ServiceRecord(), &verify, Ru);

    EXPECT_EQ(info.CertRawData(), QByteArray("DER"));
    EXPECT_EQ(info.PublicKeySHA1, QStringLiteral("KEPT"));
    // The record has no provider type; the fill sets this fixed number itself.
    EXPECT_EQ(info.ProviderType, 99999u);
    EXPECT_EQ(info.ValidFrom, At(2024, 3, 5, 10, 20, 30));
    EXPECT_EQ(info.ValidTo, At(2026, 3, 4));
    EXPECT_EQ(info.PublicKey, QStringLiteral("MFkwEwYH"));
    // The length here is the number of characters in the key text, 8 for MFkwEwYH, not the number
    // of bytes it encodes.
    EXPECT_EQ(info.PublicKeyLength, 8);
    EXPECT_EQ(info.SerialNumber, QStringLiteral("A1B2C3"));
    EXPECT_EQ(info.SigningTime, At(2024, 6, 1, 12));

    // The credential end's whole part is 0: no line for it.
    const QString subject = QStringLiteral("2.5.4.3=Иванов Иван\r\n"
                                           "2.5.4.10=ООО Ромашка\r\n"
                                           "2.5.4.6=BY\r\n"
                                           "2.5.4.8=Минская\r\n"
                                           "2.5.4.7=Минск\r\n"
                                           "2.5.4.9=ул. Ленина, 1\r\n"
                                           "2.5.4.4=Иванов\r\n"
                                           "2.5.4.11=Отдел\r\n"
                                           "2.5.4.12=Директор\r\n"
                                           "2.5.4.41=Иван\r\n"
                                           "2.5.4.17=220030\r\n"
                                           "1.3.6.1.4.1.12156.2.2.5=Центральный\r\n"
                                           "1.2.840.113549.1.9.1=ca@example.test\r\n"
                                           "1.3.6.1.4.1.12656.104.3=190000001\r\n"
                                           "1.3.6.1.4.1.12656.5.3=MP\r\n"
                                           "1.3.6.1.4.1.12156.2.2.17=MP1234567\r\n"
                                           "1.3.6.1.4.1.12156.2.2.2.1=Доверенность\r\n"
                                           "1.3.6.1.4.1.12156.2.2.2.2=15\r\n"
                                           "1.2.643.6.3.1.2.1=Юридическое лицо\r\n"
                                           "1.3.6.1.4.1.12156.2.2.2.3=45356\r\n"
                                           "1.3.6.1.4.1.12156.2.2.2.4=45356,5\r\n")
        + TradePermissionOID() + QStringLiteral("=99");
    // SubjectString ends without a line break, while SubjectOIDString writes one after the last
    // line too. Comparing the two directly would therefore fail here, unlike after
    // FillCertInfoFromContext.
    EXPECT_EQ(info.SubjectString, subject);
    EXPECT_EQ(info.SubjectOIDString(), subject + QStringLiteral("\r\n"));
    EXPECT_EQ(info.SubjectX500String(), QStringLiteral("CN=Иванов Иван\r\n"
                                                       "O=ООО Ромашка\r\n"
                                                       "C=BY\r\n"
                                                       "S=Минская\r\n"
                                                       "L=Минск\r\n"
                                                       "STREET=ул. Ленина, 1\r\n"
                                                       "OU=Отдел\r\n"
                                                       "T=Директор\r\n"
                                                       "SN=Иванов Иван\r\n"
                                                       "E=ca@example.test\r\n"));
    EXPECT_EQ(info.IssuerString, QStringLiteral("2.5.4.3=Корневой УЦ\r\n"
                                                "2.5.4.10=УЦ\r\n"
                                                "2.5.4.6=BY\r\n"
                                                "2.5.4.8=Минская\r\n"
                                                "2.5.4.7=Минск\r\n"
                                                "2.5.4.9=ул. Мира, 2\r\n"
                                                "1.2.840.113549.1.9.1=ca@example.test"));
    EXPECT_EQ(info.IssuerOIDString(), info.IssuerString + QStringLiteral("\r\n"));
    EXPECT_EQ(info.IssuerX500String(), QStringLiteral("CN=Корневой УЦ\r\n"
                                                      "O=УЦ\r\n"
                                                      "C=BY\r\n"
                                                      "S=Минская\r\n"
                                                      "L=Минск\r\n"
                                                      "STREET=ул. Мира, 2\r\n"
                                                      "E=ca@example.test\r\n"));
    EXPECT_EQ(info.ExtensionsOIDString(), QStringLiteral("2.5.29.35=KeyID=01 02\r\n"
                                                         "2.5.29.19=End Entity\r\n"
                                                         "2.5.29.15=Digital Signature (80)\r\n"
                                                         "2.5.29.14=a1 b2 c3\r\n"
                                                         "2.5.29.37=Client Authentication (1.3.6.1.5.5.7.3.2)\r\n"));
    // This display name differs from the one made from a certificate: no word stands before the
    // issuer, and the issuer's common name is used although its organisation is set.
    EXPECT_EQ(info.CertName,
              QStringLiteral("Иванов Иван (ООО Ромашка) на период с 05.03.2024 по 04.03.2026 Корневой УЦ"));
}

TEST(FillCertInfoFromCryptoService, NoVisitorNoDatesNoVerification)
{
    TCertificateInfo record = ServiceRecord();
    record.IsCanBeVisitor = false;
    record.SubjectCredentialDate = 0;
    record.SubjectCredentialDateBegin = 0;
    record.SubjectCredentialDateEnd = 0;
    TCertInfo info;
    // With a null verification there is no signing date to copy, so the earlier value must remain.
    info.SigningTime = 5;
    FillCertInfoFromCryptoService(info, record, nullptr, Ru);
    // The text runs from the legal form straight into the permission line, so it also proves that
    // no credential date line stands between them.
    EXPECT_TRUE(info.SubjectString.endsWith(QStringLiteral("\r\n1.2.643.6.3.1.2.1=Юридическое лицо\r\n")
                                            + TradePermissionOID() + QStringLiteral("=11")))
        << info.SubjectString.toStdString();
    EXPECT_FALSE(info.SubjectString.contains(QStringLiteral("1.3.6.1.4.1.12156.2.2.2.3")));
    EXPECT_EQ(info.SigningTime, 5.0);
}

// --- Attribute certificates of the provider library --------------------------------------------

class MergeAttributeCertificateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test calls into a
        // library that was not loaded. The reset then clears what an earlier test planted in the
        // provider.
        ASSERT_EQ(Library.Load(TestProviderPath), TAvestLoadResult::Loaded);
        TestProviderControl<void (*)()>("TestProvider_Reset")();
        // Merging rewrites both the line list and SubjectString, so they have to start from the
        // same text.
        Info.SetSubjectOIDString(Subject);
        Info.SubjectString = Subject;
    }

    // Attributes as the library gives them: 8-bit texts.
    void Attributes(const std::vector<std::pair<QString, QString>>& attributes)
    {
        // Storage holds OID and value in turn: even indexes are OIDs, odd ones values. It is a
        // member so that the bytes outlive this call and are still there when Merge runs; the next
        // call of Attributes replaces them.
        Storage.clear();
        for (const auto& [oid, value] : attributes) {
            Storage.push_back(ToCp1251(oid));
            Storage.push_back(ToCp1251(value));
        }
        // The pointers are gathered in a second pass, once Storage has stopped growing. The two
        // arrays must have equal length, as a single count is passed for both.
        std::vector<const char*> oids, values;
        for (std::size_t i = 0; i < Storage.size(); i += 2) {
            oids.push_back(Storage[i].constData());
            values.push_back(Storage[i + 1].constData());
        }
        TestProviderControl<void (*)(std::uint32_t, const char* const*, const char* const*)>(
            "TestProvider_SetAttributes")(std::uint32_t(oids.size()), oids.data(), values.data());
    }

    // 7 is the session handle, which the failure test expects to see again in the messages and in
    // TestProvider_LastErrorSession.
    void Merge() { MergeAttributeCertificate(Library.Entries(), 7, 21, Info); }

    const QString Subject = QStringLiteral("2.5.4.6=BY\r\n"
                                           "2.5.4.7=Минск\r\n"
                                           "2.5.4.3=Иванов Иван\r\n"
                                           "2.5.4.9=ул. Ленина, 1\r\n"
                                           "1.3.6.1.4.1.12156.2.2.2.2=7\r\n"
                                           "2.5.4.17=220030\r\n");
    TAvestLibrary Library;
    TCertInfo Info;
    std::vector<QByteArray> Storage;
};

TEST_F(MergeAttributeCertificateTest, WithoutTradePermissionNothingChanges)
{
    // Both attributes would replace existing lines, but without the trade permission OID in the
    // list the whole set is ignored, not just part of it.
    Attributes({{QStringLiteral("2.5.4.7"), QStringLiteral("Гродно")},
                {QStringLiteral("1.3.6.1.4.1.12656.113.2"), QStringLiteral("15")}});
    Merge();
    EXPECT_EQ(Info.SubjectString, Subject);
    EXPECT_EQ(Info.SubjectOIDString(), Subject);
}

TEST_F(MergeAttributeCertificateTest, AttributesReplaceTheSubjectLines)
{
    // The permission comes last here and the earlier attributes still count, so the whole list is
    // searched for it before anything is changed. The new lines then follow the order of this
    // list, after the lines that were kept.
    Attributes({
        {QStringLiteral("1.3.6.1.4.1.12656.113.2"), QStringLiteral("15")},
        {QStringLiteral("2.5.4.7"), QStringLiteral("Гродно")},
        {QStringLiteral("2.5.29.37"), QStringLiteral("1.3.6.1.5.5.7.3.2=Client, 1.2.643.6.3.1.2.3=ИП")},
        {QStringLiteral("1.3.6.1.4.1.12656.113.3"), QStringLiteral("05.03.2024")},
        {QStringLiteral("1.3.6.1.4.1.12656.113.4.1"), QString()},
        {TradePermissionOID(), QStringLiteral("99")},
    });
    // The new city alone drops the old country, city, street and postal code. The credential
    // number 7 gives way to 15 under the mapped OID. The legal form is found although it is second
    // in its list, and a fixed text replaces the value sent. 05.03.2024 becomes day number 45356,
    // while an empty date stays empty instead of failing to convert.
    Merge();
    // The first address part removes all five lines of the certificate's address.
    const QString expected = QStringLiteral("2.5.4.3=Иванов Иван\r\n"
                                            "1.3.6.1.4.1.12156.2.2.2.2=15\r\n"
                                            "2.5.4.7=Гродно\r\n"
                                            "1.2.643.6.3.1.2.1=Индивидуальный предприниматель\r\n"
                                            "1.3.6.1.4.1.12156.2.2.2.3=45356\r\n"
                                            "1.3.6.1.4.1.12156.2.2.2.4=\r\n")
        + TradePermissionOID() + QStringLiteral("=99\r\n");
    EXPECT_EQ(Info.SubjectString, expected);
    EXPECT_EQ(Info.SubjectOIDString(), expected);
}

TEST_F(MergeAttributeCertificateTest, LegalFormFromExtendedKeyUsage)
{
    // A legal form OID inside the extended key usage becomes a line under 1.2.643.6.3.1.2.1 whose
    // text depends on the OID found. Without such an OID, as in the last row, the attribute is
    // kept unchanged under 2.5.29.37.
    const std::pair<const char*, const char*> rows[] = {
        {"1.2.643.6.3.1.2.1=", "1.2.643.6.3.1.2.1=Юридическое лицо\r\n"},
        {"1.2.643.6.3.1.2.2=", "1.2.643.6.3.1.2.1=Физическое лицо\r\n"},
        {"1.2.643.6.3.1.2.3=", "1.2.643.6.3.1.2.1=Индивидуальный предприниматель\r\n"},
        {"1.3.6.1.5.5.7.3.2=", "2.5.29.37=1.3.6.1.5.5.7.3.2=\r\n"},
    };
    for (const auto& [value, line] : rows) {
        // Merge changes Info in place, so each round restores the subject; otherwise lines from
        // the previous row would still be there.
        Info.SubjectString = Subject;
        Info.SetSubjectOIDString(Subject);
        Attributes({{TradePermissionOID(), QStringLiteral("11")},
                    {QStringLiteral("2.5.29.37"), QString::fromLatin1(value)}});
        Merge();
        EXPECT_TRUE(Info.SubjectString.endsWith(QString::fromUtf8(line))) << Info.SubjectString.toStdString();
    }
}

// An OID written inside another line's value is no line of its own.
TEST_F(MergeAttributeCertificateTest, OnlyWholeLinesAreRemoved)
{
    const QString subject = QStringLiteral("2.5.4.3=see 2.5.4.10=x\r\n2.5.4.10=Old\r\n");
    Info.SubjectString = subject;
    Info.SetSubjectOIDString(subject);
    Attributes({{TradePermissionOID(), QStringLiteral("99")}, {QStringLiteral("2.5.4.10"), QStringLiteral("New")}});
    Merge();
    EXPECT_EQ(Info.SubjectString, QStringLiteral("2.5.4.3=see 2.5.4.10=x\r\n") + TradePermissionOID()
                                      + QStringLiteral("=99\r\n2.5.4.10=New\r\n"));
}

TEST_F(MergeAttributeCertificateTest, CredentialDateThatIsNoDate)
{
    // The credential dates have to be day, month, year with dots, as 05.03.2024 above. A date in
    // another order is not skipped or copied as text: the conversion error leaves the merge with
    // the offending text quoted.
    Attributes({{TradePermissionOID(), QStringLiteral("99")},
                {QStringLiteral("1.3.6.1.4.1.12656.113.4.2"), QStringLiteral("2024-03-05")}});
    try {
        Merge();
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'2024-03-05' is not a valid date"));
    }
}

TEST_F(MergeAttributeCertificateTest, LibraryFailureNamesTheStep)
{
    Attributes({{TradePermissionOID(), QStringLiteral("99")}});
    // The pair given to TestProvider_FailAttribute reappears in the step name: AVCM_ATTR_COUNT
    // with 2 ends in AVCM_ATTR_COUNT2. The numbers let a reader of the message tell apart calls
    // that ask for the same attribute property.
    const std::pair<std::pair<std::uint32_t, std::uint32_t>, const char*> rows[] = {
        {{AVCM_ATTR_COUNT, 1}, "provider error (AvCmGetCertAttrAVCM_ATTR_COUNT1) 7"},
        {{AVCM_ATTR_COUNT, 2}, "provider error (AvCmGetCertAttrAVCM_ATTR_COUNT2) 7"},
        {{AVCM_ATTR_OID, 2}, "provider error (AvCmGetCertAttrAVCM_ATTR_OID2) 7"},
        {{AVCM_ATTR_AS_STRING, 1}, "provider error (AvCmGetCertAttrAVCM_ATTR_AS_STRING1) 7"},
    };
    for (const auto& [fail, message] : rows) {
        TestProviderControl<void (*)(std::uint32_t, std::uint32_t, AvCmResult)>("TestProvider_FailAttribute")(
            fail.first, fail.second, 0xE82A0107);
        try {
            Merge();
            ADD_FAILURE() << "no exception for " << message;
        } catch (const EAvestError& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(message));
        }
    }
    // The error text must be requested for the session in which the call failed, the 7 that Merge
    // passes.
    EXPECT_EQ(TestProviderControl<AvCmHandle (*)()>("TestProvider_LastErrorSession")(), 7u);
}

} // namespace
