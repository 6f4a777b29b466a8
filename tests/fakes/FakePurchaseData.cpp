/*
 * Serves the outright purchase from two shared books: a purchase takes one sale demand out of the
 * demand book and puts a deal into the deal book. AlternativeDemands and AvailableOKRB only read a
 * snapshot; AddDeal files the request, checks the finance source, takes the demand out, numbers
 * the deal and stores it. FMutex guards the filed requests and the deal counter and is not held
 * while the books are updated. The books change in separate updates, so for a moment the demand is
 * gone and its deal is not there yet.
 */
#include "tests/fakes/FakePurchaseData.h"

#include "tests/fakes/FakeDemandDialogData.h"
#include "tests/fakes/FakeExchangeData.h"
#include "tests/fakes/FakeFields.h"

#include <QDateTime>

#include <cmath>

// The header's extern declaration gives this constant external linkage; without that include a
// const at namespace scope would be local to this source.
const char* const FakeBudgetBuyerSessionKey = "DEMO-BUDGET-SESSION";

namespace {

using namespace FakeFields;

// Halves go away from zero: 12.346 becomes 1234.6, then 1235, then 12.35.
double Round2(double value)
{
    return std::round(value * 100) / 100;
}

// The card's value of a key ("KEY=value" fields).
QString CardValue(const QStringList& card, const char* key)
{
    // The '=' belongs to the prefix, so that ACT does not find ACT%. A missing key gives a null
    // string, which ends up as an empty field.
    const QString prefix = QString::fromLatin1(key) + QLatin1Char('=');
    for (const QString& f : card)
        if (f.startsWith(prefix))
            return f.mid(prefix.size());
    return QString();
}

// Government-budget sources of the fake's reference lists.
bool IsBudgetSource(const QString& id)
{
    // The ids must agree with FinanceSources in FakeReferenceData.cpp, where 3 and 4 carry
    // IS_GOVERNMENT_BUDGET=1.
    return id == QLatin1String("3") || id == QLatin1String("4");
}

bool IsKnownSource(const QString& id)
{
    return id == QLatin1String("1") || id == QLatin1String("2") || IsBudgetSource(id);
}

// The codes a budget purchase of the good may carry; none for building materials.
QList<QStringList> OkrbCodes(const QString& good)
{
    // Matched by part of the name, so "Пиломатериалы хвойные" counts too. Every other good gets
    // the same three codes, whatever it is.
    if (good.contains(U("Цемент")) || good.contains(U("Арматура")) || good.contains(U("Пиломатериалы")))
        return {};
    return {
        {Field("ID_OKRB", QStringLiteral("10.81.12")), Field("NAME_OKRB", U("10.81.12 Сахар белый свекловичный"))},
        {Field("ID_OKRB", QStringLiteral("10.41.54")),
         Field("NAME_OKRB", U("10.41.54 Масло подсолнечное рафинированное"))},
        {Field("ID_OKRB", QStringLiteral("10.61.21")), Field("NAME_OKRB", U("10.61.21 Мука пшеничная"))},
    };
}

QStringList AlternativeRecord(const TFakeDemand& d, int rnum)
{
    const QStringList card = FakeDemandCard(d, false, false);
    const double lot = NumberOf(d.LotValue);
    const double price = NumberOf(d.Price);
    const double vat = NumberOf(d.Vat);
    // The VAT is rounded on its own and then added: price 1890.5 for a lot of 10 gives 18905, 20 %
    // of it is 3781, and COST is 22686.
    const double base = Round2(price * lot);
    const double cost = base + Round2(base * vat / 100);
    static const char* const Conditions[] = {"Франко-склад продавца", "Доставка на склад покупателя",
                                             "Франко-вагон станция отправления"};
    static const char* const Payments[] = {"Оплата по факту поставки в течение 10 банковских дней",
                                           "Предоплата 30% в течение 5 банковских дней",
                                           "Предоплата 100% в течение 3 банковских дней"};
    const QString place = CardValue(card, "ADD_USL_POST");
    // The id picks the texts, so a demand shows the same terms on every request: id 7 takes entry
    // 1 of both arrays (7 % 3) and 25 days (10 + 3 * 5). It must not be negative, because % would
    // then give a negative index.
    return {Field("ID_DEMAND", QString::number(d.Id)),
            Field("RNUM", QString::number(rnum)),
            Field("ID_GROUP", CardValue(card, "ID_GROUP")),
            Field("NAME_GOOD", d.NameGood),
            Field("CODE_TNVED", CardValue(card, "CODE_TNVED")),
            Field("STANDART", d.Standart),
            Field("SIZE_GOOD", d.SizeGood),
            Field("MARKA", d.Marka),
            Field("OKSMT_MADE", CardValue(card, "OKSMT_MADE")),
            Field("FIRM_MADE", CardValue(card, "FIRM_MADE")),
            Field("LOCATION", CardValue(card, "LOCATION")),
            Field("LOT_VALUE", d.LotValue),
            Field("ED_IZM", d.LotEdIzm),
            Field("PRICE", d.Price),
            Field("ACT%", d.Vat),
            Field("ACT", QStringLiteral("1")),
            Field("COST", Number(cost)),
            Field("VALUTA", d.Currency),
            Field("DELIVERY_CONDITION", U(Conditions[d.Id % 3]) + QStringLiteral(": ") + place),
            Field("USL_OPL", U(Payments[d.Id % 3])),
            Field("DELIVERY_PERIOD", U("в течение %1 календарных дней с момента регистрации договора")
                                         .arg(10 + (d.Id % 4) * 5)),
            Field("ADD_INFORMATION", CardValue(card, "ADD_INFORMATION"))};
}

} // namespace

