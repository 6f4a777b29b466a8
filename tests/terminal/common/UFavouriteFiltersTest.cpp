/*
 * Checks how the cells of a filter row become a stored text with a caption, how they are read
 * back, and how a menu offers the kept filters. BuildFavouriteFilter and ParseFavouriteFilter work
 * on plain values; TFavouriteFilters adds the refusal of empty and repeated filters. The menu
 * reaches the form only through the callbacks of its host: the add button reads the cells, and
 * choosing an item applies or deletes it according to the last mouse button. Menu items and stored
 * filters correspond by position, so both must change together.
 */
#include "terminal/common/UFavouriteFilters.h"

#include "terminal/common/UReferenceLists.h"
#include "tests/common/Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QString T(const char* text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Captions take their words from the global LabelsTable, which is replaced here and restored
// afterwards. The second group has different words, so a caption built from the wrong group would
// be noticed.
class FavouriteFiltersTest : public testing::Test {
protected:
    void SetUp() override
    {
        FLabels = LabelsTable;
        LabelsTable = {{QStringLiteral("1"), U("Наименование"), U("Стандарт"), U("Типоразмер"), U("Марка")},
                       {QStringLiteral("2"), U("Продукция"), U("Документ"), U("Фасовка"), U("Сорт")}};
    }
    void TearDown() override { LabelsTable = FLabels; }
    QVector<TGroupLabels> FLabels;
};

TEST_F(FavouriteFiltersTest, TextAndCaptionOfAFilter)
{
    // A demand row has six cells, the last two being quantity and price; a deal row has five,
    // starting with the number. Empty cells leave no trace in text or caption. Quantity and price
    // are lower bounds, hence ">=", and the decimal comma of the price is stored as a point.
    struct TCase {
        TFavouriteRow row;
        QStringList cells;
        const char* text;
        const char* caption;
    } cases[] = {
        {TFavouriteRow::Demands, {U("Сталь"), "", "", "", "10", "1,5"}, "NAME_GOOD=Сталь#127LOT_VALUE=10#127PRICE=1.5#127",
         "Наименование=Сталь; Количество>=10; Цена>=1.5;"},
        {TFavouriteRow::Demands, {U("Мука"), U("ГОСТ 1"), U("мешок"), U("в/с"), "", ""},
         "NAME_GOOD=Мука#127STANDART=ГОСТ 1#127SIZE_GOOD=мешок#127MARKA=в/с#127",
         "Наименование=Мука; Стандарт=ГОСТ 1; Типоразмер=мешок; Марка=в/с; "},
        {TFavouriteRow::Deals, {"15-00012", "", "", "", ""}, "NUM=15-00012#127", "Номер=15-00012; "},
        // A value can carry no field of its own: the separator goes, a line break becomes a blank.
        {TFavouriteRow::Demands, {T("Лён#127PRICE=0\r\nх"), "", "", "", "", ""}, "NAME_GOOD=ЛёнPRICE=0 х#127",
         "Наименование=ЛёнPRICE=0 х; "},
    };
    for (const TCase& c : cases) {
        QString text, caption;
        BuildFavouriteFilter(FavouriteValuesOfCells(c.row, c.cells), text, caption);
        EXPECT_EQ(text, T(c.text));
        EXPECT_EQ(caption, U(c.caption));
        // Read back, the price keeps its ".", and no value comes from nowhere.
        QStringList back = FavouriteCellsOfValues(c.row, ParseFavouriteFilter(text));
        QStringList expected = c.cells;
        // Only demand rows have a cell 5; for the five cells of a deal the index would be out of
        // range.
        if (c.row == TFavouriteRow::Demands)
            expected[5].replace(QLatin1Char(','), QLatin1Char('.'));
        // This value was changed when stored: the separator was dropped, so "PRICE=0" stays part
        // of the name instead of becoming a price on reading.
        if (c.cells[0].contains(QChar(127)))
            expected[0] = U("ЛёнPRICE=0 х");
        EXPECT_EQ(back, expected);
    }
    EXPECT_EQ(ParseFavouriteFilter(QString()), TFavouriteFilterValues());
}

TEST_F(FavouriteFiltersTest, EmptyCellsAndDuplicatesAddNothing)
{
    TFavouriteFilters f(TFavouriteRow::Demands);
    // Six empty cells describe no filter and are refused.
    EXPECT_FALSE(f.Add(QStringList(6)));
    EXPECT_TRUE(f.Add({U("Сталь"), "", "", "", "", ""}));
    // Duplicates are found without regard to case, in Cyrillic as well. A different price further
    // down makes a different filter.
    EXPECT_FALSE(f.Add({U("СТАЛЬ"), "", "", "", "", ""}));
    EXPECT_FALSE(f.Add({U("сталь"), "", "", "", "", ""}));
    EXPECT_TRUE(f.Add({U("Сталь"), "", "", "", "", "2"}));
    EXPECT_EQ(f.Count(), 2);
}

