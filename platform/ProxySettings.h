#pragma once

#include <QString>

// Proxy settings handed to every service client: the server as host and port joined by ":"
// (empty: the system's settings for the SOAP clients, a direct connection for the updater's
// download), the user name and the password.
struct TProxySettings {
    QString Server;
    QString UserName;
    QString Password;

    bool operator==(const TProxySettings&) const = default;
};

// The port of an HTTP proxy written without one.
inline constexpr int DefaultHttpProxyPort = 80;

// Reads a proxy server written as "host", "host:port" or "http://host:port": the host is the
// text before the first colon, the port the decimal number after it. A host without a port (or
// with one that is no number) means DefaultHttpProxyPort; an empty host means no proxy (port 0).
// The service calls and the updater both read the proxy through this.
void SplitProxyServer(const QString& proxyServer, QString& host, qint32& port);
