#include "terminal/common/UDialogControls.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <QWidget>

#include <algorithm>

QRect CellCheckBoxRect(const QRect& cell)
{
    const int side = std::max(std::min(cell.width(), cell.height()) - 4, 0);
    return QRect(cell.left() + (cell.width() - side) / 2, cell.top() + (cell.height() - side) / 2, side, side);
}

// Drawn by hand: the styles draw their tick by their own metrics, which reach past a box of
// another size than theirs.
void DrawCellCheckBox(QPainter* painter, const QRect& cell, bool checked, const QWidget* /*widget*/)
{
    painter->fillRect(cell, Qt::white);
    const QRect box = CellCheckBoxRect(cell);
    if (box.width() < 4)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QColor(64, 64, 64));
    painter->drawRect(box.adjusted(0, 0, -1, -1));
    if (checked) {
        const QRectF in = QRectF(box).adjusted(3, 3, -3, -3);
        QPen pen(Qt::black, std::max(1.5, in.width() / 6));
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(pen);
        const qreal w = pen.widthF() / 2;
        const QPointF points[] = {{in.left() + w, in.center().y()},
                                  {in.left() + in.width() * 0.4, in.bottom() - w},
                                  {in.right() - w, in.top() + w}};
        painter->drawPolyline(points, 3);
    }
    painter->restore();
}
