#include "core/archive/SyncCoordinator.h"

#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/ArchiveLock.h"
#include "core/archive/ArchiveVerifier.h"
#include "core/archive/CoverageReport.h"
#include "core/archive/ImportError.h"
#include "core/archive/IndexRebuilder.h"
#include "core/archive/ManifestLog.h"
#include "core/backup/BackupParser.h"
#include "core/backup/BackupParserError.h"
#include "core/device/AcquisitionError.h"
#include "core/platform/Sha256.h"
#include "core/platform/TempDir.h"
#include "core/sqlite/SQLiteError.h"
#include "fixture/BackupFixture.h"
#include "support/ForwardingFileOps.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dunmere {
namespace {

const std::string kChatStorageMissingNote =
    "ChatStorage.sqlite missing from backup; all media was archived under "
    "Unknown Contact.";

// A backup with two people and a group, four media files (one without a chat), a thumbnail and a
// file whose stored copy is missing.
fixture::BackupPlan smallBackup() {
    fixture::BackupPlan plan;
    auto& app = plan.whatsapp;
    app.chats = {{"4915112345678@s.whatsapp.net", "Ana", 0},
                 {"4917000000000@s.whatsapp.net", "Ben", 0},
                 {"120363012345678901@g.us", "Family", 1}};
    app.contacts = {{.whatsAppID = "4915112345678@s.whatsapp.net",
                     .fullName = "Ana Lima",
                     .phoneNumber = "+49 151 12345678"}};
    const auto media = [&](std::optional<std::size_t> chat, std::uint64_t n, const std::string& ext,
                           const std::string& bytes) {
        fixture::Media m;
        m.chat = chat;
        m.relativePath = fixture::mediaPath(chat ? app.chats[*chat].jid : "unnamed@s.whatsapp.net", n, ext);
        m.bytes = bytes;
        m.date = 1718452800.0 + double(n) * 60;
        return m;
    };
    app.media.push_back(media(0, 1, "jpg", "photo one"));
    app.media.push_back(media(1, 2, "mp4", "video two"));
    app.media.push_back(media(2, 3, "opus", "voice three"));
    app.media.push_back(media(std::nullopt, 4, "pdf", "document four"));
    // A folder that names no chat, so nothing ties the file to one.
    app.media.back().relativePath = "Message/Media/Loose/0/document.pdf";
    app.media[0].thumbnail = true;
    auto missing = media(0, 5, "jpg", "never stored");
    missing.missingBlob = true;
    app.media.push_back(missing);
    return plan;
}

fixture::BackupPlan manyFiles(std::size_t count) {
    fixture::BackupPlan plan;
    plan.whatsapp.chats = {{"4915112345678@s.whatsapp.net", "Ana", 0}};
    for (std::size_t i = 0; i < count; ++i) {
        fixture::Media m;
        m.chat = 0;
        m.relativePath = fixture::mediaPath("4915112345678@s.whatsapp.net", i, "jpg");
        m.size = 1000 + std::int64_t(i);
        m.date = 1718452800.0 + double(i);
        plan.whatsapp.media.push_back(m);
    }
    return plan;
}

class SyncCoordinatorTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    fs::path archive = tmp / "archive";
    fs::path staging = tmp / "tmp";
    std::optional<std::string> savedTmpdir;

    void SetUp() override {
        // Staging folders go to a private temporary folder, so a test can see that none is left.
        if (const char* old = std::getenv("TMPDIR")) {
            savedTmpdir = old;
        }
        fs::create_directories(staging);
        ::setenv("TMPDIR", staging.c_str(), 1);
    }
    void TearDown() override {
        if (savedTmpdir) {
            ::setenv("TMPDIR", savedTmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    fs::path backup(const fixture::BackupPlan& plan, const std::string& name = "backups") {
        return fixture::writeBackup(plan, tmp / name);
    }

    static SyncCoordinator coordinator(std::optional<std::int64_t> space = std::nullopt, bool clone = false) {
        return SyncCoordinator([space](const fs::path&) { return space; },
                               [clone](const fs::path&, const fs::path&) { return clone; });
    }

    // With the writer's file operations replaced.
    static SyncCoordinator coordinatorWith(std::shared_ptr<ArchiveFileOps> fileOps) {
        return SyncCoordinator(
            SyncCoordinator::Seams{.availableSpace = [](const fs::path&) { return std::nullopt; },
                                   .canClone = [](const fs::path&, const fs::path&) { return false; },
                                   .fileOps = std::move(fileOps)});
    }

    // The wait status of a child process that imported with these file operations: 5 when the import
    // returned, 4 when it threw.
    static int importInAChild(const fs::path& backupDir, const fs::path& root,
                              std::shared_ptr<ArchiveFileOps> fileOps) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                coordinatorWith(std::move(fileOps))
                    .importFromBackup({.backupDir = backupDir, .archiveRoot = root});
            } catch (...) {
                ::_exit(4);
            }
            ::_exit(5);
        }
        int status = -1;
        EXPECT_GT(pid, 0);
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        return status;
    }

    bool stagingEmpty() const { return fs::is_empty(staging); }

    std::vector<ImportRunSummary> runs() {
        ArchiveIndexStore index(archive);
        return index.fetchImportRuns(100);
    }

    std::int64_t count(const std::string& sql) { return count(archive, sql); }
    static std::int64_t count(const fs::path& root, const std::string& sql) {
        ArchiveIndexStore index(root);
        std::int64_t n = -1;
        index.database().query(sql, [&](const SQLiteRow& row) { n = row.int64(0).value_or(-1); });
        return n;
    }
};

// Chats Ana, Ben and Cleo and the group Family. Ana has one file and Family two whose stored copies the
// backup lacks, beside stored ones; Cleo's only file and a file of no chat lack theirs too.
fixture::BackupPlan backupWithMissingCopies(const std::set<std::string>& missing,
                                            const std::set<std::string>& unlisted = {}) {
    fixture::BackupPlan plan;
    auto& app = plan.whatsapp;
    app.chats = {{"4915112345678@s.whatsapp.net", "Ana", 0},
                 {"4917000000000@s.whatsapp.net", "Ben", 0},
                 {"4917100000000@s.whatsapp.net", "Cleo", 0},
                 {"120363012345678901@g.us", "Family", 1}};
    const auto add = [&](const std::string& name, std::optional<std::size_t> chat, std::uint64_t n) {
        if (unlisted.contains(name)) {
            return;
        }
        fixture::Media m;
        m.chat = chat;
        m.relativePath = chat ? fixture::mediaPath(app.chats[*chat].jid, n, "jpg")
                              : "Message/Media/Loose/0/" + name + ".jpg";
        m.bytes = "content of " + name;
        m.date = 1718452800.0 + double(n) * 60;
        m.missingBlob = missing.contains(name);
        app.media.push_back(m);
    };
    add("ana1", 0, 1);
    add("ana2", 0, 2);
    add("ben1", 1, 3);
    add("cleo1", 2, 4);
    add("family1", 3, 5);
    add("family2", 3, 6);
    add("family3", 3, 7);
    add("loose", std::nullopt, 8);
    return plan;
}

// The safe-to-delete report of an archive once all of it is verified.
CoverageReport verifiedReport(const fs::path& root) {
    ArchiveIndexStore index(root);
    ArchiveVerifier(root, index).verify(ArchiveVerifier::Scope::all(), currentTime());
    return CoverageReport::build(index, false, currentTime());
}

// Each chat's status label by its display name.
std::map<std::string, std::string> chatStatuses(const CoverageReport& report) {
    std::map<std::string, std::string> out;
    for (const auto& row : report.rows) {
        out[row.displayName] = row.status.label();
    }
    return out;
}

