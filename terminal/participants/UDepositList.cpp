/*
 * Holds the deposit grid's logic apart from its widgets: the applied filter becomes a request, and
 * the answer becomes row texts plus two id lists that run parallel to the data rows. Later lookups
 * and the control switch rely on those ids, so they are replaced only when the grid's rows are to
 * change as well. The remaining functions keep no state and compute amounts, widths, positions and
 * cell styles from their arguments.
 */
#include "terminal/participants/UDepositList.h"

#include "platform/StringHelpers.h"
#include "terminal/common/UDemandGrids.h"
#include "terminal/service/UModule.h"
#include "terminal/service/UTradeText.h"

#include <cmath>

namespace {

// Amounts the grid holds: small enough that the difference of two of them still fits.
constexpr double AmountLimit = 4.6e18;

// Under the default rounding mode halves go to the even number: 5 percent of 250 is 12.5 and gives
// 12, while 5 percent of 310 is 15.5 and gives 16.
int Percent(int width, int percent)
{
    return int(std::nearbyint(double(width) * percent / 100.0));
}

// Only the exact text "1" counts as set; an empty or any other value shows as "-".
QString Flag(const QString& value)
{
    return value == QLatin1String("1") ? QStringLiteral("+") : QStringLiteral("-");
}

} // namespace

qint64 DepositFixedAmount(const TRecord& record, const QString& key)
{
    // Rounds to four decimals, so 12.34567 becomes 123457. The limit test has to come before the
    // cast, because converting NaN or an out-of-range double to qint64 is undefined.
    const double scaled = std::nearbyint(record.FloatValue(key, 0) * 10000.0);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= AmountLimit)
        return 0;
    return qint64(scaled);
}

QString DepositAmountCell(qint64 amount10000)
{
    return FloatToStr(double(amount10000) / 10000.0, LocalFormatSettings);
}

TDepositRecordRow DepositRowFromRecord(const TRecord& record, int number)
{
    TDepositRecordRow row;
    // The subtraction is done on whole units to keep binary fractions out of the cell: 0.3 less
    // 0.1 is 3000 - 1000 = 2000, shown as 0.2, where doubles would leave 0.19999999999999998.
    const qint64 free = DepositFixedAmount(record, QStringLiteral("FREE_DEPOSIT"));
    const qint64 locked = DepositFixedAmount(record, QStringLiteral("LOCK_DEPOSIT"));
    row.FirmId = record.IntValue(QStringLiteral("ID_FIRM"), 0);
    row.ClientId = record.IntValue(QStringLiteral("ID_CLIENT"), 0);
    // The order must follow the DepositColumn indexes, since painting picks its style by column
    // number.
    row.Cells = {QString::number(number),
                 record.Value(QStringLiteral("NAME_FIRM")),
                 record.Value(QStringLiteral("NAME_CLIENT")),
                 DepositAmountCell(free),
                 DepositAmountCell(locked),
                 DepositAmountCell(free - locked),
                 record.Value(QStringLiteral("CURRENCY")),
                 Flag(record.Value(QStringLiteral("MAX_DEPOSIT"))),
                 Flag(record.Value(QStringLiteral("DEPOSIT_CONTROL")))};
    return row;
}

// --- TDepositList ---------------------------------------------------------------------------------

TDepositList::TDepositList() : FFilter(DepositFilterCellCount) {}

void TDepositList::ApplyFilter(const QStringList& cells)
{
    // Missing cells become empty and surplus ones are dropped, so the filter keeps the two entries
    // that Request reads without a size check.
    for (int i = 0; i < DepositFilterCellCount; ++i)
        FFilter[i] = i < cells.size() ? cells.at(i) : QString();
}

int TDepositList::FirmIdAt(int gridRow) const
{
    // The header row gives index -1 and therefore -1, the same result as for the placeholder row
    // left by Clear.
    const int i = DepositIndexOfRow(gridRow);
    return i >= 0 && i < FFirmIds.size() ? FFirmIds.at(i) : -1;
}

int TDepositList::ClientIdAt(int gridRow) const
{
    const int i = DepositIndexOfRow(gridRow);
    return i >= 0 && i < FClientIds.size() ? FClientIds.at(i) : -1;
}

