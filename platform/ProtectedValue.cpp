/*
 * Encrypts and decrypts single text values with AES-256-GCM under a key kept in a file. Protect
 * loads the key, making the file if it is missing, encrypts under a fresh nonce and packs nonce,
 * cipher text and tag into prefixed Base64. Unprotect takes the same layout apart, reads the key
 * without ever making one, and hands out the text only after the tag has matched. Programs that
 * start together settle on one key through exclusive creation and reading the file back. Failures
 * leave as EProtectedValueError, and the key and UTF-8 buffers are wiped on the way out.
 */
#include "platform/ProtectedValue.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// These sizes fix both the key file and the stored layout, so changing one makes existing values
// unreadable. Twelve bytes is GCM's default nonce length, which is why no call sets it.
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// Stored values are recognised by this prefix alone; with another one, those already written would
// pass for clear text.
const QLatin1StringView kPrefix("enc1:");

// One message for bad Base64, a short value and a failed tag: GCM cannot tell a wrong key from
// altered data.
const QString kDamaged = QStringLiteral("Защищённое значение повреждено или защищено ключом другого пользователя");

// The key in memory; wiped when it goes.
struct TKey {
    unsigned char Bytes[kKeySize] = {};
    // A plain memset on an object about to die may be optimised away; OPENSSL_cleanse is not.
    ~TKey() { OPENSSL_cleanse(Bytes, sizeof Bytes); }
};

struct TCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCtx = std::unique_ptr<EVP_CIPHER_CTX, TCtxFree>;

// Owns a file descriptor and closes it on every way out, exceptions included. Copying is barred
// because two owners would close the same number twice.
class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// Missing and WrongSize are kept apart because only a missing key may be created. Replacing a file
// of the wrong size could lose the key of values already stored.
enum class TReadKey { Ok, Missing, WrongSize };

TReadKey ReadKeyFile(const QString& fileName, TKey& key)
{
    TFd fd(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        // A folder on the way that is a file is as good as no key.
        if (errno == ENOENT || errno == ENOTDIR)
            return TReadKey::Missing;
        throw EProtectedValueError(
            QStringLiteral("Не удалось прочитать ключ защиты %1: %2").arg(fileName, qt_error_string(errno)));
    }
    // One byte more than the key, so that a longer file shows.
    unsigned char buffer[kKeySize + 1];
    ssize_t total = 0;
    // A read may bring fewer bytes than asked for or be interrupted by a signal, so it goes on
    // until the end of the file or a full buffer.
    while (total < ssize_t(sizeof buffer)) {
        const ssize_t n = ::read(fd.Get(), buffer + total, sizeof buffer - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            OPENSSL_cleanse(buffer, sizeof buffer);
            throw EProtectedValueError(
                QStringLiteral("Не удалось прочитать ключ защиты %1: %2").arg(fileName, qt_error_string(errno)));
        }
        if (n == 0)
            break;
        total += n;
    }
    // A total of 33 means the file is longer than a key, and one below 32 that it is cut short or
    // still being written. The caller's key is filled only on an exact match.
    const bool ok = total == kKeySize;
    if (ok)
        memcpy(key.Bytes, buffer, kKeySize);
    OPENSSL_cleanse(buffer, sizeof buffer);
    return ok ? TReadKey::Ok : TReadKey::WrongSize;
}

[[noreturn]] void KeyNotMade(const QString& fileName, const QString& reason)
{
    throw EProtectedValueError(QStringLiteral("Не удалось создать ключ защиты %1: %2").arg(fileName, reason));
}

[[noreturn]] void KeyDamaged(const QString& fileName)
{
    throw EProtectedValueError(QStringLiteral("Ключ защиты %1 повреждён").arg(fileName));
}

// Creates the key file with fresh random bytes. Answers false when another program made it first.
bool CreateKeyFile(const QString& fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder))
        KeyNotMade(fileName, QStringLiteral("не удалось создать папку %1").arg(folder));
    TKey key;
    if (RAND_bytes(key.Bytes, kKeySize) != 1)
        KeyNotMade(fileName, QStringLiteral("нет случайных чисел"));
    const QByteArray path = QFile::encodeName(fileName);
    // O_EXCL lets exactly one program create the file. The loser gets EEXIST, drops its own random
    // key and must read the winner's. Mode 0600 applies from the moment the file exists.
    TFd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.Get() < 0) {
        if (errno == EEXIST)
            return false;
        KeyNotMade(fileName, qt_error_string(errno));
    }
    ssize_t total = 0;
    while (total < kKeySize) {
        const ssize_t n = ::write(fd.Get(), key.Bytes + total, kKeySize - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The reason is taken before unlink, which may change errno. The partial file is
            // removed because a later start would report it as a damaged key.
            const QString reason = qt_error_string(errno);
            ::unlink(path.constData());
            KeyNotMade(fileName, reason);
        }
        total += n;
    }
    // The key must reach the disk before anything is encrypted with it: a value that outlived its
    // key in a crash could not be read again.
    if (::fsync(fd.Get()) != 0) {
        const QString reason = qt_error_string(errno);
        ::unlink(path.constData());
        KeyNotMade(fileName, reason);
    }
    return true;
}

