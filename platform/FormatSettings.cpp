/*
 * Turns numbers, dates and times into text and back, using the separators, names and pictures of a
 * TFormatSettings, which FormatSettingsFromLocale fills from a Qt locale. ConvertQtPicture
 * rewrites Qt's date pictures into the letters that FormatInto later reads, so those two must
 * agree on the alphabet. FormatFloat and FormatCurr each round to a string of digits and leave the
 * layout to ApplyNumberPicture. The Try functions write their result only on success, and the
 * variants with a default or an exception are built on them.
 */
#include "platform/FormatSettings.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"

#include <QDate>
#include <QTime>

#include <charconv>
#include "platform/StringHelpers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Narrower than QChar::isDigit, which also accepts digits of other scripts; the callers subtract
// '0' from the code, which gives a digit's value only for these ten.
bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// The locale gives its separators as strings, while the settings hold a single character, so only
// the first one is kept.
QChar FirstCharOr(const QString& text, QChar fallback)
{
    return text.isEmpty() ? fallback : text.at(0);
}

// --- Qt's date and time pictures into the system's letters ------------------------------------

// Characters the system's formatter would read as a picture letter or separator.
bool IsPictureSpecial(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
        return true;
    return u == '/' || u == ':' || u == '"' || u == '\'';
}

// Puts runs of text in double quotes and each double quote in single quotes, since a quoted run
// cannot contain its own delimiter: a"b becomes "a"'"'"b". Empty text gives an empty result.
QString QuoteLiteral(const QString& text)
{
    QString out;
    QString run;
    auto flush = [&] {
        if (!run.isEmpty())
            out += QLatin1Char('"') + run + QLatin1Char('"');
        run.clear();
    };
    for (QChar c : text) {
        if (c == QLatin1Char('"')) {
            flush();
            out += QStringLiteral("'\"'");
        } else {
            run += c;
        }
    }
    flush();
    return out;
}

// The first character outside quotes that is neither a Qt picture letter nor a blank.
QChar FindQtSeparator(const QString& picture)
{
    // A doubled quote flips this twice and so has no effect. From "dd.MM.yyyy" the answer is the
    // full stop; "d MMMM yyyy" has no separator and gives a null character.
    bool quoted = false;
    for (QChar c : picture) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted || c.isLetter() || c.isSpace())
            continue;
        return c;
    }
    return QChar();
}

// Qt: d M y h H m s z AP/ap t and '...' with '' for a quote. The separator found in the picture
// becomes the system's separator letter.
QString ConvertQtPicture(const QString& qt, QChar separator, QChar separatorLetter)
{
    // Each run of one letter is consumed whole and translated by its length. With the separators
    // found in them, "dd.MM.yyyy" becomes "dd/mm/yyyy" and "HH:mm" becomes "hh:nn".
    QString out;
    const qsizetype n = qt.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = qt.at(i);
        if (c == QLatin1Char('\'')) {
            // A quoted literal; '' inside or alone is one quote.
            QString literal;
            ++i;
            // Two quotes in a row where a literal would open stand for one apostrophe, which goes
            // out inside double quotes.
            if (i < n && qt.at(i) == QLatin1Char('\'')) {
                out += QStringLiteral("\"'\"");
                ++i;
                continue;
            }
            // A doubled quote stays in the literal and a single one ends it. Without a closing
            // quote the literal runs to the end of the picture.
            while (i < n) {
                if (qt.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < n && qt.at(i + 1) == QLatin1Char('\'')) {
                        literal += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += qt.at(i++);
            }
            out += QuoteLiteral(literal);
            continue;
        }
        const char16_t u = c.unicode();
        if (u == 'd' || u == 'M' || u == 'y' || u == 'h' || u == 'H' || u == 'm' || u == 's' || u == 'z'
            || u == 't') {
            qsizetype count = 0;
            while (i < n && qt.at(i) == c) {
                ++count;
                ++i;
            }
            switch (u) {
            case 'd':
                // Capped at four because FormatInto reads five or more of this letter as a whole
                // date format, not as a day.
                out += QString(qMin<qsizetype>(count, 4), QLatin1Char('d'));
                break;
            case 'M':
                // Months become "m" and minutes "n", so a converted picture does not depend on
                // FormatInto's rule that an "m" after the hour means minutes.
                out += QString(qMin<qsizetype>(count, 4), QLatin1Char('m'));
                break;
            case 'y':
                out += count >= 3 ? QStringLiteral("yyyy") : QStringLiteral("yy");
                break;
            case 'h':
            case 'H':
                out += count >= 2 ? QStringLiteral("hh") : QStringLiteral("h");
                break;
            case 'm':
                out += count >= 2 ? QStringLiteral("nn") : QStringLiteral("n");
                break;
            case 's':
                out += count >= 2 ? QStringLiteral("ss") : QStringLiteral("s");
                break;
            case 'z':
                out += count >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
                break;
            case 't':
                break;  // the time zone: the system's pictures have none
            }
            continue;
        }
        if (u == 'a' || u == 'A') {
            ++i;
            // Takes "a" alone or "ap" in either case. Qt's choice between capital and small
            // letters is lost here, because FormatInto prints the settings' own strings for
            // "ampm".
            if (i < n && (qt.at(i) == QLatin1Char('p') || qt.at(i) == QLatin1Char('P')))
                ++i;
            out += QStringLiteral("ampm");
            continue;
        }
        // The separator is tested before the special characters because "/" and ":" are themselves
        // special. As the separator they must become the separator letter; elsewhere they are
        // quoted, or FormatInto would replace them with the locale's separator.
        if (!separator.isNull() && c == separator) {
            out += separatorLetter;
        } else if (IsPictureSpecial(c)) {
            out += QuoteLiteral(QString(c));
        } else {
            out += c;
        }
        ++i;
    }
    return TrimText(out);
}

