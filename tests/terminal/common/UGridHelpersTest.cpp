#include "terminal/common/UGridHelpers.h"

#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Texts wider than their cell: from the left edge with "…", never centred and cut at both ends.
TEST(GridCellTextTest, TooWideTextStartsAtTheLeftEdgeAndEndsInAnEllipsis)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    const QFontMetrics fm(font);
    const QRect cell(100, 10, 50, 18);
    const struct {
        const char* Name;
        const char* Text;
        QRect TextRect;
        int Flags;
    } cases[] = {
        {"centred caption", "Количество", QRect(100, 10, 50, 18), Qt::AlignHCenter | Qt::AlignVCenter},
        {"wrapped caption, one long word", "Количество", QRect(102, 10, 46, 18),
         Qt::AlignCenter | Qt::TextWordWrap},
        {"right-aligned time", "10:03:03 10:03:03", QRect(102, 10, 43, 18), Qt::AlignRight | Qt::AlignVCenter},
        {"placed by a rule left of the cell", "10:03:03", QRect(90, 10, 10000, 18), Qt::AlignLeft | Qt::AlignVCenter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TFittedCellText t = FitCellText(fm, cell, c.TextRect, c.Flags, U(c.Text));
        EXPECT_TRUE(t.Cut);
        EXPECT_EQ(t.Rect.left(), 102);
        EXPECT_TRUE(t.Flags & Qt::AlignLeft);
        EXPECT_TRUE(t.Text.endsWith(QChar(0x2026))) << t.Text.toStdString();
        EXPECT_TRUE(U(c.Text).startsWith(t.Text.chopped(1))) << t.Text.toStdString();
        EXPECT_LE(fm.horizontalAdvance(t.Text), cell.width() - 4);
    }

    // What fits is drawn where it was put.
    const TFittedCellText fits = FitCellText(fm, cell, QRect(110, 10, 30, 18), Qt::AlignCenter, U("Да"));
    EXPECT_FALSE(fits.Cut);
    EXPECT_EQ(fits.Text, U("Да"));
    EXPECT_EQ(fits.Rect, QRect(110, 10, 30, 18));
    EXPECT_EQ(fits.Flags, int(Qt::AlignCenter));
    // Two words wrapped on two lines fit as they are.
    const TFittedCellText wrapped =
        FitCellText(fm, QRect(0, 0, 60, 36), QRect(2, 0, 56, 36), Qt::AlignCenter | Qt::TextWordWrap, U("Цена за ед."));
    EXPECT_FALSE(wrapped.Cut);
}

} // namespace

namespace {

// A page goes into the grid with one change signal for all its cells; a shorter page drops the
// rows past it, and the header row is never written.
TEST(GridPageTest, APageIsOneChangeAndKeepsTheHeaderRow)
{
    QTableWidget g;
    StyleListGrid(&g, 3, 18, QFont());
    g.setItem(0, 0, new QTableWidgetItem(QStringLiteral("caption")));
    int changes = 0;
    QModelIndex first, last;
    QObject::connect(g.model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
        ++changes;
        first = a;
        last = b;
    });

    WriteGridPage(&g, {{U("a1"), U("b1"), U("c1")}, {U("a2"), U("b2")}, {U("a3"), U("b3"), U("c3")}}, 3, 18);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(first, g.model()->index(1, 0));
    EXPECT_EQ(last, g.model()->index(3, 2));
    ASSERT_EQ(g.rowCount(), 4);
    EXPECT_EQ(g.item(0, 0)->text(), U("caption"));
    EXPECT_EQ(g.item(2, 1)->text(), U("b2"));
    EXPECT_EQ(g.item(2, 2)->text(), QString());  // a short row leaves its last cells empty
    EXPECT_EQ(g.item(3, 2)->flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    EXPECT_EQ(g.rowHeight(3), 18);

    changes = 0;
    WriteGridPage(&g, {{U("x1"), U("y1"), U("z1")}}, 3, 18);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(g.rowCount(), 2);
    EXPECT_EQ(g.item(1, 2)->text(), U("z1"));

    changes = 0;
    WriteGridPage(&g, {}, 3, 18);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(g.rowCount(), 1);
}

} // namespace
