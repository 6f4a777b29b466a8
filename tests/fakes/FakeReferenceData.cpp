/*
 * Serves fixed reference lists on the fake exchange. Each list function builds one text, which is
 * made once at mounting and then kept by its handler, so requests share no changing state.
 * ForSession and Always decide whether ID_SESSION is needed; GetDomain checks it itself and then
 * picks one of two texts. The ids tie the lists together: places name the conditions they fit, and
 * branches name their client. Other fakes repeat some of these ids and values in their own tables,
 * so a change here has to be made there as well.
 */
#include "tests/fakes/FakeReferenceData.h"

#include "tests/fakes/FakeFields.h"

namespace {

const QString NoSession = QStringLiteral("Сессия не найдена");
const QString UnknownDomain = QStringLiteral("Неизвестный справочник");

using namespace FakeFields;

// Checks the form only, not whether the session exists: "15" passes, while an empty text, "abc",
// "0" and "-3" do not.
bool HasSession(const TRecordedRequest& request)
{
    bool ok = false;
    const int session = request.RequestValue(QStringLiteral("ID_SESSION")).toInt(&ok);
    return ok && session > 0;
}

// Answers only a request that names a session.
TTradeHandler ForSession(QString response)
{
    // The text moves from the parameter into the closure, so each handler owns its copy and can
    // answer with it again and again.
    return [response = std::move(response)](const TRecordedRequest& request) {
        return HasSession(request) ? TTradeReply::Ok(response) : TTradeReply::Refused(NoSession);
    };
}

// Does not look at the request, so it also answers one without ID_SESSION.
TTradeHandler Always(QString response)
{
    return [response = std::move(response)](const TRecordedRequest&) { return TTradeReply::Ok(response); };
}

QString Labels()
{
    // One record per good group, with the captions of the same four fields. ID_GROUP is what the
    // good cards carry, so a new group there needs a record here.
    return FakeTradeText({
        {Field("ID_GROUP", 1), Field("NAME_GOOD", "Наименование товара"), Field("STANDART", "Стандарт"),
         Field("SIZE_GOOD", "Размер"), Field("MARKA", "Марка")},
        {Field("ID_GROUP", 2), Field("NAME_GOOD", "Наименование продукции"),
         Field("STANDART", "Нормативный документ"), Field("SIZE_GOOD", "Фасовка"), Field("MARKA", "Сорт")},
    });
}

// The USD rate is the one the demand book converts its prices with.
QString Currencies()
{
    // FakeSaleDemandData.cpp divides by the same 3.215 as a literal; change both together.
    return FakeTradeText({
        {Field("CODE", "933"), Field("NAME", "BYN"), Field("PRECISION", 2), Field("RATE", "1")},
        {Field("CODE", "840"), Field("NAME", "USD"), Field("PRECISION", 2), Field("RATE", "3.215")},
    });
}

// One record per list; the items of a list are joined by the field separator itself.
QString ConditionValues()
{
    // After a split at the separator only the first item still has its key: PREPAY_DAYS=3, then a
    // bare 5 and 10. The items must cover the values that TermsFields in FakeSaleDemandData.cpp
    // picks from.
    const auto list = [](const char* key, const QStringList& items) {
        return QStringList{Field(key, items.join(QChar(FakeFieldSeparator)))};
    };
    return FakeTradeText({
        list("DELIVERY_DAYS", {U("10"), U("15"), U("20"), U("30"), U("45"), U("60")}),
        list("PREPAY_PERCENT", {U("0"), U("30"), U("50"), U("100")}),
        list("PREPAY_DAYS", {U("3"), U("5"), U("10")}),
        list("REMAIN_DAYS", {U("5"), U("10"), U("15"), U("30")}),
    });
}

QString ServiceSettings()
{
    return FakeTradeText({{Field("SEARCH_ALTERNATIVES", 1), Field("DEMANDS_BATCH_ACTIVATION", 0)}});
}

// NEED_PLACE: bits 0-1 the sale side, bits 2-3 the buy side; 0 none, 1 optional, 2 required.
struct TCondition {
    const char* Id;
    const char* Name;
    int NeedPlace;
    const char* Caption;
    int List;
};

// Condition 1 has 1: optional for the sale, none for the buy. Condition 2 has 2 << 2 = 8: none for
// the sale, required for the buy. Condition 3 has 2 | 4 = 6: required for the sale, optional for
// the buy.
const TCondition Conditions[] = {
    {"1", "Франко-склад продавца", 1, "Адрес склада", 0},
    {"2", "Доставка на склад покупателя", 2 << 2, "Адрес доставки", 0},
    {"3", "Франко-вагон станция отправления", 2 | (1 << 2), "Станция отправления", 1},
};

// The dialogs offer the conditions of the side and of the client's resident flag (0 while no client
// is chosen), so every condition is served for both sides and both flags.
QString DeliveryConditions()
{
    QList<QStringList> records;
    // Two sides, two flags and three conditions make 12 records; apart from ID_NAPRAV and
    // IS_RESIDENT the four copies of a condition are equal.
    for (int naprav : {1, 2})
        for (int resident : {1, 0})
            for (const TCondition& c : Conditions)
                records.append({Field("ID_NAPRAV", naprav), Field("IS_RESIDENT", resident), Field("ID", c.Id),
                                Field("NAME", c.Name), Field("NEED_PLACE", c.NeedPlace), Field("CAPTION", c.Caption),
                                Field("LIST", c.List)});
    return FakeTradeText(records);
}

// USLPOST lists the condition ids a place fits. With a comma at both ends a search for ",3," finds
// id 3 but not 13.
QString DeliveryPlaces()
{
    return FakeTradeText({
        {Field("ID", 101), Field("NAME", "Минск-Сортировочный"), Field("USLPOST", ",3,")},
        {Field("ID", 102), Field("NAME", "Брест-Восточный"), Field("USLPOST", ",3,")},
        {Field("ID", 103), Field("NAME", "Гомель"), Field("USLPOST", ",3,")},
        {Field("ID", 104), Field("NAME", "Склад Колядичи"), Field("USLPOST", ",1,2,")},
    });
}

// FakeSaleDemandData.cpp repeats these codes and names in its own arrays, and its goods refer to
// clients by these codes.
QString Clients()
{
    return FakeTradeText({
        {Field("CODE_CLIENT", "190123456"), Field("NAME_CLIENT", "ОАО «Агрокомбинат Северный»"),
         Field("REZIDENT", "1")},
        {Field("CODE_CLIENT", "690654321"), Field("NAME_CLIENT", "ООО «Торговый дом Полесье»"),
         Field("REZIDENT", "1")},
        {Field("CODE_CLIENT", "600400123456"), Field("NAME_CLIENT", "ТОО «Каспий Агро»"), Field("REZIDENT", "0")},
    });
}

// Each client's branches next to each other; the third client has none.
QString Branches()
{
    // Branch ids run on across the clients, so an id alone names a branch. The demo goods use 2
    // and 3 only, so a search for goods of branch 1 finds nothing.
    return FakeTradeText({
        {Field("CODE_CLIENT", "190123456"), Field("ID_BRANCH", "1"), Field("NAME_BRANCH", "Филиал № 1, г. Минск")},
        {Field("CODE_CLIENT", "190123456"), Field("ID_BRANCH", "2"), Field("NAME_BRANCH", "Филиал № 2, г. Гродно")},
        {Field("CODE_CLIENT", "690654321"), Field("ID_BRANCH", "3"), Field("NAME_BRANCH", "Филиал г. Пинск")},
    });
}

// IsKnownSource and IsBudgetSource in FakePurchaseData.cpp test these ids as literals; a new
// source has to be added there too.
QString FinanceSources()
{
    return FakeTradeText({
        {Field("ID_FINANCE", "1"), Field("NAME_FINANCE", "Собственные средства"), Field("IS_GOVERNMENT_BUDGET", "0")},
        {Field("ID_FINANCE", "2"), Field("NAME_FINANCE", "Кредит банка"), Field("IS_GOVERNMENT_BUDGET", "0")},
        {Field("ID_FINANCE", "3"), Field("NAME_FINANCE", "Республиканский бюджет"),
         Field("IS_GOVERNMENT_BUDGET", "1")},
        {Field("ID_FINANCE", "4"), Field("NAME_FINANCE", "Местный бюджет"), Field("IS_GOVERNMENT_BUDGET", "1")},
    });
}

} // namespace

