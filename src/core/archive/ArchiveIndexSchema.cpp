// Opening the archive index and bringing any older file up to the current schema.

#include "core/archive/ArchiveIndexStore.h"
#include "core/model/TextUtil.h"
#include "core/platform/DiskSpace.h"
#include "core/platform/FileDescriptor.h"
#include "core/sqlite/Savepoint.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace dunmere {

namespace {

constexpr const char* kInitialSchema = R"SQL(
CREATE TABLE IF NOT EXISTS conversations (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    jid TEXT,
    phone_number TEXT,
    display_name TEXT NOT NULL,
    folder_name TEXT NOT NULL,
    updated_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS media_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_id TEXT NOT NULL,
    source_path TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    archive_rel_path TEXT NOT NULL UNIQUE,
    file_name TEXT NOT NULL,
    file_extension TEXT NOT NULL,
    media_type TEXT NOT NULL,
    file_size INTEGER NOT NULL,
    media_date REAL,
    import_date REAL NOT NULL,
    conversation_id TEXT NOT NULL,
    conversation_kind TEXT NOT NULL,
    contact_name TEXT,
    phone_number TEXT,
    group_name TEXT,
    status TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_media_source_id ON media_items(source_id);
CREATE INDEX IF NOT EXISTS idx_media_hash ON media_items(content_hash);
CREATE INDEX IF NOT EXISTS idx_media_conv ON media_items(conversation_id);
CREATE INDEX IF NOT EXISTS idx_media_type ON media_items(media_type);
CREATE INDEX IF NOT EXISTS idx_media_date ON media_items(media_date);
CREATE TABLE IF NOT EXISTS import_runs (
    id TEXT PRIMARY KEY,
    started_at REAL NOT NULL,
    finished_at REAL,
    device_udid TEXT,
    device_name TEXT,
    backup_encrypted INTEGER NOT NULL DEFAULT 0,
    source_may_be_incomplete INTEGER NOT NULL DEFAULT 0,
    completeness_note TEXT NOT NULL,
    total_scanned INTEGER NOT NULL DEFAULT 0,
    newly_imported INTEGER NOT NULL DEFAULT 0,
    duplicates_skipped INTEGER NOT NULL DEFAULT 0,
    unmapped_count INTEGER NOT NULL DEFAULT 0,
    version_conflicts INTEGER NOT NULL DEFAULT 0,
    error_count INTEGER NOT NULL DEFAULT 0,
    thumbnails_skipped INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS import_issues (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL,
    source_path TEXT NOT NULL,
    reason TEXT NOT NULL,
    created_at REAL NOT NULL
);
)SQL";

// Splits the old single "unknown" chat into the two pseudo-chats and links every finished item to
// the chat it lies under.
constexpr const char* kMediaLinks = R"SQL(
CREATE TABLE IF NOT EXISTS media_links (
    media_id INTEGER NOT NULL,
    conversation_id TEXT NOT NULL,
    source_id TEXT,
    media_date REAL,
    PRIMARY KEY (media_id, conversation_id)
);
CREATE INDEX IF NOT EXISTS idx_links_conv ON media_links(conversation_id);
UPDATE media_items
   SET conversation_id = CASE WHEN archive_rel_path LIKE 'Unknown Contact/Unmapped/%'
                              THEN 'unknown:unmapped' ELSE 'unknown:unassociated' END
 WHERE conversation_id = 'unknown';
INSERT OR IGNORE INTO conversations (id, kind, jid, phone_number, display_name, folder_name, updated_at)
SELECT DISTINCT conversation_id, 'unknown', NULL, NULL, 'Unknown Contact',
       CASE conversation_id WHEN 'unknown:unmapped' THEN 'Unmapped' ELSE 'Unassociated' END,
       CAST(strftime('%s', 'now') AS REAL)
  FROM media_items
 WHERE conversation_id IN ('unknown:unmapped', 'unknown:unassociated');
DELETE FROM conversations WHERE id = 'unknown';
INSERT OR IGNORE INTO media_links (media_id, conversation_id, source_id, media_date)
SELECT id, conversation_id, source_id, media_date FROM media_items WHERE status != 'pending';
)SQL";

constexpr const char* kProvenanceBackfill = R"SQL(
UPDATE media_items
   SET mapping_source = CASE WHEN conversation_id LIKE 'unknown:%' THEN 'none' ELSE 'message' END
 WHERE mapping_source IS NULL;
UPDATE media_items
   SET source_app = CASE WHEN source_id LIKE '%WhatsAppSMB%' THEN 'business' ELSE 'whatsapp' END
 WHERE source_app IS NULL;
CREATE INDEX IF NOT EXISTS idx_media_verify ON media_items(verify_status, verified_at);
)SQL";

