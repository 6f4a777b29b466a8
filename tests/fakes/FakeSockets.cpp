// Raw POSIX servers for what an HTTP server library does not do: resets, stalls, bytes of our
// choice, and a forward proxy with CONNECT.
#include "tests/fakes/FakeExchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

namespace {

int ListenLoopback(int& port)
{
    // The signal setting holds for the whole process, so it is made once, by the first listener. A
    // write to a closed peer then returns an error instead of ending the test program.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("fake socket: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so several servers can run side by side;
    // getsockname below reads back which one it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("fake socket: cannot listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Waits until fd is readable; false on time-out or when the wake pipe fired.
bool WaitReadable(int fd, int wake, int timeoutMs)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        // With timeoutMs -1 this waits without limit. An interrupted wait starts over with the
        // full time.
        const int rc = poll(fds, 2, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        // The wake pipe wins when both are ready. A peer that hung up counts as readable, since
        // poll reports that unasked; the caller's recv then returns 0 or an error.
        if (rc <= 0 || (fds[1].revents & POLLIN))
            return false;
        return true;
    }
}

// One send may accept only part of the data, so the loop moves on by what was taken: 1000 bytes of
// which 600 go out leave 400 for the next turn. Size 0 succeeds without a call.
bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool SendAll(int fd, const QByteArray& data)
{
    return SendAll(fd, data.constData(), size_t(data.size()));
}

// Reads one HTTP request: the head up to the blank line and a body of Content-Length bytes.
bool ReadRequest(int fd, int wake, QByteArray& head, QByteArray& body)
{
    QByteArray buf;
    char chunk[16384];
    int headEnd = -1;
    while (headEnd < 0) {
        // The 10 seconds apply to each wait for data, not to the request as a whole.
        if (!WaitReadable(fd, wake, 10000))
            return false;
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buf.append(chunk, int(n));
        // The whole buffer is searched again after each read, because the four bytes of the blank
        // line may arrive split over two reads.
        headEnd = int(buf.indexOf("\r\n\r\n"));
        // A head that has not ended after 1 MiB is given up.
        if (buf.size() > 1024 * 1024 && headEnd < 0)
            return false;
    }
    // The blank line stays with the head. Both outputs are filled before the body is complete, so
    // on a later failure the caller still has what arrived.
    head = buf.left(headEnd + 4);
    body = buf.mid(headEnd + 4);
    qint64 length = 0;
    // Without a Content-Length the length stays 0 and the body is just what came along with the
    // head. The '\r' left by the split goes with trimmed().
    for (const QByteArray& line : head.split('\n')) {
        const int colon = int(line.indexOf(':'));
        if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    // Bytes beyond the stated length are kept in body; the proxy passes them on into a CONNECT
    // tunnel.
    while (body.size() < length) {
        if (!WaitReadable(fd, wake, 10000))
            return false;
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        body.append(chunk, int(n));
    }
    return true;
}

void CloseWithReset(int fd)
{
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of the
    // normal end of the connection.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

// The caller owns the returned socket and closes it; -1 means that nothing accepted the
// connection.
int ConnectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// "127.0.0.1:5000" or "localhost:5000" to the port; -1 for any other host, which the proxy
// refuses so that no test reaches beyond the loopback.
int LoopbackPort(const QByteArray& hostPort)
{
    // For "localhost:5000" the colon is at 9, which leaves the host in front of it and port 5000.
    // A target without a port is refused too, as is "localhost:70000".
    const int colon = int(hostPort.lastIndexOf(':'));
    if (colon <= 0)
        return -1;
    const QByteArray host = hostPort.left(colon);
    if (host != "127.0.0.1" && host != "localhost")
        return -1;
    bool ok = false;
    const int port = hostPort.mid(colon + 1).toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : -1;
}

// Each line in extraHeaders must end in "\r\n", as the next header follows directly; an empty
// value adds none.
QByteArray SimpleAnswer(const QByteArray& statusLine, const QByteArray& extraHeaders, const QByteArray& html)
{
    return "HTTP/1.1 " + statusLine + "\r\n" + extraHeaders + "Content-Type: text/html\r\nContent-Length: " +
           QByteArray::number(html.size()) + "\r\nConnection: close\r\nProxy-Connection: close\r\n\r\n" + html;
}

} // namespace

// --- TRawTcpServer -----------------------------------------------------------------------------

TRawTcpServer::TRawTcpServer(TMode mode, const QByteArray& answer) : FMode(mode), FAnswer(answer)
{
    FListen = ListenLoopback(FPort);
    if (pipe2(FWake, O_CLOEXEC) != 0) {
        // The destructor does not run when a constructor throws, so the listening socket is closed
        // here.
        close(FListen);
        throw std::runtime_error("fake socket: no pipe");
    }
    // Started last, because Run uses the listening socket and the pipe at once.
    FThread = std::thread([this] { Run(); });
}

TRawTcpServer::~TRawTcpServer()
{
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    const char c = 'x';
    // One byte is enough for every thread: nobody reads it, so the pipe stays readable and ends
    // each wait on it, present or future.
    [[maybe_unused]] ssize_t n = write(FWake[1], &c, 1);
    // The accepting thread is joined first, after which no new worker can be added.
    FThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(FMutex);
        // The workers are taken out under the lock but joined without it, since Serve needs the
        // same mutex to finish. The descriptors are closed after that, when no thread waits on
        // them any more.
        workers.swap(FWorkers);
    }
    for (auto& t : workers)
        t.join();
    close(FListen);
    close(FWake[0]);
    close(FWake[1]);
}

QString TRawTcpServer::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort);
}