void MountFakeReferenceLists(TFakeExchange& fake)
{
    fake.OnTrade(QStringLiteral("GetLabels"), ForSession(Labels()));
    fake.OnTrade(QStringLiteral("GetCurrenciesList"), Always(Currencies()));
    fake.OnTrade(QStringLiteral("GetConditionValues"), ForSession(ConditionValues()));
    fake.OnTrade(QStringLiteral("GetServiceSettings"), Always(ServiceSettings()));
    fake.OnTrade(QStringLiteral("GetDomain"),
                 [conditions = DeliveryConditions(), places = DeliveryPlaces()](const TRecordedRequest& request) {
                     // The session is checked first, so a request with a bad session and a bad
                     // domain is refused for the session.
                     if (!HasSession(request))
                         return TTradeReply::Refused(NoSession);
                     const QString domain = request.RequestValue(QStringLiteral("ID_DOMAIN"));
                     if (domain == QLatin1String("1"))
                         return TTradeReply::Ok(conditions);
                     if (domain == QLatin1String("2"))
                         return TTradeReply::Ok(places);
                     return TTradeReply::Refused(UnknownDomain);
                 });
    fake.OnTrade(QStringLiteral("GetClientsList"), ForSession(Clients()));
    fake.OnTrade(QStringLiteral("GetBranchesList"), ForSession(Branches()));
    fake.OnTrade(QStringLiteral("GetFinanceSources"), Always(FinanceSources()));
    // A constant 0 for every account. MountFakePurchase registers the same operation with an
    // answer that depends on the account.
    fake.OnTrade(QStringLiteral("IsGovernmentBudgetBuyer"),
                 ForSession(FakeTradeText({{Field("IS_GOVERNMENT_BUDGET_BUYER", 0)}})));
    fake.OnTrade(QStringLiteral("GetActiveSubscriptions"), Always(FakeTradeText({{Field("ALL_DEALS", 1)}})));
}
