/*
 * Holds the state of the deals page without touching a widget: where the page starts, the applied
 * filter, and the ids and flags of the rows shown. Request turns that state and the caller's
 * choices into the text sent to the service, and ApplyAnswer turns the reply into new state plus a
 * description of what the grid must show. The ids and flags run parallel, one entry per grid row
 * below the header, so they are replaced together. The free functions work out the column widths,
 * the place of the filter row under them and the look of a cell.
 */
#include "terminal/deals/UDealsList.h"

#include "platform/FormatSettings.h"
#include "platform/StringHelpers.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/service/UModule.h"
#include "terminal/service/UTradeText.h"

#include <algorithm>
#include <cmath>

namespace {

// Filter cell i is sent under key i, so this order must match grid columns 1 to 5, under which the
// cells stand.
const char* const FilterKeys[DealsFilterCellCount] = {"NUM_DEAL", "NAME_GOOD", "STANDART", "SIZE_GOOD", "MARKA"};

// Nearest whole number with ties to even, as the grid sizes its columns.
int RoundPixels(double value)
{
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(value));
}

// An amount read as the exchange writes it, shown the user's way in the shortest form.
QString ShownNumber(const QString& text)
{
    // Text that is no number is shown as zero.
    return FloatToStr(StrToFloatDef(text, 0, ExchangeFormatSettings), LocalFormatSettings);
}

} // namespace

TDealRecordRow DealRowFromRecord(const TRecord& record, int number)
{
    TDealRecordRow row;
    row.Id = record.IntValue(QStringLiteral("ID_DEAL"), 0);
    // The cast keeps the low eight bits, so the own-firm bit survives whatever the number's size.
    row.Flags = quint8(record.IntValue(QStringLiteral("SELF_DEAL"), 0));
    row.Cells.reserve(DealsGridColumnCount);
    // The order must follow the DealColumn constants, since the grid finds a cell by position. The
    // time keeps its last eight characters: a text ending in "10:15:30" leaves just that.
    row.Cells << QString::number(number) << record.Value(QStringLiteral("REG_NUMBER"))
              << record.Value(QStringLiteral("NAME_GOOD")) << record.Value(QStringLiteral("STANDART"))
              << record.Value(QStringLiteral("SIZE_GOOD")) << record.Value(QStringLiteral("MARKA"))
              << record.Value(QStringLiteral("LOT_VALUE")) + QLatin1Char(' ') + record.Value(QStringLiteral("LOT_ED_IZM"))
              << ShownNumber(record.Value(QStringLiteral("PRICE"))) << record.Value(QStringLiteral("ACT%"))
              << ShownNumber(record.Value(QStringLiteral("SUM_DEAL"))) << record.Value(QStringLiteral("VALUTA"))
              << TrimText(record.Value(QStringLiteral("TIME_DEAL"))).right(8);
    return row;
}

QString DealsSumText(const QString& totalSum, const QString& currency)
{
    const double value = StrToFloatDef(totalSum, 0, ExchangeFormatSettings);
    // FormatCurr takes a whole number of ten-thousandths: 12.5 becomes 125000. The bounds below
    // lie just inside the 64-bit range, so the cast is defined.
    const double scaled = std::nearbyint(value * 10000.0);
    // Beyond what four fixed decimals hold there is no sum to show.
    if (!std::isfinite(scaled) || scaled <= -9.2e18 || scaled >= 9.2e18)
        return QStringLiteral("0");
    return TrimText(FormatCurr(GetCurrencyFormat(currency), qint64(scaled), LocalFormatSettings));
}

TDealsList::TDealsList()
{
    // ApplyFilter loops over the size of FFilter, so the cells must exist from the start.
    for (int i = 0; i < DealsFilterCellCount; ++i)
        FFilter << QString();
}

