#include "terminal/common/UListTab.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A list of three pages that records what the helper asks of it, with the buttons' state at each
// refresh.
class ListTabTest : public testing::Test {
protected:
    void SetUp() override
    {
        Tab = std::make_unique<TListTab>(TListTabList{
            [this](bool forward) {
                const int next = Page + (forward ? 1 : -1);
                if (next < 1 || next > 3)
                    return false;
                Page = next;
                return true;
            },
            [this] { Page = 1; },
            [this](const QStringList& cells) { Filters << cells.join(QLatin1Char('|')); },
            [this] {
                Log << QStringLiteral("page %1 back %2 forward %3 apply %4")
                           .arg(Page)
                           .arg(Back->isEnabled())
                           .arg(Forward->isEnabled())
                           .arg(Apply->isEnabled());
            },
        });
        Grid = Tab->BuildFilterGrid(&Root, QStringLiteral("sgFilter"), 3, 18);
        Tab->SetButtons(Back, Forward, Apply);
    }

    QWidget Root;
    QPushButton* Back = new QPushButton(&Root);
    QPushButton* Forward = new QPushButton(&Root);
    QPushButton* Apply = new QPushButton(&Root);
    std::unique_ptr<TListTab> Tab;
    QTableWidget* Grid = nullptr;
    int Page = 1;
    QStringList Log;
    QStringList Filters;
};

TEST_F(ListTabTest, PagesMoveWithinTheListAndTheirButtonWaitsForTheRefresh)
{
    Tab->PageClick(false);  // no page before the first: no refresh
    Tab->PageClick(true);
    Tab->PageClick(true);
    Tab->PageClick(true);  // none after the last
    Tab->PageClick(false);
    EXPECT_EQ(Log, (QStringList{"page 2 back 1 forward 0 apply 1", "page 3 back 1 forward 0 apply 1",
                                "page 2 back 0 forward 1 apply 1"}));
    EXPECT_TRUE(Back->isEnabled());
    EXPECT_TRUE(Forward->isEnabled());

    Log.clear();
    Tab->StatusBoxClick();  // the own/all choice or another box: the first page again
    EXPECT_EQ(Log, QStringList{"page 1 back 1 forward 1 apply 1"});
}

TEST_F(ListTabTest, FilterIsAppliedAsTypedClearedAndAppliedByEnter)
{
    EXPECT_EQ(Grid->objectName(), QStringLiteral("sgFilter"));
    ASSERT_EQ(Grid->rowCount(), 1);
    ASSERT_EQ(Grid->columnCount(), 3);
    Tab->SetFilterCells({QStringLiteral("Сахар"), QString(), QStringLiteral("ГОСТ")});
    Tab->FilterApply();
    Tab->FilterKeyDown(Qt::Key_Tab);  // only Enter applies
    Tab->FilterKeyDown(KeyEnter);
    Tab->FilterClear();
    EXPECT_EQ(Filters, (QStringList{"Сахар||ГОСТ", "Сахар||ГОСТ", "||"}));
    EXPECT_EQ(Tab->FilterCells(), QStringList(3));
    EXPECT_EQ(Log.size(), 3);
    EXPECT_TRUE(Log.constFirst().endsWith(QLatin1String("apply 0")));  // the button waits for the refresh
    EXPECT_TRUE(Apply->isEnabled());

    // Enter in a cell being edited takes the text and applies it.
    Root.show();
    Grid->setCurrentCell(0, 1);
    Grid->editItem(Grid->item(0, 1));
    auto* editor = Grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Рапс"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    EXPECT_EQ(Filters.last(), QStringLiteral("|Рапс|"));
}

} // namespace