// The media browser's page order over finished items; with it a page at any offset is read off the
// index instead of sorting the whole archive. Not part of any migration step: made at every open of a
// file at the current version, which leaves the version and the tables as they are.
constexpr const char* kBrowseIndex =
    "CREATE INDEX IF NOT EXISTS idx_media_browse ON media_items(COALESCE(media_date, import_date)) "
    "WHERE status != 'pending';";

// The text search's side table: a trigram index over the item columns a search looks in, reading its
// text from media_items itself. Without positions (a sixth of the size): it only narrows a search down
// to the items holding all of the text's trigrams; the search's own conditions decide. It covers the
// items up to media_search_state.covered: later ones (ids only grow) are added in one statement when an
// import run is saved, not one by one (the writer's per-file savepoints would each flush a segment),
// and are read through by a search until then. Triggers keep covered items current through every
// change of those columns. Not part of any migration step: made (and filled from the items) at an
// open that finds any piece of it missing.
constexpr const char* kSearchIndexObjects[] = {"media_search", "media_search_state", "media_search_delete",
                                               "media_search_update"};
constexpr const char* kSearchIndex = R"SQL(
DROP TRIGGER IF EXISTS media_search_insert;
DROP TRIGGER IF EXISTS media_search_delete;
DROP TRIGGER IF EXISTS media_search_update;
DROP TABLE IF EXISTS media_search;
DROP TABLE IF EXISTS media_search_state;
CREATE VIRTUAL TABLE media_search USING fts5(
    file_name, contact_name, phone_number, group_name, media_type, archive_rel_path,
    content='media_items', content_rowid='id', tokenize='trigram', detail='none');
CREATE TABLE media_search_state (covered INTEGER NOT NULL);
CREATE TRIGGER media_search_delete AFTER DELETE ON media_items
WHEN old.id <= (SELECT covered FROM media_search_state) BEGIN
    INSERT INTO media_search (media_search, rowid, file_name, contact_name, phone_number, group_name,
                              media_type, archive_rel_path)
    VALUES ('delete', old.id, old.file_name, old.contact_name, old.phone_number, old.group_name,
            old.media_type, old.archive_rel_path);
END;
CREATE TRIGGER media_search_update
AFTER UPDATE OF id, file_name, contact_name, phone_number, group_name, media_type, archive_rel_path
ON media_items BEGIN
    INSERT INTO media_search (media_search, rowid, file_name, contact_name, phone_number, group_name,
                              media_type, archive_rel_path)
    SELECT 'delete', old.id, old.file_name, old.contact_name, old.phone_number, old.group_name,
           old.media_type, old.archive_rel_path
     WHERE old.id <= (SELECT covered FROM media_search_state);
    INSERT INTO media_search (rowid, file_name, contact_name, phone_number, group_name, media_type,
                              archive_rel_path)
    SELECT new.id, new.file_name, new.contact_name, new.phone_number, new.group_name, new.media_type,
           new.archive_rel_path
     WHERE new.id <= (SELECT covered FROM media_search_state);
END;
INSERT INTO media_search (media_search) VALUES ('rebuild');
INSERT INTO media_search_state (covered) SELECT COALESCE(MAX(id), 0) FROM media_items;
)SQL";

// "+" and the ASCII digits of a person chat's id, when it begins with "+" (after trimming) and holds
// at least seven digits.
std::optional<std::string> canonicalPhoneID(const std::string& storedID) {
    const std::string trimmed = text::trimmed(storedID);
    if (trimmed.empty() || trimmed.front() != '+') {
        return std::nullopt;
    }
    std::string digits;
    for (char c : trimmed) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    if (digits.size() < 7) {
        return std::nullopt;
    }
    return "+" + digits;
}

} // namespace

