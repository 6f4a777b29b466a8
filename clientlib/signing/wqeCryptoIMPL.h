#pragma once

#include "clientlib/signing/wqeCryptoClassesDRAV.h"
#include "clientlib/signing/wqeRequestsCreator.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

// The current user's personal certificate store.
inline constexpr char16_t CS_CERT_STORE_MY[] = u"MY";

// Where the local crypto service is unless the signing component is set otherwise.
inline constexpr char CS_DEFAULT_HOST[] = "127.0.0.1";
inline constexpr qint32 CS_DEFAULT_PORT = 49018;
inline constexpr qint32 CS_DEFAULT_SEND_TIMEOUT = 300;    // seconds
inline constexpr qint32 CS_DEFAULT_RECIVE_TIMEOUT = 600;  // seconds

// The operations of the local crypto service. One object runs one operation: its request builder
// serves a single request. Every operation clears its out texts first and reports a failure as
// false with its text; the "existing" records and streams are the caller's and are filled in place.
class TCryptoOperation {
public:
    TCryptoOperation(const QByteArray& hostCriptoservise, qint32 portCryptoservise, qint32 sendTimeout,
                     qint32 reciveTimeout);
    virtual ~TCryptoOperation();
    TCryptoOperation(const TCryptoOperation&) = delete;
    TCryptoOperation& operator=(const TCryptoOperation&) = delete;

    // The certificates whose key signs; the caller owns the records.
    bool GetCertificateList(TArrayCertificateInfo& ACetificateList, QString& AErrorMessage);
    bool SignStream(const QString& AIDCertificate, const QByteArray& APassword, TDateTime ANow, QIODevice& AContent,
                    QIODevice& ASignature, TCertificateInfo& ACertificateInfo, QString& AErrorMessage);
    bool SignFile(const QString& AIDCertificate, const QByteArray& APassword, TDateTime ANow,
                  const QByteArray& AFileName, QIODevice& ASignature, TCertificateInfo& ACertificateInfo,
                  QString& AErrorMessage);
    bool VerifySignature(QIODevice& AContent, QIODevice& ASignature, TVerifyInfo& AVerifyInfo,
                         TCertificateInfo& ACertificateInfo, QString& AErrorMessage);
    // ASoap receives the decoded SOAP document.
    bool EnvelopSubscriberStream(const QString& AIDCertificate, const QByteArray& APassword, TDateTime ANow,
                                 QIODevice& ASubscriber, QIODevice& ASoap, QString& AErrorMessage);
    bool EnvelopSubscriberFile(const QString& AIDCertificate, const QByteArray& APassword, TDateTime ANow,
                               const QByteArray& ASubscriberFileName, QIODevice& ASoap, QString& AErrorMessage);
    // AIap receives the decoded certificate request; the keys come as the service sent them.
    bool CreateIAPFromStream(QIODevice& ASoap, QIODevice& AIap, QByteArray& ASignPublicKey,
                             QByteArray& ACrptPublicKey, QString& AErrorMessage);
    bool CreateIAPFromFile(const QByteArray& ASoapFileName, QIODevice& AIap, QByteArray& ASignPublicKey,
                           QByteArray& ACrptPublicKey, QString& AErrorMessage);

private:
    bool Exchange(QByteArray& reply, qint32& replySize, QString& AErrorMessage);
    bool Sign(const QString& AIDCertificate, const QByteArray& APassword, TDateTime ANow, const QString& content,
              QIODevice& ASignature, TCertificateInfo& ACertificateInfo, QString& AErrorMessage);
    bool Envelop(const QString& AIDCertificate, const QByteArray& APassword, TDateTime ANow,
                 const QString& subscriber, QIODevice& ASoap, const QString& base64Prefix, QString& AErrorMessage);
    bool CreateIAP(const QString& soap, QIODevice& AIap, QByteArray& ASignPublicKey, QByteArray& ACrptPublicKey,
                   QString& AErrorMessage);

    qint32 m_portCS;
    QByteArray m_hostCS;
    qint32 m_reciveTimeout;  // seconds
    qint32 m_sendTimeout;    // seconds
    std::unique_ptr<TRequestsCreatorForCS> m_requestCreator;
};

// One call per operation for the signing component: each makes its own TCryptoOperation.
// Time-outs in seconds; the out texts are cleared first.
bool CSGetCertificateList(const QByteArray& host, qint32 port, qint32 sendTimeout, qint32 reciveTimeout,
                          TArrayCertificateInfo& ACetificateList, QString& AErrorMessage);
bool CSSignStream(const QString& AIDCertificate, const QByteArray& APassword, QIODevice& AContent,
                  const QByteArray& host, qint32 port, qint32 sendTimeout, qint32 reciveTimeout, TDateTime ANow,
                  TCertificateInfo& ACertificateInfo, QIODevice& ASignature, QString& AErrorMessage);
bool CSVerifySignature(QIODevice& AContent, QIODevice& ASignature, const QByteArray& host, qint32 port,
                       qint32 sendTimeout, qint32 reciveTimeout, TVerifyInfo& AVerifyInfo,
                       TCertificateInfo& ACertificateInfo, QString& AErrorMessage);
bool CSCreateIAPFromStream(QIODevice& ASoap, QIODevice& AIap, const QByteArray& host, qint32 port,
                           qint32 sendTimeout, qint32 reciveTimeout, QByteArray& ASignPublicKey,
                           QByteArray& ACrptPublicKey, QString& AErrorMessage);
