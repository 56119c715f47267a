/*
 * Tests UpdateModel between a fake updater and a real NoticeCenter. The model registers itself as
 * the updater's delegate when built, so the tests play the updater by calling that delegate, then
 * look at the model's banner state, the usage events and the stored values. Relaunch tests drive
 * the model's repeated busy question with the virtual clock. A model has to exist before
 * delegate() is used.
 */
#include "fakes/FakeUpdater.h"
#include "fakes/RecordingUsage.h"
#include "fakes/VirtualClock.h"
#include "platform/Defaults.h"
#include "updates/NoticeCenter.h"
#include "updates/UpdateModel.h"

#include <QJsonValue>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brimvale;

namespace {

// Build 200 is newer than the sample's 140 and lies past the notice range used below; only the
// display version varies.
UpdateItem offered(const QString& displayVersion) {
    UpdateItem item;
    item.version = "200";
    item.displayVersion = displayVersion;
    return item;
}

// The first value tells whether the user asked for the check.
constexpr UpdateState kScheduled{false, 0};
constexpr UpdateState kUserInitiated{true, 0};

class UpdateModelTest : public testing::Test {
protected:
    static AppInfo sampleInfo() {
        AppInfo info;
        info.shortVersion = "1.4";
        info.buildVersion = "140";
        info.updateFeed = QUrl("https://brimvale.example/updates/feed.json");
        return info;
    }
    std::unique_ptr<UpdateModel> make() {
        return std::make_unique<UpdateModel>(updater, notices, defaults, usage, clock, info);
    }
    // Valid only while a model lives: its destructor clears the pointer that is dereferenced here.
    UpdaterDelegate& delegate() { return *updater.delegate; }
    // Throws, and so fails the test, if an event lacks the "version" field or holds something
    // other than a string there.
    std::vector<std::string> versionsOf(const std::string& event) const {
        std::vector<std::string> out;
        for (const auto& e : usage.eventsNamed(event))
            out.push_back(std::get<std::string>(e.fields.at("version")->storage()));
        return out;
    }

