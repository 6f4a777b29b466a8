/*
 * Checks how TIniFile reads, changes and rewrites an ini file by comparing its answers and the
 * resulting bytes with literal expectations. The fixture gives each test a fresh temporary folder;
 * the test puts raw bytes there or leaves the file out, then builds a TIniFile on the path.
 * Changes live in the object until UpdateFile writes them, so what reached the disk is looked at
 * only after that call, through Read, Mode or a second TIniFile. Lookups ignore case, while the
 * spelling and order found in the file are kept.
 */
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initialiser asks it for a file name; the folder and
    // its files are removed with the fixture.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("settings.ini"));

    // Writes the bytes unchanged, so a test controls line ends and encoding. The local QFile
    // closes on return, which puts the data on disk before a TIniFile opens the path. A failed
    // open ends only this helper, not the calling test.
    void Write(const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A file that cannot be opened gives "<missing>", so it cannot be mistaken for an empty one.
    QByteArray Read()
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Keeps the permission bits together with setuid, setgid and sticky, so 0600 means exactly
    // that. The failure value 0xFFFF is above 07777 and can equal no real mode.
    static unsigned Mode(const QString& file)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
    }
};

// Each line stands for one reading rule: spaces round keys and values, a repeated key, comments,
// paired and unpaired quotes, a line with no equals sign, number forms at and past the 32-bit
// limits, a repeated section, spaces inside a section's brackets, and a section with only a
// comment. Tests name these lines and list the keys in order, so a new line under [Main] also
// changes the ReadSection expectation.
const QByteArray kSample = "; Top=comment\n"
                           "[Main]\n"
                           "Key1 = value one  \n"
                           "key1=second\n"
                           "; Hidden=1\n"
                           "Quoted=\"  spaced  \"\n"
                           "Single='x'\n"
                           "Mixed=\"x'\n"
                           "Lonely=\"\n"
                           "Empty=\n"
                           "NoEquals\n"
                           "  Num = 42\n"
                           "Hex=$1F\n"
                           "Hex2=0x1f\n"
                           "Neg=-7\n"
                           "Plus=+8\n"
                           "Bad=12a\n"
                           "Big=2147483648\n"
                           "Small=-2147483648\n"
                           "Wrap=$FFFFFFFF\n"
                           "Blank=1 2\n"
                           "Bool0=0\n"
                           "Bool5=5\n"
                           "[main]\n"
                           "Key1=from the second section\n"
                           "Later=only here\n"
                           "[ Other ]\n"
                           "A=1\n"
                           "[Empty]\n"
                           "; nothing\n";

// One pair of equal quotes is taken off and the spaces inside it survive. Quotes that do not pair,
// as in Mixed and Lonely, stay part of the value.
TEST_F(IniFileTest, ReadsWithTheProfileRules)
{
    Write(kSample);
    const TIniFile ini(path);
    EXPECT_TRUE(ini.FileExisted());

    // A default that appears nowhere in the sample tells "no value" from "empty value": Empty
    // gives an empty string, while NoEquals gives the default.
    const QString def = QStringLiteral("<def>");
    struct Case {
        const char* section;
        const char* key;
        QString expected;
    } cases[] = {
        {"MAIN", "KEY1", QStringLiteral("value one")},  // any case, trimmed, first key wins
        {"Main", "Quoted", QStringLiteral("  spaced  ")},
        {"Main", "Single", QStringLiteral("x")},
        {"Main", "Mixed", QStringLiteral("\"x'")},
        {"Main", "Lonely", QStringLiteral("\"")},
        {"Main", "Empty", QString()},
        {"Main", "NoEquals", def},
        {"Main", "Hidden", def},
        {"Main", "; Hidden", def},
        {"Main", "Num", QStringLiteral("42")},
        {"Main", "Later", def},  // only the first of two equal sections is read
        {"other", "a", QStringLiteral("1")},
        {"Main", "Missing", def},
        {"Nowhere", "Key1", def},
        {"", "; Top", def},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), def), c.expected)
            << c.section << "/" << c.key;

    // Lists the keys as spelled and in file order, with both Key1 and key1 although reading finds
    // only the first. The comment line Hidden is left out, and so is Later from the second [main].
    EXPECT_EQ(ini.ReadSection(QStringLiteral("MAIN")),
              (QStringList{"Key1", "key1", "Quoted", "Single", "Mixed", "Lonely", "Empty", "NoEquals", "Num", "Hex",
                           "Hex2", "Neg", "Plus", "Bad", "Big", "Small", "Wrap", "Blank", "Bool0", "Bool5"}));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("OTHER")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Empty")));  // no keys: as if it were not there
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Nowhere")));
    // Existence is about the line, not its value: NoEquals exists here although ReadString falls
    // back to the default for it.
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("main"), QStringLiteral("noequals")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Main"), QStringLiteral("Empty")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Main"), QStringLiteral("Hidden")));
}

