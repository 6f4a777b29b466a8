#pragma once

class QPainter;
class QRect;
class QWidget;

// Painters the dialogs' grids share.

// A grid cell's tick: the cell blanked, then a check box 2 pixels inside it.
void DrawCellCheckBox(QPainter* painter, const QRect& cell, bool checked, const QWidget* widget);
// The check box's square in its cell: inset 2 pixels from the cell's nearer edges, centred; the
// tick stays inside it.
QRect CellCheckBoxRect(const QRect& cell);
