#include "terminal/common/UDialogControls.h"

#include <QApplication>
#include <QRect>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

void DrawCellCheckBox(QPainter* painter, const QRect& cell, bool checked, const QWidget* widget)
{
    painter->fillRect(cell, Qt::white);
    QStyleOptionButton box;
    const QRect inner = cell.adjusted(2, 2, -2, -2);
    const int side = std::min(inner.width(), inner.height());
    box.rect = QRect(inner.x() + (inner.width() - side) / 2, inner.y() + (inner.height() - side) / 2, side, side);
    box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    (widget ? widget->style() : QApplication::style())->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
}
