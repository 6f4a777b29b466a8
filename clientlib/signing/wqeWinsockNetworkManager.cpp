#include "clientlib/signing/wqeWinsockNetworkManager.h"

#include "clientlib/signing/wqeAbortScope.h"
#include "clientlib/signing/wqeRequestsCreator.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

quint32 Milliseconds(quint32 seconds)
{
    const quint64 ms = quint64(seconds) * 1000u;
    return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : quint32(ms);
}

// How long one wait lasts at most, so that an abort of the thread's attempt is seen soon.
constexpr qint64 AbortCheckMs = 200;

// Waits until the socket is ready for the events or the time left runs out; false on time-out,
// abort or error.
bool WaitReady(int socket, short events, const QElapsedTimer& clock, qint64 limitMs)
{
    for (;;) {
        if (TCryptoAbortScope::Requested())
            return false;
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd p{socket, events, 0};
        const int n = poll(&p, 1, int(qMin(left, AbortCheckMs)));
        if (n > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// Fills the buffer before the deadline; false when the peer closed, the time ran out or an error
// came first. One deadline holds for the whole reply: a peer that trickles bytes cannot stretch it.
bool ReceiveAll(int socket, char* buffer, size_t size, const QElapsedTimer& clock, qint64 deadlineMs)
{
    size_t done = 0;
    while (done < size) {
        if (!WaitReady(socket, POLLIN, clock, deadlineMs))
            return false;
        const ssize_t n = recv(socket, buffer + done, size - done, MSG_DONTWAIT);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        else
            return false;
    }
    return true;
}

// The key password travels in the request: only this computer's loopback addresses are served.
bool IsLoopback(const in_addr& address)
{
    return (ntohl(address.s_addr) >> 24) == 127;
}

// Connects within the time; the socket is non-blocking afterwards.
bool ConnectWithin(int socket, const sockaddr_in& server, qint64 limitMs)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    QElapsedTimer clock;
    clock.start();
    if (!WaitReady(socket, POLLOUT, clock, limitMs))
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

} // namespace

TWinsockNetworkManager::TWinsockNetworkManager(const QByteArray& host, qint32 port, quint32 timeoutForSendInSec,
                                               quint32 timeoutForReciveInSec)
    : m_host(host), m_port(port), m_dwSendTimeout(Milliseconds(timeoutForSendInSec)),
      m_dwReciveTimeout(Milliseconds(timeoutForReciveInSec))
{
}

TWinsockNetworkManager::~TWinsockNetworkManager()
{
    Close();
}

void TWinsockNetworkManager::Close()
{
    if (m_clientSocket < 0)
        return;
    shutdown(m_clientSocket, SHUT_RD);
    ::close(m_clientSocket);
    m_clientSocket = -1;
}

bool TWinsockNetworkManager::SendRequstAndReciveResponse(quint8 bExpectedPackage, const QByteArray& bufForSend,
                                                         qint32 sizeBufForSend, QString& AErrorMessage)
{
    AErrorMessage.clear();
    Close();
    m_recivXmlBuffer.clear();
    m_sizeRecivXmlBuffer = 0;

    // Only a dotted IPv4 address is taken: no name lookup can send the request elsewhere.
    sockaddr_in server{};
    server.sin_family = AF_INET;
    const bool addressOk = m_port >= 0 && m_port <= 0xFFFF
        && inet_pton(AF_INET, m_host.constData(), &server.sin_addr) == 1 && IsLoopback(server.sin_addr);
    server.sin_port = htons(quint16(m_port));
    if (addressOk)
        m_clientSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connecting waits no longer than sending may.
    if (!addressOk || m_clientSocket < 0 || !ConnectWithin(m_clientSocket, server, qint64(m_dwSendTimeout))) {
        AErrorMessage = QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise");
        Close();
        return false;
    }
#ifdef SO_NOSIGPIPE
    const int one = 1;
    setsockopt(m_clientSocket, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif

    const qsizetype total = qBound(qsizetype(0), qsizetype(sizeBufForSend), bufForSend.size());
    bool sent = true;
    qsizetype done = 0;
    QElapsedTimer clock;
    clock.start();
    while (sent && done < total) {
        if (!WaitReady(m_clientSocket, POLLOUT, clock, qint64(m_dwSendTimeout))) {
            sent = false;
            break;
        }
#ifdef MSG_NOSIGNAL
        const int flags = MSG_NOSIGNAL | MSG_DONTWAIT;  // a closed peer must fail the send, not end the program
#else
        const int flags = MSG_DONTWAIT;
#endif
        const ssize_t n = send(m_clientSocket, bufForSend.constData() + done, size_t(total - done), flags);
        if (n > 0)
            done += n;
        else if (!(n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)))
            sent = false;
    }
    if (!sent) {
        AErrorMessage = QStringLiteral("НЕ удалось передать пакет CryptoServise");
        Close();
        return false;
    }

    if (!Receive(bExpectedPackage)) {
        m_recivXmlBuffer.clear();
        m_sizeRecivXmlBuffer = 0;
        AErrorMessage = QStringLiteral("НЕ удалось получить пакет от CryptoServise");
        Close();
        return false;
    }
    Close();
    return true;
}

bool TWinsockNetworkManager::Receive(quint8 bExpectedPackage)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 deadline = qint64(m_dwReciveTimeout);
    char type = 0;
    if (!ReceiveAll(m_clientSocket, &type, 1, clock, deadline))
        return false;
    if (quint8(type) != bExpectedPackage && quint8(type) != CS_ERROR_REPORT)
        return false;

    unsigned char header[4] = {};
    if (!ReceiveAll(m_clientSocket, reinterpret_cast<char*>(header), sizeof header, clock, deadline))
        return false;
    const quint32 length = quint32(header[0]) | quint32(header[1]) << 8 | quint32(header[2]) << 16
        | quint32(header[3]) << 24;
    // A length the service cannot mean is refused before the buffer is made.
    if (length == 0 || length > MaxReplyDocumentSize)
        return false;

    QByteArray document(qsizetype(length), Qt::Uninitialized);
    if (!ReceiveAll(m_clientSocket, document.data(), size_t(length), clock, deadline))
        return false;
    m_recivXmlBuffer = document;
    m_sizeRecivXmlBuffer = qint32(length);
    return true;
}
