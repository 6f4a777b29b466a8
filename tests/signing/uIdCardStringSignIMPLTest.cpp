/*
 * Exercises signing of a Base64 string through the HTTP service of a card reader, with
 * TFakeCardReader standing in for that service. A test sets the status and body to answer with,
 * signs against the fake's Url, and checks the signature or the type and text of the exception;
 * the request itself can be read back from the fake afterwards. Result code 36864 is the only one
 * here that yields a signature. Connection failures are staged with a port that refuses, and waits
 * with an answer that is held back while a timeout or an abort flag ends the call.
 */
#include "clientlib/signing/uIdCardStringSignIMPL.h"

#include "clientlib/soap/SoapErrors.h"
#include "tests/fakes/FakeCardReader.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// A port of 127.0.0.1 that is bound but never listens, so connecting is refused.
class TClosedPort {
public:
    // Port 0, left by the zeroed address, makes the system pick a free port, and getsockname is
    // what tells which one. The socket stays open for the object's lifetime, so no other program
    // can take the port and start answering on it.
    TClosedPort() : FSocket(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("bind");
        FPort = ntohs(addr.sin_port);
    }
    ~TClosedPort() { close(FSocket); }
    int Port() const { return FPort; }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/sign_kta_cms").arg(FPort); }

private:
    int FSocket;
    int FPort = 0;
};

// Signing reports this text for the statuses 404 and 500 as well as for a 200 answer whose JSON
// cannot be parsed or has no usable sig.
const QString NoSignature = QStringLiteral("Не удалось получить выработанную подпись");

// The message of the EIdCardError that signing against this answer raises.
QString RefusalOf(TFakeCardReader& service, int status, const QByteArray& body)
{
    service.Answer(status, body);
    // Starts non-empty so that the check in the handler proves the call cleared its output; an
    // untouched string would still read "old".
    QString signature = QStringLiteral("old");
    try {
        SignStringByIdCard(QStringLiteral("QUJD"), signature, service.Url());
    } catch (const EIdCardError& e) {
        EXPECT_EQ(signature, QString()) << body.constData();
        return e.Message();
    }
    ADD_FAILURE() << "no failure for " << body.constData() << ", signature " << signature.toStdString();
    return QString();
}

TEST(IdCardReader, DefaultAddress)
{
    EXPECT_EQ(MakeIdCardReaderURL(), QStringLiteral("http://127.0.0.1:8084/sign_kta_cms"));
    EXPECT_EQ(MakeIdCardReaderURL(QStringLiteral("::1"), 9000), QStringLiteral("http://[::1]:9000/sign_kta_cms"));
}

TEST(IdCardReader, SignsThroughOneJsonPost)
{
    TFakeCardReader service;
    service.Answer(200, R"({"error":36864,"sig":"MIIBsig+/=="})");
    QString signature;
    SignStringByIdCard(QStringLiteral("QUJD+/8="), signature, service.Url());

    EXPECT_EQ(signature, QStringLiteral("MIIBsig+/=="));
    EXPECT_EQ(service.Method(), "POST");
    EXPECT_EQ(service.Path(), "/sign_kta_cms");
    EXPECT_EQ(service.Version(), "HTTP/1.1");
    EXPECT_EQ(service.ContentType(), "application/json; charset=utf-8");
    EXPECT_FALSE(service.HasExpect());
    // The Base64 characters + and / reach the service as they are: the body is JSON, so neither
    // URL encoding nor an escaped slash may appear in it.
    EXPECT_EQ(service.Body(), QByteArray(R"({"data":"QUJD+/8="})"));
}

