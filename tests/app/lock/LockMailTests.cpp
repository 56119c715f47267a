/*
 * Drives LockMail against a local HTTPS server and a virtual clock and pins which failure each
 * HTTP or network outcome turns into. Answers arrive through callbacks, so a test starts a request
 * and then pumps the Qt event loop with spinUntil until the callback has stored its result. Rig
 * wraps that pattern for the two status tables. The timeout and transport tests start their
 * requests themselves, because they have to act while a request is open or vary the base address.
 */
#include "fakes/TestHttpServer.h"
#include "fakes/VirtualClock.h"
#include "lock/LockMail.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

using namespace brimvale;
using brimvale::test::TestHttpServer;
using Failure = LockMail::Failure;
using Reply = TestHttpServer::Reply;

namespace {

// Runs the event loop until `ready` holds (a reply came); the deadline only guards against a hang.
template <typename F> bool spinUntil(F ready) {
    // Counts real time, since socket traffic does not move with the virtual clock.
    QDeadlineTimer deadline(15'000);
    while (!ready() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // Asks once more, so that a reply handled in the last round before the deadline still counts.
    return ready();
}

// The order of the members matters: mail is built from the server's address and certificate and
// from the clock, so both must come before it.
struct Rig {
    TestHttpServer server{{.scheme = TestHttpServer::Scheme::https}};
    test::VirtualClock clock;
    // Without the server's certificate in this list each request would end as offline, like the
    // untrusted case further down.
    LockMail mail{server.url(QStringLiteral("/v1")), clock, {server.certificate()}};

    LockMail::SendResult send(const QString& email = QStringLiteral("ana@example.com")) {
        std::optional<LockMail::SendResult> result;
        mail.sendCode(email, nullptr, [&](LockMail::SendResult r) { result = r; });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        // Without an answer the expectation above has already failed; this value only lets the
        // test go on.
        return result.value_or(Failure::unavailable);
    }
    std::optional<Failure> check(const QString& code = QStringLiteral("123456")) {
        // The outer optional tells whether the callback ran, the inner one whether it reported a
        // failure. An outer value that holds nullopt is therefore an accepted code.
        std::optional<std::optional<Failure>> result;
        mail.check(code, QStringLiteral("req-1"), nullptr, [&](std::optional<Failure> r) { result = r; });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result.value_or(Failure::unavailable);
    }
};

// Brings a result into the form of the tables: nullopt for success, where the result holds the id
// string instead of a Failure.
std::optional<Failure> failureOf(const LockMail::SendResult& result) {
    if (const auto* failure = std::get_if<Failure>(&result))
        return *failure;
    return std::nullopt;
}

} // namespace

// A code counts as sent only for status 200 with a JSON object that has an id and no non-string
// value. An empty id passes while a missing one does not, and 201 is refused even with a good
// body.
TEST(LockMail, SendCodeStatusTable) {
    Rig rig;
    const struct {
        Reply reply;
        std::optional<Failure> failure;
    } cases[] = {
        {Reply::json(200, R"({"id":"req-42"})"), std::nullopt},
        {Reply::json(200, R"({"id":""})"), std::nullopt},
        {Reply::json(200, "{}"), Failure::unavailable},
        {Reply::text(200, "not json"), Failure::unavailable},
        {Reply::json(200, R"({"id":"req-42","tries":3})"), Failure::unavailable}, // a non-string value
        {Reply::json(200, R"(["req-42"])"), Failure::unavailable},
        {Reply::json(400, "{}"), Failure::badAddress},
        {Reply::json(422, "{}"), Failure::badAddress},
        {Reply::json(429, "{}"), Failure::tooMany},
        {Reply::json(201, R"({"id":"req-42"})"), Failure::unavailable},
        {Reply::json(404, "{}"), Failure::unavailable},
        {Reply::json(503, "{}"), Failure::unavailable},
        {Reply::redirect(rig.server.url(QStringLiteral("/v1/elsewhere")).toEncoded(), 307),
         Failure::unavailable},
    };
    for (const auto& c : cases) {
        rig.server.setReply("/v1/code", c.reply);
        const auto result = rig.send();
        EXPECT_EQ(failureOf(result), c.failure) << c.reply.status << " " << c.reply.body.toStdString();
        // In the row with an empty id both sides are empty strings, which keeps that success apart
        // from a failure.
        if (!c.failure) {
            EXPECT_EQ(std::get<QString>(result),
                      QJsonDocument::fromJson(c.reply.body)[QStringLiteral("id")].toString());
        }
    }
    // No redirect was followed: every request went to "/v1/code".
    for (const auto& request : rig.server.requests())
        EXPECT_EQ(request.path, "/v1/code");

    // The request is written before its reply is known, so the first one can stand for the other
    // rows.
    const auto request = rig.server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("User-Agent"), "Brimvale");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.hasHeader("Cookie"));
    EXPECT_FALSE(request.hasHeader("Authorization"));
    // Comparing whole objects also fails on an extra key, so the address is the only thing the
    // body may carry.
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
              QJsonObject({{QStringLiteral("email"), QStringLiteral("ana@example.com")}}));
}

