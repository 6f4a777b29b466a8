/*
 * Maps the login service's records to SOAP objects and back. The SoapFields helpers at the top
 * handle one named value each, and CryptoClasses.cpp uses them as well. On the way out a record
 * lists its fields, and Object joins them with a namespace and a type name; on the way in ReadFrom
 * looks the fields up by name. Neither the type name nor the namespace of a received node is
 * checked here, so the caller has to pass the node that fits the record.
 */
#include "clientlib/login/LoginClasses.h"

namespace SoapFields {

// The builder chosen here fixes the SOAP type of the field. A bool given to Integer would compile
// through the implicit conversion and go out as an int, so flags need Flag.
TSoapField Text(const char* name, const QString& value) { return {QLatin1String(name), TSoapValue::String(value)}; }
TSoapField Integer(const char* name, qint32 value) { return {QLatin1String(name), TSoapValue::Int(value)}; }
TSoapField Real(const char* name, double value) { return {QLatin1String(name), TSoapValue::Double(value)}; }
TSoapField Flag(const char* name, bool value) { return {QLatin1String(name), TSoapValue::Boolean(value)}; }

// The value is both input and output: what it holds before the call is handed to SoapString as the
// fallback. A default must therefore be in place before reading, and a reused object brings its
// old values along as fallbacks. The three readers below follow the same pattern.
void ReadText(QString& value, const TSoapResponse& r, const TSoapNode* object, const char* name)
{
    value = SoapString(r.Field(object, QLatin1String(name)), value);
}

void ReadInteger(qint32& value, const TSoapResponse& r, const TSoapNode* object, const char* name)
{
    value = SoapInt(r.Field(object, QLatin1String(name)), value);
}

// Takes a double reference, so date members can be passed directly only because TDateTime is
// itself a double.
void ReadReal(double& value, const TSoapResponse& r, const TSoapNode* object, const char* name)
{
    value = SoapDouble(r.Field(object, QLatin1String(name)), value);
}

void ReadFlag(bool& value, const TSoapResponse& r, const TSoapNode* object, const char* name)
{
    value = SoapBoolean(r.Field(object, QLatin1String(name)), value);
}

} // namespace SoapFields

using namespace SoapFields;

namespace {

// Lets the records below write their type as a plain literal. The field list comes in by value and
// is moved on, so it is not copied a second time.
TSoapObject Object(const QString& ns, const char* type, QList<TSoapField> fields)
{
    return TSoapObject{ns, QLatin1String(type), std::move(fields)};
}

} // namespace

// The names in this list must match those in ReadFrom letter for letter. The compiler does not
// compare them, and a misspelt one would only show as a field that is not found.
TSoapObject TAuthorizedUserData::ToSoap() const
{
    return Object(LoginClassesNamespace, "TAuthorizedUserData",
                  {Text("SessionKey", SessionKey), Integer("IDTrader", IDTrader), Integer("IDFirm", IDFirm),
                   Integer("IDRole", IDRole), Integer("ErrorCode", ErrorCode), Text("WarningMessage", WarningMessage),
                   Text("IDLanguage", IDLanguage)});
}

// Nothing is returned, so after a null node the caller sees the same object as before the call and
// has to check the node itself if the difference matters.
void TAuthorizedUserData::ReadFrom(const TSoapResponse& r, const TSoapNode* node)
{
    if (!node)
        return;
    ReadText(SessionKey, r, node, "SessionKey");
    ReadInteger(IDTrader, r, node, "IDTrader");
    ReadInteger(IDFirm, r, node, "IDFirm");
    ReadInteger(IDRole, r, node, "IDRole");
    // The error code is only stored. Whatever it holds, the fields after it are still read, so the
    // caller must look at it before using the session key.
    ReadInteger(ErrorCode, r, node, "ErrorCode");
    ReadText(WarningMessage, r, node, "WarningMessage");
    ReadText(IDLanguage, r, node, "IDLanguage");
}

TSoapObject TAuthorisationData::ToSoap() const
{
    return Object(LoginClassesNamespace, "TAuthorisationData",
                  {Text("Login", Login), Text("Password", Password), Text("IDApplication", IDApplication),
                   Text("ApplicationVersion", ApplicationVersion)});
}

void TAuthorisationData::ReadFrom(const TSoapResponse& r, const TSoapNode* node)
{
    if (!node)
        return;
    ReadText(Login, r, node, "Login");
    ReadText(Password, r, node, "Password");
    ReadText(IDApplication, r, node, "IDApplication");
    ReadText(ApplicationVersion, r, node, "ApplicationVersion");
}

// Carries a key and its signature where TAuthorisationData has login and password; the two
// application fields keep the same names in both.
TSoapObject TAuthorisationDataEDS::ToSoap() const
{
    return Object(LoginClassesNamespace, "TAuthorisationDataEDS",
                  {Text("TempKey", TempKey), Text("TempKeySignature", TempKeySignature),
                   Text("IDApplication", IDApplication), Text("ApplicationVersion", ApplicationVersion)});
}

void TAuthorisationDataEDS::ReadFrom(const TSoapResponse& r, const TSoapNode* node)
{
    if (!node)
        return;
    ReadText(TempKey, r, node, "TempKey");
    ReadText(TempKeySignature, r, node, "TempKeySignature");
    ReadText(IDApplication, r, node, "IDApplication");
    ReadText(ApplicationVersion, r, node, "ApplicationVersion");
}

TSoapObject TUserTraderData::ToSoap() const
{
    // This record belongs to DSLServerNamespace, unlike the authorisation records above. The
    // namespace is chosen record by record, so a new one needs its own choice and not a copy of
    // its neighbour's.
    return Object(DSLServerNamespace, "TUserTraderData",
                  {Text("Location", Location), Text("ClientSoftwareGUID", ClientSoftwareGUID),
                   Text("ClientSoftwareVersion", ClientSoftwareVersion), Text("ClientHardwareID", ClientHardwareID),
                   Text("ClientLocalIP", ClientLocalIP)});
}

