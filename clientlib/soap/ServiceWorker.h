#pragma once

#include "clientlib/soap/HttpStatusText.h"
#include "clientlib/soap/SoapClient.h"
#include "platform/Exceptions.h"
#include "platform/ProxySettings.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The worker threads of the start-up services (path loader, update check, notices, login).
//
// One worker serves one attempt. Its inputs are taken on the user-interface thread when it starts;
// its body makes the blocking service call on a thread of its own with a SOAP client of its own;
// the answer or the failure comes back as a queued call on the user-interface thread. Nothing
// blocks on the user-interface thread, so joining the workers at exit cannot deadlock.

// The service answered with a refusal (False and its error text): reported with error code -1.
class EServiceRefusal : public Exception {
public:
    using Exception::Exception;
};

// What a worker's body sees of its worker: its own SOAP client and the error code it reports.
class TServiceWorkerContext {
public:
    TServiceWorkerContext(THttpStatusVariant variant, std::shared_ptr<IHttpTransport> transport);

    TSoapClient& Client() { return FClient; }
    THttpStatusVariant Variant() const { return FVariant; }

    // The code that goes with a reported failure; 0 until something sets it. The path-loader
    // worker keeps it across its addresses, so a body may set it itself.
    int ErrorCode() const { return FErrorCode; }
    void SetErrorCode(int code) { FErrorCode = code; }

    // Points the client at one service: the base address (trimmed when asked) followed by the
    // interface path, and the proxy on its transport (an empty server: the system's settings).
    void PointClient(const QString& baseAddress, const QString& interfacePath, const TProxySettings& proxy,
                     bool trimAddress);

    // The service refused: sets the error code to -1 and throws EServiceRefusal with its text.
    [[noreturn]] void Refuse(const QString& serviceText);

    // True once the owner abandoned the worker or the program is ending.
    bool AbortRequested() const { return FClient.AbortFlag()->load(); }

private:
    THttpStatusVariant FVariant;
    TSoapClient FClient;
    int FErrorCode = 0;
};

struct TServiceFailure {
    QString Message;
    int ErrorCode = 0;
};

// What the window hears of a failure that left a worker's body, with errorCode the code as the
// body left it (updated in place): nothing for an abort; a refusal: -1 and the service's text; an
// HTTP transport failure: its status and HttpStatusText of this variant; anything else: its own
// message and the code as it stands.
std::optional<TServiceFailure> ReportServiceFailure(THttpStatusVariant variant, std::exception_ptr failure,
                                                    int& errorCode);

namespace ServiceWorkerDetail {
struct TControl;
}

// The owner's hold on a running worker, kept only to abandon it.
class TServiceWorkerHandle {
public:
    TServiceWorkerHandle() = default;

    // Stops listening: no callback of this worker runs from now on, and its transfer is told to
    // abort, so the worker ends by itself shortly and frees itself. Safe to call more than once,
    // after the worker ended, or on an empty handle. User-interface thread only.
    void Abandon();

    bool Abandoned() const;
    bool Running() const;  // the body has not yet ended
    explicit operator bool() const { return FControl != nullptr; }

private:
    friend TServiceWorkerHandle LaunchServiceWorker(QObject*, std::shared_ptr<std::atomic_bool>,
                                                    std::function<std::function<void()>()>);
    explicit TServiceWorkerHandle(std::shared_ptr<ServiceWorkerDetail::TControl> control)
        : FControl(std::move(control))
    {
    }
    std::shared_ptr<ServiceWorkerDetail::TControl> FControl;
};

// Starts a registered thread that runs work and then, on the user-interface thread, the delivery
// work returned, unless the worker was abandoned or context (when given) no longer exists. The
// typed workers below are built on it.
TServiceWorkerHandle LaunchServiceWorker(QObject* context, std::shared_ptr<std::atomic_bool> abortFlag,
                                         std::function<std::function<void()>()> work);

// Tells every running worker to abort, drops their pending callbacks and joins them. For main
// before it returns (while the application object still exists).
void AbortAndJoinAllWorkers();

// The workers whose threads have not been joined yet, finished ones awaiting their join included.
int ServiceWorkerCount();

struct TServiceWorkerOptions {
    THttpStatusVariant Variant = THttpStatusVariant::PathLoader;
    // The window that waits: callbacks are dropped once it is destroyed. May be null.
    QObject* Context = nullptr;
    // Makes the HTTP transport of the worker's own client; empty: libcurl.
    std::function<std::shared_ptr<IHttpTransport>()> Transport;
};

// A worker taking TIn from its window and handing TOut back.
template <class TIn, class TOut>
class TServiceWorker {
public:
    using TGetData = std::function<TIn()>;
    using TSendData = std::function<void(const TOut&)>;
    using TSendError = std::function<void(const QString& message, int errorCode)>;
    // Runs on the worker thread. An empty result reports nothing (no address to call).
    using TBody = std::function<std::optional<TOut>(const TIn&, TServiceWorkerContext&)>;

    // Each callback may be empty. Call on the user-interface thread: getData runs at once; a
    // failure in it is reported through sendError like a failure of the call.
    static TServiceWorkerHandle Start(const TServiceWorkerOptions& options, TGetData getData, TBody body,
                                      TSendData sendData, TSendError sendError);
};

template <class TIn, class TOut>
TServiceWorkerHandle TServiceWorker<TIn, TOut>::Start(const TServiceWorkerOptions& options, TGetData getData,
                                                      TBody body, TSendData sendData, TSendError sendError)
{
    std::optional<TIn> input;
    std::exception_ptr getDataFailure;
    try {
        input = getData ? getData() : TIn();
    } catch (...) {
        getDataFailure = std::current_exception();
    }

    auto context = std::make_shared<TServiceWorkerContext>(
        options.Variant, options.Transport ? options.Transport() : CreateCurlTransport());
    auto abortFlag = context->Client().AbortFlag();

    // The callbacks travel on into the delivery, so that whatever they hold is released on the
    // user-interface thread; the context (the worker's client) is freed on the worker thread.
    auto work = [context = std::move(context), input = std::move(input), getDataFailure, body = std::move(body),
                 sendData = std::move(sendData), sendError = std::move(sendError)]() mutable -> std::function<void()> {
        std::optional<TOut> answer;
        std::optional<TServiceFailure> failure;
        try {
            if (getDataFailure)
                std::rethrow_exception(getDataFailure);
            if (body)
                answer = body(*input, *context);
        } catch (...) {
            int code = context->ErrorCode();
            failure = ReportServiceFailure(context->Variant(), std::current_exception(), code);
            context->SetErrorCode(code);
        }
        context.reset();
        return [sendData = std::move(sendData), sendError = std::move(sendError), answer = std::move(answer),
                failure = std::move(failure)]() {
            if (answer) {
                if (sendData)
                    sendData(*answer);
            } else if (failure) {
                if (sendError)
                    sendError(failure->Message, failure->ErrorCode);
            }
        };
    };
    return LaunchServiceWorker(options.Context, std::move(abortFlag), std::move(work));
}