int TDealsList::DealIdAt(int gridRow) const
{
    // The header row gives index -1 and a grid without a current row gives -2; both end as "no
    // deal".
    const int i = DealIndexOfRow(gridRow);
    return i >= 0 && i < FDealIds.size() ? FDealIds.at(i) : -1;
}

int TDealsList::RowOfDeal(int dealId) const
{
    // A negative id is turned away before the search, because the placeholder of the empty grid is
    // itself -1 and would be found at row 1.
    const int i = dealId < 0 ? -1 : int(FDealIds.indexOf(dealId));
    return i < 0 ? -1 : DealRowOfIndex(i);
}

quint8 TDealsList::DealFlagsAt(int gridRow) const
{
    const int i = DealIndexOfRow(gridRow);
    return i >= 0 && i < FDealFlags.size() ? FDealFlags.at(i) : 0;
}

QString TDealsList::Request(const TDealsRequestChoice& choice) const
{
    TRequestBuilder b;
    b.Add(QStringLiteral("ID_SECTION"), choice.SectionId);
    b.Add(QStringLiteral("ID_SESSION"), choice.SessionId);
    if (choice.CurrencyCode)
        b.Add(QStringLiteral("CURRENCY"), *choice.CurrencyCode);
    // An empty cell sends no key at all, so it does not narrow the list.
    for (int i = 0; i < DealsFilterCellCount && i < FFilter.size(); ++i)
        if (!FFilter.at(i).isEmpty())
            b.Add(QString::fromLatin1(FilterKeys[i]), FFilter.at(i));
    if (choice.AllDeals)
        b.Add(QStringLiteral("ALL_DEALS"), 1);
    if (choice.GovFinance)
        b.Add(QStringLiteral("GOV_FINANCE"), 1);
    b.Add(QStringLiteral("CUR_DEALS"), FCurDeals);
    b.Add(QStringLiteral("COUNT_DEALS"), choice.PageSize);
    return b.Text();
}

bool TDealsList::PageBack(int pageSize)
{
    // With 50 rows a page, start 51 goes back to 1, while start 50 is refused, so the start never
    // falls below 1.
    if (FCurDeals < pageSize + 1)
        return false;
    FCurDeals -= pageSize;
    return true;
}

bool TDealsList::PageForward(int pageSize)
{
    // With 50 rows a page and start 51, a total of 101 allows the step to 101 and a total of 100
    // does not.
    if (FTotalDeals < FCurDeals + pageSize)
        return false;
    FCurDeals += pageSize;
    return true;
}

void TDealsList::ApplyFilter(const QStringList& cells)
{
    // Missing cells become empty and surplus ones are ignored, so the filter keeps its length.
    for (int i = 0; i < FFilter.size(); ++i)
        FFilter[i] = i < cells.size() ? cells.at(i) : QString();
    ResetPage();
}

TDealsGridUpdate TDealsList::ApplyAnswer(const TDealsAnswer& answer, const std::optional<QString>& sumCurrency)
{
    TDealsGridUpdate update;
    if (!answer.Result) {
        // A total of zero also makes PageForward refuse until a later answer brings a new total.
        FTotalDeals = 0;
        if (answer.ErrCode == 6) {
            update.Kind = TDealsGridUpdate::TKind::Empty;
            Clear();
        } else {
            // The ids and flags stay as they were, because the grid keeps the rows they describe.
            update.Kind = TDealsGridUpdate::TKind::Refused;
            update.Status = answer.ErrMsg;
        }
        return update;
    }

    // Each total is a record of its own.
    const TRecord totals = ReadWholeUnsplit(answer.Response1);
    FTotalDeals = totals.IntValue(QStringLiteral("TOTAL_DEALS"), 0);

    const QList<TRecord> records = ReadRecords(answer.Response);
    if (records.isEmpty()) {
        update.Kind = TDealsGridUpdate::TKind::Empty;
        Clear();
        return update;
    }

    update.Kind = TDealsGridUpdate::TKind::Rows;
    update.CountText = QString::number(FTotalDeals);
    if (sumCurrency)
        update.SumText = DealsSumText(totals.Value(QStringLiteral("TOTAL_SUM")), *sumCurrency);
    QVector<int> ids;
    QVector<quint8> flags;
    ids.reserve(records.size());
    flags.reserve(records.size());
    update.Rows.reserve(records.size());
    for (int i = 0; i < records.size(); ++i) {
        // Numbering goes on across pages: a page that starts at 51 shows 51, 52 and so on.
        TDealRecordRow row = DealRowFromRecord(records.at(i), FCurDeals + i);
        ids << row.Id;
        flags << row.Flags;
        update.Rows << std::move(row.Cells);
    }
    FDealIds = std::move(ids);
    FDealFlags = std::move(flags);
    return update;
}

