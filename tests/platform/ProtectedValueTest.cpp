/*
 * Tests the box that turns text into an "enc1:" value and back with a key kept in a file. The
 * first Protect of a nonempty text creates the key; later calls and other boxes on the same path
 * reuse it, while Unprotect only reads it. Each test has its own temporary folder, so keys are not
 * shared between tests. Failures are compared by message, which tells a bad value from a missing,
 * damaged or uncreatable key.
 */
#include "platform/ProtectedValue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// One text serves for each kind of bad value, so the message does not tell which check failed.
const QString kDamaged = QStringLiteral("Защищённое значение повреждено или защищено ключом другого пользователя");

class ProtectedValueTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Neither folder exists yet, so Protect has to create them too. The order of these members
    // matters: the path needs dir, and the box needs the path.
    QString keyFile = dir.filePath(QStringLiteral("keys/deeper/protect.key"));
    TProtectedValueBox box{keyFile};

    QByteArray ReadKey(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Makes the folders first, since opening a file for writing does not create them.
    void WriteFile(const QString& file, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The message of the EProtectedValueError that fn throws, or "<none>".
    template <class F>
    static QString ErrorOf(F fn)
    {
        // Catches only this error type; another exception leaves the helper and fails the test.
        try {
            fn();
        } catch (const EProtectedValueError& e) {
            return e.Message();
        }
        return QStringLiteral("<none>");
    }
};

TEST_F(ProtectedValueTest, RoundTrip)
{
    // The cases include text outside Latin-1, a character that takes two QChars, the shortest
    // possible text and a long one.
    for (const QString& clear : {QStringLiteral("secret"), QStringLiteral("Пароль Ёё №5"), QStringLiteral("a"),
                                 QStringLiteral("😀 中"), QString(1000, QLatin1Char('x'))}) {
        const QString stored = box.Protect(clear);
        EXPECT_TRUE(stored.startsWith(QLatin1String("enc1:"))) << stored.toStdString();
        EXPECT_TRUE(TProtectedValueBox::IsProtected(stored));
        EXPECT_EQ(box.Unprotect(stored), clear);
    }
    // nonce + the 6 bytes of "secret" + tag, in Base64
    EXPECT_EQ(box.Protect(QStringLiteral("secret")).size(), 5 + 48);
}

TEST_F(ProtectedValueTest, EmptyAndClearTextPassThrough)
{
    EXPECT_EQ(box.Protect(QString()), QString());
    EXPECT_FALSE(QFile::exists(keyFile));  // nothing to protect, no key made
    EXPECT_EQ(box.Unprotect(QString()), QString());
    // Text without the prefix is taken as not protected and returned as it is, so a value entered
    // by hand still works. The prefix must stand at the very start and in lower case.
    EXPECT_EQ(box.Unprotect(QStringLiteral("typed by hand")), QStringLiteral("typed by hand"));
    EXPECT_EQ(box.Unprotect(QStringLiteral(" enc1:abc")), QStringLiteral(" enc1:abc"));
    EXPECT_FALSE(TProtectedValueBox::IsProtected(QStringLiteral("ENC1:abc")));
}

TEST_F(ProtectedValueTest, TwoProtectionsDifferAndTheKeyIsKept)
{
    const QString a = box.Protect(QStringLiteral("same"));
    const QByteArray key = ReadKey(keyFile);
    const QString b = box.Protect(QStringLiteral("same"));
    // Equal texts give different values, so stored values cannot be compared to see whether their
    // texts are equal.
    EXPECT_NE(a, b);
    EXPECT_EQ(ReadKey(keyFile), key);
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(box.Unprotect(a), QStringLiteral("same"));
    EXPECT_EQ(box.Unprotect(b), QStringLiteral("same"));
    // Another box on the same file reads them too.
    EXPECT_EQ(TProtectedValueBox(keyFile).Unprotect(a), QStringLiteral("same"));
}

TEST_F(ProtectedValueTest, KeyFileHasMode0600)
{
    // With no mask to remove bits, 0600 must come from the code that creates the key.
    const mode_t oldMask = ::umask(0);
    box.Protect(QStringLiteral("x"));
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ProtectedValueTest, DamagedValuesThrow)
{
    const QString good = box.Protect(QStringLiteral("Пароль"));
    // Skips the five characters of the prefix to reach the raw bytes; the function below does the
    // reverse.
    QByteArray raw = QByteArray::fromBase64(good.mid(5).toLatin1());
    auto stored = [](const QByteArray& bytes) { return QStringLiteral("enc1:") + QString::fromLatin1(bytes.toBase64()); };
    QByteArray flippedText = raw;
    // Flipping a single bit keeps the length right, so only the authentication can notice the
    // change.
    flippedText[13] = char(flippedText[13] ^ 1);
    QByteArray flippedTag = raw;
    flippedTag[raw.size() - 1] = char(flippedTag[raw.size() - 1] ^ 0x80);
    QByteArray flippedNonce = raw;
    flippedNonce[0] = char(flippedNonce[0] ^ 1);

    const QString cases[] = {
        QStringLiteral("enc1:"),
        QStringLiteral("enc1:!!!!"),
        QStringLiteral("enc1:Пароль"),
        stored(raw.left(27)),        // shorter than nonce and tag
        stored(raw.left(28)),        // nonce and tag, the text cut off
        stored(raw.left(raw.size() - 1)),
        stored(raw + "x"),
        stored(flippedText),
        stored(flippedTag),
        stored(flippedNonce),
        stored(QByteArray(28, '\0')),
    };
    // The key is present and valid throughout, so each failure comes from the value itself.
    for (const QString& c : cases)
        EXPECT_EQ(ErrorOf([&] { box.Unprotect(c); }), kDamaged) << c.toStdString();
}

TEST_F(ProtectedValueTest, KeyOfAnotherBoxFails)
{
    const QString mine = box.Protect(QStringLiteral("mine"));
    TProtectedValueBox other(dir.filePath(QStringLiteral("other/protect.key")));
    // Protecting here also creates the second key; without it the next line would fail for a
    // missing key instead of a wrong one.
    const QString theirs = other.Protect(QStringLiteral("theirs"));
    EXPECT_EQ(ErrorOf([&] { other.Unprotect(mine); }), kDamaged);
    EXPECT_EQ(ErrorOf([&] { box.Unprotect(theirs); }), kDamaged);
}

TEST_F(ProtectedValueTest, MissingOrDamagedKeyFileFails)
{
    // A genuine value, so the errors below can come only from the key file.
    const QString stored = box.Protect(QStringLiteral("x"));

    const QString missing = dir.filePath(QStringLiteral("none/protect.key"));
    EXPECT_EQ(ErrorOf([&] { TProtectedValueBox(missing).Unprotect(stored); }),
              QStringLiteral("Защищённое значение нельзя прочитать: нет ключа защиты ") + missing);
    EXPECT_FALSE(QFile::exists(missing));  // reading never makes a key

    // One byte short of the required 32, one byte over, and an empty file.
    for (const QByteArray& bytes : {QByteArray(31, 'k'), QByteArray(33, 'k'), QByteArray()}) {
        const QString shortKey = dir.filePath(QStringLiteral("bad/protect.key"));
        WriteFile(shortKey, bytes);
        const QString expected = QStringLiteral("Ключ защиты ") + shortKey + QStringLiteral(" повреждён");
        EXPECT_EQ(ErrorOf([&] { TProtectedValueBox(shortKey).Unprotect(stored); }), expected) << bytes.size();
        // Protect refuses a damaged key as well. Making a new one in its place would leave the
        // values stored under the old key unreadable.
        EXPECT_EQ(ErrorOf([&] { TProtectedValueBox(shortKey).Protect(QStringLiteral("y")); }), expected);
        EXPECT_EQ(ReadKey(shortKey), bytes);  // a damaged key is not replaced
    }
}

TEST_F(ProtectedValueTest, KeyThatCannotBeMadeFails)
{
    const QString file = dir.filePath(QStringLiteral("plain-file"));
    // With a regular file where the folder should be, the key can be neither found nor created.
    WriteFile(file, "x");
    const QString message = ErrorOf([&] { TProtectedValueBox(file + QStringLiteral("/protect.key")).Protect(QStringLiteral("y")); });
    // Only the start is compared, because the reason after it comes from the system.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось создать ключ защиты ") + file + QStringLiteral("/protect.key: ")))
        << message.toStdString();
}

} // namespace
