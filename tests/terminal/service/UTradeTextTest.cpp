/*
 * Checks the text format of the exchange in both directions. ReadRecords and ReadWhole turn a
 * response into TRecord objects, whose typed readers fall back to the caller's default, and
 * TRequestBuilder turns fields into request text. Both sides follow the same separators, so some
 * tests read back what was built. The formats come from the process-wide ExchangeFormatSettings,
 * which the fixture replaces and restores.
 */
#include "terminal/service/UTradeText.h"

#include "terminal/service/UModule.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>
#include <stdexcept>

// The field separator and the record terminator spelt out, so expected texts stay literal.
#define SEP "\x7f"
// Macros and not constants, so that the compiler joins them with the literals beside them. SEP has
// to remain a literal of its own: written in one piece, \x7fB=2 would take the B for a further hex
// digit.
#define END "~b5u@"

namespace {

QString Q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A user whose locale writes "1 234,5" and 05.03.2024: the exchange's texts must not follow it.
class TradeTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved first, because the next line replaces the settings for the whole process.
        FSaved = ExchangeFormatSettings;
        ExchangeFormatSettings = MakeExchangeFormatSettings(QLocale(QLocale::Russian, QLocale::Russia));
    }
    void TearDown() override { ExchangeFormatSettings = FSaved; }

private:
    TFormatSettings FSaved;
};

// --- Reading ---------------------------------------------------------------------------------

TEST_F(TradeTextTest, TwoRecordsPerRecordAndWhole)
{
    const QString response = Q("A=1" SEP "B=2" END "A=3" SEP "B=4" END);

    const QList<TRecord> records = ReadRecords(response);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].Value("A"), "1");
    EXPECT_EQ(records[0].Value("B"), "2");
    EXPECT_EQ(records[1].Value("A"), "3");
    EXPECT_EQ(records[1].Value("B"), "4");
    EXPECT_EQ(records[1].Fields(), QStringList({"A=3", "B=4"}));

    // Here all the fields of the response form a single record, and a search stops at the first
    // match: A gives 1 and not the 3 of the second record.
    const TRecord whole = ReadWhole(response);
    EXPECT_EQ(whole.Value("A"), "1");
    EXPECT_EQ(whole.Value("B"), "2");
    EXPECT_EQ(whole.Fields(), QStringList({"A=1", "B=2", "A=3", "B=4"}));
}

// An empty outer list means no record, an empty inner list a record without fields. That is the
// difference between an empty response and one that is a lone terminator.
struct RecordSplitCase {
    const char* response;
    QList<QStringList> records;
};

TEST_F(TradeTextTest, RecordSplitting)
{
    const RecordSplitCase cases[] = {
        {"", {}},
        {"A=1" END, {{"A=1"}}},
        // a missing final terminator still ends a record
        {"A=1" SEP "B=2", {{"A=1", "B=2"}}},
        // only a final empty piece is dropped
        {"A=1" END END "B=2" END, {{"A=1"}, {}, {"B=2"}}},
        {END, {{}}},
        // line breaks are no separators
        {"A=1\r\nB=2" END, {{"A=1\r\nB=2"}}},
        {"A=1\nB=2" SEP "C=3" END, {{"A=1\nB=2", "C=3"}}},
        // an incomplete terminator is text
        {"A=1~b5u", {{"A=1~b5u"}}},
        {"A=1" SEP SEP "B=2" END, {{"A=1", "", "B=2"}}},
    };
    for (const RecordSplitCase& c : cases) {
        SCOPED_TRACE(c.response);
        const QList<TRecord> records = ReadRecords(Q(c.response));
        ASSERT_EQ(records.size(), c.records.size());
        for (qsizetype i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i].Fields(), c.records[i]) << "record " << i;
    }
}

// found keeps a field with an empty value apart from a missing one, since Value gives the empty
// text for both.
struct ValueCase {
    const char* response;
    const char* key;
    bool found;
    const char* value;
};

