/*
 * Checks how opening an archive index creates, upgrades or refuses it. Most upgrade tests build an
 * SQLite file through SQLiteDatabase alone, at an older schema version, close it, then construct
 * an ArchiveIndexStore on the same root, whose constructor runs the migrations. The results are
 * read back with plain SQL, mostly flattened into strings by one helper. State passes between
 * these stages through the file on disk, so each raw connection sits in its own scope and is
 * closed before the store opens. Other tests cover a fresh root, an absent index, an unconnected
 * drive, a file from a newer build, a step that fails midway and two processes migrating together.
 */
#include "core/archive/ArchiveIndexStore.h"
#include "core/platform/StorageError.h"
#include "core/sqlite/SQLiteDatabase.h"
#include "support/ChildProcesses.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using namespace dunmere;
namespace fs = std::filesystem;

namespace {

// The index as the first release wrote it, kept here by hand so migrations are tested against the old
// format itself, not against today's code.
constexpr const char* kSchemaV1 = R"SQL(
CREATE TABLE conversations (id TEXT PRIMARY KEY, kind TEXT NOT NULL, jid TEXT, phone_number TEXT,
    display_name TEXT NOT NULL, folder_name TEXT NOT NULL, updated_at REAL NOT NULL);
CREATE TABLE media_items (id INTEGER PRIMARY KEY AUTOINCREMENT, source_id TEXT NOT NULL,
    source_path TEXT NOT NULL, content_hash TEXT NOT NULL, archive_rel_path TEXT NOT NULL UNIQUE,
    file_name TEXT NOT NULL, file_extension TEXT NOT NULL, media_type TEXT NOT NULL,
    file_size INTEGER NOT NULL, media_date REAL, import_date REAL NOT NULL, conversation_id TEXT NOT NULL,
    conversation_kind TEXT NOT NULL, contact_name TEXT, phone_number TEXT, group_name TEXT,
    status TEXT NOT NULL);
CREATE INDEX idx_media_source_id ON media_items(source_id);
CREATE INDEX idx_media_hash ON media_items(content_hash);
CREATE INDEX idx_media_conv ON media_items(conversation_id);
CREATE INDEX idx_media_type ON media_items(media_type);
CREATE INDEX idx_media_date ON media_items(media_date);
CREATE TABLE import_runs (id TEXT PRIMARY KEY, started_at REAL NOT NULL, finished_at REAL, device_udid TEXT,
    device_name TEXT, backup_encrypted INTEGER NOT NULL DEFAULT 0,
    source_may_be_incomplete INTEGER NOT NULL DEFAULT 0, completeness_note TEXT NOT NULL,
    total_scanned INTEGER NOT NULL DEFAULT 0, newly_imported INTEGER NOT NULL DEFAULT 0,
    duplicates_skipped INTEGER NOT NULL DEFAULT 0, unmapped_count INTEGER NOT NULL DEFAULT 0,
    version_conflicts INTEGER NOT NULL DEFAULT 0, error_count INTEGER NOT NULL DEFAULT 0,
    thumbnails_skipped INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL);
CREATE TABLE import_issues (id INTEGER PRIMARY KEY AUTOINCREMENT, run_id TEXT NOT NULL,
    source_path TEXT NOT NULL, reason TEXT NOT NULL, created_at REAL NOT NULL);
)SQL";

// What a version 2 file has beyond kSchemaV1. It alters media_items, so it must run after
// kSchemaV1.
constexpr const char* kV2Additions = R"SQL(
ALTER TABLE media_items ADD COLUMN pending_status TEXT;
CREATE INDEX idx_media_status ON media_items(status);
)SQL";

// Everything gained between versions 2 and 4. The failed-step test expects media_links to be there
// at version 3 already, but mapping_source not yet, so this script can't stand for step 4 alone.
constexpr const char* kV4Additions = R"SQL(
CREATE TABLE media_links (media_id INTEGER NOT NULL, conversation_id TEXT NOT NULL, source_id TEXT,
    media_date REAL, PRIMARY KEY (media_id, conversation_id));
CREATE INDEX idx_links_conv ON media_links(conversation_id);
ALTER TABLE media_items ADD COLUMN mapping_source TEXT;
ALTER TABLE media_items ADD COLUMN source_app TEXT;
ALTER TABLE media_items ADD COLUMN verified_at REAL;
ALTER TABLE media_items ADD COLUMN verify_status TEXT;
CREATE INDEX idx_media_verify ON media_items(verify_status, verified_at);
)SQL";

