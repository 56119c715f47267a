/*
 * Checks that IndexRebuilder::rebuild can make the SQLite index anew from an archive folder. The
 * tests write media files and JSON-line manifests, run a rebuild with a fixed time, and compare
 * the returned counts and the rows of the new index. Files that the manifests name become items
 * again, and other media files are adopted as loose ones. An index that was there before is moved
 * to a backup named after the whole second of the given time, so each further rebuild in a test
 * needs a new second. The last test compares real imports with their rebuild.
 */
#include "core/archive/IndexRebuilder.h"

#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/ArchiveLock.h"
#include "core/archive/ManifestLog.h"
#include "core/archive/SyncCoordinator.h"
#include "core/platform/Sha256.h"
#include "fixture/BackupFixture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace dunmere;
namespace fs = std::filesystem;

namespace {

using Record = ManifestRecord;
using Kind = ManifestRecord::Kind;

// A finished run has two records with the same ID: an opening one with just the start, and a
// closing one that adds the end and the status. Leaving out the last two arguments gives the
// opening form; a manifest without a closing record stands for an import that was cut short.
Record runRecord(const std::string& id, double startedAt, std::optional<double> finishedAt = std::nullopt,
                 std::optional<std::string> status = std::nullopt) {
    Record r(Kind::run);
    r.runID = id;
    r.startedAt = timestampFromSeconds(startedAt);
    if (finishedAt) {
        r.finishedAt = timestampFromSeconds(*finishedAt);
    }
    r.runStatus = std::move(status);
    return r;
}

// The kind is free text so that a test can pass one the replay does not know, or none.
Record conversationRecord(const std::string& id, std::optional<std::string> kind) {
    Record r(Kind::conversation);
    r.conversationID = id;
    r.conversationKind = std::move(kind);
    return r;
}

// An item record with only what the replay needs.
Record itemRecord(const std::string& rel, const std::string& hash, const std::string& sourceID) {
    // The fields left unset here are what the replay has to fill with defaults, as the checks on
    // src::c show.
    Record r(Kind::item);
    r.archiveRelPath = rel;
    r.contentHash = hash;
    r.sourceID = sourceID;
    return r;
}

Record linkRecord(const std::string& rel, const std::string& conversationID,
                  std::optional<double> date = {}) {
    Record r(Kind::link);
    r.archiveRelPath = rel;
    r.conversationID = conversationID;
    r.sourceID = "src::" + rel;
    if (date) {
        r.mediaDate = timestampFromSeconds(*date);
    }
    return r;
}

// Writes a whole manifest at once, one JSON record per line. The tail is added without a line
// break, to imitate a last line that was cut off while being written. runID just names the file;
// the records carry their own run IDs.
void writeManifest(const fs::path& root, const std::string& runID, const std::vector<Record>& records,
                   const std::string& tail = "") {
    std::string text;
    for (const Record& r : records) {
        text += r.jsonLine() + "\n";
    }
    test::writeFile(root / ".archive-manifest" / (runID + ".jsonl"), text + tail);
}

using Row = std::vector<std::optional<std::string>>;

// Every row of a query, each column as text (NULL as none).
std::vector<Row> rows(const fs::path& database, const std::string& sql, int columns) {
    // Each call opens a connection of its own, so the rows are read apart from a store the test
    // may hold open. The caller must pass as many columns as its SELECT names.
    SQLiteDatabase db(database.string(), SQLiteDatabase::OpenMode::readOnlyLive);
    std::vector<Row> out;
    db.query(sql, [&](const SQLiteRow& row) {
        Row r;
        for (int i = 0; i < columns; ++i) {
            r.push_back(row.string(i));
        }
        out.push_back(std::move(r));
    });
    return out;
}

std::int64_t count(const fs::path& database, const std::string& sql) {
    SQLiteDatabase db(database.string(), SQLiteDatabase::OpenMode::readOnlyLive);
    // -1 marks a missing row or a NULL, so neither can be taken for a real count of 0.
    std::int64_t n = -1;
    db.query(sql, [&](const SQLiteRow& row) { n = row.int64(0).value_or(-1); });
    return n;
}

// root is just a path at first. Tests create it by writing into it, which lets them choose between
// no index, an old one and a damaged one. The fraction in now tells cutting off from rounding: the
// backup name must use 1700000000 and not 1700000001.
class IndexRebuilderTest : public ::testing::Test {
protected:
    IndexRebuilderTest() : root(tmp / "Archive"), index(root / "Archive Index.sqlite") {}

