/*
 * Turns the methods of the update service into SOAP calls. Each method lists its input fields and
 * the caller's two output variables, and the private Call builds the request, sends it through the
 * shared client and fills those variables from the response. The method then reads its own result
 * from the part named "return". Failures of the client pass through as exceptions.
 */
#include "clientlib/update/UpdateSrvIntf.h"

#include "clientlib/soap/SoapErrors.h"

#include <optional>

QString IUpdateSrv_SoapAction(const QString& operation)
{
    // For "CheckVersionNew" this gives the namespace followed by "#CheckVersionNew".
    return QLatin1String(IUpdateSrv_Namespace) + QLatin1Char('#') + operation;
}

namespace {

// Reached only through GetIUpdateSrv, so callers depend on the interface alone. It holds no state
// besides the client.
class TUpdateSrvClient : public IUpdateSrv {
public:
    explicit TUpdateSrvClient(std::shared_ptr<TSoapClient> client) : FClient(std::move(client)) {}

    qint32 CheckVersion(const QString& strModuleName, const QString& strVersion, qint32 iBaseType, qint32 iSection,
                        QString& strErrMsg, qint32& iErrCode) override
    {
        // The quoted names go into the message as they stand and must match the service's own,
        // whatever the C++ parameters are called.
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
        // Identifies the program by one software ID, where CheckVersion sends a module name, base
        // type and section.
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
        // The link methods answer with text, so the part is read as a string here and as an
        // integer in the version checks.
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
    // The list in vars holds pointers to the caller's variables, used both before and after the
    // exchange, so they must stay valid until this returns.
    TSoapResponse Call(const char* operation, QList<TSoapField> params, const QList<TSoapVarParam>& vars)
    {
        TSoapCall call;
        call.Namespace = QLatin1String(IUpdateSrv_Namespace);
        call.Operation = QLatin1String(operation);
        // Built from the operation set one line above, so the two cannot differ.
        call.SoapAction = IUpdateSrv_SoapAction(call.Operation);
        call.Params = std::move(params);
        AddSoapVarParams(call, vars);
        // When this throws, the step that reads the output variables from the response is skipped.
        TSoapResponse response = FClient->Invoke(call);

        ReadSoapVarParams(response, vars);
        return response;
    }

    // Keeps an owning pointer's client alive as long as the binding. TUpdateThread passes a
    // pointer without ownership, so there the binding must not outlive the worker's context.
    std::shared_ptr<TSoapClient> FClient;
};

} // namespace

std::shared_ptr<IUpdateSrv> GetIUpdateSrv(std::shared_ptr<TSoapClient> client)
{
    return std::make_shared<TUpdateSrvClient>(std::move(client));
}