TFakePurchaseData::TFakePurchaseData(std::shared_ptr<TFakeDemandData> demands, std::shared_ptr<TFakeDealData> deals)
    : FDemands(std::move(demands)), FDeals(std::move(deals))
{
}

TTradeReply TFakePurchaseData::AlternativeDemands(const TRecordedRequest& request) const
{
    const int session = IntOf(request.RequestValue(QStringLiteral("ID_SESSION")), -1);
    const int id = IntOf(request.RequestValue(QStringLiteral("ID_DEMAND_SALE")), -1);
    const TFakeDemandBook book = FDemands->Snapshot();
    // An account missing from AccountFirms counts as firm 0.
    const qint32 firm = book.AccountFirms.value(request.Account, 0);
    // Points into book, the local copy, and is valid only as long as book is.
    const TFakeDemand* chosen = nullptr;
    for (const TFakeDemand& d : book.Demands)
        if (d.Id == id && d.IdSession == session && d.Sale && d.FirmID != firm)
            chosen = &d;
    if (!chosen)
        return TTradeReply::Refused(U("Заявка не найдена"));
    // The chosen demand meets these conditions itself, so the list has at least one record. RNUM
    // counts from 1 in steps of one, without gaps for skipped demands.
    QList<QStringList> records;
    for (const TFakeDemand& d : book.Demands)
        if (d.Sale && d.IdSession == session && d.FirmID != firm && d.NameGood == chosen->NameGood)
            records << AlternativeRecord(d, int(records.size()) + 1);
    return TTradeReply::Ok(FakeTradeText(records));
}

TTradeReply TFakePurchaseData::AvailableOKRB(const TRecordedRequest& request) const
{
    // The account is checked before the demand, so anybody else gets this refusal even for an
    // unknown id.
    if (request.Account != QLatin1String(FakeBudgetBuyerSessionKey))
        return TTradeReply::Refused(U("Участник не является бюджетным покупателем"));
    const int id = IntOf(request.RequestValue(QStringLiteral("ID_DEMAND")), -1);
    for (const TFakeDemand& d : FDemands->Snapshot().Demands)
        if (d.Id == id && d.Sale)
            return TTradeReply::Ok(FakeTradeText(OkrbCodes(d.NameGood)));
    return TTradeReply::Refused(U("Заявка не найдена"));
}

