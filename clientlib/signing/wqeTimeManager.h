#pragma once

#include "platform/FormatSettings.h"

#include <QString>

// The format settings of the user's locale, which the crypto-service texts use for what they do
// not fix themselves.
TFormatSettings UserFormatSettings();

// Date-time texts of the local crypto service.
class TTimeManager {
public:
    // The signing time of the requests: year-month-dayThour:minute:secondZ, without leading zeros,
    // held within the years 2000 to 2127. No time-zone conversion.
    QString FormattedTimeForCS(TDateTime dataTime) const;
    // A date-time text of the replies ("yyyy-mm-dd" or "dd-mm-yyyy" order, an optional "T" time and
    // "Z"). An empty text gives 0; a text that does not parse raises EConvertError.
    TDateTime ConvertDateTimeStringToTDateTime(const QString& strDateTime, const QString& ADateFormat,
                                               const TFormatSettings& fs = UserFormatSettings()) const;
    // As FormattedTimeForCS with "_" for ":" and no year limits.
    QString ConvertWithoutColon(TDateTime dataTime) const;
};
