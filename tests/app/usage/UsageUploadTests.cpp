/*
 * Runs a UsageReporter against a local HTTP server and compares the requests it sends with the
 * events left in queue.json. A test sets the server's replies and perhaps a starting queue, then
 * calls launch() and start(), and settle() turns the event loop until the traffic has ended. Time
 * is virtual, so the 60 s tick comes when a test advances the clock, while the network is real and
 * needs the event loop. The defaults, folder and server outlive a reporter, which lets a test
 * launch a second one on the same queue.
 */
#include "fakes/TestHttpServer.h"
#include "fakes/VirtualClock.h"
#include "platform/Defaults.h"
#include "support/TempDir.h"
#include "usage/QueuedEvents.h"
#include "usage/UsageReporter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace brimvale;
using brimvale::test::TestHttpServer;
using brimvale::test::VirtualClock;

namespace {

// A reporter that shares, pointed at a real HTTP server on 127.0.0.1.
class UsageUploadTest : public testing::Test {
protected:
    UsageUploadTest() {
        defaults.setValue("UsageSharing", true);
        defaults.setValue("UsageConsentVersion", 1);
        server.setReply("/events", TestHttpServer::Reply::json(200, "{}"));
    }

    QString folder() const { return QString::fromStdString((dir / "Usage").string()); }

    UsageReporter& launch(QUrl endpoint = {}) {
        // The old reporter goes before the new one is built, so two never work on one queue
        // folder. A reference from an earlier launch() is dead from here on.
        reporter.reset();
        UsageReporter::Options options;
        options.folder = folder();
        options.version = "1.4.2";
        options.endpoint = endpoint.isEmpty() ? server.url("/events") : endpoint;
        reporter = std::make_unique<UsageReporter>(defaults, clock, options);
        return *reporter;
    }