    AppInfo info = sampleInfo();
    Defaults defaults;
    test::RecordingUsage usage;
    test::VirtualClock clock;
    test::FakeUpdater updater;
    // Declared last because it is built from the defaults, usage and info above.
    NoticeCenter notices{defaults, usage, info};
};

TEST_F(UpdateModelTest, ConfiguresAndStartsTheUpdaterAndMirrorsItsSettings) {
    // Set before make(), since the model takes these values over while it is constructed.
    updater.checks = false;
    updater.downloads = true;
    updater.canCheck = true;
    auto model = make();
    ASSERT_NE(updater.delegate, nullptr);
    EXPECT_EQ(updater.userAgent, "Brimvale");
    EXPECT_EQ(updater.headers, (std::map<QString, QString>{{"Accept-Language", "*"}}));
    EXPECT_EQ(updater.starts, 1);
    EXPECT_FALSE(model->checksAutomatically());
    EXPECT_TRUE(model->installsAutomatically());
    EXPECT_EQ(updater.checkWrites + updater.downloadWrites, 0); // the write-back found them equal
    EXPECT_TRUE(model->canCheck());
    EXPECT_EQ(model->currentVersion(), "1.4");

    QSignalSpy canCheck(model.get(), &UpdateModel::canCheckChanged);
    updater.setCanCheck(false);
    EXPECT_FALSE(model->canCheck());
    EXPECT_EQ(canCheck.count(), 1);
}

TEST_F(UpdateModelTest, WithoutAFeedAddressTheUpdaterIsNeverStarted) {
    // Has to happen before make(), which passes `info` on. The settings are still mirrored from
    // the updater although it is not started.
    info.updateFeed = QUrl();
    auto model = make();
    EXPECT_EQ(updater.starts, 0);
    EXPECT_FALSE(model->canCheck());
    EXPECT_TRUE(model->checksAutomatically());
}

TEST_F(UpdateModelTest, TogglesWriteTheUpdaterOnlyWhenItDiffers) {
    auto model = make();
    QSignalSpy changed(model.get(), &UpdateModel::checksAutomaticallyChanged);
    model->setChecksAutomatically(false);
    EXPECT_FALSE(updater.checks);
    EXPECT_EQ(updater.checkWrites, 1);
    EXPECT_EQ(changed.count(), 1);
    // The same value again finds the updater already equal, so the write count stays at 1.
    model->setChecksAutomatically(false);
    EXPECT_EQ(updater.checkWrites, 1);

    model->setInstallsAutomatically(true);
    model->setInstallsAutomatically(true);
    EXPECT_TRUE(updater.downloads);
    EXPECT_EQ(updater.downloadWrites, 1);
}

TEST_F(UpdateModelTest, ScheduledUpdatesShowInTheBannerUntilDismissed) {
    auto model = make();
    EXPECT_TRUE(delegate().supportsGentleScheduledUpdateReminders());
    EXPECT_FALSE(delegate().standardUserDriverShouldHandleShowingScheduledUpdate(offered("2.1"), true));

    delegate().willHandleShowingUpdate(false, offered("2.1"), kScheduled);
    EXPECT_EQ(model->available(), "2.1");
    EXPECT_EQ(model->bannerTitle(), "Brimvale 2.1 is available");
    EXPECT_EQ(versionsOf("update_offered"), std::vector<std::string>{"2.1"});

    model->dismiss();
    EXPECT_TRUE(model->available().isEmpty());
    EXPECT_EQ(defaults.stringValue(UpdateModel::kDismissedVersionKey), "2.1");

    // The dismissed version keeps the banner empty, but the offer is still recorded, hence 2.1
    // twice. The later 2.2 differs from the stored version and shows.
    delegate().willHandleShowingUpdate(false, offered("2.1"), kScheduled);
    EXPECT_TRUE(model->available().isEmpty());
    EXPECT_EQ(versionsOf("update_offered"), (std::vector<std::string>{"2.1", "2.1"}));

    delegate().willHandleShowingUpdate(false, offered("2.2"), kScheduled);
    EXPECT_EQ(model->available(), "2.2");

    // The run ends: the banner hides. "Later" with nothing offered forgets the dismissed version.
    delegate().updateSessionWillEnd();
    EXPECT_TRUE(model->available().isEmpty());
    model->dismiss();
    EXPECT_FALSE(defaults.contains(UpdateModel::kDismissedVersionKey));
}

TEST_F(UpdateModelTest, UserInitiatedChecksLeaveTheBannerAndRecordNoOffer) {
    auto model = make();
    model->checkForUpdates();
    EXPECT_EQ(updater.userChecks, 1);
    delegate().willHandleShowingUpdate(true, offered("2.1"), kUserInitiated);
    EXPECT_TRUE(model->available().isEmpty());
    EXPECT_TRUE(usage.eventsNamed("update_offered").empty());
}

TEST_F(UpdateModelTest, VersionsOutsideThePatternAreReportedAsUnknown) {
    auto model = make();
    // The banner shows the version as the feed gives it; only the usage event replaces it with
    // "unknown".
    delegate().willHandleShowingUpdate(false, offered("2.1 beta 3"), kScheduled);
    EXPECT_EQ(model->available(), "2.1 beta 3");
    EXPECT_EQ(versionsOf("update_offered"), std::vector<std::string>{"unknown"});

    // Four choices leave two events. Choice 0, which the updater reports for putting an offer off,
    // starts nothing. The second and fourth calls both choose 1 for 2.1 and differ only in the
    // state's second value, 1 against 0, yet together they give one event.
    delegate().userMadeChoice(1, offered("2.1 beta 3"), kScheduled);
    delegate().userMadeChoice(1, offered("2.1"), UpdateState{true, 1});
    delegate().userMadeChoice(0, offered("2.1"), kUserInitiated);
    delegate().userMadeChoice(1, offered("2.1"), kUserInitiated);
    EXPECT_EQ(versionsOf("update_started"), (std::vector<std::string>{"unknown", "2.1"}));
}

TEST_F(UpdateModelTest, OnlyTheUpdatersOwnFailuresAreRecorded) {
    auto model = make();
    // Finding no update and a cancel by the user are ordinary ends of a run. The third error has
    // the number of packageHashWrong, 3002, but another domain, so the code alone must not decide.
    delegate().updateAborted(UpdaterError(UpdaterError::noUpdateFound, "none"));
    delegate().updateAborted(UpdaterError(UpdaterError::cancelledByUser, "stopped"));
    delegate().updateAborted(UpdaterError("OtherDomain", 3002, "elsewhere"));
    EXPECT_TRUE(usage.eventsNamed("update_failed").empty());
    delegate().updateAborted(UpdaterError(UpdaterError::packageHashWrong, "bad package"));
    delegate().updateAborted(UpdaterError(UpdaterError::feedUnreachable, "no feed"));
    // Each failure is told apart by the updater's domain and its code, never by its text.
    const auto failed = usage.eventsNamed("update_failed");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].fields.at("error")->toJson(), QJsonValue(QStringLiteral("BrimvaleUpdater.3002")));
    EXPECT_EQ(failed[1].fields.at("error")->toJson(), QJsonValue(QStringLiteral("BrimvaleUpdater.1002")));
}

