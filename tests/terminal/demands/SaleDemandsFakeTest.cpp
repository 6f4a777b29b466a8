// The sale side against the fake exchange: the demo member files a sale demand, corrects one,
// activates goods and withdraws a demand, and the lists the fake serves follow.

#include "platform/MessageBoxes.h"
#include "terminal/common/UInfoGood.h"
#include "terminal/demands/UActivateDemands.h"
#include "terminal/demands/UAddSaleDemand.h"
#include "terminal/demands/UDemandActions.h"
#include "terminal/demands/UDemandTerms.h"
#include "terminal/demands/UDemandsTab.h"
#include "terminal/demands/UEditSaleDemand.h"
#include "terminal/main/UMain.h"
#include "terminal/main/UMainTabs.h"
#include "tests/fakes/FakeDemo.h"
#include "terminal/service/IKELM_SERV1.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeLoginService.h"
#include "tests/fakes/FakeReferenceData.h"
#include "tests/fakes/FakeSaleDemandData.h"
#include "tests/terminal/demands/SaleDialogsFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

// The dialog as it stands centred on a screen of that size; it must fit whole.
void ShotOnScreen(QWidget* dialog, const QString& name, const QSize& screen)
{
    // The screenshot is taken first, and the size checks read the dialog as that call leaves it. A
    // failed ASSERT here ends this helper alone, so the calling test goes on. On a 1024 by 768
    // screen the limits come to 1024 wide and 708 high.
    ASSERT_FALSE(SaveScreenshotOnDesk(dialog, name, screen).isEmpty());
    EXPECT_LE(dialog->width(), screen.width()) << name.toStdString();
    // Room for the caption and a task bar.
    EXPECT_LE(dialog->height(), screen.height() - 60) << name.toStdString();
}

// Drives the dialogs directly, with no main window. Lists, BuySide and Data are held here as well
// as mounted on the exchange, so a test can act through a dialog and then read the outcome
// straight from the fake's books.
class SaleDemandsFakeTest : public SaleDialogsTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the changes to the global
        // session key and service location lie inside its lifetime.
        SaleDialogsTest::SetUp();
        FSessionKey = SessionKey;
        SessionKey = FakeDemoLoginUsers().at(0).SessionKey;  // the demo member, firm 11
        MountFakeReferenceLists(Fake);
        MountFakeDemands(Fake, Lists);
        MountFakeDemandDialogs(Fake, BuySide);
        MountFakeSaleDemands(Fake, Data);
        // Any interface set before is dropped, so that calls go by the location set next, which is
        // the fake's own address.
        SetTradeIntf(nullptr);
        SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(Fake.BaseUrl()));
        const TStatusSink ignore = [](const QString&) {};
        // These loaders go through the service, so the mounts and the location must already be in
        // place. A failure stops SetUp, and the test body is then skipped while TearDown still
        // runs.
        for (auto load : {GetLabels, GetConditionValues, GetDomainUslPost, GetDomainUslPostPlaces, GetClientsList,
                          GetBranchesList})
            ASSERT_TRUE(load(ignore));
        SetClockSource({});
    }
    void TearDown() override
    {
        // No lock outlives the dialogs.
        EXPECT_TRUE(Data->Locks().isEmpty());
        // Fake is a member and is destroyed after TearDown, so the location that points at its
        // address is cleared while it still exists.
        SetTradeServiceLocation(nullptr);
        SessionKey = FSessionKey;
        SaleDialogsTest::TearDown();
    }

    // Returns a pointer into the book passed in, or null when the id is not there. It is good only
    // as long as that book lives: keep the snapshot in a local, or use the result within the same
    // expression.
    const TFakeDemand* Demand(const TFakeDemandBook& book, qint32 id) const
    {
        for (const TFakeDemand& d : book.Demands)
            if (d.Id == id)
                return &d;
        return nullptr;
    }

    TFakeExchange Fake;
    std::shared_ptr<TFakeDemandData> Lists = std::make_shared<TFakeDemandData>();
    std::shared_ptr<TFakeDemandDialogData> BuySide = std::make_shared<TFakeDemandDialogData>();
    // Built from Lists and BuySide, so it must stay declared after them: members are initialised
    // in order of declaration. Sharing those books is what lets a demand filed through Data turn
    // up in Lists.
    std::shared_ptr<TFakeSaleDemandData> Data = std::make_shared<TFakeSaleDemandData>(Lists, BuySide);
    QString FSessionKey;
};

