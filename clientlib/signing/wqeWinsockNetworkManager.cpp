#include "clientlib/signing/wqeWinsockNetworkManager.h"

#include "clientlib/signing/wqeRequestsCreator.h"

#include <arpa/inet.h>
#include <cerrno>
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

bool SetTimeout(int socket, int option, quint32 ms)
{
    timeval tv{};
    tv.tv_sec = time_t(ms / 1000u);
    tv.tv_usec = suseconds_t((ms % 1000u) * 1000u);
    return setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// Fills the buffer; false when the peer closed, the time-out ran out or an error came first.
bool ReceiveAll(int socket, char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = recv(socket, buffer + done, size - done, 0);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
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
        && inet_pton(AF_INET, m_host.constData(), &server.sin_addr) == 1;
    server.sin_port = htons(quint16(m_port));
    if (addressOk)
        m_clientSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!addressOk || m_clientSocket < 0
        || ::connect(m_clientSocket, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        AErrorMessage = QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise");
        Close();
        return false;
    }
#ifdef SO_NOSIGPIPE
    const int one = 1;
    setsockopt(m_clientSocket, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif

    const qsizetype total = qBound(qsizetype(0), qsizetype(sizeBufForSend), bufForSend.size());
    bool sent = SetTimeout(m_clientSocket, SO_SNDTIMEO, m_dwSendTimeout);
    qsizetype done = 0;
    while (sent && done < total) {
#ifdef MSG_NOSIGNAL
        const int flags = MSG_NOSIGNAL;  // a closed peer must fail the send, not end the program
#else
        const int flags = 0;
#endif
        const ssize_t n = send(m_clientSocket, bufForSend.constData() + done, size_t(total - done), flags);
        if (n > 0)
            done += n;
        else if (!(n < 0 && errno == EINTR))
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
    if (!SetTimeout(m_clientSocket, SO_RCVTIMEO, m_dwReciveTimeout))
        return false;
    char type = 0;
    if (!ReceiveAll(m_clientSocket, &type, 1))
        return false;
    if (quint8(type) != bExpectedPackage && quint8(type) != CS_ERROR_REPORT)
        return false;

    unsigned char header[4] = {};
    if (!ReceiveAll(m_clientSocket, reinterpret_cast<char*>(header), sizeof header))
        return false;
    const quint32 length = quint32(header[0]) | quint32(header[1]) << 8 | quint32(header[2]) << 16
        | quint32(header[3]) << 24;
    // A length the service cannot mean is refused before the buffer is made.
    if (length == 0 || length > MaxReplyDocumentSize)
        return false;

    QByteArray document(qsizetype(length), Qt::Uninitialized);
    if (!ReceiveAll(m_clientSocket, document.data(), size_t(length)))
        return false;
    m_recivXmlBuffer = document;
    m_sizeRecivXmlBuffer = qint32(length);
    return true;
}
