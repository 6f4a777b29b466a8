/*
 * Serves the dialogs that open a demand and file a new one. Opening finds the demand in a snapshot
 * of the book and turns it into a card, whose terms are computed from the demand's number and so
 * stay the same between calls. Filing checks the request, gives it a number and records it; when
 * shared lists are attached, it also puts a buy demand into them. The two halves meet in ID_GOOD,
 * which the card sends out as 100000 plus the demand's number and filing reads back to find the
 * source.
 */
#include "tests/fakes/FakeDemandDialogData.h"

#include "tests/fakes/FakeExchangeData.h"
#include "tests/fakes/FakeFields.h"

#include <QDate>
#include <QDateTime>

namespace {

using namespace FakeFields;

const QString NotFound = QStringLiteral("Заявка не найдена");

// What the demand book does not keep about a good.
struct TGoodCard {
    const char* Name;
    int Group;
    const char* CodeTnved;
    const char* OkrbCode;
    const char* OkrbName;
    const char* FirmMade;
    const char* Location;
};

// Rows are found by the exact name, so a name must be spelled as in the goods of the demands. A
// good without a row still gets a card, with empty codes.
const TGoodCard Cards[] = {
    {"Сахар белый", 2, "1701991000", "10.81.12.300", "Сахар белый свекловичный в твердом состоянии",
     "ОАО «Городейский сахарный комбинат»", "Минская обл., Несвижский р-н, г.п. Городея"},
    {"Масло подсолнечное", 2, "1512191000", "10.41.54.100", "Масло подсолнечное рафинированное",
     "ООО «Маслопродукт»", "г. Брест"},
    {"Мука пшеничная", 2, "1101001500", "10.61.21.100", "Мука пшеничная хлебопекарная",
     "ОАО «Минский комбинат хлебопродуктов»", "г. Минск"},
    {"Молоко сухое обезжиренное", 2, "0402101900", "10.51.21.300", "Молоко обезжиренное сухое",
     "ОАО «Молочный край»", "Гродненская обл., г. Волковыск"},
    {"Пиломатериалы хвойные", 1, "4407109100", "16.10.10.300", "Пиломатериалы хвойных пород обрезные",
     "ОАО «Деревообрабатывающий комбинат»", "Витебская обл., г. Полоцк"},
    {"Цемент", 1, "2523290000", "23.51.12.100", "Цемент общестроительный", "ОАО «Кричевцементношифер»",
     "Могилевская обл., г. Кричев"},
    {"Арматура", 1, "7214200000", "24.10.62.200", "Прокат арматурный для железобетонных конструкций",
     "ОАО «Металлургический завод»", "Гомельская обл., г. Жлобин"},
    {"Пшеница продовольственная", 2, "1001990000", "01.11.12.100", "Пшеница мягкая продовольственная",
     "КСУП «Агрокомбинат Заря»", "Гомельская обл., Мозырский р-н"},
    {"Рапс", 2, "1205109000", "01.11.91.100", "Семена рапса", "ОАО «Агрокомбинат Снов»",
     "Минская обл., Несвижский р-н"},
};

// The result points into the static table, so it stays valid and is not to be freed; null means
// that the good has no row.
const TGoodCard* CardOf(const QString& name)
{
    for (const TGoodCard& c : Cards)
        if (name == U(c.Name))
            return &c;
    return nullptr;
}

} // namespace

// A good without a row gives an empty list, not empty fields. Barley and potatoes from the deals
// are such goods.
QStringList FakeGoodOriginFields(const QString& nameGood)
{
    const TGoodCard* card = CardOf(nameGood);
    if (!card)
        return {};
    return {Field("CODE_TNVED", U(card->CodeTnved)), Field("OKRB_CODE", U(card->OkrbCode)),
            Field("OKRB_NAME", U(card->OkrbName)), Field("FIRM_MADE", U(card->FirmMade)),
            Field("LOCATION", U(card->Location))};
}