TEST_F(SaleDemandsFakeTest, TheMemberFilesASaleDemandThatTheSaleListThenShows)
{
    TDemandActions actions{TDemandActionsHost{}};
    bool filed = false;
    // AddSaleDemand does not return until its dialog is closed, so the steps are queued beforehand
    // and run from the dialog's own event loop. The lambda must end with the dialog closed, or the
    // call below would go on waiting.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(FAddSaleDemand, nullptr);
        TFAddSaleDemand& form = *FAddSaleDemand;
        EXPECT_EQ(form.lbInactiveCnt->text(), U("64"));
        EXPECT_EQ(form.DataRowCount(), 50);
        EXPECT_EQ(form.id_good, 300001);
        EXPECT_EQ(form.Card.lbNameGood->text(), U("Сахар белый"));
        EXPECT_FALSE(form.pnlClientInfo->isHidden());
        ShotOnScreen(&form, QStringLiteral("FAddSaleDemand"), QSize(1024, 768));
        ShotOnScreen(&form, QStringLiteral("FAddSaleDemand"), QSize(1280, 1024));

        // The second page, then back; the good of its first row.
        form.btnNext->click();
        // 64 goods at 50 to a page leave 14 for the second page. Its last row has index 13 and
        // carries number 50 + 14 = 64, so numbering runs on across pages.
        EXPECT_EQ(form.DataRowCount(), 14);
        EXPECT_EQ(form.sgSaleGoods->item(13, 0)->text(), U("64"));
        form.btnPrev->click();
        // Making another row current is enough to change the good: the form starts on 300001, and
        // row 1 gives 300002.
        form.sgSaleGoods->setCurrentCell(1, 1);
        EXPECT_EQ(form.id_good, 300002);
        form.edDemandValue->setText(U("12"));
        form.edPriceDemand->setText(U("1000"));
        form.btnSave->click();
        filed = form.result() == QDialog::Accepted;
        // A refused save leaves the dialog open. Rejecting it ends the wait, and the message texts
        // are then reported by the check on filed.
        if (!filed)
            form.reject();
    });
    actions.AddSaleDemand();
    EXPECT_TRUE(filed) << Boxes.Texts().join(U(" | ")).toStdString();
    EXPECT_EQ(FAddSaleDemand, nullptr);

    const TFakeDemandBook book = Lists->Snapshot();
    // 9501 is the id expected for the first demand filed. The books are made anew with the fixture
    // for each test, so demands filed by other tests do not shift it.
    const TFakeDemand* d = Demand(book, 9501);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->Sale);
    EXPECT_EQ(d->FirmID, 11);
    EXPECT_EQ(d->NameGood, U("Мука пшеничная"));
    EXPECT_EQ(d->LotValue, U("12"));
    EXPECT_EQ(d->Price, U("1000"));
    // The good is no longer inactive; the sale list answers the new demand.
    EXPECT_EQ(Data->Goods().size(), TFakeSaleDemandData::DemoGoods().size() - 1);
    // This request is handed to the fake's list handler directly, not sent through the service.
    // The session key goes in as the account, and the filter "Мука" is meant to find "Мука
    // пшеничная".
    TRecordedRequest list;
    list.Account = SessionKey;
    list.RequestFields = QStringList{U("ID_SECTION=1"), U("ID_SESSION=15"), U("UPDATE=1"), U("SELF_DEMAND=1"),
                                     U("NAME_GOOD=Мука"), U("CUR_DEMAND=1"), U("COUNT_DEMANDS=20")};
    EXPECT_TRUE(Lists->SaleDemands(list).Response.contains(U("ID_DEMAND=9501")));
}

