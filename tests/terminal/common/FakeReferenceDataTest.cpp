// The reference lists of the fake exchange, read by the terminal's own loaders over HTTP.
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "tests/fakes/FakeReferenceData.h"

#include <gtest/gtest.h>

namespace {

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// "#127" stands for the field separator.
QString T(const char* text)
{
    // The digits after "#127" belong to the next value: "10#12715" is 10, a separator and 15.
    return U(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

// Runs the real loaders against an HTTP fake. They write into global tables and switches, so the
// fixture saves those before each test and puts them back afterwards; otherwise the fake's data
// would leak into later tests of the same program. A new fixture is created for each test, so
// recorded requests and status texts start out empty.
class FakeReferenceDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The values are matched to TSaved by position. Swapping two of the same type, such as the
        // quint8 switches, would still compile but restore the wrong ones.
        FSaved = {LabelsTable, TermLists, ClientsTable, BranchesTable, FinanceSourcesTable, SearchAlternatives,
                  BatchActivation, GovernmentBudgetBuyer, AllDealsSubscription, Currencies, UslPostConditions,
                  UslPostPlaces, CurrentSessionId};
        // The opposite of what the fake serves, so that every switch visibly changes.
        SearchAlternatives = 0;
        BatchActivation = 1;
        GovernmentBudgetBuyer = 1;
        AllDealsSubscription = false;
        // The loaders take the session from this global; the recorded requests are later checked
        // for ID_SESSION=15.
        CurrentSessionId = 15;
        MountFakeReferenceLists(Fake);
        // Drops the interface an earlier test may have set before the address of this test's fake
        // is put in place.
        SetTradeIntf(nullptr);
        SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(Fake.BaseUrl()));
    }

    void TearDown() override
    {
        // The fake is a member and ends with the fixture, so its address must not stay behind as
        // the global location.
        SetTradeServiceLocation(nullptr);
        LabelsTable = FSaved.Labels;
        TermLists = FSaved.Terms;
        ClientsTable = FSaved.Clients;
        BranchesTable = FSaved.Branches;
        FinanceSourcesTable = FSaved.Finance;
        SearchAlternatives = FSaved.Search;
        BatchActivation = FSaved.Batch;
        GovernmentBudgetBuyer = FSaved.Budget;
        AllDealsSubscription = FSaved.AllDeals;
        Currencies = FSaved.Currencies;
        UslPostConditions = FSaved.Conditions;
        UslPostPlaces = FSaved.Places;
        CurrentSessionId = FSaved.Session;
    }

    // The callback captures this and may be used only while the fixture lives. Whatever a loader
    // reports is collected in Status, so an empty list means that nothing was reported.
    TStatusSink Sink()
    {
        return [this](const QString& text) { Status << text; };
    }

    // The order of the members is the order of the initializer list in SetUp; change both
    // together.
    struct TSaved {
        QVector<TGroupLabels> Labels;
        TTermLists Terms;
        QVector<TClientEntry> Clients;
        QVector<TBranchEntry> Branches;
        QVector<TFinanceSource> Finance;
        quint8 Search, Batch, Budget;
        bool AllDeals;
        QVector<TCurrency> Currencies;
        QVector<TUslPostCondition> Conditions;
        QVector<TUslPostPlaces> Places;
        int Session;
    } FSaved;

    TFakeExchange Fake;
    QStringList Status;
};