// The number must not be negative, as its remainders index the tables below. Demand 5004 shows the
// rules: 5004 % 5 = 4 makes it a batch delivery, 5004 % 4 = 0 means no prepayment, and 5004 % 3 =
// 0 selects condition 1 with the Minsk warehouse.
QStringList FakeDemandCard(const TFakeDemand& d, bool correction, bool canBuyBudget)
{
    const TGoodCard* card = CardOf(d.NameGood);
    const qint32 n = d.Id;

    // Terms from the reference lists the fake serves, varied by the demand's number.
    const QString condition = QString::number(n % 3 + 1);
    static const char* const Stations[] = {"Минск-Сортировочный", "Брест-Восточный", "Гомель"};
    QString place;
    if (condition == QLatin1String("1"))
        place = U("г. Минск, ул. Складская, 5");
    else if (condition == QLatin1String("2"))
        place = U("г. Гродно, ул. Победы, 12");
    else
        place = U(Stations[(n / 3) % 3]);
    // The percentage decides which periods are filled: 0 leaves PREPAY_DAYS empty and 100 leaves
    // REMAIN_DAYS empty, while 30 and 50 fill both.
    static const char* const Percents[] = {"0", "30", "50", "100"};
    const QString percent = QString::fromLatin1(Percents[n % 4]);
    static const char* const PrepayDays[] = {"3", "5", "10"};
    static const char* const RemainDays[] = {"5", "10", "15", "30"};
    static const char* const DeliveryDays[] = {"10", "15", "20", "30", "45", "60"};
    // A batch delivery has an end date and no number of days, any other has the days and no date.
    // For demand 5004 the end is 30 + 5004 % 20 = 34 days from today.
    const bool batch = n % 5 == 4;
    // Batches count from 4 whatever the prepayment; otherwise the value is 1 without a prepayment
    // and 2 with one.
    const int dayFrom = batch ? 4 : (percent == QLatin1String("0") ? 1 : 2);
    QString information;
    if (batch)
        information = U("Первая партия - в течение 10 дней с момента регистрации договора, далее ежемесячно "
                        "равными партиями");
    else if (n % 3 == 0)
        information = U("Отгрузка автотранспортом покупателя");

    QStringList fields{
        Field("ID_GOOD", QString::number(100000 + n)),
        Field("ID_GROUP", QString::number(card ? card->Group : 1)),
        Field("NAME_GOOD", d.NameGood),
        Field("CODE_TNVED", card ? U(card->CodeTnved) : QString()),
        Field("OKRB_CODE", card ? U(card->OkrbCode) : QString()),
        Field("OKRB_NAME", card ? U(card->OkrbName) : QString()),
        Field("STANDART", d.Standart),
        Field("SIZE_GOOD", d.SizeGood),
        Field("MARKA", d.Marka),
        Field("OKSMT_MADE", d.MadeBLR ? U("Беларусь") : U("Россия")),
        Field("FIRM_MADE", card ? U(card->FirmMade) : QString()),
        Field("LOCATION", card ? U(card->Location) : QString()),
        Field("LOT_VALUE", d.LotValue),
        Field("LOT_ED_IZM", d.LotEdIzm),
        Field("PRICE", d.Price),
        Field("VALUTA", d.Currency),
        Field("ADD_INFORMATION", information),
        Field("ID_USL_POST", condition),
        Field("ADD_USL_POST", place),
        Field("IS_AGREED_BATCH", batch ? QStringLiteral("1") : QStringLiteral("0")),
        Field("DELIVERY_DAYS", batch ? QString() : QString::fromLatin1(DeliveryDays[n % 6])),
        Field("DELIVERY_END_DATE",
              batch ? QDate::currentDate().addDays(30 + n % 20).toString(QStringLiteral("dd.MM.yyyy")) : QString()),
        Field("DELIVERY_DAY_FROM", QString::number(dayFrom)),
        Field("PREPAY_PERCENT", percent),
        Field("PREPAY_DAYS", percent == QLatin1String("0") ? QString() : QString::fromLatin1(PrepayDays[n % 3])),
        Field("REMAIN_DAYS", percent == QLatin1String("100") ? QString() : QString::fromLatin1(RemainDays[(n / 2) % 4])),
        Field("CAN_BUY_GOVERNMENT_BUDGET", canBuyBudget ? QStringLiteral("1") : QStringLiteral("0")),
    };
    // Only the card for a correction carries the client, branch and source of finance. Demand 7001
    // gives 7001 % 3 = 2, the third client with an empty branch.
    if (correction) {
        // The clients and branches of the fake's reference lists.
        static const char* const Clients[] = {"190123456", "690654321", "600400123456"};
        static const char* const Branches[] = {"2", "3", ""};
        const int c = n % 3;
        fields << Field("REG_NUMBER_CLIENT", QString::fromLatin1(Clients[c]))
               << Field("ID_BRANCH", QString::fromLatin1(Branches[c]))
               << Field("ID_FINANCE", d.GovFinance && canBuyBudget ? QStringLiteral("3") : QString::number(n % 2 + 1));
    }
    return fields;
}

