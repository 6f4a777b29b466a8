#pragma once

// Fixtures of the updater's tests: a signer made on the spot, and a small HTTP server of the
// installer and its signature on 127.0.0.1.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// The usages a test signer's certificate states; empty: the extension is left out.
struct TSignerUsage {
    const char* KeyUsage = "critical,digitalSignature";
    const char* ExtendedKeyUsage = "codeSigning";
};

// An EC key with a self-signed certificate, for code signing unless told otherwise.
class TTestSigner {
public:
    explicit TTestSigner(const QString& commonName, int validDays = 1, const TSignerUsage& usage = {});
    ~TTestSigner();
    TTestSigner(const TTestSigner&) = delete;
    TTestSigner& operator=(const TTestSigner&) = delete;

    QByteArray CertificatePem() const;
    // A detached CMS signature over the bytes, DER or PEM; attached = the content inside.
    QByteArray Sign(const QByteArray& data, bool pem = false, bool attached = false) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Serves, by path:
//   "/dl/<name>"        the installer (its length announced unless SetChunked)
//   "/dl/<name>.p7s"    the signature; 404 when it is empty
//   "/moved/<rest>"     302 to "/dl/<rest>"
//   "/to-http/<rest>"   302 to "http://127.0.0.1:<HttpTarget port>/dl/<rest>"
//   anything else       404 with an HTML page
// With tls, over HTTPS with a self-signed certificate (CertificatePem).
class TInstallerServer {
public:
    explicit TInstallerServer(bool tls = false);
    ~TInstallerServer();
    TInstallerServer(const TInstallerServer&) = delete;
    TInstallerServer& operator=(const TInstallerServer&) = delete;

    int Port() const { return FPort; }
    QString Url(const QString& path) const;  // "http://127.0.0.1:<port>" + path ("https" with tls)
    const QByteArray& CertificatePem() const { return FCertPem; }
    void SetHttpTarget(int port);

    void SetInstaller(const QByteArray& body);
    void SetSignature(const QByteArray& signature);
    void SetChunked(bool on);
    // The next installer answer sends this many bytes and then waits until Release() or the
    // end of the server (or the client going away).
    void StallOnceAfter(qsizetype bytes);
    void Release();

    QStringList Paths() const;  // every request's path, in order

private:
    // Before the server, which is made with them.
    bool FTls = false;
    QByteArray FCertPem;
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
    int FHttpTarget = 0;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    bool FStopping = false;
    bool FReleased = false;
    QByteArray FInstaller;
    QByteArray FSignature;
    bool FChunked = false;
    qsizetype FStallAfter = -1;
    QStringList FPaths;
};

// The file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString& path);
bool WriteAll(const QString& path, const QByteArray& bytes);
