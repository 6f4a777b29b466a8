#include "clientlib/login/qvoClientLoginCommon.h"

#include "platform/Exceptions.h"
#include "platform/VersionInfo.h"

QString GetApplicationFileVersion()
{
    try {
        const TVersionBlock block = ReadVersionBlock();
        const QString table = FirstStringTable(block);
        if (table.isEmpty())
            return QString();
        return VerQueryString(block, table + QStringLiteral("FileVersion")).value_or(QString());
    } catch (const Exception&) {
        return QString();
    }
}

TLoginResult LoginResultOf(const TAuthorizedUserData& data)
{
    if (data.SessionKey.isEmpty())
        throw Exception(QStringLiteral("Сервер не вернул ключ сессии"));
    return TLoginResult{data.SessionKey, data.IDTrader, data.IDFirm, data.IDRole};
}