// --- Numbers --------------------------------------------------------------------------------

// Fifteen significant digits and the decimal exponent of the first one.
struct TDecimalDigits {
    std::string Digits;  // 15 digits
    int Exponent = 0;
};

TDecimalDigits Decimal15(double magnitude)
{
    char buffer[64];
    // Precision 14 means one digit before the point and fourteen after it. 1234.5 gives the digits
    // 12345 followed by ten zeros, with exponent 3; zero gives fifteen zeros with exponent 0.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 14);
    const std::string text(buffer, result.ptr);
    // d.dddddddddddddde[+-]xx
    TDecimalDigits d;
    const auto e = text.find('e');
    d.Digits = text.substr(0, 1) + text.substr(2, e - 2);
    d.Exponent = std::stoi(text.substr(e + 1));
    return d;
}

// For values that are not finite. NaN is asked for first because it compares false with everything
// and would otherwise come out as "INF".
QString SpecialFloatText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// The parts of a number picture.
struct TNumberPicture {
    QString Text;
    qsizetype PointIndex = -1;  // index of the decimal point in Text, -1 without
    // Counts "0" and "#" before the point.
    int IntPlaceholders = 0;
    // Places from the first "0" up to the point; shorter numbers are filled with leading zeros to
    // this length.
    int MinIntDigits = 0;
    int MaxDecimals = 0;
    // Position of the last "0" after the point; zeros beyond it are dropped from the end of the
    // fraction.
    int MinDecimals = 0;
};

// Marks which characters of the picture are quoted so that they stay literal.
bool IsQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Counts the places of a picture once, so that rounding knows how many decimals to keep before any
// text is laid out. "#0.0#" gives two whole places with at least one digit, and at most two
// decimals with at least one.
TNumberPicture ParseNumberPicture(const QString& picture)
{
    TNumberPicture p;
    p.Text = picture;
    QChar quote;
    int firstIntZero = -1;
    int fractionIndex = 0;
    for (qsizetype i = 0; i < picture.size(); ++i) {
        const QChar c = picture.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (IsQuote(c)) {
            quote = c;
            continue;
        }
        // Only the first unquoted point separates the decimals; a later one is printed as ordinary
        // text.
        if (c == QLatin1Char('.') && p.PointIndex < 0) {
            p.PointIndex = i;
            continue;
        }
        if (c != QLatin1Char('0') && c != QLatin1Char('#'))
            continue;
        if (p.PointIndex < 0) {
            if (c == QLatin1Char('0') && firstIntZero < 0)
                firstIntZero = p.IntPlaceholders;
            ++p.IntPlaceholders;
        } else {
            ++fractionIndex;
            if (c == QLatin1Char('0'))
                p.MinDecimals = fractionIndex;
        }
    }
    p.MaxDecimals = fractionIndex;
    // In "#00" the first "0" is place 1 of 3, so at least two digits are written.
    p.MinIntDigits = firstIntZero < 0 ? 0 : p.IntPlaceholders - firstIntZero;
    return p;
}