void TRawTcpServer::SetMode(TMode mode, const QByteArray& answer)
{
    // Serve looks at the mode after it has read the request, so a change also reaches connections
    // that are already open but still sending.
    std::lock_guard lock(FMutex);
    FMode = mode;
    FAnswer = answer;
}

QList<QByteArray> TRawTcpServer::Requests() const
{
    std::lock_guard lock(FMutex);
    return FRequests;
}

int TRawTcpServer::ConnectionCount() const
{
    std::lock_guard lock(FMutex);
    return FConnections;
}

bool TRawTcpServer::WaitForRequests(int n, int timeoutMs) const
{
    std::unique_lock lock(FMutex);
    // n counts from the server's start, not from this call: after two requests, waiting for 2
    // returns at once. The result is false when the time runs out first.
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return FRequests.size() >= n; });
}

void TRawTcpServer::Run()
{
    // No time limit here, so the loop normally ends by the destructor's wake byte.
    while (WaitReadable(FListen, FWake[0], -1)) {
        const int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(FMutex);
        ++FConnections;
        // Finished threads stay in the list until the destructor joins them. A worker that gets to
        // the mutex early waits until its entry is in place.
        FWorkers.push_back(std::thread([this, fd] { Serve(fd); }));
    }
}

void TRawTcpServer::Serve(int fd)
{
    QByteArray head, body;
    const bool complete = ReadRequest(fd, FWake[0], head, body);
    TMode mode;
    QByteArray answer;
    {
        std::lock_guard lock(FMutex);
        // A request whose body was cut off is still recorded with what arrived. A connection that
        // ends before the blank line shows up in the connection count alone.
        if (complete || !head.isEmpty())
            FRequests.append(head + body);
        // Mode and answer are copied, so that the slow sending and stalling below run without the
        // lock.
        mode = FMode;
        answer = FAnswer;
    }
    FChanged.notify_all();
    if (!complete) {
        close(fd);
        return;
    }
    switch (mode) {
    case TMode::ResetAfterRequest:
        CloseWithReset(fd);
        return;
    case TMode::CloseAfterRequest:
        // The client sees the stream end without a single byte of an answer.
        shutdown(fd, SHUT_WR);
        close(fd);
        return;
    case TMode::Stall: {
        // Hold the connection open until the server is destroyed or the client gives up.
        pollfd fds[2] = {{fd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        char chunk[4096];
        for (;;) {
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN)
                break;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                // Further bytes are read and dropped; left in the socket, they would make poll
                // return at once each time. Zero or less means that the client is gone.
                if (recv(fd, chunk, sizeof chunk, 0) <= 0)
                    break;
            }
        }
        close(fd);
        return;
    }
    case TMode::Answer:
        SendAll(fd, answer);
        shutdown(fd, SHUT_WR);
        // Let the client read everything before the socket goes.
        {
            char chunk[4096];
            // Closing with unread input can cause a reset that costs the client the answer. So
            // input is drained until the client closes, 2 seconds pass in silence, or the server
            // stops.
            while (WaitReadable(fd, FWake[0], 2000) && recv(fd, chunk, sizeof chunk, 0) > 0) {
            }
        }
        close(fd);
        return;
    }
}

// --- TFakeProxy --------------------------------------------------------------------------------

TFakeProxy::TFakeProxy()
{
    FListen = ListenLoopback(FPort);
    if (pipe2(FWake, O_CLOEXEC) != 0) {
        close(FListen);
        throw std::runtime_error("fake proxy: no pipe");
    }
    FThread = std::thread([this] { Run(); });
}

TFakeProxy::~TFakeProxy()
{
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    const char c = 'x';
    [[maybe_unused]] ssize_t n = write(FWake[1], &c, 1);
    // The order matters as in TRawTcpServer: stop accepting, collect the workers, join them
    // unlocked, then close the descriptors.
    FThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(FMutex);
        workers.swap(FWorkers);
    }
    for (auto& t : workers)
        t.join();
    close(FListen);
    close(FWake[0]);
    close(FWake[1]);
}

QString TFakeProxy::Address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(FPort);
}

