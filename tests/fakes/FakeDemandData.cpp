/*
 * Generates a book of sale and buy demands and answers the two list operations through one shared
 * path. A request is filtered by Matches, sorted by CompareBy, cut to a page and then compared
 * with the last full answer kept for the same session key and operation. That memory makes
 * answering a change of state, which is why the list methods are not const and hold the mutex from
 * the lookup of the firm to the end. The demo book is built in a fixed order: demands first, then
 * the links between them by number.
 */
#include "tests/fakes/FakeDemandData.h"

#include "tests/fakes/FakeExchangeData.h"
#include "tests/fakes/FakeFields.h"
#include "tests/fakes/FakeLoginService.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

using namespace FakeFields;

const QString NoDemands = QStringLiteral("Заявки не найдены");

struct TGood {
    const char* Name;
    const char* Standart;
    const char* Size;
    const char* Marka;
    const char* Unit;
    double Price;  // in BYN
};

const TGood Goods[] = {
    {"Сахар белый", "ГОСТ 33222-2015", "мешок 50 кг", "ТС2", "т", 1890.5},
    {"Масло подсолнечное", "СТБ 1486-2015", "бутылка 1 л", "П", "т", 3120},
    {"Мука пшеничная", "ГОСТ 26574-2017", "мешок 25 кг", "высший сорт", "т", 1045.25},
    {"Молоко сухое обезжиренное", "ГОСТ 33629-2015", "мешок 25 кг", "СОМ 1,5%", "т", 7450},
    {"Пиломатериалы хвойные", "ГОСТ 8486-86", "50х150х6000", "сосна 2 сорт", "м3", 412.8},
    {"Цемент", "ГОСТ 31108-2020", "навал", "ЦЕМ I 42,5Н", "т", 236},
    {"Арматура", "СТБ 1704-2012", "d12 мм", "А500С", "т", 2310.75},
    {"Пшеница продовольственная", "ГОСТ 9353-2016", "навал", "3 класс", "т", 615},
    {"Рапс", "ГОСТ 10583-76", "навал", "1 класс", "т", 1280.4},
};
constexpr int GoodsCount = int(sizeof(Goods) / sizeof(Goods[0]));
constexpr double UsdRate = 3.215;

// The good and the index are separate so that the sale and buy lists can start at different goods,
// while price, lot, VAT and flags vary with the index alone.
TFakeDemand MakeDemand(qint32 id, bool sale, int good, qint32 firm, int index, const QDate& day)
{
    const TGood& g = Goods[good % GoodsCount];
    TFakeDemand d;
    d.Id = id;
    d.Sale = sale;
    d.FirmID = firm;
    d.NameGood = U(g.Name);
    d.Standart = U(g.Standart);
    d.SizeGood = U(g.Size);
    d.Marka = U(g.Marka);
    d.LotEdIzm = U(g.Unit);
    const bool usd = index % 4 == 3;
    d.Currency = usd ? QStringLiteral("USD") : QStringLiteral("BYN");
    // Sale prices lie 0 to 4% above the table and buy prices 3 to 6% below it. Sale 5004 has index
    // 3: 7450 * 1.03 = 7673.5 BYN, which becomes 2386.78 USD.
    double price = g.Price * (sale ? 1.0 + 0.01 * (index % 5) : 0.97 - 0.01 * (index % 4));
    if (usd)
        price = std::round(price / UsdRate * 100) / 100;
    // The buy list travels with "," as the decimal separator.
    d.Price = Number(std::round(price * 100) / 100, !sale);
    d.LotValue = Number(5 + (index * 7) % 40 + (index % 3 == 1 ? 0.5 : 0), !sale);
    d.Vat = index % 6 == 5 ? QStringLiteral("10") : QStringLiteral("20");
    // A buy demand is 191 seconds later than the sale demand of the same index, so the two lists
    // do not share times: index 0 gives 09:00:00 and 09:03:11.
    d.TimeDemand = FakeExchangeDateTime(QDateTime(day, QTime(9, 0, 0).addSecs(index * 437 + (sale ? 0 : 191))));
    d.MadeBLR = index % 3 != 2;
    d.GovFinance = !sale && index % 5 == 1;
    return d;
}

