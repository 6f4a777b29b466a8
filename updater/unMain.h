#pragma once

#include "updater/unThreadDownload.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QFile;
class QKeyEvent;
class QTemporaryDir;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

// The updater's command line: exactly this many arguments, else the program ends at once.
inline constexpr int UpdaterArgumentCount = 10;

// The proxy password travels in the environment, not on the command line, which every local
// user can read. The updater's children do not inherit it.
inline constexpr char ProxyPasswordVariable[] = "NUVOLIFT_PROXY_PASSWORD";

// Reads the proxy password and removes it from the environment, so that nothing started later
// (Qt's own helpers included) inherits it. First thing in main.
QString TakeProxyPassword();

// What the ten arguments carry.
struct TUpdaterParameters {
    QString ModuleName;
    QString CurVersion;
    QString ActVersion;
    QString ProxyServer;  // empty: a direct connection
    qint32 ProxyPort = 0;
    QString ProxyUser;
    QString ProxyPass;
    QString InitialDir;   // ends with "/"
    QString DownloadURL;
    QString Language;
};

// Reads the ten arguments (program name not included): one pair of surrounding double quotes is
// dropped; arguments 4, 6 and 7 made of one blank are empty, argument 5 made of one blank is 0,
// else a decimal integer (EConvertError otherwise). Argument 7 is a placeholder: the password is
// the one given here, from the environment. Throws EConvertError for a count other than ten.
TUpdaterParameters ReadUpdaterParameters(const QStringList& arguments, const QString& proxyPassword);

// One line of the update log, without its line end: the date and time as the Russian system
// writes them by default (short date, a blank, long time), three blanks, the text:
// "05.03.2024 9:07:05   Update installation started".
QString UpdateLogLine(const QDateTime& when, const QString& text);

// The updater's window: shows the current and the available version and, on the update button,
// downloads the installer, checks its signature, runs it silently into the installation folder
// and starts the terminal again.
class TfmMain : public QWidget {
    Q_OBJECT
public:
    // FormCreate: reads the arguments and the password (TakeProxyPassword), picks the language
    // and sets the captions. Throws EConvertError for a port that is not a number.
    explicit TfmMain(const QStringList& arguments, const QString& proxyPassword = QString(),
                     QWidget* parent = nullptr);
    ~TfmMain() override;

    // What the arguments gave (the password included: for tests, never shown).
    TUpdaterParameters Parameters() const;
    QString StatusText() const;
    // The installer's download target: a private folder (mode 0700) made for this download
    // in the user's application-data folder, "/", the module name, "-setup"; empty while there
    // is none.
    // The folder goes once the installer has ended, the download failed or was aborted.
    QString InstallerPath() const;
    // The download time-outs of the next update (tests shorten them).
    void SetDownloadTimeouts(const TDownloadTimeouts& value) { FTimeouts = value; }

    // Handlers, public for tests; each runs under the guard when called through the controls.
    void btUpdateClick();
    void btExitClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    void ReadParameters(const QStringList& arguments, const QString& proxyPassword);
    // workerEnded: its worker writes nothing more, so the folder can go at once.
    void DropDownloadFolder(bool workerEnded = true);
    void SelectLanguage();
    void ApplyCaptions();
    bool OpenLogAndCheckRights(int& reason);
    void RemoveLeftovers();

    void WMDownloadProgress(quint64 generation, int kind, qint32 value);
    void DownloadTerminated(quint64 generation, TThreadDownload::TOutcome outcome, const QByteArray& signature);
    void StopWaiting();
    bool RunInstaller(QString& failure);
    void StartTerminal();

    void WriteLog(const QString& text);
    void CloseLog();
    void SetStatus(const QString& text);

    QFrame* pnApp = nullptr;
    QLabel* lblCurVersion = nullptr;
    QLabel* lblCurVersionValue = nullptr;
    QLabel* lblActVersion = nullptr;
    QLabel* lblActVersionValue = nullptr;
    QLabel* imLogo = nullptr;
    QProgressBar* prbDownload = nullptr;
    QStatusBar* stbState = nullptr;
    QLabel* FStatePanel = nullptr;
    QFrame* Panel1 = nullptr;
    QPushButton* btUpdate = nullptr;
    QPushButton* btExit = nullptr;

    QPointer<TThreadDownload> FDownloadThread;
    QString FModuleName;
    QString FCurVersion;
    QString FActVersion;
    QString FProxyServer;
    qint32 FProxyPort = 0;
    QString FProxyUser;
    QString FProxyPass;
    QString FInitialDir;
    QString FDownloadURL;
    QString FLanguage;
    std::unique_ptr<QFile> FLog;
    bool FDownloaded = false;
    std::shared_ptr<QTemporaryDir> FDownloadDir;
    QString FDownloadError;  // the worker's reason of its last failure

    // Which worker the window waits for: notifications of any other are dropped.
    quint64 FGeneration = 0;
    quint64 FWaitingFor = 0;
    bool FInstalling = false;
    bool FShown = false;
    TDownloadTimeouts FTimeouts;
};
