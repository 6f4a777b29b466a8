/*
 * Writes date-times as the crypto service's request texts and reads its reply texts back. Both
 * writers go through Split and Join and differ in the time separator and the year limits. The
 * reader goes the other way: it reduces the reply text to a plain date and time, then parses it
 * with the caller's settings after overriding the parts the reply format fixes.
 */
#include "clientlib/signing/wqeTimeManager.h"

#include "platform/Exceptions.h"

#include <QLocale>

namespace {

struct TParts {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

TParts Split(TDateTime value)
{
    TParts p;
    int msec = 0;
    DecodeDate(value, p.Year, p.Month, p.Day);
    DecodeTime(value, p.Hour, p.Minute, p.Second, msec);
    return p;
}

QString Join(const TParts& p, QChar timeSeparator)
{
    // Numbers are not padded: 5 March 2024, 09:07:00 becomes 2024-3-5T9:7:0Z. Split has already
    // dropped the milliseconds.
    return QString::number(p.Year) + QLatin1Char('-') + QString::number(p.Month) + QLatin1Char('-')
        + QString::number(p.Day) + QLatin1Char('T') + QString::number(p.Hour) + timeSeparator
        + QString::number(p.Minute) + timeSeparator + QString::number(p.Second) + QLatin1Char('Z');
}

} // namespace

TFormatSettings UserFormatSettings()
{
    return FormatSettingsFromLocale(QLocale());
}

QString TTimeManager::FormattedTimeForCS(TDateTime dataTime) const
{
    TParts p = Split(dataTime);
    // A date outside the years is replaced whole, time included: any moment of 1999 gives
    // 2000-1-1T0:0:0Z.
    if (p.Year < 2000)
        p = TParts{2000, 1, 1, 0, 0, 0};
    else if (p.Year >= 2128)
        p = TParts{2127, 12, 31, 23, 59, 59};
    return Join(p, QLatin1Char(':'));
}

QString TTimeManager::ConvertWithoutColon(TDateTime dataTime) const
{
    return Join(Split(dataTime), QLatin1Char('_'));
}

TDateTime TTimeManager::ConvertDateTimeStringToTDateTime(const QString& strDateTime, const QString& ADateFormat,
                                                         const TFormatSettings& fs) const
{
    if (strDateTime.isEmpty())
        return 0;
    QString text = strDateTime;
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    if (t >= 0)
        text[t] = QLatin1Char(' ');
    if (text.endsWith(QLatin1Char('Z')))
        text.chop(1);

    TFormatSettings settings = fs;
    settings.DateSeparator = QLatin1Char('-');
    settings.TimeSeparator = QLatin1Char(':');
    // In a format text "/" stands for DateSeparator, set to "-" above, so "yyyy-mm-dd" becomes
    // "yyyy/mm/dd" and still matches 2024-03-05.
    settings.ShortDateFormat = QString(ADateFormat).replace(QLatin1Char('-'), QLatin1Char('/'));
    settings.LongTimeFormat = QStringLiteral("hh:nn:ss");
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return value;
}
