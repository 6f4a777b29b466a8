#pragma once

#include "clientlib/login/CryptoClasses.h"
#include "clientlib/login/LoginClasses.h"
#include "clientlib/soap/SoapClient.h"

#include <QByteArray>
#include <QString>

// The login service's interfaces. "var" parameters go with the values they hold and are read
// back from the answer. Only ILogin is called, through TLoginClient; the other two are declared as
// the service publishes them.

// Appended to the login service's base address.
inline const QString LoginServicePath = QStringLiteral("/soap/ILoginSRV");

class ILoginSRV {
public:
    static constexpr const char* IID = "{1982F65E-3110-4039-9E8A-74B072BDE32D}";
    static inline const QString Namespace = QStringLiteral("urn:uLoginSrvIntf-ILoginSrv");
    static inline const QString SoapActionPattern = QStringLiteral("urn:uLoginSrvIntf-ILoginSrv#%operationName%");

    virtual ~ILoginSRV() = default;
    virtual TDateTime GetServerDateTime() = 0;
    virtual bool GetLoginTicket(const QString& Request, QString& Response) = 0;
    virtual void LoginByPassword(const TAuthorisationData& AuthorisationData,
                                 TAuthorizedUserData& AuthorizedUserData) = 0;
};

class ILoginDS {
public:
    static constexpr const char* IID = "{77F7E435-53A5-444A-B103-5CF30CB7FD5B}";
    static inline const QString Namespace = QStringLiteral("urn:qvoDSLServerIntf-IDSLogin");
    static inline const QString SoapActionPattern = QStringLiteral("urn:qvoDSLServerIntf-IDSLogin#%operationName%");

    virtual ~ILoginDS() = default;
    virtual void GetTempKey(QString& TempKey) = 0;
    virtual void GetServerUTCDateTime(TDateTime& ServerDateTime) = 0;
    // Byte texts in the system's code page.
    virtual void LogInTrader(const QByteArray& TempKey, const QByteArray& TempKeySignature, TTraderData& TraderData,
                             TUserTraderData& UserTraderData) = 0;
    virtual void LogInByEDS(const QByteArray& TempKey, const QByteArray& TempKeySignature, TTraderData& TraderData,
                            TUserTraderData& UserTraderData, TUserCertificateInfo& UserCertificateInfo) = 0;
    virtual void LoginByElectronicSignature(const TAuthorisationDataEDS& AuthorisationData,
                                            TAuthorizedUserData& AuthorizedUserData,
                                            TSignerCertificateData& SignerCertificateData) = 0;
    virtual void GetTempCode(const QString& ALogin, const QString& APasswordHash, qint32& AIDTrader) = 0;
    virtual void LogInByTelephone(qint32 AIDTrader, const QString& ASmsCode, TTraderData& ATraderData,
                                  TUserTraderData& AUserTraderData) = 0;
    virtual void LogInBySMSCode(const TAuthorisationDataPhone& AuthorisationData,
                                TAuthorizedUserData& AuthorizedUserData) = 0;
};

// The interface the terminal uses. Registered without a namespace of its own, so its requests are
// in "urn:LoginIntf-ILogin" and carry the SOAPAction "urn:LoginIntf-ILogin#<operation>".
class ILogin {
public:
    static constexpr const char* IID = "{FCCA2873-D2AA-4E45-893D-9EE9364D3DE0}";
    static inline const QString Namespace = QStringLiteral("urn:LoginIntf-ILogin");

    virtual ~ILogin() = default;
    virtual TDateTime GetServerDateTime() = 0;
    virtual void LoginByPassword(const TAuthorisationData& AuthorisationData,
                                 TAuthorizedUserData& AuthorizedUserData) = 0;
    virtual void GetTempKey(QString& TempKey) = 0;
    virtual void GetServerUTCDateTime(TDateTime& ServerDateTime) = 0;
    virtual void LoginByElectronicSignature(const TAuthorisationDataEDS& AuthorisationData,
                                            TAuthorizedUserData& AuthorizedUserData,
                                            TSignerCertificateData& SignerCertificateData) = 0;
    virtual void GetTempCode(const QString& ALogin, const QString& APasswordHash, qint32& AIDTrader) = 0;
    virtual void LogInBySMSCode(const TAuthorisationDataPhone& AuthorisationData,
                                TAuthorizedUserData& AuthorizedUserData) = 0;
};

// ILogin over a SOAP client whose address and proxy the caller has set. Faults throw
// ERemotableException with the service's text, transport failures ESOAPHTTPException.
class TLoginClient : public ILogin {
public:
    explicit TLoginClient(TSoapClient& client) : FClient(client) {}

    TDateTime GetServerDateTime() override;
    void LoginByPassword(const TAuthorisationData& AuthorisationData,
                         TAuthorizedUserData& AuthorizedUserData) override;
    void GetTempKey(QString& TempKey) override;
    void GetServerUTCDateTime(TDateTime& ServerDateTime) override;
    void LoginByElectronicSignature(const TAuthorisationDataEDS& AuthorisationData,
                                    TAuthorizedUserData& AuthorizedUserData,
                                    TSignerCertificateData& SignerCertificateData) override;
    void GetTempCode(const QString& ALogin, const QString& APasswordHash, qint32& AIDTrader) override;
    void LogInBySMSCode(const TAuthorisationDataPhone& AuthorisationData,
                        TAuthorizedUserData& AuthorizedUserData) override;

private:
    TSoapResponse Call(const char* operation, QList<TSoapField> params);

    TSoapClient& FClient;
};
