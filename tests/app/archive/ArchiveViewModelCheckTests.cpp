/*
 * Actions of the archive view model that a user starts are run here against real temp folders:
 * checking saved files, refreshing the safe-to-delete report, deleting iPhone copies, exporting,
 * choosing folders and opening files. A test puts its archive or copies on disk, calls make(),
 * which also finishes the first load, then triggers an action and looks at the files and at what
 * the fakes recorded. Background work waits in the runner until settle(), so state before settle()
 * is that of a running action. Disk changes made after make() need a reload before the model shows
 * them.
 */
#include "archive/ArchiveViewModelFixture.h"
#include "core/platform/Sha256.h"

#include <QSignalSpy>
#include <fstream>

namespace brimvale::test {
namespace {

namespace fs = std::filesystem;
using dunmere::ConversationKind;
using dunmere::test::readFile;

// The check is held in the runner between verifyArchive() and settle(), which is what lets the
// test see the running state, try a second start and connect its stop handler before a file is
// checked.
TEST_F(ArchiveViewModelTest, ACheckStoppedHalfWayReturnsItsResultAndStoresNothingPastTheStop) {
    archive().addChat({"+1", ConversationKind::person, "Bo", std::nullopt, 120});
    auto& m = make();
    m.verifyArchive(false);
    EXPECT_TRUE(m.isVerifying());
    // Progress is optional. It equals 0.0 only when it holds a value, so this also tells a check
    // that has begun from one that is not running.
    EXPECT_EQ(m.verifyProgress(), 0.0);
    EXPECT_TRUE(busy.isHeld(BusyRegistry::Work::archiveCheck));
    const int tasks = runner.submitted;
    // Asks for the other scope on purpose: besides the unchanged task count, the "due" scope in
    // the event below shows that the refused call did not alter the running check.
    m.verifyArchive(true);
    EXPECT_EQ(runner.submitted, tasks) << "one check at a time";

    // The first progress report (after the first file) presses "Stop checking".
    std::vector<double> progress;
    // The signal also comes when progress is cleared at the end, hence the test for a value before
    // reading it. Stopping from inside the handler means the model must accept stopVerifying()
    // while it is still reporting progress.
    QObject::connect(&m, &ArchiveViewModel::verifyProgressChanged, &m, [&] {
        if (m.verifyProgress()) {
            progress.push_back(*m.verifyProgress());
            m.stopVerifying();
        }
    });
    settle();
    ASSERT_TRUE(m.lastVerifyResult());
    EXPECT_TRUE(m.lastVerifyResult()->cancelled);
    // Asks for fewer than 120 and not for exactly 1, which leaves room for files checked between
    // the report and the moment the stop takes effect.
    EXPECT_LT(m.lastVerifyResult()->checked, 120);
    EXPECT_FALSE(m.isVerifying());
    EXPECT_FALSE(m.verifyProgress());
    EXPECT_FALSE(busy.isHeld(BusyRegistry::Work::archiveCheck));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.front(), 1.0 / 120);
    // Only what was checked before the stop carries a check; the report was rebuilt from it.
    ASSERT_TRUE(m.coverage());
    // The archive has a single chat, so row 0 covers the whole result and its count can be
    // compared directly.
    EXPECT_EQ(m.coverage()->rows[0].verifiedOK, m.lastVerifyResult()->ok);
    const auto events = usage.eventsNamed("check_ended");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].fields.at("stopped"), UsageValue::flag(true));
    EXPECT_EQ(events[0].fields.at("scope"), UsageValue::word("due"));
}

TEST_F(ArchiveViewModelTest, AFullCheckOverAnEmptyArchiveEndsWithZeroCounts) {
    // Called for its effect: it writes an archive without chats. With no archive at all,
    // verifyArchive() would not start.
    archive();
    auto& m = make();
    m.verifyArchive(true);
    settle();
    ASSERT_TRUE(m.lastVerifyResult());
    // A result with zero counts is still a result. The next test relies on this difference: a
    // check that fails leaves lastVerifyResult() without a value.
    EXPECT_EQ(*m.lastVerifyResult(), dunmere::ArchiveVerifier::Result{});
    const auto events = usage.eventsNamed("check_ended");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].fields.at("scope"), UsageValue::word("all"));
    EXPECT_EQ(events[0].fields.at("checked"), UsageValue::count(0));
}