TEST_F(SyncCoordinatorTest, ChatsWhoseFilesTheBackupLackedAreNotSafeUntilAnImportHoldsThem) {
    int runNumber = 0;
    const auto importAndReport = [&](const fixture::BackupPlan& plan) {
        const fs::path dir = backup(plan, "backup" + std::to_string(++runNumber));
        const ImportRunSummary run =
            coordinator().importFromBackup({.backupDir = dir, .archiveRoot = archive});
        EXPECT_EQ(run.status, RunStatus::completed);
        return verifiedReport(archive);
    };
    const std::set<std::string> allMissing{"ana2", "cleo1", "family2", "family3", "loose"};

    // Cleo has nothing archived and the loose file no chat: both are only warned of.
    const CoverageReport first = importAndReport(backupWithMissingCopies(allMissing));
    EXPECT_EQ(chatStatuses(first),
              (std::map<std::string, std::string>{{"Ana", "1 file(s) not in the iPhone copy"},
                                                  {"Ben", "Safe to delete"},
                                                  {"Family", "2 file(s) not in the iPhone copy"}}));
    EXPECT_EQ(first.warnings,
              std::vector<std::string>{"2 file(s) were not in the iPhone copy and belong to no "
                                       "chat in this archive; they are not archived, so keep "
                                       "them on the phone."});
    EXPECT_EQ(first.filesNotInCopy, 5);
    EXPECT_EQ(first.csv().substr(0, first.csv().find('\n')), CoverageReport::kCSVHeader);
    EXPECT_NE(first.csv().find("\nFamily,group,,1,1,0,2024-06-15,2 file(s) not in the iPhone copy\n"),
              std::string::npos);
    {
        ArchiveIndexStore index(archive);
        const auto issues = index.fetchIssues(first.lastImport->id, 100);
        ASSERT_EQ(issues.size(), 5u);
        EXPECT_EQ(issues.front().reason, ArchiveIndexStore::missingCopyReason);
    }

    // A later backup that no longer lists Family's files and still lacks Ana's.
    const CoverageReport second =
        importAndReport(backupWithMissingCopies({"ana2"}, {"family2", "family3", "cleo1", "loose"}));
    EXPECT_EQ(chatStatuses(second),
              (std::map<std::string, std::string>{{"Ana", "1 file(s) not in the iPhone copy"},
                                                  {"Ben", "Safe to delete"},
                                                  {"Family", "Safe to delete"}}));
    EXPECT_TRUE(second.warnings.empty());

    // One that holds them all.
    const CoverageReport third = importAndReport(backupWithMissingCopies({}));
    for (const auto& [chat, status] : chatStatuses(third)) {
        EXPECT_EQ(status, "Safe to delete") << chat;
    }
    EXPECT_EQ(third.filesNotInCopy, 0);

    // A backup that lacks them again loses nothing now: the archive holds every one of them.
    const CoverageReport fourth = importAndReport(backupWithMissingCopies(allMissing));
    EXPECT_EQ(fourth.filesNotInCopy, 0);
    EXPECT_TRUE(fourth.warnings.empty());
    for (const auto& [chat, status] : chatStatuses(fourth)) {
        EXPECT_EQ(status, "Safe to delete") << chat;
    }
    EXPECT_EQ(chatStatuses(fourth).size(), 5u);
}

TEST_F(SyncCoordinatorTest, ImportsABackupAndAgainFindsEverythingArchived) {
    const fs::path dir = backup(smallBackup());
    auto sync = coordinator();
    std::vector<std::int64_t> progress;
    const ImportRunSummary run = sync.importFromBackup(
        {.backupDir = dir.parent_path(),
         .archiveRoot = archive,
         .deviceUDID = "00008110-001A2B3C4D5E6F70",
         .deviceName = "Fixture iPhone",
         .progressHandler = [&](const SyncProgress& p) { progress.push_back(p.processed); }});
    EXPECT_EQ(run.status, RunStatus::completed);
    EXPECT_EQ(run.totalScanned, 4);
    EXPECT_EQ(run.newlyImported, 4);
    EXPECT_EQ(run.unmappedCount, 1);
    EXPECT_EQ(run.errorCount, 0);
    EXPECT_EQ(run.thumbnailsSkipped, 1);
    EXPECT_TRUE(run.sourceMayBeIncomplete);
    EXPECT_EQ(run.completenessNote,
              "Source backup may be incomplete: 1 media blob(s) listed in Manifest.db were missing from the "
              "backup. 1 "
              "media file(s) could not be mapped to a conversation/date and were placed in Unknown Contact.");
    EXPECT_EQ(progress, (std::vector<std::int64_t>{1, 4}));
    ASSERT_TRUE(run.finishedAt);
    EXPECT_EQ(runs(), std::vector<ImportRunSummary>{run});
    EXPECT_EQ(sync.lastSizes(),
              (ImportSizes{
                  .sourceFiles = 4, .sourceBytes = 9 + 9 + 11 + 13, .clearedFiles = 0, .clearedBytes = 0}));
    EXPECT_TRUE(stagingEmpty());
    EXPECT_TRUE(fs::is_directory(archive / "Unknown Contact/Unmapped"));

    // The manifest opens and closes the run around the writer's records.
    const auto manifest = ManifestLog::readAll(archive);
    ASSERT_EQ(manifest.size(), 1u);
    const auto& opening = manifest[0].front();
    EXPECT_EQ(opening.type, ManifestRecord::Kind::run);
    EXPECT_EQ(opening.runID, run.id);
    EXPECT_FALSE(opening.finishedAt.has_value());
    const auto& closing = manifest[0].back();
    EXPECT_EQ(closing.type, ManifestRecord::Kind::run);
    EXPECT_EQ(closing.runStatus, "completed");
    EXPECT_EQ(closing.newlyImported, 4);
    EXPECT_EQ(closing.finishedAt, run.finishedAt);

    // Again: nothing new, so free space is not even asked about (zero bytes free would fail).
    auto full = coordinator(0);
    const ImportRunSummary second = full.importFromBackup({.backupDir = dir, .archiveRoot = archive});
    EXPECT_EQ(second.status, RunStatus::completed);
    EXPECT_EQ(second.newlyImported, 0);
    EXPECT_EQ(second.duplicatesSkipped, 4);
    EXPECT_FALSE(second.deviceUDID.has_value());
    // Runs from a device and from a run without one count as two devices.
    EXPECT_EQ(full.lastSizes(), (ImportSizes{.sourceFiles = 4, .sourceBytes = 42}));

    ArchiveIndexStore index(archive);
    ArchiveVerifier verifier(archive, index);
    EXPECT_EQ(verifier.verify(ArchiveVerifier::Scope::all(), currentTime()).ok, 4);
}

// The staged working copies are opened as they are, never made: one that vanished between staging
// and reading is an error, where an empty new database would read as a backup without chats.
TEST_F(SyncCoordinatorTest, AWorkingCopyThatVanishedAfterStagingIsAnErrorNotAnEmptyChatList) {
    const ParsedBackupContent content = BackupParser().parse(backup(smallBackup()));
    ASSERT_TRUE(content.chatStorageURL);
    ASSERT_FALSE(SyncCoordinator::loadAllAssociations(content).empty());
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(content.chatStorageURL->string() + suffix);
    }
    try {
        (void)SyncCoordinator::loadAllAssociations(content);
        ADD_FAILURE() << "read a chat database that is not there";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.kind(), SQLiteError::Kind::openFailed);
    }
    EXPECT_FALSE(fs::exists(*content.chatStorageURL));
    content.cleanupStaging();
}

TEST_F(SyncCoordinatorTest, InspectionCountsWithoutWriting) {
    const fs::path dir = backup(smallBackup());
    auto sync = coordinator();
    const BackupInspectionResult result = sync.inspectBackup(dir);
    EXPECT_EQ(result.backupDir, dir);
    EXPECT_FALSE(result.isEncrypted);
    EXPECT_TRUE(result.hasChatStorage);
    EXPECT_TRUE(result.hasContactsDB);
    EXPECT_EQ(result.mediaFilesCount, 4);
    EXPECT_EQ(result.thumbnailsCount, 1);
    EXPECT_EQ(result.missingBlobsCount, 1);
    EXPECT_EQ(result.totalManifestMediaEntries, 6);
    EXPECT_EQ(result.totalMediaBytes, 42);
    EXPECT_EQ(result.mappedCount, 3);
    EXPECT_EQ(result.unmappedCount, 1);
    EXPECT_TRUE(result.sourceMayBeIncomplete);
    EXPECT_TRUE(stagingEmpty());
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_FALSE(sync.lastSizes().has_value());
}

TEST_F(SyncCoordinatorTest, EncryptedBackupIsANoteForInspectionAndAFailedImport) {
    auto plan = smallBackup();
    plan.encrypted = true;
    const fs::path dir = backup(plan);
    auto sync = coordinator();

    const auto inspected = sync.inspectBackup(dir);
    EXPECT_TRUE(inspected.isEncrypted);
    EXPECT_EQ(inspected.mediaFilesCount, 0);
    EXPECT_TRUE(inspected.sourceMayBeIncomplete);
    // The device tools' own way to turn the password off, with the device id the backup folder is named by.
    EXPECT_EQ(inspected.completenessNote, "Encrypted backup: not supported. Turn off the backup password for "
                                          "this iPhone by typing idevicebackup2 -u " +
                                              dir.filename().string() +
                                              " -i encryption off in a terminal, back up again, then import "
                                              "that backup.");

    try {
        sync.importFromBackup({.backupDir = dir, .archiveRoot = archive});
        FAIL();
    } catch (const BackupParserError& error) {
        EXPECT_EQ(error.kind(), BackupParserError::Kind::encryptedBackupUnsupportedDirectly);
        const auto stored = runs();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].status, RunStatus::failed);
        EXPECT_TRUE(stored[0].backupEncrypted);
        EXPECT_TRUE(stored[0].sourceMayBeIncomplete);
        EXPECT_EQ(stored[0].errorCount, 1);
        EXPECT_EQ(stored[0].completenessNote, error.what());
    }
    EXPECT_TRUE(stagingEmpty());
}

