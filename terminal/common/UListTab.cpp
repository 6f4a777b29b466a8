/*
 * Drives a list tab's filter row, paging and favourite filters on top of the TListTabList it owns.
 * User actions change the list's page or filter first and call Refresh() after, so the reload sees
 * the new state. The filter grid itself holds the filter texts, and FilterApply reads them from
 * there, whether they were typed, cleared or set by a favourite.
 */
#include "terminal/common/UListTab.h"

#include "terminal/common/UFavouriteFilters.h"

#include "terminal/common/UGridHelpers.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

QTableWidget* MakeFilterGrid(QWidget* parent, const QString& name, int cells, int rowHeight,
                             std::function<void()> onEnter)
{
    auto* f = new QTableWidget(1, cells, parent);
    f->setObjectName(name);
    f->horizontalHeader()->hide();
    f->verticalHeader()->hide();
    // Without this the style's minimum section size could override a small rowHeight.
    f->verticalHeader()->setMinimumSectionSize(1);
    f->verticalHeader()->setDefaultSectionSize(rowHeight);
    f->horizontalHeader()->setMinimumSectionSize(0);
    f->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    f->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    f->setEditTriggers(QAbstractItemView::AllEditTriggers);
    f->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int i = 0; i < cells; ++i)
        f->setItem(0, i, new QTableWidgetItem);
    // A view does not own its delegate, so the grid is made its parent to free it.
    f->setItemDelegate(new TFilterCellDelegate(std::move(onEnter), f));
    // With a row of 18 and a frame of 1 this gives 18 + 2 + 1 = 21 pixels.
    f->setFixedHeight(rowHeight + 2 * f->frameWidth() + 1);
    return f;
}

TListTab::TListTab(TListTabList list) : FList(std::move(list)) {}

QTableWidget* TListTab::BuildFilterGrid(QWidget* parent, const QString& name, int cells, int rowHeight)
{
    // The handler captures this tab, so Detach has to be called if the grid may outlive it.
    FFilter = MakeFilterGrid(parent, name, cells, rowHeight, [this] { FilterKeyDown(KeyEnter); });
    return FFilter;
}

void TListTab::SetButtons(QPushButton* back, QPushButton* forward, QPushButton* apply)
{
    FBack = back;
    FForward = forward;
    FApply = apply;
}

void TListTab::PageClick(bool forward)
{
    // When the page does not move, nothing is reloaded.
    if (!FList.MovePage(forward))
        return;
    TDisabledWhile busy(forward ? FForward : FBack);
    FList.Refresh();
}

void TListTab::StatusBoxClick()
{
    FList.ResetPage();
    FList.Refresh();
}

void TListTab::FilterApply()
{
    TDisabledWhile busy(FApply);
    FList.ApplyFilter(FilterCells());
    FList.Refresh();
}

void TListTab::FilterClear()
{
    // An empty list blanks every cell.
    SetFilterCells(QStringList());
    FilterApply();
}

void TListTab::FilterKeyDown(int key)
{
    if (key == KeyEnter)
        FilterApply();
}

QStringList TListTab::FilterCells() const
{
    QStringList cells;
    // A missing item gives an empty string, so positions in the list still match the columns.
    // Without a grid the list is empty.
    for (int i = 0; FFilter && i < FFilter->columnCount(); ++i) {
        const QTableWidgetItem* item = FFilter->item(0, i);
        cells << (item ? item->text() : QString());
    }
    return cells;
}

void TListTab::SetFilterCells(const QStringList& cells)
{
    for (int i = 0; FFilter && i < FFilter->columnCount(); ++i) {
        QTableWidgetItem* item = FFilter->item(0, i);
        if (!item) {
            item = new QTableWidgetItem;
            FFilter->setItem(0, i, item);
        }
        // A short list blanks the remaining cells and surplus texts are ignored: {"a"} in three
        // columns gives "a", "", "".
        item->setText(i < cells.size() ? cells.at(i) : QString());
    }
}

void TListTab::Detach()
{
    if (FFilter)
        if (auto* cells = dynamic_cast<TFilterCellDelegate*>(FFilter->itemDelegate()))
            cells->Detach();
}

void TListTab::AddFavourites(QWidget* filterRow, const QString& list, TFavouriteRow row)
{
    TFavouriteFilterMenuHost host;
    host.ReadCells = [this] { return FilterCells(); };
    // The texts go into the cells first, because FilterApply reads them back from the grid.
    host.ApplyCells = [this](const QStringList& cells) {
        SetFilterCells(cells);
        FilterApply();
    };
    FFavourites = AddFavouriteFilters(filterRow, list, row, std::move(host));
}

void TListTab::PlaceFavourites()
{
    // Uses the grid's geometry at this moment, so it has to be called again when the grid moves.
    if (FFavourites && FFilter)
        FFavourites->PlaceLeftOf(FFilter->geometry());
}
