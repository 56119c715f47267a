/*
 * Takes the setup flow through whole runs: finding an iPhone, trust, checks, copy, save, and the
 * clean-up on finishing. Each test prepares the fake phone and folders on a SetupHarness, calls
 * make(), starts a first or returning run, and lets drive() advance virtual time until the awaited
 * state appears. The outcome is then read from the model, the recorded usage events, the
 * notifications, the keep-awake and busy holds, and the disk. Where work goes on after the awaited
 * state, as after finish(), settle() has to come before the assertions.
 */
#include "archive/HomePresenter.h"
#include "core/archive/ArchiveIndexStore.h"
#include "core/platform/DiskSpace.h"
#include "fixture/BackupFixture.h"
#include "setup/SetupHarness.h"
#include "setup/SetupWizard.h"
#include "setup/WizardPresenter.h"
#include "support/TempDir.h"

#include <QThreadPool>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace brimvale;
using brimvale::test::FakePhone;
using brimvale::test::SetupHarness;
using Step = SetupModel::Step;
using CheckItem = SetupModel::CheckItem;
using Route = SetupModel::PasswordRoute;

namespace {

// A missing key gives an empty value instead of throwing, so a test can also assert that a field
// was not sent.
std::optional<UsageValue> field(const brimvale::test::RecordingUsage::Event& event, const std::string& key) {
    const auto it = event.fields.find(key);
    return it == event.fields.end() ? std::nullopt : it->second;
}

// Flattens a value to text so that one comparison covers each type. Numbers go through
// std::to_string and carry six decimals, so 3 would read "3.000000".
std::string word(const std::optional<UsageValue>& value) {
    if (!value)
        return "<absent>";
    if (const auto* text = std::get_if<std::string>(&value->storage()))
        return *text;
    if (const auto* flag = std::get_if<bool>(&value->storage()))
        return *flag ? "true" : "false";
    return std::to_string(std::get<double>(value->storage()));
}

// A phone backup of Ana, Ben and the group Family in which Ana's second file and Family's second file
// are listed without their stored copies (unless `complete`).
fs::path writePhoneBackup(const fs::path& root, bool complete) {
    dunmere::fixture::BackupPlan plan;
    plan.udid = FakePhone::kUDID;
    auto& app = plan.whatsapp;
    app.chats = {{"4915112345678@s.whatsapp.net", "Ana", 0},
                 {"4917000000000@s.whatsapp.net", "Ben", 0},
                 {"120363012345678901@g.us", "Family", 1}};
    // `n` gives a file both its path and its date, one minute per step: file 2 is dated 120
    // seconds after the base time. With `complete` set, the `missing` mark has no effect.
    const auto add = [&](std::size_t chat, std::uint64_t n, bool missing) {
        dunmere::fixture::Media m;
        m.chat = chat;
        m.relativePath = dunmere::fixture::mediaPath(app.chats[chat].jid, n, "jpg");
        m.size = 2048;
        m.date = 1718452800.0 + double(n) * 60;
        m.missingBlob = missing && !complete;
        app.media.push_back(m);
    };
    // Ana gets files 1 and 2, Ben 3, and Family 4 and 5. With 2 and 5 lacking, Ben's is the only
    // whole chat, which is where "1 of 3 chats" comes from in the test that uses this.
    add(0, 1, false);
    add(0, 2, true);
    add(1, 3, false);
    add(2, 4, false);
    add(2, 5, true);
    return dunmere::fixture::writeBackup(plan, root);
}

} // namespace

