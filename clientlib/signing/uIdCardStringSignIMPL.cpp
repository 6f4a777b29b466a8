/*
 * Has a text signed by the ID-card service and returns the signature, turning failures into
 * exceptions with readable messages. The operation posts the text through a request manager,
 * parses the reply as a JSON object, checks its "error" code and only then reads "sig". The free
 * function at the end runs one such operation with the default time-outs, picks the abort flag and
 * rewords transport failures. The output string is cleared at the start and filled as the last
 * step, so a call that throws leaves it empty.
 */
#include "clientlib/signing/uIdCardStringSignIMPL.h"

#include "clientlib/signing/wqeAbortScope.h"
#include "clientlib/soap/SoapErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>

namespace {

// Used both for a reply that is not a JSON object, with code 0, and for a successful reply whose
// "sig" is missing or structured.
const QString NoSignature = QStringLiteral("Не удалось получить выработанную подпись");
const QString ReaderDownText = QStringLiteral("Служба считывателя ID-карты недоступна: ");
// No row of the table covers this value, so its message is the general one for unknown codes,
// ending in -99.
constexpr int MissingCode = -99;

// Both ends of the range are inclusive, and a single code has equal ends. Text must be
// null-terminated, because it is converted without a length.
struct TCodeText {
    int From, To;
    const char16_t* Text;
};

// The service's result codes; several share a text.
const TCodeText CodeTexts[] = {
    {-1, -1, u"Неверный PIN 2"},
    {1, 1, u"Нет карты"},
    {100, 100, u"Не удалось инициализировать TLS-соединение"},
    {201, 201, u"Ошибка получения структуры EVP_MD"},
    {202, 202, u"Ошибка инициализации ctx контекста дайджеста"},
    {203, 203, u"Ошибка хеширования cnt байтов данных в d в контекст дайджеста ctx"},
    {204, 204, u"Ошибка получения значения дайджеста из ctx и помещения его в md"},
    {205, 205, u"Ошибка установки ctx контекста проверки для использования дайджеста с именем «mdname» и открытым ключом «pkey»"},
    {206, 206, u"Ошибка хеширования cnt байт данных в d в контекст проверки ctx"},
    {207, 207, u"Не удалось собрать сведения о СОК"},
    {208, 208, u"Не удалось собрать сведения о cms-структуре"},
    {209, 209, u"Не удалось создать структуру X509_STORE"},
    {210, 210, u"Не удалось добавить СОК в структуру X509_STORE"},
    {211, 211, u"Не удалось добавить CRL в структуру X509_STORE"},
    {212, 213, u"Не удалось установить значение по умолчанию для соответствующих значений, используемых при проверке цепочки СОК"},
    {214, 214, u"Не удалось вернуть указатель на указатель ASN1_OCTET_STRING, содержащий встроенный контент"},
    {215, 215, u"Не удалось проверить cms-структуру"},
    {216, 216, u"Не удалось проверить СОК"},
    {217, 217, u"Не удалось вернуть все структуры CMS_SignerInfo, связанные со\u00A0структурой signedData\u00A0CMS"},
    {218, 218, u"Не удалось получить структуру CMS_SignerInfo"},
    {219, 219, u"Не удалось извлечь ЭЦП, связанную с si, в указателе на структуру ASN1_OCTET_STRING"},
    {801, 801, u"Не получена команда на инициализацию"},
    {802, 802, u"Пароль заблокирован навсегда"},
    {803, 803, u"Не удалось отправить защищенную команду на терминал"},
    {804, 804, u"Отменен ввод пароля"},
    {805, 805, u"Пароль заблокирован"},
    {806, 806, u"Отменен выбор СОК"},
    {807, 807, u"Ошибка получения длины закодированной структуры szOID_RSA_signingTime"},
    {808, 808, u"Ошибка получения закодированной структуры szOID_RSA_signingTime"},
    {809, 809, u"Ошибка получения OID алгоритма хэширования"},
    {900, 900, u"Не совпали данные ЭЦП и Scope_ПС"},
    {901, 901, u"Нет базовой ЭЦП в cms-структуре"},
    {902, 902, u"Не удалось проверить ЭЦП"},
    {903, 903, u"ЭЦП вычислена позже, чем 300\u00A0с"},
    {904, 904, u"Нет подписанных данных"},
    {905, 905, u"Формат ЭЦП некорректен"},
    {906, 906, u"Не удалось проверить ЭЦП"},
    {907, 907, u"Не удалось проверить базовую ЭЦП"},
    {908, 909, u"Не удалось прочитать данные с идентификационной карты (КТА)"},
    {910, 910, u"Не удалось инициализировать протокол Bauth"},
    {911, 911, u"Не удалось проверить СОК терминала"},
    {912, 912, u"Не удалось отправить первое сообщение протокола Bauth"},
    {913, 913, u"Не удалось отправить третье сообщение протокола Bauth"},
    {914, 914, u"Ошибка одного из шагов терминала"},
    {915, 915, u"Не удалось отправить защищенную команду на идентификационную карту (КТА)"},
    {916, 916, u"Не удалось инициализировать engine"},
    {917, 917, u"Не удалось прочитать данные с идентификационной карты (КТА)"},
    {918, 918, u"Отменено подтверждение списка запрашиваемых разрешений"},
    {919, 926, u"Не удалось загрузить CRL"},
    {927, 927, u"Отменено подтверждение отсутствия роли в СОК"},
    {928, 929, u"Не удалось загрузить открытый ключ"},
    {930, 930, u"Не удалось создать"},
    {931, 931, u"Некорректный пароль"},
    {932, 932, u"Не удалось загрузить ключи с usb-токена"},
    {933, 933, u"Не удалось получить сертификат из cms-структуры"},
    {934, 934, u"Не удалось выработать ЭЦП"},
    {935, 935, u"Не удалось загрузить СОК"},
    {936, 936, u"Не удалось подписать хэш-значение"},
    {937, 937, u"Не удалось инициализировать engine"},
    {938, 938, u"Не удалось прочитать СОК терминала eSign с идентификационной карты (КТА)"},
    {939, 939, u"Не удалось собрать сведения о cms-структуре"},
    {940, 943, u"Не удалось найти роль в СОК"},
    {944, 944, u"Не удалось получить СОК при шифровании"},
    {945, 945, u"Не удалось расшифровать данные"},
    {946, 947, u"Не удалось расшифровать данные через криптопровайдер"},
    {948, 948, u"Не удалось расшифровать данные через КТА"},
    {949, 949, u"Не удалось получить СОК с идентификационной карты (КТА)"},
    {950, 950, u"Не удалось законвертировать данные"},
    {951, 951, u"Не удалось получить список подключенных универсальных считывателей КТА СУ-1"},
    {952, 952, u"Не удалось найти подключенный универсальный считыватель КТА СУ-1"},
    {953, 953, u"Идентификационная карта (КТА) не подключена"},
    {954, 954, u"Универсальный считыватель КТА СУ-1"},
    {955, 955, u"Ошибка проверки открытого ключа"},
    {956, 956, u"Не удалось установить тип профиля сообщения, используемый в ЭЦП"},
    {957, 957, u"Не удалось подписать открытый ключ"},
    {958, 958, u"Не удалось получить CTX"},
    {959, 959, u"Не удалось инициализировать CTX контекста алгоритма открытого ключа для ЭЦП"},
    {960, 960, u"Не удалось получить MD"},
    {961, 961, u"Не удалось установить контекст"},
    {962, 962, u"Не удалось подписать данные CTX и поместить ЭЦП в sig"},
    {963, 963, u"Не удалось хэшировать байт данных в контекст ЭЦП"},
    {25538, 25538, u"Неверный PIN 1"},
};

// A JSON value as the text the reply reader works with; false for objects and arrays.
bool ValueText(const QJsonValue& value, QString& text)
{
    // Null and undefined count as readable and give empty text, so callers that treat them
    // differently must test for them first, as ResultCode does.
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        text.clear();
        return true;
    case QJsonValue::String:
        text = value.toString();
        return true;
    case QJsonValue::Bool:
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    case QJsonValue::Double:
        // The shortest form that reads back as the same double keeps whole codes free of a
        // fraction: 934 becomes "934", while 1.5 stays "1.5" and is later rejected as a code.
        text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        return true;
    default:
        return false;
    }
}

