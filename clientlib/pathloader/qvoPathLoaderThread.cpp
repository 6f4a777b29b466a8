/*
 * Asks a service for its connection menu at each address of a list until one accepts, on a worker
 * thread. Create wires the caller's functions to a worker whose body is Execute; that sets the
 * proxy on the worker's client and runs PathLoaderAddressLoop with the call made by
 * PathLoaderSoapCall. The loop takes the call as a parameter and so knows nothing of SOAP clients.
 * An error code travels alongside by reference and is written back to the context whether the loop
 * returns or throws.
 */
#include "clientlib/pathloader/qvoPathLoaderThread.h"

#include "clientlib/pathloader/qvoPathLoaderIntf.h"
#include "clientlib/soap/SoapErrors.h"

const char* const NoPathLoaderAddressText = "Не задан ни один адрес подключения";

// An empty line between breaks is kept: "a", CR LF, CR LF, "b", LF gives "a", "" and "b". An empty
// text gives no lines.
QStringList TextToLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        // The LF of a CR LF pair is stepped over, or it would count as a second break and add an
        // empty line.
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

TPathLoaderCall PathLoaderSoapCall(TSoapClient& client, const QString& softwareID, const QString& menuID)
{
    // The client is captured by reference and must outlive the returned function; the two
    // identifiers are copied.
    return [&client, softwareID, menuID](const QString& endpoint) {
        client.URL = endpoint;
        TPathLoaderReply reply;
        reply.Result = GetIPathLoaderSrv(client)->GetDllPathAndMenu(softwareID, menuID, reply.Menu, reply.Paths,
                                                                     reply.Msg);
        return reply;
    };
}

TPathLoaderThreadAnswer PathLoaderAddressLoop(const QString& pathLoaderURL, int& errorCode,
                                              const TPathLoaderCall& call)
{
    const QStringList lines = TextToLines(pathLoaderURL);
    // The last address that is not blank has to be known beforehand, because only its failure is
    // passed on. Counting trailing blank lines as last would let that failure be swallowed.
    qsizetype last = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty())
            last = i;
    if (last < 0)
        throw Exception(QString::fromUtf8(NoPathLoaderAddressText));

    for (qsizetype i = 0; i <= last; ++i) {
        const QString address = lines[i].trimmed();
        if (address.isEmpty())
            continue;
        // The error code is kept across addresses on purpose: a later failure of another kind
        // reports the code an earlier address left.
        try {
            const TPathLoaderReply reply = call(address + QLatin1String(IPathLoaderSrv_Path));
            if (reply.Result)
                return {reply.Menu, reply.Paths};
            // The refusal is thrown inside the try block on purpose: it takes the same way as
            // other failures, moving on to the next address or, at the last one, leaving the loop.
            errorCode = -1;
            throw EServiceRefusal(reply.Msg);
        } catch (const EAbort&) {
            // Caught ahead of the general handler, which would otherwise take an abort for a
            // failed address and try the next.
            throw;
        } catch (const ESOAPHTTPException& e) {
            // If the first address fails with status 503 and the last with a malformed answer, the
            // caller gets the second error together with code 503.
            errorCode = e.StatusCode();
            if (i == last)
                throw;
        } catch (...) {
            if (i == last)
                throw;
        }
    }
    // Not reached: the last address either answers or throws.
    throw Exception(QString::fromUtf8(NoPathLoaderAddressText));
}

std::optional<TPathLoaderThreadAnswer> TPathLoaderThread::Execute(const TPathLoaderThreadData& data,
                                                                  TServiceWorkerContext& context)
{
    TSoapClient& client = context.Client();
    client.Options.Proxy = {data.Proxy, data.ProxyUserName, data.ProxyPassword};
    // Starts from the code the context already holds, so a run that sets none writes the same
    // value back.
    int code = context.ErrorCode();
    try {
        auto answer = PathLoaderAddressLoop(data.PathLoaderURL, code,
                                            PathLoaderSoapCall(client, data.SoftwareID, data.MenuID));
        context.SetErrorCode(code);
        return answer;
    } catch (...) {
        // Stored before the exception goes on, since the local copy is lost with this frame.
        context.SetErrorCode(code);
        throw;
    }
}

TServiceWorkerHandle TPathLoaderThread::Create(TGetDataFromPLComponent AGetDataFromComponent,
                                               TSendDataToPLComponent ASendDataToComponent,
                                               TSendErrorToPLComponent ASendErrorToComponent, QObject* context,
                                               std::function<std::shared_ptr<IHttpTransport>()> transport)
{
    TServiceWorkerOptions options;
    options.Variant = THttpStatusVariant::PathLoader;
    options.Context = context;
    options.Transport = std::move(transport);

    // Left empty when the caller gave no function: a wrapper around an empty one would look
    // callable and throw when called.
    TWorker::TSendData sendData;
    if (ASendDataToComponent)
        sendData = [send = std::move(ASendDataToComponent)](const TPathLoaderThreadAnswer& answer) {
            send(answer.MenuList, answer.PathList);
        };
    return TWorker::Start(options, std::move(AGetDataFromComponent), &TPathLoaderThread::Execute,
                          std::move(sendData), std::move(ASendErrorToComponent));
}
