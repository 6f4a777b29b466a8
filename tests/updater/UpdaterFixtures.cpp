/*
 * Makes signing certificates and CMS signatures in memory and serves an installer with its
 * signature from a loopback port, so that an update can be tested from download to signature
 * check. The test thread sets the bodies and options, while the request handler runs on the
 * server's threads; both go through FMutex. The handler copies what an answer needs and hands it
 * to a provider that sends the body block by block after the lock is gone. A stalled body waits on
 * FChanged until it is released, the client leaves or the server is destroyed.
 */
#include "tests/updater/UpdaterFixtures.h"

#include "tests/fakes/FakeExchange.h"

#include <QFile>

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/cms.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <stdexcept>

// Plain OpenSSL pointers owned by the signer and freed in its destructor; the signer cannot be
// copied, so they are not freed twice.
struct TTestSigner::TImpl {
    EVP_PKEY* Key = nullptr;
    X509* Cert = nullptr;
};

namespace {

// The value is in OpenSSL's configuration syntax, such as "critical,digitalSignature"; text it
// cannot parse gives null and ends in the exception. The certificate stands as issuer and subject
// because it is self-signed.
void AddExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    // Clears the database pointer of a struct that starts uninitialised; these values refer to no
    // configuration section.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("extension");
    // The certificate takes a copy of the extension, so ours is still to be freed. The -1 appends
    // it.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// The pointer leads into the BIO's own buffer, so the bytes are copied and outlive BIO_free. The
// length is passed because DER may hold zero bytes.
QByteArray BioBytes(BIO* bio)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, qsizetype(n));
}

} // namespace

// Signing comes last, since the signature covers the names, dates, key and extensions; a change
// after it would make the certificate invalid.
TTestSigner::TTestSigner(const QString& commonName, int validDays, const TSignerUsage& usage)
    : FImpl(std::make_unique<TImpl>())
{
    FImpl->Key = EVP_EC_gen("P-256");
    FImpl->Cert = X509_new();
    if (!FImpl->Key || !FImpl->Cert)
        throw std::runtime_error("key");
    X509* c = FImpl->Cert;
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(c, 2);
    // CMS names a signer by issuer and serial number here, so two test signers with the same
    // common name still need different serials.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
    // validDays < 0 makes a certificate that has already run out.
    X509_gmtime_adj(X509_getm_notBefore(c), validDays < 0 ? long(validDays - 1) * 86400 : -3600);
    // With validDays = -1 the certificate ran from two days ago to one day ago; with 1 it runs
    // from an hour ago to a day ahead.
    X509_gmtime_adj(X509_getm_notAfter(c), long(validDays) * 86400);
    X509_NAME* name = X509_get_subject_name(c);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()), -1,
                               -1, 0);
    X509_set_issuer_name(c, name);
    X509_set_pubkey(c, FImpl->Key);
    if (usage.KeyUsage && *usage.KeyUsage)
        AddExtension(c, NID_key_usage, usage.KeyUsage);
    if (usage.ExtendedKeyUsage && *usage.ExtendedKeyUsage)
        AddExtension(c, NID_ext_key_usage, usage.ExtendedKeyUsage);
    if (!X509_sign(c, FImpl->Key, EVP_sha256()))
        throw std::runtime_error("sign certificate");
}

TTestSigner::~TTestSigner()
{
    X509_free(FImpl->Cert);
    EVP_PKEY_free(FImpl->Key);
}

QByteArray TTestSigner::CertificatePem() const
{
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, FImpl->Cert);
    const QByteArray pem = BioBytes(out);
    BIO_free(out);
    return pem;
}

QByteArray TTestSigner::Sign(const QByteArray& data, bool pem, bool attached) const
{
    BIO* in = BIO_new_mem_buf(data.constData(), int(data.size()));
    // CMS_BINARY signs the bytes as they are; without it line ends would be converted as for text
    // and the signature would not match a binary file. Unless attached is set, CMS_DETACHED leaves
    // the content out.
    CMS_ContentInfo* cms =
        CMS_sign(FImpl->Cert, FImpl->Key, nullptr, in, CMS_BINARY | (attached ? 0 : CMS_DETACHED));
    BIO_free(in);
    if (!cms)
        throw std::runtime_error("CMS_sign");
    BIO* out = BIO_new(BIO_s_mem());
    if (pem)
        PEM_write_bio_CMS(out, cms);
    else
        i2d_CMS_bio(out, cms);
    const QByteArray result = BioBytes(out);
    BIO_free(out);
    CMS_ContentInfo_free(cms);
    return result;
}

// --- TInstallerServer -------------------------------------------------------------------------

