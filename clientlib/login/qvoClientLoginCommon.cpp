/*
 * Holds the steps that the login window and its workers share: the version text, the check of a
 * login answer, the wiping of secrets, the signature login and the replaceable source of signing
 * components. LoginBySignature runs within a worker and gets the actual signing as a function, so
 * the signature workers differ only in what they pass as sign.
 */
#include "clientlib/login/qvoClientLoginCommon.h"

#include "clientlib/login/LoginIntf.h"
#include "clientlib/signing/qvoSSVCore.h"
#include "clientlib/soap/ServiceWorker.h"
#include "platform/Cp1251.h"
#include "platform/Exceptions.h"
#include "platform/VersionInfo.h"

#include <mutex>

QString GetApplicationFileVersion()
{
    try {
        const TVersionBlock block = ReadVersionBlock();
        const QString table = FirstStringTable(block);
        if (table.isEmpty())
            return QString();
        return VerQueryString(block, table + QStringLiteral("FileVersion")).value_or(QString());
    } catch (const Exception&) {
        // A version block that cannot be read must not stop the login, so the failure ends here as
        // an empty text.
        return QString();
    }
}

TLoginResult LoginResultOf(const TAuthorizedUserData& data)
{
    if (data.SessionKey.isEmpty())
        throw Exception(QStringLiteral("Сервер не вернул ключ сессии"));
    return TLoginResult{data.SessionKey, data.IDTrader, data.IDFirm, data.IDRole};
}

void ForgetSecret(QString& secret)
{
    secret.fill(QChar(0));
    secret.clear();
}

void ForgetSecret(QByteArray& secret)
{
    secret.fill('\0');
    secret.clear();
}

TLoginResult LoginBySignature(const TLoginServiceData& data, TServiceWorkerContext& context,
                              const TSignTempKey& sign)
{
    // The client has to be pointed at the service before the first call below.
    context.PointClient(TrimText(data.LoginURL), LoginServicePath,
                        TProxySettings{data.Proxy, data.ProxyUserName, data.ProxyPassword}, false);
    TLoginClient login(context.Client());
    QString tempKey;
    login.GetTempKey(tempKey);
    const TDateTime signingTime = login.GetServerDateTime();

    TAuthorisationDataEDS authorisation;
    authorisation.TempKey = tempKey;
    // The signature covers the key's bytes in the code page, while the key itself is sent as text.
    // Both must come from the same tempKey, or the signature would not belong to the key sent.
    authorisation.TempKeySignature = sign(ToCp1251(tempKey), signingTime);
    authorisation.IDApplication = data.SoftwareID;
    authorisation.ApplicationVersion = data.Version;
    TAuthorizedUserData user;
    TSignerCertificateData signer;  // received and not read
    login.LoginByElectronicSignature(authorisation, user, signer);
    return LoginResultOf(user);
}

namespace {
// Guards the factory, which may be set on one thread while a worker reads it on another.
std::mutex FactoryLock;
TSigningComponentFactory& Factory()
{
    static TSigningComponentFactory factory;
    return factory;
}
} // namespace

void SetSigningComponentFactory(TSigningComponentFactory factory)
{
    std::lock_guard lock(FactoryLock);
    Factory() = std::move(factory);
}

std::unique_ptr<TSimpleSignVerify> CreateSigningComponentFromFactory()
{
    TSigningComponentFactory factory;
    {
        std::lock_guard lock(FactoryLock);
        // The factory is copied under the lock and called after its release. A slow factory thus
        // blocks nobody, and one that calls SetSigningComponentFactory does not deadlock on the
        // non-recursive mutex.
        factory = Factory();
    }
    return factory ? factory() : nullptr;
}
