/*
 * Makes named buttons and captions, reads and writes filter rows, and paints tick boxes and column
 * headers. A check box goes from the cell rectangle through CellTickBox to DrawTickBox, so its
 * square is worked out in one place. Filter rows are treated as lists indexed by column, and
 * writing goes through GridCell, which supplies missing items. Nothing is remembered between
 * calls.
 */
#include "terminal/common/UDialogControls.h"

#include "terminal/common/UGridHelpers.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRect>
#include <QTableWidget>

#include <algorithm>

namespace {

// A check box drawn by hand: the styles draw their tick by their own metrics, which can reach
// past a box of another size.
void DrawTickBox(QPainter& p, const QRect& box, bool ticked)
{
    if (box.width() < 4)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(box, Qt::white);
    p.setPen(QColor(64, 64, 64));
    // A one-pixel outline from drawRect reaches one pixel past the given width and height, so the
    // rectangle is shrunk to keep the frame inside the box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    if (ticked) {
        const QRectF in = QRectF(box).adjusted(3, 3, -3, -3);
        QPen pen(Qt::black, std::max(1.5, in.width() / 6));
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(pen);
        // The points move in by half the pen width. A 14-pixel box leaves 8 after the inset; 8 / 6
        // is under the minimum, so the pen is 1.5 wide.
        const qreal w = pen.widthF() / 2;
        const QPointF points[] = {{in.left() + w, in.center().y()},
                                  {in.left() + in.width() * 0.4, in.bottom() - w},
                                  {in.right() - w, in.top() + w}};
        p.drawPolyline(points, 3);
    }
    p.restore();
}

} // namespace

QRect CellTickBox(const QRect& cell)
{
    // A 90 by 18 cell gives a side of 14, set 38 pixels from the left and 2 from the top. Tiny
    // cells give 0, which DrawTickBox skips.
    const int side = std::max(std::min(cell.width(), cell.height()) - 4, 0);
    return QRect(cell.left() + (cell.width() - side) / 2, cell.top() + (cell.height() - side) / 2, side, side);
}

void DrawCellCheckBox(QPainter* painter, const QRect& cell, bool checked, const QWidget*)
{
    painter->fillRect(cell, Qt::white);
    DrawTickBox(*painter, CellTickBox(cell), checked);
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, const QString& hint)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Push buttons in a QDialog are auto-default, so Enter could otherwise press this one.
    button->setAutoDefault(false);
    if (!hint.isEmpty())
        button->setToolTip(hint);
    return button;
}

QLabel* MakeDialogCaption(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QTableWidgetItem* GridCell(QTableWidget* grid, int row, int column)
{
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        // The table owns the item from here on, so callers must not delete it.
        grid->setItem(row, column, item);
    }
    return item;
}

QStringList FilterRowTexts(const QTableWidget* grid)
{
    QStringList cells;
    for (int c = 0; grid && c < grid->columnCount(); ++c) {
        const QTableWidgetItem* item = grid->item(0, c);
        cells << (item ? item->text() : QString());
    }
    return cells;
}

void SetFilterRowTexts(QTableWidget* grid, const QStringList& cells)
{
    // A null grid is left alone, and texts beyond the last column are ignored.
    for (int c = 0; grid && c < grid->columnCount(); ++c)
        GridCell(grid, 0, c)->setText(c < cells.size() ? cells.at(c) : QString());
}

// The base painter is not called, so anything a section should show, such as a sort arrow, has to
// be drawn here.
void TFittedHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Button));
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->setFont(font());
    const QString text = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    DrawTextInCell(*painter, rect, rect.adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextSingleLine, text);
    painter->restore();
}
