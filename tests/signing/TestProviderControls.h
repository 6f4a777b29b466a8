#pragma once

// The test provider library's own controls, reached through a handle of our own while the code
// under test has it loaded.

#include <QString>

#include <dlfcn.h>

inline const QString TestProviderPath = QStringLiteral(TEST_PROVIDER_PATH);
inline const QString TestProviderIncompletePath = QStringLiteral(TEST_PROVIDER_INCOMPLETE_PATH);

template <typename F>
F TestProviderControl(const char* name)
{
    void* handle = dlopen(TEST_PROVIDER_PATH, RTLD_NOW | RTLD_NOLOAD);
    return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}
