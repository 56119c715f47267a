#pragma once

#include "core/model/Error.h"
#include "core/model/Models.h"
#include "core/model/Timestamp.h"
#include "core/platform/DiskSpace.h"
#include "core/sqlite/SQLiteDatabase.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace dunmere {

class ArchiveIndexError : public Error {
public:
    enum class Kind {
        // A program stopped in the middle of changing the index and left its rollback journal, which
        // only a writable open can play back, on an archive that is read-only.
        unfinishedChangeOnReadOnlyArchive,
    };

    static ArchiveIndexError unfinishedChangeOnReadOnlyArchive(std::filesystem::path archiveRoot);

    Kind kind() const { return m_kind; }
    const std::filesystem::path& archiveRoot() const { return m_archiveRoot; }

private:
    ArchiveIndexError(Kind kind, std::filesystem::path archiveRoot, const std::string& description)
        : Error(description), m_kind(kind), m_archiveRoot(std::move(archiveRoot)) {}

    Kind m_kind;
    std::filesystem::path m_archiveRoot;
};

// The archive's index "Archive Index.sqlite": the authoritative list of chats, archived files, their
// links to chats, import runs and their issues. One read-write connection per store; a store is used by
// one task at a time, and several stores (in this or another process) may share one file through
// SQLite's write-ahead log and busy timeout.
//
// Every query about archive content counts finished items only (status other than "pending"); rows
// that lack a required value are skipped when read, never reported. Failures throw SQLiteError.
class ArchiveIndexStore {
public:
    static constexpr std::int64_t schemaVersion = 6;
    static constexpr std::string_view databaseFileName = "Archive Index.sqlite";
    // Pages of the write-ahead log at which the store's own connection checkpoints; while an import
    // writes, the log is also copied back aside every so many pages (SQLiteDatabase::checkpointAside).
    static constexpr int logCheckpointPages = 40000;
    static constexpr int logPagesCopiedAside = 10000;

    // Opens, creating when needed, the index of the archive at archiveRoot and brings it to schema
    // version 6. Throws StorageError when the root's drive is not connected (nothing is created then),
    // std::filesystem::filesystem_error when the root cannot be created, SQLiteError otherwise.
    explicit ArchiveIndexStore(std::filesystem::path archiveRoot, Clock clock = currentTime);
    ~ArchiveIndexStore();
    ArchiveIndexStore(const ArchiveIndexStore&) = delete;
    ArchiveIndexStore& operator=(const ArchiveIndexStore&) = delete;

    // The same for an index kept at another file of the archive (the rebuilder's new index, before
    // it is moved into place).
    ArchiveIndexStore(std::filesystem::path archiveRoot, std::filesystem::path databaseFile, Clock clock);

    // No store when the root holds no "Archive Index.sqlite" (nothing is created, no drive is
    // tested); otherwise a store opened (and migrated) as by the constructor.
    static std::unique_ptr<ArchiveIndexStore> openExisting(const std::filesystem::path& archiveRoot,
                                                           Clock clock = currentTime);
    // For the commands that only read: no store when the root holds no "Archive Index.sqlite";
    // otherwise the index opened read-only, never created, migrated or written, so an archive on a
    // read-only drive can be read. Writes through it fail with SQLiteError.
    static std::unique_ptr<ArchiveIndexStore>
    openForReading(const std::filesystem::path& archiveRoot,
                   const DiskSpace::VolumeProbe& probe = DiskSpace::systemProbe(), Clock clock = currentTime);
    // How a reader opens the index of the archive: with SQLite's locking where the archive folder is
    // writable (other connections may be writing), else as a file nobody writes.
    static SQLiteDatabase::OpenMode
    readingMode(const std::filesystem::path& archiveRoot,
                const DiskSpace::VolumeProbe& probe = DiskSpace::systemProbe());
    // Before a read-only open: a rollback journal that a stopped program left beside the index makes
    // SQLite refuse every read-only open (and a read of the file as it lies would see a half-made
    // change), so where the archive is writable the index is opened once for writing, which plays the
    // journal back. On a read-only archive it throws ArchiveIndexError instead.
    static void finishInterruptedChange(const std::filesystem::path& archiveRoot,
                                        const DiskSpace::VolumeProbe& probe = DiskSpace::systemProbe());

