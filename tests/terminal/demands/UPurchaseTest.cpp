/*
 * Exercises the purchase of a sale demand from three sides: ExecutePurchase with a scripted
 * service and a logging host, the parameters dialog alone, and the demands tab inside the main
 * window, ending with a run over the fake exchange. Host callbacks, service calls and message
 * boxes write into one string list, so comparing that list checks their relative order as well as
 * their presence. Modal dialogs block the calling test, so handlers are queued before the purchase
 * starts and a timer plays them while the dialog is open. The purchase reads global tables, which
 * a guard object fills and later restores.
 */
#include "terminal/demands/UPurchase.h"

#include "clientlib/soap/SoapErrors.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/demands/UAddClientCode.h"
#include "terminal/demands/UAlternativeDemands.h"
#include "terminal/demands/UDemandActions.h"
#include "terminal/demands/UDemandsTab.h"
#include "terminal/main/UMain.h"
#include "terminal/service/UModule.h"
#include "terminal/service/UTradeText.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TradeServiceDouble.h"
#include "tests/fakes/FakeDemo.h"
#include "tests/fakes/FakeExchange.h"

#include <QSize>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace {

// "#127" stands for the field separator.
QString T(const char* text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Leaves the reply's Error unset, so this builds only answers the service gave itself, whether
// accepted or refused. A transport fault needs Error filled in separately or a call to Fail().
TTradeServiceDouble::TReply Reply(bool result, const char* errMsg, const QString& response = QString())
{
    TTradeServiceDouble::TReply r;
    r.Result = result;
    r.ErrMsg = U(errMsg);
    r.Response = response;
    return r;
}

// Three alternatives of one good; demand 7 is the one chosen in the main window.
const char* const ThreeAlternatives =
    "ID_DEMAND=6#127RNUM=1#127ID_GROUP=1#127NAME_GOOD=Мука#127STANDART=ГОСТ 1#127MARKA=в/с#127LOT_VALUE=12,5#127"
    "ED_IZM=т#127PRICE=1000#127ACT%=20#127ACT=1#127COST=15000#127VALUTA=BYN~b5u@"
    "ID_DEMAND=7#127RNUM=2#127ID_GROUP=2#127NAME_GOOD=Мука#127STANDART=ГОСТ 1#127SIZE_GOOD=мешок#127MARKA=в/с#127"
    "LOT_VALUE=12,5#127ED_IZM=т#127PRICE=1000#127ACT%=20#127ACT=1#127COST=15000#127VALUTA=BYN~b5u@"
    "ID_DEMAND=9#127RNUM=3#127ID_GROUP=1#127NAME_GOOD=Мука#127STANDART=ГОСТ 2#127MARKA=1 с#127LOT_VALUE=10#127"
    "ED_IZM=т#127PRICE=310#127ACT%=10#127ACT=0#127COST=3410#127VALUTA=USD~b5u@";

// The reference tables and switches the purchase reads, set for a test and given back afterwards.
class TPurchaseGlobals {
public:
    TPurchaseGlobals()
        : FSection(CurrentSectionId), FSession(CurrentSessionId), FName(InternalName), FClients(ClientsTable),
          FBranches(BranchesTable), FFinance(FinanceSourcesTable), FLabels(LabelsTable), FCurrencies(Currencies),
          FSearch(SearchAlternatives), FBudget(GovernmentBudgetBuyer)
    {
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        InternalName = QStringLiteral("Kestrona");
        // Together with BranchesTable this covers the three branch cases: the first client has two
        // branches, the second has one, and the third has no row there at all.
        ClientsTable = {{QStringLiteral("190123456"), U("Альфа"), QStringLiteral("1")},
                        {QStringLiteral("690654321"), U("Бета"), QStringLiteral("1")},
                        {QStringLiteral("600400"), U("Гамма"), QStringLiteral("0")}};
        BranchesTable = {{QStringLiteral("190123456"), QStringLiteral("1"), U("Филиал 1")},
                         {QStringLiteral("190123456"), QStringLiteral("2"), U("Филиал 2")},
                         {QStringLiteral("690654321"), QStringLiteral("3"), U("Филиал Пинск")}};
        // The ids run 1, 3, 2 on purpose for the checks: an id taken from a list position would
        // not match the FINANCE value the tests expect. Only the source with id 3 has "1" in its
        // last field, and it is the one that needs a budget code.
        FinanceSourcesTable = {{QStringLiteral("1"), U("Собственные средства"), QStringLiteral("0")},
                               {QStringLiteral("3"), U("Республиканский бюджет"), QStringLiteral("1")},
                               {QStringLiteral("2"), U("Кредит банка"), QStringLiteral("0")}};
        LabelsTable = {{QStringLiteral("1"), U("Наименование товара"), U("Стандарт"), U("Размер"), U("Марка")},
                       {QStringLiteral("2"), U("Продукция"), U("Нормативный документ"), U("Фасовка"), U("Сорт")}};
        Currencies = {{QStringLiteral("933"), QStringLiteral("BYN"), 2, 1}, {QStringLiteral("840"), QStringLiteral("USD"), 2, 3.2}};
        SearchAlternatives = 1;
        GovernmentBudgetBuyer = 0;
    }
    ~TPurchaseGlobals()
    {
        CurrentSectionId = FSection;
        CurrentSessionId = FSession;
        InternalName = FName;
        ClientsTable = FClients;
        BranchesTable = FBranches;
        FinanceSourcesTable = FFinance;
        LabelsTable = FLabels;
        Currencies = FCurrencies;
        SearchAlternatives = FSearch;
        GovernmentBudgetBuyer = FBudget;
    }

private:
    int FSection, FSession;
    QString FName;
    QVector<TClientEntry> FClients;
    QVector<TBranchEntry> FBranches;
    QVector<TFinanceSource> FFinance;
    QVector<TGroupLabels> FLabels;
    QVector<TCurrency> FCurrencies;
    quint8 FSearch, FBudget;
};

// Answers the modal dialogs as they come up, each with the next handler in turn.
class TDialogAnswers {
public:
    TDialogAnswers()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            // The same dialog can still be active on the next tick, so FLast keeps it from using
            // up a second handler. FLast is a QPointer and becomes null when the dialog is
            // destroyed, so a later dialog created at the same address is still answered.
            if (!w || w == FLast || FHandlers.empty())
                return;
            FLast = w;
            // The handler is taken out of the queue before it runs, because it may close the
            // dialog or process events while the queue is still in use.
            auto handler = std::move(FHandlers.front());
            FHandlers.pop_front();
            Seen << w->objectName();
            handler(w);
        });
        FTimer.start();
    }
    void Then(std::function<void(QWidget*)> handler) { FHandlers.push_back(std::move(handler)); }
    QStringList Seen;

