/*
 * Checks that a named lock is backed by a private file in the user's runtime folder, and that its
 * name is turned into a plain file name.
 */
#include "platform/NamedLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(NamedLockTest, FileExistsWhileHeldAndASecondLockOpensToo)
{
    const QString name = QStringLiteral("{208C575A-16D7-43DD-83C1-36C58B6E2346}");
    TNamedLock first(name);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(QFileInfo::exists(first.FileName()));
    EXPECT_EQ(QFileInfo(first.FileName()).fileName(), name + QStringLiteral(".lock"));
    // The temporary folder stands in where the system has no runtime folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    EXPECT_EQ(QFileInfo(first.FileName()).absolutePath(), QFileInfo(folder).absoluteFilePath());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(first.FileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    // Opened while the first is still alive: the name is shared, not exclusive.
    TNamedLock second(name);
    EXPECT_TRUE(second.IsHeld());
    EXPECT_EQ(second.FileName(), first.FileName());
}

TEST(NamedLockTest, NameIsMadeSafeForAFileName)
{
    TNamedLock lock(QStringLiteral("../Global\\a b/Мьютекс"));
    EXPECT_TRUE(lock.IsHeld());
    // Each slash, backslash, space and Cyrillic letter becomes one underscore, so the eight at the
    // end are a slash and seven letters. Dots stay.
    EXPECT_EQ(QFileInfo(lock.FileName()).fileName(), QStringLiteral(".._Global_a_b________.lock"));
}

} // namespace
