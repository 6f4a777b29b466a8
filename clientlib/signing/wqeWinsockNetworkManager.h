#pragma once

#include <QByteArray>
#include <QString>

// Carries one request package to the local crypto service over a TCP connection of its own and
// reads one reply package. No connection outlives an exchange.
class TWinsockNetworkManager {
public:
    // A reply document longer than this is refused before anything is allocated for it.
    static constexpr quint32 MaxReplyDocumentSize = 64u * 1024u * 1024u;

    // host: a dotted IPv4 loopback address (no name lookup; any other host is refused, since the
    // key password travels in the requests); the time-outs in seconds. Connecting and sending each
    // wait at most the send time-out; the whole reply must arrive within the receive time-out.
    TWinsockNetworkManager(const QByteArray& host, qint32 port, quint32 timeoutForSendInSec,
                           quint32 timeoutForReciveInSec);
    virtual ~TWinsockNetworkManager();
    TWinsockNetworkManager(const TWinsockNetworkManager&) = delete;
    TWinsockNetworkManager& operator=(const TWinsockNetworkManager&) = delete;

    // One whole exchange; true when a complete reply of the expected type, or an error reply,
    // arrived.
    bool SendRequstAndReciveResponse(quint8 bExpectedPackage, const QByteArray& bufForSend, qint32 sizeBufForSend,
                                     QString& AErrorMessage);

    const QByteArray& XmlBufferFromCS() const { return m_recivXmlBuffer; }
    qint32 SizeXmlBufferFromCS() const { return m_sizeRecivXmlBuffer; }

private:
    bool Receive(quint8 bExpectedPackage);
    void Close();

    int m_clientSocket = -1;
    QByteArray m_host;
    qint32 m_port = 0;
    quint32 m_dwSendTimeout = 0;    // milliseconds
    quint32 m_dwReciveTimeout = 0;  // milliseconds
    QByteArray m_recivXmlBuffer;
    qint32 m_sizeRecivXmlBuffer = 0;
};