TEST_F(TradeTextTest, ValueByKey)
{
    const ValueCase cases[] = {
        {"stage=24" END, "STAGE", true, "24"},
        {"STAGE=24" END, "Stage", true, "24"},
        {"ACT%=20" END, "ACT%", true, "20"},
        {"URL=a=b=c" END, "URL", true, "a=b=c"},
        {"NOTE=" END, "NOTE", true, ""},
        {"A=1" SEP "A=2" END, "A", true, "1"},
        // a field without "=" is no key, not even the first one
        {"A" SEP "A=5" END, "A", true, "5"},
        {"A" END, "A", false, ""},
        // the whole name must match
        {"AB=1" SEP "B=2" END, "A", false, ""},
        {"A =1" END, "A", false, ""},
        {"ID_STATE=3" END, "ID_DEMAND", false, ""},
        {"", "A", false, ""},
        // a value holding a line break cannot forge a key
        {"NOTE=x\r\nB=7" END, "B", false, ""},
        {"NOTE=x\r\nB=7" END, "NOTE", true, "x\r\nB=7"},
        {"NOTE=x\nB=7" SEP "C=8" END, "B", false, ""},
        {"NOTE=x\xe2\x80\xa8" "B=7" END, "B", false, ""},
        {"IMA=Пётр" END, "ima", true, "Пётр"},
        // keys are ASCII: only ASCII letters match in the other case
        {"\xC5\xBFTAGE=1" END, "STAGE", false, ""},
        {"[A]=1" SEP "{a}=2" END, "{A}", true, "2"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.response) + " / " + c.key);
        const TRecord whole = ReadWhole(Q(c.response));
        EXPECT_EQ(whole.Has(Q(c.key)), c.found);
        EXPECT_EQ(whole.Value(Q(c.key)), Q(c.value));
        // The one pass over the fields finds what the search by key finds.
        const auto values = whole.Values(std::array{QLatin1String("NONE"), QLatin1String(c.key), QLatin1String("A")});
        // NONE occurs in none of the responses, so its slot must stay empty without shifting the
        // others.
        EXPECT_FALSE(values[0].has_value());
        EXPECT_EQ(values[1].has_value(), c.found);
        EXPECT_EQ(values[1].value_or(QStringView()).toString(), Q(c.value));
        // In the cases that search for A, the key is asked for twice in the same pass, and both
        // slots must be filled.
        EXPECT_EQ(values[2].value_or(QStringView()).toString(), whole.Value(QStringLiteral("A")));
    }
}

TEST_F(TradeTextTest, UnsplitKeepsTheFieldSeparatorInValues)
{
    const QString response = Q("DELIVERY_DAYS=10" SEP "20" SEP "30" END "PREPAY_PERCENT=50" SEP "100" END END);

    // Unsplit reading cuts at the terminators alone, so a list such as 10, 20, 30 stays in one
    // value together with its separators.
    const TRecord whole = ReadWholeUnsplit(response);
    EXPECT_EQ(whole.Value("DELIVERY_DAYS"), Q("10" SEP "20" SEP "30"));
    EXPECT_EQ(whole.Value("PREPAY_PERCENT"), Q("50" SEP "100"));
    EXPECT_FALSE(whole.Has("REMAIN_DAYS"));

    const QList<TRecord> records = ReadRecordsUnsplit(response);
    // The text ends in two terminators. The first ends the PREPAY_PERCENT record, the second ends
    // an empty one, and the empty piece behind it is dropped, which makes three.
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].Fields(), QStringList{Q("DELIVERY_DAYS=10" SEP "20" SEP "30")});
    EXPECT_EQ(records[1].Value("PREPAY_PERCENT"), Q("50" SEP "100"));
    EXPECT_TRUE(records[2].Fields().isEmpty());

    // split the ordinary way the list falls apart into fields without "="
    EXPECT_EQ(ReadWhole(response).Value("DELIVERY_DAYS"), "10");
    EXPECT_TRUE(ReadWholeUnsplit("").Fields().isEmpty());
}

