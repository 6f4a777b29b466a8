/*
 * Turns a caught exception into text and keeps exceptions from leaving a handler: Guard catches,
 * asks ExceptionMessage for the wording and shows it.
 */
#include "platform/ErrorGuard.h"

#include "platform/Exceptions.h"
#include "platform/MessageBoxes.h"

QString ExceptionMessage(std::exception_ptr error)
{
    if (!error)
        return QString();
    try {
        // Rethrowing recovers the type. Exception must be caught before std::exception, its base,
        // or its own message would be bypassed.
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}

bool Guard(const std::function<void()>& fn)
{
    try {
        fn();
        return true;
    } catch (...) {
        const QString message = ExceptionMessage(std::current_exception());
        try {
            ShowException(message);
        } catch (...) {
            // Nothing may leave the guard, not even a failure of the box itself.
        }
        return false;
    }
}