    test::TempDir tmp;
    fs::path root;
    fs::path index;
    const Timestamp now = timestampFromSeconds(1'700'000'000.9);
};

TEST_F(IndexRebuilderTest, RefusesAFolderThatIsNoArchive) {
    test::writeFile(root / "photo.jpg", "a photo of someone's home folder");
    try {
        IndexRebuilder::rebuild(root, now);
        FAIL() << "rebuilt a folder that is no archive";
    } catch (const IndexRebuilderError& e) {
        EXPECT_EQ(e.kind(), IndexRebuilderError::Kind::notAnArchive);
    }
    // The photo is still the sole entry: a refusal leaves no index, lock file or manifest folder
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(IndexRebuilderTest, AdoptsLooseFilesButNeverTheArchivesOwn) {
    // A folder with nothing but media is refused, as the test above shows, so this root gets one
    // of the archive's own entries. With no manifest lines to replay, the rows must come from
    // adopting files.
    fs::create_directories(root / ".archive-manifest");
    test::writeFile(root / "People/Anna/2024/a.JPG", "photo a");
    // A leading dot alone does not keep a file out; compare the skipped names below.
    test::writeFile(root / ".hidden.mp4", "hidden video");
    test::writeFile(root / "Safe to Delete Report.csv", "chat,kind");
    // Names that belong to the archive itself or to work in progress: temporary files by their
    // prefix, index backups with their logs, the lock, and what lies in a manifest folder, at the
    // top or deeper down.
    for (const char* skipped : {".DS_Store", ".tmp_5A1B", "People/.tmp_x.jpg", "Archive Index.17.bak.sqlite",
                                "Archive Index.17.bak.sqlite-wal", ".archive-manifest/stray.jpg",
                                "People/.archive-manifest/deep.jpg", ".archive-lock"}) {
        test::writeFile(root / skipped, "never adopted");
    }
    test::writeFile(tmp / "outside.jpg", "outside");
    fs::create_symlink(tmp / "outside.jpg", root / "People/link.jpg");
    // This link leads to tmp, which holds the archive itself, so a walk that followed it would
    // find outside.jpg and then come back into root.
    fs::create_directory_symlink(tmp.path(), root / "Linked folder");

    const IndexRebuilder::Result result = IndexRebuilder::rebuild(root, now);
    // The fields not set here keep their defaults, so the comparison also shows that no backup was
    // made and no manifest was replayed.
    IndexRebuilder::Result expected;
    expected.adoptedLooseFiles = 3;
    EXPECT_EQ(result, expected);

    const auto items = rows(index,
                            "SELECT archive_rel_path, source_id, source_path, content_hash, file_name, "
                            "file_extension, media_type, file_size, media_date, import_date, "
                            "conversation_id, conversation_kind, status, mapping_source, source_app, "
                            "verify_status FROM media_items ORDER BY archive_rel_path;",
                            16);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0][0], ".hidden.mp4");
    EXPECT_EQ(items[0][6], "video");
    EXPECT_EQ(items[1][0], "People/Anna/2024/a.JPG");
    EXPECT_EQ(items[1][1], "rebuild:People/Anna/2024/a.JPG");
    EXPECT_EQ(items[1][2], "People/Anna/2024/a.JPG");
    // No manifest describes this file, so the hash and the size (7 bytes for "photo a") come from
    // its content, the type from its name, and the source ID from its path behind a "rebuild:"
    // prefix. The media date stays NULL; the file's modification time is not used in its place.
    EXPECT_EQ(items[1][3], platform::sha256Hex("photo a"));
    EXPECT_EQ(items[1][4], "a.JPG");
    EXPECT_EQ(items[1][5], "jpg");
    EXPECT_EQ(items[1][6], "photo");
    EXPECT_EQ(items[1][7], "7");
    EXPECT_EQ(items[1][8], std::nullopt);
    // The import date is the time handed to rebuild(), not the clock.
    EXPECT_EQ(std::stod(*items[1][9]), secondsSince1970(now));
    EXPECT_EQ(items[1][10], "unknown:unmapped");
    EXPECT_EQ(items[1][11], "unknown");
    EXPECT_EQ(items[1][12], "unmapped");
    EXPECT_EQ(items[1][13], "none");
    EXPECT_EQ(items[1][14], "whatsapp");
    EXPECT_EQ(items[1][15], std::nullopt);
    EXPECT_EQ(items[2][0], "Safe to Delete Report.csv");
    EXPECT_EQ(items[2][6], "document");
    EXPECT_EQ(count(index, "SELECT COUNT(*) FROM media_links WHERE conversation_id = 'unknown:unmapped';"),
              3);
    const auto chats =
        rows(index, "SELECT id, kind, jid, phone_number, display_name, folder_name FROM conversations;", 6);
    // The three adopted files share one chat row.
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0], (Row{"unknown:unmapped", "unknown", std::nullopt, std::nullopt, "Unknown Contact",
                             "Unmapped"}));
}

