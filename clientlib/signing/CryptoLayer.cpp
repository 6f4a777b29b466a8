/*
 * Signs and verifies detached CMS messages with OpenSSL, keeping keys, certificates and revocation
 * lists as ordinary files, and reports failures and chain results in the codes and trust bits of
 * the Windows CryptoAPI. A caller takes the shared layer, acquires a container by name and
 * provider type, sets its PIN if the key file has one, and then signs; the PIN is tried only at
 * that last step. Verification works on the message alone and returns the signer's certificate,
 * whose chain is a separate question for the layer. Stores and provider lists are read from disk
 * again on each call, so the layer holds nothing but its folder paths. The only state shared
 * between threads is the default layer, kept under a mutex.
 */
#include "clientlib/signing/CryptoLayer.h"

#include "platform/IniFile.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <ctime>

namespace {

// The free function is a template argument rather than a stored pointer, so a holder is as small
// as a raw pointer and can be made from the pointer alone.
template <typename T, void (*Free)(T*)>
struct TFree {
    void operator()(T* p) const { Free(p); }
};
using BioHolder = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;
using CmsHolder = std::unique_ptr<CMS_ContentInfo, TFree<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Pkcs12Holder = std::unique_ptr<PKCS12, TFree<PKCS12, PKCS12_free>>;
using KeyHolder = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using StoreHolder = std::unique_ptr<X509_STORE, TFree<X509_STORE, X509_STORE_free>>;
using StoreCtxHolder = std::unique_ptr<X509_STORE_CTX, TFree<X509_STORE_CTX, X509_STORE_CTX_free>>;

// Frees the certificates along with the stack, so whatever is pushed must hand over its own
// reference. It also gives the two-argument OpenSSL call the one-argument shape TFree needs.
void FreeX509Stack(STACK_OF(X509) * stack)
{
    sk_X509_pop_free(stack, X509_free);
}
using X509StackHolder = std::unique_ptr<STACK_OF(X509), TFree<STACK_OF(X509), FreeX509Stack>>;

// The BIO reads the caller's bytes in place without copying, so the array must stay alive and
// unchanged until the BIO is gone.
BioHolder MemoryBio(const QByteArray& bytes)
{
    return BioHolder(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// A file that cannot be opened and a file with nothing in it both come back as an empty array;
// callers cannot tell them apart.
QByteArray ReadFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A container or store name may not leave its folder.
bool IsPlainName(const QString& name)
{
    // The two dot names are refused only as whole names, so "a..b" passes while ".." does not. A
    // zero character is refused because system calls would end the path there.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

const QStringList CertificateFilters = {QStringLiteral("*.cer"), QStringLiteral("*.crt"), QStringLiteral("*.pem"),
                                        QStringLiteral("*.der")};

// Returns full paths sorted by file name, which gives the stores a stable order. A folder that
// does not exist gives an empty list, not an error.
QStringList FilesIn(const QString& folder, const QStringList& filters)
{
    QDir dir(folder);
    QStringList result;
    for (const QString& name : dir.entryList(filters, QDir::Files | QDir::Readable, QDir::Name))
        result << dir.filePath(name);
    return result;
}

// Null or unreadable times give an invalid QDateTime, which callers must test. The tm fields count
// years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes January 2024.
QDateTime AsnTimeToUtc(const ASN1_TIME* time)
{
    struct tm t = {};
    if (!time || ASN1_TIME_to_tm(time, &t) != 1)
        return QDateTime();
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec),
                     Qt::UTC);
}

// --- Key containers -------------------------------------------------------------------------

class TPkcs12Container : public ICryptoContainer {
public:
    // Construction already parses the file, so bytes that are not PKCS#12 raise here and not at
    // the first signing.
    TPkcs12Container(QString name, TCryptoProvider provider, QByteArray file)
        : FName(std::move(name)), FProvider(std::move(provider)), FFile(std::move(file))
    {
        ReadWithoutPin();
    }

    QString ContainerName() const override { return FName; }
    QString ProviderName() const override { return FProvider.Name; }
    quint32 ProviderType() const override { return FProvider.Type; }
    // The container answers for the signature key only; any other key spec is reported as absent,
    // and KeyCertificate follows the same rule.
    bool HasKey(quint32 keySpec) const override { return keySpec == AT_SIGNATURE && FHasKey; }
    QByteArray KeyCertificate(quint32 keySpec) const override { return HasKey(keySpec) ? FCertificate : QByteArray(); }
    // The PIN is only stored. Whether it fits comes out when SignDetached opens the key.
    void SetSignaturePin(const QByteArray& pin) override { FPin = pin; }

    // Builds the message in stages: an empty CMS structure, then the signer, then the signing
    // time, and last the content. The order matters because the signature covers the signed
    // attributes, so they must all be in place before CMS_final computes it.
    QByteArray SignDetached(const X509* signer, const QByteArray& content, const EVP_MD* digest,
                            const QDateTime& signingTimeUtc) override
    {
        KeyHolder key = OpenKey();
        if (X509_check_private_key(signer, key.get()) != 1)
            RaiseCryptoError(0x80090015);  // NTE_BAD_PUBLIC_KEY: the certificate is not the key's
        // CMS_PARTIAL keeps the structure open until CMS_final, CMS_DETACHED leaves the content
        // out of the result, and CMS_BINARY stops line endings from being translated, which would
        // change the digest.
        const unsigned flags = CMS_PARTIAL | CMS_DETACHED | CMS_BINARY;
        CmsHolder cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
        if (!cms)
            RaiseCryptoError(NTE_FAIL);
        // The signer info belongs to the CMS structure and must not be freed here. CMS_NOSMIMECAP
        // leaves out the list of supported ciphers, which is meant for mail.
        CMS_SignerInfo* si = CMS_add1_signer(cms.get(), const_cast<X509*>(signer), key.get(), digest,
                                             CMS_PARTIAL | CMS_NOSMIMECAP | CMS_BINARY);
        if (!si)
            RaiseCryptoError(NTE_FAIL);
        // ASN1_TIME_set picks UTCTime for the years 1950 to 2049 and GeneralizedTime outside them,
        // so the attribute takes its type from the value. Without this attribute OpenSSL would put
        // in the current time by itself.
        std::unique_ptr<ASN1_TIME, TFree<ASN1_TIME, ASN1_TIME_free>> time(
            ASN1_TIME_set(nullptr, time_t(signingTimeUtc.toSecsSinceEpoch())));
        if (!time || CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, time->type, time.get(), -1) != 1)
            RaiseCryptoError(CRYPT_E_BAD_ENCODE);
        BioHolder data = MemoryBio(content);
        if (CMS_final(cms.get(), data.get(), nullptr, flags) != 1)
            RaiseCryptoError(NTE_FAIL);
        // With a null pointer passed in, OpenSSL allocates the output buffer; it is copied into
        // the QByteArray and then released with OPENSSL_free.
        unsigned char* der = nullptr;
        const int size = i2d_CMS_ContentInfo(cms.get(), &der);
        if (size <= 0)
            RaiseCryptoError(CRYPT_E_BAD_ENCODE);
        QByteArray result(reinterpret_cast<const char*>(der), size);
        OPENSSL_free(der);
        return result;
    }

private:
    // Gives a fresh structure on each call, or null when the bytes do not parse. The decoder moves
    // the pointer it is given, hence the local copy.
    Pkcs12Holder Parse() const
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(FFile.constData());
        return Pkcs12Holder(d2i_PKCS12(nullptr, &p, long(FFile.size())));
    }