TEST_F(ArchiveViewModelTest, ACheckWithoutArchiveDoesNothingAndAVanishedIndexIsAnError) {
    auto& m = make();
    m.verifyArchive(false);
    EXPECT_FALSE(m.isVerifying());
    EXPECT_EQ(runner.waiting(), 0u);

    archive().addChat({"+1", ConversationKind::person, "Bo", std::nullopt, 2});
    // Lets go of the fixture's object for this archive before its index is deleted. The files stay
    // on disk, as the reload shows.
    sample.reset();
    m.reloadArchive();
    settle();
    ASSERT_TRUE(m.archiveExists());
    // Deleted after the load, so the model still takes the archive as present and starts the
    // check; the loss comes to light only when the work runs.
    fs::remove(root / "Archive Index.sqlite");
    m.verifyArchive(false);
    settle();
    EXPECT_FALSE(m.lastVerifyResult()) << "never a check of 0 files that reads as fine";
    ASSERT_TRUE(m.errorMessage());
    EXPECT_TRUE(m.lastErrorCode());
    EXPECT_TRUE(usage.eventsNamed("check_ended").empty());
    EXPECT_FALSE(m.isVerifying());
    // Opening an SQLite database can create a missing file. The check must not do so, or an empty
    // index would take the place of the lost one.
    EXPECT_FALSE(fs::exists(root / "Archive Index.sqlite"));
}

TEST_F(ArchiveViewModelTest, AnUrgentNoticeThatPausesClearingBuildsAPausedReport) {
    archive().addChat({"+1", ConversationKind::person, "Bo", std::nullopt, 2, 2});
    archive().addRun("r", 1'700'000'000, dunmere::RunStatus::completed);
    auto& m = make();
    ASSERT_TRUE(m.coverage());
    EXPECT_TRUE(m.coverage()->rows[0].status.isSafe());
    // Set after make(), so the first report was built without it and is safe. The paused status
    // below can then come only from the report rebuilt by refreshCoverage().
    m.setClearingPaused([] { return true; });
    m.refreshCoverage();
    settle();
    EXPECT_EQ(m.coverage()->rows[0].status, dunmere::CoverageReport::Status::paused());
}

TEST_F(ArchiveViewModelTest, StoredCopiesAreTheSubfoldersWithAManifestAndNeverOnesBeingDeleted) {
    // A copies folder that does not exist gives an empty list and no exception.
    EXPECT_TRUE(ArchiveViewModel::scanStoredCopies(path(tmp / "nowhere")).empty());
    for (const char* name : {"A", ".hidden-copy", ".deleting-B-1234"}) {
        fs::create_directories(copies / name);
        std::ofstream(copies / name / "Manifest.plist") << "12345";
    }
    fs::create_directories(copies / "no-manifest");
    const auto found = ArchiveViewModel::scanStoredCopies(path(copies));
    // Of four folders, two remain: a leading dot alone does not exclude a copy, while the
    // .deleting- prefix and a missing manifest do.
    ASSERT_EQ(found.size(), 2u);
    QStringList names;
    for (const auto& copy : found) {
        names << QFileInfo(copy.url).fileName();
        // The manifest is the one file in each copy, so the size is the length of "12345".
        EXPECT_EQ(copy.bytes, 5);
    }
    // Directory order is not fixed. After sorting, the dot comes before the letter A.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral(".hidden-copy"), QStringLiteral("A")}));
}

TEST_F(ArchiveViewModelTest, DeletingAStoredCopyAsksFirstAndReportsItsSize) {
    archive();
    // Written before make(), because the list with the copy's size is filled by the load.
    fs::create_directories(copies / "A");
    std::ofstream(copies / "A" / "Manifest.plist") << std::string(2'000'000, 'x');
    auto& m = make();
    ASSERT_EQ(m.storedCopies().size(), 1u);
    const QString url = m.storedCopies()[0].url;

    panels.confirmAnswers = {false};
    m.deleteStoredCopy(url);
    // Settling after a refusal gives a deletion started by mistake the chance to run and fail the
    // lines below.
    settle();
    EXPECT_TRUE(fs::exists(copies / "A"));
    EXPECT_TRUE(usage.eventsNamed("temporary_copy_deleted").empty());
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].message, QStringLiteral("Delete this iPhone copy?"));
    EXPECT_EQ(panels.alerts[0].defaultButton, QStringLiteral("Delete"));

    panels.confirmAnswers = {true};
    m.deleteStoredCopy(url);
    settle();
    EXPECT_FALSE(fs::exists(copies / "A"));
    EXPECT_TRUE(fs::is_empty(copies)) << "no hidden remains";
    EXPECT_TRUE(m.storedCopies().empty());
    auto events = usage.eventsNamed("temporary_copy_deleted");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].fields.at("mb"), UsageValue::mb(2'000'000));
    EXPECT_EQ(events[0].fields.at("place"), UsageValue::word("app"));

    // A copy the list does not know is deleted with size 0; a folder outside the copies folder never.
    fs::create_directories(copies / "B");
    fs::create_directories(tmp / "Outside");
    // Both answers are yes, so the outside folder cannot owe its survival to a refusal.
    panels.confirmAnswers = {true, true};
    m.deleteStoredCopy(path(copies / "B"));
    m.deleteStoredCopy(path(tmp / "Outside"));
    settle();
    EXPECT_FALSE(fs::exists(copies / "B"));
    EXPECT_TRUE(fs::exists(tmp / "Outside"));
    events = usage.eventsNamed("temporary_copy_deleted");
    // One event for A and one for B; the outside folder adds none.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].fields.at("mb"), UsageValue::mb(0));
}