// The whole book is passed along because a counter demand is judged by its partner, which is on
// the other side and so absent from the list being built.
bool Matches(const TFakeDemand& d, const TRecordedRequest& r, qint32 firm, const QList<TFakeDemand>& all)
{
    const auto value = [&](const char* key) { return r.RequestValue(QString::fromLatin1(key)); };
    const auto on = [&](const char* key) { return value(key) == QLatin1String("1"); };
    const auto textFilter = [&](const char* key, const QString& field) {
        const QString f = value(key);
        return f.isEmpty() || field.contains(f, Qt::CaseInsensitive);
    };
    // Values are compared as numbers with a small tolerance, so the way a number is written does
    // not matter. A filter that is not a number matches nothing, unlike an empty one, which
    // matches everything.
    const auto numberFilter = [&](const char* key, const QString& field) {
        const QString f = value(key);
        if (f.isEmpty())
            return true;
        bool ok = false;
        const double wanted = NumberOf(f, &ok);
        return ok && std::fabs(NumberOf(field) - wanted) < 1e-9;
    };
    if (!textFilter("NAME_GOOD", d.NameGood) || !textFilter("STANDART", d.Standart) ||
        !textFilter("SIZE_GOOD", d.SizeGood) || !textFilter("MARKA", d.Marka) ||
        !numberFilter("LOT_VALUE", d.LotValue) || !numberFilter("PRICE", d.Price))
        return false;
    // This choice returns at once, so the own, new, counter, origin and funds flags below have no
    // effect with it; only the text and number filters above still count. In the demo book firm 11
    // gets 7003 and 7008, the partners of its sales 5005 and 5001.
    if (!d.Sale && on("CROSS_DEMAND_FOR_SALE")) {
        // The buy demands that match one of the caller's own sale demands.
        for (const TFakeDemand& other : all)
            if (other.Id == d.CrossWith && other.Sale && other.FirmID == firm)
                return true;
        return false;
    }
    if (on("SELF_DEMAND") && d.FirmID != firm)
        return false;
    if (on("NEW_DEMAND") && !d.New)
        return false;
    if (on("CROSS_DEMAND") && d.CrossWith == 0)
        return false;
    if (on("MADE_BLR") && !d.MadeBLR)
        return false;
    if (!d.Sale && on("GOV_FINANCE") && !d.GovFinance)
        return false;
    return true;
}

double Cost(const TFakeDemand& d)
{
    return NumberOf(d.LotValue) * NumberOf(d.Price) * (1 + NumberOf(d.Vat) / 100);
}

// Negative: a before b in ascending order of the grid column.
int CompareBy(int column, const TFakeDemand& a, const TFakeDemand& b)
{
    // Returns a sign instead of a difference, because a difference such as 0.4 would turn into 0
    // as an int and make two values look equal.
    const auto num = [](double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); };
    switch (column) {
    case 2: return a.NameGood.compare(b.NameGood);
    case 3: return a.Standart.compare(b.Standart);
    case 4: return a.SizeGood.compare(b.SizeGood);
    case 5: return a.Marka.compare(b.Marka);
    case 6: return num(NumberOf(a.LotValue), NumberOf(b.LotValue));
    case 7: return num(NumberOf(a.Price), NumberOf(b.Price));
    case 9: return num(Cost(a), Cost(b));
    // The text starts with the day, so comparing it as text would put 01.02 before 02.01; it is
    // parsed into a date first.
    case 11: {
        const QString f = QStringLiteral("dd.MM.yyyy HH:mm:ss");
        const QDateTime x = QDateTime::fromString(a.TimeDemand, f);
        const QDateTime y = QDateTime::fromString(b.TimeDemand, f);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // Columns without a case compare as equal, which leaves the order to the demand number.
    default: return 0;
    }
}

QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

TFakeDemandBook FakeDemoDemandBook()
{
    TFakeDemandBook book;
    const QDate today = QDate::currentDate();
    // Neighbours in this list differ, also from the last to the first. The buy demands are shifted
    // by one place, so the sale and the buy demand of one index come from different firms.
    const qint32 firms[] = {11, 12, 13, 12, 11, 13};

    // Session 15: two pages of sale demands and two of buy demands.
    for (int i = 0; i < 27; ++i) {
        TFakeDemand d = MakeDemand(5001 + i, true, i, firms[i % 6], i, today);
        d.New = i % 7 == 1 || i == 6 || i == 20;
        d.Expo = i == 0 || i == 9 || i == 20;
        d.Edit = i == 2 || i == 13;
        book.Demands.append(d);
    }
    for (int i = 0; i < 23; ++i) {
        TFakeDemand d = MakeDemand(7001 + i, false, i + 2, firms[(i + 1) % 6], i, today);
        d.New = i % 6 == 2;
        d.Expo = i == 4 || i == 11;
        d.Edit = i == 8;
        book.Demands.append(d);
    }
    // Counter demands: pairs of a sale and a buy demand of the same good.
    const QList<QPair<qint32, qint32>> pairs = {{5001, 7008}, {5003, 7010}, {5005, 7003}, {5012, 7001},
                                                {5014, 7021}, {5021, 7012}};
    // The link is written on both sides: CROSS_MARK needs it on each demand, and the filter for
    // counter demands follows it from the buy to the sale. The demands must already be in the
    // book, as a number that is not found is skipped silently.
    for (const auto& [sale, buy] : pairs) {
        for (TFakeDemand& d : book.Demands) {
            if (d.Id == sale)
                d.CrossWith = buy;
            else if (d.Id == buy)
                d.CrossWith = sale;
        }
    }

    // Session 16: a few of each.
    for (int i = 0; i < 4; ++i) {
        TFakeDemand s = MakeDemand(6001 + i, true, i * 2, firms[i], i, today);
        s.IdSession = 16;
        book.Demands.append(s);
        TFakeDemand b = MakeDemand(8001 + i, false, i * 2 + 1, firms[i + 1], i, today);
        b.IdSession = 16;
        book.Demands.append(b);
    }

    for (const TFakeLoginUser& user : FakeDemoLoginUsers())
        book.AccountFirms.insert(user.SessionKey, user.FirmID);
    return book;
}

