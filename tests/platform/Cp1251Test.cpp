/*
 * Checks the conversion between Qt strings and Windows-1251 bytes in both directions: chosen
 * characters first, then a round trip of the assigned bytes, then input that has no counterpart.
 */
#include "platform/Cp1251.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1251Test, CharactersBothWays)
{
    struct Case {
        char16_t character;
        unsigned char byte;
    } cases[] = {
        {u'A', 0x41},    {u'~', 0x7E},    {0x7F, 0x7F},    {u'€', 0x88},    {u'Ё', 0xA8},    {u'ё', 0xB8},
        {u'№', 0xB9},    {u'А', 0xC0},    {u'я', 0xFF},    {u'Ђ', 0x80},    {u'‚', 0x82},    {u'—', 0x97},
        {u'™', 0x99},    {0x00A0, 0xA0},  {u'Ґ', 0xA5},    {u'ґ', 0xB4},    {u'«', 0xAB},    {u'ї', 0xBF},
        {u'І', 0xB2},    {u'µ', 0xB5},
    };
    for (const Case& c : cases) {
        const QString text(QChar(c.character));
        const QByteArray bytes(1, char(c.byte));
        EXPECT_EQ(ToCp1251(text), bytes) << std::hex << unsigned(c.character);
        EXPECT_EQ(FromCp1251(bytes), text) << std::hex << unsigned(c.byte);
    }
    // The final "3" is written as \x33 because a hex escape takes in as many hex digits as follow:
    // "\xB93" would be read as one oversized character.
    EXPECT_EQ(ToCp1251(QStringLiteral("Цена 5€, №3")), QByteArray("\xD6\xE5\xED\xE0 5\x88, \xB9\x33"));
}

TEST(Cp1251Test, EveryAssignedByteRoundTrips)
{
    QByteArray all;
    // 0x98 has no character in this code page. It decodes to U+FFFD, which encodes as "?", so it
    // could not survive the round trip.
    for (int b = 0; b < 256; ++b)
        if (b != 0x98)
            all += char(b);
    const QString text = FromCp1251(all);
    EXPECT_EQ(text.size(), all.size());
    EXPECT_FALSE(text.contains(QChar(0xFFFD)));
    EXPECT_EQ(ToCp1251(text), all);
}

TEST(Cp1251Test, UnassignedAndMissingCharacters)
{
    EXPECT_EQ(FromCp1251(QByteArray("a\x98z")), QStringLiteral("a\uFFFDz"));
    EXPECT_EQ(ToCp1251(QStringLiteral("\uFFFD")), QByteArray("?"));
    EXPECT_EQ(ToCp1251(QStringLiteral("中文")), QByteArray("??"));
    EXPECT_EQ(ToCp1251(QStringLiteral("äß")), QByteArray("??"));
    EXPECT_EQ(ToCp1251(QStringLiteral("a😀b")), QByteArray("a?b"));  // one character, one "?"
    // A high surrogate without its partner becomes one "?" and must not swallow the "b" after it.
    EXPECT_EQ(ToCp1251(QString(QChar(0xD800)) + QLatin1Char('b')), QByteArray("?b"));
    EXPECT_EQ(ToCp1251(QString()), QByteArray());
    // The length is given because a QByteArray built from a bare C string would stop at the zero
    // byte.
    EXPECT_EQ(FromCp1251(QByteArray("a\0b", 3)), QString(QStringLiteral("a")) + QChar(0) + QLatin1Char('b'));
}

} // namespace
