/*
 * Runs blocking work on registered threads and hands each result back through the application's
 * event loop. LaunchServiceWorker enters a thread in the registry; RunWorker does the work, marks
 * the entry finished and queues the delivery, which first joins finished threads and then calls
 * back unless the worker was abandoned or its window is gone. The registry's mutex guards the
 * entries, while the flags in TControl are atomics shared by the handle, the registry and the
 * thread. Joins are made with the mutex released, because a worker needs it to mark itself
 * finished.
 */
#include "clientlib/soap/ServiceWorker.h"

#include "clientlib/soap/SoapErrors.h"
#include "platform/ErrorGuard.h"

#include <QCoreApplication>
#include <QPointer>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ServiceWorkerDetail {
// Held jointly by the owner's handle, the registry entry and the thread, so it outlives whichever
// of them ends first. Abort is the flag the transfer watches; Abandoned is what the queued
// delivery checks.
struct TControl {
    std::shared_ptr<std::atomic_bool> Abort;
    std::atomic_bool Abandoned{false};
    std::atomic_bool Running{true};
};
} // namespace ServiceWorkerDetail

using ServiceWorkerDetail::TControl;

TServiceWorkerContext::TServiceWorkerContext(THttpStatusVariant variant, std::shared_ptr<IHttpTransport> transport)
    : FVariant(variant), FClient(transport ? std::move(transport) : CreateCurlTransport())
{
}

void TServiceWorkerContext::PointClient(const QString& baseAddress, const QString& interfacePath,
                                        const TProxySettings& proxy, bool trimAddress)
{
    FClient.URL = (trimAddress ? baseAddress.trimmed() : baseAddress) + interfacePath;
    FClient.Options.Proxy = proxy;
}

void TServiceWorkerContext::Refuse(const QString& serviceText)
{
    FErrorCode = -1;
    throw EServiceRefusal(serviceText);
}

std::optional<TServiceFailure> ReportServiceFailure(THttpStatusVariant variant, std::exception_ptr failure,
                                                    int& errorCode)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        return std::nullopt;
    } catch (const EServiceRefusal& e) {
        errorCode = -1;
        return TServiceFailure{e.Message(), errorCode};
    } catch (const ESOAPHTTPException& e) {
        errorCode = e.StatusCode();
        return TServiceFailure{HttpStatusText(variant, e.StatusCode(), e.Message()), errorCode};
    } catch (...) {
        return TServiceFailure{ExceptionMessage(std::current_exception()), errorCode};
    }
}

namespace {

// Threads are joined, never detached, so that none outlives main; a finished one is joined on
// the user-interface thread by the next start or by its own delivery.
struct TEntry {
    std::thread Thread;
    std::shared_ptr<TControl> Control;
    bool Finished = false;
};

struct TRegistry {
    std::mutex Mutex;
    std::map<quint64, TEntry> Entries;
    quint64 NextId = 1;
};

// Never destroyed: a late worker may still look itself up while statics are torn down.
TRegistry& Registry()
{
    static TRegistry* registry = new TRegistry;
    return *registry;
}

void JoinThreads(std::vector<std::thread>& threads)
{
    for (auto& t : threads) {
        if (!t.joinable())
            continue;
        // A thread that joined itself would fail with a deadlock error, so in that case it is let
        // go instead.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

void JoinFinishedWorkers()
{
    // Finished threads are moved out under the lock and joined after it is released. Such a thread
    // has at most its delivery left to queue, so the join is brief.
    std::vector<std::thread> done;
    {
        auto& registry = Registry();
        std::lock_guard lock(registry.Mutex);
        for (auto it = registry.Entries.begin(); it != registry.Entries.end();) {
            if (it->second.Finished) {
                done.push_back(std::move(it->second.Thread));
                it = registry.Entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    JoinThreads(done);
}

void RunWorker(quint64 id, const std::shared_ptr<TControl>& control, QPointer<QObject>& context, bool guarded,
               std::function<std::function<void()>()>& work)
{
    std::function<void()> delivery;
    try {
        delivery = work();
    } catch (...) {
        // The typed workers catch everything themselves; nothing may escape a thread.
    }
    work = nullptr;  // the worker's own client and inputs go on this thread
    control->Running = false;
    {
        auto& registry = Registry();
        std::lock_guard lock(registry.Mutex);
        auto it = registry.Entries.find(id);
        // AbortAndJoinAllWorkers may have emptied the registry already, so the entry can be
        // missing.
        if (it != registry.Entries.end())
            it->second.Finished = true;
    }
    // The check is made on the user-interface thread, right before the call: that is where the
    // owner abandons the worker and where its window is destroyed.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [control, context = std::move(context), guarded, delivery = std::move(delivery)] {
                JoinFinishedWorkers();
                if (!delivery || control->Abandoned || (guarded && !context))
                    return;
                Guard(delivery);
            },
            Qt::QueuedConnection);
    }
}

} // namespace

TServiceWorkerHandle LaunchServiceWorker(QObject* context, std::shared_ptr<std::atomic_bool> abortFlag,
                                         std::function<std::function<void()>()> work)
{
    JoinFinishedWorkers();
    auto control = std::make_shared<TControl>();
    control->Abort = abortFlag ? std::move(abortFlag) : std::make_shared<std::atomic_bool>(false);
    QPointer<QObject> guard(context);
    // Remembers that a window was given: a null QPointer alone would not tell a destroyed window
    // from none at all.
    const bool guarded = context != nullptr;

    auto& registry = Registry();
    // The lock stays held until the thread is stored in its entry. A worker that ends at once
    // waits for the lock in RunWorker, so Finished is never set on an entry whose Thread is still
    // empty.
    std::lock_guard lock(registry.Mutex);
    const quint64 id = registry.NextId++;
    TEntry& entry = registry.Entries[id];
    entry.Control = control;
    try {
        entry.Thread = std::thread([id, control, guard, guarded, work = std::move(work)]() mutable {
            RunWorker(id, control, guard, guarded, work);
        });
    } catch (...) {
        // Without a thread nothing would ever mark this entry finished, and it would stay in the
        // registry and in ServiceWorkerCount.
        registry.Entries.erase(id);
        throw;
    }
    return TServiceWorkerHandle(control);
}

void TServiceWorkerHandle::Abandon()
{
    if (!FControl)
        return;
    FControl->Abandoned = true;
    FControl->Abort->store(true);
}

bool TServiceWorkerHandle::Abandoned() const { return FControl && FControl->Abandoned; }

bool TServiceWorkerHandle::Running() const { return FControl && FControl->Running; }

void AbortAndJoinAllWorkers()
{
    std::vector<std::thread> threads;
    {
        auto& registry = Registry();
        std::lock_guard lock(registry.Mutex);
        for (auto& [id, entry] : registry.Entries) {
            // Nobody listens any more: answers still queued are dropped too.
            entry.Control->Abandoned = true;
            entry.Control->Abort->store(true);
            // Moved out so that the joins happen after the lock is released: a worker still
            // running takes this lock before it ends, and joining under it would wait forever.
            threads.push_back(std::move(entry.Thread));
        }
        registry.Entries.clear();
    }
    JoinThreads(threads);
}

int ServiceWorkerCount()
{
    auto& registry = Registry();
    std::lock_guard lock(registry.Mutex);
    return int(registry.Entries.size());
}
