#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QAction;
class QMenu;
class QAbstractButton;
class QToolButton;

// Favourite filters of the sale, buy and deals lists: a filter typed into a list's filter row
// kept for the run of the program, picked again from a menu and deleted from it by a right click.
// A favourite is the filter in the request-field format with a readable menu caption.

// The values of a filter row by their keys.
struct TFavouriteFilterValues {
    QString NameGood, Standart, SizeGood, Marka, LotValue, Price, Num;
    bool operator==(const TFavouriteFilterValues&) const = default;
};

// For each value that is not empty, in the order NUM, NAME_GOOD, STANDART, SIZE_GOOD, MARKA,
// LOT_VALUE, PRICE: the field and the field separator (quantity and price with "." for ",");
// the caption names the same values with the first goods group's captions. Values are cleaned as
// every request value is, so a favourite never carries a field of its own.
void BuildFavouriteFilter(const TFavouriteFilterValues& values, QString& filterText, QString& caption);
// The values of a filter text; a missing key gives an empty value.
TFavouriteFilterValues ParseFavouriteFilter(const QString& filterText);

// Which filter row: the demand lists' six cells (NAME_GOOD, STANDART, SIZE_GOOD, MARKA, LOT_VALUE,
// PRICE) or the deals list's five (NUM, NAME_GOOD, STANDART, SIZE_GOOD, MARKA).
enum class TFavouriteRow { Demands, Deals };
TFavouriteFilterValues FavouriteValuesOfCells(TFavouriteRow row, const QStringList& cells);
QStringList FavouriteCellsOfValues(TFavouriteRow row, const TFavouriteFilterValues& values);

// The favourites of one list, in the order added.
class TFavouriteFilters {
public:
    explicit TFavouriteFilters(TFavouriteRow row) : FRow(row) {}

    // "+" with the cells as typed: false when nothing was added (every cell empty, or the same
    // filter kept already, compared without regard to letter case).
    bool Add(const QStringList& cells);
    void Remove(int index);

    int Count() const { return int(FTexts.size()); }
    const QStringList& FilterTexts() const { return FTexts; }
    QString Caption(int index) const { return FCaptions.value(index); }
    // The entry's values in the row's cell order.
    QStringList Cells(int index) const;

private:
    TFavouriteRow FRow;
    QStringList FTexts;
    QStringList FCaptions;
};

// The menu button, the "+" button and the popup menu of one list, kept in step with its
// favourites. A left click on an item, or Enter on it, writes the favourite into the filter cells
// and applies it; a right click deletes it.
struct TFavouriteFilterMenuHost {
    std::function<QStringList()> ReadCells;                 // the filter cells as typed
    std::function<void(const QStringList&)> ApplyCells;    // write them and run "Применить"
    // The buttons of the last mouse press in the application; empty: as the mouse hook recorded.
    std::function<Qt::MouseButtons()> LastMouseButtons;
};

class TFavouriteFilterMenu : public QObject {
public:
    // The buttons get their hints and the menu; the menu is the button's child.
    TFavouriteFilterMenu(TFavouriteRow row, QToolButton* menuButton, QAbstractButton* addButton,
                         TFavouriteFilterMenuHost host, const QString& menuName);

    const TFavouriteFilters& Favourites() const { return FFavourites; }
    QMenu* Menu() const { return FMenu; }
    QToolButton* MenuButton() const { return FMenuButton; }
    QAbstractButton* AddButton() const { return FAddButton; }

    // Puts the two buttons side by side, ending just left of the filter grid, as high as it.
    void PlaceLeftOf(const QRect& filterGrid);

    // Handlers.
    void AddClick();
    void ItemClick(QAction* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFavouriteFilters FFavourites;
    TFavouriteFilterMenuHost FHost;
    QToolButton* FMenuButton;
    QAbstractButton* FAddButton;
    QMenu* FMenu;
    bool FByKeyboard = false;  // the item was chosen with the keyboard
};

// The favourites of a list on its filter row: the menu button btnFav<list>Filter and the "+"
// button btnFav<list>FilterAdd, children of the row, with the menu pmFav<list>Filter ("Sale",
// "Buy" or "Deals" as the list).
TFavouriteFilterMenu* AddFavouriteFilters(QWidget* filterRow, const QString& list, TFavouriteRow row,
                                          TFavouriteFilterMenuHost host);

// Menu captions are shown as they are: "&" makes no mnemonic.
QString MenuCaptionText(const QString& caption);
