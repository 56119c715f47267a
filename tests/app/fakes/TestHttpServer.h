#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <memory>

namespace brimvale::test {

// A real HTTP or HTTPS server on 127.0.0.1 for the tests of the app's web clients. It runs on a thread
// of its own (so a client that blocks its caller still gets answers), records every request and answers
// each path as scripted: a status and body, a redirect, or no answer at all (the connection stays open
// until the server goes). For HTTPS it makes a fresh key and self-signed certificate at start; a client
// trusts it by adding `certificate()` to its CA certificates, with host checks left on.
class TestHttpServer {
public:
    enum class Scheme { http, https };

    struct Options {
        Scheme scheme = Scheme::http;
        // The name the certificate is issued for: an IP address or a host name. Anything but
        // "127.0.0.1" makes a certificate that fails the client's host check.
        QString certificateHost = QStringLiteral("127.0.0.1");
    };

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QByteArray path;  // the request target without its query
        QByteArray query; // what followed "?", without it
        Headers headers;  // in the order received, names as sent
        QByteArray body;
        // The first header of that name (compared without case), or empty.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        Headers headers;
        // Accept and record the request but never answer it.
        bool neverAnswer = false;

        static Reply json(int status, const QByteArray& body);
        static Reply text(int status, const QByteArray& body);
        static Reply redirect(const QByteArray& location, int status = 302);
        static Reply silence();
    };

    TestHttpServer();
    explicit TestHttpServer(Options options);
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;
    ~TestHttpServer();

    quint16 port() const;
    // "http(s)://127.0.0.1:PORT" followed by `path` (which should start with "/").
    QUrl url(const QString& path = QStringLiteral("/")) const;
    // The server's certificate (null for plain HTTP), and the same in PEM.
    QSslCertificate certificate() const;
    QByteArray certificatePem() const;

    // How every request to `path` is answered from now on (a path without a reply gets 404).
    void setReply(const QByteArray& path, Reply reply);
    // Answers only the next request to `path`, ahead of the standing reply; several queue in order.
    void queueReply(const QByteArray& path, Reply reply);

    QList<Request> requests() const;
    int requestCount() const;
    void clearRequests();
    // Runs the calling thread's event loop until at least `count` requests were recorded; false when
    // `timeoutMs` passed first (a safety net against a hang, not a measured time).
    bool waitForRequests(int count, int timeoutMs = 15'000) const;

private:
    struct State;
    class Worker;
    std::shared_ptr<State> m_state;
    std::unique_ptr<class QThread> m_thread;
    Worker* m_worker = nullptr;
    Options m_options;
    quint16 m_port = 0;
    QSslCertificate m_cert;
    QByteArray m_certPem;
};

} // namespace brimvale::test
