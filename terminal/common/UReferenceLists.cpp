/*
 * Fetches reference data from the trading service into global tables and answers simple lookups on
 * them. Each loader hands one service operation, a request text and a reader to Load, which makes
 * the call, runs the reader on the response and reports a failure to the status sink.
 * Session-bound requests read CurrentSessionId when the loader is called, so it has to be current
 * by then. Lookups scan the tables from the start and give an empty or zero answer when nothing
 * matches, which is also what they give before a successful load.
 */
#include "terminal/common/UReferenceLists.h"

#include "platform/ErrorGuard.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/USessions.h"
#include "terminal/service/UTradeText.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>

#include <algorithm>

QVector<TGroupLabels> LabelsTable;
TTermLists TermLists;
QVector<TClientEntry> ClientsTable;
QVector<TBranchEntry> BranchesTable;
QVector<TFinanceSource> FinanceSourcesTable;
// These starting values stay in force while the settings have not been loaded, and equal the
// defaults used when a response lacks the key.
quint8 SearchAlternatives = 1;
quint8 BatchActivation = 0;
quint8 GovernmentBudgetBuyer = 0;
bool AllDealsSubscription = false;

namespace {

using TOperation = bool (IKELM_SERV::*)(const QString&, QString&, QString&, int&);

// One call by the usual pattern. The reader builds its new table aside and assigns it last, so a
// refusal or any failure, also one while reading, leaves the old table as it was.
bool Load(const TStatusSink& status, TOperation operation, const QString& request,
          const std::function<void(const QString&)>& read)
{
    QString failure;
    try {
        // Obtained inside the try block, so failing to get the service interface is reported like
        // a failed call.
        const std::shared_ptr<IKELM_SERV> intf = GetTradeIntf();
        QString response, errMsg;
        int errCode = 0;
        if (((*intf).*operation)(request, response, errMsg, errCode)) {
            read(response);
            return true;
        }
        // A refusal arrives as a false return with its message, not as an exception; both ways
        // meet at the sink below.
        failure = errMsg;
    } catch (...) {
        failure = ExceptionMessage(std::current_exception());
    }
    // The sink may be empty, and calling an empty std::function would throw. It runs outside the
    // try block, so an exception from the sink itself reaches the caller.
    if (status)
        status(failure);
    return false;
}

QString SessionRequest()
{
    return TRequestBuilder().Add(QStringLiteral("ID_SESSION"), CurrentSessionId).Text();
}

// Domain 1 holds the delivery conditions and domain 2 the delivery places.
QString DomainRequest(int domain)
{
    return TRequestBuilder()
        .Add(QStringLiteral("ID_DOMAIN"), domain)
        .Add(QStringLiteral("ID_SESSION"), CurrentSessionId)
        .Text();
}

// Flags travel as integers; only their low byte is kept.
quint8 ByteValue(const TRecord& record, const QString& key, int def)
{
    // The cast wraps modulo 256: 257 is kept as 1 and -1 as 255.
    return static_cast<quint8>(record.IntValue(key, def));
}

} // namespace

bool GetLabels(const TStatusSink& status)
{
    return Load(status, &IKELM_SERV::GetLabels, SessionRequest(), [](const QString& response) {
        QVector<TGroupLabels> table;
        // The braces fill the fields by position. All of them are strings, so reordering the
        // struct's members would still compile but put values into the wrong columns; the other
        // tables filled this way depend on their order too.
        for (const TRecord& r : ReadRecords(response))
            table.append({r.Value(QStringLiteral("ID_GROUP")), r.Value(QStringLiteral("NAME_GOOD")),
                          r.Value(QStringLiteral("STANDART")), r.Value(QStringLiteral("SIZE_GOOD")),
                          r.Value(QStringLiteral("MARKA"))});
        LabelsTable = std::move(table);
    });
}

bool GetServiceSettings(const TStatusSink& status)
{
    return Load(status, &IKELM_SERV::GetServiceSettings, QString(), [](const QString& response) {
        const TRecord whole = ReadWhole(response);
        // Both settings are read before either global changes, so a failure on the second cannot
        // leave a mixed pair.
        const quint8 search = ByteValue(whole, QStringLiteral("SEARCH_ALTERNATIVES"), 1);
        const quint8 batch = ByteValue(whole, QStringLiteral("DEMANDS_BATCH_ACTIVATION"), 0);
        SearchAlternatives = search;
        BatchActivation = batch;
    });
}

