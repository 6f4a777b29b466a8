/*
 * Plays the member's own demands: goods wait in FGoods, ActivateDemands or AddDemand turns them
 * into demands of the shared lists, and from there they are corrected or withdrawn. A correction
 * needs its calls in order: SetEditStatus locks the demand, SaleDemands4Edit offers lots to join,
 * FinishEditDemand stores the result and frees the locks. FMutex guards the goods, locks, stored
 * terms, id counter and hidden-period flag, while the lists are reached through Snapshot and
 * Update. Some methods call into the lists while holding FMutex, so a function passed to Update
 * must not take it. Buy requests go on to FBuy.
 */
#include "tests/fakes/FakeSaleDemandData.h"

#include "tests/fakes/FakeDealsData.h"
#include "tests/fakes/FakeExchangeData.h"
#include "tests/fakes/FakeFields.h"

#include <QDate>
#include <QDateTime>
#include <QSet>

#include <cmath>

namespace {

using namespace FakeFields;

// Owner of most demo goods. Requests are matched by the firm AccountFirms gives their account, so
// an account sees these goods only if it is mapped to 11.
constexpr qint32 DemoMemberFirm = 11;
// The most records one InactiveDemands answer holds; the rest is fetched with a higher STARTNUM.
constexpr int PageSize = 50;

// The goods the member keeps for the session, with what a card tells about them.
struct TGoodCard {
    const char* Name;
    // ID_GROUP of the captions that Labels in FakeReferenceData.cpp serves, 1 or 2.
    int Group;
    const char* Standart;
    const char* Size;
    const char* Marka;
    const char* Unit;
    // Base price in BYN, from which DemoGoods derives the price of each good.
    double Price;
    const char* CodeTnved;
    const char* OkrbCode;
    const char* OkrbName;
    const char* FirmMade;
    const char* Location;
};

// Goods refer to a card by its index, so a new order turns the demo goods into other goods.
// GoodByDeal searches by Name instead, so names have to stay distinct.
const TGoodCard Cards[] = {
    {"Сахар белый", 2, "ГОСТ 33222-2015", "мешок 50 кг", "ТС2", "т", 1890.5, "1701991000", "10.81.12.300",
     "Сахар белый свекловичный в твердом состоянии", "ОАО «Городейский сахарный комбинат»",
     "Минская обл., Несвижский р-н, г.п. Городея"},
    {"Мука пшеничная", 2, "ГОСТ 26574-2017", "мешок 25 кг", "высший сорт", "т", 1045.25, "1101001500",
     "10.61.21.100", "Мука пшеничная хлебопекарная", "ОАО «Минский комбинат хлебопродуктов»", "г. Минск"},
    {"Крупа гречневая", 2, "ГОСТ 5550-2021", "мешок 50 кг", "ядрица 1 сорт", "т", 2380, "1904901000", "10.61.32.110",
     "Крупа гречневая", "ОАО «Лидахлебопродукт»", "Гродненская обл., г. Лида"},
    {"Ячмень пивоваренный", 2, "ГОСТ 5060-2021", "навал", "1 класс", "т", 540, "1003900000", "01.11.31.000",
     "Ячмень", "КСУП «Агрокомбинат Заря»", "Гомельская обл., Мозырский р-н"},
    {"Пиломатериалы хвойные", 1, "ГОСТ 8486-86", "50х150х6000", "сосна 2 сорт", "м3", 412.8, "4407109100",
     "16.10.10.300", "Пиломатериалы хвойных пород обрезные", "ОАО «Деревообрабатывающий комбинат»",
     "Витебская обл., г. Полоцк"},
    {"Цемент", 1, "ГОСТ 31108-2020", "навал", "ЦЕМ II/А-Ш 42,5Н", "т", 236, "2523290000", "23.51.12.100",
     "Цемент общестроительный", "ОАО «Кричевцементношифер»", "Могилевская обл., г. Кричев"},
    {"Картофель продовольственный", 2, "ГОСТ 7176-2017", "сетка 25 кг", "Скарб", "т", 610, "0701909000",
     "01.13.51.120", "Картофель поздний", "СПК «Остромечево»", "Брестская обл., Брестский р-н"},
    {"Масло сливочное", 2, "СТБ 1890-2017", "монолит 20 кг", "Крестьянское 72,5%", "т", 11450, "0405101100",
     "10.51.30.100", "Масло сливочное", "ОАО «Молочный край»", "Гродненская обл., г. Волковыск"},
};
// Taken from the array, so that an added card joins the cycle of DemoGoods by itself.
constexpr int CardCount = int(sizeof(Cards) / sizeof(Cards[0]));

// Four parallel arrays: one index gives a client's code, name, branch id and branch name. The
// third client has no branch, hence the empty texts. The length 3 is written out in ClientIndex
// and DemoGoods and has to change with them.
const char* const Clients[] = {"190123456", "690654321", "600400123456"};
const char* const ClientNames[] = {"ОАО «Агрокомбинат Северный»", "ООО «Торговый дом Полесье»", "ТОО «Каспий Агро»"};
const char* const ClientBranches[] = {"2", "3", ""};
const char* const BranchNames[] = {"Филиал № 2, г. Гродно", "Филиал г. Пинск", ""};

// The member's goods keep three decimals.
QString GoodNumber(double v, bool comma = false)
{
    return FakeFields::Number(v, comma, 3);
}

// Gives -1 for an empty or unknown code; callers must test for it before they index the parallel
// arrays.
int ClientIndex(const QString& code)
{
    for (int i = 0; i < 3; ++i)
        if (code == QLatin1String(Clients[i]))
            return i;
    return -1;
}

// The terms of a good or demand, varied by its number, from the fake's reference lists.
QStringList TermsFields(qint32 n)
{
    // The number decides everything, so the same good shows the same terms each time. For 300001:
    // 300001 % 3 is 1, so condition 3; station (100000 % 3) = 1; percent entry 1, "30"; prepayment
    // entry 1, "5"; remainder entry 0, "5"; delivery entry 1, "15". The number must not be
    // negative, as it ends up in array indexes.
    const QString condition = QString::number(n % 3 == 1 ? 3 : 1);
    static const char* const Stations[] = {"Минск-Сортировочный", "Брест-Восточный", "Гомель"};
    // Divided by 3 first: n % 3 is 1 whenever a station is needed, so using it directly would give
    // the same station each time.
    const QString place = condition == QLatin1String("3") ? U(Stations[(n / 3) % 3]) : U("Склад Колядичи");
    static const char* const Percents[] = {"0", "30", "50", "100"};
    const QString percent = QString::fromLatin1(Percents[n % 4]);
    static const char* const PrepayDays[] = {"3", "5", "10"};
    static const char* const RemainDays[] = {"5", "10", "15", "30"};
    static const char* const DeliveryDays[] = {"10", "15", "20", "30", "45", "60"};
    // The payment fields have to fit the percent: with 0 there are no prepayment days and delivery
    // counts from 1 instead of 2, with 100 there are no days for the remainder.
    return {Field("ID_USL_POST", condition),
            Field("ADD_USL_POST", place),
            Field("IS_AGREED_BATCH", QStringLiteral("0")),
            Field("DELIVERY_DAYS", QString::fromLatin1(DeliveryDays[n % 6])),
            Field("DELIVERY_END_DATE", QString()),
            Field("DELIVERY_DAY_FROM", QString::number(percent == QLatin1String("0") ? 1 : 2)),
            Field("PREPAY_PERCENT", percent),
            Field("PREPAY_DAYS", percent == QLatin1String("0") ? QString() : QString::fromLatin1(PrepayDays[n % 3])),
            Field("REMAIN_DAYS",
                  percent == QLatin1String("100") ? QString() : QString::fromLatin1(RemainDays[(n / 2) % 4]))};
}

// The summary texts the information dialogs show for terms the fake made itself.
QStringList SummaryFields()
{
    // Fixed texts, not derived from TermsFields. For a demand made by AddDemand, or corrected,
    // GoodByDemand replaces them with the texts the request sent.
    return {Field("DELIVERY_CONDITION", U("Франко-склад продавца, Склад Колядичи")),
            Field("DELIVERY_PERIOD", U("20 календарных дней с момента регистрации договора")),
            Field("USL_OPL", U("Оплата в течение 10 банковских дней после поставки"))};
}

// Joins the fixed card, the good's own lot, price and client, and the terms derived from its id.
// The price goes out as CUR_PRICE, not PRICE.
QStringList GoodCardFields(const TFakeInactiveGood& g)
{
    const TGoodCard& c = Cards[g.Card % CardCount];
    // The branch name is found through the client, not through BranchId. That works because
    // DemoGoods takes client and branch from the same index. Without a known client both names
    // stay empty.
    const int client = ClientIndex(g.ClientCode);
    QStringList fields{
        Field("ID_GOOD", QString::number(g.IdGood)),
        Field("ID_GROUP", QString::number(c.Group)),
        Field("NAME_GOOD", U(c.Name)),
        Field("CODE_TNVED", U(c.CodeTnved)),
        Field("OKRB_CODE", U(c.OkrbCode)),
        Field("OKRB_NAME", U(c.OkrbName)),
        Field("STANDART", U(c.Standart)),
        Field("SIZE_GOOD", U(c.Size)),
        Field("MARKA", U(c.Marka)),
        Field("OKSMT_MADE", U("Беларусь")),
        Field("FIRM_MADE", U(c.FirmMade)),
        Field("LOCATION", U(c.Location)),
        Field("LOT_VALUE", g.LotValue),
        Field("LOT_ED_IZM", U(c.Unit)),
        Field("CUR_PRICE", g.Price),
        Field("VALUTA", g.Currency),
        Field("CUR_ADD_INFORMATION", g.IdGood % 3 == 0 ? U("Отгрузка автотранспортом покупателя") : QString()),
        Field("CLIENT", client >= 0 ? U(ClientNames[client]) : QString()),
        Field("BRANCH", client >= 0 ? U(BranchNames[client]) : QString()),
        Field("REG_NUMBER_CLIENT", g.ClientCode),
    };
    fields << TermsFields(g.IdGood);
    return fields;
}

// Replaces or adds the fields of the same keys.
void Override(QStringList& fields, const QStringList& with)
{
    for (const QString& f : with) {
        // The key is compared with its '=', so PRICE does not hit PRICE_ED_IZM. Only the first '='
        // ends the key; the value may hold more of them.
        const QString key = f.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        bool found = false;
        for (QString& mine : fields)
            if (mine.startsWith(key)) {
                // Only the first field of a key is replaced, and it keeps its place in the list.
                mine = f;
                found = true;
                break;
            }
        if (!found)
            fields << f;
    }
}

QStringList RequestFieldsOf(const TRecordedRequest& r, const QStringList& keys)
{
    // A key yields a field even when its value is empty, so Override then blanks the stored term
    // instead of keeping the old one.
    QStringList out;
    for (const QString& key : keys)
        out << key + QLatin1Char('=') + r.RequestValue(key);
    return out;
}

// The terms a request may set, first the three summary texts, then the separate values behind
// them. AddDemand and FinishEditDemand both copy exactly these; a key missing here would keep the
// value from the good's card.
const QStringList TermKeys{QStringLiteral("DELIVERY_CONDITION"), QStringLiteral("DELIVERY_PERIOD"),
                           QStringLiteral("USL_OPL"),            QStringLiteral("ID_USL_POST"),
                           QStringLiteral("ADD_USL_POST"),       QStringLiteral("IS_AGREED_BATCH"),
                           QStringLiteral("DELIVERY_DAYS"),      QStringLiteral("DELIVERY_END_DATE"),
                           QStringLiteral("DELIVERY_DAY_FROM"),  QStringLiteral("PREPAY_PERCENT"),
                           QStringLiteral("PREPAY_DAYS"),        QStringLiteral("REMAIN_DAYS"),
                           QStringLiteral("ADD_INFORMATION")};

const QString NotFound = QStringLiteral("Заявка не найдена");

} // namespace