TEST_F(ArchiveViewModelTest, TheReportExportIsWrittenWhereChosen) {
    auto& m = make();
    m.exportCoverageCSV();
    EXPECT_TRUE(panels.saveRequests.empty()) << "no report, no panel";

    // The name holds a comma and quotes, which CSV has to quote. The file is later compared whole
    // with csv(), so the export must write that text unchanged.
    archive().addChat({"+1", ConversationKind::person, "Bo, \"B\"", std::nullopt, 2, 2});
    m.reloadArchive();
    settle();
    m.exportCoverageCSV(); // cancelled
    EXPECT_TRUE(usage.features.empty());
    panels.pathAnswers = {path(tmp / "out.csv")};
    m.exportCoverageCSV();
    // The cancelled call and the answered one each opened a panel; the call without a report did
    // not.
    ASSERT_EQ(panels.saveRequests.size(), 2u);
    EXPECT_EQ(panels.saveRequests[1].fileName, QStringLiteral("Safe to Delete Report.csv"));
    EXPECT_EQ(readFile(tmp / "out.csv"), m.coverage()->csv());
    EXPECT_EQ(usage.features, (std::vector<std::string>{"export_safe_list"}));

    // The parent folder is missing, so the write fails and has to end in an error message.
    panels.pathAnswers = {path(tmp / "no-such-folder" / "out.csv")};
    m.exportCoverageCSV();
    EXPECT_TRUE(m.errorMessage());
}

TEST_F(ArchiveViewModelTest, DiagnosticsAreWrittenThenShownInTheFileManager) {
    archive().addChat({"+1", ConversationKind::person, "Bo", std::nullopt, 1});
    auto& m = make();
    panels.pathAnswers = {path(tmp / "diag.json")};
    m.exportDiagnostics();
    settle();
    EXPECT_TRUE(fs::exists(tmp / "diag.json"));
    EXPECT_EQ(workspace.revealed, QStringList{path(tmp / "diag.json")});
    EXPECT_EQ(usage.features, (std::vector<std::string>{"export_diagnostics"}));
    // Chat names stay out of the diagnostics. The search is for the two letters anywhere, so a new
    // key or value containing "Bo" would fail here too.
    EXPECT_EQ(readFile(tmp / "diag.json").find("Bo"), std::string::npos);
}

