#pragma once

#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/LookAhead.h"
#include "core/model/Models.h"
#include "core/platform/FileOperations.h"
#include "core/sqlite/Savepoint.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace dunmere {

class ManifestLog;

// What an import reports while the writer works through the backup's files.
struct SyncProgress {
    // Backup files handled so far in this call, the current one included.
    std::int64_t processed = 0;
    // Number of backup files given to writeEntries.
    std::int64_t total = 0;
    // Files newly written so far.
    std::int64_t imported = 0;
    // Files found already archived so far.
    std::int64_t duplicates = 0;
    // Final name of the file just written, or the backup-relative path of a duplicate or failure.
    std::string currentFile;

    bool operator==(const SyncProgress&) const = default;
};

// Counts of one writeEntries call.
struct WriteResult {
    // Backup files handled (written, duplicate or failed).
    std::int64_t scanned = 0;
    // Files newly written, version conflicts and unmapped files included.
    std::int64_t imported = 0;
    // Files whose content was already archived.
    std::int64_t duplicates = 0;
    // Newly written files without any chat association (part of imported).
    std::int64_t unmapped = 0;
    // Newly written changed versions of an already archived source file (part of imported).
    std::int64_t conflicts = 0;
    // Files that failed; each has an import issue.
    std::int64_t errors = 0;
    // The batch stopped because its task was cancelled.
    bool cancelled = false;

    bool operator==(const WriteResult&) const = default;
};

// What crash recovery found left over from an interrupted import.
struct ReconcileResult {
    // Pending rows whose file was found complete and which were finalised.
    std::int64_t adopted = 0;
    // Pending rows deleted with their links.
    std::int64_t removedRows = 0;
    // Leftover temporary files removed.
    std::int64_t tempFilesDeleted = 0;

    bool operator==(const ReconcileResult&) const = default;
};

// Copies the media files of one parsed backup into the archive folder: de-duplicates by content
// hash, files each new file under its chat and year, records it as pending before the copy and
// finalises it only once it is on stable storage under its final name, and appends what it did to
// the run's manifest. One failing file never stops the batch: it becomes an import issue.
//
// The caller holds the archive's writer lock (ArchiveLock) for as long as the writer works:
// reconcile() treats every pending row and temporary file it finds as left over.
class ArchiveWriter {
public:
    // Name prefix of the temporary copies, followed by an upper-case UUID.
    static constexpr std::string_view kTempFilePrefix = ".tmp_";
    // Key prefix of WhatsApp Business paths in the association map.
    static constexpr std::string_view kBusinessKeyPrefix = "business::";
    // Conversation id prefix of WhatsApp Business chats.
    static constexpr std::string_view kBusinessConversationPrefix = "business:";

    using AssociationMap = std::unordered_map<std::string, std::vector<WhatsAppMediaAssociation>>;
    using ProgressHandler = std::function<void(const SyncProgress&)>;

    // The writer uses the index and does not close it. `fileOps` is the seam for injecting file
    // faults; it defaults to the platform's operations.
    ArchiveWriter(std::filesystem::path archiveRoot, ArchiveIndexStore& index,
                  std::shared_ptr<ArchiveFileOps> fileOps = nullptr);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // The run's open manifest (not owned); while none is attached no manifest records are written.
    void setManifest(ManifestLog* manifest) { m_manifest = manifest; }
    ManifestLog* manifest() const { return m_manifest; }

    // Runs reconcile() first (its errors are the only ones thrown), then handles the files
    // in order until the end, the limit of newly written files (a negative limit counts as 0) or
    // a stop request, which is looked at before every file. A few worker threads hash the next
    // stored copies ahead of the file in hand, and one places a group's files while the next group is
    // decided; the index, the manifest and progress are handled on the calling thread only.
    //
    // Files are handled in groups of a few hundred files, about 64 MB or about a second of work
    // (the first file alone): their pending rows are committed together, then each is copied, all
    // are flushed, moved to their final names and their folders synced, their manifest records
    // written and flushed, and only then are their rows finalised, together, in the transaction that
    // commits the next group's pending rows. A file the index holds as archived is thus always in the
    // manifest; one whose records cannot be written fails and keeps its pending row, for the next
    // import's recovery to adopt and record. Progress is
    // reported for the files of a group once their rows are finalised. A file whose content or source
    // is already in a group not finished yet waits for both groups to finish, so that it is compared
    // with finished rows only, as if the files were handled one by one. A stop also ends the group in
    // hand: its files whose copy has not started are undone (their pending rows dropped, as crash
    // recovery drops them) and do not count as handled.
    WriteResult writeEntries(const std::vector<BackupMediaEntry>& entries, const AssociationMap& associations,
                             const std::string& runID, std::optional<std::int64_t> limit = std::nullopt,
                             const ProgressHandler& progressHandler = {}, std::stop_token stop = {});
    // The same, letting each file's ties go once its group is done, so that an import holds the ties
    // of the files still ahead only.
    WriteResult writeEntries(const std::vector<BackupMediaEntry>& entries, AssociationMap&& associations,
                             const std::string& runID, std::optional<std::int64_t> limit = std::nullopt,
                             const ProgressHandler& progressHandler = {}, std::stop_token stop = {});

