/*
 * Turns fields into request text and finds fields again in response text. On the way out, the
 * builder checks each key, cleans text values and keeps "KEY=value" pieces until they are joined.
 * On the way in, Parse walks the response once and notes where its fields and records lie; the
 * records made from it hold a range of those places and share the one parsed text. Lookups compare
 * names inside that text and give views, which the typed readers copy and convert. A view is
 * therefore valid only while some record still holds the text.
 */
#include "terminal/service/UTradeText.h"

#include "terminal/service/UModule.h"

#include <cmath>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdexcept>

namespace {

// Tabs and other control characters are not listed, so SanitizeTradeValue leaves them in the
// value, apart from the field separator.
bool IsLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Because "=" and the separator are both refused, the first "=" of a built field ends its name and
// a key can never split a field. Lower-case letters are refused too, although lookups in TRecord
// ignore case.
void CheckKey(const QString& key)
{
    bool good = !key.isEmpty();
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'))
            good = false;
    }
    if (!good)
        throw std::invalid_argument("bad request key: " + key.toStdString());
}

// The first field separator or terminator start ("~") at or after from, or n.
qsizetype FindBreak(const char16_t* p, qsizetype from, qsizetype n)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i sep = _mm_set1_epi16(0x7F);
    const __m128i tilde = _mm_set1_epi16(u'~');
    // The bound keeps the 16-byte load inside the text. The load is an unaligned one because a
    // scan may start at any character.
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // The mask holds two equal bits per character, so half the position of the lowest set bit
        // is the character's index: a hit in the fourth character sets bits 6 and 7, and 6 >> 1 =
        // 3.
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, sep), _mm_cmpeq_epi16(v, tilde)));
        if (mask != 0)
            return i + (__builtin_ctz(unsigned(mask)) >> 1);
    }
#endif
    // Handles the last characters, fewer than eight, or the whole text where SSE2 is not
    // available.
    for (; i < n; ++i)
        if (p[i] == 0x7F || p[i] == u'~')
            return i;
    return n;
}

// The length test comes first so that no character past the end is read. A "~" that fails here is
// ordinary text, and Parse steps over it.
bool TerminatorAt(const char16_t* p, qsizetype i, qsizetype n)
{
    return i + 5 <= n && p[i] == u'~' && p[i + 1] == u'b' && p[i + 2] == u'5' && p[i + 3] == u'u' && p[i + 4] == u'@';
}

// One pass over the text: the fields of every record (split at the separator unless unsplit)
// as spans, and per record its first span and span count. Only a final empty piece is no record.
std::shared_ptr<TParsedText> Parse(const QString& response, bool splitFields)
{
    auto parsed = std::make_shared<TParsedText>();
    parsed->Text = response;
    const char16_t* p = reinterpret_cast<const char16_t*>(parsed->Text.constData());
    const qsizetype n = parsed->Text.size();
    // About one field per 16 characters; capacity never touched costs no memory.
    parsed->Spans.reserve(size_t(splitFields ? n / 16 + 1 : 4));
    qsizetype recordStart = 0;
    qsizetype fieldStart = 0;
    int firstSpan = 0;
    auto closeRecord = [&](qsizetype end) {
        // An empty record has no fields; otherwise the last field runs to the record's end.
        if (end > recordStart)
            parsed->Spans.push_back({splitFields ? fieldStart : recordStart, end - (splitFields ? fieldStart : recordStart)});
        // An empty record still gets an entry, with Count 0, so the records keep their positions
        // in the response.
        parsed->Records.push_back({firstSpan, int(parsed->Spans.size()) - firstSpan});
        firstSpan = int(parsed->Spans.size());
    };
    // In "A=1<127>B=2~b5u@" the separator at 3 stores span {0, 3}; the terminator at 7 stores span
    // {4, 3} and record {0, 2}. The scan goes on at 12, which is the end, so no further record is
    // made.
    qsizetype i = 0;
    while (true) {
        i = FindBreak(p, i, n);
        if (i >= n)
            break;
        if (p[i] == 0x7F) {
            // Unsplit, the separator is only stepped over and stays inside the record's single
            // span.
            if (splitFields) {
                parsed->Spans.push_back({fieldStart, i - fieldStart});
                fieldStart = i + 1;
            }
            ++i;
        } else if (TerminatorAt(p, i, n)) {
            closeRecord(i);
            i += RecordTerminator.size();
            recordStart = fieldStart = i;
        } else {
            ++i;
        }
    }
    // Text after the last terminator counts as a record although nothing ends it. After a closing
    // terminator recordStart equals n, and nothing is added.
    if (n > recordStart)
        closeRecord(n);
    return parsed;
}

} // namespace