TEST_F(IndexRebuilderTest, ReplaysTheManifestByItsRules) {
    test::writeFile(root / "People/Anna/2024/a.jpg", "photo a");
    test::writeFile(root / "Groups/G/2024/c.heic", "photo c");
    // This file exists and the record for ../escape.jpg has its true hash, so what rules it out is
    // the path leading out of the root.
    test::writeFile(tmp / "escape.jpg", "outside the archive");

    Record full = itemRecord("People/Anna/2024/a.jpg", platform::sha256Hex("photo a"), "src::a");
    full.sourcePath = "Message/Media/a.jpg";
    full.fileName = "a.jpg";
    full.fileExtension = "jpg";
    full.mediaType = "photo";
    full.fileSize = 7;
    full.mediaDate = timestampFromSeconds(50.25);
    full.importDate = timestampFromSeconds(60.5);
    full.conversationID = "+1";
    full.conversationKind = "person";
    full.phoneNumber = "+1";
    full.contactName = "Anna";
    full.status = "version_conflict";
    full.mappingSource = "folder";
    full.sourceApp = "business";
    Record anna = conversationRecord("+1", "person");
    anna.jid = "1@s.whatsapp.net";
    anna.phoneNumber = "+1";
    anna.displayName = "Anna";
    anna.folderName = "Anna (+1)";
    // An unknown type, status or kind does not drop an item; the values fall back to other,
    // imported and unknown. hash-c is not the hash of the file's bytes either, and the item is
    // still taken.
    Record anyTypes = itemRecord("Groups/G/2024/c.heic", "hash-c", "src::c");
    anyTypes.mediaType = "hologram";
    anyTypes.status = "lost";
    anyTypes.conversationKind = "robot";
    Record noHash = itemRecord("Groups/G/2024/c2.heic", "x", "src::c2");
    // Without a hash the record is passed over altogether, so c2.heic, which does not exist, is
    // not counted among the missing files.
    noHash.contentHash.reset();

    // Sorts first (no run record): its link comes before the item that makes the path.
    writeManifest(root, "0-early",
                  {linkRecord("People/Anna/2024/a.jpg", "+1"), conversationRecord("g", "group")});
    // In a conversation record an unknown or absent kind does drop the record, so bad and nokind
    // leave no chat. The repeated link adds no second chat to the item, and the second item record
    // for a.jpg loses to the first. The tail stops in the middle of a record and is skipped
    // without losing the lines before it.
    writeManifest(root, "R1",
                  {
                      runRecord("R1", 100),
                      anna,
                      conversationRecord("bad", "robot"),
                      conversationRecord("nokind", std::nullopt),
                      full,
                      linkRecord("People/Anna/2024/a.jpg", "+1", 50.25),
                      linkRecord("People/Anna/2024/a.jpg", "+1", 50.25),
                      itemRecord("People/Anna/2024/gone.jpg", "hash-gone", "src::gone"),
                      linkRecord("People/Anna/2024/gone.jpg", "+1"),
                      itemRecord("../escape.jpg", platform::sha256Hex("outside the archive"), "src::escape"),
                      itemRecord("/etc/hostname", "hash", "src::abs"),
                      itemRecord("People/Anna/2024/a.jpg", "other-hash", "src::again"),
                      noHash,
                      anyTypes,
                      runRecord("R1", 100, 200, "completed_with_errors"),
                  },
                  R"({"type":"item","archiveRelPath":"Groups/G/20)");
    writeManifest(root, "R2", {runRecord("R2", 300)});

    const IndexRebuilder::Result result = IndexRebuilder::rebuild(root, now);
    IndexRebuilder::Result expected;
    // Counts manifest files, not run records: 0-early has no run record and R1 has two. The table
    // of runs gets two rows, for R1 and R2.
    expected.runs = 3;
    expected.conversations = 2;
    expected.items = 2;
    expected.links = 2;
    // These are gone.jpg, ../escape.jpg and /etc/hostname. An absolute path counts as missing
    // whether or not such a file exists on the machine.
    expected.missingFiles = 3;
    EXPECT_EQ(result, expected);

    ArchiveIndexStore store(root);
    const auto runs = store.fetchImportRuns(20);
    ASSERT_EQ(runs.size(), 2u);
    ImportRunSummary restored;
    restored.id = "R1";
    restored.startedAt = timestampFromSeconds(100);
    restored.finishedAt = timestampFromSeconds(200);
    restored.completenessNote = "Restored from manifest by index rebuild.";
    restored.status = RunStatus::completedWithErrors;
    // Runs come newest first, so R2 stands at 0 and R1 at 1.
    EXPECT_EQ(runs[1], restored);
    // R2 never got its closing record: it stopped before it finished, and comes back as failed.
    ImportRunSummary interrupted;
    interrupted.id = "R2";
    interrupted.startedAt = timestampFromSeconds(300);
    interrupted.sourceMayBeIncomplete = true;
    interrupted.completenessNote = std::string(run_status::interruptedNote);
    interrupted.status = RunStatus::failed;
    EXPECT_EQ(runs[0], interrupted);

    // Looks up the row's ID past the store, so that the store's chat filter below is checked
    // against a separate answer.
    const auto found = rows(index, "SELECT id FROM media_items WHERE source_id = 'src::a';", 1);
    ASSERT_EQ(found.size(), 1u);
    const std::int64_t aID = std::stoll(*found[0][0]);
    ArchiveIndexStore::MediaFilter annasChat;
    annasChat.conversationID = "+1";
    const auto items = store.fetchMediaItems(annasChat, 10, 0);
    ASSERT_EQ(items.size(), 1u);
    const ArchivedMediaItem& a = items[0];
    EXPECT_EQ(a.id, aID);
    EXPECT_EQ(a.sourceID, "src::a");
    EXPECT_EQ(a.sourcePath, "Message/Media/a.jpg");
    EXPECT_EQ(a.fileSize, 7);
    EXPECT_EQ(a.mediaDate, timestampFromSeconds(50.25));
    EXPECT_EQ(a.importDate, timestampFromSeconds(60.5));
    EXPECT_EQ(a.contactName, "Anna");
    EXPECT_EQ(a.status, ImportItemStatus::versionConflict);
    EXPECT_EQ(a.mappingSource, MappingSource::folder);
    EXPECT_EQ(a.sourceApp, SourceApp::business);
    EXPECT_EQ(a.verifyStatus, std::nullopt);
    EXPECT_EQ(store.linkedConversationIDs(a.id), std::vector<std::string>{"+1"});

    // Shows what fills the gaps of a sparse record: name and extension come from the path, the
    // import date is the time of the rebuild, and the source path is empty. The size is 0 although
    // the file has bytes, so it is not read from disk for a replayed item.
    const auto c = rows(index,
                        "SELECT file_name, file_extension, media_type, file_size, import_date, "
                        "conversation_id, conversation_kind, status, mapping_source, source_app, source_path "
                        "FROM media_items WHERE source_id = 'src::c';",
                        11);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0][0], "c.heic");
    EXPECT_EQ(c[0][1], "heic");
    EXPECT_EQ(c[0][2], "other");
    EXPECT_EQ(c[0][3], "0");
    EXPECT_EQ(std::stod(*c[0][4]), secondsSince1970(now));
    EXPECT_EQ(c[0][5], "unknown:unmapped");
    EXPECT_EQ(c[0][6], "unknown");
    EXPECT_EQ(c[0][7], "imported");
    EXPECT_EQ(c[0][8], "none");
    EXPECT_EQ(c[0][9], "whatsapp");
    EXPECT_EQ(c[0][10], "");

    const auto chats = store.fetchConversations();
    ASSERT_EQ(chats.size(), 2u);
    // The order of the chats is not relied on. The record for g had no names, so its ID serves as
    // both display and folder name.
    for (const ConversationRecord& chat : chats) {
        if (chat.id == "+1") {
            EXPECT_EQ(chat, (ConversationRecord{"+1", ConversationKind::person, "1@s.whatsapp.net", "+1",
                                                "Anna", "Anna (+1)", 1}));
        } else {
            EXPECT_EQ(chat, (ConversationRecord{"g", ConversationKind::group, std::nullopt, std::nullopt, "g",
                                                "g", 0}));
        }
    }
}