TEST(IdCardReader, ManagerSplitsAtTheFirstColonAndKeepsItsMembers)
{
    TFakeCardReader service;
    service.Answer(200, "Ответ службы");
    TIdCardPostRequestManager manager(service.Url());
    QString response = QStringLiteral("stale");

    // Text without a colon adds no member, so the body is an empty object, yet the request is
    // still sent and its answer replaces the stale text.
    manager.SendRequestAndReceiveResponse(QStringLiteral("no colon at all"), response);
    EXPECT_EQ(service.Body(), QByteArray("{}"));
    EXPECT_EQ(response, QStringLiteral("Ответ службы"));

    // Only the first colon separates name from value: data:a:b::ЭЦП gives the name data and the
    // value a:b::ЭЦП, later colons included. The body is compared as UTF-8 bytes, two for each
    // Cyrillic letter, while JSONText returns the same JSON as a QString.
    manager.SendRequestAndReceiveResponse(QStringLiteral("data:a:b::ЭЦП"), response);
    EXPECT_EQ(service.Body(), QByteArray("{\"data\":\"a:b::\xD0\xAD\xD0\xA6\xD0\x9F\"}"));
    EXPECT_EQ(manager.JSONText(), QStringLiteral("{\"data\":\"a:b::ЭЦП\"}"));

    // One manager, one request: what an earlier request added is sent again.
    manager.SendRequestAndReceiveResponse(QStringLiteral("x:"), response);
    // x: has nothing after its colon and still becomes a member, with an empty value. A caller
    // that wants a request with only its own members needs a new manager.
    EXPECT_EQ(service.Body(), QByteArray(R"({"data":"a:b::ЭЦП","x":""})"));
}

TEST(IdCardReader, OnlyA400AnswerKeepsItsBody)
{
    TFakeCardReader service;
    TIdCardPostRequestManager manager(service.Url());
    QString response;
    service.Answer(400, R"({"error":931})");
    // Neither status makes the manager throw: for 400 the caller gets the body, for 500 an empty
    // response, which also replaces the text left from the first call.
    manager.SendRequestAndReceiveResponse(QStringLiteral("data:A"), response);
    EXPECT_EQ(response, QStringLiteral(R"({"error":931})"));
    service.Answer(500, R"({"error":931})");
    manager.SendRequestAndReceiveResponse(QStringLiteral("data:A"), response);
    EXPECT_EQ(response, QString());

    // The same rule seen from signing: at 400 the body is still evaluated and 931 gives its own
    // text, at 500 the body is dropped and only the general text is left. Even a body with code
    // 36864 and a signature does not sign when the status is 404.
    EXPECT_EQ(RefusalOf(service, 400, R"({"error":931})"), QStringLiteral("Некорректный пароль"));
    EXPECT_EQ(RefusalOf(service, 500, R"({"error":931})"), NoSignature);
    EXPECT_EQ(RefusalOf(service, 404, R"({"error":36864,"sig":"x"})"), NoSignature);
}

