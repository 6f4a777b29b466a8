/*
 * Drives the activation dialog through its own controls against a scripted trading service and
 * checks the request texts, the grid with its ticks, the message boxes and the drawn pixels. The
 * fixture sets the globals that the dialog reads, Open scripts a page and runs Init on a new
 * dialog, and Reply changes what the service answers from then on. The dialog calls the service
 * through the installed interface while the tests read it through Service, so whoever replaces
 * Service must call SetTradeIntf again. ActivationPageStart and ActivationFilter are globals too,
 * and they outlive a dialog.
 */
#include "terminal/demands/UActivateDemands.h"
#include "terminal/common/UDialogControls.h"

#include "clientlib/soap/SoapErrors.h"
#include "terminal/service/UModule.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TradeServiceDouble.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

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

// The operation names serve twice: to script an answer and to look up the request that was sent.
const QString Page = U("GetInactiveDemands");
const QString Activate = U("ActivateDemands");

TTradeServiceDouble::TReply Answer(int errCode, const char* errMsg, int totalCount = 0, const QString& response = {})
{
    TTradeServiceDouble::TReply r;
    // Success is derived from the code: 0 gives a true Result, any other code a refusal, such as 6
    // for nothing found.
    r.Result = errCode == 0;
    r.ErrCode = errCode;
    r.ErrMsg = U(errMsg);
    r.TotalCount = totalCount;
    r.Response = response;
    return r;
}

// count demands with ids from firstId, the quantity with blanks around it.
QString Demands(int firstId, int count)
{
    // Each record ends with the same closing mark, so results can be joined: Demands(10, 3) +
    // Demands(15, 1) gives the ids 10, 11, 12 and 15.
    QString text;
    for (int i = 0; i < count; ++i)
        text += T("ID_GOOD=%1#127NAME_GOOD=Зерно пшеницы#127STANDART=СТБ 1706-2006#127SIZE_GOOD=насыпью#127"
                  "MARKA=3 класс#127FIRM_MADE=КСУП «Озёрное»#127LOT_VALUE=120.5#127ED_IZM=т~b5u@")
                    .arg(firstId + i);
    return text;
}

void Choose(QComboBox* combo, int index)
{
    // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so the
    // signal is sent by hand after the index has changed.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

class UActivateDemandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Filled by position, so the order has to follow the members of FSaved below.
        FSaved = {LabelsTable, ClientsTable, BranchesTable, BatchActivation, FirmID, CurrentSectionId,
                  CurrentSessionId};
        LabelsTable = {{U("1"), U("Наименование товара"), U("Стандарт"), U("Упаковка"), U("Марка")}};
        ClientsTable = {{U("190123456"), U("ОАО «Агрокомбинат Северный»"), U("1")}};
        BranchesTable = {{U("190123456"), QString(), U("Головное предприятие")}};
        BatchActivation = 1;
        // The same number as the only client's code: this is the member's own firm. Together with
        // a branch that has no id it is the plain case, in which neither filter panel is shown.
        FirmID = 190123456;
        CurrentSectionId = 3;
        CurrentSessionId = 15;
        SetTradeIntf(Service);
    }
    void TearDown() override
    {
        SetTradeIntf(nullptr);
        LabelsTable = FSaved.Labels;
        ClientsTable = FSaved.Clients;
        BranchesTable = FSaved.Branches;
        BatchActivation = FSaved.Batch;
        FirmID = FSaved.Firm;
        CurrentSectionId = FSaved.Section;
        CurrentSessionId = FSaved.Session;
    }

    // Several clients; the first with two branches, one of them without an id.
    void SeveralClients()
    {
        // Called before Open, so that the dialog is built from these tables. The rows of
        // BranchesTable matter as well: the branch in Пинск is row 2, the value BranchTag gives
        // for it.
        ClientsTable = {{U("190123456"), U("ОАО «Агрокомбинат Северный»"), U("1")},
                        {U("690654321"), U("ООО «Полесье»"), U("1")}};
        BranchesTable = {{U("190123456"), U("4"), U("Филиал № 1")},
                         {U("190123456"), QString(), U("Филиал № 2")},
                         {U("690654321"), U("7"), U("Филиал г. Пинск")}};
    }

    // The service answers the operation so from now on, whatever it was told before.
    void Reply(const QString& operation, const TTradeServiceDouble::TReply& reply)
    {
        // A new double drops the recorded calls along with the old script, so Calls and
        // LastRequest speak only of what happens after this point.
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
        Service->Script(operation, reply);
    }

    std::unique_ptr<TFActivateDemands> Open(int idNaprav, int total, const QString& response)
    {
        Reply(Page, Answer(0, "", total, response));
        auto form = std::make_unique<TFActivateDemands>();
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        // After a failed Init the caller still gets the form.
        EXPECT_TRUE(form->Init(idNaprav));
        return form;
    }

    QString Row(const TFActivateDemands& form, int dataRow)
    {
        // A cell without an item counts as empty text, so a row always gives eight parts. The
        // second one belongs to the tick column, which is why the expected rows start like "1||".
        QStringList cells;
        for (int c = 0; c < 8; ++c) {
            const QTableWidgetItem* item = form.sgDemands->item(dataRow, c);
            cells << (item ? item->text() : QString());
        }
        return cells.join(QLatin1Char('|'));
    }

    std::shared_ptr<TTradeServiceDouble> Service = std::make_shared<TTradeServiceDouble>();
    TRecordingMessageBoxes Boxes;

