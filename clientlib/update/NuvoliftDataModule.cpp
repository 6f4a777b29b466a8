/*
 * Keeps the one data module whose SOAP client serves the calls made on the calling thread, and
 * points that client at the update service on request.
 */
#include "clientlib/update/NuvoliftDataModule.h"

#include <QCoreApplication>

TDMUpdate* DMUpdate = nullptr;

TDMUpdate::TDMUpdate(QObject* owner) : QObject(owner), HTTPRIO(std::make_shared<TSoapClient>())
{
    setObjectName(QStringLiteral("DMUpdate"));
}

TDMUpdate::~TDMUpdate()
{
    // Another instance may exist beside the global one; its end must not clear the pointer.
    if (DMUpdate == this)
        DMUpdate = nullptr;
}

std::shared_ptr<IUpdateSrv> GetUpdateService(const QString& baseAddress, const QString& proxyServer,
                                             const QString& proxyUser, const QString& proxyPass)
{
    if (!DMUpdate)
        DMUpdate = new TDMUpdate(QCoreApplication::instance());
    TSoapClient& client = *DMUpdate->HTTPRIO;
    // Each call reconfigures the one shared client, so services handed out earlier follow the new
    // proxy and address too.
    client.Options.Proxy = TProxySettings{proxyServer, proxyUser, proxyPass};
    client.URL = baseAddress + QLatin1String(IUpdateSrv_Path);
    // The service shares ownership of the client and stays usable after DMUpdate is deleted.
    return GetIUpdateSrv(DMUpdate->HTTPRIO);
}

void GetUpdateDownloadLink(IUpdateSrv& service, const QString& softwareID, QString& address, QString& errorText,
                           qint32& errorCode)
{
    QString errMsg;
    qint32 errCode = 0;
    address = service.GetDownloadLinkNew(softwareID, errMsg, errCode);
    errorText = errMsg;
    errorCode = errCode;
}
