#pragma once

#include "clientlib/soap/ServiceWorker.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The worker that asks the path-loader service at each address of the list in turn.

// The lines of a text as a list control keeps them: CR LF, CR or LF ends a line, and a break at
// the very end adds no empty line.
QStringList TextToLines(const QString& text);

// Shown when the list holds no address at all (every entry blank).
extern const char* const NoPathLoaderAddressText;  // "Не задан ни один адрес подключения"

// What the worker takes from its window when it starts.
struct TPathLoaderThreadData {
    QString PathLoaderURL;  // the addresses, one per line
    QString Proxy, ProxyUserName, ProxyPassword;
    QString SoftwareID, MenuID;
};

// The service's answer as it came: Menu and Paths, lines separated by LF.
struct TPathLoaderThreadAnswer {
    QString MenuList, PathList;
};

using TGetDataFromPLComponent = std::function<TPathLoaderThreadData()>;
using TSendDataToPLComponent = std::function<void(const QString& MenuList, const QString& PathList)>;
using TSendErrorToPLComponent = std::function<void(const QString& ErrorMessage, int ErrorCode)>;

// One call of GetDllPathAndMenu at one endpoint ("<address>/soap/IPathLoaderSrv").
struct TPathLoaderReply {
    bool Result = false;
    QString Menu, Paths, Msg;
};
using TPathLoaderCall = std::function<TPathLoaderReply(const QString& endpoint)>;

// The call through a SOAP client: points it at the endpoint and calls the service.
TPathLoaderCall PathLoaderSoapCall(TSoapClient& client, const QString& softwareID, const QString& menuID);

// The address loop. Blank lines are skipped; the first address that answers True ends it with its
// answer. A refusal sets errorCode to -1 and an HTTP transport failure to its status; failures
// at earlier addresses leave nothing else behind. The failure at the last address (the refusal as
// EServiceRefusal) is thrown on, with errorCode as it then stands; a list without any address
// throws Exception(NoPathLoaderAddressText). An abort ends the loop at once.
TPathLoaderThreadAnswer PathLoaderAddressLoop(const QString& pathLoaderURL, int& errorCode,
                                              const TPathLoaderCall& call);

class TPathLoaderThread {
public:
    using TWorker = TServiceWorker<TPathLoaderThreadData, TPathLoaderThreadAnswer>;

    // Starts one worker at once: its inputs come from getData now, its one report comes later on
    // the user-interface thread (nothing after the handle was abandoned or context destroyed).
    // transport: the HTTP transport of its own client; empty: libcurl.
    static TServiceWorkerHandle Create(TGetDataFromPLComponent AGetDataFromComponent,
                                       TSendDataToPLComponent ASendDataToComponent,
                                       TSendErrorToPLComponent ASendErrorToComponent, QObject* context = nullptr,
                                       std::function<std::shared_ptr<IHttpTransport>()> transport = {});

    // The body, on the worker thread: the proxy for all addresses, then the address loop.
    static std::optional<TPathLoaderThreadAnswer> Execute(const TPathLoaderThreadData& data,
                                                          TServiceWorkerContext& context);
};