    // With no PIN the whole file reads; under a PIN only what it keeps unencrypted.
    void ReadWithoutPin()
    {
        Pkcs12Holder p12 = Parse();
        if (!p12)
            RaiseCryptoError(NTE_BAD_KEYSET);
        // PKCS12_parse hands over ownership of all three objects. Only the fact that a key exists
        // and the certificate's DER are kept, so the private key does not stay in memory between
        // calls.
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* ca = nullptr;
        if (PKCS12_parse(p12.get(), "", &key, &cert, &ca) == 1) {
            FHasKey = key != nullptr;
            if (cert)
                FCertificate = CertificateDer(cert);
            EVP_PKEY_free(key);
            X509_free(cert);
            sk_X509_pop_free(ca, X509_free);
            return;
        }
        // Failing to open is normal for a container with a PIN, so the errors it left in the
        // thread's OpenSSL queue are dropped before the parts are read one by one.
        ERR_clear_error();
        STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12.get());
        QByteArray keyId;
        QList<QPair<QByteArray, QByteArray>> certificates;  // local key id, DER
        for (int i = 0; safes && i < sk_PKCS7_num(safes); ++i) {
            PKCS7* safe = sk_PKCS7_value(safes, i);
            // Only plain data parts can be read without the PIN; encrypted ones are passed over,
            // and a certificate kept in one stays unknown.
            if (OBJ_obj2nid(safe->type) != NID_pkcs7_data)
                continue;
            STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(safe);
            for (int j = 0; bags && j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
                const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
                // The local key id is the attribute by which PKCS#12 files tie a key to its
                // certificate; a bag without one gets an empty id.
                const ASN1_OCTET_STRING* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID)
                    ? PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID)->value.octet_string
                    : nullptr;
                const QByteArray idBytes = id ? QByteArray(reinterpret_cast<const char*>(id->data), id->length)
                                              : QByteArray();
                const int nid = PKCS12_SAFEBAG_get_nid(bag);
                // A shrouded key bag shows that a key is there without being decrypted, which is
                // enough for HasKey. With several keys the id of the last one is used for the
                // pairing.
                if (nid == NID_pkcs8ShroudedKeyBag || nid == NID_keyBag) {
                    FHasKey = true;
                    keyId = idBytes;
                } else if (nid == NID_certBag) {
                    X509* c = PKCS12_SAFEBAG_get1_cert(bag);
                    if (c)
                        certificates.append({idBytes, CertificateDer(c)});
                    X509_free(c);
                }
            }
            sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
        }
        sk_PKCS7_pop_free(safes, PKCS7_free);
        ERR_clear_error();
        // Pairing waits until all bags are read, since certificates may come before the key. With
        // key id 01 and certificates 01 and 02, the one marked 01 is taken.
        for (const auto& c : certificates) {
            if (!keyId.isEmpty() && c.first == keyId)
                FCertificate = c.second;
        }
        // A lone certificate is taken as the key's even when the ids do not match. With two or
        // more and no match the field stays empty, because picking one would be a guess.
        if (FCertificate.isEmpty() && certificates.size() == 1)
            FCertificate = certificates.first().second;
    }

    // The PIN given, else none: a container without a PIN opens whatever is typed.
    KeyHolder OpenKey() const
    {
        Pkcs12Holder p12 = Parse();
        if (!p12)
            RaiseCryptoError(NTE_BAD_KEYSET);
        // A wrong PIN typed for a container that has none fails in the first pass and opens in the
        // second. Only when both passes fail is the PIN reported as wrong.
        for (const QByteArray& pin : {FPin, QByteArray()}) {
            EVP_PKEY* key = nullptr;
            X509* cert = nullptr;
            STACK_OF(X509)* ca = nullptr;
            // The certificate and the CA stack are not needed here but are still handed over, so
            // they are freed on each pass, whatever its outcome; the free calls accept null.
            const bool opened = PKCS12_parse(p12.get(), pin.constData(), &key, &cert, &ca) == 1;
            X509_free(cert);
            sk_X509_pop_free(ca, X509_free);
            ERR_clear_error();
            if (opened && key)
                return KeyHolder(key);
            EVP_PKEY_free(key);
            // The file opened, so the PIN was right and another pass would not help: the container
            // holds no key.
            if (opened)
                RaiseCryptoError(NTE_NO_KEY);
        }
        RaiseCryptoError(SCARD_W_WRONG_CHV);
    }

    // The name as spelled on disk, since AcquireContext passes the folder name it found and not
    // the one asked for.
    QString FName;
    TCryptoProvider FProvider;
    // The raw key file, parsed anew for each signing; changes made on disk after construction are
    // not seen.
    QByteArray FFile;
    // Empty until SetSignaturePin is called, and kept for later signings as long as the container
    // lives.
    QByteArray FPin;
    // This and FCertificate are set once, by ReadWithoutPin during construction.
    bool FHasKey = false;
    // DER form; empty when the file has no certificate, keeps it encrypted, or leaves the choice
    // between several open.
    QByteArray FCertificate;
};