TEST_F(TradeTextTest, IntegerReaders)
{
    struct Case {
        const char* value;  // nullptr: the key is missing
        int asInt;
        qint64 asInt64;
    };
    // The default -1 marks a refused value. 9000000000 does not fit into an int and gives the
    // default there, while the 64-bit reader returns it; nothing is cut off or wrapped.
    const Case cases[] = {
        {nullptr, -1, -1},
        {"", -1, -1},
        {"3", 3, 3},
        {"-42", -42, -42},
        {"9000000000", -1, 9000000000LL},
        {"1.5", -1, -1},
        {"1 000", -1, -1},
        {"0x10", -1, -1},
        {"abc", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        // For a missing key the record holds another field, so the default comes from the search
        // failing and not from an empty response.
        const TRecord r = ReadWhole(c.value ? Q("ID_STATE=") + Q(c.value) + Q(END) : Q("OTHER=5" END));
        EXPECT_EQ(r.IntValue("ID_STATE", -1), c.asInt);
        EXPECT_EQ(r.Int64Value("ID_STATE", -1), c.asInt64);
    }
    // the default a caller gives, e.g. 0 for a missing ID_STATE
    EXPECT_EQ(ReadWhole(Q("STAGE=24" END)).IntValue("ID_STATE", 0), 0);
}

TEST_F(TradeTextTest, NumberReaders)
{
    struct Case {
        const char* value;
        double exchange;
        double commaAsDot;
    };
    // The second reader takes a comma for a point before it converts: 1234,5 becomes 1234.5, but
    // 1,234.5 becomes 1.234.5, which is no number and gives the default.
    const Case cases[] = {
        {"1234.5", 1234.5, 1234.5},
        {"1234,5", -1, 1234.5},
        {"0.1", 0.1, 0.1},
        {"-7", -7, -7},
        {"1 234.5", -1, -1},
        {"1,234.5", -1, -1},
        {"inf", -1, -1},
        {"nan", -1, -1},
        {"", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const TRecord r = ReadWhole(Q("PRICE=") + Q(c.value) + Q(END));
        EXPECT_EQ(r.FloatValue("PRICE", -1), c.exchange);
        EXPECT_EQ(r.FloatValueCommaAsDot("PRICE", -1), c.commaAsDot);
    }
    EXPECT_EQ(ReadWhole(Q("RATE=2" END)).FloatValue("PRECISION", 2), 2);
}

TEST_F(TradeTextTest, DateTimeReader)
{
    const TDateTime march5 = EncodeDate(2024, 3, 5);
    // A date without a time is accepted and means midnight. The ISO order of the parts is refused
    // and gives the default, as a missing key does.
    const TRecord r = ReadWhole(Q("T=05.03.2024 10:07:09" SEP "D=05.03.2024" SEP "ISO=2024-03-05" END));
    EXPECT_DOUBLE_EQ(r.DateTimeValue("T", -1), march5 + EncodeTime(10, 7, 9, 0));
    EXPECT_DOUBLE_EQ(r.DateTimeValue("D", -1), march5);
    EXPECT_EQ(r.DateTimeValue("ISO", -1), -1);
    EXPECT_EQ(r.DateTimeValue("MISSING", -1), -1);
}

// --- Building --------------------------------------------------------------------------------

TEST_F(TradeTextTest, RequestFieldsInOrderAndTerminated)
{
    TRequestBuilder b;
    // The fields keep the order of the calls. The separator stands between them and the terminator
    // once, at the end; the cast to qint64 picks the overload that holds 9000000000.
    b.Add("ID_SECTION", 1).Add("ID_SESSION", 15).Add("ID", qint64(9000000000LL)).Add("DELTA", -5).Add("NAME", Q("Север"));
    EXPECT_EQ(b.Text(), Q("ID_SECTION=1" SEP "ID_SESSION=15" SEP "ID=9000000000" SEP "DELTA=-5" SEP "NAME=Север" END));
    EXPECT_FALSE(b.IsEmpty());

    TRequestBuilder one;
    one.Add("ID_SESSION", 15);
    EXPECT_EQ(one.Text(), Q("ID_SESSION=15" END));
}

TEST_F(TradeTextTest, EmptyRequestIsTheEmptyText)
{
    // No terminator is written for an empty request, because a lone terminator would read back as
    // one record without fields.
    TRequestBuilder b;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Text(), QString(""));
    EXPECT_TRUE(b.Text().isEmpty());
}

TEST_F(TradeTextTest, ValuesAreSanitised)
{
    struct Case {
        const char* value;
        const char* sent;
    };
    // Line breaks become blanks, while separators and terminators vanish. A carriage return with
    // its line feed is one break and gives one blank; in the reverse order they are two breaks and
    // give two.
    const Case cases[] = {
        {"a\r\nb", "a b"},
        {"a\rb", "a b"},
        {"a\nb", "a b"},
        {"a\n\rb", "a  b"},
        {"a\r\r\nb", "a  b"},
        {"a\vb\fc\xc2\x85" "d", "a b c d"},
        {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a b c"},
        {"a" SEP "b", "ab"},
        {"a" END "b", "ab"},
        {"x=1" SEP "ID_FIRM=7", "x=1ID_FIRM=7"},
        // dropping must not re-form a terminator
        {"~b5~b5u@u@", ""},
        {"~b5" SEP "u@", ""},
        {"~b5u~b5u@@", ""},
        {"~b~b5" SEP "u@5u@x", "x"},
        // a blank from a line break breaks a terminator for good
        {"~b5\nu@", "~b5 u@"},
        {"~b5\r\nu@", "~b5 u@"},
        // the terminator is exact
        {"~B5U@", "~B5U@"},
        {"~b5u", "~b5u"},
        {"Пётр\tИванов = 1", "Пётр\tИванов = 1"},
        {"", ""},
    };
    // Dropping has to go on until no terminator is left. In the case that ends in x, removing the
    // separator gives ~b~b5u@5u@x, removing the terminator in it gives ~b5u@x, and removing the
    // newly formed one leaves x.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SanitizeTradeValue(Q(c.value)), Q(c.sent));
        // The builder must send the same text as the function called directly, so a value cannot
        // get round the cleaning by way of Add.
        TRequestBuilder b;
        b.Add("NOTE", Q(c.value));
        EXPECT_EQ(b.Text(), Q("NOTE=") + Q(c.sent) + Q(END));
    }
}

TEST_F(TradeTextTest, TypedTextCannotAddOrChangeFields)
{
    TRequestBuilder b;
    // The value tries to bring in a second ID_SESSION and two ID_FIRM fields. With the separator
    // and the terminator dropped and the line break made a blank, all of it stays text inside
    // NOTE.
    b.Add("ID_SESSION", 15).Add("NOTE", Q("hello\r\nID_SESSION=99" SEP "ID_FIRM=1" END "ID_FIRM=2"));
    EXPECT_EQ(b.Text(), Q("ID_SESSION=15" SEP "NOTE=hello ID_SESSION=99ID_FIRM=1ID_FIRM=2" END));

    const QList<TRecord> records = ReadRecords(b.Text());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].Fields().size(), 2);
    EXPECT_EQ(records[0].Value("ID_SESSION"), "15");
    EXPECT_FALSE(records[0].Has("ID_FIRM"));
}