    // Whether the index holds neither an import run nor a media item (an empty file included).
    bool holdsNoRecords();

    const std::filesystem::path& archiveRoot() const { return m_archiveRoot; }
    const std::filesystem::path& databaseURL() const { return m_databaseURL; }
    // The store's own connection, for callers that group several operations in one transaction.
    SQLiteDatabase& database() { return *m_db; }

    enum class DuplicateCheckResult { newItem, exactDuplicate, contentChangedForSameSource };

    struct Totals {
        std::map<MediaType, std::int64_t> files;
        std::map<MediaType, std::int64_t> bytes;
        std::optional<Timestamp> oldest;
        std::optional<Timestamp> newest;

        std::int64_t totalBytes() const;
        bool operator==(const Totals&) const = default;
    };

    struct PendingItem {
        std::int64_t id = 0;
        std::string archiveRelPath;
        std::string contentHash;
        bool operator==(const PendingItem&) const = default;
    };

    struct VerifyCandidate {
        std::int64_t id = 0;
        std::string archiveRelPath;
        std::string contentHash;
        std::int64_t fileSize = 0;
        bool operator==(const VerifyCandidate&) const = default;
    };

    struct CoverageCounts {
        std::string conversationID;
        ConversationKind kind = ConversationKind::unknown;
        std::string displayName;
        std::optional<std::string> phoneNumber;
        std::int64_t archived = 0;
        std::int64_t verifiedOK = 0;
        std::int64_t failed = 0;
        std::optional<Timestamp> newestMediaDate;
        bool operator==(const CoverageCounts&) const = default;
    };

    // A chat with the counts both the chat list and the safe-to-delete report show, read in one pass.
    struct ChatSummary {
        ConversationRecord record;
        std::int64_t verifiedOK = 0;
        std::int64_t failed = 0;
        std::optional<Timestamp> newestMediaDate;
        bool operator==(const ChatSummary&) const = default;
    };

    struct SourceSize {
        std::string sourceID;
        std::int64_t bytes = 0;
        bool operator==(const SourceSize&) const = default;
    };

    struct DatedPath {
        std::string archiveRelPath;
        Timestamp mediaDate;
        bool operator==(const DatedPath&) const = default;
    };

    // The arguments of insertMediaItem, in the order of its columns. Without a mapping source the
    // row gets "none" for a pseudo-chat ("unknown:" id of kind unknown), else "message"; without a
    // source app, "business" when the source id contains "WhatsAppSMB", else "whatsapp".
    struct NewMediaItem {
        std::string sourceID;
        std::string sourcePath;
        std::string contentHash;
        std::string archiveRelPath;
        std::string fileName;
        std::string fileExtension;
        MediaType mediaType = MediaType::other;
        std::int64_t fileSize = 0;
        std::optional<Timestamp> mediaDate;
        Timestamp importDate;
        std::string conversationID;
        ConversationKind conversationKind = ConversationKind::unknown;
        std::optional<std::string> contactName;
        std::optional<std::string> phoneNumber;
        std::optional<std::string> groupName;
        ImportItemStatus status = ImportItemStatus::pending;
        std::optional<ImportItemStatus> pendingStatus;
        std::optional<MappingSource> mappingSource;
        std::optional<SourceApp> sourceApp;
    };

