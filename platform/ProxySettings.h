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