private:
    struct {
        QVector<TGroupLabels> Labels;
        QVector<TClientEntry> Clients;
        QVector<TBranchEntry> Branches;
        quint8 Batch;
        int Firm, Section, Session;
    } FSaved;
};

TEST_F(UActivateDemandsTest, TheFirstPageOfTheOwnFirm)
{
    // Leftovers of an earlier dialog. Init has to reset both globals: the request below starts at
    // 1 and carries no filter field.
    ActivationPageStart = 77;
    ActivationFilter = QStringList(6, U("старое"));
    // The second record has an id that is no number and lacks four fields. It still gets a row,
    // with GoodId 0 and empty cells, and its quantity and unit are joined to "3 т".
    const auto form = Open(2, 2, Demands(10, 1) + T("ID_GOOD=x#127NAME_GOOD=Рапс#127LOT_VALUE=3#127ED_IZM=т~b5u@"));
    EXPECT_EQ(Service->LastRequest(Page), T("ID_SESSION=15#127ID_NAPRAV=2#127STARTNUM=1~b5u@"));
    EXPECT_EQ(form->windowTitle(), U("Активация заявок на продажу"));
    EXPECT_EQ(form->lbInactiveCnt->text(), U("2"));
    QStringList headers;
    for (int c = 0; c < 8; ++c)
        headers << form->sgDemands->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{U("№"), QString(), U("Наименование товара"), U("Стандарт"), U("Упаковка"),
                                    U("Марка"), U("Производитель"), U("Количество")}));
    ASSERT_EQ(form->DataRowCount(), 2);
    EXPECT_EQ(Row(*form, 0), U("1||Зерно пшеницы|СТБ 1706-2006|насыпью|3 класс|КСУП «Озёрное»|120.5 т"));
    EXPECT_EQ(Row(*form, 1), U("2||Рапс|||||3 т"));
    EXPECT_EQ(form->GoodId(0), 10);
    EXPECT_EQ(form->GoodId(1), 0);
    // Tick gives -1 for a row that is not ticked and 1 for a ticked one.
    EXPECT_EQ(form->Tick(0), -1);
    EXPECT_TRUE(form->ContextMenuEnabled());
    // The member's own firm alone and no branch with an id: neither filter panel.
    EXPECT_TRUE(form->pnlClientFilter->isHidden());
    EXPECT_TRUE(form->pnlBranchFilter->isHidden());
    EXPECT_TRUE(Boxes.Texts().isEmpty());

    // The script from Open still answers this second dialog; only the direction passed to Init
    // differs, and with it the title and ID_NAPRAV.
    auto buy = std::make_unique<TFActivateDemands>();
    EXPECT_TRUE(buy->Init(1));
    EXPECT_EQ(buy->windowTitle(), U("Активация заявок на покупку"));
    EXPECT_EQ(Service->LastRequest(Page), T("ID_SESSION=15#127ID_NAPRAV=1#127STARTNUM=1~b5u@"));
}

