/*
 * Runs the update check as one chain: Execute reads the program's version, lets the waiting window
 * ask the service and, if the user agrees, fetches a download address and calls StartUpdater.
 * PrepareFiles stands apart: it puts the updater into the user's folder, where StartUpdater looks
 * for it, so it has to have run before an update can start. Each step leaves its results in the
 * component's fields for the next one to read. The download address is requested through the
 * shared DMUpdate, while the version check uses a client of its own.
 */
#include "clientlib/update/Nuvolift.h"

#include "clientlib/update/NuvoliftDataModule.h"
#include "clientlib/update/NuvoliftSplashForm.h"
#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "platform/SpecialFolders.h"
#include "platform/VersionInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

const QString kUpdaterFileName = QStringLiteral("Nuvolift");
const QString kUpdaterSourceFileName = QStringLiteral("_Nuvolift");

// What the updater reads as an empty value: one argument of a single blank.
const QString kEmptyArgument = QStringLiteral(" ");

QString OrEmptyArgument(const QString& value)
{
    return value.isEmpty() ? kEmptyArgument : value;
}

// The folder part with its trailing "/"; empty for a bare file name.
QString FolderOf(const QString& path)
{
    // The cut keeps the slash: in "/opt/app/term" the last one is at 8, so left(9) gives
    // "/opt/app/".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// The updater downloads from it with its own client: only a web address will do.
bool IsDownloadAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

TUpdateComp::TUpdateComp(QObject* owner) : QObject(owner)
{
    // Parented to the application object rather than to this component, so it outlives the
    // component and later ones share it.
    if (!DMUpdate)
        DMUpdate = new TDMUpdate(QCoreApplication::instance());
}

QString TUpdateComp::GetUserAppDir() const
{
    return GetApplicationDataFolder();
}

QString TUpdateComp::GetUserDocDir() const
{
    return GetDocumentsFolder();
}

bool TUpdateComp::IsQUVOTrader(const QString& executablePath) const
{
    return QFileInfo::exists(executablePath + QStringLiteral(".loc"));
}

QString TUpdateComp::GetIniPath(const QString& executablePath) const
{
    if (IsQUVOTrader(executablePath))
        return ExecutableIniFileName(executablePath);
    const QString name = FileNameWithoutExtension(QFileInfo(executablePath).fileName());
    return GetUserAppDir() + QStringLiteral("/QUVO/") + name + QLatin1Char('/') + name + QStringLiteral(".ini");
}

int TUpdateComp::PrepareFiles(const QString& executablePath)
{
    if (IsQUVOTrader(executablePath))
        return 0;
    const QFileInfo executable(executablePath);
    const QString folder =
        GetUserAppDir() + QStringLiteral("/QUVO/") + FileNameWithoutExtension(executable.fileName());
    // Creates missing parent folders and succeeds when the folder already exists. Its result can
    // be ignored, since without the folder the copy below fails and the method ends there.
    QDir().mkpath(folder);

    const QString source = executable.absolutePath() + QLatin1Char('/') + kUpdaterSourceFileName;
    const QString target = folder + QLatin1Char('/') + kUpdaterFileName;
    if (!QFileInfo(source).isFile())
        return 0;
    // Copied beside the old copy first and then renamed over it, so that a failed copy leaves
    // the old one usable.
    const QString part = target + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a part file left by an interrupted run would block each
    // later copy.
    QFile::remove(part);
    if (!QFile::copy(source, part))
        return 0;
    // The source's permissions are kept and the owner's read, write and execute bits added:
    // without the execute bit StartUpdater could not launch the copy.
    QFile::setPermissions(part, QFile::permissions(source) | QFile::ReadOwner | QFile::WriteOwner |
                                    QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    // QFile::rename would refuse an existing target, while the POSIX rename replaces it in one
    // step. Both names are in the same folder, so the rename does not cross file systems.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0)
        QFile::remove(part);
    return 0;
}

void TUpdateComp::ReadVersionInfo()
{
    // Cleared first so that a failed read cannot leave the values of an earlier Execute in place.
    FCurVersion.clear();
    FModuleName.clear();
    std::optional<TVersionBlock> block;
    try {
        block = ReadVersionBlock();
    } catch (const EOSError&) {
        // No block: both stay empty and the check below names the internal name.
    }
    if (block) {
        const QString table = FirstStringTable(*block);
        if (!table.isEmpty()) {
            // The internal name is read only when a file version was found. A block without one
            // leaves both empty, and Execute then reports "InternalName", the first in its list.
            if (const auto version = VerQueryString(*block, table + QStringLiteral("FileVersion"))) {
                FCurVersion = *version;
                FModuleName = VerQueryString(*block, table + QStringLiteral("InternalName")).value_or(QString());
            }
        }
    }
    // A path without a slash gives an empty folder, which Execute reports as "InitialDir".
    FInitialDir = FolderOf(FExecutablePath.isEmpty() ? GetExecutablePath() : FExecutablePath);
}

int TUpdateComp::Execute()
{
    ReadVersionInfo();

    // The order decides which name the user sees, as the loop stops at the first empty value. The
    // module name is also the title of the message boxes, so its absence is reported under an
    // empty title.
    const std::pair<const QString*, const char*> required[] = {{&FModuleName, "InternalName"},
                                                               {&FCurVersion, "CurVersion"},
                                                               {&FSoftwareID, "SoftwareID"},
                                                               {&FInitialDir, "InitialDir"},
                                                               {&FServerPath, "ServerPath"}};
    for (const auto& [value, name] : required) {
        if (value->isEmpty()) {
            MessageBox(QStringLiteral("Не задан параметр \"%1\"").arg(QLatin1String(name)), FModuleName,
                       TMsgKind::Plain, TMsgButtons::Ok);
            return 2;
        }
    }

    std::shared_ptr<IUpdateSrv> service;
    QString answerText;
    qint32 code = 0;
    try {
        // Set up before the check because the same service object later fetches the download
        // address; it needs the proxy as host and port joined, before the split further down.
        service = GetUpdateService(FServerPath, FProxyServer, FProxyUser, FProxyPass);
        ShowUpdateSplash(FSoftwareID, FCurVersion, FServerPath, FProxyServer, FProxyUser, FProxyPass, answerText,
                         code);
        // The text's meaning depends on the code: with 1 it is an error message, with 2 the number
        // of the available version.
        FActVersion = answerText;
    } catch (...) {
        const QString message = ExceptionMessage(std::current_exception());
        MessageBox(QStringLiteral("В процессе проверки версии произошла ошибка: ") + message, FModuleName,
                   TMsgKind::Plain, TMsgButtons::Ok);
        service.reset();
        // Clearing the pointer after the delete lets the next GetUpdateService or component create
        // a fresh data module.
        delete DMUpdate;
        DMUpdate = nullptr;
        return 2;
    }

    // Code 1 comes from the service or from the waiting window, which sets it when the worker
    // fails.
    if (code == 1) {
        MessageBox(FActVersion, FModuleName, TMsgKind::Error, TMsgButtons::Ok);
        return 2;
    }
    // Only 2 means outdated. Code 0, also left when the window is closed before an answer, lets
    // the start-up go on, as does a code such as 3.
    if (code != 2)
        return 0;

    // An outdated version without the available one: nothing to offer.
    if (FActVersion.trimmed().isEmpty()) {
        MessageBox(QStringLiteral("не получен номер доступной версии"), FModuleName, TMsgKind::Error,
                   TMsgButtons::Ok);
        return 2;
    }
    // Declining the update also returns 2, so an outdated program does not go on.
    if (MessageBox(QStringLiteral("Версия программы устарела. Обновить программу?"), FModuleName, TMsgKind::Question,
                   TMsgButtons::YesNo) != TMsgResult::Yes)
        return 2;

    QString address, errorText;
    qint32 errorCode = 0;
    // Outside the try block above, so a failure of this request reaches the caller as an exception
    // and DMUpdate stays alive.
    GetUpdateDownloadLink(*service, FSoftwareID, address, errorText, errorCode);
    FDownloadURL = address.trimmed();
    if (errorCode != 0)
        throw EUpdateError(errorText);
    if (!IsDownloadAddress(FDownloadURL))
        throw EUpdateError(QStringLiteral("Получен неверный адрес загрузки"));

    // A copy goes in because the same field receives the host. From here FProxyServer no longer
    // holds the port, which is in FProxyPort.
    SplitProxyServer(QString(FProxyServer), FProxyServer, FProxyPort);
    FProxyServer = OrEmptyArgument(FProxyServer);
    FProxyUser = OrEmptyArgument(FProxyUser);

    return StartUpdater();
}

// Hands everything to the updater by position, so the order and number of the arguments must stay
// as they are. Empty values travel as a single blank to keep their place, and the seventh is blank
// in each call.
int TUpdateComp::StartUpdater()
{
    // The folder is named after the internal name here but after the executable's file name in
    // PrepareFiles, so the two names must agree for the updater to be found.
    const QString updater = GetUserAppDir() + QStringLiteral("/QUVO/") + FModuleName + QLatin1Char('/') + kUpdaterFileName;
    if (!QFileInfo(updater).isFile()) {
        MessageBox(QStringLiteral("Невозможно найти файл: ") + updater, FModuleName, TMsgKind::Error, TMsgButtons::Ok);
        return 2;
    }

    // Ten arguments as a list, never through a shell; the password goes in the environment.
    const QStringList arguments = {OrEmptyArgument(FModuleName),
                                   OrEmptyArgument(FCurVersion),
                                   OrEmptyArgument(FActVersion),
                                   OrEmptyArgument(FProxyServer),
                                   QString::number(FProxyPort),
                                   OrEmptyArgument(FProxyUser),
                                   kEmptyArgument,
                                   OrEmptyArgument(FInitialDir),
                                   OrEmptyArgument(FDownloadURL),
                                   FLanguage == TLanguage::ru ? QStringLiteral("ru") : QStringLiteral("en")};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first so that a value inherited from this program's own environment is not passed on
    // when no password is set.
    environment.remove(QLatin1String(NuvoliftProxyPasswordVariable));
    if (!FProxyPass.isEmpty())
        environment.insert(QLatin1String(NuvoliftProxyPasswordVariable), FProxyPass);

    QProcess process;
    process.setProgram(updater);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    // Detached, so the updater keeps running after this program ends. Success means only that it
    // was started, not that the update worked.
    if (!process.startDetached()) {
        MessageBox(QStringLiteral("Невозможно запустить файл: ") + updater, FModuleName, TMsgKind::Error,
                   TMsgButtons::Ok);
        return 2;
    }
    return 1;
}
