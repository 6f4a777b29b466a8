/*
 * Answers GetDllPathAndMenu on the fake exchange, either with a refusal or with two texts made
 * from the connection list. Menu and Paths run in parallel: line n of one belongs to line n of the
 * other, so both are built from the same list in the same order. They are joined once at mounting,
 * and later changes to the options have no effect.
 */
#include "tests/fakes/FakePathLoaderService.h"

QString FakePathLoaderMenu(const QList<TFakePathLoaderConnection>& connections)
{
    QStringList lines;
    // A caption must hold no LF, or the lines of Menu and Paths stop matching.
    for (const TFakePathLoaderConnection& c : connections)
        lines << c.Caption;
    return lines.join(QLatin1Char('\n'));
}

QString FakePathLoaderPaths(const QList<TFakePathLoaderConnection>& connections)
{
    QStringList lines;
    for (const TFakePathLoaderConnection& c : connections)
        lines << c.Paths.join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n'));
}

TFakeReply FakePathLoaderReply(bool result, const QString& menu, const QString& paths, const QString& msg)
{
    return TFakeResponse(FakeServiceNamespace(FakeService::PathLoader), QStringLiteral("GetDllPathAndMenu"))
        .Return(TFakeValue::Boolean(result))
        .Out(QStringLiteral("Menu"), TFakeValue::String(menu))
        .Out(QStringLiteral("Paths"), TFakeValue::String(paths))
        .Out(QStringLiteral("Msg"), TFakeValue::String(msg))
        .Reply();
}

void MountFakePathLoaderService(TFakeExchange& fake, const TFakePathLoaderOptions& options)
{
    QList<TFakePathLoaderConnection> connections = options.Connections;
    if (connections.isEmpty()) {
        const QString base = fake.BaseUrl();
        connections << TFakePathLoaderConnection{QStringLiteral("Тест"), {base, base, base, base}};
    }
    const QString menu = FakePathLoaderMenu(connections);
    const QString paths = FakePathLoaderPaths(connections);
    const bool refuse = options.Refuse;
    const QString refusal = options.RefusalText;
    // Captured by value, because the locals are gone when a request arrives.
    fake.On(FakeService::PathLoader, QStringLiteral("GetDllPathAndMenu"), [=](const TRecordedRequest&) {
        return refuse ? FakePathLoaderReply(false, QString(), QString(), refusal)
                      : FakePathLoaderReply(true, menu, paths, QString());
    });
}