// The full path with a check at each boundary: what the steps are, what is held while working,
// what is reported, and what is left on disk.
TEST(SetupModel, AFirstRunGoesFromWelcomeToDoneAndFinishingDeletesTheCopyItMade) {
    SetupHarness h;
    h.prepareSource();
    h.phone.connect();
    // Queued ahead of time, because the folder dialog takes its answer when chooseLocation() asks.
    h.answerFolder(h.dir / "Drive");
    h.make();
    auto& m = *h.model;
    m.startFirstRun();
    m.visibilityChanged(true);
    EXPECT_EQ(m.step(), Step::welcome);
    m.go(Step::location);
    m.chooseLocation();
    EXPECT_EQ(h.archiveRoot(), h.dir / "Drive" / "WhatsApp Media");
    EXPECT_EQ(h.copiesRoot(), h.dir / "Drive" / "iPhone Copies");
    m.go(Step::connect);

    // Steps are awaited one by one with ASSERT, since everything after a step that never came
    // would fail for the same reason.
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::trust; }));
    EXPECT_EQ(m.secondsWaitingForDevice(), 0); // one iPhone at the first round: no pause
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::checks; }));
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::copy; }));
    EXPECT_EQ(m.encryptionCheck(), CheckItem::ok);
    EXPECT_EQ(m.spaceCheck(), CheckItem::ok);
    EXPECT_EQ(m.device()->name, "Kitchen iPhone");
    // While copying, the computer is kept awake and the work is registered, so other parts can see
    // that the app is busy.
    EXPECT_TRUE(m.isWorking());
    EXPECT_TRUE(h.keepAwake.held());
    EXPECT_TRUE(h.busy.isHeld(BusyRegistry::Work::wizardCopy));

    ASSERT_TRUE(h.drive([&] { return m.step() == Step::done; }));
    EXPECT_FALSE(m.isWorking());
    EXPECT_FALSE(h.keepAwake.held());
    EXPECT_EQ(h.keepAwake.reasons.size(), 1u); // the copy's hold covered the save
    EXPECT_FALSE(h.busy.isBusy());
    ASSERT_TRUE(m.summary());
    EXPECT_EQ(m.summary()->status, dunmere::RunStatus::completed);
    // Six is the default size of prepareSource(), so every generated file was new and then
    // checked.
    EXPECT_EQ(m.summary()->newlyImported, 6);
    EXPECT_EQ(m.verifyResult()->checked, 6);
    EXPECT_TRUE(m.saveFullySucceeded());
    EXPECT_TRUE(m.createdTemporaryCopy());
    EXPECT_GT(m.temporaryCopyBytes(), 0);
    // The choice is offered here because this run made the copy and everything in it was saved and
    // checked.
    EXPECT_TRUE(m.offersTemporaryCopyChoice());
    EXPECT_TRUE(h.archive->archiveExists());
    ASSERT_EQ(h.notifier.shown.size(), 1u);
    EXPECT_EQ(h.notifier.shown[0].title, "Your WhatsApp media is saved");
    EXPECT_EQ(h.notifier.shown[0].body, "6 new items saved and checked.");
    EXPECT_EQ(h.usage.savesFinished, 1);

    // Events name the step entered, so "welcome", where the run begins, has none.
    const auto steps = h.usage.eventsNamed("setup_step");
    std::vector<std::string> path;
    for (const auto& e : steps)
        path.push_back(word(field(e, "step")));
    EXPECT_EQ(path,
              (std::vector<std::string>{"location", "connect", "trust", "checks", "copy", "save", "done"}));
    const auto saved = h.usage.eventsNamed("save_ended");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(word(field(saved[0], "result")), "finished");
    EXPECT_EQ(word(field(saved[0], "source")), "iphone");
    EXPECT_NE(word(field(saved[0], "copy_size_mb")), "<absent>");
    EXPECT_EQ(word(field(h.usage.eventsNamed("copy_ended").at(0), "result")), "finished");

    // The copy sits in a folder named by the device id, directly inside the copies folder.
    const fs::path copy = h.copiesRoot() / FakePhone::kUDID;
    ASSERT_TRUE(fs::is_directory(copy));
    // Moves the sidebar away from home so that the later comparison proves finish() brought it
    // back.
    h.archive->setSelection(SidebarSelection::of(SidebarSelection::Kind::people));
    m.finish();
    h.settle();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::is_empty(h.copiesRoot())); // nothing left aside either
    EXPECT_EQ(h.usage.eventsNamed("temporary_copy_deleted").size(), 1u);
    EXPECT_EQ(h.defaults.boolValue(QStringLiteral("SetupCompleted")), true);
    EXPECT_FALSE(h.archive->isShowingSetup());
    EXPECT_EQ(h.archive->sidebarSelectionKey(), SidebarSelection::keyOf(SidebarSelection::home()));
    EXPECT_FALSE(h.archive->errorMessage());
    // The archive holds the media, with its index.
    const auto store = dunmere::ArchiveIndexStore::openExisting(h.archiveRoot());
    // Opens the index from disk, independent of what the view model has in memory.
    ASSERT_TRUE(store);
    std::int64_t files = 0;
    for (const auto& [type, count] : store->totals().files)
        files += count;
    EXPECT_EQ(files, 6);
}

// With the app in front, the user sees the result in the window, so no notification is sent.
TEST(SetupModel, AReturningRunStartsOnConnectAndTheFrontWindowGetsNoNotification) {
    SetupHarness h;
    h.prepareSource(3);
    h.phone.connect();
    h.applicationActive = true;
    h.make();
    auto& m = *h.model;
    m.startFirstRun();
    // Switching from a first run that still stands on welcome is what makes the event say "from
    // welcome". A returning run is reported as "later".
    m.startReturningRun();
    EXPECT_EQ(m.mode(), SetupModel::Mode::returning);
    EXPECT_EQ(m.step(), Step::connect);
    const auto first = h.usage.eventsNamed("setup_step").at(0);
    EXPECT_EQ(word(field(first, "from")), "welcome");
    EXPECT_EQ(word(field(first, "mode")), "later");
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::done; }));
    EXPECT_TRUE(h.notifier.shown.empty());
    EXPECT_EQ(word(field(h.usage.eventsNamed("save_ended").at(0), "mode")), "later");
}

TEST(SetupModel, MissingToolsStopTheConnectStepBeforeAnyPoll) {
    SetupHarness h;
    dunmere::test::TempDir empty;
    // Replaces the whole tool setup with an empty folder and no search folders, so tools installed
    // on the test machine can't be found by accident.
    h.make([&](SetupModel::Services& s) {
        s.acquisition = {.executable = empty.path() / "brimvale", .searchFolders = std::vector<fs::path>{}};
    });
    h.model->startReturningRun();
    EXPECT_EQ(h.model->missingTools(),
              (std::vector<std::string>{"idevice_id", "ideviceinfo", "idevicepair", "idevicebackup2"}));
    // Neither a worker nor a timer is outstanding, so the connect step has not begun to poll.
    EXPECT_EQ(h.model->pendingWork(), 0);
    EXPECT_EQ(h.clock.pending(), 0u);
}