    // Crash recovery: adopts pending rows whose final file holds the recorded content, deletes the
    // other pending rows with their links, and removes every leftover temporary file (regular
    // files named ".tmp_" + UUID only) anywhere below the archive root. An adopted row's manifest
    // records (its chats, its item and its links, made from what the row stored) go to the attached
    // manifest and are flushed before the row is finalised. Throws SQLiteError, and ManifestLogError
    // when those records cannot be written (the rows then stay pending).
    ReconcileResult reconcile();

    // SHA-256 of a file read in 1 MiB chunks, as 64 lower-case hexadecimal digits; a final link is
    // not followed. Throws std::filesystem::filesystem_error when the file cannot be read.
    static std::string sha256Hex(const std::filesystem::path& file);

    // The map's ties of a backup file, or an empty list.
    static const std::vector<WhatsAppMediaAssociation>& associations(const BackupMediaEntry& entry,
                                                                     const AssociationMap& map);
    // Relative path, with "business::" in front for a WhatsApp Business domain.
    static std::string associationKey(const BackupMediaEntry& entry);
    // The index's id of the chat a tie names ("business:" in front for WhatsApp Business).
    static std::string conversationID(const WhatsAppMediaAssociation& assoc);
    // Backup domain, "::", backup-relative path.
    static std::string sourceID(const BackupMediaEntry& entry);
    // Whether a name is one of the writer's temporary names (".tmp_" followed by a UUID).
    static bool isTempFileName(std::string_view name);

private:
    struct Target;
    struct GroupEntry;
    struct Group;
    struct Flight;
    class RecordsFlush;
    struct Batch;
    // A folder the writer made or found in this run. In a folder it made, under which the index held
    // no path, a name is free unless the writer chose it itself: those are remembered (as hashes; a
    // match is checked on the drive and in the index), so most names need no look-up at all.
    struct Folder {
        bool fresh = false;
        std::unordered_set<std::size_t> chosen;
    };
    // The rows deciding one file wrote inside the group's transaction, so that a failure undoes them
    // alone. A savepoint copies aside every index page the file's rows touch, most of the cost of
    // deciding a file; so the item's and links' rows are deleted again instead, and only a file that
    // writes a chat's row (one per chat and run, before any other row of the file) is decided under a
    // savepoint, which undoes it all.
    struct EntryRows {
        std::optional<Savepoint> savepoint;
        // The new item's row, whose links go with it.
        std::int64_t item = 0;
        // Links made to an archived item: (media id, conversation id).
        std::vector<std::pair<std::int64_t, std::string>> links;
    };

    // The manifest records of a pending row that crash recovery adopts: its chats (once per writer),
    // its item and its links, as the row stored them.
    void appendRecoveredRecords(std::int64_t id);
    WriteResult write(const std::vector<BackupMediaEntry>& entries, const AssociationMap& associations,
                      AssociationMap* release, const std::string& runID, std::optional<std::int64_t> limit,
                      const ProgressHandler& progressHandler, std::stop_token stop);
    // The steps of one file: its hash, its group, and what the writer decides for it.
    void takeEntry(Group& group, const BackupMediaEntry& entry, std::size_t index,
                   LookAhead<std::string>& hashes, const AssociationMap& associations, Batch& batch);
    // Decides what becomes of one backup file whose stored copy has content hash `hash`, inside the
    // group's transaction: a duplicate gets its links, a new file its name, folder and pending row.
    void beginEntry(Group& group, GroupEntry& item, const std::string& hash,
                    const AssociationMap& associations);
    void linkDuplicate(GroupEntry& item, std::int64_t existing,
                       const std::optional<std::string>& existingPath,
                       const std::vector<WhatsAppMediaAssociation>& assocs);
    void placeNew(GroupEntry& item, const std::string& hash, bool changedVersion,
                  const std::vector<WhatsAppMediaAssociation>& assocs);
    // otherIDs: the chats of the second and later associations, registered already.
    void insertLinks(GroupEntry& item, const ArchiveIndexStore::NewMediaItem& row,
                     const std::vector<WhatsAppMediaAssociation>& assocs,
                     const std::vector<std::string>& otherIDs);
    // The first free name of base + ext, base + "_2" + ext, ... in an archive folder, made if missing.
    // adopted: the name holds, unknown to the index, a file of this size and content, which is taken
    // as it is.
    std::string chooseName(const std::string& relativeFolder, const std::string& base, const std::string& ext,
                           std::int64_t size, const std::string& hash, bool& adopted);
    Folder& folder(const std::string& relative);
    // Undoes the rows one file wrote; false when that failed.
    bool undoEntryRows(EntryRows& rows) noexcept;
    // After the group's transaction was lost: undoes it, forgets what it stored, and fails the files
    // that wrote to it.
    void abandonTransaction(Group& group, const std::string& why);