// --- Chains -----------------------------------------------------------------------------------

quint32 TrustBitsOf(int error)
{
    // Translates OpenSSL verification errors into CryptoAPI trust bits. Several errors share one
    // bit, so the exact OpenSSL reason cannot be recovered from the result.
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return CERT_TRUST_IS_NOT_TIME_VALID;
    case X509_V_ERR_CERT_REVOKED:
        return CERT_TRUST_IS_REVOKED;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return CERT_TRUST_IS_NOT_SIGNATURE_VALID;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        return CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return CERT_TRUST_IS_UNTRUSTED_ROOT;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return CERT_TRUST_IS_PARTIAL_CHAIN;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
        // Two bits at once: the revocation status is unknown, and the cause is a list that is
        // absent or not current. A list with a bad signature below sets only the first.
        return CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
        return CERT_TRUST_REVOCATION_STATUS_UNKNOWN;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
        return CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
        return CERT_TRUST_INVALID_NAME_CONSTRAINTS;
    default:
        // An error with no case of its own still yields a bit, so it cannot pass for a clean
        // chain.
        return CERT_TRUST_INVALID_EXTENSION;
    }
}

// Gathers the trust bits of one chain check. It lives on the stack of GetCertificateChain, and the
// verify callback reaches it through the context's extra data.
struct TChainCollector {
    quint32 Errors = 0;
};

