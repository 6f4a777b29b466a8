/*
 * Builds the responders that let the fake crypto service and the fake card reader answer with real
 * signatures. Each factory returns a lambda holding its own copies of the signer and settings, so
 * it can outlive the arguments. The crypto service speaks XML and picks its action by a message
 * type, the card reader takes JSON; both decode the Base64 content and hand the bytes to
 * FakeSignDetached. Bad requests are answered with an error, not thrown.
 */
#include "tests/fakes/FakeSignatureServices.h"

#include <QDomDocument>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QByteArray Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Names go into element text, so markup characters have to be replaced: "A & B" becomes "A &amp;
// B".
QByteArray Escaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

QByteArray ErrorReport(const QString& text)
{
    return Declaration + "<OperationResponse Type=\"errorReport\"><Message>" + Escaped(text)
        + "</Message></OperationResponse>";
}

// The certificate element the client reads the list and the signer from.
QByteArray CertificateElement(const TFakeSigner& signer, const QString& id)
{
    // The validity is computed afresh for each answer, 30 days back and 365 ahead like the issued
    // certificate's, but not read from it. UTC is needed because the text ends in Z.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString from = now.addDays(-30).toString(QStringLiteral("yyyy-MM-ddThh:mm:ssZ"));
    const QString to = now.addDays(365).toString(QStringLiteral("yyyy-MM-ddThh:mm:ssZ"));
    return "<Certificate><CertificateValidity><NotBefore>" + from.toUtf8() + "</NotBefore><NotAfter>" + to.toUtf8()
        + "</NotAfter></CertificateValidity><Subject><CN Oid=\"2.5.4.3\">" + Escaped(signer.CommonName)
        + "</CN><O Oid=\"2.5.4.10\">" + Escaped(QStringLiteral("Демо-участник"))
        + "</O><C Oid=\"2.5.4.6\">BY</C></Subject><Issuer><CN Oid=\"2.5.4.3\">"
        + Escaped(QStringLiteral("Демо УЦ биржи")) + "</CN></Issuer><Extensions><e Oid=\"2.5.29.14\">"
        + Escaped(id) + "</e></Extensions><SubjectPublicKeyInfo><PublicKey>"
        + signer.CertificateDer.toHex().toUpper() + "</PublicKey></SubjectPublicKeyInfo></Certificate>";
}

// Looks at direct children only; a missing element gives an empty text, so callers need no
// separate check for it.
QString ChildText(const QDomElement& root, const char* name)
{
    return root.firstChildElement(QLatin1String(name)).text();
}

} // namespace

FakeCryptoService::Responder FakeCryptoServiceSigning(const TFakeSigner& signer, const QByteArray& keyPassword,
                                                      const QString& certificateId)
{
    return [signer, keyPassword, certificateId](char type,
                                                const QByteArray& document) -> std::optional<FakeCryptoService::Reply> {
        // 'a' is message type 97, the list of keys, and 'b' is 98, signing. Error reports go out
        // as type 96, the backquote, whatever type was asked, whereas successful answers repeat
        // the request's type.
        if (type == 'a') {
            return FakeCryptoService::Reply::Of(
                type, Declaration + "<OperationResponse Type=\"privateKeysEnumeration\"><Certificates ValidAmount=\"1\">"
                          + CertificateElement(signer, certificateId) + "</Certificates></OperationResponse>");
        }
        if (type != 'b')
            return FakeCryptoService::Reply::Of('`', ErrorReport(QStringLiteral("Операция не поддерживается")));
        QDomDocument dom;
        if (!dom.setContent(document))
            return FakeCryptoService::Reply::Of('`', ErrorReport(QStringLiteral("Неверный запрос")));
        const QDomElement root = dom.documentElement();
        // The id is compared before the password, so a request wrong in both is told that the
        // certificate was not found.
        if (ChildText(root, "CertificateId") != certificateId)
            return FakeCryptoService::Reply::Of('`', ErrorReport(QStringLiteral("Сертификат не найден")));
        if (ChildText(root, "Password").toUtf8() != keyPassword)
            return FakeCryptoService::Reply::Of('`', ErrorReport(QStringLiteral("Неверный пароль доступа к ключу")));
        // The signature covers the decoded bytes, not their Base64 text, so whoever checks it must
        // decode the content first.
        const QByteArray content = QByteArray::fromBase64(ChildText(root, "Content").toLatin1());
        const QByteArray signature = FakeSignDetached(signer, content).toBase64();
        return FakeCryptoService::Reply::Of(type, Declaration + "<OperationResponse Type=\"sign\">"
                                                      + CertificateElement(signer, certificateId) + "<Signature>"
                                                      + signature + "</Signature></OperationResponse>");
    };
}

TFakeCardReader::Responder FakeCardReaderSigning(const TFakeSigner& signer)
{
    return [signer](const QByteArray& body) -> std::pair<int, QByteArray> {
        // A body that is not JSON, one without "data", and "data" that decodes to nothing all end
        // up as an empty array here, so the one check below catches them.
        const QJsonObject request = QJsonDocument::fromJson(body).object();
        const QByteArray data = QByteArray::fromBase64(request.value(QLatin1String("data")).toString().toLatin1());
        if (data.isEmpty())
            return {400, R"({"error":904})"};
        return {200, TFakeCardReader::SignatureAnswer(QString::fromLatin1(FakeSignDetached(signer, data).toBase64()))};
    };
}
