/*
 * Runs the real FeedUpdater against a local https server: a signed feed is fetched, a build
 * offered, and its package downloaded, checked and handed over. The fixture signs what it serves
 * and builds updaters around one key, one Defaults and one download folder. Replies arrive through
 * the Qt event loop, which waitUntil drives, while check intervals and the stall limit follow a
 * virtual clock that the tests advance. Later tests put a real UpdateModel and the QML window on
 * top.
 */
#include "QmlTestSupport.h"
#include "fakes/RecordingUsage.h"
#include "fakes/TestHttpServer.h"
#include "fakes/TestSigningKey.h"
#include "fakes/VirtualClock.h"
#include "platform/Defaults.h"
#include "updates/FeedUpdater.h"
#include "updates/NoticeCenter.h"
#include "updates/UpdateModel.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace brimvale;
using test::TestHttpServer;

namespace {

// A delegate that writes down what the updater tells it and can hold the hand-over back.
class RecordingDelegate final : public UpdaterDelegate {
public:
    void feedLoaded(const UpdateFeed& feed) override { feeds.push_back(feed); }
    // Returning false lets the hand-over go on at once. Returning true makes the updater wait
    // until `go` is called, so the callback is kept in `proceed` for the test to call.
    bool shouldPostponeRelaunch(const UpdateItem&, std::function<void()> go) override {
        if (!postpone)
            return false;
        proceed = std::move(go);
        return true;
    }
    void userMadeChoice(int choice, const UpdateItem&, const UpdateState& state) override {
        choices.push_back({choice, state});
    }
    void updateAborted(const UpdaterError& error) override { errors.push_back(error.code); }
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    // False leaves a scheduled offer to the app: the updater still reports it through
    // willHandleShowingUpdate, but with `handle` false and its own window closed.
    bool standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem&, bool) override {
        return false;
    }
    void willHandleShowingUpdate(bool handle, const UpdateItem& item, const UpdateState& state) override {
        shown.push_back({handle, item.displayVersion, state});
    }
    void updateSessionWillEnd() override { ++sessionsEnded; }

    struct Shown {
        bool updaterShows;
        QString version;
        UpdateState state;
    };
    std::vector<UpdateFeed> feeds;
    bool postpone = false;
    std::function<void()> proceed;
    std::vector<std::pair<int, UpdateState>> choices;
    std::vector<int> errors;
    std::vector<Shown> shown;
    int sessionsEnded = 0;
};

// Runs the event loop until `done` holds; the limit is a safety net against a hang, not a measured time.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer safety;
    safety.start();
    while (!done() && safety.elapsed() < 15'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met in the last pass counts even if the limit ran out during
    // it.
    return done();
}