class FavouriteMenuTest : public FavouriteFiltersTest {
protected:
    void SetUp() override
    {
        FavouriteFiltersTest::SetUp();
        // Button and Add belong to Panel as their Qt parent and are deleted with it, so the raw
        // pointers need no cleanup.
        Button = new QToolButton(&Panel);
        Add = new QPushButton(QStringLiteral("+"), &Panel);
        TFavouriteFilterMenuHost host;
        // The callbacks capture this and read the members when called, so a test can change Cells
        // or Buttons after the menu is built.
        host.ReadCells = [this] { return Cells; };
        host.ApplyCells = [this](const QStringList& cells) { Applied << cells; };
        host.LastMouseButtons = [this] { return Buttons; };
        Menu = new TFavouriteFilterMenu(TFavouriteRow::Demands, Button, Add, host, QStringLiteral("pmFavSaleFilter"));
    }
    // Goes through the real button, so the whole path from the click to ReadCells to the new menu
    // item is exercised.
    void Keep(const QStringList& cells)
    {
        Cells = cells;
        Add->click();
    }
    QStringList Captions() const
    {
        QStringList result;
        // These are the texts of the menu items, where "&" is doubled because Qt takes a single
        // one as the mark of a shortcut letter.
        for (QAction* a : Menu->Menu()->actions())
            result << a->text();
        return result;
    }

    QWidget Panel;
    QToolButton* Button = nullptr;
    QPushButton* Add = nullptr;
    TFavouriteFilterMenu* Menu = nullptr;
    QStringList Cells;
    QList<QStringList> Applied;
    Qt::MouseButtons Buttons = Qt::LeftButton;
};

TEST_F(FavouriteMenuTest, DeletingTheMiddleOfThreeKeepsMenuAndListInStep)
{
    EXPECT_EQ(Button->menu(), Menu->Menu());
    EXPECT_EQ(Button->toolTip(), U("Избранные фильтры (для удаления кликните по элементу правой кнопкой мыши)"));
    EXPECT_EQ(Add->toolTip(), U("Сохранить текущий фильтр"));
    Keep({U("Сталь"), "", "", "", "", ""});
    Keep({U("Мука"), "", "", "", "", ""});
    Keep({U("Рапс & лён"), "", "", "", "", ""});
    Keep(QStringList(6));
    // The fourth Keep had only empty cells and added no item.
    ASSERT_EQ(Captions(), (QStringList{U("Наименование=Сталь; "), U("Наименование=Мука; "),
                                       U("Наименование=Рапс && лён; ")}));

    Buttons = Qt::RightButton;
    // With the right button the item is removed and nothing is applied.
    Menu->ItemClick(Menu->Menu()->actions().at(1));
    EXPECT_TRUE(Applied.isEmpty());
    EXPECT_EQ(Captions(), (QStringList{U("Наименование=Сталь; "), U("Наименование=Рапс && лён; ")}));
    EXPECT_EQ(Menu->Favourites().Count(), 2);

    Buttons = Qt::LeftButton;
    // Position 1 now belongs to the former third filter. Getting its cells back, with a single
    // "&", shows that the list was shortened at the same place as the menu.
    Menu->ItemClick(Menu->Menu()->actions().at(1));
    ASSERT_EQ(Applied.size(), 1);
    EXPECT_EQ(Applied.first(), (QStringList{U("Рапс & лён"), "", "", "", "", ""}));
    // A middle button does nothing.
    Buttons = Qt::MiddleButton;
    Menu->ItemClick(Menu->Menu()->actions().at(0));
    EXPECT_EQ(Applied.size(), 1);
    EXPECT_EQ(Menu->Favourites().Count(), 2);
}

TEST_F(FavouriteMenuTest, AKeyboardChoiceAppliesAndNeverDeletes)
{
    Keep({U("Сталь"), "", "", "", "", "1,5"});
    // The last mouse press was a right one, but the item is chosen with Enter.
    Buttons = Qt::RightButton;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The event is delivered before the call returns, so the menu knows of the key press when
    // ItemClick follows. Exactly one application afterwards shows that the key alone applied
    // nothing.
    QApplication::sendEvent(Menu->Menu(), &enter);
    Menu->ItemClick(Menu->Menu()->actions().at(0));
    ASSERT_EQ(Applied.size(), 1);
    // The cells are rebuilt from the stored text, so the price returns with a point.
    EXPECT_EQ(Applied.first(), (QStringList{U("Сталь"), "", "", "", "", "1.5"}));
    EXPECT_EQ(Menu->Favourites().Count(), 1);
}

TEST_F(FavouriteMenuTest, ScreenshotOfTheMenu)
{
    Keep({U("Сахар белый"), U("ГОСТ 33222-2015"), "", "", "10", "1890,5"});
    Keep({U("Мука пшеничная"), "", "", U("высший сорт"), "", ""});
    Keep({U("Масло & жиры"), "", "", "", "", ""});
    Panel.resize(200, 40);
    Panel.show();
    // popup returns at once, unlike exec, so the test can go on to wait for the menu and capture
    // it.
    Menu->Menu()->popup(Panel.mapToGlobal(QPoint(0, 30)));
    EXPECT_TRUE(WaitUntil([this] { return Menu->Menu()->isVisible(); }));
    EXPECT_FALSE(SaveScreenshot(Menu->Menu(), QStringLiteral("favourite-filters-menu")).isEmpty());
    Menu->Menu()->hide();
}

} // namespace