// In "~b5~b5u@u@" the inner terminator is dropped first, which leaves "~b5"; the "u@" that follows
// completes a second one, and the result is empty.
QString SanitizeTradeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    const qsizetype termLen = RecordTerminator.size();
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // The separator must go before the terminator test: "~b<127>5u@" closes up to a
        // terminator, which is then dropped as well.
        if (c == FieldSeparator)
            continue;
        if (IsLineBreak(c)) {
            if (c == u'\r' && i + 1 < value.size() && value.at(i + 1) == u'\n')
                ++i;
            out.append(QLatin1Char(' '));
            continue;
        }
        out.append(c);
        // What is kept holds no terminator, so a new one can only end at the character just
        // added; dropping it at once also catches one that an earlier drop brought together.
        if (out.size() >= termLen && QStringView(out).right(termLen) == RecordTerminator)
            out.chop(termLen);
    }
    return out;
}

// The key is checked before anything is stored, so a refused key leaves the earlier fields as they
// were. The text is stored as given; cleaning it is the caller's part.
TRequestBuilder& TRequestBuilder::AddField(const QString& key, const QString& text)
{
    CheckKey(key);
    FFields.append(key + QLatin1Char('=') + text);
    return *this;
}

TRequestBuilder& TRequestBuilder::Add(const QString& key, const QString& value)
{
    return AddField(key, SanitizeTradeValue(value));
}

// Digits and a minus sign cannot form a separator or terminator, so whole numbers skip the
// cleaning.
TRequestBuilder& TRequestBuilder::Add(const QString& key, int value)
{
    return AddField(key, QString::number(value));
}

TRequestBuilder& TRequestBuilder::Add(const QString& key, qint64 value)
{
    return AddField(key, QString::number(value));
}

TRequestBuilder& TRequestBuilder::AddFloat(const QString& key, double value)
{
    if (!std::isfinite(value))
        throw std::invalid_argument("request value of " + key.toStdString() + " is not a finite number");
    return AddField(key, SanitizeTradeValue(FloatToStr(value, ExchangeFormatSettings)));
}

TRequestBuilder& TRequestBuilder::AddDate(const QString& key, TDateTime value)
{
    return AddField(key, SanitizeTradeValue(DateToStr(value, ExchangeFormatSettings)));
}

TRequestBuilder& TRequestBuilder::AddTime(const QString& key, TDateTime value)
{
    return AddField(key, SanitizeTradeValue(TimeToStr(value, ExchangeFormatSettings)));
}

TRequestBuilder& TRequestBuilder::AddDateTime(const QString& key, TDateTime value)
{
    // Always with the time, also at midnight, so the field has one shape.
    const QString text = DateToStr(value, ExchangeFormatSettings) + QLatin1Char(' ')
        + TimeToStr(value, ExchangeFormatSettings);
    return AddField(key, SanitizeTradeValue(text));
}

QString TRequestBuilder::Text() const
{
    // Without this test an empty builder would give a lone terminator, which Parse reads as one
    // record without fields.
    if (FFields.isEmpty())
        return QString();
    return FFields.join(FieldSeparator) + RecordTerminator;
}

// The separator also follows the last field, so a result such as "A=1<127>" would be read back as
// two fields, the second one empty.
QString TRequestBuilder::FieldsText() const
{
    QString text;
    for (const QString& field : FFields)
        text += field + FieldSeparator;
    return text;
}

// The spans come from the list's lengths, not from a scan, so a separator inside a field does not
// split it. "A=1" and "BB=2" give {0, 3} and {4, 4}; the extra 1 steps over the joining separator.
TRecord::TRecord(const QStringList& fields)
{
    auto parsed = std::make_shared<TParsedText>();
    parsed->Text = fields.join(FieldSeparator);
    qsizetype at = 0;
    for (const QString& f : fields) {
        parsed->Spans.push_back({at, f.size()});
        at += f.size() + 1;
    }
    FParsed = std::move(parsed);
    FCount = int(fields.size());
}

QStringList TRecord::Fields() const
{
    QStringList fields;
    for (int i = 0; i < FCount; ++i)
        fields.append(Field(i).toString());
    return fields;
}

