/*
 * Drives the sale demand correction dialog against a scripted trade service double and checks what
 * it sends, shows and keeps. A test scripts answers by operation name, opens the dialog, acts
 * through its widgets or methods, then compares the recorded requests, the message boxes and the
 * dialog's state. The thread through the tests is the edit lock: Init takes it with SetEditStatus,
 * and it ends either with an accepted FinishEditDemand or with one releasing SetEditStatus.
 * Scripts have to be in place before the call that uses them, and changing the double drops both
 * its scripts and its recorded calls.
 */
#include "terminal/demands/UEditSaleDemand.h"

#include "clientlib/soap/SoapErrors.h"
#include "terminal/demands/UDemandTerms.h"
#include "tests/terminal/demands/SaleDialogsFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

// The member's sale demand 5001: 10 t, its terms complete.
const char* const DemandCard =
    "ID_GOOD=300001#127ID_GROUP=2#127NAME_GOOD=Сахар белый #127CODE_TNVED=1701991000#127OKRB_CODE=10.81.12.300#127"
    "STANDART=ГОСТ 33222-2015#127SIZE_GOOD=мешок 50 кг#127MARKA=ТС2#127OKSMT_MADE=Беларусь#127"
    "FIRM_MADE=ОАО «Городейский сахарный комбинат»#127LOCATION=г. Минск#127LOT_VALUE=10#127LOT_ED_IZM=т#127"
    "PRICE=1890,5#127VALUTA=BYN#127ADD_INFORMATION=Отгрузка автотранспортом#127ID_USL_POST=20#127"
    "ADD_USL_POST=Орша#127IS_AGREED_BATCH=0#127DELIVERY_DAYS=20#127DELIVERY_DAY_FROM=2#127PREPAY_PERCENT=30#127"
    "PREPAY_DAYS=5#127REMAIN_DAYS=10#127REG_NUMBER_CLIENT=190123456#127"
    "DELIVERY_CONDITION=Франко-вагон станция отправления Орша#127DELIVERY_PERIOD=В течение 20 дней#127"
    "USL_OPL=Предоплата 30%~b5u@";

// Two lots to join: 5 t and 5,5 t.
const char* const Lots = "ID_DEMAND=5019#127LOT_VALUE=5#127PRICE=1880~b5u@ID_DEMAND=5025#127LOT_VALUE=5,5#127PRICE=1875.5~b5u@";

// The release carries ID_DEMAND=0, not the demand's number. That tells it apart from unticking a
// lot, which also sends STATUS=0 but with the lot's own id.
const char* const Unlock = "ID_SESSION=15#127ID_DEMAND=0#127STATUS=0~b5u@";

class EditSaleDemandTest : public SaleDialogsTest {
protected:
    // A dialog whose Init succeeded, shown; later answers scripted afresh.
    std::unique_ptr<TFEditSaleDemand> Open(const char* card = DemandCard, const char* lots = Lots, int lotsCode = 0)
    {
        // Both answers must be scripted before Init, which makes these calls itself. The lock
        // request is left unscripted: the double's default answer lets it through.
        Service->Script(U("GetGoodByDemand"), T(card));
        Service->Script(U("GetLodarSaleDemands4Edit"), Reply(true, lotsCode, "", lots));
        auto form = std::make_unique<TFEditSaleDemand>();
        // EXPECT rather than ASSERT, since ASSERT_* can't be used in a function that returns a
        // value. A failed Init is therefore reported, but the dialog is still shown and returned.
        EXPECT_TRUE(form->Init(5001));
        form->show();
        // Drops the calls made while opening, so that call lists in the tests start empty and
        // Unlocks counts from here.
        Fresh();
        return form;
    }
    void Fresh()
    {
        // The new double has to be installed with SetTradeIntf as well; otherwise the dialog would
        // go on calling the old one while the test scripts and reads the new one.
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
        Boxes.Clear();
    }
    QStringList Save(TFEditSaleDemand& form)
    {
        // Cleared first, so the returned texts belong to this click alone. click() runs the
        // connected slot before it returns, so the save is over when the texts are read.
        Boxes.Clear();
        form.btnSave->click();
        return Boxes.Texts();
    }
    int Unlocks() const
    {
        int n = 0;
        // Adds the bool as 0 or 1. The whole request is compared, so taking the lock or ticking
        // and unticking lots doesn't count.
        for (const TTradeServiceDouble::TCallRecord& c : Service->Calls)
            n += c.Operation == U("SetEditStatus") && c.Request == T(Unlock);
        return n;
    }
    static bool Red(const QLineEdit* edit) { return edit->palette().color(QPalette::Text) == QColor(Qt::red); }
};

