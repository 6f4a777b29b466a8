#pragma once

#include "clientlib/soap/SoapClient.h"

#include <QString>
#include <memory>

// The update service: asks whether the terminal's version is current and where its installer is.

inline constexpr char IUpdateSrv_IID[] = "{B0D93453-CE6A-4D5F-BBB2-BE3133438D17}";
inline constexpr char IUpdateSrv_Namespace[] = "urn:UpdateSrvIntf-IUpdateSrv";
inline constexpr char IUpdateSrv_Path[] = "/soap/IUpdateSrv";  // appended to the service's base address
// The interface registers no SOAPAction of its own: "urn:UpdateSrvIntf-IUpdateSrv#<operation>".
QString IUpdateSrv_SoapAction(const QString& operation);

// The operations in the service's order. The var parameters are sent as they stand and then
// overwritten from the answer. Service faults, transport failures and malformed answers throw.
class IUpdateSrv {
public:
    virtual ~IUpdateSrv() = default;

    virtual qint32 CheckVersion(const QString& strModuleName, const QString& strVersion, qint32 iBaseType,
                                qint32 iSection, QString& strErrMsg, qint32& iErrCode) = 0;
    // iErrCode: 0 current; 1 an error, its text in strErrMsg; 2 outdated, the available version
    // in strErrMsg. The result means nothing.
    virtual qint32 CheckVersionNew(const QString& strSoftwareID, const QString& strVersion, QString& strErrMsg,
                                   qint32& iErrCode) = 0;
    virtual QString GetDownloadLink(const QString& strModuleName, qint32 iSection, QString& strErrMsg,
                                    qint32& iErrCode) = 0;
    // The installer's address with iErrCode 0; any other code comes with an error text.
    virtual QString GetDownloadLinkNew(const QString& strSoftwareID, QString& strErrMsg, qint32& iErrCode) = 0;
};

// The interface over a SOAP client whose address and proxy the caller has set. The client is
// shared, so the binding stays usable as long as it is held.
std::shared_ptr<IUpdateSrv> GetIUpdateSrv(std::shared_ptr<TSoapClient> client);
