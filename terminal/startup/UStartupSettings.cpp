/*
 * Reads the start-up settings from the executable's settings file and writes the user's own proxy
 * settings to a second file under the application data folder. The section Proxy has the same key
 * names for reading and writing, so ReadProxySettings can read back what WriteUserProxySettings
 * stored, with the password passing through the TProtectedValueBox in both directions.
 * SplitDelimitedText turns the custom address entry into a list. WriteUserProxySettings does not
 * call ForceUserSettingsFolder itself, so a caller that needs the folder made has to do that
 * first.
 */
#include "terminal/startup/UStartupSettings.h"

#include "platform/IniFile.h"
#include "platform/SpecialFolders.h"

#include <QDir>

namespace {

const QString kPathLoader = QStringLiteral("PathLoader");
const QString kProxy = QStringLiteral("Proxy");
const QString kProxyServer = QStringLiteral("ProxyServer");
const QString kProxyUser = QStringLiteral("ProxyUser");
const QString kProxyPassword = QStringLiteral("ProxyPassword");

bool IsBlankOrControl(QChar c) { return c.unicode() >= 1 && c.unicode() <= 0x20; }

} // namespace

QStringList SplitDelimitedText(const QString& text, QChar delimiter, QChar quote)
{
    QStringList result;
    const int n = text.size();
    int i = 0;
    auto skipBlanks = [&] {
        while (i < n && IsBlankOrControl(text[i]))
            ++i;
    };
    skipBlanks();
    // Each pass takes one entry and then the separator after it. The text a;"b;c" d; gives a, then
    // b;c, then d (the blank alone separates), then an empty entry.
    while (i < n) {
        QString entry;
        if (text[i] == quote) {
            ++i;
            while (i < n) {
                if (text[i] == quote) {
                    // A doubled quote adds one quote and the entry goes on; a single one closes
                    // it. Without a closing quote the entry runs to the end of the text.
                    if (i + 1 < n && text[i + 1] == quote) {
                        entry += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry += text[i++];
            }
        } else {
            const int start = i;
            // A quote that is not the first character of an entry is ordinary text here: a"b stays
            // a"b.
            while (i < n && !IsBlankOrControl(text[i]) && text[i] != delimiter && text[i] != QChar(0))
                ++i;
            entry = text.mid(start, i - start);
        }
        result << entry;
        skipBlanks();
        if (i < n && text[i] == delimiter) {
            // The outer loop ends after a final delimiter, so its empty entry is added here: "a;"
            // gives a and an empty entry. Only the very last character counts; with a blank after
            // the delimiter nothing is added.
            if (i + 1 == n)
                result << QString();
            // Steps over one delimiter and the blanks behind it. In "a;;b" the second delimiter is
            // then met at the start of an entry, which gives the empty one between a and b.
            do {
                ++i;
            } while (i < n && IsBlankOrControl(text[i]));
        }
    }
    return result;
}

TProxySettings ReadProxySettings(const TIniFile& ini, const TProtectedValueBox& box, bool withPassword)
{
    TProxySettings proxy;
    proxy.Server = ini.ReadString(kProxy, kProxyServer, QString());
    proxy.UserName = ini.ReadString(kProxy, kProxyUser, QString());
    // Without the password the stored value is not even unprotected, so a damaged one cannot stop
    // the reading of server and user.
    if (withPassword)
        proxy.Password = box.Unprotect(ini.ReadString(kProxy, kProxyPassword, QString()));
    return proxy;
}

TExeIniSettings ReadExeIniSettings(const QString& exeIniFileName, const TProtectedValueBox& box)
{
    const TIniFile ini(exeIniFileName);
    TExeIniSettings s;
    s.MenuID = ini.ReadString(kPathLoader, QStringLiteral("MenuID"), QString());
    s.AllowSetProxy = ini.ReadBool(kPathLoader, QStringLiteral("AllowSetProxy"), true);
    // Any number other than 1 and 2 falls back to the default list, and PathLoaderURL is then left
    // empty even if the file has that key.
    switch (ini.ReadInteger(kPathLoader, QStringLiteral("PathLoaderURLType"), 0)) {
    case 1:
        s.PathLoaderURLType = TPathLoaderURLSource::Local;
        break;
    case 2:
        s.PathLoaderURLType = TPathLoaderURLSource::Custom;
        s.PathLoaderURL = SplitDelimitedText(ini.ReadString(kPathLoader, QStringLiteral("PathLoaderURL"), QString()));
        break;
    default:
        s.PathLoaderURLType = TPathLoaderURLSource::Default;
        break;
    }
    if (!s.AllowSetProxy)
        s.Proxy = ReadProxySettings(ini, box);
    s.AvestLibrary = ini.ReadString(QStringLiteral("Signing"), QStringLiteral("AvestLibrary"), QString());
    return s;
}

QString UserSettingsFolder(const QString& exeFileName)
{
    // For an executable named Kestrona.exe this ends in /QUVO/Kestrona, and the settings file in
    // it is Kestrona.ini.
    return GetApplicationDataFolder() + QStringLiteral("/QUVO/") + FileNameWithoutExtension(exeFileName);
}

QString UserSettingsFileName(const QString& exeFileName)
{
    return UserSettingsFolder(exeFileName) + QLatin1Char('/') + FileNameWithoutExtension(exeFileName) +
           QStringLiteral(".ini");
}

bool ForceUserSettingsFolder(const QString& exeFileName)
{
    // mkpath also answers true when the folder is already there, so repeated calls do no harm.
    return QDir().mkpath(UserSettingsFolder(exeFileName));
}

void WriteUserProxySettings(const QString& userIniFileName, const TProxySettings& proxy,
                            const TProtectedValueBox& box)
{
    TIniFile ini(userIniFileName);
    ini.WriteString(kProxy, kProxyServer, proxy.Server);
    ini.WriteString(kProxy, kProxyUser, proxy.UserName);
    ini.WriteString(kProxy, kProxyPassword, box.Protect(proxy.Password));
    ini.UpdateFile(true);
}