TEST_F(SyncCoordinatorTest, BackupWithoutChatDatabase) {
    auto plan = smallBackup();
    plan.whatsapp.chatStorage = false;
    const fs::path dir = backup(plan);
    auto sync = coordinator();
    try {
        sync.importFromBackup({.backupDir = dir, .archiveRoot = archive});
        FAIL();
    } catch (const BackupParserError& error) {
        EXPECT_EQ(error.kind(), BackupParserError::Kind::chatStorageMissing);
        const auto stored = runs();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].status, RunStatus::failed);
        EXPECT_FALSE(stored[0].backupEncrypted);
        EXPECT_EQ(stored[0].completenessNote, error.what());
    }
    EXPECT_TRUE(stagingEmpty());
    EXPECT_FALSE(sync.lastSizes().has_value());

    const auto run =
        sync.importFromBackup({.backupDir = dir, .archiveRoot = archive, .allowWithoutChatStorage = true});
    EXPECT_EQ(run.status, RunStatus::completed);
    EXPECT_EQ(run.newlyImported, 4);
    EXPECT_EQ(run.unmappedCount, 4);
    EXPECT_EQ(run.completenessNote,
              "Source backup may be incomplete: " + kChatStorageMissingNote +
                  " 1 media blob(s) listed in Manifest.db were missing from the backup. 4 media "
                  "file(s) could not be mapped to a conversation/date and were placed in "
                  "Unknown Contact.");
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM media_items WHERE archive_rel_path LIKE 'Unknown Contact/Unmapped/%'"),
        4);
    EXPECT_TRUE(stagingEmpty());
}

TEST_F(SyncCoordinatorTest, BusinessMediaKeepsItsOwnChatsAndFolders) {
    fixture::BackupPlan plan;
    plan.whatsapp.chats = {{"4915112345678@s.whatsapp.net", "Ana", 0}};
    fixture::Media personal;
    personal.chat = 0;
    personal.relativePath = fixture::mediaPath("4915112345678@s.whatsapp.net", 1, "jpg");
    personal.bytes = "personal";
    personal.date = 1718452800.0;
    plan.whatsapp.media = {personal};
    fixture::AppPlan business;
    business.chats = {{"4915112345678@s.whatsapp.net", "Ana", 0}};
    fixture::Media shop = personal;
    shop.bytes = "business";
    fixture::Media loose = shop;
    loose.chat = std::nullopt;
    loose.relativePath = "Message/Media/Loose/0/x.jpg";
    loose.bytes = "loose business";
    business.media = {shop, loose};
    plan.business = business;

    auto sync = coordinator();
    const auto run = sync.importFromBackup({.backupDir = backup(plan), .archiveRoot = archive});
    EXPECT_EQ(run.status, RunStatus::completed);
    EXPECT_EQ(run.newlyImported, 3);
    EXPECT_EQ(run.unmappedCount, 1);

    ArchiveIndexStore index(archive);
    std::map<std::string, std::tuple<std::string, std::string, std::string>> byContent;
    index.database().query(
        "SELECT content_hash, conversation_id, source_app, archive_rel_path FROM media_items",
        [&](const SQLiteRow& row) {
            byContent[*row.string(0)] = {*row.string(1), *row.string(2), *row.string(3)};
        });
    const auto personalRow = byContent.at(platform::sha256Hex("personal"));
    const auto shopRow = byContent.at(platform::sha256Hex("business"));
    const auto looseRow = byContent.at(platform::sha256Hex("loose business"));
    EXPECT_EQ(std::get<0>(personalRow), "+4915112345678");
    EXPECT_EQ(std::get<1>(personalRow), "whatsapp");
    EXPECT_TRUE(std::get<2>(personalRow).starts_with("People/")) << std::get<2>(personalRow);
    EXPECT_EQ(std::get<0>(shopRow), "business:+4915112345678");
    EXPECT_EQ(std::get<1>(shopRow), "business");
    EXPECT_TRUE(std::get<2>(shopRow).starts_with("WhatsApp Business/People/")) << std::get<2>(shopRow);
    EXPECT_EQ(std::get<0>(looseRow), "unknown:unmapped");
    EXPECT_EQ(std::get<1>(looseRow), "business");
    EXPECT_TRUE(std::get<2>(looseRow).starts_with("Unknown Contact/Unmapped/")) << std::get<2>(looseRow);
}

TEST_F(SyncCoordinatorTest, CompletenessNotes) {
    using R = std::pair<bool, std::string>;
    EXPECT_EQ(SyncCoordinator::assessCompleteness(true, 0, 5, 0),
              (R{false,
                 "Import completed from available iPhone backup media. Media excluded from the iPhone backup "
                 "by WhatsApp or iOS cannot be included."}));
    EXPECT_EQ(
        SyncCoordinator::assessCompleteness(true, 0, 0, 0),
        (R{true,
           "Source backup may be incomplete: No WhatsApp media files were present in the backup (WhatsApp "
           "E2E encrypted backup or iCloud-only media may exclude them)."}));
    EXPECT_EQ(
        SyncCoordinator::assessCompleteness(true, 2, 9, 3),
        (R{true,
           "Source backup may be incomplete: 2 media blob(s) listed in Manifest.db were missing from the "
           "backup. 3 media file(s) could not be mapped to a conversation/date and were placed in Unknown "
           "Contact."}));
    EXPECT_EQ(SyncCoordinator::assessCompleteness(false, 0, 0, 0).second,
              "Source backup may be incomplete: " + kChatStorageMissingNote +
                  " No WhatsApp media files were present in the backup (WhatsApp E2E encrypted backup or "
                  "iCloud-only "
                  "media may exclude them).");

    // A backup with a chat database and no media at all.
    fixture::BackupPlan empty;
    empty.whatsapp.chats = {{"4915112345678@s.whatsapp.net", "Ana", 0}};
    auto sync = coordinator();
    const auto run = sync.importFromBackup({.backupDir = backup(empty), .archiveRoot = archive});
    EXPECT_EQ(run.status, RunStatus::completed);
    EXPECT_TRUE(run.sourceMayBeIncomplete);
    EXPECT_EQ(run.completenessNote, SyncCoordinator::assessCompleteness(true, 0, 0, 0).second);
}

