#pragma once

#include "platform/DateTimeValues.h"

#include <QChar>
#include <QLocale>
#include <QString>

#include <array>

// The members of a set of number and date format settings that the system uses.
// Format pictures use the system's letters: d dd m mm yy yyyy for dates, h hh n nn s ss z zzz
// for times, "/" for the date separator and ":" for the time separator, text in quotes literal.
struct TFormatSettings {
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(' ');
    QChar DateSeparator = QLatin1Char('.');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("d mmmm yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    // Names for mmm, mmmm, ddd and dddd; the days start with Sunday.
    std::array<QString, 12> ShortMonthNames = {
        QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
        QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
        QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    std::array<QString, 12> LongMonthNames = {
        QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
        QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"), QStringLiteral("July"),
        QStringLiteral("August"), QStringLiteral("September"), QStringLiteral("October"),
        QStringLiteral("November"), QStringLiteral("December")};
    std::array<QString, 7> ShortDayNames = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"),
                                            QStringLiteral("Wed"), QStringLiteral("Thu"), QStringLiteral("Fri"),
                                            QStringLiteral("Sat")};
    std::array<QString, 7> LongDayNames = {QStringLiteral("Sunday"), QStringLiteral("Monday"),
                                           QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                                           QStringLiteral("Thursday"), QStringLiteral("Friday"),
                                           QStringLiteral("Saturday")};
};

// The settings of a user's locale: separators and pictures taken from the locale and turned into
// the system's letters. A no-break or narrow no-break space as group separator becomes a blank.
TFormatSettings FormatSettingsFromLocale(const QLocale& locale);

// --- Numbers ---------------------------------------------------------------------------------

// Shortest general text with at most 15 significant digits: 1234.5, 100, 0.1, 1E20, 1.5E-7.
// No grouping. The exponent form is used below 0.00001 and from 1E15 on.
QString FloatToStr(double value, const TFormatSettings& fs);

// Strict reading: optional blanks around, an optional sign, digits with at most one decimal
// separator (digits on at least one side), an optional exponent E or e with sign and digits.
// No grouping, no "inf", "nan" or hexadecimal. The result must be finite.
bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& fs);
double StrToFloatDef(const QString& text, double def, const TFormatSettings& fs);
double StrToFloat(const QString& text, const TFormatSettings& fs);  // throws EConvertError

// Decimal integers: optional blanks around, an optional sign, digits; the range is checked.
bool TryStrToInt(const QString& text, int& value);
int StrToIntDef(const QString& text, int def);
bool TryStrToInt64(const QString& text, qint64& value);
qint64 StrToInt64Def(const QString& text, qint64 def);

// A number through a picture of "0" (digit always shown), "#" (digit shown when significant),
// one "." (decimal point, written as the settings' decimal separator) and literal characters,
// which stand where they are written even where no digit precedes them (callers trim).
// The minus sign goes right before the first digit written. Rounds half away from zero, on the
// value's fifteen significant digits (1.005 gives 1.01 with "0.00"). An empty picture gives
// FloatToStr's text (FormatCurr: up to four decimals).
QString FormatFloat(const QString& picture, double value, const TFormatSettings& fs);
// The same for a fixed-point amount in 1/10000 units, exactly.
QString FormatCurr(const QString& picture, qint64 amount10000, const TFormatSettings& fs);

// --- Dates and times -------------------------------------------------------------------------

// The date and time values themselves (TDateTime, encoding, decoding) are in DateTimeValues.h.

// Letters besides those above: ddd dddd day names, mmm mmmm month names, ddddd dddddd the short and
// long date format, c the short date and, unless at midnight, the long time, t tt the short and long
// time format, ampm (TimeAMString or TimePMString), am/pm and a/p as written; any of them turns h and
// hh to the 12-hour clock. m or mm right after an hour (separators between) is the minute. A value
// outside the years 1 to 9999 gives zeros.
QString FormatDateTime(const QString& picture, TDateTime value, const TFormatSettings& fs);
QString DateToStr(TDateTime value, const TFormatSettings& fs);      // ShortDateFormat
QString TimeToStr(TDateTime value, const TFormatSettings& fs);      // LongTimeFormat
QString DateTimeToStr(TDateTime value, const TFormatSettings& fs);  // date, a blank, time (time left out at midnight)

// Strict reading in the order of ShortDateFormat's day, month and year with DateSeparator:
// day and month of one or two digits, the year of four digits (two digits: the century that puts
// it within 50 years of today). Times h:n or h:n:s with TimeSeparator, hours 0 to 23.
// A date-time is a date, blanks, and a time; a date alone is midnight.
bool TryStrToDate(const QString& text, TDateTime& value, const TFormatSettings& fs);
bool TryStrToTime(const QString& text, TDateTime& value, const TFormatSettings& fs);
bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& fs);
