/*
 * Runs the notice request as a service worker. Start passes the caller's callbacks and transport
 * on to the worker; Execute, its body, points the client at the service, makes the call and
 * returns the text that is then delivered.
 */
#include "clientlib/messageboard/qvoMessageBoardThread.h"

#include "clientlib/messageboard/qvoMessageBoardIntf.h"
#include "platform/Cp1251.h"

TServiceWorkerHandle TMessageBoardThread::Start(QObject* context, TGetDataFromComponent getData,
                                                TSendDataToComponenent sendData, TSendErrorToComponent sendError,
                                                std::function<std::shared_ptr<IHttpTransport>()> transport)
{
    TServiceWorkerOptions options;
    options.Variant = THttpStatusVariant::NoticeBoard;
    options.Context = context;
    options.Transport = std::move(transport);
    return TServiceWorker<TMessageBoardThreadData, QString>::Start(
        options, std::move(getData),
        [](const TMessageBoardThreadData& data, TServiceWorkerContext& ctx) -> std::optional<QString> {
            return Execute(data, ctx);
        },
        std::move(sendData), std::move(sendError));
}

QString TMessageBoardThread::Execute(const TMessageBoardThreadData& data, TServiceWorkerContext& context)
{
    context.PointClient(data.URL, QLatin1String(IQUVOInfo_Path),
                        TProxySettings{data.Proxy, data.ProxyUserName, data.ProxyPassword}, true);
    QString response;
    // The interface object is a temporary that lives until the condition is evaluated, long enough
    // for this one call. On false, response holds the service's error text, which becomes the
    // refusal's message.
    if (!GetIQUVOInfo(context.Client())->GetNotices(data.SoftwareID, response))
        context.Refuse(response);
    // The notices are kept as 8-bit text: what the code page lacks is lost here.
    return FromCp1251(ToCp1251(response));
}
