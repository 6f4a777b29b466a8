#include "platform/Clock.h"

#include <mutex>

namespace {

// Function-local so that the clock works during the initialisation of other units.
std::mutex& ClockMutex()
{
    static std::mutex mutex;
    return mutex;
}

TClockSource& ClockSource()
{
    static TClockSource source;
    return source;
}

} // namespace

void SetClockSource(TClockSource source)
{
    std::lock_guard<std::mutex> lock(ClockMutex());
    ClockSource() = std::move(source);
}

QDateTime CurrentDateTime()
{
    TClockSource source;
    {
        std::lock_guard<std::mutex> lock(ClockMutex());
        source = ClockSource();
    }
    // Called outside the lock, so that a source may itself read or replace the clock.
    return source ? source().toLocalTime() : QDateTime::currentDateTime();
}

TDateTime Now()
{
    return DateTimeFromQDateTime(CurrentDateTime());
}

TDateTime Date()
{
    return DateOf(Now());
}