    // Which finished items the media browser shows. The chats are conversationIDs plus conversationID
    // (when not empty); an item matches when it is linked to any of them. A type set that is empty or
    // holds all six types filters nothing. Items without a media date never match a date bound. The
    // search text (trimmed) is matched literally, ignoring ASCII case, against names, numbers, type,
    // path and the names and numbers of the item's chats.
    struct MediaFilter {
        std::optional<std::string> conversationID;
        std::optional<std::vector<std::string>> conversationIDs;
        std::optional<std::set<MediaType>> mediaTypes;
        std::optional<Timestamp> startDate;
        std::optional<Timestamp> endDate;
        std::string searchText;
    };

    // Writes and lookups of an import.

    // newItem, exactDuplicate (this source with this content, or this content from another source,
    // is archived) or contentChangedForSameSource (this source was archived with other content).
    // Only finished rows count, as for mediaID(): content held only by a pending row is new.
    DuplicateCheckResult checkDuplicate(const std::string& sourceID, const std::string& contentHash);
    // checkDuplicate's verdict together with mediaID(contentHash) and, when there is such an item,
    // its archiveRelPath, read together.
    struct DuplicateLookup {
        DuplicateCheckResult verdict = DuplicateCheckResult::newItem;
        std::optional<std::int64_t> mediaID;
        std::optional<std::string> archiveRelPath;
        bool operator==(const DuplicateLookup&) const = default;
    };
    DuplicateLookup lookUpDuplicate(const std::string& sourceID, const std::string& contentHash);
    std::optional<std::string> existingFolderName(const std::string& conversationID);
    // Inserts the chat, or updates kind, jid and phone number (when given), display name (when not
    // empty) and the time; the folder name stays as first stored.
    void upsertConversation(const ConversationRecord& record);
    std::int64_t insertMediaItem(const NewMediaItem& item);
    // A pending row takes its pending status (or "imported") and clears it; other rows are left alone.
    void finalizeMediaItem(std::int64_t id);
    // Removes the item and its links in one transaction.
    void deleteMediaItem(std::int64_t id);
    // An existing link is left unchanged.
    void addLink(std::int64_t mediaID, const std::string& conversationID,
                 const std::optional<std::string>& sourceID, std::optional<Timestamp> mediaDate);
    // Removes one link of an item to a chat.
    void removeLink(std::int64_t mediaID, const std::string& conversationID);
    // The finished item with this content that has the lowest id.
    std::optional<std::int64_t> mediaID(const std::string& contentHash);
    std::vector<std::string> linkedConversationIDs(std::int64_t mediaID);
    std::vector<PendingItem> pendingItems();
    // An item's row, its links and the chats they name, as stored (any status): what the manifest
    // records of a pending row that crash recovery finalises are made of. None when the row is gone
    // or lacks a required value.
    struct StoredItem {
        struct Link {
            std::string conversationID;
            std::optional<std::string> sourceID;
            std::optional<Timestamp> mediaDate;
            bool operator==(const Link&) const = default;
        };
        NewMediaItem row;
        // In the order they were added.
        std::vector<Link> links;
        // The stored chats of the links, in the links' order.
        std::vector<ConversationRecord> conversations;
    };
    std::optional<StoredItem> storedItem(std::int64_t id);
    std::optional<std::string> archiveRelPath(std::int64_t mediaID);
    // Any status, pending included.
    bool archiveRelPathExists(const std::string& archiveRelPath);
    // Whether any row's path lies below the archive folder `folder` (relative, without a final "/").
    bool archiveRelPathExistsUnder(const std::string& folder);
    std::unordered_set<std::string> knownSourceIDs();
    std::vector<SourceSize> storedSourceSizes();
    // The same, one finished row at a time, without holding them all (the text is valid during the call).
    void
    forEachStoredSourceSize(const std::function<void(std::string_view sourceID, std::int64_t bytes)>& body);
    // Distinct devices among completed runs (with or without errors); runs without a device count as one.
    std::int64_t distinctDeviceCount();
    // Inserts the run or updates everything but its start and device.
    void saveImportRun(const ImportRunSummary& run);
    void recordIssue(const std::string& runID, const std::string& sourcePath, const std::string& reason);
    // An issue at a given time, tied to the chat it holds back when it names one: a file the backup
    // lists for a chat but holds no stored copy of (missingCopyReason, one row per chat the file was sent
    // in, a pseudo-chat's id when it belongs to none), recorded alike in the index and the run's manifest,
    // or any issue an index rebuild restores from the manifest.
    void recordIssue(const std::string& runID, const std::string& sourcePath, const std::string& reason,
                     Timestamp createdAt, const std::optional<std::string>& conversationID);
    static constexpr std::string_view missingCopyReason =
        "Listed in Manifest.db, but its stored copy is missing from the iPhone backup; not archived.";