// The slot number is reserved once per process, on first use; the static local makes that
// initialization thread-safe. The code that stores the collector and the code that reads it must
// both use this index.
int ChainIndex()
{
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// X509_check_issued compares names, key identifiers and key usage but does not verify the
// signature. A null certificate counts as not self-signed.
bool IsSelfSigned(X509* certificate)
{
    return certificate && X509_check_issued(certificate, certificate) == X509_V_OK;
}

// Every error is collected and the check goes on, so that all of them are reported.
int CollectTrustErrors(int ok, X509_STORE_CTX* ctx)
{
    // Returning 1 tells OpenSSL to go on as if the step had passed, so the errors exist only in
    // the collector afterwards.
    if (ok)
        return 1;
    auto* collector = static_cast<TChainCollector*>(X509_STORE_CTX_get_ex_data(ctx, ChainIndex()));
    const int error = X509_STORE_CTX_get_error(ctx);
    // A trust anchor is not asked for a list of its own.
    if (error == X509_V_ERR_UNABLE_TO_GET_CRL && IsSelfSigned(X509_STORE_CTX_get_current_cert(ctx)))
        return 1;
    // Bits are combined, so an expired certificate whose revocation list is also missing shows
    // both conditions, and the same error at two depths counts once.
    if (collector)
        collector->Errors |= TrustBitsOf(error);
    return 1;
}

// Maps the CryptoAPI notions onto folders: providers are lines in Providers.ini, a container is a
// folder with key.p12 under KeyContainers and its provider type, and a store is a folder of
// certificate files under Certificates.
class TOpenSslCryptoLayer : public ICryptoLayer {
public:
    explicit TOpenSslCryptoLayer(TCryptoFolders folders) : FFolders(std::move(folders)) {}

    // User entries come before machine entries, and DefaultProvider takes the first match, so the
    // user's choice wins for a type. Entries without a positive type are skipped, and the built-in
    // software provider appears only when neither file lists a usable one.
    QList<TCryptoProvider> EnumProviders() override
    {
        QList<TCryptoProvider> providers;
        for (const QString& root : {FFolders.UserRoot, FFolders.MachineRoot}) {
            if (root.isEmpty())
                continue;
            const TIniFile ini(root + QStringLiteral("/Providers.ini"));
            for (const QString& name : ini.ReadSection(QStringLiteral("Providers"))) {
                const int type = ini.ReadInteger(QStringLiteral("Providers"), name, -1);
                if (type > 0)
                    providers.append({name, quint32(type)});
            }
        }
        if (providers.isEmpty())
            providers.append({QString::fromLatin1(SoftwareProviderName), SoftwareProviderType});
        return providers;
    }

    QStringList EnumContainers(quint32 providerType) override
    {
        // Called only for its check: an unknown provider type raises instead of giving an empty
        // list. The result is not needed.
        DefaultProvider(providerType);
        QDir dir(ContainersFolder(providerType));
        QStringList names;
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (QFileInfo::exists(dir.filePath(name) + QStringLiteral("/key.p12")))
                names << name;
        }
        return names;
    }

    // An empty provider name means the default provider of the type. A given name must be
    // registered under that same type, so a known name with another type raises too. The last
    // argument is ignored.
    std::unique_ptr<ICryptoContainer> AcquireContext(const QString& containerName, const QString& providerName,
                                                     quint32 providerType, quint32) override
    {
        TCryptoProvider provider = DefaultProvider(providerType);
        if (!providerName.isEmpty()) {
            bool found = false;
            for (const TCryptoProvider& p : EnumProviders()) {
                if (p.Type == providerType && p.Name.compare(providerName, Qt::CaseInsensitive) == 0) {
                    provider = p;
                    found = true;
                    break;
                }
            }
            if (!found)
                RaiseCryptoError(0x8009001B);  // NTE_PROV_TYPE_NO_MATCH
        }
        if (!IsPlainName(containerName))
            RaiseCryptoError(NTE_BAD_KEYSET);
        // Container names are found without regard to letter case, as providers do.
        QString folder;
        QDir dir(ContainersFolder(providerType));
        // An exact match replaces an earlier match by letter case and cannot be replaced itself.
        // With folders "KEY" and "Key" and a request for "Key", the first is taken at first and
        // the second then overrides it.
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (name == containerName || (folder.isEmpty() && name.compare(containerName, Qt::CaseInsensitive) == 0))
                folder = name;
        }
        if (folder.isEmpty())
            RaiseCryptoError(NTE_BAD_KEYSET);
        const QByteArray bytes = ReadFileBytes(dir.filePath(folder) + QStringLiteral("/key.p12"));
        if (bytes.isEmpty())
            RaiseCryptoError(NTE_BAD_KEYSET);
        return std::make_unique<TPkcs12Container>(folder, provider, bytes);
    }

    // Looks in the user's stores only; machine stores come into play in the chain and revocation
    // list checks.
    QList<TStoreCertificate> StoreCertificates(const QString& storeName) override
    {
        return StoreOf(FFolders.UserRoot, storeName);
    }

    // The lists are returned as the files hold them, DER or PEM, without parsing or checking;
    // RevocationListFromBytes reads either form.
    QList<QByteArray> StoreRevocationLists() override
    {
        QList<QByteArray> lists;
        for (const QString& file : FilesIn(StoreFolder(FFolders.UserRoot, QStringLiteral("CA")), {QStringLiteral("*.crl")}))
            lists << ReadFileBytes(file);
        return lists;
    }

    // Builds an in-memory OpenSSL store from the folders, runs one verification against it, and
    // turns what the callback collected into a result. A bad chain is not an exception: it shows
    // in ErrorStatus, and only failed OpenSSL setup raises.
    TChainResult GetCertificateChain(const X509* certificate, const QList<QByteArray>& extraCertificates,
                                     const QDateTime& timeUtc, bool localMachine,
                                     TChainRevocation revocation) override
    {
        const QString root = localMachine ? FFolders.MachineRoot : FFolders.UserRoot;
        StoreHolder store(X509_STORE_new());
        X509StackHolder untrusted(sk_X509_new_null());
        if (!store || !untrusted)
            RaiseCryptoError(NTE_FAIL);
        // Only certificates from ROOT become trust anchors. X509_STORE_add_cert takes its own
        // reference, so the holder still frees ours.
        for (const TStoreCertificate& c : StoreOf(root, QStringLiteral("ROOT"))) {
            X509Holder x = CertificateFromBytes(c.Der);
            if (x)
                X509_STORE_add_cert(store.get(), x.get());
        }
        // Certificates that came with the message, and those in CA and MY, only help to build the
        // path; being in this list does not make them an anchor.
        QList<QByteArray> intermediates = extraCertificates;
        for (const QString& name : {QStringLiteral("CA"), QStringLiteral("MY")}) {
            for (const TStoreCertificate& c : StoreOf(root, name))
                intermediates << c.Der;
        }
        for (const QByteArray& der : intermediates) {
            X509Holder x = CertificateFromBytes(der);
            // The stack takes over the pointer without adding a reference, hence release and not
            // get; with get the certificate would be freed twice.
            if (x)
                sk_X509_push(untrusted.get(), x.release());
        }
        unsigned long flags = X509_V_FLAG_USE_CHECK_TIME;
        if (revocation == TChainRevocation::StoreLists) {
            // The first flag alone checks just the end certificate; the second extends the check
            // to the whole chain and has no effect without the first.
            flags |= X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
            for (const QString& file : FilesIn(StoreFolder(root, QStringLiteral("CA")), {QStringLiteral("*.crl")})) {
                X509CrlHolder list = RevocationListFromBytes(ReadFileBytes(file));
                // A list counts only when its issuer's signature verifies.
                if (list && IsRevocationListIssuerValid(list.get(), extraCertificates))
                    X509_STORE_add_crl(store.get(), list.get());
            }
        }
        StoreCtxHolder ctx(X509_STORE_CTX_new());
        // The context borrows the store and the stack. Both are declared before it, so they are
        // destroyed after it.
        if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), const_cast<X509*>(certificate), untrusted.get()) != 1)
            RaiseCryptoError(NTE_FAIL);
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
        X509_VERIFY_PARAM_set_flags(param, flags);
        // The chain is judged at the given moment, for example the signing time, so a certificate
        // that has expired since can still count as valid in time. An invalid time means now.
        X509_VERIFY_PARAM_set_time(param, time_t((timeUtc.isValid() ? timeUtc : QDateTime::currentDateTimeUtc()).toSecsSinceEpoch()));
        TChainCollector collector;
        X509_STORE_CTX_set_ex_data(ctx.get(), ChainIndex(), &collector);
        X509_STORE_CTX_set_verify_cb(ctx.get(), CollectTrustErrors);
        // The outcome is read from the collector, because the callback lets each reported error
        // pass.
        X509_verify_cert(ctx.get());
        ERR_clear_error();
        TChainResult result;
        result.ErrorStatus = collector.Errors;
        result.InfoStatus = CERT_TRUST_HAS_PREFERRED_ISSUER;
        if (IsSelfSigned(const_cast<X509*>(certificate)))
            result.InfoStatus |= CERT_TRUST_IS_SELF_SIGNED;
        return result;
    }

    // Looks for the issuer among the given certificates and the stores of both roots, whichever
    // root the chain check uses. Only the name and the list's signature are tested here, not the
    // issuer's own chain or dates.
    bool IsRevocationListIssuerValid(const X509_CRL* list, const QList<QByteArray>& extraCertificates) override
    {
        QList<QByteArray> candidates = extraCertificates;
        for (const QString& root : {FFolders.UserRoot, FFolders.MachineRoot}) {
            for (const QString& name : {QStringLiteral("ROOT"), QStringLiteral("CA"), QStringLiteral("MY")}) {
                for (const TStoreCertificate& c : StoreOf(root, name))
                    candidates << c.Der;
            }
        }
        for (const QByteArray& der : candidates) {
            X509Holder issuer = CertificateFromBytes(der);
            // Names are compared first because that is cheap. Several certificates may share a
            // name with different keys, as after a CA renewal, so a failed signature moves on to
            // the next one.
            if (!issuer || X509_NAME_cmp(X509_get_subject_name(issuer.get()), X509_CRL_get_issuer(list)) != 0)
                continue;
            EVP_PKEY* key = X509_get0_pubkey(issuer.get());
            if (key && X509_CRL_verify(const_cast<X509_CRL*>(list), key) == 1)
                return true;
        }
        ERR_clear_error();
        return false;
    }