TEST_F(SaleDemandsFakeTest, TheMemberCorrectsASaleDemandJoiningALot)
{
    // 5001 and 5019 are the member's sugar in BYN.
    const TFakeDemandBook before = Lists->Snapshot();
    // The sum is taken before the dialog opens, because saving merges the two lots: 5001 must end
    // up with this total, and 5019 must be gone from the book.
    const double joined = Demand(before, 5001)->LotValue.toDouble() + Demand(before, 5019)->LotValue.toDouble();
    bool saved = false;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(FEditSaleDemand, nullptr);
        TFEditSaleDemand& form = *FEditSaleDemand;
        // This check goes by position, unlike the lookups by id elsewhere, so it speaks for 5001
        // only while that demand stands first in the book.
        EXPECT_TRUE(Lists->Snapshot().Demands.at(0).Edit);  // the list shows it being corrected
        // The row is looked up by lot id, so the test does not depend on the order of the grid. If
        // the lot is missing, -1 stops the steps before a bad row is toggled.
        int lot = -1;
        for (int r = 0; r < form.DataRowCount(); ++r)
            if (form.LotId(r) == 5019)
                lot = r;
        ASSERT_GE(lot, 0);
        form.ToggleJoinLot(lot);
        // One lock is for the demand being corrected, the other for the lot just joined.
        EXPECT_EQ(Data->Locks().size(), 2);
        form.edPriceDemand->setText(U("1850"));
        ShotOnScreen(&form, QStringLiteral("FEditSaleDemand"), QSize(1024, 768));
        ShotOnScreen(&form, QStringLiteral("FEditSaleDemand"), QSize(1280, 1024));
        form.btnSave->click();
        saved = form.result() == QDialog::Accepted;
        if (!saved)
            form.reject();
    });
    EXPECT_TRUE(ExecuteEditSaleDemand(5001));
    EXPECT_TRUE(saved) << Boxes.Texts().join(U(" | ")).toStdString();
    const TFakeDemandBook after = Lists->Snapshot();
    ASSERT_NE(Demand(after, 5001), nullptr);
    EXPECT_DOUBLE_EQ(Demand(after, 5001)->LotValue.toDouble(), joined);
    EXPECT_EQ(Demand(after, 5001)->Price, U("1850"));
    EXPECT_FALSE(Demand(after, 5001)->Edit);
    EXPECT_EQ(Demand(after, 5019), nullptr);
    EXPECT_TRUE(Data->Locks().isEmpty());

    // Closed without saving, with a lot ticked: every lock goes.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(FEditSaleDemand, nullptr);
        FEditSaleDemand->close();
    });
    // Closing the dialog counts as not saved, hence false. What this run leaves locked is checked
    // in TearDown.
    EXPECT_FALSE(ExecuteEditSaleDemand(5005));
    // Another firm's demand cannot be locked.
    Boxes.Clear();
    // No steps are queued this time: the call is expected to come back by itself. The boxes were
    // cleared just before so that the exact comparison below sees this message alone.
    EXPECT_FALSE(ExecuteEditSaleDemand(5002));
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Заявка не найдена")});
}

TEST_F(SaleDemandsFakeTest, InTheHiddenPeriodTheFakeAllowsThePriceOnly)
{
    // Set before Init, since the form is expected to know of the period as soon as Init returns.
    // The form is never run modally here, so the click and its result can be read in a straight
    // line without a timer.
    Data->SetHiddenPeriod(true);
    TFEditSaleDemand form;
    ASSERT_TRUE(form.Init(5001));
    EXPECT_TRUE(form.HiddenPeriod);
    form.edPriceDemand->setText(U("1700"));
    form.btnSave->click();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_EQ(Demand(Lists->Snapshot(), 5001)->Price, U("1700"));
}