TEST_F(EditSaleDemandTest, InitLocksLoadsAndListsInThisOrder)
{
    TFEditSaleDemand none;
    // A zero id is turned down before any call, so no lock is taken that would have to be given
    // back.
    EXPECT_FALSE(none.Init(0));
    EXPECT_TRUE(Service->Calls.isEmpty());

    Service->Script(U("GetGoodByDemand"), T(DemandCard));
    Service->Script(U("GetLodarSaleDemands4Edit"), Reply(true, 0, "", Lots));
    TFEditSaleDemand form;
    EXPECT_FALSE(form.InEdit);
    ASSERT_TRUE(form.Init(5001));
    // Comparing the whole list catches a swapped, missing or extra call alike.
    EXPECT_EQ(Service->Operations(), (QStringList{U("SetEditStatus"), U("GetGoodByDemand"), U("GetLodarSaleDemands4Edit")}));
    EXPECT_EQ(Service->Calls.at(0).Request, T("ID_SESSION=15#127ID_DEMAND=5001#127STATUS=1~b5u@"));
    EXPECT_EQ(Service->Calls.at(1).Request, T("ID_SECTION=1#127ID_SESSION=15#127ID_DEMAND=5001~b5u@"));
    EXPECT_EQ(Service->Calls.at(2).Request, T("ID_SESSION=15#127ID_DEMAND=5001~b5u@"));
    EXPECT_TRUE(form.InEdit);
    EXPECT_FALSE(form.HiddenPeriod);
    EXPECT_EQ(form.id_good, 300001);
    // The trailing blank of the card's name stays in the label, though the counter check request
    // later carries the name without it.
    EXPECT_EQ(form.Card.lbNameGood->text(), U("Сахар белый "));
    EXPECT_EQ(form.Card.lbNameGoodText->text(), U("Наименование продукции"));
    EXPECT_EQ(form.edDemandValue->text(), U("10"));
    EXPECT_EQ(form.edPriceDemand->text(), U("1890.5"));
    // The limit is held in whole thousandths: the card's 10 t give 10 * 1000 = 10000, with no lot
    // ticked yet.
    EXPECT_EQ(form.MaxEditLotThousandths(), 10000);
    EXPECT_TRUE(form.pnlClientInfo->isHidden());
    EXPECT_EQ(form.Terms->cbDeliveryPlace->currentText(), U("Орша"));
    ASSERT_EQ(form.DataRowCount(), 2);
    EXPECT_EQ(form.LotId(0), 5019);
    EXPECT_EQ(form.LotTick(0), 0);
    EXPECT_EQ(form.sgJoinDemands->item(1, 1)->text(), U("5,5 т"));
    EXPECT_TRUE(form.sgJoinDemands->item(1, 2)->text().endsWith(U(" BYN")));
    // Hidden column 3 holds the bare volume as received, comma included, while the visible column
    // 1 adds the unit.
    EXPECT_EQ(form.sgJoinDemands->item(1, 3)->text(), U("5,5"));
    EXPECT_TRUE(form.sgJoinDemands->isColumnHidden(3));
    EXPECT_TRUE(form.Locked());

    // No lot: one empty row.
    Fresh();
    Service->Script(U("GetGoodByDemand"), T(DemandCard));
    Service->Script(U("GetLodarSaleDemands4Edit"), Reply(true, 0, "", ""));
    TFEditSaleDemand alone;
    ASSERT_TRUE(alone.Init(5001));
    // DataRowCount counts the placeholder row too, so one row doesn't prove there is a lot; the
    // lot id 0 tells the difference.
    EXPECT_EQ(alone.DataRowCount(), 1);
    EXPECT_EQ(alone.LotId(0), 0);
}

