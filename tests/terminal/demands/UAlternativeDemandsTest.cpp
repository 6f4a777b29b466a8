/*
 * Checks the dialog that lists alternatives to a sale demand, and the purchase side of the fake
 * exchange. The fixture puts known values into the globals the dialog reads and installs a service
 * double; a test scripts the reply, lets Init request and parse it, then calls the click handlers
 * and reads the widgets. The reply has to be scripted before Init, because Init makes the request.
 * Most dialog tests share three records that differ in group, standard, amounts and currency. The
 * last test uses no dialog and edits one request between calls to the fake.
 */
#include "terminal/demands/UAlternativeDemands.h"

#include "clientlib/soap/SoapErrors.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/service/UModule.h"
#include "terminal/service/UTradeText.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TradeServiceDouble.h"
#include "tests/fakes/FakeDealsData.h"
#include "tests/fakes/FakeDemandData.h"
#include "tests/fakes/FakePurchaseData.h"

#include <QSize>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Turns the readable "#127" into character 127, which separates fields: "A=1#127B=2" becomes two
// fields. The "~b5u@" that ends a record is left as written.
QString T(const char* text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Demands 6 and 7 differ in their group, row number and field order, so values have to be found by
// name and not by position. Demand 9 differs in standard, mark, quantity, price and currency. The
// quantity "12,5" has a comma so that a reformatted value can be told from the text as sent.
const char* const Three =
    "ID_DEMAND=6#127RNUM=1#127ID_GROUP=1#127NAME_GOOD=Мука#127STANDART=ГОСТ 1#127MARKA=в/с#127SIZE_GOOD=мешок#127"
    "LOT_VALUE=12,5#127ED_IZM=т#127PRICE=1000#127ACT%=20#127ACT=1#127COST=15000#127VALUTA=BYN#127"
    "DELIVERY_CONDITION=Франко-склад#127ADD_INFORMATION=Самовывоз~b5u@"
    "ID_DEMAND=7#127RNUM=2#127ID_GROUP=2#127NAME_GOOD=Мука#127STANDART=ГОСТ 1#127SIZE_GOOD=мешок#127MARKA=в/с#127"
    "LOT_VALUE=12,5#127ED_IZM=т#127PRICE=1000#127ACT%=20#127ACT=1#127COST=15000#127VALUTA=BYN#127"
    "DELIVERY_CONDITION=Франко-склад#127ADD_INFORMATION=Самовывоз~b5u@"
    "ID_DEMAND=9#127RNUM=3#127ID_GROUP=1#127NAME_GOOD=Мука#127STANDART=ГОСТ 2#127SIZE_GOOD=мешок#127MARKA=1 с#127"
    "LOT_VALUE=10#127ED_IZM=т#127PRICE=310#127ACT%=10#127ACT=0#127COST=3410#127VALUTA=USD#127"
    "DELIVERY_CONDITION=Франко-склад#127ADD_INFORMATION=Самовывоз~b5u@";

class AlternativeDemandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        FLabels = LabelsTable;
        FCurrencies = Currencies;
        FSection = CurrentSectionId;
        FSession = CurrentSessionId;
        FLocal = LocalFormatSettings;
        // Expected texts such as "3 410.00" depend on the separators in force, so the local
        // settings are made equal to the exchange's before a dialog formats anything.
        LocalFormatSettings = ExchangeFormatSettings;
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        // All four captions differ between the two groups, so a caption found in a widget shows
        // which group it was taken from.
        LabelsTable = {{QStringLiteral("1"), U("Наименование товара"), U("Стандарт"), U("Размер"), U("Марка")},
                       {QStringLiteral("2"), U("Продукция"), U("Нормативный документ"), U("Фасовка"), U("Сорт")}};
        // The rates give the converted amounts expected below: at 3.2, 310 USD is 992.00 BYN and
        // 3410 USD is 10 912.00 BYN.
        Currencies = {{QStringLiteral("933"), QStringLiteral("BYN"), 2, 1},
                      {QStringLiteral("840"), QStringLiteral("USD"), 2, 3.2}};
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
    }
    void TearDown() override
    {
        // The double is taken out first; the globals then get back what SetUp saved, so later
        // tests in the process do not see these values.
        SetTradeIntf(nullptr);
        LabelsTable = FLabels;
        Currencies = FCurrencies;
        CurrentSectionId = FSection;
        CurrentSessionId = FSession;
        LocalFormatSettings = FLocal;
    }

    // The dialog loaded with the alternatives of the demand.
    std::unique_ptr<TFAlternativeDemands> Loaded(int origDemand)
    {
        auto d = std::make_unique<TFAlternativeDemands>();
        int count = 0;
        QString errMsg;
        // The count and the message are dropped here, so a failed load shows only in the state of
        // the returned dialog.
        d->Init(origDemand, count, errMsg);
        return d;
    }

    // A cell without an item reads as an empty string, so a missing cell fails the comparison
    // instead of dereferencing null.
    QString Cell(const TFAlternativeDemands& d, int row, int column)
    {
        const QTableWidgetItem* item = d.sgAlternatives->item(row, column);
        return item ? item->text() : QString();
    }

    std::shared_ptr<TTradeServiceDouble> Service;
    QVector<TGroupLabels> FLabels;
    QVector<TCurrency> FCurrencies;
    int FSection = 0, FSession = 0;
    TFormatSettings FLocal;
};