// Waiting is counted in pauses of two seconds: 6 after three pauses, 8 after the fourth.
TEST(SetupModel, NoIPhoneThenOneAfterThreePolls) {
    SetupHarness h;
    h.make();
    auto& m = *h.model;
    m.startReturningRun();
    // Waits for the round after the third pause to end, so the next listing surely sees the phone.
    ASSERT_TRUE(h.drive([&] { return m.secondsWaitingForDevice() == 6 && m.pendingWork() == 0; }));
    EXPECT_TRUE(m.deviceIDs().empty());
    // With nothing listed there is no selection, and the step keeps waiting without moving.
    EXPECT_FALSE(m.selectedUDID());
    EXPECT_EQ(m.step(), Step::connect);
    h.phone.connect();
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::trust; }));
    EXPECT_EQ(m.secondsWaitingForDevice(), 8); // one more pause before the round that found it
    EXPECT_EQ(m.selectedUDIDText(), FakePhone::kUDID);
}

// Two phones hold the connect step until only one is left; a single phone moves on by itself.
TEST(SetupModel, TwoIPhonesKeepTheUsersChoiceUntilItIsUnplugged) {
    SetupHarness h;
    h.phone.connect({"AAAA-1", "BBBB-2"});
    h.make();
    auto& m = *h.model;
    m.startReturningRun();
    ASSERT_TRUE(h.drive([&] { return m.deviceIDs().size() == 2; }));
    // The first one listed is selected until the user picks another.
    EXPECT_EQ(m.selectedUDIDText(), "AAAA-1");
    m.selectDevice(QStringLiteral("BBBB-2"));
    // By 4 seconds the phones have been listed again, so the choice has survived a fresh listing.
    ASSERT_TRUE(h.drive([&] { return m.secondsWaitingForDevice() == 4; }));
    EXPECT_EQ(m.selectedUDIDText(), "BBBB-2");
    // Removing the chosen phone drops the choice and falls back to the one that remains, which
    // then goes on to trust.
    h.phone.connect({"AAAA-1"});
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::trust; }));
    EXPECT_EQ(m.selectedUDIDText(), "AAAA-1");
}

// A refusal is a pairing state the step keeps polling through, not a problem shown to the user.
TEST(SetupModel, TrustRefusedKeepsAskingThenTrustMovesToChecks) {
    SetupHarness h;
    h.phone.connect();
    h.phone.deny();
    h.make();
    auto& m = *h.model;
    m.startReturningRun();
    ASSERT_TRUE(h.drive([&] { return m.pairing().kind == dunmere::PairingState::Kind::denied; }));
    EXPECT_EQ(m.step(), Step::trust);
    EXPECT_FALSE(m.problem());
    h.phone.trust();
    ASSERT_TRUE(h.drive([&] { return m.pairing().kind == dunmere::PairingState::Kind::trusted; }));
    EXPECT_EQ(m.step(), Step::trust); // 0.8 s pause after trust
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::checks; }));
    // Unplugged while trusting: back to connect.
    SetupHarness u;
    u.phone.connect();
    u.phone.deny();
    u.make();
    u.model->startReturningRun();
    ASSERT_TRUE(u.drive([&] { return u.model->step() == Step::trust; }));
    u.phone.unplug();
    ASSERT_TRUE(u.drive([&] { return u.model->step() == Step::connect; }));
}

// Follows the guide through a found password, a chosen route, an unplugged phone, and finally the
// password turned off.
TEST(SetupModel, APasswordFoundOpensTheGuideWhichClosesWhenItIsTurnedOff) {
    SetupHarness h;
    h.prepareSource(2);
    h.phone.connect();
    h.phone.setBackupPassword(true);
    h.make();
    auto& m = *h.model;
    m.startReturningRun();
    ASSERT_TRUE(h.drive([&] { return m.passwordRoute().has_value(); }));
    EXPECT_EQ(m.step(), Step::checks);
    // The guide opens by itself on the page where the user picks a route.
    EXPECT_EQ(*m.passwordRoute(), Route::choose);
    EXPECT_EQ(m.encryptionCheck(), CheckItem::problem);
    m.choosePasswordRoute(static_cast<int>(Route::known));
    // Waits for one reading of the watch, so that the unplugging below is a change it has to
    // notice.
    ASSERT_TRUE(
        h.drive([&] { return m.passwordWatch().status() == dunmere::BackupPasswordWatch::Status::stillOn; }));
    // Unplugged while the guide watches: nothing moves.
    h.phone.unplug();
    ASSERT_TRUE(
        h.drive([&] { return m.passwordWatch().status() == dunmere::BackupPasswordWatch::Status::away; }));
    EXPECT_EQ(m.step(), Step::checks);
    EXPECT_EQ(*m.passwordRoute(), Route::known);
    // The phone comes back with its password already off, so the next reading alone has to close
    // the guide.
    h.phone.connect();
    h.phone.setBackupPassword(false);
    ASSERT_TRUE(h.drive([&] { return m.passwordRoute() == Route::removed; }));
    // The phone is remembered by its id as one whose password was removed.
    EXPECT_TRUE(m.unlockedPhones().contains(FakePhone::kUDID));
    const auto ended = h.usage.eventsNamed("password_guide_ended");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(word(field(ended[0], "route")), "known");
    EXPECT_EQ(word(field(ended[0], "removed")), "true");
    // The event also records that the phone went away while the guide watched, though the guide
    // ended well.
    EXPECT_EQ(word(field(ended[0], "disconnected")), "true");
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::copy; }));
    EXPECT_FALSE(m.passwordRoute());
    // Still a single event: moving on to the copy must not report the guide's end a second time.
    EXPECT_EQ(h.usage.eventsNamed("password_guide_ended").size(), 1u);
}

