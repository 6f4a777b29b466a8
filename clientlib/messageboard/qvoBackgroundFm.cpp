/*
 * Fetches the notices under a small waiting window and then shows them. ShowBackgroundForm fills
 * the window's fields and runs it; showing the window starts the worker, which reads those fields
 * through GetThreadData. The worker's answer closes the window as accepted, its failure as
 * rejected after a message. Only an accepted, non-blank answer goes on to the notices window.
 */
#include "clientlib/messageboard/qvoBackgroundFm.h"

#include "clientlib/messageboard/qvoMessageBoardFm.h"
#include "platform/AppearanceHelpers.h"
#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Blank as the system's trimming sees it: nothing but characters up to the space.
bool IsBlank(const QString& text)
{
    // An empty text has no character to fail the test and counts as blank, as does "\r\n". A
    // no-break space (160) does not.
    for (const QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

} // namespace

TfmBackground::TfmBackground(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fmBackground"));
    setFixedSize(413, 98);

    QFont labelFont = ApplicationFont();
    labelFont.setPixelSize(13);

    lbBackgroundMessage = new QLabel(QStringLiteral("Ожидайте, идет получение данных..."), this);
    lbBackgroundMessage->setObjectName(QStringLiteral("lbBackgroundMessage"));
    lbBackgroundMessage->setTextFormat(Qt::PlainText);
    lbBackgroundMessage->setAlignment(Qt::AlignCenter);
    lbBackgroundMessage->setFont(labelFont);
    lbBackgroundMessage->setMinimumSize(397, 16);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addStretch();
    layout->addWidget(lbBackgroundMessage);
    layout->addStretch();

    // Without a primary screen the window keeps its default position. On a 1920 by 1080 screen at
    // the origin the 413 by 98 window goes to (753, 491).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }
}

TfmBackground::~TfmBackground()
{
    // The callbacks hold this window's pointer, so the worker is let go even when the window is
    // destroyed without passing through done.
    FThread.Abandon();
}

void TfmBackground::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once; while a worker's handle is held, no second one starts.
    if (!FThread)
        Guard([this] { FormShow(); });
}

void TfmBackground::FormShow()
{
    InProcess = true;
    FThread = TMessageBoardThread::Start(
        this, [this] { return GetThreadData(); }, [this](const QString& response) { ReceiveThreadData(response); },
        [this](const QString& message, int code) { ReceiveThreadError(message, code); });
}

void TfmBackground::done(int result)
{
    // Accept and reject end here too, so each way of closing the dialog lets go of the worker.
    FThread.Abandon();
    InProcess = false;
    QDialog::done(result);
}

TMessageBoardThreadData TfmBackground::GetThreadData()
{
    // The values are matched by position and must keep the order of the structure's fields.
    return {FSoftwareID, FURL, FProxy, FProxyUserName, FProxyPassword};
}

void TfmBackground::ReceiveThreadData(const QString& response)
{
    InProcess = false;
    // Stored before accept, because the caller reads it as soon as exec returns.
    FResponse = response;
    accept();
}

void TfmBackground::ReceiveThreadError(const QString& message, int code)
{
    InProcess = false;
    QString text = message;
    // Code 500 with the text "Failed" gives "(500) Failed"; zero or a negative code leaves the
    // text alone. Both arguments go into one arg call, so a "%1" inside the message is not
    // replaced.
    if (code > 0)
        text = QStringLiteral("(%1) %2").arg(QString::number(code), text);
    MessageBox(text, windowTitle(), TMsgKind::Plain, TMsgButtons::Ok);
    reject();
}

QString ExpandNoticeLines(const QString& response)
{
    // Works on a copy, since replace changes the string in place. "a\nb" becomes "a\r\n\r\nb".
    return QString(response).replace(QLatin1Char('\n'), QStringLiteral("\r\n\r\n"));
}

void ShowBackgroundForm(const QString& caption, const QString& softwareID, const QString& url,
                        const QString& proxy, const QString& proxyUserName, const QString& proxyPassword)
{
    QString response;
    QString formCaption;
    {
        // The block destroys the waiting window before the notices window opens; only the two
        // texts are carried out of it.
        TfmBackground form;
        form.FCaption = caption;
        form.FSoftwareID = softwareID;
        form.FURL = url;
        form.FProxy = proxy;
        form.FProxyUserName = proxyUserName;
        form.FProxyPassword = proxyPassword;
        if (form.exec() != QDialog::Accepted)
            return;
        response = form.FResponse;
        formCaption = form.FCaption;
    }
    // Tested before the expansion, on the answer as it was received.
    if (IsBlank(response))
        return;
    ShowMessageBoardForm(formCaption, ExpandNoticeLines(response));
}