// The index counts from this record's first field and must lie between 0 and FieldCount() - 1;
// FFirst turns it into a place among the shared spans.
QStringView TRecord::Field(int index) const
{
    const TParsedText::TSpan& span = FParsed->Spans[size_t(FFirst + index)];
    return QStringView(FParsed->Text).mid(span.Begin, span.Length);
}

namespace {

// Keys are ASCII: letters match in either case, every other character only itself.
bool SameKey(const char16_t* field, QLatin1String key)
{
    // The field is read for the key's full length, so the caller must first make sure that it is
    // at least that long.
    const char* k = key.data();
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t a = field[i];
        const char16_t b = char16_t(uchar(k[i]));
        if (a != b) {
            // Setting bit 0x20 folds letter case but also makes "@" equal to "`" and "[" equal to
            // "{". The range test refuses such pairs because the folded character is no letter.
            const char16_t fa = a | 0x20;
            if (fa != (b | 0x20) || fa < u'a' || fa > u'z')
                return false;
        }
    }
    return true;
}

// Two keys of the same length naming the same field.
bool SameAsciiName(QLatin1String a, QLatin1String b)
{
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = uchar(a.data()[i]);
        const char16_t y = uchar(b.data()[i]);
        if (x != y) {
            const char16_t fx = x | 0x20;
            if (fx != (y | 0x20) || fx < u'a' || fx > u'z')
                return false;
        }
    }
    return true;
}

// The same, and the key holds no "=" (a name is the text before the first "=").
bool SameName(const char16_t* field, QLatin1String key)
{
    const char* k = key.data();
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t a = field[i];
        const char16_t b = char16_t(uchar(k[i]));
        if (a != b) {
            const char16_t fa = a | 0x20;
            if (fa != (b | 0x20) || fa < u'a' || fa > u'z')
                return false;
        } else if (a == u'=') {
            // Matters for a key such as "A=B": the field "A=B=1" has an "=" right after those
            // characters, yet its name is only "A".
            return false;
        }
    }
    return true;
}

bool SameKey(const char16_t* field, QStringView key)
{
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t a = field[i];
        const char16_t b = key.utf16()[i];
        if (a != b) {
            const char16_t fa = a | 0x20;
            if (fa != (b | 0x20) || fa < u'a' || fa > u'z')
                return false;
        }
    }
    return true;
}

} // namespace

// The value of the first field whose name equals the key; a key holding "=" names no field,
// since a name is the text before the first "=".
template <typename TKey>
std::optional<QStringView> TRecord::FindKey(TKey key) const
{
    const qsizetype k = key.size();
    // The count is tested before FParsed is used, since a default-made record has no parsed text
    // at all.
    if (FCount == 0 || key.contains(u'='))
        return std::nullopt;
    const char16_t* text = reinterpret_cast<const char16_t*>(FParsed->Text.constData());
    for (int i = 0; i < FCount; ++i) {
        const TParsedText::TSpan& span = FParsed->Spans[size_t(FFirst + i)];
        const char16_t* field = text + span.Begin;
        // The length test must come before field[k] is read. For "QTY=5" and the key "qty", k is 3
        // and the view holds "5"; "QTY=" gives a value that is present but empty, and "QTY" alone
        // names nothing.
        if (span.Length > k && field[k] == u'=' && SameKey(field, key))
            return QStringView(field + k + 1, span.Length - k - 1);
    }
    return std::nullopt;
}

