#pragma once

#include <QString>
#include <QStringList>

// The page request of the member's inactive demands (goods), shared by the activation dialog and
// the sale demand dialog; each passes its own filter row's keys.

// The activation dialog's filter row.
QStringList ActivationFilterKeys();
// The sale demand dialog's filter row.
QStringList SaleGoodsFilterKeys();

// ID_SESSION, ID_NAPRAV, every non-empty filter value under its key in the keys' order, CODE_CLIENT
// and BRANCH when not empty, STARTNUM. filtered tells whether any filter, client or branch went in.
QString InactiveDemandsPageRequest(int sessionId, int idNaprav, const QStringList& keys, const QStringList& filter,
                                   const QString& codeClient, const QString& branch, int startNum,
                                   bool* filtered = nullptr);

// The client filter of both dialogs: "Все" first when the member has several clients, then
// "code-name" of each client in the table's order.
QStringList ClientFilterItems();
// The client of a filter item (item k is client k - 1 behind "Все"); empty for "Все" or the
// only client.
QString ClientFilterCode(int index);
