#pragma once

#include "platform/Exceptions.h"
#include "platform/ProxySettings.h"

#include <QObject>
#include <QString>

// The update check before the login: asks the update service whether the terminal's version is
// current, offers the update when it is not and, when the user accepts, starts the per-user copy
// of the updater and tells the start-up chain to end.

enum class TLanguage { en, ru };

// A refused or unusable download address: the text says why.
class EUpdateError : public Exception {
public:
    using Exception::Exception;
};

// Environment variable that carries the proxy password to the updater; the command line does
// not, since every local user can read it.
inline constexpr char NuvoliftProxyPasswordVariable[] = "NUVOLIFT_PROXY_PASSWORD";

// The proxy is split for the updater's command line by SplitProxyServer (platform/ProxySettings.h).

class TUpdateComp : public QObject {
    Q_OBJECT
public:
    // Empty texts, port 0, English; creates DMUpdate unless one exists.
    explicit TUpdateComp(QObject* owner = nullptr);

    const QString& SoftwareID() const { return FSoftwareID; }
    void SetSoftwareID(const QString& value) { FSoftwareID = value; }
    // Host and port joined by ":"; empty: the system's proxy settings.
    const QString& ProxyServer() const { return FProxyServer; }
    void SetProxyServer(const QString& value) { FProxyServer = value; }
    const QString& ProxyUser() const { return FProxyUser; }
    void SetProxyUser(const QString& value) { FProxyUser = value; }
    const QString& ProxyPass() const { return FProxyPass; }
    void SetProxyPass(const QString& value) { FProxyPass = value; }
    // The update service's base address.
    const QString& ServerPath() const { return FServerPath; }
    void SetServerPath(const QString& value) { FServerPath = value; }
    TLanguage Language() const { return FLanguage; }
    void SetLanguage(TLanguage value) { FLanguage = value; }

    // The executable whose folder is the installation folder; empty (the default): the running one.
    const QString& ExecutablePath() const { return FExecutablePath; }
    void SetExecutablePath(const QString& value) { FExecutablePath = value; }

    // 0 go on with the start-up; 1 the updater was started; 2 stop. The caller ends the program
    // on 1 and 2. Every other outcome has been shown to the user, except this one: after the user
    // accepted the update, a refused, failed or unusable download-address request throws
    // (EUpdateError with the service's text or "Получен неверный адрес загрузки", or the request's
    // own failure), for the start-up chain's guard to show.
    int Execute();

    // Copies "_Nuvolift" from the executable's folder to the per-user folder
    // "<application data>/QUVO/<file name less extension>/Nuvolift", executable, replacing an
    // earlier copy; nothing for a local installation. Failures are ignored. Always 0.
    int PrepareFiles(const QString& executablePath);

    // The executable's path with ".ini" for a local installation, else
    // "<application data>/QUVO/<name>/<name>.ini" with the file name less its extension.
    QString GetIniPath(const QString& executablePath) const;
    QString GetUserAppDir() const;
    QString GetUserDocDir() const;
    // The local-installation marker: the executable's path with ".loc" exists.
    bool IsQUVOTrader(const QString& executablePath) const;

    // What Execute read and was answered (for the caller and for tests).
    const QString& ModuleName() const { return FModuleName; }
    const QString& CurVersion() const { return FCurVersion; }
    const QString& ActVersion() const { return FActVersion; }
    const QString& InitialDir() const { return FInitialDir; }
    const QString& DownloadURL() const { return FDownloadURL; }
    qint32 ProxyPort() const { return FProxyPort; }

private:
    void ReadVersionInfo();
    int StartUpdater();

    TLanguage FLanguage = TLanguage::en;
    QString FSoftwareID;
    QString FModuleName;
    QString FCurVersion;
    QString FActVersion;
    QString FProxyServer;
    qint32 FProxyPort = 0;
    QString FProxyUser;
    QString FProxyPass;
    QString FInitialDir;
    QString FServerPath;
    QString FDownloadURL;
    QString FExecutablePath;
};