ArchiveIndexStore::ArchiveIndexStore(fs::path archiveRoot, Clock clock)
    : m_archiveRoot(std::move(archiveRoot)), m_clock(std::move(clock)) {
    open(m_archiveRoot / databaseFileName);
}

ArchiveIndexStore::ArchiveIndexStore(fs::path archiveRoot, fs::path databaseFile, Clock clock)
    : m_archiveRoot(std::move(archiveRoot)), m_clock(std::move(clock)) {
    open(std::move(databaseFile));
}

ArchiveIndexStore::ArchiveIndexStore(fs::path archiveRoot, std::unique_ptr<SQLiteDatabase> readOnly,
                                     Clock clock)
    : m_archiveRoot(std::move(archiveRoot)), m_databaseURL(m_archiveRoot / databaseFileName),
      m_db(std::move(readOnly)), m_clock(std::move(clock)) {}

std::unique_ptr<ArchiveIndexStore> ArchiveIndexStore::openForReading(const fs::path& archiveRoot,
                                                                     const DiskSpace::VolumeProbe& probe,
                                                                     Clock clock) {
    const fs::path file = archiveRoot / databaseFileName;
    std::error_code error;
    if (!fs::exists(file, error)) {
        return nullptr;
    }
    finishInterruptedChange(archiveRoot, probe);
    auto db = std::make_unique<SQLiteDatabase>(file.string(), readingMode(archiveRoot, probe));
    return std::unique_ptr<ArchiveIndexStore>(
        new ArchiveIndexStore(archiveRoot, std::move(db), std::move(clock)));
}

SQLiteDatabase::OpenMode ArchiveIndexStore::readingMode(const fs::path& archiveRoot,
                                                        const DiskSpace::VolumeProbe& probe) {
    // Reading a live index needs its shared-memory file, which SQLite cannot make on a read-only
    // drive; nobody writes an index there, so it is read as a file that does not change.
    return DiskSpace::isWritable(archiveRoot, probe) ? SQLiteDatabase::OpenMode::readOnlyLive
                                                     : SQLiteDatabase::OpenMode::readOnly;
}

void ArchiveIndexStore::finishInterruptedChange(const fs::path& archiveRoot,
                                                const DiskSpace::VolumeProbe& probe) {
    const fs::path file = archiveRoot / databaseFileName;
    const fs::path journal = file.string() + "-journal";
    // SQLite's own test of a journal that still has to be played back: there, not empty, and its
    // header not zeroed.
    std::error_code error;
    if (fs::file_size(journal, error) == 0 || error) {
        return;
    }
    char first = 0;
    {
        const FileDescriptor fd(::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid() || ::pread(fd.get(), &first, 1, 0) != 1 || first == 0) {
            return;
        }
    }
    if (!DiskSpace::isWritable(archiveRoot, probe)) {
        throw ArchiveIndexError::unfinishedChangeOnReadOnlyArchive(archiveRoot);
    }
    // Its first statement takes the lock under which SQLite plays the journal back. The index was
    // in the write-ahead mode every writer keeps it in, or is put in it now, as any writer would.
    SQLiteDatabase db(file.string(), SQLiteDatabase::OpenMode::readWrite);
}

ArchiveIndexError ArchiveIndexError::unfinishedChangeOnReadOnlyArchive(fs::path archiveRoot) {
    const std::string description =
        "The archive index at " + archiveRoot.string() +
        " was left half-changed by a program that stopped: \"Archive Index.sqlite-journal\" beside it holds "
        "the change to undo, and the archive is read-only, so it cannot be undone. Make the archive "
        "writable (for example, mount its drive read-write) and run the command again; it then undoes the "
        "change itself. Do not delete the journal: the index would stay half-changed.";
    return ArchiveIndexError(Kind::unfinishedChangeOnReadOnlyArchive, std::move(archiveRoot), description);
}

bool ArchiveIndexStore::holdsNoRecords() {
    bool any = false;
    for (const char* table : {"import_runs", "media_items"}) {
        if (!any && m_db->tableExists(table)) {
            m_db->query(std::string("SELECT EXISTS (SELECT 1 FROM ") + table + ");",
                        [&](const SQLiteRow& row) { any = row.int64(0).value_or(0) != 0; });
        }
    }
    return !any;
}