// Lays the digits into the picture. intDigits has no leading zeros (empty for zero); fraction has
// exactly MaxDecimals digits.
QString ApplyNumberPicture(const TNumberPicture& p, bool negative, QString intDigits, QString fraction,
                           const TFormatSettings& fs)
{
    // With "0.0#" the fraction 50 shrinks to 5, while 00 keeps one zero. With "0.##" a fraction of
    // zeros disappears altogether, and the decimal point with it.
    while (fraction.size() > p.MinDecimals && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    // Zero arrives as an empty string and gets its "0" only here, if the picture asks for one;
    // "#.##" therefore shows 0.5 as ".5".
    if (intDigits.size() < p.MinIntDigits)
        intDigits = QString(p.MinIntDigits - intDigits.size(), QLatin1Char('0')) + intDigits;
    auto allZeros = [](const QString& digits) {
        for (QChar c : digits)
            if (c != QLatin1Char('0'))
                return false;
        return true;
    };
    // A value that rounds to zero has no sign.
    bool signPending = negative && !(allZeros(intDigits) && allZeros(fraction));

    QString out;
    // The sign is held back until the first digit or the decimal point, so literal text at the
    // start of the picture stands before it: 'x'0 shows -5 as "x-5".
    auto putSign = [&] {
        if (signPending) {
            out += QLatin1Char('-');
            signPending = false;
        }
    };
    const qsizetype length = intDigits.size();
    int placeholder = 0;
    int fractionPlace = 0;
    bool inFraction = false;
    QChar quote;
    for (qsizetype i = 0; i < p.Text.size(); ++i) {
        const QChar c = p.Text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (IsQuote(c)) {
            quote = c;
            continue;
        }
        if (i == p.PointIndex) {
            inFraction = true;
            // The picture ".00" shows 12.5 as "12.50".
            if (p.IntPlaceholders == 0 && !intDigits.isEmpty()) {
                // No place for the whole part: it goes before the point.
                putSign();
                out += intDigits;
            }
            if (!fraction.isEmpty()) {
                putSign();
                out += fs.DecimalSeparator;
            }
            continue;
        }
        if (c != QLatin1Char('0') && c != QLatin1Char('#')) {
            out += c;
            continue;
        }
        if (inFraction) {
            // Places whose digits were trimmed as trailing zeros print nothing.
            if (fractionPlace < fraction.size())
                out += fraction.at(fractionPlace);
            ++fractionPlace;
            continue;
        }
        // Placeholder j takes the digit that many places from the right; the first one also takes
        // every digit the picture has no place for.
        const qsizetype index = length - (p.IntPlaceholders - placeholder);
        // With 12345 in "000" the first place has index 2 and takes "123", the next two take "4"
        // and "5". With 12 in "####" the first two indexes are negative, so those places stay
        // empty.
        QString digits;
        if (placeholder == 0)
            digits = intDigits.left(qMax<qsizetype>(index + 1, 0));
        else if (index >= 0)
            digits = intDigits.at(index);
        if (!digits.isEmpty()) {
            putSign();
            out += digits;
        }
        ++placeholder;
    }
    // Still pending only if nothing numeric was written, as when the picture is all literal text;
    // the sign then goes in front of everything.
    if (signPending)
        out.prepend(QLatin1Char('-'));
    return out;
}

} // namespace

// --- Locale ---------------------------------------------------------------------------------

TFormatSettings FormatSettingsFromLocale(const QLocale& locale)
{
    TFormatSettings fs;
    fs.DecimalSeparator = FirstCharOr(locale.decimalPoint(), QLatin1Char('.'));
    QChar group = FirstCharOr(locale.groupSeparator(), QLatin1Char(' '));
    // Both no-break spaces are replaced by an ordinary blank.
    if (group == QChar(0x00A0) || group == QChar(0x202F))
        group = QLatin1Char(' ');
    fs.ThousandSeparator = group;

    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    const QString longDate = locale.dateFormat(QLocale::LongFormat);
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    const QString longTime = locale.timeFormat(QLocale::LongFormat);

    // Without a separator in the picture the setting keeps its default, and the null character
    // passed on below switches the replacement off in ConvertQtPicture.
    const QChar dateSeparator = FindQtSeparator(shortDate);
    if (!dateSeparator.isNull())
        fs.DateSeparator = dateSeparator;
    QChar timeSeparator = FindQtSeparator(shortTime);
    if (timeSeparator.isNull())
        timeSeparator = FindQtSeparator(longTime);
    if (!timeSeparator.isNull())
        fs.TimeSeparator = timeSeparator;

    // The long date is converted with the short date's separator. If that is a full stop, the one
    // in "d. MMMM" also turns into "/", and FormatInto prints it back as a full stop while
    // DateSeparator is unchanged.
    fs.ShortDateFormat = ConvertQtPicture(shortDate, dateSeparator, QLatin1Char('/'));
    fs.LongDateFormat = ConvertQtPicture(longDate, dateSeparator, QLatin1Char('/'));
    fs.ShortTimeFormat = ConvertQtPicture(shortTime, timeSeparator, QLatin1Char(':'));
    fs.LongTimeFormat = ConvertQtPicture(longTime, timeSeparator, QLatin1Char(':'));
    // A locale without these texts leaves the defaults in place.
    if (!locale.amText().isEmpty())
        fs.TimeAMString = locale.amText();
    if (!locale.pmText().isEmpty())
        fs.TimePMString = locale.pmText();

    // Qt numbers the months from 1, the arrays start at 0.
    for (int m = 1; m <= 12; ++m) {
        fs.ShortMonthNames[m - 1] = locale.monthName(m, QLocale::ShortFormat);
        fs.LongMonthNames[m - 1] = locale.monthName(m, QLocale::LongFormat);
    }
    // Qt counts from Monday (1) to Sunday (7); the system's names start with Sunday.
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d;
        fs.ShortDayNames[d] = locale.dayName(qtDay, QLocale::ShortFormat);
        fs.LongDayNames[d] = locale.dayName(qtDay, QLocale::LongFormat);
    }
    return fs;
}

