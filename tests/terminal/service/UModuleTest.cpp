/*
 * Checks that the internal name and the file version are read from a version block supplied
 * through SetVersionBlockSource, and that the exchange's number and date formats come out the same
 * under three locales. The source is process-wide, so the fixture sets an empty one after each
 * test.
 */
#include "platform/Exceptions.h"
#include "platform/VersionInfo.h"
#include "terminal/service/UModule.h"

#include <gtest/gtest.h>

namespace {

// Takes the translation and the table name separately, so that a test can make them disagree.
TVersionBlock Block(quint32 translation, const QString& table, const QString& internalName, quint32 ms)
{
    TVersionBlock b;
    b.Translations = {translation};
    b.Strings.insert(QStringLiteral("StringFileInfo\\") + table + QStringLiteral("\\InternalName"), internalName);
    b.Strings.insert(QStringLiteral("StringFileInfo\\") + table + QStringLiteral("\\FileVersion"),
                     QStringLiteral("1.83.0.0"));
    b.FileVersionMS = ms;
    return b;
}

class VersionBlockTest : public ::testing::Test {
protected:
    void TearDown() override { SetVersionBlockSource({}); }
    void Use(std::optional<TVersionBlock> block)
    {
        // Captures a copy, so the block outlives the argument and can be handed out on every read.
        SetVersionBlockSource([block] { return block; });
    }
};

TEST_F(VersionBlockTest, ReadsInternalNameByFirstTranslation)
{
    // The table name has the two halves of the translation swapped: 0x04E30419 is looked up as
    // 041904E3. The short version comes from the number, 1 in the upper and 83 in the lower 16
    // bits; the long one comes from the strings.
    Use(Block(0x04E30419u, QStringLiteral("041904E3"), QStringLiteral("Kestrona"), (1u << 16) | 83u));
    EXPECT_EQ(GetInternalName(), QStringLiteral("Kestrona"));
    EXPECT_EQ(GetFileVersionText(), QStringLiteral("1.83"));
    EXPECT_EQ(GetFileVersionString(), QStringLiteral("1.83.0.0"));
}

TEST_F(VersionBlockTest, EntryUnderAnotherTranslationIsNotFound)
{
    // The first translation is English (0409) with code page 1252 (04E4): the Russian table is not read.
    TVersionBlock b = Block(0x04E40409u, QStringLiteral("041904E3"), QStringLiteral("Kestrona"), (2u << 16) | 5u);
    Use(b);
    EXPECT_EQ(GetInternalName(), QString());
    EXPECT_EQ(GetFileVersionText(), QStringLiteral("2.5"));
    b.Strings.insert(QStringLiteral("StringFileInfo\\040904E4\\InternalName"), QStringLiteral("Other"));
    Use(b);
    EXPECT_EQ(GetInternalName(), QStringLiteral("Other"));
}

TEST_F(VersionBlockTest, MissingBlockRaisesTheSystemError)
{
    Use(std::nullopt);
    EXPECT_THROW(GetInternalName(), EOSError);
    try {
        GetFileVersionText();
        FAIL();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), 1813);
        EXPECT_FALSE(e.Message().isEmpty());
    }
}

TEST(ExchangeFormatSettingsTest, SameWhateverTheLocale)
{
    // Russian and German write a decimal comma, American English a point.
    for (const char* name : {"ru_RU", "de_DE", "en_US"}) {
        const TFormatSettings fs = MakeExchangeFormatSettings(QLocale(QString::fromLatin1(name)));
        EXPECT_EQ(FloatToStr(1234.5, fs), QStringLiteral("1234.5")) << name;
        TDateTime dt = 0;
        ASSERT_TRUE(TryStrToDateTime(QStringLiteral("05.03.2024 10:07:09"), dt, fs)) << name;
        EXPECT_EQ(QDateTimeFromDateTime(dt), QDateTime(QDate(2024, 3, 5), QTime(10, 7, 9))) << name;
        EXPECT_EQ(DateToStr(dt, fs), QStringLiteral("05.03.2024")) << name;
        EXPECT_EQ(TimeToStr(dt, fs), QStringLiteral("10:07:09")) << name;
    }
}

} // namespace
