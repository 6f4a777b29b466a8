// The proxy sources and the default browser, read from fixture files in a temporary home.
#include "clientlib/pathloader/qvoPathLoaderCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Selects the function under test; the switch in the test body maps each value to its call.
enum class TLookup { Firefox, Opera, System, Browser, Kind, BrowserPath };

struct TFixtureFile {
    // A Program is a plain file that also gets execute permission; a Link is a symbolic link.
    enum TType { Plain, Program, Link } Type = Plain;
    QString Path;     // under the home folder
    QString Content;  // for a link: its target under the home folder; "%HOME%" is replaced
};

// Short helpers for the table below. The path comes first and is relative to the temporary home.
TFixtureFile F(const char* path, const char* content) { return {TFixtureFile::Plain, path, content}; }
// The default content is an empty shell script, enough where a program only has to be found and
// not do anything.
TFixtureFile X(const char* path, const char* content = "#!/bin/sh\n") { return {TFixtureFile::Program, path, content}; }
// The second argument is the link's target, also relative to the home folder, and not file
// content.
TFixtureFile L(const char* path, const char* target) { return {TFixtureFile::Link, path, target}; }

struct TProxyCase {
    const char* Name;
    std::vector<TFixtureFile> Files;
    // An empty string is different from nullptr: the variable is then set, but to nothing. Both
    // are expected to give no proxy.
    const char* HttpProxy;  // nullptr: not set
    TLookup Lookup;
    // Text for all lookups, so the browser kind is compared as its decimal digits.
    const char* Expected;   // "%HOME%" is replaced
};

const char* const ProfilesIni = "[General]\nStartWithLastProfile=1\n\n"
                                "[Profile0]\nName=default\nIsRelative=1\nPath=abcd.default\n";
const char* const FirefoxPrefs = ".mozilla/firefox/abcd.default/prefs.js";
// First link of the chain to the default browser: this list names a desktop entry, the entry's
// Exec line names a program, and the program is looked up on PATH.
const char* const FirefoxDefault = "[Default Applications]\ntext/html=firefox.desktop\n";
const char* const FirefoxEntry = "[Desktop Entry]\nName=Firefox\nExec=firefox %u\n";