private:
    QTimer FTimer;
    QPointer<QWidget> FLast;
    std::deque<std::function<void(QWidget*)>> FHandlers;
};

// The service, its calls written into the same log as the host's steps.
class TLoggedService : public TTradeServiceDouble {
public:
    explicit TLoggedService(QStringList& log) : FLog(log) {}
    std::function<void(const QString&)> OnCall;

protected:
    bool CallBoolean(const TTradeCall& call) override
    {
        // The call is logged and OnCall runs before the scripted answer is produced. OnCall
        // therefore sees the program as it was when the call was made, even if the answer turns
        // out to be a fault.
        FLog << QStringLiteral("Call:") + QLatin1String(call.Operation);
        if (OnCall)
            OnCall(QLatin1String(call.Operation));
        return TTradeServiceDouble::CallBoolean(call);
    }

private:
    QStringList& FLog;
};

using TLoggedBoxes = TLoggedMessageBoxes;

// Chooses the finance source with that text (and the code at okrb when >= 0) and presses "Ввод".
std::function<void(QWidget*)> EnterParameters(const QString& finance, int okrb = -1, int client = -1)
{
    // Captures by value because the handler runs later, from the timer, when the arguments of
    // EnterParameters are gone. Each index is set in code and followed by the matching change
    // handler, so the dependent lists and the button are up to date before the next step. A source
    // that is not offered gives findText() -1 and leaves nothing chosen.
    return [=](QWidget* w) {
        auto* d = qobject_cast<TFAddClientCode*>(w);
        ASSERT_NE(d, nullptr);
        if (client >= 0) {
            d->cbClient->setCurrentIndex(client);
            d->cbClientChange();
        }
        d->cbFinance->setCurrentIndex(d->cbFinance->findText(finance));
        d->cbFinanceChange();
        if (okrb >= 0) {
            d->cbOKRB->setCurrentIndex(okrb);
            d->cbOKRBChange();
        }
        d->btnOk->click();
    };
}

class PurchaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The host's callbacks only write a word each, so a test can read from Log where the
        // deferred close and the modal section begin and end relative to calls and boxes.
        Service = std::make_shared<TLoggedService>(Log);
        SetTradeIntf(Service);
        Host.BeginDeferredClose = [this] { Log << QStringLiteral("Defer"); };
        Host.EndDeferredClose = [this] { Log << QStringLiteral("Undefer"); };
        Host.BeginModal = [this] { Log << QStringLiteral("Begin"); };
        Host.EndModal = [this] { Log << QStringLiteral("End"); };
        Host.SetStatus = [this](const QString& text) { Log << QStringLiteral("Status:") + text; };
        Service->Script(U("AddLodarDeal"), Reply(true, "Сделка 15-П0001 зарегистрирована"));
    }
    // A new service and log for the next case of a table.
    void Fresh(bool dealFiled = true)
    {
        // Replacing the service also drops its scripted replies and recorded calls. Boxes and
        // Dialogs are kept, so a handler not used by one case would still be waiting in the next.
        // Pass false when the case scripts its own answer to AddLodarDeal.
        Log.clear();
        Service = std::make_shared<TLoggedService>(Log);
        SetTradeIntf(Service);
        if (dealFiled)
            Service->Script(U("AddLodarDeal"), Reply(true, "Сделка 15-П0001 зарегистрирована"));
    }
    void TearDown() override { SetTradeIntf(nullptr); }

    void Buy(int demand = 7) { ExecutePurchase(demand, Host); }
    QString Filed() const { return Service->LastRequest(U("AddLodarDeal")); }

    TPurchaseGlobals Globals;
    // Must stay above Service and Boxes, which both keep a reference to it: members are built in
    // this order and destroyed in reverse.
    QStringList Log;
    std::shared_ptr<TLoggedService> Service;
    TLoggedBoxes Boxes{Log};
    TDialogAnswers Dialogs;
    TPurchaseHost Host;
};

