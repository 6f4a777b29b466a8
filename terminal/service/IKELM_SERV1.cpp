/*
 * Carries the trading interface's operations over SOAP. An operation arrives as a TTradeCall at
 * CallBoolean or CallDouble, which hands it to Send for the exchange and then takes the result and
 * the in/out variables from the answer. One process-wide binding holds the location, the default
 * client and an optional replacement; the free functions at the end read and change it, and the
 * default client shares its location.
 */
#include "terminal/service/IKELM_SERV1.h"

#include "clientlib/soap/SoapErrors.h"
#include "terminal/service/UModule.h"

namespace {

const QString kAuthHeaderNamespace = QStringLiteral("urn:UService");
const QString kAuthHeaderType = QStringLiteral("TAuthHeader");

// The process's trading interface and what it is bound to.
struct TTradeBinding {
    // Not null from the start and kept so by SetTradeServiceLocation, because Send dereferences
    // the location unchecked.
    std::shared_ptr<const ITradeServiceLocation> Location = std::make_shared<TTradeServiceSettings>();
    std::shared_ptr<TTradeServiceClient> Default;
    std::shared_ptr<IKELM_SERV> Bound;
};

TTradeBinding& Binding()
{
    static TTradeBinding binding;
    return binding;
}

} // namespace

QString IKELM_SERV_SoapAction(const QString& operation)
{
    return QLatin1String(IKELM_SERV_Namespace) + QLatin1Char('#') + operation;
}

TAuthHeader TAuthHeader::FromLogin()
{
    TAuthHeader header;
    header.Account = SessionKey;
    // The service reads the time with its offset, so the local time goes with the computer's.
    const QDateTime local = QDateTimeFromDateTime(LoginTime);
    // The instant stays the same and only its offset becomes explicit: 10:00 local in a zone three
    // hours ahead has an offset of 10800 seconds and stays 10:00, now marked +03:00.
    header.TimeStamp = local.toOffsetFromUtc(local.offsetFromUtc());
    return header;
}

TSoapObject TAuthHeader::ToSoap() const
{
    return {kAuthHeaderNamespace,
            kAuthHeaderType,
            {{QStringLiteral("Account"), TSoapValue::String(Account)},
             {QStringLiteral("BaseType"), TSoapValue::Int(BaseType)},
             {QStringLiteral("TimeStamp"), TSoapValue::DateTime(TimeStamp)}}};
}

TTradeServiceClient::TTradeServiceClient(std::shared_ptr<TSoapClient> client,
                                         std::shared_ptr<const ITradeServiceLocation> location)
    : FClient(std::move(client)), FLocation(std::move(location))
{
}

std::shared_ptr<const TSoapHeaderBlock> TTradeServiceClient::SessionHeader()
{
    // The header changes only with a new login: it is written once for it, not for every call.
    if (!FHeader.Block || FHeader.Account != SessionKey || FHeader.LoginTime != LoginTime) {
        FHeader.Account = SessionKey;
        FHeader.LoginTime = LoginTime;
        FHeader.Block = std::make_shared<const TSoapHeaderBlock>(WriteHeaderBlock({TAuthHeader::FromLogin().ToSoap()}));
    }
    return FHeader.Block;
}

TSoapResponse TTradeServiceClient::Send(const TTradeCall& call)
{
    FClient->URL = FLocation->BasePath() + QLatin1String(IKELM_SERV_Path);
    FClient->Options.Proxy = FLocation->Proxy();

    TSoapCall soap;
    soap.Namespace = QLatin1String(IKELM_SERV_Namespace);
    soap.Operation = QLatin1String(call.Operation);
    soap.SoapAction = IKELM_SERV_SoapAction(soap.Operation);
    soap.HeaderBlock = SessionHeader();
    // A null pointer leaves the parameter out, as for GetTime, while an empty text is still sent
    // as a Request.
    if (call.Request)
        soap.Params << TSoapField{QStringLiteral("Request"), TSoapValue::String(*call.Request)};
    AddSoapVarParams(soap, call.InOut);

    TSoapResponse response = FClient->Invoke(soap);
    // Checked before either caller reads the in/out parameters, so an answer without a result
    // leaves the caller's variables as they were.
    if (!response.Part(QStringLiteral("return")))
        throw ESoapError(QStringLiteral("The answer to %1 has no return value").arg(soap.Operation));
    return response;
}

bool TTradeServiceClient::CallBoolean(const TTradeCall& call)
{
    const TSoapResponse response = Send(call);
    const bool result = SoapBoolean(response.Part(QStringLiteral("return")));
    ReadSoapVarParams(response, call.InOut);
    return result;
}

double TTradeServiceClient::CallDouble(const TTradeCall& call)
{
    const TSoapResponse response = Send(call);
    const double result = SoapDouble(response.Part(QStringLiteral("return")));
    ReadSoapVarParams(response, call.InOut);
    return result;
}

std::shared_ptr<IKELM_SERV> GetTradeIntf()
{
    TTradeBinding& b = Binding();
    if (b.Bound)
        return b.Bound;
    // Made at the first request that finds nothing bound and then kept, so unbinding a replacement
    // returns to the same client with its session header still cached.
    if (!b.Default)
        b.Default = std::make_shared<TTradeServiceClient>(std::make_shared<TSoapClient>(), b.Location);
    return b.Default;
}

void SetTradeServiceLocation(std::shared_ptr<const ITradeServiceLocation> location)
{
    TTradeBinding& b = Binding();
    b.Location = location ? std::move(location) : std::make_shared<TTradeServiceSettings>();
    // An existing client holds its own pointer to the old location and would go on using it; one
    // made later takes b.Location itself.
    if (b.Default)
        b.Default->SetLocation(b.Location);
}

void SetTradeIntf(std::shared_ptr<IKELM_SERV> intf)
{
    Binding().Bound = std::move(intf);
}