// gtest builds a new fixture for each test, so nothing carries over. Updaters live in the test
// bodies and are destroyed before the clock and delegate they use.
class FeedUpdaterTest : public testing::Test {
protected:
    FeedUpdaterTest() : server(TestHttpServer::Options{TestHttpServer::Scheme::https}) {
        package = QByteArray(300'000, 'p') + "end of package";
        // The offer has to be picked, not taken from one end of the list: 150 and 160 are newer
        // than build 140 and run on system 12, 170 needs 13 and 120 is older, so 1.6 is expected.
        // Only its package gets a reply.
        serve(feedWith({item("150", "1.5", "12", package), item("160", "1.6", "12", package),
                        item("170", "1.7", "13", package), item("120", "1.2", "", package)}));
        server.setReply("/Brimvale-1.6.tar.gz", TestHttpServer::Reply::text(200, package));
    }

    // Describes `bytes` as a feed would, whatever the server really sends for that address, so
    // tests can serve something else. A null `signer` means the fixture's key.
    QJsonObject item(const QString& build, const QString& display, const QString& minimumSystem,
                     const QByteArray& bytes, const test::TestSigningKey* signer = nullptr) {
        // The package signature covers this raw 32-byte digest, not the package or the hex text;
        // the other fields are covered only by the signature over the whole feed.
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        return QJsonObject{
            {"version", build},
            {"displayVersion", display},
            {"minimumSystemVersion", minimumSystem},
            {"url", server.url("/Brimvale-" + display + ".tar.gz").toString()},
            {"length", bytes.size()},
            {"sha256", QString::fromLatin1(digest.toHex())},
            {"signature", QString::fromLatin1((signer ? signer : &key)->sign(digest).toBase64())},
            {"properties", QJsonObject{{"brimvale:notice", "{}"}}}};
    }
    static QByteArray feedWith(const QList<QJsonObject>& items) {
        QJsonArray array;
        for (const auto& i : items)
            array.append(i);
        return QJsonDocument(QJsonObject{{"items", array}}).toJson();
    }
    // Without `signature` the feed is signed with the fixture's key. A given one is base64-encoded
    // as it is, which is how a wrong signature gets served.
    void serve(const QByteArray& feed, const QByteArray* signature = nullptr) {
        server.setReply("/feed.json", TestHttpServer::Reply::json(200, feed));
        server.setReply("/feed.json.sig", TestHttpServer::Reply::text(
                                              200, (signature ? *signature : key.sign(feed)).toBase64()));
    }
    // Can be called several times in a test; each updater gets the same Defaults, so a setting
    // written by one is read by the next.
    std::unique_ptr<FeedUpdater> make(bool withFeed = true) {
        FeedUpdater::Options options;
        if (withFeed)
            options.feedUrl = server.url("/feed.json");
        options.publicKey = key.publicKey();
        options.currentBuild = 140;
        options.systemVersion = "12";
        options.downloadFolder = downloads.path();
        options.showPackage = [this](const QString& path) { opened.push_back(path); };
        // The test server speaks https with its own certificate, which the updater must be told to
        // accept.
        options.extraCaCertificates = {server.certificate()};
        auto updater = std::make_unique<FeedUpdater>(defaults, clock, options);
        updater->setDelegate(&delegate);
        updater->setUserAgent("Brimvale");
        updater->setHttpHeaders({{"Accept-Language", "*"}});
        return updater;
    }
    // Hidden entries and folders are listed too, because temporary entries start with ".tmp_" and
    // a leftover would otherwise go unseen.
    QStringList downloadedFiles() const {
        return QDir(downloads.path())
            .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    test::TestSigningKey key;
    TestHttpServer server;
    QByteArray package;
    Defaults defaults;
    test::VirtualClock clock;
    QTemporaryDir downloads;
    RecordingDelegate delegate;
    QStringList opened;
};

TEST_F(FeedUpdaterTest, OffersTheNewestBuildThisSystemRunsAndHandsOverTheCheckedPackage) {
    auto updater = make();
    updater->start();
    ASSERT_TRUE(updater->canCheckForUpdates());
    updater->checkForUpdates();
    EXPECT_FALSE(updater->canCheckForUpdates());
    ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::offering; }))
        << int(updater->stage());

    ASSERT_EQ(delegate.feeds.size(), 1u);
    EXPECT_EQ(delegate.feeds[0].signingValidationStatus, UpdateFeed::kSignatureVerified);
    // The delegate gets the whole feed, including builds that are too old or cannot run here; only
    // the offer is filtered. items[2] is 1.7, which needs 13.
    ASSERT_EQ(delegate.feeds[0].items.size(), 4u);
    EXPECT_FALSE(delegate.feeds[0].items[2].meetsMinimumSystem);
    EXPECT_EQ(delegate.feeds[0].items[0].properties.value("brimvale:notice").toString(), "{}");
    ASSERT_EQ(delegate.shown.size(), 1u);
    EXPECT_TRUE(delegate.shown[0].updaterShows);
    EXPECT_EQ(delegate.shown[0].version, "1.6");
    EXPECT_EQ(delegate.shown[0].state, (UpdateState{true, 0}));
    EXPECT_TRUE(updater->windowVisible());
    EXPECT_TRUE(downloadedFiles().isEmpty());

    updater->install();
    ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::handedOver; }))
        << int(updater->stage());
    EXPECT_EQ(delegate.choices.size(), 1u);
    EXPECT_EQ(delegate.choices[0].first, 1);
    EXPECT_EQ(downloadedFiles(), QStringList{"Brimvale-1.6.tar.gz"}); // and no temporary folder left
    QFile saved(downloads.filePath("Brimvale-1.6.tar.gz"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), package);
    EXPECT_EQ(opened, QStringList{downloads.filePath("Brimvale-1.6.tar.gz")});
    EXPECT_EQ(delegate.sessionsEnded, 1);
    EXPECT_TRUE(updater->canCheckForUpdates());

    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("User-Agent"), "Brimvale");
        EXPECT_EQ(request.header("Accept-Language"), "*");
    }
}