// The "error" member: a missing or null member is -99; anything but a decimal integer fails.
int ResultCode(const QJsonObject& reply)
{
    // The code may arrive as a number or as a string: 934 and "934" give the same result. An empty
    // string is not treated as missing; it fails the digit check below and throws.
    const auto it = reply.constFind(QLatin1String("error"));
    if (it == reply.constEnd() || it->isNull())
        return MissingCode;
    QString text;
    // An object or array can never be a code. It is turned into compact JSON only so that the
    // exception can quote it: [1] is reported as '[1]'.
    if (!ValueText(*it, text)) {
        const QJsonDocument nested = it->isObject() ? QJsonDocument(it->toObject()) : QJsonDocument(it->toArray());
        text = QString::fromUtf8(nested.toJson(QJsonDocument::Compact));
    }
    // The whole text has to be digits with an optional sign, so "+7" passes, while "1.5", "true"
    // and " 7" with a leading space do not. Being static, the pattern is built once and shared by
    // later calls.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = decimal.match(text).hasMatch();
    // The pattern does not limit the size, so toInt reports through ok whether the value fits an
    // int: "99999999999" matches the pattern but still ends in the exception.
    const int code = ok ? text.toInt(&ok, 10) : 0;
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return code;
}

} // namespace

QString IdCardResultCodeMessage(int code)
{
    // The ranges do not overlap, so the order of the rows does not affect the result. Code 941,
    // for example, is matched by the row 940 to 943. A new row has to keep clear of the existing
    // ranges, or the earlier one wins.
    for (const TCodeText& entry : CodeTexts)
        if (code >= entry.From && code <= entry.To)
            return QString::fromUtf16(entry.Text);
    // Codes in the gaps, such as 220, end up here, and the number is kept in the text so that the
    // user can still report it.
    return QStringLiteral("Неизвестная ошибка, код ") + QString::number(code);
}

