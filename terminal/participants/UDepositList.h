#pragma once

#include "terminal/participants/UTradersList.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <optional>

// The participants' deposits without any window: the filter values, the ids of the rows, the
// request, what an answer does to the grid, the deposit-control button and its switch, the
// column widths, the filter row under the grid and how a cell is painted.

inline constexpr int DepositColumnCount = 9;
inline constexpr int DepositFilterCellCount = 2;
inline constexpr int DepositRowHeight = 18;

namespace DepositColumn {
constexpr int Number = 0;
constexpr int Firm = 1;            // NAME_FIRM
constexpr int Client = 2;          // NAME_CLIENT
constexpr int FreeDeposit = 3;     // FREE_DEPOSIT
constexpr int LockDeposit = 4;     // LOCK_DEPOSIT
constexpr int CurrentFree = 5;     // FREE_DEPOSIT - LOCK_DEPOSIT
constexpr int Currency = 6;        // CURRENCY
constexpr int MaxDeposit = 7;      // "+" / "-"
constexpr int DepositControl = 8;  // "+" / "-"
} // namespace DepositColumn

// Row 0 of the grid is its header: grid row r holds the ids at index r - 1.
inline int DepositIndexOfRow(int gridRow) { return gridRow - 1; }
inline int DepositRowOfIndex(int index) { return index + 1; }

// What GetDepositData gave back.
struct TDepositAnswer {
    bool Result = false;
    QString Response;
    QString ErrMsg;
    int ErrCode = 0;
};

struct TDepositGridUpdate {
    enum class TKind {
        Rows,     // write Rows into the grid
        Empty,    // the header and one empty row
        Refused,  // keep the rows, show Status
    };
    TKind Kind = TKind::Empty;
    QVector<QStringList> Rows;  // Rows: DepositColumnCount texts each
    QString Status;
};

// One data row from one record; number is the running number.
struct TDepositRecordRow {
    int FirmId = 0;
    int ClientId = 0;
    QStringList Cells;
};
class TRecord;
TDepositRecordRow DepositRowFromRecord(const TRecord& record, int number);

// An amount read from the service (ExchangeFormatSettings) in 1/10000 units; 0 when it is missing,
// unreadable or beyond what the grid can hold.
qint64 DepositFixedAmount(const TRecord& record, const QString& key);
// A fixed-point amount as the grid stores it: the shortest decimal text in LocalFormatSettings.
QString DepositAmountCell(qint64 amount10000);

class TDepositList {
public:
    TDepositList();

    // The applied filter: participant, client.
    const QStringList& Filter() const { return FFilter; }
    void ApplyFilter(const QStringList& cells);

    const QVector<int>& FirmIds() const { return FFirmIds; }
    const QVector<int>& ClientIds() const { return FClientIds; }
    // Ids of a grid row; -1 outside the rows.
    int FirmIdAt(int gridRow) const;
    int ClientIdAt(int gridRow) const;
    // The grid row of the participant with these ids; -1 when no row holds them.
    int RowOfParticipant(int firmId, int clientId) const;

    // The request of a refresh, from the applied filter.
    QString Request(int sessionId) const;
    // Reads an answer into the ids and tells what the grid must show.
    TDepositGridUpdate ApplyAnswer(const TDepositAnswer& answer);
    // The empty grid: both id lists hold -1.
    void Clear();

private:
    QStringList FFilter;
    QVector<int> FFirmIds{-1};
    QVector<int> FClientIds{-1};
};

// --- deposit control ------------------------------------------------------------------------

inline constexpr char DepositControlOffQuestion[] =
    "Вы действительно хотите отключить контроль задатка по выбранному участнику?";

// The button for a selected row: enabled for a participant's row, its caption by the row's
// control column.
struct TDepositControlButton {
    bool Enabled = false;
    QString Caption;
    bool operator==(const TDepositControlButton&) const = default;
};
TDepositControlButton DepositControlButton(int firmId, const QString& controlCell);

// What pressing it does for the row: nothing without a participant; switching the control off
// asks first.
struct TDepositSwitch {
    bool Allowed = false;
    bool AskFirst = false;
    int State = 1;  // STATE sent: 0 switches the control off, 1 on
    bool operator==(const TDepositSwitch&) const = default;
};
TDepositSwitch DepositSwitchFor(int firmId, const QString& controlCell);
QString DepositStateRequest(int sessionId, int firmId, int clientId, int state);

// --- sizing and painting --------------------------------------------------------------------

// Column widths as percentages of the grid's whole width; column 2 the rest of the client width.
std::array<int, DepositColumnCount> DepositColumnWidths(int gridWidth, int clientWidth);

// The header row's height: the default, grown to a caption's height plus 1 where one needs more,
// in column order (captionHeights: each caption's height word-wrapped in its column).
int DepositHeaderHeight(const QVector<int>& captionHeights, int defaultHeight);

// Where the filter grid and its buttons go in the panel above the grid: the filter's cells under
// columns 1 and 2 (column1Left: where column 1 begins, in the panel's coordinates).
struct TDepositFilterLayout {
    int FilterLeft = 0;
    int FilterWidth = 0;
    std::array<int, DepositFilterCellCount> CellWidths{};
    int ApplyLeft = 0;  // "Применить"
    int ClearLeft = 0;  // "Очистить"
    bool operator==(const TDepositFilterLayout&) const = default;
};
TDepositFilterLayout DepositFilterLayout(const std::array<int, DepositColumnCount>& widths, int column1Left,
                                         int filterFrame, int applyWidth);

// An amount column as shown: the stored text (LocalFormatSettings) in the currency's mask,
// trimmed; a text that is no number is shown as it is.
QString DepositAmountText(const QString& stored, const QString& currency);

// A cell at the column and grid row (0 the header) in the rectangle, with its stored text and the
// row's currency.
TGridCellText DepositCellText(int column, int row, const QRect& cell, const QString& text, const QString& currency);
