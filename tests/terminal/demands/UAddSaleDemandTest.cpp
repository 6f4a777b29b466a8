/*
 * Drives the sale demand dialog through its own widgets against a scripted double of the trade
 * service, and checks the request texts, the message boxes and what the form then shows. Answers
 * are scripted by operation name before the click or row change that uses them. The path under
 * test runs from a page of goods, through the card of the selected good, to the filing, which asks
 * for a counter demand before it adds the demand. The page's filter and start number live in
 * globals that the dialog writes, so the tests read them directly.
 */
#include "terminal/demands/UAddSaleDemand.h"

#include "terminal/demands/UDemandActions.h"
#include "terminal/demands/UDemandTerms.h"
#include "tests/terminal/demands/SaleDialogsFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// The card of an inactive good: 12,5 t at most, its terms complete.
const char* const Card =
    "ID_GOOD=300001#127ID_GROUP=2#127NAME_GOOD=Сахар белый#127CODE_TNVED=1701991000#127OKRB_CODE=10.81.12.300#127"
    "OKRB_NAME=Сахар белый свекловичный#127STANDART=ГОСТ 33222-2015 #127SIZE_GOOD=мешок 50 кг#127MARKA=ТС2#127"
    "OKSMT_MADE=Беларусь#127FIRM_MADE=ОАО «Городейский сахарный комбинат»#127LOCATION=г. Минск#127"
    "LOT_VALUE=12,5#127LOT_ED_IZM=т#127CUR_PRICE=1890,5#127PRICE=1700#127VALUTA=BYN#127"
    "CUR_ADD_INFORMATION=Отгрузка автотранспортом#127ID_USL_POST=20#127ADD_USL_POST=Орша#127IS_AGREED_BATCH=0#127"
    "DELIVERY_DAYS=20#127DELIVERY_DAY_FROM=2#127PREPAY_PERCENT=30#127PREPAY_DAYS=5#127REMAIN_DAYS=10#127"
    "REG_NUMBER_CLIENT=190123456#127CLIENT=ОАО «Агрокомбинат Северный»#127BRANCH=Филиал № 1~b5u@";

// count records of inactive goods numbered from first.
QString Page(int first, int count)
{
    // Both %1 marks in a record take the same number, since arg replaces all occurrences of the
    // lowest mark. Page(300001, 3) gives goods 300001 to 300003, and each record closes with its
    // own ~b5u@.
    QString text;
    for (int i = 0; i < count; ++i)
        text += T("ID_GOOD=%1#127NAME_GOOD=Товар %1#127SIZE_GOOD=навал#127MARKA=М#127FIRM_MADE=Завод#127"
                  "LOT_VALUE=10#127ED_IZM=т~b5u@")
                    .arg(first + i);
    return text;
}

// total is set apart from count because the service reports the size of the whole result:
// PageReply(300101, 20, 120) is a last page of 20 goods out of 120.
TTradeServiceDouble::TReply PageReply(int first, int count, int total)
{
    TTradeServiceDouble::TReply r;
    r.Response = Page(first, count);
    r.TotalCount = total;
    return r;
}

// Adds to the shared fixture an opened form and short ways to save and to read a cell. Open leaves
// a fresh double and no recorded boxes, so what a test counts afterwards comes from its own steps.
class AddSaleDemandTest : public SaleDialogsTest {
protected:
    // A dialog on a page of goods whose first good's card has loaded, shown as the opener does.
    std::unique_ptr<TFAddSaleDemand> Open(int rows = 3, int total = 3)
    {
        // Both answers must be in place before LoadInactiveGoods, because loading a page also
        // requests the card of its first good.
        Service->Script(U("GetInactiveDemands"), PageReply(300001, rows, total));
        Service->Script(U("GetGoodInfo"), T(Card));
        auto form = std::make_unique<TFAddSaleDemand>();
        // EXPECT and not ASSERT, since a fatal assertion needs a function returning void. The
        // arguments are the first start number and five empty filter fields, that is, no filter.
        EXPECT_TRUE(form->LoadInactiveGoods(1, QStringList(5)));
        form->show();
        // Later answers are scripted afresh (the double keeps its last answer for every call).
        Service = std::make_shared<TTradeServiceDouble>();
        // The form already exists here, so this works because it uses the interface set at the
        // time of a call. Without this line the new scripts would never be reached.
        SetTradeIntf(Service);
        Boxes.Clear();
        return form;
    }

