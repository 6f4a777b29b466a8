/*
 * Checks a Base64 converter that encodes from memory, streams and files and decodes from one
 * stream into another. Results come back through output arguments, with a bool for success and an
 * error text for failures. The stream positions matter and differ: encoding starts at the
 * beginning of the stream, while decoding reads and writes at the current positions.
 */
#include "clientlib/signing/wqeBase64Converter.h"

#include "platform/Cp1251.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(Base64Converter, EncodePointerPadsAndTerminates)
{
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"\xfb\xff\xfe", "+//+"},
    };
    TBase64Converter converter;
    for (const auto& [input, expected] : rows) {
        QString out, error;
        ASSERT_TRUE(converter.EncodePointerToBase64(input, quint32(qstrlen(input)), out, error)) << input;
        // The text ends in an extra null character that counts towards its size, so empty input
        // gives a string of length 1. Encoding from a stream or a file adds none.
        EXPECT_EQ(out, QString::fromLatin1(expected) + QChar(0));
        EXPECT_EQ(error, QString());
    }
    // Long input stays on one line.
    const QByteArray big(100, 'x');
    QString out, error;
    ASSERT_TRUE(converter.EncodePointerToBase64(big.constData(), 100, out, error));
    // 100 bytes are 33 groups of three and one byte left over, hence 34 groups of four characters,
    // plus one for the null character: 137.
    EXPECT_EQ(out.size(), 4 * 34 + 1);
    EXPECT_FALSE(out.contains(QLatin1Char('\n')));
}

TEST(Base64Converter, EncodeStreamFromTheStart)
{
    TBase64Converter converter;
    QByteArray bytes("foobar");
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    stream.seek(3);
    QString out, error;
    ASSERT_TRUE(converter.EncodeMemoryStreamToBase64(stream, out, error));
    EXPECT_EQ(out, QStringLiteral("Zm9vYmFy"));
    EXPECT_EQ(stream.pos(), 6);

    QByteArray none;
    QBuffer empty(&none);
    out = QStringLiteral("untouched");
    EXPECT_FALSE(converter.EncodeMemoryStreamToBase64(empty, out, error));
    EXPECT_EQ(error, QStringLiteral("Ошибка при считывании потока"));
    EXPECT_EQ(out, QStringLiteral("untouched"));
}

TEST(Base64Converter, EncodeFile)
{
    TBase64Converter converter;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Договор.txt"));
    QString out, error;

    EXPECT_FALSE(converter.EncodeFileToBase64(ToCp1251(path), out, error));
    EXPECT_EQ(error, QStringLiteral("Файл ") + path + QStringLiteral(" не найден"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // An empty file, unlike an empty stream, counts as success, and its empty result replaces the
    // old text.
    out = QStringLiteral("untouched");
    ASSERT_TRUE(converter.EncodeFileToBase64(ToCp1251(path), out, error));
    EXPECT_EQ(out, QString());

    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("foob");
    file.close();
    ASSERT_TRUE(converter.EncodeFileToBase64(ToCp1251(path), out, error));
    EXPECT_EQ(out, QStringLiteral("Zm9vYg=="));

    // Present but not readable as a file: the failure's kind and message.
    error.clear();
    // The directory exists, so it gets past the check behind the not-found message and fails only
    // when it is opened.
    EXPECT_FALSE(converter.EncodeFileToBase64(ToCp1251(dir.path()), out, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Тип ошибки EFOpenError: Cannot open file \"") + dir.path()))
        << error.toStdString();
}

TEST(Base64Converter, DecodeSkipsWhatIsNoBase64)
{
    // Characters outside the alphabet are dropped and padding is optional: both Zm9vYg and the row
    // with spaces, a star, a dash and a tab decode to foob. Input with nothing usable succeeds
    // with no bytes.
    const std::pair<const char*, QByteArray> rows[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\r\nYmFy\r\n", "foobar"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYg", "foob"},
        {" Zm*9v-Y\tg= =", "foob"},
        {"+//+", QByteArray("\xfb\xff\xfe")},
        {"", QByteArray()},
        {"!!!", QByteArray()},
    };
    TBase64Converter converter;
    for (const auto& [text, expected] : rows) {
        QByteArray input(text);
        QBuffer in(&input);
        in.open(QIODevice::ReadOnly);
        QByteArray output;
        QBuffer out(&output);
        out.open(QIODevice::ReadWrite);
        QString error;
        ASSERT_TRUE(converter.DecodeMemoryStreamFromBase64(in, out, error)) << text;
        EXPECT_EQ(output, expected) << text;
    }
}

TEST(Base64Converter, DecodeFromAndToThePositions)
{
    TBase64Converter converter;
    QByteArray input("skipZm9v");
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    in.seek(4);
    QByteArray output("0123456789");
    QBuffer out(&output);
    out.open(QIODevice::ReadWrite);
    out.seek(2);
    QString error;
    ASSERT_TRUE(converter.DecodeMemoryStreamFromBase64(in, out, error));
    // Only Zm9v after position 4 is decoded, and foo overwrites 234 in place without cutting off
    // the rest. The word skip is itself valid Base64, so starting at 0 would add bytes.
    EXPECT_EQ(output, QByteArray("01foo56789"));

    // An output that cannot be written: the failure's kind and message.
    in.seek(4);
    QByteArray fixed;
    QBuffer readOnly(&fixed);
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_FALSE(converter.DecodeMemoryStreamFromBase64(in, readOnly, error));
    EXPECT_EQ(error, QStringLiteral("Тип ошибки EWriteError: Stream write error"));
}

} // namespace