// When the password setting can't be read, the checks wait for an answer for a while and then go
// on as if it were off.
TEST(SetupModel, AnUnreadablePasswordIsWaitedForThenTakenAsOff) {
    SetupHarness h;
    h.phone.connect();
    h.phone.setBackupPassword(std::nullopt);
    // Keeps the copy running, so that the copy step can be looked at before the run moves on.
    h.phone.setBackupMode("wait");
    h.make();
    auto& m = *h.model;
    m.startReturningRun();
    ASSERT_TRUE(
        h.drive([&] { return m.waitingForAnswer() == dunmere::BackupPasswordWatch::Status::checking; }));
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::copy; }));
    EXPECT_EQ(m.encryptionCheck(), CheckItem::ok);
    EXPECT_FALSE(m.waitingForAnswer());
    // This test never releases the fake tool, so pausing is what ends the copy.
    m.pauseCopy();
    ASSERT_TRUE(h.drive([&] { return m.disconnectedDuringCopy(); }));
}

// The fake phone holds 128 - 100 = 28 GB, and the message asks for 30.8 GB, a tenth more. With 1
// GB free the checks stop there.
TEST(SetupModel, NotEnoughSpaceShowsTheProblemAndStaysOnChecks) {
    SetupHarness h;
    h.phone.connect();
    // Set before make(), since the model gets its view of the volumes when it is built.
    h.limitFreeSpace(1'000'000'000);
    h.make();
    auto& m = *h.model;
    m.startReturningRun();
    ASSERT_TRUE(h.drive([&] { return m.problem().has_value(); }));
    EXPECT_EQ(m.step(), Step::checks);
    EXPECT_EQ(m.spaceCheck(), CheckItem::problem);
    EXPECT_EQ(m.problem()->title, "Not enough space");
    EXPECT_EQ(m.problem()->message, "This needs about 30.8 GB free, and there is 1 GB. Choose a place with "
                                    "more space, such as an external "
                                    "drive, or free up space on this computer.");
    const auto space = h.usage.eventsNamed("space_checked").at(0);
    EXPECT_EQ(word(field(space, "enough")), "false");
    EXPECT_EQ(word(field(h.usage.eventsNamed("problem_shown").at(0), "place")), "checks");
    EXPECT_EQ(h.clock.pending(), 0u); // nothing polls on
    EXPECT_FALSE(m.isWorking());
}

// A copy that fails while the phone is gone counts as an interruption the user can continue from,
// not as an error.
TEST(SetupModel, AnIPhoneUnpluggedMidCopyStopsTheCopyWithoutAProblem) {
    SetupHarness h;
    h.phone.connect();
    h.phone.setBackupMode("wait");
    h.make();
    auto& m = *h.model;
    m.startReturningRun();
    // Bytes above zero mean the tool's first progress line has been read, so the unplugging really
    // falls in the middle of the copy.
    ASSERT_TRUE(
        h.drive([&] { return m.step() == Step::copy && h.phone.backupStarted() && m.copyBytes() > 0; }));
    EXPECT_TRUE(m.copyPassedPasscodePrompt());
    EXPECT_FALSE(m.copyFraction()); // no overall percentage yet
    // The phone must be gone and the failure set before the release, because the waiting tool
    // reads how to end as soon as it is let go.
    h.phone.unplug();
    h.phone.setBackupMode("fail");
    h.phone.releaseBackup();
    ASSERT_TRUE(h.drive([&] { return m.disconnectedDuringCopy(); }));
    EXPECT_FALSE(m.problem());
    EXPECT_FALSE(m.isWorking());
    EXPECT_FALSE(h.keepAwake.held());
    EXPECT_FALSE(h.busy.isBusy());
    const auto ended = h.usage.eventsNamed("copy_ended").at(0);
    // The result says "unplugged" and no error goes with it, which keeps pulled cables apart from
    // real failures in the usage data.
    EXPECT_EQ(word(field(ended, "result")), "unplugged");
    EXPECT_EQ(word(field(ended, "error")), "<absent>");
    // Continue starts over from connect; the resumed copy still counts as made by this run.
    h.phone.connect();
    // The mode file still says "wait", so this changes only how the tool ends. The earlier release
    // still stands, so the next run is not held up.
    h.phone.setBackupMode("ok");
    m.continueAfterStop();
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::copy; }));
    EXPECT_TRUE(m.createdTemporaryCopy());
}