TEST_F(EditSaleDemandTest, ARefusalBeforeTheDialogShowsGivesTheLockBack)
{
    // The lock refused: its text, nothing else, nothing to give back.
    Service->Script(U("SetEditStatus"), Reply(false, 1, "Заявка редактируется другим пользователем"));
    {
        TFEditSaleDemand form;
        EXPECT_FALSE(form.Init(5001));
        EXPECT_EQ(Boxes.Texts(), QStringList{U("Заявка редактируется другим пользователем")});
    }
    // Checked after the block has destroyed the dialog, so a release sent by the destructor would
    // show up as a second entry.
    EXPECT_EQ(Service->Operations(), QStringList{U("SetEditStatus")});

    // The card, the lots refused, or a failure of a call after the lock: the lock goes back once.
    for (int step = 0; step < 3; ++step) {
        Fresh();
        // Step 0 refuses the card, step 1 refuses the lots, and step 2 makes the lots call throw.
        if (step == 0)
            Service->Script(U("GetGoodByDemand"), Reply(false, 1, "Заявка не найдена"));
        else
            Service->Script(U("GetGoodByDemand"), T(DemandCard));
        if (step == 1)
            Service->Script(U("GetLodarSaleDemands4Edit"), Reply(false, 1, "Сессия закрыта"));
        if (step == 2)
            Service->Fail(U("GetLodarSaleDemands4Edit"),
                          std::make_exception_ptr(ESOAPHTTPException(U("The operation timed out"), 12002)));
        {
            TFEditSaleDemand form;
            // The exception leaves Init and reaches the caller, yet the lock state must already be
            // cleared, as the checks below run while the dialog still exists.
            if (step == 2)
                EXPECT_THROW(form.Init(5001), ESOAPHTTPException);
            else
                EXPECT_FALSE(form.Init(5001));
            EXPECT_FALSE(form.InEdit);
            EXPECT_FALSE(form.Locked());
        }
        // Counted after destruction: 0 would mean a demand left locked, 2 a release by both Init
        // and the destructor.
        EXPECT_EQ(Unlocks(), 1) << step;
        EXPECT_EQ(Service->Operations().last(), U("SetEditStatus")) << step;
    }
}

TEST_F(EditSaleDemandTest, JoiningAndLeavingLots)
{
    auto form = Open();
    // A click outside the check box column does not tick.
    form->sgJoinDemandsClick(0, 1);
    EXPECT_TRUE(Service->Calls.isEmpty());

    // A tick locks the lot under its own id. Once accepted, the lot's 5 t raise the limit from
    // 10000 to 15000 and the quantity field is rewritten to the new total, 15.
    form->sgJoinDemandsClick(0, 0);
    EXPECT_EQ(Service->LastRequest(U("SetEditStatus")), T("ID_SESSION=15#127ID_DEMAND=5019#127STATUS=1~b5u@"));
    EXPECT_EQ(form->LotTick(0), 1);
    EXPECT_EQ(form->MaxEditLotThousandths(), 15000);
    EXPECT_EQ(form->edDemandValue->text(), U("15"));
    EXPECT_FALSE(Red(form->edDemandValue));

    // The space key ticks the current row wherever the cursor is; "," in a lot's volume reads as ".".
    form->sgJoinDemands->setCurrentCell(1, 2);
    // sendEvent delivers at once and doesn't take ownership, so the event can live on the stack.
    // The cursor stands in column 2, outside the check box column.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(form->sgJoinDemands, &space);
    EXPECT_EQ(Service->LastRequest(U("SetEditStatus")), T("ID_SESSION=15#127ID_DEMAND=5025#127STATUS=1~b5u@"));
    // 10000 + 5000 + 5500 = 20500; reading "5,5" as 5 would give 20000.
    EXPECT_EQ(form->MaxEditLotThousandths(), 20500);

    // A refused untick changes nothing.
    Service->Script(U("SetEditStatus"), Reply(false, 1, "Лот заблокирован"));
    form->ToggleJoinLot(1);
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Лот заблокирован")});
    EXPECT_EQ(form->LotTick(1), 1);
    EXPECT_EQ(form->MaxEditLotThousandths(), 20500);

    // Removes the scripted refusal, so the two unticks below get the default answer and the limit
    // falls back to the demand's own 10000.
    Fresh();
    form->ToggleJoinLot(1);
    form->ToggleJoinLot(0);
    EXPECT_EQ(Service->LastRequest(U("SetEditStatus")), T("ID_SESSION=15#127ID_DEMAND=5019#127STATUS=0~b5u@"));
    EXPECT_EQ(form->LotTick(0), 0);
    EXPECT_EQ(form->MaxEditLotThousandths(), 10000);
    EXPECT_EQ(form->edDemandValue->text(), U("10"));

    // Joined, 15 may be saved; alone it is too much, and red at once.
    form->ToggleJoinLot(0);
    form->edDemandValue->setText(U("15"));
    // A negative answer with code 0 and no text means no counter demand here: the save goes on
    // without a box.
    Service->Script(U("GetLodarCrossDemand"), Reply(false, 0, ""));
    EXPECT_EQ(Save(*form), QStringList());
    // The separators on both sides keep the match to this exact field and value, so 150 would not
    // pass as 15.
    EXPECT_TRUE(Service->LastRequest(U("FinishEditDemand")).contains(T("#127LOT_VALUE=15#127")));
}