// Two bad signatures are tried: a well-formed one from another key, and text that is no signature
// at all. Either way the delegate must not be given the feed, not even marked as unverified.
TEST_F(FeedUpdaterTest, AFeedWhoseSignatureFailsIsNeverRead) {
    const test::TestSigningKey stranger;
    const QByteArray feed = feedWith({item("160", "1.6", "", package)});
    const QByteArray wrong = stranger.sign(feed);
    const QByteArray garbage = "not base64 at all!";
    for (const QByteArray* signature : {&wrong, &garbage}) {
        serve(feed, signature);
        // serve() encodes whatever it is given, so the garbage would arrive as valid base64; the
        // raw text is put in its place.
        if (signature == &garbage)
            server.setReply("/feed.json.sig", TestHttpServer::Reply::text(200, garbage));
        auto updater = make();
        updater->start();
        updater->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::failed; }));
        EXPECT_TRUE(delegate.feeds.empty());
        EXPECT_TRUE(delegate.shown.empty());
        EXPECT_EQ(delegate.errors.back(), UpdaterError::feedNotSigned);
        EXPECT_TRUE(updater->canCheckForUpdates());
    }
}

TEST_F(FeedUpdaterTest, APackageThatFailsItsChecksIsDiscarded) {
    const test::TestSigningKey stranger;
    // Same length as the original with one byte changed, so the length check passes and the hash
    // has to catch it.
    QByteArray tampered = package;
    tampered[5] = 'X';
    struct Case {
        const char* name;
        QByteArray served;
        const test::TestSigningKey* signer;
        int error;
    };
    // The feed describes the 300,014 bytes of `package` in each case. "longer" and "shorter" have
    // a wrong hash too, but the length error is the one reported. With `stranger` the bytes are
    // right and only the signature over their digest is foreign.
    const Case cases[] = {
        {"tampered", tampered, nullptr, UpdaterError::packageHashWrong},
        {"longer", package + "more", nullptr, UpdaterError::packageLengthWrong},
        {"shorter", package.left(1000), nullptr, UpdaterError::packageLengthWrong},
        {"signed by another key", package, &stranger, UpdaterError::packageNotSigned},
        {"not found", {}, nullptr, UpdaterError::downloadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(feedWith({item("160", "1.6", "", package, c.signer)}));
        // An empty `served` selects the 404, whose body is the correct package: the status alone
        // must make the download fail.
        server.setReply("/Brimvale-1.6.tar.gz", c.served.isEmpty()
                                                    ? TestHttpServer::Reply::text(404, package)
                                                    : TestHttpServer::Reply::text(200, c.served));
        auto updater = make();
        updater->start();
        updater->checkForUpdates();
        // The offer still appears in each case, since the feed itself is properly signed and
        // package faults show only after the download.
        ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::offering; }));
        updater->install();
        ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::failed; }));
        EXPECT_EQ(delegate.errors.back(), c.error);
        EXPECT_TRUE(downloadedFiles().isEmpty()) << downloadedFiles().join(", ").toStdString();
        EXPECT_TRUE(opened.isEmpty());
    }
}

