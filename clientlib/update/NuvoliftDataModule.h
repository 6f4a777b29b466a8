#pragma once

#include "clientlib/soap/SoapClient.h"
#include "clientlib/update/UpdateSrvIntf.h"

#include <QObject>
#include <QString>
#include <memory>

// The update service's client for the calls made on the user-interface thread (the download
// address), configured like the workers' clients.
class TDMUpdate : public QObject {
    Q_OBJECT
public:
    explicit TDMUpdate(QObject* owner = nullptr);
    ~TDMUpdate() override;  // clears DMUpdate when it is this one

    std::shared_ptr<TSoapClient> HTTPRIO;
};

// The one instance, application-owned; null once a failed check has freed it.
extern TDMUpdate* DMUpdate;

// The update service at baseAddress + "/soap/IUpdateSrv" through DMUpdate.HTTPRIO, creating the
// data module when there is none. An empty proxy server means the system's proxy settings.
std::shared_ptr<IUpdateSrv> GetUpdateService(const QString& baseAddress, const QString& proxyServer,
                                             const QString& proxyUser, const QString& proxyPass);

// One GetDownloadLinkNew call; blocks the calling thread. Faults and transport failures throw.
void GetUpdateDownloadLink(IUpdateSrv& service, const QString& softwareID, QString& address, QString& errorText,
                           qint32& errorCode);
