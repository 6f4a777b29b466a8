#pragma once

#include "platform/ErrorGuard.h"
#include "terminal/common/UDemandGrids.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStringList>
#include <QVector>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

// Small pieces the list tabs of the main window share.

inline bool IsEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Enter in a filter cell that is being edited takes the text into the cell and applies the
// filter, as Enter on the filter grid does.
class TFilterCellDelegate : public QStyledItemDelegate {
public:
    TFilterCellDelegate(std::function<void()> onEnter, QObject* parent)
        : QStyledItemDelegate(parent), FOnEnter(std::move(onEnter))
    {
    }
    // The tab that gave the handler is going away.
    void Detach() { FOnEnter = nullptr; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && IsEnterKey(static_cast<QKeyEvent*>(event)->key())) {
            if (auto* editor = qobject_cast<QWidget*>(object)) {
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            }
            if (FOnEnter)
                Guard(FOnEnter);
            return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    std::function<void()> FOnEnter;
};

// Disables a control for the run of a handler and enables it again however the handler ends.
class TDisabledWhile {
public:
    explicit TDisabledWhile(QWidget* w) : FWidget(w)
    {
        if (FWidget)
            FWidget->setEnabled(false);
    }
    ~TDisabledWhile()
    {
        if (FWidget)
            FWidget->setEnabled(true);
    }
    TDisabledWhile(const TDisabledWhile&) = delete;
    TDisabledWhile& operator=(const TDisabledWhile&) = delete;

private:
    QWidget* FWidget;
};

// A handler for a signal whose arguments it does not need, run under the error guard.
template <class F>
auto GuardedHandler(F f)
{
    return [f = std::move(f)](auto&&...) { Guard(f); };
}

// Runs the handler, under the error guard, for a click that changed the button: clicking the
// radio button that is already checked changes nothing and runs nothing. A change made by the
// program between two clicks does not count, since every press starts afresh.
template <class F>
void ConnectChangingClick(QAbstractButton* button, QObject* context, F handler)
{
    auto changed = std::make_shared<bool>(false);
    QObject::connect(button, &QAbstractButton::pressed, context, [changed] { *changed = false; });
    QObject::connect(button, &QAbstractButton::toggled, context, [changed](bool) { *changed = true; });
    QObject::connect(button, &QAbstractButton::clicked, context, [changed, handler = std::move(handler)] {
        if (!std::exchange(*changed, false))
            return;
        Guard(handler);
    });
}

inline QFont BoldOf(QFont f)
{
    f.setBold(true);
    return f;
}

// The list grids' font: Verdana 11 pixels high, or the nearest sans-serif of the desktop.
inline QFont ListGridFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    f.setPixelSize(11);
    return f;
}

// The width of a text in the grid's font, bold or not, for the painting rules.
inline TTextWidth WidthIn(const QFont& font)
{
    return [normal = QFontMetrics(font), bold = QFontMetrics(BoldOf(font))](const QString& text, bool isBold) {
        return (isBold ? bold : normal).horizontalAdvance(text);
    };
}

// A grid cell's background: the fixed colour for header and fixed cells, the selection colour for
// a selected data cell, else the grid's grey.
inline void FillCellBack(QPainter& p, const QStyleOptionViewItem& option, bool fixed)
{
    QColor back = DemandGridColor();
    if (fixed)
        back = option.palette.color(QPalette::Button);
    else if (option.state.testFlag(QStyle::State_Selected))
        back = option.palette.color(QPalette::Highlight);
    p.fillRect(option.rect, back);
}

// What the painting rules of a demand or deals grid take from the cell being painted; the row's
// flags and the grid's state are the list's to add.
inline TDemandCellInput CellInputAt(const QStyleOptionViewItem& option, const QModelIndex& index, int currencyColumn)
{
    TDemandCellInput in;
    in.Column = index.column();
    in.Row = index.row();
    in.Rect = option.rect;
    in.Text = index.data(Qt::DisplayRole).toString();
    in.Currency = index.sibling(index.row(), currencyColumn).data(Qt::DisplayRole).toString();
    return in;
}

