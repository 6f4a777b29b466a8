#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <optional>

// How the demand grids are drawn and sized, what their hints say and which action buttons a
// selected row allows, as plain values: the grid widgets only carry out what these give.

// The layout of both demand grids' rows and their flag bytes, also used by the other lists'
// painting.
enum class TDemandSide { Sale, Buy };

inline constexpr int DemandPageSize = 20;
inline constexpr int DemandGridColumnCount = 12;
inline constexpr int DemandFilterCellCount = 6;

// Columns of both demand grids.
namespace DemandColumn {
constexpr int Number = 0;    // running number on the page
constexpr int Icons = 1;     // no text, the row's icons
constexpr int NameGood = 2;
constexpr int Standart = 3;
constexpr int SizeGood = 4;
constexpr int Marka = 5;
constexpr int LotValue = 6;  // quantity and unit
constexpr int Price = 7;
constexpr int Vat = 8;
constexpr int Cost = 9;      // with VAT, or "..."
constexpr int Currency = 10;
constexpr int Time = 11;
} // namespace DemandColumn

// Bits of a row's flag byte.
namespace DemandFlag {
constexpr quint8 Self = 1;    // the user's own firm
constexpr quint8 New = 2;
constexpr quint8 Cross = 4;   // a matching demand exists
constexpr quint8 Edit = 8;    // being corrected
constexpr quint8 Expo = 16;   // in its exposure time
} // namespace DemandFlag

// Row 0 of a demand grid is its header, so grid row r shows the demand at index r - 1 of the row
// arrays; that index is also the row of the table under its header.
inline int DemandIndexOfRow(int gridRow) { return gridRow - 1; }
inline int DemandRowOfIndex(int index) { return index + 1; }

inline constexpr int DemandRowHeight = 18;
inline constexpr int DemandIconSize = 16;
inline constexpr int DemandSortArrowSize = 8;

// Indices of the row icons.
namespace DemandIcon {
constexpr int OwnCross = 0;    // own counter demand
constexpr int OtherCross = 1;  // another firm's counter demand
constexpr int New = 2;
constexpr int Edit = 3;        // being corrected
constexpr int Expo = 4;        // in its exposure time
} // namespace DemandIcon

// --- Column sizing ----------------------------------------------------------------------------

// Widths of the twelve columns for a client width: the fixed columns keep their width and the
// goods columns share the rest (nothing below 0).
std::array<int, 12> DemandColumnWidths(int clientWidth);

// Where the filter grid and the buttons beside it go in the list's header panel, so that each
// filter cell stands under the column it filters (gridLeft: the grid's left edge in the panel).
struct TDemandFilterLayout {
    int FilterLeft = 0;
    int FilterWidth = 0;
    std::array<int, 6> CellWidths{};
    int ApplyLeft = 0;        // "Применить"
    int ClearLeft = 0;        // "Очистить"
    int RefreshLeft = 0;      // "Обновить", 4 pixels from the panel's right edge
    int RefreshTimeLeft = 0;  // the refresh-time label, 16 pixels before "Обновить"
};
TDemandFilterLayout DemandFilterLayout(const std::array<int, 12>& columnWidths, int gridLeft, int applyWidth,
                                       int panelWidth, int refreshWidth, int refreshTimeWidth);

// --- Cell painting ----------------------------------------------------------------------------

// What a cell is painted from.
struct TDemandCellInput {
    int Column = 0;
    int Row = 0;            // grid row: 0 the header
    QRect Rect;             // the cell; its right and bottom edges are Rect.x() + width and y + height
    QString Text;           // the cell's text as stored
    QString Currency;       // the row's currency (column 10)
    quint8 Flags = 0;       // the row's flag byte
    int SortOrder = 0;      // the grid's sort order
    bool Focused = false;   // painted in the focused state
};

struct TDemandIconPlace {
    int Icon = 0;
    int X = 0;
    int Y = 0;
    bool operator==(const TDemandIconPlace&) const = default;
};

enum class TDemandCellFill { Normal, Fixed };

// How to paint it. The background comes first (the selection colour overrides Normal).
struct TDemandCellPaint {
    TDemandCellFill Fill = TDemandCellFill::Normal;
    QList<TDemandIconPlace> Icons;
    bool FocusRect = false;
    QString Text;           // the text drawn, clipped to the cell
    QColor TextColor;
    bool Bold = false;
    int TextX = 0;
    int TextY = 0;
    int SortArrow = 0;      // 1 ascending, -1 descending, 0 none
    int SortArrowX = 0;
    int SortArrowY = 0;
};

// The grid's own colours: grey cells, navy text in the fixed ones.
QColor DemandGridColor();
QColor DemandFixedTextColor();
QColor DemandOwnTextColor();
QColor DemandOtherTextColor();

// textWidth measures a text in the grid's font (bold when asked).
using TTextWidth = std::function<int(const QString& text, bool bold)>;
TDemandCellPaint DemandCellPaint(const TDemandCellInput& cell, const TTextWidth& textWidth);

// A price or a cost as the grid shows it: the amount in the row currency's mask, or the text
// unchanged when it is "...".
QString DemandAmountText(const QString& stored, const QString& currency);

// --- Hints ------------------------------------------------------------------------------------

// The last cell the mouse was over; the same rule serves the deals grid with a state of its own.
struct TGridHintState {
    int Row = -1;
    int Column = -1;
};

// The cell under the mouse as the hint rule reads it.
struct TGridHintCell {
    int Row = 0;
    int Column = 0;
    QString Text;          // as stored
    int TextWidth = 0;     // in the grid's font
    int ColumnWidth = 0;
    QString Currency;      // the row's currency (column 10)
};

// The hint for the cell: nullopt when it is the cell of the last call (the hint stays); else the
// grid's new hint, empty for none. firstCurrency: the first currency of the deals-sum list,
// empty when there is none.
std::optional<QString> GridCellHint(TGridHintState& state, const TGridHintCell& cell, const QString& firstCurrency);

// The currency the hints convert into: the first of the currency table, empty without one.
QString FirstDealsSumCurrency();

// --- Selection --------------------------------------------------------------------------------

// Which action buttons a selected row allows.
struct TDemandButtonStates {
    bool Withdraw = false;   // "Снять заявку"
    bool Correct = false;    // "Скорректировать"
    bool Buy = false;        // "Купить", sale grid only
    bool BuyDemand = false;  // "Заявка на покупку", sale grid only
    bool operator==(const TDemandButtonStates&) const = default;
};
TDemandButtonStates DemandButtonStates(bool saleGrid, bool own);
