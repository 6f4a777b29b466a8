/*
 * Makes a small certificate authority and what rests on it: signer certificates, PKCS #12
 * containers, and detached CMS signatures with their check. Keys and certificates pass between the
 * methods as DER bytes; a method parses the ones it needs into OpenSSL objects and releases these
 * before it returns. Issue yields the signer that Pkcs12 and FakeSignDetached take, and
 * FakeVerifyDetached accepts such a signature when the authority's RootDer is among the trusted
 * roots.
 */
#include "tests/fakes/FakeSignaturePki.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

// Turns an OpenSSL free function into a deleter type, so the pointers below carry no function
// pointer at run time. The function must return void, which BIO_free_all does and BIO_free does
// not.
template <class T, void (*F)(T*)>
struct TFree {
    void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, TFree<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;

QByteArray KeyToDer(EVP_PKEY* key)
{
    // A null der makes OpenSSL allocate the buffer itself; QByteArray copies it, and the buffer is
    // then ours to free.
    unsigned char* der = nullptr;
    const int size = i2d_PrivateKey(key, &der);
    QByteArray out(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return out;
}

KeyPtr KeyFromDer(const QByteArray& der)
{
    // The parser advances the pointer it is given, hence the local p. It detects the kind of key
    // from the bytes and gives null when they do not parse.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    return KeyPtr(d2i_AutoPrivateKey(nullptr, &p, long(der.size())));
}

QByteArray CertToDer(X509* cert)
{
    unsigned char* der = nullptr;
    const int size = i2d_X509(cert, &der);
    QByteArray out(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return out;
}

CertPtr CertFromDer(const QByteArray& der)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    return CertPtr(d2i_X509(nullptr, &p, long(der.size())));
}

void AddName(X509_NAME* name, const char* field, const QString& value)
{
    // Length -1 takes the value up to its terminating zero; position -1 with set 0 appends it as a
    // name part of its own, so the calls' order is the order in the name.
    const QByteArray v = value.toUtf8();
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(v.constData()), -1,
                               -1, 0);
}

// A certificate for the key, signed by the issuer (self-signed without one).
CertPtr MakeCertificate(EVP_PKEY* key, const QString& commonName, const QString& organisation, X509* issuer,
                        EVP_PKEY* issuerKey, long serial)
{
    CertPtr cert(X509_new());
    // The field counts from zero: 2 means X.509 version 3, which the extensions below require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Starting 30 days back tolerates a clock that runs behind. An issued certificate thus spans
    // 395 days and a root 3680.
    ASN1_TIME_set(X509_getm_notBefore(cert.get()), time_t(now.addDays(-30).toSecsSinceEpoch()));
    ASN1_TIME_set(X509_getm_notAfter(cert.get()), time_t(now.addDays(issuer ? 365 : 3650).toSecsSinceEpoch()));
    X509_NAME* name = X509_get_subject_name(cert.get());
    AddName(name, "C", QStringLiteral("BY"));
    AddName(name, "O", organisation);
    AddName(name, "CN", commonName);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Without an issuer the certificate stands in as its own. The subject's public key has to be
    // set by now, because the "hash" identifier below is computed from it.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    const char* constraints = issuer ? "critical,CA:FALSE" : "critical,CA:TRUE";
    const char* usage = issuer ? "critical,digitalSignature,nonRepudiation" : "critical,keyCertSign,cRLSign";
    for (auto [nid, value] : {std::pair{NID_basic_constraints, constraints}, std::pair{NID_key_usage, usage},
                              std::pair{NID_subject_key_identifier, "hash"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last, since the signature covers every field and extension set above.
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        throw std::runtime_error("X509_sign");
    return cert;
}

QString CommonNameOf(X509* cert)
{
    X509_NAME* name = X509_get_subject_name(cert);
    // Searching from -1 starts at the first entry, so the first common name counts; a negative
    // result means there is none.
    const int i = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (i < 0)
        return QString();
    unsigned char* utf8 = nullptr;
    const int size = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
    if (size < 0)
        return QString();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), size);
    OPENSSL_free(utf8);
    return text;
}

QByteArray ReadAll(const QString& path)
{
    // A missing or unreadable file gives the same empty result as an empty one, which InFolder
    // takes as "no authority yet".
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

TFakeSignaturePki::TFakeSignaturePki()
{
    // Null issuer arguments make the root self-signed with CA rights, under serial 1; issued
    // certificates start at 100.
    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr root = MakeCertificate(key.get(), QStringLiteral("Демо УЦ биржи"), QStringLiteral("Демо-биржа"), nullptr,
                                   nullptr, 1);
    FRootDer = CertToDer(root.get());
    FRootKeyDer = KeyToDer(key.get());
}

TFakeSignaturePki TFakeSignaturePki::InFolder(const QString& folder)
{
    // The constructor has already made a fresh root. It is replaced when both files parse, and
    // otherwise saved for the next run, overwriting whatever is there.
    TFakeSignaturePki pki;
    const QByteArray cert = ReadAll(folder + QStringLiteral("/ca.cer"));
    const QByteArray key = ReadAll(folder + QStringLiteral("/ca.key"));
    if (!cert.isEmpty() && !key.isEmpty() && CertFromDer(cert) && KeyFromDer(key)) {
        pki.FRootDer = cert;
        pki.FRootKeyDer = key;
        // The counter is not stored, so the clock moves its start: at second 1700000123 the
        // remainder is 123 and the first serial 223. Runs with the same root thus seldom reuse a
        // serial.
        pki.FNextSerial = 100 + QDateTime::currentSecsSinceEpoch() % 100000;
    } else {
        pki.Save(folder);
    }
    return pki;
}

void TFakeSignaturePki::Save(const QString& folder) const
{
    WriteAll(folder + QStringLiteral("/ca.cer"), FRootDer);
    WriteAll(folder + QStringLiteral("/ca.key"), FRootKeyDer);
}

TFakeSigner TFakeSignaturePki::Issue(const QString& commonName, const QString& organisation)
{
    KeyPtr key(EVP_EC_gen("P-256"));
    // The root is parsed anew for each signer. The serial is then counted up, which is why this
    // method is not const.
    KeyPtr rootKey = KeyFromDer(FRootKeyDer);
    CertPtr root = CertFromDer(FRootDer);
    CertPtr cert = MakeCertificate(key.get(), commonName, organisation, root.get(), rootKey.get(), FNextSerial++);
    return TFakeSigner{commonName, CertToDer(cert.get()), KeyToDer(key.get())};
}

QByteArray TFakeSignaturePki::Pkcs12(const TFakeSigner& signer, const QByteArray& pin) const
{
    KeyPtr key = KeyFromDer(signer.KeyDer);
    CertPtr cert = CertFromDer(signer.CertificateDer);
    CertPtr root = CertFromDer(FRootDer);
    STACK_OF(X509)* ca = sk_X509_new_null();
    // The push takes no reference: the root still belongs to its CertPtr, so below only the stack
    // is freed, not its elements.
    sk_X509_push(ca, root.get());
    // The key is encrypted with AES-256-CBC, while -1 leaves the certificates unencrypted. An
    // empty PIN is passed as an empty string, not as null, which PKCS #12 treats differently.
    PKCS12* p12 = PKCS12_create(pin.isEmpty() ? "" : pin.constData(), signer.CommonName.toUtf8().constData(),
                                key.get(), cert.get(), ca, NID_aes_256_cbc, -1, 0, 0, 0);
    sk_X509_free(ca);
    if (!p12)
        throw std::runtime_error("PKCS12_create");
    unsigned char* der = nullptr;
    const int size = i2d_PKCS12(p12, &der);
    QByteArray out(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    PKCS12_free(p12);
    return out;
}

QByteArray FakeSignDetached(const TFakeSigner& signer, const QByteArray& content)
{
    KeyPtr key = KeyFromDer(signer.KeyDer);
    CertPtr cert = CertFromDer(signer.CertificateDer);
    BioPtr data(BIO_new_mem_buf(content.constData(), int(content.size())));
    // CMS_DETACHED leaves the content out of the message. CMS_BINARY signs the bytes as they are,
    // without line-end conversion, so the check must use the same flag.
    CMS_ContentInfo* cms = CMS_sign(cert.get(), key.get(), nullptr, data.get(), CMS_DETACHED | CMS_BINARY);
    if (!cms)
        throw std::runtime_error("CMS_sign");
    unsigned char* der = nullptr;
    const int size = i2d_CMS_ContentInfo(cms, &der);
    QByteArray out(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);
    return out;
}

bool FakeVerifyDetached(const QList<QByteArray>& trustedRootsDer, const QByteArray& signature,
                        const QByteArray& content, QString& signerCommonName, QString& error)
{
    signerCommonName.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(signature.constData());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, long(signature.size()));
    if (!cms) {
        error = QStringLiteral("Подпись не является сообщением CMS");
        return false;
    }
    X509_STORE* store = X509_STORE_new();
    for (const QByteArray& der : trustedRootsDer) {
        // A root that does not parse is skipped. The store takes its own reference, so the CertPtr
        // may release its one at the end of each turn.
        CertPtr root = CertFromDer(der);
        if (root)
            X509_STORE_add_cert(store, root.get());
    }
    BioPtr data(BIO_new_mem_buf(content.constData(), int(content.size())));
    const bool ok = CMS_verify(cms, nullptr, store, data.get(), nullptr, CMS_BINARY) == 1;
    if (ok) {
        // The stack is ours but its certificates belong to cms, so the name is read before cms is
        // freed.
        STACK_OF(X509)* signers = CMS_get0_signers(cms);
        if (signers && sk_X509_num(signers) > 0)
            signerCommonName = CommonNameOf(sk_X509_value(signers, 0));
        sk_X509_free(signers);
    } else {
        error = QStringLiteral("Подпись временного ключа не прошла проверку");
    }
    // A failed check leaves entries in the thread's OpenSSL error queue, where a later call could
    // mistake them for its own.
    ERR_clear_error();
    X509_STORE_free(store);
    CMS_ContentInfo_free(cms);
    return ok;
}
