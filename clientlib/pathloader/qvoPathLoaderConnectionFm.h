#pragma once

#include "clientlib/pathloader/qvoPathLoaderConnectionState.h"
#include "clientlib/pathloader/qvoPathLoaderThread.h"
#include "clientlib/soap/ServiceWorker.h"
#include "platform/ProxySettings.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QWidget;
class TRichEditURL;
class TStatusPicture;

// The proxies the computer already has, offered by the proxy import menu.
struct TPathLoaderProxySources {
    int BrowserKind = 5;  // the default browser's kind, as the menu's tags
    QString SystemProxy;
    QString DefaultProxy;  // the default browser's own proxy, else the system proxy
};
using TPathLoaderProxySourcesFn = std::function<TPathLoaderProxySources()>;
// Tests give fixed sources; an empty function restores the computer's.
void SetPathLoaderProxySources(TPathLoaderProxySourcesFn sources);
TPathLoaderProxySources PathLoaderProxySources();

// What the connection window is given and what it gives back.
struct TPathLoaderConnectionArgs {
    QString Caption;
    QString PathLoaderURL;  // the addresses, one per line
    int Delay = 3;          // seconds before the first request
    bool AllowSetProxy = true;
    QString SoftwareID, MenuID;
    TProxySettings Proxy;  // in; rewritten only on success
    // Opens the window in its error state with this failure instead of connecting at once.
    std::optional<TServiceFailure> StartWithError;

    // Out.
    QString ErrorText;  // set when the window was closed in its error state
    QString Menu, Paths;
};

// The window shown while the path-loader service is asked: the connecting state with its
// animated picture and abort button; the aborted and error states with a try-again button, the
// advice (error state) and the proxy panel (when the user may set the proxy).
class TfmPathLoaderConnection : public QDialog {
    Q_OBJECT
public:
    explicit TfmPathLoaderConnection(QWidget* parent = nullptr);
    ~TfmPathLoaderConnection() override;

    // The caption, the lists and the proxy edits; then the first state and the delay timer.
    void Init(const TPathLoaderConnectionArgs& args);
    // After the window closed: on success the service's answer and the proxy as edited. Abandons a
    // worker still running. Answers whether the window closed with success.
    bool TakeResult(TPathLoaderConnectionArgs& args);

    const TPathLoaderConnectionState& State() const { return FState; }
    bool InProcess() const { return FInProcess; }
    int TimerInterval() const;
    void SetStatusMessage(const QString& text);

    // Handlers.
    void btnAbortClick();
    void btnTryAgainClick();
    void tmrDelayTimer();
    void btnImportProxyClick();
    void miBrowserClick(QAction* item);
    void redtTipsURLClick(const QString& link);

    // The worker's three callbacks.
    TPathLoaderThreadData GetThreadData() const;
    void ReceiveThreadData(const QString& menuList, const QString& pathList);
    void ReceiveThreadError(const QString& message, int code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetShowMode(int mode);
    void StartWorker();
    QRect ProxyHintArea() const;

    TPathLoaderConnectionState FState;
    bool FInProcess = false;
    QString FDefaultProxy;
    TServiceWorkerHandle FWorker;

    QWidget* pnlInfo;
    QWidget* pnlStatus;
    QWidget* pnlTips;
    QWidget* pnlAction;
    QWidget* pnlProxy;
    QLabel* lblStatus;
    TStatusPicture* imgConnection;
    TStatusPicture* imgAbort;
    TStatusPicture* imgError;
    QPushButton* btnAbort;
    QPushButton* btnTryAgain;
    QGroupBox* gbProxy;
    QLabel* lblProxyServer;
    QLineEdit* edtProxyServer;
    QLabel* lblProxyUser;
    QLineEdit* edtProxyUser;
    QLabel* lblProxyPassword;
    QLineEdit* edtProxyPassword;
    QPushButton* btnImportProxy;
    QTimer* tmrDelay;
    QMenu* pmnuProxy;
    TRichEditURL* redtTips;
};

// Runs the connection window modally. True: Menu and Paths hold the service's answer and Proxy the
// settings as the user left them (a server equal to the system proxy as empty). False: the window
// was closed; ErrorText holds the error when it was showing one, and Proxy is as given.
bool ShowPathLoaderConnection(TPathLoaderConnectionArgs& args);
