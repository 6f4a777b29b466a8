#include "tests/fakes/FakeLoginService.h"

#include "tests/fakes/FakeExchangeData.h"

#include <QDateTime>
#include <QUuid>

const char* const FakeLoginRefusedText = "Неверное имя пользователя или пароль";

QList<TFakeLoginUser> FakeDemoLoginUsers()
{
    return {
        // MD5 of the bytes 6D 00 65 00 6D 00 62 00 65 ("member123" as the terminal digests it).
        {QStringLiteral("member"), QStringLiteral("646A35A0C9491E1278E3F29683C70C06"), 101, 11, 5,
         QStringLiteral("DEMO-MEMBER-SESSION")},
        // MD5 of the bytes 62 00 75 00 64 00 67 00 65 ("budget123"): a member of firm 12 who buys
        // from the government budget.
        {QStringLiteral("budget"), QStringLiteral("BF226E74FDA1B0CF58C40770DFBBA4C3"), 102, 12, 5,
         QStringLiteral("DEMO-BUDGET-SESSION")},
        // MD5 of the bytes 62 00 72 00 6F 00 6B 00 65 ("broker123").
        {QStringLiteral("broker"), QStringLiteral("543B89A59A2B85107F2425799CD11E14"), 201, 1, 4,
         QStringLiteral("DEMO-BROKER-SESSION")},
    };
}

namespace {

const QString ClassesNamespace = QStringLiteral("urn:LoginClasses");

TFakeValue AuthorizedUserData(const QString& sessionKey, const TFakeLoginUser& user)
{
    return TFakeValue::Object(ClassesNamespace, QStringLiteral("TAuthorizedUserData"),
                              {{QStringLiteral("SessionKey"), TFakeValue::String(sessionKey)},
                               {QStringLiteral("IDTrader"), TFakeValue::Int(user.TraderID)},
                               {QStringLiteral("IDFirm"), TFakeValue::Int(user.FirmID)},
                               {QStringLiteral("IDRole"), TFakeValue::Int(user.Role)},
                               {QStringLiteral("ErrorCode"), TFakeValue::Int(0)},
                               {QStringLiteral("WarningMessage"), TFakeValue::String(QString())},
                               {QStringLiteral("IDLanguage"), TFakeValue::String(QStringLiteral("ru"))}})
        .MultiRef();
}

} // namespace

void MountFakeLoginService(TFakeExchange& fake, const TFakeLoginOptions& options)
{
    const QList<TFakeLoginUser> users = options.Users.isEmpty() ? FakeDemoLoginUsers() : options.Users;
    const bool emptyKey = options.EmptySessionKey;

    fake.On(FakeService::Login, QStringLiteral("LoginByPassword"), [users, emptyKey](const TRecordedRequest& r) {
        const QString login = r.Param(QStringLiteral("AuthorisationData.Login"));
        const QString digest = r.Param(QStringLiteral("AuthorisationData.Password"));
        for (const TFakeLoginUser& user : users) {
            if (user.Login == login && user.PasswordDigest == digest) {
                return TFakeResponse::To(r)
                    .Out(QStringLiteral("AuthorizedUserData"),
                         AuthorizedUserData(emptyKey ? QString() : user.SessionKey, user))
                    .Reply();
            }
        }
        return TFakeReply::Fault(QString::fromUtf8(FakeLoginRefusedText));
    });

    fake.On(FakeService::Login, QStringLiteral("GetServerDateTime"), [](const TRecordedRequest& r) {
        return TFakeResponse::To(r).Return(TFakeValue::Double(FakeDaysSince1899(QDateTime::currentDateTime()))).Reply();
    });

    fake.On(FakeService::Login, QStringLiteral("GetTempKey"), [](const TRecordedRequest& r) {
        return TFakeResponse::To(r)
            .Out(QStringLiteral("TempKey"), TFakeValue::String(QUuid::createUuid().toString(QUuid::WithoutBraces)))
            .Reply();
    });
}