    // Clicks the real button and returns the messages of this click alone. An empty list means
    // nothing was shown, not that a demand was filed. The recorded service calls are kept, so
    // counts of AddLodarDemand add up over several saves.
    QStringList Save(TFAddSaleDemand& form)
    {
        Boxes.Clear();
        form.btnSave->click();
        return Boxes.Texts();
    }

    // A cell that was never given an item reads as empty text, so a missing item and a blank one
    // look the same to the tests.
    static QString CellText(const TFAddSaleDemand& form, int row, int column)
    {
        const QTableWidgetItem* item = form.sgSaleGoods->item(row, column);
        return item ? item->text() : QString();
    }
};

TEST_F(AddSaleDemandTest, CreationSetsHeadersClientFilterAndAnEmptyFilter)
{
    // A stale value is planted first, so that the five empty fields found below can only come from
    // creating the dialog.
    InactiveGoodsFilter = QStringList{U("старый")};
    TFAddSaleDemand form;
    QStringList headers;
    for (int c = 0; c < 6; ++c)
        headers << form.sgSaleGoods->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{U("№"), U("Наименование продукции"), U("Фасовка"), U("Сорт"), U("Производитель"),
                                    U("Кол-во")}));
    EXPECT_EQ(InactiveGoodsFilter, QStringList(5));
    // The fixture's two clients follow the item for all of them, so item n stands for client n -
    // 1.
    EXPECT_EQ(form.cbClientFilter->count(), 3);
    EXPECT_EQ(form.cbClientFilter->itemText(0), U("Все"));
    EXPECT_EQ(form.cbClientFilter->itemText(1), U("190123456-ОАО «Агрокомбинат Северный»"));
    EXPECT_TRUE(form.cbClientFilter->isEnabled());
    // isHidden reads the widget's own flag and so works on a form that was never shown, where
    // isVisible would be false for its children.
    EXPECT_FALSE(form.pnlClientFilter->isHidden());
    EXPECT_FALSE(form.Terms->chbIsAgreedBatch->isHidden());
    // Before a page is loaded, row 0 has to answer with id 0, the value that stands for no good.
    EXPECT_EQ(form.RowGoodId(0), 0);

    // A member whose only client is itself has nothing to choose; no client at all likewise, and
    // no labels table leaves the form's captions.
    struct TCase {
        QVector<TClientEntry> clients;
        bool panel;
    } cases[] = {{{{U("11"), U("ООО «Сам себе клиент»"), U("1")}}, false},
                 {{{U("190123456"), U("ОАО «Агрокомбинат Северный»"), U("1")}}, true},
                 {{}, false}};
    // These globals must be set before the dialog is created, since the captions, the client panel
    // and the batch check box are settled by then.
    LabelsTable.clear();
    CurrentSessionType = 1;
    for (const TCase& c : cases) {
        ClientsTable = c.clients;
        TFAddSaleDemand one;
        EXPECT_EQ(!one.pnlClientFilter->isHidden(), c.panel) << c.clients.size();
        // Disabled in the second case too: a single client is displayed, but there is nothing to
        // choose from.
        EXPECT_FALSE(one.cbClientFilter->isEnabled());
        EXPECT_EQ(one.sgSaleGoods->horizontalHeaderItem(1)->text(), U("Наименование"));
        EXPECT_TRUE(one.Terms->chbIsAgreedBatch->isHidden());
    }
}