TEST_F(IndexRebuilderTest, ComposedAndDecomposedNamesAreOnePath) {
    // The same name in two Unicode forms: accented letters as one code point, or as a plain letter
    // followed by a combining mark. The bytes differ, so a plain string comparison would see two
    // paths.
    const std::string composed = "People/Zo\u00EB/2024/caf\u00E9.jpg";
    const std::string decomposed = "People/Zoe\u0308/2024/cafe\u0301.jpg";
    test::writeFile(root / composed, "photo");
    // The item is recorded in the form the disk does not have and must still find its file; the
    // link in the other form must find that item. The third record names the same path again and
    // adds nothing, so items stays at 1.
    writeManifest(root, "R1",
                  {itemRecord(decomposed, platform::sha256Hex("photo"), "src::z"), linkRecord(composed, "+1"),
                   itemRecord(composed, "second spelling", "src::z2")});

    const IndexRebuilder::Result result = IndexRebuilder::rebuild(root, now);
    EXPECT_EQ(result.items, 1);
    EXPECT_EQ(result.links, 1);
    EXPECT_EQ(result.missingFiles, 0);
    EXPECT_EQ(result.adoptedLooseFiles, 0);
    // The index names the file as the file system spells it, so later checks find it.
    EXPECT_EQ(rows(index, "SELECT archive_rel_path FROM media_items;", 1), (std::vector<Row>{{composed}}));
}