// Decimal, signed, $ and 0x forms are accepted. Hex digits may fill all 32 bits, so $FFFFFFFF
// becomes -1, whereas decimal 2147483648 is one above INT_MAX and gives the default. Text after
// the digits, as in 12a or "1 2", rejects the whole value.
TEST_F(IniFileTest, ReadsIntegersAndBooleans)
{
    Write(kSample);
    const TIniFile ini(path);
    const QString main = QStringLiteral("Main");
    struct Case {
        const char* key;
        int expected;
    } cases[] = {
        {"Num", 42},      {"Hex", 31},   {"Hex2", 31},       {"Neg", -7},  {"Plus", 8},
        {"Bad", -99},     {"Big", -99},  {"Small", INT_MIN}, {"Wrap", -1}, {"Blank", -99},
        {"Empty", -99},   {"Quoted", -99}, {"Missing", -99},
    };
    // No number in the sample is -99, so this result can only be the default.
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadInteger(main, QString::fromUtf8(c.key), -99), c.expected) << c.key;

    // The default passed is the opposite of the expected answer, so the answer must come from the
    // file. Any nonzero number counts as true, as 5 shows.
    EXPECT_FALSE(ini.ReadBool(main, QStringLiteral("Bool0"), true));
    EXPECT_TRUE(ini.ReadBool(main, QStringLiteral("Bool5"), false));
    // Asking with both defaults shows that an unreadable or missing value returns the caller's
    // default and not a fixed one.
    EXPECT_TRUE(ini.ReadBool(main, QStringLiteral("Bad"), true));
    EXPECT_FALSE(ini.ReadBool(main, QStringLiteral("Bad"), false));
    EXPECT_TRUE(ini.ReadBool(main, QStringLiteral("Missing"), true));
    EXPECT_FALSE(ini.ReadBool(main, QStringLiteral("Missing"), false));
}