TEST_F(EditSaleDemandTest, TheQuantityTurnsRedAsTheSaveWouldJudgeIt)
{
    auto form = Open();
    Service->Script(U("GetLodarCrossDemand"), Reply(false, 0, ""));
    // Finishing is refused on purpose: the dialog stays open for the next case, and this text
    // shows that a case passed the dialog's own checks and reached the service.
    Service->Script(U("FinishEditDemand"), Reply(false, 5, "Повторите позже"));
    // The colour and the save are judged apart, hence two expectations per case. Against the limit
    // of 10000 thousandths, "10,0004" counts as 10000 and passes, while "10.001" is 10001 and
    // fails.
    struct TCase {
        const char* text;
        bool red;
        const char* message;
    } cases[] = {
        {"10", false, "Повторите позже"},
        {"10,0004", false, "Повторите позже"},  // the same thousandths
        {"10.001", true, "Количество (объем лота) больше допустимого!"},
        {"0", true, "Повторите позже"},  // red, but the save checks let it through
        {"-2", true, "Неверно введено количество (объем лота)!"},
        {"7,5", false, "Повторите позже"},
    };
    for (const TCase& c : cases) {
        form->edDemandValue->setText(U(c.text));
        // Read before the save, so the colour must come from the text change itself.
        EXPECT_EQ(Red(form->edDemandValue), c.red) << c.text;
        EXPECT_EQ(Save(*form), QStringList{U(c.message)}) << c.text;
    }
    // A refused finish keeps the dialog and the lock.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->InEdit);
    EXPECT_EQ(Unlocks(), 0);
}