// Spells the file name out instead of asking the store for it, so a changed name in the store
// makes these tests fail rather than follow along.
fs::path indexPath(const fs::path& root) {
    return root / "Archive Index.sqlite";
}

// Builds the file cumulatively: 0 and 1 get the first tables, 2 and 3 also kV2Additions, 4 all
// three scripts. A file stamped 3 would lack media_links, which a real version 3 file has, so use
// 0, 1, 2 or 4. Going through SQLiteDatabase keeps the store's migrations from running here.
void writeOldIndex(const fs::path& root, int version) {
    fs::create_directories(root);
    SQLiteDatabase db(indexPath(root).string(), false);
    db.execute(kSchemaV1);
    if (version >= 2) {
        db.execute(kV2Additions);
    }
    if (version >= 4) {
        db.execute(kV4Additions);
    }
    // Stamped separately from the tables, so version 0 can describe a file that has the first
    // tables but no version number.
    db.setUserVersion(version);
}

// A media row in the 17 columns of the first release.
void addOldItem(SQLiteDatabase& db, std::int64_t id, const std::string& sourceID, const std::string& relPath,
                const std::string& conversationID, const std::string& status,
                std::optional<double> mediaDate) {
    // Names 14 columns and leaves contact_name, phone_number and group_name NULL, so a phone
    // number seen after a migration was put there by it. The hash comes from the id (id 3 gives
    // "hash3"), and conversation_kind is 'person' even for groups and unknown chats. Callers must
    // pass a distinct relPath per row because archive_rel_path is UNIQUE. The statement works on
    // version 2 and 4 files too, since later columns are nullable.
    db.run(
        "INSERT INTO media_items (id, source_id, source_path, content_hash, archive_rel_path, file_name, "
        "file_extension, media_type, file_size, media_date, import_date, conversation_id, conversation_kind, "
        "status) VALUES (?, ?, 'Media/x.jpg', ?, ?, 'x.jpg', 'jpg', 'photo', 10, ?, 1000.0, ?, 'person', ?);",
        {id, sourceID, "hash" + std::to_string(id), relPath, mediaDate, conversationID, status});
}

void addOldConversation(SQLiteDatabase& db, const std::string& id, const std::string& kind,
                        const std::string& name) {
    // The id is bound to phone_number as well, for groups and unknown chats too, which is why the
    // expected rows below repeat it. The folder is derived from the name: "Family" gets "Family
    // folder".
    db.run("INSERT INTO conversations (id, kind, jid, phone_number, display_name, folder_name, updated_at) "
           "VALUES (?, ?, NULL, ?, ?, ?, 1.0);",
           {id, kind, id, name, name + " folder"});
}

// Turns each result row into one string, with up to four columns joined by "|", so that a whole
// result can be compared at once. Row order is the query's, so queries returning several rows need
// an ORDER BY.
std::vector<std::string> strings(SQLiteDatabase& db, const std::string& sql,
                                 const std::vector<SQLiteValue>& bindings = {}) {
    std::vector<std::string> out;
    db.query(sql, bindings, [&](const SQLiteRow& row) {
        std::string line;
        // Stops at the first NULL, which cuts the line short: values 1, "a", NULL, 5 give "1|a",
        // and the 5 is lost. Shorter queries end the same way, so isNull has to answer true past
        // the last column. A fifth column would be ignored.
        for (int c = 0; c < 4 && !row.isNull(c); ++c) {
            line += (c ? "|" : "") + row.string(c).value_or("");
        }
        out.push_back(line);
    });
    return out;
}

// Reads the version without constructing a store, which could itself migrate the file and hide
// what was on disk.
std::int64_t fileVersion(const fs::path& root) {
    SQLiteDatabase db(indexPath(root).string(), false);
    return db.userVersion();
}

} // namespace

