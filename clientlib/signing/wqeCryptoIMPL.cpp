/*
 * Carries out operations of the local crypto service as request and reply. Input content, where
 * there is any, is encoded to Base64, m_requestCreator builds the package, Exchange sends it, and
 * TResponseManager reads the results from the reply. Envelop and CreateIAP then decode the Base64
 * they received into the caller's stream. The order is fixed, because Exchange sends whatever
 * package the creator holds at that moment. Exceptions are caught in two layers: Guarded puts a
 * prefix before the text of a step, and Routine replaces the text of a whole call.
 */
#include "clientlib/signing/wqeCryptoIMPL.h"

#include "clientlib/signing/wqeBase64Converter.h"
#include "clientlib/signing/wqeResponseManager.h"
#include "clientlib/signing/wqeWinsockNetworkManager.h"

#include <QBuffer>

namespace {

// An unexpected failure inside an operation: false, with the step's prefix in front of the text
// set so far.
template <typename F>
bool Guarded(const QString& prefix, QString& errorMessage, F&& step)
{
    // Only an exception adds the prefix; a step that returns false passes its text on unchanged.
    // If a step throws before setting any text, the message is the bare prefix, for example
    // "Ошибка подписи. ". The Base64 converter turns its own exceptions into false, so its
    // messages normally arrive without a prefix.
    try {
        return step();
    } catch (...) {
        errorMessage = prefix + errorMessage;
        return false;
    }
}

// A failure that escapes the operation object: the routine's own text replaces the error text.
template <typename F>
bool Routine(const QString& ownText, QString& errorMessage, F&& call)
{
    // Exceptions from the guarded steps never get this far, so the catch below serves what runs
    // outside them, such as constructing the TCryptoOperation. A plain false keeps the more
    // detailed text the operation set.
    errorMessage.clear();
    try {
        return call();
    } catch (...) {
        errorMessage = ownText;
        return false;
    }
}

} // namespace

// The two time-outs are both qint32 and come as send, then receive, while the members are declared
// the other way round. The compiler would not notice swapped arguments.
TCryptoOperation::TCryptoOperation(const QByteArray& hostCriptoservise, qint32 portCryptoservise, qint32 sendTimeout,
                                   qint32 reciveTimeout)
    : m_portCS(portCryptoservise), m_hostCS(hostCriptoservise), m_reciveTimeout(reciveTimeout),
      m_sendTimeout(sendTimeout), m_requestCreator(std::make_unique<TRequestsCreatorForCS>())
{
}

TCryptoOperation::~TCryptoOperation() = default;

// Sends the package built last, so one of the creator's CreateBuf methods must have run before.
// Each call uses its own network manager. On failure reply and replySize stay as they were and the
// error text is the manager's.
bool TCryptoOperation::Exchange(QByteArray& reply, qint32& replySize, QString& AErrorMessage)
{
    TWinsockNetworkManager network(m_hostCS, m_portCS, quint32(m_sendTimeout), quint32(m_reciveTimeout));
    const QByteArray& package = m_requestCreator->BufferForPackage();
    if (!network.SendRequstAndReciveResponse(m_requestCreator->PackageType(), package, qint32(package.size()),
                                             AErrorMessage))
        return false;
    reply = network.XmlBufferFromCS();
    // The size travels beside the buffer because the reply readers take both.
    replySize = network.SizeXmlBufferFromCS();
    return true;
}

bool TCryptoOperation::GetCertificateList(TArrayCertificateInfo& ACetificateList, QString& AErrorMessage)
{
    AErrorMessage.clear();
    // Destroys the records of an earlier call, so plain pointers to them end here. If the exchange
    // fails, the list stays empty.
    ACetificateList.clear();
    return Guarded(QStringLiteral("Ошибка при выполнении криптооперации"), AErrorMessage, [&] {
        m_requestCreator->CreateBufForSignCertificateList();
        QByteArray reply;
        qint32 size = 0;
        if (!Exchange(reply, size, AErrorMessage))
            return false;
        return TResponseManager().XmlBufWithCertificatesToCertificateList(reply, size, ACetificateList,
                                                                          AErrorMessage);
    });
}