TEST_F(EditSaleDemandTest, TheSaveSendsTheCounterCheckThenTheCorrection)
{
    auto form = Open();
    form->edDemandValue->setText(U("8"));
    form->edPriceDemand->setText(U("1900,75"));
    // A counter demand that is found only adds a message; the correction is still sent after it.
    Service->Script(U("GetLodarCrossDemand"), Reply(true, 0, "", "ID_DEMAND=7003~b5u@"));
    Service->Script(U("FinishEditDemand"), Reply(true, 0, "", ""));
    EXPECT_EQ(Save(*form), QStringList{U("Есть встречная заявка!")});
    EXPECT_EQ(form->result(), int(QDialog::Accepted));
    EXPECT_FALSE(form->InEdit);
    EXPECT_EQ(Service->Operations(), (QStringList{U("GetLodarCrossDemand"), U("FinishEditDemand")}));
    // The comma typed in the price goes out as a point. The delivery and payment texts are
    // composed from the term fields, not copied from the card: 30% prepaid leaves 100 - 30 = 70%
    // for the remainder.
    EXPECT_EQ(Service->LastRequest(U("GetLodarCrossDemand")),
              T("ID_GOOD=300001#127ID_SECTION=1#127ID_SESSION=15#127NAME_GOOD=Сахар белый#127STANDART=ГОСТ 33222-2015#127"
                "SIZE_GOOD=мешок 50 кг#127MARKA=ТС2#127OKSMT_MADE=Беларусь#127LOT_VALUE=8#127PRICE=1900.75#127"
                "ID_NAPRAV=2#127DELIVERY_CONDITION=Франко-вагон станция отправления Орша#127"
                "DELIVERY_PERIOD=В течение 20 календарных дней с момента поступления предоплаты#127"
                "USL_OPL=Предоплата 30% в течение 5 банковских дней с момента регистрации договора на бирже и 70% в "
                "течение 10 банковских дней по факту поставки#127ID_USL_POST=20#127ADD_USL_POST=Орша#127"
                "ADD_INFORMATION=Отгрузка автотранспортом~b5u@"));
    EXPECT_EQ(Service->LastRequest(U("FinishEditDemand")),
              T("ID_DEMAND=5001#127ID_GOOD=300001#127ID_SECTION=1#127ID_SESSION=15#127LOT_VALUE=8#127PRICE=1900.75#127"
                "ID_NAPRAV=2#127DELIVERY_CONDITION=Франко-вагон станция отправления Орша#127"
                "DELIVERY_PERIOD=В течение 20 календарных дней с момента поступления предоплаты#127"
                "USL_OPL=Предоплата 30% в течение 5 банковских дней с момента регистрации договора на бирже и 70% в "
                "течение 10 банковских дней по факту поставки#127ID_USL_POST=20#127ADD_USL_POST=Орша#127"
                "IS_AGREED_BATCH=0#127DELIVERY_DAYS=20#127DELIVERY_END_DATE=#127DELIVERY_DAY_FROM=2#127"
                "PREPAY_PERCENT=30#127PREPAY_DAYS=5#127REMAIN_DAYS=10#127ADD_INFORMATION=Отгрузка автотранспортом#127"
                "HIDDEN_PERIOD=0~b5u@"));
    // A finished correction sends no end of editing, also when the dialog goes.
    form.reset();
    EXPECT_EQ(Service->Operations(), (QStringList{U("GetLodarCrossDemand"), U("FinishEditDemand")}));
}

TEST_F(EditSaleDemandTest, InTheHiddenPeriodOnlyThePriceChanges)
{
    // The card names a condition this member does not have: the terms checks would refuse it.
    QString card = U(DemandCard).replace(U("ID_USL_POST=20"), U("ID_USL_POST=99"));
    // Code 2 in the lots answer switches the dialog to the hidden period. The temporary byte array
    // lives until the end of this full expression, so the pointer stays valid throughout Open.
    auto form = Open(card.toUtf8().constData(), Lots, 2);
    EXPECT_TRUE(form->HiddenPeriod);
    EXPECT_TRUE(form->InEdit);
    // The answer did carry two lots, but in this mode they are not listed and the placeholder row
    // stands instead.
    EXPECT_EQ(form->DataRowCount(), 1);
    EXPECT_EQ(form->LotId(0), 0);
    for (QWidget* w : std::initializer_list<QWidget*>{
             form->edDemandValue, form->Terms->cbDeliveryCondition, form->Terms->cbDeliveryPlace,
             form->Terms->btnClearUslPostPlace, form->Terms->chbIsAgreedBatch, form->Terms->cbPrepayPercent,
             form->Terms->cbPrepayDays, form->Terms->cbRemainDays, form->Terms->cbDeliveryDays,
             form->Terms->edtDeliveryEndDate, form->Terms->edInformation})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(form->edPriceDemand->isEnabled());
    // Proves that the terms really are faulty, so the successful save below shows that the hidden
    // period skips their check.
    EXPECT_FALSE(form->Terms->TermsError().isEmpty());

    form->edPriceDemand->setText(U("1850"));
    Service->Script(U("GetLodarCrossDemand"), Reply(false, 0, ""));
    EXPECT_EQ(Save(*form), QStringList());
    // Unlike an ordinary save, the card's own delivery and payment texts and its condition 99 go
    // back unchanged; the price is new and HIDDEN_PERIOD is 1.
    EXPECT_EQ(Service->LastRequest(U("FinishEditDemand")),
              T("ID_DEMAND=5001#127ID_GOOD=300001#127ID_SECTION=1#127ID_SESSION=15#127LOT_VALUE=10#127PRICE=1850#127"
                "ID_NAPRAV=2#127DELIVERY_CONDITION=Франко-вагон станция отправления Орша#127"
                "DELIVERY_PERIOD=В течение 20 дней#127USL_OPL=Предоплата 30%#127ID_USL_POST=99#127ADD_USL_POST=Орша#127"
                "IS_AGREED_BATCH=0#127DELIVERY_DAYS=20#127DELIVERY_END_DATE=#127DELIVERY_DAY_FROM=2#127"
                "PREPAY_PERCENT=30#127PREPAY_DAYS=5#127REMAIN_DAYS=10#127ADD_INFORMATION=Отгрузка автотранспортом#127"
                "HIDDEN_PERIOD=1~b5u@"));
}