// --- Numbers --------------------------------------------------------------------------------

QString FloatToStr(double value, const TFormatSettings& fs)
{
    if (!std::isfinite(value))
        return SpecialFloatText(value);
    // Negative zero also compares equal to 0, so it prints without a sign.
    if (value == 0)
        return QStringLiteral("0");
    const bool negative = value < 0;
    // Fifteen digits hide the noise of binary fractions: 0.1 + 0.2 prints as 0.3. The loop below
    // drops trailing zeros but leaves at least one digit.
    const TDecimalDigits d = Decimal15(std::fabs(value));
    std::string digits = d.Digits;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    QString out;
    if (negative)
        out += QLatin1Char('-');
    // Plain notation covers the exponents -5 to 14: 0.00001 is written out, while 0.000001 becomes
    // "1E-6" and 1 followed by fifteen zeros becomes "1E15".
    if (d.Exponent >= 15 || d.Exponent < -5) {
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1) {
            out += fs.DecimalSeparator;
            out += QString::fromLatin1(digits.substr(1));
        }
        out += QLatin1Char('E') + QString::number(d.Exponent);
        return out;
    }
    if (d.Exponent >= 0) {
        // The exponent is one less than the number of whole digits. 1234.5 has exponent 3 and
        // splits after four digits; 1200 is left with the digits "12" and gets two zeros back.
        const std::size_t intCount = static_cast<std::size_t>(d.Exponent) + 1;
        if (digits.size() <= intCount) {
            out += QString::fromLatin1(digits) + QString(int(intCount - digits.size()), QLatin1Char('0'));
        } else {
            out += QString::fromLatin1(digits.substr(0, intCount));
            out += fs.DecimalSeparator;
            out += QString::fromLatin1(digits.substr(intCount));
        }
        return out;
    }
    out += QLatin1Char('0');
    out += fs.DecimalSeparator;
    // 0.05 has exponent -2, so one zero goes between the separator and the 5.
    out += QString(-d.Exponent - 1, QLatin1Char('0'));
    out += QString::fromLatin1(digits);
    return out;
}

bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& fs)
{
    // The text is checked by hand and rebuilt as plain ASCII for from_chars, which knows only "."
    // as the decimal point and accepts no leading plus. Only the settings' decimal separator is
    // recognised; a thousands separator makes the text fail.
    const QString t = TrimText(text);
    qsizetype i = 0;
    const qsizetype n = t.size();
    std::string ascii;
    bool negative = false;
    if (i < n && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) {
        negative = t.at(i) == QLatin1Char('-');
        ++i;
    }
    if (negative)
        ascii += '-';
    std::string intPart, fracPart;
    while (i < n && IsAsciiDigit(t.at(i)))
        intPart += char(t.at(i++).unicode());
    if (i < n && t.at(i) == fs.DecimalSeparator) {
        ++i;
        while (i < n && IsAsciiDigit(t.at(i)))
            fracPart += char(t.at(i++).unicode());
    }
    // Digits on one side are enough, so "5" with a trailing separator and "5" with a leading one
    // both pass, but a separator alone does not.
    if (intPart.empty() && fracPart.empty())
        return false;
    long long exponent = 0;
    std::string expPart;
    if (i < n && (t.at(i) == QLatin1Char('e') || t.at(i) == QLatin1Char('E'))) {
        ++i;
        bool expNegative = false;
        if (i < n && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) {
            expNegative = t.at(i) == QLatin1Char('-');
            ++i;
        }
        while (i < n && IsAsciiDigit(t.at(i))) {
            expPart += char(t.at(i).unicode());
            if (exponent < 100000000)  // far beyond any double; saturate
                exponent = exponent * 10 + (t.at(i).unicode() - '0');
            ++i;
        }
        // An "e" must be followed by at least one digit, so "1e" and "1e+" fail.
        if (expPart.empty())
            return false;
        if (expNegative)
            exponent = -exponent;
    }
    // Whatever is left over, a blank inside the number included, makes the whole text invalid.
    if (i != n)
        return false;

    ascii += intPart.empty() ? std::string("0") : intPart;
    if (!fracPart.empty())
        ascii += '.' + fracPart;
    if (!expPart.empty())
        ascii += 'e' + std::to_string(exponent);
    double parsed = 0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large fails; too small is a zero. The place of the first significant digit tells them apart.
        const auto firstInt = intPart.find_first_not_of('0');
        // This is the power of ten of the first significant digit. "1e400" gives 400 and fails,
        // "1e-400" gives -400 and becomes zero; "0.001e400" skips two zeros and gives 397, so it
        // fails as well.
        long long magnitude;
        if (firstInt != std::string::npos) {
            magnitude = exponent + static_cast<long long>(intPart.size() - firstInt) - 1;
        } else {
            const auto firstFrac = fracPart.find_first_not_of('0');
            if (firstFrac == std::string::npos)
                return false;
            magnitude = exponent - static_cast<long long>(firstFrac) - 1;
        }
        if (magnitude >= 0)
            return false;
        // The sign survives the underflow, as a negative zero.
        parsed = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) {
        return false;
    }
    if (!std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

double StrToFloatDef(const QString& text, double def, const TFormatSettings& fs)
{
    double value = 0;
    return TryStrToFloat(text, value, fs) ? value : def;
}

double StrToFloat(const QString& text, const TFormatSettings& fs)
{
    double value = 0;
    // The message quotes the text as it was passed in, before trimming.
    if (!TryStrToFloat(text, value, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

bool TryStrToInt64(const QString& text, qint64& value)
{
    const QString t = TrimText(text);
    qsizetype i = 0;
    const qsizetype n = t.size();
    bool negative = false;
    if (i < n && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) {
        negative = t.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == n)
        return false;
    // The negative range reaches one further, so the lowest qint64 can be read although its
    // magnitude does not fit the positive side.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; i < n; ++i) {
        if (!IsAsciiDigit(t.at(i)))
            return false;
        const unsigned digit = t.at(i).unicode() - '0';
        // Checked before multiplying, so the product cannot wrap. For a positive number
        // 922337203685477580 may still take a 7 but not an 8.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // Negating while unsigned avoids the signed overflow that the lowest value would cause.
    value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

bool TryStrToInt(const QString& text, int& value)
{
    qint64 wide = 0;
    // Parsed in 64 bits first, so a number too large for int fails instead of being cut down.
    if (!TryStrToInt64(text, wide) || wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        return false;
    value = int(wide);
    return true;
}

int StrToIntDef(const QString& text, int def)
{
    int value = 0;
    return TryStrToInt(text, value) ? value : def;
}

qint64 StrToInt64Def(const QString& text, qint64 def)
{
    qint64 value = 0;
    return TryStrToInt64(text, value) ? value : def;
}

QString FormatFloat(const QString& picture, double value, const TFormatSettings& fs)
{
    if (!std::isfinite(value))
        return SpecialFloatText(value);
    if (picture.isEmpty())
        return FloatToStr(value, fs);
    const TNumberPicture p = ParseNumberPicture(picture);
    // Fifteen significant digits first, as the system's general form, then half away from zero.
    const TDecimalDigits d = Decimal15(std::fabs(value));
    // Starts no lower than the units, so a value below 1 still has a whole part to split off and
    // to carry into.
    const int top = qMax(d.Exponent, 0);
    // Digits of weight 10^top down to 10^-MaxDecimals.
    std::string all;
    for (int weight = top; weight >= -p.MaxDecimals; --weight) {
        const int index = d.Exponent - weight;
        // Weights outside the fifteen digits are filled with zeros, both in front of a small value
        // and after the end of a large one.
        all += index >= 0 && index < int(d.Digits.size()) ? d.Digits[index] : '0';
    }
    // Index of the first digit dropped. 1.005 in "0.00" keeps "100" and drops a 5 at index 3,
    // giving 1.01 although the stored binary value lies slightly below 1.005. A negative index
    // means the value is too small to round up.
    const int roundIndex = d.Exponent + p.MaxDecimals + 1;
    if (roundIndex >= 0 && roundIndex < int(d.Digits.size()) && d.Digits[roundIndex] >= '5') {
        int k = int(all.size()) - 1;
        // Carries through the nines. 9.995 in "0.00" turns "999" into "000" and, with no digit
        // left to raise, puts a 1 in front: "1000", that is 10.00.
        while (k >= 0 && all[k] == '9')
            all[k--] = '0';
        if (k >= 0)
            ++all[k];
        else
            all.insert(all.begin(), '1');
    }
    // Split from the right, because a carry may have made the string one digit longer.
    std::string intDigits = all.substr(0, all.size() - p.MaxDecimals);
    const std::string fraction = all.substr(all.size() - p.MaxDecimals);
    const auto firstNonZero = intDigits.find_first_not_of('0');
    intDigits = firstNonZero == std::string::npos ? std::string() : intDigits.substr(firstNonZero);
    return ApplyNumberPicture(p, value < 0, QString::fromLatin1(intDigits), QString::fromLatin1(fraction), fs);
}

QString FormatCurr(const QString& picture, qint64 amount10000, const TFormatSettings& fs)
{
    // The amount is in ten-thousandths, so 12345 means 1.2345. The work stays in integers and no
    // binary fraction can disturb the rounding.
    const TNumberPicture p = ParseNumberPicture(picture.isEmpty() ? QStringLiteral("0.####") : picture);
    const bool negative = amount10000 < 0;
    // Negated as unsigned, so that the lowest qint64 keeps its true magnitude.
    const quint64 magnitude = negative ? 0 - quint64(amount10000) : quint64(amount10000);
    quint64 whole = magnitude / 10000;
    quint64 fracValue = magnitude % 10000;
    QString fraction;
    if (p.MaxDecimals >= 4) {
        // Four decimals hold the amount exactly; further places are only filled with zeros.
        fraction = QStringLiteral("%1").arg(fracValue, 4, 10, QLatin1Char('0'))
                   + QString(p.MaxDecimals - 4, QLatin1Char('0'));
    } else {
        quint64 divisor = 1;
        for (int k = p.MaxDecimals; k < 4; ++k)
            divisor *= 10;
        quint64 kept = fracValue / divisor;
        // Half rounds away from zero. With two decimals the divisor is 100: 12345 leaves 45 and
        // gives 1.23, 12350 leaves 50 and gives 1.24.
        if ((fracValue % divisor) * 2 >= divisor)
            ++kept;
        quint64 full = 1;
        for (int k = 0; k < p.MaxDecimals; ++k)
            full *= 10;
        // A fraction rounded up to a full unit moves into the whole part: 19999 with two decimals
        // reaches 100 and becomes 2.00. Without decimals the limit is 1, so 15000 becomes 2 the
        // same way.
        if (kept == full) {
            kept = 0;
            ++whole;
        }
        if (p.MaxDecimals > 0)
            fraction = QStringLiteral("%1").arg(kept, p.MaxDecimals, 10, QLatin1Char('0'));
    }
    // ApplyNumberPicture expects zero as an empty string and decides itself whether to print a
    // "0".
    const QString intDigits = whole == 0 ? QString() : QString::number(whole);
    return ApplyNumberPicture(p, negative, intDigits, fraction, fs);
}

// --- Dates and times -------------------------------------------------------------------------

namespace {

QString Padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

bool StartsWithNoCase(const QString& text, qsizetype at, const char* word)
{
    const QString w = QString::fromLatin1(word);
    return text.mid(at, w.size()).compare(w, Qt::CaseInsensitive) == 0;
}

// Whether an am/pm letter group follows outside quotes: it makes the hours 12-hour.
bool HasAmPm(const QString& picture, qsizetype from)
{
    // The search begins after the hour letters, so an am/pm group standing before the hour does
    // not change it.
    QChar quote;
    for (qsizetype i = from; i < picture.size(); ++i) {
        const QChar c = picture.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (IsQuote(c)) {
            quote = c;
            continue;
        }
        if (StartsWithNoCase(picture, i, "am/pm") || StartsWithNoCase(picture, i, "a/p")
            || StartsWithNoCase(picture, i, "ampm"))
            return true;
    }
    return false;
}

// Appends the value to out, walking the picture once. Letters that stand for a whole format call
// it again one level deeper, and calls beyond the second nested level print nothing.
void FormatInto(QString& out, const QString& picture, const TDateParts& t, const TFormatSettings& fs, int depth)
{
    if (depth > 2)
        return;  // a format that names itself
    const qsizetype n = picture.size();
    // Set by an hour so that a following "m" or "mm" means minutes. Separators, blanks and quoted
    // text leave it set, other letters clear it: "hh:mm" shows minutes, "dd/mm" the month.
    bool afterHour = false;
    qsizetype i = 0;
    // Consumes the run as it counts, ignoring case, so the branches below must not advance the
    // index again.
    auto countOf = [&](QChar letter) {
        qsizetype count = 0;
        while (i < n && picture.at(i).toLower() == letter) {
            ++count;
            ++i;
        }
        return count;
    };
    while (i < n) {
        const QChar c = picture.at(i);
        if (IsQuote(c)) {
            ++i;
            while (i < n && picture.at(i) != c)
                out += picture.at(i++);
            // Steps over the closing quote. If there was none the index ends past the end, which
            // the loop condition still handles.
            ++i;
            continue;
        }
        const QChar lower = c.toLower();
        switch (lower.unicode()) {
        case 'c':
            ++i;
            FormatInto(out, fs.ShortDateFormat, t, fs, depth + 1);
            // A value at exactly midnight prints as a date only.
            if (!t.Midnight) {
                out += QLatin1Char(' ');
                FormatInto(out, fs.LongTimeFormat, t, fs, depth + 1);
            }
            afterHour = false;
            continue;
        case 'd': {
            // Five letters stand for the short date and more for the long one. Names are looked up
            // only when Month is set, since a value out of range has no weekday and its zero would
            // read as Sunday.
            const qsizetype count = countOf(QLatin1Char('d'));
            if (count == 1)
                out += QString::number(t.Day);
            else if (count == 2)
                out += Padded(t.Day, 2);
            else if (count == 3)
                out += t.Month ? fs.ShortDayNames[t.DayOfWeek] : QString();
            else if (count == 4)
                out += t.Month ? fs.LongDayNames[t.DayOfWeek] : QString();
            else if (count == 5)
                FormatInto(out, fs.ShortDateFormat, t, fs, depth + 1);
            else
                FormatInto(out, fs.LongDateFormat, t, fs, depth + 1);
            afterHour = false;
            continue;
        }
        case 'm': {
            // For a value out of range Month is 0 and the name's index would be -1, so the name is
            // left empty. Three or more letters name the month even after an hour.
            const qsizetype count = countOf(QLatin1Char('m'));
            if (afterHour && count <= 2)
                out += count == 1 ? QString::number(t.Minute) : Padded(t.Minute, 2);
            else if (count == 1)
                out += QString::number(t.Month);
            else if (count == 2)
                out += Padded(t.Month, 2);
            else if (count == 3)
                out += t.Month ? fs.ShortMonthNames[t.Month - 1] : QString();
            else
                out += t.Month ? fs.LongMonthNames[t.Month - 1] : QString();
            afterHour = false;
            continue;
        }
        case 'y': {
            const qsizetype count = countOf(QLatin1Char('y'));
            out += count <= 2 ? Padded(t.Year % 100, 2) : Padded(t.Year, 4);
            afterHour = false;
            continue;
        }
        case 'h': {
            const qsizetype count = countOf(QLatin1Char('h'));
            int hour = t.Hour;
            // On the 12-hour clock 0 and 12 both show as 12, and 13 as 1.
            if (HasAmPm(picture, i)) {
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += count == 1 ? QString::number(hour) : Padded(hour, 2);
            afterHour = true;
            continue;
        }
        case 'n': {
            const qsizetype count = countOf(QLatin1Char('n'));
            out += count == 1 ? QString::number(t.Minute) : Padded(t.Minute, 2);
            afterHour = false;
            continue;
        }
        case 's': {
            const qsizetype count = countOf(QLatin1Char('s'));
            out += count == 1 ? QString::number(t.Second) : Padded(t.Second, 2);
            afterHour = false;
            continue;
        }
        case 'z': {
            const qsizetype count = countOf(QLatin1Char('z'));
            // 7 ms prints as "7" for one or two letters and as "007" from three on.
            out += count < 3 ? QString::number(t.MSec) : Padded(t.MSec, 3);
            afterHour = false;
            continue;
        }
        case 't': {
            const qsizetype count = countOf(QLatin1Char('t'));
            FormatInto(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, t, fs, depth + 1);
            afterHour = false;
            continue;
        }
        case 'a':
            // "ampm" prints the settings' strings, while "am/pm" and "a/p" print the matching half
            // of the picture itself and so keep its case. Any other "a" is an ordinary character.
            if (StartsWithNoCase(picture, i, "ampm")) {
                out += t.Hour < 12 ? fs.TimeAMString : fs.TimePMString;
                i += 4;
            } else if (StartsWithNoCase(picture, i, "am/pm")) {
                out += t.Hour < 12 ? picture.mid(i, 2) : picture.mid(i + 3, 2);
                i += 5;
            } else if (StartsWithNoCase(picture, i, "a/p")) {
                out += t.Hour < 12 ? picture.at(i) : picture.at(i + 2);
                i += 3;
            } else {
                out += c;
                ++i;
            }
            afterHour = false;
            continue;
        case '/':
            out += fs.DateSeparator;
            ++i;
            continue;
        case ':':
            out += fs.TimeSeparator;
            ++i;
            continue;
        default:
            out += c;
            ++i;
            if (c.isLetter())
                afterHour = false;
            continue;
        }
    }
}

// Reads one to maxDigits ASCII digits as the whole text.
bool ReadNumber(const QString& text, int minDigits, int maxDigits, int& value)
{
    // The callers allow at most four digits, so the sum cannot overflow.
    if (text.size() < minDigits || text.size() > maxDigits)
        return false;
    // Overwritten even if a later character fails, so the value counts only when the result is
    // true.
    value = 0;
    for (QChar c : text) {
        if (!IsAsciiDigit(c))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return true;
}

} // namespace

QString FormatDateTime(const QString& picture, TDateTime value, const TFormatSettings& fs)
{
    QString out;
    // The parts are computed once and shared by the nested formats. A value outside the calendar's
    // range has them all zero, so its numbers print as zeros and its names as nothing.
    FormatInto(out, picture.isEmpty() ? QStringLiteral("c") : picture, DateParts(value), fs, 0);
    return out;
}

QString DateToStr(TDateTime value, const TFormatSettings& fs)
{
    return FormatDateTime(fs.ShortDateFormat, value, fs);
}

QString TimeToStr(TDateTime value, const TFormatSettings& fs)
{
    return FormatDateTime(fs.LongTimeFormat, value, fs);
}

QString DateTimeToStr(TDateTime value, const TFormatSettings& fs)
{
    return FormatDateTime(QStringLiteral("c"), value, fs);
}

bool TryStrToDate(const QString& text, TDateTime& value, const TFormatSettings& fs)
{
    // The order of day, month and year as the short date format has them.
    QString order;
    // Quoted text is skipped so that its letters do not count. Only the first appearance of each
    // letter matters: "dd/mm/yyyy" gives "dmy" and "yyyy/mm/dd" gives "ymd".
    QChar quote;
    for (QChar c : fs.ShortDateFormat) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (IsQuote(c)) {
            quote = c;
            continue;
        }
        const QChar lower = c.toLower();
        if ((lower == QLatin1Char('d') || lower == QLatin1Char('m') || lower == QLatin1Char('y'))
            && !order.contains(lower))
            order += lower;
    }
    // A picture that lacks one of the three letters cannot give an order, so day, month, year is
    // assumed.
    if (order.size() != 3)
        order = QStringLiteral("dmy");

    // Empty parts are kept by the split, so a doubled separator yields four parts or an empty one
    // and fails either way.
    const QStringList parts = TrimText(text).split(fs.DateSeparator);
    if (parts.size() != 3)
        return false;
    int day = 0, month = 0, year = 0;
    bool twoDigitYear = false;
    for (int k = 0; k < 3; ++k) {
        const QString& part = parts.at(k);
        switch (order.at(k).unicode()) {
        case 'd':
            if (!ReadNumber(part, 1, 2, day))
                return false;
            break;
        case 'm':
            if (!ReadNumber(part, 1, 2, month))
                return false;
            break;
        default:
            // A year has exactly two or four digits; only the short form is given a century below.
            if (part.size() == 2)
                twoDigitYear = true;
            else if (part.size() != 4)
                return false;
            if (!ReadNumber(part, 2, 4, year))
                return false;
        }
    }
    if (twoDigitYear) {
        // The century that puts the year within 50 years of this one.
        const int thisYear = CurrentDateTime().date().year();
        // With the clock in 2030 the window starts at 1980: 80 stays 1980, while 79 first becomes
        // 1979, falls before the start and moves to 2079. The year comes from CurrentDateTime, so
        // a replaced clock moves the window too.
        const int windowStart = thisYear - 50;
        year += windowStart / 100 * 100;
        if (year < windowStart)
            year += 100;
    }
    // Days that do not exist, such as 31 February, are turned down here.
    return TryEncodeDate(year, month, day, value);
}

bool TryStrToTime(const QString& text, TDateTime& value, const TFormatSettings& fs)
{
    const QStringList parts = TrimText(text).split(fs.TimeSeparator);
    // Seconds may be left out and then count as 0. The ranges of hour, minute and second are left
    // to TryEncodeTime, so "24" hours pass the reading but fail there.
    if (parts.size() != 2 && parts.size() != 3)
        return false;
    int hour = 0, minute = 0, second = 0;
    if (!ReadNumber(parts.at(0), 1, 2, hour) || !ReadNumber(parts.at(1), 1, 2, minute))
        return false;
    if (parts.size() == 3 && !ReadNumber(parts.at(2), 1, 2, second))
        return false;
    return TryEncodeTime(hour, minute, second, 0, value);
}

bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& fs)
{
    const QString t = TrimText(text);
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    TDateTime date = 0;
    // Text without a blank must be a date and means its midnight; a time alone is not accepted.
    if (blank < 0) {
        if (!TryStrToDate(t, date, fs))
            return false;
        value = date;
        return true;
    }
    TDateTime time = 0;
    if (!TryStrToDate(t.left(blank), date, fs) || !TryStrToTime(t.mid(blank + 1), time, fs))
        return false;
    // Plain addition would be wrong before 30 December 1899, where the time has to be subtracted.
    value = CombineDateTime(date, time);
    return true;
}
