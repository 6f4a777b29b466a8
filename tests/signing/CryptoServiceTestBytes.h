#pragma once

#include <QByteArray>

#include <cstddef>

// A byte literal that may hold zero bytes (the length fields of the packages).
template <std::size_t N>
QByteArray Bytes(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N - 1));
}