// The counterpart of the unplugged case: the tool fails in the same way, but the phone is still
// listed, so the failure is shown.
TEST(SetupModel, AFailedCopyWithTheIPhoneStillThereShowsTheFriendlyProblem) {
    SetupHarness h;
    h.phone.connect();
    h.phone.setBackupMode("fail");
    h.make();
    auto& m = *h.model;
    m.startReturningRun();
    ASSERT_TRUE(h.drive([&] { return m.problem().has_value(); }));
    EXPECT_EQ(m.step(), Step::copy);
    EXPECT_EQ(m.problem()->title, "Something went wrong while copying from your iPhone");
    // This error has no wording of its own, so the tool's description comes along as detail.
    EXPECT_TRUE(m.problem()->detail);
    EXPECT_FALSE(m.disconnectedDuringCopy());
    EXPECT_FALSE(h.keepAwake.held());
    EXPECT_EQ(word(field(h.usage.eventsNamed("copy_ended").at(0), "result")), "failed");
}

// A pause ends in the same stopped state as an unplugged phone, and only the event's result tells
// the two apart.
TEST(SetupModel, PausingTheCopyStopsTheToolAndReleasesTheHolds) {
    SetupHarness h;
    h.phone.connect();
    h.phone.setBackupMode("wait");
    h.make();
    auto& m = *h.model;
    m.startReturningRun();
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::copy && h.phone.backupStarted(); }));
    m.pauseCopy();
    ASSERT_TRUE(h.drive([&] { return m.disconnectedDuringCopy(); }));
    EXPECT_FALSE(m.problem());
    EXPECT_FALSE(h.keepAwake.held());
    EXPECT_FALSE(h.busy.isBusy());
    EXPECT_EQ(word(field(h.usage.eventsNamed("copy_ended").at(0), "result")), "paused");
}

TEST(SetupModel, AResetDuringASaveStopsItAndItsLateResultsNeverReachTheNewRun) {
    // The reset can land while the import runs or while the check runs: both are dropped.
    for (const bool duringCheck : {false, true}) {
        SetupHarness h;
        // Forty files instead of the usual six make the save longer, so the reset has something to
        // interrupt.
        const fs::path backup = h.prepareSource(40);
        h.make();
        auto& m = *h.model;
        m.startFirstRun();
        dunmere::LocatedBackup located{.url = backup, .udid = FakePhone::kUDID, .deviceName = "Old iPhone"};
        // Goes straight to saving with no phone and no copy, so the hold is wizardSave and not
        // wizardCopy.
        m.useExistingBackup(located);
        EXPECT_TRUE(m.isWorking());
        EXPECT_TRUE(h.busy.isHeld(BusyRegistry::Work::wizardSave));
        if (duringCheck) {
            ASSERT_TRUE(h.drive([&] { return m.checking(); }));
        }
        // Counted before the reset, so that the comparison below sees the releases from here on.
        const int releasesBefore = h.keepAwake.releases;
        // The reset itself must drop both holds at once, before the old workers have ended.
        m.startReturningRun();
        EXPECT_FALSE(h.keepAwake.held());
        EXPECT_FALSE(h.busy.isBusy());
        // The new run holds its own keep-awake; the old save's end must not release it.
        h.keepAwake.begin(QStringLiteral("new run"));
        // Settling lets the old save run out and deliver whatever it still sends, which is when a
        // stray result would show.
        h.settle();
        h.settle();
        EXPECT_TRUE(h.keepAwake.held()) << duringCheck;
        // Exactly one more release, the one made by the reset. A second would mean that the old
        // save let go of the new run's hold.
        EXPECT_EQ(h.keepAwake.releases, releasesBefore + 1);
        // Everything the old save could have filled in is still blank, and it has sent neither an
        // event nor a notification.
        EXPECT_EQ(m.step(), Step::connect);
        EXPECT_FALSE(m.summary());
        EXPECT_FALSE(m.verifyResult());
        EXPECT_FALSE(m.checking());
        EXPECT_EQ(m.saveProcessed(), 0);
        EXPECT_TRUE(h.usage.eventsNamed("save_ended").empty());
        EXPECT_TRUE(h.notifier.shown.empty());
    }
}

// Only a copy made by this run may be deleted. A backup that was already there belongs to the
// user, even though it lies in the copies folder.
TEST(SetupModel, ASaveFromAnExistingBackupIsNeverDeletedWhenFinishing) {
    SetupHarness h;
    h.prepareSource(3);
    auto plan = dunmere::fixture::randomBackup(
        {.seed = 3, .chats = 2, .media = 3, .thumbnailShare = 0, .unnamedShare = 0});
    plan.udid = "FOUND-1";
    // Written straight into the copies folder before the model is made, so the search has
    // something to find there.
    const fs::path found = dunmere::fixture::writeBackup(plan, h.copiesRoot());
    h.make();
    auto& m = *h.model;
    m.startFirstRun();
    m.showExistingBackups();
    EXPECT_TRUE(m.showingExistingBackups());
    ASSERT_TRUE(h.drive([&] { return !m.detectedBackups().empty(); }));
    EXPECT_EQ(m.detectedBackups().at(0).url, found);
    m.useExistingBackupAt(0);
    EXPECT_FALSE(m.showingExistingBackups());
    // Saving from a found backup turns the first run into a returning one and closes the list.
    EXPECT_EQ(m.mode(), SetupModel::Mode::returning);
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::done; }));
    EXPECT_EQ(word(field(h.usage.eventsNamed("save_ended").at(0), "source")), "existing_backup");
    // No size and no offer, since this run made no copy.
    EXPECT_EQ(m.temporaryCopyBytes(), 0);
    EXPECT_FALSE(m.offersTemporaryCopyChoice());
    m.finish();
    h.settle();
    EXPECT_TRUE(fs::is_directory(found));
    EXPECT_TRUE(h.usage.eventsNamed("temporary_copy_deleted").empty());
}

