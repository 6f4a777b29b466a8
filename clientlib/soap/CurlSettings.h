#pragma once

#include <QByteArray>
#include <QString>
#include <curl/curl.h>

#include <atomic>

// The settings every libcurl client of the program applies alike: the service calls, the
// ID-card reader and the updater's download. One place, so that certificate checks, time-outs,
// the abort flag and the proxy rules cannot drift apart between them.

// Where a call goes through.
enum class TCurlProxyMode {
    System,  // the environment's proxy variables, as curl reads them
    Direct,  // no proxy at all, whatever the environment says
    Server,  // the given proxy for every address, whatever no_proxy says
};

struct TCurlSettings {
    QByteArray Url;
    QByteArray CaFile;  // the certificate authorities to trust (PEM file); empty: the system's
    const char* Protocols = "http,https";
    TCurlProxyMode ProxyMode = TCurlProxyMode::System;
    QString ProxyHost;  // for Server: the host alone
    int ProxyPort = 0;  // for Server: 0 means the port of an HTTP proxy, 80
    QByteArray ProxyUser;  // proxy authentication when not empty (not for Direct)
    QByteArray ProxyPassword;
    long ProxyAuth = CURLAUTH_BASIC;
    long ConnectTimeoutMs = 0;  // 0: curl's own
    long StallTimeoutSec = 0;   // a transfer without a byte this long fails; 0: none
    long TotalTimeoutSec = 0;   // the whole call; 0: none
    curl_off_t MaxBodyBytes = 0;  // an answer that announces more is refused; 0: no limit
    // Read by the progress callback at least about once a second; when set, the call ends with
    // CURLE_ABORTED_BY_CALLBACK. Must outlive the transfer.
    const std::atomic_bool* Abort = nullptr;

    // The time-outs of one request/answer call, in seconds (0 or less: none): the connection
    // gets its own; the answer may then stay silent `replySec` long, and the whole call may
    // take both together.
    void SetCallTimeouts(int connectSec, int replySec)
    {
        if (connectSec > 0)
            ConnectTimeoutMs = long(connectSec) * 1000;
        if (replySec > 0) {
            StallTimeoutSec = replySec;
            TotalTimeoutSec = long(replySec) + long(connectSec > 0 ? connectSec : 0);
        }
    }
};

// Owns a curl header list for the length of one call.
struct TCurlHeaders {
    curl_slist* List = nullptr;
    TCurlHeaders() = default;
    TCurlHeaders(const TCurlHeaders&) = delete;
    TCurlHeaders& operator=(const TCurlHeaders&) = delete;
    ~TCurlHeaders() { curl_slist_free_all(List); }
    void Append(const char* line) { List = curl_slist_append(List, line); }
};

// Sets the options on a handle just reset: the address and its protocols, HTTP/1.1, no
// signals, certificate and host checks on, the time-outs, the proxy, the size limit and the
// abort flag. Redirects are not followed (a client that follows them says so after this).
void ApplyCurlSettings(CURL* h, const TCurlSettings& settings);

// Whether a body of `have` bytes may take `more` further bytes under the limit (0: none).
inline bool CurlBodyFits(qint64 have, size_t more, curl_off_t limit)
{
    return limit <= 0 || have + qint64(more) <= qint64(limit);
}
