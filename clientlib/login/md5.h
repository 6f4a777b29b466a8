#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// MD5 of RFC 1321 and its printed form, as the login service holds the password digests.

using MD5Digest = std::array<quint8, 16>;

// Digests the first N bytes of the text's UTF-16 (little-endian) memory, N being the number of
// code units: "abc" digests 61 00 62. The service's stored digests were made this way.
MD5Digest MD5String(const QString& text);
MD5Digest MD5Buffer(const void* bytes, qsizetype length);

// 32 upper-case hexadecimal digits, digest bytes in order.
QString MD5Print(const MD5Digest& digest);

// The Password field of a password login: the (already trimmed) password through the system's
// code page and back, digested by MD5String and printed.
QString PasswordDigest(const QString& password);
