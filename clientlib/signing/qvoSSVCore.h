#pragma once

#include "clientlib/signing/AvCryptMail.h"
#include "clientlib/signing/wqeCryptoClassesDRAV.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <openssl/types.h>

// The decoded form of one certificate as the signing component hands it to its callers.
// Names are lines of a name, "=" and a value. Dates are days since 30.12.1899, UTC for
// certificates, with no time-zone conversion.
class TCertInfo {
public:
    TCertInfo();
    virtual ~TCertInfo();
    TCertInfo(const TCertInfo&) = delete;
    TCertInfo& operator=(const TCertInfo&) = delete;

    // The raw data becomes a copy of the whole stream.
    virtual void LoadCertFromStream(QIODevice& stream);
    // Empties the raw data, the lists, CertName, SerialNumber, PublicKey and PublicKeySHA1 and zeroes
    // PublicKeyLength, ValidFrom and ValidTo; SubjectString, IssuerString, SigningTime and
    // ProviderType keep their values.
    virtual void Clear();
    // A null buffer or a size of 0 leaves the raw data as it is.
    void GetCertificateRawDataFromCertContext(const void* buffer, quint32 size);

    const QByteArray& CertRawData() const { return FCertRawData; }

    QString CertName;
    QString SerialNumber;  // upper-case hex, or the crypto-service certificate id
    TDateTime ValidFrom = 0;
    TDateTime ValidTo = 0;
    TDateTime SigningTime = 0;
    quint32 ProviderType = 0;      // 99999: the crypto service
    qint32 PublicKeyLength = 0;    // bytes; characters of the crypto service's text
    QString PublicKey;             // upper-case hex, or the crypto service's text
    QString PublicKeySHA1;         // of the DER SubjectPublicKeyInfo, 40 upper-case hex digits
    QString SubjectString;         // lines of an OID, "=" and a value, each ending in CR LF
    QString IssuerString;

    // Reading joins the lines, each followed by CR LF; writing splits at CR LF, CR or LF.
    QString SubjectOIDString() const { return JoinLines(FSubjectOID); }
    void SetSubjectOIDString(const QString& text) { FSubjectOID = SplitLines(text); }
    QString SubjectX500String() const { return JoinLines(FSubjectX500); }
    void SetSubjectX500String(const QString& text) { FSubjectX500 = SplitLines(text); }
    QString IssuerOIDString() const { return JoinLines(FIssuerOID); }
    void SetIssuerOIDString(const QString& text) { FIssuerOID = SplitLines(text); }
    QString IssuerX500String() const { return JoinLines(FIssuerX500); }
    void SetIssuerX500String(const QString& text) { FIssuerX500 = SplitLines(text); }
    QString ExtensionsOIDString() const { return JoinLines(FExtensionsOID); }
    void SetExtensionsOIDString(const QString& text) { FExtensionsOID = SplitLines(text); }

    const QStringList& SubjectOID() const { return FSubjectOID; }
    const QStringList& SubjectX500() const { return FSubjectX500; }
    const QStringList& IssuerOID() const { return FIssuerOID; }
    const QStringList& IssuerX500() const { return FIssuerX500; }
    const QStringList& ExtensionsOID() const { return FExtensionsOID; }

    // The value after the first "=" of the first line whose name equals the name, letter case
    // ignored; empty when there is none.
    QString GetSubjectFieldByOIDName(const QString& name) const { return FieldOf(FSubjectOID, name); }
    QString GetSubjectFieldByX500Name(const QString& name) const { return FieldOf(FSubjectX500, name); }
    QString GetIssuerFieldByOIDName(const QString& name) const { return FieldOf(FIssuerOID, name); }
    QString GetIssuerFieldByX500Name(const QString& name) const { return FieldOf(FIssuerX500, name); }
    QString GetExtensionFieldByOIDName(const QString& name) const { return FieldOf(FExtensionsOID, name); }

    static QString JoinLines(const QStringList& lines);
    static QStringList SplitLines(const QString& text);

private:
    static QString FieldOf(const QStringList& lines, const QString& name);

    QByteArray FCertRawData;
    QStringList FSubjectOID;
    QStringList FSubjectX500;
    QStringList FIssuerOID;
    QStringList FIssuerX500;
    QStringList FExtensionsOID;
};

// The exchange's trade-permission attribute: a setting of the installation.
QString TradePermissionOID();

// Older attribute OIDs kept under the ones the exchange reads; any other OID stays as it is.
QString MapAttributeOID(const QString& oid);

// Decodes a certificate. Failures raise ECryptoError; the record is then partly filled.
void FillCertInfoFromContext(const X509* certificate, TCertInfo& info,
                             const TFormatSettings& fs = UserFormatSettings());

// From a crypto-service record and, when given, its verification record. The raw data and
// PublicKeySHA1 keep what they held.
void FillCertInfoFromCryptoService(TCertInfo& info, const TCertificateInfo& record,
                                   const TVerifyInfo* verifyInfo = nullptr,
                                   const TFormatSettings& fs = UserFormatSettings());

// Merges an attribute certificate of the provider library into the subject lines, when it carries
// the trade-permission attribute. Library failures raise EAvestError; a credential date that is not
// "dd.mm.yyyy" raises EConvertError.
void MergeAttributeCertificate(const TAvestEntryPoints& avest, AvCmHandle session, AvCmHandle attributeCertificate,
                               TCertInfo& info);

// From DER bytes: the stream's whole content, or a file's.
void GetCertificateInfoFromStream(QIODevice& stream, TCertInfo& info,
                                  const TFormatSettings& fs = UserFormatSettings());
void GetCertificateInfoFromFile(const QString& fileName, TCertInfo& info,
                                const TFormatSettings& fs = UserFormatSettings());