TEST(PurchaseRequests, AddLodarDealSendsEveryFieldInOrderAndAnEmptyValueAsTheKeyAlone)
{
    TPurchaseParameters p;
    p.FinanceId = QStringLiteral("3");
    // Only FinanceId is set here, so the client, branch and code fields must still appear as
    // "KEY=" with nothing after the sign.
    EXPECT_EQ(AddLodarDealRequest(1, 15, 7, p, 0),
              T("ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND_SALE=7#127REG_NUMBER_CLIENT=#127ID_BRANCH=#127FINANCE=3#127"
                "ID_OKRB=#127BESTBUY=0~b5u@"));
    p = {QStringLiteral("190123456"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("10.81.12")};
    EXPECT_EQ(AddLodarDealRequest(2, 16, 5010, p, 1),
              T("ID_SECTION=2#127ID_SESSION=16#127ID_DEMAND_SALE=5010#127REG_NUMBER_CLIENT=190123456#127ID_BRANCH=2#127"
                "FINANCE=3#127ID_OKRB=10.81.12#127BESTBUY=1~b5u@"));
    // The two lookups name the demand differently: ID_DEMAND when asking for codes, ID_DEMAND_SALE
    // when asking for alternatives.
    EXPECT_EQ(GovernmentBudgetOKRBRequest(15, 7), T("ID_SESSION=15#127ID_DEMAND=7~b5u@"));
    EXPECT_EQ(AlternativeDemandsRequest(15, 7), T("ID_SESSION=15#127ID_DEMAND_SALE=7~b5u@"));
}

// With the search off, the demand is filed as given with BESTBUY=0. A single alternative is filed
// without a dialog and with BESTBUY=1. With several, the dialog decides: row 3 of the list turns a
// purchase of demand 7 into one of demand 9 with BESTBUY=0, and cancelling files nothing.
TEST_F(PurchaseTest, TheAlternativesDecideTheDemandAndTheBestBuyFlag)
{
    const QString one = T("ID_DEMAND=7#127RNUM=1#127NAME_GOOD=Мука~b5u@");
    struct TCase {
        const char* name;
        bool search;
        QString response;
        // -1: no dialog expected; 0: cancel it; otherwise the data row to buy.
        int choose;
        const char* expected;  // the request filed; empty: none
    } cases[] = {
        {"search off", false, one, -1,
         "ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND_SALE=7#127REG_NUMBER_CLIENT=#127ID_BRANCH=#127FINANCE=1#127"
         "ID_OKRB=#127BESTBUY=0~b5u@"},
        {"one found", true, one, -1,
         "ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND_SALE=7#127REG_NUMBER_CLIENT=#127ID_BRANCH=#127FINANCE=1#127"
         "ID_OKRB=#127BESTBUY=1~b5u@"},
        {"another chosen", true, T(ThreeAlternatives), 3,
         "ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND_SALE=9#127REG_NUMBER_CLIENT=#127ID_BRANCH=#127FINANCE=1#127"
         "ID_OKRB=#127BESTBUY=0~b5u@"},
        {"cancelled", true, T(ThreeAlternatives), 0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        SearchAlternatives = c.search;
        Service->Script(U("GetAlternativeDemands"), c.response);
        if (c.choose >= 0)
            Dialogs.Then([choose = c.choose](QWidget* w) {
                auto* d = qobject_cast<TFAlternativeDemands*>(w);
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(d->CurrentRow(), 2);  // the chosen demand's row
                if (choose == 0) {
                    d->btnClose->click();
                    return;
                }
                // Row 0 is the header, so the data rows start at 1: demand 7 is the second record
                // and sits in row 2, while row 3 is the third record, demand 9.
                d->sgAlternatives->setCurrentCell(choose, 1);
                d->btnBuyDemand->click();
            });
        // The parameters dialog comes up only when the case goes on to file. Queuing this for the
        // cancelled case would leave a handler behind for whatever dialog opens next.
        if (*c.expected)
            Dialogs.Then(EnterParameters(U("Собственные средства")));
        Buy();
        EXPECT_EQ(Service->Operations().contains(U("GetAlternativeDemands")), c.search);
        if (*c.expected) {
            EXPECT_EQ(Filed(), T(c.expected));
        } else {
            EXPECT_FALSE(Service->Operations().contains(U("AddLodarDeal")));
            // Cancelling the list ends the purchase before the confirmation question, so that box
            // is absent, and the modal section is never entered. The deferred close is still
            // released.
            EXPECT_EQ(Log, (QStringList{U("Defer"), U("Call:GetAlternativeDemands"), U("Box:Заявка не сформирована!"),
                                        U("Undefer")}));
        }
        // Both global dialog pointers must be null again after every outcome, bought or cancelled.
        EXPECT_EQ(FAlternativeDemands, nullptr);
        EXPECT_EQ(FAddClientCode, nullptr);
    }
}

// Covers three ways the search can end without a choice: success with no records, a refusal with
// its own text, and a remote exception. The first gets a fixed message, the other two show the
// service's text. The exception is turned into a box here, unlike one raised by the filing call,
// which reaches the caller.
TEST_F(PurchaseTest, NoAlternativeOrAFailedSearchShowsWhyAndFilesNothing)
{
    struct TCase {
        TTradeServiceDouble::TReply reply;
        const char* box;
    } cases[] = {{Reply(true, ""), "Выбранная заявка на продажу не найдена!"},
                 {Reply(false, "Заявка снята"), "Заявка снята"},
                 {[] {
                      TTradeServiceDouble::TReply r;
                      r.Error = std::make_exception_ptr(ERemotableException(U("Нет связи с базой")));
                      return r;
                  }(),
                  "Нет связи с базой"}};
    for (const TCase& c : cases) {
        Fresh();
        Service->Script(U("GetAlternativeDemands"), c.reply);
        Buy();
        EXPECT_EQ(Log, (QStringList{U("Defer"), U("Call:GetAlternativeDemands"), U("Box:") + U(c.box), U("Undefer")}));
    }
}

TEST_F(PurchaseTest, TheTimersRunUntilTheFilingCallAndTheAnswerGoesToTheStatusLine)
{
    GovernmentBudgetBuyer = 1;
    // Rerun for each round, since Fresh() discards the scripted replies and the dialog handler is
    // used up by one purchase. A single alternative means no list dialog, so one handler is
    // enough. The chosen source is not a budget one, so no code has to be picked although one is
    // offered.
    const auto script = [this] {
        Service->Script(U("GetAlternativeDemands"), T("ID_DEMAND=7~b5u@"));
        Service->Script(U("GetGovernmentBudgetAvailableOKRB"), T("ID_OKRB=10.61#127NAME_OKRB=Мука~b5u@"));
        Dialogs.Then(EnterParameters(U("Кредит банка")));
    };
    script();
    Buy();
    // The question comes before the codes are requested, and "Begin" follows only once the
    // parameters are entered, so the modal section covers just the filing and its answer. The
    // deferred close wraps everything and is released last.
    EXPECT_EQ(Log, (QStringList{U("Defer"), U("Call:GetAlternativeDemands"), U("Box:Желаете купить товар?"),
                                U("Call:GetGovernmentBudgetAvailableOKRB"), U("Begin"), U("Call:AddLodarDeal"),
                                U("Status:Сделка 15-П0001 зарегистрирована"), U("End"), U("Undefer")}));
    EXPECT_EQ(Boxes.Boxes().first().Caption, U("Kestrona"));
    EXPECT_EQ(Boxes.Boxes().first().Kind, TMsgKind::Question);

    // A refusal is also shown; a fault still ends the pause before it goes on.
    const QStringList start{U("Defer"), U("Call:GetAlternativeDemands"), U("Box:Желаете купить товар?"),
                            U("Call:GetGovernmentBudgetAvailableOKRB")};
    // Called with false so that the success reply is not scripted and the refusal, or in the last
    // round the fault, is what AddLodarDeal gives.
    Fresh(false);
    script();
    Service->Script(U("AddLodarDeal"), Reply(false, "Заявка уже продана"));
    Buy();
    EXPECT_EQ(Log, start + (QStringList{U("Begin"), U("Call:AddLodarDeal"), U("Status:Заявка уже продана"),
                                        U("Box:Заявка уже продана"), U("End"), U("Undefer")}));
    Fresh(false);
    script();
    Service->Fail(U("AddLodarDeal"), std::make_exception_ptr(ERemotableException(U("Сбой"))));
    // The exception passes out of ExecutePurchase, yet "End" and "Undefer" are both logged, in
    // that order. Neither a status text nor a box appears, so reporting the fault is left to the
    // caller.
    EXPECT_THROW(Buy(), ERemotableException);
    EXPECT_EQ(Log, start + (QStringList{U("Begin"), U("Call:AddLodarDeal"), U("End"), U("Undefer")}));
}

TEST_F(PurchaseTest, ConfirmationDeclinedOrParametersCancelledFileNothing)
{
    SearchAlternatives = 0;
    // This answer covers one box only: the second Buy() gets past the same question and reaches
    // the parameters dialog. Declining ends quietly, while cancelling the parameters also reports
    // that nothing was filed.
    Boxes.Answer(TMsgResult::No);
    Buy();
    EXPECT_EQ(Log, (QStringList{U("Defer"), U("Box:Желаете купить товар?"), U("Undefer")}));
    Log.clear();
    Dialogs.Then([](QWidget* w) { qobject_cast<TFAddClientCode*>(w)->btnCancel->click(); });
    Buy();
    EXPECT_EQ(Log, (QStringList{U("Defer"), U("Box:Желаете купить товар?"), U("Box:Заявка не сформирована!"),
                                U("Undefer")}));
    // Log is cleared between the two attempts but the service is not replaced, so this covers
    // both. With the search and the budget flag off, nothing is asked of the service before the
    // filing.
    EXPECT_TRUE(Service->Calls.isEmpty());
}

// Two conditions combine. The buyer flag decides whether codes are requested, and the received
// codes decide whether the code row and the budget source appear at all. The row can then be used
// only while a budget source is chosen. In the last case index 1 selects the second code, so
// 10.61.22 is filed with FINANCE=3.
TEST_F(PurchaseTest, TheBudgetCodesFollowTheBuyerAndTheSource)
{
    SearchAlternatives = 0;
    const QString codes = T("ID_OKRB=10.61.21#127NAME_OKRB=Мука пшеничная~b5u@ID_OKRB=10.61.22#127NAME_OKRB=Мука ржаная~b5u@");
    struct TCase {
        const char* name;
        quint8 buyer;
        QString codes;
        const char* finance;
        int okrb;
        bool asked;       // the codes were asked for
        bool shown;       // the code row was shown
        bool enabled;     // and could be chosen
        const char* sent; // FINANCE and ID_OKRB filed
    } cases[] = {
        {"not a budget buyer", 0, codes, "Собственные средства", -1, false, false, false, "FINANCE=1#127ID_OKRB="},
        {"buyer without codes", 1, QString(), "Кредит банка", -1, true, false, false, "FINANCE=2#127ID_OKRB="},
        {"codes, non-budget source", 1, codes, "Кредит банка", -1, true, true, false, "FINANCE=2#127ID_OKRB="},
        {"codes, budget source", 1, codes, "Республиканский бюджет", 1, true, true, true,
         "FINANCE=3#127ID_OKRB=10.61.22"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        GovernmentBudgetBuyer = c.buyer;
        Service->Script(U("GetGovernmentBudgetAvailableOKRB"), c.codes);
        QStringList offered;
        bool shown = false, enabled = false;
        // The case is copied, but the results are captured by reference: they must outlive Buy(),
        // which is when the handler runs.
        Dialogs.Then([&, c](QWidget* w) {
            auto* d = qobject_cast<TFAddClientCode*>(w);
            ASSERT_NE(d, nullptr);
            for (int i = 0; i < d->cbFinance->count(); ++i)
                offered << d->cbFinance->itemText(i);
            d->cbFinance->setCurrentIndex(d->cbFinance->findText(U(c.finance)));
            d->cbFinanceChange();
            shown = !d->cbOKRB->isHidden();
            enabled = d->cbOKRB->isEnabled();
            if (c.okrb >= 0) {
                // A budget source alone is not enough to confirm; the button is enabled only after
                // a code has been chosen as well.
                EXPECT_FALSE(d->btnOk->isEnabled());  // no code chosen yet
                d->cbOKRB->setCurrentIndex(c.okrb);
                d->cbOKRBChange();
            }
            EXPECT_TRUE(d->btnOk->isEnabled());
            d->btnOk->click();
        });
        Buy();
        EXPECT_EQ(Service->Operations().contains(U("GetGovernmentBudgetAvailableOKRB")), c.asked);
        EXPECT_EQ(shown, c.shown);
        // The enabled state counts only when the row is shown, so a hidden row may be left in
        // either state.
        EXPECT_EQ(shown && enabled, c.enabled);
        EXPECT_TRUE(Filed().contains(T(c.sent))) << qPrintable(Filed());
        // Budget sources only with codes to go with them.
        if (c.shown)
            EXPECT_EQ(offered.size(), 3);
        else
            EXPECT_EQ(offered, (QStringList{U("Собственные средства"), U("Кредит банка")}));
    }

    // The code request refused: the status line and a box, nothing filed.
    Fresh();
    GovernmentBudgetBuyer = 1;
    Service->Script(U("GetGovernmentBudgetAvailableOKRB"), Reply(false, "Нет доступных кодов"));
    Buy();
    // The refusal arrives after the question but before the dialog is built, which is why no
    // handler is queued for this purchase. The modal section is not entered either.
    EXPECT_EQ(Log, (QStringList{U("Defer"), U("Box:Желаете купить товар?"), U("Call:GetGovernmentBudgetAvailableOKRB"),
                                U("Status:Нет доступных кодов"), U("Box:Нет доступных кодов"), U("Undefer")}));
}

// --- the parameters dialog on its own ---------------------------------------------------------

class AddClientCodeTest : public testing::Test {
protected:
    TPurchaseGlobals Globals;
    TRecordingMessageBoxes Boxes;
};

TEST_F(AddClientCodeTest, ClientsAndBranches)
{
    {
        TFAddClientCode d;
        d.Prepare(false, {});
        // Several clients: none chosen, no branch, and "Ввод" waits for a source.
        EXPECT_EQ(d.cbClient->count(), 3);
        // The item text is the client's registration number and name joined by a hyphen, while
        // Parameters() returns only the number.
        EXPECT_EQ(d.cbClient->itemText(0), U("190123456-Альфа"));
        EXPECT_EQ(d.cbClient->currentIndex(), -1);
        EXPECT_TRUE(d.cbClient->isEnabled());
        EXPECT_EQ(d.cbBranch->count(), 0);
        EXPECT_EQ(d.cbFinance->currentIndex(), -1);
        EXPECT_FALSE(d.btnOk->isEnabled());
        // The dialog has not been shown, so isVisible() would be false for its children anyway;
        // isHidden() tells whether the row itself was hidden.
        EXPECT_TRUE(d.lbOKRB->isHidden());

        d.cbClient->setCurrentIndex(0);
        d.cbClientChange();
        EXPECT_EQ(d.cbBranch->count(), 2);
        EXPECT_EQ(d.cbBranch->currentText(), U("Филиал 1"));
        EXPECT_TRUE(d.cbBranch->isEnabled());
        EXPECT_EQ(d.BranchTag(), 0);
        d.cbBranch->setCurrentIndex(1);
        // The second entry of the list gives branch id 2: the tag 0 plus index 1 leads to row 1 of
        // BranchesTable.
        EXPECT_EQ(d.Parameters().BranchId, QStringLiteral("2"));

        d.cbClient->setCurrentIndex(1);
        d.cbClientChange();
        EXPECT_EQ(d.cbBranch->count(), 1);
        EXPECT_FALSE(d.cbBranch->isEnabled());
        // BranchTag() matches the row of BranchesTable where the client's branches begin: 0 for
        // the first client, 2 for the second, whose only branch is the third row, and -1 for a
        // client with none. A single branch is preselected and locked, as there is nothing to
        // choose.
        EXPECT_EQ(d.BranchTag(), 2);
        EXPECT_EQ(d.Parameters().BranchId, QStringLiteral("3"));

        d.cbClient->setCurrentIndex(2);
        d.cbClientChange();
        EXPECT_EQ(d.cbBranch->count(), 0);
        EXPECT_FALSE(d.cbBranch->isEnabled());
        EXPECT_EQ(d.BranchTag(), -1);
        const TPurchaseParameters p = d.Parameters();
        EXPECT_EQ(p.ClientCode, QStringLiteral("600400"));
        // A client without branches must yield an empty id rather than keep the branch of the
        // client chosen before.
        EXPECT_EQ(p.BranchId, QString());
    }
    // One client: chosen and fixed, with its branches.
    ClientsTable.resize(1);
    // The tables are cut down only after the first dialog has gone out of scope, and the second
    // dialog is prepared from the shortened ones. Globals restores them after the test.
    FinanceSourcesTable = {{QStringLiteral("1"), U("Собственные средства"), QStringLiteral("0")}};
    TFAddClientCode d;
    d.Prepare(false, {});
    EXPECT_EQ(d.cbClient->currentIndex(), 0);
    EXPECT_FALSE(d.cbClient->isEnabled());
    // The branches are filled by Prepare() itself here; no client change handler has been called.
    EXPECT_EQ(d.cbBranch->count(), 2);
    // One source: chosen, so "Ввод" is ready.
    EXPECT_EQ(d.cbFinance->currentText(), U("Собственные средства"));
    EXPECT_TRUE(d.btnOk->isEnabled());
}

TEST_F(AddClientCodeTest, AMissingCodeKeepsTheDialogOpen)
{
    TFAddClientCode d;
    d.Prepare(true, ReadRecords(T("ID_OKRB=1#127NAME_OKRB=Первый~b5u@ID_OKRB=2#127NAME_OKRB=Второй~b5u@")));
    d.cbFinance->setCurrentIndex(d.cbFinance->findText(U("Республиканский бюджет")));
    d.cbFinanceChange();
    EXPECT_TRUE(d.cbOKRB->isEnabled());
    EXPECT_EQ(d.cbOKRB->currentIndex(), -1);
    // Calls the handler directly, because click() does nothing on a disabled button and the button
    // stays disabled until a code is chosen. This checks the handler's own guard.
    d.btnOkClick();
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Не указан код ОКРБ 007-2012!")});
    // Zero is the value a QDialog starts with, so it shows that the dialog has not been accepted.
    EXPECT_EQ(d.result(), 0);
    d.cbOKRB->setCurrentIndex(0);
    d.cbOKRBChange();
    EXPECT_TRUE(d.btnOk->isEnabled());
    EXPECT_EQ(d.Parameters().OkrbId, QStringLiteral("1"));
}

// --- on the main window ---------------------------------------------------------------------------

const char* const SaleRows =
    "ID_DEMAND=7#127NAME_GOOD=Мука#127LOT_VALUE=10#127LOT_ED_IZM=т#127PRICE=1000#127ACT%=20#127"
    "VALUTA=BYN#127TIME_DEMAND=05.03.2024 10:15:30~b5u@"
    "ID_DEMAND=8#127NAME_GOOD=Рапс#127LOT_VALUE=3#127LOT_ED_IZM=т#127PRICE=400#127ACT%=10#127"
    "VALUTA=BYN#127TIME_DEMAND=05.03.2024 10:16:00#127SELF_DEMAND=1~b5u@";

// Builds a real main window over the scripted service with only the demands tab installed, loaded
// with two sale rows of which the second is marked as the member's own. Program end is redirected
// to a counter, so a test can check how often it was requested.
class PurchaseOnMainTest : public testing::Test {
protected:
    void SetUp() override
    {
        Service = std::make_shared<TLoggedService>(Log);
        SetTradeIntf(Service);
        SetProgramEndHandler([this] { ++EndRequests; });
        MainTabFactories() = TMainTabFactories();
        // The factory has to be in place before the window is built, since the tab is fetched from
        // it right afterwards. Resetting the table first leaves the other tabs without a factory.
        MainTabFactories().Demands = MakeDemandsTab;
        Main = std::make_unique<TFMain>();
        Tab = dynamic_cast<TDemandsTab*>(&Main->DemandsTab());
        ASSERT_NE(Tab, nullptr);
        TTradeServiceDouble::TReply rows;
        rows.Response = T(SaleRows);
        rows.AllCount = rows.FindCount = 2;
        Service->Script(U("GetLodarSaleDemands"), rows);
        Tab->RefreshSaleDemands(false);
        // The intervals, 20 seconds and 5 minutes, are long compared with the test, so isActive()
        // can be checked without the timers adding calls of their own.
        Main->ServerInfoTimer->start(20000);
        Main->UpdateNewInfoTimer->start(300000);
        Main->State().ReloadFlag = false;
        Main->show();
        // Installed after the first load, so Timers holds only calls made from here on. Each entry
        // gives the state of both timers at the moment of the call, with 1 for running and 0 for
        // stopped.
        Service->OnCall = [this](const QString& op) {
            Timers << QStringLiteral("%1 poll %2 reload %3")
                          .arg(op)
                          .arg(Main->ServerInfoTimer->isActive())
                          .arg(Main->UpdateNewInfoTimer->isActive());
        };
        // Drops the calls made while loading the rows, so that a test can use an empty list to
        // mean that the click did nothing.
        Service->Calls.clear();
        Service->Script(U("AddLodarDeal"), Reply(true, "Сделка зарегистрирована"));
    }
    void TearDown() override
    {
        // The window goes first, while the service and the end handler it may still use are in
        // place.
        Main.reset();
        MainTabFactories() = TMainTabFactories();
        SetProgramEndHandler({});
        SetTradeIntf(nullptr);
    }

    TPurchaseGlobals Globals;
    QStringList Log;
    TLoggedBoxes Boxes{Log};
    TDialogAnswers Dialogs;
    std::shared_ptr<TLoggedService> Service;
    std::unique_ptr<TFMain> Main;
    TDemandsTab* Tab = nullptr;
    QStringList Timers;
    int EndRequests = 0;
};

TEST_F(PurchaseOnMainTest, TimersLiveThroughTheDialoguesAndStoppedAroundTheDeal)
{
    GovernmentBudgetBuyer = 1;
    Service->Script(U("GetAlternativeDemands"), T(ThreeAlternatives));
    Service->Script(U("GetGovernmentBudgetAvailableOKRB"), QString());
    bool pollDuringDialog = false;
    Dialogs.Then([&](QWidget* w) {
        pollDuringDialog = Main->ServerInfoTimer->isActive() && Main->UpdateNewInfoTimer->isActive();
        // Buys without moving the selection, so the demand picked in the main window is the one
        // filed: 7, not the first record, 6.
        qobject_cast<TFAlternativeDemands*>(w)->btnBuyDemand->click();
    });
    Dialogs.Then(EnterParameters(U("Собственные средства")));
    // Own demands cannot be bought, also when the button is enabled by another path.
    Tab->sgSaleDemands->setCurrentCell(2, 3);
    // Row 2 holds demand 8, which carries SELF_DEMAND=1. Enabling the button by force gets the
    // click through, so it is the purchase path itself that has to refuse.
    Tab->btnAddMeetGood->setEnabled(true);
    Tab->btnAddMeetGood->click();
    EXPECT_TRUE(Service->Calls.isEmpty());

    Tab->sgSaleDemands->setCurrentCell(1, 3);
    Tab->btnAddMeetGood->click();
    EXPECT_TRUE(pollDuringDialog);
    // Guards the fixed indexes below: at(3) needs a fourth entry to exist.
    ASSERT_GE(Timers.size(), 4);
    EXPECT_EQ(Timers.mid(0, 3), (QStringList{U("GetAlternativeDemands poll 1 reload 1"),
                                             U("GetGovernmentBudgetAvailableOKRB poll 1 reload 1"),
                                             U("AddLodarDeal poll 0 reload 0")}));
    // Afterwards: the reload timer again, and the poll at once.
    EXPECT_EQ(Timers.at(3), U("GetSessionTime poll 1 reload 1"));
    EXPECT_TRUE(Main->UpdateNewInfoTimer->isActive());
    EXPECT_EQ(Service->LastRequest(U("AddLodarDeal")),
              T("ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND_SALE=7#127REG_NUMBER_CLIENT=#127ID_BRANCH=#127FINANCE=1#127"
                "ID_OKRB=#127BESTBUY=0~b5u@"));
}

// The close is found while the parameters dialog is open and must wait for the purchase to unwind.
// The window stays visible and no new box appears under the dialog; after the cancel, its own
// message comes first, then the session message, and the program end is requested exactly once.
TEST_F(PurchaseOnMainTest, ASessionEndDuringTheParametersDialogClosesOnceAfterIt)
{
    SearchAlternatives = 0;
    TTradeServiceDouble::TReply closed;
    closed.Response = T("STAGE=20~b5u@");
    Service->Script(U("GetSessionTime"), closed);
    Main->State().PollState = 1;
    bool visibleAfterPoll = false;
    int boxesDuringDialog = -1;
    Dialogs.Then([&](QWidget* w) {
        // The poll runs under the dialog and finds the session closed: the close waits.
        Main->ServerInfoTimerTimer();
        Main->RefreshSessionState();
        visibleAfterPoll = Main->isVisible();
        boxesDuringDialog = int(Boxes.Boxes().size());
        qobject_cast<TFAddClientCode*>(w)->btnCancel->click();
    });
    Tab->sgSaleDemands->setCurrentCell(1, 3);
    Tab->btnAddMeetGood->click();
    EXPECT_TRUE(visibleAfterPoll);
    EXPECT_EQ(boxesDuringDialog, 1);  // the confirmation only
    EXPECT_FALSE(Main->isVisible());
    EXPECT_EQ(Boxes.Texts(), (QStringList{U("Желаете купить товар?"), U("Заявка не сформирована!"),
                                          U("Торговая сессия закрыта. Программа будет завершена!")}));
    EXPECT_EQ(EndRequests, 1);
}

} // namespace

namespace {

TEST_F(AddClientCodeTest, ScreenshotWithTheCodeRow)
{
    TFAddClientCode d;
    d.Prepare(true, ReadRecords(T("ID_OKRB=1#127NAME_OKRB=10.61.21 Мука пшеничная хлебопекарная~b5u@")));
    d.cbClient->setCurrentIndex(0);
    d.cbClientChange();
    d.cbFinance->setCurrentIndex(1);
    d.cbFinanceChange();
    d.show();
    // The dialog has to fit the narrower of the two screens used below. It is shown first so that
    // the layout has given the widgets their real widths.
    EXPECT_LE(d.width(), 1024);
    // A width below the size hint would mean a clipped caption, so each label and button is
    // compared with its own hint.
    for (QWidget* w : std::initializer_list<QWidget*>{d.lbClient, d.lbBranch, d.lbFinance, d.lbOKRB, d.btnOk, d.btnCancel})
        EXPECT_GE(w->width(), w->sizeHint().width()) << qPrintable(w->objectName());
    for (const QSize screen : {QSize(1024, 768), QSize(1280, 1024)})
        EXPECT_FALSE(SaveScreenshotOnDesk(&d, QStringLiteral("purchase-parameters"), screen).isEmpty());
}

} // namespace

namespace {

// The demo's way: the member buys another firm's flour through its alternatives on the fake
// exchange; the demand leaves the sale list and the deal is in the member's deals.
TEST(PurchaseOnTheFakeExchange, TheBoughtDemandBecomesADealOfTheMember)
{
    TPurchaseGlobals globals;
    TRecordingMessageBoxes boxes;
    TDialogAnswers dialogs;
    // SessionKey is not among the values TPurchaseGlobals restores, so it is kept here and put
    // back at the end.
    const QString savedKey = SessionKey;
    TFakeExchange fake;
    MountFakeDemo(fake);
    // The current interface is dropped before the new location is set, so the calls that follow go
    // to the fake exchange.
    SetTradeIntf(nullptr);
    SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(fake.BaseUrl()));
    SessionKey = QStringLiteral("DEMO-MEMBER-SESSION");
    const TStatusSink status = [](const QString& text) { ADD_FAILURE() << qPrintable(text); };
    // These loads replace the tables set by the globals guard with the exchange's own. They stop
    // at the first failure, and any status text on the way fails the test through the sink.
    ASSERT_TRUE(GetServiceSettings(status) && GetClientsList(status) && GetBranchesList(status) &&
                GetFinanceSources(status) && GetGovernmentBudgetBuyerFlag(status) && GetLabels(status));
    EXPECT_EQ(SearchAlternatives, 1);
    EXPECT_EQ(GovernmentBudgetBuyer, 0);

    int offered = 0, bought = 0;
    dialogs.Then([&](QWidget* w) {
        auto* d = qobject_cast<TFAlternativeDemands*>(w);
        ASSERT_NE(d, nullptr);
        offered = int(d->DemandIds().size());
        // With the header in row 0, the number of offers is also the row of the last one: three
        // offers put it in row 3. The last is taken so that the purchase follows the choice made
        // in the list.
        d->sgAlternatives->setCurrentCell(offered, 1);
        bought = d->DemandIds().last();
        d->btnBuyDemand->click();
    });
    // Client index 0 is chosen explicitly and the branch is left alone; the request checked below
    // carries ID_BRANCH=1, the branch preselected for that client.
    dialogs.Then(EnterParameters(U("Собственные средства"), -1, 0));
    QStringList log;
    TPurchaseHost host;
    // Only the status callback is set. The purchase has to run to the end with the other host
    // callbacks empty.
    host.SetStatus = [&log](const QString& text) { log << text; };
    ExecutePurchase(5003, host);
    EXPECT_GE(offered, 3);
    ASSERT_GT(bought, 0);
    // The question is the only box, so neither the search nor the filing reported a problem.
    EXPECT_EQ(boxes.Texts(), QStringList{U("Желаете купить товар?")});
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().contains(U("зарегистрирована"))) << qPrintable(log.first());

    QString response, sums, errMsg;
    int all = 0, found = 0, errCode = 0;
    ASSERT_TRUE(GetTradeIntf()->GetLodarSaleDemands(
        T("ID_SECTION=1#127ID_SESSION=15#127UPDATE=1#127CUR_DEMAND=1#127COUNT_DEMANDS=100~b5u@"), response, all, found,
        errMsg, errCode));
    // Looks for the demand that was actually bought, which need not be 5003, the one the purchase
    // started from.
    for (const TRecord& r : ReadRecords(response))
        EXPECT_NE(r.IntValue(QStringLiteral("ID_DEMAND"), 0), bought);
    ASSERT_TRUE(GetTradeIntf()->GetDeals(T("ID_SECTION=1#127ID_SESSION=15#127CURRENCY=933#127CUR_DEALS=1#127COUNT_DEALS=50~b5u@"),
                                         response, sums, errMsg, errCode));
    const QList<TRecord> deals = ReadRecords(response);
    ASSERT_FALSE(deals.isEmpty());
    EXPECT_EQ(deals.first().Value(QStringLiteral("NAME_GOOD")), U("Мука пшеничная"));
    // Reads the request as the exchange received it, so this checks the field order and the empty
    // ID_OKRB after the whole trip and not just as built.
    const QStringList filed = fake.Requests(QStringLiteral("AddLodarDeal")).first().RequestFields;
    EXPECT_EQ(filed, (QStringList{QStringLiteral("ID_SECTION=1"), QStringLiteral("ID_SESSION=15"),
                                  QStringLiteral("ID_DEMAND_SALE=%1").arg(bought),
                                  QStringLiteral("REG_NUMBER_CLIENT=190123456"), QStringLiteral("ID_BRANCH=1"),
                                  QStringLiteral("FINANCE=1"), QStringLiteral("ID_OKRB="), QStringLiteral("BESTBUY=0")}));

    // The fake is local to this test, so the interface and the location pointing at it are cleared
    // before it is destroyed.
    SetTradeIntf(nullptr);
    SetTradeServiceLocation(nullptr);
    SessionKey = savedKey;
}

} // namespace
