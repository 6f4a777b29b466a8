/*
 * Remembers which buttons were down at the latest left, right or middle press, by means of an
 * event filter on the application object, so that a control can ask afterwards. Installing twice
 * keeps the one filter; removing it also resets the record to 0. The record is an unsynchronised
 * variable, read and written on the GUI thread.
 */
#include "terminal/common/UMouseHook.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>

namespace {

int ShiftStateOf(Qt::MouseButtons buttons)
{
    int result = 0;
    if (buttons & Qt::LeftButton)
        result |= MouseButton::Left;
    if (buttons & Qt::RightButton)
        result |= MouseButton::Right;
    if (buttons & Qt::MiddleButton)
        result |= MouseButton::Middle;
    return result;
}

int LastButtons = 0;

class TMouseHook : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* me = static_cast<QMouseEvent*>(event);
            const Qt::MouseButton b = me->button();
            // The pressed button counts as held: the press is seen before anything handles it.
            if (b == Qt::LeftButton || b == Qt::RightButton || b == Qt::MiddleButton)
                LastButtons = ShiftStateOf(me->buttons() | b);
        }
        return false;  // always passed on
    }
};

// The application owns the filter as its child; if it deletes it first, this pointer becomes null
// and removal does not delete it twice.
QPointer<TMouseHook> MouseHook;

} // namespace

int GetMouseButtons()
{
    return ShiftStateOf(QGuiApplication::mouseButtons());
}

int LastClickButtons()
{
    return LastButtons;
}

void InstallMouseHook()
{
    if (MouseHook || !qApp)
        return;
    MouseHook = new TMouseHook(qApp);
    qApp->installEventFilter(MouseHook);
}

void RemoveMouseHook()
{
    if (!MouseHook)
        return;
    if (qApp)
        qApp->removeEventFilter(MouseHook);
    delete MouseHook;
    LastButtons = 0;
}