void ArchiveIndexStore::open(fs::path databaseFile) {
    DiskSpace::requireConnected(m_archiveRoot);
    fs::create_directories(m_archiveRoot);
    m_databaseURL = std::move(databaseFile);
    m_db = std::make_unique<SQLiteDatabase>(m_databaseURL.string(), SQLiteDatabase::OpenMode::readWrite);
    // Room for the indexes an import looks every file up in (about 1.5 MB per 10,000 items each), so
    // those lookups do not read the same pages from the file over and over.
    m_db->execute("PRAGMA cache_size = -16384;");
    // The writer undoes one file's rows inside a larger transaction through a savepoint; its journal
    // of the few pages touched is kept in memory rather than written to a temporary file each time.
    m_db->execute("PRAGMA temp_store = MEMORY;");
    // An import rewrites the same index pages in commit after commit; checkpointing less often writes
    // each of them back to the database file fewer times (the log may grow to about 160 MB meanwhile;
    // cutting it back each time it starts over cost more than a tenth of a large import). An import
    // has most of the copying done aside (see SyncCoordinator).
    m_db->execute("PRAGMA wal_autocheckpoint = " + std::to_string(logCheckpointPages) + ";");
    migrate();
    createBrowseIndex();
    createSearchIndex();
}

ArchiveIndexStore::~ArchiveIndexStore() = default;

std::unique_ptr<ArchiveIndexStore> ArchiveIndexStore::openExisting(const fs::path& archiveRoot, Clock clock) {
    std::error_code error;
    if (!fs::exists(archiveRoot / databaseFileName, error)) {
        return nullptr;
    }
    return std::make_unique<ArchiveIndexStore>(archiveRoot, std::move(clock));
}

void ArchiveIndexStore::migrate() {
    using Step = void (ArchiveIndexStore::*)();
    static constexpr std::pair<std::int64_t, Step> kMigrations[] = {
        {1, &ArchiveIndexStore::migrateV1InitialSchema},
        {2, &ArchiveIndexStore::migrateV2PendingCopies},
        {3, &ArchiveIndexStore::migrateV3MediaLinks},
        {4, &ArchiveIndexStore::migrateV4ProvenanceAndVerification},
        {5, &ArchiveIndexStore::migrateV5NormalizePhoneIDs},
        {6, &ArchiveIndexStore::migrateV6IssueChats},
    };
    const std::int64_t startVersion = m_db->userVersion();
    for (const auto& [version, step] : kMigrations) {
        if (version <= startVersion) {
            continue;
        }
        m_db->transaction([&] {
            // Another connection may have migrated while this one waited for the write lock; never
            // lower the version it reached (a newer build's file included).
            if (m_db->userVersion() >= version) {
                return;
            }
            (this->*step)();
            m_db->setUserVersion(version);
        });
    }
}

void ArchiveIndexStore::createBrowseIndex() {
    // A file from a newer build is left as it is.
    if (m_db->userVersion() == schemaVersion) {
        m_db->execute(kBrowseIndex);
    }
}

bool ArchiveIndexStore::hasSearchIndex() {
    std::int64_t present = 0;
    std::vector<SQLiteValue> names;
    for (const char* name : kSearchIndexObjects) {
        names.emplace_back(std::string(name));
    }
    m_db->query("SELECT COUNT(*) FROM sqlite_master WHERE name IN (?, ?, ?, ?);", names,
                [&](const SQLiteRow& row) { present = row.int64(0).value_or(0); });
    return present == static_cast<std::int64_t>(std::size(kSearchIndexObjects));
}

void ArchiveIndexStore::createSearchIndex() {
    // A file from a newer build is left as it is. Without the side table a search reads every item,
    // so a failure here (the index busy with another writer, a full drive) only costs speed.
    try {
        if (m_db->userVersion() != schemaVersion || hasSearchIndex()) {
            return;
        }
        m_db->transaction([&] { m_db->execute(kSearchIndex); });
    } catch (const SQLiteError&) {
    }
}