int TDepositList::RowOfParticipant(int firmId, int clientId) const
{
    // Without this test a search for -1, -1 would match the placeholder ids of an empty grid and
    // return row 1. If several rows hold the same pair, the first one wins.
    if (firmId < 0)
        return -1;
    for (int i = 0; i < FFirmIds.size() && i < FClientIds.size(); ++i)
        if (FFirmIds.at(i) == firmId && FClientIds.at(i) == clientId)
            return DepositRowOfIndex(i);
    return -1;
}

QString TDepositList::Request(int sessionId) const
{
    TRequestBuilder b;
    b.Add(QStringLiteral("ID_SESSION"), sessionId);
    // An empty filter cell leaves its key out of the request altogether.
    if (!FFilter.at(0).isEmpty())
        b.Add(QStringLiteral("FIRM"), FFilter.at(0));
    if (!FFilter.at(1).isEmpty())
        b.Add(QStringLiteral("CLIENT"), FFilter.at(1));
    return b.Text();
}

TDepositGridUpdate TDepositList::ApplyAnswer(const TDepositAnswer& answer)
{
    TDepositGridUpdate u;
    if (!answer.Result) {
        // Code 6 is handled as an answer without rows, not as a failure. Any other code leaves the
        // ids alone, because the grid keeps its old rows and they must still match.
        if (answer.ErrCode == 6) {
            Clear();
            u.Kind = TDepositGridUpdate::TKind::Empty;
        } else {
            u.Kind = TDepositGridUpdate::TKind::Refused;
            u.Status = answer.ErrMsg;
        }
        return u;
    }
    const QList<TRecord> records = ReadRecords(answer.Response);
    // A grid keeps one data row at least: no record is the empty grid.
    if (records.isEmpty()) {
        Clear();
        u.Kind = TDepositGridUpdate::TKind::Empty;
        return u;
    }
    u.Kind = TDepositGridUpdate::TKind::Rows;
    // Both lists get the length of the new answer, which also drops ids of former rows beyond it.
    // Index i belongs to grid row i + 1, whose running number is i + 1 too.
    FFirmIds.resize(records.size());
    FClientIds.resize(records.size());
    u.Rows.reserve(records.size());
    for (int i = 0; i < records.size(); ++i) {
        TDepositRecordRow row = DepositRowFromRecord(records.at(i), i + 1);
        FFirmIds[i] = row.FirmId;
        FClientIds[i] = row.ClientId;
        u.Rows.append(std::move(row.Cells));
    }
    return u;
}

void TDepositList::Clear()
{
    // One entry, not none: it stands for the single empty data row the grid still has, and -1
    // keeps the control button disabled there.
    FFirmIds = {-1};
    FClientIds = {-1};
}

// --- deposit control ------------------------------------------------------------------------------

TDepositControlButton DepositControlButton(int firmId, const QString& controlCell)
{
    TDepositControlButton b;
    // Rules out both the -1 of an empty row and the 0 that a record without ID_FIRM yields. The
    // caption is set even when the button is disabled.
    b.Enabled = firmId > 0;
    b.Caption = controlCell == QLatin1String("+") ? QStringLiteral("Отключить контроль") : QStringLiteral("Включить контроль");
    return b;
}

TDepositSwitch DepositSwitchFor(int firmId, const QString& controlCell)
{
    TDepositSwitch s;
    s.Allowed = firmId > 0;
    // Reads the cell the same way as DepositControlButton, so caption and action agree: "+" asks
    // first and sends 0, anything else sends 1 without a question.
    const bool on = controlCell == QLatin1String("+");
    s.AskFirst = on;
    s.State = on ? 0 : 1;
    return s;
}

QString DepositStateRequest(int sessionId, int firmId, int clientId, int state)
{
    return TRequestBuilder()
        .Add(QStringLiteral("ID_SESSION"), sessionId)
        .Add(QStringLiteral("ID_FIRM"), firmId)
        .Add(QStringLiteral("ID_CLIENT"), clientId)
        .Add(QStringLiteral("STATE"), state)
        .Text();
}

// --- sizing and painting --------------------------------------------------------------------------

