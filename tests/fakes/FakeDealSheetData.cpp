/*
 * Builds the answers for a deal's sheet: its firms, its traders and its parameters, each as trade
 * text. Every answer first finds the deal through DealOf, which also checks that the caller's firm
 * takes part in it, then joins the deal's fields with the fixed firm table below. Variations such
 * as extra clients or a price per thousand follow from the deal's id, so a test picks a case by
 * picking an id. MountFakeDealSheet connects the answers to the fake exchange with a fresh book
 * for each request.
 */
#include "tests/fakes/FakeDealSheetData.h"

#include "tests/fakes/FakeFields.h"


#include <cmath>
#include <memory>

namespace {

using namespace FakeFields;

// The strings are literals with static lifetime, so rows can be handed out by pointer.
struct TFirm {
    qint32 Id;
    const char* RegNumber;
    const char* Info;
    const char* Branch;
    const char* Trader;
    const char* TraderReg;
};

// The ids are matched against a deal's SellerFirm and BuyerFirm. The rows include an empty branch
// and a name with quotes and angle brackets, which exercise clients on blank and special text.
const TFirm Firms[] = {
    {11, "190012345", "ОАО «Агро-Трейд», г. Минск, ул. Кальварийская, 17, УНП 190012345", "Минский филиал", "Иванов Иван Иванович", "T-0111"},
    {12, "290054321", "ОАО «Северный элеватор», г. Витебск, ул. Гагарина, 3, УНП 290054321", "", "Петров Павел Сергеевич", "T-0205"},
    {13, "690077777", "ООО \"Лес <Экспорт>\", г. Гомель, пр. Речицкий, 88, УНП 690077777", "Гомельский филиал", "Ковалёв Дмитрий Андреевич", "T-0342"},
};

// Returns nullptr for an unknown id; callers then send empty fields.
const TFirm* FirmById(qint32 id)
{
    for (const TFirm& f : Firms)
        if (f.Id == id)
            return &f;
    return nullptr;
}

// The deal of the request when the caller's firm is a party to it.
const TFakeDeal* DealOf(const TFakeDealBook& book, const TRecordedRequest& request)
{
    // All three ids must be numbers. A deal matches only when section, session and id agree, so
    // the same id in another session is not found.
    bool ok1 = false, ok2 = false, ok3 = false;
    const int section = request.RequestValue(QStringLiteral("ID_SECTION")).toInt(&ok1);
    const int session = request.RequestValue(QStringLiteral("ID_SESSION")).toInt(&ok2);
    const int id = request.RequestValue(QStringLiteral("ID_DEAL")).toInt(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return nullptr;
    // An unknown account gives 0, and the firm != 0 test below keeps it from matching a deal whose
    // party id is 0.
    const qint32 firm = book.AccountFirms.value(request.Account, 0);
    for (const TFakeDeal& d : book.Deals)
        if (d.Id == id && d.IdSection == section && d.IdSession == session && firm != 0 &&
            (d.SellerFirm == firm || d.BuyerFirm == firm))
            return &d;
    return nullptr;
}

// The same refusal covers a malformed request, a missing deal and a deal of other firms, so a
// caller cannot tell these apart.
TTradeReply NotFound()
{
    return TTradeReply::Refused(U("Сделка не найдена"), 1);
}

// True for ids 1, 5, 9 and so on, which gives tests deals both with and without clients.
bool HasClients(const TFakeDeal& d)
{
    return d.Id % 4 == 1;
}

// Rounds to hundredths and always prints two decimals with a point: 1234.5 becomes 1234.50.
QString Money(double value)
{
    return QString::number(std::round(value * 100) / 100, 'f', 2);
}

} // namespace

TTradeReply FakeDealSheetFirms(const TFakeDealBook& book, const TRecordedRequest& request)
{
    const TFakeDeal* d = DealOf(book, request);
    if (!d)
        return NotFound();
    QList<QStringList> records;
    // The seller comes first, then the buyer. A firm missing from the table still yields a record
    // with empty texts, so the first two records always stand for the two parties.
    for (const qint32 id : {d->SellerFirm, d->BuyerFirm}) {
        const TFirm* f = FirmById(id);
        records.append({Field("REG_NUMBER", U(f ? f->RegNumber : "")), Field("FIRM_INFO", U(f ? f->Info : "")),
                        Field("NAME_BRANCH", U(f ? f->Branch : "")), Field("ID_FIRM_TYPE", QStringLiteral("1"))});
    }
    // The client records follow the two parties and differ from them in ID_FIRM_TYPE, so deal 5
    // returns four records and deal 6 returns two. The second client has an empty branch.
    if (HasClients(*d)) {
        records.append({Field("REG_NUMBER", QStringLiteral("590011223")),
                        Field("FIRM_INFO", U("СПК «Рассвет», Минская обл., д. Заречье, УНП 590011223")),
                        Field("NAME_BRANCH", U("Борисовский участок")), Field("ID_FIRM_TYPE", QStringLiteral("4"))});
        records.append({Field("REG_NUMBER", QStringLiteral("790044556")),
                        Field("FIRM_INFO", U("КСУП «Полесье», Брестская обл., г. Пинск, УНП 790044556")),
                        Field("NAME_BRANCH", QString()), Field("ID_FIRM_TYPE", QStringLiteral("3"))});
    }
    return TTradeReply::Ok(FakeTradeText(records));
}

TTradeReply FakeDealSheetTraders(const TFakeDealBook& book, const TRecordedRequest& request)
{
    const TFakeDeal* d = DealOf(book, request);
    if (!d)
        return NotFound();
    QList<QStringList> records;
    // Keeps the seller-then-buyer order of the firms answer, but adds no records for clients.
    for (const qint32 id : {d->SellerFirm, d->BuyerFirm}) {
        const TFirm* f = FirmById(id);
        records.append({Field("FIO", U(f ? f->Trader : "")), Field("REG_NUMBER", U(f ? f->TraderReg : ""))});
    }
    return TTradeReply::Ok(FakeTradeText(records));
}

TTradeReply FakeDealSheetParams(const TFakeDealBook& book, const TRecordedRequest& request)
{
    const TFakeDeal* d = DealOf(book, request);
    if (!d)
        return NotFound();
    const double vat = d->Vat.toDouble();
    const double sum = d->SumDeal.toDouble();
    // The deal sum includes the tax, so the net amount is found by division: a sum of 120.00 at 20
    // % gives a base of 100.00 and a SUM_ACT of 20.00. An empty or unreadable rate counts as 0,
    // which makes the tax 0.00.
    const double base = std::round(sum / (1 + vat / 100) * 100) / 100;
    // Deals 6, 12, 18 and so on report ACT as 0, the others as 1.
    const bool charged = d->Id % 6 != 0;
    // Every fifth deal quotes its price per thousand of the quantity's units.
    const bool perThousand = d->Id % 5 == 0;
    // May be nullptr when the seller is not in the table; FIRM_MADE is then empty.
    const TFirm* seller = FirmById(d->SellerFirm);
    // The price and its unit change together: for deal 5 a price of 0.25 is sent as 250.00 with
    // the thousands prefix before the unit in PRICE_ED_IZM, while ED_IZM keeps the plain unit.
    // DATE_REG is the first ten characters of TimeDeal.
    QStringList fields{
        Field("NUM_DEAL", d->RegNumber),
        Field("DATE_REG", d->TimeDeal.left(10)),
        Field("REG_NUMBER", d->RegNumber),
        Field("NAME_GOOD", d->NameGood),
        Field("STANDART", d->Standart),
        Field("LOCATION", U("г. Минск, ул. Складская, 5")),
        Field("LOT_VALUE", d->LotValue),
        Field("NAME_ED_IZM", d->LotEdIzm),
        Field("PRICE", perThousand ? Money(d->Price.toDouble() * 1000) : d->Price),
        Field("ED_IZM", d->LotEdIzm),
        Field("PRICE_ED_IZM", perThousand ? U("тыс. ") + d->LotEdIzm : d->LotEdIzm),
        Field("VALUTA", d->Currency),
        Field("ACT", charged ? QStringLiteral("1") : QStringLiteral("0")),
        Field("ACT%", d->Vat),
        Field("SUM_ACT", Money(sum - base)),
        Field("SUM_DEAL", d->SumDeal),
        Field("DELIVERY_CONDITION", U("Франко-склад продавца")),
        Field("USL_OPL", U("предоплата 100 % в течение 5 банковских дней с даты регистрации договора")),
        Field("DELIVERY_PERIOD", U("30 календарных дней с даты поступления предоплаты")),
        Field("ADD_INFORMATION", U("Отгрузка партиями по согласованию сторон")),
        Field("FIRM_MADE", U(seller ? seller->Info : "")),
        Field("FINANCE_SOURCE", d->GovFinance ? U("Республиканский бюджет") : U("Собственные средства")),
    };
    return TTradeReply::Ok(FakeTradeText({fields}));
}

void MountFakeDealSheet(TFakeExchange& fake, const std::shared_ptr<TFakeDealData>& deals)
{
    // Built once per mount and shared by the three handlers, as the fallback when deals is null.
    const auto demo = std::make_shared<const TFakeDealBook>(FakeDemoDealBook());
    // Returns a book by value on each request, so changes made through deals show in the next
    // answer. The temporary lives until the handler's call has finished, which keeps the pointer
    // from DealOf valid while the answer is built.
    const auto book = [deals, demo] { return deals ? deals->Snapshot() : *demo; };
    fake.OnTrade(QStringLiteral("GetFirmsParamsByDeal"),
                 [book](const TRecordedRequest& r) { return FakeDealSheetFirms(book(), r); });
    fake.OnTrade(QStringLiteral("GetTradersParamsByDeal"),
                 [book](const TRecordedRequest& r) { return FakeDealSheetTraders(book(), r); });
    fake.OnTrade(QStringLiteral("GetDealParamsByID"),
                 [book](const TRecordedRequest& r) { return FakeDealSheetParams(book(), r); });
}