    // Verification and reports.

    // Finished items by ascending id; with a date, only those never verified, verified before it, or
    // whose last result was not "ok".
    std::vector<VerifyCandidate> verificationCandidates(std::optional<Timestamp> staleBefore);
    void setVerification(std::int64_t id, VerifyStatus status, Timestamp at);
    // One entry per chat with at least one finished item, groups first, then people, pseudo-chats last.
    std::vector<CoverageCounts> coverageCounts();
    // Every chat (with or without items) and its finished items' counts, in one pass over the items in
    // storage order; in no particular order. The two functions below give the chat list and the
    // report's counts from it, in their orders, so a caller that needs both reads the items once.
    std::vector<ChatSummary> chatSummaries();
    static std::vector<ConversationRecord> conversationsOf(const std::vector<ChatSummary>& summaries);
    static std::vector<CoverageCounts> coverageCountsOf(const std::vector<ChatSummary>& summaries);
    // The files a run found missing from its backup that the archive does not hold for their chat: one
    // entry per chat and file, by chat. Nothing for an index that predates the record (read unmigrated).
    struct MissingCopy {
        std::string conversationID;
        std::string sourcePath;
        bool operator==(const MissingCopy&) const = default;
    };
    std::vector<MissingCopy> missingCopies(const std::string& runID);
    std::vector<DatedPath> mediaDatesByPath();

    // Browsing.

    Totals totals();
    // Every chat with its number of finished items, most items first.
    std::vector<ConversationRecord> fetchConversations();
    std::int64_t countMediaItems(const MediaFilter& filter);
    // One page of the filter's items, newest first (by media date, else import date, then id).
    std::vector<ArchivedMediaItem> fetchMediaItems(const MediaFilter& filter, std::int64_t limit,
                                                   std::int64_t offset);
    std::vector<ImportRunSummary> fetchImportRuns(std::int64_t limit);
    // Newest first, of one run or of all runs.
    std::vector<ImportIssue> fetchIssues(const std::optional<std::string>& runID, std::int64_t limit);

private:
    struct FilterClause {
        std::string whereClause;
        std::vector<SQLiteValue> bindings;
        // The clause matches text in every row, so a page is best found by reading the table through.
        bool searchesText = false;
    };
    // textIndex: the search side table may narrow a text search first.
    static FilterClause mediaFilter(const MediaFilter& filter, bool textIndex);
    // Whether the search side table and the triggers that keep it current are all in the file.
    bool hasSearchIndex();

    ArchiveIndexStore(std::filesystem::path archiveRoot, std::unique_ptr<SQLiteDatabase> readOnly,
                      Clock clock);
    void open(std::filesystem::path databaseFile);
    void migrate();
    void migrateV1InitialSchema();
    void migrateV2PendingCopies();
    void migrateV3MediaLinks();
    void migrateV4ProvenanceAndVerification();
    void migrateV5NormalizePhoneIDs();
    void migrateV6IssueChats();
    void createBrowseIndex();
    void createSearchIndex();
    // Adds the items the search side table does not cover yet, in one statement.
    void coverSearchIndex();

    std::filesystem::path m_archiveRoot;
    std::filesystem::path m_databaseURL;
    std::unique_ptr<SQLiteDatabase> m_db;
    Clock m_clock;
};

} // namespace dunmere