void TRecord::ReadValues(const QLatin1String* keys, int count, std::optional<QStringView>* values) const
{
    // Clearing comes before the early return, so a reused array never keeps views from a previous
    // call.
    for (int j = 0; j < count; ++j)
        values[j].reset();
    if (FCount == 0 || count == 0)
        return;
    bool twice = false;  // some key is asked more than once
    for (int a = 0; a < count && !twice; ++a)
        for (int b = a + 1; b < count; ++b)
            if (keys[a].size() == keys[b].size() && SameAsciiName(keys[a], keys[b])) {
                twice = true;
                break;
            }
    int left = count;
    int next = 0;  // fields mostly come in the order of the keys: that key is tried first
    const char16_t* text = reinterpret_cast<const char16_t*>(FParsed->Text.constData());
    const auto take = [&](int j, const char16_t* field, qsizetype length, qsizetype eq) {
        values[j] = QStringView(field + eq + 1, length - eq - 1);
        --left;
        // A key asked twice gets the same first match.
        if (twice)
            for (int same = j + 1; same < count; ++same)
                if (!values[same] && keys[same].size() == eq && SameKey(field, keys[same])) {
                    values[same] = values[j];
                    --left;
                }
        // After the last key the guess wraps round: with three keys, taking key 2 makes key 0 the
        // next guess.
        next = j + 1 == count ? 0 : j + 1;
    };
    // The scan stops once no key is left without a value; later fields are not looked at.
    for (int i = 0; i < FCount && left > 0; ++i) {
        const TParsedText::TSpan& span = FParsed->Spans[size_t(FFirst + i)];
        const char16_t* field = text + span.Begin;
        const qsizetype k = keys[next].size();
        // A name without "=" matching up to the field's "=" is the field's name.
        if (!values[next] && span.Length > k && field[k] == u'=' && SameName(field, keys[next])) {
            take(next, field, span.Length, k);
            continue;
        }
        // The guess did not fit, or its key already has a value, so the field's own name is
        // measured and compared with the keys. A field without "=" has no name and is passed over.
        const char16_t* eqAt = std::char_traits<char16_t>::find(field, size_t(span.Length), u'=');
        if (!eqAt)
            continue;
        const qsizetype eq = eqAt - field;
        // The name ends at the first "=", so a key holding "=" cannot match here and SameKey is
        // enough. Keys that have a value are skipped, so a later field does not overwrite it.
        for (int j = 0; j < count; ++j)
            if (!values[j] && keys[j].size() == eq && SameKey(field, keys[j])) {
                take(j, field, span.Length, eq);
                break;
            }
    }
}

std::optional<QStringView> TRecord::Find(QStringView key) const
{
    return FindKey(key);
}

std::optional<QStringView> TRecord::Find(QLatin1String key) const
{
    return FindKey(key);
}

// Also true for "KEY=" with nothing after it, which Value cannot tell from a missing key.
bool TRecord::Has(const QString& key) const
{
    return Find(QStringView(key)).has_value();
}

QString TRecord::Value(QLatin1String key) const
{
    const std::optional<QStringView> value = Find(key);
    return value ? value->toString() : QString();
}

QString TRecord::Value(const QString& key) const
{
    const std::optional<QStringView> value = Find(QStringView(key));
    return value ? value->toString() : QString();
}

int TRecord::IntValue(const QString& key, int def) const
{
    return StrToIntDef(Value(key), def);
}

qint64 TRecord::Int64Value(const QString& key, qint64 def) const
{
    return StrToInt64Def(Value(key), def);
}

double TRecord::FloatValue(const QString& key, double def) const
{
    return StrToFloatDef(Value(key), def, ExchangeFormatSettings);
}

// The commas are replaced in the copy that Value returns, so the shared text keeps them. "1234,5"
// is converted as "1234.5".
double TRecord::FloatValueCommaAsDot(const QString& key, double def) const
{
    return StrToFloatDef(Value(key).replace(QLatin1Char(','), QLatin1Char('.')), def, ExchangeFormatSettings);
}

TDateTime TRecord::DateTimeValue(const QString& key, TDateTime def) const
{
    TDateTime value = 0;
    return TryStrToDateTime(Value(key), value, ExchangeFormatSettings) ? value : def;
}

namespace {

// Every record holds the same shared pointer, so keeping a single record keeps the whole response
// text in memory.
QList<TRecord> RecordsOf(const std::shared_ptr<TParsedText>& parsed)
{
    QList<TRecord> records;
    records.reserve(qsizetype(parsed->Records.size()));
    for (const auto& r : parsed->Records)
        records.append(TRecord(parsed, r.First, r.Count));
    return records;
}

// Spans are stored in text order across all records, so the full range reads as one record. If two
// records carry the same key, a lookup finds the earlier one; empty records add no span.
TRecord WholeOf(const std::shared_ptr<TParsedText>& parsed)
{
    return TRecord(parsed, 0, int(parsed->Spans.size()));
}

} // namespace

QList<TRecord> ReadRecords(const QString& response)
{
    return RecordsOf(Parse(response, true));
}

TRecord ReadWhole(const QString& response)
{
    return WholeOf(Parse(response, true));
}

QList<TRecord> ReadRecordsUnsplit(const QString& response)
{
    return RecordsOf(Parse(response, false));
}

TRecord ReadWholeUnsplit(const QString& response)
{
    return WholeOf(Parse(response, false));
}