TEST_F(EditSaleDemandTest, EveryWayOutEndsTheEditingOnce)
{
    const std::function<void(TFEditSaleDemand&)> ways[] = {
        [](TFEditSaleDemand& f) { f.btnCancel->click(); },
        [](TFEditSaleDemand& f) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&f, &esc);
        },
        [](TFEditSaleDemand& f) { f.close(); },  // the caption's close
        [](TFEditSaleDemand&) {},                // freed while still open
    };
    int way = 0;
    for (const auto& close : ways) {
        {
            auto form = Open();
            close(*form);
            // Way 3 does nothing, so the dialog must still be open and editing here; its release
            // is left to the destructor at the end of the block.
            EXPECT_EQ(form->InEdit, way == 3) << way;
            EXPECT_EQ(form->isVisible(), way == 3) << way;
        }
        // The other three ways release on closing, and the destructor that follows must not send a
        // second request.
        EXPECT_EQ(Service->Operations(), QStringList{U("SetEditStatus")}) << way;
        EXPECT_EQ(Unlocks(), 1) << way;
        ++way;
    }

    // A failure of the finishing call is shown; the editing goes on until the dialog is closed.
    auto form = Open();
    Service->Script(U("GetLodarCrossDemand"), Reply(false, 0, ""));
    // Init lets such an exception through to its caller, whereas the save catches it and shows its
    // text in a box.
    Service->Fail(U("FinishEditDemand"), std::make_exception_ptr(ESOAPHTTPException(U("The operation timed out"), 12002)));
    EXPECT_EQ(Save(*form), QStringList{U("The operation timed out")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Unlocks(), 0);
    // Cancelling releases the lock and the destruction after it must add nothing, so the count
    // below is exactly one.
    form->btnCancel->click();
    form.reset();
    EXPECT_EQ(Unlocks(), 1);
}

TEST_F(EditSaleDemandTest, TheEntryPointShowsTheDialogOnlyAfterInitAndFreesIt)
{
    Service->Script(U("GetGoodByDemand"), Reply(false, 1, "Заявка не найдена"));
    EXPECT_FALSE(ExecuteEditSaleDemand(5001));
    // The global pointer must be null again after a refused Init too, or it would point to a freed
    // dialog.
    EXPECT_EQ(FEditSaleDemand, nullptr);

    Fresh();
    Service->Script(U("GetGoodByDemand"), T(DemandCard));
    Service->Script(U("GetLodarSaleDemands4Edit"), Reply(true, 0, "", Lots));
    // Has to be queued before the call below, which blocks while the modal dialog is open; the
    // timer then fires inside the dialog's event loop and closes it.
    QTimer::singleShot(0, [] {
        ASSERT_NE(FEditSaleDemand, nullptr);
        EXPECT_TRUE(FEditSaleDemand->isModal());
        FEditSaleDemand->btnCancel->click();
    });
    // A cancelled dialog returns false just as a refused Init does, so the result alone doesn't
    // tell the two apart.
    EXPECT_FALSE(ExecuteEditSaleDemand(5001));
    EXPECT_EQ(FEditSaleDemand, nullptr);
    EXPECT_EQ(Unlocks(), 1);
}

} // namespace