TEST_F(AddSaleDemandTest, PagesOf50MoveOnlyAfterTheyCame)
{
    // 120 goods make pages of 50, 50 and 20 that start at 1, 51 and 101.
    auto form = Open(50, 120);
    EXPECT_EQ(form->lbInactiveCnt->text(), U("120"));
    form->btnPrev->click();  // on the first page: nothing
    EXPECT_TRUE(Service->Calls.isEmpty());

    // Answers are used in the order scripted: the two forward steps take the pages and the later
    // step back takes the refusal. The clicks that should do nothing must send no request, or they
    // would use up an answer and shift the rest.
    Service->Script(U("GetInactiveDemands"), PageReply(300051, 50, 120));
    Service->Script(U("GetInactiveDemands"), PageReply(300101, 20, 120));
    Service->Script(U("GetInactiveDemands"), Reply(false, 3, "Сервис занят", "", 0));
    form->btnNext->click();
    EXPECT_EQ(Service->LastRequest(U("GetInactiveDemands")), T("ID_SESSION=15#127ID_NAPRAV=2#127STARTNUM=51~b5u@"));
    // The number column counts through the whole result, not the page: row 0 shows the start, 51,
    // and row 49 shows 51 + 49 = 100.
    EXPECT_EQ(CellText(*form, 0, 0), U("51"));
    EXPECT_EQ(CellText(*form, 49, 0), U("100"));
    EXPECT_EQ(InactiveGoodsStartNum, 51);
    // The page's first good is loaded.
    EXPECT_EQ(Service->LastRequest(U("GetGoodInfo")), T("ID_SECTION=1#127ID_SESSION=15#127ID_GOOD=300051~b5u@"));

    form->btnNext->click();
    EXPECT_EQ(Service->LastRequest(U("GetInactiveDemands")), T("ID_SESSION=15#127ID_NAPRAV=2#127STARTNUM=101~b5u@"));
    EXPECT_EQ(form->DataRowCount(), 20);
    EXPECT_EQ(CellText(*form, 19, 0), U("120"));
    EXPECT_EQ(CellText(*form, 19, 5), U("10 т"));
    // Drops the record of calls but not the remaining script, so the refusal is still waiting. The
    // next start would be 101 + 50 = 151, past 120, and no request may be sent.
    Service->Calls.clear();
    form->btnNext->click();  // past the last page: nothing
    EXPECT_TRUE(Service->Calls.isEmpty());

    // A refused page leaves the grid, the counter and the start as they were.
    form->btnPrev->click();
    EXPECT_EQ(Service->LastRequest(U("GetInactiveDemands")), T("ID_SESSION=15#127ID_NAPRAV=2#127STARTNUM=51~b5u@"));
    // The list covers everything since Open, so it also shows that the successful page turns
    // raised no message.
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Сервис занят")});
    // The request asked for 51 while the global still says 101: the start moves after a good
    // answer, not when the request is sent. Otherwise the next step would count from a page that
    // was never displayed.
    EXPECT_EQ(InactiveGoodsStartNum, 101);
    EXPECT_EQ(CellText(*form, 0, 0), U("101"));
    EXPECT_EQ(form->lbInactiveCnt->text(), U("120"));
    EXPECT_TRUE(form->btnPrev->isEnabled());
}