TEST_F(FakeReferenceDataTest, EveryLoaderFillsItsTableFromTheFake)
{
    using TLoader = bool (*)(const TStatusSink&);
    // The loaders share one signature, so plain function pointers can drive them. Their order
    // matters for the domain requests checked below.
    const TLoader loaders[] = {GetLabels, GetServiceSettings, GetCurrenciesList, GetConditionValues,
                               GetDomainUslPost, GetDomainUslPostPlaces, GetClientsList, GetBranchesList,
                               GetFinanceSources, GetGovernmentBudgetBuyerFlag, GetActiveSubscriptions};
    for (TLoader load : loaders)
        EXPECT_TRUE(load(Sink()));
    EXPECT_EQ(Status, QStringList());
    // Eleven loaders, one request each.
    EXPECT_EQ(Fake.Requests().size(), 11);

    // Both domains from the one operation, told apart by ID_DOMAIN.
    const QList<TRecordedRequest> domains = Fake.Requests(QStringLiteral("GetDomain"));
    ASSERT_EQ(domains.size(), 2);
    // Requests come back in the order sent: the delivery conditions ask for domain 1, the places
    // for domain 2.
    EXPECT_EQ(domains[0].RequestFields, (QStringList{U("ID_DOMAIN=1"), U("ID_SESSION=15")}));
    EXPECT_EQ(domains[1].RequestFields, (QStringList{U("ID_DOMAIN=2"), U("ID_SESSION=15")}));

    ASSERT_EQ(LabelsTable.size(), 2);
    // The labels depend on the goods group: the fourth is "Марка" for group 1 and "Сорт" for group
    // 2.
    EXPECT_EQ(GetGroupLabels(U("1")), (QStringList{U("Наименование товара"), U("Стандарт"), U("Размер"), U("Марка")}));
    EXPECT_EQ(GetGroupLabels(U("2"))[3], U("Сорт"));

    ASSERT_EQ(Currencies.size(), 2);
    EXPECT_EQ(Currencies[0].Code, U("933"));
    EXPECT_EQ(Currencies[0].Name, U("BYN"));
    EXPECT_DOUBLE_EQ(Currencies[0].Rate, 1.0);
    EXPECT_EQ(Currencies[1].Name, U("USD"));
    EXPECT_EQ(Currencies[1].Precision, 2);
    EXPECT_DOUBLE_EQ(Currencies[1].Rate, 3.215);

    // Each list keeps its separators.
    EXPECT_EQ(TermLists.DeliveryDays, T("10#12715#12720#12730#12745#12760"));
    EXPECT_EQ(TermLists.PrepayPercent, T("0#12730#12750#127100"));
    EXPECT_EQ(TermLists.PrepayDays, T("3#1275#12710"));
    EXPECT_EQ(TermLists.RemainDays, T("5#12710#12715#12730"));

    EXPECT_EQ(SearchAlternatives, 1);
    EXPECT_EQ(BatchActivation, 0);
    EXPECT_EQ(GovernmentBudgetBuyer, 0);
    EXPECT_TRUE(AllDealsSubscription);

    // Three conditions for each side and each resident flag.
    ASSERT_EQ(UslPostConditions.size(), 12);
    // Each comparison adds 0 or 1. Two sides times two resident flags times three conditions make
    // 12, so each count must be 6.
    int sale = 0, buy = 0, nonResident = 0;
    for (const TUslPostCondition& c : UslPostConditions) {
        sale += c.IdNaprav() == 2;
        buy += c.IdNaprav() == 1;
        nonResident += c.Resident() == 0;
    }
    EXPECT_EQ(sale, 6);
    EXPECT_EQ(buy, 6);
    EXPECT_EQ(nonResident, 6);
    const TUslPostCondition& station = UslPostConditions[2];
    EXPECT_EQ(station.Id(), U("3"));
    EXPECT_EQ(station.Name(), U("Франко-вагон станция отправления"));
    EXPECT_EQ(station.NeedPlace(), 6);  // sale side required, buy side optional
    EXPECT_EQ(station.Caption(), U("Станция отправления"));
    EXPECT_TRUE(station.IsList());
    EXPECT_FALSE(UslPostConditions[0].IsList());
    EXPECT_EQ(UslPostConditions[1].NeedPlace(), 8);  // buy side required

    ASSERT_EQ(UslPostPlaces.size(), 4);
    EXPECT_EQ(UslPostPlaces[0].Id(), 101);
    EXPECT_EQ(UslPostPlaces[0].Name(), U("Минск-Сортировочный"));
    // A place is tied to conditions by their id: this one fits condition 3, the station checked
    // above, but not condition 1.
    EXPECT_TRUE(UslPostPlaces[0].IsFitPlace(U("3")));
    EXPECT_FALSE(UslPostPlaces[0].IsFitPlace(U("1")));
    // The list keeps a comma at both ends, so an id can be looked for together with its commas:
    // ",1," does not match inside ",11,".
    EXPECT_EQ(UslPostPlaces[3].IdUslPostList(), U(",1,2,"));

    ASSERT_EQ(ClientsTable.size(), 3);
    EXPECT_EQ(ClientsTable[0].NameClient, U("ОАО «Агрокомбинат Северный»"));
    // Looks the client up by code in the table that was just loaded, so it also shows that codes
    // arrive intact.
    EXPECT_EQ(GetClientResidentFlag(U("190123456")), 1);
    EXPECT_EQ(GetClientResidentFlag(U("600400123456")), 0);

    ASSERT_EQ(BranchesTable.size(), 3);
    EXPECT_EQ(BranchesTable[1].CodeClient, U("190123456"));
    // The branch carries the code of a client found above, which is what links the two tables.
    EXPECT_EQ(BranchesTable[1].IdBranch, U("2"));
    EXPECT_EQ(BranchesTable[1].NameBranch, U("Филиал № 2, г. Гродно"));

    ASSERT_EQ(FinanceSourcesTable.size(), 4);
    EXPECT_EQ(GetFinanceSourceId(U("Кредит банка")), U("2"));
    EXPECT_FALSE(IsGovernmentBudgetSource(U("Собственные средства")));
    EXPECT_TRUE(IsGovernmentBudgetSource(U("Республиканский бюджет")));
}

// A loader that forgets the session must not pass unnoticed.
TEST_F(FakeReferenceDataTest, RequestsWithoutASessionAreRefused)
{
    // Minus one stands for no open session.
    CurrentSessionId = -1;
    // A single recognisable group is put in first, so that the checks below can show that a
    // refused load leaves the old table alone.
    LabelsTable = {{U("7"), U("a"), U("b"), U("c"), U("d")}};
    EXPECT_FALSE(GetLabels(Sink()));
    EXPECT_FALSE(GetDomainUslPost(Sink()));
    // One text per failed loader: both requests were refused, and neither failure was silent.
    EXPECT_EQ(Status, (QStringList{U("Сессия не найдена"), U("Сессия не найдена")}));
    ASSERT_EQ(LabelsTable.size(), 1);
    EXPECT_EQ(LabelsTable[0].IdGroup, U("7"));
    // The lists without a session still answer.
    EXPECT_TRUE(GetCurrenciesList(Sink()));
    // Still two texts: the currency list neither needs a session nor reports anything.
    EXPECT_EQ(Status.size(), 2);
}

} // namespace