private:
    // Returns the first provider listed for the type, and raises when there is none, so callers
    // need no check of their own.
    TCryptoProvider DefaultProvider(quint32 providerType)
    {
        for (const TCryptoProvider& p : EnumProviders()) {
            if (p.Type == providerType)
                return p;
        }
        RaiseCryptoError(NTE_PROV_TYPE_NOT_DEF);
    }

    // Containers exist only under the user root, even when the provider is listed in the machine
    // file. Type 80, for example, gives KeyContainers/80.
    QString ContainersFolder(quint32 providerType) const
    {
        return FFolders.UserRoot + QStringLiteral("/KeyContainers/") + QString::number(providerType);
    }

    static QString StoreFolder(const QString& root, const QString& storeName)
    {
        return root + QStringLiteral("/Certificates/") + storeName;
    }

    // Files that do not parse as certificates are skipped without an error, so one bad file does
    // not hide the rest of the store. A bad store name does raise.
    static QList<TStoreCertificate> StoreOf(const QString& root, const QString& storeName)
    {
        if (!IsPlainName(storeName))
            RaiseCryptoError(NTE_BAD_KEYSET);
        QList<TStoreCertificate> result;
        // An unset root means no stores; without this test the path would start at the top of the
        // file system.
        if (root.isEmpty())
            return result;
        for (const QString& file : FilesIn(StoreFolder(root, storeName), CertificateFilters)) {
            TStoreCertificate c;
            X509Holder x = CertificateFromBytes(ReadFileBytes(file));
            if (!x)
                continue;
            // Encoding again gives DER whether the file was DER or PEM, so callers can compare
            // certificates byte by byte.
            c.Der = CertificateDer(x.get());
            // The link to a key sits beside the certificate under the same base name: "a.b.cer"
            // goes with "a.b.container", as only the last extension is replaced.
            const QString binding = file.left(file.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".container");
            QFile bindingFile(binding);
            if (bindingFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
                // The lines are container name, provider type and provider name, in that order.
                // Missing lines read as empty and a missing or malformed type as 0; without a
                // container name the certificate counts as having no key.
                const QStringList lines = QString::fromUtf8(bindingFile.readAll()).split(QLatin1Char('\n'));
                c.KeyProvInfo.ContainerName = lines.value(0).trimmed();
                c.KeyProvInfo.ProviderType = lines.value(1).trimmed().toUInt();
                c.KeyProvInfo.ProviderName = lines.value(2).trimmed();
                c.HasKeyProvInfo = !c.KeyProvInfo.ContainerName.isEmpty();
            }
            result << c;
        }
        return result;
    }

    TCryptoFolders FFolders;
};

