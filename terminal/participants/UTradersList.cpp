/*
 * Works out, without touching a widget, the traders request, the grid update for an answer, the
 * column widths and the look of a cell. TradersGridUpdate sorts an answer into rows, an empty grid
 * or a refusal, and the caller acts on the kind it gets.
 */
#include "terminal/participants/UTradersList.h"

#include "platform/StringHelpers.h"
#include "terminal/common/UDemandGrids.h"
#include "terminal/service/UTradeText.h"

#include <cmath>

namespace {

// Percent of a width in whole pixels, ties to even, as the grid rounds its columns.
int Percent(int width, int percent)
{
    // Multiplying before dividing keeps halves exact: 3 % of 350 is 10.5 and gives 10, while 3 %
    // of 450 is 13.5 and gives 14.
    return int(std::nearbyint(double(width) * percent / 100.0));
}

} // namespace

QString TradersRequest(int sectionId, int sessionId)
{
    return TRequestBuilder()
        .Add(QStringLiteral("ID_SECTION"), sectionId)
        .Add(QStringLiteral("ID_SESSION"), sessionId)
        .Text();
}

TTradersGridUpdate TradersGridUpdate(const TTradersAnswer& answer)
{
    TTradersGridUpdate u;
    if (!answer.Result) {
        u.Count = QStringLiteral("0");
        // This code counts as an empty list, not as a refusal, so the old rows are removed and no
        // status is shown.
        if (answer.ErrCode == 6) {
            u.Kind = TTradersGridUpdate::TKind::Empty;
        } else {
            u.Kind = TTradersGridUpdate::TKind::Refused;
            u.Status = answer.ErrMsg;
        }
        return u;
    }
    const QList<TRecord> records = ReadRecords(answer.Response);
    u.Count = QString::number(records.size());
    if (records.isEmpty()) {
        u.Kind = TTradersGridUpdate::TKind::Empty;
        return u;
    }
    u.Kind = TTradersGridUpdate::TKind::Rows;
    u.Rows.reserve(records.size());
    for (int i = 0; i < records.size(); ++i) {
        const TRecord& r = records.at(i);
        // The number equals the grid row, since row 0 holds the captions.
        u.Rows.append({QString::number(i + 1), r.Value(QStringLiteral("NAME_SH")), r.Value(QStringLiteral("FIO"))});
    }
    return u;
}

std::array<int, TradersColumnCount> TradersColumnWidths(int gridWidth, int clientWidth)
{
    std::array<int, TradersColumnCount> w{};
    w[0] = Percent(gridWidth, 3);
    w[1] = Percent(gridWidth, 50);
    // For a grid of 400 and a client width of 380 the widths are 12, 200 and 168. A very narrow
    // client area gives 0, never a negative width.
    w[2] = std::max(clientWidth - w[0] - w[1], 0);
    return w;
}

TGridCellText TradersCellText(int column, int row, const QRect& cell, const QString& text)
{
    TGridCellText t;
    t.Text = TrimText(text);
    const int vcenter = Qt::AlignVCenter | Qt::TextSingleLine;
    if (row == 0) {
        t.Color = DemandFixedTextColor();
        t.Bold = true;
        if (column == TradersColumn::Number) {
            t.Rect = cell.adjusted(0, 0, -2, 0);
            t.Flags = Qt::AlignRight | vcenter;
        } else {
            t.Rect = cell;
            t.Flags = Qt::AlignHCenter | vcenter;
        }
    } else if (column == TradersColumn::Number) {
        t.Color = DemandFixedTextColor();
        t.Bold = true;
        t.Rect = cell.adjusted(0, 0, -4, 0);
        t.Flags = Qt::AlignRight | vcenter;
    } else {
        t.Color = DemandOtherTextColor();
        t.Rect = cell.adjusted(2, 0, 0, 0);
        t.Flags = Qt::AlignLeft | vcenter;
    }
    return t;
}