// The abort flag is held as a pointer, not copied, so it must outlive the operation. A null
// pointer means that no flag is watched.
TIDCardOperation::TIDCardOperation(const QString& aIdCardReaderUrl, const TIdCardReaderTimeouts& timeouts,
                                   const std::atomic_bool* abort)
    : fIdCardReaderUrl(aIdCardReaderUrl), FTimeouts(timeouts), FAbort(abort)
{
}

void TIDCardOperation::SignStringIdCard(const QString& aData, QString& aSignature)
{
    aSignature.clear();
    // A new manager for each call matters because a manager keeps the members of earlier requests.
    // It lets one operation sign several texts in turn without mixing their data.
    TIdCardPostRequestManager manager(fIdCardReaderUrl, FTimeouts, FAbort);
    QString response;
    // The manager splits at the first colon, which is the one in this prefix, so colons in aData
    // are kept: "a:b" is sent as {"data":"a:b"}.
    manager.SendRequestAndReceiveResponse(QStringLiteral("data:") + aData, response);

    QJsonParseError parseError;
    // The manager leaves the response empty for statuses it does not read. Empty text is not valid
    // JSON, so such an answer is reported below as a missing signature.
    const QJsonDocument document = QJsonDocument::fromJson(response.toUtf8(), &parseError);
    // Only an object can carry a code; anything else is as unreadable as an empty reply.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw EIdCardError(NoSignature, 0);
    const QJsonObject reply = document.object();

    // The code is checked before the signature is looked at, so a refusal is reported with its own
    // reason. A reply with "error" 804 throws the message for a cancelled password entry and
    // carries 804 in the exception.
    const int code = ResultCode(reply);
    if (code != IdCardResultSuccess)
        throw EIdCardError(IdCardResultCodeMessage(code), code);

    // The code stored in this exception is the success code, since the service reported no error
    // of its own. That differs from the 0 passed for an unreadable reply only if success is not 0.
    const auto sig = reply.constFind(QLatin1String("sig"));
    QString signature;
    if (sig == reply.constEnd() || !ValueText(*sig, signature))
        throw EIdCardError(NoSignature, code);
    // Assigned only after every check has passed, so the caller never receives a signature
    // together with an exception.
    aSignature = signature;
}

void SignStringByIdCard(const QString& aData, QString& aSignature, const QString& aIdCardReaderUrl,
                        const std::atomic_bool* abort)
{
    aSignature.clear();
    // A flag given by the caller takes precedence; otherwise the one from the current abort scope
    // is used. The time-out defaults are read at this moment, so a change made during the call
    // does not affect it.
    TIDCardOperation operation(aIdCardReaderUrl, DefaultIdCardReaderTimeouts(),
                               abort ? abort : TCryptoAbortScope::Current());
    // Only ESOAPHTTPException is reworded; exceptions that are not of that type pass through
    // unchanged, so card errors keep their code and text. The reworded error carries code 0,
    // because no result code came from the service, and appends the transport message to the
    // prefix.
    try {
        operation.SignStringIdCard(aData, aSignature);
    } catch (const ESOAPHTTPException& e) {
        // The reader is a service of this computer, not the exchange: a failure to reach it must
        // not read like the exchange's connection texts.
        throw EIdCardError(ReaderDownText + e.Message(), 0);
    }
}