// Covers replacing, adding and deleting in one pass, then compares the whole file, so a line that
// was lost, moved or reformatted by mistake shows up.
TEST_F(IniFileTest, WriteKeepsOtherLinesAndOrder)
{
    Write("; settings\r\n"
          "[Proxy]\r\n"
          "  Server = old:8080  \r\n"
          "User=bob\r\n"
          "; the password follows\r\n"
          "\r\n"
          "[Other]\r\n"
          "Server=kept\r\n"
          "Gone=1\r\n");
    TIniFile ini(path);
    // The key is found whatever its case and keeps the file's spelling: the line comes out as
    // "Server=new:3128", without the old spaces. The Server in [Other] must not change.
    ini.WriteString(QStringLiteral("proxy"), QStringLiteral("SERVER"), QStringLiteral("new:3128"));
    // CR and LF each become a space, hence two spaces between line1 and line2; a real line break
    // would split the value into a second line of the file. The new key goes right after User, the
    // last key of its section, and so before the comment and the blank line.
    ini.WriteString(QStringLiteral("PROXY"), QStringLiteral("Password"), QStringLiteral("line1\r\nline2"));
    // A section that does not exist is added at the end of the file, and its keys follow in the
    // order they were written.
    ini.WriteInteger(QStringLiteral("Fresh"), QStringLiteral("Count"), -5);
    ini.WriteBool(QStringLiteral("Fresh"), QStringLiteral("On"), true);
    ini.WriteBool(QStringLiteral("Other"), QStringLiteral("Off"), false);
    ini.DeleteKey(QStringLiteral("other"), QStringLiteral("gone"));
    // Deleting from a section that does not exist changes nothing and does not create the section.
    ini.DeleteKey(QStringLiteral("Nowhere"), QStringLiteral("Gone"));
    // Changes are seen before the file is written.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Proxy"), QStringLiteral("Server"), QString()), QStringLiteral("new:3128"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Other"), QStringLiteral("Gone")));
    ini.UpdateFile();

    // CR LF line ends come out as LF throughout, on untouched lines too. Off sits after Server
    // because Gone, which stood between them, was deleted.
    EXPECT_EQ(Read(), QByteArray("; settings\n"
                                 "[Proxy]\n"
                                 "Server=new:3128\n"
                                 "User=bob\n"
                                 "Password=line1  line2\n"
                                 "; the password follows\n"
                                 "\n"
                                 "[Other]\n"
                                 "Server=kept\n"
                                 "Off=0\n"
                                 "[Fresh]\n"
                                 "Count=-5\n"
                                 "On=1\n"));
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsCreated)
{
    // A missing file is not an error when the object is built: reads give defaults or empty lists,
    // and UpdateFile creates the file.
    TIniFile ini(path);
    EXPECT_FALSE(ini.FileExisted());
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_TRUE(ini.ReadSection(QStringLiteral("A")).isEmpty());
    ini.WriteString(QStringLiteral("Прокси"), QStringLiteral("Имя"), QStringLiteral("Ёлка №1"));
    ini.UpdateFile();

    // Compares bytes: the new file is UTF-8 without a byte order mark, and its first section
    // starts on the first line.
    EXPECT_EQ(Read(), QByteArray("[Прокси]\nИмя=Ёлка №1\n"));
    // A second object reads from disk, so this also shows that the written UTF-8 is recognised
    // again and that case is ignored for Cyrillic names.
    const TIniFile again(path);
    EXPECT_TRUE(again.FileExisted());
    EXPECT_EQ(again.ReadString(QStringLiteral("прокси"), QStringLiteral("имя"), QString()), QStringLiteral("Ёлка №1"));
}

// The first text has no byte order mark and is not valid UTF-8: CF opens a two-byte sequence, but
// F0 cannot continue it. It has to be read as Windows-1251. The digit 1 is written \x31 because a
// plain 1 after \xB9 would be taken into the hex escape.
TEST_F(IniFileTest, ReadsCp1251AndUtf8WithByteOrderMark)
{
    // "[Прокси]" / "Имя=Ёлка №1" in the Windows code page, with CR LF line ends.
    Write("[\xCF\xF0\xEE\xEA\xF1\xE8]\r\n\xC8\xEC\xFF=\xA8\xEB\xEA\xE0 \xB9\x31\r\n");
    EXPECT_EQ(TIniFile(path).ReadString(QStringLiteral("Прокси"), QStringLiteral("Имя"), QString()),
              QStringLiteral("Ёлка №1"));

    // The mark must be dropped before parsing; left in place it would stand before the bracket and
    // the first section would not be found.
    Write("\xEF\xBB\xBF[Main]\nA=\xD0\xB1\n");
    EXPECT_EQ(TIniFile(path).ReadString(QStringLiteral("Main"), QStringLiteral("A"), QString()), QStringLiteral("б"));
}

