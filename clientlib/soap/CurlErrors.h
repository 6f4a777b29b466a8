#pragma once

#include <QString>
#include <curl/curl.h>

#include <atomic>

// A failed libcurl call as the service clients report it: EAbort when the abort flag ended it,
// ESOAPHTTPException with the proxy's status or a network failure code, ESoapError when the
// request could not be sent at all. reason: the status line's phrase of a refusing proxy.
[[noreturn]] void ThrowCurlError(CURL* h, CURLcode rc, const char* errorText, const std::atomic_bool* abort,
                                 const QString& reason = QString());
