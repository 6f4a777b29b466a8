/*
 * Runs the terminal's start-up as one chain that ends either with the main window open or with
 * start-up given up. DataModuleCreate guards RunChain, which goes from the path loader through the
 * update check and login to the main window and the choice of a trading session. Steps leave what
 * later ones need, such as the service paths, the proxy and the login result, in members or
 * program-wide variables, so their order matters. The four client library components are driven
 * through an interface, so others can take their place.
 */
#include "terminal/startup/UClientDataModule.h"

#include "clientlib/login/qvoClientLogin.h"
#include "clientlib/signing/AvCryptMail.h"
#include "clientlib/messageboard/qvoMessageBoard.h"
#include "clientlib/pathloader/qvoPathLoader.h"
#include "clientlib/update/Nuvolift.h"
#include "platform/Clock.h"
#include "platform/ErrorGuard.h"
#include "platform/IniFile.h"
#include "platform/MessageBoxes.h"
#include "platform/NamedLock.h"
#include "platform/SpecialFolders.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/deals/UDealsTab.h"
#include "terminal/demands/UDemandsTab.h"
#include "terminal/participants/UDepositsTab.h"
#include "terminal/chat/UMessageFrame.h"
#include "terminal/broker/USessionControl.h"
#include "terminal/participants/UTradersTab.h"
#include "terminal/main/UMain.h"
#include "terminal/service/UModule.h"
#include "terminal/common/USessions.h"

#include <QApplication>
#include <QFileInfo>

// A const pointer at namespace scope is private to its unit by default; the extern declaration in
// the header is what lets other units link to it.
const char* const TerminalMutexName = "{208C575A-16D7-43DD-83C1-36C58B6E2346}";

namespace {

// The client library's components, as the start-up data module holds them.
class TClientLibraryComponents : public IStartupComponents {
public:
    // The inputs are set before Execute, and the proxy is read back after it because the user may
    // have changed it there. When Execute gives false, no result is read.
    std::optional<TPathLoaderStepResult> RunPathLoader(const TPathLoaderStepInput& in) override
    {
        plLodar.SetSoftwareID(in.SoftwareID);
        plLodar.SetCaption(in.Caption);
        plLodar.SetMenuID(in.MenuID);
        plLodar.SetConnectionDelay(3);
        plLodar.SetLanguage(plRussian);
        // The address list is handed over only for the custom source; for the other two,
        // in.PathLoaderURL has no effect.
        switch (in.PathLoaderURLType) {
        case TPathLoaderURLSource::Local:
            plLodar.SetPathLoaderURLType(plLocal);
            break;
        case TPathLoaderURLSource::Custom:
            plLodar.SetPathLoaderURLType(plCustom);
            plLodar.SetPathLoaderURL(in.PathLoaderURL);
            break;
        default:
            plLodar.SetPathLoaderURLType(plDefault);
            break;
        }
        plLodar.SetAllowSetProxy(in.AllowSetProxy);
        plLodar.SetProxy(in.Proxy.Server);
        plLodar.SetProxyUserName(in.Proxy.UserName);
        plLodar.SetProxyPassword(in.Proxy.Password);
        if (!plLodar.Execute())
            return std::nullopt;
        TPathLoaderStepResult r;
        r.Proxy = {plLodar.Proxy(), plLodar.ProxyUserName(), plLodar.ProxyPassword()};
        r.Paths = plLodar.Paths();
        r.BasePath = plLodar.BasePath();
        r.MenuCaption = plLodar.MenuCaption();
        return r;
    }

    // The number from Execute is passed on unchanged, and RunChain goes on only when it is 0.
    int RunUpdateCheck(const TServiceStepInput& in, const QString& executablePath) override
    {
        updLodar.SetSoftwareID(in.SoftwareID);
        updLodar.SetLanguage(TLanguage::ru);
        updLodar.SetServerPath(in.URL);
        updLodar.SetProxyServer(in.Proxy.Server);
        updLodar.SetProxyUser(in.Proxy.UserName);
        updLodar.SetProxyPass(in.Proxy.Password);
        updLodar.SetExecutablePath(executablePath);
        updLodar.PrepareFiles(executablePath);
        return updLodar.Execute();
    }

    // The session key, trader, firm and role are read only after Execute succeeds; otherwise the
    // empty result makes RunChain stop.
    std::optional<TLoginStepResult> RunLogin(const TLoginStepInput& in) override
    {
        clLodar.Caption = in.Caption;
        clLodar.SoftwareID = in.SoftwareID;
        clLodar.LoginURL = in.URL;
        clLodar.Proxy = in.Proxy.Server;
        clLodar.ProxyUserName = in.Proxy.UserName;
        clLodar.ProxyPassword = in.Proxy.Password;
        if (!clLodar.Execute())
            return std::nullopt;
        return TLoginStepResult{clLodar.SessionKey(), clLodar.TraderID(), clLodar.FirmID(), clLodar.Role()};
    }

