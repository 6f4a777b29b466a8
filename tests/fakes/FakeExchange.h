#pragma once

// The fake exchange: the five SOAP services of the exchange on one loopback HTTP server, with a
// recorder of every request, a builder of RPC/encoded answers and knobs for failures. Requests are
// read with Qt's DOM, never with the client's own SOAP reader, so that a misreading shared by the
// client and the fake cannot pass. Everything listens on 127.0.0.1 only.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// An HTTPS server on the fakes' terms, with a self-signed certificate for 127.0.0.1 made on the
// spot; certPem receives that certificate, for a client that is to trust it.
std::unique_ptr<httplib::Server> MakeSelfSignedTlsServer(QByteArray& certPem);

// Interface names, the last element of the service paths "/soap/<Interface>".
namespace FakeService {
inline const QString Trade = QStringLiteral("IKELM_SERV");
inline const QString Login = QStringLiteral("ILoginSRV");
inline const QString PathLoader = QStringLiteral("IPathLoaderSrv");
inline const QString Update = QStringLiteral("IUpdateSrv");
inline const QString Notices = QStringLiteral("IQUVOInfo");
} // namespace FakeService

// The XML namespace the services answer in: "urn:UService-IKELM_SERV" for IKELM_SERV,
// "urn:LoginIntf-ILogin" for ILoginSRV, and so on; empty for an unknown interface.
QString FakeServiceNamespace(const QString& interfaceName);

// The character 127 and the record terminator of the trading service's texts.
inline constexpr char16_t FakeFieldSeparator = 127;
inline const QString FakeRecordTerminator = QStringLiteral("~b5u@");

// Response text of the trading service: every record's fields ("KEY=value") joined by the
// character 127, every record ended by "~b5u@". No record gives the empty text.
QString FakeTradeText(const QList<QStringList>& records);

// One parameter (or SOAP header field) as it arrived. Objects give an entry of their own (empty
// value, IsObject) followed by their fields as "Param.Field"; array items are "Param[0]".
struct TRecordedParam {
    QString Name;           // "Request", "AuthorisationData.Login", "SubjectInfo[1].OIDName"
    QString Value;          // the element's text, references followed
    QString Type;           // xsi:type as written, e.g. "xsd:string"; empty when absent
    QString TypeLocal;      // its local part: "string", "TAuthorisationData"
    QString TypeNamespace;  // its prefix resolved: "http://www.w3.org/2001/XMLSchema", "urn:LoginClasses"
    bool IsObject = false;  // had child elements
    bool IsNil = false;     // xsi:nil="true"
    bool ViaHref = false;   // the element referred to a multi-reference element
};

// One request as the fake received it.
struct TRecordedRequest {
    QByteArray Method;                               // "POST"
    QString Path;                                    // "/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv"
    QList<QPair<QByteArray, QByteArray>> Headers;    // names as sent, sorted by name (the server's order)
    QByteArray Body;                                 // raw

    QString Interface;           // "IKELM_SERV"; empty when the path names none of the five
    QString SoapAction;          // the SOAPAction header as sent, quotes included
    QString Operation;           // local name of the operation element: "GetSessions"
    QString OperationNamespace;  // "urn:UService-IKELM_SERV"
    QString ParseError;          // not empty when the body was no SOAP envelope

    // SOAP header elements: the header's own entry ("TAuthHeader", IsObject) and its fields
    // ("TAuthHeader.Account" ...), like the parameters.
    QList<TRecordedParam> SoapHeaders;
    QString HeaderNamespace;  // namespace of the first header element: "urn:UService"
    QString Account, BaseType, TimeStamp;  // the TAuthHeader fields as texts; empty when absent
    bool HasAuthHeader = false;

    QList<TRecordedParam> Params;  // in order, objects flattened

    // The trading service's Request text split at the character 127 and at "~b5u@", in order;
    // the empty pieces after a terminator are dropped. Empty for other services.
    QStringList RequestFields;

