/*
 * Runs the loaders that fetch reference tables from the trade service into global variables, and
 * the lookups that later read those globals. A scripted double stands in for the service: a test
 * queues replies under an operation name, calls a loader, then compares the globals, the requests
 * sent and the status messages. Most loaders share one case list, walked once for success and once
 * for three kinds of failure, with tables flattened to text so that one comparison covers a whole
 * table. The remaining tests take single loaders through odd input and check the lookups on what
 * was loaded. The last test needs no service and measures the drop-down list of a combo box.
 */
#include "clientlib/soap/SoapErrors.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "tests/common/TradeServiceDouble.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// "#127" stands for the field separator, as the exchange's documents write it.
QString T(const char* text)
{
    // Only the four characters "#127" are replaced, so digits straight after them stay data:
    // "10#12720#12730" becomes 10, 20 and 30 with a separator between each pair.
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

// Leaves "#127" as it stands, so it suits expected texts and messages, while service responses
// need T.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// The tables are globals and outlive a test, so whatever one test loads would be seen by the next.
// A new global filled by a loader has to be added here as well.
void ResetTables()
{
    LabelsTable.clear();
    TermLists = TTermLists();
    ClientsTable.clear();
    BranchesTable.clear();
    FinanceSourcesTable.clear();
    // These scalars are put back to the values FailureAtStartLeavesTheDefaults expects to find, so
    // a change here must be matched there.
    SearchAlternatives = 1;
    BatchActivation = 0;
    GovernmentBudgetBuyer = 0;
    AllDealsSubscription = false;
    Currencies.clear();
    UslPostConditions.clear();
    UslPostPlaces.clear();
}

// A readable picture of a table, so that "unchanged" can be compared as a whole.
QString LabelsText()
{
    QStringList rows;
    // An absent field still gets its bar, so a value stored in the wrong column changes the text:
    // a group with only a good's name reads "8|Товар|||".
    for (const TGroupLabels& l : LabelsTable)
        rows << QStringList{l.IdGroup, l.NameGood, l.Standart, l.SizeGood, l.Marka}.join(QLatin1Char('|'));
    return rows.join(QLatin1Char(';'));
}
QString SettingsText()
{
    return QStringLiteral("%1|%2").arg(SearchAlternatives).arg(BatchActivation);
}
QString CurrenciesText()
{
    QStringList rows;
    // The rate is printed as a number, not as the text received, so RATE=3.2150 reads 3.215 and a
    // currency without RATE reads 0.
    for (const TCurrency& c : Currencies)
        rows << QStringLiteral("%1|%2|%3|%4").arg(c.Code, c.Name).arg(c.Precision).arg(c.Rate);
    return rows.join(QLatin1Char(';'));
}
QString TermListsText()
{
    return QStringList{TermLists.DeliveryDays, TermLists.PrepayPercent, TermLists.PrepayDays, TermLists.RemainDays}
        .join(QLatin1Char('|'));
}
QString ConditionsText()
{
    QStringList rows;
    // The last column is the answer of IsList(), not the LIST value received, so LIST=2 and LIST=0
    // both print 0.
    for (const TUslPostCondition& c : UslPostConditions)
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                    .arg(c.IdNaprav())
                    .arg(c.Resident())
                    .arg(c.Id(), c.Name())
                    .arg(c.NeedPlace())
                    .arg(c.Caption())
                    .arg(c.IsList());
    return rows.join(QLatin1Char(';'));
}
QString PlacesText()
{
    QStringList rows;
    // The id is numeric here: a record without ID prints 0, while a missing name or list prints as
    // nothing.
    for (const TUslPostPlaces& p : UslPostPlaces)
        rows << QStringLiteral("%1|%2|%3").arg(p.Id()).arg(p.Name(), p.IdUslPostList());
    return rows.join(QLatin1Char(';'));
}
QString ClientsText()
{
    QStringList rows;
    // REZIDENT is kept as text, so a missing one prints as an empty column and not as 0. Turning
    // it into a number is left to GetClientResidentFlag.
    for (const TClientEntry& c : ClientsTable)
        rows << QStringList{c.CodeClient, c.NameClient, c.Rezident}.join(QLatin1Char('|'));
    return rows.join(QLatin1Char(';'));
}
QString BranchesText()
{
    QStringList rows;
    for (const TBranchEntry& b : BranchesTable)
        rows << QStringList{b.CodeClient, b.IdBranch, b.NameBranch}.join(QLatin1Char('|'));
    return rows.join(QLatin1Char(';'));
}
QString FinanceText()
{
    QStringList rows;
    for (const TFinanceSource& s : FinanceSourcesTable)
        rows << QStringList{s.IdFinance, s.NameFinance, s.IsGovernmentBudget}.join(QLatin1Char('|'));
    return rows.join(QLatin1Char(';'));
}

// One row of the shared case list. The loader and the table reader are plain function pointers, so
// a lambda used for either must not capture anything. The reader looks at the globals at the
// moment it is called, which lets the same row describe the table both after a load and after a
// later failure.
struct TLoaderCase {
    const char* name;
    bool (*load)(const TStatusSink&);
    const char* operation;
    QString request;
    QString response;
    QString (*table)();
    QString loaded;  // the table after the response
};

// Two rows use the same operation, GetDomain, and differ only in ID_DOMAIN, 1 for conditions and 2
// for places, so the request check is what tells these loaders apart. An empty request marks a
// loader that sends no session number. A new loader gets the success test and all three failure
// tests by adding a row here.
QList<TLoaderCase> LoaderCases()
{
    // The responses leave fields out on purpose to pin the defaults: currency 840 has no PRECISION
    // and gets 2, 796 has no RATE and gets 0, and the third condition has no ID_NAPRAV and gets 0.
    // The expected text should differ from what ResetTables leaves, as with the settings, "0|1"
    // against "1|0"; otherwise a loader that did nothing would pass.
    return {
        {"GetLabels", GetLabels, "GetLabels", T("ID_SESSION=15~b5u@"),
         T("ID_GROUP=7#127NAME_GOOD=Наименование#127STANDART=ГОСТ#127SIZE_GOOD=Размер#127MARKA=Марка~b5u@"
           "ID_GROUP=8#127NAME_GOOD=Товар~b5u@"),
         LabelsText, U("7|Наименование|ГОСТ|Размер|Марка;8|Товар|||")},
        {"GetServiceSettings", GetServiceSettings, "GetServiceSettings", QString(),
         T("SEARCH_ALTERNATIVES=0~b5u@DEMANDS_BATCH_ACTIVATION=1~b5u@"), SettingsText, U("0|1")},
        {"GetCurrenciesList", GetCurrenciesList, "GetCurrenciesList", QString(),
         T("CODE=933#127NAME=BYN#127PRECISION=2#127RATE=1~b5u@"
           "CODE=840#127NAME=USD#127RATE=3.2150~b5u@"
           "CODE=796#127NAME=шт#127PRECISION=0~b5u@"),
         CurrenciesText, U("933|BYN|2|1;840|USD|2|3.215;796|шт|0|0")},
        {"GetConditionValues", GetConditionValues, "GetConditionValues", T("ID_SESSION=15~b5u@"),
         T("DELIVERY_DAYS=10#12720#12730~b5u@PREPAY_PERCENT=50#127100~b5u@PREPAY_DAYS=5~b5u@REMAIN_DAYS=~b5u@"),
         TermListsText, T("10#12720#12730|50#127100|5|")},
        {"GetDomainUslPost", GetDomainUslPost, "GetDomain", T("ID_DOMAIN=1#127ID_SESSION=15~b5u@"),
         T("ID_NAPRAV=2#127IS_RESIDENT=1#127ID=3#127NAME=Франко-склад#127NEED_PLACE=9#127CAPTION=Склад#127LIST=1~b5u@"
           "ID_NAPRAV=1#127ID=12#127NAME=Самовывоз#127LIST=2~b5u@"
           "ID=14#127NAME=Иное#127LIST=0~b5u@"),
         ConditionsText, U("2|1|3|Франко-склад|9|Склад|1;1|0|12|Самовывоз|0||0;0|0|14|Иное|0||0")},
        {"GetDomainUslPostPlaces", GetDomainUslPostPlaces, "GetDomain", T("ID_DOMAIN=2#127ID_SESSION=15~b5u@"),
         T("ID=4#127NAME=Склад №1#127USLPOST=,3,12,~b5u@ID=5#127NAME=Порт#127USLPOST=3,12~b5u@NAME=Без номера~b5u@"),
         PlacesText, U("4|Склад №1|,3,12,;5|Порт|3,12;0|Без номера|")},
        {"GetClientsList", GetClientsList, "GetClientsList", T("ID_SESSION=15~b5u@"),
         T("CODE_CLIENT=101#127NAME_CLIENT=ООО Альфа#127REZIDENT=1~b5u@CODE_CLIENT=102#127NAME_CLIENT=Бета~b5u@"),
         ClientsText, U("101|ООО Альфа|1;102|Бета|")},
        {"GetBranchesList", GetBranchesList, "GetBranchesList", T("ID_SESSION=15~b5u@"),
         T("CODE_CLIENT=101#127ID_BRANCH=1#127NAME_BRANCH=Минск~b5u@CODE_CLIENT=101#127NAME_BRANCH=Гомель~b5u@"),
         BranchesText, U("101|1|Минск;101||Гомель")},
        {"GetFinanceSources", GetFinanceSources, "GetFinanceSources", QString(),
         T("ID_FINANCE=1#127NAME_FINANCE=Собственные средства#127IS_GOVERNMENT_BUDGET=0~b5u@"
           "ID_FINANCE=3#127NAME_FINANCE=Республиканский бюджет#127IS_GOVERNMENT_BUDGET=1~b5u@"),
         FinanceText, U("1|Собственные средства|0;3|Республиканский бюджет|1")},
        {"GetGovernmentBudgetBuyerFlag", GetGovernmentBudgetBuyerFlag, "IsGovernmentBudgetBuyer",
         T("ID_SESSION=15~b5u@"), T("IS_GOVERNMENT_BUDGET_BUYER=1~b5u@"),
         [] { return QString::number(GovernmentBudgetBuyer); }, U("1")},
        {"GetActiveSubscriptions", GetActiveSubscriptions, "GetActiveSubscriptions", QString(),
         T("ALL_DEALS=1~b5u@"), [] { return QString::number(AllDealsSubscription); }, U("1")},
    };
}

// Puts the double in place of the global trade service for the length of one test. Loaders take
// the service and the session number from globals, so tests using this fixture cannot share a
// process in parallel threads.
class UReferenceListsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetTables();
        // The expected requests contain ID_SESSION=15, so this number and the case list have to
        // change together.
        CurrentSessionId = 15;
        SetTradeIntf(Service);
    }
    void TearDown() override
    {
        // The global holds a reference to the double too. Clearing it keeps a later test from
        // reaching a service scripted here.
        SetTradeIntf(nullptr);
        CurrentSessionId = -1;
        ResetTables();
    }
    // Starts over with no queued replies and no recorded calls. Loops need this, because a reply
    // left from one case would answer the next, and the operation list is compared as a whole.
    // Both the member and the global must be switched: with only the member replaced, loaders
    // would go on calling the old double. Status is not cleared.
    void NewService()
    {
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
    }
    // Loads with a sink that keeps what it was told.
    bool Load(bool (*load)(const TStatusSink&))
    {
        // The sink appends, so messages from several loads pile up in call order until the test
        // clears them.
        return load([this](const QString& text) { Status << text; });
    }

    // Created with the fixture object, which googletest builds anew for each test, so it already
    // exists when SetUp hands it over.
    std::shared_ptr<TTradeServiceDouble> Service = std::make_shared<TTradeServiceDouble>();
    QStringList Status;
};

