#pragma once

#include "clientlib/soap/ServiceWorker.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// The version check off the user-interface thread: one CheckVersionNew call per worker.

// What the worker takes from its window when it starts.
struct TUpdateThreadData {
    QString SoftwareID;
    QString Version;
    QString URL;  // the update service's base address
    QString Proxy;
    QString ProxyUserName;
    QString ProxyPassword;
};

// What the service answered: strErrMsg in the system code page, and iErrCode.
struct TUpdateThreadAnswer {
    QByteArray ErrMsg;
    qint32 ErrCode = 0;
};

using TGetDataFromForm = std::function<TUpdateThreadData()>;
using TSendDataToForm = std::function<void(const QByteArray& ErrMsg, qint32 ErrCode)>;
// Only the failure's message: HTTP transport failures come as the update wording of the status
// texts, aborts are never reported.
using TSendErrorToForm = std::function<void(const QString& ErrorMessage)>;

class TUpdateThread {
public:
    // Starts a self-freeing worker; the callbacks run on the user-interface thread, and not at all
    // once the handle is abandoned or context (when given) is destroyed. Any callback may be empty.
    static TServiceWorkerHandle Start(TGetDataFromForm getData, TSendDataToForm sendData, TSendErrorToForm sendError,
                                      QObject* context = nullptr);

    // The body: the client pointed at the base address + "/soap/IUpdateSrv" (not trimmed) with
    // the proxy, one CheckVersionNew call.
    static TUpdateThreadAnswer Execute(const TUpdateThreadData& data, TServiceWorkerContext& context);
};