void TDealsList::Clear()
{
    // One placeholder entry matches the one blank row of the empty grid.
    FDealIds = {-1};
    FDealFlags = {0};
}

std::array<int, 12> DealColumnWidths(int gridWidth, int clientWidth, int minLastWidth)
{
    const double w = std::max(gridWidth, 0);
    std::array<int, 12> c{};
    c[0] = 66;
    c[1] = std::max(RoundPixels(w * 0.06), 108);
    c[2] = RoundPixels(w * 0.18);
    c[3] = RoundPixels(w * 0.10);
    c[4] = RoundPixels(w * 0.10);
    c[5] = RoundPixels(w * 0.06);
    c[6] = RoundPixels(w * 0.08);
    c[7] = RoundPixels(w * 0.08);
    c[8] = RoundPixels(w * 0.03);
    c[9] = RoundPixels(w * 0.10);
    c[10] = RoundPixels(w * 0.04);
    int used = 0;
    for (int i = 0; i < 11; ++i)
        used += c[i];
    c[11] = std::max(clientWidth - used, 0);
    // In a window of a small screen the time would show as "09:0...": the name column gives way.
    const int shortfall = std::min(minLastWidth - c[11], c[2] - 60);
    if (shortfall > 0) {
        c[2] -= shortfall;
        c[11] += shortfall;
    }
    return c;
}

TDealsFilterLayout DealsFilterLayout(const std::array<int, 12>& columnWidths, int gridLeft, int applyWidth,
                                     int panelWidth, int dealListWidth)
{
    TDealsFilterLayout l;
    l.FilterLeft = gridLeft + columnWidths[0] + 1;
    int width = 0;
    for (int i = 0; i < DealsFilterCellCount; ++i) {
        // Cell i takes the width of column i + 1, as the running number has no filter.
        l.CellWidths[i] = columnWidths[i + 1];
        width += columnWidths[i + 1];
    }
    l.FilterWidth = width + 8;
    l.ApplyLeft = l.FilterLeft + l.FilterWidth + 4;
    l.ClearLeft = l.ApplyLeft + applyWidth + 4;
    l.DealListLeft = panelWidth - dealListWidth - 4;
    return l;
}

TDemandCellPaint DealCellPaint(const TDemandCellInput& cell, const TTextWidth& textWidth)
{
    TDemandCellInput in = cell;
    in.SortOrder = 0;               // the deals are not sorted by header
    in.Flags &= DealFlag::Self;     // and carry no icon bits
    // The caption of this column, in row 0, still goes through the shared rule below.
    if (in.Row >= 1 && in.Column == DealColumn::RegNumber) {
        // The demand grids keep this column for their icons; here it holds text, left-aligned.
        TDemandCellPaint p;
        p.Fill = TDemandCellFill::Normal;
        p.Text = TrimText(in.Text);
        p.TextColor = (in.Flags & DealFlag::Self) ? DemandOwnTextColor() : DemandOtherTextColor();
        p.TextX = in.Rect.x() + 2;
        p.TextY = in.Rect.y();
        return p;
    }
    return DemandCellPaint(in, textWidth);
}