TEST(IdCardReader, EveryResultCodeGivesItsText)
{
    static const struct {
        int Code;
        const char16_t* Text;
    } cases[] = {
        {-1, u"Неверный PIN 2"},
        {1, u"Нет карты"},
        {100, u"Не удалось инициализировать TLS-соединение"},
        {201, u"Ошибка получения структуры EVP_MD"},
        {202, u"Ошибка инициализации ctx контекста дайджеста"},
        {203, u"Ошибка хеширования cnt байтов данных в d в контекст дайджеста ctx"},
        {204, u"Ошибка получения значения дайджеста из ctx и помещения его в md"},
        {205, u"Ошибка установки ctx контекста проверки для использования дайджеста с именем «mdname» и открытым ключом «pkey»"},
        {206, u"Ошибка хеширования cnt байт данных в d в контекст проверки ctx"},
        {207, u"Не удалось собрать сведения о СОК"},
        {208, u"Не удалось собрать сведения о cms-структуре"},
        {209, u"Не удалось создать структуру X509_STORE"},
        {210, u"Не удалось добавить СОК в структуру X509_STORE"},
        {211, u"Не удалось добавить CRL в структуру X509_STORE"},
        {212, u"Не удалось установить значение по умолчанию для соответствующих значений, используемых при проверке цепочки СОК"},
        {213, u"Не удалось установить значение по умолчанию для соответствующих значений, используемых при проверке цепочки СОК"},
        {214, u"Не удалось вернуть указатель на указатель ASN1_OCTET_STRING, содержащий встроенный контент"},
        {215, u"Не удалось проверить cms-структуру"},
        {216, u"Не удалось проверить СОК"},
        {217, u"Не удалось вернуть все структуры CMS_SignerInfo, связанные со\u00A0структурой signedData\u00A0CMS"},
        {218, u"Не удалось получить структуру CMS_SignerInfo"},
        {219, u"Не удалось извлечь ЭЦП, связанную с si, в указателе на структуру ASN1_OCTET_STRING"},
        {801, u"Не получена команда на инициализацию"},
        {802, u"Пароль заблокирован навсегда"},
        {803, u"Не удалось отправить защищенную команду на терминал"},
        {804, u"Отменен ввод пароля"},
        {805, u"Пароль заблокирован"},
        {806, u"Отменен выбор СОК"},
        {807, u"Ошибка получения длины закодированной структуры szOID_RSA_signingTime"},
        {808, u"Ошибка получения закодированной структуры szOID_RSA_signingTime"},
        {809, u"Ошибка получения OID алгоритма хэширования"},
        {900, u"Не совпали данные ЭЦП и Scope_ПС"},
        {901, u"Нет базовой ЭЦП в cms-структуре"},
        {902, u"Не удалось проверить ЭЦП"},
        {903, u"ЭЦП вычислена позже, чем 300\u00A0с"},
        {904, u"Нет подписанных данных"},
        {905, u"Формат ЭЦП некорректен"},
        {906, u"Не удалось проверить ЭЦП"},
        {907, u"Не удалось проверить базовую ЭЦП"},
        {908, u"Не удалось прочитать данные с идентификационной карты (КТА)"},
        {909, u"Не удалось прочитать данные с идентификационной карты (КТА)"},
        {910, u"Не удалось инициализировать протокол Bauth"},
        {911, u"Не удалось проверить СОК терминала"},
        {912, u"Не удалось отправить первое сообщение протокола Bauth"},
        {913, u"Не удалось отправить третье сообщение протокола Bauth"},
        {914, u"Ошибка одного из шагов терминала"},
        {915, u"Не удалось отправить защищенную команду на идентификационную карту (КТА)"},
        {916, u"Не удалось инициализировать engine"},
        {917, u"Не удалось прочитать данные с идентификационной карты (КТА)"},
        {918, u"Отменено подтверждение списка запрашиваемых разрешений"},
        {919, u"Не удалось загрузить CRL"},
        {920, u"Не удалось загрузить CRL"},
        {921, u"Не удалось загрузить CRL"},
        {922, u"Не удалось загрузить CRL"},
        {923, u"Не удалось загрузить CRL"},
        {924, u"Не удалось загрузить CRL"},
        {925, u"Не удалось загрузить CRL"},
        {926, u"Не удалось загрузить CRL"},
        {927, u"Отменено подтверждение отсутствия роли в СОК"},
        {928, u"Не удалось загрузить открытый ключ"},
        {929, u"Не удалось загрузить открытый ключ"},
        {930, u"Не удалось создать"},
        {931, u"Некорректный пароль"},
        {932, u"Не удалось загрузить ключи с usb-токена"},
        {933, u"Не удалось получить сертификат из cms-структуры"},
        {934, u"Не удалось выработать ЭЦП"},
        {935, u"Не удалось загрузить СОК"},
        {936, u"Не удалось подписать хэш-значение"},
        {937, u"Не удалось инициализировать engine"},
        {938, u"Не удалось прочитать СОК терминала eSign с идентификационной карты (КТА)"},
        {939, u"Не удалось собрать сведения о cms-структуре"},
        {940, u"Не удалось найти роль в СОК"},
        {941, u"Не удалось найти роль в СОК"},
        {942, u"Не удалось найти роль в СОК"},
        {943, u"Не удалось найти роль в СОК"},
        {944, u"Не удалось получить СОК при шифровании"},
        {945, u"Не удалось расшифровать данные"},
        {946, u"Не удалось расшифровать данные через криптопровайдер"},
        {947, u"Не удалось расшифровать данные через криптопровайдер"},
        {948, u"Не удалось расшифровать данные через КТА"},
        {949, u"Не удалось получить СОК с идентификационной карты (КТА)"},
        {950, u"Не удалось законвертировать данные"},
        {951, u"Не удалось получить список подключенных универсальных считывателей КТА СУ-1"},
        {952, u"Не удалось найти подключенный универсальный считыватель КТА СУ-1"},
        {953, u"Идентификационная карта (КТА) не подключена"},
        {954, u"Универсальный считыватель КТА СУ-1"},
        {955, u"Ошибка проверки открытого ключа"},
        {956, u"Не удалось установить тип профиля сообщения, используемый в ЭЦП"},
        {957, u"Не удалось подписать открытый ключ"},
        {958, u"Не удалось получить CTX"},
        {959, u"Не удалось инициализировать CTX контекста алгоритма открытого ключа для ЭЦП"},
        {960, u"Не удалось получить MD"},
        {961, u"Не удалось установить контекст"},
        {962, u"Не удалось подписать данные CTX и поместить ЭЦП в sig"},
        {963, u"Не удалось хэшировать байт данных в контекст ЭЦП"},
        {25538, u"Неверный PIN 1"},
        {964, u"Неизвестная ошибка, код 964"},
        {0, u"Неизвестная ошибка, код 0"},
        {-2, u"Неизвестная ошибка, код -2"},
        {36865, u"Неизвестная ошибка, код 36865"},
    };
    TFakeCardReader service;
    for (const auto& c : cases) {
        // For the first row this builds {"error":-1,"sig":"S"}. A signature is in every answer, so
        // it is the code alone that makes signing refuse.
        service.Answer(200, QByteArray(R"({"error":)") + QByteArray::number(c.Code) + R"(,"sig":"S"})");
        QString signature;
        try {
            SignStringByIdCard(QStringLiteral("QUJD"), signature, service.Url());
            ADD_FAILURE() << "code " << c.Code << " signed";
        } catch (const EIdCardError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf16(c.Text)) << "code " << c.Code;
            EXPECT_EQ(e.ResultCode(), c.Code);
        }
    }
}

