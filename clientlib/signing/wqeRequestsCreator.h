#pragma once

#include "platform/FormatSettings.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <vector>

// Request types of the local crypto service: the package's type byte.
enum : quint8 {
    CS_PRIVATE_KEYS_ENUMERATION = 97,  // 'a'
    CS_SIGN = 98,                      // 'b'
    CS_VERIFY = 99,                    // 'c'
    CS_ENVELOP_SUBSCRIBER = 100,       // 'd'
    CS_CREATE_IAP = 101,               // 'e'
    CS_ERROR_REPORT = 96,              // '`': the service's error reply
};

// Builds one request package for the crypto service: the type byte, the document's length as
// 32 bits little-endian, then the XML document (UTF-8, declaration first).
// A builder serves one request: every CreateBuf call adds its parts to the same root.
class TRequestsCreatorForCS {
public:
    TRequestsCreatorForCS();
    virtual ~TRequestsCreatorForCS();
    TRequestsCreatorForCS(const TRequestsCreatorForCS&) = delete;
    TRequestsCreatorForCS& operator=(const TRequestsCreatorForCS&) = delete;

    // The certificate lists: keys that sign ("0x80"), all ("0xFF"), keys for encryption ("0x08").
    void CreateBufForSignCertificateList();
    void CreateBufForAllCertificateList();
    void CreateBufForCryptCertificateList();
    // APassword is 8-bit text of the system's code page; strForSigned is the content's Base64.
    bool CreateBufForSignString(const QString& AIDCertificate, const QByteArray& APassword, TDateTime ANow,
                                const QString& strForSigned);
    // The signature is read whole from the start of the stream, as 8-bit text.
    bool CreateBufForVerifySignature(const QString& strContentInBase64, QIODevice& ASignature);
    bool CreateBufForEnvelopSubscriberString(const QString& AIDCertificate, const QByteArray& APassword,
                                             TDateTime ANow, const QString& strForSigned);
    bool CreateBufForCreateIapString(const QString& strForSoap);

    const QByteArray& BufferForPackage() const { return m_bufferForPackage; }
    qint64 SizeBufferForPackage() const { return m_sizeBufferForPackage; }
    // The serialised document alone.
    const QByteArray& BufferForXml() const { return m_bufferForXml; }
    // The type byte of the package built last (0 before any).
    quint8 PackageType() const { return m_packageType; }

private:
    struct TChild {
        QString Name;
        QString Text;
        QString Encoding;  // the Encoding attribute, when not empty
    };

    void Begin(quint8 packageType, const QString& type);
    void AddChild(const QString& name, const QString& text, const QString& encoding = QString());
    void Finish();

    // The document: the root OperationRequest, its Type attribute and its children.
    QString m_rootType;
    std::vector<TChild> m_children;
    quint8 m_packageType = 0;
    QByteArray m_bufferForXml;
    qint64 m_sizeXmlBuffer = 0;
    QByteArray m_bufferForPackage;
    qint64 m_sizeBufferForPackage = 0;
};
