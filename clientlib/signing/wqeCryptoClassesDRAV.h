#pragma once

#include "clientlib/signing/wqeTimeManager.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// One certificate of the local crypto service. The 8-bit texts are in the system's code page
// (Windows-1251), as the reply reader leaves them.
class TCertificateInfo {
public:
    QString IDCertificate;  // the subject key identifier's text; sent back as CertificateId
    TDateTime ValidFrom = 0;
    TDateTime ValidTo = 0;
    QByteArray SubjectCommonName;
    QByteArray SubjectOrganizationName;
    QByteArray SubjectCountryName;
    QByteArray SubjectRegion;
    QByteArray SubjectDistrict;
    QByteArray SubjectCity;
    QByteArray SubjectStreet;
    QByteArray SubjectZip;
    QByteArray SubjectTitle;
    QByteArray SubjectOrganizationUnit;
    QByteArray SubjectSurName;
    QByteArray SubjectSubjectName;  // the name attribute (2.5.4.41)
    QByteArray UNP;
    QByteArray PassportSerial;
    QByteArray PassportInfo;
    QByteArray SubjectCredentialDocum;
    QByteArray SubjectCredentialNum;
    TDateTime SubjectCredentialDate = 0;
    TDateTime SubjectCredentialDateBegin = 0;
    TDateTime SubjectCredentialDateEnd = 0;
    QByteArray IssuerCommonName;
    QByteArray IssuerOrganizationName;
    QByteArray IssuerCountryName;
    QByteArray IssuerRegion;
    QByteArray IssuerCity;
    QByteArray IssuerStreet;
    QByteArray IssuerMail;
    QByteArray IssuerKeyldentifier;
    QByteArray SubjectType;
    QByteArray KeyUsage;
    QByteArray Keyldentifier;
    QByteArray ExtendedKeyUsage;
    QByteArray PublicKey;
    QByteArray IncorporationForm;
    bool IsCanBeVisitor = false;

    // The display name: common name, " (organisation)" when there is one, " на период с ", the two
    // dates in the user's short date format, " по " between them, a blank and the issuer's common name.
    QString CertSubjectName(const TFormatSettings& fs = UserFormatSettings()) const;
};

// Whoever holds the array owns its records.
using TArrayCertificateInfo = std::vector<std::unique_ptr<TCertificateInfo>>;

// The outcome of a verification by the crypto service.
struct TVerifyInfo {
    bool CertificateValid = false;
    QString CertificateValidDescription;  // why the certificate is not valid
    bool SignatureValid = false;
    QString SignatureValidDescription;  // why the signature is not valid
    TDateTime SigningDate = 0;          // the signing time the signature carries
};