TEST_F(UpdateModelTest, LoadedFeedsReachTheNoticeCenter) {
    auto model = make();
    // The running build 140 lies within 100 to 150 and the offered 200 past it, so the notice both
    // applies and has a fix.
    UpdateItem item = offered("2.1");
    item.properties.insert(NoticeCenter::kNoticeProperty,
                           R"({"message":"m","fromBuild":100,"toBuild":150,"pausesClearing":true})");
    delegate().feedLoaded(UpdateFeed{UpdateFeed::kSignatureVerified, {item}});
    EXPECT_TRUE(notices.pausesClearing());
    EXPECT_TRUE(notices.hasFix());
}

TEST_F(UpdateModelTest, ARelaunchWaitsWhileTheAppIsBusy) {
    auto model = make();
    int proceeded = 0;
    // With no busy question set the app counts as idle: the model returns false, leaves calling
    // the callback to the updater and starts no timer.
    EXPECT_FALSE(delegate().shouldPostponeRelaunch(offered("2.1"), [&] { ++proceeded; }));
    EXPECT_EQ(clock.pending(), 0u);

    bool busy = true;
    model->setIsBusy([&] { return busy; });
    EXPECT_TRUE(delegate().shouldPostponeRelaunch(offered("2.1"), [&] { ++proceeded; }));
    clock.advance(60);
    EXPECT_EQ(proceeded, 0);
    EXPECT_TRUE(model->isWaitingToRelaunch());
    busy = false;
    // After 60 s the next question is due at 62 s. This stops at 61.9 s, so the idle app goes
    // unnoticed; the 0.2 s below passes the mark.
    clock.advance(1.9);
    EXPECT_EQ(proceeded, 0);
    clock.advance(0.2); // asked again every 2 s
    EXPECT_EQ(proceeded, 1);
    EXPECT_FALSE(model->isWaitingToRelaunch());
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(UpdateModelTest, ASecondPostponementReplacesTheFirst) {
    auto model = make();
    bool busy = true;
    model->setIsBusy([&] { return busy; });
    int first = 0, second = 0;
    ASSERT_TRUE(delegate().shouldPostponeRelaunch(offered("2.1"), [&] { ++first; }));
    // One question has been refused at 2 s and the next is pending when the second request comes,
    // so that timer must not call the first callback.
    clock.advance(3);
    ASSERT_TRUE(delegate().shouldPostponeRelaunch(offered("2.1"), [&] { ++second; }));
    busy = false;
    // `busy` must be false first: while the app is busy each question sets the next timer, and the
    // clock would not become idle.
    clock.runUntilIdle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // A model that goes away takes its waiting relaunch with it.
    busy = true;
    ASSERT_TRUE(delegate().shouldPostponeRelaunch(offered("2.1"), [&] { ++first; }));
    // Destroying the model must drop both its timer and its place as delegate; otherwise the clock
    // or the updater would call into a deleted object.
    model.reset();
    busy = false;
    clock.runUntilIdle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(updater.delegate, nullptr);
}

} // namespace