// What is drawn of a cell's text: where the painting rules put it when it fits in the cell;
// otherwise one line from 2 pixels inside the cell's left edge, cut to the room with "…", so
// that its beginning can be read (the hint shows the whole text).
struct TFittedCellText {
    QString Text;
    QRect Rect;
    int Flags = 0;
    bool Cut = false;
};

inline TFittedCellText FitCellText(const QFontMetrics& fm, const QRect& cell, const QRect& textRect, int flags,
                                   const QString& text)
{
    const QRect needed = fm.boundingRect(textRect, flags, text);
    if (text.isEmpty() || (needed.left() >= cell.left() && needed.right() <= cell.right()))
        return {text, textRect, flags, false};
    const int room = std::max(cell.width() - 4, 0);
    const int vertical = flags & (Qt::AlignTop | Qt::AlignBottom | Qt::AlignVCenter);
    const QString plain = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return {fm.elidedText(plain, Qt::ElideRight, room),
            QRect(cell.left() + 2, textRect.top(), room, textRect.height()),
            Qt::AlignLeft | Qt::TextSingleLine | (vertical ? vertical : int(Qt::AlignVCenter)), true};
}

// Draws a text by FitCellText in the painter's font and pen, clipped to the cell.
inline void DrawTextInCell(QPainter& p, const QRect& cell, const QRect& textRect, int flags, const QString& text)
{
    const TFittedCellText t = FitCellText(QFontMetrics(p.font()), cell, textRect, flags, text);
    p.save();
    p.setClipRect(cell);
    p.drawText(t.Rect, t.Flags, t.Text);
    p.restore();
}

// Draws a cell's text where the painting rules put it, clipped to the cell.
inline void DrawCellText(QPainter& p, const TDemandCellPaint& c, const QRect& cell, const QFont& font)
{
    if (c.Text.isEmpty())
        return;
    p.save();
    p.setFont(c.Bold ? BoldOf(font) : font);
    p.setPen(c.TextColor);
    DrawTextInCell(p, cell, QRect(c.TextX, c.TextY, 10000, cell.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, c.Text);
    p.restore();
}

// The look and behaviour the list grids share: header row and one data row at least, the grid's
// grey with the fixed text colour, whole-row single selection, no editing, fixed row heights.
inline void StyleListGrid(QTableWidget* g, int columns, int rowHeight, const QFont& font)
{
    if (g->columnCount() != columns)
        g->setColumnCount(columns);
    if (g->rowCount() < 2)
        g->setRowCount(2);
    g->setFont(font);
    QPalette pal = g->palette();
    pal.setColor(QPalette::Base, DemandGridColor());
    pal.setColor(QPalette::Text, DemandFixedTextColor());
    pal.setColor(QPalette::Mid, Qt::black);
    g->setPalette(pal);
    g->setShowGrid(true);
    g->setWordWrap(false);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->verticalHeader()->setMinimumSectionSize(1);
    g->verticalHeader()->setDefaultSectionSize(rowHeight);
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

// Writes a page of texts under a list grid's header row (row 0) with one change signal for the
// whole page: cell by cell, every text would signal on its own and the view redo its work for
// each. Rows past the page go; cells made here are enabled and selectable, as in StyleListGrid.
inline void WriteGridPage(QTableWidget* g, const QVector<QStringList>& rows, int columns, int rowHeight)
{
    const int count = int(rows.size());
    g->setRowCount(count + 1);
    for (int r = 1; r <= count; ++r)
        if (g->rowHeight(r) != rowHeight)
            g->setRowHeight(r, rowHeight);
    QAbstractItemModel* model = g->model();
    {
        // The grid does not sort, so filling cells changes nothing but their data.
        const QSignalBlocker quiet(model);
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < columns; ++c) {
                QTableWidgetItem* item = g->item(i + 1, c);
                if (!item) {
                    item = new QTableWidgetItem;
                    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                    g->setItem(i + 1, c, item);
                }
                item->setText(c < rows[i].size() ? rows[i][c] : QString());
            }
    }
    if (count > 0 && columns > 0)
        emit model->dataChanged(model->index(1, 0), model->index(count, columns - 1));
}
