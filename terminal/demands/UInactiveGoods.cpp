/*
 * Builds the page request for inactive demands and the client filter that goes with it. A filter
 * row's key list and its typed values meet by position in the request; the client functions turn
 * ClientsTable into filter items and a chosen item's index back into a client code.
 */
#include "terminal/demands/UInactiveGoods.h"

#include "terminal/common/UReferenceLists.h"
#include "terminal/service/UTradeText.h"

QStringList ActivationFilterKeys()
{
    return {QStringLiteral("NAME_GOOD"), QStringLiteral("STANDART"), QStringLiteral("SIZE_GOOD"),
            QStringLiteral("MARKA"),     QStringLiteral("FIRM_MADE"), QStringLiteral("LOT_VALUE")};
}

QStringList SaleGoodsFilterKeys()
{
    return {QStringLiteral("NAME_GOOD"), QStringLiteral("SIZE_GOOD"), QStringLiteral("MARKA"),
            QStringLiteral("FIRM_MADE"), QStringLiteral("LOT_VALUE")};
}

QString InactiveDemandsPageRequest(int sessionId, int idNaprav, const QStringList& keys, const QStringList& filter,
                                   const QString& codeClient, const QString& branch, int startNum, bool* filtered)
{
    TRequestBuilder b;
    b.Add(QStringLiteral("ID_SESSION"), sessionId).Add(QStringLiteral("ID_NAPRAV"), idNaprav);
    bool any = false;
    // The shorter list ends the loop, so a missing value counts as an empty one and a surplus
    // value is ignored.
    for (int i = 0; i < keys.size() && i < filter.size(); ++i) {
        if (filter.at(i).isEmpty())
            continue;
        b.Add(keys.at(i), filter.at(i));
        any = true;
    }
    if (!codeClient.isEmpty()) {
        b.Add(QStringLiteral("CODE_CLIENT"), codeClient);
        any = true;
    }
    if (!branch.isEmpty()) {
        b.Add(QStringLiteral("BRANCH"), branch);
        any = true;
    }
    b.Add(QStringLiteral("STARTNUM"), startNum);
    if (filtered)
        *filtered = any;
    return b.Text();
}

QStringList ClientFilterItems()
{
    QStringList items;
    if (ClientsTable.size() > 1)
        items << QStringLiteral("Все");
    for (const TClientEntry& c : ClientsTable)
        items << c.CodeClient + QLatin1Char('-') + c.NameClient;
    return items;
}

QString ClientFilterCode(int index)
{
    // With two clients, index 2 gives client 1; index 0, a negative index (nothing chosen) and one
    // past the table give an empty code, which the request then leaves out.
    if (index > 0 && index - 1 < ClientsTable.size())
        return ClientsTable.at(index - 1).CodeClient;
    return QString();
}
