/*
 * Runs an HTTP or HTTPS server on the loopback inside the test process, records what arrives and
 * answers it from knobs and registered handlers. A POST goes through Handle, which parses it,
 * records it and picks a knob and a handler under FMutex, then runs the handler without the lock,
 * waits out the delays in Sleep and answers in Send. FChanged announces both a new record and the
 * shutdown, so WaitForRequests and Sleep each check their own condition. The destructor raises
 * FStopping before it stops the server, which frees workers that are still waiting.
 */
#include "tests/fakes/FakeExchange.h"

#include <httplib.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace {

// The signal setting belongs to the whole process and stays after the fake is gone; a write to a
// closed socket then fails with an error instead.
void IgnoreSigpipe()
{
    // A client that hangs up while we write must not end the process.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Gives the port of the descriptor's own end, or of the other end with peer, in host byte order.
// FindConnection calls it on every open descriptor, so files, pipes and unconnected sockets must
// simply give -1.
int LocalPort(int fd, bool peer)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                        : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // getsockname also succeeds on Unix and IPv6 sockets, whose address must not be read as a
    // sockaddr_in.
    if (rc != 0 || addr.sin_family != AF_INET)
        return -1;
    return ntohs(addr.sin_port);
}

// The server's socket of one connection: the server does not hand it to its handlers, so it is
// found among the process's descriptors by its two ports.
int FindConnection(int localPort, int remotePort)
{
    // Each open descriptor of the process is an entry here, named by its number. Both ports are
    // compared because a client in the same process has a socket of the same connection with the
    // ports swapped: for server port 5000 and client port 40000 the server's socket is 5000/40000
    // and the client's 40000/5000.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that this listing itself
        // has open.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir))
            continue;
        if (LocalPort(int(fd), false) == localPort && LocalPort(int(fd), true) == remotePort) {
            found = int(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

// Closes the connection with a reset at once. The descriptor is replaced by an unconnected socket,
// so the server's own later writes and close touch nothing of anyone else.
void ResetConnection(int fd)
{
    if (fd < 0)
        return;
    // Linger switched on with a time of zero makes the close send a reset instead of the normal
    // end of stream.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    const int dummy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (dummy >= 0) {
        // dup2 closes the old socket and puts the dummy under the same number in one step. The
        // number stays taken, so it cannot be given to another file before the server closes it.
        dup2(dummy, fd);
        close(dummy);
    }
}

// Owns the certificate and the key. Both free functions accept null, so a half-filled object is
// released properly when MakeSelfSigned throws.
struct TSelfSigned {
    X509* Cert = nullptr;
    EVP_PKEY* Key = nullptr;
    ~TSelfSigned()
    {
        X509_free(Cert);
        EVP_PKEY_free(Key);
    }
};

void MakeSelfSigned(TSelfSigned& out)
{
    out.Key = EVP_EC_gen("P-256");
    if (!out.Key)
        throw std::runtime_error("fake exchange: no EC key");
    out.Cert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, which the extension added below
    // requires.
    X509_set_version(out.Cert, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear the serial fits in 63 bits, and its encoding needs no leading zero
    // octet. The issuer name is the same for each certificate made here, so the random serial
    // tells them apart.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(out.Cert));
    BN_free(bn);
    // Valid from an hour ago, so that a clock slightly behind still accepts it, until 30 days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(out.Cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(out.Cert), 30L * 24 * 3600);
    X509_set_pubkey(out.Cert, out.Key);
    X509_NAME* name = X509_get_subject_name(out.Cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Fake Exchange"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate requires.
    X509_set_issuer_name(out.Cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, out.Cert, out.Cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")) {
        X509_add_ext(out.Cert, san, -1);
        X509_EXTENSION_free(san);
    }
    // Signing comes last because the signature covers every field set above; a later change would
    // invalidate it. The result is the signature's length, zero on failure.
    if (!X509_sign(out.Cert, out.Key, EVP_sha256()))
        throw std::runtime_error("fake exchange: certificate not signed");
}

QByteArray CertToPem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own memory, so the bytes are copied before BIO_free.
    QByteArray pem(data, int(len));
    BIO_free(bio);
    return pem;
}

} // namespace

// Each call makes a new key and certificate, so a client has to trust the PEM from this call and
// not one kept from an earlier server.
std::unique_ptr<httplib::Server> MakeSelfSignedTlsServer(QByteArray& certPem)
{
    TSelfSigned self;
    MakeSelfSigned(self);
    certPem = CertToPem(self.Cert);
    return std::make_unique<httplib::SSLServer>(self.Cert, self.Key);  // takes its own references
}

// Routes and socket options are set before the bind, and the bind is done before the thread
// starts. A failure therefore throws while there is no thread to join, and FPort is final when the
// constructor returns.
TFakeExchange::TFakeExchange(const TFakeExchangeOptions& options) : FOptions(options)
{
    IgnoreSigpipe();
    if (options.Tls) {
        FServer = MakeSelfSignedTlsServer(FCertPem);
    } else {
        FServer = std::make_unique<httplib::Server>();
    }
    if (!FServer->is_valid())
        throw std::runtime_error("fake exchange: server not valid");
    // Enough workers for a few stalled requests besides the normal ones.
    FServer->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // A kept-alive connection occupies a worker while idle, so it is given up after one second.
    FServer->set_keep_alive_timeout(1);
    // Header and body go in separate writes: without this they wait for the client's delayed ACK.
    FServer->set_tcp_nodelay(true);
    FServer->set_read_timeout(5);
    FServer->set_payload_max_length(64 * 1024 * 1024);
    FServer->Post(".*", [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
    // Other methods are recorded too, without their body, so a test can see a wrong one. They get
    // 405 and use up no knob.
    auto other = [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(FMutex);
            QList<QPair<QByteArray, QByteArray>> headers;
            for (const auto& h : req.headers)
                headers.append({QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});
            FRequests.append(FakeParseRequest(QByteArray::fromStdString(req.method),
                                              QString::fromStdString(req.path), headers, QByteArray()));
        }
        FChanged.notify_all();
        const TFakeReply r = TFakeReply::HtmlStatus(405);
        res.status = r.Status;
        res.set_content(r.Body.toStdString(), r.ContentType.toStdString());
    };
    FServer->Get(".*", other);
    FServer->Put(".*", other);

    // httplib's default shares the port (SO_REUSEPORT): a second fake on it would answer every
    // other call. Reuse of a closed port's address is all that is wanted.
    FServer->set_socket_options([](int sock) {
        int yes = 1;
        // This allows a bind while old connections on the port are still winding down, but not
        // while another socket listens there, so bind_to_port below can report a port in use.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (options.Port > 0) {
        if (!FServer->bind_to_port("127.0.0.1", options.Port))
            throw std::runtime_error("port " + std::to_string(options.Port) +
                                     " on 127.0.0.1 is already in use (another fake-exchange running?)");
        FPort = options.Port;
    } else {
        FPort = FServer->bind_to_any_port("127.0.0.1");
        if (FPort <= 0)
            throw std::runtime_error("fake exchange: no free port");
    }
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    // stop() does nothing before the server runs, so the destructor could wait forever.
    for (int i = 0; i < 5000 && !FServer->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// FStopping has to come first: a worker in a ten-minute Stall would otherwise hold up the join.
// The join comes before the members go, because running requests still use them.
TFakeExchange::~TFakeExchange()
{
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FChanged.notify_all();
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
}

QString TFakeExchange::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(FOptions.Tls ? QStringLiteral("https") : QStringLiteral("http")).arg(FPort);
}

QString TFakeExchange::ServiceUrl(const QString& interfaceName) const
{
    return BaseUrl() + QStringLiteral("/soap/") + interfaceName;
}

QByteArray TFakeExchange::CertificatePem() const
{
    return FCertPem;
}

// May be called while the server runs. A request that has already copied the old handler finishes
// with it.
void TFakeExchange::On(const QString& interfaceName, const QString& operation, TFakeHandler handler)
{
    std::lock_guard lock(FMutex);
    FHandlers[{interfaceName, operation}] = std::move(handler);
}

// Wraps the handler so that its TTradeReply becomes the envelope of this operation. The name is
// captured by value because the wrapper outlives the call.
void TFakeExchange::OnTrade(const QString& operation, TTradeHandler handler)
{
    On(FakeService::Trade, operation, [operation, handler = std::move(handler)](const TRecordedRequest& r) {
        return FakeTradeReply(operation, handler(r));
    });
}

void TFakeExchange::RemoveHandler(const QString& interfaceName, const QString& operation)
{
    std::lock_guard lock(FMutex);
    FHandlers.erase({interfaceName, operation});
}

void TFakeExchange::Fail(const TFakeReply& reply, int count, const QString& operation)
{
    // A stored count of 0 would never be counted down in TakeKnob and would act like -1, so such a
    // knob is not added.
    if (count == 0)
        return;
    std::lock_guard lock(FMutex);
    FKnobs.append(TKnob{operation, count, 0, reply});
}

void TFakeExchange::Delay(int ms, int count, const QString& operation)
{
    if (count == 0)
        return;
    std::lock_guard lock(FMutex);
    // The missing reply is what marks a delay knob for TakeKnob.
    FKnobs.append(TKnob{operation, count, ms, std::nullopt});
}

void TFakeExchange::ClearKnobs()
{
    std::lock_guard lock(FMutex);
    FKnobs.clear();
}

QList<TRecordedRequest> TFakeExchange::Requests() const
{
    std::lock_guard lock(FMutex);
    return FRequests;
}

QList<TRecordedRequest> TFakeExchange::Requests(const QString& operation) const
{
    std::lock_guard lock(FMutex);
    QList<TRecordedRequest> out;
    for (const auto& r : FRequests) {
        if (r.Operation == operation)
            out.append(r);
    }
    return out;
}

TRecordedRequest TFakeExchange::LastRequest() const
{
    std::lock_guard lock(FMutex);
    return FRequests.isEmpty() ? TRecordedRequest() : FRequests.last();
}

int TFakeExchange::RequestCount() const
{
    std::lock_guard lock(FMutex);
    return int(FRequests.size());
}

void TFakeExchange::ClearRequests()
{
    std::lock_guard lock(FMutex);
    FRequests.clear();
}

// Counts the requests since the last ClearRequests. A request counts once recorded, which is
// before its answer is sent, so true does not mean that the client has its reply.
bool TFakeExchange::WaitForRequests(int n, int timeoutMs) const
{
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return FRequests.size() >= n; });
}

// One request takes at most one reply knob and one delay knob, the oldest that applies of each
// kind. With Fail twice for any operation, Delay 200 once for GetTime and Fail once for GetTime, a
// GetTime request takes the first Fail, leaving it one more use, and the delay, which is erased;
// the last Fail stays untouched.
std::optional<TFakeReply> TFakeExchange::TakeKnob(const QString& operation, int& delayMs)
{
    // Called with FMutex held.
    std::optional<TFakeReply> reply;
    bool delayTaken = false;
    for (auto it = FKnobs.begin(); it != FKnobs.end();) {
        const bool applies = it->Operation.isEmpty() || it->Operation == operation;
        bool used = false;
        if (applies && it->Reply && !reply) {
            reply = it->Reply;
            used = true;
        } else if (applies && !it->Reply && !delayTaken) {
            delayMs += it->DelayMs;
            delayTaken = true;
            used = true;
        }
        // A count of -1 fails the first test and is never lowered, so the knob stays until
        // ClearKnobs.
        if (used && it->Count > 0 && --it->Count == 0)
            it = FKnobs.erase(it);
        else
            ++it;
    }
    return reply;
}

// Waits on FChanged instead of sleeping so that the destructor can cut the wait short. New
// requests notify it as well; the condition is then still false and the wait goes on for the
// remaining time.
bool TFakeExchange::Sleep(int ms)
{
    if (ms <= 0)
        return true;
    std::unique_lock lock(FMutex);
    return !FChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FStopping; });
}

// The first match decides the answer: a knob's reply, 404 for an unknown path, a fault for a
// malformed body, a fault for a missing handler, and last the handler itself.
void TFakeExchange::Handle(const httplib::Request& req, httplib::Response& res)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto& h : req.headers)
        headers.append({QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});
    const TRecordedRequest r = FakeParseRequest(QByteArray::fromStdString(req.method), QString::fromStdString(req.path),
                                                headers, QByteArray::fromStdString(req.body));
    int delayMs = 0;
    std::optional<TFakeReply> reply;
    TFakeHandler handler;
    {
        // Recording and taking knobs share one lock, so parallel requests use up knobs in the
        // order in which they are recorded. The handler is copied here and called after the
        // unlock, so it may itself call On, Requests or Fail; several handlers can run at once and
        // must guard their own data.
        std::lock_guard lock(FMutex);
        FRequests.append(r);
        // A request outside the known services uses up no knob.
        if (!r.Interface.isEmpty()) {
            reply = TakeKnob(r.Operation, delayMs);
            auto it = FHandlers.find({r.Interface, r.Operation});
            if (it != FHandlers.end())
                handler = it->second;
        }
    }
    FChanged.notify_all();

    if (!reply) {
        if (r.Interface.isEmpty()) {
            reply = TFakeReply::HtmlStatus(404);
        } else if (!r.ParseError.isEmpty()) {
            reply = TFakeReply::Fault(QStringLiteral("Malformed request: ") + r.ParseError,
                                      QStringLiteral("SOAP-ENV:Client"));
        } else if (!handler) {
            reply = TFakeReply::Fault(QStringLiteral("Unknown operation"), QStringLiteral("SOAP-ENV:Client"));
        } else {
            try {
                reply = handler(r);
            } catch (const std::exception& e) {
                // A handler can throw to produce a fault: the exception's text becomes the fault
                // string.
                reply = TFakeReply::Fault(QString::fromUtf8(e.what()));
            }
        }
    }
    // The knob's delay and the reply's own add up: 200 and 300 give 500 ms. If the fake is
    // destroyed meanwhile, the client gets a reset instead of the answer.
    if (!Sleep(delayMs + reply->DelayMs)) {
        reply = TFakeReply::ResetConnection();
    }
    Send(req, res, *reply);
}

void TFakeExchange::Send(const httplib::Request& req, httplib::Response& res, const TFakeReply& reply)
{
    if (reply.Reset) {
        int fd = -1;
        // The TLS object knows its descriptor; a plain connection has to be looked up by its
        // ports.
        if (req.ssl)
            fd = SSL_get_fd(req.ssl);
        else
            fd = FindConnection(FPort, req.remote_port);
        ResetConnection(fd);
        // The server still writes a response after this returns; with the descriptor replaced, it
        // goes to the dummy socket and not to the client.
        res.status = 500;
        return;
    }
    res.status = reply.Status;
    for (const auto& h : reply.Headers)
        res.set_header(h.first.toStdString(), h.second.toStdString());
    res.set_content(reply.Body.toStdString(), reply.ContentType.toStdString());
}

// Lets the system pick a free port by binding to port 0, reads the number back and closes the
// socket without ever listening. Gives -1 when the bind fails; the port is not held after the
// return.
int FakeClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        port = LocalPort(fd, false);
    close(fd);
    return port;
}