// The common second half of SignStream and SignFile. content must already be Base64, and
// AErrorMessage must have been cleared by the caller, since a thrown exception puts the prefix
// before whatever text is there.
bool TCryptoOperation::Sign(const QString& AIDCertificate, const QByteArray& APassword, TDateTime ANow,
                            const QString& content, QIODevice& ASignature, TCertificateInfo& ACertificateInfo,
                            QString& AErrorMessage)
{
    return Guarded(QStringLiteral("Ошибка подписи. "), AErrorMessage, [&] {
        m_requestCreator->CreateBufForSignString(AIDCertificate, APassword, ANow, content);
        QByteArray reply;
        qint32 size = 0;
        if (!Exchange(reply, size, AErrorMessage))
            return false;
        return TResponseManager().GetSignatureAndCertificateInfoFromXmlBuff(reply, size, ASignature,
                                                                            ACertificateInfo, AErrorMessage);
    });
}

bool TCryptoOperation::SignStream(const QString& AIDCertificate, const QByteArray& APassword, TDateTime ANow,
                                  QIODevice& AContent, QIODevice& ASignature, TCertificateInfo& ACertificateInfo,
                                  QString& AErrorMessage)
{
    AErrorMessage.clear();
    QString content;
    // The content is encoded before the service is contacted, so a stream without bytes fails here
    // and no request is sent.
    if (!Guarded(QStringLiteral("Ошибка подписи. "), AErrorMessage,
                 [&] { return TBase64Converter().EncodeMemoryStreamToBase64(AContent, content, AErrorMessage); }))
        return false;
    return Sign(AIDCertificate, APassword, ANow, content, ASignature, ACertificateInfo, AErrorMessage);
}

bool TCryptoOperation::SignFile(const QString& AIDCertificate, const QByteArray& APassword, TDateTime ANow,
                                const QByteArray& AFileName, QIODevice& ASignature,
                                TCertificateInfo& ACertificateInfo, QString& AErrorMessage)
{
    AErrorMessage.clear();
    QString content;
    // Unlike an empty stream, an empty file is encoded successfully as an empty text, so the
    // signing request is still made.
    if (!Guarded(QStringLiteral("Ошибка подписи. "), AErrorMessage,
                 [&] { return TBase64Converter().EncodeFileToBase64(AFileName, content, AErrorMessage); }))
        return false;
    return Sign(AIDCertificate, APassword, ANow, content, ASignature, ACertificateInfo, AErrorMessage);
}

// The return value tells how the exchange and the reading of the reply went; the verdicts on
// certificate and signature are separate flags in AVerifyInfo, which the caller has to look at as
// well.
bool TCryptoOperation::VerifySignature(QIODevice& AContent, QIODevice& ASignature, TVerifyInfo& AVerifyInfo,
                                       TCertificateInfo& ACertificateInfo, QString& AErrorMessage)
{
    AErrorMessage.clear();
    return Guarded(QStringLiteral("Ошибка при проверке подписи. "), AErrorMessage, [&] {
        QString content;
        if (!TBase64Converter().EncodeMemoryStreamToBase64(AContent, content, AErrorMessage))
            return false;
        // Only the content is encoded here; the signature stream goes to the creator as it is, and
        // this method does not move its position.
        m_requestCreator->CreateBufForVerifySignature(content, ASignature);
        QByteArray reply;
        qint32 size = 0;
        if (!Exchange(reply, size, AErrorMessage))
            return false;
        return TResponseManager().GetVerifyInfoAndCertificateInfoFromXmlBuff(reply, size, AVerifyInfo,
                                                                             ACertificateInfo, AErrorMessage);
    });
}

// Works in two guarded steps with different prefixes: a fixed one for request and reply, and the
// caller's base64Prefix for decoding. subscriber must already be Base64 and AErrorMessage cleared.
bool TCryptoOperation::Envelop(const QString& AIDCertificate, const QByteArray& APassword, TDateTime ANow,
                               const QString& subscriber, QIODevice& ASoap, const QString& base64Prefix,
                               QString& AErrorMessage)
{
    QBuffer base64;
    // Open in both directions, because the reply reader writes the Base64 text into the buffer and
    // the converter then reads it back.
    base64.open(QIODevice::ReadWrite);
    const bool read = Guarded(QStringLiteral("Ошибка envelop subscriber. "), AErrorMessage, [&] {
        m_requestCreator->CreateBufForEnvelopSubscriberString(AIDCertificate, APassword, ANow, subscriber);
        QByteArray reply;
        qint32 size = 0;
        if (!Exchange(reply, size, AErrorMessage))
            return false;
        return TResponseManager().GetSoapFromXmlBuff(reply, size, &base64, AErrorMessage);
    });
    // Leaving here keeps ASoap untouched, as it is written only by the decoding below.
    if (!read)
        return false;
    return Guarded(base64Prefix, AErrorMessage, [&] {
        // Writing the reply left the position at the end and the converter reads from the current
        // position. Without the rewind it would find no characters, write nothing and still return
        // true.
        base64.seek(0);
        return TBase64Converter().DecodeMemoryStreamFromBase64(base64, ASoap, AErrorMessage);
    });
}

