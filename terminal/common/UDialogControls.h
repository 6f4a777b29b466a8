#pragma once

#include <QHeaderView>
#include <QString>
#include <QStringList>

class QLabel;
class QPainter;
class QPushButton;
class QRect;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// Controls and painters the dialogs and tabs share.

// A named button that is never the default of its window; the hint, when given, as its tooltip.
QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QString& hint = QString());

// A named label that shows its text as it stands, never as markup.
QLabel* MakeDialogCaption(QWidget* parent, const QString& name, const QString& text);

// A grid's item at row and column, made empty there when the cell has none yet.
QTableWidgetItem* GridCell(QTableWidget* grid, int row, int column);

// The texts of a one-row filter grid, one a column ("" for a cell without an item).
QStringList FilterRowTexts(const QTableWidget* grid);
// Writes them back, "" where cells runs short.
void SetFilterRowTexts(QTableWidget* grid, const QStringList& cells);

// The square tick box of a grid cell: centred, 2 pixels inside the cell's shorter side.
QRect CellTickBox(const QRect& cell);

// A grid cell's tick: the cell blanked, then the tick box drawn inside it.
void DrawCellCheckBox(QPainter* painter, const QRect& cell, bool checked, const QWidget* widget);

// A dialog grid's column header: captions centred, or from the left edge with "…" when wider than
// their column (the platform's header cuts them at both ends).
class TFittedHeader : public QHeaderView {
public:
    explicit TFittedHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};
