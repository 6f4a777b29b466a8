/*
 * Converts between day-count values, calendar parts and QDateTime. SplitDateTime is the common way
 * in for reading a value: it rounds to whole milliseconds and checks the range, so the readers
 * built on it agree on where a day ends. The encoders go the other way and check each part before
 * computing.
 */
#include "platform/DateTimeValues.h"

#include "platform/Exceptions.h"

#include <QDate>
#include <QTime>

#include <cmath>

namespace {

constexpr qint64 MSecsPerDay = 86400000;
constexpr qint64 JulianDayOfZero = 2415019;  // 30 December 1899

// Days from 1 January 1 to 31 December 9999, inclusive of the last day's times.
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTimeExclusive = 2958466.0;

// The value in whole milliseconds: the day count (toward zero) and the time of day.
bool SplitDateTime(TDateTime value, qint64& days, qint64& msOfDay)
{
    // Tested before llround, whose result is unspecified for NaN or huge values. The lower bound
    // is a day wider because the time is subtracted there: -693593.75 is still 1 January of year
    // 1, at 18:00.
    if (!std::isfinite(value) || value < MinDateTime - 1 || value >= MaxDateTimeExclusive)
        return false;
    const qint64 ms = std::llround(value * double(MSecsPerDay));
    days = ms / MSecsPerDay;
    // The remainder is taken from the absolute value, so -1.25 gives day -1 and 21600000 ms, which
    // is 06:00. Rounding may already have carried a value into the next day.
    msOfDay = (ms < 0 ? -ms : ms) % MSecsPerDay;
    const QDate date = QDate::fromJulianDay(days + JulianDayOfZero);
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

} // namespace

TDateTime CombineDateTime(TDateTime date, TDateTime time)
{
    return date >= 0 ? date + time : date - time;
}

TDateParts DateParts(TDateTime value)
{
    TDateParts parts;
    qint64 days = 0, ms = 0;
    if (!SplitDateTime(value, days, ms))
        return parts;
    const QDate date = QDate::fromJulianDay(days + JulianDayOfZero);
    parts.Year = date.year();
    parts.Month = date.month();
    parts.Day = date.day();
    // Qt numbers Monday 1 to Sunday 7, so the remainder turns Sunday into 0 and keeps the rest.
    parts.DayOfWeek = date.dayOfWeek() % 7;
    parts.Hour = int(ms / 3600000);
    parts.Minute = int(ms / 60000 % 60);
    parts.Second = int(ms / 1000 % 60);
    parts.MSec = int(ms % 1000);
    parts.Midnight = ms == 0;
    return parts;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    if (year < 1 || year > 9999)
        return false;
    const QDate date(year, month, day);
    if (!date.isValid())
        return false;
    // 1 January 1900 has Julian day 2415021 and so becomes 2.
    result = double(date.toJulianDay() - JulianDayOfZero);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // 06:00 is 21600000 ms, or 0.25 of a day.
    result = double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / double(MSecsPerDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(hour, minute, second, msec, result))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return result;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    const TDateParts parts = DateParts(value);
    year = parts.Year;
    month = parts.Month;
    day = parts.Day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec)
{
    const TDateParts parts = DateParts(value);
    hour = parts.Hour;
    minute = parts.Minute;
    second = parts.Second;
    msec = parts.MSec;
}

TDateTime DateTimeFromQDateTime(const QDateTime& dateTime)
{
    const QDateTime local = dateTime.toLocalTime();
    TDateTime date = 0;
    // An invalid QDateTime ends here too and yields 0, the same value as 30 December 1899 at
    // midnight.
    if (!TryEncodeDate(local.date().year(), local.date().month(), local.date().day(), date))
        return 0;
    return CombineDateTime(date, double(local.time().msecsSinceStartOfDay()) / double(MSecsPerDay));
}

QDateTime QDateTimeFromDateTime(TDateTime value)
{
    qint64 days = 0, ms = 0;
    if (!SplitDateTime(value, days, ms))
        return QDateTime();
    return QDateTime(QDate::fromJulianDay(days + JulianDayOfZero), QTime::fromMSecsSinceStartOfDay(int(ms)),
                     Qt::LocalTime);
}

TDateTime DateOf(TDateTime value)
{
    qint64 days = 0, ms = 0;
    // Out of range there is no calendar day, so the fraction is simply cut off.
    if (!SplitDateTime(value, days, ms))
        return std::trunc(value);
    return double(days);
}
