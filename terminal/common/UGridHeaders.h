#pragma once

#include <QString>
#include <QStringList>

class QTableWidget;
class QWidget;

// The grids of the main window's tabs: row 0 holds the captions, the data start at row 1.

// A grid with no header of its own; two rows when empty.
QTableWidget* MakeListGrid(QWidget* parent, const QString& name, int columns);
// Row 0 takes the captions, navy, bold and centred; the columns widen so that no word is cut.
void WriteHeaderRow(QTableWidget* grid, const QStringList& captions);
// A caption in a column whose width is given: narrowed where the desktop's font is wider than the
// one the width was chosen for.
void FitCaptionToColumn(QTableWidget* grid, int column);
// The captions of the demand and deal grids: "№", the second column's, the four of the first goods
// group of the labels table (empty without one), then quantity to time.
QStringList GoodsGridCaptions(const QString& secondColumn);