    // The steps of a group, in this order: its chats' and duplicate links' manifest records appended,
    // its rows committed (with the finalising of the group before it), its files copied, flushed, moved
    // to their final names with their folders synced and dated (on the placing thread, while the next
    // group is decided), their item and link records appended and flushed, their rows finalised with
    // the issues and progress reported, all in file order.
    // completeGroup: the group in hand and the one being placed are both finished when it returns.
    void completeGroup(Group& current, Batch& batch);
    // Waits for the group being placed, commits the group in hand's rows together with the finalising
    // of the one placed, reports that one and starts placing the group in hand. Empties it.
    void launchGroup(Group& current, Batch& batch);
    // The group being placed, once its files are placed.
    std::optional<Group> awaitFlight(Batch& batch);
    // Finalises a placed group's rows and records its issues inside the next group's open transaction;
    // false when that could not be done (then it is done on its own after the commit).
    // Waits, before anything is released into the transaction, for the records to reach stable storage:
    // when they could not, nothing is finalised.
    bool foldFinalizing(Group& placed, const std::vector<GroupEntry*>& placing, Group& next,
                        const std::string& runID, RecordsFlush& flush);
    // The progress and ties of a group whose rows are finalised.
    void landGroup(Group& group, Batch& batch);
    // Runs on the placing thread: touches the group's files only, never the index.
    void placeFiles(Group& group, std::stop_token stop);
    void copyFiles(Group& group, std::stop_token stop);
    void flushFiles(Group& group);
    void moveFiles(Group& group);
    void syncFolders(Group& group, std::vector<std::filesystem::path> folders);
    static std::vector<GroupEntry*> placingEntries(Group& group);
    static bool needsFinalizing(const Group& group);
    void finalizeRows(Group& group, const std::vector<GroupEntry*>& placing, const std::string& runID);
    void finishRows(Group& group, const std::vector<GroupEntry*>& placing);
    static void settle(const std::vector<GroupEntry*>& placing, const std::optional<std::string>& failure);
    void recordIssues(const Group& group, const std::string& runID);
    // The manifest records of a placed group's files in place, and of a group's chats and duplicate
    // links, each appended before the commit that makes them final; flushRecords() then puts them on
    // stable storage, or fails the files that wrote them.
    void appendPlacedRecords(Group& placed, std::vector<GroupEntry*>& recorded);
    void appendDecidedRecords(Group& group, std::vector<GroupEntry*>& recorded);
    // Writes, in one go, the records of the items' chats that this run has not written yet and, of each
    // item `withLines` picks, its own lines; why that failed, or nothing.
    std::optional<std::string> appendLines(const std::vector<GroupEntry*>& items,
                                           const std::function<bool(const GroupEntry&)>& withLines);
    // Puts the appended records on stable storage on a thread of its own, so the placed group's rows
    // are finalised meanwhile; wait() says why that failed, or nothing, and must be called before the
    // commit and before the manifest is used again.
    RecordsFlush flushRecordsAside();
    // A file whose manifest records could not be written fails; one in place keeps its pending row
    // (adopted, records and all, by the next import's recovery), and later files of this run with its
    // content are linked to it.
    void owe(GroupEntry& item, std::string why);
    static void report(const Group& group, Batch& batch);
    // A file that failed before its final name: its temporary copy goes.
    void dropCopy(GroupEntry& item, std::string why);
    template <typename Body> static void eachPlacing(Group& group, Body&& body);

    // Resolves the chat and upserts its row, unless this writer already stored the very same record
    // (which would change nothing but its update time). Once the upsert is part of the writer's
    // transaction, the caller calls conversationStored() with the record.
    Target registerConversation(const WhatsAppMediaAssociation* assoc, ConversationRecord& record);
    // After the upsert of `record` is done in the writer's transaction: remembers it.
    void conversationStored(const ConversationRecord& record);
    // Appends the chat's manifest record, once per writer.
    void appendConversationRecord(const ConversationRecord& record);
    Target resolveTarget(const WhatsAppMediaAssociation* assoc);
    std::optional<std::string> storedFolderName(const std::string& conversationID);

    std::filesystem::path m_archiveRoot;
    ArchiveIndexStore& m_index;
    std::shared_ptr<ArchiveFileOps> m_fileOps;
    ManifestLog* m_manifest = nullptr;
    std::unordered_set<std::string> m_manifestConversations;
    // The last record this writer committed for each chat.
    std::unordered_map<std::string, ConversationRecord> m_storedConversations;
    // Folder names the index holds, of the people and groups this writer stored.
    std::unordered_map<std::string, std::string> m_folderNames;
    // Archive folders this writer made or found, so they are not made again for every file.
    std::unordered_map<std::string, Folder> m_folders;
    // Parents of the folders this writer made, not synced yet: handed to the next group placed, to be
    // synced with its folders.
    std::vector<std::filesystem::path> m_unsyncedFolders;
    // Content hash to the pending row and path of each file in place whose manifest records could not
    // be written in this run.
    std::unordered_map<std::string, std::pair<std::int64_t, std::string>> m_unrecorded;
    // The rows of the file being decided, while it is.
    EntryRows* m_entryRows = nullptr;
};

} // namespace dunmere