// Here the status alone decides: a 200 passes even with a body that is not JSON.
TEST(LockMail, CheckStatusTable) {
    Rig rig;
    const struct {
        Reply reply;
        std::optional<Failure> failure;
    } cases[] = {
        {Reply::text(200, "anything at all"), std::nullopt},
        {Reply::json(403, "{}"), Failure::wrongCode},
        {Reply::json(410, "{}"), Failure::expired},
        {Reply::json(429, "{}"), Failure::tooMany},
        {Reply::json(404, "{}"), Failure::unavailable},
        {Reply::json(500, "{}"), Failure::unavailable},
        {Reply::redirect("https://127.0.0.1:1/check"), Failure::unavailable},
    };
    // Nothing is expected to listen at the redirect's target, so following it would end as
    // offline. The expected unavailable shows that the redirect itself was refused.
    for (const auto& c : cases) {
        rig.server.setReply("/v1/check", c.reply);
        EXPECT_EQ(rig.check(), c.failure) << c.reply.status;
    }
    // The helper passes the code before the id, so swapped arguments would show up under the wrong
    // keys here.
    EXPECT_EQ(QJsonDocument::fromJson(rig.server.requests().front().body).object(),
              QJsonObject({{QStringLiteral("id"), QStringLiteral("req-1")},
                           {QStringLiteral("code"), QStringLiteral("123456")}}));
}

// Virtual time decides: 24.9 seconds leave the request open, and 0.2 more, 25.1 in all, end it.
TEST(LockMail, UnansweredRequestGivesUpAfter25SecondsOfClockTime) {
    Rig rig;
    rig.server.setReply("/v1/code", Reply::silence());
    std::optional<LockMail::SendResult> result;
    rig.mail.sendCode(QStringLiteral("ana@example.com"), nullptr,
                      [&](LockMail::SendResult r) { result = r; });
    // Time may move only once the request has arrived, so that the test covers a request that was
    // sent and left unanswered.
    ASSERT_TRUE(rig.server.waitForRequests(1));
    rig.clock.advance(24.9);
    // Gives an answer that came too early the chance to be delivered, so that the next check can
    // catch it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(result);
    rig.clock.advance(0.2);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(failureOf(*result), Failure::offline);
}

TEST(LockMail, TransportFailuresAreOfflineAndNoEndpointSendsNothing) {
    test::VirtualClock clock;
    quint16 closedPort = 0;
    {
        // The server goes away at the end of this block and leaves a port number with no listener
        // behind it.
        TestHttpServer gone;
        closedPort = gone.port();
    }
    // It would answer with a good id, so only the missing trust in its certificate can make the
    // call fail.
    TestHttpServer untrusted({.scheme = TestHttpServer::Scheme::https});
    untrusted.setReply("/code", Reply::json(200, R"({"id":"x"})"));
    TestHttpServer plain;
    plain.setReply("/code", Reply::json(200, R"({"id":"x"})"));

    const struct {
        const char* name;
        QUrl base;
        Failure failure;
    } cases[] = {
        {"nothing listening", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), Failure::offline},
        {"certificate not trusted", untrusted.url(QStringLiteral("/")), Failure::offline},
        {"no endpoint", QUrl(), Failure::unavailable},
        {"plain http to another host", QUrl(QStringLiteral("http://codes.example.com/")),
         Failure::unavailable},
        {"not an address", QUrl(QStringLiteral("codes")), Failure::unavailable},
    };
    // Sending and checking must report the same failure, so each case starts both and waits for
    // the pair.
    for (const auto& c : cases) {
        LockMail mail(c.base, clock);
        std::optional<LockMail::SendResult> sent;
        std::optional<std::optional<Failure>> checked;
        mail.sendCode(QStringLiteral("ana@example.com"), nullptr, [&](LockMail::SendResult r) { sent = r; });
        mail.check(QStringLiteral("123456"), QStringLiteral("id"), nullptr,
                   [&](std::optional<Failure> r) { checked = r; });
        ASSERT_TRUE(spinUntil([&] { return sent.has_value() && checked.has_value(); })) << c.name;
        EXPECT_EQ(failureOf(*sent), c.failure) << c.name;
        EXPECT_EQ(*checked, c.failure) << c.name;
    }
    // The connection was refused before any HTTP request got through, so neither the address nor
    // the code reached that server.
    EXPECT_EQ(untrusted.requestCount(), 0);

    // Plain http to the loopback address is allowed (local test servers).
    LockMail local(plain.url(QStringLiteral("/")), clock);
    std::optional<LockMail::SendResult> sent;
    local.sendCode(QStringLiteral("ana@example.com"), nullptr, [&](LockMail::SendResult r) { sent = r; });
    ASSERT_TRUE(spinUntil([&] { return sent.has_value(); }));
    EXPECT_EQ(std::get<QString>(*sent), QStringLiteral("x"));
}

TEST(LockMail, MessagesFollowTheLinuxWording) {
    EXPECT_EQ(LockMail::message(Failure::offline),
              QStringLiteral("Your computer seems to be offline. Connect to the internet and try again."));
    EXPECT_EQ(LockMail::message(Failure::expired),
              QStringLiteral("That code no longer works. Ask for a new one."));
}
