#pragma once

#include "clientlib/soap/ServiceWorker.h"
#include "clientlib/update/NuvoliftThread.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <exception>

class QLabel;

// The borderless waiting window of the version check. Showing it starts the worker; the answer
// closes it with success, a failure closes it as cancelled with error code 1. Closed by the user
// before an answer, it abandons the worker and leaves the code at 0. Esc does not close it.
// Usable without exec(): show() it and wait for it to hide.
class TFormSplashNuvolift : public QDialog {
    Q_OBJECT
public:
    explicit TFormSplashNuvolift(QWidget* parent = nullptr);
    ~TFormSplashNuvolift() override;

    QLabel* lbBackgroundMessage;

    void SetInputs(const QString& softwareID, const QString& version, const QString& url, const QString& proxy,
                   const QString& proxyUserName, const QString& proxyPassword);
    const QByteArray& ErrMsg() const { return FErrMsg; }  // system code page
    qint32 ErrCode() const { return FErrCode; }
    bool IsInProcess() const { return InProcess; }
    // A failure while starting the check (none: empty); the window has closed itself then.
    std::exception_ptr StartFailure() const { return FStartFailure; }

    // Handlers.
    void FormShow();
    TUpdateThreadData GetThreadData() const;
    void ReceiveThreadData(const QByteArray& text, qint32 code);
    void ReceiveThreadError(const QString& message);

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString FSoftwareID;
    QString FVersion;
    QString FURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    QByteArray FErrMsg;
    qint32 FErrCode = 0;
    bool InProcess = false;
    TServiceWorkerHandle FUpdateThread;
    bool FShown = false;
    std::exception_ptr FStartFailure;
};

// Runs the version check under the waiting window, shown modally, and answers the window's error
// text (strErrMsg of the service, or the failure's message) and error code. A failure to start the
// check throws.
void ShowUpdateSplash(const QString& softwareID, const QString& version, const QString& url, const QString& proxy,
                      const QString& proxyUserName, const QString& proxyPassword, QString& errorText,
                      qint32& errorCode);
