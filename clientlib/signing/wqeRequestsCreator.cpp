/*
 * Builds request packages for the crypto service by collecting named text children and serialising
 * them by hand. Each CreateBuf method follows one order: Begin sets the type byte and the root's
 * type, AddChild queues the parts, and Finish turns them into XML and then into the framed
 * package. The XML has to be complete before framing, because the frame carries its byte length.
 * The methods return nothing but their success; the caller fetches the bytes through the
 * accessors.
 */
#include "clientlib/signing/wqeRequestsCreator.h"

#include "clientlib/signing/wqeTimeManager.h"
#include "platform/Cp1251.h"

namespace {

// The gaps between the ranges exclude the surrogates 0xD800 to 0xDFFF as well as 0xFFFE and
// 0xFFFF, so the argument has to be a whole code point and not a UTF-16 unit.
bool AllowedInXml(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Escapes text for an element or an attribute value. CR is written as a reference so that the
// service's parser does not turn it into LF; characters XML 1.0 forbids are dropped.
QString Escaped(const QString& text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    // Going by code points keeps surrogate pairs together: 0x1F600 is tested as one allowed
    // character, not as two forbidden halves.
    for (char32_t c : text.toUcs4()) {
        if (!AllowedInXml(c))
            continue;
        switch (c) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '\r': out += QStringLiteral("&#13;"); break;
        // Attribute values are delimited by double quotes in Finish, so a raw quote would end the
        // value early; in element text it is harmless.
        case '"':
            out += attribute ? QStringLiteral("&quot;") : QStringLiteral("\"");
            break;
        // XML parsers normalise a literal tab or line feed in an attribute to a space, while a
        // character reference survives. Element text needs no such care.
        case '\t':
            out += attribute ? QStringLiteral("&#9;") : QStringLiteral("\t");
            break;
        case '\n':
            out += attribute ? QStringLiteral("&#10;") : QStringLiteral("\n");
            break;
        default: out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

QString SigningTimeText(TDateTime value)
{
    return TTimeManager().FormattedTimeForCS(value);
}

} // namespace

TRequestsCreatorForCS::TRequestsCreatorForCS() = default;
TRequestsCreatorForCS::~TRequestsCreatorForCS() = default;

// Replaces the type byte and the root's type but leaves m_children as it is.
void TRequestsCreatorForCS::Begin(quint8 packageType, const QString& type)
{
    m_packageType = packageType;
    m_rootType = type;
}

void TRequestsCreatorForCS::AddChild(const QString& name, const QString& text, const QString& encoding)
{
    m_children.push_back(TChild{name, text, encoding});
}

void TRequestsCreatorForCS::Finish()
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<OperationRequest Type=\"")
        + Escaped(m_rootType, true) + QStringLiteral("\">");
    for (const TChild& child : m_children) {
        // Names are written without escaping, so they must be valid XML names; the callers pass
        // literals.
        xml += QLatin1Char('<') + child.Name;
        if (!child.Encoding.isEmpty())
            xml += QStringLiteral(" Encoding=\"") + Escaped(child.Encoding, true) + QLatin1Char('"');
        // The test looks at the raw text: an empty password gives <Password/>, while a text made
        // only of dropped characters gives an opening and a closing tag.
        if (child.Text.isEmpty())
            xml += QStringLiteral("/>");
        else
            xml += QLatin1Char('>') + Escaped(child.Text, false) + QStringLiteral("</") + child.Name
                + QLatin1Char('>');
    }
    xml += QStringLiteral("</OperationRequest>");

    // The length must count UTF-8 bytes, not QChars: a Cyrillic letter is one QChar but two bytes.
    m_bufferForXml = xml.toUtf8();
    m_sizeXmlBuffer = m_bufferForXml.size();

    const quint32 length = quint32(m_sizeXmlBuffer);  // the low 32 bits
    m_bufferForPackage.clear();
    // The 5 extra bytes are the type byte and the four length bytes.
    m_bufferForPackage.reserve(m_sizeXmlBuffer + 5);
    m_bufferForPackage += char(m_packageType);
    // Lowest byte first: a length of 300 (0x12C) is written as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        m_bufferForPackage += char((length >> shift) & 0xFF);
    m_bufferForPackage += m_bufferForXml;
    m_sizeBufferForPackage = m_bufferForPackage.size();
}

void TRequestsCreatorForCS::CreateBufForSignCertificateList()
{
    Begin(CS_PRIVATE_KEYS_ENUMERATION, QStringLiteral("privateKeysEnumeration"));
    AddChild(QStringLiteral("KeyUsageMask"), QStringLiteral("0x80"));
    AddChild(QStringLiteral("Restrictions"), QStringLiteral("valid"));
    AddChild(QStringLiteral("ReturnCertType"), QStringLiteral("xml"));
    Finish();
}

void TRequestsCreatorForCS::CreateBufForAllCertificateList()
{
    Begin(CS_PRIVATE_KEYS_ENUMERATION, QStringLiteral("privateKeysEnumeration"));
    AddChild(QStringLiteral("KeyUsageMask"), QStringLiteral("0xFF"));
    AddChild(QStringLiteral("Restrictions"), QStringLiteral("valid"));
    AddChild(QStringLiteral("ReturnCertType"), QStringLiteral("xml"));
    Finish();
}

void TRequestsCreatorForCS::CreateBufForCryptCertificateList()
{
    Begin(CS_PRIVATE_KEYS_ENUMERATION, QStringLiteral("privateKeysEnumeration"));
    AddChild(QStringLiteral("KeyUsageMask"), QStringLiteral("0x08"));
    AddChild(QStringLiteral("Restrictions"), QStringLiteral("valid"));
    AddChild(QStringLiteral("ReturnCertType"), QStringLiteral("xml"));
    Finish();
}

bool TRequestsCreatorForCS::CreateBufForSignString(const QString& AIDCertificate, const QByteArray& APassword,
                                                   TDateTime ANow, const QString& strForSigned)
{
    Begin(CS_SIGN, QStringLiteral("sign"));
    AddChild(QStringLiteral("CertificateId"), AIDCertificate);
    AddChild(QStringLiteral("Password"), FromCp1251(APassword));
    AddChild(QStringLiteral("SigningTime"), SigningTimeText(ANow));
    AddChild(QStringLiteral("Content"), strForSigned);
    AddChild(QStringLiteral("ReturnCertType"), QStringLiteral("xml"));
    Finish();
    return true;
}

bool TRequestsCreatorForCS::CreateBufForVerifySignature(const QString& strContentInBase64, QIODevice& ASignature)
{
    if (!ASignature.isOpen())
        ASignature.open(QIODevice::ReadWrite);
    // Rewinding makes the result independent of where earlier reads or writes left the position.
    ASignature.seek(0);
    const QByteArray signature = ASignature.readAll();

    Begin(CS_VERIFY, QStringLiteral("verify"));
    AddChild(QStringLiteral("Content"), strContentInBase64);
    AddChild(QStringLiteral("Signature"), FromCp1251(signature));
    AddChild(QStringLiteral("ReturnCertType"), QStringLiteral("xml"));
    Finish();
    return true;
}

bool TRequestsCreatorForCS::CreateBufForEnvelopSubscriberString(const QString& AIDCertificate,
                                                                const QByteArray& APassword, TDateTime ANow,
                                                                const QString& strForSigned)
{
    Begin(CS_ENVELOP_SUBSCRIBER, QStringLiteral("envelopSubscriber"));
    AddChild(QStringLiteral("CertificateId"), AIDCertificate);
    AddChild(QStringLiteral("Password"), FromCp1251(APassword));
    AddChild(QStringLiteral("SigningTime"), SigningTimeText(ANow));
    // The attribute only labels the text. Nothing here encodes it, so the caller has to pass
    // Base64 already.
    AddChild(QStringLiteral("Subscriber"), strForSigned, QStringLiteral("Base64"));
    Finish();
    return true;
}

bool TRequestsCreatorForCS::CreateBufForCreateIapString(const QString& strForSoap)
{
    Begin(CS_CREATE_IAP, QStringLiteral("createIAP"));
    AddChild(QStringLiteral("SOAP"), strForSoap, QStringLiteral("Base64"));
    Finish();
    return true;
}
