#pragma once

// The cryptographic layer the signing component runs on: providers, key containers and
// certificate stores in the form the signing component expects of them, kept in per-user folders
// and worked with OpenSSL. Every failure raises ECryptoError (Wcrypt2Errors.h) with the code the
// same failure has on the platform the component was first written for, so the texts the user
// reads stay the same.
//
// Folder layout under the root (by default the per-user data folder, "<data>/QUVO/<exe>/"):
//   Providers.ini                    [Providers] <provider name>=<type>; a system-wide file with the
//                                    same layout is read after it; with neither, one software
//                                    provider (SoftwareProviderName, SoftwareProviderType)
//   KeyContainers/<type>/<name>/     one key container of the providers of that type: the PKCS #12
//                                    file "key.p12" (key, certificate, chain), under the container's
//                                    PIN or none. Its certificates are read without the PIN when the
//                                    file keeps them unencrypted
//   Certificates/MY/<file>.cer       personal certificates (DER or PEM); "<file>.container" beside
//                                    one binds it to its key container: lines of the container name,
//                                    the provider type and the provider name
//   Certificates/ROOT/*.cer          trust anchors
//   Certificates/CA/*.cer, *.crl     intermediate authorities and the revocation lists kept with them

#include "clientlib/signing/Wcrypt2Errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <openssl/types.h>

#include <memory>

// Flags and key kinds of the calls, with the values callers know them by.
inline constexpr quint32 CRYPT_VERIFYCONTEXT = 0xF0000000;
inline constexpr quint32 CRYPT_SILENT = 0x40;
inline constexpr quint32 CRYPT_MACHINE_KEYSET = 0x20;
inline constexpr quint32 CRYPT_FIRST = 1;
inline constexpr quint32 CRYPT_NEXT = 2;
inline constexpr quint32 CRYPT_FQCN = 0x10;
inline constexpr quint32 AT_KEYEXCHANGE = 1;
inline constexpr quint32 AT_SIGNATURE = 2;

// Further codes the layer raises.
inline constexpr quint32 ERROR_NO_MORE_ITEMS = 259;
inline constexpr quint32 SCARD_W_WRONG_CHV = 0x8010006B;
inline constexpr quint32 CRYPT_E_NO_SIGNER = 0x8009200E;
inline constexpr quint32 CRYPT_E_UNEXPECTED_MSG_TYPE = 0x8009200A;
inline constexpr quint32 CRYPT_E_NO_KEY_PROPERTY = 0x8009200B;
inline constexpr quint32 CRYPT_E_HASH_VALUE = 0x80091007;
inline constexpr quint32 CRYPT_E_SIGNER_NOT_FOUND = 0x8009100E;
inline constexpr quint32 CRYPT_E_UNKNOWN_ALGO = 0x80091002;
inline constexpr quint32 NTE_PROV_TYPE_NOT_DEF = 0x80090017;

// Error bits of a built chain (the subset OpenSSL's checks can tell).
inline constexpr quint32 CERT_TRUST_IS_NOT_TIME_VALID = 0x1;
inline constexpr quint32 CERT_TRUST_IS_REVOKED = 0x4;
inline constexpr quint32 CERT_TRUST_IS_NOT_SIGNATURE_VALID = 0x8;
inline constexpr quint32 CERT_TRUST_IS_NOT_VALID_FOR_USAGE = 0x10;
inline constexpr quint32 CERT_TRUST_IS_UNTRUSTED_ROOT = 0x20;
inline constexpr quint32 CERT_TRUST_REVOCATION_STATUS_UNKNOWN = 0x40;
inline constexpr quint32 CERT_TRUST_INVALID_EXTENSION = 0x100;
inline constexpr quint32 CERT_TRUST_INVALID_BASIC_CONSTRAINTS = 0x400;
inline constexpr quint32 CERT_TRUST_INVALID_NAME_CONSTRAINTS = 0x800;
inline constexpr quint32 CERT_TRUST_IS_PARTIAL_CHAIN = 0x10000;
inline constexpr quint32 CERT_TRUST_IS_OFFLINE_REVOCATION = 0x1000000;
inline constexpr quint32 CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT = 0x8000000;
// Info bits.
inline constexpr quint32 CERT_TRUST_HAS_EXACT_MATCH_ISSUER = 0x1;
inline constexpr quint32 CERT_TRUST_HAS_NAME_MATCH_ISSUER = 0x4;
inline constexpr quint32 CERT_TRUST_IS_SELF_SIGNED = 0x8;
inline constexpr quint32 CERT_TRUST_HAS_PREFERRED_ISSUER = 0x100;
inline constexpr quint32 CERT_TRUST_IS_COMPLETE_SET = 0x10000;

// The provider registered when no configuration names one: software keys kept in PKCS #12 files.
inline constexpr quint32 SoftwareProviderType = 75;
inline constexpr char SoftwareProviderName[] = "QUVO Software Cryptographic Provider";

struct TCryptoProvider {
    QString Name;
    quint32 Type = 0;
};

// Which key container a store certificate belongs to.
struct TKeyProvInfo {
    QString ContainerName;
    QString ProviderName;
    quint32 ProviderType = 0;
};

struct TStoreCertificate {
    QByteArray Der;
    bool HasKeyProvInfo = false;
    TKeyProvInfo KeyProvInfo;
};

