/*
 * Serves the login operations of the fake exchange. A password login compares the login and digest
 * with the user table and answers at once. A signature login is a sequence: GetTempKey records a
 * key, GetServerDateTime marks it as ready, and LoginByElectronicSignature uses it up, decodes the
 * signature, verifies it over the key and looks for a user named like the signer. The key table is
 * shared by these three handlers and guarded by its mutex. Refusals are sent as SOAP-style faults
 * with the fixed texts defined here.
 */
#include "tests/fakes/FakeLoginService.h"

#include "tests/fakes/FakeExchangeData.h"
#include "tests/fakes/FakeSignaturePki.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>

#include <memory>
#include <mutex>

const char* const FakeLoginRefusedText = "Неверное имя пользователя или пароль";
const char* const FakeLoginOrderText = "Временный ключ не выдан или не запрошено время сервера";
const char* const FakeLoginSignatureFormatText = "Неверный формат подписи временного ключа";
const char* const FakeLoginBadSignatureText = "Подпись временного ключа не прошла проверку";
const char* const FakeLoginUnknownSignerText = "Владелец сертификата не зарегистрирован в торговой системе";

// FakeDemoParticipants builds its accounts from this list, so a changed session key, firm or role
// here also changes which deposits that session sees and whether it may switch deposit control.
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

// Both kinds of login answer with this object, so their results differ only in the user and key
// passed in. An empty session key still goes out with error code 0.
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

// The temporary keys given out and whether the server's time was asked for since.
struct TTempKeys {
    std::mutex Lock;
    // A key that is absent was not given out or is already used, false means given out, and true
    // means the server's time was asked for afterwards. Access it with Lock held.
    QHash<QString, bool> TimeAsked;
};

// The signature's DER from the text after the provider type.
bool SignatureBytes(const QString& text, QByteArray& der)
{
    // For "75!!!TUlJ" the separator is at 2, the type is 75 and the text from position 5 decodes
    // to the three bytes "MII". A missing separator gives -1 and an empty type gives 0, and both
    // are refused.
    const qsizetype at = text.indexOf(QLatin1String("!!!"));
    if (at <= 0)
        return false;
    bool ok = false;
    const uint type = text.left(at).toUInt(&ok);
    if (!ok)
        return false;
    auto decode = [](const QByteArray& b64, QByteArray& out) {
        // Characters outside Base64 make the decoding fail instead of being skipped, and an empty
        // result counts as a failure too.
        const auto r = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        if (!r || r.decoded.isEmpty())
            return false;
        out = r.decoded;
        return true;
    };
    QByteArray bytes;
    if (!decode(text.mid(at + 3).toLatin1(), bytes))
        return false;
    // The second decoding may read and write the same variable, because the output is assigned
    // only after the input has been decoded completely.
    if (type == 99999 && !decode(bytes, bytes))
        return false;
    der = bytes;
    return true;
}

} // namespace

void MountFakeLoginService(TFakeExchange& fake, const TFakeLoginOptions& options)
{
    // Users, flag and roots are copied into the handlers, so the caller's options need not outlive
    // this call and later changes to them have no effect.
    const QList<TFakeLoginUser> users = options.Users.isEmpty() ? FakeDemoLoginUsers() : options.Users;
    const bool emptyKey = options.EmptySessionKey;

    fake.On(FakeService::Login, QStringLiteral("LoginByPassword"), [users, emptyKey](const TRecordedRequest& r) {
        const QString login = r.Param(QStringLiteral("AuthorisationData.Login"));
        const QString digest = r.Param(QStringLiteral("AuthorisationData.Password"));
        for (const TFakeLoginUser& user : users) {
            // Both comparisons are exact and case-sensitive, so a digest in lower-case digits is
            // refused.
            if (user.Login == login && user.PasswordDigest == digest) {
                return TFakeResponse::To(r)
                    .Out(QStringLiteral("AuthorizedUserData"),
                         AuthorizedUserData(emptyKey ? QString() : user.SessionKey, user))
                    .Reply();
            }
        }
        return TFakeReply::Fault(QString::fromUtf8(FakeLoginRefusedText));
    });

    // The handlers own this table jointly through their captured pointers. Each mounting starts
    // with an empty one, so keys given out before it are unknown to the new handlers.
    auto keys = std::make_shared<TTempKeys>();
    const QList<QByteArray> roots = options.TrustedRootsDer;
    fake.On(FakeService::Login, QStringLiteral("LoginByElectronicSignature"),
            [users, emptyKey, keys, roots](const TRecordedRequest& r) {
                const QString tempKey = r.Param(QStringLiteral("AuthorisationData.TempKey"));
                {
                    // The check and the removal share one lock, so two simultaneous logins cannot
                    // both use the same key. The lock is released before the slower signature
                    // work.
                    std::lock_guard lock(keys->Lock);
                    // A key serves one login.
                    if (!keys->TimeAsked.value(tempKey, false))
                        return TFakeReply::Fault(QString::fromUtf8(FakeLoginOrderText));
                    // The key is gone before the signature is looked at, so a login that fails
                    // later needs a new key and a new time request. A login sent too early leaves
                    // its key in place.
                    keys->TimeAsked.remove(tempKey);
                }
                QByteArray der;
                if (!SignatureBytes(r.Param(QStringLiteral("AuthorisationData.TempKeySignature")), der))
                    return TFakeReply::Fault(QString::fromUtf8(FakeLoginSignatureFormatText));
                QString signer, error;
                // The keys are ASCII: their Windows-1251 bytes are their Latin-1 bytes.
                if (!FakeVerifyDetached(roots, der, tempKey.toLatin1(), signer, error))
                    return TFakeReply::Fault(QString::fromUtf8(FakeLoginBadSignatureText));
                // A signature that verifies still needs a user whose login equals the signer
                // exactly. The password digest plays no part here.
                for (const TFakeLoginUser& user : users) {
                    if (user.Login == signer) {
                        return TFakeResponse::To(r)
                            .Out(QStringLiteral("AuthorizedUserData"),
                                 AuthorizedUserData(emptyKey ? QString() : user.SessionKey, user))
                            .Reply();
                    }
                }
                return TFakeReply::Fault(QString::fromUtf8(FakeLoginUnknownSignerText));
            });

    fake.On(FakeService::Login, QStringLiteral("GetServerDateTime"), [keys](const TRecordedRequest& r) {
        {
            std::lock_guard lock(keys->Lock);
            // No key is read from this request, so it marks all the keys outstanding. If key A is
            // given out, the time is asked for and then key B is given out, only A can log in.
            for (auto it = keys->TimeAsked.begin(); it != keys->TimeAsked.end(); ++it)
                it.value() = true;
        }
        return TFakeResponse::To(r).Return(TFakeValue::Double(FakeDaysSince1899(QDateTime::currentDateTime()))).Reply();
    });

    fake.On(FakeService::Login, QStringLiteral("GetTempKey"), [keys](const TRecordedRequest& r) {
        // The key is a UUID of 36 ASCII characters, which the Latin-1 conversion in the signature
        // check relies on.
        const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            std::lock_guard lock(keys->Lock);
            keys->TimeAsked.insert(key, false);
        }
        return TFakeResponse::To(r).Out(QStringLiteral("TempKey"), TFakeValue::String(key)).Reply();
    });
}