TFakeDemandBook TFakeDemandData::Snapshot() const
{
    std::lock_guard lock(FMutex);
    return FBook;
}

void TFakeDemandData::Update(const std::function<void(TFakeDemandBook&)>& change)
{
    std::lock_guard lock(FMutex);
    change(FBook);
}

TTradeReply TFakeDemandData::SaleDemands(const TRecordedRequest& request)
{
    return Demands(request, true);
}

TTradeReply TFakeDemandData::BuyDemands(const TRecordedRequest& request)
{
    return Demands(request, false);
}

TTradeReply TFakeDemandData::Demands(const TRecordedRequest& request, bool sale)
{
    const auto intValue = [&](const char* key, int def) {
        bool ok = false;
        const int v = request.RequestValue(QString::fromLatin1(key)).toInt(&ok);
        return ok ? v : def;
    };
    const int section = intValue("ID_SECTION", -1);
    const int session = intValue("ID_SESSION", -1);
    const int order = intValue("ORDER_BY", 0);
    const int first = std::max(intValue("CUR_DEMAND", 1), 1);
    int count = intValue("COUNT_DEMANDS", 20);
    if (count <= 0)
        count = 20;
    const bool update = request.RequestValue(QStringLiteral("UPDATE")) == QLatin1String("1");

    std::lock_guard lock(FMutex);
    const qint32 firm = FBook.AccountFirms.value(request.Account, 0);
    QList<TFakeDemand> found;
    for (const TFakeDemand& d : FBook.Demands)
        if (d.Sale == sale && d.IdSection == section && d.IdSession == session && Matches(d, request, firm, FBook.Demands))
            found.append(d);
    // The sign of ORDER_BY is the direction: 7 sorts by rising price, -7 by falling. Equal values
    // go by rising number in both directions, so pages do not overlap or shift between requests.
    // Both directions use a strict comparison, as the sort requires.
    std::stable_sort(found.begin(), found.end(), [&](const TFakeDemand& a, const TFakeDemand& b) {
        const int c = order == 0 ? 0 : CompareBy(std::abs(order), a, b);
        if (c != 0)
            return order > 0 ? c < 0 : c > 0;
        return a.Id < b.Id;
    });

    // This refusal leaves the remembered answer alone, so the next list is still compared with the
    // one before the empty result.
    if (found.isEmpty())
        return TTradeReply::Refused(NoDemands, 6);

    QList<QStringList> records;
    for (int i = first - 1; i < found.size() && records.size() < count; ++i) {
        const TFakeDemand& d = found.at(i);
        records.append({Field("ID_DEMAND", QString::number(d.Id)), Field("NAME_GOOD", d.NameGood),
                        Field("STANDART", d.Standart), Field("SIZE_GOOD", d.SizeGood), Field("MARKA", d.Marka),
                        Field("LOT_VALUE", d.LotValue), Field("LOT_ED_IZM", d.LotEdIzm), Field("PRICE", d.Price),
                        Field("ACT%", d.Vat), Field("VALUTA", d.Currency), Field("TIME_DEMAND", d.TimeDemand),
                        Field("SELF_DEMAND", Flag(firm != 0 && d.FirmID == firm)), Field("NEW", Flag(d.New)),
                        Field("CROSS_MARK", Flag(d.CrossWith != 0)), Field("EDIT", Flag(d.Edit)),
                        Field("EXPO", Flag(d.Expo))});
    }
    TTradeReply reply = TTradeReply::Ok(FakeTradeText(records));
    // AllCount covers all matches and FindCount only this page: the 27 demo sales in pages of 20
    // give 27 and 7 on the second page.
    reply.AllCount = found.size();
    reply.FindCount = records.size();

    // The key holds no filters or page. Asking for page 1, page 2 and page 1 again therefore sends
    // all three in full, since each differs from the one before.
    const QString key = (sale ? QStringLiteral("S|") : QStringLiteral("B|")) + request.Account;
    // The counts are part of the comparison, so a demand added on another page also counts as a
    // change.
    const QString answer =
        reply.Response + QLatin1Char('|') + QString::number(reply.AllCount) + QLatin1Char('|') + QString::number(reply.FindCount);
    // On a first request the stored value is empty and cannot equal an answer, which contains
    // separators.
    if (!update && FLastFull.value(key) == answer)
        return TTradeReply::Refused(QStringLiteral("Нет изменений"), 101);
    // Answers forced by UPDATE=1 are remembered too, so the same request without it then gets code
    // 101.
    FLastFull.insert(key, answer);
    return reply;
}

void MountFakeDemands(TFakeExchange& fake, const std::shared_ptr<TFakeDemandData>& data)
{
    fake.OnTrade(QStringLiteral("GetLodarSaleDemands"), [data](const TRecordedRequest& r) { return data->SaleDemands(r); });
    fake.OnTrade(QStringLiteral("GetLodarBuyDemands"), [data](const TRecordedRequest& r) { return data->BuyDemands(r); });
}