// deals may be null, in which case GoodByDeal uses the demo deals. lists and buy are used without
// a test and must be set.
TFakeSaleDemandData::TFakeSaleDemandData(std::shared_ptr<TFakeDemandData> lists,
                                         std::shared_ptr<TFakeDemandDialogData> buy,
                                         std::shared_ptr<TFakeDealData> deals)
    : FLists(std::move(lists)), FBuy(std::move(buy)), FDeals(std::move(deals)), FGoods(DemoGoods())
{
}

// Builds the same goods each time from the running number i, which picks client, card, currency,
// price and lot.
QList<TFakeInactiveGood> TFakeSaleDemandData::DemoGoods()
{
    QList<TFakeInactiveGood> goods;
    const auto add = [&](qint32 id, int naprav, qint32 firm, int i) {
        TFakeInactiveGood g;
        g.IdGood = id;
        g.IdNaprav = naprav;
        g.FirmID = firm;
        g.ClientCode = QString::fromLatin1(Clients[i % 3]);
        g.BranchId = QString::fromLatin1(ClientBranches[i % 3]);
        g.Card = i % CardCount;
        // Every fifth good is in USD, starting with i = 4.
        g.Currency = i % 5 == 4 ? QStringLiteral("USD") : QStringLiteral("BYN");
        // Prices rise by 1 % per step over seven steps. For i = 4 the card price 412.8 becomes
        // 429.312, divided by 3.215 about 133.534, and is rounded to 133.53.
        const double price = Cards[g.Card].Price * (1.0 + 0.01 * (i % 7)) / (g.Currency == QLatin1String("USD") ? 3.215 : 1);
        g.Price = GoodNumber(std::round(price * 100) / 100, true);
        // Lots lie between 10 and 54.5: i = 1 gives 10 + 7 + 0.5 = 17.5, i = 4 gives 10 + 28 = 38.
        g.LotValue = GoodNumber(10 + (i * 7) % 45 + (i % 4 == 1 ? 0.5 : 0));
        goods << g;
    };
    // 64 sale goods are more than one page: the first answer holds 50, and STARTNUM=51 brings the
    // other 14.
    for (int i = 0; i < 64; ++i)
        add(300001 + i, 2, DemoMemberFirm, i);
    // Goods for buy demands; i + 1 shifts the cards, so that the first one differs from the first
    // sale good.
    for (int i = 0; i < 12; ++i)
        add(310001 + i, 1, DemoMemberFirm, i + 1);
    // Goods of firm 12, which the firm test hides from accounts of firm 11.
    for (int i = 0; i < 5; ++i)
        add(320001 + i, 2, 12, i + 2);
    return goods;
}

