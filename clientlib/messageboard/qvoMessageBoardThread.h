#pragma once

#include "clientlib/soap/ServiceWorker.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// The worker that fetches the notices off the user-interface thread.

// What the waiting window hands the worker when it starts (8-bit texts).
struct TMessageBoardThreadData {
    QString SoftwareID;
    QString URL;  // the service's base address
    QString Proxy;
    QString ProxyUserName;
    QString ProxyPassword;
};

using TGetDataFromComponent = std::function<TMessageBoardThreadData()>;
using TSendDataToComponenent = std::function<void(const QString& Response)>;
// The failure's message, which the callback may read; the code is the HTTP status, -1 for a
// refusal by the service, else 0.
using TSendErrorToComponent = std::function<void(const QString& ErrorMessage, int ErrorCode)>;

class TMessageBoardThread {
public:
    // Starts one request. The callbacks run on the user-interface thread, at most one of the two
    // reports, and none once the handle is abandoned or context (when given) is destroyed.
    // transport makes the worker's HTTP transport; empty: libcurl.
    static TServiceWorkerHandle Start(QObject* context, TGetDataFromComponent getData,
                                      TSendDataToComponenent sendData, TSendErrorToComponent sendError,
                                      std::function<std::shared_ptr<IHttpTransport>()> transport = {});

    // The body: GetNotices at the trimmed base address; the answer passes through the system's
    // 8-bit code page. A refusal throws EServiceRefusal with the service's text (code -1).
    static QString Execute(const TMessageBoardThreadData& data, TServiceWorkerContext& context);
};