// Two separate reasons to keep the copy, each tested alone. In both cases setup still counts as
// completed and the window closes.
TEST(SetupModel, FinishingKeepsTheCopyWhenUntickedOrWhileANoticePausesClearing) {
    for (const bool unticked : {true, false}) {
        SetupHarness h;
        h.prepareSource(3);
        h.phone.connect();
        h.make();
        auto& m = *h.model;
        m.startReturningRun();
        ASSERT_TRUE(h.drive([&] { return m.step() == Step::done; }));
        if (unticked) {
            m.setRemoveTemporaryCopy(false);
        } else {
            // The model asks for this flag through a callback, so setting it after the save still
            // counts when finishing.
            h.clearingPaused = true;
        }
        m.finish();
        h.settle();
        // The first-run test shows that the same folder is deleted when neither reason applies.
        EXPECT_TRUE(fs::is_directory(h.copiesRoot() / FakePhone::kUDID)) << unticked;
        EXPECT_TRUE(h.usage.eventsNamed("temporary_copy_deleted").empty());
        EXPECT_EQ(h.defaults.boolValue(QStringLiteral("SetupCompleted")), true);
        EXPECT_FALSE(h.archive->isShowingSetup());
    }
}

// The archive is damaged between two saves, and the second has to notice it even though its own
// copy is good.
TEST(SetupModel, ASaveWhoseCheckFoundProblemsTellsSoAndKeepsTheCopy) {
    SetupHarness h;
    const fs::path backup = h.prepareSource(4);
    h.make();
    auto& m = *h.model;
    m.startFirstRun();
    // The first save comes from the generated backup directly, so the copies folder gets its first
    // copy only from the second run.
    m.useExistingBackup({.url = backup, .udid = FakePhone::kUDID});
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::done; }));
    // One saved file goes missing, and a month later the next save checks everything again.
    for (const auto& entry : fs::recursive_directory_iterator(h.archiveRoot() / "People")) {
        if (entry.is_regular_file()) {
            fs::remove(entry.path());
            // One file is enough, and leaving the loop right after the removal avoids walking on
            // over a changed folder.
            break;
        }
    }
    // 31 days of 86400 seconds, so that files checked by the first save are due to be checked
    // again.
    h.clock.advance(31 * 86400);
    h.phone.connect();
    m.startReturningRun();
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::done; }));
    ASSERT_TRUE(m.verifyResult());
    EXPECT_EQ(m.verifyResult()->missing, 1);
    EXPECT_FALSE(m.saveFullySucceeded());
    // With a failed check the copy may be the only good source left, so its deletion isn't
    // offered.
    EXPECT_FALSE(m.offersTemporaryCopyChoice());
    // One notification per save. The second is the one that matters, so the count is asserted
    // before it is read.
    ASSERT_EQ(h.notifier.shown.size(), 2u);
    EXPECT_EQ(h.notifier.shown[1].title, "Your save needs a look");
    EXPECT_EQ(h.notifier.shown[1].body, "1 file didn't pass the check.");
    m.finish();
    h.settle();
    // Although finish() was called, the copy stays on disk.
    EXPECT_TRUE(fs::is_directory(h.copiesRoot() / FakePhone::kUDID));
}

// Even an offered and ticked deletion is bound by location: the copy has to lie inside the current
// copies folder.
TEST(SetupModel, FinishingDeletesOnlyAFolderNamedByADeviceIdInsideTheCopiesFolder) {
    SetupHarness h;
    // A folder with the right name in the wrong place, which must survive too.
    const fs::path outside = h.dir / "Elsewhere" / FakePhone::kUDID;
    const fs::path backup = h.prepareSource(2);
    fs::create_directories(outside.parent_path());
    fs::copy(backup, outside, fs::copy_options::recursive);
    h.phone.connect();
    h.make();
    auto& m = *h.model;
    m.startReturningRun();
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::done; }));
    // Makes sure that deletion was on the table; otherwise the copy staying would prove nothing
    // about the location rule.
    ASSERT_TRUE(m.offersTemporaryCopyChoice());
    // The copies folder moved after the save: the copy is no longer inside it and stays.
    h.archive->setBackupRoot(QString::fromStdString((h.dir / "Elsewhere-other").string()));
    m.finish();
    h.settle();
    // The old path is spelled out because copiesRoot() now gives the new folder.
    EXPECT_TRUE(fs::is_directory(h.dir / "Drive" / "iPhone Copies" / FakePhone::kUDID));
    EXPECT_TRUE(fs::is_directory(outside));
}

