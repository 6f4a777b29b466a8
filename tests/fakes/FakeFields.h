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

inline QString Field(const char* key, const char* value)
{
    return Field(key, U(value));
}

inline QString Field(const char* key, qint64 value)
{
    return Field(key, QString::number(value));
}

inline QString Field(const char* key, int value)  // a literal 0 is a number here, not a text
{
    return Field(key, QString::number(value));
}

// The shortest text of the number with at most that many decimals, "." or "," for the point.
inline QString Number(double value, bool comma = false, int decimals = 4)
{
    QString text = QString::number(value, 'f', decimals);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    if (comma)
        text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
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
