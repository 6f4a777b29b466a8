#pragma once

#include "platform/DateTimeValues.h"

#include <QDateTime>
#include <functional>

// The computer's clock. Tests replace it to run timers and dates at a time of their choice.
using TClockSource = std::function<QDateTime()>;

void SetClockSource(TClockSource source);  // an empty source restores the real clock
QDateTime CurrentDateTime();                // local date and time
TDateTime Now();                            // the same in days
TDateTime Date();                           // today at midnight