    void RunNoticeBoard(const TServiceStepInput& in) override
    {
        mbLodar.SetCaption(QStringLiteral("Доска объявлений"));
        mbLodar.SetSoftwareID(in.SoftwareID);
        mbLodar.SetURL(in.URL);
        mbLodar.SetProxy(in.Proxy.Server);
        mbLodar.SetProxyUserName(in.Proxy.UserName);
        mbLodar.SetProxyPassword(in.Proxy.Password);
        mbLodar.Execute();
    }

private:
    TPathLoader plLodar;
    TUpdateComp updLodar;
    TClientLogin clLodar;
    TMessageBoard mbLodar;
};

// A list shorter than expected gives an empty address instead of a read past its end: with three
// paths, index 3 for the notice board yields empty text. The index must not be negative.
QString PathAt(const QStringList& paths, int index)
{
    return index < paths.size() ? paths[index] : QString();
}

} // namespace

// The entries are written through a reference into the shared table. The start-up chain does not
// call this, so it has to be called separately before a tab is made from these entries.
void InstallTerminalParts()
{
    TMainTabFactories& parts = MainTabFactories();
    parts.Demands = MakeDemandsTab;
    parts.Deals = MakeDealsTab;
    parts.Traders = MakeTradersTab;
    parts.Deposits = MakeDepositsTab;
    parts.SessionControl = MakeSessionControl;
    parts.Messages = MakeMessageFrame;
}

std::unique_ptr<IStartupComponents> CreateStartupComponents()
{
    return std::make_unique<TClientLibraryComponents>();
}

// The settings file name is derived from the same path that is stored, so the two belong together.
TStartupPaths TStartupPaths::OfRunningProgram()
{
    TStartupPaths p;
    p.ExecutablePath = GetExecutablePath();
    p.ExeIniFileName = ExecutableIniFileName(p.ExecutablePath);
    return p;
}

TClientDataModule::TClientDataModule(std::unique_ptr<IStartupComponents> components, TStartupPaths paths,
                                     QObject* owner)
    : QObject(owner), FComponents(std::move(components)), FPaths(std::move(paths))
{
    // The default runs the window modally and returns its dialog code. A replacement must be set
    // before DataModuleCreate and return QDialog::Accepted for the chain to go on.
    ShowSessionChoice = [](TFSessions& window) { return window.exec(); };
}

TClientDataModule::~TClientDataModule()
{
    // The main window is created without a parent, so it is deleted here. The guarded pointer is
    // null if the window is already gone, and deleting null does nothing. Members are destroyed
    // after this body, so the named lock outlives the window.
    delete FMain.data();
}

bool TClientDataModule::DataModuleCreate()
{
    // A failure that no step deals with itself ends start-up in the default error box.
    bool running = false;
    if (!Guard([&] { running = RunChain(); }))
        running = false;
    // The window exists only if the chain got as far as step 7. It is hidden at once because
    // deleteLater waits for the event loop; if that never comes, the destructor deletes it.
    if (!running && FMain) {
        FMain->hide();
        FMain->deleteLater();
    }
    return running;
}

bool TClientDataModule::RunChain()
{
    // 1. Held for the run and never examined: a second terminal starts like the first.
    FLock = std::make_unique<TNamedLock>(QString::fromLatin1(TerminalMutexName));

    // 2.
    InternalName = GetInternalName();
    // These names are filled before the path loader step, which builds its caption from
    // InternalName and VersionText and the user's settings path from ExeFileName.
    VersionText = GetFileVersionText();
    ExeFileName = QFileInfo(FPaths.ExecutablePath).fileName();
    SetApplicationTitle(InternalName);

    // 3.
    if (!RunPathLoaderStep())
        return false;
    // Has to follow the path loader, which supplies the base path and the proxy as the user left
    // it.
    SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(FPathLoader.BasePath, FPathLoader.Proxy));

    // 4.
    TServiceStepInput update{QString::fromLatin1(TerminalSoftwareID), PathAt(FPathLoader.Paths, 1), FPathLoader.Proxy};
    if (FComponents->RunUpdateCheck(update, FPaths.ExecutablePath) != 0)
        return false;

    // 5.
    TLoginStepInput login;
    login.SoftwareID = QString::fromLatin1(TerminalSoftwareID);
    login.URL = PathAt(FPathLoader.Paths, 2);
    login.Proxy = FPathLoader.Proxy;
    login.Caption = QStringLiteral("%1 %2 - %3").arg(InternalName, VersionText, FPathLoader.MenuCaption);
    const std::optional<TLoginStepResult> logged = FComponents->RunLogin(login);
    if (!logged)
        return false;
    FLogin = *logged;
    // The login result is also copied to the program-wide variables before the main window is
    // created. The time is taken after the login returns, so waiting in the login window is not
    // counted.
    FirmID = FLogin.FirmID;
    SessionKey = FLogin.SessionKey;
    Role = FLogin.Role;
    LoginTime = Now();

    // 6. The notice board never stops start-up.
    if (Role == 5 || Role == 6) {
        TServiceStepInput notices{QString::fromLatin1(TerminalSoftwareID), PathAt(FPathLoader.Paths, 3),
                                  FPathLoader.Proxy};
        // The result of Guard is ignored on purpose: an exception from the notice board ends only
        // this step.
        Guard([&] { FComponents->RunNoticeBoard(notices); });
    }

    return RunMainWindowSteps();
}