// Fills the key or throws. A file that exists is never overwritten, whatever its size.
void LoadOrCreateKey(const QString& fileName, TKey& key)
{
    TReadKey r = ReadKeyFile(fileName, key);
    if (r == TReadKey::Missing) {
        // The answer does not matter: whoever made the file, the key is read back from it, so all
        // programs use the same one.
        CreateKeyFile(fileName);
        r = ReadKeyFile(fileName, key);
        // Another program may have just created it and not yet written its bytes.
        for (int attempt = 0; attempt < 10 && r == TReadKey::WrongSize; ++attempt) {
            // Ten waits of 20 ms give the other program about 200 ms to finish writing; after that
            // a wrong size counts as damage.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            r = ReadKeyFile(fileName, key);
        }
    }
    if (r == TReadKey::Missing)
        KeyNotMade(fileName, qt_error_string(ENOENT));
    if (r == TReadKey::WrongSize)
        KeyDamaged(fileName);
}

[[noreturn]] void CipherFailed()
{
    throw EProtectedValueError(QStringLiteral("Не удалось зашифровать значение"));
}

} // namespace

TProtectedValueBox::TProtectedValueBox(QString keyFileName) : FKeyFileName(std::move(keyFileName)) {}

QString TProtectedValueBox::DefaultKeyFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/protect.key");
}

bool TProtectedValueBox::IsProtected(const QString& stored)
{
    return stored.startsWith(kPrefix);
}

QString TProtectedValueBox::Protect(const QString& clear) const
{
    // Returns before the key is touched, so storing an empty text makes no key file.
    if (clear.isEmpty())
        return QString();
    TKey key;
    LoadOrCreateKey(FKeyFileName, key);

    QByteArray plain = clear.toUtf8();
    // A text of 5 UTF-8 bytes takes 12 + 5 + 16 = 33 bytes, which is 44 characters of Base64 and
    // 49 with the prefix. GCM adds no padding, so the cipher text is as long as the plain one.
    QByteArray out(kNonceSize + plain.size() + kTagSize, Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    auto* cipher = nonce + kNonceSize;
    // Each call needs a new nonce, since repeating one under the same key breaks GCM. It also
    // makes the same text look different each time it is protected.
    if (RAND_bytes(nonce, kNonceSize) != 1)
        CipherFailed();

    TCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int finalLen = 0;
    // The chain stops at the first failure, a null context included. The tag exists only after the
    // final step, so it is fetched last and written right behind the cipher text.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.Bytes, nonce) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                                      int(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), cipher + len, &finalLen) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) == 1;
    // Wiped before the check below, so the clear bytes go on failure too.
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    if (!ok || len + finalLen != plain.size())
        CipherFailed();
    return kPrefix + QString::fromLatin1(out.toBase64());
}

QString TProtectedValueBox::Unprotect(const QString& stored) const
{
    if (!IsProtected(stored))
        return stored;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The shortest possible value has 12 + 16 = 28 bytes. Anything less would make the cipher
    // length below negative.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize)
        throw EProtectedValueError(kDamaged);
    const QByteArray& data = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(data.constData());
    const auto* cipher = nonce + kNonceSize;
    const int cipherLen = int(data.size()) - kNonceSize - kTagSize;
    // A copy of its own, because the control call takes a pointer to writable memory.
    QByteArray tag = data.right(kTagSize);

    TKey key;
    // No key is created here: a new random one could not open an existing value.
    switch (ReadKeyFile(FKeyFileName, key)) {
    case TReadKey::Ok:
        break;
    case TReadKey::Missing:
        throw EProtectedValueError(
            QStringLiteral("Защищённое значение нельзя прочитать: нет ключа защиты %1").arg(FKeyFileName));
    case TReadKey::WrongSize:
        KeyDamaged(FKeyFileName);
    }

    QByteArray plain(cipherLen, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    TCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int finalLen = 0;
    // The bytes that the update step writes are unverified until the final step has compared the
    // tag, which must be set before it. On failure they are wiped and not returned.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.Bytes, nonce) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), out, &len, cipher, cipherLen) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), out + len, &finalLen) == 1;
    if (!ok || len + finalLen != cipherLen) {
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        throw EProtectedValueError(kDamaged);
    }
    QString clear = QString::fromUtf8(plain);
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    return clear;
}