    QByteArray Header(const QByteArray& name) const;  // first value, name without regard to case
    bool HasHeader(const QByteArray& name) const;
    const TRecordedParam* FindParam(const QString& name) const;
    QString Param(const QString& name) const;  // the value, empty when missing
    QString ParamType(const QString& name) const;  // xsi:type as written
    QStringList ParamNames() const;  // top level and flattened, in order
    // The value of the first Request field whose key equals the key without regard to case.
    QString RequestValue(const QString& key) const;
};

// A value of an answer.
class TFakeValue {
public:
    static TFakeValue String(const QString& v);   // xsd:string
    static TFakeValue Int(qint32 v);              // xsd:int
    static TFakeValue Double(double v);           // xsd:double, shortest exact text
    static TFakeValue Boolean(bool v);            // xsd:boolean, "true"/"false"
    static TFakeValue DateTime(const QString& isoText);  // xsd:dateTime as given
    static TFakeValue Raw(const QString& xsiType, const QString& text);  // any type and text
    static TFakeValue Nil();
    // An object of a registered class, fields in declared order: written with
    // xsi:type="NSn:<typeName>" and xmlns:NSn="<typeNamespace>".
    static TFakeValue Object(const QString& typeNamespace, const QString& typeName,
                             QList<QPair<QString, TFakeValue>> fields);
    // A SOAP-encoded array of items of one type, children named "item".
    static TFakeValue Array(const QString& itemTypeNamespace, const QString& itemTypeName, QList<TFakeValue> items);

    // Sent as a separate element in the body (id="n"), referred to from its place by href="#n".
    TFakeValue& MultiRef(bool on = true);
    // Sent without its xsi:type attribute.
    TFakeValue& WithoutType(bool on = true);

    enum class TKind { Simple, Nil, Object, Array };
    TKind Kind = TKind::Simple;
    QString TypeNamespace;  // objects: the type's namespace; arrays: the items' type namespace
    QString TypeName;       // simple: xsi:type as written ("xsd:string"); objects, arrays: type name
    QString Text;
    QList<QPair<QString, TFakeValue>> Fields;
    QList<TFakeValue> Items;
    bool IsMultiRef = false;
    bool NoType = false;
};

// What the fake sends back for one request.
struct TFakeReply {
    int Status = 200;
    QByteArray ContentType = "text/xml; charset=utf-8";
    QByteArray Body;
    QList<QPair<QByteArray, QByteArray>> Headers;  // extra headers
    int DelayMs = 0;     // wait before answering
    bool Reset = false;  // close the connection with a reset after reading the request, no answer

    // SOAP-ENV:Fault with HTTP 500. The detail is raw XML put inside <detail> when not empty.
    static TFakeReply Fault(const QString& faultString, const QString& faultCode = QStringLiteral("SOAP-ENV:Server"),
                            const QString& detailXml = QString());
    // An HTTP status with an HTML page: 503 gives
    // "<html><head><title>503 Service Unavailable</title></head><body><h1>Service Unavailable</h1></body></html>".
    static TFakeReply HtmlStatus(int status, const QByteArray& html = QByteArray());
    static TFakeReply NotXml();   // 200, text/xml, a body that is not XML at all
    static TFakeReply NotSoap();  // 200, text/xml, well-formed XML that is no SOAP envelope
    static TFakeReply Raw(int status, const QByteArray& contentType, const QByteArray& body);
    static TFakeReply ResetConnection();
    // Waits the delay and then resets the connection: with a delay longer than the client's
    // time-out this is a stall. The wait ends early when the fake is destroyed.
    static TFakeReply Stall(int ms = 600000);
};

// The RPC/encoded answer of one operation:
// <NS1:<Operation>Response xmlns:NS1="<namespace>"> with return and the in/out parameters by name.
class TFakeResponse {
public:
    TFakeResponse(const QString& serviceNamespace, const QString& operation);
    // The answer to a request, in its service's namespace (FakeServiceNamespace).
    static TFakeResponse To(const TRecordedRequest& request);

