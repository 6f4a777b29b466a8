/*
 * Turns a list's page, filter, boxes and sort order into the request text of a refresh, and the
 * answer back into list state and grid cells. Request reads the state without changing it;
 * ApplyAnswer stores the total and, when rows arrive, replaces the id and flag arrays behind the
 * grid-row lookups. The page start FCurDemand counts from 1 and goes into both the request and the
 * running numbers, so an answer has to be applied before the page moves again. The two arrays are
 * replaced together and stay parallel.
 */
#include "terminal/demands/UDemandLists.h"

#include "platform/FormatSettings.h"
#include "platform/StringHelpers.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/service/UModule.h"
#include "terminal/service/UTradeText.h"

#include <algorithm>
#include <array>

namespace {

QString CommaAsDot(QString text)
{
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

// The sort columns: the goods texts, the quantity, the price and the cost.
bool IsSortColumn(int column)
{
    return (column >= DemandColumn::NameGood && column <= DemandColumn::Price) || column == DemandColumn::Cost;
}

// Indexed by filter cell, so the order has to follow the grid's filter cells; Request also relies
// on the two numeric keys standing at 4 and 5.
const char* const FilterKeys[DemandFilterCellCount] = {"NAME_GOOD", "STANDART", "SIZE_GOOD",
                                                       "MARKA",     "LOT_VALUE", "PRICE"};

} // namespace

TDemandRecordRow DemandRowFromRecord(const TRecord& record, int number)
{
    // Every field the row needs, in one pass over the record.
    enum { Id, Self, New, Cross, Edit, Expo, Lot, PriceKey, Vat, Valuta, Time, Name, Standart, Size, Marka, EdIzm };
    // Listed in the order of the enum above, whose values index the result; a key added to one
    // needs the same place in the other.
    static const std::array<QLatin1String, 16> keys{
        QLatin1String("ID_DEMAND"), QLatin1String("SELF_DEMAND"), QLatin1String("NEW"),      QLatin1String("CROSS_MARK"),
        QLatin1String("EDIT"),      QLatin1String("EXPO"),        QLatin1String("LOT_VALUE"), QLatin1String("PRICE"),
        QLatin1String("ACT%"),      QLatin1String("VALUTA"),      QLatin1String("TIME_DEMAND"), QLatin1String("NAME_GOOD"),
        QLatin1String("STANDART"),  QLatin1String("SIZE_GOOD"),   QLatin1String("MARKA"),     QLatin1String("LOT_ED_IZM")};
    const auto values = record.Values(keys);
    // A field the record lacks reads as an empty text, which the conversions below turn into 0.
    const auto text = [&](int key) { return values[size_t(key)] ? values[size_t(key)]->toString() : QString(); };

    TDemandRecordRow row;
    row.Id = StrToIntDef(text(Id), 0);
    const auto bit = [&](int key, quint8 value) -> quint8 { return StrToIntDef(text(key), 0) != 0 ? value : 0; };
    row.Flags = bit(Self, DemandFlag::Self) | bit(New, DemandFlag::New) | bit(Cross, DemandFlag::Cross) |
                bit(Edit, DemandFlag::Edit) | bit(Expo, DemandFlag::Expo);

    // The service writes these with "," or "." as it pleases.
    const QString lotValue = CommaAsDot(text(Lot));
    const QString priceText = CommaAsDot(text(PriceKey));
    const QString vatText = text(Vat);
    const QString currency = text(Valuta);

    const double price = StrToFloatDef(priceText, 0, ExchangeFormatSettings);
    const double quantity = StrToFloatDef(lotValue, 0, ExchangeFormatSettings);
    const double vat = StrToFloatDef(vatText, 0, ExchangeFormatSettings);
    const double cost = CalcCostWithVAT(currency, price, quantity, vat);

    const QString time = TrimText(text(Time));

    row.Cells.reserve(DemandGridColumnCount);
    // The cells follow the grid's column order, the second one left blank. A negative cost shows
    // as "...", and right(8) keeps just the clock part of a text ending in "10:15:30"; a shorter
    // text stays whole.
    row.Cells << QString::number(number) << QString() << text(Name) << text(Standart) << text(Size) << text(Marka)
              << lotValue + QLatin1Char(' ') + text(EdIzm) << FloatToStr(price, LocalFormatSettings) << vatText
              << (cost >= 0 ? FloatToStr(cost, LocalFormatSettings) : QStringLiteral("...")) << currency
              << time.right(8);
    return row;
}

TDemandList::TDemandList(TDemandSide side) : FSide(side)
{
    // ApplyFilter keeps the list at the size made here.
    for (int i = 0; i < DemandFilterCellCount; ++i)
        FFilter << QString();
}

QString TDemandList::OperationName() const
{
    return FSide == TDemandSide::Sale ? QStringLiteral("GetLodarSaleDemands") : QStringLiteral("GetLodarBuyDemands");
}

int TDemandList::DemandIdAt(int gridRow) const
{
    const int i = DemandIndexOfRow(gridRow);
    return i >= 0 && i < FDemandIds.size() ? FDemandIds.at(i) : -1;
}

quint8 TDemandList::DemandFlagsAt(int gridRow) const
{
    const int i = DemandIndexOfRow(gridRow);
    return i >= 0 && i < FDemandFlags.size() ? FDemandFlags.at(i) : 0;
}

bool TDemandList::Select(int gridRow)
{
    // A row outside the data selects -1, which stands for no demand, and the answer is then false.
    FSelectedDemandId = DemandIdAt(gridRow);
    return (DemandFlagsAt(gridRow) & DemandFlag::Self) != 0;
}

QString TDemandList::Request(int sectionId, int sessionId, bool update) const
{
    TRequestBuilder b;
    b.Add(QStringLiteral("ID_SECTION"), sectionId);
    b.Add(QStringLiteral("ID_SESSION"), sessionId);
    for (int i = 0; i < DemandFilterCellCount && i < FFilter.size(); ++i) {
        const QString& value = FFilter.at(i);
        if (value.isEmpty())
            continue;
        // Numbers go the exchange's way, whatever separator the user typed.
        const bool number = i >= 4;
        b.Add(QString::fromLatin1(FilterKeys[i]), number ? CommaAsDot(value) : value);
    }
    const QString one = QStringLiteral("1");
    if (FSide == TDemandSide::Buy && FBoxes.CrossForSale) {
        // The seller's counter demands are a list of their own: no other box applies.
        b.Add(QStringLiteral("CROSS_DEMAND_FOR_SALE"), one);
    } else {
        if (FBoxes.Self)
            b.Add(QStringLiteral("SELF_DEMAND"), one);
        if (FBoxes.New)
            b.Add(QStringLiteral("NEW_DEMAND"), one);
        if (FBoxes.Cross)
            b.Add(QStringLiteral("CROSS_DEMAND"), one);
        if (FBoxes.MadeBLR)
            b.Add(QStringLiteral("MADE_BLR"), one);
        if (FSide == TDemandSide::Buy && FBoxes.GovFinance)
            b.Add(QStringLiteral("GOV_FINANCE"), one);
    }
    // A negative number asks for the descending order of that column; 0 sends no order at all.
    if (FSortOrder != 0)
        b.Add(QStringLiteral("ORDER_BY"), FSortOrder);
    if (update)
        b.Add(QStringLiteral("UPDATE"), one);
    b.Add(QStringLiteral("CUR_DEMAND"), FCurDemand);
    b.Add(QStringLiteral("COUNT_DEMANDS"), DemandPageSize);
    return b.Text();
}

bool TDemandList::PageBack()
{
    // If a page held 20 rows, start 21 would go back to 1, while start 1 stays, as 1 < 21.
    if (FCurDemand < DemandPageSize + 1)
        return false;
    FCurDemand -= DemandPageSize;
    return true;
}

bool TDemandList::PageForward()
{
    // The first demand of the next page has to exist: with 20 rows a page and start 1, a total of
    // 20 stays put (20 < 21) and a total of 21 moves on.
    if (FAllCount < FCurDemand + DemandPageSize)
        return false;
    FCurDemand += DemandPageSize;
    return true;
}

void TDemandList::ApplyFilter(const QStringList& cells)
{
    // Cells missing from the argument clear their filter, and surplus ones are ignored.
    for (int i = 0; i < FFilter.size(); ++i)
        FFilter[i] = i < cells.size() ? cells.at(i) : QString();
    ResetPage();
}

bool TDemandList::SortByHeader(int column)
{
    if (!IsSortColumn(column))
        return false;
    // Repeated clicks on column 7 give 7, -7, 0; a click on another column starts at that column's
    // positive number.
    if (FSortOrder == column)
        FSortOrder = -column;
    else if (FSortOrder == -column)
        FSortOrder = 0;
    else
        FSortOrder = column;
    return true;
}

void TDemandList::NewToggled(bool ticked)
{
    // The minus sign means descending, as in SortByHeader. Unticking also drops an order chosen by
    // a header click.
    FSortOrder = ticked ? -DemandColumn::Time : 0;
}

TDemandGridUpdate TDemandList::ApplyAnswer(const TDemandListAnswer& answer)
{
    TDemandGridUpdate update;
    if (!answer.Result) {
        // Code 101 leaves the total and the arrays as they are. Code 6 empties the list, and any
        // other code zeroes the total but keeps ids and flags, because the grid keeps its rows
        // too.
        if (answer.ErrCode == 101) {
            update.Kind = TDemandGridUpdate::TKind::Unchanged;
            return update;
        }
        FAllCount = 0;
        update.CountChanged = true;
        if (answer.ErrCode == 6) {
            update.Kind = TDemandGridUpdate::TKind::Empty;
            update.TakeRefreshTime = true;
            Clear();
        } else {
            update.Kind = TDemandGridUpdate::TKind::Refused;
            update.Status = answer.ErrMsg;
        }
        return update;
    }

    update.TakeRefreshTime = true;
    update.CountChanged = true;
    FAllCount = answer.AllCount;

    // Only rows that a record filled: never more than FindCount, never more than there are.
    const QList<TRecord> records = ReadRecords(answer.Response);
    // A negative FindCount counts as 0; with 3 records and a FindCount of 5, three rows are taken.
    const int count = std::min<qsizetype>(records.size(), std::max(answer.FindCount, 0));
    if (count == 0) {
        update.Kind = TDemandGridUpdate::TKind::Empty;
        Clear();
        return update;
    }

    update.Kind = TDemandGridUpdate::TKind::Rows;
    QVector<int> ids;
    QVector<quint8> flags;
    ids.reserve(count);
    flags.reserve(count);
    update.Rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        TDemandRecordRow row = DemandRowFromRecord(records.at(i), FCurDemand + i);
        // FoundRow 0 doubles as "not found", so the first match is kept. The selection itself
        // survives a page that lacks the demand.
        if (row.Id == FSelectedDemandId && update.FoundRow == 0)
            update.FoundRow = DemandRowOfIndex(i);
        ids << row.Id;
        flags << row.Flags;
        update.Rows << std::move(row.Cells);
    }
    FDemandIds = std::move(ids);
    FDemandFlags = std::move(flags);
    return update;
}

void TDemandList::Clear()
{
    // The placeholder entries give the grid's single empty row an id and a flag; page, filter and
    // total are left alone.
    FDemandIds = {-1};
    FDemandFlags = {0};
    FSelectedDemandId = -1;
}