// Where revocation lists come from when a chain is built.
enum class TChainRevocation {
    None,        // no list is looked at
    StoreLists,  // the lists kept in the CA store, for every certificate of the chain
};

struct TChainResult {
    quint32 ErrorStatus = 0;
    quint32 InfoStatus = 0;
};

// An open key container.
class ICryptoContainer {
public:
    virtual ~ICryptoContainer() = default;

    virtual QString ContainerName() const = 0;  // as the provider keeps it
    virtual QString ProviderName() const = 0;
    virtual quint32 ProviderType() const = 0;

    // Whether a key of that kind (AT_SIGNATURE, AT_KEYEXCHANGE) is there, and the certificate kept
    // with it (empty when there is none or it cannot be read without the PIN).
    virtual bool HasKey(quint32 keySpec) const = 0;
    virtual QByteArray KeyCertificate(quint32 keySpec) const = 0;

    // The PIN the private key is opened with when it is needed.
    virtual void SetSignaturePin(const QByteArray& pin) = 0;

    // A detached CMS signature of the content: the signer's certificate included, one signer,
    // signingTime (UTC) as the only signed attribute besides those CMS requires. A wrong PIN raises
    // SCARD_W_WRONG_CHV; a certificate that does not belong to the key raises NTE_BAD_PUBLIC_KEY.
    virtual QByteArray SignDetached(const X509* signer, const QByteArray& content, const EVP_MD* digest,
                                    const QDateTime& signingTimeUtc) = 0;
};

class ICryptoLayer {
public:
    virtual ~ICryptoLayer() = default;

    // The registered providers in their order.
    virtual QList<TCryptoProvider> EnumProviders() = 0;

    // The names of the key containers of the default provider of a type. A type that no provider
    // has raises NTE_PROV_TYPE_NOT_DEF.
    virtual QStringList EnumContainers(quint32 providerType) = 0;

    // Opens a container. An empty provider name takes the type's default provider. A name that is
    // not a plain file name, or no such container, raises NTE_BAD_KEYSET.
    virtual std::unique_ptr<ICryptoContainer> AcquireContext(const QString& containerName,
                                                             const QString& providerName, quint32 providerType,
                                                             quint32 flags) = 0;

    // The certificates of a store ("MY", "ROOT", "CA") in store order; a store name that is not a
    // plain name raises NTE_BAD_KEYSET.
    virtual QList<TStoreCertificate> StoreCertificates(const QString& storeName) = 0;

    // The revocation lists kept in the CA store, DER.
    virtual QList<QByteArray> StoreRevocationLists() = 0;

    // Builds the chain of a certificate at a time (ROOT as anchors; CA, MY and the extra
    // certificates as intermediates) and gives every trust error found, not only the first. With
    // localMachine the system-wide stores are used instead of the user's.
    virtual TChainResult GetCertificateChain(const X509* certificate, const QList<QByteArray>& extraCertificates,
                                             const QDateTime& timeUtc, bool localMachine,
                                             TChainRevocation revocation) = 0;

    // Whether a revocation list was signed by one of the store certificates (ROOT, CA, MY) or the
    // extra certificates.
    virtual bool IsRevocationListIssuerValid(const X509_CRL* list, const QList<QByteArray>& extraCertificates) = 0;
};

// The folders of the layer over OpenSSL.
struct TCryptoFolders {
    QString UserRoot;      // per user
    QString MachineRoot;   // system-wide: the provider file and the stores of the local machine
};
TCryptoFolders DefaultCryptoFolders();

std::unique_ptr<ICryptoLayer> CreateOpenSslCryptoLayer(const TCryptoFolders& folders = DefaultCryptoFolders());

// The layer the signing components use unless they are given another; tests replace it.
std::shared_ptr<ICryptoLayer> DefaultCryptoLayer();
void SetDefaultCryptoLayer(std::shared_ptr<ICryptoLayer> layer);  // empty: the one over the default folders

// Signed messages, independent of any store.
namespace CryptoMessage {
// The number of signers of a CMS SignedData; -1 when the bytes are not one (DER or Base64 form).
int SignerCount(const QByteArray& signature);
// The last signingTime of the first signer, UTC; invalid when there is none. Bytes that are no
// signed message raise CRYPT_E_UNEXPECTED_MSG_TYPE.
QDateTime SigningTime(const QByteArray& signature);
// Checks the first signer's signature over the detached content and gives its certificate (from
// the message) in DER; the message's other certificates go to otherCertificates. A signature that
// does not match raises NTE_BAD_SIGNATURE, a signer whose certificate is not in the message
// CRYPT_E_SIGNER_NOT_FOUND.
QByteArray VerifyDetached(const QByteArray& signature, const QByteArray& content,
                          QList<QByteArray>* otherCertificates = nullptr);
}  // namespace CryptoMessage

// X509 and X509_CRL from DER or PEM; nullptr when the bytes are neither.
using X509Holder = std::unique_ptr<X509, void (*)(X509*)>;
using X509CrlHolder = std::unique_ptr<X509_CRL, void (*)(X509_CRL*)>;
X509Holder CertificateFromBytes(const QByteArray& bytes);
X509CrlHolder RevocationListFromBytes(const QByteArray& bytes);
QByteArray CertificateDer(const X509* certificate);