void ArchiveIndexStore::coverSearchIndex() {
    // A failure (a full drive) only leaves the newer items to be read through by a search.
    try {
        if (!hasSearchIndex()) {
            return;
        }
        Savepoint savepoint(*m_db, "cover_search");
        m_db->execute(
            "INSERT INTO media_search (rowid, file_name, contact_name, phone_number, group_name, media_type, "
            "archive_rel_path) SELECT id, file_name, contact_name, phone_number, group_name, media_type, "
            "archive_rel_path FROM media_items WHERE id > (SELECT covered FROM media_search_state) ORDER BY "
            "id;");
        m_db->execute(
            "UPDATE media_search_state SET covered = (SELECT COALESCE(MAX(id), 0) FROM media_items) "
            "WHERE covered < (SELECT COALESCE(MAX(id), 0) FROM media_items);");
        savepoint.release();
    } catch (const SQLiteError&) {
    }
}

void ArchiveIndexStore::migrateV1InitialSchema() {
    m_db->execute(kInitialSchema);
}

void ArchiveIndexStore::migrateV2PendingCopies() {
    if (!m_db->tableColumns("media_items").contains("pending_status")) {
        m_db->execute("ALTER TABLE media_items ADD COLUMN pending_status TEXT;");
    }
    m_db->execute("CREATE INDEX IF NOT EXISTS idx_media_status ON media_items(status);");
}

void ArchiveIndexStore::migrateV3MediaLinks() {
    m_db->execute(kMediaLinks);
}

void ArchiveIndexStore::migrateV4ProvenanceAndVerification() {
    const auto columns = m_db->tableColumns("media_items");
    static constexpr std::pair<const char*, const char*> kAdded[] = {
        {"mapping_source", "TEXT"},
        {"source_app", "TEXT"},
        {"verified_at", "REAL"},
        {"verify_status", "TEXT"},
    };
    for (const auto& [name, type] : kAdded) {
        if (!columns.contains(name)) {
            m_db->execute(std::string("ALTER TABLE media_items ADD COLUMN ") + name + " " + type + ";");
        }
    }
    m_db->execute(kProvenanceBackfill);
}

void ArchiveIndexStore::migrateV5NormalizePhoneIDs() {
    std::vector<std::pair<std::string, std::string>> renames;
    m_db->query("SELECT id FROM conversations WHERE kind = 'person' AND id LIKE '+%';",
                [&](const SQLiteRow& row) {
                    auto stored = row.string(0);
                    if (!stored) {
                        return;
                    }
                    auto canonical = canonicalPhoneID(*stored);
                    if (canonical && *canonical != *stored) {
                        renames.emplace_back(std::move(*stored), std::move(*canonical));
                    }
                });
    for (const auto& [stored, canonical] : renames) {
        bool exists = false;
        m_db->query("SELECT 1 FROM conversations WHERE id = ?;", {canonical},
                    [&](const SQLiteRow&) { exists = true; });
        if (exists) {
            // Merge: the surviving chat keeps its own kind, names and folder.
            m_db->run("DELETE FROM conversations WHERE id = ?;", {stored});
        } else {
            m_db->run("UPDATE conversations SET id = ?, phone_number = ? WHERE id = ?;",
                      {canonical, canonical, stored});
        }
        m_db->run("UPDATE media_items SET conversation_id = ?, phone_number = ? WHERE conversation_id = ?;",
                  {canonical, canonical, stored});
        // Links that would duplicate an existing link to the canonical chat stay behind and go next.
        m_db->run("UPDATE OR IGNORE media_links SET conversation_id = ? WHERE conversation_id = ?;",
                  {canonical, stored});
        m_db->run("DELETE FROM media_links WHERE conversation_id = ?;", {stored});
    }
}

// Issues may name the chat they hold back: a file the backup lacked is a file of that chat the archive
// does not have. Older rows and older builds leave it empty.
void ArchiveIndexStore::migrateV6IssueChats() {
    if (!m_db->tableColumns("import_issues").contains("conversation_id")) {
        m_db->execute("ALTER TABLE import_issues ADD COLUMN conversation_id TEXT;");
    }
    m_db->execute("CREATE INDEX IF NOT EXISTS idx_issues_run ON import_issues(run_id);");
}

} // namespace dunmere
