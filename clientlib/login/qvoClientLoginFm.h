#pragma once

#include "clientlib/login/qvoClientLoginCommon.h"
#include "clientlib/login/qvoClientLoginThread.h"
#include "clientlib/login/qvoClientLoginThreadDS.h"
#include "clientlib/login/qvoClientLoginThreadIDCard.h"
#include "clientlib/signing/qvoSSVCore.h"
#include "clientlib/soap/ServiceWorker.h"

#include <QComboBox>
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

enum TLoginMode { lmUndefined, lmPassword, lmEDS, lmIDCard };

// The certificate list: items of several lines, each as high as its text wrapped into the list's
// width, drawn centred; the closed list shows its item the same way.
class TCertificateComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TCertificateComboBox(QWidget* parent = nullptr);
    void SetBackground(const QColor& color);
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FBackground;
};

// The login window: three ways of logging in, one panel each; each press of the login button
// starts one worker, whose answer closes the window with Accepted.
class TfmClientLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfmClientLogin(QWidget* parent = nullptr);
    ~TfmClientLogin() override;

    // What ExecuteClientLoginDialog copies in.
    void SetLoginParameters(const QString& softwareID, const QString& version, const QString& loginURL,
                            const QString& proxy, const QString& proxyUserName, const QString& proxyPassword);

    // The session opened; valid after the window closed with Accepted.
    const QString& SessionKey() const { return FSessionKey; }
    qint32 TraderID() const { return FTraderID; }
    qint32 FirmID() const { return FFirmID; }
    qint32 Role() const { return FRole; }

    TLoginMode LoginMode() const { return FLoginMode; }
    bool IsLoginInProcess() const { return FIsLoginInProcess; }
    bool IsInEditMode() const { return FIsInEditMode; }
    const TContainerList& CertificatesList() const { return FCertificatesList; }
    // The entry chosen in the certificate list, or -1 (the wait, hint and error items are none).
    int ChosenCertificate() const;
    // A certificate listing runs (off the user-interface thread; the list shows its wait item).
    bool IsListing() const { return FListing; }

    // Asks for a key container's PIN on the user-interface thread; false when the user cancelled.
    // Empty: the password dialog of the file signing.
    using TPinPrompt = std::function<bool(const QString& containerName, QString& pin)>;
    TPinPrompt PinPrompt;

    // Makes the HTTP transport of each attempt's worker; empty: libcurl. For tests.
    std::function<std::shared_ptr<IHttpTransport>()> TransportFactory;

    // Handlers and the window's named operations.
    void FormActivate();
    void RadioButtonLoginByPasswordClick();
    void RadioButtonLoginByEDSClick();
    void RadioButtonLoginByIDCardClick();
    void CorrectInterface();
    void CheckIsEnoughDataToLogin();
    void RefreshCertificatesList();
    void ComboBoxLoginByEDSCertificateIDChange();
    void ButtonLoginClick();
    void ButtonCancelClick();
    void ButtonRefreshCertificateListClick();

    // Controls, named as their objectName.
    QFrame* PanelLoginByEDS;
    QRadioButton* RadioButtonLoginByEDS;
    QLabel* LabelLoginByEDSCertificateID;
    TCertificateComboBox* ComboBoxLoginByEDSCertificateID;
    QPushButton* ButtonRefreshCertificateList;
    QLabel* LabelLoginByEDSCertificatePassword;
    QLineEdit* EditLoginByEDSCertificatePassword;
    QFrame* PanelLoginByIDCard;
    QRadioButton* RadioButtonLoginByIDCard;
    QLabel* LabelLoginByIDCardHeader;
    QLabel* LabelLoginByIDCardUL1;
    QLabel* LabelLoginByIDCardUL2;
    QLabel* LabelLoginByIDCardUL2Desc;
    QLabel* ImageCardReader;
    QLabel* ImageCardReaderDisabled;
    QFrame* PanelLoginByPassword;
    QRadioButton* RadioButtonLoginByPassword;
    QLabel* LabelLoginByPasswordUserName;
    QLineEdit* EditLoginByPasswordUserName;
    QLabel* LabelLoginByPasswordUserPassword;
    QLineEdit* EditLoginByPasswordUserPassword;
    QFrame* PanelDecision;
    QPushButton* ButtonLogin;
    QPushButton* ButtonCancel;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    // Every way the window closes ends the wait for a running attempt.
    void done(int result) override;

private:
    void FormCreate();
    void ClearCertificatesList();
    void SetLoginInProcess(bool running);
    void ChooseMode(TLoginMode mode);
    void SetCertificateListItem(const QString& text);
    TPasswordLoginData GetPasswordLoginData() const;
    TEDSLoginData GetEDSLoginData();
    TLoginServiceData GetIDCardLoginData() const;
    void ReceiveCertificatesList(TContainerList list, bool failed);
    void ReceiveLoginResult(const QString& sessionKey, qint32 traderID, qint32 firmID, qint32 role);
    void ReceiveLoginError(const QString& message, qint32 errorCode);

    TLoginMode FLoginMode = lmUndefined;
    bool FIsInEditMode = false;
    TContainerList FCertificatesList;
    QString FSoftwareID;
    QString FVersion;
    QString FLoginURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    QString FSessionKey;
    qint32 FTraderID = 0;
    qint32 FFirmID = 0;
    qint32 FRole = 0;
    bool FIsLoginInProcess = false;
    TServiceWorkerHandle FLoginWorker;
    TServiceWorkerHandle FListingWorker;
    bool FPinCancelled = false;
    bool FListing = false;
};

// Runs the login: checks the parameters, shows the window modally and, on success, gives the
// session. False when a parameter is missing or the window was closed without a session.
bool ExecuteClientLoginDialog(const QString& caption, const QString& softwareID, const QString& loginURL,
                              const QString& proxy, const QString& proxyUserName, const QString& proxyPassword,
                              QString& sessionKey, qint32& traderID, qint32& firmID, qint32& role);

// How the window is run modally; tests put their own driver in its place. Empty: exec().
using TLoginDialogRunner = std::function<int(TfmClientLogin& window)>;
void SetLoginDialogRunner(TLoginDialogRunner runner);

// The crypto service's time-outs of a certificate listing, in seconds: it must not keep the user
// waiting as long as a signature may.
inline constexpr qint32 ListingCryptoConnectTimeOut = 2;
inline constexpr qint32 ListingCryptoDeadline = 10;
