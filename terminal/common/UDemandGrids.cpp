/*
 * Works out how a demand grid looks without drawing it: column widths from the client width, a
 * filter bar aligned to those columns, the fill, text and icons of a cell, the hint under the
 * mouse and the button states. DemandFilterLayout has to get the widths the grid really uses, or
 * its cells drift away from the columns. The hint depends on earlier calls, through the
 * TGridHintState its caller keeps between them.
 */
#include "terminal/common/UDemandGrids.h"

#include "platform/AppearanceHelpers.h"
#include "platform/FormatSettings.h"
#include "platform/StringHelpers.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/service/UModule.h"

#include <cmath>
#include <limits>

namespace {

// Widths of the columns that do not grow: number, icons, price, VAT, cost, currency, time.
constexpr int FixedWidths[12] = {38, 48, 0, 0, 0, 0, 0, 110, 38, 120, 56, 78};
// The sum of the widths above, 38 + 48 + 110 + 38 + 120 + 56 + 78. It has to change with them, or
// the columns no longer fill the client width.
constexpr int FixedTotal = 488;

// Nearest whole number with ties to even, as the grid sizes its columns.
int RoundPixels(double value)
{
    return int(std::nearbyint(value));
}

bool IsAmountColumn(int column)
{
    return column == DemandColumn::Price || column == DemandColumn::Cost;
}

} // namespace

std::array<int, 12> DemandColumnWidths(int clientWidth)
{
    std::array<int, 12> w{};
    for (int c = 0; c < 12; ++c)
        w[c] = FixedWidths[c];
    const int free = std::max(clientWidth - FixedTotal, 0);
    w[3] = RoundPixels(free * 0.24);
    w[4] = RoundPixels(free * 0.18);
    w[5] = RoundPixels(free * 0.14);
    w[6] = RoundPixels(free * 0.14);
    // This column takes what the rounded shares leave, so that the widths add up to clientWidth
    // exactly: 988 leaves 500 free, shared as 120, 90, 70 and 70, with 150 for this one. At 488 or
    // less, all five growing columns get 0.
    w[2] = free - w[3] - w[4] - w[5] - w[6];
    return w;
}

TDemandFilterLayout DemandFilterLayout(const std::array<int, 12>& columnWidths, int gridLeft, int applyWidth,
                                       int panelWidth, int refreshWidth, int refreshTimeWidth)
{
    TDemandFilterLayout l;
    l.FilterLeft = gridLeft + columnWidths[0] + columnWidths[1] + 2;
    int width = 0;
    // The six filter cells take the widths of columns 2 to 7. For a client width of 988 and
    // gridLeft 0 they make 610, so FilterLeft is 88, FilterWidth 619 and ApplyLeft 711.
    for (int i = 0; i < 6; ++i) {
        l.CellWidths[i] = columnWidths[i + 2];
        width += columnWidths[i + 2];
    }
    l.FilterWidth = width + 9;
    l.ApplyLeft = l.FilterLeft + l.FilterWidth + 4;
    l.ClearLeft = l.ApplyLeft + applyWidth + 4;
    l.RefreshLeft = panelWidth - refreshWidth - 4;
    l.RefreshTimeLeft = l.RefreshLeft - 16 - refreshTimeWidth;
    return l;
}

QColor DemandGridColor()
{
    return ColorFromWindows(0x808080);  // clGray
}

QColor DemandFixedTextColor()
{
    // Windows colours keep blue in the high byte and red in the low one, so 0x800000 is a dark
    // blue.
    return ColorFromWindows(0x800000);  // clNavy
}

QColor DemandOwnTextColor()
{
    return ColorFromWindows(0x00FFFF);  // clYellow
}

QColor DemandOtherTextColor()
{
    return ColorFromWindows(0xFFFFFF);  // clWhite
}

QString DemandAmountText(const QString& stored, const QString& currency)
{
    if (stored == QLatin1String("..."))
        return stored;
    // Text that is no number counts as 0 here; the trimmed text comes back when CurrencyAmountText
    // yields no value.
    const double value = StrToFloatDef(TrimText(stored), 0, LocalFormatSettings);
    return CurrencyAmountText(value, currency).value_or(TrimText(stored));
}

