#include "updater/unInstallerSignature.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
// After pem.h: only then does it declare its PEM reader.
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct TFree {
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
    void operator()(STACK_OF(X509)* p) const { sk_X509_pop_free(p, X509_free); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFree>;

TOwned<STACK_OF(X509)> ReadSigners(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray pem = file.readAll();
    TOwned<BIO> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    TOwned<STACK_OF(X509)> certs(sk_X509_new_null());
    if (!bio || !certs)
        return nullptr;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        if (!sk_X509_push(certs.get(), cert)) {
            X509_free(cert);
            return nullptr;
        }
    }
    if (sk_X509_num(certs.get()) == 0)
        return nullptr;
    return certs;
}

TOwned<CMS_ContentInfo> ReadSignature(const QByteArray& signature)
{
    {
        TOwned<BIO> bio(BIO_new_mem_buf(signature.constData(), int(signature.size())));
        if (bio) {
            if (CMS_ContentInfo* cms = d2i_CMS_bio(bio.get(), nullptr))
                return TOwned<CMS_ContentInfo>(cms);
        }
    }
    TOwned<BIO> bio(BIO_new_mem_buf(signature.constData(), int(signature.size())));
    return TOwned<CMS_ContentInfo>(bio ? PEM_read_bio_CMS(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

bool IsListed(X509* cert, STACK_OF(X509)* signers)
{
    for (int i = 0; i < sk_X509_num(signers); ++i) {
        if (X509_cmp(cert, sk_X509_value(signers, i)) == 0)
            return true;
    }
    return false;
}

// A certificate for key encipherment or TLS servers must not vouch for a program.
bool AllowsCodeSigning(X509* cert)
{
    const uint32_t flags = X509_get_extension_flags(cert);
    if (!(flags & EXFLAG_KUSAGE) || !(X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE))
        return false;
    return !(flags & EXFLAG_XKUSAGE) || (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN);
}

TSignatureCheck Verify(const QString& installerPath, const QByteArray& signature, const QString& signersPemPath)
{
    if (signature.isEmpty())
        return TSignatureCheck::NoSignature;
    const TOwned<STACK_OF(X509)> signers = ReadSigners(signersPemPath);
    if (!signers)
        return TSignatureCheck::NoSigners;
    const TOwned<CMS_ContentInfo> cms = ReadSignature(signature);
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1)
        return TSignatureCheck::BadSignature;

    // The listed certificates are the trust anchors themselves, whatever their issuer, and a
    // code-signing certificate need not be fit for mail.
    TOwned<X509_STORE> store(X509_STORE_new());
    if (!store)
        return TSignatureCheck::BadSignature;
    for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
        if (!X509_STORE_add_cert(store.get(), sk_X509_value(signers.get(), i)))
            return TSignatureCheck::BadSignature;
    }
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);

    // First the signature over the file's bytes alone, so that a refusal can say whether the
    // bytes or the signer were wrong.
    const auto verify = [&](unsigned flags) {
        TOwned<BIO> content(BIO_new_file(QFile::encodeName(installerPath).constData(), "rb"));
        return content && CMS_verify(cms.get(), signers.get(), store.get(), content.get(), nullptr, flags) == 1;
    };
    if (!verify(CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY))
        return TSignatureCheck::BadSignature;

    // A chain up to a listed certificate is not enough: the signer itself must be listed. The
    // stack is the message's own; its certificates are not ours to free.
    STACK_OF(X509)* used = CMS_get0_signers(cms.get());
    const int count = used ? sk_X509_num(used) : 0;
    TSignatureCheck result = count > 0 ? TSignatureCheck::Accepted : TSignatureCheck::UnknownSigner;
    for (int i = 0; i < count && result == TSignatureCheck::Accepted; ++i) {
        X509* signer = sk_X509_value(used, i);
        if (!IsListed(signer, signers.get()))
            result = TSignatureCheck::UnknownSigner;
        else if (!AllowsCodeSigning(signer))
            result = TSignatureCheck::NotForSigning;
    }
    sk_X509_free(used);
    // Then the signer's certificate itself, at the time of the check.
    if (result == TSignatureCheck::Accepted && !verify(CMS_BINARY))
        result = TSignatureCheck::BadSignature;
    return result;
}

} // namespace

TSignatureCheck CheckInstallerSignature(const QString& installerPath, const QByteArray& signature,
                                        const QString& signersPemPath)
{
    const TSignatureCheck result = Verify(installerPath, signature, signersPemPath);
    // Nothing of a refused check may linger for the next OpenSSL caller on this thread.
    ERR_clear_error();
    return result;
}

bool VerifyInstallerSignature(const QString& installerPath, const QByteArray& signature,
                              const QString& signersPemPath)
{
    return CheckInstallerSignature(installerPath, signature, signersPemPath) == TSignatureCheck::Accepted;
}

QString InstallerSignersFile(const QString& installationFolder)
{
    return installationFolder + QLatin1String(InstallerSignersFileName);
}