void TUserTraderData::ReadFrom(const TSoapResponse& r, const TSoapNode* node)
{
    if (!node)
        return;
    ReadText(Location, r, node, "Location");
    ReadText(ClientSoftwareGUID, r, node, "ClientSoftwareGUID");
    ReadText(ClientSoftwareVersion, r, node, "ClientSoftwareVersion");
    ReadText(ClientHardwareID, r, node, "ClientHardwareID");
    ReadText(ClientLocalIP, r, node, "ClientLocalIP");
}

// Close to TAuthorizedUserData but not interchangeable with it: the role field is called Role here
// and IDRole there, the namespace differs, and there is no language field. Reading one record's
// node with the other's ReadFrom would miss the role.
TSoapObject TTraderData::ToSoap() const
{
    return Object(DSLServerNamespace, "TTraderData",
                  {Integer("IDTrader", IDTrader), Integer("IDFirm", IDFirm), Integer("Role", Role),
                   Text("SessionKey", SessionKey), Integer("ErrorCode", ErrorCode),
                   Text("WarningMessage", WarningMessage)});
}

void TTraderData::ReadFrom(const TSoapResponse& r, const TSoapNode* node)
{
    if (!node)
        return;
    ReadInteger(IDTrader, r, node, "IDTrader");
    ReadInteger(IDFirm, r, node, "IDFirm");
    ReadInteger(Role, r, node, "Role");
    ReadText(SessionKey, r, node, "SessionKey");
    ReadInteger(ErrorCode, r, node, "ErrorCode");
    ReadText(WarningMessage, r, node, "WarningMessage");
}

namespace LoginClasses {

// Has the same type name and fields as the record in CryptoClasses, but goes out under
// DSLServerNamespace. The C++ namespaces keep the two types apart, so calls from outside have to
// be qualified.
TSoapObject TCertificateOIDRec::ToSoap() const
{
    return Object(DSLServerNamespace, "TCertificateOIDRec", {Text("OIDName", OIDName), Text("OIDValue", OIDValue)});
}

void TCertificateOIDRec::ReadFrom(const TSoapResponse& r, const TSoapNode* node)
{
    if (!node)
        return;
    ReadText(OIDName, r, node, "OIDName");
    ReadText(OIDValue, r, node, "OIDValue");
}

TSoapArray ArrayToSoap(const TArrayOfCertificateOIDs& items)
{
    // The items start out empty and are appended in list order, so the first entry of the list is
    // the first in the array.
    TSoapArray a{DSLServerNamespace, QStringLiteral("TArrayOfCertificateOIDs"), DSLServerNamespace,
                 QStringLiteral("TCertificateOIDRec"), {}};
    for (const TCertificateOIDRec& item : items)
        a.Items.append(TSoapValue::Object(item.ToSoap()));
    return a;
}

void ReadArray(TArrayOfCertificateOIDs& items, const TSoapResponse& r, const TSoapNode* node)
{
    if (!node)
        return;
    // Starts afresh on each read: a list of five entries that meets a node with two children ends
    // with two.
    items.clear();
    for (const TSoapNode* child : node->Children) {
        TCertificateOIDRec item;
        // The child itself is not read, only what Resolve returns for it. Each child still adds
        // exactly one item, so positions in the list match those in the node.
        item.ReadFrom(r, r.Resolve(child));
        items.append(item);
    }
}

} // namespace LoginClasses

TSoapObject TUserCertificateInfo::ToSoap() const
{
    // The single values come from the helpers, while SubjectInfo is put together by hand because
    // there is no helper for arrays.
    return Object(DSLServerNamespace, "TUserCertificateInfo",
                  {Text("SerialNumber", SerialNumber), Text("PublicKey", PublicKey), Real("ValidFrom", ValidFrom),
                   Real("ValidTo", ValidTo), Integer("ProviderType", ProviderType),
                   {QStringLiteral("SubjectInfo"), TSoapValue::Array(LoginClasses::ArrayToSoap(SubjectInfo))}});
}

void TUserCertificateInfo::ReadFrom(const TSoapResponse& r, const TSoapNode* node)
{
    if (!node)
        return;
    ReadText(SerialNumber, r, node, "SerialNumber");
    ReadText(PublicKey, r, node, "PublicKey");
    ReadReal(ValidFrom, r, node, "ValidFrom");
    ReadReal(ValidTo, r, node, "ValidTo");
    ReadInteger(ProviderType, r, node, "ProviderType");
    // If Field gives null, ReadArray returns before clearing and the list keeps its earlier
    // entries, even though the other fields may have changed.
    LoginClasses::ReadArray(SubjectInfo, r, r.Field(node, QStringLiteral("SubjectInfo")));
}

// Identifies the user by the trader number, sent as an integer, together with the code as text.
// Being text, a code such as 0042 keeps its leading zeros.
TSoapObject TAuthorisationDataPhone::ToSoap() const
{
    return Object(LoginClassesNamespace, "TAuthorisationDataPhone",
                  {Integer("IDTrader", IDTrader), Text("SMSCode", SMSCode), Text("IDApplication", IDApplication)});
}

void TAuthorisationDataPhone::ReadFrom(const TSoapResponse& r, const TSoapNode* node)
{
    if (!node)
        return;
    ReadInteger(IDTrader, r, node, "IDTrader");
    ReadText(SMSCode, r, node, "SMSCode");
    // Unlike the other two authorisation records, this one has no application version to read.
    ReadText(IDApplication, r, node, "IDApplication");
}