TEST_F(UActivateDemandsTest, NothingToShowOnTheFirstPage)
{
    // Three ways to an unshown dialog: a refusal with no demands, a refusal that still names a
    // total of 5, where the label must stay at 0, and a success with no demands, which refuses
    // without any box.
    struct TCase {
        int code;
        int total;
        const char* box;
    } cases[] = {{6, 0, "Нет неактивных заявок"}, {2, 5, "Сессия закрыта"}, {0, 0, nullptr}};
    for (const TCase& c : cases) {
        Boxes.Clear();
        Reply(Page, Answer(c.code, c.box ? c.box : "", c.total));
        TFActivateDemands form;
        EXPECT_FALSE(form.Init(2)) << c.code;
        EXPECT_EQ(form.lbInactiveCnt->text(), U("0")) << c.code;
        EXPECT_EQ(Boxes.Texts(), c.box ? QStringList{U(c.box)} : QStringList()) << c.code;
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
    }
}

TEST_F(UActivateDemandsTest, FiltersClientsAndBranchesGoIntoTheRequest)
{
    SeveralClients();
    const auto form = Open(1, 3, Demands(10, 3));
    EXPECT_FALSE(form->pnlClientFilter->isHidden());
    EXPECT_FALSE(form->pnlBranchFilter->isHidden());
    EXPECT_EQ(Items(form->cbClientFilter),
              (QStringList{U("Все"), U("190123456-ОАО «Агрокомбинат Северный»"), U("690654321-ООО «Полесье»")}));
    EXPECT_TRUE(form->cbClientFilter->isEnabled());
    // "Все" among several clients: no branch to choose.
    EXPECT_EQ(form->cbBranchFilter->count(), 0);
    EXPECT_FALSE(form->cbBranchFilter->isEnabled());

    Choose(form->cbClientFilter, 1);
    EXPECT_EQ(Items(form->cbBranchFilter), (QStringList{U("Все"), U("Филиал № 1"), U("Филиал № 2")}));
    EXPECT_TRUE(form->cbBranchFilter->isEnabled());
    // "Все" is still chosen in the branch list, so the request names the client but carries no
    // BRANCH field.
    EXPECT_EQ(Service->LastRequest(Page), T("ID_SESSION=15#127ID_NAPRAV=1#127CODE_CLIENT=190123456#127STARTNUM=1~b5u@"));
    Choose(form->cbBranchFilter, 1);
    EXPECT_EQ(Service->LastRequest(Page),
              T("ID_SESSION=15#127ID_NAPRAV=1#127CODE_CLIENT=190123456#127BRANCH=4#127STARTNUM=1~b5u@"));
    // A branch without an id travels as 0.
    Choose(form->cbBranchFilter, 2);
    EXPECT_EQ(Service->LastRequest(Page),
              T("ID_SESSION=15#127ID_NAPRAV=1#127CODE_CLIENT=190123456#127BRANCH=0#127STARTNUM=1~b5u@"));

    // The second client's one branch: chosen, fixed, and not sent.
    Choose(form->cbClientFilter, 2);
    EXPECT_EQ(Items(form->cbBranchFilter), QStringList{U("Филиал г. Пинск")});
    // The tag is the row in BranchesTable, not the position in the list: the box has one item, at
    // index 0, yet the tag is 2.
    EXPECT_EQ(form->BranchTag(), 2);
    EXPECT_FALSE(form->cbBranchFilter->isEnabled());
    EXPECT_EQ(Service->LastRequest(Page), T("ID_SESSION=15#127ID_NAPRAV=1#127CODE_CLIENT=690654321#127STARTNUM=1~b5u@"));

    // The filter row: only the cells typed in, in column order; nothing found is no error then.
    Choose(form->cbClientFilter, 0);
    // The filter row has no cells for the number and tick columns, so its column 0 stands for grid
    // column 2, the name, and its column 5 for grid column 7, the quantity.
    form->sgFilter->setItem(0, 0, new QTableWidgetItem(U("Зерно")));
    form->sgFilter->setItem(0, 5, new QTableWidgetItem(U("120.5")));
    // The same code 6 raises a box on an unfiltered first page; with a filter set it must leave
    // Boxes empty and one blank row in the grid.
    Reply(Page, Answer(6, "Заявки не найдены", 0));
    Boxes.Clear();
    form->btnFilter->click();
    EXPECT_EQ(Service->LastRequest(Page),
              T("ID_SESSION=15#127ID_NAPRAV=1#127NAME_GOOD=Зерно#127LOT_VALUE=120.5#127STARTNUM=1~b5u@"));
    EXPECT_EQ(ActivationFilter, (QStringList{U("Зерно"), "", "", "", "", U("120.5")}));
    EXPECT_TRUE(Boxes.Texts().isEmpty());
    EXPECT_EQ(form->lbInactiveCnt->text(), U("0"));
    ASSERT_EQ(form->DataRowCount(), 1);
    EXPECT_EQ(form->GoodId(0), 0);
    EXPECT_EQ(form->Tick(0), -1);
    EXPECT_FALSE(form->ContextMenuEnabled());
    EXPECT_TRUE(form->btnFilter->isEnabled());

    // Enter on the filter row applies it; "Очистить" empties it.
    Reply(Page, Answer(0, "", 3, Demands(10, 3)));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent straight to the filter grid, so the test does not depend on which widget has the focus.
    QApplication::sendEvent(form->sgFilter, &enter);
    EXPECT_EQ(form->DataRowCount(), 3);
    form->btnFilterClear->click();
    EXPECT_EQ(Service->LastRequest(Page), T("ID_SESSION=15#127ID_NAPRAV=1#127STARTNUM=1~b5u@"));
    // Cleared means six empty entries, one for each filter column, and not an empty list.
    EXPECT_EQ(ActivationFilter, QStringList(6));
}