TEST(SetupModel, TheLocationIsDescribedInPlainWords) {
    const fs::path home = "/home/al";
    // The core's drive rule: "/media" and "/run/media" hold this user's drives only.
    const std::string me = getpwuid(geteuid())->pw_name;
    const std::vector<std::pair<fs::path, QString>> cases{
        {"/Volumes/Photos/WhatsApp Media", "WhatsApp Media on the drive \u201CPhotos\u201D"},
        {"/media/" + me + "/Photos/Saved/WhatsApp Media",
         "Saved \u203a WhatsApp Media on the drive \u201CPhotos\u201D"},
        {"/run/media/" + me + "/Photos", "The drive \u201CPhotos\u201D"},
        {"/home/al/Documents/WhatsApp Media", "Documents \u203a WhatsApp Media"},
        {"/srv/Shared/WhatsApp Media", "/srv/Shared/WhatsApp Media"},
        {"/home/al", ""},
        {"/home/alice/WhatsApp Media", "/home/alice/WhatsApp Media"},
    };
    for (const auto& [folder, words] : cases)
        EXPECT_EQ(SetupModel::describeLocation(folder, home), words) << folder;
}

TEST(SetupModel, ChoosingTheLocationAppendsTheArchiveFolderAndACancelChangesNothing) {
    SetupHarness h;
    h.phone.connect();
    h.make();
    auto& m = *h.model;
    const fs::path before = h.archiveRoot();
    // No answer has been queued, which the fake dialog treats as a cancel.
    m.chooseLocation(); // cancelled
    EXPECT_EQ(h.archiveRoot(), before);
    ASSERT_EQ(h.panels.folderRequests.size(), 1u);
    EXPECT_EQ(h.panels.folderRequests[0].prompt, "Save here");
    // The name is compared with its case, so "whatsapp media" is taken as an ordinary folder and
    // gets the archive folder inside it.
    h.answerFolder(h.dir / "Other" / "whatsapp media");
    m.chooseLocation();
    EXPECT_EQ(h.archiveRoot(), h.dir / "Other" / "whatsapp media" / "WhatsApp Media");
    EXPECT_EQ(h.copiesRoot(), h.dir / "Other" / "whatsapp media" / "iPhone Copies");
    // A picked folder that already has the archive's name is used as it is, in spite of the
    // trailing slash, and the copies folder goes beside it, not inside.
    h.answerFolder(h.dir / "Picked" / "WhatsApp Media/");
    m.chooseLocation();
    EXPECT_EQ(h.archiveRoot(), h.dir / "Picked" / "WhatsApp Media");
    EXPECT_EQ(h.copiesRoot(), h.dir / "Picked" / "iPhone Copies");
    EXPECT_TRUE(m.archiveFreeSpace().has_value());
}

// With no answer queued the dialog is cancelled, yet the checks must run again, since space may
// have been freed meanwhile.
TEST(SetupModel, UseAnExternalDriveRunsTheChecksAgainEvenWhenTheDialogIsCancelled) {
    SetupHarness h;
    h.phone.connect();
    h.limitFreeSpace(1'000'000);
    h.make();
    auto& m = *h.model;
    m.startReturningRun();
    ASSERT_TRUE(h.drive([&] { return m.problem().has_value(); }));
    m.chooseLocationThenCheck();
    // Read before any event is delivered, so this is the state set by the call itself.
    EXPECT_EQ(m.spaceCheck(), CheckItem::pending);
    EXPECT_TRUE(m.problem()); // the shown problem stays until a new one replaces it
    // The old problem is still showing, so waiting for one would end at once; the second event is
    // what proves a new check ran.
    ASSERT_TRUE(h.drive([&] { return h.usage.eventsNamed("space_checked").size() == 2; }));
    EXPECT_EQ(m.spaceCheck(), CheckItem::problem);
    EXPECT_EQ(h.usage.eventsNamed("problem_shown").size(), 2u);
}

