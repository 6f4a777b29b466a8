/*
 * Shows a waiting window while a worker asks the service for the version, and keeps the answer for
 * the caller. The first show starts the worker, which takes its inputs through GetThreadData, so
 * SetInputs has to come before it. The worker's answer or failure is stored and closes the window
 * through done(), and ShowUpdateSplash then reads the result. InProcess marks the time in which a
 * worker is still expected to answer.
 */
#include "clientlib/update/NuvoliftSplashForm.h"

#include "platform/AppearanceHelpers.h"
#include "platform/Cp1251.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

TFormSplashNuvolift::TFormSplashNuvolift(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSplashNuvolift"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(413, 98);

    lbBackgroundMessage = new QLabel(this);
    lbBackgroundMessage->setObjectName(QStringLiteral("lbBackgroundMessage"));
    lbBackgroundMessage->setTextFormat(Qt::PlainText);
    lbBackgroundMessage->setAlignment(Qt::AlignCenter);
    QFont font = ApplicationFont();
    font.setPixelSize(13);
    lbBackgroundMessage->setFont(font);
    lbBackgroundMessage->setText(QStringLiteral("Ожидайте, идет проверка обновлений..."));

    // The label sits 8 pixels in from either side, in the middle of the window's height.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(lbBackgroundMessage, 0, Qt::AlignVCenter);

    // Centres the window on the area free of panels: with 1920 by 1080 available from the origin,
    // the centre (959, 539) less (206, 49) gives (753, 490).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

TFormSplashNuvolift::~TFormSplashNuvolift()
{
    // The worker's callbacks capture this window, so the handle is abandoned even when the window
    // is destroyed without being closed.
    FUpdateThread.Abandon();
}

void TFormSplashNuvolift::SetInputs(const QString& softwareID, const QString& version, const QString& url,
                                    const QString& proxy, const QString& proxyUserName, const QString& proxyPassword)
{
    FSoftwareID = softwareID;
    FVersion = version;
    FURL = url;
    FProxy = proxy;
    FProxyUserName = proxyUserName;
    FProxyPassword = proxyPassword;
}

void TFormSplashNuvolift::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can be shown again after hiding; the flag keeps it to one worker in its lifetime.
    if (FShown)
        return;
    FShown = true;
    FormShow();
}

void TFormSplashNuvolift::FormShow()
{
    try {
        // Set before the start so that closing the window from then on abandons the worker.
        InProcess = true;
        FUpdateThread = TUpdateThread::Start([this] { return GetThreadData(); },
                                             [this](const QByteArray& text, qint32 code) { ReceiveThreadData(text, code); },
                                             [this](const QString& message) { ReceiveThreadError(message); }, this);
    } catch (...) {
        // Handed to whoever showed the window; closed once its event loop runs, or the loop
        // would never end.
        InProcess = false;
        FStartFailure = std::current_exception();
        QTimer::singleShot(0, this, [this] { reject(); });
    }
}

TUpdateThreadData TFormSplashNuvolift::GetThreadData() const
{
    return {FSoftwareID, FVersion, FURL, FProxy, FProxyUserName, FProxyPassword};
}

void TFormSplashNuvolift::ReceiveThreadData(const QByteArray& text, qint32 code)
{
    // Cleared before accept(), which runs done(): with the flag still set, done() would treat the
    // answered worker as abandoned.
    InProcess = false;
    FErrCode = code;
    FErrMsg = text;
    accept();
}

void TFormSplashNuvolift::ReceiveThreadError(const QString& message)
{
    InProcess = false;
    // The code by which TUpdateComp::Execute recognises an error text to show.
    FErrCode = 1;
    // Stored in the same code page as the service's text, so ShowUpdateSplash can convert either
    // one back the same way.
    FErrMsg = ToCp1251(message);
    reject();
}

// accept() and reject() both end here, so this one place covers every way of closing the dialog
// through them.
void TFormSplashNuvolift::done(int result)
{
    // Closed before the answer: nobody listens to the worker any more.
    if (InProcess) {
        InProcess = false;
        FUpdateThread.Abandon();
    }
    QDialog::done(result);
}

void TFormSplashNuvolift::keyPressEvent(QKeyEvent* event)
{
    // QDialog would answer Esc with reject(); accepting the event here also keeps it from
    // travelling on to a parent.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowUpdateSplash(const QString& softwareID, const QString& version, const QString& url, const QString& proxy,
                      const QString& proxyUserName, const QString& proxyPassword, QString& errorText,
                      qint32& errorCode)
{
    auto splash = std::make_unique<TFormSplashNuvolift>();
    splash->SetInputs(softwareID, version, url, proxy, proxyUserName, proxyPassword);
    // The dialog result is not needed, as the code and text tell the outcomes apart. After an
    // early close they are 0 and empty.
    splash->exec();
    // Rethrown here, outside the window's event handling, so that the failure reaches the caller
    // as an ordinary exception.
    if (splash->StartFailure())
        std::rethrow_exception(splash->StartFailure());
    errorText = FromCp1251(splash->ErrMsg());
    errorCode = splash->ErrCode();
}
