#pragma once

#include "terminal/common/UDemandGrids.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The two demand lists of the trading tab, sale and buy, without any window: the state each list
// keeps (page, filter, status boxes, sort order, the rows shown and the selected demand), the
// request text of a refresh and what an answer does to that state and to the grid.

// The status boxes above a list as the user left them.
struct TDemandStatusBoxes {
    bool Self = false;          // "Свои" checked; false: "Все"
    bool New = false;           // "Новые"
    bool Cross = false;         // "Встречные"
    bool MadeBLR = false;       // "Сделано в Беларуси"
    bool CrossForSale = false;  // "Встречные для продавца", buy list only
    bool GovFinance = false;    // "За гос.средства", buy list only
};

// What GetLodarSaleDemands or GetLodarBuyDemands gave back.
struct TDemandListAnswer {
    bool Result = false;
    QString Response;
    int AllCount = 0;
    int FindCount = 0;
    QString ErrMsg;
    int ErrCode = 0;
};

// What the grid and the labels must show after an answer.
struct TDemandGridUpdate {
    enum class TKind {
        Rows,       // write Rows into the grid (one row at least)
        Empty,      // make the grid the empty grid
        Unchanged,  // leave the grid as it is
        Refused,    // keep the grid's rows, show Status
    };
    TKind Kind = TKind::Unchanged;
    QVector<QStringList> Rows;   // Rows: the texts of the data rows, DemandGridColumnCount each
    int FoundRow = 0;            // grid row of the selected demand on the new page; 0: not on it
    bool TakeRefreshTime = false;
    bool CountChanged = false;   // the hidden count label takes AllCount
    QString Status;              // Refused: the text for the status line
};

// The cells of one data row from one record of an answer. The page start gives the running
// number; "," in LOT_VALUE and PRICE is read as ".".
struct TDemandRecordRow {
    int Id = -1;
    quint8 Flags = 0;
    QStringList Cells;
};
class TRecord;
TDemandRecordRow DemandRowFromRecord(const TRecord& record, int number);

class TDemandList {
public:
    explicit TDemandList(TDemandSide side);

    TDemandSide Side() const { return FSide; }
    // The operation that serves this list.
    QString OperationName() const;

    int CurDemand() const { return FCurDemand; }
    int AllCount() const { return FAllCount; }
    const QStringList& Filter() const { return FFilter; }
    int SortOrder() const { return FSortOrder; }
    int SelectedDemandId() const { return FSelectedDemandId; }
    const QVector<int>& DemandIds() const { return FDemandIds; }
    const QVector<quint8>& DemandFlags() const { return FDemandFlags; }
    TDemandStatusBoxes& Boxes() { return FBoxes; }
    const TDemandStatusBoxes& Boxes() const { return FBoxes; }

    // Id and flag byte of a grid row; -1 and 0 outside the rows.
    int DemandIdAt(int gridRow) const;
    quint8 DemandFlagsAt(int gridRow) const;
    // The selection of a grid row: the selected demand becomes the row's; answers whether it is
    // one of the own firm's.
    bool Select(int gridRow);

    // The request of a refresh of the shown page; update asks for the whole page.
    QString Request(int sectionId, int sessionId, bool update) const;

    // "<" and ">": false when there is no page that way (nothing to refresh).
    bool PageBack();
    bool PageForward();
    // Every filter and status-box change starts again at the first page.
    void ResetPage() { FCurDemand = 1; }
    // The texts of the filter cells become the applied filter; the page starts again.
    void ApplyFilter(const QStringList& cells);
    // A left-button release over the header row in a column: ascending, descending, none; false
    // for the columns that do not sort (nothing to refresh).
    bool SortByHeader(int column);
    // "Новые" ticked sorts newest first by time; unticked, no sort order.
    void NewToggled(bool ticked);
    void SetSortOrder(int order) { FSortOrder = order; }

    // Reads an answer into the row arrays and the counts and tells what the grid must show.
    TDemandGridUpdate ApplyAnswer(const TDemandListAnswer& answer);
    // The empty grid: one row with id -1 and flag 0; no demand stays selected.
    void Clear();

private:
    TDemandSide FSide;
    int FCurDemand = 1;
    int FAllCount = 0;
    QStringList FFilter;
    int FSortOrder = 0;
    int FSelectedDemandId = -1;
    TDemandStatusBoxes FBoxes;
    QVector<int> FDemandIds{-1};
    QVector<quint8> FDemandFlags{0};
};
