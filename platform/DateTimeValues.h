#pragma once

#include <QDateTime>

// Date and time as the system keeps them: days since 30 December 1899, the time of day as the
// fraction. Before that day the whole part counts back and the fraction still runs forward
// (-1.25 is 29 December 1899, 06:00).
using TDateTime = double;

bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);                 // throws EConvertError
TDateTime EncodeTime(int hour, int minute, int second, int msec);   // throws EConvertError
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);

// The local date and time without zone both ways (milliseconds rounded).
TDateTime DateTimeFromQDateTime(const QDateTime& dateTime);
QDateTime QDateTimeFromDateTime(TDateTime value);  // Qt::LocalTime
TDateTime DateOf(TDateTime value);                  // the date without the time of day

// A date and a time of day as one value (before 30 December 1899 the time is subtracted).
TDateTime CombineDateTime(TDateTime date, TDateTime time);

// The calendar parts of a value; all zero (Midnight true) outside the years 1 to 9999.
struct TDateParts {
    int Year = 0, Month = 0, Day = 0, DayOfWeek = 0;  // DayOfWeek 0 is Sunday
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
    bool Midnight = true;
};
TDateParts DateParts(TDateTime value);
