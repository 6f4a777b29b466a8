#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QPushButton;
class TFavouriteFilterMenu;
enum class TFavouriteRow;
class QTableWidget;
class QWidget;

// The key code "Enter" arrives as in a list tab's filter grid.
inline constexpr int KeyEnter = 13;

// The filter row's grid of a list tab: one row of cells edited in place; Enter in a cell being
// edited takes its text and runs onEnter.
QTableWidget* MakeFilterGrid(QWidget* parent, const QString& name, int cells, int rowHeight,
                             std::function<void()> onEnter);

// What the demand lists and the deals list do alike around a paged and filtered list: the filter
// row's grid and its buttons, the page buttons, and the status boxes (the own/all choice among
// them) that start again at the first page. The tab gives what its list does.
struct TListTabList {
    std::function<bool(bool forward)> MovePage;             // false: there is no page that way
    std::function<void()> ResetPage;                        // back to the first page
    std::function<void(const QStringList& cells)> ApplyFilter;
    std::function<void()> Refresh;                          // fetch and show the current page
};

class TListTab {
public:
    explicit TListTab(TListTabList list);

    // The filter row's grid: one row of cells edited in place, Enter applies the filter.
    QTableWidget* BuildFilterGrid(QWidget* parent, const QString& name, int cells, int rowHeight);
    // The buttons disabled while their handler runs.
    void SetButtons(QPushButton* back, QPushButton* forward, QPushButton* apply);

    // A page back or forward; nothing at the end of the list.
    void PageClick(bool forward);
    // A status box or the own/all choice changed: the first page again.
    void StatusBoxClick();
    // The filter as typed is applied, emptied, or applied by Enter.
    void FilterApply();
    void FilterClear();
    void FilterKeyDown(int key);

    QStringList FilterCells() const;
    void SetFilterCells(const QStringList& cells);

    // The list's favourite filters on its filter row ("Sale", "Buy" or "Deals" as the list): "+"
    // keeps the cells as typed, a favourite chosen from the menu is written into them and applied.
    void AddFavourites(QWidget* filterRow, const QString& list, TFavouriteRow row);
    // Their buttons follow the filter grid, just left of it.
    void PlaceFavourites();
    TFavouriteFilterMenu* Favourites() const { return FFavourites; }
    // The tab is going away: Enter in a cell still being edited does nothing more.
    void Detach();

private:
    TListTabList FList;
    QTableWidget* FFilter = nullptr;
    QPushButton* FBack = nullptr;
    QPushButton* FForward = nullptr;
    QPushButton* FApply = nullptr;
    TFavouriteFilterMenu* FFavourites = nullptr;  // owned by the filter row
};