// COUNTEROFFER selects one of two permitted cases: "1" opens a sale demand of another firm, "0"
// the caller's own buy demand for correction. Every other combination gets the same refusal as a
// number that does not exist.
TTradeReply TFakeDemandDialogData::GoodByDemand(const TRecordedRequest& request) const
{
    const int session = IntOf(request.RequestValue(QStringLiteral("ID_SESSION")), -1);
    const int id = IntOf(request.RequestValue(QStringLiteral("ID_DEMAND")), -1);
    const QString counter = request.RequestValue(QStringLiteral("COUNTEROFFER"));
    const bool canBuyBudget = request.RequestValue(QStringLiteral("CHECK_GOVERNMENT_BUDGET")) == QLatin1String("1");
    // Works on a copy, so no lock is held while the card is built.
    const TFakeDemandBook book = Book();
    const qint32 firm = book.AccountFirms.value(request.Account, 0);
    for (const TFakeDemand& d : book.Demands) {
        if (d.Id != id || d.IdSession != session)
            continue;
        const bool own = firm != 0 && d.FirmID == firm;
        if (counter == QLatin1String("1") && d.Sale && !own)
            return TTradeReply::Ok(FakeTradeText({FakeDemandCard(d, false, canBuyBudget)}));
        if (counter == QLatin1String("0") && !d.Sale && own)
            return TTradeReply::Ok(FakeTradeText({FakeDemandCard(d, true, canBuyBudget)}));
        // The number and session have matched, so later demands are not tried for another answer.
        break;
    }
    return TTradeReply::Refused(NotFound);
}

// An empty result means accepted. The quantity is checked before the price, so a request with both
// wrong reports the quantity. The outputs are written only after both checks pass, and either
// pointer may be null.
QString FakeLotRefusal(const TRecordedRequest& request, double* quantity, double* price)
{
    bool ok = false;
    const double q = NumberOf(request.RequestValue(QStringLiteral("LOT_VALUE")), &ok);
    if (!ok || q <= 0)
        return U("Неверно задано количество");
    const double p = NumberOf(request.RequestValue(QStringLiteral("PRICE")), &ok);
    if (!ok || p <= 0)
        return U("Неверно задана цена");
    if (quantity)
        *quantity = q;
    if (price)
        *price = p;
    return QString();
}

// The checks come first, so a refused request uses up no number and is not recorded.
TTradeReply TFakeDemandDialogData::AddDemand(const TRecordedRequest& request)
{
    if (IntOf(request.RequestValue(QStringLiteral("ID_GOOD")), -1) <= 0)
        return TTradeReply::Refused(U("Товар не найден"));
    if (const QString refusal = FakeLotRefusal(request); !refusal.isEmpty())
        return TTradeReply::Refused(refusal);
    TFakeFiledDemand filed;
    {
        std::lock_guard lock(FMutex);
        filed.Id = FNextId++;
        filed.Account = request.Account;
        filed.Fields = request.RequestFields;
        FFiled.append(filed);
    }
    // Without shared lists the request is only recorded, and opening the new number finds nothing.
    if (FLists)
        FileIntoLists(request, filed.Id);
    return TTradeReply::Ok(FakeTradeText({{Field("ID_DEMAND", QString::number(filed.Id))}}));
}