TEST_F(IniFileTest, PrivateFileGetsMode0600)
{
    // Fixes the mask so that the expected modes do not depend on the caller's environment: an
    // ordinary new file gets 0666 without 022, which is 0644. The mask belongs to the whole
    // process, so the old one is kept to be put back.
    const mode_t oldMask = ::umask(022);
    TIniFile fresh(path);
    fresh.WriteString(QStringLiteral("Proxy"), QStringLiteral("Password"), QStringLiteral("x"));
    fresh.UpdateFile(true);
    EXPECT_EQ(Mode(path), 0600u);

    // An existing file that others could read is closed to them too.
    const QString shared = dir.filePath(QStringLiteral("shared.ini"));
    {
        QFile f(shared);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Proxy]\n");
    }
    // Sets the mode explicitly, so the file is certainly readable by others before the private
    // update.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0644), 0);
    TIniFile existing(shared);
    existing.WriteString(QStringLiteral("Proxy"), QStringLiteral("Password"), QStringLiteral("x"));
    existing.UpdateFile(true);
    EXPECT_EQ(Mode(shared), 0600u);

    const QString plain = dir.filePath(QStringLiteral("plain.ini"));
    TIniFile notPrivate(plain);
    notPrivate.WriteString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"));
    // Without the argument the mode is left to the mask, which shows that 0600 above comes from
    // asking for it.
    notPrivate.UpdateFile();
    EXPECT_EQ(Mode(plain), 0644u);
    ::umask(oldMask);
}

TEST_F(IniFileTest, FailedWriteThrowsWithTheFileName)
{
    Write("[A]\n");
    // Uses a regular file as if it were a folder, so the open fails whatever rights the user
    // running the tests has.
    const QString underFile = path + QStringLiteral("/sub.ini");
    TIniFile ini(underFile);
    ini.WriteString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"));
    try {
        // Building the object and writing the value do not throw; the failure appears here, when
        // the disk is touched.
        ini.UpdateFile(true);
        FAIL() << "no exception";
    } catch (const EInOutError& e) {
        const QString prefix = QStringLiteral("Не удалось записать файл ") + underFile + QStringLiteral(": ");
        EXPECT_TRUE(e.Message().startsWith(prefix)) << e.Message().toStdString();
        EXPECT_GT(e.Message().size(), prefix.size());  // the system's reason follows
    }
    // The file standing in the way keeps its content.
    EXPECT_EQ(Read(), QByteArray("[A]\n"));
}

// Written out, such a key would start its line with a bracket and read back as a section header,
// taking the keys after it into a wrong section. WriteString therefore refuses it at once, before
// UpdateFile.
TEST_F(IniFileTest, KeyBeginningWithABracketIsRefused)
{
    Write("[A]\nx=1\n[B]\ny=2\n");
    TIniFile ini(path);
    // The second key shows that the check looks past leading spaces; the message quotes the key
    // trimmed.
    for (const QString& key : {QStringLiteral("[C]"), QStringLiteral("  [x")}) {
        SCOPED_TRACE(key.toStdString());
        try {
            ini.WriteString(QStringLiteral("A"), key, QStringLiteral("v"));
            ADD_FAILURE() << "no exception";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Не удалось записать файл ") + path + QStringLiteral(": ключ \"") +
                                       key.trimmed() + QStringLiteral("\" начинается с \"[\""));
        }
    }
    // A bracket further in is an ordinary key; later keys stay in their sections.
    ini.WriteString(QStringLiteral("A"), QStringLiteral("a[1]"), QStringLiteral("v"));
    ini.UpdateFile();
    const TIniFile back(path);
    EXPECT_EQ(back.ReadString(QStringLiteral("A"), QStringLiteral("a[1]"), QString()), QStringLiteral("v"));
    EXPECT_EQ(back.ReadString(QStringLiteral("B"), QStringLiteral("y"), QString()), QStringLiteral("2"));
    // Only x and a[1] are there, so the refused keys left nothing behind in the object.
    EXPECT_EQ(back.ReadSection(QStringLiteral("A")), QStringList({"x", "a[1]"}));
}

} // namespace