// Neither "Drive" nor "Archive" exists under the temporary directory, so the store has to create
// the nested folders as well as the file.
TEST(ArchiveIndexSchemaTest, NewRootGetsTheFullSchemaAtVersion6) {
    test::TempDir tmp;
    const fs::path root = tmp / "Drive/Archive";
    ArchiveIndexStore store(root);
    EXPECT_EQ(store.databaseURL(), root / "Archive Index.sqlite");
    EXPECT_TRUE(fs::is_regular_file(store.databaseURL()));

    auto& db = store.database();
    EXPECT_EQ(db.userVersion(), ArchiveIndexStore::schemaVersion);
    // The name filter drops SQLite's own tables, such as sqlite_sequence, which appears because of
    // the AUTOINCREMENT ids.
    EXPECT_EQ(strings(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                          "ORDER BY name;"),
              (std::vector<std::string>{"conversations", "import_issues", "import_runs", "media_items",
                                        "media_links"}));
    // Matching on the idx_ prefix leaves out the automatic indexes SQLite makes for UNIQUE and
    // PRIMARY KEY columns.
    EXPECT_EQ(
        strings(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
                    "ORDER BY name;"),
        (std::vector<std::string>{"idx_issues_run", "idx_links_conv", "idx_media_browse", "idx_media_conv",
                                  "idx_media_date", "idx_media_hash", "idx_media_source_id",
                                  "idx_media_status", "idx_media_type", "idx_media_verify"}));
    // Ordering by cid pins column positions, not just names. ALTER TABLE appends columns, so the
    // 17 first-release ones lead and the later ones follow in the order the steps added them.
    EXPECT_EQ(strings(db, "SELECT name FROM pragma_table_info('media_items') ORDER BY cid;"),
              (std::vector<std::string>{
                  "id",          "source_id",       "source_path",       "content_hash",   "archive_rel_path",
                  "file_name",   "file_extension",  "media_type",        "file_size",      "media_date",
                  "import_date", "conversation_id", "conversation_kind", "contact_name",   "phone_number",
                  "group_name",  "status",          "pending_status",    "mapping_source", "source_app",
                  "verified_at", "verify_status"}));
    // The trailing conversation_id is in none of the handwritten scripts above, so old files must
    // gain it through migration.
    EXPECT_EQ(
        strings(db, "SELECT name FROM pragma_table_info('import_issues') ORDER BY cid;"),
        (std::vector<std::string>{"id", "run_id", "source_path", "reason", "created_at", "conversation_id"}));
}

// An empty file differs from an absent one: openExisting would return null for the latter, but
// here it must find the index the store filled in.
TEST(ArchiveIndexSchemaTest, EmptyVersion0FileIsMigratedAndReopeningChangesNothing) {
    test::TempDir tmp;
    {
        fs::create_directories(tmp.path());
        SQLiteDatabase db(indexPath(tmp.path()).string(), false);
        EXPECT_EQ(db.userVersion(), 0);
    }
    { ArchiveIndexStore store(tmp.path()); }
    auto again = ArchiveIndexStore::openExisting(tmp.path());
    // Fatal, because the next lines dereference the pointer.
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->database().userVersion(), ArchiveIndexStore::schemaVersion);
    EXPECT_TRUE(again->database().tableExists("media_links"));
}

// Archives made before the media browser's index get it at their next open, without a new version.
TEST(ArchiveIndexSchemaTest, CurrentFileWithoutTheBrowseIndexGetsItAtOpen) {
    test::TempDir tmp;
    { ArchiveIndexStore store(tmp.path()); }
    {
        SQLiteDatabase db(indexPath(tmp.path()).string(), false);
        // Dropping the index leaves user_version at the current number, so no numbered step is due
        // and the store has to restore the index by a check outside them.
        db.execute("DROP INDEX idx_media_browse;");
    }
    ArchiveIndexStore store(tmp.path());
    auto& db = store.database();
    EXPECT_EQ(db.userVersion(), ArchiveIndexStore::schemaVersion);
    // Compares the statement text that SQLite stored, so even a spacing change in it fails here.
    // The expression matters: SQLite uses an index on an expression just for queries that contain
    // the same expression, and a partial index just where the query implies its WHERE clause.
    EXPECT_EQ(strings(db, "SELECT sql FROM sqlite_master WHERE name = 'idx_media_browse';"),
              std::vector<std::string>{"CREATE INDEX idx_media_browse ON media_items(COALESCE(media_date, "
                                       "import_date)) WHERE status != 'pending'"});
}

