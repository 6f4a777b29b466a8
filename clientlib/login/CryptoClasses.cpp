/*
 * Turns the certificate and signature records into SOAP objects and fills them again from a parsed
 * answer. A record's ToSoap and ReadFrom are joined only by the field names both spell out, and
 * single values go through the SoapFields helpers. Lists of OID entries pass through ArrayToSoap
 * and ReadArray, which the signer certificate uses for its subject and its issuer. A null node
 * leaves the target of a read untouched.
 */
#include "clientlib/login/CryptoClasses.h"

using namespace SoapFields;

namespace CryptoClasses {

// The record is not registered by itself; it travels in the crypto classes' namespace.
TSoapObject TCertificateOIDRec::ToSoap() const
{
    return TSoapObject{CryptoClassesNamespace, QStringLiteral("TCertificateOIDRec"),
                       {Text("OIDName", OIDName), Text("OIDValue", OIDValue)}};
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
    // The namespace is given twice because the array type and its element type are named
    // separately. An empty list still yields a typed array, just without items.
    TSoapArray a{CryptoClassesNamespace, QStringLiteral("TArrayOfCertificateOIDs"), CryptoClassesNamespace,
                 QStringLiteral("TCertificateOIDRec"), {}};
    for (const TCertificateOIDRec& item : items)
        a.Items.append(TSoapValue::Object(item.ToSoap()));
    return a;
}

void ReadArray(TArrayOfCertificateOIDs& items, const TSoapResponse& r, const TSoapNode* node)
{
    if (!node)
        return;
    // Clearing comes after the null check, so a node that is there but has no children empties the
    // list.
    items.clear();
    for (const TSoapNode* child : node->Children) {
        TCertificateOIDRec item;
        // ReadFrom returns at once if Resolve gives null, and the item is appended all the same:
        // three children make three items, an unresolved one with empty texts.
        item.ReadFrom(r, r.Resolve(child));
        items.append(item);
    }
}

} // namespace CryptoClasses

TSoapObject TSignerCertificateData::ToSoap() const
{
    return TSoapObject{CryptoClassesNamespace, QStringLiteral("TSignerCertificateData"),
                       {Text("SerialNumber", SerialNumber), Text("PublicKey", PublicKey), Real("ValidFrom", ValidFrom),
                        Real("ValidTo", ValidTo), Integer("ProviderType", ProviderType),
                        {QStringLiteral("SubjectInfo"), TSoapValue::Array(CryptoClasses::ArrayToSoap(SubjectInfo))},
                        {QStringLiteral("IssuerInfo"), TSoapValue::Array(CryptoClasses::ArrayToSoap(IssuerInfo))}}};
}

void TSignerCertificateData::ReadFrom(const TSoapResponse& r, const TSoapNode* node)
{
    if (!node)
        return;
    ReadText(SerialNumber, r, node, "SerialNumber");
    ReadText(PublicKey, r, node, "PublicKey");
    // Both dates bind to a double reference, so they are taken over as plain numbers with no date
    // conversion here.
    ReadReal(ValidFrom, r, node, "ValidFrom");
    ReadReal(ValidTo, r, node, "ValidTo");
    ReadInteger(ProviderType, r, node, "ProviderType");
    CryptoClasses::ReadArray(SubjectInfo, r, r.Field(node, QStringLiteral("SubjectInfo")));
    CryptoClasses::ReadArray(IssuerInfo, r, r.Field(node, QStringLiteral("IssuerInfo")));
}

TSoapObject TSignatureValidationStatus::ToSoap() const
{
    return TSoapObject{CryptoClassesNamespace, QStringLiteral("TSignatureValidationStatus"),
                       {Integer("ProviderType", ProviderType), Real("SigningDateTime", SigningDateTime),
                        Flag("IsValid", IsValid), Text("VerificationStatus", VerificationStatus),
                        Flag("IsSignatureValid", IsSignatureValid), Flag("IsCertificateValid", IsCertificateValid),
                        Text("CertificatePublicKey", CertificatePublicKey), Text("SignatureValue", SignatureValue)}};
}

// IsValid is taken as sent and not worked out from the other two flags, so it can be true here
// while IsCertificateValid is false.
void TSignatureValidationStatus::ReadFrom(const TSoapResponse& r, const TSoapNode* node)
{
    if (!node)
        return;
    ReadInteger(ProviderType, r, node, "ProviderType");
    ReadReal(SigningDateTime, r, node, "SigningDateTime");
    ReadFlag(IsValid, r, node, "IsValid");
    ReadText(VerificationStatus, r, node, "VerificationStatus");
    ReadFlag(IsSignatureValid, r, node, "IsSignatureValid");
    ReadFlag(IsCertificateValid, r, node, "IsCertificateValid");
    ReadText(CertificatePublicKey, r, node, "CertificatePublicKey");
    ReadText(SignatureValue, r, node, "SignatureValue");
}
