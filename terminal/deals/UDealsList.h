#pragma once

#include "terminal/common/UDemandGrids.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <optional>

// The deals list of the deals tab without any window: the page, the applied filter, the rows
// shown with their ids and own-firm flags, the request of a refresh, what an answer does to that
// state and to the grid, the column sizing and the painting of a cell.

inline constexpr int DealsGridColumnCount = 12;
inline constexpr int DealsFilterCellCount = 5;
inline constexpr int DealsRowHeight = 18;

// Columns of the deals grid.
namespace DealColumn {
constexpr int Number = 0;     // running number on the page
constexpr int RegNumber = 1;  // the deal's code
constexpr int NameGood = 2;
constexpr int Standart = 3;
constexpr int SizeGood = 4;
constexpr int Marka = 5;
constexpr int LotValue = 6;   // quantity and unit
constexpr int Price = 7;
constexpr int Vat = 8;
constexpr int Sum = 9;        // with VAT
constexpr int Currency = 10;
constexpr int Time = 11;
} // namespace DealColumn

// Bit 0 of a row's flag byte: a deal of the user's own firm.
namespace DealFlag {
constexpr quint8 Self = 1;
} // namespace DealFlag

// Row 0 of the grid is its header: grid row r shows the deal at index r - 1.
inline int DealIndexOfRow(int gridRow) { return gridRow - 1; }
inline int DealRowOfIndex(int index) { return index + 1; }

// What a refresh asks for besides the list's own state.
struct TDealsRequestChoice {
    int SectionId = -1;
    int SessionId = -1;
    // CODE of the currency the sum is converted into; none when the currency table is empty.
    std::optional<QString> CurrencyCode;
    bool AllDeals = false;    // "Все" checked
    bool GovFinance = false;  // "За гос.средства" ticked
    int PageSize = 50;
};

// What GetDeals gave back.
struct TDealsAnswer {
    bool Result = false;
    QString Response;   // the deal records
    QString Response1;  // the totals
    QString ErrMsg;
    int ErrCode = 0;
};

// What the grid and the labels must show after an answer.
struct TDealsGridUpdate {
    enum class TKind {
        Rows,     // write Rows into the grid
        Empty,    // make the grid the empty grid
        Refused,  // keep the grid's rows, show Status
    };
    TKind Kind = TKind::Empty;
    QVector<QStringList> Rows;  // DealsGridColumnCount texts each
    QString CountText = QStringLiteral("0");  // lbDealsCount
    QString SumText = QStringLiteral("0");    // lbDealsSum
    QString Status;
};

// The cells of one data row from one record; number is the running number.
struct TDealRecordRow {
    int Id = 0;
    quint8 Flags = 0;
    QStringList Cells;
};
class TRecord;
TDealRecordRow DealRowFromRecord(const TRecord& record, int number);

// TOTAL_SUM of an answer's totals as lbDealsSum shows it: in the mask of the currency it was
// converted into, in the user's regional settings.
QString DealsSumText(const QString& totalSum, const QString& currency);

class TDealsList {
public:
    TDealsList();

    int CurDeals() const { return FCurDeals; }
    int TotalDeals() const { return FTotalDeals; }
    const QStringList& Filter() const { return FFilter; }
    const QVector<int>& DealIds() const { return FDealIds; }
    const QVector<quint8>& DealFlags() const { return FDealFlags; }

    // Id and flag byte of a grid row; -1 and 0 outside the rows.
    int DealIdAt(int gridRow) const;
    // The grid row of the deal with this id; -1 when no row holds it.
    int RowOfDeal(int dealId) const;
    quint8 DealFlagsAt(int gridRow) const;
    bool IsOwnAt(int gridRow) const { return (DealFlagsAt(gridRow) & DealFlag::Self) != 0; }

    QString Request(const TDealsRequestChoice& choice) const;

    // "<" and ">": false when there is no page that way (nothing to refresh).
    bool PageBack(int pageSize);
    bool PageForward(int pageSize);
    void ResetPage() { FCurDeals = 1; }
    // The texts of the filter cells become the applied filter; the page starts again.
    void ApplyFilter(const QStringList& cells);

    // Reads an answer; sumCurrency is the name of the currency the sum was asked in, none when
    // the currency table is empty (no converted sum then).
    TDealsGridUpdate ApplyAnswer(const TDealsAnswer& answer, const std::optional<QString>& sumCurrency);
    // The empty grid: one row with id -1 and flag 0.
    void Clear();

private:
    int FCurDeals = 1;
    int FTotalDeals = 0;
    QStringList FFilter;
    QVector<int> FDealIds{-1};
    QVector<quint8> FDealFlags{0};
};

// --- Column sizing ----------------------------------------------------------------------------

// Widths of the twelve columns: percentages of the grid's width, the last column the rest of its
// client width (nothing below 0). A last column narrower than minLastWidth (the width its time
// needs) takes the shortfall from the goods' name column, which keeps at least 60 pixels.
std::array<int, 12> DealColumnWidths(int gridWidth, int clientWidth, int minLastWidth = 0);

// Where the filter grid and the buttons of its row go, in the header panel's coordinates
// (gridLeft: the grid's left edge there), so that the deal-number cell stands under "Код сделки"
// and the goods cells under the group columns.
struct TDealsFilterLayout {
    int FilterLeft = 0;
    int FilterWidth = 0;
    std::array<int, 5> CellWidths{};
    int ApplyLeft = 0;     // "Применить"
    int ClearLeft = 0;     // "Очистить"
    int DealListLeft = 0;  // "Информация о сделке", 4 pixels from the panel's right edge
};
TDealsFilterLayout DealsFilterLayout(const std::array<int, 12>& columnWidths, int gridLeft, int applyWidth,
                                     int panelWidth, int dealListWidth);

// --- Cell painting ----------------------------------------------------------------------------

// The demand grids' rule without icons and sort arrows: column 1 holds the deal's code.
TDemandCellPaint DealCellPaint(const TDemandCellInput& cell, const TTextWidth& textWidth);