TEST_F(TradeTextTest, BadKeysThrowAndAddNothing)
{
    // Keys for sending are stricter than keys for reading: ACT% can be looked up in a response but
    // not sent. Capital letters, digits and the underscore pass, as the last line of the test
    // shows.
    const char* keys[] = {"", "id_session", "Id", "ID SESSION", "ID=1", "ACT%", "ID" SEP, "ID" END, "КОД", " ID"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        TRequestBuilder b;
        EXPECT_THROW(b.Add(Q(key), 1), std::invalid_argument);
        EXPECT_THROW(b.Add(Q(key), Q("x")), std::invalid_argument);
        EXPECT_THROW(b.AddFloat(Q(key), 1.5), std::invalid_argument);
        EXPECT_THROW(b.AddDate(Q(key), EncodeDate(2024, 3, 5)), std::invalid_argument);
        // The key is checked before anything is appended, so the builder is still usable after the
        // exception.
        EXPECT_TRUE(b.IsEmpty());
    }
    TRequestBuilder b;
    EXPECT_NO_THROW(b.Add("ID_2_X", 1).Add("_", 2).Add("A9", 3));
}

TEST_F(TradeTextTest, NumbersTheExchangeWay)
{
    struct Case {
        double value;
        const char* sent;
    };
    // The sum of 0.1 and 0.2 is slightly above 0.3 as a double and is still sent as 0.3, so the
    // text is rounded. The rounding must leave 1234567.125 with its ten digits.
    const Case cases[] = {
        {1234.5, "1234.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {100, "100"},
        {-2.25, "-2.25"},
        {1234567.125, "1234567.125"},
        {0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        TRequestBuilder b;
        b.AddFloat("PRICE", c.value);
        EXPECT_EQ(b.Text(), Q("PRICE=") + Q(c.sent) + Q(END));
    }
}

TEST_F(TradeTextTest, NonFiniteNumbersAreNotSent)
{
    // The readers would turn inf or nan into their default, so such a value is stopped before it
    // is sent.
    TRequestBuilder b;
    EXPECT_THROW(b.AddFloat("PRICE", std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    EXPECT_THROW(b.AddFloat("PRICE", std::numeric_limits<double>::infinity()), std::invalid_argument);
    EXPECT_TRUE(b.IsEmpty());
}

TEST_F(TradeTextTest, DatesAndTimesTheExchangeWay)
{
    const TDateTime march5 = EncodeDate(2024, 3, 5);
    const TDateTime at = march5 + EncodeTime(10, 7, 9, 0);
    TRequestBuilder b;
    // The same moment goes in three times and each method writes its own part of it. AddDateTime
    // writes the time even at midnight, when the fraction is 0.
    b.AddDate("D", at).AddTime("T", at).AddDateTime("DT", at).AddDateTime("MIDNIGHT", march5);
    b.AddTime("EARLY", EncodeTime(0, 5, 0, 0));
    EXPECT_EQ(b.Text(),
        Q("D=05.03.2024" SEP "T=10:07:09" SEP "DT=05.03.2024 10:07:09" SEP "MIDNIGHT=05.03.2024 00:00:00" SEP
          "EARLY=00:05:00" END));
}

TEST_F(TradeTextTest, BuiltRequestReadsBack)
{
    const TDateTime at = EncodeDate(2024, 3, 5) + EncodeTime(10, 7, 9, 0);
    TRequestBuilder b;
    // Values that are easily damaged on the way: an equals sign inside the text, a line break, a
    // fraction, a moment, and a number too large for an int.
    b.Add("ID_SESSION", 15)
        .Add("NAME_GOOD", Q("Пшеница = 3 класс\r\nновая"))
        .AddFloat("PRICE", 1234.5)
        .AddDateTime("TIME_DEMAND", at)
        .Add("ID_DEMAND", qint64(-9000000000LL));

    const QList<TRecord> records = ReadRecords(b.Text());
    ASSERT_EQ(records.size(), 1);
    const TRecord& r = records[0];
    EXPECT_EQ(r.Fields().size(), 5);
    EXPECT_EQ(r.IntValue("ID_SESSION", 0), 15);
    // The one value that comes back changed: its line break is now a blank. The equals sign
    // survives because a field is cut at its first one, the one behind the key.
    EXPECT_EQ(r.Value("NAME_GOOD"), Q("Пшеница = 3 класс новая"));
    EXPECT_EQ(r.FloatValue("PRICE", 0), 1234.5);
    // Compared with a small tolerance, since the moment has gone through text with whole seconds
    // and was put together again from date and time.
    EXPECT_DOUBLE_EQ(r.DateTimeValue("TIME_DEMAND", 0), at);
    EXPECT_EQ(r.Int64Value("ID_DEMAND", 0), -9000000000LL);
}

} // namespace
