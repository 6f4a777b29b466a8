#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>

// The updater's download worker: one HTTP or HTTPS GET of the installer into the target file, then its
// detached signature (the address with ".p7s") into memory. Progress and the failure reach the
// window as queued signals, in order, followed by the end notification.

// Kinds of the progress notification.
enum TDownloadProgressKind : int {
    dpBegin = 0,   // value: the expected size in bytes, 0 when the server announces none
    dpWork = 1,    // value: the bytes received so far
    dpFailed = 2,  // value: 0; the download failed
};

// Time-outs of the transfer. The read time-out is the longest stretch without any byte arriving.
struct TDownloadTimeouts {
    int ConnectMs = 10000;
    int ReadMs = 15000;
};

class TThreadDownload : public QThread {
    Q_OBJECT
public:
    enum class TOutcome {
        Completed,  // the installer arrived; the signature is what the server had (may be empty)
        Failed,     // the GET failed; dpFailed was sent before the end notification
        Aborted,    // stopped on request; nothing was sent
        NoTarget,   // the target folder or file could not be created; nothing was sent
    };
    Q_ENUM(TOutcome)

    // Owned by the application object, so that a worker still running when the program ends is
    // stopped and waited for.
    TThreadDownload();
    ~TThreadDownload() override;

    void SetFileName(const QString& value) { FFileName = value; }
    void SetURL(const QString& value) { FURL = value; }
    // Empty host: a direct connection, whatever the environment says. Port 0: an HTTP proxy's 80.
    void SetProxyServer(const QString& value) { FProxyServer = value; }
    void SetProxyPort(qint32 value) { FProxyPort = value; }
    // Basic proxy authentication when the user is not empty.
    void SetProxyUser(const QString& value) { FProxyUser = value; }
    void SetProxyPass(const QString& value) { FProxyPass = value; }
    void SetTimeouts(const TDownloadTimeouts& value) { FTimeouts = value; }
    // The certificate authorities an https address is checked against (PEM); empty: the system's.
    void SetCaFile(const QString& value) { FCaFile = value; }

    // Frees the worker once it has ended and its end notification is on its way.
    void SetFreeOnTerminate(bool on);

    // Asks the transfer to stop at its next progress step (within about a second). The partly
    // written file stays. Any thread.
    void RequestStop() { FStopRequested = true; }
    bool StopRequested() const { return FStopRequested; }

    // Stops every worker still running and waits for each. User-interface thread, before the
    // program ends.
    static void StopAndWaitAll();

signals:
    // Emitted on the worker thread; connect with a queued (or automatic) connection.
    void DownloadProgress(int kind, qint32 value);
    // Why the download failed (an HTTP status or the transport's words, for the log): emitted
    // just before the dpFailed notification.
    void DownloadError(const QString& reason);
    // The last signal of a worker: its file is closed by then.
    void DownloadEnded(TThreadDownload::TOutcome outcome, const QByteArray& signature);

protected:
    void run() override;

private:
    TOutcome Execute(QByteArray& signature);

    QString FFileName;
    QString FURL;
    QString FProxyServer;
    qint32 FProxyPort = 0;
    QString FProxyUser;
    QString FProxyPass;
    TDownloadTimeouts FTimeouts;
    QString FCaFile;
    std::atomic_bool FStopRequested{false};
};

// The detached signature of an installer is published beside it under this suffix.
inline constexpr char InstallerSignatureSuffix[] = ".p7s";