void TFakeProxy::RequireBasicAuth(const QString& user, const QString& password)
{
    std::lock_guard lock(FMutex);
    // Kept in the form of the header value: user "u" with password "p" gives "Basic dTpw". The
    // comparison in Serve is exact, scheme included.
    FExpectedAuth = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

QList<TFakeProxy::TSeen> TFakeProxy::Seen() const
{
    std::lock_guard lock(FMutex);
    return FSeen;
}

QList<QByteArray> TFakeProxy::ProxyAuthorizations() const
{
    std::lock_guard lock(FMutex);
    QList<QByteArray> out;
    // A request without the header adds an empty entry, so the positions match those of Seen.
    for (const auto& s : FSeen)
        out.append(s.ProxyAuthorization);
    return out;
}

bool TFakeProxy::WaitForRequests(int n, int timeoutMs) const
{
    std::unique_lock lock(FMutex);
    // Refused requests count as well, because Serve records a request before it judges it.
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return FSeen.size() >= n; });
}

void TFakeProxy::Run()
{
    while (WaitReadable(FListen, FWake[0], -1)) {
        const int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(FMutex);
        FWorkers.push_back(std::thread([this, fd] { Serve(fd); }));
    }
}

void TFakeProxy::Serve(int fd)
{
    QByteArray head, body;
    if (!ReadRequest(fd, FWake[0], head, body)) {
        close(fd);
        return;
    }
    // Splitting at '\n' and chopping the '\r' leaves empty entries for the blank line, which the
    // header loop skips.
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    // value() gives an empty array for a missing part, so a malformed request line ends in the 502
    // below rather than in an index error.
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    TSeen seen;
    seen.Method = requestLine.value(0);
    seen.Target = requestLine.value(1);
    QList<QByteArray> forwardHeaders;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty())
            continue;
        const int colon = int(line.indexOf(':'));
        const QByteArray name = colon > 0 ? line.left(colon).trimmed() : line;
        if (name.compare("Proxy-Authorization", Qt::CaseInsensitive) == 0) {
            // The credentials are meant for the proxy: they are recorded but not forwarded.
            seen.ProxyAuthorization = line.mid(colon + 1).trimmed();
            continue;
        }
        // These headers concern only the connection between client and proxy; the forwarded
        // request gets its own "Connection: close".
        if (name.compare("Proxy-Connection", Qt::CaseInsensitive) == 0 ||
            name.compare("Connection", Qt::CaseInsensitive) == 0 || name.compare("Keep-Alive", Qt::CaseInsensitive) == 0)
            continue;
        forwardHeaders.append(line);
    }
    QByteArray expected;
    {
        std::lock_guard lock(FMutex);
        expected = FExpectedAuth;
        // With no expected value set, every request passes, whatever credentials it carries.
        seen.Authorized = expected.isEmpty() || seen.ProxyAuthorization == expected;
        FSeen.append(seen);
    }
    FChanged.notify_all();

    if (!seen.Authorized) {
        SendAll(fd, SimpleAnswer("407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"fake\"\r\n",
                                 "<html><head><title>407 Proxy Authentication Required</title></head><body>"
                                 "<h1>Proxy Authentication Required</h1></body></html>"));
        // The connection ends with the 407, so the client has to repeat the request with
        // credentials on a new one.
        shutdown(fd, SHUT_WR);
        close(fd);
        return;
    }

    int port = -1;
    QByteArray path;
    if (seen.Method == "CONNECT") {
        port = LoopbackPort(seen.Target);
    } else if (seen.Target.startsWith("http://")) {
        const QByteArray rest = seen.Target.mid(7);
        const int slash = int(rest.indexOf('/'));
        port = LoopbackPort(slash < 0 ? rest : rest.left(slash));
        path = slash < 0 ? QByteArray("/") : rest.mid(slash);
    }
    const int target = port > 0 ? ConnectLoopback(port) : -1;
    if (target < 0) {
        SendAll(fd, SimpleAnswer("502 Bad Gateway", QByteArray(),
                                 "<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>"));
        shutdown(fd, SHUT_WR);
        close(fd);
        return;
    }

    if (seen.Method == "CONNECT") {
        SendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
        // Anything the client sent after the head belongs to the tunnel.
        SendAll(target, body);
    } else {
        // The target server gets the path alone, as in a direct request, not the absolute address
        // that the proxy was given.
        QByteArray out = seen.Method + ' ' + path + ' ' + requestLine.value(2) + "\r\n";
        for (const QByteArray& h : forwardHeaders)
            out += h + "\r\n";
        // Asking the server to close makes it end the connection after its answer, which in turn
        // ends the pump below.
        out += "Connection: close\r\n\r\n" + body;
        SendAll(target, out);
    }

    // Pump both ways until one side closes.
    pollfd fds[3] = {{fd, POLLIN, 0}, {target, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    char chunk[16384];
    bool open = true;
    while (open) {
        // 30 seconds without traffic in either direction end the connection too.
        const int rc = poll(fds, 3, 30000);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0 || (fds[2].revents & POLLIN))
            break;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = recv(fds[i].fd, chunk, sizeof chunk, 0);
            // Index 1 - i is the opposite side: what the client (0) sends goes to the target (1)
            // and back. Zero from recv means that one side has closed, and this ends both
            // directions.
            if (n <= 0 || !SendAll(fds[1 - i].fd, chunk, size_t(n)))
                open = false;
        }
    }
    shutdown(fd, SHUT_WR);
    close(target);
    close(fd);
}