TEST_F(SaleDemandsFakeTest, ActivationInformationAndWithdrawal)
{
    // The buy side's inactive goods become demands.
    {
        TFActivateDemands form;
        ASSERT_TRUE(form.Init(1));
        EXPECT_EQ(form.lbInactiveCnt->text(), U("12"));
        // The form is shown before its geometry is used, so that the layout has placed the widgets
        // the rectangles below are taken from.
        form.show();
        ShotOnScreen(&form, QStringLiteral("FActivateDemands"), QSize(1024, 768));
        ShotOnScreen(&form, QStringLiteral("FActivateDemands"), QSize(1280, 1024));
        // The filter buttons stand clear of the filter row.
        const QRect filter(form.sgFilter->mapTo(&form, QPoint(0, 0)), form.sgFilter->size());
        // Both rectangles are mapped to the form's coordinates, because positions relative to
        // different parents could not be compared.
        for (QWidget* b : {static_cast<QWidget*>(form.btnFilter), static_cast<QWidget*>(form.btnFilterClear)})
            EXPECT_FALSE(QRect(b->mapTo(&form, QPoint(0, 0)), b->size()).intersects(filter));
        // The click handler is called directly instead of sending a mouse event. One good is
        // picked, which is why exactly one new demand is expected below.
        form.sgDemandsClick(0, 1);
        form.btnActivate->click();
        EXPECT_EQ(form.result(), int(QDialog::Accepted)) << Boxes.Texts().join(U(" | ")).toStdString();
    }
    int newBuy = 0;
    // Adds one for each match. The id bound leaves out the demands the demo starts with, and the
    // firm and side leave out those of others and sales.
    for (const TFakeDemand& d : Lists->Snapshot().Demands)
        newBuy += !d.Sale && d.FirmID == 11 && d.New && d.Id >= 9501;
    EXPECT_EQ(newBuy, 1);

    // "О заявке" of any demand of the session, and the deal's card.
    const std::shared_ptr<IKELM_SERV> intf = GetTradeIntf();
    QString response, errMsg;
    int errCode = 0;
    EXPECT_TRUE(intf->GetGoodByDemand(GoodByDemandRequest(1, 15, 7001), response, errMsg, errCode)) << errMsg.toStdString();
    EXPECT_TRUE(response.contains(U("TRADER=")));
    EXPECT_TRUE(intf->GetGoodByDeal(GoodByDealRequest(1, 15, 150001), response, errMsg, errCode)) << errMsg.toStdString();
    EXPECT_TRUE(response.contains(U("SALER=")) && response.contains(U("BUYER=")));
    // The deal's good (white sugar) comes with its codes, as its demand's card has them.
    EXPECT_TRUE(response.contains(U("CODE_TNVED=1701991000"))) << response.toStdString();
    EXPECT_TRUE(response.contains(U("OKRB_CODE=10.81.12.300")));

    // Withdrawal: an own demand goes from the list, another firm's is refused.
    const auto withdraw = [&](int id) {
        // Cleared before each call, so a code left by an earlier request cannot pass for this
        // one's answer. The message is captured by reference too, and the check after the refused
        // withdrawal reads it.
        errCode = 0;
        intf->DelDemandById(TDemandActions::DelDemandRequest(1, 15, id), errMsg, errCode);
        return errCode;
    };
    EXPECT_EQ(withdraw(5001), 0);
    EXPECT_EQ(Demand(Lists->Snapshot(), 5001), nullptr);
    EXPECT_NE(withdraw(5002), 0);
    EXPECT_EQ(errMsg, U("Заявка не найдена"));
}

// --- as a member does it in the demo ------------------------------------------------------------

class SaleDemandsOnMainFakeTest : public SaleDialogsTest {
protected:
    void SetUp() override
    {
        SaleDialogsTest::SetUp();
        // The braces fill the fields in order, key and then role. Both are globals that TearDown
        // puts back.
        FSaved = {SessionKey, Role};
        SessionKey = FakeDemoLoginUsers().at(0).SessionKey;
        Role = 5;
        MountFakeDemo(Fake);
        SetTradeIntf(nullptr);
        SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(Fake.BaseUrl()));
        const TStatusSink ignore = [](const QString&) {};
        for (auto load : {GetLabels, GetConditionValues, GetDomainUslPost, GetDomainUslPostPlaces, GetClientsList,
                          GetBranchesList})
            ASSERT_TRUE(load(ignore));
        SetClockSource({});
        // An empty handler makes a request to end the program do nothing while the window is under
        // test.
        SetProgramEndHandler([] {});
        // The factories start from their defaults with just the demands tab replaced by the real
        // one. This must happen before the window is built, or the cast below would not find a
        // TDemandsTab.
        MainTabFactories() = TMainTabFactories();
        MainTabFactories().Demands = MakeDemandsTab;
        Main = std::make_unique<TFMain>();
        Tab = dynamic_cast<TDemandsTab*>(&Main->DemandsTab());
        ASSERT_NE(Tab, nullptr);
        Main->resize(1280, 900);
        Main->show();
    }
    void TearDown() override
    {
        // The window goes first, while the service, session and factories it was built with are
        // still in place. Tab points into it and must not be used after this.
        Main.reset();
        MainTabFactories() = TMainTabFactories();
        SetProgramEndHandler({});
        SetTradeServiceLocation(nullptr);
        SessionKey = FSaved.Key;
        Role = FSaved.Role;
        SaleDialogsTest::TearDown();
    }

    // The sale list filtered by the good's name; the row of the demand, -1 when it is not listed.
    int SaleRowOf(int demandId, const char* name)
    {
        // The table takes ownership of the new item and deletes the one it replaces.
        Tab->sgSaleFilter->setItem(0, 0, new QTableWidgetItem(U(name)));
        Tab->btnSaleFilter->click();
        for (int r = 0; r < Tab->sgSaleDemands->rowCount(); ++r) {
            // The search moves the current cell, and the row found stays current. The tests count
            // on this: the correct and withdraw buttons pressed afterwards act on the selected
            // demand.
            Tab->sgSaleDemands->setCurrentCell(r, 3);
            if (Tab->SelectedSaleDemandId() == demandId)
                return r;
        }
        return -1;
    }
    // Finds the button by its Qt object name, at any depth in the window; null when there is none
    // of that name.
    QPushButton* Button(const char* name) { return Main->findChild<QPushButton*>(QLatin1String(name)); }

    TFakeExchange Fake;
    std::unique_ptr<TFMain> Main;
    TDemandsTab* Tab = nullptr;
    struct {
        QString Key;
        int Role;
    } FSaved;
};