bool TCryptoOperation::EnvelopSubscriberStream(const QString& AIDCertificate, const QByteArray& APassword,
                                               TDateTime ANow, QIODevice& ASubscriber, QIODevice& ASoap,
                                               QString& AErrorMessage)
{
    AErrorMessage.clear();
    QString subscriber;
    // The whole subscriber stream is read from its start, whatever its position; ASoap, in
    // contrast, is written from where it stands and is neither cleared nor rewound.
    if (!Guarded(QStringLiteral("Ошибка EnvelopSubscriberStream. "), AErrorMessage, [&] {
            return TBase64Converter().EncodeMemoryStreamToBase64(ASubscriber, subscriber, AErrorMessage);
        }))
        return false;
    return Envelop(AIDCertificate, APassword, ANow, subscriber, ASoap, QStringLiteral("Ошибка EnvelopSubscriberStream. "),
                   AErrorMessage);
}

bool TCryptoOperation::EnvelopSubscriberFile(const QString& AIDCertificate, const QByteArray& APassword,
                                             TDateTime ANow, const QByteArray& ASubscriberFileName, QIODevice& ASoap,
                                             QString& AErrorMessage)
{
    AErrorMessage.clear();
    QString subscriber;
    // Differs from the stream version only in where the Base64 text comes from and in the prefix;
    // an empty file again passes as an empty text.
    if (!Guarded(QStringLiteral("Ошибка EnvelopSubscriberFile. "), AErrorMessage, [&] {
            return TBase64Converter().EncodeFileToBase64(ASubscriberFileName, subscriber, AErrorMessage);
        }))
        return false;
    return Envelop(AIDCertificate, APassword, ANow, subscriber, ASoap, QStringLiteral("Ошибка EnvelopSubscriberFile. "),
                   AErrorMessage);
}

// The common second half of both CreateIAP variants; soap must already be Base64. The public keys
// are handed to the reply reader before the request is decoded, so they may be filled even though
// a later decoding failure makes the result false. Use them only after true.
bool TCryptoOperation::CreateIAP(const QString& soap, QIODevice& AIap, QByteArray& ASignPublicKey,
                                 QByteArray& ACrptPublicKey, QString& AErrorMessage)
{
    QBuffer base64;
    base64.open(QIODevice::ReadWrite);
    const bool read = Guarded(QStringLiteral("Ошибка iap. "), AErrorMessage, [&] {
        m_requestCreator->CreateBufForCreateIapString(soap);
        QByteArray reply;
        qint32 size = 0;
        if (!Exchange(reply, size, AErrorMessage))
            return false;
        return TResponseManager().GetIapFromXmlBuff(reply, size, base64, ASignPublicKey, ACrptPublicKey,
                                                    AErrorMessage);
    });
    if (!read)
        return false;
    return Guarded(QStringLiteral("Ошибка EnvelopSubscriberFile. "), AErrorMessage, [&] {
        // The same rewind as in Envelop: without it AIap would stay empty and the call would still
        // succeed.
        base64.seek(0);
        return TBase64Converter().DecodeMemoryStreamFromBase64(base64, AIap, AErrorMessage);
    });
}