// Silence needs the stall limit to end it, while the redirect fails without the clock moving. Both
// are reported as an unreachable feed.
TEST_F(FeedUpdaterTest, AServerThatNeverAnswersOrRedirectsFailsTheCheck) {
    for (const auto& reply :
         {TestHttpServer::Reply::silence(), TestHttpServer::Reply::redirect("/elsewhere")}) {
        server.setReply("/feed.json", reply);
        auto updater = make();
        updater->start();
        updater->checkForUpdates();
        const int before = server.requestCount();
        if (reply.neverAnswer) {
            ASSERT_TRUE(server.waitForRequests(before));
            QCoreApplication::processEvents();
            EXPECT_EQ(updater->stage(), FeedUpdater::Stage::checking);
            // Moving the virtual clock one second past the stall limit ends the silent check
            // without a real wait.
            clock.advance(FeedUpdater::kStallSeconds + 1);
        }
        ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::failed; }));
        EXPECT_EQ(delegate.errors.back(), UpdaterError::feedUnreachable);
        EXPECT_TRUE(updater->canCheckForUpdates());
    }
}

// The first check comes a fixed delay after start, not at start. Putting the offer off ends the
// session, yet the next interval offers 1.6 again.
TEST_F(FeedUpdaterTest, ScheduledChecksRunDailyAndLeaveTheOfferToTheApp) {
    auto updater = make();
    updater->start();
    EXPECT_EQ(server.requestCount(), 0);
    clock.advance(FeedUpdater::kFirstCheckDelaySeconds);
    ASSERT_TRUE(waitUntil([&] { return !delegate.shown.empty(); }));
    EXPECT_FALSE(delegate.shown[0].updaterShows);
    EXPECT_EQ(delegate.shown[0].state, (UpdateState{false, 0}));
    EXPECT_FALSE(updater->windowVisible());

    // The banner's "Update" opens the same offer in the window, without another check.
    const int requests = server.requestCount();
    updater->checkForUpdates();
    EXPECT_TRUE(updater->windowVisible());
    EXPECT_EQ(updater->offeredVersion(), "1.6");
    EXPECT_EQ(server.requestCount(), requests);
    updater->later();
    EXPECT_EQ(delegate.choices.back().first, 0);
    EXPECT_EQ(delegate.sessionsEnded, 1);

    clock.advance(FeedUpdater::kCheckIntervalSeconds);
    ASSERT_TRUE(waitUntil([&] { return delegate.shown.size() == 2; }));

    // Turned off: no more checks; the setting is kept for the next launch.
    updater->setAutomaticallyChecksForUpdates(false);
    // A timer left on the clock would still run a check later.
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_FALSE(make()->automaticallyChecksForUpdates());
}

TEST_F(FeedUpdaterTest, AutomaticDownloadsFetchAndCheckThePackageBeforeTheUserChooses) {
    auto updater = make();
    updater->setAutomaticallyDownloadsUpdates(true);
    updater->start();
    clock.advance(FeedUpdater::kFirstCheckDelaySeconds);
    // The three requests are the feed, its signature and the package. The stage is asked as well,
    // because a request can be counted before its reply has been received and checked.
    ASSERT_TRUE(waitUntil(
        [&] { return server.requestCount() == 3 && updater->stage() == FeedUpdater::Stage::offering; }));
    EXPECT_TRUE(downloadedFiles().size() == 1 && downloadedFiles()[0].startsWith(".tmp_"));
    updater->install();
    // No waiting here: with the package already fetched, install() finishes the hand-over before
    // it returns.
    EXPECT_EQ(updater->stage(), FeedUpdater::Stage::handedOver);
    EXPECT_EQ(downloadedFiles(), QStringList{"Brimvale-1.6.tar.gz"});
}

