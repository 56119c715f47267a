/*
 * Tests the model behind the sync sheet without its view. A test builds the model over fake
 * services, calls it as the sheet would, lets the background work finish and then reads its state,
 * status line and enabled controls. Two roads lead to an import: a device road of checks, backup
 * and import, and a folder road of inspection and import. Each step runs on a worker and reports
 * back through the event loop, so a test can stop between a worker's end and the moment the model
 * hears of it. Cancelling, outdated results and work held elsewhere in the app are tested at such
 * points.
 */
#include "fakes/FakePanels.h"
#include "fakes/FakeTrash.h"
#include "fakes/ManualRunner.h"
#include "fakes/VirtualClock.h"
#include "fixture/BackupFixture.h"
#include "platform/BackgroundRunner.h"
#include "platform/BusyRegistry.h"
#include "setup/SetupHarness.h"
#include "support/TempDir.h"
#include "sync/StoredBackup.h"
#include "sync/SyncSheetViewModel.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

using namespace brimvale;
namespace fs = std::filesystem;
using dunmere::RunStatus;
using test::FakePhone;

namespace {

// Writes a small backup and returns its folder, which the tests find below root under the UDID.
// The seed is fixed, so the same arguments give the same content on every run, and no media is a
// thumbnail or lacks a name, so the media count is the number of files an import should report.
fs::path makeBackup(const fs::path& root, const std::string& udid, std::size_t media = 4,
                    bool chatStorage = true, bool encrypted = false) {
    auto plan = dunmere::fixture::randomBackup(
        {.seed = 11, .chats = 2, .media = media, .mediaSize = 1024, .thumbnailShare = 0, .unnamedShare = 0});
    plan.udid = udid;
    plan.encrypted = encrypted;
    plan.whatsapp.chatStorage = chatStorage;
    return dunmere::fixture::writeBackup(plan, root);
}

// Dates a folder relative to the start of 2020 UTC: 100 gives 1,577,836,900 seconds after 1970.
// The file clock may count from another epoch than the system clock, hence the conversion. Adding
// an entry to the folder would change its date again, so call this once its content is written.
void setModified(const fs::path& folder, int secondsAfterEpoch2020) {
    const auto when = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(1'577'836'800 + secondsAfterEpoch2020)));
    fs::last_write_time(folder, when);
}

// One sheet model over fake device tools, fakes of every service and a temporary folder holding the
// archive, the copies folder and a home folder. Work runs on the thread pool unless a test takes a
// manual runner, to decide when each piece of work runs.
class SyncSheetTest : public testing::Test {
protected:
    // Call this first in a test, since there is no model before it. The probe is passed on by
    // address and must live for as long as the model may ask it, which is why the default one is a
    // member. An empty discover leaves the search for backups to the model.
    void make(bool manual = false, const dunmere::DiskSpace::VolumeProbe* probe = nullptr) {
        BackgroundRunner& runner =
            manual ? static_cast<BackgroundRunner&>(manualRunner) : ThreadPoolRunner::shared();
        model = std::make_unique<SyncSheetViewModel>(SyncSheetViewModel::Services{
            .clock = clock,
            .busy = busy,
            .panels = panels,
            .trash = trash,
            .runner = runner,
            .acquisition = {.toolFolder = phone.tools.folder(), .volumeProbe = probe ? probe : &roomy},
            .home = dir / "home",
            .discover = {}});
    }
    // Unless a test chooses otherwise, a terabyte free: the fake iPhone's figures ask for more room than
    // a test machine's disk may have.
    const dunmere::DiskSpace::VolumeProbe roomy = [] {
        dunmere::DiskSpace::VolumeProbe probe;
        // Both figures are 2^40, that is 1,099,511,627,776 bytes, whichever path is asked about.
        probe.capacity = [](const fs::path&) {
            return std::optional<dunmere::DiskSpace::VolumeCapacity>(
                {std::int64_t{1} << 40, std::int64_t{1} << 40});
        };
        return probe;
    }();

    // The model goes first, then the workers still running are waited for while the fakes and the
    // temporary folder they may use still exist; the members are destroyed only after this body.
    ~SyncSheetTest() override {
        model.reset();
        settle();
    }

    // Waits for every worker and delivers what it sent, until the model has nothing out.
    void settle() {
        // One round is not enough, because a delivered result may start the next piece of work, as
        // the checks start the backup and the backup the import. The rounds are limited, so a
        // model that never comes to rest fails its test's expectations instead of hanging. Without
        // a model one round does. Work waiting in the manual runner is not run here: use runManual
        // for that.
        for (int i = 0; i < 2000; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            if (!model || model->pendingWork() == 0)
                break;
            QThread::msleep(1);
        }
        QCoreApplication::processEvents();
    }
    // Runs the manual runner's work and delivers it, until nothing waits.
    void runManual() {
        // Events are delivered after each piece, as its result may put another piece into the
        // runner.
        while (manualRunner.runNext())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QString archiveRoot() const { return QString::fromStdString((dir / "Archive").string()); }
    QString copiesRoot() const { return QString::fromStdString((dir / "iPhone Copies").string()); }
    fs::path copies() const { return dir / "iPhone Copies"; }
    // A source the fake backup tool copies into the device's backup.
    void phoneHolds(std::size_t media = 4, bool chatStorage = true) {
        // The source carries the phone's own UDID, as a backup made from that phone would.
        phone.setBackupSource(makeBackup(dir / "source", FakePhone::kUDID, media, chatStorage));
    }
    void refresh() {
        model->refreshDevices(archiveRoot(), copiesRoot());
        settle();
    }

    // The folder is declared before the trash, whose path is built from it, and the model comes
    // last because it uses the services above it.
    dunmere::test::TempDir dir;
    FakePhone phone;
    test::VirtualClock clock;
    BusyRegistry busy;
    test::FakePanels panels;
    test::FakeTrash trash{QString::fromStdString((dir / "trash").string())};
    test::ManualRunner manualRunner;
    std::unique_ptr<SyncSheetViewModel> model;
};

TEST_F(SyncSheetTest, RefreshSelectsTheFirstIPhoneClearsTheSelectionWithNoneAndKeepsAllWhenTheToolFails) {
    make();
    EXPECT_EQ(model->statusMessage().toStdString(),
              "Connect and unlock your iPhone, tap 'Trust This Computer', and click Refresh.");
    phone.connect({"PHONE-A", FakePhone::kUDID});
    // The second phone is chosen beforehand, yet the refresh selects the first one listed.
    model->setSelectedDeviceUDID(QString::fromLatin1(FakePhone::kUDID));
    refresh();
    ASSERT_EQ(model->devices().size(), 2u);
    EXPECT_EQ(model->selectedDeviceUDID(), std::optional<std::string>("PHONE-A"));
    EXPECT_EQ(model->statusMessage().toStdString(), "Detected Kitchen iPhone (iOS 17.5).");
    EXPECT_TRUE(model->availableDiskBytes().has_value());
    EXPECT_FALSE(model->isRefreshingDevices());

    // The listing tool fails: the devices, selection and status stay, the error shows.
    phone.tools.install("idevice_id", "echo 'ERROR: usbmuxd is not running' >&2; exit 1");
    phone.tools.install("ideviceinfo", "exit 1");
    fs::remove(phone.tools.folder() / "idevice_id");
    refresh();
    // A failed listing says nothing about which phones are connected, so the last known ones are
    // kept.
    EXPECT_EQ(model->devices().size(), 2u);
    EXPECT_EQ(model->selectedDeviceUDID(), std::optional<std::string>("PHONE-A"));
    EXPECT_EQ(model->statusMessage().toStdString(), "Detected Kitchen iPhone (iOS 17.5).");
    EXPECT_TRUE(model->errorMessage().has_value());

    // This tool succeeds even when there is no device file, so an unplugged phone gives an empty
    // list and not an error. That is the difference from the case above: here the selection is
    // cleared and the earlier error goes away.
    phone.tools.install("idevice_id", "cat \"$SCRATCH/devices\" 2>/dev/null; exit 0");
    phone.unplug();
    refresh();
    EXPECT_TRUE(model->devices().empty());
    EXPECT_FALSE(model->selectedDeviceUDID().has_value());
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_EQ(model->statusMessage().toStdString(),
              "No iPhone detected over USB. You can also import from an existing local backup folder.");
    EXPECT_FALSE(model->controls().backUp);
}

// Follows the whole device road on one call and records what the model announces on the way, since
// the states in between are gone once it has settled.
TEST_F(SyncSheetTest, DeviceRoadBacksUpImportsAndListsTheNewBackupHoldingTheBusyRegistryMeanwhile) {
    make();
    phoneHolds(5);
    phone.connect();
    refresh();
    ASSERT_TRUE(model->controls().backUp);

    std::vector<std::pair<bool, bool>> holds; // (backup held, import held) at each change
    QStringList statuses;
    QObject::connect(model.get(), &SyncSheetViewModel::changed, [&] {
        holds.emplace_back(busy.isHeld(BusyRegistry::Work::syncBackup),
                           busy.isHeld(BusyRegistry::Work::syncImport));
        // Many changes leave the status as it was, so a line is kept only when it differs from the
        // last one.
        if (statuses.isEmpty() || statuses.back() != model->statusMessage())
            statuses << model->statusMessage();
    });
    int scrolls = 0;
    QObject::connect(model.get(), &SyncSheetViewModel::scrollToEndRequested, [&] { ++scrolls; });
    model->runDeviceBackupAndImport(archiveRoot(), copiesRoot());
    // The checks run first, so the model is starting and not yet running, and the button is
    // already off against a second press.
    EXPECT_TRUE(model->isStarting());
    EXPECT_FALSE(model->controls().backUp);
    settle();

    EXPECT_FALSE(model->isRunning());
    ASSERT_TRUE(model->importSummary().has_value()) << model->errorMessage().value_or("").toStdString();
    EXPECT_EQ(model->importSummary()->status, RunStatus::completed);
    EXPECT_EQ(model->importSummary()->newlyImported, 5);
    EXPECT_EQ(model->importSummary()->deviceUDID, std::optional<std::string>(FakePhone::kUDID));
    EXPECT_EQ(model->statusMessage().toStdString(), "Import completed.");
    EXPECT_EQ(model->existingBackupFolder(), copies() / FakePhone::kUDID);
    ASSERT_EQ(model->storedBackups().size(), 1u);
    EXPECT_EQ(model->storedBackups()[0].udid, FakePhone::kUDID);
    // Five media files of 1,024 bytes make 5,120, and the backup's other files come on top.
    EXPECT_GT(model->storedBackups()[0].sizeBytes, 5 * 1024);
    EXPECT_EQ(model->progressFraction(), std::optional<double>(1.0));
    EXPECT_EQ(scrolls, 1);
    // The tool's batch line, then its finished line (held below the end until the import), then the
    // import's own lines.
    EXPECT_TRUE(statuses.contains("Starting iPhone backup to " + copiesRoot() +
                                  "... Enter your device passcode on the iPhone if prompted."))
        << statuses.join("\n").toStdString();
    EXPECT_TRUE(statuses.contains("Getting your iPhone ready…"));
    EXPECT_TRUE(statuses.contains("Backing up iPhone: 99%, 1.5 MB copied"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Importing media from ") + FakePhone::kUDID + "..."));
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(),
                            [](const QString& s) { return s.startsWith("Importing 5/5: "); }));
    EXPECT_FALSE(busy.isBusy());
    // The two holds follow each other: at some change only the backup is held, at another only the
    // import, and at no announced change both. The registry is free again at the end.
    EXPECT_NE(std::find(holds.begin(), holds.end(), std::pair(true, false)), holds.end());
    EXPECT_NE(std::find(holds.begin(), holds.end(), std::pair(false, true)), holds.end());
    EXPECT_EQ(std::find(holds.begin(), holds.end(), std::pair(true, true)), holds.end());
}

TEST_F(SyncSheetTest, FolderRoadInspectsAndImportsAChosenBackupFolder) {
    make();
    const fs::path backup = makeBackup(dir / "elsewhere", "FOLDER-1", 3);
    // The answer is queued before the panel opens, because the fake gives it at once.
    panels.pathAnswers.push_back(QString::fromStdString(backup.string()));
    model->chooseExistingBackupFolder();
    ASSERT_EQ(panels.folderRequests.size(), 1u);
    EXPECT_EQ(panels.folderRequests[0].prompt.toStdString(), "Select iPhone Backup Folder");
    // Choosing a folder starts its inspection straight away; the result arrives only with settle.
    EXPECT_TRUE(model->isInspecting());
    EXPECT_EQ(model->statusMessage().toStdString(), "Inspecting FOLDER-1…");
    settle();
    ASSERT_TRUE(model->inspectionResult().has_value());
    EXPECT_EQ(model->inspectionResult()->mediaFilesCount, 3);
    EXPECT_EQ(model->statusMessage().toStdString(), "Backup inspected. Ready to import.");
    EXPECT_TRUE(model->controls().importSelected);

    model->importFromSelectedFolder(archiveRoot(), false);
    EXPECT_TRUE(model->isRunning());
    EXPECT_TRUE(busy.isHeld(BusyRegistry::Work::syncImport));
    settle();
    ASSERT_TRUE(model->importSummary().has_value());
    EXPECT_EQ(model->importSummary()->newlyImported, 3);
    // An import from a chosen folder is not tied to a connected phone, so its summary names no
    // device.
    EXPECT_FALSE(model->importSummary()->deviceUDID.has_value());
    EXPECT_FALSE(model->isRunning());
    EXPECT_FALSE(busy.isBusy());

    // Cancelling the open panel changes nothing.
    model->chooseExistingBackupFolder();
    // No answer is queued this time, which the fake panel treats as a cancel.
    EXPECT_EQ(model->existingBackupFolder(), backup);
    EXPECT_FALSE(model->isInspecting());
}

TEST_F(SyncSheetTest, EncryptedBackupIsInspectedAsSuchAndCannotBeImportedFromTheSheet) {
    make();
    // The last two arguments give the backup a chat database and encryption, so encryption alone
    // is what blocks the import.
    const fs::path backup = makeBackup(dir / "elsewhere", "LOCKED-1", 2, true, true);
    model->useBackup(QString::fromStdString(backup.string()));
    settle();
    // Encryption is a result of the inspection and not an error: there is a result, and the import
    // stays disabled because of it.
    ASSERT_TRUE(model->inspectionResult().has_value());
    EXPECT_TRUE(model->inspectionResult()->isEncrypted);
    EXPECT_EQ(model->statusMessage().toStdString(), "Backup is encrypted.");
    EXPECT_FALSE(model->controls().importSelected);
    EXPECT_EQ(model->inspectionMap().value("kind").toString().toStdString(), "encrypted");
}

TEST_F(SyncSheetTest, BackupPasswordStopsTheRoadAtItsChecksAndAFailedBackupShowsItsError) {
    make();
    phone.connect();
    phone.setBackupPassword(true);
    refresh();
    // The sheet disables its button; called anyway, the checks refuse.
    EXPECT_FALSE(model->controls().backUp);
    EXPECT_TRUE(model->selectedDevicePasswordOn());

    // With the password off the checks pass, so the error below comes from the backup itself.
    phone.setBackupPassword(false);
    phone.setBackupMode("fail");
    refresh();
    model->runDeviceBackupAndImport(archiveRoot(), copiesRoot());
    settle();
    EXPECT_FALSE(model->isRunning());
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_FALSE(model->importSummary().has_value());
    // The import without chats is offered for a finished backup that lacks them, not for a backup
    // that failed.
    EXPECT_FALSE(model->canImportWithoutChats());
    EXPECT_FALSE(busy.isBusy());
}

TEST_F(SyncSheetTest, TooLittleRoomForTheBackupKeepsTheRoadFromStarting) {
    // Starts from the real probe and replaces only the capacity, so other questions about the
    // volume get real answers.
    dunmere::DiskSpace::VolumeProbe probe = dunmere::DiskSpace::systemProbe();
    probe.capacity = [](const fs::path&) {
        return std::optional<dunmere::DiskSpace::VolumeCapacity>({1'000, 1'000});
    };
    make(false, &probe);
    phone.connect();
    refresh();
    EXPECT_EQ(model->availableDiskBytes(), std::optional<std::int64_t>(1'000));
    // Sizes are written in decimal units, so 1,000 bytes make 1 KB.
    EXPECT_EQ(model->freeSpaceText().toStdString(), "1 KB");
    model->runDeviceBackupAndImport(archiveRoot(), copiesRoot());
    settle();
    EXPECT_FALSE(model->isRunning());
    EXPECT_FALSE(model->isStarting());
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_FALSE(phone.backupStarted());
    // The lack of room is found when the road is started and not when the controls are worked out,
    // so the button stays on and the user can try again after making room.
    EXPECT_TRUE(model->controls().backUp);
}

TEST_F(SyncSheetTest, CancelDuringTheBackupKeepsThePartialBackupAndEndsWithItsText) {
    make();
    phoneHolds();
    phone.connect();
    refresh();
    phone.setBackupMode("wait");
    model->runDeviceBackupAndImport(archiveRoot(), copiesRoot());
    // settle cannot be used here: it waits for the workers, and this backup does not end by
    // itself. The loop delivers events, so that the checks can lead on to the backup, and gives up
    // after 4,000 rounds of a millisecond each.
    for (int i = 0; i < 4000 && !phone.backupStarted(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_TRUE(phone.backupStarted());
    EXPECT_TRUE(model->isRunning());
    EXPECT_TRUE(busy.isHeld(BusyRegistry::Work::syncBackup));
    // The sheet cannot be closed while its backup runs.
    EXPECT_FALSE(model->controls().close);
    model->cancel();
    // A cancel only asks for the end: this text stands until the worker has stopped and reported
    // back.
    EXPECT_EQ(model->statusMessage().toStdString(), "Cancelling...");
    settle();
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(model->statusMessage().toStdString(),
              "Cancelled. The partial backup was kept; the next sync continues from it.");
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_FALSE(model->importSummary().has_value());
    // A partial backup stays on disk but is not chosen for import, as it is not complete.
    EXPECT_FALSE(model->existingBackupFolder().has_value());
    EXPECT_TRUE(fs::exists(copies() / FakePhone::kUDID));
    EXPECT_FALSE(busy.isBusy());
}

TEST_F(SyncSheetTest, CancelBetweenTheBackupAndTheImportStopsBeforeTheImport) {
    make();
    phoneHolds();
    phone.connect();
    refresh();
    model->runDeviceBackupAndImport(archiveRoot(), copiesRoot());
    // The checks come back, the backup starts and ends on its worker; the cancel comes before the model
    // has heard that it ended.
    while (!model->isRunning() && model->pendingWork() > 0) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_TRUE(model->isRunning());
    // Waits for the worker without delivering events, so the news of the finished backup is still
    // in the queue when the cancel comes.
    QThreadPool::globalInstance()->waitForDone();
    model->cancel();
    settle();
    EXPECT_FALSE(model->isRunning());
    EXPECT_FALSE(model->importSummary().has_value());
    // The backup did finish, so unlike a partial one it is chosen and can be imported later.
    EXPECT_EQ(model->existingBackupFolder(), copies() / FakePhone::kUDID);
    EXPECT_EQ(model->statusMessage().toStdString(),
              "Cancelled. The backup was kept; you can import it from the list below.");
    // There is no index file, which shows that the import did not even open the archive.
    EXPECT_FALSE(fs::exists(dir / "Archive" / "Archive Index.sqlite"));
    EXPECT_FALSE(busy.isBusy());
}

TEST_F(SyncSheetTest, CancelDuringTheImportStoresACancelledRun) {
    // The manual runner makes the moment of the cancel certain: the import is queued but has not
    // begun. On the thread pool it might already be over.
    make(true);
    const fs::path backup = makeBackup(dir / "elsewhere", "FOLDER-2", 30);
    model->setExistingBackupFolder(backup);
    model->importFromSelectedFolder(archiveRoot(), false);
    ASSERT_EQ(manualRunner.waiting(), 1u);
    model->cancel();
    // The cancelled import still has to run, since it is the run itself that notices the cancel,
    // stores its status and returns the summary.
    runManual();
    ASSERT_TRUE(model->importSummary().has_value()) << model->errorMessage().value_or("").toStdString();
    EXPECT_EQ(model->importSummary()->status, RunStatus::cancelled);
    EXPECT_LT(model->importSummary()->newlyImported, 30);
    EXPECT_EQ(model->statusMessage().toStdString(),
              "Import cancelled. Everything imported so far is kept; the next import continues.");
    EXPECT_EQ(model->summaryMap().value("heading").toString().toStdString(), "Import cancelled");
    EXPECT_FALSE(model->isRunning());

    // With nothing running, a cancel only says so.
    model->cancel();
    EXPECT_EQ(model->statusMessage().toStdString(), "Cancelling...");
}

// The backup succeeds and only the import after it refuses, for want of the chat database. The
// finished backup stays chosen, so the second attempt needs no phone.
TEST_F(SyncSheetTest, DeviceBackupWithoutChatsOffersTheImportWithoutChatNamesOnThatBackup) {
    make();
    phoneHolds(3, false);
    phone.connect();
    refresh();
    model->runDeviceBackupAndImport(archiveRoot(), copiesRoot());
    settle();
    EXPECT_TRUE(model->canImportWithoutChats());
    EXPECT_TRUE(model->errorMessage().has_value());
    EXPECT_EQ(model->existingBackupFolder(), copies() / FakePhone::kUDID);
    ASSERT_TRUE(model->controls().importAnyway);

    // The second argument allows an import without chats; it also clears the offer and the error
    // of the first attempt.
    model->importFromSelectedFolder(archiveRoot(), true);
    settle();
    ASSERT_TRUE(model->importSummary().has_value()) << model->errorMessage().value_or("").toStdString();
    EXPECT_EQ(model->importSummary()->newlyImported, 3);
    EXPECT_FALSE(model->canImportWithoutChats());
    EXPECT_FALSE(model->errorMessage().has_value());
}

TEST_F(SyncSheetTest, AnotherWriterOfTheAppDisablesEveryStartAndTheModelRefusesThem) {
    make();
    phoneHolds();
    phone.connect();
    refresh();
    // A stored and inspected backup is needed as well as the phone, so that each of the starts is
    // enabled before the hold and its refusal means something.
    const fs::path backup = makeBackup(copies(), "STORED-1", 2);
    model->refreshStoredBackups(copiesRoot());
    model->useBackup(QString::fromStdString(backup.string()));
    settle();
    ASSERT_TRUE(model->controls().backUp);
    ASSERT_TRUE(model->controls().importSelected);

    for (auto work :
         {BusyRegistry::Work::wizardCopy, BusyRegistry::Work::wizardSave, BusyRegistry::Work::archiveCheck}) {
        int changes = 0;
        auto connection = QObject::connect(model.get(), &SyncSheetViewModel::changed, [&] { ++changes; });
        // The hold lasts for as long as this variable, to the end of the round, so each kind of
        // work is tested alone.
        auto hold = busy.hold(work);
        // Taking a hold must make the model announce a change, or the sheet would leave its
        // buttons enabled.
        EXPECT_GT(changes, 0);
        const SyncSheetControls c = model->controls();
        EXPECT_FALSE(c.backUp);
        EXPECT_FALSE(c.importSelected);
        EXPECT_FALSE(c.importAnyway);
        EXPECT_FALSE(c.storedRemove);
        EXPECT_FALSE(c.changeFolder);
        EXPECT_TRUE(c.close);
        EXPECT_TRUE(model->otherWorkRunning());
        model->runDeviceBackupAndImport(archiveRoot(), copiesRoot());
        model->importFromSelectedFolder(archiveRoot(), false);
        // A "yes" is ready in case the removal asks, so an unwanted question would go on to a real
        // removal. The missing alert shows that the model refuses before asking.
        panels.confirmAnswers.push_back(true);
        model->removeStoredBackup(QString::fromStdString(backup.string()), copiesRoot());
        EXPECT_FALSE(model->isRunning());
        EXPECT_FALSE(model->isStarting());
        EXPECT_TRUE(panels.alerts.empty());
        // The counter belongs to this round, so its connection must end here, or the next round's
        // changes would write to a variable that is gone.
        QObject::disconnect(connection);
    }
    // The answers were not used up, since nothing was asked.
    panels.confirmAnswers.clear();
    EXPECT_TRUE(model->controls().backUp);
    EXPECT_FALSE(model->otherWorkRunning());
}

TEST_F(SyncSheetTest, OnlyTheNewestScanAndInspectionPublish) {
    // Results must be run one at a time here, to see what the model does between the first and the
    // second.
    make(true);
    makeBackup(copies(), "STORED-1", 1);
    model->refreshStoredBackups(copiesRoot());
    makeBackup(copies(), "STORED-2", 1);
    model->refreshStoredBackups(copiesRoot());
    ASSERT_EQ(manualRunner.waiting(), 2u);
    // The first scan ends first (it found one backup): it publishes nothing.
    manualRunner.runNext();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->storedBackups().empty());
    // The model counts as scanning until the newest scan has come back, whatever older ones
    // report.
    EXPECT_TRUE(model->isScanningBackups());
    manualRunner.runNext();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->storedBackups().size(), 2u);
    EXPECT_FALSE(model->isScanningBackups());

    // The folders hold one and two media files, so the count tells which inspection was published.
    const fs::path first = makeBackup(dir / "a", "FIRST", 1);
    const fs::path second = makeBackup(dir / "b", "SECOND", 2);
    model->useBackup(QString::fromStdString(first.string()));
    model->useBackup(QString::fromStdString(second.string()));
    manualRunner.runNext();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->isInspecting());
    EXPECT_FALSE(model->inspectionResult().has_value());
    manualRunner.runNext();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->isInspecting());
    ASSERT_TRUE(model->inspectionResult().has_value());
    EXPECT_EQ(model->inspectionResult()->mediaFilesCount, 2);

    // An inspection whose folder is no longer the chosen one publishes nothing but its end.
    model->useBackup(QString::fromStdString(first.string()));
    model->setExistingBackupFolder(second);
    runManual();
    EXPECT_FALSE(model->isInspecting());
    EXPECT_FALSE(model->inspectionResult().has_value());
}

// Goes through the three outcomes of a removal in turn, on the same folder: declined, failed and
// done.
TEST_F(SyncSheetTest, RemovingAStoredBackupAsksThenMovesItToTheTrashAndAFailureIsShown) {
    make();
    const fs::path kept = makeBackup(copies(), "KEPT", 1);
    const fs::path gone = makeBackup(copies(), "GONE", 1);
    model->refreshStoredBackups(copiesRoot());
    settle();
    ASSERT_EQ(model->storedBackups().size(), 2u);
    const QString goneText = QString::fromStdString(gone.string());

    // "Cancel": nothing moves and nothing is listed again.
    panels.confirmAnswers.push_back(false);
    model->removeStoredBackup(goneText, copiesRoot());
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].message.toStdString(), "Remove this iPhone backup?");
    EXPECT_EQ(panels.alerts[0].defaultButton.toStdString(), "Move to Trash");
    // The alert names the folder on a line of its own before the explanation.
    EXPECT_TRUE(panels.alerts[0].informativeText.startsWith(goneText + "\n"));
    EXPECT_TRUE(trash.moved.empty());
    EXPECT_FALSE(model->isScanningBackups());

    // The move fails: the error shows and the list is built again.
    trash.failure = QStringLiteral("The trash is full.");
    panels.confirmAnswers.push_back(true);
    model->removeStoredBackup(goneText, copiesRoot());
    EXPECT_EQ(model->errorMessage(), std::optional<QString>("The trash is full."));
    // The list is read again even after a failure, so that it shows what is really on disk.
    EXPECT_TRUE(model->isScanningBackups());
    settle();
    EXPECT_EQ(model->storedBackups().size(), 2u);

    trash.failure.reset();
    // The folder to be removed is also the one chosen for import, to see what a removal does to
    // that choice.
    model->setExistingBackupFolder(gone);
    panels.confirmAnswers.push_back(true);
    model->removeStoredBackup(goneText, copiesRoot());
    settle();
    EXPECT_EQ(trash.moved.back(), goneText);
    ASSERT_EQ(model->storedBackups().size(), 1u);
    EXPECT_EQ(model->storedBackups()[0].url, kept);
    // The manifest is found below the trash, so the folder moved with its content.
    EXPECT_TRUE(fs::exists(dir / "trash" / "GONE" / "Manifest.plist"));
    // The chosen folder stays as it was.
    EXPECT_EQ(model->existingBackupFolder(), gone);
}

TEST_F(SyncSheetTest, StoredBackupsAreListedNewestFirstWithUndatedOnesLastAndHalfDeletedOnesLeftOut) {
    const fs::path root = copies();
    const fs::path older = makeBackup(root, "OLDER", 1);
    const fs::path newer = makeBackup(root, "NEWER", 1);
    // A leading dot alone does not hide a backup; the ".deleting-" name below does leave one out.
    const fs::path hidden = makeBackup(root, ".HIDDEN", 1);
    makeBackup(root, ".deleting-GONE-1a2b3c4d", 1);
    // A folder without a manifest and a plain file are not backups, and both must be passed over
    // without an error.
    fs::create_directories(root / "NO-MANIFEST");
    dunmere::test::writeFile(root / "plain-file", "x");
    // The dates are set last, after the content is written, and in another order than the folders
    // were made: 200, 150 and 100 must give NEWER, .HIDDEN, OLDER.
    setModified(older, 100);
    setModified(newer, 200);
    setModified(hidden, 150);

    const auto listed = listStoredBackups(root);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].udid, "NEWER");
    EXPECT_EQ(listed[1].udid, ".HIDDEN");
    EXPECT_EQ(listed[2].udid, "OLDER");
    // A copies folder that does not exist yet gives an empty list, not an exception.
    EXPECT_TRUE(listStoredBackups(dir / "missing").empty());

    // Equal dates keep the listing's order; an undated backup comes after every dated one.
    const auto date = dunmere::timestampFromSeconds(1000);
    // The input order is u, a, b, n. The date of n is five seconds later than the one a and b
    // share, so it moves to the front, a stays before b, and u without a date goes from first to
    // last.
    std::vector<StoredBackup> backups{{"/c/u", "u", 1, std::nullopt},
                                      {"/c/a", "a", 1, date},
                                      {"/c/b", "b", 1, date},
                                      {"/c/n", "n", 1, date + dunmere::Seconds(5)}};
    sortNewestFirst(backups);
    std::vector<std::string> order;
    for (const auto& b : backups)
        order.push_back(b.udid);
    EXPECT_EQ(order, (std::vector<std::string>{"n", "a", "b", "u"}));
}