// Lays out that whole chain for Firefox and appends the files a case adds, such as a profile with
// proxy settings.
std::vector<TFixtureFile> FirefoxInstalled(std::vector<TFixtureFile> more = {})
{
    std::vector<TFixtureFile> files = {F(".config/mimeapps.list", FirefoxDefault),
                                       F("share/applications/firefox.desktop", FirefoxEntry), X("bin/firefox")};
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// Each row becomes one test. For the default browser the user's list comes first, but it decides
// only if it has text/html: in KindFromSystemMimeAppsList it has just image/png, so the system
// list is read and its first entry, firefox.desktop, is taken. Without any list entry the xdg-mime
// program is asked; if it does not finish within the 300 ms limit, as with the script that sleeps
// 10 seconds, the kind is 5, the same as with no default at all.
const TProxyCase ProxyCases[] = {
    // Firefox's manual proxy
    {"FirefoxHostAndPortWithCrLf",
     {F(".mozilla/firefox/profiles.ini", ProfilesIni),
      F(FirefoxPrefs, "// Mozilla User Preferences\r\n"
                      "user_pref(\"network.proxy.http_port\", 3128);\r\n"
                      "user_pref(\"network.proxy.ssl\", \"secure.example\");\r\n"
                      "user_pref(\"network.proxy.http\", \"proxy.example\");\r\n"
                      "user_pref(\"Network.Proxy.Type\", 1);\r\n")},
     nullptr, TLookup::Firefox, "proxy.example:3128"},
    {"FirefoxHostWithoutPort",
     {F(".mozilla/firefox/profiles.ini", ProfilesIni),
      F(FirefoxPrefs, "user_pref(\"network.proxy.http\", \"proxy.example\");\nuser_pref(\"network.proxy.type\", 1);\n")},
     nullptr, TLookup::Firefox, "proxy.example"},
    {"FirefoxPortWithoutHost",
     {F(".mozilla/firefox/profiles.ini", ProfilesIni),
      F(FirefoxPrefs, "user_pref(\"network.proxy.http_port\", 3128);\nuser_pref(\"network.proxy.type\", 1);\n")},
     nullptr, TLookup::Firefox, ""},
    {"FirefoxIndentedTypeLine",
     {F(".mozilla/firefox/profiles.ini", ProfilesIni),
      F(FirefoxPrefs, "  user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http\", \"proxy.example\");\n"
                      "user_pref(\"network.proxy.http_port\", 3128);\n")},
     nullptr, TLookup::Firefox, ""},
    {"FirefoxSystemProxyType",
     {F(".mozilla/firefox/profiles.ini", ProfilesIni),
      F(FirefoxPrefs, "user_pref(\"network.proxy.type\", 5);\nuser_pref(\"network.proxy.http\", \"proxy.example\");\n")},
     nullptr, TLookup::Firefox, ""},
    {"FirefoxAbsoluteProfilePath",
     {F(".mozilla/firefox/profiles.ini", "[Profile0]\nIsRelative=0\nPath=%HOME%/elsewhere/profile\n"),
      F("elsewhere/profile/prefs.js",
        "user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http\", \"far.example\");\n"
        "user_pref(\"network.proxy.http_port\", 8081);\n")},
     nullptr, TLookup::Firefox, "far.example:8081"},
    {"FirefoxWithoutProfilesIni",
     {F(FirefoxPrefs, "user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http\", \"proxy.example\");\n")},
     nullptr, TLookup::Firefox, ""},
    {"FirefoxSnapProfile",
     {F("snap/firefox/common/.mozilla/firefox/profiles.ini", ProfilesIni),
      F("snap/firefox/common/.mozilla/firefox/abcd.default/prefs.js",
        "user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http\", \"snap.example\");\n")},
     nullptr, TLookup::Firefox, "snap.example"},

    // Opera's settings file
    {"OperaUseHttp",
     {F(".opera/operaprefs.ini", "[Proxy]\nUse HTTP=1\nHTTP server=opera.example:8080\n")},
     nullptr, TLookup::Opera, "opera.example:8080"},
    {"OperaUseHttpWithoutServer", {F(".opera/operaprefs.ini", "[Proxy]\nUse HTTP=1\n")}, nullptr, TLookup::Opera, ""},
    {"OperaHttpOff",
     {F(".opera/operaprefs.ini", "[Proxy]\nUse HTTP=0\nHTTP server=opera.example:8080\n")},
     nullptr, TLookup::Opera, ""},
    {"OperaBesideTheLinkedProgram",
     {F(".config/mimeapps.list", "[Default Applications]\ntext/html=opera.desktop\n"),
      F("share/applications/opera.desktop", "[Desktop Entry]\nExec=opera %U\n"), X("opt/opera/opera"),
      L("bin/opera", "opt/opera/opera"),
      F("opt/opera/operaprefs.ini", "[Proxy]\nUse HTTP=1\nHTTP server=beside.example:3128\n")},
     nullptr, TLookup::Opera, "beside.example:3128"},

    // The system proxy, as curl reads it
    {"SystemProxyUrlWithUser", {}, "http://user:pw@proxy:3128/", TLookup::System, "proxy:3128"},
    {"SystemProxyHostAndPort", {}, "proxy:8080", TLookup::System, "proxy:8080"},
    {"SystemProxyEmpty", {}, "", TLookup::System, ""},
    {"SystemProxyUnset", {}, nullptr, TLookup::System, ""},

    // The default browser
    {"KindFirefox", FirefoxInstalled(), nullptr, TLookup::Kind, "1"},
    {"KindUpperCaseOpera",
     {F(".config/mimeapps.list", "[Default Applications]\ntext/html=browser.desktop\n"),
      F("share/applications/browser.desktop", "[Desktop Entry]\nExec=OPERA %U\n"), X("bin/OPERA")},
     nullptr, TLookup::Kind, "2"},
    {"KindChrome",
     {F(".config/mimeapps.list", "[Default Applications]\ntext/html=web.desktop;firefox.desktop;\n"),
      F("share/applications/web.desktop", "[Desktop Entry]\nExec=/usr/bin/env LANG=C google-chrome-stable %U\n"),
      X("bin/google-chrome-stable")},
     nullptr, TLookup::Kind, "3"},
    {"KindOther",
     {F(".config/mimeapps.list", "[Default Applications]\ntext/html=org.gnome.Epiphany.desktop\n"),
      F("share/applications/org.gnome.Epiphany.desktop", "[Desktop Entry]\nExec=epiphany %U\n"), X("bin/epiphany")},
     nullptr, TLookup::Kind, "5"},
    {"KindFromDesktopIdBehindWrapper",
     {F(".config/mimeapps.list", "[Default Applications]\ntext/html=org.mozilla.firefox.desktop\n"),
      F("share/applications/org.mozilla.firefox.desktop",
        "[Desktop Entry]\nExec=flatpak run --branch=stable org.mozilla.firefox @@u %u @@\n"),
      X("bin/flatpak")},
     nullptr, TLookup::Kind, "1"},
    {"KindFromSystemMimeAppsList",
     {F(".config/mimeapps.list", "[Default Applications]\nimage/png=viewer.desktop\n"),
      F("usr-share/applications/mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop;opera.desktop\n"),
      F("usr-share/applications/firefox.desktop", FirefoxEntry), X("bin/firefox")},
     nullptr, TLookup::Kind, "1"},
    {"KindWithoutDefault", {}, nullptr, TLookup::Kind, "5"},
    {"KindFromXdgMime", {X("bin/xdg-mime", "#!/bin/sh\necho opera.desktop\n")}, nullptr, TLookup::Kind, "2"},
    {"KindWhenXdgMimeHangs", {X("bin/xdg-mime", "#!/bin/sh\nexec sleep 10\n")}, nullptr, TLookup::Kind, "5"},
    {"BrowserPathResolved", FirefoxInstalled(), nullptr, TLookup::BrowserPath, "%HOME%/bin/firefox"},
    {"BrowserPathOfMissingProgram",
     {F(".config/mimeapps.list", FirefoxDefault), F("share/applications/firefox.desktop", FirefoxEntry)},
     nullptr, TLookup::BrowserPath, ""},

    // The proxy of the default browser
    {"BrowserProxyFirefox",
     FirefoxInstalled({F(".mozilla/firefox/profiles.ini", ProfilesIni),
                       F(FirefoxPrefs, "user_pref(\"network.proxy.type\", 1);\n"
                                       "user_pref(\"network.proxy.http\", \"fox.example\");\n")}),
     "http://system.example:3128", TLookup::Browser, "fox.example"},
    {"BrowserProxyFirefoxWithoutProfile", FirefoxInstalled(), "http://system.example:3128", TLookup::Browser, ""},
    {"BrowserProxyOpera",
     {F(".config/mimeapps.list", "[Default Applications]\ntext/html=opera.desktop\n"),
      F("share/applications/opera.desktop", "[Desktop Entry]\nExec=opera\n"), X("bin/opera"),
      F(".opera/operaprefs.ini", "[Proxy]\nUse HTTP=1\nHTTP server=opera.example:8080\n")},
     "http://system.example:3128", TLookup::Browser, "opera.example:8080"},
    {"BrowserProxyChromeUsesSystem",
     {F(".config/mimeapps.list", "[Default Applications]\ntext/html=google-chrome.desktop\n"),
      F("share/applications/google-chrome.desktop", "[Desktop Entry]\nExec=google-chrome\n"), X("bin/google-chrome"),
      F(".mozilla/firefox/profiles.ini", ProfilesIni),
      F(FirefoxPrefs, "user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http\", \"fox.example\");\n")},
     "http://system.example:3128", TLookup::Browser, "system.example:3128"},
};

// Gives each row a temporary home of its own and a lookup context that points into it. The files
// must be written before Context is called, because that checks whether the row supplied an
// xdg-mime program.
class ProxySourcesTest : public testing::TestWithParam<TProxyCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        // The temporary folder may itself be reached through a symbolic link. Resolving it once
        // keeps expected paths such as %HOME%/bin/firefox equal to what a lookup returns after
        // resolving links.
        FHome = QFileInfo(FTemp.path()).canonicalFilePath();
    }

    QString WithHome(const QString& text) const
    {
        // Works on a copy, since QString::replace changes the string it is called on.
        return QString(text).replace(QStringLiteral("%HOME%"), FHome);
    }

    // Returns void because the fatal assertions inside require it. Such a failure leaves only this
    // function, so the caller has to check for it.
    void WriteFixture(const TFixtureFile& file)
    {
        const QString path = FHome + QLatin1Char('/') + file.Path;
        // The parent folders are created on demand, so the order of files in a row does not matter
        // for them.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (file.Type == TFixtureFile::Link) {
            // QFile::link takes the target first and the new name second. The target is made
            // absolute, so the link works from whatever folder it is in; returning here keeps the
            // write below from going through it.
            ASSERT_TRUE(QFile::link(FHome + QLatin1Char('/') + file.Content, path));
            return;
        }
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(WithHome(file.Content).toUtf8());
        out.close();
        // Done after closing: the content is then on disk, and Linux refuses to execute a file
        // that is still open for writing. The execute bits are added to the permissions the file
        // already has.
        if (file.Type == TFixtureFile::Program)
            out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }

    TBrowserLookupContext Context(const TProxyCase& c) const
    {
        TBrowserLookupContext context;
        context.HomeFolder = FHome;
        // Starts empty rather than from the process environment, so proxy and desktop variables of
        // the machine running the tests do not get in.
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), FHome);
        // The fixture's bin folder is first, so its programs are found before installed ones. The
        // system folders remain for what the scripts need, such as sleep.
        env.insert(QStringLiteral("PATH"), FHome + QStringLiteral("/bin:/usr/bin:/bin"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), FHome + QStringLiteral("/etc-xdg"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), FHome + QStringLiteral("/share"));
        // A folder separate from XDG_DATA_HOME, so that a row can place files at system level,
        // under usr-share, apart from the user's own under share.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), FHome + QStringLiteral("/usr-share"));
        // Only the lower-case name counts for plain HTTP.
        env.insert(QStringLiteral("HTTP_PROXY"), QStringLiteral("upper.example:1"));
        // A null pointer leaves the variable out altogether, while an empty string still sets it.
        if (c.HttpProxy)
            env.insert(QStringLiteral("http_proxy"), QString::fromUtf8(c.HttpProxy));
        context.Environment = env;
        const QString xdgMime = FHome + QStringLiteral("/bin/xdg-mime");
        // A program is named here only if the row wrote one, which is why the fixture files have
        // to exist by now.
        context.XdgMimeProgram = QFileInfo::exists(xdgMime) ? xdgMime : QString();
        // Short, so the row with the hanging script costs a fraction of a second instead of the 10
        // seconds it would sleep.
        context.XdgMimeTimeoutMs = 300;
        return context;
    }

    // Removes the folder and its contents when the fixture is destroyed after each test.
    QTemporaryDir FTemp;
    QString FHome;
};

