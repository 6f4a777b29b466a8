#pragma once

#include "platform/FormatSettings.h"

#include <QChar>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The text that travels in the trading service's Request and Response parameters:
// fields KEY=value joined by FieldSeparator, every record ended by RecordTerminator.
// There is no escaping, so values are cleaned before they are sent and responses are
// split at the separators themselves, never by way of line breaks.
inline constexpr QChar FieldSeparator(char16_t(127));
inline constexpr QLatin1String RecordTerminator("~b5u@");

// The value as it may travel: every line break (CR LF as one) becomes a blank, the field
// separator and every record terminator are dropped, also one that dropping would re-form.
QString SanitizeTradeValue(const QString& value);

// Builds the one record of a request, fields in the order added. Keys are the code's own:
// upper-case letters, digits and "_"; any other key throws std::invalid_argument.
class TRequestBuilder {
public:
    // A text as given (cleaned); also the way to send a text the caller formatted itself.
    TRequestBuilder& Add(const QString& key, const QString& value);
    TRequestBuilder& Add(const QString& key, int value);
    TRequestBuilder& Add(const QString& key, qint64 value);
    // Numbers and dates the exchange's way (ExchangeFormatSettings): 1234.5, 05.03.2024, 10:07:09.
    // A number that is not finite throws std::invalid_argument: the exchange could not read it.
    TRequestBuilder& AddFloat(const QString& key, double value);
    TRequestBuilder& AddDate(const QString& key, TDateTime value);
    TRequestBuilder& AddTime(const QString& key, TDateTime value);
    TRequestBuilder& AddDateTime(const QString& key, TDateTime value);  // date, a blank, time

    bool IsEmpty() const { return FFields.isEmpty(); }
    // The request: the fields joined and terminated, or the empty text when there is no field.
    QString Text() const;
    // The fields kept as a list without a record: each one followed by FieldSeparator.
    QString FieldsText() const;

private:
    TRequestBuilder& AddField(const QString& key, const QString& text);
    QStringList FFields;
};

// A response text with the places of its fields, shared by the records read from it.
struct TParsedText {
    struct TSpan {
        qsizetype Begin, Length;
    };
    struct TRecordSpans {
        int First, Count;
    };
    QString Text;
    std::vector<TSpan> Spans;
    std::vector<TRecordSpans> Records;
};

// A list of fields read from a response. A key is the text before a field's first "=", matched
// without regard to letter case and never checked for its characters; the first match wins.
// Records are views into the one response text: reading copies only the values asked for.
class TRecord {
public:
    TRecord() = default;
    explicit TRecord(const QStringList& fields);
    TRecord(std::shared_ptr<const TParsedText> parsed, int first, int count)
        : FParsed(std::move(parsed)), FFirst(first), FCount(count)
    {
    }

    int FieldCount() const { return FCount; }
    QStringView Field(int index) const;
    QStringList Fields() const;
    bool Has(const QString& key) const;
    // The text after the "=" of the key's field; empty when the key is missing.
    QString Value(const QString& key) const;
    QString Value(QLatin1String key) const;
    // Typed readers give def for a missing or malformed value.
    int IntValue(const QString& key, int def) const;
    qint64 Int64Value(const QString& key, qint64 def) const;
    double FloatValue(const QString& key, double def) const;  // with ExchangeFormatSettings
    // For values the service writes with "," as the decimal separator: every "," read as ".".
    double FloatValueCommaAsDot(const QString& key, double def) const;
    // A date, or a date and a time, with ExchangeFormatSettings.
    TDateTime DateTimeValue(const QString& key, TDateTime def) const;

    // The values of several keys in one pass over the fields, each as Value would find it (the
    // first match wins); a missing key gives no value. The views point into this record's text.
    void ReadValues(const QLatin1String* keys, int count, std::optional<QStringView>* values) const;
    template <size_t N>
    std::array<std::optional<QStringView>, N> Values(const std::array<QLatin1String, N>& keys) const
    {
        std::array<std::optional<QStringView>, N> values;
        ReadValues(keys.data(), int(N), values.data());
        return values;
    }

private:
    template <typename TKey>
    std::optional<QStringView> FindKey(TKey key) const;
    std::optional<QStringView> Find(QStringView key) const;
    std::optional<QStringView> Find(QLatin1String key) const;
    std::shared_ptr<const TParsedText> FParsed;
    int FFirst = 0;
    int FCount = 0;
};

// Per record: one TRecord for every record; the empty response gives none.
QList<TRecord> ReadRecords(const QString& response);
// As a whole: all fields of all records in order, read as one.
TRecord ReadWhole(const QString& response);
// Records split only at the terminator: each record's whole text is its one field, so a
// value keeps its list joined by FieldSeparator ("DAYS=10<127>20" gives "10<127>20" for DAYS).
QList<TRecord> ReadRecordsUnsplit(const QString& response);
// As a whole and unsplit: every record's whole text is one field of the result.
TRecord ReadWholeUnsplit(const QString& response);
