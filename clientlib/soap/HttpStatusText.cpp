/*
 * Chooses the Russian text shown for a failed HTTP call. A listed status decides alone and the
 * message is then ignored; for other codes the message is searched for known network failures and
 * otherwise returned unchanged, even when empty.
 */
#include "clientlib/soap/HttpStatusText.h"

QString HttpStatusText(THttpStatusVariant variant, int status, const QString& message)
{
    // The update variant differs from the others only in its wording of 400 and 502.
    const bool update = variant == THttpStatusVariant::Update;
    switch (status) {
    case 400:
        return update ? QStringLiteral("Некорректный запрос") : QStringLiteral("Плохой запрос");
    case 401:
        return QStringLiteral("Не авторизован");
    case 403:
        return QStringLiteral("Запрещено");
    case 404:
        return QStringLiteral("Ресурс не найден");
    case 407:
        return QStringLiteral("Необходима авторизация прокси");
    case 408:
        return QStringLiteral("Время ожидания истекло");
    case 500:
        return QStringLiteral("Внутренняя ошибка сервера");
    case 502:
        return update ? QStringLiteral("Некорректный шлюз") : QStringLiteral("Плохой шлюз");
    case 503:
        return QStringLiteral("Сервис недоступен");
    default:
        break;
    }

    // The network failures carry English messages; only these two have a text of our own.
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("a connection with the server could not be established")))
        return QStringLiteral("Невозможно установить соединение с сервером");
    // Only the PathLoader variant translates a reset connection; the others return the message as
    // it came.
    if (variant == THttpStatusVariant::PathLoader && lower.contains(QLatin1String("the connection with the server was reset")))
        return QStringLiteral("Соединение с сервером было сброшено");
    return message;
}
