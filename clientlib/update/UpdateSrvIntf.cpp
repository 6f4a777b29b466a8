#include "clientlib/update/UpdateSrvIntf.h"

#include "clientlib/soap/SoapErrors.h"

#include <optional>
#include <variant>

QString IUpdateSrv_SoapAction(const QString& operation)
{
    return QLatin1String(IUpdateSrv_Namespace) + QLatin1Char('#') + operation;
}

namespace {

struct TVarParam {
    const char* Name;
    std::variant<QString*, qint32*> Var;
};

class TUpdateSrvClient : public IUpdateSrv {
public:
    explicit TUpdateSrvClient(std::shared_ptr<TSoapClient> client) : FClient(std::move(client)) {}

    qint32 CheckVersion(const QString& strModuleName, const QString& strVersion, qint32 iBaseType, qint32 iSection,
                        QString& strErrMsg, qint32& iErrCode) override
    {
        const TSoapResponse r = Call("CheckVersion",
                                     {{QStringLiteral("strModuleName"), TSoapValue::String(strModuleName)},
                                      {QStringLiteral("strVersion"), TSoapValue::String(strVersion)},
                                      {QStringLiteral("iBaseType"), TSoapValue::Int(iBaseType)},
                                      {QStringLiteral("iSection"), TSoapValue::Int(iSection)}},
                                     {{"strErrMsg", &strErrMsg}, {"iErrCode", &iErrCode}});
        return SoapInt(r.Part(QStringLiteral("return")));
    }

    qint32 CheckVersionNew(const QString& strSoftwareID, const QString& strVersion, QString& strErrMsg,
                           qint32& iErrCode) override
    {
        const TSoapResponse r = Call("CheckVersionNew",
                                     {{QStringLiteral("strSoftwareID"), TSoapValue::String(strSoftwareID)},
                                      {QStringLiteral("strVersion"), TSoapValue::String(strVersion)}},
                                     {{"strErrMsg", &strErrMsg}, {"iErrCode", &iErrCode}});
        return SoapInt(r.Part(QStringLiteral("return")));
    }

    QString GetDownloadLink(const QString& strModuleName, qint32 iSection, QString& strErrMsg,
                            qint32& iErrCode) override
    {
        const TSoapResponse r = Call("GetDownloadLink",
                                     {{QStringLiteral("strModuleName"), TSoapValue::String(strModuleName)},
                                      {QStringLiteral("iSection"), TSoapValue::Int(iSection)}},
                                     {{"strErrMsg", &strErrMsg}, {"iErrCode", &iErrCode}});
        return SoapString(r.Part(QStringLiteral("return")));
    }

    QString GetDownloadLinkNew(const QString& strSoftwareID, QString& strErrMsg, qint32& iErrCode) override
    {
        const TSoapResponse r = Call("GetDownloadLinkNew",
                                     {{QStringLiteral("strSoftwareID"), TSoapValue::String(strSoftwareID)}},
                                     {{"strErrMsg", &strErrMsg}, {"iErrCode", &iErrCode}});
        return SoapString(r.Part(QStringLiteral("return")));
    }

private:
    TSoapResponse Call(const char* operation, QList<TSoapField> params, const QList<TVarParam>& vars)
    {
        TSoapCall call;
        call.Namespace = QLatin1String(IUpdateSrv_Namespace);
        call.Operation = QLatin1String(operation);
        call.SoapAction = IUpdateSrv_SoapAction(call.Operation);
        call.Params = std::move(params);
        for (const TVarParam& v : vars) {
            const TSoapValue value = std::holds_alternative<QString*>(v.Var) ? TSoapValue::String(*std::get<QString*>(v.Var))
                                                                            : TSoapValue::Int(*std::get<qint32*>(v.Var));
            call.Params << TSoapField{QLatin1String(v.Name), value};
        }
        TSoapResponse response = FClient->Invoke(call);

        // Everything is read before anything is assigned, so a malformed value leaves the
        // caller's variables as they were; a value the answer lacks stays as sent.
        QList<std::pair<const TVarParam*, std::variant<QString, qint32>>> values;
        for (const TVarParam& v : vars) {
            const TSoapNode* node = response.Part(QLatin1String(v.Name));
            if (!node)
                continue;
            if (std::holds_alternative<QString*>(v.Var))
                values.append({&v, SoapString(node)});
            else
                values.append({&v, SoapInt(node)});
        }
        for (const auto& [v, value] : values) {
            if (auto text = std::get_if<QString*>(&v->Var))
                **text = std::get<QString>(value);
            else
                *std::get<qint32*>(v->Var) = std::get<qint32>(value);
        }
        return response;
    }

    std::shared_ptr<TSoapClient> FClient;
};

} // namespace

std::shared_ptr<IUpdateSrv> GetIUpdateSrv(std::shared_ptr<TSoapClient> client)
{
    return std::make_shared<TUpdateSrvClient>(std::move(client));
}