bool TCryptoOperation::CreateIAPFromStream(QIODevice& ASoap, QIODevice& AIap, QByteArray& ASignPublicKey,
                                           QByteArray& ACrptPublicKey, QString& AErrorMessage)
{
    AErrorMessage.clear();
    // The keys are cleared before anything can fail, so a failed encoding or exchange cannot leave
    // the keys of an earlier call behind.
    ASignPublicKey.clear();
    ACrptPublicKey.clear();
    QString soap;
    if (!Guarded(QStringLiteral("Ошибка EnvelopSubscriberFile. "), AErrorMessage,
                 [&] { return TBase64Converter().EncodeMemoryStreamToBase64(ASoap, soap, AErrorMessage); }))
        return false;
    return CreateIAP(soap, AIap, ASignPublicKey, ACrptPublicKey, AErrorMessage);
}

bool TCryptoOperation::CreateIAPFromFile(const QByteArray& ASoapFileName, QIODevice& AIap, QByteArray& ASignPublicKey,
                                         QByteArray& ACrptPublicKey, QString& AErrorMessage)
{
    // Clearing comes first here too, since CreateIAP does not clear the text or the keys itself.
    AErrorMessage.clear();
    ASignPublicKey.clear();
    ACrptPublicKey.clear();
    QString soap;
    if (!Guarded(QStringLiteral("Ошибка EnvelopSubscriberFile. "), AErrorMessage,
                 [&] { return TBase64Converter().EncodeFileToBase64(ASoapFileName, soap, AErrorMessage); }))
        return false;
    return CreateIAP(soap, AIap, ASignPublicKey, ACrptPublicKey, AErrorMessage);
}

bool CSGetCertificateList(const QByteArray& host, qint32 port, qint32 sendTimeout, qint32 reciveTimeout,
                          TArrayCertificateInfo& ACetificateList, QString& AErrorMessage)
{
    // The list is emptied inside the operation, so if constructing the operation throws, the
    // caller's old records remain.
    return Routine(QStringLiteral("Ошибка при получении списка сертификатов"), AErrorMessage, [&] {
        TCryptoOperation operation(host, port, sendTimeout, reciveTimeout);
        return operation.GetCertificateList(ACetificateList, AErrorMessage);
    });
}

bool CSSignStream(const QString& AIDCertificate, const QByteArray& APassword, QIODevice& AContent,
                  const QByteArray& host, qint32 port, qint32 sendTimeout, qint32 reciveTimeout, TDateTime ANow,
                  TCertificateInfo& ACertificateInfo, QIODevice& ASignature, QString& AErrorMessage)
{
    return Routine(QStringLiteral("Ошибка при подписи потока"), AErrorMessage, [&] {
        TCryptoOperation operation(host, port, sendTimeout, reciveTimeout);
        // The argument order differs from the routine's own: ANow moves ahead of the content, and
        // the signature comes before the certificate record.
        return operation.SignStream(AIDCertificate, APassword, ANow, AContent, ASignature, ACertificateInfo,
                                    AErrorMessage);
    });
}

bool CSVerifySignature(QIODevice& AContent, QIODevice& ASignature, const QByteArray& host, qint32 port,
                       qint32 sendTimeout, qint32 reciveTimeout, TVerifyInfo& AVerifyInfo,
                       TCertificateInfo& ACertificateInfo, QString& AErrorMessage)
{
    // Neither this routine nor VerifySignature resets the two records before the exchange. After
    // an early failure they still hold what the caller put in, so a reused AVerifyInfo could show
    // the verdict of a previous signature.
    return Routine(QStringLiteral("Ошибка при проверки подписи"), AErrorMessage, [&] {
        TCryptoOperation operation(host, port, sendTimeout, reciveTimeout);
        return operation.VerifySignature(AContent, ASignature, AVerifyInfo, ACertificateInfo, AErrorMessage);
    });
}

bool CSCreateIAPFromStream(QIODevice& ASoap, QIODevice& AIap, const QByteArray& host, qint32 port,
                           qint32 sendTimeout, qint32 reciveTimeout, QByteArray& ASignPublicKey,
                           QByteArray& ACrptPublicKey, QString& AErrorMessage)
{
    // The operation clears the keys as well, but doing it out here keeps them empty even when the
    // operation object cannot be constructed.
    ASignPublicKey.clear();
    ACrptPublicKey.clear();
    return Routine(QStringLiteral("Ошибка CreateIAP потока"), AErrorMessage, [&] {
        TCryptoOperation operation(host, port, sendTimeout, reciveTimeout);
        return operation.CreateIAPFromStream(ASoap, AIap, ASignPublicKey, ACrptPublicKey, AErrorMessage);
    });
}