TEST_F(SyncCoordinatorTest, FreeSpaceCheckCoversTheFilesToWrite) {
    const auto plan = manyFiles(100);
    const fs::path dir = backup(plan);
    // Files are written in the order of their paths: a limit of ten needs the first ten paths' bytes,
    // plus 5 % (integer division).
    auto media = plan.whatsapp.media;
    std::sort(media.begin(), media.end(),
              [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
    std::int64_t firstTen = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        firstTen += media[i].size;
    }
    ASSERT_NE(firstTen, 10045) << "the paths' order should differ from the backup's";
    const std::int64_t needed = firstTen + firstTen / 20;
    {
        auto sync = coordinator(needed - 1);
        try {
            sync.importFromBackup({.backupDir = dir, .archiveRoot = archive, .limit = 10});
            FAIL();
        } catch (const AcquisitionError& error) {
            EXPECT_EQ(error.kind(), AcquisitionError::Kind::insufficientDiskSpace);
            EXPECT_EQ(error.requiredBytes(), needed);
            EXPECT_EQ(error.availableBytes(), needed - 1);
            EXPECT_EQ(error.location(), archive.string());
            EXPECT_EQ(runs().at(0).completenessNote, error.what());
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM media_items"), 0);
        EXPECT_TRUE(stagingEmpty());
    }
    {
        auto sync = coordinator(needed);
        const auto run = sync.importFromBackup({.backupDir = dir, .archiveRoot = archive, .limit = 10});
        EXPECT_EQ(run.status, RunStatus::completed);
        EXPECT_EQ(run.newlyImported, 10);
        EXPECT_EQ(run.totalScanned, 10);
    }
    {
        // Cloned copies need 4 KiB a file plus 64 MiB: 90 new files.
        auto sync = coordinator(90 * 4096 + 67108864 - 1, true);
        EXPECT_THROW(sync.importFromBackup({.backupDir = dir, .archiveRoot = archive}), AcquisitionError);
    }
    {
        // Unknown free space passes; a negative limit writes nothing.
        auto sync = coordinator(std::nullopt, true);
        EXPECT_EQ(
            sync.importFromBackup({.backupDir = dir, .archiveRoot = archive, .limit = -1}).newlyImported, 0);
        EXPECT_EQ(sync.importFromBackup({.backupDir = dir, .archiveRoot = archive}).newlyImported, 90);
    }
}

TEST_F(SyncCoordinatorTest, AFileThatCannotBeCopiedEndsTheRunWithErrors) {
    const fs::path dir = backup(manyFiles(3));
    struct FailSecondCopy : test::ForwardingFileOps {
        int copies = 0;
        void copyItem(const fs::path& from, const fs::path& to) override {
            if (++copies == 2) {
                throw fs::filesystem_error("Injected failure", to,
                                           std::make_error_code(std::errc::no_space_on_device));
            }
            real.copyItem(from, to);
        }
    };
    SyncCoordinator sync(
        SyncCoordinator::Seams{.availableSpace = [](const fs::path&) { return std::nullopt; },
                               .canClone = [](const fs::path&, const fs::path&) { return false; },
                               .fileOps = std::make_shared<FailSecondCopy>()});
    const auto run = sync.importFromBackup({.backupDir = dir, .archiveRoot = archive});
    EXPECT_EQ(run.status, RunStatus::completedWithErrors);
    EXPECT_EQ(run.totalScanned, 3);
    EXPECT_EQ(run.newlyImported, 2);
    EXPECT_EQ(run.errorCount, 1);
    ArchiveIndexStore index(archive);
    const auto issues = index.fetchIssues(run.id, 10);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_NE(issues[0].reason.find("No space left on device"), std::string::npos) << issues[0].reason;
    EXPECT_EQ(ManifestLog::readAll(archive).at(0).back().runStatus, "completed_with_errors");
}

namespace {

// Every entry below a folder with its size, so a test can see that nothing was made or changed.
std::map<std::string, std::uintmax_t> treeOf(const fs::path& folder) {
    std::map<std::string, std::uintmax_t> tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        tree[e.path().string()] = e.is_regular_file() ? e.file_size() : 0;
    }
    return tree;
}

} // namespace

TEST_F(SyncCoordinatorTest, NestedArchiveAndBackupFoldersAreRefusedBeforeAnythingIsWritten) {
    const fs::path dir = backup(smallBackup());
    const fs::path backups = dir.parent_path();
    fs::create_directory_symlink(dir, tmp / "link");
    using Kind = ImportError::Kind;
    const struct {
        const char* name;
        fs::path backupDir;
        fs::path archiveRoot;
        Kind kind;
    } cases[] = {
        {"the backup folder itself", dir, dir, Kind::archiveInsideBackup},
        {"the backups' parent folder itself", backups, backups / "", Kind::archiveInsideBackup},
        {"inside the backup", dir, dir / "Archive" / "New", Kind::archiveInsideBackup},
        {"inside it through a link", dir, tmp / "link" / "Archive", Kind::archiveInsideBackup},
        {"inside it through ..", dir, tmp / "elsewhere" / ".." / "backups" / dir.filename() / "A",
         Kind::archiveInsideBackup},
        {"the backup inside the archive", dir, backups, Kind::backupInsideArchive},
        {"the backup inside the archive's parent", dir, tmp.path(), Kind::backupInsideArchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = treeOf(tmp.path());
        auto sync = coordinator();
        try {
            sync.importFromBackup({.backupDir = c.backupDir, .archiveRoot = c.archiveRoot});
            ADD_FAILURE() << "imported";
        } catch (const ImportError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            const std::string what = error.what();
            EXPECT_NE(what.find(c.archiveRoot.string()), std::string::npos) << what;
            if (c.backupDir != c.archiveRoot) {
                EXPECT_NE(what.find(c.backupDir.string()), std::string::npos) << what;
            }
        }
        EXPECT_EQ(treeOf(tmp.path()), before);
    }

    // A sibling whose name merely begins with the backup folder's is not inside it.
    auto sync = coordinator();
    const auto run = sync.importFromBackup({.backupDir = backups, .archiveRoot = tmp / "backups archive"});
    EXPECT_EQ(run.status, RunStatus::completed);
}

namespace {

constexpr int kNoMountHere = 77;

// Runs body in a child process with a mount namespace of its own, in which source is bind-mounted
// on target: nothing outside the child sees the mount, and it ends with the child. Gives body's exit
// status, or none where the system allows no such namespace or mount.
std::optional<int> withBindMount(const fs::path& source, const fs::path& target,
                                 const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return std::nullopt;
    }
    if (pid == 0) {
        const bool own = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
        ::_exit(own ? body() : kNoMountHere);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kNoMountHere) {
        return WIFEXITED(status) ? std::nullopt : std::optional<int>(-1);
    }
    return WEXITSTATUS(status);
}

} // namespace

// A bind mount gives a folder a second path that no link leads to: the folders are compared by
// identity as well, in both directions.
TEST_F(SyncCoordinatorTest, AFolderReachedThroughABindMountIsStillRefused) {
    const fs::path dir = backup(smallBackup());
    fs::create_directories(tmp / "mounted");
    fs::create_directories(tmp / "archive");
    const auto refusal = [&](const fs::path& backupDir, const fs::path& archiveRoot) {
        try {
            coordinator().importFromBackup({.backupDir = backupDir, .archiveRoot = archiveRoot});
            return 1;
        } catch (const ImportError& error) {
            return error.kind() == ImportError::Kind::archiveInsideBackup   ? 10
                   : error.kind() == ImportError::Kind::backupInsideArchive ? 20
                                                                            : 2;
        } catch (...) {
            return 3;
        }
    };
    const auto before = treeOf(tmp.path());
    const auto archiveInBackup =
        withBindMount(dir, tmp / "mounted", [&] { return refusal(dir, tmp / "mounted" / "arch"); });
    if (!archiveInBackup) {
        GTEST_SKIP() << "no bind mount can be made here";
    }
    EXPECT_EQ(*archiveInBackup, 10);
    EXPECT_EQ(treeOf(tmp.path()), before);

    // The backup reached through a bind mount of the archive folder.
    fs::rename(dir, tmp / "archive" / "backup");
    const auto backupInArchive = withBindMount(tmp / "archive", tmp / "mounted", [&] {
        return refusal(tmp / "mounted" / "backup", tmp / "archive");
    });
    EXPECT_EQ(backupInArchive, 20);
}

TEST_F(SyncCoordinatorTest, AnArchiveFolderThatCannotBeMadeIsNamedInTheError) {
    const fs::path dir = backup(smallBackup());
    test::writeFile(tmp / "file", "not a folder");
    auto sync = coordinator();
    try {
        sync.importFromBackup({.backupDir = dir, .archiveRoot = tmp / "file" / "Archive"});
        FAIL();
    } catch (const ImportError& error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::archiveFolderNotCreated);
        EXPECT_EQ(std::string(error.what()), "Could not create the archive folder " +
                                                 (tmp / "file" / "Archive").string() + ": Not a directory.");
    }
}

TEST_F(SyncCoordinatorTest, CancelledRunEndsWithItsRecordsAndSizes) {
    const fs::path dir = backup(manyFiles(30));
    auto sync = coordinator();
    std::stop_source stop;
    const auto run = sync.importFromBackup({.backupDir = dir,
                                            .archiveRoot = archive,
                                            .progressHandler =
                                                [&](const SyncProgress&) {
                                                    // The staged databases exist while the writer works.
                                                    EXPECT_FALSE(stagingEmpty());
                                                    stop.request_stop();
                                                },
                                            .stopToken = stop.get_token()});
    EXPECT_EQ(run.status, RunStatus::cancelled);
    EXPECT_EQ(run.newlyImported, 1);
    EXPECT_EQ(run.totalScanned, 1);
    // The note says the run was cancelled, not that it completed.
    EXPECT_EQ(run.completenessNote,
              "Import was cancelled before it finished: 1 of 30 media files were handled. "
              "Import again to save the rest.");
    ASSERT_TRUE(sync.lastSizes().has_value());
    EXPECT_EQ(sync.lastSizes()->sourceFiles, 30);
    const auto manifest = ManifestLog::readAll(archive);
    EXPECT_EQ(manifest.at(0).back().runStatus, "cancelled");
    EXPECT_TRUE(stagingEmpty());
}