// Guards DefaultLayer, the pointer only; calls on the layer itself run outside this lock.
QMutex DefaultLayerMutex;
std::shared_ptr<ICryptoLayer> DefaultLayer;

// Tries the bytes as DER first and then as Base64. Returns null both for unreadable input and for
// a CMS message of another kind than signed data, so callers handle one failure case.
CmsHolder ParseCms(const QByteArray& signature)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(signature.constData());
    CmsHolder cms(d2i_CMS_ContentInfo(nullptr, &p, long(signature.size())));
    if (!cms) {
        // The Base64 form of the same bytes.
        const QByteArray decoded = QByteArray::fromBase64(signature.trimmed());
        const unsigned char* q = reinterpret_cast<const unsigned char*>(decoded.constData());
        if (!decoded.isEmpty())
            cms.reset(d2i_CMS_ContentInfo(nullptr, &q, long(decoded.size())));
    }
    ERR_clear_error();
    if (cms && OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        cms.reset();
    return cms;
}

// The first signer stands for the message; further ones are ignored by the callers here. The
// pointer belongs to the CMS structure and is valid only while that lives.
CMS_SignerInfo* FirstSigner(CMS_ContentInfo* cms)
{
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    if (!signers || sk_CMS_SignerInfo_num(signers) == 0)
        RaiseCryptoError(CRYPT_E_NO_SIGNER);
    return sk_CMS_SignerInfo_value(signers, 0);
}

} // namespace

