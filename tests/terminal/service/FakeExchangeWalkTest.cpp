// Every trading operation the terminal calls, sent once to the demo's fake exchange through the
// terminal's own SOAP binding: each must come back as an answer of the demo data, never a fault.
#include "terminal/service/IKELM_SERV1.h"

#include "terminal/service/UModule.h"
#include "tests/fakes/FakeDemo.h"
#include "tests/fakes/FakeExchange.h"

#include <QSet>
#include <QString>
#include <gtest/gtest.h>

#include <functional>

namespace {

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Text without the marker passes unchanged, so the empty request of some steps stays empty.
QString T(const char* text)
{
    return U(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

// Session keys of the demo accounts. The walk puts the key a step names into SessionKey before the
// call, and the fake exchange sees it as the account that is asking.
const char* const Member = "DEMO-MEMBER-SESSION";
const char* const Broker = "DEMO-BROKER-SESSION";
const char* const BudgetBuyer = "DEMO-BUDGET-SESSION";

// One shape for the results of operations with different signatures, so the walk can check them
// alike. The defaults read as a failure with code 0 and no response: an adapter that does not set
// Result fails its step, and one that leaves HasResponse false has no text checked.
struct TOutcome {
    bool Result = false;
    bool HasResponse = false;  // the operation has a response text
    QString Response;
    QString ErrMsg;
    int ErrCode = 0;
};

using TCall = std::function<TOutcome(IKELM_SERV&, const QString&)>;
using TA = bool (IKELM_SERV::*)(const QString&, QString&, QString&, int&);
using TB = bool (IKELM_SERV::*)(const QString&, QString&, int&);
using TPage = bool (IKELM_SERV::*)(const QString&, QString&, int&, int&, QString&, int&);

// Wraps a method that fills a response, a message and a code. The method pointer is captured by
// value, so the returned call stays usable after this function ends; the service object is
// supplied only when the step runs, and the table can be built without one.
TCall A(TA op)
{
    return [op](IKELM_SERV& s, const QString& request) {
        TOutcome o;
        o.HasResponse = true;
        o.Result = (s.*op)(request, o.Response, o.ErrMsg, o.ErrCode);
        return o;
    };
}

// For operations that report only a message and a code. HasResponse stays false, so a step such as
// DelDemandById passes on a true Result and ErrCode 0 alone.
TCall B(TB op)
{
    return [op](IKELM_SERV& s, const QString& request) {
        TOutcome o;
        o.Result = (s.*op)(request, o.ErrMsg, o.ErrCode);
        return o;
    };
}

TCall Page(TPage op)
{
    return [op](IKELM_SERV& s, const QString& request) {
        TOutcome o;
        // The page operations also fill two counts. The call needs somewhere to put them, but they
        // are dropped here and the walk does not check them.
        int all = 0, found = 0;
        o.HasResponse = true;
        o.Result = (s.*op)(request, o.Response, all, found, o.ErrMsg, o.ErrCode);
        return o;
    };
}

// One call of the walk. Steps fills it by position, so the order of the fields matters, and the
// flags stand last so that entries can leave them out. Operation may carry a word after a space
// that tells repeats apart in a failure trace: "AddLodarDemand sale" still counts as
// AddLodarDemand.
struct TStep {
    const char* Operation;
    const char* Account;
    const char* Request;  // "#127" stands for the field separator
    TCall Call;
    // Set to false for operations such as SendMessage, which have a response parameter but are not
    // required to fill it.
    bool AnswersText = true;  // an operation with a response text gets one from the demo data
    // When set, the walk skips the checks of result, code and text, so only an exception fails the
    // step.
    bool AnyResult = false;   // False is one of its answers, not a refusal
};

// The interface's operations that nothing in the terminal calls.
const QSet<QString> NeverCalled = {QStringLiteral("GetActiveTraders"), QStringLiteral("GetDemandInfo"),
                                   QStringLiteral("GetPeriodTime"), QStringLiteral("GetSessionParams")};

// The order matters, because all steps run against one exchange that keeps what earlier ones did.
// "AddLodarDemand sale" files demand 9501; later steps read it, open it for editing with STATUS=1,
// change PRICE from 100 to 110, end the edit and delete it. AddLodarDeal then buys from demand
// 5002 and makes deal 159001, which the three "purchase" steps open. A step moved ahead of the one
// that creates its id would ask for something not there yet. Six entries repeat an operation, so
// the 57 steps cover 51 operations.
QList<TStep> Steps()
{
    using S = IKELM_SERV;
    // ResetInterface takes no request, so the lambda ignores the text that the walk passes to
    // every call.
    const TCall resetInterface = [](IKELM_SERV& s, const QString&) {
        TOutcome o;
        o.Result = s.ResetInterface(o.ErrMsg, o.ErrCode);
        return o;
    };
    const TCall getTime = [](IKELM_SERV& s, const QString&) {
        TOutcome o;
        // GetTime reports no success flag, so the result is judged from the value: 45000 would
        // pass, while 0 or 39999 would fail the step. ErrCode keeps its default of 0.
        o.Result = s.GetTime() > 40000;  // a date of this century
        return o;
    };
    const TCall getDeals = [](IKELM_SERV& s, const QString& request) {
        TOutcome o;
        // GetDeals fills this second text beside the deals, which is why the common adapters do
        // not fit it. It is not checked.
        QString sums;
        o.HasResponse = true;
        o.Result = s.GetDeals(request, o.Response, sums, o.ErrMsg, o.ErrCode);
        return o;
    };
    // This signature has one count where Page expects two, so it needs its own wrapper; the count
    // is dropped.
    const TCall getInactive = [](IKELM_SERV& s, const QString& request) {
        TOutcome o;
        int total = 0;
        o.HasResponse = true;
        o.Result = s.GetInactiveDemands(request, o.Response, total, o.ErrMsg, o.ErrCode);
        return o;
    };
    // In the order a user meets them: start-up, the lists, the dialogs, the broker's controls,
    // and the end of the run.
    return {
        {"GetTime", Member, "", getTime, false},
        {"GetSessions", Member, "ID_SECTION=1~b5u@", A(&S::GetSessions)},
        {"SetSessionForTrader", Member, "ID_SECTION=1#127ID_SESSION=15~b5u@", A(&S::SetSessionForTrader), false},
        {"GetSessionTime", Member, "ID_SECTION=1#127ID_SESSION=15~b5u@", A(&S::GetSessionTime)},
        {"GetLabels", Member, "ID_SESSION=15~b5u@", A(&S::GetLabels)},
        {"GetCurrenciesList", Member, "", A(&S::GetCurrenciesList)},
        {"GetFinanceSources", Member, "", A(&S::GetFinanceSources)},
        {"GetServiceSettings", Member, "", A(&S::GetServiceSettings)},
        {"GetConditionValues", Member, "ID_SESSION=15~b5u@", A(&S::GetConditionValues)},
        {"GetDomain", Member, "ID_DOMAIN=1#127ID_SESSION=15~b5u@", A(&S::GetDomain)},
        {"GetClientsList", Member, "ID_SESSION=15~b5u@", A(&S::GetClientsList)},
        {"GetBranchesList", Member, "ID_SESSION=15~b5u@", A(&S::GetBranchesList)},
        {"IsGovernmentBudgetBuyer", Member, "ID_SESSION=15~b5u@", A(&S::IsGovernmentBudgetBuyer)},
        {"GetActiveSubscriptions", Member, "ID_SESSION=15~b5u@", A(&S::GetActiveSubscriptions)},
        {"GetLodarSaleDemands", Member, "ID_SECTION=1#127ID_SESSION=15#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@",
         Page(&S::GetLodarSaleDemands)},
        {"GetLodarBuyDemands", Member, "ID_SECTION=1#127ID_SESSION=15#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=20~b5u@",
         Page(&S::GetLodarBuyDemands)},
        {"GetDeals", Member, "ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@",
         getDeals},
        {"GetInfoTraders", Member, "ID_SECTION=1#127ID_SESSION=15~b5u@", A(&S::GetInfoTraders)},
        {"GetDepositData", Member, "ID_SESSION=15~b5u@", A(&S::GetDepositData)},
        {"GetCountNewMsg", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_MSG=0~b5u@", A(&S::GetCountNewMsg)},
        {"ReceiveMessage", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_MSG=0~b5u@", A(&S::ReceiveMessage)},
        {"SendMessage", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_TO=-2#127MSG_TEXT=Добрый день~b5u@",
         A(&S::SendMessage), false},
        {"GetGoodByDemand", Member,
         "ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND=5002#127COUNTEROFFER=1#127CHECK_GOVERNMENT_BUDGET=0~b5u@",
         A(&S::GetGoodByDemand)},
        {"GetGoodByDeal", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_DEAL=150001~b5u@", A(&S::GetGoodByDeal)},
        {"GetDealParamsByID", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_DEAL=150001~b5u@",
         A(&S::GetDealParamsByID)},
        {"GetFirmsParamsByDeal", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_DEAL=150001~b5u@",
         A(&S::GetFirmsParamsByDeal)},
        {"GetTradersParamsByDeal", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_DEAL=150001~b5u@",
         A(&S::GetTradersParamsByDeal)},
        {"AddLodarDemand", Member,
         "ID_GOOD=4711#127ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Сахар белый#127STANDART=ГОСТ 33222-2015#127"
         "SIZE_GOOD=мешок 50 кг#127MARKA=ТС2#127OKSMT_MADE=Беларусь#127LOT_VALUE=12.5#127PRICE=1890.5#127"
         "ID_NAPRAV=1#127DELIVERY_CONDITION=Франко-вагон станция назначения Орша#127"
         "DELIVERY_PERIOD=В течение 20 календарных дней с момента поступления предоплаты#127"
         "USL_OPL=Предоплата 30%#127IS_AGREED_BATCH=0#127PREPAY_PERCENT=30#127PREPAY_DAYS=5#127REMAIN_DAYS=10#127"
         "ID_USL_POST=12#127ADD_USL_POST=Орша#127DELIVERY_DAYS=20#127DELIVERY_END_DATE=#127DELIVERY_DAY_FROM=2#127"
         "ADD_INFORMATION=#127ID_FINANCE=2#127REG_NUMBER_CLIENT=190123456#127ID_BRANCH=2~b5u@",
         A(&S::AddLodarDemand)},
        // The member's sale side: an inactive good offered, activated, its demand corrected and
        // withdrawn (the sale demand filed first takes the id 9501).
        {"GetInactiveDemands", Member, "ID_SESSION=15#127ID_NAPRAV=2#127STARTNUM=1~b5u@", getInactive},
        {"GetGoodInfo", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_GOOD=300001~b5u@", A(&S::GetGoodInfo)},
        // False is its "no counter demand": only a fault would be wrong.
        {"GetLodarCrossDemand", Member,
         "ID_GOOD=300001#127ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Сахар белый#127LOT_VALUE=1#127PRICE=100#127"
         "ID_NAPRAV=2~b5u@",
         A(&S::GetLodarCrossDemand), false, true},
        {"AddLodarDemand sale", Member,
         "ID_GOOD=300001#127ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Сахар белый#127STANDART=ГОСТ 33222-2015#127"
         "SIZE_GOOD=мешок 50 кг#127MARKA=ТС2#127OKSMT_MADE=Беларусь#127LOT_VALUE=1#127PRICE=100#127ID_NAPRAV=2~b5u@",
         A(&S::AddLodarDemand)},
        {"ActivateDemands", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_NAPRAV=2#127GOODS=300002,300003~b5u@",
         A(&S::ActivateDemands)},
        {"GetGoodByDemand information", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND=9501~b5u@",
         A(&S::GetGoodByDemand)},
        {"SetEditStatus", Member, "ID_SESSION=15#127ID_DEMAND=9501#127STATUS=1~b5u@", B(&S::SetEditStatus)},
        {"GetLodarSaleDemands4Edit", Member, "ID_SESSION=15#127ID_DEMAND=9501~b5u@",
         A(&S::GetLodarSaleDemands4Edit), false},
        {"FinishEditDemand", Member,
         "ID_DEMAND=9501#127ID_GOOD=300001#127ID_SECTION=1#127ID_SESSION=15#127LOT_VALUE=1#127PRICE=110#127"
         "ID_NAPRAV=2#127HIDDEN_PERIOD=0~b5u@",
         A(&S::FinishEditDemand)},
        {"SetEditStatus end", Member, "ID_SESSION=15#127ID_DEMAND=0#127STATUS=0~b5u@", B(&S::SetEditStatus)},
        {"DelDemandById", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND=9501~b5u@", B(&S::DelDemandById)},
        {"GetAlternativeDemands", Member, "ID_SESSION=15#127ID_DEMAND_SALE=5002~b5u@", A(&S::GetAlternativeDemands)},
        {"GetGovernmentBudgetAvailableOKRB", BudgetBuyer, "ID_SESSION=15#127ID_DEMAND=5001~b5u@",
         A(&S::GetGovernmentBudgetAvailableOKRB)},
        {"AddLodarDeal", Member,
         "ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND_SALE=5002#127REG_NUMBER_CLIENT=#127ID_BRANCH=#127FINANCE=1#127"
         "ID_OKRB=#127BESTBUY=0~b5u@",
         B(&S::AddLodarDeal)},
        // The deal that purchase made (15-П0001) opens like the others.
        {"GetGoodByDeal purchase", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_DEAL=159001~b5u@",
         A(&S::GetGoodByDeal)},
        {"GetDealParamsByID purchase", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_DEAL=159001~b5u@",
         A(&S::GetDealParamsByID)},
        {"GetFirmsParamsByDeal purchase", Member, "ID_SECTION=1#127ID_SESSION=15#127ID_DEAL=159001~b5u@",
         A(&S::GetFirmsParamsByDeal)},
        {"GetAllTraders", Broker, "ID_SECTION=1#127ID_SESSION=15~b5u@", A(&S::GetAllTraders)},
        {"GetMessageTempl", Broker, "SOFT_GUID={78DB7550-D5E2-411A-A2E1-3C374C6EB541}~b5u@", A(&S::GetMessageTempl)},
        {"GetSessionPeriods", Broker, "ID_SECTION=1#127ID_SESSION=15~b5u@", A(&S::GetSessionPeriods)},
        {"SetPeriodTime", Broker, "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=3#127TIME_LENGTH=00:45:30~b5u@",
         B(&S::SetPeriodTime)},
        {"SetSessionParams", Broker,
         "ID_SECTION=1#127ID_SESSION=15#127EXPOSURE_TIME_BUY=00:05:00#127EXPOSURE_TIME_SALE=00:10:30#127"
         "CONTROL_DEPOSIT=1~b5u@",
         B(&S::SetSessionParams)},
        {"SetParticipantDepositState", Broker, "ID_SESSION=15#127ID_FIRM=11#127ID_CLIENT=0#127STATE=0~b5u@",
         B(&S::SetParticipantDepositState)},
        {"SetSessionStartTime", Broker, "ID_SECTION=1#127ID_SESSION=16#127START_TIME=09:30:00~b5u@",
         B(&S::SetSessionStartTime)},
        {"RunSessionAdmission", Broker, "ID_SESSION=16~b5u@", B(&S::RunSessionAdmission)},
        {"GetAdmissionProgress", Broker, "ID_SESSION=16~b5u@", A(&S::GetAdmissionProgress)},
        {"SetSessionStageClosed", Broker, "ID_SECTION=1#127ID_SESSION=16~b5u@", B(&S::SetSessionStageClosed)},
        {"SetPeriodActive", Broker, "ID_SECTION=1#127ID_SESSION=15#127ID_TYPE_PERIOD=1#127STATE=2~b5u@",
         B(&S::SetPeriodActive)},
        {"ResetInterface", Member, "", resetInterface, false},
    };
}

// Mounts the demo data on a fake exchange, checks that the table accounts for the whole interface,
// then plays the steps in order. Apart from the steps marked AnyResult, a step must return true
// with code 0, and with some text where one is expected.
TEST(FakeExchangeWalkTest, EveryOperationTheTerminalCallsGetsADemoAnswer)
{
    const QString savedKey = SessionKey;
    TFakeExchange fake;
    MountFakeDemo(fake);
    // Any interface set earlier is taken out first, so that GetTradeIntf gives the terminal's own
    // binding to the address set below.
    SetTradeIntf(nullptr);
    SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(fake.BaseUrl()));

    const QList<TStep> steps = Steps();
    // A set, so repeats count once. Only the part of Operation before the first space goes in:
    // "SetEditStatus" and "SetEditStatus end" give one entry.
    QSet<QString> walked;
    for (const TStep& step : steps)
        walked.insert(QString::fromLatin1(step.Operation).section(QLatin1Char(' '), 0, 0));
    // The 55 operations of the interface: each is walked or never called.
    EXPECT_EQ(walked.size() + NeverCalled.size(), 55);
    // The sum of 51 walked and 4 never called is not enough by itself: a name in both sets would
    // count twice and make up for one that is in neither.
    EXPECT_FALSE(walked.intersects(NeverCalled));

    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Operation);
        // Set before each call, since neighbouring steps may act for different accounts.
        SessionKey = QLatin1String(step.Account);
        TOutcome o;
        try {
            o = step.Call(*GetTradeIntf(), T(step.Request));
        } catch (const std::exception& e) {
            // A fault is recorded and the walk goes on, so one run reports every failing step.
            // Steps that build on the failed one, such as those reading demand 9501, may then fail
            // as well.
            ADD_FAILURE() << "fault: " << e.what();
            continue;
        }
        if (step.AnyResult)
            continue;
        // These checks do not stop the test, so the clean-up after the loop is still reached when
        // a step fails. The server's message is printed with the failure.
        EXPECT_TRUE(o.Result) << o.ErrMsg.toStdString();
        EXPECT_EQ(o.ErrCode, 0) << o.ErrMsg.toStdString();
        // Both flags are needed: HasResponse says that the operation has a text at all,
        // AnswersText that the demo must fill it.
        if (o.HasResponse && step.AnswersText) {
            EXPECT_FALSE(o.Response.isEmpty());
        }
    }

    // The exchange ends with this function, so its address is removed before a later test could
    // call it.
    SetTradeServiceLocation(nullptr);
    SessionKey = savedKey;
}

} // namespace
