/*
 * Turns a password into the printed MD5 digest that the login sends. PasswordDigest chains the
 * steps: the code page round trip, MD5String over part of the UTF-16 memory, then MD5Print.
 */
#include "clientlib/login/md5.h"

#include "platform/Cp1251.h"

#include <QCryptographicHash>

#include <cstring>

MD5Digest MD5Buffer(const void* bytes, qsizetype length)
{
    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(static_cast<const char*>(bytes), length), QCryptographicHash::Md5);
    MD5Digest digest{};
    // The copy takes 16 bytes, which is exactly the length of an MD5 hash.
    std::memcpy(digest.data(), hash.constData(), digest.size());
    return digest;
}

MD5Digest MD5String(const QString& text)
{
    // Only the first half of the text's bytes: the length in characters taken as a byte count.
    QByteArray memory(text.size() * 2, '\0');
    // Writing the low byte first by hand fixes the little-endian order whatever the machine's own
    // order is.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        memory[2 * i] = char(u & 0xFF);
        memory[2 * i + 1] = char(u >> 8);
    }
    return MD5Buffer(memory.constData(), text.size());
}

QString MD5Print(const MD5Digest& digest)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(32);
    for (quint8 b : digest) {
        out += QLatin1Char(hex[b >> 4]);
        out += QLatin1Char(hex[b & 0x0F]);
    }
    return out;
}

QString PasswordDigest(const QString& password)
{
    return MD5Print(MD5String(FromCp1251(ToCp1251(password))));
}