// An unknown account gives 0. No demo good belongs to firm 0, so such an account finds no goods.
qint32 TFakeSaleDemandData::FirmOf(const QString& account) const
{
    return FLists->Snapshot().AccountFirms.value(account, 0);
}

// Filters the caller's goods of one side and returns one page of them. TotalCount is the number of
// all matches, not of the records on the page.
TTradeReply TFakeSaleDemandData::InactiveDemands(const TRecordedRequest& r) const
{
    const qint32 firm = FirmOf(r.Account);
    const int naprav = IntOf(r.RequestValue(QStringLiteral("ID_NAPRAV")), 0);
    // Positions count from 1; a missing, zero or negative STARTNUM means the first page.
    const int start = std::max(IntOf(r.RequestValue(QStringLiteral("STARTNUM")), 1), 1);
    // An empty filter lets everything pass; otherwise a part of the text is enough, in upper or
    // lower case.
    const auto contains = [&](const char* key, const QString& value) {
        const QString f = r.RequestValue(QString::fromLatin1(key));
        return f.isEmpty() || value.contains(f, Qt::CaseInsensitive);
    };
    const QString lotFilter = r.RequestValue(QStringLiteral("LOT_VALUE"));
    const QString client = r.RequestValue(QStringLiteral("CODE_CLIENT"));
    const QString branch = r.RequestValue(QStringLiteral("BRANCH"));
    QList<QStringList> matching;
    std::lock_guard lock(FMutex);
    for (const TFakeInactiveGood& g : FGoods) {
        const TGoodCard& c = Cards[g.Card % CardCount];
        if (g.FirmID != firm || g.IdNaprav != naprav)
            continue;
        if (!contains("NAME_GOOD", U(c.Name)) || !contains("STANDART", U(c.Standart)) ||
            !contains("SIZE_GOOD", U(c.Size)) || !contains("MARKA", U(c.Marka)) ||
            !contains("FIRM_MADE", U(c.FirmMade)))
            continue;
        // Compared as numbers, so that different spellings of the same quantity match.
        if (!lotFilter.isEmpty() && std::fabs(NumberOf(lotFilter) - NumberOf(g.LotValue)) > 1e-9)
            continue;
        if (!client.isEmpty() && g.ClientCode != client)
            continue;
        // BRANCH=0 asks for the goods of no branch.
        if (!branch.isEmpty() && g.BranchId != (branch == QLatin1String("0") ? QString() : branch))
            continue;
        matching.append({Field("ID_GOOD", QString::number(g.IdGood)), Field("NAME_GOOD", U(c.Name)),
                         Field("STANDART", U(c.Standart)), Field("SIZE_GOOD", U(c.Size)), Field("MARKA", U(c.Marka)),
                         Field("FIRM_MADE", U(c.FirmMade)), Field("LOT_VALUE", g.LotValue),
                         Field("ED_IZM", U(c.Unit))});
    }
    if (matching.isEmpty() || start > matching.size()) {
        TTradeReply none = TTradeReply::Refused(U("Нет неактивных заявок"), 6);
        // Tells the two cases apart: 0 when nothing matched, the full count when STARTNUM lies
        // past the end.
        none.TotalCount = int(matching.size());
        return none;
    }
    // STARTNUM is turned into an index from 0: 51 becomes 50, and mid stops at the end of the list
    // if fewer than 50 records follow.
    TTradeReply reply = TTradeReply::Ok(FakeTradeText(matching.mid(start - 1, PageSize)));
    reply.TotalCount = int(matching.size());
    return reply;
}

