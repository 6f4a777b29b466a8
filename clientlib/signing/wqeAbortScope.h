#pragma once

#include <atomic>

// The abort flag that the exchanges with the local services (the crypto service and the ID-card
// reader) of the calling thread watch, so that a login worker that is given up ends within about
// a second instead of waiting out a time-out of minutes. The signing component's own calls carry
// no flag; the worker sets one for the duration of its attempt.
class TCryptoAbortScope {
public:
    explicit TCryptoAbortScope(const std::atomic_bool* flag);
    ~TCryptoAbortScope();
    TCryptoAbortScope(const TCryptoAbortScope&) = delete;
    TCryptoAbortScope& operator=(const TCryptoAbortScope&) = delete;

    // The flag of the innermost scope of this thread; null outside any.
    static const std::atomic_bool* Current();
    static bool Requested();

private:
    const std::atomic_bool* FPrevious;
};