TDemandCellPaint DemandCellPaint(const TDemandCellInput& cell, const TTextWidth& textWidth)
{
    TDemandCellPaint p;
    const int left = cell.Rect.x();
    const int top = cell.Rect.y();
    const int right = cell.Rect.x() + cell.Rect.width();
    const int bottom = cell.Rect.y() + cell.Rect.height();
    const int c = cell.Column;
    const int r = cell.Row;
    p.Fill = r == 0 || c == DemandColumn::Number ? TDemandCellFill::Fixed : TDemandCellFill::Normal;
    p.TextY = top;

    if (c == DemandColumn::Icons && r >= 1) {
        const quint8 f = cell.Flags;
        // Self alone draws no icon and no focus rectangle; it picks the text colour and which
        // cross is shown.
        if ((f & ~DemandFlag::Self) != 0) {
            const int y = top + RoundPixels((bottom - top - DemandIconSize) / 2.0);
            if (f & DemandFlag::Expo)
                p.Icons << TDemandIconPlace{DemandIcon::Expo, left, y};
            else if (f & DemandFlag::New)
                p.Icons << TDemandIconPlace{DemandIcon::New, left, y};
            if (f & DemandFlag::Edit)
                p.Icons << TDemandIconPlace{DemandIcon::Edit, right - 32, y};
            if (f & DemandFlag::Cross)
                p.Icons << TDemandIconPlace{(f & DemandFlag::Self) ? DemandIcon::OwnCross : DemandIcon::OtherCross,
                                            right - 16, y};
            p.FocusRect = cell.Focused;
        }
        p.TextColor = (f & DemandFlag::Self) ? DemandOwnTextColor() : DemandOtherTextColor();
        return p;  // no text in the icon column
    }

    QString text = TrimText(cell.Text);
    if (r >= 1 && IsAmountColumn(c))
        text = DemandAmountText(text, cell.Currency);
    p.Text = text;

    const int cellWidth = right - left;
    if (r == 0) {
        p.Bold = true;
        p.TextColor = DemandFixedTextColor();
        const int w = textWidth(text, true);
        // Centres the caption, with an odd pixel going to the left: a cell 100 wide and a text of
        // 41 give half 29 and a start 30 pixels from the left edge.
        const int half = (cellWidth - w) / 2;
        p.TextX = c == DemandColumn::Number ? right - w - 2 : right - w - half;
        // SortOrder is a column number whose sign gives the arrow's direction. 0 means no sort, so
        // column 0 can never show an arrow.
        if (cell.SortOrder != 0 && (c == cell.SortOrder || c == -cell.SortOrder)) {
            p.SortArrow = c == cell.SortOrder ? 1 : -1;
            p.SortArrowX = right - DemandSortArrowSize - 2;
            p.SortArrowY = top + (DemandRowHeight - DemandSortArrowSize) / 2;
        }
        return p;
    }
    if (c == DemandColumn::Number) {
        p.Bold = true;
        p.TextColor = DemandFixedTextColor();
        p.TextX = right - textWidth(text, true) - 4;
        return p;
    }

    p.TextColor = (cell.Flags & DemandFlag::Self) ? DemandOwnTextColor() : DemandOtherTextColor();
    const int w = textWidth(text, false);
    const int half = (cellWidth - w) / 2;
    switch (c) {
    case DemandColumn::NameGood:
    case DemandColumn::Standart:
    case DemandColumn::SizeGood:
    case DemandColumn::Marka:
        p.TextX = left + 2;
        break;
    case DemandColumn::LotValue:
    case DemandColumn::Price:
    case DemandColumn::Cost:
        p.TextX = right - w - 2;
        break;
    default:  // VAT, currency, time
        p.TextX = right - w - half;
        break;
    }
    return p;
}

std::optional<QString> GridCellHint(TGridHintState& state, const TGridHintCell& cell, const QString& firstCurrency)
{
    // No value means the mouse is still in the same cell and the hint needs no change; an empty
    // string means a new cell that has no hint.
    if (cell.Row == state.Row && cell.Column == state.Column)
        return std::nullopt;
    state.Row = cell.Row;
    state.Column = cell.Column;

    if (IsAmountColumn(cell.Column) && !firstCurrency.isEmpty() && cell.Currency != firstCurrency) {
        // An amount in another currency: what it makes in the first one.
        const double amount = StrToFloatDef(TrimText(cell.Text), 0, LocalFormatSettings);
        const std::optional<double> converted = ConvertByRate(cell.Currency, amount);
        // The negated comparison turns away a NaN together with zero and negative amounts.
        if (!converted || !(*converted > 0))
            return QString();
        const std::optional<QString> text = CurrencyAmountText(*converted, firstCurrency);
        if (!text)
            return QString();
        return QStringLiteral("= ") + *text + QLatin1Char(' ') + firstCurrency;
    }
    // An amount in another currency has already returned above, so a clipped one shows its
    // conversion, not its full text.
    if (cell.ColumnWidth < cell.TextWidth)
        return cell.Text;
    return QString();
}

QString FirstDealsSumCurrency()
{
    return Currencies.isEmpty() ? QString() : Currencies.first().Name;
}

TDemandButtonStates DemandButtonStates(bool saleGrid, bool own)
{
    TDemandButtonStates s;
    s.Withdraw = own;
    s.Correct = own;
    // Buying applies to other people's demands, withdrawing and correcting to one's own. Outside
    // the sale grid Buy and BuyDemand keep the defaults of the type.
    if (saleGrid) {
        s.Buy = !own;
        s.BuyDemand = !own;
    }
    return s;
}