bool GetCurrenciesList(const TStatusSink& status)
{
    return Load(status, &IKELM_SERV::GetCurrenciesList, QString(), [](const QString& response) {
        QVector<TCurrency> table;
        for (const TRecord& r : ReadRecords(response)) {
            TCurrency c;
            c.Code = r.Value(QStringLiteral("CODE"));
            c.Name = r.Value(QStringLiteral("NAME"));
            // Stored as received; GetCurrencyPrecision and ConvertByRate bring it into 0..4 when
            // they use it.
            c.Precision = r.IntValue(QStringLiteral("PRECISION"), 2);
            // A currency without a rate gets 0, and ConvertByRate then turns its amounts into 0.
            c.Rate = r.FloatValue(QStringLiteral("RATE"), 0);
            table.append(c);
        }
        // Replacing the vector invalidates references and pointers to the old entries.
        Currencies = std::move(table);
    });
}

bool GetConditionValues(const TStatusSink& status)
{
    return Load(status, &IKELM_SERV::GetConditionValues, SessionRequest(), [](const QString& response) {
        // Only the record terminator separates here: each value keeps its list.
        const TRecord whole = ReadWholeUnsplit(response);
        TTermLists lists;
        lists.DeliveryDays = whole.Value(QStringLiteral("DELIVERY_DAYS"));
        lists.PrepayPercent = whole.Value(QStringLiteral("PREPAY_PERCENT"));
        lists.PrepayDays = whole.Value(QStringLiteral("PREPAY_DAYS"));
        lists.RemainDays = whole.Value(QStringLiteral("REMAIN_DAYS"));
        TermLists = std::move(lists);
    });
}

bool GetDomainUslPost(const TStatusSink& status)
{
    return Load(status, &IKELM_SERV::GetDomain, DomainRequest(1), [](const QString& response) {
        QVector<TUslPostCondition> table;
        for (const TRecord& r : ReadRecords(response)) {
            TUslPostCondition c;
            c.SetIdNaprav(ByteValue(r, QStringLiteral("ID_NAPRAV"), 0));
            c.SetResident(ByteValue(r, QStringLiteral("IS_RESIDENT"), 0));
            c.SetId(r.Value(QStringLiteral("ID")));
            c.SetName(r.Value(QStringLiteral("NAME")));
            c.SetNeedPlace(ByteValue(r, QStringLiteral("NEED_PLACE"), 0));
            c.SetCaption(r.Value(QStringLiteral("CAPTION")));
            // Compared as a full integer, not cut to a byte like the flags above, so only exactly
            // 1 marks a list.
            c.SetIsList(r.IntValue(QStringLiteral("LIST"), 0) == 1);
            table.append(c);
        }
        UslPostConditions = std::move(table);
    });
}

bool GetDomainUslPostPlaces(const TStatusSink& status)
{
    return Load(status, &IKELM_SERV::GetDomain, DomainRequest(2), [](const QString& response) {
        QVector<TUslPostPlaces> table;
        for (const TRecord& r : ReadRecords(response)) {
            TUslPostPlaces p;
            p.SetId(r.IntValue(QStringLiteral("ID"), 0));
            p.SetName(r.Value(QStringLiteral("NAME")));
            // Kept exactly as sent. IsFitPlace needs the comma before the first id and after the
            // last, and nothing here adds them.
            p.SetIdUslPostList(r.Value(QStringLiteral("USLPOST")));
            table.append(p);
        }
        UslPostPlaces = std::move(table);
    });
}

bool GetClientsList(const TStatusSink& status)
{
    return Load(status, &IKELM_SERV::GetClientsList, SessionRequest(), [](const QString& response) {
        QVector<TClientEntry> table;
        for (const TRecord& r : ReadRecords(response))
            table.append({r.Value(QStringLiteral("CODE_CLIENT")), r.Value(QStringLiteral("NAME_CLIENT")),
                          r.Value(QStringLiteral("REZIDENT"))});
        ClientsTable = std::move(table);
    });
}