TEST_F(FeedUpdaterTest, TheHandOverWaitsWhileTheAppPostponesIt) {
    delegate.postpone = true;
    QFile taken(downloads.filePath("Brimvale-1.6.tar.gz"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("the user's own file");
    taken.close();

    auto updater = make();
    updater->start();
    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::offering; }));
    updater->install();
    ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::waitingForApp; }));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(updater->canCheckForUpdates());
    ASSERT_TRUE(delegate.proceed);
    // The kept callback also finishes the hand-over before it returns, so the stage can be checked
    // at once.
    delegate.proceed();
    EXPECT_EQ(updater->stage(), FeedUpdater::Stage::handedOver);
    // A name that is taken is never replaced.
    EXPECT_EQ(updater->packagePath(), downloads.filePath("Brimvale-1.6 (2).tar.gz"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), "the user's own file");
    EXPECT_EQ(opened.size(), 1);
}

// The package's name comes from the signed feed, but only a plain file name is used as it stands.
TEST_F(FeedUpdaterTest, APackageNameThatIsNotAPlainFileNameIsReplaced) {
    // The fallback name carries the build number, here 160. It replaces a hidden name, an empty
    // last part and a name starting with a dash, which command-line tools could take for options.
    // "%2F" decodes to a slash, so "a/b.tar.gz" yields "b.tar.gz".
    const std::pair<const char*, const char*> cases[] = {
        {"/.profile", "Brimvale-update-160"},
        {"/dir/", "Brimvale-update-160"},
        {"/-rf", "Brimvale-update-160"},
        {"/a%2Fb.tar.gz", "b.tar.gz"}, // the last part of the decoded path
    };
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(path);
        QJsonObject odd = item("160", "1.6", "", package);
        // The package signature covers the digest alone, so the address can change without signing
        // the item again; serve() signs the new feed.
        odd["url"] = server.url(path).toString();
        serve(feedWith({odd}));
        // Registered by the encoded path, because that is the form a request carries; decoded,
        // "/a%2Fb.tar.gz" would become "/a/b.tar.gz".
        server.setReply(server.url(path).path(QUrl::FullyEncoded).toUtf8(),
                        TestHttpServer::Reply::text(200, package));
        auto updater = make();
        updater->start();
        updater->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::offering; }));
        updater->install();
        // Waits for the download to end in any way, so a failure shows at once with the window's
        // text instead of after the 15 s limit.
        ASSERT_TRUE(waitUntil([&] { return updater->stage() != FeedUpdater::Stage::downloading; }));
        ASSERT_EQ(updater->stage(), FeedUpdater::Stage::handedOver) << updater->windowText().toStdString();
        EXPECT_EQ(updater->packagePath(), QDir(downloads.path()).filePath(name));
        // The first three cases share one name; with the old file still there, the next would be
        // saved under a numbered name.
        QFile::remove(updater->packagePath());
    }
}

// Neither a user's check nor two full intervals of clock time may send a request or move the
// stage.
TEST_F(FeedUpdaterTest, WithoutAFeedAddressItNeverChecks) {
    auto updater = make(false);
    updater->start();
    EXPECT_FALSE(updater->canCheckForUpdates());
    updater->checkForUpdates();
    clock.advance(FeedUpdater::kCheckIntervalSeconds * 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(updater->stage(), FeedUpdater::Stage::hidden);
}

// The model and the real updater together: the notice reaches the center, and the hand-over of a
// checked package waits while a save runs, asked again every 2 s of virtual time.
TEST_F(FeedUpdaterTest, TheModelHoldsTheHandOverBackWhileTheAppIsBusy) {
    // Build 140 lies in the notice's range of 100 to 150 and the offered 160 lies past it, hence
    // pausesClearing and hasFix below.
    QJsonObject carrier = item("160", "1.6", "", package);
    carrier["properties"] = QJsonObject{
        {"brimvale:notice", R"({"message":"Wait","fromBuild":100,"toBuild":150,"pausesClearing":true})"}};
    serve(feedWith({carrier}));

    AppInfo info;
    info.buildVersion = "140";
    info.updateFeed = server.url("/feed.json");
    test::RecordingUsage usage;
    NoticeCenter center(defaults, usage, info);
    auto updater = make();
    // The model makes itself the updater's delegate in place of the fixture's, whose lists stay
    // empty in this test. Declared after the updater, it is destroyed before it.
    UpdateModel model(*updater, center, defaults, usage, clock, info);
    bool busy = true;
    model.setIsBusy([&] { return busy; });
    ASSERT_TRUE(model.canCheck());

    model.checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::offering; }));
    EXPECT_TRUE(center.pausesClearing());
    EXPECT_TRUE(center.hasFix());
    updater->install();
    ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::waitingForApp; }));
    EXPECT_FALSE(model.canCheck());
    // At one question every 2 s this covers about 300 refusals, none of which may let the package
    // through.
    clock.advance(600);
    EXPECT_EQ(updater->stage(), FeedUpdater::Stage::waitingForApp);
    EXPECT_TRUE(opened.isEmpty());

    busy = false;
    clock.advance(UpdateModel::kRelaunchRecheckSeconds);
    EXPECT_EQ(updater->stage(), FeedUpdater::Stage::handedOver);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(model.canCheck());
    EXPECT_EQ(usage.eventsNamed("update_started").size(), 1u);
    EXPECT_TRUE(usage.eventsNamed("update_failed").empty());
}

