/*
 * Holds an INI file in memory as a flat list of lines, each marked as a section header, a key line
 * or neither. The constructor decodes and classifies the lines; lookups then walk that list, going
 * from a header down to the next header. Reads take the value out of the stored line text on
 * demand, so the text is the single source for values. Writes and deletions change only the list,
 * and nothing reaches the disk until UpdateFile joins the line texts and replaces the file.
 * Comments, blank lines and unrecognised lines stay in the list and are written back in place.
 */
#include "platform/IniFile.h"

#include "platform/Cp1251.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <sys/stat.h>

namespace {

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString DecodeText(const QByteArray& bytes)
{
    // Files written by hand on Windows come in the ANSI code page; anything that is not valid
    // UTF-8 is read as that.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = FromCp1251(bytes);
    return text;
}

// The value part of a key line, or no value for a line without "=".
bool LineValue(const QString& lineText, QString& value)
{
    const QString t = lineText.trimmed();
    // The first "=" splits the line, so "a=b=c" has the value "b=c".
    const int eq = t.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    value = t.mid(eq + 1).trimmed();
    // The size test keeps a value that is one lone quote from being matched with itself. A value
    // of just two equal quotes becomes empty.
    if (value.size() > 1 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return true;
}

// A line break in a value would start a new line of the file, so it cannot be written as it stands.
QString OneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Decimal with an optional sign, or "$"/"0x" hexadecimal of up to 32 bits, which wraps as a
// 32-bit pattern ("$FFFFFFFF" is -1).
bool ParseInteger(const QString& text, int& result)
{
    const int n = text.size();
    int i = 0;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Empty text, a lone sign or a bare "$" or "0x" has no digits and is refused. ReadInteger
    // relies on this to turn a missing key into its default.
    if (i == n)
        return false;
    // Decimal limits differ by sign, so "-2147483648" is accepted while "2147483648" is refused.
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
    quint64 v = 0;
    for (; i < n; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0 || d >= base)
            return false;
        // The limit is checked after each digit, so v is at most 0xFFFFFFFF before the next
        // multiplication and cannot overflow 64 bits.
        v = v * base + d;
        if (v > limit)
            return false;
    }
    // Negation is done in 64 bits because the lowest 32-bit value has no positive counterpart:
    // "-$80000000" becomes 2147483648 here and wraps back to -2147483648 below.
    qint64 signedValue = base == 16 ? qint64(qint32(quint32(v))) : qint64(v);
    if (negative)
        signedValue = -signedValue;
    result = int(qint32(quint32(quint64(signedValue))));
    return true;
}

[[noreturn]] void WriteFailed(const QString& fileName, const QString& reason)
{
    throw EInOutError(QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, reason));
}

} // namespace

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName))
{
    QFile f(FFileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    FFileExisted = true;
    // Text ending in a line break splits into one extra empty piece. It is dropped because
    // UpdateFile ends every line with a break; otherwise each load and save would add a blank
    // line.
    QStringList rawLines = DecodeText(f.readAll()).split(QLatin1Char('\n'));
    if (!rawLines.isEmpty() && rawLines.back().isEmpty())
        rawLines.removeLast();
    FLines.reserve(rawLines.size());
    for (QString& raw : rawLines) {
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        TLine line;
        // The untrimmed text is kept, so a line that is not changed keeps its indentation when
        // saved. Only a carriage return at its end is lost.
        line.Text = raw;
        const QString t = raw.trimmed();
        // The last "]" closes the name, so "[a]b] x" is the section "a]b" and the rest is ignored.
        // A line with "[" but no "]" is treated as a key line.
        const int close = t.lastIndexOf(QLatin1Char(']'));
        if (t.startsWith(QLatin1Char('[')) && close > 0) {
            line.IsSection = true;
            line.Section = t.mid(1, close - 1).trimmed();
        } else if (!t.isEmpty() && !t.startsWith(QLatin1Char(';'))) {
            const int eq = t.indexOf(QLatin1Char('='));
            // A line without "=" is a key with no value: ValueExists and ReadSection report it,
            // but ReadString returns the default.
            line.Key = (eq < 0 ? t : t.left(eq)).trimmed();
            line.IsKey = !line.Key.isEmpty();
        }
        FLines.append(std::move(line));
    }
}

int TIniFile::FindSection(const QString& section) const
{
    for (int i = 0; i < FLines.size(); ++i)
        if (FLines[i].IsSection && SameName(FLines[i].Section, section))
            return i;
    return -1;
}

int TIniFile::FindKey(const QString& section, const QString& key) const
{
    const int s = FindSection(section);
    if (s < 0)
        return -1;
    const QString name = key.trimmed();
    // The search stops at the next header, so keys under a second header of the same name are not
    // found, nor are keys above the first header.
    for (int i = s + 1; i < FLines.size() && !FLines[i].IsSection; ++i)
        if (FLines[i].IsKey && SameName(FLines[i].Key, name))
            return i;
    return -1;
}

// As the system's run-time library has it: a section "exists" when it holds at least one key.
bool TIniFile::SectionExists(const QString& section) const
{
    return !ReadSection(section).isEmpty();
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    return FindKey(section, key) >= 0;
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    QStringList keys;
    const int s = FindSection(section);
    if (s < 0)
        return keys;
    // Equal key names are listed as often as they occur, though lookups reach only the first.
    for (int i = s + 1; i < FLines.size() && !FLines[i].IsSection; ++i)
        if (FLines[i].IsKey)
            keys << FLines[i].Key;
    return keys;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const int k = FindKey(section, key);
    QString value;
    if (k < 0 || !LineValue(FLines[k].Text, value))
        return def;
    return value;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    int value = 0;
    return ParseInteger(ReadString(section, key, QString()), value) ? value : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    // The default travels as 1 or 0, so it comes back unchanged when ReadInteger falls back to it.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString name = OneLine(key).trimmed();
    // It would read back as a section header and take every later key of the file with it.
    if (name.startsWith(QLatin1Char('[')))
        WriteFailed(FFileName, QStringLiteral("ключ \"%1\" начинается с \"[\"").arg(name));
    const QString text = OneLine(value);
    const int k = FindKey(section, name);
    if (k >= 0) {
        // The key keeps the spelling already in the file, while indentation and any quotes around
        // the old value go.
        FLines[k].Text = FLines[k].Key + QLatin1Char('=') + text;
        return;
    }
    TLine line;
    line.Key = name;
    line.IsKey = true;
    line.Text = name + QLatin1Char('=') + text;
    int s = FindSection(section);
    if (s < 0) {
        TLine header;
        header.IsSection = true;
        header.Section = OneLine(section).trimmed();
        header.Text = QLatin1Char('[') + header.Section + QLatin1Char(']');
        // The header must be appended before the key line, since a key belongs to the nearest
        // header above it.
        FLines.append(std::move(header));
        FLines.append(std::move(line));
        return;
    }
    // After the section's last key, so that blank lines and comments before the next section stay there.
    int at = s + 1;
    // With a header at 0, a key at 1, a blank line at 2 and the next header at 3, the new line
    // goes in at 2. A section without keys gets it right below its header.
    for (int i = s + 1; i < FLines.size() && !FLines[i].IsSection; ++i)
        if (FLines[i].IsKey)
            at = i + 1;
    FLines.insert(at, std::move(line));
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString& section, const QString& key)
{
    const int k = FindKey(section, key);
    // Removes the first match only; a later line with the same key in this section is then the one
    // found.
    if (k >= 0)
        FLines.remove(k);
}

void TIniFile::UpdateFile(bool privateFile)
{
    QByteArray data;
    for (const TLine& line : FLines) {
        data += line.Text.toUtf8();
        data += '\n';
    }
    // Data goes to a temporary file that replaces the target only on commit. An exception before
    // that destroys the object and discards the temporary file.
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly))
        WriteFailed(FFileName, f.errorString());
    if (f.write(data) != data.size())
        WriteFailed(FFileName, f.errorString());
    // Set on the temporary file, so the secret is never readable by others, not even for a moment.
    if (privateFile && !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        WriteFailed(FFileName, f.errorString());
    if (!f.commit())
        WriteFailed(FFileName, f.errorString());
    if (privateFile) {
        const QByteArray path = QFile::encodeName(FFileName);
        struct stat st {};
        if (::stat(path.constData(), &st) != 0)
            WriteFailed(FFileName, qt_error_string(errno));
        // The mask drops the file type bits and keeps the special mode bits, so the comparison
        // demands exactly 0600. The new contents are already in place here, so a failure no longer
        // leaves the old file.
        if ((st.st_mode & 07777) != 0600 && ::chmod(path.constData(), 0600) != 0)
            WriteFailed(FFileName, qt_error_string(errno));
    }
}
