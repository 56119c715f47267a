#include "fakes/TestHttpServer.h"
#include "platform/HttpPolicy.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>
#include <memory>

using namespace brimvale;
using brimvale::test::TestHttpServer;

TEST(HttpPolicy, AllowsHttpsAndLoopbackHttpOnly) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://codes.example.com/v1", true},
        {"HTTPS://codes.example.com", true},
        {"http://127.0.0.1:8080/v1", true},
        {"http://127.5.6.7/", true},
        {"http://[::1]:9000/", true},
        {"http://codes.example.com/v1", false},
        {"http://localhost:8080/", false}, // a name, not a loopback address
        {"http://10.0.0.1/", false},
        {"http://127.0.0.1.example.com/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"https://user:secret@codes.example.com/", false},
        {"https:///nohost", false},
        {"/relative/path", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpPolicy::allows(QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;
}

namespace {

// One request through the policy; waits for the reply's end (a real event, not a time).
struct Outcome {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    bool redirect = false;
    QByteArray body;
};

Outcome get(const QUrl& url, const QList<QSslCertificate>& cas = {}) {
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(HttpPolicy::request(url, cas)));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    return {reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            HttpPolicy::isRedirect(*reply), reply->readAll()};
}

} // namespace

TEST(TestHttpServer, AnswersScriptedPathsOverHttpAndRecordsRequests) {
    TestHttpServer server;
    server.setReply("/a", TestHttpServer::Reply::json(200, R"({"ok":"yes"})"));
    server.queueReply("/a", TestHttpServer::Reply::text(503, "busy"));
    const Outcome first = get(server.url("/a?x=1"));
    const Outcome second = get(server.url("/a"));
    const Outcome missing = get(server.url("/none"));
    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, R"({"ok":"yes"})");
    EXPECT_EQ(missing.status, 404);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/a");
    EXPECT_EQ(requests[0].query, "x=1");
    EXPECT_FALSE(requests[0].hasHeader("Cookie"));
}

TEST(TestHttpServer, RedirectIsReportedAndNotFollowed) {
    TestHttpServer server;
    server.setReply("/from", TestHttpServer::Reply::redirect(server.url("/to").toEncoded()));
    server.setReply("/to", TestHttpServer::Reply::text(200, "moved here"));
    const Outcome outcome = get(server.url("/from"));
    EXPECT_EQ(outcome.status, 302);
    EXPECT_TRUE(outcome.redirect);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(TestHttpServer, HttpsIsTrustedOnlyThroughItsOwnCertificateWithHostChecks) {
    TestHttpServer server({.scheme = TestHttpServer::Scheme::https});
    server.setReply("/feed", TestHttpServer::Reply::text(200, "secure"));
    ASSERT_FALSE(server.certificate().isNull());

    const Outcome trusted = get(server.url("/feed"), {server.certificate()});
    EXPECT_EQ(trusted.error, QNetworkReply::NoError);
    EXPECT_EQ(trusted.body, "secure");

    const Outcome untrusted = get(server.url("/feed"));
    EXPECT_EQ(untrusted.error, QNetworkReply::SslHandshakeFailedError);

    TestHttpServer otherHost({.scheme = TestHttpServer::Scheme::https, .certificateHost = "other.example"});
    otherHost.setReply("/feed", TestHttpServer::Reply::text(200, "secure"));
    const Outcome wrongName = get(otherHost.url("/feed"), {otherHost.certificate()});
    EXPECT_EQ(wrongName.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_EQ(otherHost.requestCount(), 0);
}

TEST(TestHttpServer, SilentPathRecordsTheRequestAndNeverAnswers) {
    TestHttpServer server;
    server.setReply("/slow", TestHttpServer::Reply::silence());
    QNetworkAccessManager manager;
    QNetworkRequest request = HttpPolicy::request(server.url("/slow"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(manager.post(request, QByteArrayLiteral(R"({"k":"v"})")));
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_FALSE(reply->isFinished());
    EXPECT_EQ(server.requests()[0].body, R"({"k":"v"})");
    EXPECT_EQ(server.requests()[0].header("content-type"), "application/json");
    reply->abort();
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
}
