#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

// The traders of the session as plain values: the request, what an answer does to the grid and
// the count label, the column widths and how a cell is painted. The traders tab only carries
// out what these give.

inline constexpr int TradersColumnCount = 3;
inline constexpr int TradersRowHeight = 18;

namespace TradersColumn {
constexpr int Number = 0;  // running number from 1
constexpr int NameSh = 1;  // the registration name
constexpr int Fio = 2;     // the participant
} // namespace TradersColumn

// How one cell of a grid is painted over its background: the text in a colour and weight, laid
// out in Rect with the Qt alignment and wrap flags in Flags. The deposit grid paints the same way.
struct TGridCellText {
    QString Text;
    QColor Color;
    bool Bold = false;
    QRect Rect;
    int Flags = 0;
};

// ID_SECTION and ID_SESSION of the chosen session.
QString TradersRequest(int sectionId, int sessionId);

// What GetInfoTraders gave back.
struct TTradersAnswer {
    bool Result = false;
    QString Response;
    QString ErrMsg;
    int ErrCode = 0;
};

struct TTradersGridUpdate {
    enum class TKind {
        Rows,     // write Rows into the grid
        Empty,    // two rows, row 1 emptied
        Refused,  // keep the rows, show Status
    };
    TKind Kind = TKind::Empty;
    QVector<QStringList> Rows;  // Rows: TradersColumnCount texts each, the number first
    QString Count;              // the count label's text
    QString Status;             // Refused: the text for the status line
};
TTradersGridUpdate TradersGridUpdate(const TTradersAnswer& answer);

// Column widths for the grid's whole width and its client width: 3 % and 50 % of the width,
// the third column the rest of the client width.
std::array<int, TradersColumnCount> TradersColumnWidths(int gridWidth, int clientWidth);

// A cell at the column and grid row (0 the header) in the rectangle, with its stored text.
TGridCellText TradersCellText(int column, int row, const QRect& cell, const QString& text);
