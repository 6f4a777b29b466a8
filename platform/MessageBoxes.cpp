/*
 * Shows modal boxes through a replaceable service and turns Qt's answers into TMsgResult. The free
 * functions fill a request and pass it to the current service, which is the Qt one unless another
 * was set. The Qt service runs the box on the application's thread, whichever thread asks, and
 * prints to stderr when there is no QApplication. The service pointer is atomic and the title is
 * guarded by a mutex, so both can be set and read from different threads.
 */
#include "platform/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

QMessageBox::Icon IconOf(TMsgKind kind)
{
    switch (kind) {
    case TMsgKind::Information:
        return QMessageBox::Information;
    case TMsgKind::Question:
        return QMessageBox::Question;
    case TMsgKind::Warning:
        return QMessageBox::Warning;
    case TMsgKind::Error:
        return QMessageBox::Critical;
    case TMsgKind::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ButtonsOf(TMsgButtons buttons)
{
    switch (buttons) {
    case TMsgButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case TMsgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case TMsgButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case TMsgButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case TMsgButtons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

// The button that Enter presses, which is the affirmative one of each set. It must be among those
// ButtonsOf gives for the same value.
QMessageBox::StandardButton FirstButtonOf(TMsgButtons buttons)
{
    switch (buttons) {
    case TMsgButtons::YesNo:
    case TMsgButtons::YesNoCancel:
        return QMessageBox::Yes;
    case TMsgButtons::RetryCancel:
        return QMessageBox::Retry;
    default:
        return QMessageBox::Ok;
    }
}

// What a box answers when it is closed without a button or cannot be shown at all.
TMsgResult DismissedResult(TMsgButtons buttons)
{
    // The answer is the least committing one the set offers: YesNo has no Cancel, so it gives No,
    // and a lone OK can only give Ok.
    switch (buttons) {
    case TMsgButtons::Ok:
        return TMsgResult::Ok;
    case TMsgButtons::YesNo:
        return TMsgResult::No;
    default:
        return TMsgResult::Cancel;
    }
}

TMsgResult ResultOf(int button, TMsgButtons buttons)
{
    switch (button) {
    case QMessageBox::Ok:
        return TMsgResult::Ok;
    case QMessageBox::Cancel:
        return TMsgResult::Cancel;
    case QMessageBox::Yes:
        return TMsgResult::Yes;
    case QMessageBox::No:
        return TMsgResult::No;
    case QMessageBox::Retry:
        return TMsgResult::Retry;
    default:
        return DismissedResult(buttons);
    }
}

class TQtMessageBoxes : public IMessageBoxService {
public:
    // Takes one of three routes: stderr without widgets, a blocking hop to the application's
    // thread from another thread, or a direct call. The hop needs that thread to be running its
    // event loop and not waiting for the caller, or both stand still.
    TMsgResult Show(const TMessageBoxRequest& request) override
    {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app) {
            // No widgets to show it with: the text must not be lost.
            std::fprintf(stderr, "%s: %s\n", qUtf8Printable(request.Caption), qUtf8Printable(request.Text));
            return DismissedResult(request.Buttons);
        }
        if (QThread::currentThread() != app->thread()) {
            // Set beforehand so that a call that could not be delivered still reads as a dismissed
            // box. The request can be captured by reference because the caller waits until the box
            // is closed.
            TMsgResult result = DismissedResult(request.Buttons);
            QMetaObject::invokeMethod(
                app, [&request] { return ShowHere(request); }, Qt::BlockingQueuedConnection, &result);
            return result;
        }
        return ShowHere(request);
    }

private:
    static TMsgResult ShowHere(const TMessageBoxRequest& request)
    {
        QMessageBox box(IconOf(request.Kind), request.Caption, request.Text, ButtonsOf(request.Buttons),
                        QApplication::activeWindow());
        // Texts come from services and other users: never read them as markup.
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(FirstButtonOf(request.Buttons));
        box.exec();
        // With no clicked button standardButton gives NoButton, which ResultOf turns into the
        // dismissed answer.
        return ResultOf(box.standardButton(box.clickedButton()), request.Buttons);
    }
};

TQtMessageBoxes& QtBoxes()
{
    static TQtMessageBoxes boxes;
    return boxes;
}

// Not owned: a service set here must live until it is replaced and no call is still using it.
std::atomic<IMessageBoxService*> gService{nullptr};

std::mutex& TitleMutex()
{
    static std::mutex m;
    return m;
}

// Read and write it only while holding TitleMutex.
QString& Title()
{
    static QString title;
    return title;
}

} // namespace

IMessageBoxService& MessageBoxService()
{
    // Loaded once, so the test and the use see the same pointer even if another thread replaces it
    // in between.
    IMessageBoxService* service = gService.load();
    return service ? *service : QtBoxes();
}

void SetMessageBoxService(IMessageBoxService* service)
{
    gService.store(service);
}

void SetApplicationTitle(const QString& title)
{
    std::lock_guard lock(TitleMutex());
    Title() = title;
}

QString ApplicationTitle()
{
    {
        // The return value is copied while the lock is still held. The block ends the lock before
        // the application's name is asked for.
        std::lock_guard lock(TitleMutex());
        if (!Title().isEmpty())
            return Title();
    }
    // Until a title is set the application is called after its executable.
    return QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
}

void ShowMessage(const QString& text)
{
    MessageBox(text, ApplicationTitle(), TMsgKind::Plain, TMsgButtons::Ok);
}

TMsgResult MessageBox(const QString& text, const QString& caption, TMsgKind kind, TMsgButtons buttons)
{
    TMessageBoxRequest request;
    request.Caption = caption;
    request.Text = text;
    request.Kind = kind;
    request.Buttons = buttons;
    return MessageBoxService().Show(request);
}

void ShowException(const QString& message)
{
    // Letters and digits come after "." (0x2E) in the character table, so "Disk full" becomes
    // "Disk full.", while "!" (0x21) and ")" (0x29) come before it. An empty message stays empty.
    QString text = message;
    // The default error box's own rule: compared as a character, so "!" or ")" stays as it is.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    MessageBox(text, ApplicationTitle(), TMsgKind::Error, TMsgButtons::Ok);
}