TEST_F(AddSaleDemandTest, FilterRowAndClientFilterGoIntoTheRequest)
{
    auto form = Open(3, 3);
    // The filter row has no cell for the number column, so its column c belongs to column c + 1 of
    // the goods grid. Column 2 here is the one sent as MARKA.
    form->sgSaleFilterAdd->setItem(0, 2, new QTableWidgetItem(U("ТС2")));
    // One page for each of the four accepted requests below: the button, Enter, the client choice
    // and the clearing. The refusal is meant for the fifth, so a request added between them needs
    // its own answer here.
    for (int i = 0; i < 4; ++i)
        Service->Script(U("GetInactiveDemands"), PageReply(300001, 1, 1));
    Service->Script(U("GetInactiveDemands"), Reply(false, 3, "Сервис занят"));
    // Pretends that a later page is open, to show that applying a filter starts again from 1.
    InactiveGoodsStartNum = 51;
    form->btnSaleFilter->click();
    EXPECT_EQ(Service->LastRequest(U("GetInactiveDemands")),
              T("ID_SESSION=15#127ID_NAPRAV=2#127MARKA=ТС2#127STARTNUM=1~b5u@"));
    EXPECT_EQ(InactiveGoodsFilter, (QStringList{QString(), QString(), U("ТС2"), QString(), QString()}));
    EXPECT_EQ(InactiveGoodsStartNum, 1);

    // Every cell in its order; Enter in the filter row applies it.
    const char* const cells[] = {"Сахар", "мешок", "ТС2", "Городея", "12.5"};
    for (int c = 0; c < 5; ++c)
        form->sgSaleFilterAdd->setItem(0, c, new QTableWidgetItem(U(cells[c])));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent handles the event before it returns and does not take ownership, so an event on
    // the stack is fine here; postEvent would need one on the heap.
    QApplication::sendEvent(form->sgSaleFilterAdd, &enter);
    EXPECT_EQ(Service->LastRequest(U("GetInactiveDemands")),
              T("ID_SESSION=15#127ID_NAPRAV=2#127NAME_GOOD=Сахар#127SIZE_GOOD=мешок#127MARKA=ТС2#127"
                "FIRM_MADE=Городея#127LOT_VALUE=12.5#127STARTNUM=1~b5u@"));

    // The second item of the client filter is the first client; "Все" sends none.
    form->cbClientFilter->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // test emits it itself.
    emit form->cbClientFilter->activated(1);
    EXPECT_EQ(Service->LastRequest(U("GetInactiveDemands")),
              T("ID_SESSION=15#127ID_NAPRAV=2#127NAME_GOOD=Сахар#127SIZE_GOOD=мешок#127MARKA=ТС2#127"
                "FIRM_MADE=Городея#127LOT_VALUE=12.5#127CODE_CLIENT=190123456#127STARTNUM=1~b5u@"));
    // Set back without a signal, so no request goes out here. The clearing that follows then finds
    // the item for all clients and sends no CODE_CLIENT.
    form->cbClientFilter->setCurrentIndex(0);
    form->btnSaleFilterClear->click();
    EXPECT_EQ(Service->LastRequest(U("GetInactiveDemands")), T("ID_SESSION=15#127ID_NAPRAV=2#127STARTNUM=1~b5u@"));
    // The item is read without a null check, so clearing must blank the cells' texts and leave the
    // items in place.
    EXPECT_EQ(form->sgSaleFilterAdd->item(0, 0)->text(), QString());
    EXPECT_EQ(InactiveGoodsFilter, QStringList(5));

    // A refused filter keeps the one applied before.
    form->sgSaleFilterAdd->setItem(0, 0, new QTableWidgetItem(U("Мука")));
    form->btnSaleFilter->click();
    // The typed text stays out of the global because the request was refused. Paging reads on with
    // the filter that matches the goods on display.
    EXPECT_EQ(InactiveGoodsFilter, QStringList(5));
}

TEST_F(AddSaleDemandTest, NothingFoundIsAnEmptyPageThatCannotBeSaved)
{
    auto form = Open(3, 3);
    // Code 6 is a refusal by its flag but means an empty result, so it replaces the page without a
    // message, unlike code 3 in the paging test.
    Service->Script(U("GetInactiveDemands"), Reply(false, 6, "Ничего не найдено", "", 0));
    form->btnSaleFilter->click();
    EXPECT_TRUE(Boxes.Texts().isEmpty());
    // The empty grid still has one blank row, so a row count of 1 does not prove that there is a
    // good. RowGoodId returning 0 does tell, and saving has to stop on it.
    EXPECT_EQ(form->DataRowCount(), 1);
    EXPECT_EQ(form->RowGoodId(0), 0);
    EXPECT_EQ(CellText(*form, 0, 1), QString());
    EXPECT_EQ(form->lbInactiveCnt->text(), U("0"));
    EXPECT_EQ(Count("GetGoodInfo"), 0);
    EXPECT_EQ(Save(*form), QStringList{U("Не выбрана заявка на продажу")});
    EXPECT_EQ(Count("AddLodarDemand"), 0);
}

