#pragma once

#include <httplib.h>

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <utility>
#include <mutex>
#include <string>
#include <thread>

// A stand-in for the ID-card reader service on 127.0.0.1 at a free port: one canned answer (by
// default a signature), the last request recorded.
class TFakeCardReader {
public:
    // port 0: a free one. A port in use throws.
    explicit TFakeCardReader(int port = 0);
    ~TFakeCardReader();
    TFakeCardReader(const TFakeCardReader&) = delete;
    TFakeCardReader& operator=(const TFakeCardReader&) = delete;

    int Port() const { return FPort; }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/sign_kta_cms").arg(FPort); }
    void Answer(int status, const QByteArray& body, int delayMs = 0);
    // The answer of a reader that signs: the "sig" text and the success code.
    static QByteArray SignatureAnswer(const QString& signature);
    // Answers every request in place of the canned answer: the status and body for a request body.
    using Responder = std::function<std::pair<int, QByteArray>(const QByteArray& body)>;
    void SetResponder(Responder responder);

    QByteArray Body() const;
    std::string Method() const;
    std::string Path() const;
    std::string Version() const;
    std::string ContentType() const;
    bool HasExpect() const;
    int Requests() const;

private:
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    bool FStopping = false;
    int FStatus = 200;
    QByteArray FReply;
    Responder FResponder;
    int FDelayMs = 0;
    std::string FMethod, FPath, FVersion, FContentType;
    bool FHasExpect = false;
    QByteArray FBody;
    int FRequests = 0;
};
