/*
 * Plays a framed TCP service on loopback: one thread accepts connections, and each connection gets
 * its own worker that reads a package, records it, picks a reply and closes. Scripted replies are
 * used up first, then the responder is asked, and otherwise the connection closes unanswered.
 * FMutex guards the queue, the responder and the recorded requests, while FStop and FWake end the
 * waits when the object is destroyed.
 */
#include "tests/fakes/FakeCryptoService.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Binds without listening, which lets ClosedLocalPort share it. With wanted = 0 the system picks a
// port, and getsockname reads back which one.
int BoundLoopbackSocket(quint16& port, quint16 wanted = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(wanted);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Bytes go into raw as they arrive, so a request cut short is still recorded up to the break.
// Returns false when the peer closes, on an error, or when the receive timeout runs out.
bool ReadAll(int fd, char* buffer, size_t size, QByteArray& raw)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = recv(fd, buffer + done, size - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        raw.append(buffer + done, n);
        done += size_t(n);
    }
    return true;
}

} // namespace

FakeCryptoService::Reply FakeCryptoService::Reply::Of(char type, const QByteArray& document)
{
    Reply reply;
    reply.Type = type;
    reply.Document = document;
    return reply;
}

FakeCryptoService::Reply FakeCryptoService::Reply::Closing()
{
    Reply reply;
    reply.CloseWithoutAnswer = true;
    return reply;
}

QByteArray FakeCryptoService::Package(char type, const QByteArray& document)
{
    QByteArray package(1, type);
    const quint32 length = quint32(document.size());
    // The lowest byte goes first: a document of 300 bytes (0x12C) gets the length bytes 2C 01 00
    // 00.
    for (int shift = 0; shift < 32; shift += 8)
        package += char((length >> shift) & 0xFF);
    return package + document;
}

FakeCryptoService::FakeCryptoService(quint16 port)
{
    FListen = BoundLoopbackSocket(FPort, port);
    // The destructor does not run when a constructor throws, so the socket is closed here.
    if (listen(FListen, 16) != 0) {
        ::close(FListen);
        throw std::runtime_error("listen");
    }
    FAcceptor = std::thread([this] { AcceptLoop(); });
}

FakeCryptoService::~FakeCryptoService()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    // The acceptor is joined first because it is what adds to FWorkers; after that the list can be
    // walked without the lock. Holding the lock here would block workers that still need it.
    FAcceptor.join();
    for (std::thread& worker : FWorkers)
        worker.join();
    ::close(FListen);
}

void FakeCryptoService::Enqueue(const Reply& reply)
{
    std::lock_guard lock(FMutex);
    FReplies.push_back(reply);
}

void FakeCryptoService::SetResponder(Responder responder)
{
    std::lock_guard lock(FMutex);
    FResponder = std::move(responder);
}

std::vector<QByteArray> FakeCryptoService::Requests() const
{
    std::lock_guard lock(FMutex);
    return FRequests;
}

// Returns true when the full time has passed and false when the destructor cut it short.
bool FakeCryptoService::Wait(int ms)
{
    std::unique_lock lock(FMutex);
    return !FWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FStop.load(); });
}

void FakeCryptoService::AcceptLoop()
{
    while (!FStop) {
        pollfd p{FListen, POLLIN, 0};
        // The 50 ms timeout bounds how long a stop goes unnoticed when no client connects.
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int client = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++FConnections;
        std::lock_guard lock(FMutex);
        FWorkers.emplace_back([this, client] { Serve(client); });
    }
}

void FakeCryptoService::Serve(int client)
{
    // Such a connection counts in Connections() but leaves no entry in Requests() and uses up no
    // scripted reply.
    if (FCloseOnAccept) {
        ::close(client);
        return;
    }
    // A request that never completes must not hold the fake past the test.
    timeval tv{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    QByteArray raw;
    char header[5];
    QByteArray document;
    if (ReadAll(client, header, sizeof header, raw)) {
        const quint32 length = quint32(quint8(header[1])) | quint32(quint8(header[2])) << 8
            | quint32(quint8(header[3])) << 16 | quint32(quint8(header[4])) << 24;
        // A declared length above 64 MiB is not read: the document stays empty and raw holds just
        // the five header bytes, but a reply is still chosen.
        if (length <= 64u * 1024u * 1024u) {
            document = QByteArray(qsizetype(length), Qt::Uninitialized);
            if (!ReadAll(client, document.data(), length, raw))
                document.clear();
        }
    }

    Reply reply = Reply::Closing();
    Responder responder;
    {
        std::lock_guard lock(FMutex);
        FRequests.push_back(raw);
        // A scripted reply is taken even when the request was incomplete, so each connection that
        // gets this far uses up one.
        if (!FReplies.empty()) {
            reply = FReplies.front();
            FReplies.pop_front();
        } else {
            responder = FResponder;
        }
    }
    // Called on a copy outside the lock, so the responder may use Enqueue or Requests. It needs a
    // full header, since the type is the first byte; a truncated document reaches it as empty.
    if (responder && raw.size() >= 5) {
        if (std::optional<Reply> answer = responder(raw.at(0), document))
            reply = *answer;
    }

    // A stall cut short by the destructor skips the answer.
    if (!reply.CloseWithoutAnswer && (reply.StallMs <= 0 || Wait(reply.StallMs))) {
        QByteArray package = Package(reply.Type, reply.Document);
        // Overwrites bytes 1 to 4, the length field, and leaves the document as it is, so the two
        // can disagree.
        if (reply.UseDeclaredLength) {
            for (int i = 0; i < 4; ++i)
                package[1 + i] = char((reply.DeclaredLength >> (8 * i)) & 0xFF);
        }
        // 0 sends nothing, and a value beyond the package size sends it whole.
        if (reply.SendOnly >= 0)
            package.truncate(reply.SendOnly);
        qsizetype done = 0;
        while (done < package.size()) {
            // MSG_NOSIGNAL turns a client that has already hung up into an error return instead of
            // a SIGPIPE that would end the test process.
            const ssize_t n = send(client, package.constData() + done, size_t(package.size() - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        if (reply.HoldMs > 0)
            Wait(reply.HoldMs);
    }
    shutdown(client, SHUT_WR);
    ::close(client);
}

quint16 ClosedLocalPort()
{
    // The socket never listens, and closing it gives the port back, so a connection attempt there
    // is refused.
    quint16 port = 0;
    ::close(BoundLoopbackSocket(port));
    return port;
}