// Version 0 does not prove that a file is empty. The migration must accept tables that already
// exist and carry their rows through the later steps.
TEST(ArchiveIndexSchemaTest, UnversionedFileWithTheFirstTablesKeepsItsRows) {
    test::TempDir tmp;
    writeOldIndex(tmp.path(), 0);
    {
        SQLiteDatabase db(indexPath(tmp.path()).string(), false);
        addOldConversation(db, "+44 20 7946 0958", "person", "Ann");
        addOldItem(db, 1, "x::a.jpg", "People/Ann/2020/a.jpg", "+44 20 7946 0958", "imported", 3.0);
        EXPECT_EQ(db.userVersion(), 0);
    }
    ArchiveIndexStore store(tmp.path());
    auto& db = store.database();
    EXPECT_EQ(db.userVersion(), ArchiveIndexStore::schemaVersion);
    // The NULL test is done in SQL because strings() would cut the line at a bare NULL and drop
    // mapping_source. Ann's id loses its spaces on the way: "+44 20 7946 0958" becomes
    // "+442079460958".
    EXPECT_EQ(
        strings(db, "SELECT id, conversation_id, pending_status IS NULL, mapping_source FROM media_items;"),
        std::vector<std::string>{"1|+442079460958|1|message"});
    EXPECT_EQ(strings(db, "SELECT media_id, conversation_id FROM media_links;"),
              std::vector<std::string>{"1|+442079460958"});
}

// Looking for an archive must leave no trace, not even the root folder, unlike constructing a
// store.
TEST(ArchiveIndexSchemaTest, OpenExistingWithoutIndexCreatesNothing) {
    test::TempDir tmp;
    const fs::path root = tmp / "not-yet";
    EXPECT_EQ(ArchiveIndexStore::openExisting(root), nullptr);
    EXPECT_FALSE(fs::exists(root));
}

// The drive name in the message is the path component after /Volumes. The check has to come before
// folders are made, or an ordinary folder would take the place of the mount point.
TEST(ArchiveIndexSchemaTest, UnpluggedDriveFailsBeforeAnythingIsCreated) {
    const fs::path root = "/Volumes/Unplugged Drive 5f2c/Archive";
    try {
        ArchiveIndexStore store(root);
        // FAIL returns from the test, so the check after the catch runs just when StorageError was
        // thrown.
        FAIL() << "opened an archive on a drive that is not connected";
    } catch (const StorageError& e) {
        EXPECT_STREQ(e.what(), "The drive “Unplugged Drive 5f2c” isn't connected. Plug it in and try again.");
    }
    // Looks at the drive's folder rather than at Archive inside it, so a partly created path is
    // caught too.
    EXPECT_FALSE(fs::exists("/Volumes/Unplugged Drive 5f2c"));
}

TEST(ArchiveIndexSchemaTest, FileFromANewerBuildIsUsedUnchanged) {
    test::TempDir tmp;
    {
        SQLiteDatabase db(indexPath(tmp.path()).string(), false);
        db.execute("CREATE TABLE future_things (x INTEGER);");
        // Must stay above ArchiveIndexStore::schemaVersion; once the schema reaches 7, this number
        // has to rise or the file counts as current.
        db.setUserVersion(7);
    }
    ArchiveIndexStore store(tmp.path());
    EXPECT_EQ(store.database().userVersion(), 7);
    // The file has no media_items, so the browse index restored at open for current files must be
    // skipped here as well: creating it would fail for want of its table.
    EXPECT_FALSE(store.database().tableExists("media_items"));
}

