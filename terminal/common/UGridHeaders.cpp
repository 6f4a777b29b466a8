/*
 * Creates the tabs' grids and fills their caption row, which is an ordinary table row because Qt's
 * own headers are hidden. WriteHeaderRow sets texts, fonts, column widths and the row height;
 * FitCaptionToColumn then narrows a single caption and needs the item already there. It must run
 * after WriteHeaderRow, which puts the plain bold font back. GoodsGridCaptions supplies a caption
 * list in column order.
 */
#include "terminal/common/UGridHeaders.h"

#include "platform/AppearanceHelpers.h"
#include "terminal/common/UReferenceLists.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

// A grid whose row 0 is the header row and whose data start at row 1; two rows when empty.
QTableWidget* MakeListGrid(QWidget* parent, const QString& name, int columns)
{
    auto* grid = new QTableWidget(2, columns, parent);
    grid->setObjectName(name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(true);
    // The header's own minimum, taken from font and style, could otherwise keep rows from being as
    // low as 18 pixels.
    grid->verticalHeader()->setMinimumSectionSize(18);
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->horizontalHeader()->setDefaultSectionSize(90);
    return grid;
}

void WriteHeaderRow(QTableWidget* grid, const QStringList& captions)
{
    QFont font = grid->font();
    font.setBold(true);
    const QFontMetrics fm(font);
    // Starting from the present height means that writing the captions again can raise the row but
    // never lower it.
    int height = grid->rowHeight(0);
    for (int c = 0; c < captions.size() && c < grid->columnCount(); ++c) {
        QTableWidgetItem* item = grid->item(0, c);
        if (!item) {
            item = new QTableWidgetItem;
            grid->setItem(0, c, item);
        }
        item->setText(captions[c]);
        item->setFont(font);
        // Windows colour values keep blue in the high byte, so this is dark blue and not dark red.
        item->setForeground(ColorFromWindows(0x800000));  // clNavy
        item->setTextAlignment(Qt::AlignCenter);
        // Without the selectable flag the caption row cannot be picked like a data row, while
        // staying enabled keeps it from being greyed.
        item->setFlags(Qt::ItemIsEnabled);
        // Until the grid sizes its columns itself, no word of a caption is cut.
        int widest = 0;
        for (const QString& word : captions[c].split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, fm.horizontalAdvance(word));
        // The width must be settled before the wrapped height is measured. With a widest word of
        // 100 pixels, a 90-pixel column grows to 112 and the caption wraps within 104.
        grid->setColumnWidth(c, std::max(grid->columnWidth(c), widest + 12));
        const QRect wrapped = fm.boundingRect(QRect(0, 0, grid->columnWidth(c) - 8, 1000),
                                              Qt::AlignCenter | Qt::TextWordWrap, captions[c]);
        height = std::max(height, wrapped.height() + 8);
    }
    grid->setRowHeight(0, height);
}

// A caption in a column whose width is given: narrowed where the desktop's font is wider than the
// one the width was chosen for.
void FitCaptionToColumn(QTableWidget* grid, int column)
{
    QTableWidgetItem* item = grid->item(0, column);
    if (!item)
        return;
    QFont font = item->font();
    const int room = grid->columnWidth(column) - 10;
    // Each call starts again at 100, so repeated calls do not narrow the font further and a
    // widened column gets its full font back. A 90-pixel column leaves room for 80; if no step
    // fits, 70 stays.
    for (int stretch = 100; stretch >= 70; stretch -= 5) {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(item->text()) <= room)
            break;
    }
    item->setFont(font);
}

QStringList GoodsGridCaptions(const QString& secondColumn)
{
    // Four empty strings hold the goods columns when there are no labels, so the list keeps its
    // twelve entries and the quantity stays at column 6.
    QStringList g(4);
    if (!LabelsTable.isEmpty()) {
        const TGroupLabels& first = LabelsTable.first();
        g = QStringList{first.NameGood, first.Standart, first.SizeGood, first.Marka};
    }
    const QStringList tail{QStringLiteral("Количество"), QStringLiteral("Цена без НДС"), QStringLiteral("НДС"),
                           QStringLiteral("Стоимость (с уч. НДС)"), QStringLiteral("Валюта"), QStringLiteral("Время")};
    return QStringList{QStringLiteral("№"), secondColumn} + g + tail;
}
