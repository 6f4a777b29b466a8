/*
 * Looks up the proxy settings already present on the computer, without changing them. The default
 * browser is found first: mimeapps.list files or xdg-mime give a desktop id, its desktop file
 * gives an Exec= line, and that gives the program. The browser's kind then selects whether
 * Firefox's, Opera's or the system proxy is read. The lookups share a TBrowserLookupContext, which
 * supplies the home folder and environment, and give an empty result when something is missing.
 */
#include "clientlib/pathloader/qvoPathLoaderCommon.h"

#include "platform/IniFile.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>

namespace {

// A variable that is set but empty counts as unset, as the XDG rules ask.
QString EnvOr(const TBrowserLookupContext& context, const QString& name, const QString& fallback)
{
    const QString value = context.Environment.value(name);
    return value.isEmpty() ? fallback : value;
}

// Empty pieces are dropped: "/a::/b" gives "/a" and "/b".
QStringList SplitDirs(const QString& value)
{
    QStringList dirs;
    for (const QString& dir : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs << dir;
    return dirs;
}

QString ConfigHome(const TBrowserLookupContext& context)
{
    return EnvOr(context, QStringLiteral("XDG_CONFIG_HOME"), context.HomeFolder + QStringLiteral("/.config"));
}

QString DataHome(const TBrowserLookupContext& context)
{
    return EnvOr(context, QStringLiteral("XDG_DATA_HOME"), context.HomeFolder + QStringLiteral("/.local/share"));
}

QStringList ConfigDirs(const TBrowserLookupContext& context)
{
    return SplitDirs(EnvOr(context, QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg")));
}

QStringList DataDirs(const TBrowserLookupContext& context)
{
    return SplitDirs(EnvOr(context, QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share")));
}

// The first desktop id of a "a.desktop;b.desktop;" list.
QString FirstDesktopId(const QString& list)
{
    for (const QString& id : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

// Searches the user's configuration, the system configuration, the user's data and then the system
// data, so the user's choice comes before the system's. A file without a text/html entry is passed
// over and the search goes on.
QString DesktopIdFromMimeApps(const TBrowserLookupContext& context)
{
    QStringList files;
    files << ConfigHome(context) + QStringLiteral("/mimeapps.list");
    for (const QString& dir : ConfigDirs(context))
        files << dir + QStringLiteral("/mimeapps.list");
    files << DataHome(context) + QStringLiteral("/applications/mimeapps.list");
    for (const QString& dir : DataDirs(context))
        files << dir + QStringLiteral("/applications/mimeapps.list");

    for (const QString& file : files) {
        if (!QFileInfo::exists(file))
            continue;
        const TIniFile ini(file);
        const QString id = FirstDesktopId(
            ini.ReadString(QStringLiteral("Default Applications"), QStringLiteral("text/html"), QString()));
        if (!id.isEmpty())
            return id;
    }
    return {};
}

// The fallback when no mimeapps.list names a browser. A program that is missing, slow or failing
// gives an empty id.
QString DesktopIdFromXdgMime(const TBrowserLookupContext& context)
{
    if (context.XdgMimeProgram.isEmpty())
        return {};
    QProcess process;
    process.setProcessEnvironment(context.Environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(context.XdgMimeProgram,
                  {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    // Start and finish each have the full limit, so with 3000 ms the caller may be held for about
    // six seconds, plus up to one for the kill below.
    if (!process.waitForStarted(context.XdgMimeTimeoutMs))
        return {};
    if (!process.waitForFinished(context.XdgMimeTimeoutMs)) {
        process.kill();
        // Gives the killed program time to end before the QProcess object is destroyed.
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    // Only the first output line counts: "firefox.desktop" and a line feed give "firefox.desktop".
    return FirstDesktopId(QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0));
}

QString FindDesktopFile(const TBrowserLookupContext& context, const QString& desktopId)
{
    // A desktop id names a file; one with a folder in it is no id.
    if (desktopId.contains(QLatin1Char('/')))
        return {};
    // The user's folder comes first, so a user's copy of a desktop file overrides the system's.
    QStringList dirs;
    dirs << DataHome(context);
    dirs << DataDirs(context);
    for (const QString& dir : dirs) {
        const QString file = dir + QStringLiteral("/applications/") + desktopId;
        if (QFileInfo(file).isFile())
            return file;
    }
    return {};
}

// The words of an Exec= line, with the desktop-entry quoting rules: double quotes group, a
// backslash inside them escapes the next character.
QStringList ExecWords(const QString& exec)
{
    QStringList words;
    QString word;
    // Kept apart from word being empty, so that "" counts as a word of its own. Quotes may also
    // start inside a word: a"b c"d gives the single word ab cd.
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            // A backslash that ends the text has nothing to escape and is kept as it is.
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                word += exec.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                word += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it, and an unclosed quote also ends here.
    if (inWord)
        words << word;
    return words;
}

// The program an Exec= line starts; "env VAR=value program" starts the program.
QString ExecProgram(const QString& exec)
{
    QStringList words = ExecWords(exec);
    // Only the file name is compared, so "/usr/bin/env" counts too. For "env A=1 firefox %u" the
    // words "env" and "A=1" are dropped and "firefox" is returned.
    if (!words.isEmpty() && QFileInfo(words.first()).fileName() == QLatin1String("env")) {
        words.removeFirst();
        while (!words.isEmpty() && (words.first().contains(QLatin1Char('=')) || words.first().startsWith(QLatin1Char('-'))))
            words.removeFirst();
    }
    return words.isEmpty() ? QString() : words.first();
}

QString FindProgram(const TBrowserLookupContext& context, const QString& program)
{
    if (program.isEmpty())
        return {};
    QString found;
    // A name with a folder is checked as it stands; a bare name is searched for in the context's
    // PATH.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        if (info.isFile() && info.isExecutable())
            found = program;
    } else {
        found = QStandardPaths::findExecutable(program, SplitDirs(context.Environment.value(QStringLiteral("PATH"))));
    }
    if (found.isEmpty())
        return {};
    // The installed program rather than a link to it: Opera keeps its settings file beside it.
    const QString canonical = QFileInfo(found).canonicalFilePath();
    // The canonical path is empty when it cannot be resolved; the path found above then serves.
    return canonical.isEmpty() ? found : canonical;
}

// The position in names is the browser kind returned, so the list must keep the order of the bk
// constants. The match is a case-insensitive search within the name, and the first hit wins:
// "google-chrome-stable" gives 3, bkChrome.
int KindOfName(const QString& name)
{
    const QString lower = name.toLower();
    static const char* const names[] = {"iexplore", "firefox", "opera", "chrome", "safari"};
    for (int kind = 0; kind < 5; ++kind)
        if (lower.contains(QLatin1String(names[kind])))
            return kind;
    return bkUnknown;
}

// The text after marker up to the first ");", without double quotes and trimmed; empty when the
// marker is absent (found tells the two apart).
QString PrefValue(const QString& text, const QString& marker, bool& found)
{
    // For the marker user_pref("network.proxy.http", and the line user_pref("network.proxy.http",
    // "proxy"); the rest is cut at ");" to "proxy" in quotes, and then loses the quotes. The
    // closing quote in the marker keeps network.proxy.http_port from matching.
    const qsizetype at = text.indexOf(marker);
    found = at >= 0;
    if (!found)
        return {};
    QString value = text.mid(at + marker.size());
    const qsizetype end = value.indexOf(QStringLiteral(");"));
    if (end >= 0)
        value.truncate(end);
    value.remove(QLatin1Char('"'));
    return value.trimmed();
}

// The folder is returned with its trailing "/", since the caller appends names to it directly.
// Empty when none of the places has a profiles.ini.
QString FirefoxFolder(const TBrowserLookupContext& context)
{
    // The ordinary install first, then the snap and flatpak packages.
    const QStringList folders = {
        context.HomeFolder + QStringLiteral("/.mozilla/firefox/"),
        context.HomeFolder + QStringLiteral("/snap/firefox/common/.mozilla/firefox/"),
        context.HomeFolder + QStringLiteral("/.var/app/org.mozilla.firefox/.mozilla/firefox/"),
    };
    for (const QString& folder : folders)
        if (QFileInfo(folder + QStringLiteral("profiles.ini")).isFile())
            return folder;
    return {};
}

} // namespace

TBrowserLookupContext TBrowserLookupContext::FromProcess()
{
    TBrowserLookupContext context;
    context.Environment = QProcessEnvironment::systemEnvironment();
    // HOME from the environment wins; Qt's home folder is used only when HOME is not set.
    context.HomeFolder = context.Environment.value(QStringLiteral("HOME"), QDir::homePath());
    return context;
}

QRect GetWorkArea()
{
    // Without a screen the empty rectangle tells callers to leave their window where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return {};
}

QString GetAppModuleName(bool fullPath)
{
    if (fullPath)
        return GetExecutablePath();
    return FileNameWithoutExtension(GetExecutableFileName());
}

QString GetAppDataFolder()
{
    return GetApplicationDataFolder();
}

// Each step needs the one before it, and the search stops at the first that finds nothing.
// DesktopId stays filled when the desktop file or program is missing, because
// GetDefaultBrowserKind can still tell the kind from it.
TDefaultBrowser GetDefaultBrowser(const TBrowserLookupContext& context)
{
    TDefaultBrowser browser;
    browser.DesktopId = DesktopIdFromMimeApps(context);
    if (browser.DesktopId.isEmpty())
        browser.DesktopId = DesktopIdFromXdgMime(context);
    if (browser.DesktopId.isEmpty())
        return browser;
    const QString desktopFile = FindDesktopFile(context, browser.DesktopId);
    if (desktopFile.isEmpty())
        return browser;
    const TIniFile entry(desktopFile);
    browser.ProgramPath = FindProgram(
        context, ExecProgram(entry.ReadString(QStringLiteral("Desktop Entry"), QStringLiteral("Exec"), QString())));
    return browser;
}

QString GetDefaultBrowserPath(const TBrowserLookupContext& context)
{
    return GetDefaultBrowser(context).ProgramPath;
}

int GetDefaultBrowserKind(const TBrowserLookupContext& context)
{
    const TDefaultBrowser browser = GetDefaultBrowser(context);
    // The program's name decides; a wrapper such as flatpak leaves it to the desktop id.
    const int kind = KindOfName(QFileInfo(browser.ProgramPath).fileName());
    // For "flatpak run org.mozilla.firefox" the program is "flatpak", which matches no name, so
    // the id "org.mozilla.firefox.desktop" decides and gives bkFirefox. An empty program path
    // takes the same way.
    return kind != bkUnknown ? kind : KindOfName(browser.DesktopId);
}

QString GetBrowserProxy(const TBrowserLookupContext& context)
{
    switch (GetDefaultBrowserKind(context)) {
    case bkFirefox:
        return GetFirefoxProxy(context);
    case bkOpera:
        return GetOperaProxy(context);
    // Chrome, Safari and unknown browsers have no settings reader here and get the system proxy.
    default:
        return GetIEProxy(context);
    }
}

QString GetIEProxy(const TBrowserLookupContext& context)
{
    // curl reads only the lower-case name for plain HTTP.
    QString proxy = context.Environment.value(QStringLiteral("http_proxy")).trimmed();
    const qsizetype scheme = proxy.indexOf(QStringLiteral("://"));
    if (scheme >= 0)
        proxy.remove(0, scheme + 3);
    const qsizetype path = proxy.indexOf(QLatin1Char('/'));
    if (path >= 0)
        proxy.truncate(path);
    // The user and password stay out of the windows.
    const qsizetype at = proxy.lastIndexOf(QLatin1Char('@'));
    // Cutting at the last "@" also removes a password that contains one.
    if (at >= 0)
        proxy.remove(0, at + 1);
    return proxy;
}

QString GetOperaProxy(const TBrowserLookupContext& context)
{
    QStringList candidates;
    // The settings in the home folder come first, then those beside the installed program and in
    // its Profile folder.
    candidates << context.HomeFolder + QStringLiteral("/.opera/operaprefs.ini");
    const QString browserPath = GetDefaultBrowserPath(context);
    if (!browserPath.isEmpty()) {
        const QString folder = QFileInfo(browserPath).absolutePath();
        candidates << folder + QStringLiteral("/operaprefs.ini");
        candidates << folder + QStringLiteral("/Profile/operaprefs.ini");
    }
    for (const QString& file : candidates) {
        if (!QFileInfo(file).isFile())
            continue;
        const TIniFile ini(file);
        if (ini.ReadInteger(QStringLiteral("Proxy"), QStringLiteral("Use HTTP"), 0) > 0)
            return ini.ReadString(QStringLiteral("Proxy"), QStringLiteral("HTTP server"), QString());
        // The first settings file that exists decides: with its HTTP proxy off, the later
        // candidates are not tried.
        return {};
    }
    return {};
}

// Reads the proxy from the prefs.js of the profile listed as Profile0. It gives nothing unless
// that profile uses a manual proxy with an HTTP host entry.
QString GetFirefoxProxy(const TBrowserLookupContext& context)
{
    const QString firefoxFolder = FirefoxFolder(context);
    if (firefoxFolder.isEmpty())
        return {};
    const TIniFile profiles(firefoxFolder + QStringLiteral("profiles.ini"));
    QString profileFolder = profiles.ReadString(QStringLiteral("Profile0"), QStringLiteral("Path"), QString());
    // A relative Path is completed with the Firefox folder; without IsRelative the path is used as
    // it stands.
    if (profiles.ReadInteger(QStringLiteral("Profile0"), QStringLiteral("IsRelative"), 0) > 0)
        profileFolder = firefoxFolder + profileFolder;

    QFile prefs(profileFolder + QStringLiteral("/prefs.js"));
    if (!QFileInfo(prefs.fileName()).isFile() || !prefs.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(prefs.readAll());

    // Only the manual proxy setting counts, and only as a whole line of its own.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    bool manual = false;
    // The line must match in full apart from case, so the same text within a longer line, such as
    // a comment, does not count.
    for (const QString& line : text.split(lineBreak))
        if (line.compare(QLatin1String("user_pref(\"network.proxy.type\", 1);"), Qt::CaseInsensitive) == 0) {
            manual = true;
            break;
        }
    if (!manual)
        return {};

    bool found = false;
    const QString host = PrefValue(text, QStringLiteral("user_pref(\"network.proxy.http\","), found);
    if (!found)
        return {};
    const QString port = PrefValue(text, QStringLiteral("user_pref(\"network.proxy.http_port\","), found);
    // An absent port and a blank one both come back empty, and the host then stands alone.
    // Otherwise "proxy" and "3128" give "proxy:3128".
    return port.isEmpty() ? host : host + QLatin1Char(':') + port;
}