// What the archive holds that the backup no longer does: files of the same device's earlier backup.
TEST_F(SyncCoordinatorTest, SizesCountWhatTheBackupNoLongerHolds) {
    auto sync = coordinator();
    sync.importFromBackup({.backupDir = backup(manyFiles(5), "five"), .archiveRoot = archive});
    EXPECT_EQ(sync.lastSizes(), (ImportSizes{.sourceFiles = 5,
                                             .sourceBytes = 1000 + 1001 + 1002 + 1003 + 1004,
                                             .clearedFiles = 0,
                                             .clearedBytes = 0}));
    // Files 1 and 3 are gone from the phone; a file of another chat's folder by the same name is new.
    fixture::BackupPlan later = manyFiles(5);
    later.whatsapp.media.erase(later.whatsapp.media.begin() + 3);
    later.whatsapp.media.erase(later.whatsapp.media.begin() + 1);
    later.whatsapp.chats.push_back({"4917000000000@s.whatsapp.net", "Ben", 0});
    fixture::Media other = later.whatsapp.media[0];
    other.chat = 1;
    other.relativePath = fixture::mediaPath("4917000000000@s.whatsapp.net", 1, "jpg");
    later.whatsapp.media.push_back(other);
    const auto run = sync.importFromBackup({.backupDir = backup(later, "later"), .archiveRoot = archive});
    EXPECT_EQ(run.newlyImported, 1);
    EXPECT_EQ(sync.lastSizes(), (ImportSizes{.sourceFiles = 4,
                                             .sourceBytes = 1000 + 1002 + 1004 + 1000,
                                             .clearedFiles = 2,
                                             .clearedBytes = 1001 + 1003}));
}

TEST_F(SyncCoordinatorTest, ASecondWriterIsRefusedAndTheFirstCompletesUntouched) {
    const fs::path dir = backup(manyFiles(5));
    auto ops = std::make_shared<DefaultArchiveFileOps>();
    bool tried = false;
    struct Interleaving : test::ForwardingFileOps {
        std::function<void()> onFirstCopy;
        void copyItem(const fs::path& from, const fs::path& to) override {
            if (onFirstCopy) {
                std::exchange(onFirstCopy, nullptr)();
            }
            real.copyItem(from, to);
        }
    };
    auto interleaving = std::make_shared<Interleaving>();
    interleaving->onFirstCopy = [&] {
        tried = true;
        auto second = coordinator();
        try {
            second.importFromBackup({.backupDir = dir, .archiveRoot = archive});
            ADD_FAILURE() << "a second import ran alongside the first";
        } catch (const ArchiveLockError& error) {
            EXPECT_EQ(error.kind(), ArchiveLockError::Kind::busy);
        }
    };
    SyncCoordinator first(
        SyncCoordinator::Seams{.availableSpace = [](const fs::path&) { return std::nullopt; },
                               .canClone = [](const fs::path&, const fs::path&) { return false; },
                               .fileOps = interleaving});
    const auto run = first.importFromBackup({.backupDir = dir, .archiveRoot = archive});
    EXPECT_TRUE(tried);
    EXPECT_EQ(run.status, RunStatus::completed);
    EXPECT_EQ(run.newlyImported, 5);
    // The refused import recorded nothing.
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_EQ(ManifestLog::readAll(archive).size(), 1u);
    // And the lock went with the run.
    EXPECT_NO_THROW(ArchiveLock lock(archive));
}

TEST_F(SyncCoordinatorTest, AnImportRefusedByTheLockOpensNothingInTheArchive) {
    const fs::path dir = backup(manyFiles(1));
    fs::create_directories(archive);
    // An index rebuild, say, which may be moving the index aside right now.
    const ArchiveLock held(archive);
    auto sync = coordinator();
    EXPECT_THROW(sync.importFromBackup({.backupDir = dir, .archiveRoot = archive}), ArchiveLockError);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(archive)) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{".archive-lock"});
}

// Where a crashing child stops its import.
enum class CrashPoint { afterRunRecorded, duringCopy, afterMoveBeforeFinalize, killedByParent };

class CrashingFileOps : public test::ForwardingFileOps {
public:
    CrashPoint point;
    int readyFd = -1;
    int copies = 0;
    int moves = 0;

    explicit CrashingFileOps(CrashPoint p) : point(p) {}
    void copyItem(const fs::path& from, const fs::path& to) override {
        // Let a few files through first, so the crash comes in the middle of the run.
        if (++copies == 3) {
            if (point == CrashPoint::duringCopy) {
                test::writeFile(to, "half a fi");
                ::kill(::getpid(), SIGKILL);
            }
            if (point == CrashPoint::killedByParent) {
                test::writeFile(to, "half");
                const char ready = 'r';
                [[maybe_unused]] auto n = ::write(readyFd, &ready, 1);
                while (true) {
                    ::pause();
                }
            }
        }
        real.copyItem(from, to);
    }
    void moveItem(const fs::path& from, const fs::path& to) override {
        real.moveItem(from, to);
        if (++moves == 3 && point == CrashPoint::afterMoveBeforeFinalize) {
            ::_exit(3);
        }
    }
};

TEST_F(SyncCoordinatorTest, TheNextImportRecoversFromAKilledOne) {
    const fs::path dir = backup(manyFiles(6));
    for (const CrashPoint point : {CrashPoint::afterRunRecorded, CrashPoint::duringCopy,
                                   CrashPoint::afterMoveBeforeFinalize, CrashPoint::killedByParent}) {
        SCOPED_TRACE(int(point));
        const fs::path root = tmp / ("archive" + std::to_string(int(point)));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            auto ops = std::make_shared<CrashingFileOps>(point);
            ops->readyFd = pipeFds[1];
            SyncCoordinator sync(
                SyncCoordinator::Seams{.availableSpace = [](const fs::path&) { return std::nullopt; },
                                       .canClone = [](const fs::path&, const fs::path&) { return false; },
                                       .fileOps = ops,
                                       .checkpoint =
                                           [point](SyncCoordinator::Checkpoint) {
                                               if (point == CrashPoint::afterRunRecorded) {
                                                   ::_exit(3);
                                               }
                                           }});
            try {
                sync.importFromBackup({.backupDir = dir, .archiveRoot = root});
            } catch (...) {
                ::_exit(4);
            }
            ::_exit(5);
        }
        ::close(pipeFds[1]);
        if (point == CrashPoint::killedByParent) {
            char ready = 0;
            ASSERT_EQ(::read(pipeFds[0], &ready, 1), 1);
            ::kill(pid, SIGKILL);
        }
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (point == CrashPoint::duringCopy || point == CrashPoint::killedByParent) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);
        }

        // What the crash left: finished rows, and pending rows whose file already holds its content
        // under its final name (adopted by the next import), beside temporary copies.
        std::int64_t finished = 0;
        std::int64_t inPlace = 0;
        std::int64_t leftovers = 0;
        {
            ArchiveIndexStore before(root);
            before.database().query(
                "SELECT status, archive_rel_path, content_hash FROM media_items", [&](const SQLiteRow& row) {
                    if (*row.string(0) != "pending") {
                        ++finished;
                    } else if (fs::is_regular_file(root / *row.string(1)) &&
                               ArchiveWriter::sha256Hex(root / *row.string(1)) == *row.string(2)) {
                        ++inPlace;
                    }
                });
            for (const auto& e : fs::recursive_directory_iterator(root)) {
                leftovers += e.path().filename().string().starts_with(".tmp_") ? 1 : 0;
            }
        }
        if (point == CrashPoint::afterRunRecorded) {
            EXPECT_EQ(finished + inPlace + leftovers, 0);
        } else {
            // The crash came after the first file was finished and in the middle of later ones.
            EXPECT_GE(finished, 1);
            EXPECT_LT(finished, 6);
        }
        if (point == CrashPoint::afterMoveBeforeFinalize) {
            EXPECT_GE(inPlace, 1);
        }
        if (point == CrashPoint::duringCopy || point == CrashPoint::killedByParent) {
            EXPECT_GE(leftovers, 1);
        }

        auto sync = coordinator();
        const auto run = sync.importFromBackup({.backupDir = dir, .archiveRoot = root});
        EXPECT_EQ(run.status, RunStatus::completed);
        const std::int64_t expectedNew = 6 - finished - inPlace;
        EXPECT_EQ(run.newlyImported, expectedNew);
        EXPECT_EQ(run.duplicatesSkipped, 6 - expectedNew);

        ArchiveIndexStore index(root);
        std::int64_t pending = -1;
        index.database().query("SELECT COUNT(*) FROM media_items WHERE status = 'pending'",
                               [&](const SQLiteRow& row) { pending = *row.int64(0); });
        EXPECT_EQ(pending, 0);
        const auto stored = index.fetchImportRuns(10);
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored[0].id, run.id);
        EXPECT_EQ(stored[1].status, RunStatus::failed);
        EXPECT_EQ(stored[1].completenessNote, run_status::interruptedNote);
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            EXPECT_FALSE(e.path().filename().string().starts_with(".tmp_")) << e.path();
        }
        // Exactly one file per source, nothing left over beside them.
        std::int64_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(root / "People")) {
            files += e.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(files, 6);
        ArchiveVerifier verifier(root, index);
        const auto verified = verifier.verify(ArchiveVerifier::Scope::all(), currentTime());
        EXPECT_EQ(verified.ok, 6);
        EXPECT_EQ(verified.failed(), 0);
        EXPECT_EQ(index.totals().files.at(MediaType::photo), 6);
    }
}