    TFakeResponse& Return(const TFakeValue& value);
    TFakeResponse& Out(const QString& name, const TFakeValue& value);  // after return, in call order

    QByteArray Envelope() const;  // UTF-8
    TFakeReply Reply() const;     // 200, text/xml; charset=utf-8
    operator TFakeReply() const { return Reply(); }

private:
    QString FNamespace, FOperation;
    std::optional<TFakeValue> FReturn;
    QList<QPair<QString, TFakeValue>> FOut;
};

// The answer of a trading operation. The in/out parameters sent back are those of the
// operation's shape: Request/Response/ErrMsg/ErrCode (most), no Response for the setters,
// Response1 for GetDeals, AllCount and FindCount for the demand lists, TotalCount for
// GetInactiveDemands, ErrMsg/ErrCode alone for ResetInterface.
struct TTradeReply {
    bool Result = true;
    QString Response;
    QString ErrMsg;
    qint32 ErrCode = 0;
    QString Response1;
    qint32 AllCount = 0, FindCount = 0, TotalCount = 0;

    static TTradeReply Ok(const QString& response = QString());
    static TTradeReply Refused(const QString& errMsg, qint32 errCode = 1);  // result False
};
TFakeReply FakeTradeReply(const QString& operation, const TTradeReply& reply);
// GetTime: return as xsd:double.
TFakeReply FakeTimeReply(double days);

using TFakeHandler = std::function<TFakeReply(const TRecordedRequest&)>;
using TTradeHandler = std::function<TTradeReply(const TRecordedRequest&)>;

struct TFakeExchangeOptions {
    int Port = 0;      // 0: a free port
    bool Tls = false;  // HTTPS with a self-signed certificate made at start
};

class TFakeExchange {
public:
    explicit TFakeExchange(const TFakeExchangeOptions& options = {});
    ~TFakeExchange();
    TFakeExchange(const TFakeExchange&) = delete;
    TFakeExchange& operator=(const TFakeExchange&) = delete;

    int Port() const { return FPort; }
    QString BaseUrl() const;  // "http://127.0.0.1:<port>" ("https://" with Tls)
    // The base address followed by "/soap/<Interface>".
    QString ServiceUrl(const QString& interfaceName) const;
    QByteArray CertificatePem() const;  // the self-signed certificate (Tls only)

    // Handlers by interface and the operation element's local name; a later one replaces an
    // earlier one. An operation without a handler gets the fault "Unknown operation".
    void On(const QString& interfaceName, const QString& operation, TFakeHandler handler);
    void OnTrade(const QString& operation, TTradeHandler handler);  // on IKELM_SERV
    void RemoveHandler(const QString& interfaceName, const QString& operation);

    // Failure knobs. A knob applies to the next count requests (-1: until cleared) of one
    // operation (empty: any operation of any interface); the oldest applicable knob wins. Its reply
    // replaces the handler's answer.
    void Fail(const TFakeReply& reply, int count = -1, const QString& operation = QString());
    // Waits before the normal answer.
    void Delay(int ms, int count = -1, const QString& operation = QString());
    void ClearKnobs();

    // The recorder.
    QList<TRecordedRequest> Requests() const;
    QList<TRecordedRequest> Requests(const QString& operation) const;
    TRecordedRequest LastRequest() const;  // empty when none
    int RequestCount() const;
    void ClearRequests();
    // Waits until at least n requests have been recorded in all.
    bool WaitForRequests(int n, int timeoutMs = 5000) const;

private:
    struct TKnob {
        QString Operation;
        int Count = -1;
        int DelayMs = 0;
        std::optional<TFakeReply> Reply;
    };