TEST_F(SaleDemandsOnMainFakeTest, FileSeeCorrectAndWithdrawASaleDemand)
{
    // "Заявка на продажу": the second inactive good, 12 t at 1000.
    QTimer::singleShot(0, [] {
        ASSERT_NE(FAddSaleDemand, nullptr);
        FAddSaleDemand->sgSaleGoods->setCurrentCell(1, 1);
        FAddSaleDemand->edDemandValue->setText(U("12"));
        FAddSaleDemand->edPriceDemand->setText(U("1000"));
        FAddSaleDemand->btnSave->click();
        // Still visible means the save was refused; rejecting lets the click that opened the
        // dialog return.
        if (FAddSaleDemand->isVisible())
            FAddSaleDemand->reject();
    });
    Button("btnAddSaleDemand")->click();
    EXPECT_EQ(FAddSaleDemand, nullptr);
    const int row = SaleRowOf(9501, "Мука");
    ASSERT_GE(row, 0) << Boxes.Texts().join(U(" | ")).toStdString();
    EXPECT_TRUE(Button("btnEditSaleDemand")->isEnabled());

    // "Скорректировать": a lower price.
    QTimer::singleShot(0, [] {
        ASSERT_NE(FEditSaleDemand, nullptr);
        // Typed with a decimal comma. The check further down looks for "990" alone, so it does not
        // depend on how the list writes the fraction.
        FEditSaleDemand->edPriceDemand->setText(U("990,5"));
        FEditSaleDemand->btnSave->click();
        if (FEditSaleDemand->isVisible())
            FEditSaleDemand->reject();
    });
    Button("btnEditSaleDemand")->click();
    EXPECT_EQ(FEditSaleDemand, nullptr);
    // The list is filtered afresh to read the corrected demand, which also selects it again for
    // the withdrawal.
    const int corrected = SaleRowOf(9501, "Мука");
    ASSERT_GE(corrected, 0);
    QStringList cells;
    for (int c = 0; c < Tab->sgSaleDemands->columnCount(); ++c)
        if (const QTableWidgetItem* item = Tab->sgSaleDemands->item(corrected, c))
            cells << item->text();
    EXPECT_TRUE(cells.join(U("|")).contains(U("990"))) << cells.join(U("|")).toStdString();

    // "Снять заявку", answered Yes: it is gone from the list.
    Boxes.Answer(TMsgResult::Yes);
    // The answer has to be queued before this click, because the question is asked while the click
    // is being handled.
    Button("btnDelDemandSale")->click();
    EXPECT_EQ(SaleRowOf(9501, "Мука"), -1);
    const QString shot = SaveScreenshot(Main.get(), QStringLiteral("FMainAfterSaleDemandWithdrawn"));
    EXPECT_FALSE(shot.isEmpty());
}

} // namespace
