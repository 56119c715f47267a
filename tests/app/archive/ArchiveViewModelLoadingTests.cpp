/*
 * What the model makes of the folder it is pointed at is tested here: a first start, a full
 * archive, a missing drive, a damaged or lost index, and a change of folder. Settings and files
 * are mostly prepared before the model is built, because its constructor reads the folder and
 * queues the first load. Tests that must see the queue or change the disk before that load runs
 * build the model directly and not through make(). Counts of submitted or waiting tasks, compared
 * with kLoadTasks, show how many loads were started.
 */
#include "archive/ArchiveViewModelFixture.h"
#include "core/archive/ArchiveLock.h"
#include "core/archive/FileDates.h"

#include <QFile>
#include <QSignalSpy>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace brimvale::test {
namespace {

namespace fs = std::filesystem;
using dunmere::ConversationKind;

TEST_F(ArchiveViewModelTest, FirstStartUsesThePicturesFolderAndWritesNothing) {
    // Two kinds of first start: the null value stores no setting at all, the other stores an empty
    // path. Both must lead to the default folders.
    for (const QJsonValue& saved : {QJsonValue(), QJsonValue(QString())}) {
        // The fixture's own settings already hold both folder paths, so a first start needs a
        // separate, empty set.
        Defaults fresh;
        if (!saved.isUndefined() && !saved.isNull())
            fresh.setValue(QStringLiteral("ArchiveRootPath"), saved);
        // Compared after the load: the default folders are used without being saved, so an empty
        // path stays as it was.
        const QJsonObject before = fresh.values();
        ArchiveViewModel m(
            {fresh, clock, busy, usage, panels, workspace, runner, nullptr, path(tmp / "Pictures")});
        settle();
        EXPECT_EQ(m.archiveRoot(), path(tmp / "Pictures" / "WhatsApp Media"));
        EXPECT_EQ(m.backupRoot(), path(tmp / "Pictures" / "iPhone Copies"));
        EXPECT_EQ(fresh.values(), before);
        EXPECT_FALSE(m.archiveExists());
        EXPECT_TRUE(m.needsSetup());
        EXPECT_EQ(m.selection(), SidebarSelection::home());
        EXPECT_FALSE(fs::exists(tmp / "Pictures")) << "opening never creates an archive";
    }
}

TEST_F(ArchiveViewModelTest, AFolderWithoutIndexNeedsSetupUntilSetupCompleted) {
    fs::create_directories(root);
    auto& m = make();
    EXPECT_FALSE(m.archiveExists());
    EXPECT_FALSE(m.errorMessage());
    EXPECT_TRUE(m.conversations().empty());
    EXPECT_TRUE(m.needsSetup());
    // Created after make(), so it counts only the change caused by the setting.
    QSignalSpy spy(&m, &ArchiveViewModel::needsSetupChanged);
    // Written straight to the settings and not through the model, which must notice by itself. The
    // signal is expected at once, without settle().
    defaults.setValue(QStringLiteral("SetupCompleted"), true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(m.needsSetup());
    EXPECT_FALSE(fs::exists(root / "Archive Index.sqlite"));
}

TEST_F(ArchiveViewModelTest, LoadsEverythingTheScreensShow) {
    SampleArchive::fillWithSampleData(archive());
    // Later than the completed save at 1'760'000'060, so a model that simply took the newest run
    // would show the wrong time.
    archive().addRun("run-3", 1'761'000'000, dunmere::RunStatus::failed);
    fs::create_directories(copies / "00008030-AAAA");
    std::ofstream(copies / "00008030-AAAA" / "Manifest.plist") << "plist bytes";
    fs::create_directories(copies / "not-a-copy");

    auto& m = make();
    EXPECT_TRUE(m.archiveExists());
    EXPECT_FALSE(m.isLoading());
    ASSERT_EQ(m.conversations().size(), 6u);
    EXPECT_EQ(m.conversations()[0].displayName, "Anna Berg") << "most items first";
    // Three people and two groups make 5; the sixth conversation is in neither list.
    EXPECT_EQ(m.chatCount(), 5) << "the pseudo-chat is not counted";
    EXPECT_EQ(m.peopleConversations().size(), 3u);
    EXPECT_EQ(m.groupConversations().size(), 2u);
    EXPECT_EQ(m.groupConversations()[0].displayName, "Family");
    ASSERT_EQ(m.importRuns().size(), 3u);
    // The newest run failed: the last save is the newest completed one.
    ASSERT_TRUE(m.lastSaved());
    EXPECT_EQ(m.lastSaved()->toSecsSinceEpoch(), 1'760'000'060);
    EXPECT_EQ(m.totalMediaCount(), 33);
    EXPECT_EQ(m.mediaItems().size(), 33u);
    EXPECT_EQ(m.archiveTotalItems(), 33);
    ASSERT_TRUE(m.coverage());
    EXPECT_EQ(m.coverage()->rows.size(), 6u);
    EXPECT_EQ(m.recentPhotos().size(), 14u);
    for (const auto& photo : m.recentPhotos())
        EXPECT_EQ(photo.mediaType, dunmere::MediaType::photo);
    ASSERT_EQ(m.storedCopies().size(), 1u);
    // The length of "plist bytes", the one file in the copy. The folder without a manifest is not
    // listed.
    EXPECT_EQ(m.storedCopies()[0].bytes, 11);
    EXPECT_FALSE(m.needsSetup());
    EXPECT_EQ(m.mediaList()->count(), 33);
    EXPECT_EQ(m.peopleList()->get(0, QStringLiteral("displayName")).toString(), QStringLiteral("Anna Berg"));
}

TEST_F(ArchiveViewModelTest, FolderHooksStoreThePathAndOnlyTheArchiveFolderReloads) {
    auto& m = make();
    const int tasks = runner.submitted;
    m.setBackupRoot(path(tmp / "Elsewhere"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("BackupRootPath")), path(tmp / "Elsewhere"));
    // A new backup folder is stored without queuing any work.
    EXPECT_EQ(runner.submitted, tasks);

    // A second archive beside the fixture's folder, which holds none. The single chat found after
    // the switch can only come from here.
    SampleArchive other(tmp / "Other");
    other.addChat({"+1", ConversationKind::person, "Bo", std::nullopt, 2});
    m.setArchiveRoot(path(tmp / "Other"));
    settle();
    EXPECT_EQ(defaults.stringValue(QStringLiteral("ArchiveRootPath")), path(tmp / "Other"));
    EXPECT_TRUE(m.archiveExists());
    EXPECT_EQ(m.conversations().size(), 1u);
}

TEST_F(ArchiveViewModelTest, SwitchingToAnEmptyFolderClearsTheOldArchivesFiguresAndReport) {
    SampleArchive::fillWithSampleData(archive());
    fs::create_directories(copies / "A");
    std::ofstream(copies / "A" / "Manifest.plist") << "x";
    auto& m = make();
    // Makes sure there is something to clear; otherwise the empty values below would prove
    // nothing.
    ASSERT_TRUE(m.coverage());
    ASSERT_GT(m.archiveTotalItems(), 0);
    ASSERT_FALSE(m.storedCopies().empty());

    m.setArchiveRoot(path(tmp / "Empty"));
    settle();
    EXPECT_FALSE(m.archiveExists());
    EXPECT_FALSE(m.coverage());
    EXPECT_EQ(m.archiveTotalItems(), 0);
    // The copy in A is still on disk and the backup folder is unchanged, yet the list is emptied
    // along with the old archive's figures.
    EXPECT_TRUE(m.storedCopies().empty());
    EXPECT_TRUE(m.recentPhotos().empty());
    EXPECT_TRUE(m.mediaItems().empty());
    EXPECT_EQ(m.totalMediaCount(), 0);
}

TEST_F(ArchiveViewModelTest, AnArchiveOnAnUnpluggedDriveNamesTheDrive) {
    // Removable drives appear under /media, in a folder named after the user, so the path has to
    // carry the name of the user running the test. The part after it is the drive name expected
    // below.
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    const QString folder = QStringLiteral("/media/%1/Brimvale Test Drive/WhatsApp Media")
                               .arg(QString::fromLocal8Bit(user->pw_name));
    defaults.setValue(QStringLiteral("ArchiveRootPath"), folder);
    auto& m = make();
    EXPECT_EQ(m.missingDrive(), QStringLiteral("Brimvale Test Drive"));
    // The archive may well be on the absent drive, so setup must not be offered as if there were
    // none.
    EXPECT_FALSE(m.needsSetup());
    EXPECT_FALSE(m.archiveExists());
    EXPECT_EQ(runner.submitted, 0) << "nothing is read or repaired on a missing drive";
}

TEST_F(ArchiveViewModelTest, ABurstOfMountEventsReloadsOnce) {
    const auto table = tmp / "mountinfo";
    const std::string base = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    std::ofstream(table) << base;
    // Must exist before make(), since services() hands the model the pointer held at that moment.
    // The test changes the table file and calls rescan() itself.
    mounts = std::make_unique<MountWatcher>(path(table), false);
    // Marks the dates in this folder as already repaired. Without it the reload would also queue a
    // repair, and the count below would be 6 instead of 5.
    defaults.setValue(ArchiveViewModel::fileDatesKey(path(root)), true);
    auto& m = make();
    ASSERT_FALSE(m.archiveExists());

    // The drive comes back with the archive on it; the table changes several times in a row.
    SampleArchive::fillWithSampleData(archive());
    // Each rewrite differs from the one before, so each of the three rescans finds a change: a
    // drive appears, a second mount appears, then both go. None of them is the archive's own
    // folder; a change of mounts is enough to cause the reload.
    std::ofstream(table) << base << "40 22 8:17 / /media/u/Drive rw - ext4 /dev/sdb1 rw\n";
    mounts->rescan();
    std::ofstream(table) << base << "40 22 8:17 / /media/u/Drive rw - ext4 /dev/sdb1 rw\n"
                         << "41 22 0:50 / /snap/core/1 ro - squashfs /dev/loop0 ro\n";
    mounts->rescan();
    std::ofstream(table) << base;
    mounts->rescan();
    EXPECT_FALSE(m.archiveExists()) << "no reload before the events settle";
    const int before = runner.submitted;
    // Moves the virtual clock past the pause, so the test needs no real waiting. A reload for each
    // rescan would have submitted 15 tasks and not 5.
    clock.advance(ArchiveViewModel::kMountPause);
    settle();
    EXPECT_EQ(runner.submitted - before, kLoadTasks) << "one load for the whole burst";
    EXPECT_TRUE(m.archiveExists());
    EXPECT_EQ(m.chatCount(), 5);
}

TEST(MountWatcherTest, ReadsMountPointsWithEscapesAndReportsChanges) {
    // The fifth field of a line is the mount point. The kernel writes a space in it as the octal
    // escape \040, which must be turned back, and the empty line must be skipped.
    const auto points = MountWatcher::parse("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                            "40 22 8:17 / /media/u/My\\040Drive rw - ext4 /dev/sdb1 rw\n"
                                            "\n");
    EXPECT_EQ(points, (QSet<QString>{QStringLiteral("/"), QStringLiteral("/media/u/My Drive")}));

    dunmere::test::TempDir tmp;
    std::ofstream(tmp / "t") << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    // Reads the table when constructed and keeps it as the starting point; otherwise the later
    // loss of "/" could not be reported.
    MountWatcher watcher(QString::fromStdString((tmp / "t").string()), false);
    QSignalSpy mounted(&watcher, &MountWatcher::mounted);
    QSignalSpy unmounted(&watcher, &MountWatcher::unmounted);
    // Replaces the whole table, so one mount point goes and another comes in a single rescan. The
    // temporary stream closes at the end of the statement, which puts the text on disk before the
    // rescan.
    std::ofstream(tmp / "t") << "40 22 8:17 / /media/u/D rw - ext4 /dev/sdb1 rw\n";
    watcher.rescan();
    ASSERT_EQ(mounted.count(), 1);
    EXPECT_EQ(mounted[0][0].toString(), QStringLiteral("/media/u/D"));
    ASSERT_EQ(unmounted.count(), 1);
    EXPECT_EQ(unmounted[0][0].toString(), QStringLiteral("/"));
}

TEST_F(ArchiveViewModelTest, TheFileDateRepairRunsOnceAtATimeAndStopsAfterACleanPass) {
    archive().addChat({"+1", ConversationKind::person, "Bo", std::nullopt, 3});
    const QString key = ArchiveViewModel::fileDatesKey(path(root));
    // Built without make(), which would run the queue and leave nothing to count. The constructor
    // queues the first load and the repair.
    model = std::make_unique<ArchiveViewModel>(services());
    model->reloadArchive();
    model->reloadArchive();
    // Three loads, one repair.
    EXPECT_EQ(runner.waiting(), 3u * kLoadTasks + 1);
    settle();
    // Kept for each folder and set once the repair has gone through; it is what makes the reload
    // below skip the repair.
    EXPECT_EQ(defaults.boolValue(key), true);
    EXPECT_TRUE(dunmere::FileDates::matches(dunmere::timestampFromSeconds(1'760'000'000),
                                            root / "People/Bo/item-1.jpg"));
    const int before = runner.submitted;
    model->reloadArchive();
    EXPECT_EQ(runner.submitted - before, kLoadTasks) << "only the load: the folder was repaired";
}

TEST_F(ArchiveViewModelTest, ARepairNeverRecreatesAVanishedArchive) {
    archive().addChat({"+1", ConversationKind::person, "Bo", std::nullopt, 1});
    sample.reset();
    model = std::make_unique<ArchiveViewModel>(services());
    ASSERT_TRUE(model->archiveExists());
    // The folder goes while the load and the repair are still queued, so both run against a path
    // that no longer exists.
    fs::remove_all(root);
    settle();
    EXPECT_FALSE(fs::exists(root));
    // No value and false both mean not repaired, so the repair is still due if the archive comes
    // back.
    EXPECT_FALSE(defaults.boolValue(ArchiveViewModel::fileDatesKey(path(root))).value_or(false));
    EXPECT_TRUE(model->errorMessage()) << "the load found the index gone";
}

TEST_F(ArchiveViewModelTest, AnUnreadableIndexIsReportedByTheConvention) {
    fs::create_directories(root);
    // Has content but not the header of an SQLite file. That makes it a read error and not a lost
    // index, which is either missing or of length zero.
    std::ofstream(root / "Archive Index.sqlite") << std::string(4096, 'x');
    auto& m = make();
    ASSERT_TRUE(m.errorMessage());
    EXPECT_FALSE(m.errorMessage()->isEmpty());
    ASSERT_TRUE(m.lastErrorCode());
    EXPECT_FALSE(m.archiveExists());
}

// Each way an index is lost: deleted with its log, or left as an empty file.
void loseIndex(const fs::path& root, bool zeroed) {
    const fs::path index = root / "Archive Index.sqlite";
    // The log files go too, since SQLite may keep recent changes there. Removing a file that does
    // not exist is no error, so it does not matter whether they were present.
    fs::remove(index.string() + "-wal");
    fs::remove(index.string() + "-shm");
    fs::remove(index);
    if (zeroed)
        std::ofstream(index).flush();
}

TEST_F(ArchiveViewModelTest, ALostIndexIsToldNotOpenedAndRebuiltFromTheManifest) {
    for (const bool zeroed : {false, true}) {
        SCOPED_TRACE(zeroed ? "empty index file" : "deleted index");
        // The second round needs a fresh import, not the archive rebuilt in the first.
        fs::remove_all(root);
        const dunmere::ImportRunSummary run = importRealArchive();
        ASSERT_EQ(run.status, dunmere::RunStatus::completed);
        std::size_t chats = 0;
        {
            // Counts the chats while the index is still there, for comparison after the rebuild.
            // The block closes the store before loseIndex() deletes its files.
            dunmere::ArchiveIndexStore index(root);
            chats = index.fetchConversations().size();
        }
        ASSERT_GT(chats, 0u);
        loseIndex(root, zeroed);

        auto& m = make();
        EXPECT_TRUE(m.indexNeedsRebuild());
        EXPECT_FALSE(m.archiveExists());
        EXPECT_FALSE(m.needsSetup()) << "a lost index is no first run";
        EXPECT_FALSE(m.errorMessage());
        EXPECT_EQ(m.conversations().size(), 0u);
        // Nothing opened it: a missing index stays missing, an empty one empty.
        const fs::path indexFile = root / "Archive Index.sqlite";
        // True in the second round and false in the first: the file is as loseIndex() left it.
        EXPECT_EQ(fs::exists(indexFile), zeroed);
        if (zeroed) {
            EXPECT_EQ(fs::file_size(indexFile), 0u);
        }

        QSignalSpy rebuilding(&m, &ArchiveViewModel::isRebuildingIndexChanged);
        m.rebuildIndex();
        EXPECT_TRUE(m.isRebuildingIndex());
        EXPECT_TRUE(busy.isHeld(BusyRegistry::Work::indexRebuild));
        m.rebuildIndex(); // a second press while it runs does nothing
        // One task, from the first press. The load has already finished inside make(), so nothing
        // else is waiting.
        EXPECT_EQ(runner.waiting(), 1u);
        settle();
        EXPECT_FALSE(m.isRebuildingIndex());
        // One change when the rebuild starts and one when it ends; the second press adds none.
        EXPECT_EQ(rebuilding.count(), 2);
        EXPECT_FALSE(busy.isHeld(BusyRegistry::Work::indexRebuild));
        EXPECT_FALSE(m.indexNeedsRebuild());
        EXPECT_TRUE(m.archiveExists());
        EXPECT_FALSE(m.errorMessage()) << m.errorMessageText().toStdString();
        EXPECT_EQ(m.conversations().size(), chats);
        EXPECT_EQ(m.archiveTotalItems(), run.newlyImported);
        // With a sound index there is nothing to rebuild.
        m.rebuildIndex();
        EXPECT_EQ(runner.waiting(), 0u);
        // Ends this round's model before the next round deletes the folder beneath it.
        model.reset();
    }
}

TEST_F(ArchiveViewModelTest, ARebuildRefusedByARunningImportIsReportedAndStillOffered) {
    ASSERT_EQ(importRealArchive().status, dunmere::RunStatus::completed);
    loseIndex(root, true);
    auto& m = make();
    ASSERT_TRUE(m.indexNeedsRebuild());
    {
        // An import elsewhere holds the archive's writer lock.
        dunmere::ArchiveLock writer(root);
        m.rebuildIndex();
        settle();
    }
    EXPECT_FALSE(m.isRebuildingIndex());
    EXPECT_TRUE(m.indexNeedsRebuild());
    ASSERT_TRUE(m.errorMessage());
    EXPECT_FALSE(m.errorMessage()->isEmpty());
    // The refused rebuild left the empty file untouched, so the index still counts as lost and the
    // rebuild can be tried again.
    EXPECT_EQ(fs::file_size(root / "Archive Index.sqlite"), 0u);
}

TEST_F(ArchiveViewModelTest, NavigationKeysRoundTrip) {
    auto& m = make();
    QSignalSpy spy(&m, &ArchiveViewModel::sidebarSelectionChanged);
    // No archive is on disk, so the selection is accepted without the chat being known. The second
    // argument is the list the gallery was opened from.
    m.openConversation(QStringLiteral("g1@g.us"), QStringLiteral("groups"));
    EXPECT_EQ(m.sidebarSelectionKey(), QStringLiteral("conversation:g1@g.us"));
    EXPECT_EQ(m.galleryOriginSelection(), SidebarSelection::of(SidebarSelection::Kind::groups));
    m.setSidebarSelectionKey(QStringLiteral("safeToDelete"));
    EXPECT_EQ(m.selection(), SidebarSelection::of(SidebarSelection::Kind::safeToDelete));
    // An empty key stands for no selection and counts as a change of its own, the third one seen
    // by the spy.
    m.setSidebarSelectionKey(QString());
    EXPECT_FALSE(m.selection());
    EXPECT_EQ(spy.count(), 3);
    m.setShowingSetup(true);
    EXPECT_TRUE(m.isShowingSetup());
}

} // namespace
} // namespace brimvale::test