    void Handle(const httplib::Request& req, httplib::Response& res);
    std::optional<TFakeReply> TakeKnob(const QString& operation, int& delayMs);
    bool Sleep(int ms);  // false when the fake is being destroyed
    void Send(const httplib::Request& req, httplib::Response& res, const TFakeReply& reply);

    TFakeExchangeOptions FOptions;
    int FPort = 0;
    QByteArray FCertPem;
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;

    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    bool FStopping = false;
    std::map<QPair<QString, QString>, TFakeHandler> FHandlers;
    QList<TKnob> FKnobs;
    QList<TRecordedRequest> FRequests;
};

// Reads a request as the fake does (for tests of the recorder and of hand-written envelopes).
TRecordedRequest FakeParseRequest(const QByteArray& method, const QString& path,
                                  const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body);

// A port on 127.0.0.1 nothing listens on.
int FakeClosedPort();

// A small raw TCP server on 127.0.0.1 for the failures an HTTP server cannot produce.
class TRawTcpServer {
public:
    enum class TMode {
        ResetAfterRequest,  // read the request, then close with a reset (SO_LINGER 0)
        CloseAfterRequest,  // read the request, then close normally without an answer
        Stall,              // read the request and never answer (until destroyed)
        Answer,             // read the request, send the given bytes, close
    };
    explicit TRawTcpServer(TMode mode, const QByteArray& answer = QByteArray());
    ~TRawTcpServer();
    TRawTcpServer(const TRawTcpServer&) = delete;
    TRawTcpServer& operator=(const TRawTcpServer&) = delete;

    int Port() const { return FPort; }
    QString BaseUrl() const;  // "http://127.0.0.1:<port>"
    void SetMode(TMode mode, const QByteArray& answer = QByteArray());
    QList<QByteArray> Requests() const;  // raw requests, head and body
    int ConnectionCount() const;
    bool WaitForRequests(int n, int timeoutMs = 5000) const;

private:
    void Run();
    void Serve(int fd);

    int FListen = -1;
    int FWake[2] = {-1, -1};
    int FPort = 0;
    std::thread FThread;
    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    bool FStopping = false;
    TMode FMode;
    QByteArray FAnswer;
    QList<QByteArray> FRequests;
    int FConnections = 0;
    std::vector<std::thread> FWorkers;
};

// A forward HTTP proxy on 127.0.0.1: absolute-form requests ("POST http://127.0.0.1:p/path")
// are forwarded to the target and CONNECT is tunnelled; targets other than 127.0.0.1 get 502.
// With credentials set, a request without the matching Proxy-Authorization gets
// 407 with Proxy-Authenticate: Basic realm="fake".
class TFakeProxy {
public:
    struct TSeen {
        QByteArray Method;              // "POST", "CONNECT"
        QByteArray Target;              // "http://127.0.0.1:5000/soap/IKELM_SERV", "127.0.0.1:5001"
        QByteArray ProxyAuthorization;  // as sent; empty when absent
        bool Authorized = false;
    };

    TFakeProxy();
    ~TFakeProxy();
    TFakeProxy(const TFakeProxy&) = delete;
    TFakeProxy& operator=(const TFakeProxy&) = delete;

    int Port() const { return FPort; }
    QString Address() const;  // "127.0.0.1:<port>", the proxy server setting
    void RequireBasicAuth(const QString& user, const QString& password);
    QList<TSeen> Seen() const;
    QList<QByteArray> ProxyAuthorizations() const;  // every value seen, empty ones included
    bool WaitForRequests(int n, int timeoutMs = 5000) const;

private:
    void Run();
    void Serve(int fd);

    int FListen = -1;
    int FWake[2] = {-1, -1};
    int FPort = 0;
    std::thread FThread;
    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    bool FStopping = false;
    QByteArray FExpectedAuth;  // "Basic <base64>", empty: none needed
    QList<TSeen> FSeen;
    std::vector<std::thread> FWorkers;
};
