/*
 * Test material is built in memory with OpenSSL and then written out as plain files. Issue makes a
 * key and a certificate, MakeCrl and MakePkcs12 turn such pairs into encoded bytes, and WriteFile
 * puts bytes on disk. TTestPki ties these together: its constructor creates the root and the
 * intermediate and stores both, User issues end certificates under the intermediate without saving
 * them, and AddContainer and AddPersonal write them where a layer made from Folders is pointed.
 * The directory goes away with the TTestPki object, so it has to outlive the layers it hands out.
 */
#pragma once

// A certificate authority made while the tests run (root, intermediate, users), with fresh keys,
// and the cryptographic layer's folders filled from it in a temporary folder.

#include "clientlib/signing/CryptoLayer.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

using PkeyPtr = std::shared_ptr<EVP_PKEY>;
using CertPtr = std::shared_ptr<X509>;

// The deleter frees the key with the last copy, so copies of a TIssued share one key and one
// certificate.
inline PkeyPtr NewKey()
{
    return PkeyPtr(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// Milliseconds are dropped here, since certificate times are written in whole seconds.
// ASN1_TIME_set picks the encoding by year: UTCTime through 2049, GeneralizedTime from 2050.
inline void SetTime(ASN1_TIME* field, const QDateTime& utc)
{
    ASN1_TIME_set(field, time_t(utc.toSecsSinceEpoch()));
}

struct TIssued {
    PkeyPtr Key;
    CertPtr Cert;
};

// A certificate for a fresh key, signed by the issuer (self-signed without one).
inline TIssued Issue(const QString& commonName, const TIssued* issuer, bool ca, long serial,
                     const QDateTime& from = QDateTime::currentDateTimeUtc().addDays(-30),
                     const QDateTime& to = QDateTime::currentDateTimeUtc().addDays(365))
{
    TIssued result{NewKey(), CertPtr(X509_new(), X509_free)};
    X509* cert = result.Cert.get();
    // The version field counts from zero, so 2 means X.509 v3, which the extensions added below
    // require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    SetTime(X509_getm_notBefore(cert), from);
    SetTime(X509_getm_notAfter(cert), to);
    // This pointer refers to the name inside the certificate, so the entries added through it
    // change the certificate directly.
    X509_NAME* name = X509_get_subject_name(cert);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("BY"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Тестовая биржа"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()), -1,
                               -1, 0);
    // A self-signed certificate takes its own subject as issuer, so the three name entries must be
    // in place before this line. With an issuer, its subject is copied, which is what lets a chain
    // be followed by name.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->Cert.get()) : name);
    X509_set_pubkey(cert, result.Key.get());
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells the extension code which certificate is the subject. The "hash" key
    // identifier below is computed from that certificate's public key, so X509_set_pubkey has to
    // come first.
    X509V3_set_ctx(&ctx, issuer ? issuer->Cert.get() : cert, cert, nullptr, nullptr, 0);
    const char* constraints = ca ? "critical,CA:TRUE" : "critical,CA:FALSE";
    const char* usage = ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,nonRepudiation";
    for (auto [nid, value] : {std::pair{NID_basic_constraints, constraints}, std::pair{NID_key_usage, usage},
                              std::pair{NID_subject_key_identifier, "hash"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // X509_add_ext stores a copy, hence the extension is freed right after.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above. X509_sign returns the signature length, and 0 on failure.
    if (X509_sign(cert, issuer ? issuer->Key.get() : result.Key.get(), EVP_sha256()) <= 0)
        throw std::runtime_error("X509_sign");
    return result;
}

// The files written below and the values tests compare against come from the same encoder, so they
// can be matched byte for byte.
inline QByteArray Der(const X509* cert)
{
    return CertificateDer(cert);
}

// Serial refers to the number passed to Issue. A Reason of 0 still writes an explicit reason code,
// unlike -1.
struct TRevokedEntry {
    long Serial;
    QDateTime When;
    int Reason;  // -1: no reason code
};

// A revocation list of the issuer, signed by signingKey (the issuer's own unless given).
inline QByteArray MakeCrl(const TIssued& issuer, const QList<TRevokedEntry>& entries,
                          const QDateTime& thisUpdate = QDateTime::currentDateTimeUtc().addDays(-1),
                          const QDateTime& nextUpdate = QDateTime::currentDateTimeUtc().addDays(30),
                          EVP_PKEY* signingKey = nullptr)
{
    X509_CRL* crl = X509_CRL_new();
    // Counted from zero like the certificate version: 1 means a v2 list, the version that allows
    // the reason extension on entries.
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.Cert.get()));
    ASN1_TIME* last = ASN1_TIME_new();
    SetTime(last, thisUpdate);
    // The set1 call copies the time, so the local object is freed here; the serial number and the
    // dates below follow the same pattern.
    X509_CRL_set1_lastUpdate(crl, last);
    ASN1_TIME_free(last);
    ASN1_TIME* next = ASN1_TIME_new();
    SetTime(next, nextUpdate);
    X509_CRL_set1_nextUpdate(crl, next);
    ASN1_TIME_free(next);
    for (const TRevokedEntry& e : entries) {
        X509_REVOKED* revoked = X509_REVOKED_new();
        ASN1_INTEGER* serial = ASN1_INTEGER_new();
        ASN1_INTEGER_set(serial, e.Serial);
        X509_REVOKED_set_serialNumber(revoked, serial);
        ASN1_INTEGER_free(serial);
        ASN1_TIME* when = ASN1_TIME_new();
        SetTime(when, e.When);
        X509_REVOKED_set_revocationDate(revoked, when);
        ASN1_TIME_free(when);
        if (e.Reason >= 0) {
            ASN1_ENUMERATED* reason = ASN1_ENUMERATED_new();
            ASN1_ENUMERATED_set(reason, e.Reason);
            X509_REVOKED_add1_ext_i2d(revoked, NID_crl_reason, reason, 0, 0);
            ASN1_ENUMERATED_free(reason);
        }
        // The add0 call hands the entry over to the list, which frees it in X509_CRL_free. Freeing
        // it here as well would release it twice.
        X509_CRL_add0_revoked(crl, revoked);
    }
    // Entries are put in serial number order before signing, because the signature covers the list
    // as it stands.
    X509_CRL_sort(crl);
    // With a foreign signingKey the list still names the issuer, but its signature does not match
    // the issuer's certificate.
    X509_CRL_sign(crl, signingKey ? signingKey : issuer.Key.get(), EVP_sha256());
    // A null pointer makes i2d allocate the buffer itself; the bytes are copied into the result
    // before OPENSSL_free.
    unsigned char* der = nullptr;
    const int size = i2d_X509_CRL(crl, &der);
    QByteArray result(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    X509_CRL_free(crl);
    return result;
}

// A PKCS #12 file of a key and its certificate with the chain. Under a PIN the certificates stay
// unencrypted (only the key is protected), as the container folders expect of a file that should
// list its certificate before the PIN is typed.
inline QByteArray MakePkcs12(const TIssued& user, const QList<CertPtr>& chain, const QByteArray& pin,
                             bool certificatesReadable = true)
{
    // The stack only borrows the certificates owned by the CertPtr list. That is why sk_X509_free
    // is used below, which frees the stack and leaves its elements alone.
    STACK_OF(X509)* ca = sk_X509_new_null();
    for (const CertPtr& c : chain)
        sk_X509_push(ca, c.get());
    // For PKCS12_create -1 means no encryption of the certificates, while 0 would select its
    // default cipher.
    const int certNid = certificatesReadable ? -1 : NID_aes_256_cbc;
    PKCS12* p12 = PKCS12_create(pin.isEmpty() ? "" : pin.constData(), "test", user.Key.get(), user.Cert.get(), ca,
                                NID_aes_256_cbc, certNid, 0, 0, 0);
    sk_X509_free(ca);
    // PKCS12_create also gives null when the key does not belong to the certificate.
    if (!p12)
        throw std::runtime_error("PKCS12_create");
    unsigned char* der = nullptr;
    const int size = i2d_PKCS12(p12, &der);
    QByteArray result(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    PKCS12_free(p12);
    return result;
}

// Missing parent folders are created, and an existing file is replaced. Empty bytes are valid and
// leave an empty file.
inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("write");
}

// The authority and the layer's folders of one test.
class TTestPki {
public:
    // Root is declared before Intermediate, so it is ready when its address is passed as the
    // issuer. FDir is declared last, which is why the folder paths are filled in the body and not
    // in the initializer list. The machine path is only named here; no directory is created for
    // it.
    TTestPki()
        : Root(Issue(QStringLiteral("Тестовый корневой УЦ"), nullptr, true, 1)),
          Intermediate(Issue(QStringLiteral("Тестовый УЦ"), &Root, true, 2))
    {
        Folders.UserRoot = FDir.filePath(QStringLiteral("user"));
        Folders.MachineRoot = FDir.filePath(QStringLiteral("machine"));
        WriteFile(StorePath(QStringLiteral("ROOT"), QStringLiteral("root.cer")), Der(Root.Cert.get()));
        WriteFile(StorePath(QStringLiteral("CA"), QStringLiteral("ca.cer")), Der(Intermediate.Cert.get()));
    }

    // Each call creates a new layer over the same folders.
    std::shared_ptr<ICryptoLayer> Layer() const { return CreateOpenSslCryptoLayer(Folders); }

    // Serials 1 and 2 are taken by the root and the intermediate. Use distinct serials for users,
    // since a revocation entry identifies a certificate by issuer and serial.
    TIssued User(const QString& name, long serial,
                 const QDateTime& from = QDateTime::currentDateTimeUtc().addDays(-30),
                 const QDateTime& to = QDateTime::currentDateTimeUtc().addDays(365)) const
    {
        return Issue(name, &Intermediate, false, serial, from, to);
    }

    // The name is appended after arg has run, so a percent sign in it is not taken for a
    // placeholder.
    QString ContainerFolder(quint32 type, const QString& name) const
    {
        return Folders.UserRoot + QStringLiteral("/KeyContainers/%1/").arg(type) + name;
    }

    // The file carries the intermediate but not the root, which is found in the ROOT store folder.
    // Adding a container again under the same type and name overwrites the earlier one.
    void AddContainer(const QString& name, const TIssued& user, const QByteArray& pin = QByteArray(),
                      bool withCertificate = true, quint32 type = SoftwareProviderType) const
    {
        const QByteArray p12 = withCertificate ? MakePkcs12(user, {Intermediate.Cert}, pin)
                                               : MakeKeyOnlyPkcs12(user, pin);
        WriteFile(ContainerFolder(type, name) + QStringLiteral("/key.p12"), p12);
    }

    QString StorePath(const QString& store, const QString& file) const
    {
        return Folders.UserRoot + QStringLiteral("/Certificates/") + store + QLatin1Char('/') + file;
    }

    // A personal certificate bound to a container.
    void AddPersonal(const QString& file, const X509* cert, const QString& container,
                     quint32 type = SoftwareProviderType) const
    {
        WriteFile(StorePath(QStringLiteral("MY"), file + QStringLiteral(".cer")), Der(cert));
        // The link file next to the certificate holds two lines, the container name and the
        // provider type in decimal. An empty container name leaves the certificate without a link.
        if (!container.isEmpty())
            WriteFile(StorePath(QStringLiteral("MY"), file + QStringLiteral(".container")),
                      container.toUtf8() + "\n" + QByteArray::number(type) + "\n");
    }

    void WriteProviders(const QByteArray& ini) const
    {
        WriteFile(Folders.UserRoot + QStringLiteral("/Providers.ini"), ini);
    }

    // Builds a path beside the layer's folders and creates nothing.
    QString Path(const QString& name) const { return FDir.filePath(name); }

    TCryptoFolders Folders;
    TIssued Root;
    TIssued Intermediate;

private:
    // A null certificate and chain leave the key alone in the file, so a reader finds no
    // certificate with it.
    static QByteArray MakeKeyOnlyPkcs12(const TIssued& user, const QByteArray& pin)
    {
        PKCS12* p12 = PKCS12_create(pin.isEmpty() ? "" : pin.constData(), "test", user.Key.get(), nullptr, nullptr,
                                    NID_aes_256_cbc, -1, 0, 0, 0);
        unsigned char* der = nullptr;
        const int size = i2d_PKCS12(p12, &der);
        QByteArray result(reinterpret_cast<const char*>(der), size);
        OPENSSL_free(der);
        PKCS12_free(p12);
        return result;
    }

    // Deletes the whole tree when the object is destroyed.
    QTemporaryDir FDir;
};