TEST(IdCardReader, RepliesThatAreReadOrRefused)
{
    // A code may come as a number or as a string of digits. A missing or null code is reported as
    // -99, so it is refused even with a signature beside it. A null sig counts as an empty
    // signature, while a missing one or an array is refused. Cut-off JSON, a top-level array, HTML
    // and an empty body all end in the general text.
    static const struct {
        const char* Reply;
        const char16_t* Signature;  // null: refused with Message
        const char16_t* Message;
    } cases[] = {
        {R"({"sig":"S","error":"36864"})", u"S", nullptr},
        {R"({"error":36864,"sig":null})", u"", nullptr},
        {R"({"error":36864})", nullptr, u"Не удалось получить выработанную подпись"},
        {R"({"error":36864,"sig":["S"]})", nullptr, u"Не удалось получить выработанную подпись"},
        {R"({"error":"1","sig":"S"})", nullptr, u"Нет карты"},
        {R"({"sig":"S"})", nullptr, u"Неизвестная ошибка, код -99"},
        {R"({"error":null,"sig":"S"})", nullptr, u"Неизвестная ошибка, код -99"},
        {"", nullptr, u"Не удалось получить выработанную подпись"},
        {"<html>busy</html>", nullptr, u"Не удалось получить выработанную подпись"},
        {R"({"error":36864,"sig":"S")", nullptr, u"Не удалось получить выработанную подпись"},
        {R"([{"error":36864,"sig":"S"}])", nullptr, u"Не удалось получить выработанную подпись"},
    };
    TFakeCardReader service;
    for (const auto& c : cases) {
        // Tests the pointer, not the text: the row with the empty signature must take this branch,
        // as signing succeeds there.
        if (c.Signature) {
            service.Answer(200, c.Reply);
            QString signature = QStringLiteral("old");
            SignStringByIdCard(QStringLiteral("QUJD"), signature, service.Url());
            EXPECT_EQ(signature, QString::fromUtf16(c.Signature)) << c.Reply;
        } else {
            EXPECT_EQ(RefusalOf(service, 200, c.Reply), QString::fromUtf16(c.Message)) << c.Reply;
        }
    }
}