// Media files in the archive tree (the index, its backups, the manifest and the lock left out), and
// the distinct contents among them.
std::pair<std::int64_t, std::int64_t> mediaFilesAndContents(const fs::path& root) {
    std::int64_t files = 0;
    std::set<std::string> contents;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (name == ".archive-manifest") {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || name.starts_with("Archive Index") || name == ".archive-lock") {
            continue;
        }
        ++files;
        contents.insert(ArchiveWriter::sha256Hex(it->path()));
    }
    return {files, std::int64_t(contents.size())};
}

// Three chats, a file sent to two of them, contents met again under other paths (where the writer
// ends a group of files), and a file no message names.
fixture::BackupPlan chatsToKeep() {
    fixture::BackupPlan plan;
    auto& app = plan.whatsapp;
    app.chats = {{"4915112345678@s.whatsapp.net", "Ana", 0},
                 {"4917000000000@s.whatsapp.net", "Ben", 0},
                 {"120363012345678901@g.us", "Family", 1}};
    const auto media = [&](std::optional<std::size_t> chat, std::uint64_t n, const std::string& bytes) {
        fixture::Media m;
        m.chat = chat;
        m.relativePath = fixture::mediaPath(app.chats[chat.value_or(0)].jid, n, "jpg");
        m.bytes = bytes;
        m.date = 1718452800.0 + double(n) * 60;
        return m;
    };
    app.media = {media(0, 1, "ana one"),    media(1, 2, "ben one"),          media(2, 3, "family one"),
                 media(0, 4, "ana two"),    media(std::nullopt, 5, "loose"), media(2, 6, "ana two"),
                 media(1, 7, "ben two"),    media(0, 8, "ana three"),        media(2, 9, "ben two"),
                 media(1, 10, "ben three"), media(0, 11, "ana four")};
    app.media[1].alsoSent = {{.chat = 2, .date = 1718452800.0 + 30}};
    app.media[4].relativePath = "Message/Media/Loose/0/loose.jpg";
    return plan;
}

// Every archived file by path, with what the index holds of it (all but its id, import date and
// checks) and the chats it shows under (id, kind, name and the file's date there).
std::map<std::string, std::set<std::string>> filesAndChats(const fs::path& root) {
    std::map<std::string, std::set<std::string>> files;
    ArchiveIndexStore index(root);
    index.database().query(
        "SELECT m.archive_rel_path, m.source_id || '|' || m.source_path || '|' || m.content_hash || '|' || "
        "m.file_name || '|' || m.file_extension || '|' || m.media_type || '|' || m.file_size || '|' || "
        "COALESCE(m.media_date, '-') || '|' || m.conversation_id || '|' || m.conversation_kind || '|' || "
        "COALESCE(m.contact_name, '-') || '|' || COALESCE(m.phone_number, '-') || '|' || "
        "COALESCE(m.group_name, '-') || '|' || m.status || '|' || m.mapping_source || '|' || m.source_app, "
        "l.conversation_id || '|' || COALESCE(c.kind, '?') || '|' || COALESCE(c.display_name, '?') || '|' || "
        "COALESCE(l.media_date, '-') "
        "FROM media_items m LEFT JOIN media_links l ON l.media_id = m.id "
        "LEFT JOIN conversations c ON c.id = l.conversation_id WHERE m.status != 'pending';",
        [&](const SQLiteRow& row) {
            auto& facts = files[*row.string(0)];
            facts.insert("item " + row.string(1).value_or("?"));
            if (const auto chat = row.string(2)) {
                facts.insert("chat " + *chat);
            }
        });
    return files;
}

// The same after an import into a new archive that nothing stopped: nine files, one of them unmapped.
std::map<std::string, std::set<std::string>> filesAndChatsOfAnImport(const fs::path& backupDir,
                                                                     const fs::path& root) {
    const auto run = SyncCoordinator().importFromBackup({.backupDir = backupDir, .archiveRoot = root});
    EXPECT_EQ(run.newlyImported, 9);
    EXPECT_EQ(run.errorCount, 0);
    return filesAndChats(root);
}

// Stops an import at the n-th call of one of the writer's placing steps: killed in the middle of a
// copy, or ended right after a flush of the copies, a move to a final name or a sync of their folders.
class StoppingFileOps : public test::ForwardingFileOps {
public:
    enum class Step { copy, flush, move, syncFolders };

    StoppingFileOps(Step step, int n) : m_step(step), m_n(n) {}

    void copyItem(const fs::path& from, const fs::path& to) override {
        if (reached(Step::copy)) {
            test::writeFile(to, "half a co");
            ::kill(::getpid(), SIGKILL);
        }
        real.copyItem(from, to);
    }
    void flushItems(const std::vector<fs::path>& files) override {
        real.flushItems(files);
        stopAt(Step::flush);
    }
    void moveItem(const fs::path& from, const fs::path& to) override {
        real.moveItem(from, to);
        stopAt(Step::move);
    }
    void syncFolders(const std::vector<fs::path>& folders) override {
        real.syncFolders(folders);
        stopAt(Step::syncFolders);
    }

private:
    bool reached(Step step) { return step == m_step && ++m_calls == m_n; }
    void stopAt(Step step) {
        if (reached(step)) {
            ::_exit(3);
        }
    }

    Step m_step;
    int m_n;
    std::atomic<int> m_calls{0};
};

TEST_F(SyncCoordinatorTest, AFileAKilledImportPlacedKeepsItsChatsThroughRecoveryAndARebuild) {
    const fs::path dir = backup(chatsToKeep());
    const auto expected = filesAndChatsOfAnImport(dir, tmp / "reference");

    using Step = StoppingFileOps::Step;
    struct Stop {
        Step step;
        int n;
        // The killed run's manifest ends in a line cut short, as a stop in the middle of a write leaves it.
        bool cutLine = false;
    };
    // The new files are placed in groups [1], [2 3 4 5], [7 8] and [10 11] (content met again ends a
    // group): stops after the first file is placed, in the middle and at the end of each step of the
    // second group, and in the third.
    const std::vector<Stop> stops{{Step::move, 1},
                                  {Step::copy, 3},
                                  {Step::flush, 2},
                                  {Step::move, 3},
                                  {Step::move, 5},
                                  {Step::syncFolders, 2},
                                  {Step::syncFolders, 2, true},
                                  {Step::copy, 6},
                                  {Step::syncFolders, 3}};
    for (std::size_t k = 0; k < stops.size(); ++k) {
        const Stop stop = stops[k];
        SCOPED_TRACE(k);
        const fs::path root = tmp / ("archive" + std::to_string(k));
        const int status = importInAChild(dir, root, std::make_shared<StoppingFileOps>(stop.step, stop.n));
        ASSERT_TRUE(stop.step == Step::copy ? WIFSIGNALED(status)
                                            : WIFEXITED(status) && WEXITSTATUS(status) == 3)
            << status;
        if (stop.cutLine) {
            const auto manifest = ManifestLog::readAll(root);
            ASSERT_EQ(manifest.size(), 1u);
            for (const auto& e : fs::directory_iterator(root / ManifestLog::directoryName)) {
                test::writeFile(e.path(), test::readFile(e.path()) + R"({"archiveRelPath":"People/Ana)");
            }
            EXPECT_EQ(ManifestLog::readAll(root), manifest);
        }

        // The next import recovers what the killed one left, then the index is rebuilt from the
        // manifest alone: every file is under the chats it would have had, none taken in as loose.
        const auto run = coordinator().importFromBackup({.backupDir = dir, .archiveRoot = root});
        EXPECT_EQ(run.status, RunStatus::completed);
        EXPECT_EQ(run.errorCount, 0);
        EXPECT_EQ(filesAndChats(root), expected);
        const auto rebuilt = IndexRebuilder::rebuild(root, currentTime());
        EXPECT_EQ(rebuilt.adoptedLooseFiles, 0);
        EXPECT_EQ(rebuilt.missingFiles, 0);
        EXPECT_EQ(rebuilt.items, 9);
        EXPECT_EQ(filesAndChats(root), expected);
    }
}

