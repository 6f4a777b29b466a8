#pragma once

#include "clientlib/signing/wqeCryptoClassesDRAV.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Reads the reply documents of the local crypto service into the certificate and verification
// records. Each call parses its own copy of the first sizeXmlBuffer bytes and clears its out texts
// first; a failure is false with its text, never an exception.
class TResponseManager {
public:
    // The list is new: records already in it are dropped. Only the certificates the reply holds
    // are listed, so no entry of a successful list is empty even when ValidAmount promises more.
    bool XmlBufWithCertificatesToCertificateList(const QByteArray& xmlBufferWithCertificates, qint32 sizeXmlBuffer,
                                                 TArrayCertificateInfo& ACetificateList,
                                                 QString& AErrorMessage) const;
    // The record is filled in place; the signature text's bytes go to the stream at its position,
    // whose position is then 0.
    bool GetSignatureAndCertificateInfoFromXmlBuff(const QByteArray& xmlBufferWithSignature, qint32 sizeXmlBuffer,
                                                   QIODevice& ASignature, TCertificateInfo& ACertificateInfo,
                                                   QString& AErrorMessage) const;
    // The stream receives the SOAP element's text, still Base64. No stream: "Внутренняя ошибка".
    bool GetSoapFromXmlBuff(const QByteArray& xmlBufferWithSoap, qint32 sizeXmlBuffer, QIODevice* ASoap,
                            QString& AErrorMessage) const;
    // The stream receives the IAP element's text, still Base64; the keys are 8-bit texts.
    bool GetIapFromXmlBuff(const QByteArray& xmlBufferWithIap, qint32 sizeXmlBuffer, QIODevice& AIap,
                           QByteArray& ASignPublicKey, QByteArray& ACrptPublicKey, QString& AErrorMessage) const;
    bool GetVerifyInfoAndCertificateInfoFromXmlBuff(const QByteArray& xmlBufferWithVerifyData, qint32 sizeXmlBuffer,
                                                    TVerifyInfo& AVerifyInfo, TCertificateInfo& ACertificateInfo,
                                                    QString& AErrorMessage) const;
};