TEST_P(ProxySourcesTest, ReadsTheSource)
{
    const TProxyCase& c = GetParam();
    // Without this wrapper a fatal failure in WriteFixture would end only that call, and the
    // lookup would run on incomplete files.
    for (const TFixtureFile& file : c.Files)
        ASSERT_NO_FATAL_FAILURE(WriteFixture(file));
    const TBrowserLookupContext context = Context(c);

    QString result;
    switch (c.Lookup) {
    // The proxy counts only if the type is 1. The key's case does not matter, but its line must
    // not be indented: the row with two leading spaces gives nothing. The host may stand alone,
    // whereas a port without a host gives an empty result. Host proxy.example and port 3128 make
    // proxy.example:3128, and the ssl host is ignored.
    case TLookup::Firefox: result = GetFirefoxProxy(context); break;
    // Needs both "Use HTTP=1" and a server. Besides the file in the home folder, one next to the
    // program is found, with links resolved first: bin/opera points to opt/opera/opera, so
    // opt/opera/operaprefs.ini is read.
    case TLookup::Opera: result = GetOperaProxy(context); break;
    case TLookup::System: result = GetIEProxy(context); break;
    // The default browser decides the source. Firefox without a profile gives an empty result and
    // does not fall back to the system proxy, while Chrome takes the system proxy even if a
    // Firefox profile with its own proxy exists.
    case TLookup::Browser: result = GetBrowserProxy(context); break;
    // The rows expect 1 for Firefox, 2 for Opera, 3 for Chrome and 5 for another or no default.
    // Program names match in upper case too, an env prefix is skipped, and behind flatpak the
    // desktop file's name still identifies Firefox.
    case TLookup::Kind: result = QString::number(GetDefaultBrowserKind(context)); break;
    // The result is the full path of the program found through PATH. A desktop entry whose program
    // cannot be found gives an empty string.
    case TLookup::BrowserPath: result = GetDefaultBrowserPath(context); break;
    }
    // The home folder is known only at run time, so its placeholder is replaced here and not in
    // the table.
    EXPECT_EQ(result, WithHome(QString::fromUtf8(c.Expected)));
}

// The row's name becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, ProxySourcesTest, testing::ValuesIn(ProxyCases),
                         [](const testing::TestParamInfo<TProxyCase>& info) { return std::string(info.param.Name); });

TEST(AppModuleNameTest, NameWithoutFolderIsTheEndOfTheFullPath)
{
    const QString full = GetAppModuleName(true);
    const QString name = GetAppModuleName(false);
    EXPECT_TRUE(QFileInfo(full).isAbsolute()) << full.toStdString();
    // Tied to the name of the test executable: renaming that target means changing both
    // expectations here.
    EXPECT_EQ(name, QStringLiteral("pathloader_tests"));
    // The leading slash makes the whole last component match, so a longer file name with the same
    // ending would fail.
    EXPECT_TRUE(full.endsWith(QStringLiteral("/pathloader_tests"))) << full.toStdString();
}

} // namespace