TEST_F(AddSaleDemandTest, TheCardFillsTheRightHalf)
{
    auto form = Open();
    EXPECT_EQ(form->id_good, 300001);
    EXPECT_EQ(form->Card.lbNameGoodText->text(), U("Наименование продукции"));
    EXPECT_EQ(form->Card.lbNameGood->text(), U("Сахар белый"));
    EXPECT_EQ(form->Card.lbOKRB->toolTip(), U("Сахар белый свекловичный"));
    EXPECT_EQ(form->Card.lbNameFirm->text(), U("ОАО «Городейский сахарный комбинат»"));
    EXPECT_EQ(form->edDemandValue->text(), U("12.5"));
    // The limit is held in whole thousandths, 12,5 x 1000 = 12500, so a typed quantity can be
    // compared without floating point error.
    EXPECT_EQ(form->MaxLotThousandths(), 12500);
    EXPECT_EQ(form->edPriceDemand->text(), U("1890.5"));  // CUR_PRICE, not PRICE
    EXPECT_EQ(form->lbEdIzm->text(), U("т"));
    EXPECT_EQ(form->lbValuta->text(), U("BYN"));
    EXPECT_EQ(form->Terms->edInformation->toPlainText(), U("Отгрузка автотранспортом"));
    // The card carries the code 20 and not this text, so the condition has to be found by its
    // code.
    EXPECT_EQ(form->Terms->cbDeliveryCondition->currentText(), U("Франко-вагон станция отправления"));
    EXPECT_EQ(form->Terms->cbDeliveryPlace->currentText(), U("Орша"));
    EXPECT_FALSE(form->pnlClientInfo->isHidden());
    EXPECT_EQ(form->lbSalerClient->text(), U("ОАО «Агрокомбинат Северный»"));
    // A text over 34 characters gets its hint.
    EXPECT_EQ(form->Card.lbOKSMT_Made->toolTip(), QString());
    EXPECT_EQ(form->Card.lbNameFirm->toolTip(), QString());

    // A card without client and branch hides the party; hints follow every card.
    Service->Script(U("GetGoodInfo"),
                    T("ID_GOOD=300002#127ID_GROUP=7#127NAME_GOOD=Пиломатериалы хвойные обрезные, сосна, 2 сорт, "
                      "ГОСТ 8486-86#127LOT_VALUE=40#127CUR_PRICE=412.8~b5u@"));
    // Changing the current row is enough to request the card of that row's good, here the second
    // one, 300002.
    form->sgSaleGoods->setCurrentCell(1, 1);
    EXPECT_EQ(Service->LastRequest(U("GetGoodInfo")), T("ID_SECTION=1#127ID_SESSION=15#127ID_GOOD=300002~b5u@"));
    EXPECT_EQ(form->id_good, 300002);
    EXPECT_TRUE(form->pnlClientInfo->isHidden());
    EXPECT_EQ(form->Card.lbNameGood->toolTip(), form->Card.lbNameGood->text());
    // A group without captions shows the form's.
    EXPECT_EQ(form->Card.lbNameGoodText->text(), U("Наименование"));
}