// The program's own file name is part of both paths, so programs with different names keep
// separate keys and stores.
TCryptoFolders DefaultCryptoFolders()
{
    const QString exe = FileNameWithoutExtension(GetExecutableFileName());
    return {GetApplicationDataFolder() + QStringLiteral("/QUVO/") + exe, QStringLiteral("/etc/QUVO/") + exe};
}

std::unique_ptr<ICryptoLayer> CreateOpenSslCryptoLayer(const TCryptoFolders& folders)
{
    return std::make_unique<TOpenSslCryptoLayer>(folders);
}

// Creates the layer on first use, under the lock, so two threads cannot each make one. The
// caller's shared pointer keeps its layer alive even if the default is replaced meanwhile.
std::shared_ptr<ICryptoLayer> DefaultCryptoLayer()
{
    QMutexLocker lock(&DefaultLayerMutex);
    if (!DefaultLayer)
        DefaultLayer = CreateOpenSslCryptoLayer();
    return DefaultLayer;
}

// Affects later calls of DefaultCryptoLayer only. Passing null makes the next call build the
// OpenSSL layer afresh.
void SetDefaultCryptoLayer(std::shared_ptr<ICryptoLayer> layer)
{
    QMutexLocker lock(&DefaultLayerMutex);
    DefaultLayer = std::move(layer);
}

// Returns -1 when the bytes are not a signed message and 0 when they are one without signers.
int CryptoMessage::SignerCount(const QByteArray& signature)
{
    CmsHolder cms = ParseCms(signature);
    if (!cms)
        return -1;
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    return signers ? sk_CMS_SignerInfo_num(signers) : 0;
}

// Reads the time the signer stated, without verifying the signature. A message without the
// attribute gives an invalid QDateTime, while an attribute that is present but malformed raises.
QDateTime CryptoMessage::SigningTime(const QByteArray& signature)
{
    CmsHolder cms = ParseCms(signature);
    if (!cms)
        RaiseCryptoError(CRYPT_E_UNEXPECTED_MSG_TYPE);
    CMS_SignerInfo* si = FirstSigner(cms.get());
    QDateTime result;
    for (int i = 0; i < CMS_signed_get_attr_count(si); ++i) {
        X509_ATTRIBUTE* attribute = CMS_signed_get_attr(si, i);
        if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)) != NID_pkcs9_signingTime
            || X509_ATTRIBUTE_count(attribute) < 1)
            continue;
        const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
        if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
            RaiseCryptoError(CRYPT_E_BAD_ENCODE);
        // Both time types are the same string structure inside the union, so reading the utctime
        // member serves GeneralizedTime as well.
        result = AsnTimeToUtc(value->value.utctime);
        if (!result.isValid())
            RaiseCryptoError(CRYPT_E_BAD_ENCODE);
    }
    return result;
}