bool GetBranchesList(const TStatusSink& status)
{
    return Load(status, &IKELM_SERV::GetBranchesList, SessionRequest(), [](const QString& response) {
        QVector<TBranchEntry> table;
        // Rows are appended in the order of the response and not sorted, so a client's branches
        // are adjacent only because the service sends them so.
        for (const TRecord& r : ReadRecords(response))
            table.append({r.Value(QStringLiteral("CODE_CLIENT")), r.Value(QStringLiteral("ID_BRANCH")),
                          r.Value(QStringLiteral("NAME_BRANCH"))});
        BranchesTable = std::move(table);
    });
}

bool GetFinanceSources(const TStatusSink& status)
{
    return Load(status, &IKELM_SERV::GetFinanceSources, QString(), [](const QString& response) {
        QVector<TFinanceSource> table;
        for (const TRecord& r : ReadRecords(response))
            table.append({r.Value(QStringLiteral("ID_FINANCE")), r.Value(QStringLiteral("NAME_FINANCE")),
                          r.Value(QStringLiteral("IS_GOVERNMENT_BUDGET"))});
        FinanceSourcesTable = std::move(table);
    });
}

bool GetGovernmentBudgetBuyerFlag(const TStatusSink& status)
{
    return Load(status, &IKELM_SERV::IsGovernmentBudgetBuyer, SessionRequest(), [](const QString& response) {
        GovernmentBudgetBuyer = ByteValue(ReadWhole(response), QStringLiteral("IS_GOVERNMENT_BUDGET_BUYER"), 0);
    });
}

bool GetActiveSubscriptions(const TStatusSink& status)
{
    return Load(status, &IKELM_SERV::GetActiveSubscriptions, QString(), [](const QString& response) {
        // Only the value 1 turns the subscription on; a response without the key turns it off.
        AllDealsSubscription = ReadWhole(response).IntValue(QStringLiteral("ALL_DEALS"), 0) == 1;
    });
}

QStringList GetGroupLabels(const QString& idGroup)
{
    for (const TGroupLabels& l : LabelsTable)
        if (l.IdGroup == idGroup)
            return {l.NameGood, l.Standart, l.SizeGood, l.Marka};
    // The list has four items in either case, so callers may index 0 to 3 without checking its
    // size.
    return {QString(), QString(), QString(), QString()};
}

QString GetFinanceSourceName(const QString& idFinance)
{
    // An empty id means no source, and stopping here keeps it from matching a record whose own id
    // is empty.
    if (idFinance.isEmpty())
        return QString();
    for (const TFinanceSource& s : FinanceSourcesTable)
        if (s.IdFinance == idFinance)
            return s.NameFinance;
    return QString();
}

QString GetFinanceSourceId(const QString& nameFinance)
{
    if (nameFinance.isEmpty())
        return QString();
    // If two sources share a name, the id of the earlier one is returned, so going from id to name
    // and back may not give the same id.
    for (const TFinanceSource& s : FinanceSourcesTable)
        if (s.NameFinance == nameFinance)
            return s.IdFinance;
    return QString();
}

bool IsGovernmentBudgetSource(const QString& nameFinance)
{
    if (nameFinance.isEmpty())
        return false;
    for (const TFinanceSource& s : FinanceSourcesTable)
        if (s.NameFinance == nameFinance)
            return s.IsGovernmentBudget == QLatin1String("1");
    return false;
}

// The answer 0 can mean an empty code, an unknown client, an unreadable flag or a flag that is
// really 0; callers cannot tell these apart.
int GetClientResidentFlag(const QString& codeClient)
{
    if (codeClient.isEmpty())
        return 0;
    for (const TClientEntry& c : ClientsTable)
        if (c.CodeClient == codeClient)
            return StrToIntDef(c.Rezident, 0);
    return 0;
}

void AdjustComboDropDownWidth(QComboBox* comboBox)
{
    if (!comboBox)
        return;
    const QFontMetrics metrics(comboBox->window()->font());
    // Stays 0 for a combo box without items, which leaves a minimum width of 10 pixels. The width
    // is measured once, so call this again after the items change.
    int widest = 0;
    for (int i = 0; i < comboBox->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(comboBox->itemText(i)));
    // The list is never narrower than the combo box itself.
    comboBox->view()->setMinimumWidth(widest + 10);
}