TEST_F(AddSaleDemandTest, ARefusedCardKeepsThePreviousGoodAndItsRow)
{
    auto form = Open();
    Service->Script(U("GetGoodInfo"), Reply(false, 1, "Товар заблокирован"));
    form->sgSaleGoods->setCurrentCell(2, 1);
    // The double would repeat the refusal for another card request, so a single message also shows
    // that moving the selection back to row 0 does not load a card again.
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Товар заблокирован")});
    EXPECT_EQ(form->sgSaleGoods->currentRow(), 0);
    EXPECT_EQ(form->id_good, 300001);
    EXPECT_EQ(form->Card.lbNameGood->text(), U("Сахар белый"));

    // What is filed is the previous good with its own card.
    Service->Script(U("GetLodarCrossDemand"), Reply(false, 0, ""));
    Service->Script(U("AddLodarDemand"), T("ID_DEMAND=9501~b5u@"));
    EXPECT_EQ(Save(*form), QStringList());
    // The grid had already moved to row 2 when the refusal came. If the row, the id and the card
    // did not go back together, the demand could mix two goods.
    EXPECT_TRUE(Service->LastRequest(U("AddLodarDemand")).startsWith(T("ID_GOOD=300001#127")));
    EXPECT_TRUE(Service->LastRequest(U("AddLodarDemand")).contains(T("#127NAME_GOOD=Сахар белый#127")));
}

TEST_F(AddSaleDemandTest, SavingChecksInOrder)
{
    auto form = Open();
    // Rows for the amount checks, with the quantity tested before the price. The limit is 12500
    // thousandths: 12,5004 comes to 12500 and passes, 12.501 comes to 12501 and does not. A price
    // of 10^14 has 15 digits, but times 12.5 it gives 1.25 x 10^15, which has 16. Zero is accepted
    // as a quantity; a negative one is not.
    struct TCase {
        const char* quantity;
        const char* price;
        const char* message;  // empty: filed
    } cases[] = {
        {"-1", "1890.5", "Неверно введено количество (объем лота)!"},
        {"много", "1890.5", "Неверно введено количество (объем лота)!"},
        {"12.5", "1890.5", ""},
        {"12,5004", "1890.5", ""},  // the same thousandths
        {"12.501", "1890.5", "Количество (объем лота) больше допустимого!"},
        {"12.5", "-3", "Неверно введена цена!"},
        {"12.5", "дорого", "Неверно введена цена!"},
        {"12.5", "1000000000000000", "Цена больше допустимой!"},
        {"12.5", "100000000000000", "Цена больше допустимой!"},  // price x quantity over 15 digits
        {"0", "1890.5", ""},
    };
    // One answer for each operation serves the whole table, because the last one scripted is
    // repeated.
    Service->Script(U("GetLodarCrossDemand"), Reply(false, 0, ""));
    Service->Script(U("AddLodarDemand"), T("ID_DEMAND=9501~b5u@"));
    for (const TCase& c : cases) {
        // The same form is saved again and again, so Accepted left by an earlier row would hide a
        // later row that failed to close the dialog.
        form->setResult(0);
        form->edDemandValue->setText(U(c.quantity));
        form->edPriceDemand->setText(U(c.price));
        const QStringList shown = Save(*form);
        if (*c.message) {
            EXPECT_EQ(shown, QStringList{U(c.message)}) << c.quantity << " " << c.price;
        } else {
            EXPECT_EQ(shown, QStringList()) << c.quantity << " " << c.price;
            EXPECT_EQ(form->result(), int(QDialog::Accepted)) << c.quantity;
        }
    }
    // Three rows expect no message: 12.5, 12,5004 and 0. The seven refused ones must not have
    // reached the service.
    EXPECT_EQ(Count("AddLodarDemand"), 3);

    // The terms checks come after the amounts: no condition chosen.
    form->edDemandValue->setText(U("10"));
    form->edPriceDemand->setText(U("1800"));
    form->Terms->cbDeliveryCondition->setCurrentIndex(-1);
    // Called directly so that the terms take in the cleared choice whether or not the index change
    // alone reaches the handler.
    form->Terms->cbDeliveryConditionChange();
    const QStringList shown = Save(*form);
    // Fatal on purpose: at(0) below must not be reached with an empty list.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0), form->Terms->TermsError());
    EXPECT_EQ(Count("AddLodarDemand"), 3);
}