TEST_F(UReferenceListsTest, EachLoaderSendsItsRequestAndFillsItsTable)
{
    for (const TLoaderCase& c : LoaderCases()) {
        SCOPED_TRACE(c.name);
        NewService();
        // A single reply is queued per case, under the name the loader is expected to call.
        Service->Script(QLatin1String(c.operation), c.response);
        EXPECT_TRUE(Load(c.load));
        // Comparing the whole list also catches a loader that calls twice or calls something else
        // first.
        EXPECT_EQ(Service->Operations(), QStringList{QLatin1String(c.operation)});
        // The request is compared as one string, so field order and the closing "~b5u@" count as
        // well.
        EXPECT_EQ(Service->LastRequest(QLatin1String(c.operation)), c.request);
        EXPECT_EQ(c.table(), c.loaded);
        EXPECT_TRUE(Status.isEmpty()) << Status.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(UReferenceListsTest, AFailureGoesToTheStatusLineAndKeepsTheTable)
{
    TTradeServiceDouble::TReply refusal;
    // A refusal is an ordinary answer with Result false and a message, unlike the next two kinds,
    // which arrive as exceptions.
    refusal.Result = false;
    refusal.ErrMsg = U("Сессия не найдена");
    refusal.Response = T("ID_GROUP=1~b5u@");  // not read after a refusal
    TTradeServiceDouble::TReply fault;
    // make_exception_ptr stores a copy under the static type of its argument, so the concrete
    // class has to be named here for a handler of that class to match.
    fault.Error = std::make_exception_ptr(ERemotableException(U("Ошибка базы данных")));
    TTradeServiceDouble::TReply broken;
    broken.Error = std::make_exception_ptr(
        ESOAPHTTPException(U("A connection with the server could not be established"), 12029));
    // The three ways a call can fail, each with the text the user should see. For the transport
    // failure that is the message alone, without the number passed beside it.
    const struct {
        const char* kind;
        TTradeServiceDouble::TReply reply;
        QString status;
    } failures[] = {
        {"refusal", refusal, U("Сессия не найдена")},
        {"fault", fault, U("Ошибка базы данных")},
        {"transport", broken, U("A connection with the server could not be established")},
    };

    for (const TLoaderCase& c : LoaderCases()) {
        for (const auto& f : failures) {
            SCOPED_TRACE(std::string(c.name) + " " + f.kind);
            // Each pair of loader and failure starts from empty tables and an empty status list;
            // otherwise a table filled by the previous round could hide a first load that did
            // nothing.
            ResetTables();
            NewService();
            Status.clear();
            // Replies queued for the same operation are used in order, so the first load succeeds
            // and the second one fails.
            Service->Script(QLatin1String(c.operation), c.response);
            Service->Script(QLatin1String(c.operation), f.reply);
            // An assertion, because the check for an unchanged table means nothing if the first
            // load did not fill it.
            ASSERT_TRUE(Load(c.load));
            EXPECT_FALSE(Load(c.load));
            EXPECT_EQ(Status, QStringList{f.status});
            // Still the text of the successful load, so the failed call has neither cleared the
            // table nor filled part of it.
            EXPECT_EQ(c.table(), c.loaded);
        }
    }
}

TEST_F(UReferenceListsTest, FailureAtStartLeavesTheDefaults)
{
    TTradeServiceDouble::TReply refusal;
    refusal.Result = false;
    refusal.ErrMsg = U("Нет доступа");
    Service->Script(QStringLiteral("GetServiceSettings"), refusal);
    Service->Script(QStringLiteral("GetCurrenciesList"), refusal);
    EXPECT_FALSE(Load(GetServiceSettings));
    EXPECT_FALSE(Load(GetCurrenciesList));
    // Nothing was loaded before the refusals, so these are the values from ResetTables, left
    // untouched.
    EXPECT_EQ(SearchAlternatives, 1);
    EXPECT_EQ(BatchActivation, 0);
    EXPECT_TRUE(Currencies.isEmpty());
    // One message for each failed load, with equal texts not merged.
    EXPECT_EQ(Status, (QStringList{U("Нет доступа"), U("Нет доступа")}));
    // No sink: the failure is dropped, nothing throws.
    EXPECT_FALSE(GetServiceSettings(TStatusSink()));
}

TEST_F(UReferenceListsTest, ServiceSwitchesKeepTheLowByte)
{
    // Values are cut to eight bits: 256 is 0x100 and gives 0, 257 is 0x101 and gives 1. A text
    // that is no number, or an empty one, gives the default, 1 for the search and 0 for the batch
    // switch.
    const struct {
        const char* response;
        int search, batch;
    } cases[] = {
        {"", 1, 0},  // missing: the defaults
        {"SEARCH_ALTERNATIVES=0#127DEMANDS_BATCH_ACTIVATION=1~b5u@", 0, 1},
        {"SEARCH_ALTERNATIVES=256#127DEMANDS_BATCH_ACTIVATION=257~b5u@", 0, 1},
        {"SEARCH_ALTERNATIVES=abc#127DEMANDS_BATCH_ACTIVATION=~b5u@", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        // 7 is neither a default nor an expected result, so a switch the loader leaves alone shows
        // up. A successful answer without the keys resets both switches, whereas a failed call
        // keeps the old values.
        SearchAlternatives = 7;
        BatchActivation = 7;
        NewService();
        Service->Script(QStringLiteral("GetServiceSettings"), T(c.response));
        ASSERT_TRUE(Load(GetServiceSettings));
        EXPECT_EQ(SearchAlternatives, c.search);
        EXPECT_EQ(BatchActivation, c.batch);
    }
}

TEST_F(UReferenceListsTest, FlagsFromTheWholeResponse)
{
    // The keys are found in whichever record holds them and in either letter case: in the third
    // row they are lower case in the second and third records. ALL_DEALS=2 counts as false, so a
    // nonzero value is not enough.
    const struct {
        const char* response;
        int budget;
        bool allDeals;
    } cases[] = {
        {"", 0, false},
        {"IS_GOVERNMENT_BUDGET_BUYER=1#127ALL_DEALS=1~b5u@", 1, true},
        {"X=0~b5u@is_government_budget_buyer=1~b5u@all_deals=1~b5u@", 1, true},
        {"IS_GOVERNMENT_BUDGET_BUYER=0#127ALL_DEALS=2~b5u@", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        GovernmentBudgetBuyer = 9;
        // Starts from the opposite of the expected value, so that each row, including those
        // expecting false, proves the flag was written.
        AllDealsSubscription = !c.allDeals;
        NewService();
        Service->Script(QStringLiteral("IsGovernmentBudgetBuyer"), T(c.response));
        Service->Script(QStringLiteral("GetActiveSubscriptions"), T(c.response));
        ASSERT_TRUE(Load(GetGovernmentBudgetBuyerFlag));
        ASSERT_TRUE(Load(GetActiveSubscriptions));
        EXPECT_EQ(GovernmentBudgetBuyer, c.budget);
        EXPECT_EQ(AllDealsSubscription, c.allDeals);
    }
}

TEST_F(UReferenceListsTest, LoadedCurrenciesDriveTheMoneyRoutines)
{
    Service->Script(QStringLiteral("GetCurrenciesList"),
                    T("CODE=840#127NAME=USD#127RATE=3.2150~b5u@CODE=796#127NAME=шт#127PRECISION=0~b5u@"));
    ASSERT_TRUE(Load(GetCurrenciesList));
    // The record has no PRECISION, so 2 is the default and not a received value.
    EXPECT_EQ(GetCurrencyPrecision(U("USD")), 2);
    // 10 times 3.2150 is 32.15, compared without a tolerance, so a stray rounding error in the
    // conversion would fail here.
    EXPECT_EQ(ConvertByRate(U("USD"), 10), std::optional<double>(32.15));
    EXPECT_EQ(ConvertByRate(U("шт"), 1234), std::optional<double>(0));  // no RATE: everything converts to 0
}

TEST_F(UReferenceListsTest, PlacesFitOnlyFramedConditionIds)
{
    Service->Script(QStringLiteral("GetDomain"),
                    T("ID=4#127NAME=Склад#127USLPOST=,3,12,~b5u@ID=5#127NAME=Порт#127USLPOST=3,12~b5u@"));
    ASSERT_TRUE(Load(GetDomainUslPostPlaces));
    // Guards the indexes 0 and 1 used below.
    ASSERT_EQ(UslPostPlaces.size(), 2);
    // An id fits when it stands between two commas. In ",3,12," both 3 and 12 do, while 1 and 2
    // are only parts of 12 and must not match. The second place holds "3,12" without the outer
    // commas, so neither of its ids is framed on both sides and neither fits.
    const struct {
        int place;
        const char* condition;
        bool fits;
    } cases[] = {
        {0, "3", true}, {0, "12", true}, {0, "1", false}, {0, "2", false}, {0, "31", false},
        {1, "3", false}, {1, "12", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UslPostPlaces[c.place].IsFitPlace(U(c.condition)), c.fits) << c.place << " " << c.condition;
}

TEST_F(UReferenceListsTest, OnlyListOneIsAListCondition)
{
    // LIST is compared as a full number: 257 has a low byte of 1 but is no list condition, unlike
    // the service switches, which are cut to a byte.
    Service->Script(QStringLiteral("GetDomain"), T("ID=1#127LIST=1~b5u@ID=2#127LIST=2~b5u@ID=3~b5u@ID=4#127LIST=257~b5u@"));
    ASSERT_TRUE(Load(GetDomainUslPost));
    ASSERT_EQ(UslPostConditions.size(), 4);
    EXPECT_TRUE(UslPostConditions[0].IsList());
    EXPECT_FALSE(UslPostConditions[1].IsList());
    EXPECT_FALSE(UslPostConditions[2].IsList());
    EXPECT_FALSE(UslPostConditions[3].IsList());
}

TEST_F(UReferenceListsTest, ReloadReplacesTheWholeTable)
{
    // Three answers for one operation, used in turn: three clients, then one, then none.
    Service->Script(QStringLiteral("GetClientsList"),
                    T("CODE_CLIENT=101#127REZIDENT=1~b5u@CODE_CLIENT=102#127REZIDENT=1~b5u@CODE_CLIENT=103~b5u@"));
    Service->Script(QStringLiteral("GetClientsList"), T("CODE_CLIENT=104#127NAME_CLIENT=Гамма#127REZIDENT=0~b5u@"));
    Service->Script(QStringLiteral("GetClientsList"), QString());
    ASSERT_TRUE(Load(GetClientsList));
    EXPECT_EQ(ClientsTable.size(), 3);
    ASSERT_TRUE(Load(GetClientsList));
    EXPECT_EQ(ClientsText(), U("104|Гамма|0"));
    EXPECT_EQ(GetClientResidentFlag(U("101")), 0);  // gone
    ASSERT_TRUE(Load(GetClientsList));              // an empty answer empties the table
    EXPECT_TRUE(ClientsTable.isEmpty());
    // Every load went to the service, so an already filled table does not save a call.
    EXPECT_EQ(Service->Operations().size(), 3);
}

TEST_F(UReferenceListsTest, ClientResidentFlag)
{
    // The awkward records are here on purpose: 101 appears twice with different flags, and one
    // client has a flag but no code.
    Service->Script(QStringLiteral("GetClientsList"),
                    T("CODE_CLIENT=101#127REZIDENT=1~b5u@CODE_CLIENT=102#127REZIDENT=~b5u@"
                      "CODE_CLIENT=103#127REZIDENT=да~b5u@CODE_CLIENT=104~b5u@CODE_CLIENT=101#127REZIDENT=2~b5u@"
                      "NAME_CLIENT=Без кода#127REZIDENT=1~b5u@CODE_CLIENT=105#127REZIDENT=2~b5u@"));
    ASSERT_TRUE(Load(GetClientsList));
    // The flag is the number received, not reduced to 0 or 1, so 105 gives 2. Codes are matched
    // whole: "10" begins several codes but finds none.
    const struct {
        const char* code;
        int flag;
    } cases[] = {
        {"101", 1},  // the first of two
        {"102", 0},  // empty
        {"103", 0},  // not a number
        {"104", 0},  // missing
        {"105", 2},
        {"10", 0},
        {"", 0},  // even though a client without a code is listed
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetClientResidentFlag(U(c.code)), c.flag) << c.code;
}

TEST_F(UReferenceListsTest, GroupLabelsByExactId)
{
    // Group 7 comes twice, so the first expectation below also proves that the earlier record
    // wins.
    Service->Script(QStringLiteral("GetLabels"),
                    T("ID_GROUP=7#127NAME_GOOD=Наименование#127STANDART=ГОСТ#127SIZE_GOOD=Размер#127MARKA=Марка~b5u@"
                      "ID_GROUP=8#127NAME_GOOD=Товар~b5u@ID_GROUP=7#127NAME_GOOD=Второй~b5u@"));
    ASSERT_TRUE(Load(GetLabels));
    // The order is fixed: good, standard, size, brand. The answer has four entries even for a
    // group with missing fields or an unknown id.
    EXPECT_EQ(GetGroupLabels(U("7")), (QStringList{U("Наименование"), U("ГОСТ"), U("Размер"), U("Марка")}));
    EXPECT_EQ(GetGroupLabels(U("8")), (QStringList{U("Товар"), QString(), QString(), QString()}));
    // Ids are compared as text, so "07" is not 7.
    EXPECT_EQ(GetGroupLabels(U("07")), (QStringList{QString(), QString(), QString(), QString()}));
    EXPECT_EQ(GetGroupLabels(QString()), (QStringList{QString(), QString(), QString(), QString()}));
}

TEST_F(UReferenceListsTest, FinanceSourceLookups)
{
    // Sources 3 and 4 share a name but differ in the budget flag, and the last record has an empty
    // name, no id and the flag set. The lookups by name below depend on both oddities.
    Service->Script(QStringLiteral("GetFinanceSources"),
                    T("ID_FINANCE=1#127NAME_FINANCE=Собственные средства#127IS_GOVERNMENT_BUDGET=0~b5u@"
                      "ID_FINANCE=3#127NAME_FINANCE=Республиканский бюджет#127IS_GOVERNMENT_BUDGET=1~b5u@"
                      "ID_FINANCE=4#127NAME_FINANCE=Республиканский бюджет#127IS_GOVERNMENT_BUDGET=0~b5u@"
                      "ID_FINANCE=5#127NAME_FINANCE=Местный бюджет#127IS_GOVERNMENT_BUDGET=01~b5u@"
                      "NAME_FINANCE=#127IS_GOVERNMENT_BUDGET=1~b5u@"));
    ASSERT_TRUE(Load(GetFinanceSources));

    EXPECT_EQ(GetFinanceSourceName(U("3")), U("Республиканский бюджет"));
    EXPECT_EQ(GetFinanceSourceName(U("2")), QString());
    EXPECT_EQ(GetFinanceSourceName(QString()), QString());
    EXPECT_EQ(GetFinanceSourceId(U("Республиканский бюджет")), U("3"));  // the first match
    // Names are matched with their letter case.
    EXPECT_EQ(GetFinanceSourceId(U("республиканский бюджет")), QString());
    EXPECT_EQ(GetFinanceSourceId(QString()), QString());
    // True although source 4 has the same name and a flag of 0.
    EXPECT_TRUE(IsGovernmentBudgetSource(U("Республиканский бюджет")));
    EXPECT_FALSE(IsGovernmentBudgetSource(U("Собственные средства")));
    EXPECT_FALSE(IsGovernmentBudgetSource(U("Местный бюджет")));  // "01" is not "1"
    // The record with an empty name has the flag 1, yet an empty choice must not count as budget
    // money.
    EXPECT_FALSE(IsGovernmentBudgetSource(QString()));
    EXPECT_FALSE(IsGovernmentBudgetSource(U("Нет такого")));
}

TEST(AdjustComboDropDownWidthTest, ListAsWideAsTheWidestItemInTheWindowsFont)
{
    // The window is the parent of the layout and the combo box and deletes them when it goes out
    // of scope. A QApplication must exist before this line, as for any widget.
    QWidget window;
    QFont windowFont = window.font();
    windowFont.setPointSize(8);
    window.setFont(windowFont);
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new QComboBox(&window);
    layout->addWidget(combo);
    // Much narrower than the long item, so the width of the box cannot pass for the width of the
    // list.
    combo->setFixedWidth(60);
    QFont comboFont = windowFont;
    comboFont.setPointSize(16);  // the measure is the window's font, not the combo box's own
    combo->setFont(comboFont);
    // Placed second of three, so measuring just the first or last item would give too small a
    // width.
    const QString widest = U("ООО «Длинное название клиента»");
    combo->addItems({U("Все"), widest, U("101-Альфа")});

    AdjustComboDropDownWidth(combo);
    // Exact: the text width in the 8-point window font plus 10 pixels. Measuring in the 16-point
    // font of the box would give a clearly larger number.
    EXPECT_EQ(combo->view()->minimumWidth(), QFontMetrics(windowFont).horizontalAdvance(widest) + 10);

    // The minimum has to survive the real popup, which Qt lays out itself when it opens. The list
    // may come out wider there, hence the looser comparison.
    window.show();
    combo->showPopup();
    EXPECT_GE(combo->view()->width(), QFontMetrics(windowFont).horizontalAdvance(widest) + 10);
    combo->hidePopup();
}

} // namespace