std::array<int, DepositColumnCount> DepositColumnWidths(int gridWidth, int clientWidth)
{
    // The client column's 0 is only a place holder, as the loop skips it. With a grid 1000 wide
    // and a client width of 980 the others take 760, leaving 220 for it; the rest is held at 0
    // when the others need more than the client width.
    constexpr int percents[DepositColumnCount] = {2, 35, 0, 8, 8, 8, 5, 5, 5};
    std::array<int, DepositColumnCount> w{};
    int others = 0;
    for (int c = 0; c < DepositColumnCount; ++c) {
        if (c == DepositColumn::Client)
            continue;
        w[c] = Percent(gridWidth, percents[c]);
        others += w[c];
    }
    // The grid's lines lie inside its cells, so the rest is the client width less the others.
    w[DepositColumn::Client] = std::max(clientWidth - others, 0);
    return w;
}

int DepositHeaderHeight(const QVector<int>& captionHeights, int defaultHeight)
{
    int height = defaultHeight;
    // Each caption is compared with the height reached so far, including the added 1, so order
    // matters: from a default of 18, captions of 20 and 21 give 21, but 21 and 20 give 22.
    for (int h : captionHeights)
        if (h > height)
            height = h + 1;
    return height;
}

TDepositFilterLayout DepositFilterLayout(const std::array<int, DepositColumnCount>& widths, int column1Left,
                                         int filterFrame, int applyWidth)
{
    TDepositFilterLayout l;
    l.CellWidths = {widths[DepositColumn::Firm], widths[DepositColumn::Client]};
    // Moving left by the frame puts the first filter cell, not the frame, under column 1. With
    // column1Left 20, frame 1, widths 350 and 220 and a button 75 wide, the filter starts at 19
    // and is 572 wide, and the buttons start at 595 and 674.
    l.FilterLeft = column1Left - filterFrame;
    l.FilterWidth = l.CellWidths[0] + l.CellWidths[1] + 2 * filterFrame;
    l.ApplyLeft = l.FilterLeft + l.FilterWidth + 4;
    l.ClearLeft = l.ApplyLeft + applyWidth + 4;
    return l;
}

QString DepositAmountText(const QString& stored, const QString& currency)
{
    const QString text = TrimText(stored);
    // The parsed value is not used further; parsing only decides whether the text may go to the
    // currency formatting.
    double value = 0;
    if (!TryStrToFloat(text, value, LocalFormatSettings))
        return text;
    return DemandAmountText(text, currency);
}

TGridCellText DepositCellText(int column, int row, const QRect& cell, const QString& text, const QString& currency)
{
    TGridCellText t;
    t.Text = TrimText(text);
    const int line = Qt::AlignVCenter | Qt::TextSingleLine;
    // The header returns before the amount columns are formatted, so its captions stay as they
    // are. It also wraps its words, which is why it does not use the single-line flags.
    if (row == 0) {
        t.Color = DemandFixedTextColor();
        t.Bold = true;
        if (column == DepositColumn::Number) {
            t.Rect = cell.adjusted(0, 0, -2, 0);
            t.Flags = Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap;
        } else {
            t.Rect = cell.adjusted(2, 0, -2, 0);
            t.Flags = Qt::AlignCenter | Qt::TextWordWrap;
        }
        return t;
    }
    if (column == DepositColumn::Number) {
        t.Color = DemandFixedTextColor();
        t.Bold = true;
        t.Rect = cell.adjusted(0, 0, -4, 0);
        t.Flags = Qt::AlignRight | line;
        return t;
    }
    t.Color = DemandOtherTextColor();
    switch (column) {
    case DepositColumn::Firm:
    case DepositColumn::Client:
        t.Rect = cell.adjusted(2, 0, 0, 0);
        t.Flags = Qt::AlignLeft | line;
        break;
    case DepositColumn::FreeDeposit:
    case DepositColumn::LockDeposit:
    case DepositColumn::CurrentFree:
        t.Text = DepositAmountText(t.Text, currency);
        t.Rect = cell.adjusted(0, 0, -2, 0);
        t.Flags = Qt::AlignRight | line;
        break;
    // Currency and the two "+" / "-" columns are centred in the full cell.
    default:
        t.Rect = cell;
        t.Flags = Qt::AlignHCenter | line;
        break;
    }
    return t;
}