bool TClientDataModule::RunPathLoaderStep()
{
    TPathLoaderStepInput in;
    in.SoftwareID = QString::fromLatin1(TerminalSoftwareID);
    in.Caption = QStringLiteral("%1 %2").arg(InternalName, VersionText);

    TProtectedValueBox box;
    const TExeIniSettings exeIni = ReadExeIniSettings(FPaths.ExeIniFileName, box);
    in.MenuID = exeIni.MenuID;
    in.PathLoaderURLType = exeIni.PathLoaderURLType;
    in.PathLoaderURL = exeIni.PathLoaderURL;
    in.AllowSetProxy = exeIni.AllowSetProxy;
    // The loader itself refuses a path that is not absolute or does not exist.
    SetAvestLibraryPath(exeIni.AvestLibrary);
    const QString userIni = UserSettingsFileName(ExeFileName);
    // When the user may set the proxy, it comes from the user's own settings file; otherwise it
    // comes from the file beside the program and nothing is saved later. The reader is local to
    // this block, so it is gone before the same file is written.
    if (exeIni.AllowSetProxy) {
        ForceUserSettingsFolder(ExeFileName);
        const TIniFile ini(userIni);
        try {
            in.Proxy = ReadProxySettings(ini, box);
        } catch (const EProtectedValueError& e) {
            // A password that can no longer be read is typed again in the connection window;
            // the next write replaces it.
            MessageBox(e.Message(), InternalName, TMsgKind::Error, TMsgButtons::Ok);
            // This second read is outside the try block, so an exception from it would leave the
            // step and end start-up through the guard in DataModuleCreate.
            in.Proxy = ReadProxySettings(ini, box, false);
        }
    } else {
        in.Proxy = exeIni.Proxy;
    }

    const std::optional<TPathLoaderStepResult> result = FComponents->RunPathLoader(in);
    // Returning before the save means that giving up leaves the stored proxy settings as they
    // were.
    if (!result)
        return false;
    FPathLoader = *result;

    if (exeIni.AllowSetProxy) {
        // A failed save costs only a message: the chain goes on with the proxy held in
        // FPathLoader.
        try {
            WriteUserProxySettings(userIni, FPathLoader.Proxy, box);
        } catch (const std::exception&) {
            MessageBox(QStringLiteral("При сохранении пользовательских настроек подключения возникла ошибка.\r\n\r\n%1")
                           .arg(ExceptionMessage(std::current_exception())),
                       InternalName, TMsgKind::Error, TMsgButtons::Ok);
        }
    }
    return true;
}

bool TClientDataModule::RunMainWindowSteps()
{
    // 7.
    FMain = new TFMain();
    FMain->SetTraderID(FLogin.TraderID);

    // 8, 9.
    {
        // The block ends the session window's life before the main window starts loading; being
        // destroyed first, it also leaves its parent's list of children.
        TFSessions sessions(FMain);
        // A count of 0 ends start-up with a message, and a negative one ends it without a message
        // from here. With 1 no choice is shown; with 2 or more the user must accept one.
        const int count = sessions.Init();
        if (count == 0) {
            ShowMessage(QStringLiteral("Не найдены торговые сессии. Программа будет завершена!"));
            return false;
        }
        if (count < 0)
            return false;
        if (count > 1 && ShowSessionChoice(sessions) != QDialog::Accepted) {
            ShowMessage(QStringLiteral("Торговая сессия не выбрана. Программа будет завершена!"));
            return false;
        }
    }

    // 10. It has shown its message when it fails.
    if (!FMain->SetSessionForTrader())
        return false;

    // 11. Each loader reports its own failure in the status line.
    FMain->LoadReferenceLists();

    // 12 to 14.
    FMain->StartSessionPoll();
    // Each later arg fills the lowest-numbered place still open: the first call takes %1 and %2,
    // then the session number goes to %3 and its name to %4. Both titles are built after the
    // session steps because they show the current session.
    SetApplicationTitle(QStringLiteral("%1 - %2 - Сессия №%3 - %4")
                            .arg(InternalName, FPathLoader.MenuCaption)
                            .arg(CurrentSessionId)
                            .arg(CurrentSessionName));
    FMain->setWindowTitle(QStringLiteral("%1 %2 - %3 - Сессия №%4 - %5")
                              .arg(InternalName, VersionText, FPathLoader.MenuCaption)
                              .arg(CurrentSessionId)
                              .arg(CurrentSessionName));
    FMain->ShowAtEndOfStartup();
    return true;
}

// Null before step 7 and again once the window has been destroyed, so callers must test it.
TFMain* TClientDataModule::MainWindow() const
{
    return FMain.data();
}
