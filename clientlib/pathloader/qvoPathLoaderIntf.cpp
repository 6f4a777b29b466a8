/*
 * Turns one C++ call into a SOAP request and its answer back into values. GetIPathLoaderSrv wraps
 * the caller's TSoapClient in a private class, whose method names the operation, sends the two
 * identifiers, and then picks the result and three texts out of the response by part name.
 */
#include "clientlib/pathloader/qvoPathLoaderIntf.h"

#include "clientlib/soap/SoapErrors.h"

namespace {

class TPathLoaderSrvClient : public IPathLoaderSrv {
public:
    explicit TPathLoaderSrvClient(TSoapClient& client) : FClient(client) {}

    bool GetDllPathAndMenu(const QString& SoftwareID, const QString& MenuID, QString& Menu, QString& Paths,
                           QString& Msg) override
    {
        TSoapCall call;
        call.Namespace = QLatin1String(IPathLoaderSrv_Namespace);
        call.Operation = QStringLiteral("GetDllPathAndMenu");
        call.SoapAction = IPathLoaderSrv_SoapAction(call.Operation);
        // The out parameters travel only in the answer.
        call.Params << TSoapField{QStringLiteral("SoftwareID"), TSoapValue::String(SoftwareID)}
                    << TSoapField{QStringLiteral("MenuID"), TSoapValue::String(MenuID)};

        const TSoapResponse response = FClient.Invoke(call);
        // A missing result throws, so it can't be mistaken for the service answering false.
        const TSoapNode* result = response.Part(QStringLiteral("return"));
        if (!result)
            throw ESoapError(QStringLiteral("The answer to GetDllPathAndMenu has no return value"));
        // Everything is read before anything is assigned, so a malformed value changes nothing.
        const bool ok = SoapBoolean(result);
        const QString menu = SoapString(response.Part(QStringLiteral("Menu")));
        const QString paths = SoapString(response.Part(QStringLiteral("Paths")));
        const QString msg = SoapString(response.Part(QStringLiteral("Msg")));
        Menu = menu;
        Paths = paths;
        Msg = msg;
        // False is still an answer: Menu, Paths and Msg have been set by then as well.
        return ok;
    }

private:
    // Held by reference and not owned, so the client must outlive this object.
    TSoapClient& FClient;
};

} // namespace

QString IPathLoaderSrv_SoapAction(const QString& operation)
{
    return QLatin1String(IPathLoaderSrv_Namespace) + QLatin1Char('#') + operation;
}

std::unique_ptr<IPathLoaderSrv> GetIPathLoaderSrv(TSoapClient& client)
{
    return std::make_unique<TPathLoaderSrvClient>(client);
}