// The counterpart of the test above: when both spellings exist on disk, the exact spelling must
// decide. Comparing normalised names alone would take the second file as already indexed and leave
// it out.
TEST_F(IndexRebuilderTest, TwoFilesSpelledAlikeAreBothIndexed) {
    // The file system tells the two spellings apart, so both files are archived media.
    const std::string composed = "Loose/caf\u00E9.jpg";
    const std::string decomposed = "Loose/cafe\u0301.jpg";
    test::writeFile(root / composed, "one");
    test::writeFile(root / decomposed, "two");
    writeManifest(root, "R1", {itemRecord(composed, platform::sha256Hex("one"), "src::one")});
    const IndexRebuilder::Result result = IndexRebuilder::rebuild(root, now);
    EXPECT_EQ(result.items, 1);
    EXPECT_EQ(result.adoptedLooseFiles, 1);
    EXPECT_EQ(rows(index, "SELECT archive_rel_path FROM media_items WHERE status = 'unmapped';", 1),
              (std::vector<Row>{{decomposed}}));
}

TEST_F(IndexRebuilderTest, OldIndexIsKeptWholeAndNeverOverwritten) {
    // An import killed after committing a row: the row lives only in the write-ahead log.
    fs::create_directories(root);
    // The import runs in a child process because leaving with _exit skips the store's destructor.
    // A normal close of the last connection would copy the log into the database and delete it,
    // and there would be no -wal file to test with.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ArchiveIndexStore store(root);
        ImportRunSummary run;
        run.id = "KILLED";
        run.startedAt = timestampFromSeconds(5);
        run.status = RunStatus::running;
        store.saveImportRun(run);
        ::_exit(0);
    }
    int status = 0;
    // Waits for the child to end, so that its connection and locks are gone before the rebuild
    // starts.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::exists(index.string() + "-wal"));

    const IndexRebuilder::Result first = IndexRebuilder::rebuild(root, now);
    const fs::path backup = root / "Archive Index.1700000000.bak.sqlite";
    EXPECT_EQ(first.backupURL, backup);
    // The row was in the log alone, so finding it here shows that the log's content went along
    // with the database. The new index has no runs, as there is no manifest to replay.
    EXPECT_EQ(count(backup, "SELECT COUNT(*) FROM import_runs WHERE id = 'KILLED';"), 1);
    EXPECT_EQ(count(index, "SELECT COUNT(*) FROM import_runs;"), 0);
    // The log may be absent or empty. The exists check comes first because file_size throws for a
    // missing file.
    EXPECT_FALSE(fs::exists(index.string() + "-wal") && fs::file_size(index.string() + "-wal") > 0);

    // A second rebuild within the same second must not replace the first one's backup.
    try {
        // Another fraction of the same second, so the backup would get the same name as before.
        IndexRebuilder::rebuild(root, timestampFromSeconds(1'700'000'000.1));
        FAIL() << "second rebuild in the same second went ahead";
    } catch (const IndexRebuilderError& e) {
        EXPECT_EQ(e.kind(), IndexRebuilderError::Kind::backupExists);
    }
    // The refusal must leave the current index in its place, or the archive would be without one.
    EXPECT_TRUE(fs::exists(index));
    EXPECT_EQ(count(backup, "SELECT COUNT(*) FROM import_runs WHERE id = 'KILLED';"), 1);

    // One second later the name is free. What is moved aside now is the index that the first
    // rebuild made.
    const IndexRebuilder::Result later = IndexRebuilder::rebuild(root, timestampFromSeconds(1'700'000'001));
    EXPECT_EQ(later.backupURL, root / "Archive Index.1700000001.bak.sqlite");
    EXPECT_EQ(later.adoptedLooseFiles, 0) << "index backups are never adopted";
}

TEST_F(IndexRebuilderTest, TheRebuiltIndexIsLeftInTheWriteAheadModeWithNothingBesideIt) {
    writeManifest(root, "R1", {runRecord("R1", 1, 2)});
    { ArchiveIndexStore old(root); }
    // The store opened and closed just above has left an old index, so this rebuild also has one
    // to move aside.
    IndexRebuilder::rebuild(root, now);
    // The file format's read and write versions: 2 for the write-ahead log, so the next open has
    // nothing to switch in place (where a stop would leave a rollback journal beside the live index).
    const std::string header = test::readFile(index).substr(18, 2);
    EXPECT_EQ(header, std::string("\x02\x02", 2));
    for (const char* suffix : {"-journal", "-wal"}) {
        EXPECT_FALSE(fs::exists(index.string() + suffix)) << suffix;
    }
    // The journal is looked for once more after this call: asking whether the index is lost must
    // not leave a file beside it.
    EXPECT_FALSE(IndexRebuilder::isLost(root));
    EXPECT_FALSE(fs::exists(index.string() + "-journal"));
}

// SQLite finds a log by adding -wal or -shm to the database's name, so the three files must be
// renamed together, suffix last. A log left behind would lie beside the new index under the name
// SQLite looks for. The content is compared as raw bytes, since such a file cannot be opened as a
// database.
TEST_F(IndexRebuilderTest, DamagedIndexMovesWithItsLogFiles) {
    test::writeFile(index, "this is not a database");
    test::writeFile(index.string() + "-wal", "log");
    test::writeFile(index.string() + "-shm", "shm");
    const IndexRebuilder::Result result = IndexRebuilder::rebuild(root, now);
    const std::string backup = (root / "Archive Index.1700000000.bak.sqlite").string();
    EXPECT_EQ(test::readFile(backup), "this is not a database");
    EXPECT_EQ(test::readFile(backup + "-wal"), "log");
    EXPECT_EQ(test::readFile(backup + "-shm"), "shm");
    EXPECT_EQ(count(index, "PRAGMA user_version;"), ArchiveIndexStore::schemaVersion);
}

TEST_F(IndexRebuilderTest, RefusedWhileAnotherWriterHoldsTheArchive) {
    { ArchiveIndexStore store(root); }
    // Held until the end of the test, as a running import would hold it. The store above is
    // already closed, so the lock is what stands in the way.
    const ArchiveLock importRunning(root);
    try {
        IndexRebuilder::rebuild(root, now);
        FAIL() << "rebuilt under a running import";
    } catch (const ArchiveLockError& e) {
        EXPECT_EQ(e.kind(), ArchiveLockError::Kind::busy);
    }
    // The busy lock must stop the rebuild before it touches the old index: that is still in place
    // and no backup exists.
    EXPECT_TRUE(fs::exists(index));
    EXPECT_FALSE(fs::exists(root / "Archive Index.1700000000.bak.sqlite"));
}

TEST_F(IndexRebuilderTest, RebuildingTwiceGivesTheSameIndex) {
    test::writeFile(root / "People/A/2024/a.jpg", "a");
    test::writeFile(root / "Loose/b.png", "b");
    writeManifest(root, "R1",
                  {runRecord("R1", 1, 2, "completed"), conversationRecord("+1", "person"),
                   itemRecord("People/A/2024/a.jpg", platform::sha256Hex("a"), "src::a"),
                   linkRecord("People/A/2024/a.jpg", "+1")});
    const IndexRebuilder::Result first = IndexRebuilder::rebuild(root, now);
    // The first rebuild found no index and made no backup; this one moves that result aside. b.png
    // counts as loose again, so adopting it the first time did not add it to a manifest.
    const IndexRebuilder::Result second = IndexRebuilder::rebuild(root, timestampFromSeconds(1'700'000'100));
    EXPECT_EQ(first.items, 1);
    EXPECT_EQ(first.adoptedLooseFiles, 1);
    IndexRebuilder::Result expected = first;
    expected.backupURL = root / "Archive Index.1700000100.bak.sqlite";
    EXPECT_EQ(second, expected);
    // One item from the manifest and one adopted file.
    EXPECT_EQ(count(index, "SELECT COUNT(*) FROM media_items;"), 2);
}

// Issue records come back as their runs' import issues, with their chats and times, so the files a
// backup lacked still hold their chats back; a manifest from before there were issue records (R1: only
// the four older kinds) is replayed as ever.
TEST_F(IndexRebuilderTest, RestoresTheRunsIssuesAndReadsManifestsWithoutThem) {
    test::writeFile(root / "People/A/2024/a.jpg", "a");
    writeManifest(root, "R1",
                  {runRecord("R1", 1), conversationRecord("+1", "person"),
                   itemRecord("People/A/2024/a.jpg", platform::sha256Hex("a"), "src::Media/a.jpg"),
                   linkRecord("People/A/2024/a.jpg", "+1"), runRecord("R1", 1, 2, "completed")});
    const std::string missing(ArchiveIndexStore::missingCopyReason);
    // Each of these three records is built complete and then loses one field, so that field alone
    // explains the outcome. Without a reason or a run ID the issue is dropped, even though the
    // file is named after R2; without a time it is kept.
    Record noReason = ManifestLog::issue("R2", "Media/x.jpg", "", timestampFromSeconds(11));
    noReason.reason.reset();
    Record noRun = ManifestLog::issue("R2", "Media/y.jpg", "Copy failed.", timestampFromSeconds(11));
    noRun.runID.reset();
    Record noTime = ManifestLog::issue("R2", "Media/z.jpg", "Copy failed.", timestampFromSeconds(11));
    noTime.time.reset();
    writeManifest(
        root, "R2",
        {runRecord("R2", 10),
         ManifestLog::issue("R2", "Media/b.jpg", missing, timestampFromSeconds(11.25), "+1"),
         ManifestLog::issue("R2", "Media/c.jpg", missing, timestampFromSeconds(11.25), "unknown:unmapped"),
         noReason, noRun, noTime, runRecord("R2", 10, 20, "completed")});

    const IndexRebuilder::Result result = IndexRebuilder::rebuild(root, now);
    EXPECT_EQ(result.runs, 2);
    EXPECT_EQ(result.items, 1);
    EXPECT_EQ(result.links, 1);
    EXPECT_EQ(result.issues, 3);
    EXPECT_EQ(
        rows(index, "SELECT run_id, source_path, reason, conversation_id FROM import_issues ORDER BY id;", 4),
        (std::vector<Row>{{"R2", "Media/b.jpg", missing, "+1"},
                          {"R2", "Media/c.jpg", missing, "unknown:unmapped"},
                          {"R2", "Media/z.jpg", "Copy failed.", std::nullopt}}));
    ArchiveIndexStore store(root);
    const auto issues = store.fetchIssues("R2", 10);
    ASSERT_EQ(issues.size(), 3u);
    // z.jpg, whose record had no time, comes first with the time of the rebuild.
    EXPECT_EQ(issues[0].createdAt, now);
    EXPECT_EQ(issues[2].createdAt, timestampFromSeconds(11.25));
    // z.jpg has another reason and no chat, and is not listed as a missing copy.
    EXPECT_EQ(store.missingCopies("R2"), (std::vector<ArchiveIndexStore::MissingCopy>{
                                             {"+1", "Media/b.jpg"}, {"unknown:unmapped", "Media/c.jpg"}}));
    EXPECT_TRUE(store.fetchIssues("R1", 10).empty());
}

// What a rebuild must bring back of an index an import made: runs (their manifest's part), chats,
// items and links, all compared by value.
std::vector<std::vector<Row>> indexContent(const fs::path& database) {
    // The parts come in a fixed order that the test uses by index: runs, chats, items, links,
    // issues. Row IDs are not selected, as a rebuild may number rows anew; links name their item
    // by its path through a join for the same reason. A run's note is left out too, because a
    // rebuild puts in its own.
    return {
        rows(database,
             "SELECT id, started_at, finished_at, status, newly_imported, duplicates_skipped, error_count "
             "FROM import_runs ORDER BY id;",
             7),
        rows(database,
             "SELECT id, kind, jid, phone_number, display_name, folder_name FROM conversations ORDER BY id;",
             6),
        rows(database,
             "SELECT source_id, source_path, content_hash, archive_rel_path, file_name, file_extension, "
             "media_type, "
             "file_size, media_date, import_date, conversation_id, conversation_kind, contact_name, "
             "phone_number, "
             "group_name, status, pending_status, mapping_source, source_app FROM media_items "
             "ORDER BY archive_rel_path;",
             19),
        rows(database,
             "SELECT m.archive_rel_path, l.conversation_id, l.source_id, l.media_date FROM media_links l "
             "JOIN media_items m ON m.id = l.media_id ORDER BY 1, 2;",
             4),
        rows(database,
             "SELECT run_id, source_path, reason, created_at, conversation_id FROM import_issues "
             "ORDER BY run_id, id;",
             5),
    };
}

// Imports two generated backups, one after the other, and compares the index before and after a
// rebuild. Together they bring a missing file, a file of no chat, a file in two chats and a
// changed file, so the comparison covers issues, extra links and second versions as well as plain
// items.
TEST_F(IndexRebuilderTest, RebuildOfARealImportReproducesTheIndex) {
    fixture::RandomOptions options;
    options.seed = 11;
    options.chats = 8;
    options.media = 40;
    options.mediaSize = 512;
    options.businessChats = 2;
    options.businessMedia = 6;
    fixture::BackupPlan plan = fixture::randomBackup(options);
    // Files the backup lacks and files of no chat: issues of each run.
    plan.whatsapp.media.back().missingBlob = true;
    // The second to last entry, while the missing file is the last, so the two cases do not fall
    // on the same file.
    plan.whatsapp.media.end()[-2].chat.reset();
    plan.whatsapp.media.end()[-2].relativePath = "Message/Media/Loose/0/loose.jpg";
    // The same file sent again in a second chat becomes one item with two links.
    auto& media = plan.whatsapp.media;
    // Takes the first file that belongs to a chat, because the next step reads its chat number.
    const auto named =
        std::find_if(media.begin(), media.end(), [](const fixture::Media& m) { return m.chat; });
    ASSERT_NE(named, media.end());
    // The next chat, going round to the first after the last: of 8 chats, number 7 gives (7 + 1) %
    // 8 = 0. This differs from the file's own chat as long as there is more than one.
    named->alsoSent.push_back(
        {.chat = (*named->chat + 1) % plan.whatsapp.chats.size(), .date = 1718000000.0});
    SyncCoordinator sync([](const fs::path&) { return std::optional<std::int64_t>(); },
                         [](const fs::path&, const fs::path&) { return false; });
    const fs::path firstBackup = fixture::writeBackup(plan, tmp / "one");
    ASSERT_EQ(sync.importFromBackup({.backupDir = firstBackup, .archiveRoot = root}).status,
              RunStatus::completed);
    // Changed content of a known file: a second version beside the first.
    plan.whatsapp.media[2].bytes = "changed content";
    // Written after the change and into a folder of its own, so the second import meets the new
    // bytes under the known path.
    const fs::path secondBackup = fixture::writeBackup(plan, tmp / "two");
    const ImportRunSummary second = sync.importFromBackup({.backupDir = secondBackup, .archiveRoot = root});
    ASSERT_EQ(second.status, RunStatus::completed);
    ASSERT_EQ(second.versionConflicts, 1);

    const auto before = indexContent(index);
    // These checks guard the comparison itself, since two empty indexes would be equal as well.
    // The file sent to two chats is why there must be more links than items.
    ASSERT_EQ(before[0].size(), 2u);
    ASSERT_GT(before[2].size(), 40u);
    ASSERT_GT(before[3].size(), before[2].size());
    // The missing file in each run, the file of no chat in the first (the second finds it archived).
    ASSERT_EQ(before[4].size(), 3u);

    const IndexRebuilder::Result result = IndexRebuilder::rebuild(root, now);
    EXPECT_EQ(result.runs, 2);
    EXPECT_EQ(result.items, static_cast<std::int64_t>(before[2].size()));
    EXPECT_EQ(result.missingFiles, 0);
    // The files the imports stored are named by the manifests, the second version included, so
    // nothing is left to adopt.
    EXPECT_EQ(result.adoptedLooseFiles, 0);
    EXPECT_EQ(result.unreadableFiles, 0);
    const auto after = indexContent(index);
    EXPECT_EQ(after[0], before[0]) << "runs";
    EXPECT_EQ(after[1], before[1]) << "chats";
    EXPECT_EQ(after[2], before[2]) << "items";
    EXPECT_EQ(after[3], before[3]) << "links";
    // Issue times are among the compared columns, so they must come from the manifest and not from
    // the time of the rebuild.
    EXPECT_EQ(after[4], before[4]) << "issues";
}

} // namespace