TEST_F(ArchiveViewModelTest, FolderPanelsSetTheFoldersAndCountOnlyWhenChosen) {
    auto& m = make();
    m.chooseArchiveFolder(); // cancelled
    EXPECT_TRUE(usage.features.empty());
    // Answers are used up in order: the first goes to the archive panel, the second to the backup
    // panel. Request 0 below is the cancelled one.
    panels.pathAnswers = {path(tmp / "New"), path(tmp / "Backups")};
    m.chooseArchiveFolder();
    m.chooseBackupFolder();
    EXPECT_EQ(m.archiveRoot(), path(tmp / "New"));
    EXPECT_EQ(m.backupRoot(), path(tmp / "Backups"));
    EXPECT_EQ(panels.folderRequests[1].prompt, QStringLiteral("Select Archive Folder"));
    EXPECT_EQ(panels.folderRequests[2].prompt, QStringLiteral("Use for iPhone Backups"));
    EXPECT_EQ(usage.features, (std::vector<std::string>{"change_media_folder", "change_copy_folder"}));
}

TEST_F(ArchiveViewModelTest, FileManagerActionsStayInsideTheArchive) {
    auto& m = make();
    m.openArchiveInFinder();
    EXPECT_EQ(workspace.opened, QStringList{path(tmp.path())}) << "the archive folder does not exist yet";

    dunmere::ArchivedMediaItem item;
    item.archiveRelPath = "People/Bo/a.jpg";
    m.revealInFinder(item);
    m.openFile(item);
    // No such file was created, so the model passes the path on without asking whether it exists.
    EXPECT_EQ(workspace.revealed, QStringList{path(root / "People/Bo/a.jpg")});
    EXPECT_EQ(workspace.opened.last(), path(root / "People/Bo/a.jpg"));
    // Joined to the archive folder, this path climbs out of it, so nothing may be opened and the
    // count stays at 2.
    item.archiveRelPath = "../../etc/passwd";
    m.openFile(item);
    EXPECT_EQ(workspace.opened.size(), 2);
    // The refused attempt is counted as well, which is why "open_file" stands here twice.
    EXPECT_EQ(usage.features,
              (std::vector<std::string>{"open_folder", "show_in_finder", "open_file", "open_file"}));
}

TEST_F(ArchiveViewModelTest, TheTotalsEventSummarisesTheArchive) {
    archive().addChat({"+1", ConversationKind::person, "Bo", std::nullopt, 3, 3, 0, dunmere::MediaType::photo,
                       1'760'000'000});
    archive().addChat({"g@g.us", ConversationKind::group, "G", std::nullopt, 2, 0, 1,
                       dunmere::MediaType::video, 1'660'000'000});
    archive().addRun("r", 1'700'000'000, dunmere::RunStatus::completed);
    auto& m = make();
    m.trackTotals();
    const auto events = usage.eventsNamed("saved_totals");
    ASSERT_EQ(events.size(), 1u);
    const auto& f = events[0].fields;
    // Fixes the number of fields, so adding or dropping one in the event means changing this line.
    EXPECT_EQ(f.size(), 17u);
    EXPECT_EQ(f.at("people"), UsageValue::count(1));
    EXPECT_EQ(f.at("groups"), UsageValue::count(1));
    EXPECT_EQ(f.at("safe_chats"), UsageValue::count(1));
    EXPECT_EQ(f.at("problem_chats"), UsageValue::count(1));
    // The two times given lie 100'000'000 seconds apart, August 2022 to October 2025 or about 3.17
    // years, and the figure expected is 3.
    EXPECT_EQ(f.at("years"), UsageValue::count(3));
    EXPECT_EQ(f.at("photo_files"), UsageValue::count(3));
    EXPECT_EQ(f.at("video_files"), UsageValue::count(2));
    // A media kind without files is sent as 0 and not left out; at() would throw on a missing key.
    EXPECT_EQ(f.at("sticker_files"), UsageValue::count(0));
}

} // namespace
} // namespace brimvale::test
