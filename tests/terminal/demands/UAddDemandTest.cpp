/*
 * Tests the dialog that files a buy demand, from loading the card to the answer of the filing.
 * Open scripts the GetGoodByDemand card and runs Init, Choose and Type act as the user, Save
 * presses the button and returns the boxes, and the AddLodarDemand request is then read from
 * Service. Init with true starts a counter-offer on a sale demand, with false a correction of the
 * member's own demand. A second fixture derives from the first and replaces the scripted double
 * with a fake exchange, whose lists are loaded over the globals. The globals have to be set before
 * a dialog is made.
 */
#include "clientlib/soap/SoapErrors.h"
#include "platform/Clock.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/demands/UAddDemand.h"
#include "terminal/demands/UDemandTerms.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/service/UModule.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TradeServiceDouble.h"
#include "tests/fakes/FakeDemandData.h"
#include "tests/fakes/FakeDemandDialogData.h"
#include "tests/fakes/FakeLoginService.h"
#include "tests/fakes/FakeReferenceData.h"

#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// "#127" stands for the field separator.
QString T(const char* text)
{
    return U(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

// Typing into a line edit, a key event per character (QTest's key clicks take ASCII only).
void Type(QLineEdit* edit, const QString& text)
{
    // QLineEdit inserts the text of the event whatever its key code, so Cyrillic letters arrive as
    // typed. Unlike setText, this also emits textEdited.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
    }
}

QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

void Choose(QComboBox* combo, const QString& text)
{
    // The whole text has to match. If it is missing, the ASSERT ends just this helper: the test is
    // marked as failed but runs on with the old choice.
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    // Qt emits activated only for a choice made by the user, so a change made in code has to send
    // it by hand.
    emit combo->activated(index);
}

void Choose(QComboBox* combo, const char* text)
{
    Choose(combo, U(text));
}

TUslPostCondition Condition(int naprav, int resident, const char* id, const char* name, int needPlace,
                            const char* caption, bool list)
{
    TUslPostCondition c;
    c.SetIdNaprav(quint8(naprav));
    c.SetResident(quint8(resident));
    c.SetId(U(id));
    c.SetName(U(name));
    c.SetNeedPlace(quint8(needPlace));
    c.SetCaption(U(caption));
    c.SetIsList(list);
    return c;
}

TUslPostPlaces Place(int id, const char* name, const char* conditions)
{
    TUslPostPlaces p;
    p.SetId(id);
    p.SetName(U(name));
    p.SetIdUslPostList(U(conditions));
    return p;
}

const char* const Good = "GetGoodByDemand";
const char* const Add = "AddLodarDemand";

// The card of another member's sale demand.
const char* const SaleCard =
    "ID_GOOD=4711#127ID_GROUP=2#127NAME_GOOD=Сахар белый#127CODE_TNVED=1701991000#127OKRB_CODE=10.81.12.300#127"
    "OKRB_NAME=Сахар белый свекловичный#127STANDART=ГОСТ 33222-2015#127SIZE_GOOD=мешок 50 кг#127MARKA=ТС2#127"
    "OKSMT_MADE=Беларусь#127FIRM_MADE=ОАО «Городейский сахарный комбинат», Несвижский р-н#127"
    "LOCATION=г. Минск#127LOT_VALUE=20#127LOT_ED_IZM=т#127PRICE=1890,5#127VALUTA=BYN#127"
    "ADD_INFORMATION=Отгрузка автотранспортом#127ID_USL_POST=12#127ADD_USL_POST=Орша#127IS_AGREED_BATCH=0#127"
    "DELIVERY_DAYS=20#127DELIVERY_DAY_FROM=2#127PREPAY_PERCENT=30#127PREPAY_DAYS=5#127REMAIN_DAYS=10#127"
    "CAN_BUY_GOVERNMENT_BUDGET=0~b5u@";

// The card of the member's own buy demand, in agreed batches.
const char* const OwnCard =
    "ID_GOOD=4712#127ID_GROUP=9#127NAME_GOOD=Мука пшеничная#127STANDART=ГОСТ 26574-2017#127SIZE_GOOD=мешок 25 кг#127"
    "MARKA=высший сорт#127OKSMT_MADE=Беларусь#127LOT_VALUE=15,5#127LOT_ED_IZM=т#127PRICE=1010,25#127VALUTA=BYN#127"
    "ADD_INFORMATION=Партия 1 - до 10.03.2024\r\nПартия 2 - до 20.03.2024#127ID_USL_POST=11#127"
    "ADD_USL_POST=г. Гродно, ул. Победы, 12#127IS_AGREED_BATCH=1#127DELIVERY_END_DATE=20.03.2024#127"
    "DELIVERY_DAY_FROM=4#127PREPAY_PERCENT=100#127PREPAY_DAYS=3#127REMAIN_DAYS=#127"
    "REG_NUMBER_CLIENT=690654321#127ID_BRANCH=3#127ID_FINANCE=1#127CAN_BUY_GOVERNMENT_BUDGET=1~b5u@";

class UAddDemandTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Eleven values matched to the members of FSaved by position; the three ints at the end
        // could be swapped without a compile error.
        FSaved = {LabelsTable, TermLists, ClientsTable, BranchesTable, FinanceSourcesTable, UslPostConditions,
                  UslPostPlaces, GovernmentBudgetBuyer, CurrentSectionId, CurrentSessionId, CurrentSessionType};
        SetClockSource([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        CurrentSessionType = 0;
        GovernmentBudgetBuyer = 0;
        // Labels exist for group 2 alone. SaleCard is in that group, while OwnCard is in group 9
        // and so gets empty captions.
        LabelsTable = {{U("2"), U("Наименование продукции"), U("Нормативный документ"), U("Фасовка"), U("Сорт")}};
        TermLists = {T("10#12720#12730"), T("0#12730#127100"), T("3#1275"), T("10#12715")};
        // The last field separates residents, 1, from non-residents, 0. The third client is the
        // one non-resident, and it has no row in BranchesTable.
        ClientsTable = {{U("190123456"), U("ОАО «Агрокомбинат Северный»"), U("1")},
                        {U("690654321"), U("ООО «Полесье»"), U("1")},
                        {U("600400123456"), U("ТОО «Каспий Агро»"), U("0")}};
        BranchesTable = {{U("190123456"), U("1"), U("Филиал № 1")},
                         {U("190123456"), U("2"), U("Филиал № 2")},
                         {U("690654321"), U("3"), U("Филиал г. Пинск")}};
        // The source marked 1 is the budget one. It is offered when the card says
        // CAN_BUY_GOVERNMENT_BUDGET=1, so SaleCard leads to two sources and OwnCard to three.
        FinanceSourcesTable = {{U("1"), U("Собственные средства"), U("0")},
                               {U("2"), U("Кредит банка"), U("0")},
                               {U("3"), U("Республиканский бюджет"), U("1")}};
        // ChosenConditionIndex gives a row of this table, so the order counts. Id 12 is there
        // twice, at row 2 for residents and at row 3 for non-residents, which lets a choice
        // survive a change of client. Id 11 is for residents only, and id 20 belongs to the other
        // direction and must not be offered here.
        UslPostConditions = {
            Condition(1, 1, "10", "Франко-склад продавца", 1, "Адрес склада", false),
            Condition(1, 1, "11", "Доставка на склад покупателя", 2 << 2, "Адрес доставки", false),
            Condition(1, 1, "12", "Франко-вагон станция назначения", 1 << 2, "Станция назначения", true),
            Condition(1, 0, "12", "Франко-вагон станция назначения", 1 << 2, "Станция назначения", true),
            Condition(1, 0, "13", "Самовывоз", 0, "", false),
            Condition(2, 1, "20", "Франко-вагон станция отправления", 2, "Станция отправления", true),
        };
        // Both places serve condition 12, so its list offers two, and Орша is the one SaleCard
        // names.
        UslPostPlaces = {Place(1, "Минск-Товарный", ",12,"), Place(2, "Орша", ",12,20,")};
        SetTradeIntf(Service);
    }
    void TearDown() override
    {
        SetTradeIntf(nullptr);
        SetClockSource({});
        LabelsTable = FSaved.Labels;
        TermLists = FSaved.Terms;
        ClientsTable = FSaved.Clients;
        BranchesTable = FSaved.Branches;
        FinanceSourcesTable = FSaved.Finance;
        UslPostConditions = FSaved.Conditions;
        UslPostPlaces = FSaved.Places;
        GovernmentBudgetBuyer = FSaved.Budget;
        CurrentSectionId = FSaved.Section;
        CurrentSessionId = FSaved.Session;
        CurrentSessionType = FSaved.SessionType;
    }

    // A dialog loaded from the card and shown, as the opener does it.
    std::unique_ptr<TFAddDemand> Open(const char* card, int id, bool counterOffer)
    {
        // Scripted before Init, which asks for the card at once.
        Service->Script(QString::fromLatin1(Good), T(card));
        auto form = std::make_unique<TFAddDemand>();
        EXPECT_TRUE(form->Init(id, counterOffer));
        form->show();
        return form;
    }

    // Save, and the boxes it showed.
    QStringList Save(TFAddDemand& form)
    {
        // Cleared first, so the returned texts come from this save and not from earlier steps.
        Boxes.Clear();
        form.btnSave->click();
        return Boxes.Texts();
    }

    int AddCalls() const { return int(Service->Operations().count(QString::fromLatin1(Add))); }

    std::shared_ptr<TTradeServiceDouble> Service = std::make_shared<TTradeServiceDouble>();
    TRecordingMessageBoxes Boxes;

private:
    struct {
        QVector<TGroupLabels> Labels;
        TTermLists Terms;
        QVector<TClientEntry> Clients;
        QVector<TBranchEntry> Branches;
        QVector<TFinanceSource> Finance;
        QVector<TUslPostCondition> Conditions;
        QVector<TUslPostPlaces> Places;
        quint8 Budget;
        int Section, Session, SessionType;
    } FSaved;
};

TEST_F(UAddDemandTest, InitWithoutADemandSendsNothing)
{
    TFAddDemand form;
    EXPECT_FALSE(form.Init(0, true));
    EXPECT_FALSE(form.Init(-3, false));
    // An id below 1 is refused before any request goes out.
    EXPECT_TRUE(Service->Calls.isEmpty());
}

TEST_F(UAddDemandTest, InitAsksForTheCard)
{
    {
        // The inner block destroys this dialog before the service behind it is replaced.
        TFAddDemand form;
        Service->Script(QString::fromLatin1(Good), T(SaleCard));
        EXPECT_TRUE(form.Init(5003, true));
        EXPECT_EQ(Service->LastRequest(QString::fromLatin1(Good)),
                  T("ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND=5003#127COUNTEROFFER=1#127CHECK_GOVERNMENT_BUDGET=0~b5u@"));
    }
    GovernmentBudgetBuyer = 1;
    // The old double would still answer with SaleCard; a new one makes sure that the refusal is
    // what Init meets.
    Service = std::make_shared<TTradeServiceDouble>();
    SetTradeIntf(Service);
    TTradeServiceDouble::TReply refusal;
    refusal.Result = false;
    refusal.ErrMsg = U("Заявка уже снята");
    Service->Script(QString::fromLatin1(Good), refusal);
    TFAddDemand form;
    EXPECT_FALSE(form.Init(7003, false));
    // COUNTEROFFER follows the second argument of Init, and CHECK_GOVERNMENT_BUDGET follows the
    // global GovernmentBudgetBuyer.
    EXPECT_EQ(Service->LastRequest(QString::fromLatin1(Good)),
              T("ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND=7003#127COUNTEROFFER=0#127CHECK_GOVERNMENT_BUDGET=1~b5u@"));
    ASSERT_EQ(Boxes.Texts(), QStringList{U("Заявка уже снята")});
    EXPECT_EQ(Boxes.Boxes().at(0).Kind, TMsgKind::Plain);
}

TEST_F(UAddDemandTest, ACounterOfferStartsFromTheSaleDemandsCard)
{
    auto form = Open(SaleCard, 5003, true);
    EXPECT_EQ(form->windowTitle(), U("Подача заявки на покупку"));
    // A counter-offer is a new demand, so the id 5003 it was opened with is not kept. A correction
    // keeps its id and sends it as ID_DEMAND_DEL.
    EXPECT_EQ(form->id_demand, -1);
    EXPECT_EQ(form->id_good, 4711);
    EXPECT_EQ(form->lbNameGoodText->text(), U("Наименование продукции"));
    EXPECT_EQ(form->lbStandartText->text(), U("Нормативный документ"));
    EXPECT_EQ(form->lbSizeGoodText->text(), U("Фасовка"));
    EXPECT_EQ(form->lbMarkaText->text(), U("Сорт"));
    EXPECT_EQ(form->lbNameGood->text(), U("Сахар белый"));
    EXPECT_EQ(form->lbCodeTNVED->text(), U("1701991000"));
    EXPECT_EQ(form->lbOKRB->text(), U("10.81.12.300"));
    EXPECT_EQ(form->lbOKRB->toolTip(), U("Сахар белый свекловичный"));
    EXPECT_EQ(form->lbStandart->text(), U("ГОСТ 33222-2015"));
    EXPECT_EQ(form->lbSizeGood->text(), U("мешок 50 кг"));
    EXPECT_EQ(form->lbMarka->text(), U("ТС2"));
    EXPECT_EQ(form->lbOKSMT_Made->text(), U("Беларусь"));
    EXPECT_EQ(form->lbLocation->text(), U("г. Минск"));
    // Only a text of 40 characters or more gets itself as hint.
    EXPECT_EQ(form->lbNameFirm->toolTip(), U("ОАО «Городейский сахарный комбинат», Несвижский р-н"));
    EXPECT_EQ(form->lbNameGood->toolTip(), QString());

    // The card's quantity of 20 is not taken over and the user has to enter one. The price is,
    // with its decimal comma turned into a point: 1890,5 becomes 1890.5.
    EXPECT_EQ(form->edDemandValue->text(), QString());
    EXPECT_EQ(form->lbEdIzm->text(), U("т"));
    EXPECT_EQ(form->edPriceDemand->text(), U("1890.5"));
    EXPECT_EQ(form->lbValuta->text(), U("BYN"));
    EXPECT_EQ(form->Terms->edInformation->toPlainText(), U("Отгрузка автотранспортом"));

    // Several clients: none chosen, so no branch and the non-resident conditions.
    EXPECT_EQ(Items(form->cbClient), (QStringList{U("190123456-ОАО «Агрокомбинат Северный»"), U("690654321-ООО «Полесье»"),
                                                  U("600400123456-ТОО «Каспий Агро»")}));
    EXPECT_TRUE(form->cbClient->isEnabled());
    EXPECT_EQ(form->cbClient->currentIndex(), -1);
    EXPECT_EQ(form->cbBranch->count(), 0);
    EXPECT_FALSE(form->cbBranch->isEnabled());
    EXPECT_EQ(form->BranchTag(), -1);
    EXPECT_EQ(Items(form->Terms->cbDeliveryCondition), (QStringList{U("Франко-вагон станция назначения"), U("Самовывоз")}));
    // Row 3 of UslPostConditions, id 12 for non-residents, although it is the first item of the
    // list, at index 0.
    EXPECT_EQ(form->Terms->ChosenConditionIndex(), 3);
    EXPECT_EQ(form->Add_Usl_Post(), U("Орша"));
    EXPECT_EQ(form->Terms->cbDeliveryPlace->currentText(), U("Орша"));

    EXPECT_EQ(Items(form->cbFinance), (QStringList{U("Собственные средства"), U("Кредит банка")}));
    EXPECT_EQ(form->cbFinance->currentIndex(), -1);
    // Opening a list widens it to its longest item.
    form->cbClient->showPopup();
    EXPECT_GE(form->cbClient->view()->minimumWidth(),
              form->fontMetrics().horizontalAdvance(U("600400123456-ТОО «Каспий Агро»")) + 10);
    form->cbClient->hidePopup();

    EXPECT_FALSE(form->Terms->chbIsAgreedBatch->isHidden());
    EXPECT_FALSE(form->Terms->chbIsAgreedBatch->isEnabled());
    EXPECT_EQ(form->Terms->lbDeliveryCondition->text(), U("Франко-вагон станция назначения Орша"));
    EXPECT_EQ(form->Terms->lbDeliveryPeriod->text(), U("В течение 20 календарных дней с момента поступления предоплаты"));
    // The second share is derived: 100 less the prepayment of 30 gives 70%.
    EXPECT_EQ(form->Terms->lbUslOpl->text(), U("Предоплата 30% в течение 5 банковских дней с момента регистрации "
                                               "договора на бирже и 70% в течение 10 банковских дней по факту поставки"));

    // Saving at once stops at the empty quantity.
    EXPECT_EQ(Save(*form), QStringList{U("Неверно введено количество (объем лота)!")});
    EXPECT_EQ(AddCalls(), 0);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(UAddDemandTest, SavingChecksInOrder)
{
    auto form = Open(SaleCard, 5003, true);
    TDemandTerms& terms = *form->Terms;
    Choose(form->cbClient, "190123456-ОАО «Агрокомбинат Северный»");
    // Drops Орша, which came from the card, so that a later step can meet a required place that is
    // empty.
    terms.Add_Usl_Post.clear();

    // Each step mends the previous failure and meets the next one.
    const struct {
        const char* name;
        // The changes act on the one open dialog and add up. Their order is the order in which
        // saving checks the fields, so a step cannot be moved without changing which message
        // appears.
        std::function<void()> change;
        const char* message;
    } steps[] = {
        {"quantity no number", [&] { form->edDemandValue->setText(U("abc")); },
         "Неверно введено количество (объем лота)!"},
        {"quantity negative", [&] { form->edDemandValue->setText(U("-1")); },
         "Неверно введено количество (объем лота)!"},
        {"quantity of 14 digits", [&] { form->edDemandValue->setText(U("12345678901234")); },
         "Количество (объем лота) больше допустимого!"},
        {"price no number",
         [&] {
             // A comma is accepted as the decimal sign, so the quantity is valid from here on and
             // the second point in the price is what fails.
             form->edDemandValue->setText(U("12,5"));
             form->edPriceDemand->setText(U("12.5.1"));
         },
         "Неверно введена цена!"},
        {"price of 16 digits", [&] { form->edPriceDemand->setText(U("1234567890123456")); }, "Цена больше допустимой!"},
        {"cost of 16 digits",
         [&] {
             // Each number passes its own check, but the product of 1000000000 and 1000000 is 10
             // to the power of 15, which has 16 digits. It gives the same message as a price that
             // is too large.
             form->edDemandValue->setText(U("1000000000"));
             form->edPriceDemand->setText(U("1000000"));
         },
         "Цена больше допустимой!"},
        {"no condition",
         [&] {
             // Puts both amounts back to valid values; otherwise the check of the cost would stop
             // the save before the condition is looked at.
             form->edDemandValue->setText(U("12,5"));
             form->edPriceDemand->setText(U("1890.5"));
             terms.cbDeliveryCondition->setCurrentIndex(-1);
             // Setting the index in code does not emit activated, so the handler is called
             // directly to let the terms follow the change.
             terms.cbDeliveryConditionChange();
         },
         "Не заданы условия поставки! Повторите подачу заявки!"},
        {"required place empty", [&] { Choose(terms.cbDeliveryCondition, "Доставка на склад покупателя"); },
         "Не задан(-о,-а) адрес доставки! Повторите подачу заявки!"},
        {"no period",
         [&] {
             // This condition has no list of places, so the address is typed in. That mends the
             // place, and the period is then emptied.
             Type(terms.cbDeliveryPlace->lineEdit(), U("г. Лида"));
             terms.cbDeliveryDays->setCurrentIndex(-1);
             terms.DeliveryPeriodChange();
         },
         "Не задан срок поставки! Повторите подачу заявки!"},
        {"no payment",
         [&] {
             Choose(terms.cbDeliveryDays, "30");
             terms.cbPrepayDays->setCurrentIndex(-1);
             terms.UslOplChange();
         },
         "Не заданы условия оплаты! Повторите подачу заявки!"},
        {"no finance source", [&] { Choose(terms.cbPrepayDays, "3"); },
         "Не задан источник финансирования! Повторите подачу заявки!"},
        {"agreed batch without information",
         [&] {
             Choose(form->cbFinance, "Кредит банка");
             terms.chbIsAgreedBatch->setChecked(true);
             // setChecked does not emit clicked, so the handler is called by hand here too.
             terms.chbIsAgreedBatchClick();
             // Blanks alone have to count as no information.
             terms.edInformation->setPlainText(U("  "));
         },
         "Необходимо указать сроки поставки каждой партии товара в поле «Дополнительная информация»!"},
    };
    for (const auto& step : steps) {
        step.change();
        // Exactly one box for each save: the first failed check ends the saving, and nothing is
        // sent.
        EXPECT_EQ(Save(*form), QStringList{U(step.message)}) << step.name;
        EXPECT_EQ(AddCalls(), 0) << step.name;
        EXPECT_EQ(form->result(), 0) << step.name;
    }

    terms.edInformation->setPlainText(U("еженедельно по 2 т"));
    // Scripted only now, since no earlier step may reach the service.
    Service->Script(QString::fromLatin1(Add), T("ID_DEMAND=9001~b5u@"));
    EXPECT_EQ(Save(*form), QStringList());
    EXPECT_EQ(AddCalls(), 1);
    EXPECT_EQ(form->result(), int(QDialog::Accepted));
}

TEST_F(UAddDemandTest, AmountLimits)
{
    const struct {
        // The limits apply to rounded values. 9999999999999.4 rounds to 13 digits and passes,
        // while 9999999999999.5 rounds up to 10000000000000, which has 14. The cost may have 15
        // digits: 10 times 99999999999999.4 is 999999999999994, but 100 times 10000000000000 has
        // 16. A quantity of 0 is accepted, and so are blanks around a number.
        const char* quantity;
        const char* price;
        const char* message;  // empty: filed
    } cases[] = {
        {"0", "1890.5", ""},
        {"9999999999999.4", "1", ""},
        {"9999999999999.5", "1", "Количество (объем лота) больше допустимого!"},
        {"10", "99999999999999.4", ""},
        {"100", "10000000000000", "Цена больше допустимой!"},
        {" 2,5 ", "0,5", ""},
    };
    // One script serves the four cases that are filed; the other two must stop before the call.
    Service->Script(QString::fromLatin1(Add), T("ID_DEMAND=9010~b5u@"));
    for (const auto& c : cases) {
        auto form = Open(SaleCard, 5003, true);
        // Without a finance source the valid amounts would stop at that later check. No client is
        // needed for filing.
        Choose(form->cbFinance, "Собственные средства");
        form->edDemandValue->setText(U(c.quantity));
        form->edPriceDemand->setText(U(c.price));
        const QString message = U(c.message);
        EXPECT_EQ(Save(*form), message.isEmpty() ? QStringList() : QStringList{message}) << c.quantity << " " << c.price;
    }
}

TEST_F(UAddDemandTest, TheRequestOfACounterOffer)
{
    auto form = Open(SaleCard, 5003, true);
    Choose(form->cbClient, "190123456-ОАО «Агрокомбинат Северный»");
    EXPECT_EQ(Items(form->cbBranch), (QStringList{U("Филиал № 1"), U("Филиал № 2")}));
    EXPECT_EQ(form->cbBranch->currentIndex(), 0);
    EXPECT_TRUE(form->cbBranch->isEnabled());
    // The first of several branches is chosen on its own. Its tag 0 is the row in BranchesTable.
    EXPECT_EQ(form->BranchTag(), 0);
    // The resident conditions still offer the chosen one.
    EXPECT_EQ(Items(form->Terms->cbDeliveryCondition),
              (QStringList{U("Франко-склад продавца"), U("Доставка на склад покупателя"),
                           U("Франко-вагон станция назначения")}));
    // The chosen condition moved from row 3 to row 2: the same id 12, now for a resident. The
    // place chosen with it is kept.
    EXPECT_EQ(form->Terms->ChosenConditionIndex(), 2);
    EXPECT_EQ(form->Terms->cbDeliveryPlace->currentText(), U("Орша"));
    Choose(form->cbBranch, "Филиал № 2");
    Choose(form->cbFinance, "Кредит банка");
    form->edDemandValue->setText(U("12,5"));

    Service->Script(QString::fromLatin1(Add), T("ID_DEMAND=9001~b5u@"));
    EXPECT_EQ(Save(*form), QStringList());
    // Because the period is given in days, DELIVERY_END_DATE is sent empty and not left out.
    // ID_BRANCH carries the id of the branch, 2, and not its row, which is 1. The quantity typed
    // as 12,5 goes out as 12.5.
    EXPECT_EQ(Service->LastRequest(QString::fromLatin1(Add)),
              T("ID_GOOD=4711#127ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Сахар белый#127STANDART=ГОСТ 33222-2015#127"
                "SIZE_GOOD=мешок 50 кг#127MARKA=ТС2#127OKSMT_MADE=Беларусь#127LOT_VALUE=12.5#127PRICE=1890.5#127"
                "ID_NAPRAV=1#127DELIVERY_CONDITION=Франко-вагон станция назначения Орша#127"
                "DELIVERY_PERIOD=В течение 20 календарных дней с момента поступления предоплаты#127"
                "USL_OPL=Предоплата 30% в течение 5 банковских дней с момента регистрации договора на бирже и 70% в "
                "течение 10 банковских дней по факту поставки#127IS_AGREED_BATCH=0#127PREPAY_PERCENT=30#127"
                "PREPAY_DAYS=5#127REMAIN_DAYS=10#127ID_USL_POST=12#127ADD_USL_POST=Орша#127DELIVERY_DAYS=20#127"
                "DELIVERY_END_DATE=#127DELIVERY_DAY_FROM=2#127ADD_INFORMATION=Отгрузка автотранспортом#127"
                "ID_FINANCE=2#127REG_NUMBER_CLIENT=190123456#127ID_BRANCH=2~b5u@"));
    EXPECT_EQ(form->result(), int(QDialog::Accepted));
}

TEST_F(UAddDemandTest, TheRequestOfACorrection)
{
    auto form = Open(OwnCard, 7003, false);
    EXPECT_EQ(form->id_demand, 7003);
    // An unknown group empties the four captions.
    EXPECT_EQ(form->lbNameGoodText->text(), QString());
    EXPECT_EQ(form->cbClient->currentText(), U("690654321-ООО «Полесье»"));
    EXPECT_EQ(Items(form->cbBranch), QStringList{U("Филиал г. Пинск")});
    EXPECT_FALSE(form->cbBranch->isEnabled());
    // Row 2 of BranchesTable, although the list holds this one branch alone; the request below
    // sends its id, 3.
    EXPECT_EQ(form->BranchTag(), 2);
    // The budget may be offered: the card says so.
    EXPECT_EQ(Items(form->cbFinance),
              (QStringList{U("Собственные средства"), U("Кредит банка"), U("Республиканский бюджет")}));
    EXPECT_EQ(form->cbFinance->currentText(), U("Собственные средства"));
    EXPECT_EQ(form->edDemandValue->text(), U("15.5"));
    EXPECT_EQ(form->edPriceDemand->text(), U("1010.25"));
    EXPECT_TRUE(form->Terms->chbIsAgreedBatch->isChecked());
    EXPECT_EQ(form->Terms->cbDeliveryPlace->currentText(), U("г. Гродно, ул. Победы, 12"));
    EXPECT_FALSE(SaveScreenshot(form.get(), QStringLiteral("FAddDemand_correction")).isEmpty());

    Service->Script(QString::fromLatin1(Add), T("ID_DEMAND=9002~b5u@"));
    EXPECT_EQ(Save(*form), QStringList());
    // ID_DEMAND_DEL names the demand to be replaced and is sent by a correction only. Here the end
    // date is filled and DELIVERY_DAYS is empty, the reverse of the counter-offer. The line break
    // in the additional information goes out as a single blank.
    EXPECT_EQ(Service->LastRequest(QString::fromLatin1(Add)),
              T("ID_DEMAND_DEL=7003#127ID_GOOD=4712#127ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Мука пшеничная#127"
                "STANDART=ГОСТ 26574-2017#127SIZE_GOOD=мешок 25 кг#127MARKA=высший сорт#127OKSMT_MADE=Беларусь#127"
                "LOT_VALUE=15.5#127PRICE=1010.25#127ID_NAPRAV=1#127"
                "DELIVERY_CONDITION=Доставка на склад покупателя г. Гродно, ул. Победы, 12#127"
                "DELIVERY_PERIOD=Всего объема - до 20.03.2024 с учетом графика поставки, указанного в дополнительной "
                "информации#127USL_OPL=Предоплата 100% за согласованную партию товара за 3 банковских дня до начала "
                "поставки согласно дополнительной информации#127IS_AGREED_BATCH=1#127PREPAY_PERCENT=100#127"
                "PREPAY_DAYS=3#127REMAIN_DAYS=#127ID_USL_POST=11#127ADD_USL_POST=г. Гродно, ул. Победы, 12#127"
                "DELIVERY_DAYS=#127DELIVERY_END_DATE=20.03.2024#127DELIVERY_DAY_FROM=4#127"
                "ADD_INFORMATION=Партия 1 - до 10.03.2024 Партия 2 - до 20.03.2024#127ID_FINANCE=1#127"
                "REG_NUMBER_CLIENT=690654321#127ID_BRANCH=3~b5u@"));
}

TEST_F(UAddDemandTest, ACorrectionFindsItsBranch)
{
    QString card = U(OwnCard);
    // Works on the raw text, in which "#127" is still spelled out; Open turns it into the
    // separator afterwards.
    card.replace(U("REG_NUMBER_CLIENT=690654321#127ID_BRANCH=3"), U("REG_NUMBER_CLIENT=190123456#127ID_BRANCH=2"));
    // The temporary byte array lives to the end of this statement, long enough because Open
    // converts the text before it returns.
    auto form = Open(card.toUtf8().constData(), 7003, false);
    EXPECT_EQ(form->cbBranch->currentText(), U("Филиал № 2"));
    form->FindBranch(U("3"));  // another client's branch: nothing changes
    EXPECT_EQ(form->cbBranch->currentText(), U("Филиал № 2"));
    form->FindBranch(U("1"));
    EXPECT_EQ(form->cbBranch->currentText(), U("Филиал № 1"));
}

TEST_F(UAddDemandTest, OneClientIsFixed)
{
    // Leaves ООО «Полесье» alone, a resident with one branch. TearDown brings the full table back.
    ClientsTable = {ClientsTable.at(1)};
    {
        auto form = Open(SaleCard, 5003, true);
        EXPECT_FALSE(form->cbClient->isEnabled());
        EXPECT_EQ(form->cbClient->currentIndex(), 0);
        EXPECT_EQ(Items(form->cbBranch), QStringList{U("Филиал г. Пинск")});
        EXPECT_FALSE(form->cbBranch->isEnabled());
        EXPECT_EQ(form->Terms->cbDeliveryCondition->count(), 3);  // resident
    }
    // A correction chooses only the card's client.
    QString card = U(OwnCard);
    // The card now names a client that is not in the table. The one client there must not be taken
    // in its place, so the list stays fixed with nothing chosen.
    card.replace(U("REG_NUMBER_CLIENT=690654321"), U("REG_NUMBER_CLIENT=190123456"));
    auto form = Open(card.toUtf8().constData(), 7003, false);
    EXPECT_FALSE(form->cbClient->isEnabled());
    EXPECT_EQ(form->cbClient->currentIndex(), -1);
}

TEST_F(UAddDemandTest, WithoutClientOrBranchTheyAreSentEmpty)
{
    // The empty text stands for no choice at all. The second client is chosen but has no branches,
    // so only the branch goes out empty.
    for (const char* client : {"", "600400123456-ТОО «Каспий Агро»"}) {
        auto form = Open(SaleCard, 5003, true);
        if (*client)
            Choose(form->cbClient, client);
        EXPECT_EQ(form->cbBranch->count(), 0);
        Choose(form->cbFinance, "Собственные средства");
        form->edDemandValue->setText(U("1"));
        Service->Script(QString::fromLatin1(Add), T("ID_DEMAND=9003~b5u@"));
        EXPECT_EQ(Save(*form), QStringList());
        const QString request = Service->LastRequest(QString::fromLatin1(Add));
        const QString expectedEnd = *client ? T("#127REG_NUMBER_CLIENT=600400123456#127ID_BRANCH=~b5u@")
                                            : T("#127REG_NUMBER_CLIENT=#127ID_BRANCH=~b5u@");
        // Both fields have to be present even without a value. They close the request, so
        // comparing its end is enough.
        EXPECT_TRUE(request.endsWith(expectedEnd)) << request.toStdString();
    }
}

TEST_F(UAddDemandTest, ChangingTheClientRebuildsBranchesAndConditions)
{
    auto form = Open(SaleCard, 5003, true);
    TDemandTerms& terms = *form->Terms;
    Choose(form->cbClient, "190123456-ОАО «Агрокомбинат Северный»");
    Choose(terms.cbDeliveryCondition, "Доставка на склад покупателя");
    EXPECT_EQ(form->CurrentUslPostId(), U("11"));

    // The non-resident has no such condition: none chosen, no branch.
    Choose(form->cbClient, "600400123456-ТОО «Каспий Агро»");
    EXPECT_EQ(form->cbBranch->count(), 0);
    EXPECT_EQ(Items(terms.cbDeliveryCondition), (QStringList{U("Франко-вагон станция назначения"), U("Самовывоз")}));
    // Id 11 has no row for non-residents, so nothing is chosen instead of another condition being
    // put in its place.
    EXPECT_EQ(terms.ChosenConditionIndex(), -1);

    Choose(form->cbClient, "690654321-ООО «Полесье»");
    EXPECT_EQ(Items(form->cbBranch), QStringList{U("Филиал г. Пинск")});
    EXPECT_EQ(form->BranchTag(), 2);
    // The condition returns with the next resident client, so the dialog has remembered id 11
    // while it could not offer it.
    EXPECT_EQ(terms.cbDeliveryCondition->currentText(), U("Доставка на склад покупателя"));
}

TEST_F(UAddDemandTest, TheAnswerOfTheFiling)
{
    TTradeServiceDouble::TReply refusal;
    refusal.Result = false;
    refusal.ErrMsg = U("Сессия закрыта");
    TTradeServiceDouble::TReply fault;
    // An exception thrown by the call, in contrast to the refusal above, which is a normal answer.
    // The box shows its text with a full stop added.
    fault.Error = std::make_exception_ptr(ERemotableException(U("Сервер перегружен")));
    // Filing counts as done when the answer holds a demand number of 0 or more. A missing number
    // and -1 both lead to the same request to file again, and the dialog stays open.
    const struct {
        const char* name;
        TTradeServiceDouble::TReply reply;
        QStringList boxes;
        bool accepted;
    } cases[] = {
        {"number 0", [] { TTradeServiceDouble::TReply r; r.Response = T("ID_DEMAND=0~b5u@"); return r; }(), {}, true},
        {"no number", [] { TTradeServiceDouble::TReply r; r.Response = T("ID=5~b5u@"); return r; }(),
         {U("Заявка не принята! Повторите подачу заявки!")}, false},
        {"negative number", [] { TTradeServiceDouble::TReply r; r.Response = T("ID_DEMAND=-1~b5u@"); return r; }(),
         {U("Заявка не принята! Повторите подачу заявки!")}, false},
        {"refusal", refusal, {U("Сессия закрыта")}, false},
        {"fault", fault, {U("Сервер перегружен.")}, false},
    };
    for (const auto& c : cases) {
        auto form = Open(SaleCard, 5003, true);
        Choose(form->cbFinance, "Собственные средства");
        form->edDemandValue->setText(U("5"));
        Service->Script(QString::fromLatin1(Add), c.reply);
        EXPECT_EQ(Save(*form), c.boxes) << c.name;
        EXPECT_EQ(form->result() == QDialog::Accepted, c.accepted) << c.name;
        EXPECT_EQ(form->isVisible(), !c.accepted) << c.name;
        // A new double, so that the next case does not meet the reply scripted for this one.
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
    }
}

TEST_F(UAddDemandTest, TheEntryPointFreesTheDialogEveryWay)
{
    // Init refused: not shown.
    TTradeServiceDouble::TReply refusal;
    refusal.Result = false;
    refusal.ErrMsg = U("Заявка не найдена");
    Service->Script(QString::fromLatin1(Good), refusal);
    EXPECT_FALSE(AddBuyDemandOnSaleDemand(5003));
    // The global pointer has to be null after every way out, or later code would find a dialog
    // that has already been destroyed.
    EXPECT_EQ(FAddDemand, nullptr);

    // A failure of the call reaches the opener.
    Service = std::make_shared<TTradeServiceDouble>();
    SetTradeIntf(Service);
    Service->Fail(QString::fromLatin1(Good),
                  std::make_exception_ptr(ESOAPHTTPException(U("The connection with the server was reset"), 12031)));
    // An exception while the card is loaded is passed on to the caller, unlike one during the
    // filing, which the dialog shows itself. The dialog must be destroyed on this path as well.
    EXPECT_THROW(CorrectBuyDemand(7003), ESOAPHTTPException);
    EXPECT_EQ(FAddDemand, nullptr);

    // Closed by the user.
    Service = std::make_shared<TTradeServiceDouble>();
    SetTradeIntf(Service);
    Service->Script(QString::fromLatin1(Good), T(SaleCard));
    // Queued before the call, because the entry point returns only when the dialog is closed. The
    // timer fires inside the event loop of the dialog, when FAddDemand is already set.
    QTimer::singleShot(0, [] {
        ASSERT_NE(FAddDemand, nullptr);
        FAddDemand->btnClose->click();
    });
    EXPECT_FALSE(AddBuyDemandOnSaleDemand(5003));
    EXPECT_EQ(FAddDemand, nullptr);

    // Filed.
    Service->Script(QString::fromLatin1(Add), T("ID_DEMAND=9004~b5u@"));
    // The card scripted for the previous dialog still answers, so just the filing needed a new
    // script.
    QTimer::singleShot(0, [] {
        ASSERT_NE(FAddDemand, nullptr);
        EXPECT_TRUE(FAddDemand->isModal());
        Choose(FAddDemand->cbFinance, "Собственные средства");
        FAddDemand->edDemandValue->setText(U("3"));
        FAddDemand->btnSave->click();
    });
    EXPECT_TRUE(AddBuyDemandOnSaleDemand(5003));
    EXPECT_EQ(FAddDemand, nullptr);
}

// --- Against the fake exchange ----------------------------------------------------------------------

class UAddDemandFakeTest : public UAddDemandTest {
protected:
    void SetUp() override
    {
        // Runs first, so that the original globals are saved before the lists loaded below
        // overwrite them.
        UAddDemandTest::SetUp();
        // The base fixture does not save the session key, so it is kept here and put back in
        // TearDown.
        FSessionKey = SessionKey;
        SessionKey = FakeDemoLoginUsers().at(0).SessionKey;  // the demo member
        MountFakeReferenceLists(Fake);
        MountFakeDemandDialogs(Fake, Data);
        // Takes out the scripted double installed by the base, so that calls go to the address set
        // on the next line.
        SetTradeIntf(nullptr);
        SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(Fake.BaseUrl()));
        const TStatusSink ignore = [](const QString&) {};
        for (auto load : {GetLabels, GetConditionValues, GetDomainUslPost, GetDomainUslPostPlaces, GetClientsList,
                          GetBranchesList, GetFinanceSources})
            ASSERT_TRUE(load(ignore));
    }
    void TearDown() override
    {
        // Fake is a member and is destroyed after TearDown, so the address that points to it is
        // given up first.
        SetTradeServiceLocation(nullptr);
        SessionKey = FSessionKey;
        UAddDemandTest::TearDown();
    }

    TFakeExchange Fake;
    std::shared_ptr<TFakeDemandDialogData> Data = std::make_shared<TFakeDemandDialogData>();
    QString FSessionKey;
};

TEST_F(UAddDemandFakeTest, ACounterOfferOnADemoSaleDemand)
{
    SetClockSource({});
    TFAddDemand form;
    // 5002 is a sale demand of another firm; the member's own buy demands are not for counter-offers.
    ASSERT_TRUE(form.Init(5002, true));
    form.show();
    EXPECT_EQ(form.lbNameGood->text(), U("Масло подсолнечное"));
    Choose(form.cbClient, "190123456-ОАО «Агрокомбинат Северный»");
    Choose(form.cbFinance, "Собственные средства");
    form.edDemandValue->setText(U("7,5"));
    form.Terms->edInformation->setPlainText(U("Отгрузка партиями, по согласованию сторон"));
    const QString shot = SaveScreenshot(&form, QStringLiteral("FAddDemand"));
    EXPECT_FALSE(shot.isEmpty());

    EXPECT_EQ(Save(form), QStringList());
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    const QList<TFakeFiledDemand> filed = Data->Filed();
    ASSERT_EQ(filed.size(), 1);
    // The fake numbers filed demands itself, and the first one gets 9001.
    EXPECT_EQ(filed[0].Id, 9001);
    EXPECT_EQ(filed[0].Account, SessionKey);
    EXPECT_TRUE(filed[0].Fields.contains(U("LOT_VALUE=7.5")));
    EXPECT_TRUE(filed[0].Fields.contains(U("REG_NUMBER_CLIENT=190123456")));

    TFAddDemand own;
    Boxes.Clear();
    // The member's own buy demand: the fake answers a counter-offer on it as if it were not found.
    EXPECT_FALSE(own.Init(7001, true));
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Заявка не найдена")});
}

TEST_F(UAddDemandFakeTest, AFiledBuyDemandJoinsTheBuyListAndItsCorrectionReplacesIt)
{
    SetClockSource({});
    // The demo's buy side files into the book its lists serve.
    TFakeExchange fake;
    const auto lists = std::make_shared<TFakeDemandData>();
    const auto data = std::make_shared<TFakeDemandDialogData>(lists);
    MountFakeReferenceLists(fake);
    MountFakeDemands(fake, lists);
    MountFakeDemandDialogs(fake, data);
    SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(fake.BaseUrl()));
    const qsizetype before = lists->Snapshot().Demands.size();
    // Takes a new snapshot at each call and returns a copy, so a result shows the book as it was
    // then and does not change later.
    const auto find = [&](qint32 id) -> std::optional<TFakeDemand> {
        for (const TFakeDemand& d : lists->Snapshot().Demands)
            if (d.Id == id)
                return d;
        return std::nullopt;
    };

    TFAddDemand form;
    ASSERT_TRUE(form.Init(5002, true));
    form.show();
    Choose(form.cbClient, "190123456-ОАО «Агрокомбинат Северный»");
    Choose(form.cbFinance, "Собственные средства");
    form.edDemandValue->setText(U("7.5"));
    EXPECT_EQ(Save(form), QStringList());
    const std::optional<TFakeDemand> filed = find(9001);
    ASSERT_TRUE(filed);
    EXPECT_FALSE(filed->Sale);
    EXPECT_EQ(filed->FirmID, 11);
    EXPECT_EQ(filed->NameGood, U("Масло подсолнечное"));
    // The book holds the quantity with a comma, whichever sign was typed or sent.
    EXPECT_EQ(filed->LotValue, U("7,5"));
    EXPECT_EQ(lists->Snapshot().Demands.size(), before + 1);

    // The member's own new demand opens for a correction; the corrected one takes its place.
    TFAddDemand correction;
    ASSERT_TRUE(correction.Init(9001, false)) << Boxes.Texts().join(U(" | ")).toStdString();
    correction.show();
    correction.edDemandValue->setText(U("9"));
    EXPECT_EQ(Save(correction), QStringList());
    EXPECT_FALSE(find(9001));
    ASSERT_TRUE(find(9002));
    EXPECT_EQ(find(9002)->LotValue, U("9"));
    // The correction removed 9001 and added 9002, so the book is still one demand larger than at
    // the start.
    EXPECT_EQ(lists->Snapshot().Demands.size(), before + 1);
    // The local exchange ends with this test, so the address goes back to the fixture's own before
    // that.
    SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(Fake.BaseUrl()));
}

} // namespace
