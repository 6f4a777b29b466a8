#pragma once

#include "platform/ProxySettings.h"
#include "terminal/startup/UStartupSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class TFMain;
class TFSessions;
class TNamedLock;

// What the start-up chain hands to the path loader and gets back from it.
struct TPathLoaderStepInput {
    QString SoftwareID;
    QString Caption;
    QString MenuID;
    TPathLoaderURLSource PathLoaderURLType = TPathLoaderURLSource::Default;
    QStringList PathLoaderURL;  // the custom list only
    bool AllowSetProxy = true;
    TProxySettings Proxy;
};
struct TPathLoaderStepResult {
    TProxySettings Proxy;  // as the user left it
    QStringList Paths;     // trading, update, login, notices
    QString BasePath;
    QString MenuCaption;
};

struct TServiceStepInput {
    QString SoftwareID;
    QString URL;
    TProxySettings Proxy;
};

struct TLoginStepInput : TServiceStepInput {
    QString Caption;
};
struct TLoginStepResult {
    QString SessionKey;
    int TraderID = 0;
    int FirmID = 0;
    int Role = 0;
};

// The four components the chain drives. The real ones show their own windows and deal with the
// user; tests stand doubles in for them.
class IStartupComponents {
public:
    virtual ~IStartupComponents() = default;
    // Nothing when the user gave up or nothing was chosen.
    virtual std::optional<TPathLoaderStepResult> RunPathLoader(const TPathLoaderStepInput& input) = 0;
    // 0 lets start-up go on. May throw when the download address cannot be had.
    virtual int RunUpdateCheck(const TServiceStepInput& input, const QString& executablePath) = 0;
    virtual std::optional<TLoginStepResult> RunLogin(const TLoginStepInput& input) = 0;
    virtual void RunNoticeBoard(const TServiceStepInput& input) = 0;
};

// The path loader, update check, login and notice board of the client library.
std::unique_ptr<IStartupComponents> CreateStartupComponents();

// Registers the terminal's tab units with the main window's factories.
void InstallTerminalParts();

// Where the chain finds the executable and its settings.
struct TStartupPaths {
    QString ExecutablePath;  // full path of the running program
    QString ExeIniFileName;  // <exe>.ini
    static TStartupPaths OfRunningProgram();
};

extern const char* const TerminalMutexName;   // "{208C575A-16D7-43DD-83C1-36C58B6E2346}"

// The start-up data module: its creation runs the whole start-up chain.
class TClientDataModule : public QObject {
    Q_OBJECT
public:
    TClientDataModule(std::unique_ptr<IStartupComponents> components, TStartupPaths paths,
                      QObject* owner = nullptr);
    ~TClientDataModule() override;

    // The chain. True when the main window is up and the program runs; false when the program
    // must end (every message has been shown by then).
    bool DataModuleCreate();

    TFMain* MainWindow() const;
    const TPathLoaderStepResult& PathLoaderResult() const { return FPathLoader; }
    const TLoginStepResult& LoginResult() const { return FLogin; }

    // The session choice window is shown modally by this; tests answer it.
    std::function<int(TFSessions&)> ShowSessionChoice;

private:
    bool RunChain();
    bool RunPathLoaderStep();
    bool RunMainWindowSteps();

    std::unique_ptr<IStartupComponents> FComponents;
    TStartupPaths FPaths;
    std::unique_ptr<TNamedLock> FLock;
    TPathLoaderStepResult FPathLoader;
    TLoginStepResult FLogin;
    QPointer<TFMain> FMain;
};
