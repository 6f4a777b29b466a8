/*
 * Pins the exact bytes of the packages built for the signing service: one type letter from a to e,
 * a four-byte length with the low byte first, then a UTF-8 XML document. A test calls one build
 * method on a fresh creator and compares the stored package, so element order, escaping and the
 * newline after the declaration are part of the contract. The last test looks at fragments of the
 * XML only. Passwords and signatures go in as code page bytes, identifiers and Base64 as QString.
 */
#include "clientlib/signing/wqeRequestsCreator.h"

#include "platform/Cp1251.h"
#include "tests/signing/CryptoServiceTestBytes.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

const TDateTime kSigningTime = EncodeDate(2024, 3, 5) + EncodeTime(10, 20, 30, 0);

// The length is fixed at 0xD1 = 209: 39 bytes of declaration with its newline plus 170 of request,
// which holds only for masks of four characters. The literal has zero bytes inside, and a plain
// QByteArray made from it would stop at the first one, hence Bytes.
QByteArray ListPackage(const char* mask)
{
    return Bytes("a\xD1\x00\x00\x00") + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<OperationRequest Type=\"privateKeysEnumeration\"><KeyUsageMask>" + QByteArray(mask)
        + "</KeyUsageMask><Restrictions>valid</Restrictions><ReturnCertType>xml</ReturnCertType></OperationRequest>";
}

TEST(RequestsCreatorForCS, CertificateListsDifferOnlyInTheMask)
{
    struct Case {
        void (TRequestsCreatorForCS::*Build)();
        const char* Mask;
    };
    for (const Case& c : {Case{&TRequestsCreatorForCS::CreateBufForSignCertificateList, "0x80"},
                          Case{&TRequestsCreatorForCS::CreateBufForAllCertificateList, "0xFF"},
                          Case{&TRequestsCreatorForCS::CreateBufForCryptCertificateList, "0x08"}}) {
        TRequestsCreatorForCS creator;
        (creator.*c.Build)();
        EXPECT_EQ(creator.BufferForPackage(), ListPackage(c.Mask)) << c.Mask;
        // The size covers the header too: 1 type byte + 4 length bytes + 209 of XML.
        EXPECT_EQ(creator.SizeBufferForPackage(), 214);
        // 97 is the letter a, the byte that opens the package.
        EXPECT_EQ(creator.PackageType(), 97);
    }
}

TEST(RequestsCreatorForCS, SignCarriesIdPasswordTimeAndContent)
{
    TRequestsCreatorForCS creator;
    // The password takes 6 bytes in the code page and 12 in UTF-8; the length 0x010A = 266 counts
    // the converted bytes. Month and day are written without leading zeros.
    EXPECT_TRUE(creator.CreateBufForSignString(QStringLiteral("0A1B2C"), ToCp1251(QStringLiteral("пароль")),
                                               kSigningTime, QStringLiteral("aGVsbG8=")));
    EXPECT_EQ(creator.BufferForPackage(),
              Bytes("b\x0A\x01\x00\x00") + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<OperationRequest Type=\"sign\"><CertificateId>0A1B2C</CertificateId>"
                  "<Password>\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C</Password>"
                  "<SigningTime>2024-3-5T10:20:30Z</SigningTime><Content>aGVsbG8=</Content>"
                  "<ReturnCertType>xml</ReturnCertType></OperationRequest>");
}

TEST(RequestsCreatorForCS, EmptyPasswordStillGivesItsElement)
{
    TRequestsCreatorForCS creator;
    // A null password gives a self-closed element rather than none. The 33 bytes of the filled
    // element shrink to 11, so the length falls from 266 to 0xF4 = 244.
    creator.CreateBufForSignString(QStringLiteral("0A1B2C"), QByteArray(), kSigningTime, QStringLiteral("aGVsbG8="));
    EXPECT_EQ(creator.BufferForPackage(),
              Bytes("b\xF4\x00\x00\x00") + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<OperationRequest Type=\"sign\"><CertificateId>0A1B2C</CertificateId><Password/>"
                  "<SigningTime>2024-3-5T10:20:30Z</SigningTime><Content>aGVsbG8=</Content>"
                  "<ReturnCertType>xml</ReturnCertType></OperationRequest>");
}

TEST(RequestsCreatorForCS, VerifyTakesTheWholeSignatureStreamAsEscapedText)
{
    QBuffer signature;
    signature.open(QIODevice::ReadWrite);
    signature.write("\xC1&<sig>");  // 0xC1 is "Б" in the system's code page
    // The position is at the end: the builder must read from the start.
    TRequestsCreatorForCS creator;
    // Seven bytes go in and 18 come out: 0xC1 becomes two UTF-8 bytes, and the ampersand and angle
    // brackets become entities. The length 0xC2 = 194 is taken after that growth.
    EXPECT_TRUE(creator.CreateBufForVerifySignature(QStringLiteral("aGVsbG8="), signature));
    EXPECT_EQ(creator.BufferForPackage(),
              Bytes("c\xC2\x00\x00\x00") + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<OperationRequest Type=\"verify\"><Content>aGVsbG8=</Content>"
                  "<Signature>\xD0\x91&amp;&lt;sig&gt;</Signature><ReturnCertType>xml</ReturnCertType>"
                  "</OperationRequest>");
}

TEST(RequestsCreatorForCS, EnvelopAndIapMarkTheirBase64)
{
    TRequestsCreatorForCS envelop;
    // The subscriber is placed as given, already encoded by the caller, and the Encoding attribute
    // tells the receiver so.
    EXPECT_TRUE(envelop.CreateBufForEnvelopSubscriberString(QStringLiteral("0A1B2C"), "pw", kSigningTime,
                                                            QStringLiteral("ZGF0YQ==")));
    EXPECT_EQ(envelop.BufferForPackage(),
              Bytes("d\x01\x01\x00\x00") + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<OperationRequest Type=\"envelopSubscriber\"><CertificateId>0A1B2C</CertificateId>"
                  "<Password>pw</Password><SigningTime>2024-3-5T10:20:30Z</SigningTime>"
                  "<Subscriber Encoding=\"Base64\">ZGF0YQ==</Subscriber></OperationRequest>");

    TRequestsCreatorForCS iap;
    EXPECT_TRUE(iap.CreateBufForCreateIapString(QStringLiteral("PHNvYXAvPg==")));
    EXPECT_EQ(iap.BufferForPackage(),
              Bytes("e\x88\x00\x00\x00") + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<OperationRequest Type=\"createIAP\"><SOAP Encoding=\"Base64\">PHNvYXAvPg==</SOAP>"
                  "</OperationRequest>");
}

TEST(RequestsCreatorForCS, TypedTextCannotAddMarkupOrForbiddenCharacters)
{
    TRequestsCreatorForCS creator;
    // The identifier tries to close its element and open another, and must stay text. The carriage
    // return has to become a character reference, because an XML parser turns a bare one into a
    // line feed; 0x01 is dropped, as XML 1.0 cannot express it. The literal is split before c,
    // which the hex escape would otherwise swallow as a digit.
    creator.CreateBufForSignString(QStringLiteral("</CertificateId><Password>x"), QByteArray("a\rb\x01" "c"),
                                   kSigningTime, QStringLiteral("aGVsbG8="));
    const QByteArray xml = creator.BufferForXml();
    EXPECT_TRUE(xml.contains("<CertificateId>&lt;/CertificateId&gt;&lt;Password&gt;x</CertificateId>"));
    EXPECT_TRUE(xml.contains("<Password>a&#13;bc</Password>"));
}

} // namespace
