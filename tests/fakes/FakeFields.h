#pragma once

// The small text pieces every fake service builds its "KEY=value" answers from and reads requests with.

#include <QString>

namespace FakeFields {

inline QString U(const char* text)
{
    return QString::fromUtf8(text);
}

inline QString Field(const char* key, const QString& value)
{
    return QString::fromLatin1(key) + QLatin1Char('=') + value;
}

// A request's number, with "," or "." for the decimal point; 0 when it is none.
inline double NumberOf(QString text, bool* ok = nullptr)
{
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool good = false;
    const double v = text.trimmed().toDouble(&good);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

inline int IntOf(const QString& text, int def)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : def;
}

} // namespace FakeFields
