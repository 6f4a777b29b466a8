/*
 * Runs one version check on a service worker: Start wires the window's callbacks to it, and
 * Execute makes the call with the worker's own client and returns the answer, which goes to
 * sendData, while a failure goes to sendError.
 */
#include "clientlib/update/NuvoliftThread.h"

#include "clientlib/update/UpdateSrvIntf.h"
#include "platform/Cp1251.h"

TServiceWorkerHandle TUpdateThread::Start(TGetDataFromForm getData, TSendDataToForm sendData,
                                          TSendErrorToForm sendError, QObject* context)
{
    TServiceWorkerOptions options;
    options.Variant = THttpStatusVariant::Update;
    options.Context = context;
    using TWorker = TServiceWorker<TUpdateThreadData, TUpdateThreadAnswer>;
    return TWorker::Start(
        options, std::move(getData),
        [](const TUpdateThreadData& data, TServiceWorkerContext& ctx) -> std::optional<TUpdateThreadAnswer> {
            // Execute either returns an answer or throws, so the optional is filled whenever this
            // returns.
            return Execute(data, ctx);
        },
        [sendData = std::move(sendData)](const TUpdateThreadAnswer& answer) {
            // Calling an empty std::function throws, hence the test here and in the error
            // callback.
            if (sendData)
                sendData(answer.ErrMsg, answer.ErrCode);
        },
        [sendError = std::move(sendError)](const QString& message, int) {
            if (sendError)
                sendError(message);
        });
}

TUpdateThreadAnswer TUpdateThread::Execute(const TUpdateThreadData& data, TServiceWorkerContext& context)
{
    // Has to precede the call below, which goes to the address and proxy set here.
    context.PointClient(data.URL, QLatin1String(IUpdateSrv_Path),
                        TProxySettings{data.Proxy, data.ProxyUserName, data.ProxyPassword}, false);
    // The worker's own client lives in its context; the binding only borrows it.
    const auto service = GetIUpdateSrv(std::shared_ptr<TSoapClient>(std::shared_ptr<void>(), &context.Client()));
    QString errMsg;
    qint32 errCode = 0;
    // The returned number is dropped; the answer is the text and code written to the two
    // variables.
    service->CheckVersionNew(data.SoftwareID, data.Version, errMsg, errCode);
    return {ToCp1251(errMsg), errCode};
}
