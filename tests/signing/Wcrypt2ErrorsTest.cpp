/*
 * Checks the lookups that turn numeric codes into names and Russian texts, and the exception built
 * from them. The error table is probed from three sides: chosen rows with exact texts, the ends of
 * its ranges, and a sweep over every code in them. Codes without a row must fall back to the
 * "System Error." form. The remaining tests cover CheckCryptoCall, which raises from the last
 * error set by SetLastCryptoError, the chain status texts put together from bit masks, and the
 * revocation reasons.
 */
#include "clientlib/signing/Wcrypt2Errors.h"

#include <gtest/gtest.h>

#include <QSet>
#include <thread>

namespace {

// Name is plain ASCII and Text is UTF-8, so the two are converted by different QString functions
// in the comparison.
struct NamedCode {
    quint32 Code;
    const char* Name;
    const char* Text;
};

TEST(CryptoErrorTable, RowsWithTheirOwnTexts)
{
    // Texts are compared exactly, including case and the closing full stop, which some rows have
    // and others lack. Any edit to a text in the table has to be repeated here.
    const NamedCode rows[] = {
        {0x80090004, "NTE_BAD_LEN", "Неверная длинна."},
        {0x80090006, "NTE_BAD_SIGNATURE", "Подпись не верна."},
        {0x8009000D, "NTE_NO_KEY", "Ключ не существует."},
        {0x80090010, "NTE_PERM", "Доступ запрещен."},
        {0x80090016, "NTE_BAD_KEYSET", "Ключевой набор не существует"},
        {0x80090019, "NTE_KEYSET_NOT_DEF", "ключевой набор не определен."},
        {0x8009001D, "NTE_PROVIDER_DLL_FAIL", "Ошибка загрузки библиотеки (DLL) провайдера."},
        {0x80090020, "NTE_FAIL", "Возникла внутренняя ошибка."},
        {0x80091007, "CRYPT_E_HASH_VALUE", "Некоректное значение хэша."},
        {0x80092004, "CRYPT_E_NOT_FOUND", "Объект или свойство не найдено."},
        {0x80092010, "CRYPT_E_REVOKED", "Сертификат или подпись была отозвана"},
        {0x80092013, "CRYPT_E_REVOCATION_OFFLINE",
         "По причине недоступности сервера отзыва вызываемая функция не может завершить проверку отзыва."},
        {0x80093000, "CRYPT_E_OSS_ERROR", "OSS Certificate encode/decode error code base. See asn1code.h."},
        {0x80100002, "SCARD_E_CANCELLED", "Действие было отменено требование SCardCancel."},
        {0x8010000C, "SCARD_E_NO_SMARTCARD", "Для выполнения операции требуется наличие в считывателе смарт-карты"},
        {0x8010001D, "SCARD_E_NO_SERVICE", "Менеджер ресурсов смарт-карты не запущен."},
        {0x8010002A, "SCARD_E_INVALID_CHV", "Неверный PIN-код."},
        {0x8010002E, "SCARD_E_NO_READERS_AVAILABLE", "Считыватель смарт-карт не найден."},
        {0x80100069, "SCARD_W_REMOVED_CARD", "Смарт-карта извлечена, дальнейшая работа с картой невозможна."},
        {0x8010006B, "SCARD_W_WRONG_CHV", "Смарт-карта недоступна - указан неверный PIN-код."},
        {0x8010006C, "SCARD_W_CHV_BLOCKED", "Смарт-карта недоступна - использованы все попытки ввода PIN-кода."},
        {0x8010006E, "SCARD_W_CANCELLED_BY_USER", "Операция отменена пользователем."},
    };
    for (const NamedCode& row : rows) {
        // The two checks are shared by all rows, so the trace is what tells which row failed.
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(CryptoErrorName(row.Code), QString::fromLatin1(row.Name));
        EXPECT_EQ(CryptoErrorText(row.Code), QString::fromUtf8(row.Text));
    }
}

TEST(CryptoErrorTable, FirstAndLastNameOfEveryRange)
{
    // Ends are listed for six ranges; the seventh holds the single code 0x80093000 and is covered
    // by the test above. A row missing or doubled inside a range would shift the names towards its
    // end.
    const std::pair<quint32, const char*> rows[] = {
        {0x80090001, "NTE_BAD_UID"},
        {0x80090021, "NTE_SYS_ERR"},
        {0x80091001, "CRYPT_E_MSG_ERROR"},
        {0x80091011, "CRYPT_E_STREAM_INSUFFICIENT_DATA"},
        {0x80092001, "CRYPT_E_BAD_LEN"},
        {0x80092014, "CRYPT_E_NOT_IN_REVOCATION_DATABASE"},
        {0x80092020, "CRYPT_E_INVALID_NUMERIC_STRING"},
        {0x8009202B, "CRYPT_E_NO_TRUSTED_SIGNER"},
        {0x80100001, "SCARD_F_INTERNAL_ERROR"},
        {0x80100031, "SCARD_E_SERVER_TOO_BUSY"},
        {0x80100065, "SCARD_W_UNSUPPORTED_CARD"},
        {0x8010006F, "SCARD_W_CARD_NOT_AUTHENTICATED"},
    };
    for (const auto& [code, name] : rows)
        EXPECT_EQ(CryptoErrorName(code), QString::fromLatin1(name)) << std::hex << code;
}

// Every code of the ranges has a row of its own, and the neighbours outside have none.
TEST(CryptoErrorTable, EveryCodeOfTheRangesAndNothingBeside)
{
    // Both ends are inclusive. The sizes are 33, 17, 20, 12, 1, 49 and 11, which add up to the 143
    // expected below.
    const std::pair<quint32, quint32> ranges[] = {
        {0x80090001, 0x80090021}, {0x80091001, 0x80091011}, {0x80092001, 0x80092014}, {0x80092020, 0x8009202B},
        {0x80093000, 0x80093000}, {0x80100001, 0x80100031}, {0x80100065, 0x8010006F},
    };
    // Sets collapse duplicates, so a size equal to the number of codes proves that no two codes
    // share a name or a text.
    QSet<QString> names;
    QSet<QString> texts;
    int rows = 0;
    for (const auto& [first, last] : ranges) {
        for (quint32 code = first; code <= last; ++code) {
            ++rows;
            const QString name = CryptoErrorName(code);
            const QString text = CryptoErrorText(code);
            // The fallback also returns a non-empty string, so a missing row is recognised by its
            // prefix.
            EXPECT_FALSE(name.startsWith(QStringLiteral("System Error."))) << std::hex << code;
            EXPECT_FALSE(text.isEmpty() || text.startsWith(QStringLiteral("System Error."))) << std::hex << code;
            names.insert(name);
            texts.insert(text);
        }
        // The codes just outside must have no row. For the range ending at 0x80092014 that is
        // 0x80092015, which lies in the gap before 0x80092020.
        EXPECT_TRUE(CryptoErrorName(first - 1).startsWith(QStringLiteral("System Error."))) << std::hex << first;
        EXPECT_TRUE(CryptoErrorName(last + 1).startsWith(QStringLiteral("System Error."))) << std::hex << last;
    }
    EXPECT_EQ(rows, 143);
    EXPECT_EQ(names.size(), 143);
    EXPECT_EQ(texts.size(), 143);
}

TEST(CryptoErrorTable, CodeOutsideGivesTheSystemText)
{
    // Without a row the name and the text are the same string. The code is printed as an unsigned
    // decimal, so 0x80093001 below appears as 2148085761 and not as a negative number.
    EXPECT_EQ(CryptoErrorName(5), QStringLiteral("System Error.  Code: 5.\r\nAccess is denied"));
    EXPECT_EQ(CryptoErrorText(5), QStringLiteral("System Error.  Code: 5.\r\nAccess is denied"));
    // No message of the system: the code alone.
    EXPECT_EQ(CryptoErrorText(0x80093001), QStringLiteral("System Error.  Code: 2148085761.\r\n"));
}

TEST(CheckCryptoCall, RaisesForTheThreadsLastError)
{
    // The error is set before the successful call to show that a true result raises nothing even
    // with an error pending. The failing call then reports that same code, so the success did not
    // clear it.
    SetLastCryptoError(0x80090016);
    EXPECT_NO_THROW(CheckCryptoCall(true));
    try {
        CheckCryptoCall(false);
        // FAIL records the failure and returns from the test; it does not go through the catch
        // below.
        FAIL() << "no exception";
    } catch (const ECryptoError& e) {
        // Message carries the readable text, while ErrorMessage carries the symbolic name of the
        // same code.
        EXPECT_EQ(e.Message(), QStringLiteral("Ключевой набор не существует"));
        EXPECT_EQ(e.ErrorCode, 0x80090016u);
        EXPECT_EQ(e.ErrorMessage, QStringLiteral("NTE_BAD_KEYSET"));
    }

    // Another thread's failure is not this thread's last error.
    std::thread([] { SetLastCryptoError(0x8010002A); }).join();
    // A false result raises even when the last error is 0, and the message is then the system's
    // text for success.
    try {
        SetLastCryptoError(0);
        CheckCryptoCall(false);
        FAIL() << "no exception";
    } catch (const ECryptoError& e) {
        EXPECT_EQ(e.ErrorCode, 0u);
        EXPECT_EQ(e.Message(), QStringLiteral("System Error.  Code: 0.\r\nThe operation completed successfully"));
    }
}

TEST(ChainTrustTexts, ErrorBitsInTableOrder)
{
    // 0x21 is 0x20 plus 0x1. Each bit that is set adds its own line ending in CRLF, here the
    // expired certificate first and the untrusted root second.
    EXPECT_EQ(ChainTrustErrorText(0x21),
              QStringLiteral("Этот сертификат или один из сертификатов в цепочке сертификатов просрочен.\r\n"
                             "Этот сертификат или цепочка сертификатов основаны на недоверенном корневом "
                             "сертификате.\r\n"));
    // The table lists 1000000 before 10000.
    EXPECT_EQ(ChainTrustErrorText(0x1010000),
              QStringLiteral("Состояние отзыва сертификата или одного из сертификатов в цепочке сертификатов "
                             "недоступно или устарело.\r\n"
                             "Цепочка сертификатов не является законченной.\r\n"));
    // A single bit gives a single line, still closed by CRLF.
    EXPECT_EQ(ChainTrustErrorText(0x1000),
              QStringLiteral("Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение "
                             "расширения имени которое содержит неподдерживаемые поля.)\r\n"));
    // A mask with no known bit gives the fallback with the whole value in decimal, 0x100000 being
    // 1048576, and no line break at the end.
    EXPECT_EQ(ChainTrustErrorText(0x100000),
              QStringLiteral("Неизвестная ошибка при проверке состояния сертификата : 1048576"));
}

TEST(ChainTrustTexts, InfoBits)
{
    // 0x10008 is 0x10000 plus 0x8: the self-signed line comes from the low bit, the complete chain
    // line from the high one.
    EXPECT_EQ(ChainTrustInfoText(0x10008), QStringLiteral("Это самоподписанный сертификат.\r\n"
                                                          "Построенная цепочка сертификатов является полной.\r\n"));
    // Zero is not treated as an empty status: it gets the fallback text, as an unknown bit does.
    EXPECT_EQ(ChainTrustInfoText(0), QStringLiteral("Неизвестный статус состояния сертификата : 0"));
    EXPECT_EQ(ChainTrustInfoText(0x10), QStringLiteral("Неизвестный статус состояния сертификата : 16"));
}

TEST(CrlReasonTexts, EveryReasonAndNoOther)
{
    // The common heading is part of every known reason's text, so callers get the full message
    // from one call.
    const QString head = QStringLiteral("Сертификат или подпись была отозвана.\r\nПричина : ");
    const std::pair<int, const char*> rows[] = {
        {0, "Не указана"},
        {1, "Компрометация ключа"},
        {2, "Компрометация ЦС"},
        {3, "Изменение принадлежности"},
        {4, "Сертификат заменен"},
        {5, "Прекращение работы"},
        {6, "Приостановление действия"},
        {8, "Удаление из СОС"},
        {9, "Изменение полномочий"},
        {10, "Компрометация"},
    };
    for (const auto& [reason, text] : rows)
        EXPECT_EQ(CrlReasonText(CRLReason(reason)), head + QString::fromUtf8(text)) << reason;
    // The standard leaves reason 7 unused, and 10 is the last one defined. Both values here give
    // an empty string, without even the heading.
    EXPECT_EQ(CrlReasonText(CRLReason(7)), QString());
    EXPECT_EQ(CrlReasonText(CRLReason(11)), QString());
}

} // namespace
