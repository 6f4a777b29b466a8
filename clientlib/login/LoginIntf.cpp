/*
 * Each login operation packs its arguments as named SOAP fields, sends them through Call and takes
 * its answer from the parts of the response. Call alone builds the request, so the namespace and
 * the SOAPAction are decided in one place. Parameters that the service may change travel both
 * ways: the caller's present value goes out, and the part of the same name replaces it on return.
 */
#include "clientlib/login/LoginIntf.h"

using namespace SoapFields;

namespace {

TSoapField ObjectParam(const char* name, const TSoapObject& object)
{
    return {QLatin1String(name), TSoapValue::Object(object)};
}

} // namespace

TSoapResponse TLoginClient::Call(const char* operation, QList<TSoapField> params)
{
    TSoapCall call;
    call.Namespace = Namespace;
    call.Operation = QLatin1String(operation);
    call.SoapAction = Namespace + QLatin1Char('#') + call.Operation;
    call.Params = std::move(params);
    return FClient.Invoke(call);
}

TDateTime TLoginClient::GetServerDateTime()
{
    const TSoapResponse r = Call("GetServerDateTime", {});
    // A function result comes back in the part called "return", unlike the var parameters, which
    // return under their own names.
    return SoapDouble(r.Part(QStringLiteral("return")));
}

void TLoginClient::LoginByPassword(const TAuthorisationData& AuthorisationData,
                                   TAuthorizedUserData& AuthorizedUserData)
{
    const TSoapResponse r = Call("LoginByPassword", {ObjectParam("AuthorisationData", AuthorisationData.ToSoap()),
                                                     ObjectParam("AuthorizedUserData", AuthorizedUserData.ToSoap())});
    // ReadFrom keeps properties that the answer leaves out. A caller that reuses an object with an
    // old SessionKey could therefore mistake it for a new session; pass a fresh object.
    AuthorizedUserData.ReadFrom(r, r.Part(QStringLiteral("AuthorizedUserData")));
}

void TLoginClient::GetTempKey(QString& TempKey)
{
    const TSoapResponse r = Call("GetTempKey", {Text("TempKey", TempKey)});
    // The sent value doubles as the fallback for the part read back.
    TempKey = SoapString(r.Part(QStringLiteral("TempKey")), TempKey);
}

void TLoginClient::GetServerUTCDateTime(TDateTime& ServerDateTime)
{
    const TSoapResponse r = Call("GetServerUTCDateTime", {Real("ServerDateTime", ServerDateTime)});
    ServerDateTime = SoapDouble(r.Part(QStringLiteral("ServerDateTime")), ServerDateTime);
}

void TLoginClient::LoginByElectronicSignature(const TAuthorisationDataEDS& AuthorisationData,
                                              TAuthorizedUserData& AuthorizedUserData,
                                              TSignerCertificateData& SignerCertificateData)
{
    const TSoapResponse r =
        Call("LoginByElectronicSignature", {ObjectParam("AuthorisationData", AuthorisationData.ToSoap()),
                                            ObjectParam("AuthorizedUserData", AuthorizedUserData.ToSoap()),
                                            ObjectParam("SignerCertificateData", SignerCertificateData.ToSoap())});
    AuthorizedUserData.ReadFrom(r, r.Part(QStringLiteral("AuthorizedUserData")));
    SignerCertificateData.ReadFrom(r, r.Part(QStringLiteral("SignerCertificateData")));
}

void TLoginClient::GetTempCode(const QString& ALogin, const QString& APasswordHash, qint32& AIDTrader)
{
    const TSoapResponse r = Call("GetTempCode", {Text("ALogin", ALogin), Text("APasswordHash", APasswordHash),
                                                 Integer("AIDTrader", AIDTrader)});
    // The trader's number found here is what a caller needs as IDTrader in the data of
    // LogInBySMSCode.
    AIDTrader = SoapInt(r.Part(QStringLiteral("AIDTrader")), AIDTrader);
}

void TLoginClient::LogInBySMSCode(const TAuthorisationDataPhone& AuthorisationData,
                                  TAuthorizedUserData& AuthorizedUserData)
{
    const TSoapResponse r = Call("LogInBySMSCode", {ObjectParam("AuthorisationData", AuthorisationData.ToSoap()),
                                                    ObjectParam("AuthorizedUserData", AuthorizedUserData.ToSoap())});
    AuthorizedUserData.ReadFrom(r, r.Part(QStringLiteral("AuthorizedUserData")));
}