TTradeReply TFakePurchaseData::AddDeal(const TRecordedRequest& request)
{
    const auto value = [&request](const char* key) { return request.RequestValue(QString::fromLatin1(key)); };
    const int section = IntOf(value("ID_SECTION"), -1);
    const int session = IntOf(value("ID_SESSION"), -1);
    const int id = IntOf(value("ID_DEMAND_SALE"), -1);
    const QString finance = value("FINANCE");
    {
        // Filed before any check, so Filed also shows the requests that are refused below.
        std::lock_guard lock(FMutex);
        FFiled << request.RequestFields;
    }
    if (!IsKnownSource(finance))
        return TTradeReply::Refused(U("Не указан источник финансирования"));
    // Any non-empty code is enough for sources 3 and 4; sources 1 and 2 need none.
    if (IsBudgetSource(finance) && value("ID_OKRB").isEmpty())
        return TTradeReply::Refused(U("Не указан код ОКРБ 007-2012"));

    std::optional<TFakeDemand> bought;
    qint32 buyer = 0;
    // buyer and bought are set in the same update that removes the demand. If nothing matches,
    // bought stays empty and the book unchanged.
    FDemands->Update([&](TFakeDemandBook& book) {
        buyer = book.AccountFirms.value(request.Account, 0);
        for (int i = 0; i < book.Demands.size(); ++i) {
            const TFakeDemand& d = book.Demands.at(i);
            if (d.Id == id && d.Sale && d.IdSection == section && d.IdSession == session && d.FirmID != buyer) {
                // Copied before removeAt, because d refers into the list and dangles afterwards.
                bought = d;
                book.Demands.removeAt(i);
                return;
            }
        }
    });
    if (!bought)
        return TTradeReply::Refused(U("Заявка не найдена"));

    TFakeDeal deal;
    {
        std::lock_guard lock(FMutex);
        // Session 15 and number 1 give id 159001 and registration number 15-П0001. The counter
        // runs on across sessions and moves only for a purchase that found its demand. Up to
        // number 999 the id stays below 160000, where the next session's block begins.
        deal.Id = session * 10000 + 9000 + FNextNumber;
        deal.RegNumber = QStringLiteral("%1-П%2").arg(session).arg(FNextNumber, 4, 10, QLatin1Char('0'));
        ++FNextNumber;
    }
    deal.IdSection = section;
    deal.IdSession = session;
    deal.SellerFirm = bought->FirmID;
    deal.BuyerFirm = buyer;
    deal.NameGood = bought->NameGood;
    deal.Standart = bought->Standart;
    deal.SizeGood = bought->SizeGood;
    deal.Marka = bought->Marka;
    // Parsing and writing again gives the texts one number format, whatever the demand used.
    deal.LotValue = Number(NumberOf(bought->LotValue));
    deal.LotEdIzm = bought->LotEdIzm;
    deal.Price = Number(NumberOf(bought->Price));
    deal.Vat = bought->Vat;
    // The same steps as in AlternativeRecord, with the VAT rounded apart, so SumDeal equals the
    // COST offered there.
    const double base = Round2(NumberOf(bought->Price) * NumberOf(bought->LotValue));
    deal.SumDeal = Number(base + Round2(base * NumberOf(bought->Vat) / 100));
    deal.Currency = bought->Currency;
    deal.TimeDeal = FakeExchangeDateTime(QDateTime::currentDateTime());
    // The deal keeps only whether the source is a budget one, not its id.
    deal.GovFinance = IsBudgetSource(finance);
    // The newest deal heads the list.
    FDeals->Update([&](TFakeDealBook& book) { book.Deals.prepend(deal); });

    TTradeReply reply = TTradeReply::Ok();
    reply.ErrMsg = U("Сделка %1 зарегистрирована").arg(deal.RegNumber);
    return reply;
}

TTradeReply TFakePurchaseData::BudgetBuyer(const TRecordedRequest& request) const
{
    const bool budget = request.Account == QLatin1String(FakeBudgetBuyerSessionKey);
    return TTradeReply::Ok(FakeTradeText({{Field("IS_GOVERNMENT_BUDGET_BUYER", budget ? QStringLiteral("1")
                                                                                       : QStringLiteral("0"))}}));
}

QList<QStringList> TFakePurchaseData::Filed() const
{
    std::lock_guard lock(FMutex);
    return FFiled;
}

// The order of mounting matters because MountFakeReferenceLists registers IsGovernmentBudgetBuyer
// too, as a constant 0. Each handler holds its own shared_ptr, so data lives as long as the
// handlers do.
void MountFakePurchase(TFakeExchange& fake, const std::shared_ptr<TFakePurchaseData>& data)
{
    fake.OnTrade(QStringLiteral("GetAlternativeDemands"),
                 [data](const TRecordedRequest& r) { return data->AlternativeDemands(r); });
    fake.OnTrade(QStringLiteral("GetGovernmentBudgetAvailableOKRB"),
                 [data](const TRecordedRequest& r) { return data->AvailableOKRB(r); });
    fake.OnTrade(QStringLiteral("AddLodarDeal"), [data](const TRecordedRequest& r) { return data->AddDeal(r); });
    fake.OnTrade(QStringLiteral("IsGovernmentBudgetBuyer"),
                 [data](const TRecordedRequest& r) { return data->BudgetBuyer(r); });
}
