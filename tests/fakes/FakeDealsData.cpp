/*
 * Builds a deal book by arithmetic on an index, so that only the dates differ from one day to the
 * next, and answers GetDeals over it. A request goes through the section, session, ownership and
 * text filters into a list of matches; the totals are summed over that whole list, and the page is
 * cut from it afterwards. One mutex guards the book for reading, changing and answering, so a
 * reply reflects a single state of it. The caller's firm is looked up by the session key of the
 * request.
 */
#include "tests/fakes/FakeDealsData.h"

#include "tests/fakes/FakeExchangeData.h"
#include "tests/fakes/FakeFields.h"
#include "tests/fakes/FakeLoginService.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

using namespace FakeFields;

const QString NoDeals = QStringLiteral("Сделки не найдены");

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
    {"Ячмень пивоваренный", "ГОСТ 5060-86", "навал", "1 класс", "т", 702.3},
    {"Картофель продовольственный", "ГОСТ 7176-2017", "сетка 30 кг", "ранний", "т", 540},
};
// The deals step through the table by 5, which reaches all 11 goods because 5 and 11 share no
// factor. With 15 goods the same step would reach only 3 of them, and any change of the count
// reassigns the goods of existing deals.
constexpr int GoodsCount = int(sizeof(Goods) / sizeof(Goods[0]));
constexpr double UsdRate = 3.215;
constexpr qint32 MemberFirm = 11;

double Round2(double value)
{
    return std::round(value * 100) / 100;
}

// All properties follow from the index, so the same index gives the same deal in any session
// except for its numbers. Index 0 of session 15 becomes Id 150001 with the number "15-00001".
TFakeDeal MakeDeal(qint32 session, int index, const QDate& day)
{
    const TGood& g = Goods[(index * 5) % GoodsCount];
    TFakeDeal d;
    d.Id = session * 10000 + index + 1;
    d.IdSession = session;
    d.RegNumber = QStringLiteral("%1-%2").arg(session).arg(index + 1, 5, 10, QLatin1Char('0'));
    // Every third deal is one of the member's firm, sold and bought in turn.
    if (index % 3 == 0) {
        // Indexes that are multiples of 3 alternate in parity: index 0 is sold by 11 to 12, index
        // 3 is sold by 13 to 11.
        const qint32 other = index % 2 == 0 ? 12 : 13;
        d.SellerFirm = index % 2 == 0 ? MemberFirm : other;
        d.BuyerFirm = index % 2 == 0 ? other : MemberFirm;
    } else {
        d.SellerFirm = index % 2 == 0 ? 12 : 13;
        d.BuyerFirm = index % 2 == 0 ? 13 : 12;
    }
    d.NameGood = U(g.Name);
    d.Standart = U(g.Standart);
    d.SizeGood = U(g.Size);
    d.Marka = U(g.Marka);
    d.LotEdIzm = U(g.Unit);
    const bool usd = index % 4 == 3;
    d.Currency = usd ? QStringLiteral("USD") : QStringLiteral("BYN");
    // Index 3 takes the good at 15 % 11 = 4: 412.8 * 1.03 = 425.184 BYN, divided by 3.215 and
    // rounded to 132.25 USD.
    double price = g.Price * (1.0 + 0.01 * (index % 7));
    if (usd)
        price /= UsdRate;
    price = Round2(price);
    const double lot = 5 + (index * 7) % 40 + (index % 3 == 1 ? 0.5 : 0);
    const double vat = index % 6 == 5 ? 10 : 20;
    d.Price = Number(price);
    d.LotValue = Number(lot);
    d.Vat = Number(vat);
    // The VAT is rounded by itself before it is added, so the sum agrees with the rounded price.
    // For index 3: 132.25 * 26 = 3438.5, VAT 687.7, sum 4126.2.
    const double base = Round2(price * lot);
    d.SumDeal = Number(base + Round2(base * vat / 100));
    // The last of the 230 deals falls at 15:10:13, so the times rise with the index and do not
    // wrap past midnight.
    d.TimeDeal = FakeExchangeDateTime(QDateTime(day, QTime(9, 0, 0).addSecs(index * 97)));
    d.GovFinance = index % 5 == 2;
    return d;
}

// An empty filter lets everything through. In demo session 15, NUM_DEAL "0023" finds both 15-00023
// and 15-00230.
bool Contains(const QString& field, const QString& filter)
{
    return filter.isEmpty() || field.contains(filter, Qt::CaseInsensitive);
}

} // namespace

TFakeDealBook FakeDemoDealBook()
{
    TFakeDealBook book;
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 230; ++i)
        book.Deals.append(MakeDeal(15, i, today));
    for (int i = 0; i < 4; ++i)
        book.Deals.append(MakeDeal(16, i, today));
    // The rate is the constant that MakeDeal divides by, so totals converted back to BYN agree
    // with the prices in the goods table.
    book.Currencies = {{QStringLiteral("933"), QStringLiteral("BYN"), 1}, {QStringLiteral("840"), QStringLiteral("USD"), UsdRate}};
    for (const TFakeLoginUser& user : FakeDemoLoginUsers())
        book.AccountFirms.insert(user.SessionKey, user.FirmID);
    return book;
}

