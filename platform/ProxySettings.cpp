/*
 * Peels spaces, an http prefix in any letter case and one closing slash off the text, then cuts at
 * the first colon: "proxy:8080/" gives host "proxy" and port 8080.
 */
#include "platform/ProxySettings.h"

void SplitProxyServer(const QString& proxyServer, QString& host, qint32& port)
{
    QString text = proxyServer.trimmed();
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        text = text.mid(7);
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    host = colon < 0 ? text : text.left(colon);
    if (host.isEmpty()) {
        port = 0;
        return;
    }
    bool ok = false;
    const int value = colon < 0 ? 0 : text.mid(colon + 1).toInt(&ok, 10);
    // Without a colon ok stays false, so "proxy" gets the default port, as does "proxy:70000",
    // which is out of range.
    port = ok && value > 0 && value <= 65535 ? value : DefaultHttpProxyPort;
}
