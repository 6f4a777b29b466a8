/*
 * Copies a TCurlSettings into a curl handle and installs the callback that watches the abort flag.
 * A time-out, size limit or CA file left at zero or empty is skipped so that curl's default
 * applies; on a handle that was not reset, the previous call's value would stay instead. curl
 * copies the option strings, but it keeps the abort flag as a pointer and reads it during the
 * transfer.
 */
#include "clientlib/soap/CurlSettings.h"

namespace {

// curl calls this at least about once a second, also while nothing arrives.
int ProgressAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* abort = static_cast<const std::atomic_bool*>(user);
    return abort && abort->load() ? 1 : 0;
}

} // namespace

void ApplyCurlSettings(CURL* h, const TCurlSettings& s)
{
    curl_easy_setopt(h, CURLOPT_URL, s.Url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, s.Protocols);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Signals act on the whole process, so curl must not use them for its time-outs while several
    // threads make calls.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.CaFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, s.CaFile.constData());

    if (s.ConnectTimeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, s.ConnectTimeoutMs);
    if (s.StallTimeoutSec > 0) {
        // Together these two mean: fail when the speed stays below 1 byte per second for
        // StallTimeoutSec seconds.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, s.StallTimeoutSec);
    }
    if (s.TotalTimeoutSec > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT, s.TotalTimeoutSec);
    if (s.MaxBodyBytes > 0)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, s.MaxBodyBytes);

    switch (s.ProxyMode) {
    case TCurlProxyMode::System:
        // Left unset: curl reads http_proxy, https_proxy and no_proxy itself.
        break;
    case TCurlProxyMode::Direct:
        // An empty string, unlike an unset option, also overrides the proxy variables of the
        // environment.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        break;
    case TCurlProxyMode::Server: {
        const QByteArray host = s.ProxyHost.toUtf8();
        curl_easy_setopt(h, CURLOPT_PROXY, host.constData());
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        // curl's own default would be 1080, the SOCKS port; an HTTP proxy listens on 80.
        curl_easy_setopt(h, CURLOPT_PROXYPORT, long(s.ProxyPort > 0 ? s.ProxyPort : 80));
        // Likewise overrides no_proxy, which could otherwise send some hosts past the given proxy.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        break;
    }
    }
    if (s.ProxyMode != TCurlProxyMode::Direct && !s.ProxyUser.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, s.ProxyUser.constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, s.ProxyPassword.constData());
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, s.ProxyAuth);
    }

    // curl skips the progress function while NOPROGRESS has its default of 1, and the abort flag
    // would then go unread.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ProgressAbort);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic_bool*>(s.Abort));
}
