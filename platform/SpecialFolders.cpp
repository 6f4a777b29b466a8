/*
 * Finds the user's folders through QStandardPaths and the running executable through Qt or /proc,
 * and derives file names from paths as plain text without touching the disk.
 */
#include "platform/SpecialFolders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString WithoutTrailingSlash(QString path)
{
    // The size test keeps the root folder "/" from becoming empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString GetApplicationDataFolder()
{
    return WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString GetDocumentsFolder()
{
    return WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString GetExecutablePath()
{
    if (QCoreApplication::instance()) {
        const QString path = QCoreApplication::applicationFilePath();
        if (!path.isEmpty())
            return path;
    }
    // Serves callers that run before the application object exists; resolving the link gives the
    // real path.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString GetExecutableFileName()
{
    return QFileInfo(GetExecutablePath()).fileName();
}

QString FileNameWithoutExtension(const QString& fileName)
{
    // "/opt/run.bin" becomes "/opt/run", while "/opt/app.d/run" stays whole because its last dot
    // comes before the last slash.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder's name is no extension.
    if (dot < 0 || dot < fileName.lastIndexOf(QLatin1Char('/')))
        return fileName;
    return fileName.left(dot);
}

QString ExecutableIniFileName(const QString& executablePath)
{
    return executablePath + QStringLiteral(".ini");
}