TEST_F(AddSaleDemandTest, TheFilingAndItsAnswers)
{
    auto form = Open();
    form->edDemandValue->setText(U("10"));
    // Typed with a comma and expected in the request as 1800.25.
    form->edPriceDemand->setText(U("1800,25"));
    Service->Script(U("GetLodarCrossDemand"), Reply(true, 0, "", "ID_DEMAND=7003~b5u@"));
    Service->Script(U("AddLodarDemand"), T("ID_DEMAND=9501~b5u@"));
    // A counter demand is reported and the demand is still filed.
    EXPECT_EQ(Save(*form), QStringList{U("Есть встречная заявка!")});
    EXPECT_EQ(form->result(), int(QDialog::Accepted));
    // Quantity and price are the typed ones, 10 and 1800.25, not the card's. The space after the
    // card's STANDART value is trimmed. The three text terms are built from the numbers sent
    // further on: a prepayment of 30 leaves 100 - 30 = 70 percent for the second payment.
    const QString expected =
        T("ID_GOOD=300001#127ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Сахар белый#127STANDART=ГОСТ 33222-2015#127"
          "SIZE_GOOD=мешок 50 кг#127MARKA=ТС2#127OKSMT_MADE=Беларусь#127LOT_VALUE=10#127PRICE=1800.25#127ID_NAPRAV=2#127"
          "DELIVERY_CONDITION=Франко-вагон станция отправления Орша#127"
          "DELIVERY_PERIOD=В течение 20 календарных дней с момента поступления предоплаты#127"
          "USL_OPL=Предоплата 30% в течение 5 банковских дней с момента регистрации договора на бирже и 70% в течение "
          "10 банковских дней по факту поставки#127"
          "ID_USL_POST=20#127ADD_USL_POST=Орша#127IS_AGREED_BATCH=0#127DELIVERY_DAYS=20#127DELIVERY_END_DATE=#127"
          "DELIVERY_DAY_FROM=2#127PREPAY_PERCENT=30#127PREPAY_DAYS=5#127REMAIN_DAYS=10#127"
          "ADD_INFORMATION=Отгрузка автотранспортом~b5u@");
    EXPECT_EQ(Service->Operations(), (QStringList{U("GetLodarCrossDemand"), U("AddLodarDemand")}));
    // The look-up for a counter demand and the filing carry the same text, so both speak of
    // exactly the same offer.
    EXPECT_EQ(Service->LastRequest(U("GetLodarCrossDemand")), expected);
    EXPECT_EQ(Service->LastRequest(U("AddLodarDemand")), expected);

    // No counter demand: nothing shown. A refusal shows its text, an answer without a number the
    // request to file again; the dialog stays open for both.
    struct TCase {
        // The last three answers are successful by their flag, so the number decides: an empty one
        // and -1 count as not filed, while 0 is accepted.
        TTradeServiceDouble::TReply answer;
        QStringList shown;
        bool accepted;
    } cases[] = {{Reply(false, 4, "Сессия не в стадии подачи заявок"), {U("Сессия не в стадии подачи заявок")}, false},
                 {Reply(true, 0, "", "ID_DEMAND=~b5u@"), {U("Заявка не принята! Повторите подачу заявки!")}, false},
                 {Reply(true, 0, "", "ID_DEMAND=-1~b5u@"), {U("Заявка не принята! Повторите подачу заявки!")}, false},
                 {Reply(true, 0, "", "ID_DEMAND=0~b5u@"), {}, true}};
    for (const TCase& c : cases) {
        // A new double for each case, so that its answer comes first and is not queued behind one
        // from the case before.
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
        Service->Script(U("GetLodarCrossDemand"), Reply(false, 0, ""));
        Service->Script(U("AddLodarDemand"), c.answer);
        form->setResult(0);
        EXPECT_EQ(Save(*form), c.shown);
        EXPECT_EQ(form->result() == QDialog::Accepted, c.accepted);
    }
}

} // namespace