// Shared lists take precedence over the private book, so a demand filed into them can be opened
// again.
TFakeDemandBook TFakeDemandDialogData::Book() const
{
    if (FLists)
        return FLists->Snapshot();
    std::lock_guard lock(FMutex);
    return FBook;
}

// The whole change is one Update, so a reader of the lists sees either the old demand or its
// replacement. The callback must use the book it is given, since asking the lists again would lock
// their mutex twice.
void TFakeDemandDialogData::FileIntoLists(const TRecordedRequest& request, qint32 id)
{
    const auto value = [&](const char* key) { return request.RequestValue(QLatin1String(key)); };
    // The good's card names the demand it came from (ID_GOOD is 100000 + its number); a
    // correction names the demand it replaces.
    const int source = IntOf(value("ID_GOOD"), 0) - 100000;
    const int replaced = IntOf(value("ID_DEMAND_DEL"), 0);
    FLists->Update([&](TFakeDemandBook& book) {
        TFakeDemand d;
        d.Id = id;
        d.IdSession = IntOf(value("ID_SESSION"), 15);
        d.Sale = false;
        d.FirmID = book.AccountFirms.value(request.Account, 0);
        d.NameGood = value("NAME_GOOD");
        d.Standart = value("STANDART");
        d.SizeGood = value("SIZE_GOOD");
        d.Marka = value("MARKA");
        // The buy list travels with "," as the decimal separator.
        d.LotValue = value("LOT_VALUE").replace(QLatin1Char('.'), QLatin1Char(','));
        d.Price = value("PRICE").replace(QLatin1Char('.'), QLatin1Char(','));
        // These values apply when neither the source nor the replaced demand is in the book.
        // Otherwise the currency, unit and VAT are copied: a counter demand to sale 5004 is in
        // USD.
        d.Vat = QStringLiteral("20");
        d.Currency = QStringLiteral("BYN");
        d.LotEdIzm = U("т");
        for (const TFakeDemand& o : book.Demands)
            if (o.Id == source || (replaced > 0 && o.Id == replaced)) {
                d.Currency = o.Currency;
                d.LotEdIzm = o.LotEdIzm;
                d.Vat = o.Vat;
            }
        d.TimeDemand = FakeExchangeDateTime(QDateTime::currentDateTime());
        d.New = true;
        // Compares with the country name that the card sends for goods made in Belarus.
        d.MadeBLR = value("OKSMT_MADE") == U("Беларусь");
        d.GovFinance = value("ID_FINANCE") == QLatin1String("3");
        // Removal comes after the copying above, which may need the replaced demand. Only a buy
        // demand of the same firm is removed; with any other number the new demand is simply
        // added.
        if (replaced > 0)
            book.Demands.removeIf([&](const TFakeDemand& o) {
                return o.Id == replaced && !o.Sale && o.FirmID == d.FirmID;
            });
        book.Demands << d;
    });
}

QList<TFakeFiledDemand> TFakeDemandDialogData::Filed() const
{
    std::lock_guard lock(FMutex);
    return FFiled;
}

// Both handlers share one object, which they keep alive, so what is filed through one is visible
// to the other.
void MountFakeDemandDialogs(TFakeExchange& fake, const std::shared_ptr<TFakeDemandDialogData>& data)
{
    fake.OnTrade(QStringLiteral("GetGoodByDemand"), [data](const TRecordedRequest& r) { return data->GoodByDemand(r); });
    fake.OnTrade(QStringLiteral("AddLodarDemand"), [data](const TRecordedRequest& r) { return data->AddDemand(r); });
}
