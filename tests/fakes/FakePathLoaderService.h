#pragma once

// The path-loader service of the fake exchange: GetDllPathAndMenu answers the connections of the
// options, by default one connection whose four service addresses all lead back to the fake.

#include "tests/fakes/FakeExchange.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TFakePathLoaderConnection {
    QString Caption;
    QStringList Paths;  // trading, update, login and notice base addresses
};

struct TFakePathLoaderOptions {
    // Empty: one connection "Тест" with all four addresses at the fake's base address.
    QList<TFakePathLoaderConnection> Connections;
    // Answer False with RefusalText instead.
    bool Refuse = false;
    QString RefusalText = QStringLiteral("Приложение не зарегистрировано");
};

// The Menu and Paths texts of connections: captions one per line, the addresses of a line
// separated by TAB, lines separated by LF.
QString FakePathLoaderMenu(const QList<TFakePathLoaderConnection>& connections);
QString FakePathLoaderPaths(const QList<TFakePathLoaderConnection>& connections);

// The answer of GetDllPathAndMenu: return, then Menu, Paths and Msg.
TFakeReply FakePathLoaderReply(bool result, const QString& menu, const QString& paths, const QString& msg);

void MountFakePathLoaderService(TFakeExchange& fake, const TFakePathLoaderOptions& options = {});
