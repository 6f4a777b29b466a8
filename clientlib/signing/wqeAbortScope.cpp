/*
 * Keeps one current abort flag per thread; a scope saves the flag it replaces and restores it, so
 * nested scopes must end in reverse order.
 */
#include "clientlib/signing/wqeAbortScope.h"

namespace {
thread_local const std::atomic_bool* CurrentFlag = nullptr;
}

TCryptoAbortScope::TCryptoAbortScope(const std::atomic_bool* flag) : FPrevious(CurrentFlag)
{
    CurrentFlag = flag;
}

TCryptoAbortScope::~TCryptoAbortScope()
{
    CurrentFlag = FPrevious;
}

const std::atomic_bool* TCryptoAbortScope::Current()
{
    return CurrentFlag;
}

bool TCryptoAbortScope::Requested()
{
    return CurrentFlag && CurrentFlag->load();
}
