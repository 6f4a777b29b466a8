/*
 * Checks how start-up settings are read from the ini file beside the program and how the user's
 * proxy settings are read and written. The tests write small ini files into a temporary folder,
 * pass them through the readers together with a protection box for passwords, and compare the
 * resulting structures. One test goes the whole way round: a password in clear is read, written
 * back protected and read again. The splitting of address lists and the naming of the per-user
 * file are checked on their own.
 */
#include "platform/IniFile.h"
#include "platform/ProtectedValue.h"
#include "terminal/startup/UStartupSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The order of the members matters: box and exeIni are initialised from dir, so dir has to be
// declared before them. Both the key and the ini files vanish with the temporary folder.
class StartupSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TProtectedValueBox box{dir.filePath(QStringLiteral("keys/protect.key"))};
    QString exeIni = dir.filePath(QStringLiteral("Kestrona.ini"));

    // Opening for writing truncates, so a second call replaces the earlier text. A failed ASSERT
    // leaves only this helper, not the test that called it. The file is closed, and so flushed,
    // when f goes out of scope.
    void WriteExeIni(const QByteArray& text)
    {
        QFile f(exeIni);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

// A missing file is not an error: the read gives empty strings, the default address source and
// permission to set the proxy.
TEST_F(StartupSettingsTest, NoExeIniGivesTheDefaults)
{
    const TExeIniSettings s = ReadExeIniSettings(exeIni, box);
    EXPECT_EQ(s.MenuID, QString());
    EXPECT_TRUE(s.AllowSetProxy);
    EXPECT_EQ(s.PathLoaderURLType, TPathLoaderURLSource::Default);
    EXPECT_TRUE(s.PathLoaderURL.isEmpty());
    EXPECT_EQ(s.Proxy, TProxySettings());
    EXPECT_EQ(s.AvestLibrary, QString());
}

// The line ends with \r\n and has spaces around the equals sign; neither may end up in the path.
TEST_F(StartupSettingsTest, OutsideProviderLibraryIsNamedInTheSigningSection)
{
    WriteExeIni("[Signing]\r\nAvestLibrary = /opt/provider/libAvCryptMail.so\r\n");
    EXPECT_EQ(ReadExeIniSettings(exeIni, box).AvestLibrary, QStringLiteral("/opt/provider/libAvCryptMail.so"));
}

// Type 1 is Local and 2 is Custom; an unknown number such as 7 or a word such as abc falls back to
// Default. The address list is kept only for Custom, so the other types give an empty list even
// when the key is filled in. Section and key names match in any letter case.
TEST_F(StartupSettingsTest, PathLoaderURLType)
{
    struct Case {
        const char* ini;
        TPathLoaderURLSource type;
        QStringList urls;
    };
    const Case cases[] = {
        {"[PathLoader]\nPathLoaderURLType=7\nPathLoaderURL=http://a/x\n", TPathLoaderURLSource::Default, {}},
        {"[PathLoader]\nPathLoaderURLType=1\nPathLoaderURL=http://a/x\n", TPathLoaderURLSource::Local, {}},
        {"[PathLoader]\nPathLoaderURLType=2\n", TPathLoaderURLSource::Custom, {}},
        {"[PathLoader]\nPathLoaderURLType=2\nPathLoaderURL=http://a/x;http://b/y\n", TPathLoaderURLSource::Custom,
         {"http://a/x", "http://b/y"}},
        {"[pathloader]\npathloaderurltype=2\nPATHLOADERURL=http://a/x http://b/y ; \"http://c/z;w v\"\n",
         TPathLoaderURLSource::Custom, {"http://a/x", "http://b/y", "http://c/z;w v"}},
        {"[PathLoader]\nPathLoaderURLType=2\nPathLoaderURL=http://a/x;;http://b/y;\n", TPathLoaderURLSource::Custom,
         {"http://a/x", "", "http://b/y", ""}},
        {"[PathLoader]\nPathLoaderURLType=abc\n", TPathLoaderURLSource::Default, {}},
    };
    for (const Case& c : cases) {
        WriteExeIni(c.ini);
        const TExeIniSettings s = ReadExeIniSettings(exeIni, box);
        EXPECT_EQ(s.PathLoaderURLType, c.type) << c.ini;
        EXPECT_EQ(s.PathLoaderURL, c.urls) << c.ini;
    }
}

// Semicolons and blanks both separate, but only semicolons make empty entries: ";a" gives an empty
// entry and "a", while blanks alone give nothing. Inside quotes separators are plain text and a
// doubled quote stands for one. A closing quote ends its entry, so "a;b"c gives a;b and c, and an
// unclosed quote takes the rest of the text.
TEST(SplitDelimitedTextTest, Cases)
{
    struct Case {
        QString text;
        QStringList entries;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a", {"a"}},
        {" a ; b ", {"a", "b"}},
        {"a b\tc", {"a", "b", "c"}},
        {";a", {"", "a"}},
        {"a;", {"a", ""}},
        {"\"a \"\"q\"\" b\";c", {"a \"q\" b", "c"}},
        {"\"a;b\"c", {"a;b", "c"}},
        {"\"open", {"open"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitDelimitedText(c.text), c.entries) << c.text.toStdString();
}

// With AllowSetProxy at 0 the proxy comes from this file, and a password without the protected
// form is taken as it stands.
TEST_F(StartupSettingsTest, AllowSetProxyOffReadsTheProxyFromExeIni)
{
    WriteExeIni("[PathLoader]\nMenuID=Menu7\nAllowSetProxy=0\n"
                "[Proxy]\nProxyServer=proxy.local:3128\nProxyUser=ivan\nProxyPassword=clear-pass\n");
    const TExeIniSettings s = ReadExeIniSettings(exeIni, box);
    EXPECT_EQ(s.MenuID, QStringLiteral("Menu7"));
    EXPECT_FALSE(s.AllowSetProxy);
    EXPECT_EQ(s.Proxy.Server, QStringLiteral("proxy.local:3128"));
    EXPECT_EQ(s.Proxy.UserName, QStringLiteral("ivan"));
    EXPECT_EQ(s.Proxy.Password, QStringLiteral("clear-pass"));
}

// Any number but zero, here 5, counts as on, and then the [Proxy] section of this file is left
// unread.
TEST_F(StartupSettingsTest, AllowSetProxyOnIgnoresTheProxyOfExeIni)
{
    WriteExeIni("[PathLoader]\nAllowSetProxy=5\n[Proxy]\nProxyServer=proxy.local:3128\n");
    const TExeIniSettings s = ReadExeIniSettings(exeIni, box);
    EXPECT_TRUE(s.AllowSetProxy);
    EXPECT_EQ(s.Proxy, TProxySettings());
}

// The same key accepts both forms of password. The box that protects it must be the one that reads
// it, since the key file belongs to that box.
TEST_F(StartupSettingsTest, ProtectedPasswordInExeIniIsAccepted)
{
    const QString stored = box.Protect(QStringLiteral("пароль"));
    WriteExeIni("[PathLoader]\nAllowSetProxy=0\n[Proxy]\nProxyPassword=" + stored.toUtf8() + "\n");
    EXPECT_EQ(ReadExeIniSettings(exeIni, box).Proxy.Password, QStringLiteral("пароль"));
}

TEST_F(StartupSettingsTest, UserFileIsWrittenProtectedAndPrivate)
{
    const QString userIni = dir.filePath(QStringLiteral("user/Kestrona.ini"));
    // QFile does not create missing folders, so the one for the user file is made first.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("user"))));
    // A password typed in clear by hand is used...
    {
        // The inner scope closes the file before it is read below.
        QFile f(userIni);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Other]\nKeep=1\n[Proxy]\nProxyServer=p:8080\nProxyUser=u\nProxyPassword=typed-by-hand\n");
    }
    TProxySettings proxy = ReadProxySettings(TIniFile(userIni), box);
    EXPECT_EQ(proxy.Password, QStringLiteral("typed-by-hand"));

    // ...and replaced by its protected form at the next write.
    WriteUserProxySettings(userIni, proxy, box);
    QFile f(userIni);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    EXPECT_FALSE(written.contains("typed-by-hand"));
    // The prefix enc1: marks a protected value, which is how a reader can tell it from a password
    // typed in clear.
    EXPECT_TRUE(written.contains("ProxyPassword=enc1:"));
    // The write changes the proxy keys and must keep sections it does not know.
    EXPECT_TRUE(written.contains("Keep=1"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(userIni).constData(), &st), 0);
    // The mask leaves only the permission bits: the owner may read and write, the group and others
    // have no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Reading the written file again must give back the clear password and the other fields
    // unchanged.
    EXPECT_EQ(ReadProxySettings(TIniFile(userIni), box), proxy);
}

// The name serves both as folder and as file name, and a trailing .exe is dropped first, so
// Kestrona and Kestrona.exe lead to the same file.
TEST_F(StartupSettingsTest, UserSettingsFileIsUnderQuvoAndTheExeName)
{
    EXPECT_TRUE(UserSettingsFolder(QStringLiteral("Kestrona")).endsWith(QStringLiteral("/QUVO/Kestrona")));
    EXPECT_TRUE(UserSettingsFileName(QStringLiteral("Kestrona")).endsWith(QStringLiteral("/QUVO/Kestrona/Kestrona.ini")));
    EXPECT_TRUE(UserSettingsFileName(QStringLiteral("Kestrona.exe")).endsWith(QStringLiteral("/QUVO/Kestrona/Kestrona.ini")));
}

// The failure has to reach the caller as an exception, since start-up relies on that to tell the
// user and go on.
TEST_F(StartupSettingsTest, FailedWriteThrows)
{
    // A path below a regular file cannot be written, even by root.
    WriteExeIni("x");
    EXPECT_THROW(WriteUserProxySettings(exeIni + QStringLiteral("/sub/Kestrona.ini"), TProxySettings{"p:1", "u", "x"}, box),
                 Exception);
}

} // namespace