// Upgrades one file whose five items each take a different route through the chat split, the app
// detection and the link back-fill.
TEST(ArchiveIndexSchemaTest, Version2FileSplitsUnknownChatBackfillsLinksAndProvenance) {
    test::TempDir tmp;
    writeOldIndex(tmp.path(), 2);
    {
        SQLiteDatabase db(indexPath(tmp.path()).string(), false);
        // One "unknown" chat holds both sorts of unplaced items. The upgrade replaces it with two
        // chats and sorts the items by archive path.
        addOldConversation(db, "unknown", "unknown", "Unknown Contact");
        addOldConversation(db, "123@g.us", "group", "Family");
        addOldItem(db, 1, "AppDomainGroup-group.net.whatsapp.WhatsApp.shared::Media/a.jpg",
                   "Unknown Contact/Unmapped/Unknown Date/a.jpg", "unknown", "imported", std::nullopt);
        // LIKE ignores ASCII case, as SQLite does by default.
        addOldItem(db, 2, "x::b.jpg", "unknown contact/unmapped/2020/b.jpg", "unknown", "imported", 5.0);
        // The status says unmapped but the folder says Unassociated, and the item goes to
        // unknown:unassociated: the path decides, not the status.
        addOldItem(db, 3, "x::c.jpg", "Unknown Contact/Unassociated/2021/c.jpg", "unknown", "unmapped", 6.0);
        addOldItem(db, 4, "AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared::d.jpg",
                   "Groups/Family/2022/d.jpg", "123@g.us", "imported", 7.0);
        // Has no WhatsApp domain and is in lower case, yet counts as business: "whatsappsmb" is
        // matched without regard to case. Items 2 and 3 have no app marker at all and fall back to
        // whatsapp.
        addOldItem(db, 5, "y::whatsappsmb/e.jpg", "Groups/Family/2022/e.jpg", "123@g.us", "pending", 8.0);
        // Set separately because addOldItem names just first-release columns. The item is still
        // pending, with 'imported' as the status waiting for it.
        db.run("UPDATE media_items SET pending_status = 'imported' WHERE id = 5;");
    }

    ArchiveIndexStore store(tmp.path());
    auto& db = store.database();
    EXPECT_EQ(db.userVersion(), ArchiveIndexStore::schemaVersion);
    // mapping_source follows the chat: none for the two unknown chats, message for the group. Item
    // 5 gets its values although it is pending, so this back-fill does not depend on status,
    // unlike the links.
    EXPECT_EQ(
        strings(db, "SELECT id, conversation_id, mapping_source, source_app FROM media_items ORDER BY id;"),
        (std::vector<std::string>{"1|unknown:unmapped|none|whatsapp", "2|unknown:unmapped|none|whatsapp",
                                  "3|unknown:unassociated|none|whatsapp", "4|123@g.us|message|business",
                                  "5|123@g.us|message|business"}));
    // Both halves keep the old kind and display name but get folders of their own, "Unassociated"
    // and "Unmapped", instead of "Unknown Contact folder". The plain "unknown" row is gone and the
    // group is untouched.
    EXPECT_EQ(strings(db, "SELECT id, kind, display_name, folder_name FROM conversations ORDER BY id;"),
              (std::vector<std::string>{"123@g.us|group|Family|Family folder",
                                        "unknown:unassociated|unknown|Unknown Contact|Unassociated",
                                        "unknown:unmapped|unknown|Unknown Contact|Unmapped"}));
    // Every finished item is linked to its chat with its source and date; the pending one is not.
    EXPECT_EQ(strings(db, "SELECT media_id, conversation_id, source_id, media_date FROM media_links "
                          "ORDER BY media_id;"),
              (std::vector<std::string>{
                  "1|unknown:unmapped|AppDomainGroup-group.net.whatsapp.WhatsApp.shared::Media/a.jpg",
                  "2|unknown:unmapped|x::b.jpg|5.0", "3|unknown:unassociated|x::c.jpg|6.0",
                  "4|123@g.us|AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared::d.jpg|7.0"}));
    // The new verification columns stay NULL for all five items, so an upgrade doesn't pass old
    // files off as verified.
    EXPECT_EQ(
        strings(db, "SELECT COUNT(*) FROM media_items WHERE verified_at IS NULL AND verify_status IS NULL;"),
        std::vector<std::string>{"5"});
}

