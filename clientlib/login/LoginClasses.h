#pragma once

#include "clientlib/soap/SoapEnvelope.h"
#include "clientlib/soap/SoapErrors.h"
#include "platform/FormatSettings.h"

#include <QList>
#include <QString>

// The data classes of the login service. Properties are the XML child elements of the objects, in
// declared order; ToSoap gives the object as it is sent, ReadFrom takes a received one (a node
// already resolved, may be null) and keeps the current value of every property that is absent.

inline const QString LoginClassesNamespace = QStringLiteral("urn:LoginClasses");
inline const QString DSLServerNamespace = QStringLiteral("urn:qvoDSLServerIntf");

// Fault detail class of the login service.
class ELoginException : public ERemotableException {
public:
    using ERemotableException::ERemotableException;
};

struct TAuthorizedUserData {
    QString SessionKey;
    qint32 IDTrader = 0;
    qint32 IDFirm = 0;
    qint32 IDRole = 0;
    qint32 ErrorCode = 0;
    QString WarningMessage;
    QString IDLanguage;

    TSoapObject ToSoap() const;
    void ReadFrom(const TSoapResponse& response, const TSoapNode* node);
};

struct TAuthorisationData {
    QString Login;
    QString Password;
    QString IDApplication;
    QString ApplicationVersion;

    TSoapObject ToSoap() const;
    void ReadFrom(const TSoapResponse& response, const TSoapNode* node);
};

struct TAuthorisationDataEDS {
    QString TempKey;
    QString TempKeySignature;
    QString IDApplication;
    QString ApplicationVersion;

    TSoapObject ToSoap() const;
    void ReadFrom(const TSoapResponse& response, const TSoapNode* node);
};

struct TUserTraderData {
    QString Location;
    QString ClientSoftwareGUID;
    QString ClientSoftwareVersion;
    QString ClientHardwareID;
    QString ClientLocalIP;

    TSoapObject ToSoap() const;
    void ReadFrom(const TSoapResponse& response, const TSoapNode* node);
};

struct TTraderData {
    qint32 IDTrader = 0;
    qint32 IDFirm = 0;
    qint32 Role = 0;
    QString SessionKey;
    qint32 ErrorCode = 0;
    QString WarningMessage;

    TSoapObject ToSoap() const;
    void ReadFrom(const TSoapResponse& response, const TSoapNode* node);
};

// The crypto unit has classes of the same names; these are the login service's own.
namespace LoginClasses {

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

} // namespace LoginClasses

struct TUserCertificateInfo {
    QString SerialNumber;
    QString PublicKey;
    TDateTime ValidFrom = 0;
    TDateTime ValidTo = 0;
    qint32 ProviderType = 0;
    LoginClasses::TArrayOfCertificateOIDs SubjectInfo;

    TSoapObject ToSoap() const;
    void ReadFrom(const TSoapResponse& response, const TSoapNode* node);
};

struct TAuthorisationDataPhone {
    qint32 IDTrader = 0;
    QString SMSCode;
    QString IDApplication;

    TSoapObject ToSoap() const;
    void ReadFrom(const TSoapResponse& response, const TSoapNode* node);
};

// Building blocks shared with the crypto unit.
namespace SoapFields {
TSoapField Text(const char* name, const QString& value);
TSoapField Integer(const char* name, qint32 value);
TSoapField Real(const char* name, double value);
TSoapField Flag(const char* name, bool value);
void ReadText(QString& value, const TSoapResponse& r, const TSoapNode* object, const char* name);
void ReadInteger(qint32& value, const TSoapResponse& r, const TSoapNode* object, const char* name);
void ReadReal(double& value, const TSoapResponse& r, const TSoapNode* object, const char* name);
void ReadFlag(bool& value, const TSoapResponse& r, const TSoapNode* object, const char* name);
} // namespace SoapFields