TFakeDealBook TFakeDealData::Snapshot() const
{
    std::lock_guard lock(FMutex);
    return FBook;
}

// The callback runs with the mutex held, so it must not call back into this object: the mutex is
// not recursive.
void TFakeDealData::Update(const std::function<void(TFakeDealBook&)>& change)
{
    std::lock_guard lock(FMutex);
    change(FBook);
}

TTradeReply TFakeDealData::Deals(const TRecordedRequest& request) const
{
    const auto value = [&](const char* key) { return request.RequestValue(QString::fromLatin1(key)); };
    const auto intValue = [&](const char* key, int def) {
        bool ok = false;
        const int v = value(key).toInt(&ok);
        return ok ? v : def;
    };
    // A missing or unreadable section or session becomes -1, which no demo deal has, so the
    // request ends in the refusal for no deals.
    const int section = intValue("ID_SECTION", -1);
    const int session = intValue("ID_SESSION", -1);
    const int first = std::max(intValue("CUR_DEALS", 1), 1);
    int count = intValue("COUNT_DEALS", 50);
    if (count <= 0)
        count = 50;
    const bool all = value("ALL_DEALS") == QLatin1String("1");
    const bool gov = value("GOV_FINANCE") == QLatin1String("1");

    std::lock_guard lock(FMutex);
    const qint32 firm = FBook.AccountFirms.value(request.Account, 0);
    // A deal in a currency that the book does not list gets rate 0 and adds nothing to the total.
    const auto rateOf = [&](const QString& name) {
        for (const TFakeDealCurrency& c : FBook.Currencies)
            if (c.Name == name)
                return c.Rate;
        return 0.0;
    };
    double targetRate = 1;
    for (const TFakeDealCurrency& c : FBook.Currencies)
        if (c.Code == value("CURRENCY"))
            targetRate = c.Rate;

    QList<TFakeDeal> found;
    for (const TFakeDeal& d : FBook.Deals) {
        const bool own = firm != 0 && (d.SellerFirm == firm || d.BuyerFirm == firm);
        if (d.IdSection != section || d.IdSession != session || (!all && !own) || (gov && !d.GovFinance))
            continue;
        if (!Contains(d.RegNumber, value("NUM_DEAL")) || !Contains(d.NameGood, value("NAME_GOOD")) ||
            !Contains(d.Standart, value("STANDART")) || !Contains(d.SizeGood, value("SIZE_GOOD")) ||
            !Contains(d.Marka, value("MARKA")))
            continue;
        found.append(d);
    }
    if (found.isEmpty())
        return TTradeReply::Refused(NoDeals, 6);

    // Each sum goes through BYN: 4126.2 USD counts as 4126.2 * 3.215 = 13265.733 BYN, or as 4126.2
    // again when USD is asked.
    double total = 0;
    for (const TFakeDeal& d : found)
        total += d.SumDeal.toDouble() * rateOf(d.Currency) / targetRate;

    QList<QStringList> records;
    // CUR_DEALS counts from 1: with 230 matches, 201 and a count of 50 give the last 30. A start
    // beyond the end still gets an Ok reply with the totals but no records.
    for (int i = first - 1; i < found.size() && records.size() < count; ++i) {
        const TFakeDeal& d = found.at(i);
        const bool own = firm != 0 && (d.SellerFirm == firm || d.BuyerFirm == firm);
        records.append({Field("ID_DEAL", QString::number(d.Id)), Field("REG_NUMBER", d.RegNumber),
                        Field("NAME_GOOD", d.NameGood), Field("STANDART", d.Standart), Field("SIZE_GOOD", d.SizeGood),
                        Field("MARKA", d.Marka), Field("LOT_VALUE", d.LotValue), Field("LOT_ED_IZM", d.LotEdIzm),
                        Field("PRICE", d.Price), Field("ACT%", d.Vat), Field("SUM_DEAL", d.SumDeal),
                        Field("VALUTA", d.Currency), Field("TIME_DEAL", d.TimeDeal),
                        Field("SELF_DEAL", own ? QStringLiteral("1") : QStringLiteral("0"))});
    }
    TTradeReply reply = TTradeReply::Ok(FakeTradeText(records));
    reply.Response1 = FakeTradeText({{Field("TOTAL_DEALS", QString::number(found.size()))},
                                     {Field("TOTAL_SUM", Number(total))}});
    return reply;
}

void MountFakeDeals(TFakeExchange& fake, const std::shared_ptr<TFakeDealData>& data)
{
    // The handler holds its own reference, so the data lives as long as the handler does.
    fake.OnTrade(QStringLiteral("GetDeals"), [data](const TRecordedRequest& r) { return data->Deals(r); });
}