// The search covers where backups live here: the default copies folder (less the copies folder in use,
// which the stored list shows) and a Mac home's backup folder only where one exists.
TEST_F(SyncSheetTest, DetectedBackupsComeFromThisComputersFoldersAndDeniedRootsAreListed) {
    const fs::path copies = dir / "home" / "Pictures" / "iPhone Copies";
    const fs::path desktop = dir / "home" / "Library/Application Support/MobileSync/Backup";
    makeBackup(copies, "COPY-1", 1);
    make();
    // No copies folder has been given to this model yet, so the default one is searched like any
    // other place.
    model->refreshDetectedBackups();
    settle();
    ASSERT_EQ(model->detectedBackups().size(), 1u);
    EXPECT_EQ(model->detectedBackups()[0].udid, "COPY-1");
    EXPECT_TRUE(model->deniedBackupRoots().empty());

    makeBackup(desktop, "DESKTOP-1", 1);
    // Listing this folder as the stored backups makes it the copies folder in use, so COPY-1 moves
    // from the detected list to the stored one and only the Mac backup is detected.
    model->refreshStoredBackups(QString::fromStdString(copies.string()));
    model->refreshDetectedBackups();
    settle();
    ASSERT_EQ(model->detectedBackups().size(), 1u);
    EXPECT_EQ(model->detectedBackups()[0].udid, "DESKTOP-1");
    ASSERT_EQ(model->storedBackups().size(), 1u);
    EXPECT_EQ(model->storedBackups()[0].udid, "COPY-1");

    // Built by hand because make leaves discover empty. The new model has no copies folder in use,
    // so both places are searched again.
    model = std::make_unique<SyncSheetViewModel>(SyncSheetViewModel::Services{
        .clock = clock,
        .busy = busy,
        .panels = panels,
        .trash = trash,
        .runner = ThreadPoolRunner::shared(),
        .acquisition = {},
        .home = dir / "home",
        .discover = [](const std::vector<fs::path>& roots) {
            // The real search runs, with only its reading of a folder replaced by a refusal, so
            // the test covers how a denied root is told from an empty one.
            return dunmere::BackupLocator::discover(
                roots, [](const fs::path& folder) -> std::vector<fs::path> {
                    throw fs::filesystem_error("refused", folder,
                                               std::make_error_code(std::errc::permission_denied));
                });
        }});
    model->refreshDetectedBackups();
    settle();
    EXPECT_TRUE(model->detectedBackups().empty());
    // Both roots exist and hold a backup, yet they are reported as denied, in the order they were
    // searched.
    EXPECT_EQ(model->deniedBackupRoots(), (std::vector<fs::path>{desktop, copies}));
}

} // namespace
