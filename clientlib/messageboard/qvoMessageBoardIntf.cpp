/*
 * Turns a notice request into one SOAP call and the answer back into a flag and a text.
 * GetIQUVOInfo wraps the caller's client in the file-local implementation.
 */
#include "clientlib/messageboard/qvoMessageBoardIntf.h"

#include "clientlib/soap/SoapErrors.h"

namespace {

class TQUVOInfoClient : public IQUVOInfo {
public:
    explicit TQUVOInfoClient(TSoapClient& client) : FClient(client) {}

    bool GetNotices(const QString& Request, QString& Response) override
    {
        TSoapCall call;
        call.Namespace = QLatin1String(IQUVOInfo_Namespace);
        call.Operation = QStringLiteral("GetNotices");
        call.SoapAction = IQUVOInfo_SoapAction(call.Operation);
        // Response is an out parameter: only Request is sent.
        call.Params << TSoapField{QStringLiteral("Request"), TSoapValue::String(Request)};

        const TSoapResponse response = FClient.Invoke(call);
        const TSoapNode* result = response.Part(QStringLiteral("return"));
        // The flag tells whether Response is notices or an error text, so an answer without it
        // throws before the caller's Response is touched.
        if (!result)
            throw ESoapError(QStringLiteral("The answer to GetNotices has no return value"));
        const bool ok = SoapBoolean(result);
        Response = SoapString(response.Part(QStringLiteral("Response")));
        return ok;
    }

private:
    // Held by reference: the client must outlive the object that GetIQUVOInfo returns.
    TSoapClient& FClient;
};

} // namespace

QString IQUVOInfo_SoapAction(const QString& operation)
{
    return QLatin1String(IQUVOInfo_Namespace) + QLatin1Char('#') + operation;
}

std::unique_ptr<IQUVOInfo> GetIQUVOInfo(TSoapClient& client)
{
    return std::make_unique<TQUVOInfoClient>(client);
}
