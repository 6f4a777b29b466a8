/*
 * Compares the results of HttpStatusText with fixed Russian texts for each variant. Three rules
 * are covered, in their order of precedence: a status in the table picks the text of its variant,
 * otherwise a recognised English connection message is translated, otherwise the message comes
 * back unchanged. The tests share no mutable state, only the variant list, the names for failure
 * traces and the table, so they can run in any order.
 */
#include "clientlib/soap/HttpStatusText.h"

#include <gtest/gtest.h>

namespace {

// The loops over every variant read this list, so a new enumerator is tested there only once it is
// added here; without a case in VariantName its traces would print "?".
constexpr THttpStatusVariant AllVariants[] = {THttpStatusVariant::PathLoader, THttpStatusVariant::Update,
                                              THttpStatusVariant::NoticeBoard, THttpStatusVariant::Login};

const char* VariantName(THttpStatusVariant v)
{
    switch (v) {
    case THttpStatusVariant::PathLoader:
        return "PathLoader";
    case THttpStatusVariant::Update:
        return "Update";
    case THttpStatusVariant::NoticeBoard:
        return "NoticeBoard";
    case THttpStatusVariant::Login:
        return "Login";
    }
    return "?";
}

struct TStatusRow {
    int Status;
    const char* PathLoader;
    const char* Update;
    const char* NoticeBoard;
    const char* Login;
};

// Only the Update column ever differs from the others, in the rows 400 and 502. The literals are
// narrow and read back with fromUtf8, so they must be compiled as UTF-8.
const TStatusRow StatusTable[] = {
    {400, "Плохой запрос", "Некорректный запрос", "Плохой запрос", "Плохой запрос"},
    {401, "Не авторизован", "Не авторизован", "Не авторизован", "Не авторизован"},
    {403, "Запрещено", "Запрещено", "Запрещено", "Запрещено"},
    {404, "Ресурс не найден", "Ресурс не найден", "Ресурс не найден", "Ресурс не найден"},
    {407, "Необходима авторизация прокси", "Необходима авторизация прокси", "Необходима авторизация прокси",
     "Необходима авторизация прокси"},
    {408, "Время ожидания истекло", "Время ожидания истекло", "Время ожидания истекло", "Время ожидания истекло"},
    {500, "Внутренняя ошибка сервера", "Внутренняя ошибка сервера", "Внутренняя ошибка сервера",
     "Внутренняя ошибка сервера"},
    {502, "Плохой шлюз", "Некорректный шлюз", "Плохой шлюз", "Плохой шлюз"},
    {503, "Сервис недоступен", "Сервис недоступен", "Сервис недоступен", "Сервис недоступен"},
};

} // namespace

// The status decides, whatever the message says: even a message the other-status rule would
// translate is replaced by the status's own text.
TEST(HttpStatusText, TableOfEachVariant)
{
    for (const auto& row : StatusTable) {
        for (const QString& message : {QStringLiteral("Bad Gateway"),
                                       QStringLiteral("A connection with the server could not be established")}) {
            SCOPED_TRACE(row.Status);
            EXPECT_EQ(HttpStatusText(THttpStatusVariant::PathLoader, row.Status, message),
                      QString::fromUtf8(row.PathLoader));
            EXPECT_EQ(HttpStatusText(THttpStatusVariant::Update, row.Status, message), QString::fromUtf8(row.Update));
            EXPECT_EQ(HttpStatusText(THttpStatusVariant::NoticeBoard, row.Status, message),
                      QString::fromUtf8(row.NoticeBoard));
            EXPECT_EQ(HttpStatusText(THttpStatusVariant::Login, row.Status, message), QString::fromUtf8(row.Login));
        }
    }
}

TEST(HttpStatusText, CannotConnectInAnyCaseInEveryVariant)
{
    // Bare, followed by a line break and an address, and in mixed case with text on both sides:
    // together they require a case-insensitive search inside the message, not a comparison of the
    // whole.
    const QString messages[] = {
        QStringLiteral("A connection with the server could not be established"),
        QStringLiteral("A connection with the server could not be established\r\n - URL:http://10.0.0.1/soap/ILoginSRV"),
        QStringLiteral("Error: a CONNECTION with the Server could NOT be established (127.0.0.1:1)"),
    };
    for (THttpStatusVariant v : AllVariants) {
        for (const QString& m : messages) {
            SCOPED_TRACE(VariantName(v));
            SCOPED_TRACE(m.toStdString());
            EXPECT_EQ(HttpStatusText(v, 12029, m), QStringLiteral("Невозможно установить соединение с сервером"));
            // Status 0 gives the same text as 12029, so the wording of the message decides here,
            // not the number.
            EXPECT_EQ(HttpStatusText(v, 0, m), QStringLiteral("Невозможно установить соединение с сервером"));
        }
    }
}

TEST(HttpStatusText, ConnectionResetOnlyForThePathLoader)
{
    const QString message = QStringLiteral("The Connection with the SERVER was reset - URL:http://host/soap/");
    EXPECT_EQ(HttpStatusText(THttpStatusVariant::PathLoader, 12031, message),
              QStringLiteral("Соединение с сервером было сброшено"));
    for (THttpStatusVariant v : {THttpStatusVariant::Update, THttpStatusVariant::NoticeBoard, THttpStatusVariant::Login}) {
        SCOPED_TRACE(VariantName(v));
        EXPECT_EQ(HttpStatusText(v, 12031, message), message);
    }
}

TEST(HttpStatusText, OtherStatusKeepsTheMessage)
{
    // Some cases are near misses: 12007 also says "could not be" and 12030 also speaks of the
    // connection with the server, yet neither may be translated. 504 and 405 are HTTP statuses
    // without a row in the table. QString compares null and empty as equal, so the 405 case
    // accepts either.
    const struct {
        int Status;
        QString Message;
    } cases[] = {
        {0, QStringLiteral("The operation timed out")},
        {12007, QStringLiteral("The server name or address could not be resolved")},
        {12030, QStringLiteral("The connection with the server was terminated abnormally")},
        {302, QStringLiteral("The server redirected the request")},
        {504, QStringLiteral("Gateway Time-out")},
        {405, QString()},
        {-1, QStringLiteral("Нет связи")},
    };
    for (THttpStatusVariant v : AllVariants) {
        for (const auto& c : cases) {
            SCOPED_TRACE(VariantName(v));
            SCOPED_TRACE(c.Status);
            EXPECT_EQ(HttpStatusText(v, c.Status, c.Message), c.Message);
        }
    }
}