// Returns the signer's certificate in DER once digest and signature match, and raises otherwise.
// The certificate's own chain and dates are not examined; GetCertificateChain does that, and
// otherCertificates can be passed to it as extra certificates.
QByteArray CryptoMessage::VerifyDetached(const QByteArray& signature, const QByteArray& content,
                                         QList<QByteArray>* otherCertificates)
{
    CmsHolder cms = ParseCms(signature);
    if (!cms)
        RaiseCryptoError(CRYPT_E_UNEXPECTED_MSG_TYPE);
    CMS_SignerInfo* si = FirstSigner(cms.get());
    // Matches signers with the certificates carried in the message. It must run before the signer
    // is read below, which would otherwise be null; the signer is then checked directly, so the
    // count returned here is not needed.
    CMS_set1_signers_certs(cms.get(), nullptr, 0);
    ERR_clear_error();
    X509* signer = nullptr;
    X509_ALGOR* digestAlgorithm = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &signer, &digestAlgorithm, nullptr);
    if (!signer)
        RaiseCryptoError(CRYPT_E_SIGNER_NOT_FOUND);

    // The content's digest first: a changed content is told apart from a broken signature.
    const ASN1_OCTET_STRING* expected = static_cast<const ASN1_OCTET_STRING*>(
        CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
    // The attribute is found only if it occurs once with a single value, which is what -3 asks
    // for. When it is not found, the content is judged by CMS_verify alone and a changed content
    // shows as a bad signature.
    if (expected) {
        const EVP_MD* md = EVP_get_digestbyobj(digestAlgorithm->algorithm);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (!md || EVP_Digest(content.constData(), size_t(content.size()), digest, &size, md, nullptr) != 1)
            RaiseCryptoError(CRYPT_E_UNKNOWN_ALGO);
        if (int(size) != expected->length || memcmp(digest, expected->data, size) != 0)
            RaiseCryptoError(CRYPT_E_HASH_VALUE);
    }
    BioHolder data = MemoryBio(content);
    // CMS_verify reads the content again and checks the signature over it.
    // CMS_NO_SIGNER_CERT_VERIFY leaves the chain out, and CMS_BINARY must match the signing side
    // so that line endings stay as they are.
    const int verified = CMS_verify(cms.get(), nullptr, nullptr, data.get(), nullptr,
                                    CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY | CMS_DETACHED);
    ERR_clear_error();
    if (verified != 1)
        RaiseCryptoError(NTE_BAD_SIGNATURE);
    if (otherCertificates) {
        // The get1 call returns a stack with its own references, so stack and certificates are
        // both freed below. Results are appended, and whatever the caller's list already held
        // stays.
        STACK_OF(X509)* certificates = CMS_get1_certs(cms.get());
        for (int i = 0; certificates && i < sk_X509_num(certificates); ++i) {
            X509* c = sk_X509_value(certificates, i);
            if (X509_cmp(c, signer) != 0)
                *otherCertificates << CertificateDer(c);
        }
        sk_X509_pop_free(certificates, X509_free);
    }
    return CertificateDer(signer);
}

// Accepts DER or PEM and returns null for anything else, including empty input. From a PEM file
// with several certificates only the first is read.
X509Holder CertificateFromBytes(const QByteArray& bytes)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    X509Holder result(d2i_X509(nullptr, &p, long(bytes.size())), X509_free);
    if (!result) {
        BioHolder bio = MemoryBio(bytes);
        result.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }
    // A PEM file always fails the DER attempt first, so the queue is cleared even after success.
    ERR_clear_error();
    return result;
}

// Works like CertificateFromBytes: DER first, then the first PEM block, and null if neither fits.
// The signature is not checked here.
X509CrlHolder RevocationListFromBytes(const QByteArray& bytes)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    X509CrlHolder result(d2i_X509_CRL(nullptr, &p, long(bytes.size())), X509_CRL_free);
    if (!result) {
        BioHolder bio = MemoryBio(bytes);
        result.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    }
    ERR_clear_error();
    return result;
}

// Returns an independent copy that outlives the certificate, or an empty array when encoding
// fails.
QByteArray CertificateDer(const X509* certificate)
{
    unsigned char* der = nullptr;
    const int size = i2d_X509(certificate, &der);
    if (size <= 0)
        return QByteArray();
    QByteArray result(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return result;
}