// Each step commits together with its version number, so a failure in step 4 must leave a complete
// version 3 file from which the next open can carry on.
TEST(ArchiveIndexSchemaTest, FailedStepKeepsTheLastCommittedVersionAndTheNextOpenContinues) {
    test::TempDir tmp;
    writeOldIndex(tmp.path(), 2);
    {
        SQLiteDatabase db(indexPath(tmp.path()).string(), false);
        // Uses a person's chat because the split of "unknown" has nothing to move here, so step 3
        // gets past the trigger.
        addOldConversation(db, "+44 20 7946 0958", "person", "Ann");
        addOldItem(db, 1, "x::a.jpg", "People/Ann/2020/a.jpg", "+44 20 7946 0958", "imported", 1.0);
        // Step 4 back-fills rows without changing their chat; make exactly that fail.
        db.execute(
            "CREATE TRIGGER break_step4 BEFORE UPDATE ON media_items "
            "WHEN NEW.conversation_id = OLD.conversation_id BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    }
    EXPECT_THROW(ArchiveIndexStore{tmp.path()}, SQLiteError);
    {
        SQLiteDatabase db(indexPath(tmp.path()).string(), false);
        EXPECT_EQ(db.userVersion(), 3);
        EXPECT_TRUE(db.tableExists("media_links"));
        // Step 4's schema changes must be rolled back with its failed back-fill. A leftover column
        // would make the next attempt fail on a duplicate column name.
        EXPECT_FALSE(db.tableColumns("media_items").contains("mapping_source"));
        // Without this the next open would hit the same abort.
        db.execute("DROP TRIGGER break_step4;");
    }
    ArchiveIndexStore store(tmp.path());
    EXPECT_EQ(store.database().userVersion(), ArchiveIndexStore::schemaVersion);
    // Proves that the resumed run did step 4 (message) and also the later phone step, which took
    // the spaces out of the id.
    EXPECT_EQ(strings(store.database(), "SELECT conversation_id, mapping_source FROM media_items;"),
              std::vector<std::string>{"+442079460958|message"});
}

// Covers the step after version 4, which reduces a person's "+" id to a plus sign and digits. An
// id is renamed when the result is free and merged when another chat already has it.
TEST(ArchiveIndexSchemaTest, Version4PhoneIDsAreRenamedOrMerged) {
    test::TempDir tmp;
    writeOldIndex(tmp.path(), 4);
    {
        SQLiteDatabase db(indexPath(tmp.path()).string(), false);
        struct Chat {
            const char* id;
            const char* kind;
            const char* name;
        };
        // The order matters: the loop below gives media ids 1 to 10 by position, and the later
        // checks rely on them. "Merged away" is 4, "Canonical" 5, "First" 6 and "Second" 7.
        const Chat chats[] = {
            {"+44 (20) 7946-0958", "person", "Spaced"},  // renamed
            {"+15550100\n", "person", "Line break"},     // canonical but for the trailing break
            {"+12 345", "person", "Short"},              // 5 digits: unchanged
            {"+49 30 1234567", "person", "Merged away"}, // canonical form exists: merged
            {"+49301234567", "person", "Canonical"},     //
            {"+33 1 23 45 67 89", "person", "First"},    // two spaced forms, no canonical row:
            {"+33-1-23-45-67-89", "person", "Second"},   // one takes the id, the other merges
            {"+61 2 9876 5432", "group", "Group"},       // groups stay
            {"447700900123", "person", "No plus"},       // not a "+" id
            {"unknown:unmapped", "unknown", "Unknown"},  // pseudo-chats stay
        };
        for (const auto& c : chats) {
            addOldConversation(db, c.id, c.kind, c.name);
        }
        std::int64_t id = 0;
        for (const auto& c : chats) {
            ++id;
            addOldItem(db, id, "x::" + std::to_string(id), "f/" + std::to_string(id) + ".jpg", c.id,
                       "imported", double(id));
            // The links are written by hand because a version 4 file is past the step that
            // back-fills them.
            db.run("INSERT INTO media_links (media_id, conversation_id, source_id, media_date) VALUES (?, ?, "
                   "?, ?);",
                   {id, c.id, "x::" + std::to_string(id), double(id)});
        }
        // One file met in both the spaced and the canonical chat.
        db.run("INSERT INTO media_links (media_id, conversation_id) VALUES (5, '+49 30 1234567');");
    }

    ArchiveIndexStore store(tmp.path());
    auto& db = store.database();
    EXPECT_EQ(db.userVersion(), ArchiveIndexStore::schemaVersion);

    // Values read kind|phone_number|display_name. The phone number changes along with the id, and
    // "+49301234567" keeps the name "Canonical", so the row that already had the id wins. With the
    // French chat, 8 of the 10 remain.
    const std::map<std::string, std::string> expectedChats = {
        {"+442079460958", "person|+442079460958|Spaced"},
        {"+15550100", "person|+15550100|Line break"},
        {"+12 345", "person|+12 345|Short"},
        {"+49301234567", "person|+49301234567|Canonical"},
        {"+61 2 9876 5432", "group|+61 2 9876 5432|Group"},
        {"447700900123", "person|447700900123|No plus"},
        {"unknown:unmapped", "unknown|unknown:unmapped|Unknown"},
    };
    std::map<std::string, std::string> chatsFound;
    std::vector<std::string> frenchNames;
    db.query("SELECT id, kind, phone_number, display_name FROM conversations;", [&](const SQLiteRow& row) {
        const std::string id = *row.string(0);
        // Kept out of the map because either spaced form may take the id, so the surviving name
        // isn't fixed.
        if (id == "+33123456789") {
            frenchNames.push_back(*row.string(3));
            return;
        }
        chatsFound[id] = *row.string(1) + "|" + *row.string(2) + "|" + *row.string(3);
    });
    EXPECT_EQ(chatsFound, expectedChats);
    // Fatal, since the next line reads the first element. A size of 2 can't come from a duplicate
    // id, as id is the primary key.
    ASSERT_EQ(frenchNames.size(), 1u);
    EXPECT_TRUE(frenchNames[0] == "First" || frenchNames[0] == "Second");

    // Media and links follow their chat; a file linked to both merged chats keeps one link.
    EXPECT_EQ(strings(db,
                      "SELECT id, conversation_id, phone_number FROM media_items WHERE id IN (1, 2, 4, 6, 7) "
                      "ORDER BY id;"),
              (std::vector<std::string>{"1|+442079460958|+442079460958", "2|+15550100|+15550100",
                                        "4|+49301234567|+49301234567", "6|+33123456789|+33123456789",
                                        "7|+33123456789|+33123456789"}));
    // File 5 was linked to both German chats. Renaming its spaced link would repeat the key (5,
    // "+49301234567"), so the merge has to drop one of the two; file 4 had just the spaced link,
    // which moves.
    EXPECT_EQ(strings(db, "SELECT media_id, conversation_id FROM media_links WHERE media_id IN (4, 5) "
                          "ORDER BY media_id, conversation_id;"),
              (std::vector<std::string>{"4|+49301234567", "5|+49301234567"}));
    EXPECT_EQ(strings(db, "SELECT COUNT(*) FROM media_links WHERE conversation_id IN "
                          "('+44 (20) 7946-0958', '+15550100\n', '+49 30 1234567', '+33 1 23 45 67 89', "
                          "'+33-1-23-45-67-89');"),
              std::vector<std::string>{"0"});
    // Ten links from the loop and one extra make 11; the merge folds the two links of file 5 into
    // one, leaving 10.
    EXPECT_EQ(strings(db, "SELECT COUNT(*) FROM media_links;"), std::vector<std::string>{"10"});
}

// The loser of the race must wait or find the work already done, not fail or repeat it. The 50
// rows give both processes real data to move.
TEST(ArchiveIndexSchemaTest, TwoProcessesMigratingAtOnceBothSucceed) {
    test::TempDir tmp;
    writeOldIndex(tmp.path(), 2);
    {
        SQLiteDatabase db(indexPath(tmp.path()).string(), false);
        addOldConversation(db, "unknown", "unknown", "Unknown Contact");
        addOldConversation(db, "+44 20 7946 0958", "person", "Ann");
        for (int i = 1; i <= 50; ++i) {
            addOldItem(db, i, "x::" + std::to_string(i), "f/" + std::to_string(i) + ".jpg",
                       i % 2 ? "unknown" : "+44 20 7946 0958", "imported", double(i));
        }
    }
    // Both children open the file once the parent releases them together.
    for (const int status : test::runTogether(2, [&] {
             ArchiveIndexStore store(tmp.path());
             // The child's exit code: 0 for a current version, 2 for a store that opened at
             // another one.
             return store.database().userVersion() == ArchiveIndexStore::schemaVersion ? 0 : 2;
         })) {
        // WEXITSTATUS has a meaning just after a normal exit, so WIFEXITED is tested first; a
        // child killed by a signal fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }

    // Read before the parent constructs its own store, which would otherwise finish an incomplete
    // migration and hide it.
    EXPECT_EQ(fileVersion(tmp.path()), ArchiveIndexStore::schemaVersion);
    ArchiveIndexStore store(tmp.path());
    auto& db = store.database();
    // Equal counts mean one link per item. A second link to another chat, say the id before
    // renaming, would give 51|50.
    EXPECT_EQ(strings(db, "SELECT COUNT(*), COUNT(DISTINCT media_id) FROM media_links;"),
              std::vector<std::string>{"50|50"});
    // The odd items sit under "f/", not in an Unmapped folder, so they go to unknown:unassociated,
    // and no empty unknown:unmapped chat is left behind.
    EXPECT_EQ(strings(db, "SELECT id FROM conversations ORDER BY id;"),
              (std::vector<std::string>{"+442079460958", "unknown:unassociated"}));
}
