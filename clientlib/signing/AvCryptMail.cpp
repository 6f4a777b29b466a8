/*
 * Loads a signing library at run time, collects its functions in a table and turns its result
 * codes into exceptions. The path is a process-wide setting behind a mutex, read as the default
 * argument of Load. Load either fills the whole table or leaves it empty, and Unload clears it
 * before the library goes. Callers take the functions from Entries and pass each result to
 * CheckAvestResult, which uses the same table to fetch the error text.
 */
#include "clientlib/signing/AvCryptMail.h"

#include "platform/Cp1251.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {

// Guards ConfiguredPath; the getter returns a copy, so no reference outlives the lock.
QMutex PathMutex;
QString ConfiguredPath;

// Writes the name only on failure. As Load chains the calls with &&, the first failure ends the
// chain and its name is the one reported.
template <typename T>
bool Resolve(void* handle, const char* name, T& slot, QString& missing)
{
    slot = reinterpret_cast<T>(dlsym(handle, name));
    if (!slot)
        missing = QString::fromLatin1(name);
    return slot != nullptr;
}

} // namespace

QString AvestLibraryPath()
{
    QMutexLocker lock(&PathMutex);
    return ConfiguredPath;
}

void SetAvestLibraryPath(const QString& path)
{
    QMutexLocker lock(&PathMutex);
    ConfiguredPath = path;
}

TAvestLibrary::~TAvestLibrary()
{
    Unload();
}

TAvestLoadResult TAvestLibrary::Load(const QString& path)
{
    // Done before anything can fail, so after a failed Load the object holds no library, not the
    // previous one.
    Unload();
    FMissingEntryPoint.clear();
    const QByteArray file = QFile::encodeName(path);
    // A successful call need not reset errno, so a value left by earlier work could be mistaken
    // for the loader's.
    errno = 0;
    // RTLD_NOW binds undefined functions at once, so an unmet dependency fails here and not in the
    // middle of a later call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded
    // afterwards.
    void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // errno is not always left behind by the loader: the reason is read from its message too.
        int error = errno;
        // dlerror clears its message when read, so it is fetched once and kept.
        const QString reason = QString::fromLocal8Bit(dlerror());
        for (int known : {ENOENT, EACCES, EISDIR, ENOTDIR, ENOMEM, EPERM}) {
            // strerror gives the system's wording for each code, so finding it in the message
            // reveals the cause. A match takes precedence over errno; without one the errno value
            // stands.
            if (reason.contains(QString::fromLocal8Bit(std::strerror(known)))) {
                error = known;
                break;
            }
        }
        // The library or one it needs is missing.
        if (error == ENOENT)
            return TAvestLoadResult::NotFound;
        // A file that is no library leaves no code: reported as such.
        throw Exception(QStringLiteral("сбой при обращении к AvestCSP : код ошибки %1").arg(error ? error : ENOEXEC));
    }

    // Collected in a local table first, so that FEntries never holds a partly resolved set.
    TAvestEntryPoints e;
    QString missing;
    const bool all = Resolve(handle, "AvCmGetErrorInfo", e.AvCmGetErrorInfo, missing)
        && Resolve(handle, "AvCmCloseHandle", e.AvCmCloseHandle, missing)
        && Resolve(handle, "AvCmInit", e.AvCmInit, missing)
        && Resolve(handle, "AvCmLogin", e.AvCmLogin, missing)
        && Resolve(handle, "AvCmLogout", e.AvCmLogout, missing)
        && Resolve(handle, "AvCmOpenMsg", e.AvCmOpenMsg, missing)
        && Resolve(handle, "AvCmMsgSetAttribute", e.AvCmMsgSetAttribute, missing)
        && Resolve(handle, "AvCmMsgSign", e.AvCmMsgSign, missing)
        && Resolve(handle, "AvCmGetMsg", e.AvCmGetMsg, missing)
        && Resolve(handle, "AvCmOpenCertEnum", e.AvCmOpenCertEnum, missing)
        && Resolve(handle, "AvCmGetCertAttr", e.AvCmGetCertAttr, missing)
        && Resolve(handle, "AvCmVerifyCertStatus", e.AvCmVerifyCertStatus, missing)
        && Resolve(handle, "AvCmEnumGet", e.AvCmEnumGet, missing)
        && Resolve(handle, "AvCmGetMsgParam", e.AvCmGetMsgParam, missing)
        && Resolve(handle, "AvCmGetMsgSign", e.AvCmGetMsgSign, missing)
        && Resolve(handle, "AvCmFindCertBySign", e.AvCmFindCertBySign, missing)
        && Resolve(handle, "AvCmMsgVerifySign", e.AvCmMsgVerifySign, missing)
        && Resolve(handle, "AvCmGetSignAttr", e.AvCmGetSignAttr, missing)
        && Resolve(handle, "AvCmSetMsgContent", e.AvCmSetMsgContent, missing)
        && Resolve(handle, "AvCmImport", e.AvCmImport, missing);
    if (!all) {
        dlclose(handle);
        FMissingEntryPoint = missing;
        return TAvestLoadResult::EntryPointMissing;
    }
    FHandle = handle;
    FEntries = e;
    return TAvestLoadResult::Loaded;
}

void TAvestLibrary::Unload()
{
    // The pointers lead into the library's code and would dangle after dlclose. Calling this with
    // nothing loaded is harmless, which Load and the destructor rely on.
    FEntries = TAvestEntryPoints();
    if (FHandle) {
        dlclose(FHandle);
        FHandle = nullptr;
    }
}

void CheckAvestResult(const TAvestEntryPoints& avest, const QString& stepName, AvCmResult result,
                      AvCmHandle session)
{
    if (result == AVCM_SUCCESS)
        return;
    QString text;
    // Fetching the text is best effort: with an empty table or a failing call it stays empty, and
    // the exception still carries the step and the number.
    if (avest.AvCmGetErrorInfo) {
        std::uint32_t size = 0;
        // The first call, without a buffer, only asks for the size; the second fills a buffer of
        // that size.
        if (avest.AvCmGetErrorInfo(session, result, 1, nullptr, &size, 8) == AVCM_SUCCESS && size > 0) {
            std::vector<char> buffer(size, '\0');
            if (avest.AvCmGetErrorInfo(session, result, 1, buffer.data(), &size, 8) == AVCM_SUCCESS) {
                // The size counts the terminator.
                const QByteArray bytes(buffer.data(), qsizetype(std::min<std::size_t>(size, buffer.size())));
                // Cut at the first zero byte, so the terminator does not end up inside the
                // message; without one all the bytes are used.
                text = FromCp1251(bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0')));
            }
        }
    }
    // 0xE82A0125 becomes 0x25, shown as 37. The subtraction is unsigned and wraps, so a code just
    // below the base, 0xE82A00FF, is shown as -1. The exception keeps the full result beside this
    // number.
    const qint32 shown = static_cast<qint32>(result - AVCM_ERROR_BASE);
    throw EAvestError(text + QStringLiteral(" (") + stepName + QStringLiteral(") ") + QString::number(shown),
                      result);
}
