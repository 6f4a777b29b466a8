#include "platform/NamedLock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Mutex names may hold any character; a file name takes only a safe few.
QString LockFileBaseName(const QString& name)
{
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                          u == '_' || u == '.' || u == '{' || u == '}';
        result += safe ? c : QLatin1Char('_');
    }
    return result + QStringLiteral(".lock");
}

} // namespace

TNamedLock::TNamedLock(const QString& name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    FFileName = folder + QLatin1Char('/') + LockFileBaseName(name);
    FFd = ::open(QFile::encodeName(FFileName).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    // A second program starts like the first, so whether the lock is granted does not matter.
    if (FFd >= 0)
        (void)::flock(FFd, LOCK_EX | LOCK_NB);
}

TNamedLock::~TNamedLock()
{
    if (FFd >= 0)
        ::close(FFd);
}