TEST(IdCardReader, AnErrorThatIsNotAnIntegerFailsToConvert)
{
    // None of these replies has a sig, so the conversion error comes out before a missing
    // signature is reported. The message quotes the value as text, numbers and true included;
    // 99999999999 is all digits but too large for a 32-bit integer.
    static const struct {
        const char* Reply;
        const char16_t* Message;
    } cases[] = {
        {R"({"error":"abc"})", u"'abc' is not a valid integer value"},
        {R"({"error":1.5})", u"'1.5' is not a valid integer value"},
        {R"({"error":"9000h"})", u"'9000h' is not a valid integer value"},
        {R"({"error":99999999999})", u"'99999999999' is not a valid integer value"},
        {R"({"error":true})", u"'true' is not a valid integer value"},
    };
    TFakeCardReader service;
    for (const auto& c : cases) {
        service.Answer(200, c.Reply);
        QString signature;
        try {
            SignStringByIdCard(QStringLiteral("QUJD"), signature, service.Url());
            ADD_FAILURE() << c.Reply << " signed";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf16(c.Message)) << c.Reply;
        }
    }
}

TEST(IdCardReader, AClosedPortCannotConnect)
{
    TClosedPort closed;
    QString signature = QStringLiteral("old");
    try {
        SignStringByIdCard(QStringLiteral("QUJD"), signature, closed.Url());
        FAIL() << "signed";
    } catch (const EIdCardError& e) {
        // Never the exchange's "(12029) Невозможно установить соединение с сервером".
        EXPECT_EQ(e.Message(), QStringLiteral("Служба считывателя ID-карты недоступна: "
                                              "A connection with the server could not be established"));
    }
    EXPECT_EQ(signature, QString());
}

TEST(IdCardReader, ASilentServiceTimesOut)
{
    TFakeCardReader service;
    service.Answer(200, R"({"error":36864,"sig":"late"})", 8000);
    TIDCardOperation operation(service.Url(), TIdCardReaderTimeouts{1, 1});
    QString signature;
    QElapsedTimer clock;
    clock.start();
    try {
        operation.SignStringIdCard(QStringLiteral("QUJD"), signature);
        FAIL() << "signed";
    } catch (const ESOAPHTTPException& e) {
        EXPECT_EQ(e.StatusCode(), 12002);
        EXPECT_EQ(e.Message(), QStringLiteral("The operation timed out"));
    }
    // The limit lies below the delay of 8000 given to the answer, so this fails if the call waits
    // for the answer instead of giving up.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(signature, QString());
}

TEST(IdCardReader, AnAbortEndsTheWaitForThePin)
{
    TFakeCardReader service;
    service.Answer(200, R"({"error":36864,"sig":"late"})", 10000);
    std::atomic_bool abort{false};
    // The flag has to be set from a second thread because the signing call blocks this one. It is
    // atomic since both threads use it, and it is captured by reference, so it must outlive the
    // thread.
    std::thread canceller([&abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        abort = true;
    });
    QString signature;
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(SignStringByIdCard(QStringLiteral("QUJD"), signature, service.Url(), &abort), EAbort);
    // EXPECT_THROW does not leave the test when it fails, so join is reached in either case;
    // destroying a std::thread that was not joined would end the whole program.
    canceller.join();
    EXPECT_LT(clock.elapsed(), 3000);

    // Already aborted: nothing is sent.
    const int before = service.Requests();
    EXPECT_THROW(SignStringByIdCard(QStringLiteral("QUJD"), signature, service.Url(), &abort), EAbort);
    EXPECT_EQ(service.Requests(), before);
}

TEST(IdCardReader, TheProxyOfTheEnvironmentIsNotUsed)
{
    TFakeCardReader service;
    // A client that followed the proxy variables would be sent to this refusing port and fail, so
    // a signature can only come from a direct connection.
    TClosedPort deadProxy;
    service.Answer(200, R"({"error":36864,"sig":"S"})");
    const std::string proxy = "http://127.0.0.1:" + std::to_string(deadProxy.Port());
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("HTTP_PROXY", proxy.c_str(), 1);
    setenv("all_proxy", proxy.c_str(), 1);
    QString signature;
    // EXPECT_NO_THROW lets the test go on after a failure, so the variables are removed in any
    // case. They belong to the whole process and would otherwise reach the tests that run after
    // this one.
    EXPECT_NO_THROW(SignStringByIdCard(QStringLiteral("QUJD"), signature, service.Url()));
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy"})
        unsetenv(name);
    EXPECT_EQ(signature, QStringLiteral("S"));
}

} // namespace
