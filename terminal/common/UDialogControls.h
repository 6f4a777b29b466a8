#pragma once

class QPainter;
class QRect;
class QWidget;

// Painters the dialogs' grids share.

// The square tick box of a grid cell: centred, 2 pixels inside the cell's shorter side.
QRect CellTickBox(const QRect& cell);

// A grid cell's tick: the cell blanked, then the tick box drawn inside it.
void DrawCellCheckBox(QPainter* painter, const QRect& cell, bool checked, const QWidget* widget);