TEST_F(AlternativeDemandsTest, SeveralFillTheListWithTheChosenDemandCurrentAndInItsGroupsCaptions)
{
    Service->Script(U("GetAlternativeDemands"), T(Three));
    TFAlternativeDemands d;
    // Neither -1 nor "old" is an expected result, so the checks prove that Init overwrites both
    // arguments.
    int count = -1;
    QString errMsg = QStringLiteral("old");
    d.Init(7, count, errMsg);
    EXPECT_EQ(Service->LastRequest(U("GetAlternativeDemands")), T("ID_SESSION=15#127ID_DEMAND_SALE=7~b5u@"));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(errMsg, QString());
    // With several alternatives nothing is chosen yet: the id stays 0 until the user buys.
    EXPECT_EQ(d.SelectedDemand, 0);
    EXPECT_EQ(d.DemandIds(), (QVector<int>{6, 7, 9}));
    // Row 0 holds the captions, so record n stands in row n: demand 7 is the second record and has
    // row 2.
    EXPECT_EQ(d.CurrentRow(), 2);
    EXPECT_EQ(d.InitialRow(), 2);
    // The header row takes the first group's captions, the details those of the demand's group.
    EXPECT_EQ(Cell(d, 0, 1), U("Стандарт"));
    EXPECT_EQ(Cell(d, 0, 2), U("Марка"));
    EXPECT_EQ(d.lbStandartText->text(), U("Нормативный документ"));
    EXPECT_EQ(d.lbNameGoodHeader->text(), U("Мука"));
    // The header reformats the quantity with a point, while the details page keeps the comma of
    // the reply.
    EXPECT_EQ(d.lbLotValueHeader->text(), U("12.5 т"));
    EXPECT_EQ((QStringList{Cell(d, 3, 0), Cell(d, 3, 1), Cell(d, 3, 2), Cell(d, 3, 3), Cell(d, 3, 4), Cell(d, 3, 5),
                           Cell(d, 3, 6)}),
              (QStringList{"3", U("ГОСТ 2"), U("1 с"), "310.00", "10", "3 410.00", "USD"}));
    EXPECT_EQ(d.pgcAlternatives->currentWidget(), d.tshList);

    // The same demand of another row chosen with "Купить".
    d.sgAlternatives->setCurrentCell(1, 2);
    // The purchase takes the demand of the current row. Row 1 holds demand 6, so 6 is expected
    // although Init was given 7.
    d.btnBuyDemandClick();
    EXPECT_EQ(d.SelectedDemand, 6);
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// Init reports four outcomes through the same two arguments. A single record is selected at once,
// without the user; no record gives a message; a refusal passes on the service's text; an
// exception is turned into its text and does not leave Init. The header keeps "---" in all four.
TEST_F(AlternativeDemandsTest, OneNoneOrAFailure)
{
    struct TCase {
        TTradeServiceDouble::TReply reply;
        int count;
        const char* errMsg;
        int selected;
    };
    TTradeServiceDouble::TReply one;
    one.Response = T("ID_DEMAND=7#127NAME_GOOD=Мука~b5u@");
    TTradeServiceDouble::TReply none;
    // Left as constructed, without records; the message expected for it is not in the reply and
    // has to come from the code under test.
    TTradeServiceDouble::TReply refused;
    refused.Result = false;
    refused.ErrMsg = U("Сессия закрыта");
    TTradeServiceDouble::TReply fault;
    fault.Error = std::make_exception_ptr(ERemotableException(U("Нет связи")));
    const TCase cases[] = {{one, 1, "", 7},
                           {none, 0, "Выбранная заявка на продажу не найдена!", 0},
                           {refused, 0, "Сессия закрыта", 0},
                           {fault, 0, "Нет связи", 0}};
    for (const TCase& c : cases) {
        // A new double for each case, so that no scripted reply or recorded call of the previous
        // case is left over.
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
        Service->Script(U("GetAlternativeDemands"), c.reply);
        TFAlternativeDemands d;
        int count = -1;
        QString errMsg;
        d.Init(7, count, errMsg);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(errMsg, U(c.errMsg));
        EXPECT_EQ(d.SelectedDemand, c.selected);
        EXPECT_EQ(d.lbNameGoodHeader->text(), QStringLiteral("---"));
    }
    // Without a section nothing is asked.
    CurrentSectionId = -1;
    // The last case left its request recorded in this double; without clearing it the check for no
    // calls would fail.
    Service->Calls.clear();
    TFAlternativeDemands d;
    int count = -1;
    QString errMsg = QStringLiteral("old");
    d.Init(7, count, errMsg);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(errMsg, QString());
    EXPECT_TRUE(Service->Calls.isEmpty());
}

// The marks compare the shown row with demand 7, the one Init was given, and not with the row
// shown before. The test goes from row 2 to 3 and back to 1 to reach both ends.
TEST_F(AlternativeDemandsTest, DetailsMarkWhatDiffersAndConvertOtherCurrencies)
{
    Service->Script(U("GetAlternativeDemands"), T(Three));
    const std::unique_ptr<TFAlternativeDemands> dialog = Loaded(7);
    TFAlternativeDemands& d = *dialog;
    // The same handler switches both ways: here it opens the details, and the second call further
    // down returns to the list.
    d.btnAboutSaleDemandClick();
    EXPECT_EQ(d.pgcAlternatives->currentWidget(), d.tshDetails);
    EXPECT_EQ(d.btnAboutSaleDemand->text(), U("К списку"));
    EXPECT_FALSE(d.btnPrev->isHidden());
    // The chosen demand itself: nothing red, no conversion; the quantity as sent.
    EXPECT_EQ(d.lbLotValue->text(), U("12,5 т"));
    EXPECT_EQ(d.lbPrice->text(), U("1 000.00 BYN за т"));
    // Demand 7 is sent with ACT=1 and shows "20%"; demand 9 has ACT=0 and shows a bare "10".
    EXPECT_EQ(d.lbAct->text(), U("20%"));
    EXPECT_NE(d.lbPrice->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(d.btnPrev->isEnabled());
    EXPECT_TRUE(d.btnNext->isEnabled());

    d.btnNextClick();
    EXPECT_EQ(d.CurrentRow(), 3);
    EXPECT_FALSE(d.btnNext->isEnabled());
    d.btnNextClick();  // the last row: nothing
    EXPECT_EQ(d.CurrentRow(), 3);
    // The price is converted per unit, 310 * 3.2 = 992.00, and the unit is repeated inside the
    // brackets. The cost below follows the same way: 3410 * 3.2 = 10 912.00.
    EXPECT_EQ(d.lbPrice->text(), U("310.00 USD за т (= 992.00 BYN за т)"));
    EXPECT_EQ(d.lbCost->text(), U("3 410.00 USD (= 10 912.00 BYN)"));
    EXPECT_EQ(d.lbAct->text(), U("10"));
    EXPECT_EQ(d.lbStandart->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(d.lbCost->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_NE(d.lbNameGood->palette().color(QPalette::WindowText), QColor(Qt::red));
    // A text edit draws its content with the Text role, not with WindowText as a label does, so
    // the colour is read from there.
    EXPECT_NE(d.memInformation->palette().color(QPalette::Text), QColor(Qt::red));

    d.btnPrevClick();
    d.btnPrevClick();
    EXPECT_EQ(d.CurrentRow(), 1);
    // Row 1 is the first demand, since row 0 holds the captions; there is nothing before it to
    // step to.
    EXPECT_FALSE(d.btnPrev->isEnabled());
    d.btnAboutSaleDemandClick();
    EXPECT_EQ(d.pgcAlternatives->currentWidget(), d.tshList);
    EXPECT_TRUE(d.btnPrev->isHidden());
    // A double click on the number column or the header row opens nothing.
    d.sgAlternativesDblClick(2, 0);
    d.sgAlternativesDblClick(0, 3);
    EXPECT_EQ(d.pgcAlternatives->currentWidget(), d.tshList);
    // Row 2 again, this time on a data column, which shows that the column was what stopped the
    // first double click.
    d.sgAlternativesDblClick(2, 3);
    EXPECT_EQ(d.pgcAlternatives->currentWidget(), d.tshDetails);
}

// Demand 99 is not among the records, so there is nothing to compare with. Row 0, the caption row,
// then stands for no initial row, and the standard's caption is the one of group 1.
TEST_F(AlternativeDemandsTest, WithoutTheChosenDemandEveryValueIsMarkedAndNoRowIsItsRow)
{
    Service->Script(U("GetAlternativeDemands"), T(Three));
    const std::unique_ptr<TFAlternativeDemands> dialog = Loaded(99);
    TFAlternativeDemands& d = *dialog;
    EXPECT_EQ(d.DemandIds().size(), 3);
    EXPECT_EQ(d.InitialRow(), 0);
    EXPECT_EQ(d.lbNameGoodHeader->text(), QStringLiteral("---"));
    EXPECT_EQ(d.lbStandartText->text(), U("Стандарт"));
    // The first three fields make a record with only ID_DEMAND=6, RNUM=1 and ID_GROUP=1, compared
    // with an empty one. It still gets 16 marks, so values that the record lacks are marked too.
    const TAlternativeDetails details = AlternativeDetails(TRecord(T(Three).split(QChar(127)).mid(0, 3)), {}, "BYN");
    EXPECT_EQ(details.Red.size(), 16);
}

TEST_F(AlternativeDemandsTest, HintsConvertAmountsOfOtherCurrenciesOnly)
{
    Service->Script(U("GetAlternativeDemands"), T(Three));
    const std::unique_ptr<TFAlternativeDemands> dialog = Loaded(7);
    TFAlternativeDemands& d = *dialog;
    d.show();  // the columns take their widths
    // The arguments are row and column: column 5 of row 3 holds the cost of 3410 USD, which is
    // converted at 3.2.
    d.sgAlternativesMouseMove(3, 5);
    EXPECT_EQ(d.GridHint(), U("= 10 912.00 BYN"));
    d.sgAlternativesMouseMove(1, 5);  // a row in the default currency
    EXPECT_EQ(d.GridHint(), QString());
    // A zero amount and a text that is not a number give no hint, even in a foreign currency.
    EXPECT_EQ(AlternativeAmountHint(QStringLiteral("0.00"), QStringLiteral("USD"), QStringLiteral("BYN")), QString());
    EXPECT_EQ(AlternativeAmountHint(QStringLiteral("abc"), QStringLiteral("USD"), QStringLiteral("BYN")), QString());
}

TEST_F(AlternativeDemandsTest, ScreenshotsOfBothPages)
{
    Service->Script(U("GetAlternativeDemands"), T(Three));
    const std::unique_ptr<TFAlternativeDemands> dialog = Loaded(7);
    TFAlternativeDemands& d = *dialog;
    d.show();
    d.adjustSize();
    // The limits keep the dialog inside a 1024 by 768 screen with 48 pixels of height to spare.
    // They are checked after adjustSize, which sets the size from the layout.
    EXPECT_LE(d.width(), 1024);
    EXPECT_LE(d.height(), 720);
    for (const QSize screen : {QSize(1024, 768), QSize(1280, 1024)})
        EXPECT_FALSE(SaveScreenshotOnDesk(&d, QStringLiteral("alternative-demands-list"), screen).isEmpty());
    d.btnAboutSaleDemandClick();
    // Moves on to demand 9, so that the picture includes red values and converted amounts.
    d.btnNextClick();
    for (const QSize screen : {QSize(1024, 768), QSize(1280, 1024)})
        EXPECT_FALSE(SaveScreenshotOnDesk(&d, QStringLiteral("alternative-demands-details"), screen).isEmpty());
}

// --- the fake exchange -----------------------------------------------------------------------------

TEST(FakePurchase, AlternativesCodesAndTheDealMoveTheDemandIntoTheDeals)
{
    // The purchase works on these two stores, so the test can read from them what AddDeal removed
    // and added.
    const auto demands = std::make_shared<TFakeDemandData>();
    const auto deals = std::make_shared<TFakeDealData>();
    TFakePurchaseData purchase(demands, deals);
    TRecordedRequest r;
    r.Account = QStringLiteral("DEMO-MEMBER-SESSION");  // firm 11
    r.RequestFields = {QStringLiteral("ID_SESSION=15"), QStringLiteral("ID_DEMAND_SALE=5003")};
    const TTradeReply alternatives = purchase.AlternativeDemands(r);
    ASSERT_TRUE(alternatives.Result);
    const QList<TRecord> records = ReadRecords(alternatives.Response);
    // The chosen demand counts among the records and comes first, so three means at least two real
    // alternatives. The assertion also keeps first() from being called on an empty list.
    ASSERT_GE(records.size(), 3);
    EXPECT_EQ(records.first().Value(QStringLiteral("ID_DEMAND")), QStringLiteral("5003"));
    for (const TRecord& rec : records)
        EXPECT_EQ(rec.Value(QStringLiteral("NAME_GOOD")), records.first().Value(QStringLiteral("NAME_GOOD")));

    // Only the budget buyer is offered codes; a budget source needs one.
    r.RequestFields = {QStringLiteral("ID_SESSION=15"), QStringLiteral("ID_DEMAND=5003")};
    EXPECT_FALSE(purchase.AvailableOKRB(r).Result);
    EXPECT_EQ(purchase.BudgetBuyer(r).Response, T("IS_GOVERNMENT_BUDGET_BUYER=0~b5u@"));
    r.Account = QLatin1String(FakeBudgetBuyerSessionKey);
    EXPECT_EQ(purchase.BudgetBuyer(r).Response, T("IS_GOVERNMENT_BUDGET_BUYER=1~b5u@"));
    EXPECT_FALSE(ReadRecords(purchase.AvailableOKRB(r).Response).isEmpty());

    r.Account = QStringLiteral("DEMO-MEMBER-SESSION");
    // FINANCE=3 with an empty ID_OKRB has to be refused. The test changes fields by position
    // afterwards: 2 is ID_DEMAND_SALE and 5 is FINANCE, so the order here matters.
    r.RequestFields = T("ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND_SALE=5003#127REG_NUMBER_CLIENT=#127ID_BRANCH=#127"
                        "FINANCE=3#127ID_OKRB=#127BESTBUY=0").split(QChar(127));
    EXPECT_FALSE(purchase.AddDeal(r).Result);
    r.RequestFields[5] = QStringLiteral("FINANCE=1");
    const TTradeReply filed = purchase.AddDeal(r);
    ASSERT_TRUE(filed.Result);
    EXPECT_TRUE(filed.ErrMsg.contains(U("зарегистрирована")));
    for (const TFakeDemand& d : demands->Snapshot().Demands)
        EXPECT_NE(d.Id, 5003);
    // The new deal is expected at the front of the list. Firm 11 is the account's own firm, which
    // therefore has to be the buyer.
    const TFakeDeal deal = deals->Snapshot().Deals.first();
    EXPECT_EQ(deal.BuyerFirm, 11);
    EXPECT_EQ(deal.SellerFirm, 13);
    // Bought once only.
    EXPECT_FALSE(purchase.AddDeal(r).Result);
    // An own demand cannot be bought.
    r.RequestFields[2] = QStringLiteral("ID_DEMAND_SALE=5001");
    EXPECT_FALSE(purchase.AddDeal(r).Result);
}

} // namespace