TEST_F(UActivateDemandsTest, OneClientOfAnotherFirmIsShownButFixed)
{
    // Matches no client code, so the single client now belongs to another firm and its panel has
    // to appear, though there is nothing to choose.
    FirmID = 100;
    const auto form = Open(2, 1, Demands(10, 1));
    EXPECT_FALSE(form->pnlClientFilter->isHidden());
    EXPECT_FALSE(form->cbClientFilter->isEnabled());
    EXPECT_EQ(Items(form->cbClientFilter), QStringList{U("190123456-ОАО «Агрокомбинат Северный»")});
    // The one client's one branch is chosen, but neither is sent.
    EXPECT_EQ(form->cbBranchFilter->currentText(), U("Головное предприятие"));
    EXPECT_EQ(Service->LastRequest(Page), T("ID_SESSION=15#127ID_NAPRAV=2#127STARTNUM=1~b5u@"));
}

TEST_F(UActivateDemandsTest, PagesOfFiftyAndTheClientKeepsThePage)
{
    SeveralClients();
    const auto form = Open(2, 120, Demands(1, 50));
    QStringList starts;
    // Notes the last field of the request a button caused, or "-" if it made no call. Service is
    // read anew at each press, so the lambda also works after Reply has put another double in
    // place.
    auto press = [&](QPushButton* b) {
        const int before = int(Service->Calls.size());
        b->click();
        starts << (int(Service->Calls.size()) > before ? Service->LastRequest(Page).section(QChar(127), -1)
                                                      : U("-"));
    };
    // With 120 demands the pages start at 1, 51 and 101. Back from 1 and forward from 101, which
    // would be 151, must not call the service.
    press(form->btnPrev);
    press(form->btnNext);
    press(form->btnNext);
    press(form->btnNext);
    EXPECT_EQ(starts, (QStringList{U("-"), U("STARTNUM=51~b5u@"), U("STARTNUM=101~b5u@"), U("-")}));
    // Row numbers count from the page start. The script returns the ids from 1 again, so 101
    // cannot come from the data.
    EXPECT_EQ(form->sgDemands->item(0, 0)->text(), U("101"));
    EXPECT_TRUE(form->btnNext->isEnabled());

    Choose(form->cbClientFilter, 2);
    EXPECT_EQ(Service->LastRequest(Page),
              T("ID_SESSION=15#127ID_NAPRAV=2#127CODE_CLIENT=690654321#127STARTNUM=101~b5u@"));

    // A failing page keeps the grid and the count; the page start moved all the same.
    Reply(Page, Answer(3, "Ошибка выборки", 0));
    press(form->btnPrev);
    // One page back from 101 is 51, although the grid still shows the rows from 101.
    EXPECT_EQ(ActivationPageStart, 51);
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Ошибка выборки")});
    EXPECT_EQ(form->lbInactiveCnt->text(), U("120"));
    EXPECT_EQ(form->sgDemands->item(0, 0)->text(), U("101"));
}

