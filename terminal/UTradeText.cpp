/*
 * Writes requests and reads responses made of KEY=value fields, joined by FieldSeparator and
 * closed by RecordTerminator. TRequestBuilder checks each key, cleans the text values and joins
 * the fields in the order they were added. The Read functions cut a response into records and
 * fields, and TRecord then searches its fields by key at each call. The Unsplit variants leave a
 * record as one field, for values that may hold the separator themselves.
 */
#include "terminal/UTradeText.h"

#include "terminal/UModule.h"

#include <cmath>
#include <stdexcept>

namespace {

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

// Keys are refused, not cleaned: capital Latin letters, digits and "_" only, so a key can hold no
// "=" that would shift the start of the value.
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

// Splits at every terminator; only a final empty piece is no record.
QStringList SplitRecords(const QString& response)
{
    // An empty response splits into one empty piece and so gives no records. An empty piece in the
    // middle stays, which keeps the later records in their positions, and text after the last
    // terminator counts as a record.
    QStringList records = response.split(RecordTerminator);
    if (!records.isEmpty() && records.last().isEmpty())
        records.removeLast();
    return records;
}

QStringList SplitFields(const QString& record)
{
    // Splitting an empty text would give one empty field instead of none.
    if (record.isEmpty())
        return {};
    return record.split(FieldSeparator);
}

} // namespace

QString SanitizeTradeValue(const QString& value)
{
    // If the terminator were XY, the value XXYY would come out empty: the inner XY goes first,
    // then the outer X and Y meet and go too.
    QString out;
    out.reserve(value.size());
    const qsizetype termLen = RecordTerminator.size();
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == FieldSeparator)
            continue;
        if (IsLineBreak(c)) {
            // CR and LF together count as one break and leave one space.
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

TRequestBuilder& TRequestBuilder::Add(const QString& key, int value)
{
    // Digits and a minus sign need no cleaning, unlike the text and formatted values.
    return AddField(key, QString::number(value));
}

TRequestBuilder& TRequestBuilder::Add(const QString& key, qint64 value)
{
    return AddField(key, QString::number(value));
}

TRequestBuilder& TRequestBuilder::AddFloat(const QString& key, double value)
{
    // Infinity and NaN have no form as a number in a request, so they are refused before anything
    // is added.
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
    // Without fields there is no lone terminator, which would read back as an empty record.
    if (FFields.isEmpty())
        return QString();
    return FFields.join(FieldSeparator) + RecordTerminator;
}

const QString* TRecord::Find(const QString& key) const
{
    for (const QString& field : FFields) {
        const qsizetype eq = field.indexOf(QLatin1Char('='));
        // The first match wins when a key repeats, in any letter case. A field without "=" is
        // passed over, and the pointer found is valid only as long as this record's fields are.
        if (eq >= 0 && QStringView(field).left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return &field;
    }
    return nullptr;
}

bool TRecord::Has(const QString& key) const
{
    return Find(key) != nullptr;
}

QString TRecord::Value(const QString& key) const
{
    // A missing key and an empty value both give an empty text; Has tells them apart. Only the
    // first "=" divides, so "A=b=c" has the value "b=c".
    const QString* field = Find(key);
    if (!field)
        return QString();
    return field->mid(field->indexOf(QLatin1Char('=')) + 1);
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

double TRecord::FloatValueCommaAsDot(const QString& key, double def) const
{
    // For numbers that may come with a decimal comma. Each comma is replaced, so "1,5" is parsed
    // as "1.5".
    return StrToFloatDef(Value(key).replace(QLatin1Char(','), QLatin1Char('.')), def, ExchangeFormatSettings);
}

TDateTime TRecord::DateTimeValue(const QString& key, TDateTime def) const
{
    TDateTime value = 0;
    return TryStrToDateTime(Value(key), value, ExchangeFormatSettings) ? value : def;
}

QList<TRecord> ReadRecords(const QString& response)
{
    QList<TRecord> records;
    for (const QString& record : SplitRecords(response))
        records.append(TRecord(SplitFields(record)));
    return records;
}

TRecord ReadWhole(const QString& response)
{
    // Fields of all records go into one list, so record borders are lost and, for a repeated key,
    // the earliest record answers.
    QStringList fields;
    for (const QString& record : SplitRecords(response))
        fields.append(SplitFields(record));
    return TRecord(std::move(fields));
}

QList<TRecord> ReadRecordsUnsplit(const QString& response)
{
    QList<TRecord> records;
    // Only the first "=" of the record counts here: the value runs to the record's end, separators
    // included. An empty record still takes its place in the list.
    for (const QString& record : SplitRecords(response))
        records.append(TRecord(record.isEmpty() ? QStringList() : QStringList{record}));
    return records;
}

TRecord ReadWholeUnsplit(const QString& response)
{
    QStringList fields;
    // Empty records are skipped because a single merged record has no positions to keep.
    for (const QString& record : SplitRecords(response))
        if (!record.isEmpty())
            fields.append(record);
    return TRecord(std::move(fields));
}
