/*
 * Defines the process-wide login and version variables, prepares both sets of format settings
 * before main, and reads the executable's version block. The version getters read the block afresh
 * at each call and return their text without storing it in those variables.
 */
#include "terminal/service/UModule.h"

#include "platform/VersionInfo.h"

QString InternalName;
QString VersionText;
QString ExeFileName;
int FirmID = 0;
QString SessionKey;
int Role = 0;
TDateTime LoginTime = 0;

TFormatSettings ExchangeFormatSettings;
TFormatSettings LocalFormatSettings;

TFormatSettings MakeExchangeFormatSettings(const QLocale& locale)
{
    TFormatSettings fs = FormatSettingsFromLocale(locale);
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ThousandSeparator = QLatin1Char(' ');
    fs.DateSeparator = QLatin1Char('.');
    fs.TimeSeparator = QLatin1Char(':');
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    fs.ShortTimeFormat = QStringLiteral("hh:nn:ss");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return fs;
}

void InitFormatSettings(const QLocale& locale)
{
    LocalFormatSettings = FormatSettingsFromLocale(locale);
    ExchangeFormatSettings = MakeExchangeFormatSettings(locale);
}

namespace {

// Runs before main, as the unit's initialisation did.
const bool formatSettingsReady = [] {
    // Both settings objects are defined earlier in this unit, so they are already constructed when
    // this fills them; defined after it, their own initialisation could overwrite the result.
    InitFormatSettings();
    return true;
}();

QString StringEntry(const TVersionBlock& block, const QString& name)
{
    const QString table = FirstStringTable(block);
    if (table.isEmpty())
        return QString();
    // A missing entry gives the same empty text as a missing string table, so callers cannot tell
    // the two apart.
    return VerQueryString(block, table + name).value_or(QString());
}

} // namespace

QString GetInternalName()
{
    return StringEntry(ReadVersionBlock(), QStringLiteral("InternalName"));
}

QString GetFileVersionText()
{
    const TVersionBlock block = ReadVersionBlock();
    // The high 16 bits are the major number and the low 16 the minor: 0x00010053 gives 1.83.
    return QStringLiteral("%1.%2").arg(block.FileVersionMS >> 16).arg(block.FileVersionMS & 0xFFFFu);
}

QString GetFileVersionString()
{
    return StringEntry(ReadVersionBlock(), QStringLiteral("FileVersion"));
}