// The updater's window follows its run and its buttons drive it.
TEST_F(FeedUpdaterTest, TheWindowShowsTheOfferAndItsButtonsDriveTheUpdater) {
    auto updater = make();
    updater->start();
    test::QmlFixture qml;
    auto* window = qobject_cast<QQuickWindow*>(qml.createFromFile(
        "qml/updates/UpdaterWindow.qml", {{"updater", QVariant::fromValue(updater.get())}}));
    ASSERT_NE(window, nullptr) << qml.warnings.join("\n").toStdString();
    EXPECT_FALSE(window->isVisible());

    updater->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::offering; }));
    EXPECT_TRUE(window->isVisible());
    // Throws instead of asserting, because ASSERT_ macros work only in functions returning void;
    // gtest reports the exception as a test failure.
    auto find = [&](const char* name) {
        auto* item = window->findChild<QQuickItem*>(QString::fromLatin1(name));
        if (!item)
            throw std::runtime_error(std::string("no item ") + name);
        return item;
    };
    // Clicks the middle of the item, mapped from its own to scene coordinates. A failed ASSERT
    // leaves only this lambda; the test itself goes on.
    auto click = [&](QQuickItem* item) {
        ASSERT_TRUE(item && item->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    };
    EXPECT_EQ(find("updaterText")->property("text").toString(),
              "Brimvale 1.6 is available. Your saved media and settings stay as they are.");
    EXPECT_EQ(find("updaterPutOffButton")->property("text").toString(), "Later");
    click(find("updaterInstallButton"));
    EXPECT_EQ(delegate.choices.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return updater->stage() == FeedUpdater::Stage::handedOver; }));
    EXPECT_FALSE(find("updaterInstallButton")->isVisible());
    // Closing must put the updater itself back to hidden, not merely take the window off the
    // screen.
    click(find("updaterCloseButton"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(updater->stage(), FeedUpdater::Stage::hidden);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

// Parts are compared as numbers from the left: 22 beats 20 whatever follows, and "12" is below
// "12.1". An empty minimum sets no limit, while text that is no number, on either side, gives
// false.
TEST(MinimumSystemVersion, ComparesDottedNumbers) {
    EXPECT_TRUE(meetsMinimumSystemVersion("12", ""));
    EXPECT_TRUE(meetsMinimumSystemVersion("12", "12"));
    EXPECT_TRUE(meetsMinimumSystemVersion("12.1", "12"));
    EXPECT_TRUE(meetsMinimumSystemVersion("22.04", "20.10"));
    EXPECT_FALSE(meetsMinimumSystemVersion("12", "12.1"));
    EXPECT_FALSE(meetsMinimumSystemVersion("12", "13"));
    EXPECT_FALSE(meetsMinimumSystemVersion("12", "twelve"));
    EXPECT_FALSE(meetsMinimumSystemVersion("unknown", "12"));
}

} // namespace