TInstallerServer::TInstallerServer(bool tls)
    : FTls(tls), FServer(tls ? MakeSelfSignedTlsServer(FCertPem) : std::make_unique<httplib::Server>())
{
    // One route takes every GET and sorts the paths itself. The lock is held until the answer is
    // set up, so its settings belong together.
    FServer->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        const QString path = QString::fromStdString(req.path);
        std::unique_lock lock(FMutex);
        // Noted before the path is judged, so redirects and 404 answers are listed as well.
        FPaths << path;
        // The prefix has 7 characters: "/moved/a" becomes "/dl/a".
        if (path.startsWith(QLatin1String("/moved/"))) {
            res.status = 302;
            res.set_header("Location", ("/dl/" + path.mid(7)).toStdString());
            return;
        }
        if (path.startsWith(QLatin1String("/to-http/"))) {
            res.status = 302;
            res.set_header("Location",
                           QStringLiteral("http://127.0.0.1:%1/dl/%2").arg(FHttpTarget).arg(path.mid(9)).toStdString());
            return;
        }
        const bool isSignature = path.endsWith(QLatin1String(".p7s"));
        const QByteArray body = isSignature ? FSignature : FInstaller;
        // An empty installer gives 404 as well, which is how a test brings about a failed
        // download.
        if (!path.startsWith(QLatin1String("/dl/")) || body.isEmpty()) {
            res.status = 404;
            res.set_content("<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>",
                            "text/html");
            return;
        }
        // The stall is used up by the first installer request, so the next one runs through. A
        // signature request neither stalls nor uses it up.
        const qsizetype stallAfter = isSignature ? -1 : FStallAfter;
        if (!isSignature)
            FStallAfter = -1;
        const bool chunked = FChunked;
        // The body is captured by value, because this runs after the handler has returned and a
        // setter may have replaced the member by then.
        auto provide = [this, body, stallAfter, chunked](size_t offset, httplib::DataSink& sink) {
            // Called again for the next offset until the body is sent. With a stall at 100000, six
            // blocks of 16384 reach 98304, the seventh is cut to 1696 bytes, and the call at
            // offset 100000 waits. Once released, the end is the full size again.
            size_t end = size_t(body.size());
            if (stallAfter >= 0 && offset >= size_t(stallAfter)) {
                // The client going away is no notification: look again now and then.
                std::unique_lock wait(FMutex);
                while (!FStopping && !FReleased && sink.is_writable())
                    FChanged.wait_for(wait, std::chrono::milliseconds(50));
                if (FStopping || !sink.is_writable())
                    return false;
            } else if (stallAfter >= 0) {
                end = size_t(stallAfter);
            }
            const size_t n = std::min<size_t>(end - offset, 16384);
            if (!sink.write(body.constData() + offset, n))
                return false;
            // A body of announced length ends by itself.
            if (chunked && offset + n == size_t(body.size()))
                sink.done();
            return true;
        };
        if (chunked) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [provide](size_t offset, httplib::DataSink& sink) {
                                                 return provide(offset, sink);
                                             });
        } else {
            res.set_content_provider(size_t(body.size()), "application/octet-stream",
                                     [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                         return provide(offset, sink);
                                     });
        }
    });
    FPort = FServer->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("bind");
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    // Bound already, so early connections wait in the backlog; still, start accepting first.
    for (int i = 0; i < 5000 && !FServer->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TInstallerServer::~TInstallerServer()
{
    {
        // The flag is set and the waiters are woken before the server stops; otherwise a stalled
        // provider would keep its thread busy and the join would wait for it.
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FChanged.notify_all();
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
}

QString TInstallerServer::Url(const QString& path) const
{
    // The path goes in last, so a percent sign followed by a digit in it is not taken for a
    // placeholder.
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(FTls ? "https" : "http").arg(FPort).arg(path);
}

void TInstallerServer::SetHttpTarget(int port)
{
    std::lock_guard lock(FMutex);
    FHttpTarget = port;
}

void TInstallerServer::SetInstaller(const QByteArray& body)
{
    std::lock_guard lock(FMutex);
    FInstaller = body;
}

void TInstallerServer::SetSignature(const QByteArray& signature)
{
    std::lock_guard lock(FMutex);
    FSignature = signature;
}

void TInstallerServer::SetChunked(bool on)
{
    std::lock_guard lock(FMutex);
    FChunked = on;
}

void TInstallerServer::StallOnceAfter(qsizetype bytes)
{
    std::lock_guard lock(FMutex);
    FStallAfter = bytes;
    // Clears an earlier release, which would otherwise let the new stall through without waiting.
    FReleased = false;
}

void TInstallerServer::Release()
{
    {
        std::lock_guard lock(FMutex);
        // Stays set until the next StallOnceAfter, so a release that comes before the stall is
        // reached is not lost.
        FReleased = true;
    }
    FChanged.notify_all();
}

QStringList TInstallerServer::Paths() const
{
    std::lock_guard lock(FMutex);
    return FPaths;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
