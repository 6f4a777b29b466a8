#pragma once

#include "platform/ProtectedValue.h"
#include "platform/ProxySettings.h"

#include <QString>
#include <QStringList>

class TIniFile;

// The path-loader address list to use: the built-in list, the built-in local test address or
// the list given in the executable's settings file.
enum class TPathLoaderURLSource { Default = 0, Local = 1, Custom = 2 };

// What the start-up reads from <exe>.ini, which the terminal never writes.
struct TExeIniSettings {
    QString MenuID;
    bool AllowSetProxy = true;
    TPathLoaderURLSource PathLoaderURLType = TPathLoaderURLSource::Default;
    QStringList PathLoaderURL;  // read only for the custom list
    TProxySettings Proxy;       // read only when AllowSetProxy is off
    QString AvestLibrary;       // the outside provider library, an absolute path; empty: none
};

// Reads the sections PathLoader, Proxy and Signing of <exe>.ini; a missing file or key gives the default.
// A protected and a clear proxy password are both accepted; a damaged protected password throws
// EProtectedValueError.
TExeIniSettings ReadExeIniSettings(const QString& exeIniFileName, const TProtectedValueBox& box);

// A list separated by the delimiter, where a blank or control character outside double quotes
// also separates and an entry in double quotes ("" for a quote inside) may hold both. Blanks
// around entries are skipped; an empty entry between two delimiters and after a final delimiter
// is kept.
QStringList SplitDelimitedText(const QString& text, QChar delimiter = QLatin1Char(';'),
                               QChar quote = QLatin1Char('"'));

// <application data>/QUVO/<exe name> and the settings file <exe name>.ini in it, where the exe
// name is the executable's file name less its extension.
QString UserSettingsFolder(const QString& exeFileName);
QString UserSettingsFileName(const QString& exeFileName);
// Creates the folder with all missing levels; answers whether it exists afterwards.
bool ForceUserSettingsFolder(const QString& exeFileName);

// The section Proxy of a settings file; a damaged protected password throws EProtectedValueError
// (without the password: it is left empty).
TProxySettings ReadProxySettings(const TIniFile& ini, const TProtectedValueBox& box, bool withPassword = true);

// Writes the section Proxy of the per-user file, the password always protected, the file with the
// mode 0600; other sections and keys are kept. Throws Exception with the reason on failure.
void WriteUserProxySettings(const QString& userIniFileName, const TProxySettings& proxy,
                            const TProtectedValueBox& box);