// Follows files missing from a copy through each place that reports them: the summary, the
// wizard's last page, the notification and the home screen. A later full copy then has to clear
// them.
TEST(SetupModel, ACopyThatLackedFilesNamesThemGivesTheMainWindowsAdviceAndOffersToDeleteTheCopy) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SetupHarness h;
    h.phone.setBackupSource(writePhoneBackup(h.dir / "lacking", false));
    h.phone.connect();
    h.make();
    auto& m = *h.model;
    m.startReturningRun();
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::done; }));
    // The step turns to done while the main window may still be reloading its index, and the
    // coverage is read from there below.
    h.settle();
    ASSERT_TRUE(m.summary());
    // Lacking files don't make the run a failed one: the status is completed, and the doubt is
    // carried by a flag and the report.
    EXPECT_EQ(m.summary()->status, dunmere::RunStatus::completed);
    EXPECT_TRUE(m.summary()->sourceMayBeIncomplete);
    ASSERT_TRUE(m.report());
    // One file of Ana's and one of Family's, out of the five listed.
    EXPECT_EQ(m.report()->filesNotInCopy, 2);
    EXPECT_FALSE(m.saveFullySucceeded());
    // Deleting the copy loses nothing: it never held those files. Ticked by default.
    EXPECT_TRUE(m.offersTemporaryCopyChoice());
    EXPECT_TRUE(m.removeTemporaryCopy());

    // The header is built from the model and the archive together, the way to check the page's
    // text without opening a window.
    const auto done = WizardPresenter::header(SetupWizard::stateOf(m, *h.archive));
    EXPECT_EQ(done.mood, WizardPresenter::problem);
    EXPECT_EQ(done.title, "Saved, but some files weren't in the iPhone copy");
    EXPECT_EQ(done.message.toStdString(),
              "2 files weren't in the iPhone copy, so they couldn't be saved. Don't delete these "
              "chats from your iPhone: Family, Ana. 1 of 3 chats are safe to delete.");
    ASSERT_EQ(h.notifier.shown.size(), 1u);
    EXPECT_EQ(h.notifier.shown[0].title, "Your save needs a look");
    EXPECT_EQ(h.notifier.shown[0].body, "2 files weren't in the iPhone copy.");

    // The main window, reloaded from the same index, says the same.
    ASSERT_TRUE(h.archive->coverage());
    // Both sides hold the same rows per chat, so the wizard and the main window can't give
    // different advice.
    EXPECT_EQ(h.archive->coverage()->rows, m.report()->rows);
    // The home screen as seen right after the save (the harness's virtual clock runs apart from the
    // import's own times).
    const auto homeNow = [&] {
        auto facts = HomePresenter::factsOf(*h.archive, false);
        facts.now = facts.lastSaved.value_or(facts.now);
        return HomePresenter::present(facts);
    };
    const auto home = homeNow();
    EXPECT_EQ(home.safetyTitle, "1 of 3 chats are safe to delete");
    // While files are lacking, the home screen puts another save forward, not freeing up space.
    EXPECT_EQ(home.card, HomePresenter::SaveCard);
    EXPECT_EQ(home.safetyDetail, "Some files weren't in the iPhone copy. Keep those chats on your iPhone.");

    const fs::path copy = h.copiesRoot() / FakePhone::kUDID;
    m.finish();
    h.settle();
    // Unlike a failed check, lacking files don't hold the copy back from deletion.
    EXPECT_FALSE(fs::exists(copy));

    // A later copy that holds the files clears both screens.
    h.phone.setBackupSource(writePhoneBackup(h.dir / "complete", true));
    // The same model is started again, so the report and the header must come from the new run and
    // not from the last one.
    m.startReturningRun();
    ASSERT_TRUE(h.drive([&] { return m.step() == Step::done; }));
    h.settle();
    EXPECT_EQ(m.report()->filesNotInCopy, 0);
    EXPECT_TRUE(m.saveFullySucceeded());
    const auto again = WizardPresenter::header(SetupWizard::stateOf(m, *h.archive));
    EXPECT_EQ(again.mood, WizardPresenter::success);
    EXPECT_EQ(again.message, "Every file was saved and checked. You can now free up space on your iPhone.");
    const auto homeAgain = homeNow();
    EXPECT_EQ(homeAgain.safetyTitle, "3 of 3 chats are safe to delete");
    // With nothing lacking any more, the card changes to freeing up space.
    EXPECT_EQ(homeAgain.card, HomePresenter::FreeUpCard);
}

// Both folders must take files before a copy starts, so each is refused in turn while the other
// stays writable.
TEST(SetupModel, AnArchiveFolderThatCannotBeWrittenStopsTheChecksBeforeAnyCopy) {
    for (const bool archiveRefused : {true, false}) {
        SetupHarness h;
        h.prepareSource(2);
        h.phone.connect();
        h.make();
        auto& m = *h.model;
        // Permission failures come through the volume seam (the tests may run as root).
        if (archiveRefused) {
            fs::create_directories(h.archiveRoot());
            // Held by value in the rule, because the rule is called later, when the checks run. It
            // refuses this exact folder and no other.
            const fs::path archive = h.archiveRoot();
            h.limitedVolumes->isWritable = [archive](const fs::path& folder) { return folder != archive; };
        } else {
            fs::create_directories(h.copiesRoot());
            const fs::path copies = h.copiesRoot();
            h.limitedVolumes->isWritable = [copies](const fs::path& folder) { return folder != copies; };
        }
        m.startReturningRun();
        ASSERT_TRUE(h.drive([&] { return m.spaceCheck() == CheckItem::problem; }));
        h.settle();
        EXPECT_EQ(m.step(), Step::checks);
        // Lack of space and a refused folder both show as a space problem, and this value tells
        // them apart.
        EXPECT_EQ(m.spaceFailure(), SetupModel::SpaceFailure::notWritable);
        ASSERT_TRUE(m.problem());
        EXPECT_EQ(m.problem()->title, "This folder can't be written to");
        // The message has to name the folder that was refused, not simply the archive.
        const fs::path named = archiveRefused ? h.archiveRoot() : h.copiesRoot();
        EXPECT_EQ(m.problem()->message,
                  QStringLiteral("Files can't be made in %1. Check the folder's permissions, "
                                 "or choose another place.")
                      .arg(QString::fromStdString(named.string())));
        // Neither the tool's own mark nor an event exists, so the run stopped before the backup
        // tool was started.
        EXPECT_FALSE(h.phone.backupStarted());
        EXPECT_TRUE(h.usage.eventsNamed("copy_started").empty());
        // Nothing of the probe is left behind.
        for (const auto& entry : fs::recursive_directory_iterator(h.dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".dunmere-write-probe-"), std::string::npos);

        // Once the folder takes files, checking again goes on to the copy.
        h.limitedVolumes->isWritable = {};
        // The model reads the same probe through its pointer, so lifting the rule is enough and no
        // new model is needed.
        m.runChecks();
        ASSERT_TRUE(h.drive([&] { return m.step() == Step::copy; }));
        // Passing the checks clears the problem that was shown before.
        EXPECT_FALSE(m.problem());
    }
}