// Moves the named goods from the inactive list to the demand lists. Ids that are unknown, belong
// to another firm or have the other side are skipped without a word; only a request that activates
// nothing is refused.
TTradeReply TFakeSaleDemandData::ActivateDemands(const TRecordedRequest& r)
{
    const qint32 firm = FirmOf(r.Account);
    const int naprav = IntOf(r.RequestValue(QStringLiteral("ID_NAPRAV")), 0);
    const int session = IntOf(r.RequestValue(QStringLiteral("ID_SESSION")), 15);
    // A set, so a good named twice is activated once. Unreadable ids become 0, which matches no
    // demo good.
    QSet<qint32> wanted;
    for (const QString& id : r.RequestValue(QStringLiteral("GOODS")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        wanted.insert(IntOf(id, 0));
    QList<TFakeDemand> activated;
    {
        std::lock_guard lock(FMutex);
        // Runs backwards because removeAt moves only the goods behind i. The new ids therefore go
        // up from the last good to the first.
        for (int i = int(FGoods.size()) - 1; i >= 0; --i) {
            const TFakeInactiveGood g = FGoods.at(i);
            if (!wanted.contains(g.IdGood) || g.FirmID != firm || g.IdNaprav != naprav)
                continue;
            const TGoodCard& c = Cards[g.Card % CardCount];
            TFakeDemand d;
            // Counted under FMutex and shared with AddDemand, so the two never give out the same
            // id.
            d.Id = FNextId++;
            d.IdSession = session;
            d.Sale = naprav == 2;
            d.FirmID = firm;
            d.NameGood = U(c.Name);
            d.Standart = U(c.Standart);
            d.SizeGood = U(c.Size);
            d.Marka = U(c.Marka);
            d.LotEdIzm = U(c.Unit);
            // For a sale demand lot and price are both written without the comma flag, for a buy
            // demand both with it. The good stores its price with the flag and its lot without, so
            // one of the two is rewritten on each side.
            d.LotValue = d.Sale ? g.LotValue : GoodNumber(NumberOf(g.LotValue), true);
            d.Price = d.Sale ? GoodNumber(NumberOf(g.Price)) : g.Price;
            d.Vat = QStringLiteral("20");
            d.Currency = g.Currency;
            d.TimeDemand = FakeExchangeDateTime(QDateTime::currentDateTime());
            d.New = true;
            d.MadeBLR = true;
            activated << d;
            FGoods.removeAt(i);
        }
    }
    if (activated.isEmpty())
        return TTradeReply::Refused(U("Не найдены заявки для активации"));
    // Done after FMutex is released. No terms are stored for these demands, so GoodByDemand shows
    // the general card until a correction adds some.
    FLists->Update([&](TFakeDemandBook& book) { book.Demands << activated; });
    return TTradeReply::Ok(FakeTradeText({{Field("COUNT", QString::number(activated.size()))}}));
}

// Another firm's good is refused like a missing one. So is a good that was activated, since it has
// left FGoods.
TTradeReply TFakeSaleDemandData::GoodInfo(const TRecordedRequest& r) const
{
    const qint32 firm = FirmOf(r.Account);
    const int id = IntOf(r.RequestValue(QStringLiteral("ID_GOOD")), -1);
    std::lock_guard lock(FMutex);
    for (const TFakeInactiveGood& g : FGoods)
        if (g.IdGood == id && g.FirmID == firm)
            return TTradeReply::Ok(FakeTradeText({GoodCardFields(g)}));
    return TTradeReply::Refused(U("Товар не найден"));
}

TTradeReply TFakeSaleDemandData::CrossDemand(const TRecordedRequest& r) const
{
    // A buy demand of another firm for the same good at this price or above.
    const qint32 firm = FirmOf(r.Account);
    // The first match in the order of the book is returned, not the best price. For a sale at 100,
    // a buy demand at 100 or 105 matches and one at 99 does not.
    const int session = IntOf(r.RequestValue(QStringLiteral("ID_SESSION")), -1);
    const QString name = r.RequestValue(QStringLiteral("NAME_GOOD"));
    const double price = NumberOf(r.RequestValue(QStringLiteral("PRICE")));
    for (const TFakeDemand& d : FLists->Snapshot().Demands)
        if (!d.Sale && d.IdSession == session && d.FirmID != firm && d.NameGood == name && NumberOf(d.Price) >= price)
            return TTradeReply::Ok(FakeTradeText({{Field("ID_DEMAND", QString::number(d.Id))}}));
    // No match is the ordinary case and is answered as a refusal with an empty text and code 0.
    return TTradeReply::Refused(QString(), 0);
}

// Turns one inactive good into a sale demand with the quantity, price and terms of the request.
// Any side other than 2 is passed on before the request is looked at further.
TTradeReply TFakeSaleDemandData::AddDemand(const TRecordedRequest& r)
{
    if (r.RequestValue(QStringLiteral("ID_NAPRAV")) != QLatin1String("2"))
        return FBuy->AddDemand(r);
    const qint32 firm = FirmOf(r.Account);
    const int id = IntOf(r.RequestValue(QStringLiteral("ID_GOOD")), -1);
    double quantity = 0, price = 0;
    // The check also fills in quantity and price, so both are used only after it returned an empty
    // text.
    if (const QString refusal = FakeLotRefusal(r, &quantity, &price); !refusal.isEmpty())
        return TTradeReply::Refused(refusal);
    TFakeDemand d;
    {
        std::lock_guard lock(FMutex);
        int at = -1;
        for (int i = 0; i < FGoods.size(); ++i)
            if (FGoods.at(i).IdGood == id && FGoods.at(i).FirmID == firm && FGoods.at(i).IdNaprav == 2)
                at = i;
        if (at < 0)
            return TTradeReply::Refused(U("Товар не найден"));
        const TFakeInactiveGood g = FGoods.at(at);
        // The small margin keeps a rounding difference from refusing the full lot. An offer of 38
        // from a lot of 38 passes, 38.5 does not.
        if (quantity > NumberOf(g.LotValue) + 1e-9)
            return TTradeReply::Refused(U("Количество больше остатка товара"));
        const TGoodCard& c = Cards[g.Card % CardCount];
        d.Id = FNextId++;
        d.IdSession = IntOf(r.RequestValue(QStringLiteral("ID_SESSION")), 15);
        d.Sale = true;
        d.FirmID = firm;
        // The descriptive texts come from the request, while unit and currency stay those of the
        // good.
        d.NameGood = r.RequestValue(QStringLiteral("NAME_GOOD"));
        d.Standart = r.RequestValue(QStringLiteral("STANDART"));
        d.SizeGood = r.RequestValue(QStringLiteral("SIZE_GOOD"));
        d.Marka = r.RequestValue(QStringLiteral("MARKA"));
        d.LotEdIzm = U(c.Unit);
        d.LotValue = GoodNumber(quantity);
        d.Price = GoodNumber(price);
        d.Vat = QStringLiteral("20");
        d.Currency = g.Currency;
        d.TimeDemand = FakeExchangeDateTime(QDateTime::currentDateTime());
        d.New = true;
        d.MadeBLR = true;
        // The good's card is the base, and the terms of the request are laid over it. The result
        // is stored under the new demand id for GoodByDemand, because the good itself is removed
        // below.
        QStringList card = GoodCardFields(g);
        card << Field("ID_GOOD_SOURCE", QString::number(g.IdGood));
        Override(card, RequestFieldsOf(r, TermKeys));
        FTerms.insert(d.Id, card);
        // The whole good leaves the inactive list, even when less than its lot is offered.
        FGoods.removeAt(at);
    }
    // Added after the terms are stored, so whoever sees the demand in the lists already finds its
    // card.
    FLists->Update([&](TFakeDemandBook& book) { book.Demands << d; });
    return TTradeReply::Ok(FakeTradeText({{Field("ID_DEMAND", QString::number(d.Id))}}));
}

// STATUS 1 locks a sale demand for the calling account, STATUS 0 frees one lock, or all of the
// caller's when ID_DEMAND is 0. The lock table is changed first, under FMutex, and the Edit marks
// in the lists follow from what was really locked or released.
TTradeReply TFakeSaleDemandData::SetEditStatus(const TRecordedRequest& r)
{
    const qint32 firm = FirmOf(r.Account);
    const int id = IntOf(r.RequestValue(QStringLiteral("ID_DEMAND")), -1);
    const int status = IntOf(r.RequestValue(QStringLiteral("STATUS")), -1);
    QSet<qint32> released;
    {
        std::lock_guard lock(FMutex);
        if (status == 0 && id == 0) {
            // The end of the editing: every lock of the caller goes.
            for (auto it = FLocks.begin(); it != FLocks.end();) {
                if (it.value() == r.Account) {
                    released.insert(it.key());
                    // erase returns the next entry, so the iterator is advanced by hand only when
                    // nothing was erased.
                    it = FLocks.erase(it);
                } else {
                    ++it;
                }
            }
        } else if (status == 0) {
            // Releasing a lock that is not the caller's changes nothing and is still answered with
            // Ok.
            if (FLocks.value(id) == r.Account) {
                FLocks.remove(id);
                released.insert(id);
            }
        } else if (status == 1) {
            // Only the firm's own sale demands can be locked; a buy demand or a foreign one is
            // refused as not found.
            bool own = false;
            for (const TFakeDemand& d : FLists->Snapshot().Demands)
                own = own || (d.Id == id && d.Sale && d.FirmID == firm);
            if (!own)
                return TTradeReply::Refused(NotFound);
            // The same account may lock again, for instance when its dialog is opened a second
            // time.
            if (FLocks.contains(id) && FLocks.value(id) != r.Account)
                return TTradeReply::Refused(U("Заявка редактируется другим пользователем"));
            FLocks.insert(id, r.Account);
        } else {
            return TTradeReply::Refused(U("Неверный статус"));
        }
    }
    // The lists show a locked demand as being corrected.
    FLists->Update([&](TFakeDemandBook& book) {
        for (TFakeDemand& d : book.Demands) {
            // Refused requests have returned by now, so STATUS 1 here means that the lock was
            // granted.
            if (status == 1 && d.Id == id)
                d.Edit = true;
            else if (released.contains(d.Id))
                d.Edit = false;
        }
    });
    return TTradeReply::Ok();
}

// Works only for the account that holds the lock. The answer lists the lots that can be joined; an
// empty list is still an Ok.
TTradeReply TFakeSaleDemandData::SaleDemands4Edit(const TRecordedRequest& r) const
{
    const int id = IntOf(r.RequestValue(QStringLiteral("ID_DEMAND")), -1);
    std::lock_guard lock(FMutex);
    if (FLocks.value(id) != r.Account)
        return TTradeReply::Refused(U("Заявка не заблокирована для редактирования"));
    // The hidden period is no refusal: the answer is an Ok with code 2, a text and no lots.
    if (FHiddenPeriod) {
        TTradeReply hidden = TTradeReply::Ok();
        hidden.ErrCode = 2;
        hidden.ErrMsg = U("Скрытый период: изменяется только цена");
        return hidden;
    }
    const TFakeDemandBook book = FLists->Snapshot();
    // Points into book, so the snapshot has to be kept in a variable and not used as a temporary.
    const TFakeDemand* demand = nullptr;
    for (const TFakeDemand& d : book.Demands)
        if (d.Id == id)
            demand = &d;
    if (!demand)
        return TTradeReply::Refused(NotFound);
    // The member's other sale demands of the same good in the session may be joined to it.
    QList<QStringList> lots;
    for (const TFakeDemand& d : book.Demands)
        if (d.Id != id && d.Sale && d.FirmID == demand->FirmID && d.IdSession == demand->IdSession &&
            d.NameGood == demand->NameGood && d.Currency == demand->Currency)
            lots.append({Field("ID_DEMAND", QString::number(d.Id)), Field("LOT_VALUE", d.LotValue),
                         Field("PRICE", d.Price)});
    return TTradeReply::Ok(FakeTradeText(lots));
}

// Ends a correction: stores the new lot, price and terms, removes the joined demands and frees the
// caller's locks. LOT_VALUE has to be the joined total already, as nothing is added up here.
TTradeReply TFakeSaleDemandData::FinishEditDemand(const TRecordedRequest& r)
{
    const int id = IntOf(r.RequestValue(QStringLiteral("ID_DEMAND")), -1);
    double quantity = 0, price = 0;
    if (const QString refusal = FakeLotRefusal(r, &quantity, &price); !refusal.isEmpty())
        return TTradeReply::Refused(refusal);
    QSet<qint32> joined;
    {
        std::lock_guard lock(FMutex);
        if (FLocks.value(id) != r.Account)
            return TTradeReply::Refused(U("Заявка не заблокирована для редактирования"));
        // The demands to join are the ones the caller locked besides this one. With locks on 5, 6
        // and 7, finishing 5 removes 6 and 7 from the lists, so a lock that is not meant for
        // joining must be released before.
        for (auto it = FLocks.begin(); it != FLocks.end();) {
            if (it.value() != r.Account) {
                ++it;
                continue;
            }
            if (it.key() != id)
                joined.insert(it.key());
            it = FLocks.erase(it);
        }
        // Creates an empty entry for an activated demand, which had no stored terms until now.
        QStringList& terms = FTerms[id];
        Override(terms, RequestFieldsOf(r, TermKeys));
        Override(terms, {Field("LOT_VALUE", GoodNumber(quantity)), Field("PRICE", GoodNumber(price))});
    }
    FLists->Update([&](TFakeDemandBook& book) {
        // Backwards again, so that removing a demand does not skip its neighbour.
        for (int i = int(book.Demands.size()) - 1; i >= 0; --i) {
            TFakeDemand& d = book.Demands[i];
            if (joined.contains(d.Id)) {
                // d refers to the removed element and is invalid from here on, hence the continue.
                book.Demands.removeAt(i);
                continue;
            }
            if (d.Id == id) {
                d.LotValue = GoodNumber(quantity);
                d.Price = GoodNumber(price);
                d.Edit = false;
                d.TimeDemand = FakeExchangeDateTime(QDateTime::currentDateTime());
            }
        }
    });
    return TTradeReply::Ok(FakeTradeText({{Field("ID_DEMAND", QString::number(id))}}));
}

// Withdraws a demand of either side, as long as it belongs to the caller's firm.
TTradeReply TFakeSaleDemandData::DelDemand(const TRecordedRequest& r)
{
    const qint32 firm = FirmOf(r.Account);
    const int id = IntOf(r.RequestValue(QStringLiteral("ID_DEMAND")), -1);
    bool removed = false;
    FLists->Update([&](TFakeDemandBook& book) {
        for (int i = 0; i < book.Demands.size(); ++i)
            if (book.Demands.at(i).Id == id && book.Demands.at(i).FirmID == firm) {
                book.Demands.removeAt(i);
                removed = true;
                // Leaves the update function at once; the indexes behind the removed demand have
                // moved.
                return;
            }
    });
    if (!removed)
        return TTradeReply::Refused(NotFound);
    TTradeReply reply = TTradeReply::Ok();
    reply.ErrMsg = U("Заявка снята");
    return reply;
}

// Builds the card in layers, where a later layer replaces the earlier one: the general demand
// card, the summary and party fields, the stored terms, and last the lot and price from the lists.
TTradeReply TFakeSaleDemandData::GoodByDemand(const TRecordedRequest& r) const
{
    // The counter-offer and the correction of a buy demand are the buy dialogs'.
    if (!r.RequestValue(QStringLiteral("COUNTEROFFER")).isEmpty())
        return FBuy->GoodByDemand(r);
    const int session = IntOf(r.RequestValue(QStringLiteral("ID_SESSION")), -1);
    const int id = IntOf(r.RequestValue(QStringLiteral("ID_DEMAND")), -1);
    const TFakeDemandBook book = FLists->Snapshot();
    for (const TFakeDemand& d : book.Demands) {
        if (d.Id != id || d.IdSession != session)
            continue;
        QStringList fields = FakeDemandCard(d, true, false);
        // Takes the client code out of the finished card. If the field is missing the code is
        // empty, ClientIndex gives -1, and CLIENT and BRANCH stay empty.
        const int client = ClientIndex(fields.filter(QStringLiteral("REG_NUMBER_CLIENT=")).value(0).section(
            QLatin1Char('='), 1));
        fields << SummaryFields()
               << Field("FIRM", d.FirmID == DemoMemberFirm ? U("ООО «Северный торговый дом»")
                                                           : U("ОАО «Поставщик» (фирма ") + QString::number(d.FirmID) +
                                                                 QLatin1Char(')'))
               << Field("CLIENT", client >= 0 ? U(ClientNames[client]) : QString())
               << Field("BRANCH", client >= 0 ? U(BranchNames[client]) : QString())
               << Field("TRADER", U("Ковалёв И. П.")) << Field("PHONE", QStringLiteral("+375 17 200-00-00"))
               << Field("ACT%", d.Vat) << Field("ACT", QStringLiteral("1")) << Field("PRICE_ED_IZM", d.LotEdIzm);
        std::lock_guard lock(FMutex);
        // Demands without stored terms, such as activated ones not yet corrected, keep the summary
        // texts added above.
        if (FTerms.contains(d.Id))
            Override(fields, FTerms.value(d.Id));
        // The lists decide quantity and price: a correction changed them there.
        Override(fields, {Field("LOT_VALUE", d.LotValue), Field("PRICE", d.Price)});
        return TTradeReply::Ok(FakeTradeText({fields}));
    }
    return TTradeReply::Refused(NotFound, 6);
}

// Answers the card of a deal from the shared deals or, when there are none, from a demo book built
// once on first use.
TTradeReply TFakeSaleDemandData::GoodByDeal(const TRecordedRequest& r) const
{
    const int session = IntOf(r.RequestValue(QStringLiteral("ID_SESSION")), -1);
    const int id = IntOf(r.RequestValue(QStringLiteral("ID_DEAL")), -1);
    // A purchase made in the demo is in the shared deals too.
    static const TFakeDealBook demo = FakeDemoDealBook();
    const TFakeDealBook deals = FDeals ? FDeals->Snapshot() : demo;
    for (const TFakeDeal& d : deals.Deals) {
        if (d.Id != id || d.IdSession != session)
            continue;
        const auto firm = [](qint32 f) {
            return f == DemoMemberFirm ? U("ООО «Северный торговый дом»")
                                       : U("ОАО «Контрагент» (фирма ") + QString::number(f) + QLatin1Char(')');
        };
        // A deal knows only its firms, so clients, branches and contacts are the same for every
        // deal. GovFinance is a yes or no, so a budget deal shows source 3 and any other deal
        // source 1, whichever source was sent at the purchase.
        QStringList fields{
            Field("REG_NUMBER", d.RegNumber),
            Field("ID_GROUP", QStringLiteral("2")),
            Field("NAME_GOOD", d.NameGood),
            Field("STANDART", d.Standart),
            Field("SIZE_GOOD", d.SizeGood),
            Field("MARKA", d.Marka),
            Field("OKSMT_MADE", U("Беларусь")),
            Field("LOT_VALUE", d.LotValue),
            Field("LOT_ED_IZM", d.LotEdIzm),
            Field("PRICE", d.Price),
            Field("PRICE_ED_IZM", d.LotEdIzm),
            Field("VALUTA", d.Currency),
            Field("ACT%", d.Vat),
            Field("ACT", QStringLiteral("1")),
            Field("SUM_DEAL", d.SumDeal),
            Field("ID_FINANCE", d.GovFinance ? QStringLiteral("3") : QStringLiteral("1")),
            Field("SALER", firm(d.SellerFirm)),
            Field("SALER_CLIENT", U(ClientNames[0])),
            Field("SALER_BRANCH", U(BranchNames[0])),
            Field("SALER_TRADER", U("Ковалёв И. П.")),
            Field("SALER_PHONE", QStringLiteral("+375 17 200-00-00")),
            Field("BUYER", firm(d.BuyerFirm)),
            Field("BUYER_CLIENT", U(ClientNames[1])),
            Field("BUYER_BRANCH", U(BranchNames[1])),
            Field("BUYER_TRADER", U("Петрова А. С.")),
            Field("BUYER_PHONE", QStringLiteral("+375 29 300-00-00")),
            Field("ADD_INFORMATION", U("Отгрузка автотранспортом покупателя")),
        };
        // The good's codes and maker as the demand cards tell them.
        QStringList origin;
        // The origin is looked up by the exact name in three steps: the cards above, then the
        // goods FakeGoodOriginFields knows, then a fixed maker and place without codes. Each step
        // runs only if the one before found nothing.
        for (const TGoodCard& c : Cards)
            if (d.NameGood == U(c.Name))
                origin = {Field("CODE_TNVED", U(c.CodeTnved)), Field("OKRB_CODE", U(c.OkrbCode)),
                          Field("OKRB_NAME", U(c.OkrbName)), Field("FIRM_MADE", U(c.FirmMade)),
                          Field("LOCATION", U(c.Location))};
        if (origin.isEmpty())
            origin = FakeGoodOriginFields(d.NameGood);
        if (origin.isEmpty())
            origin = {Field("FIRM_MADE", U("ОАО «Производитель»")), Field("LOCATION", U("г. Минск"))};
        fields << origin << SummaryFields();
        return TTradeReply::Ok(FakeTradeText({fields}));
    }
    return TTradeReply::Refused(U("Сделка не найдена"), 6);
}

// A copy, from demand id to the account that holds the lock; later changes do not show in it.
QHash<qint32, QString> TFakeSaleDemandData::Locks() const
{
    std::lock_guard lock(FMutex);
    return FLocks;
}

// A copy of the goods still inactive; activated and offered ones are no longer in it.
QList<TFakeInactiveGood> TFakeSaleDemandData::Goods() const
{
    std::lock_guard lock(FMutex);
    return FGoods;
}

// Switches the answer of SaleDemands4Edit from its next call on; locks and demands stay as they
// are.
void TFakeSaleDemandData::SetHiddenPeriod(bool hidden)
{
    std::lock_guard lock(FMutex);
    FHiddenPeriod = hidden;
}

void MountFakeSaleDemands(TFakeExchange& fake, const std::shared_ptr<TFakeSaleDemandData>& data)
{
    // Two helpers are needed because a pointer to a const method has another type. The handlers
    // capture by value, since the helpers are gone after mounting, and the shared_ptr copy keeps
    // data alive.
    const auto on = [&](const char* operation, TTradeReply (TFakeSaleDemandData::*handler)(const TRecordedRequest&)) {
        fake.OnTrade(QString::fromLatin1(operation), [data, handler](const TRecordedRequest& r) {
            // shared_ptr has no ->* operator, so data is dereferenced first.
            return ((*data).*handler)(r);
        });
    };
    const auto onConst = [&](const char* operation,
                             TTradeReply (TFakeSaleDemandData::*handler)(const TRecordedRequest&) const) {
        fake.OnTrade(QString::fromLatin1(operation), [data, handler](const TRecordedRequest& r) {
            return ((*data).*handler)(r);
        });
    };
    onConst("GetInactiveDemands", &TFakeSaleDemandData::InactiveDemands);
    on("ActivateDemands", &TFakeSaleDemandData::ActivateDemands);
    onConst("GetGoodInfo", &TFakeSaleDemandData::GoodInfo);
    onConst("GetLodarCrossDemand", &TFakeSaleDemandData::CrossDemand);
    on("AddLodarDemand", &TFakeSaleDemandData::AddDemand);
    on("SetEditStatus", &TFakeSaleDemandData::SetEditStatus);
    onConst("GetLodarSaleDemands4Edit", &TFakeSaleDemandData::SaleDemands4Edit);
    on("FinishEditDemand", &TFakeSaleDemandData::FinishEditDemand);
    on("DelDemandById", &TFakeSaleDemandData::DelDemand);
    onConst("GetGoodByDemand", &TFakeSaleDemandData::GoodByDemand);
    onConst("GetGoodByDeal", &TFakeSaleDemandData::GoodByDeal);
}
