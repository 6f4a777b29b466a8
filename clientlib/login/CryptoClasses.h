#pragma once

#include "clientlib/login/LoginClasses.h"

// The signature classes the login service sends back with a signature login.

inline const QString CryptoClassesNamespace = QStringLiteral("urn:CryptoClasses");

// Fault detail class of the crypto classes.
class ECryptoException : public ERemotableException {
public:
    using ERemotableException::ERemotableException;
};

// Same names as the login service's own classes, distinct types.
namespace CryptoClasses {

struct TCertificateOIDRec {
    QString OIDName;
    QString OIDValue;

    TSoapObject ToSoap() const;
    void ReadFrom(const TSoapResponse& response, const TSoapNode* node);
};

using TArrayOfCertificateOIDs = QList<TCertificateOIDRec>;

TSoapArray ArrayToSoap(const TArrayOfCertificateOIDs& items);
// Replaces the items with those of a received array; a null node leaves them as they are.
void ReadArray(TArrayOfCertificateOIDs& items, const TSoapResponse& response, const TSoapNode* node);

} // namespace CryptoClasses

struct TSignerCertificateData {
    QString SerialNumber;
    QString PublicKey;
    TDateTime ValidFrom = 0;
    TDateTime ValidTo = 0;
    qint32 ProviderType = 0;
    CryptoClasses::TArrayOfCertificateOIDs SubjectInfo;
    CryptoClasses::TArrayOfCertificateOIDs IssuerInfo;

    void ClearSubjectInfo() { SubjectInfo.clear(); }

    TSoapObject ToSoap() const;
    void ReadFrom(const TSoapResponse& response, const TSoapNode* node);
};

struct TSignatureValidationStatus {
    qint32 ProviderType = 0;
    TDateTime SigningDateTime = 0;
    bool IsValid = false;
    QString VerificationStatus;
    bool IsSignatureValid = false;
    bool IsCertificateValid = false;
    QString CertificatePublicKey;
    QString SignatureValue;

    TSoapObject ToSoap() const;
    void ReadFrom(const TSoapResponse& response, const TSoapNode* node);
};