TEST_F(SyncCoordinatorTest, ARebuildRightAfterAKilledImportKeepsTheChatsOfTheFilesItPlaced) {
    const fs::path dir = backup(chatsToKeep());
    const auto expected = filesAndChatsOfAnImport(dir, tmp / "reference");
    using Step = StoppingFileOps::Step;
    for (const auto& [step, n] : {std::pair{Step::move, 3}, std::pair{Step::syncFolders, 2}}) {
        SCOPED_TRACE(int(step));
        const fs::path root = tmp / ("archive" + std::to_string(int(step)));
        const int status = importInAChild(dir, root, std::make_shared<StoppingFileOps>(step, n));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        // The killed run's manifest ends in a line cut short, and the recovered records go after it.
        for (const auto& e : fs::directory_iterator(root / ManifestLog::directoryName)) {
            test::writeFile(e.path(), test::readFile(e.path()) + R"({"archiveRelPath":"People/Ana)");
        }

        // The rebuild recovers what the killed import placed before it replays the manifest: each file
        // in the archive is as a whole import leaves it, under the chats the import had reached, and
        // none is taken in as loose.
        const auto rebuilt = IndexRebuilder::rebuild(root, currentTime());
        EXPECT_EQ(rebuilt.adoptedLooseFiles, 0);
        const auto files = filesAndChats(root);
        EXPECT_GE(files.size(), 3u);
        for (const auto& [path, facts] : files) {
            ASSERT_TRUE(expected.contains(path)) << path;
            const auto& whole = expected.at(path);
            EXPECT_TRUE(std::includes(whole.begin(), whole.end(), facts.begin(), facts.end())) << path;
            // Its item and at least one chat.
            EXPECT_GE(facts.size(), 2u) << path;
        }
        // The next import adds the rest, and nothing twice.
        EXPECT_EQ(coordinator().importFromBackup({.backupDir = dir, .archiveRoot = root}).errorCount, 0);
        EXPECT_EQ(filesAndChats(root), expected);
        EXPECT_EQ(mediaFilesAndContents(root), std::make_pair(std::int64_t(9), std::int64_t(9)));
    }
}

// The chats whose files the backup lacked are held back by an index rebuilt from the manifest alone, as
// by the index the import wrote: the run's issues are in its manifest, every one before the run's closing
// record, and those that hold chats back before any file is copied, so even an import killed in the
// middle of its first copy leaves them there.
TEST_F(SyncCoordinatorTest, AnIndexRebuiltFromTheManifestStillHoldsBackTheChatsWhoseFilesTheBackupLacked) {
    const auto issues = [](const fs::path& root) {
        std::vector<std::vector<std::optional<std::string>>> out;
        ArchiveIndexStore index(root);
        index.database().query(
            "SELECT run_id, source_path, reason, created_at, conversation_id FROM import_issues ORDER BY id;",
            [&](const SQLiteRow& row) {
                out.push_back({row.string(0), row.string(1), row.string(2), row.string(3), row.string(4)});
            });
        return out;
    };
    const auto rebuildVerifyAndReport = [](const fs::path& root) {
        IndexRebuilder::rebuild(root, currentTime());
        return verifiedReport(root);
    };
    const std::map<std::string, std::string> heldBack{{"Ana", "1 file(s) not in the iPhone copy"},
                                                      {"Ben", "Safe to delete"},
                                                      {"Family", "2 file(s) not in the iPhone copy"},
                                                      {"Unknown Contact", "Safe to delete"}};
    // Cleo's only file is missing; the loose file is stored and has no chat, an issue of the writer's.
    const std::set<std::string> missing{"ana2", "cleo1", "family2", "family3"};

    const fs::path whole = tmp / "whole";
    const ImportRunSummary run = coordinator().importFromBackup(
        {.backupDir = backup(backupWithMissingCopies(missing)), .archiveRoot = whole});
    ASSERT_EQ(run.status, RunStatus::completed);
    const auto recorded = issues(whole);
    ASSERT_EQ(recorded.size(), 5u);
    const auto manifest = ManifestLog::readAll(whole);
    ASSERT_EQ(manifest.size(), 1u);
    std::size_t issueRecords = 0;
    for (std::size_t i = 0; i < manifest[0].size(); ++i) {
        if (manifest[0][i].type == ManifestRecord::Kind::issue) {
            ++issueRecords;
            EXPECT_LT(i + 1, manifest[0].size());
        }
    }
    EXPECT_EQ(issueRecords, 5u);
    EXPECT_TRUE(manifest[0].back().finishedAt.has_value());

    const CoverageReport rebuilt = rebuildVerifyAndReport(whole);
    EXPECT_EQ(chatStatuses(rebuilt), heldBack);
    EXPECT_EQ(rebuilt.filesNotInCopy, 4);
    EXPECT_EQ(rebuilt.warnings,
              std::vector<std::string>{"1 file(s) were not in the iPhone copy and belong to no chat in this "
                                       "archive; they are not archived, so keep them on the phone."});
    EXPECT_EQ(issues(whole), recorded);

    // A first import of everything but Ben's file, then one killed while copying it.
    const fs::path killed = tmp / "killed";
    ASSERT_EQ(coordinator()
                  .importFromBackup({.backupDir = backup(backupWithMissingCopies(missing, {"ben1"}), "first"),
                                     .archiveRoot = killed})
                  .status,
              RunStatus::completed);
    const int status = importInAChild(backup(backupWithMissingCopies(missing), "second"), killed,
                                      std::make_shared<StoppingFileOps>(StoppingFileOps::Step::copy, 1));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const CoverageReport afterKill = rebuildVerifyAndReport(killed);
    EXPECT_EQ(chatStatuses(afterKill),
              (std::map<std::string, std::string>{{"Ana", "1 file(s) not in the iPhone copy"},
                                                  {"Family", "2 file(s) not in the iPhone copy"},
                                                  {"Unknown Contact", "Import again before deleting"}}));
    ASSERT_TRUE(afterKill.lastImport);
    EXPECT_EQ(afterKill.lastImport->status, RunStatus::failed);
}

// Points the run's open manifest at a device: /dev/full fails every later write to it with "No space
// left on device"; /dev/null takes the writes and fails every sync, so what was written is lost.
// The media files and the index still have room.
void pointTheManifestAt(const fs::path& root, const char* device) {
    const int replacement = ::open(device, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(replacement, 0);
    std::vector<int> manifests;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target.parent_path() == root / ManifestLog::directoryName) {
            manifests.push_back(std::stoi(e.path().filename().string()));
        }
    }
    ASSERT_EQ(manifests.size(), 1u);
    ASSERT_GE(::dup3(replacement, manifests[0], O_CLOEXEC), 0);
    ::close(replacement);
}

// Points the manifest at the device after the given move.
class FillingFileOps : public test::ForwardingFileOps {
public:
    FillingFileOps(fs::path root, const char* device, int afterMove = 3)
        : m_root(std::move(root)), m_device(device), m_afterMove(afterMove) {}
    void moveItem(const fs::path& from, const fs::path& to) override {
        real.moveItem(from, to);
        if (++m_moves == m_afterMove) {
            pointTheManifestAt(m_root, m_device);
        }
    }

private:
    fs::path m_root;
    const char* m_device;
    int m_afterMove;
    std::atomic<int> m_moves{0};
};

// The next import by `sync` into root completes with every file and chat of `expected`, and every
// archived file is then in the manifest: a rebuild from it finds no file it does not know.
ImportRunSummary nextImportRecordsEverything(SyncCoordinator sync, const fs::path& backupDir,
                                             const fs::path& root,
                                             const std::map<std::string, std::set<std::string>>& expected) {
    const auto run = sync.importFromBackup({.backupDir = backupDir, .archiveRoot = root});
    EXPECT_EQ(run.status, RunStatus::completed);
    EXPECT_EQ(filesAndChats(root), expected);
    const auto rebuilt = IndexRebuilder::rebuild(root, currentTime());
    EXPECT_EQ(rebuilt.adoptedLooseFiles, 0);
    EXPECT_EQ(filesAndChats(root), expected);
    return run;
}

TEST_F(SyncCoordinatorTest, FilesWhoseManifestRecordsDidNotReachTheDriveAreRecordedByTheNextImport) {
    const fs::path dir = backup(chatsToKeep());
    const auto expected = filesAndChatsOfAnImport(dir, tmp / "reference");

    for (const char* device : {"/dev/full", "/dev/null"}) {
        SCOPED_TRACE(device);
        const fs::path root = tmp / fs::path(device).filename();
        const auto full = coordinatorWith(std::make_shared<FillingFileOps>(root, device))
                              .importFromBackup({.backupDir = dir, .archiveRoot = root});
        EXPECT_EQ(full.status, RunStatus::completedWithErrors);
        EXPECT_GE(full.errorCount, 8);
        // Placed but not recorded in the manifest, so not counted as archived yet.
        EXPECT_GE(count(root, "SELECT COUNT(*) FROM media_items WHERE status = 'pending'"), 7);
        // Content met again after them was linked to them, not copied a second time.
        EXPECT_EQ(mediaFilesAndContents(root), std::make_pair(std::int64_t(9), std::int64_t(9)));

        const auto run = nextImportRecordsEverything(coordinator(), dir, root, expected);
        EXPECT_EQ(run.newlyImported, 0);
        EXPECT_EQ(count(root, "SELECT COUNT(*) FROM media_items WHERE status = 'pending'"), 0);
    }
}