TEST_F(UActivateDemandsTest, TicksAndTheActivation)
{
    // The ids skip from 12 to 15, so the activation request shows whether ids or row numbers are
    // sent.
    const auto form = Open(2, 4, Demands(10, 3) + Demands(15, 1));
    form->show();
    // Nothing ticked.
    form->btnActivate->click();
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Не выбрано ни одной заявки для активации")});
    EXPECT_FALSE(Service->Operations().contains(Activate));

    // A click on the tick column, the space key, and a click elsewhere that ticks nothing.
    auto clickTick = [&](int row, int column) {
        // visualItemRect gives viewport coordinates, and the viewport is also the widget that
        // takes the mouse events. The form has to be shown before this.
        const QRect cell = form->sgDemands->visualItemRect(form->sgDemands->item(row, column));
        QTest::mouseClick(form->sgDemands->viewport(), Qt::LeftButton, {}, cell.center());
    };
    clickTick(0, 1);
    clickTick(1, 1);
    // The second click takes the tick on row 1 off again, and the click on column 2 must not bring
    // it back.
    clickTick(1, 1);
    clickTick(1, 2);
    // The current cell is in column 0, so the space key ticks the row wherever the cursor stands
    // in it.
    form->sgDemands->setCurrentCell(2, 0);
    QTest::keyClick(form->sgDemands, Qt::Key_Space);
    clickTick(3, 1);
    EXPECT_EQ((QList<int>{form->Tick(0), form->Tick(1), form->Tick(2), form->Tick(3)}), (QList<int>{1, -1, 1, 1}));

    Boxes.Clear();
    Reply(Activate, Answer(5, "Заявки уже активированы"));
    form->btnActivate->click();
    // Rows 0, 2 and 3 are ticked, which are the ids 10, 12 and 15.
    EXPECT_EQ(Service->LastRequest(Activate),
              T("ID_SECTION=3#127ID_SESSION=15#127ID_NAPRAV=2#127GOODS=10,12,15~b5u@"));
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Заявки уже активированы")});
    EXPECT_TRUE(form->isVisible());
    // After a refusal the dialog stays open and keeps its ticks, so the user can try again without
    // choosing anew.
    EXPECT_EQ(form->Tick(0), 1);

    Boxes.Clear();
    Service = std::make_shared<TTradeServiceDouble>();
    SetTradeIntf(Service);
    // Here the call throws instead of answering. The dialog has to catch it, show the text of the
    // exception and stay open.
    Service->Fail(Activate, std::make_exception_ptr(ERemotableException(U("Сессия не найдена"))));
    form->btnActivate->click();
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Сессия не найдена")});
    EXPECT_TRUE(form->isVisible());

    Reply(Activate, Answer(0, ""));
    form->btnActivate->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(UActivateDemandsTest, TheMenuTicksAllOnlyWithBatchActivation)
{
    auto form = Open(1, 3, Demands(10, 3));
    EXPECT_TRUE(form->miCheckAll->isVisible());
    form->miCheckAll->trigger();
    EXPECT_EQ((QList<int>{form->Tick(0), form->Tick(1), form->Tick(2)}), (QList<int>{1, 1, 1}));
    form->miUncheckAll->trigger();
    EXPECT_EQ((QList<int>{form->Tick(0), form->Tick(1), form->Tick(2)}), (QList<int>{-1, -1, -1}));

    // Ticks do not outlive their page.
    form->miCheckAll->trigger();
    Reply(Page, Answer(0, "", 3, Demands(10, 3)));
    form->btnFilter->click();
    EXPECT_EQ(form->Tick(0), -1);

    // Set before a new dialog is opened, because the test expects the menu to follow the value at
    // that moment.
    BatchActivation = 0;
    form = Open(1, 3, Demands(10, 3));
    EXPECT_FALSE(form->miCheckAll->isVisible());
    EXPECT_TRUE(form->miUncheckAll->isVisible());
}

// The grid as drawn: white texts on the grid's grey, the fixed column in the header's colour, no
// tick in a row without a good, and each tick inside its box.
TEST_F(UActivateDemandsTest, RowsTicksAndFiltersAreDrawnInTheirPlaces)
{
    SeveralClients();
    const auto form = Open(2, 3, Demands(10, 3));
    form->resize(900, 560);
    form->show();
    // Lets the pending layout and paint events run first, since the cell rectangles below are
    // measured from the final layout.
    QApplication::processEvents();
    form->miCheckAll->trigger();
    QTableWidget* g = form->sgDemands;
    // The image covers the viewport alone, so rectangles from visualRect can be used as pixel
    // positions as they are. This holds at a device pixel ratio of 1.
    const auto shot = [&] { return g->viewport()->grab().toImage(); };
    QImage image = shot();
    const QRect stdCell = g->visualRect(g->model()->index(1, 3));
    EXPECT_EQ(image.pixelColor(stdCell.right() - 3, stdCell.center().y()), QColor(Qt::gray));
    // Qt::gray has a lightness of 162, so the limit of 200 leaves the background out and counts
    // just the strokes of the text.
    int white = 0;
    for (int x = stdCell.left(); x < stdCell.right(); ++x)
        for (int y = stdCell.top(); y < stdCell.bottom(); ++y)
            white += image.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(white, 10);  // "СТБ 1706-2006"
    EXPECT_EQ(image.pixelColor(5, image.height() - 5), QColor(Qt::gray));
    const QRect fixedCell = g->visualRect(g->model()->index(0, 0));
    EXPECT_EQ(image.pixelColor(fixedCell.right() - 2, fixedCell.top() + 2), g->palette().color(QPalette::Button));

    const QRect tickCell = g->visualRect(g->model()->index(0, 1));
    const QRect box = CellTickBox(tickCell);
    EXPECT_EQ(box.width(), box.height());
    EXPECT_TRUE(tickCell.adjusted(2, 2, -2, -2).contains(box));
    int inked = 0;
    for (int y = tickCell.top(); y <= tickCell.bottom(); ++y)
        for (int x = tickCell.left(); x < tickCell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels darker than 100 are ink; the grey background at 162 is not. Every inked pixel
            // of the cell must lie within the box.
            if (c.lightness() < 100) {
                ++inked;
                EXPECT_TRUE(box.contains(x, y)) << x << "," << y;
            }
        }
    EXPECT_GT(inked, 10);  // the frame and the tick

    // The filter's buttons cover no filter cell; both list boxes end inside the window where the
    // filter row ends.
    const QRect filter(form->sgFilter->mapTo(form.get(), QPoint(0, 0)), form->sgFilter->size());
    for (QWidget* b : {static_cast<QWidget*>(form->btnFilter), static_cast<QWidget*>(form->btnFilterClear)})
        EXPECT_FALSE(QRect(b->mapTo(form.get(), QPoint(0, 0)), b->size()).intersects(filter));
    for (QComboBox* combo : {form->cbClientFilter, form->cbBranchFilter}) {
        const QRect r(combo->mapTo(form.get(), QPoint(0, 0)), combo->size());
        EXPECT_TRUE(form->rect().contains(r)) << combo->objectName().toStdString();
        EXPECT_EQ(r.right(), filter.right()) << combo->objectName().toStdString();
    }

    // Nothing found under a filter: the one row without a good has no tick box.
    form->sgFilter->setItem(0, 0, new QTableWidgetItem(U("Рожь")));
    Reply(Page, Answer(6, "Заявки не найдены"));
    form->btnFilter->click();
    QApplication::processEvents();
    ASSERT_EQ(g->rowCount(), 1);
    // The earlier image is a copy and does not follow the grid, so a new one is taken once the
    // blank row is drawn.
    image = shot();
    const QRect emptyTick = g->visualRect(g->model()->index(0, 1));
    for (const QPoint& p : {emptyTick.center(), CellTickBox(emptyTick).topLeft()})
        EXPECT_NE(image.pixelColor(p), QColor(Qt::white));
}

TEST_F(UActivateDemandsTest, ColumnWidthsFollowTheGrid)
{
    SeveralClients();
    const auto form = Open(2, 3, Demands(10, 3));
    form->show();
    form->miCheckAll->trigger();
    const int w = form->sgDemands->viewport()->width();
    ASSERT_GT(w, 200);
    EXPECT_EQ(form->sgDemands->columnWidth(0), 24);
    EXPECT_EQ(form->sgDemands->columnWidth(2), qRound(w * 0.3));
    int sum = 0;
    for (int c = 0; c < 8; ++c)
        sum += form->sgDemands->columnWidth(c);
    // The eight columns together leave 10 pixels free: a viewport of 800 would give a sum of 790,
    // with 240 of it for column 2.
    EXPECT_EQ(sum, w - 10);
    EXPECT_EQ(form->sgFilter->columnWidth(0), form->sgDemands->columnWidth(2));
    EXPECT_FALSE(SaveScreenshot(form.get(), QStringLiteral("FActivateDemands")).isEmpty());
}

} // namespace
