#pragma once

class QPainter;
class QRect;
class QWidget;

// Painters the dialogs' grids share.

// A grid cell's tick: the cell blanked, then the platform's check box 2 pixels inside it, square and
// centred.
void DrawCellCheckBox(QPainter* painter, const QRect& cell, bool checked, const QWidget* widget);