    // A queue file holding, for each session in turn, that many events numbered from 1.
    void writeQueue(const std::vector<std::pair<QString, int>>& sessions) {
        // {{"OLD", 250}} gives events 1 to 250 stamped 1.4.1. Other sessions get 1.4.2, the
        // version launch() runs as.
        QJsonArray array;
        for (const auto& [session, count] : sessions)
            for (int i = 1; i <= count; ++i)
                array.append(test::queuedEvent(session, i, session == "OLD" ? "1.4.1" : "1.4.2"));
        QDir().mkpath(folder());
        QFile file(QDir(folder()).filePath("queue.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(array).toJson());
    }
    QJsonArray queueFile() const {
        QFile file(QDir(folder()).filePath("queue.json"));
        // EXPECT, because ASSERT cannot be used in a function that returns a value. A file that
        // cannot be opened fails the test and reads as an empty array.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).array();
    }
    // Runs the event loop until the reporter has no request in flight and the server has seen `count`
    // requests; the deadline is only a guard against a hang.
    void settle(int count) {
        // The count is the total since the server started, not since the last settle(). The server
        // sees a request before the reporter has its reply, hence the second wait on isSending().
        ASSERT_TRUE(server.waitForRequests(count));
        const QDeadlineTimer guard(15'000);
        while (reporter->isSending() && !guard.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(reporter->isSending());
    }
    static QJsonObject body(const TestHttpServer::Request& request) {
        return QJsonDocument::fromJson(request.body).object();
    }

    dunmere::test::TempDir dir;
    Defaults defaults;
    VirtualClock clock;
    TestHttpServer server;
    // Declared last and so destroyed first, while the defaults, clock and server it was given
    // still exist.
    std::unique_ptr<UsageReporter> reporter;
};

TEST_F(UsageUploadTest, ABacklogLeavesInBatchesOfAHundredOfOneSessionEach) {
    writeQueue({{"OLD", 250}});
    launch().start(); // adds "app_opened" of the new session and sends at once
    settle(4);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    // The 250 old events split into 100, 100 and 50. The third batch has room left, but
    // "app_opened" belongs to another session and goes alone as the fourth.
    const int sizes[] = {100, 100, 50, 1};
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject batch = body(requests[n]);
        EXPECT_EQ(batch.value("schema"), 1);
        EXPECT_EQ(batch.value("events").toArray().size(), sizes[n]);
        EXPECT_EQ(batch.value("session"), n < 3 ? "OLD" : reporter->session());
        EXPECT_EQ(requests[n].method, "POST");
        EXPECT_EQ(requests[n].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[n].header("User-Agent"), "Brimvale");
        EXPECT_EQ(requests[n].header("Accept-Language"), "*");
        EXPECT_FALSE(requests[n].hasHeader("Cookie"));
    }
    // The version comes from the queued events, not from the app now running as 1.4.2.
    EXPECT_EQ(body(requests[0]).value("common").toObject(), (QJsonObject{{"app", "1.4.1"}}));
    EXPECT_EQ(body(requests[0]).value("events").toArray().first().toObject().value("i"), 1);
    EXPECT_EQ(body(requests[2]).value("events").toArray().last().toObject().value("i"), 250);
    EXPECT_EQ(body(requests[3]).value("common").toObject().value("app"), "1.4.2");
    EXPECT_EQ(body(requests[3]).value("events").toArray().first().toObject().value("name"), "app_opened");
    EXPECT_EQ(queueFile(), QJsonArray());
}

TEST_F(UsageUploadTest, AServerErrorKeepsTheBatchForTheNextTickAndARefusalDropsIt) {
    writeQueue({{"OLD", 30}});
    // Queued replies are used up in order: 500 for the first request, 400 for the second, then the
    // fixture's standing 200 for the third.
    server.queueReply("/events", TestHttpServer::Reply::json(500, "{}"));
    server.queueReply("/events", TestHttpServer::Reply::json(400, "{}"));
    UsageReporter& usage = launch();
    usage.start();
    settle(1);
    // 30 old events and the new session's "app_opened".
    EXPECT_EQ(queueFile().size(), 31) << "500: nothing removed";

    clock.advance(59);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 1) << "no tick before 60 s";
    clock.advance(1);
    settle(2);
    // Compared by index, as the third request may already have followed within settle(2).
    EXPECT_EQ(server.requests()[1].body, server.requests()[0].body) << "the same events lead the batch";
    // 400: dropped like an accepted batch; the new session's event follows at once.
    settle(3);
    EXPECT_EQ(body(server.requests()[2]).value("session"), usage.session());
    EXPECT_EQ(queueFile(), QJsonArray());
}

TEST_F(UsageUploadTest, ARedirectIsNotFollowedAndKeepsTheEvents) {
    server.setReply("/events", TestHttpServer::Reply::redirect(server.url("/elsewhere").toEncoded(), 307));
    // A followed redirect would succeed here, and would show as a second request and an emptied
    // queue.
    server.setReply("/elsewhere", TestHttpServer::Reply::json(200, "{}"));
    launch().start();
    settle(1);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(queueFile().size(), 1);
}

TEST_F(UsageUploadTest, OneRequestAtATimeAndEventsRecordedMeanwhileStayInOrder) {
    server.queueReply("/events", TestHttpServer::Reply::silence());
    UsageReporter& usage = launch();
    usage.start();
    // Not settle(): the silent reply keeps the request in flight, so isSending() would stay true
    // until the guard ran out.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(usage.isSending());
    usage.track("search_used");
    clock.advance(60);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 1) << "a tick while a request is in flight sends nothing";
    EXPECT_EQ(queueFile().size(), 2);
}

TEST_F(UsageUploadTest, RemovalGoesByKeySoEventsAddedDuringTheRequestStay) {
    UsageReporter& usage = launch();
    usage.start(); // "app_opened" goes out alone
    // No event loop runs between start() and these calls, so the first reply cannot have been
    // handled yet.
    usage.track("search_used");
    usage.track("load_more_used");
    settle(1);
    // The first reply removed only "app_opened"; the rest went in the chained request.
    settle(2);
    const QJsonArray second = body(server.requests()[1]).value("events").toArray();
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second[0].toObject().value("name"), "search_used");
    EXPECT_EQ(second[1].toObject().value("name"), "load_more_used");
    EXPECT_EQ(queueFile(), QJsonArray());
}

TEST_F(UsageUploadTest, WithoutAnAllowedEndpointNothingIsSent) {
    // Plain http to another host and a scheme other than http on the loopback address are both
    // refused, though http to the loopback address is what the other tests use.
    for (const QUrl& endpoint : {QUrl("http://example.com/events"), QUrl("ftp://127.0.0.1/events")}) {
        SCOPED_TRACE(endpoint.toString().toStdString());
        UsageReporter& usage = launch(endpoint);
        EXPECT_TRUE(usage.endpoint().isEmpty());
        usage.start();
        // Two tick periods pass and stop() follows, so neither the timer nor quitting sends.
        clock.advance(120);
        usage.stop();
        QCoreApplication::processEvents();
        EXPECT_EQ(server.requestCount(), 0);
    }
    EXPECT_FALSE(queueFile().isEmpty());
}

TEST_F(UsageUploadTest, QuitWaitsAtMostTwoSecondsAndKeepsTheBatchQueued) {
    server.setReply("/events", TestHttpServer::Reply::silence());
    UsageReporter& usage = launch();
    usage.start();
    ASSERT_TRUE(server.waitForRequests(1));

    // While quit waits, advance virtual time once the server holds the last batch: 1.9 s leaves it
    // waiting, 2 s ends the wait although no reply ever comes.
    bool stillWaitingAt19 = false;
    bool returned = false;
    QTimer poll;
    poll.setInterval(5);
    // stop() blocks this function but runs an event loop while it waits, and that is where this
    // timer fires.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (server.requestCount() < 2)
            return;
        poll.stop();
        clock.advance(1.9);
        // Going back through the event loop lets the wait act on 1.9 s first. Had it ended there,
        // `returned` could be true by the time this runs.
        QTimer::singleShot(0, [&] {
            stillWaitingAt19 = !returned;
            clock.advance(0.1);
        });
    });
    poll.start();
    usage.stop();
    returned = true;
    EXPECT_TRUE(stillWaitingAt19);
    // The first request, still unanswered, and the one sent by stop(). Both carry "app_opened",
    // since no reply removed it.
    EXPECT_EQ(server.requestCount(), 2);
    const QJsonArray events = body(server.requests()[1]).value("events").toArray();
    EXPECT_EQ(events.first().toObject().value("name"), "app_opened") << "the oldest batch goes";
    EXPECT_EQ(events.last().toObject().value("name"), "app_closed");
    EXPECT_EQ(queueFile().size(), 2) << "nothing is removed at quit";
}

TEST_F(UsageUploadTest, TheQuitBatchIsSentAgainAtTheNextLaunch) {
    UsageReporter& first = launch();
    first.start();
    settle(1);
    first.stop(); // "app_closed", answered 200, yet kept
    ASSERT_EQ(server.requestCount(), 2);
    const QByteArray quitBatch = server.requests()[1].body;
    EXPECT_EQ(queueFile().size(), 1);

    // `first` is destroyed by this call. The kept "app_closed" is older than the new session's
    // events, so it leads as the third request.
    launch().start();
    settle(3);
    EXPECT_EQ(server.requests()[2].body, quitBatch) << "same session and numbers";
}

} // namespace
