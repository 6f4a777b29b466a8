// The version sent as ApplicationVersion and the trimming of typed names and passwords.
#include "clientlib/login/qvoClientLoginCommon.h"
#include "platform/VersionInfo.h"

#include <gtest/gtest.h>

namespace {

// The numeric version and a second translation are filled in as decoys: once the first
// translation's string is gone, the result must be empty, not built from 2.7 and not 9.9.9.9.
TEST(ApplicationFileVersion, IsTheFileVersionStringOfTheFirstTranslation)
{
    TVersionBlock block;
    // The key swaps the halves of the value: 0x04E30419 is looked up as 041904E3, low word first.
    block.Translations = {0x04E30419u, 0x04B00409u};
    block.Strings.insert(QStringLiteral("StringFileInfo\\041904E3\\FileVersion"), QStringLiteral("2.7.1.15"));
    block.Strings.insert(QStringLiteral("StringFileInfo\\040904B0\\FileVersion"), QStringLiteral("9.9.9.9"));
    block.FileVersionMS = (2u << 16) | 7u;
    SetVersionBlockSource([block] { return std::optional<TVersionBlock>(block); });
    EXPECT_EQ(GetApplicationFileVersion(), QStringLiteral("2.7.1.15"));

    block.Strings.remove(QStringLiteral("StringFileInfo\\041904E3\\FileVersion"));
    SetVersionBlockSource([block] { return std::optional<TVersionBlock>(block); });
    EXPECT_EQ(GetApplicationFileVersion(), QString());

    SetVersionBlockSource([] { return std::optional<TVersionBlock>(); });
    EXPECT_EQ(GetApplicationFileVersion(), QString());
    // The source outlives the test, so the lambda is removed here.
    SetVersionBlockSource({});
}

// Characters up to U+0020 go, control codes included, but only at the ends: the blank inside "ivan
// petrov" stays. QString::trimmed would also strip the no-break spaces, so it cannot replace this
// function.
TEST(TrimText, RemovesEverythingUpToBlankAtBothEnds)
{
    EXPECT_EQ(TrimText(QStringLiteral(" \t\r\n\x01 ivan petrov \x1F ")), QStringLiteral("ivan petrov"));
    EXPECT_EQ(TrimText(QStringLiteral("   ")), QString());
    // A no-break space is no blank to the platform.
    EXPECT_EQ(TrimText(QStringLiteral("\u00A0pw\u00A0")), QStringLiteral("\u00A0pw\u00A0"));
}

} // namespace