TEST_F(SyncCoordinatorTest, AGroupWhoseRecordsWereNotSyncedIsNotFinalisedWithTheNextGroupsRows) {
    // The first file is a group of its own and the next 200 another: the second group's rows are
    // finalised in the commit of the third's, while its records are on their way to the drive.
    const fs::path dir = backup(manyFiles(300));
    const fs::path reference = tmp / "reference";
    ASSERT_EQ(coordinator().importFromBackup({.backupDir = dir, .archiveRoot = reference}).newlyImported,
              300);
    const auto expected = filesAndChats(reference);

    const auto lost = coordinatorWith(std::make_shared<FillingFileOps>(archive, "/dev/null", 2))
                          .importFromBackup({.backupDir = dir, .archiveRoot = archive});
    EXPECT_EQ(lost.status, RunStatus::completedWithErrors);
    EXPECT_EQ(lost.newlyImported, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_items WHERE status = 'pending'"), 299);

    nextImportRecordsEverything(coordinator(), dir, archive, expected);
}

TEST_F(SyncCoordinatorTest, AnImportOverALostIndexRebuildsItFirstAndWritesNothingTwice) {
    const fs::path dir = backup(manyFiles(5));
    const fs::path index = archive / ArchiveIndexStore::databaseFileName;
    const std::vector<std::pair<std::string, std::function<void()>>> losses{
        {"moved away", [&] { fs::rename(index, tmp / "moved.sqlite"); }},
        {"0 bytes", [&] { test::writeFile(index, ""); }},
        {"no runs or items",
         [&] {
             ArchiveIndexStore store(archive);
             store.database().execute(
                 "DELETE FROM media_links; DELETE FROM media_items; DELETE FROM import_runs;");
         }},
    };
    for (const auto& [name, lose] : losses) {
        SCOPED_TRACE(name);
        fs::remove_all(archive);
        fs::remove(tmp / "moved.sqlite");
        ASSERT_EQ(coordinator().importFromBackup({.backupDir = dir, .archiveRoot = archive}).newlyImported,
                  5);
        for (const char* suffix : {"-wal", "-shm"}) {
            fs::remove(index.string() + suffix);
        }
        lose();
        ASSERT_TRUE(IndexRebuilder::isLost(archive));

        std::optional<IndexRebuilder::Result> rebuilt;
        auto sync = coordinator();
        const auto run = sync.importFromBackup(
            {.backupDir = dir, .archiveRoot = archive, .indexRebuilt = [&](const auto& r) { rebuilt = r; }});
        ASSERT_TRUE(rebuilt.has_value());
        EXPECT_EQ(rebuilt->items, 5);
        EXPECT_EQ(run.status, RunStatus::completed);
        EXPECT_EQ(run.newlyImported, 0);
        EXPECT_EQ(run.duplicatesSkipped, 5);
        EXPECT_EQ(mediaFilesAndContents(archive), std::make_pair(std::int64_t(5), std::int64_t(5)));
        EXPECT_FALSE(IndexRebuilder::isLost(archive));
    }
}

TEST_F(SyncCoordinatorTest, AFileTheIndexDoesNotKnowIsAdoptedWhenItHoldsTheSameContent) {
    const fs::path dir = backup(manyFiles(3));
    ASSERT_EQ(coordinator().importFromBackup({.backupDir = dir, .archiveRoot = archive}).newlyImported, 3);
    // The index forgets one file (restored from an older copy, say) while its file stays, and another
    // file's name is taken by different content.
    std::vector<std::string> paths;
    {
        ArchiveIndexStore store(archive);
        store.database().query("SELECT archive_rel_path FROM media_items ORDER BY id;",
                               [&](const SQLiteRow& row) { paths.push_back(*row.string(0)); });
        store.database().execute(
            "DELETE FROM media_links WHERE media_id IN (SELECT id FROM media_items WHERE id <= 2);"
            "DELETE FROM media_items WHERE id <= 2;");
    }
    ASSERT_EQ(paths.size(), 3u);
    test::writeFile(archive / paths[1], "other content");

    const auto run = coordinator().importFromBackup({.backupDir = dir, .archiveRoot = archive});
    EXPECT_EQ(run.newlyImported, 2);
    EXPECT_EQ(run.errorCount, 0);
    std::vector<std::string> now;
    {
        ArchiveIndexStore store(archive);
        store.database().query(
            "SELECT archive_rel_path FROM media_items WHERE status != 'pending' ORDER BY id;",
            [&](const SQLiteRow& row) { now.push_back(*row.string(0)); });
        ArchiveVerifier verifier(archive, store);
        EXPECT_EQ(verifier.verify(ArchiveVerifier::Scope::all(), currentTime()).ok, 3);
    }
    // The first is recorded at its own name; the second could not be, so it went beside it.
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[1], paths[0]);
    EXPECT_NE(now[2], paths[1]);
    EXPECT_TRUE(now[2].find("_2.") != std::string::npos) << now[2];
    EXPECT_EQ(mediaFilesAndContents(archive), std::make_pair(std::int64_t(4), std::int64_t(4)));
}

TEST_F(SyncCoordinatorTest, ARebuildKilledAtAnyStepNeverLetsTheNextImportDoubleTheArchive) {
    const fs::path dir = backup(manyFiles(4));
    using Step = IndexRebuilder::Step;
    for (const Step step : {Step::manifestRead, Step::newIndexBuilt, Step::newIndexSynced, Step::oldIndexKept,
                            Step::oldLogMovedAside, Step::newIndexInPlace, Step::folderSynced}) {
        SCOPED_TRACE(int(step));
        const fs::path root = tmp / ("archive" + std::to_string(int(step)));
        ASSERT_EQ(coordinator().importFromBackup({.backupDir = dir, .archiveRoot = root}).newlyImported, 4);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                IndexRebuilder::rebuild(root, currentTime(), {.checkpoint = [step](Step reached) {
                                            if (reached == step) {
                                                ::_exit(3);
                                            }
                                        }});
            } catch (...) {
                ::_exit(4);
            }
            ::_exit(5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 3);

        // The index name holds a whole index, the old or the new.
        EXPECT_FALSE(IndexRebuilder::isLost(root));
        const auto run = coordinator().importFromBackup({.backupDir = dir, .archiveRoot = root});
        EXPECT_EQ(run.newlyImported, 0);
        EXPECT_EQ(run.duplicatesSkipped, 4);
        EXPECT_EQ(mediaFilesAndContents(root), std::make_pair(std::int64_t(4), std::int64_t(4)));
        // A later rebuild starts afresh and leaves nothing of the stopped one.
        IndexRebuilder::rebuild(root, currentTime() + Seconds(5));
        EXPECT_FALSE(fs::exists(root / IndexRebuilder::kBuildingFileName));
    }
}

TEST_F(SyncCoordinatorTest, ARebuildThatFailsLeavesTheOldIndexInPlace) {
    const fs::path dir = backup(manyFiles(2));
    ASSERT_EQ(coordinator().importFromBackup({.backupDir = dir, .archiveRoot = archive}).newlyImported, 2);
    // A folder in the way of the new index ends the rebuild after the manifest was read.
    fs::create_directories(archive / IndexRebuilder::kBuildingFileName / "x");
    EXPECT_ANY_THROW(IndexRebuilder::rebuild(archive, currentTime()));
    EXPECT_FALSE(IndexRebuilder::isLost(archive));
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_items;"), 2);
}

TEST_F(SyncCoordinatorTest, StagingFoldersWhoseOwnerIsGoneAreSweptAndLiveOnesKept) {
    const fs::path dir = backup(smallBackup());
    // Left by a killed inspection: its lock file is there, nobody holds it.
    const fs::path stale = platform::makePrivateDirectory(BackupParser::kStagingPrefix);
    { const FileDescriptor gone = platform::lockPrivateDirectory(stale); }
    test::writeFile(stale / "ChatStorage.sqlite", "a private copy");
    // Held by a running inspection, and one without a lock file (one being made right now).
    const fs::path live = platform::makePrivateDirectory(BackupParser::kStagingPrefix);
    const FileDescriptor held = platform::lockPrivateDirectory(live);
    const fs::path unlocked = platform::makePrivateDirectory(BackupParser::kStagingPrefix);

    auto sync = coordinator();
    EXPECT_EQ(sync.inspectBackup(dir).mediaFilesCount, 4);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live / ".lock"));
    EXPECT_TRUE(fs::exists(unlocked));

    // The folder of a parse in progress is locked for as long as its content lives.
    {
        BackupParser parser;
        const ParsedBackupContent content = parser.parse(dir);
        EXPECT_EQ(platform::removeAbandonedDirectories(BackupParser::kStagingPrefix), 0u);
        EXPECT_TRUE(fs::exists(content.tempStagingDir / "ChatStorage.sqlite"));
        content.cleanupStaging();
    }
}

} // namespace
} // namespace dunmere
