/*
 * Checks how the program's own file names and the user's folders are worked out.
 */
#include "platform/SpecialFolders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Only the last dot counts, and only in the file name: the one in the folder "k.d" is left alone.
TEST(SpecialFoldersTest, FileNameWithoutExtension)
{
    const char* cases[][2] = {
        {"Kestrona", "Kestrona"},
        {"Kestrona.exe", "Kestrona"},
        {"a.b.c", "a.b"},
        {"name.", "name"},
        {".ini", ""},
        {"/opt/k.d/Kestrona", "/opt/k.d/Kestrona"},
        {"/opt/k.d/Kestrona.bin", "/opt/k.d/Kestrona"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNameWithoutExtension(QString::fromUtf8(c[0])), QString::fromUtf8(c[1])) << c[0];
}

TEST(SpecialFoldersTest, TheRunningExecutable)
{
    // Ties the test to the name of its executable; renaming that target breaks this line.
    EXPECT_EQ(GetExecutableFileName(), QStringLiteral("platform_tests"));
    EXPECT_TRUE(QFileInfo(GetExecutablePath()).isExecutable());
    EXPECT_EQ(ExecutableIniFileName(QStringLiteral("/opt/k/Kestrona")), QStringLiteral("/opt/k/Kestrona.ini"));
    // Callers have to add the separator themselves.
    EXPECT_FALSE(GetApplicationDataFolder().endsWith(QLatin1Char('/')));
    EXPECT_FALSE(GetDocumentsFolder().isEmpty());
}

} // namespace
