#pragma once

#include "clientlib/messageboard/qvoMessageBoardThread.h"

#include <QDialog>
#include <QString>

class QLabel;

// The waiting window: borderless, one line of text, while its worker fetches the notices. It
// closes accepted with the answer in FResponse, or rejected after a failure was shown.
class TfmBackground : public QDialog {
    Q_OBJECT
public:
    explicit TfmBackground(QWidget* parent = nullptr);
    ~TfmBackground() override;

    // Closing while the worker runs abandons it: nothing it reports later reaches the window.
    void done(int result) override;

    QLabel* lbBackgroundMessage = nullptr;

    QString FCaption;
    QString FSoftwareID;
    QString FURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    QString FResponse;
    bool InProcess = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    TMessageBoardThreadData GetThreadData();
    void ReceiveThreadData(const QString& response);
    void ReceiveThreadError(const QString& message, int code);

    TServiceWorkerHandle FThread;  // the current notice-board worker
};

// The notices as the window shows them: an empty line after every line (each LF becomes
// CR LF CR LF; a CR already there stays).
QString ExpandNoticeLines(const QString& response);

// Fetches the notices under the waiting window and, when the answer is not blank, shows them in
// the notices window with the caption.
void ShowBackgroundForm(const QString& caption, const QString& softwareID, const QString& url,
                        const QString& proxy, const QString& proxyUserName, const QString& proxyPassword);
