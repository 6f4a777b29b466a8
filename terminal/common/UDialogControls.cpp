#include "terminal/common/UDialogControls.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

void DrawCellCheckBox(QPainter* painter, const QRect& cell, bool checked, const QWidget* widget)
{
    painter->fillRect(cell, Qt::white);
    QStyleOptionButton box;
    box.rect = cell.adjusted(2, 2, -2, -2);
    box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    (widget ? widget->style() : QApplication::style())->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
}
