#include "core/archive/ArchiveWriter.h"

#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/ArchiveVerifier.h"
#include "core/archive/FileDates.h"
#include "core/archive/LookAhead.h"
#include "core/archive/ManifestLog.h"
#include "core/archive/PathSanitizer.h"
#include "core/model/Error.h"
#include "core/platform/SafePath.h"
#include "core/platform/Sha256.h"
#include "core/platform/SideTask.h"
#include "core/platform/Uuid.h"
#include "core/sqlite/SQLiteDatabase.h"
#include "core/sqlite/Savepoint.h"
#include "core/sqlite/Transaction.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace dunmere {

namespace {

constexpr std::string_view kDatesIssue =
    "Archived, but the file's created/modified dates could not be set to the media date.";
constexpr std::string_view kUnmappedIssue = "Media file has no matching conversation/date entry in "
                                            "ChatStorage.sqlite; archived under Unknown Contact.";
constexpr std::string_view kUnknownContact = "Unknown Contact";
constexpr std::string_view kUnknownError = "Unknown error.";
// Progress goes out after the first file and then every this many files, and after the last.
constexpr std::int64_t kProgressEvery = 25;
// A group of files ends at this many files, once its new files hold this many bytes (so their stored
// copies are still in the page cache when they are copied, and little is waiting to be flushed), or
// after about this much work, whichever comes first. Each group costs two commits and two file-system
// syncs, whatever its size.
constexpr std::size_t kGroupFiles = 2000;
constexpr std::uint64_t kGroupBytes = std::uint64_t(64) << 20;
constexpr std::chrono::milliseconds kGroupTime{2000};
// The first groups are smaller: while the chat ties of all of a backup's files are still held, a run's
// memory is at its peak. The file limit grows by one for each so many files handled (whose ties are let
// go by then) up to kGroupFiles.
constexpr std::size_t kFirstGroupFiles = 200;
constexpr std::int64_t kHandledPerExtraFile = 32;
// Files handled between two returns of the heap's free pages to the system.
constexpr std::int64_t kTrimEvery = 10000;

std::size_t groupFileLimit(std::int64_t handled) {
    return std::min(kGroupFiles, kFirstGroupFiles +
                                     std::size_t(std::max<std::int64_t>(handled, 0) / kHandledPerExtraFile));
}

// The import's hashing: a few threads, a whole group ahead, so that hashing the next group overlaps
// placing the one in hand, and close enough that what was read is still cached when it is copied.
LookAhead<std::string>::Limits hashLimits() {
    const unsigned cores = std::thread::hardware_concurrency();
    return {.threads = std::clamp<std::size_t>(cores / 2, 1, 4),
            .window = kGroupFiles + kGroupFiles / 4,
            .bytesAhead = kGroupBytes + kGroupBytes / 2};
}

// The manifest record of a new file's row, with the status it gets once finalised.
ManifestRecord itemRecord(const ArchiveIndexStore::NewMediaItem& row) {
    ManifestRecord record(ManifestRecord::Kind::item);
    record.conversationID = row.conversationID;
    record.conversationKind = std::string(toRaw(row.conversationKind));
    record.phoneNumber = row.phoneNumber;
    record.sourceID = row.sourceID;
    record.sourcePath = row.sourcePath;
    record.contentHash = row.contentHash;
    record.archiveRelPath = row.archiveRelPath;
    record.fileName = row.fileName;
    record.fileExtension = row.fileExtension;
    record.mediaType = std::string(toRaw(row.mediaType));
    record.fileSize = row.fileSize;
    record.mediaDate = row.mediaDate;
    record.importDate = row.importDate;
    record.contactName = row.contactName;
    record.groupName = row.groupName;
    record.status = std::string(toRaw(row.pendingStatus.value_or(row.status)));
    record.mappingSource = std::string(toRaw(row.mappingSource.value_or(MappingSource::none)));
    record.sourceApp = std::string(toRaw(row.sourceApp.value_or(SourceApp::whatsapp)));
    return record;
}

ManifestRecord linkRecord(const std::string& conversationID, const std::optional<std::string>& sourceID,
                          const std::string& archiveRelPath, std::optional<Timestamp> mediaDate) {
    ManifestRecord link(ManifestRecord::Kind::link);
    link.conversationID = conversationID;
    link.sourceID = sourceID;
    link.archiveRelPath = archiveRelPath;
    link.mediaDate = mediaDate;
    return link;
}

bool isPresent(const std::optional<std::string>& text) {
    return text.has_value() && !text->empty();
}

bool isRegularFileNoFollow(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

bool existsNoFollow(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    // Anything but a clean "not found" counts as taken, so a name is never reused on a guess.
    return fs::exists(status) || (ec && ec != std::errc::no_such_file_or_directory);
}

// Whether a file the index does not know holds exactly this content (size first, then the hash); it
// is then made durable, name included, before it counts as archived.
bool holdsContent(const fs::path& file, std::int64_t size, const std::string& hash) {
    const ArchiveIndexStore::VerifyCandidate expected{.contentHash = hash, .fileSize = size};
    if (ArchiveVerifier::check(file, expected) != VerifyStatus::ok) {
        return false;
    }
    try {
        platform::syncFile(file);
        platform::syncDirectory(file.parent_path());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Runs one step; returns why it failed, or nothing.
template <typename Step> std::optional<std::string> failureOf(Step&& step) {
    try {
        step();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::string(kUnknownError);
    }
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

class ArchiveWriter::RecordsFlush {
public:
    RecordsFlush() = default;
    explicit RecordsFlush(std::future<void> done) : m_done(std::move(done)) {}
    RecordsFlush(RecordsFlush&&) = default;
    RecordsFlush& operator=(RecordsFlush&&) = delete;
    ~RecordsFlush() {
        if (m_done.valid()) {
            m_done.wait();
        }
    }

    const std::optional<std::string>& wait() {
        if (m_done.valid()) {
            m_failure = failureOf([&] { m_done.get(); });
        }
        return m_failure;
    }

private:
    std::future<void> m_done;
    std::optional<std::string> m_failure;
};

struct ArchiveWriter::Target {
    std::string convID;
    ConversationKind convKind = ConversationKind::unknown;
    // First level below the archive root; may itself hold a "/" ("WhatsApp Business/People").
    std::string topFolder;
    std::string convFolder;
    std::optional<std::string> contactName;
    std::optional<std::string> phoneNumber;
    std::optional<std::string> groupName;
    std::string displayName;
};

// One backup file of the group in hand, from what the writer decided for it to how it ended.
struct ArchiveWriter::GroupEntry {
    enum class State {
        // Already archived; any new links are in the group's transaction.
        duplicate,
        // A new file with a pending row, still to be copied, flushed, moved and finalised.
        placing,
        // A new file whose content already lay at its final name, unknown to the index (an index
        // restored from an older copy, say): nothing is copied, its row is finalised with the group's.
        adopted,
        // A new file on stable storage under its final name, its row finalised.
        written,
        failed,
        // A new file whose copy was not started because a stop was asked for: its pending row is
        // dropped, as crash recovery drops it, and the file counts as not handled.
        undone,
    };

    std::size_t index = 0;
    const BackupMediaEntry* entry = nullptr;
    // The backup file's source id.
    std::string source;
    State state = State::duplicate;
    std::string error;
    // Whether the entry changed the index inside the group's transaction.
    bool wroteRows = false;

    // A new file: its pending row (0 once there is none), where it goes and what it becomes.
    std::int64_t rowID = 0;
    // The file may be in place, or its row is not this writer's to drop: a failed file's pending row
    // is left for the next import to adopt or drop after checking the file's content.
    bool keepRow = false;
    // The finalising update changed exactly this file's pending row.
    bool rowFinalized = false;
    // Full paths, kept as text: a path's parsed parts would cost several times the bytes per file.
    std::string folderURL;
    // The temporary copy's name in that folder; the final name is fileName.
    std::string tempName;
    std::string relPath;
    std::string contentHash;
    std::string fileName;
    ImportItemStatus status = ImportItemStatus::imported;
    std::optional<Timestamp> date;
    bool datesSet = true;

    // The chats stored for the file (only those whose manifest record this run has not written, once
    // the file is decided), whose manifest records come first, then its item and link records, kept as
    // their lines: a few hundred bytes a file rather than the records themselves.
    std::vector<ConversationRecord> conversations;
    std::string lines;
    std::int64_t lineCount = 0;

    void addLine(const ManifestRecord& record) {
        const std::string line = record.jsonLine();
        // Grown to fit, not doubled: a group holds the lines of a few thousand files at once.
        lines.reserve(lines.size() + line.size() + 1);
        lines += line;
        lines += '\n';
        ++lineCount;
    }
    void clearLines() {
        lines.clear();
        lineCount = 0;
    }

    void fail(std::string why) {
        state = State::failed;
        error = std::move(why);
    }
    std::string tempURL() const { return folderURL + "/" + tempName; }
    std::string finalURL() const { return folderURL + "/" + fileName; }
};

struct ArchiveWriter::Group {
    std::vector<GroupEntry> entries;
    // Content hashes and source ids of the new files in the group.
    std::unordered_set<std::string> hashes;
    std::unordered_set<std::string> sources;
    std::int64_t newFiles = 0;
    std::uint64_t newBytes = 0;
    // Open from the group's first change of the index until its pending rows are committed.
    std::optional<Transaction> transaction;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // While it is placed: the parents of new folders to sync with its folders (what is left of them
    // afterwards goes back to the writer), and whether a stop left copies unstarted.
    std::vector<fs::path> unsyncedParents;
    bool cancelled = false;

    bool isFull(std::size_t fileLimit) const {
        return entries.size() >= fileLimit || newBytes >= kGroupBytes ||
               std::chrono::steady_clock::now() - started >= kGroupTime;
    }
};

// A group whose rows are committed, being placed on a thread of its own. Until the placing is done
// only the group's content hashes, sources and new-file count are read elsewhere.
struct ArchiveWriter::Flight {
    Group group;
    // Declared after the group: its destruction waits for the placing before the group goes.
    std::future<void> placed;
};

// What one writeEntries call carries from group to group.
struct ArchiveWriter::Batch {
    WriteResult result;
    std::int64_t total = 0;
    const std::string& runID;
    const ProgressHandler& progress;
    std::stop_token stop;
    // Where the ties of the files handled are let go, if anywhere.
    AssociationMap* release = nullptr;
    // The group being placed, if any.
    std::unique_ptr<Flight> flight;
    // Files handled when the heap's free pages were last handed back.
    std::int64_t trimmedAt = 0;

    bool inFlight(const std::string& hash, const std::string& source) const {
        return flight && (flight->group.hashes.contains(hash) || flight->group.sources.contains(source));
    }
    std::int64_t newFilesInFlight() const { return flight ? flight->group.newFiles : 0; }
};

ArchiveWriter::ArchiveWriter(fs::path archiveRoot, ArchiveIndexStore& index,
                             std::shared_ptr<ArchiveFileOps> fileOps)
    : m_archiveRoot(std::move(archiveRoot)), m_index(index),
      m_fileOps(fileOps ? std::move(fileOps) : std::make_shared<DefaultArchiveFileOps>()) {}

ArchiveWriter::~ArchiveWriter() = default;

std::string ArchiveWriter::sha256Hex(const fs::path& file) {
    return platform::sha256HexOfFile(file);
}

std::string ArchiveWriter::associationKey(const BackupMediaEntry& entry) {
    if (source_app::isBusinessDomain(entry.domain)) {
        return std::string(kBusinessKeyPrefix) + entry.relativePath;
    }
    return entry.relativePath;
}

std::string ArchiveWriter::sourceID(const BackupMediaEntry& entry) {
    return entry.domain + "::" + entry.relativePath;
}

const std::vector<WhatsAppMediaAssociation>& ArchiveWriter::associations(const BackupMediaEntry& entry,
                                                                         const AssociationMap& map) {
    static const std::vector<WhatsAppMediaAssociation> kNone;
    const auto it = map.find(associationKey(entry));
    return it == map.end() ? kNone : it->second;
}

std::string ArchiveWriter::conversationID(const WhatsAppMediaAssociation& assoc) {
    return assoc.sourceApp == SourceApp::business
               ? std::string(kBusinessConversationPrefix) + assoc.conversationID
               : assoc.conversationID;
}

bool ArchiveWriter::isTempFileName(std::string_view name) {
    if (!name.starts_with(kTempFilePrefix)) {
        return false;
    }
    const std::string_view uuid = name.substr(kTempFilePrefix.size());
    if (uuid.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? uuid[i] != '-' : !isHex(uuid[i])) {
            return false;
        }
    }
    return true;
}

ReconcileResult ArchiveWriter::reconcile() {
    ReconcileResult result;

    std::vector<std::int64_t> adoptable;
    for (const auto& item : m_index.pendingItems()) {
        bool complete = false;
        if (platform::isSafeRelativePath(item.archiveRelPath)) {
            const fs::path file = m_archiveRoot / item.archiveRelPath;
            if (isRegularFileNoFollow(file)) {
                try {
                    complete = sha256Hex(file) == item.contentHash;
                } catch (const std::exception&) {
                    complete = false;
                }
            }
        }
        if (complete) {
            // The copy had reached its final name before the process stopped, but the process may have
            // stopped before the name was synced: make it durable before the file counts as archived.
            try {
                const fs::path file = m_archiveRoot / item.archiveRelPath;
                platform::syncFile(file);
                platform::syncDirectory(file.parent_path());
            } catch (const std::exception&) {
                // Left pending; the next import tries again.
                continue;
            }
            adoptable.push_back(item.id);
        } else {
            // Any file found at the path is left where it is: it is not known to be this item's.
            m_index.deleteMediaItem(item.id);
            ++result.removedRows;
        }
    }

    if (!adoptable.empty()) {
        // The run that stopped never wrote the manifest records of these files, and the manifest is all
        // an index rebuild has: they are written now, from what the pending rows stored, and are on
        // stable storage before any row counts as archived. Should that fail, the rows stay pending
        // and the import fails, rather than leave files that a rebuild would take from their chats.
        if (m_manifest) {
            for (const std::int64_t id : adoptable) {
                appendRecoveredRecords(id);
            }
            m_manifest->flush();
        }
        Transaction transaction(m_index.database());
        for (const std::int64_t id : adoptable) {
            m_index.finalizeMediaItem(id);
        }
        transaction.commit();
        result.adopted = std::int64_t(adoptable.size());
    }

    // Leftover temporary copies: only regular files with the writer's own names, never folders or
    // links, and without following links into other folders.
    std::vector<fs::path> leftovers;
    std::error_code ec;
    fs::recursive_directory_iterator it(m_archiveRoot, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    while (!ec && it != end) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (isTempFileName(entry.path().filename().string()) && entry.is_regular_file(typeError) &&
            !entry.is_symlink(typeError)) {
            leftovers.push_back(entry.path());
        }
        // A walk error (a folder vanishing under it) ends the walk; the next import looks again.
        it.increment(ec);
    }
    for (const auto& file : leftovers) {
        try {
            m_fileOps->removeItem(file);
            ++result.tempFilesDeleted;
        } catch (const std::exception&) {
            // Tried again by the next import.
        }
    }
    return result;
}

void ArchiveWriter::appendRecoveredRecords(std::int64_t id) {
    std::optional<ArchiveIndexStore::StoredItem> stored = m_index.storedItem(id);
    if (!stored) {
        return;
    }
    ArchiveIndexStore::NewMediaItem& row = stored->row;
    if (row.status == ImportItemStatus::pending && !row.pendingStatus) {
        // What finalising makes of it.
        row.pendingStatus = ImportItemStatus::imported;
    }
    for (const auto& conversation : stored->conversations) {
        appendConversationRecord(conversation);
    }
    m_manifest->appendUnflushed(itemRecord(row));
    for (const auto& link : stored->links) {
        m_manifest->appendUnflushed(
            linkRecord(link.conversationID, link.sourceID, row.archiveRelPath, link.mediaDate));
    }
}

WriteResult ArchiveWriter::writeEntries(const std::vector<BackupMediaEntry>& entries,
                                        const AssociationMap& associations, const std::string& runID,
                                        std::optional<std::int64_t> limit,
                                        const ProgressHandler& progressHandler, std::stop_token stop) {
    return write(entries, associations, nullptr, runID, limit, progressHandler, std::move(stop));
}

WriteResult ArchiveWriter::writeEntries(const std::vector<BackupMediaEntry>& entries,
                                        AssociationMap&& associations, const std::string& runID,
                                        std::optional<std::int64_t> limit,
                                        const ProgressHandler& progressHandler, std::stop_token stop) {
    return write(entries, associations, &associations, runID, limit, progressHandler, std::move(stop));
}

WriteResult ArchiveWriter::write(const std::vector<BackupMediaEntry>& entries,
                                 const AssociationMap& associations, AssociationMap* release,
                                 const std::string& runID, std::optional<std::int64_t> limit,
                                 const ProgressHandler& progressHandler, std::stop_token stop) {
    reconcile();

    if (limit && *limit < 0) {
        limit = 0;
    }
    Batch batch{.total = std::int64_t(entries.size()),
                .runID = runID,
                .progress = progressHandler,
                .stop = stop,
                .release = release};
    std::optional<LookAhead<std::string>> hashes;
    if (batch.total > 0 && !(limit && *limit == 0)) {
        hashes.emplace(
            entries.size(), [&](std::size_t k) { return sha256Hex(entries[k].blobURL); },
            [&](std::size_t k) { return std::uint64_t(std::max<std::int64_t>(entries[k].fileSize, 0)); },
            hashLimits());
    }
    Group group;
    for (std::int64_t i = 0; i < batch.total; ++i) {
        if (stop.stop_requested()) {
            batch.result.cancelled = true;
            break;
        }
        if (limit && batch.result.imported + batch.newFilesInFlight() + group.newFiles >= *limit) {
            // Whether the limit is reached depends on how the files in hand end.
            completeGroup(group, batch);
            if (batch.result.imported >= *limit) {
                break;
            }
        }
        takeEntry(group, entries[std::size_t(i)], std::size_t(i), *hashes, associations, batch);
        // The first file ends a group of its own, so its progress report comes at once.
        if (i == 0 || i + 1 == batch.total) {
            completeGroup(group, batch);
        } else if (group.isFull(groupFileLimit(batch.result.scanned))) {
            launchGroup(group, batch);
        }
    }
    completeGroup(group, batch);
    return batch.result;
}

void ArchiveWriter::takeEntry(Group& group, const BackupMediaEntry& entry, std::size_t index,
                              LookAhead<std::string>& hashes, const AssociationMap& associations,
                              Batch& batch) {
    GroupEntry item{.index = index, .entry = &entry, .source = sourceID(entry)};
    std::optional<std::string> hash;
    if (auto why = failureOf([&] { hash = hashes.take(); })) {
        item.fail(std::move(*why));
    }
    if (hash) {
        // Compared with finished rows only, as if every earlier file had been handled alone.
        if (group.hashes.contains(*hash) || group.sources.contains(item.source) ||
            batch.inFlight(*hash, item.source)) {
            completeGroup(group, batch);
        }
        if (auto why = failureOf([&] { beginEntry(group, item, *hash, associations); })) {
            item.fail(std::move(*why));
        }
    }
    group.entries.push_back(std::move(item));
}

void ArchiveWriter::beginEntry(Group& group, GroupEntry& item, const std::string& hash,
                               const AssociationMap& associationMap) {
    SQLiteDatabase& db = m_index.database();
    try {
        // The verdict, the archived item and its path in one look-up: on a repeated import nearly
        // every entry is a duplicate, most of them with nothing to store.
        auto lookup = m_index.lookUpDuplicate(item.source, hash);
        if (lookup.verdict != ArchiveIndexStore::DuplicateCheckResult::exactDuplicate || !lookup.mediaID) {
            // Content this writer placed but could not record in the manifest is archived all the
            // same, under a row left pending for the next import's recovery: linked to, not copied again.
            if (const auto owed = m_unrecorded.find(hash); owed != m_unrecorded.end()) {
                lookup = {.verdict = ArchiveIndexStore::DuplicateCheckResult::exactDuplicate,
                          .mediaID = owed->second.first,
                          .archiveRelPath = owed->second.second};
            }
        }
        const auto& assocs = associations(*item.entry, associationMap);
        if (lookup.verdict == ArchiveIndexStore::DuplicateCheckResult::exactDuplicate &&
            (!lookup.mediaID || assocs.empty())) {
            item.state = GroupEntry::State::duplicate;
            return;
        }
        if (!group.transaction) {
            group.transaction.emplace(db);
        }
        EntryRows rows;
        m_entryRows = &rows;
        try {
            if (lookup.verdict == ArchiveIndexStore::DuplicateCheckResult::exactDuplicate) {
                linkDuplicate(item, *lookup.mediaID, lookup.archiveRelPath, assocs);
            } else {
                placeNew(item, hash,
                         lookup.verdict ==
                             ArchiveIndexStore::DuplicateCheckResult::contentChangedForSameSource,
                         assocs);
            }
            if (rows.savepoint) {
                rows.savepoint->release();
            }
        } catch (...) {
            m_entryRows = nullptr;
            // Each file's rows are undone alone when deciding it fails; when that cannot be done, the
            // files before this one lose their rows too.
            if (db.inTransaction() && !undoEntryRows(rows)) {
                abandonTransaction(group, *failureOf([] { throw; }));
            }
            throw;
        }
        m_entryRows = nullptr;
    } catch (...) {
        const std::string why = *failureOf([] { throw; });
        item.conversations.clear();
        item.clearLines();
        item.rowID = 0;
        if (group.transaction && !db.inTransaction()) {
            // SQLite ended the whole transaction after the error: the files before this one lost
            // their rows too.
            abandonTransaction(group, why);
        }
        throw;
    }
    for (const auto& record : item.conversations) {
        conversationStored(record);
    }
    // Only the chats whose manifest record is still to be written are kept with the file.
    std::erase_if(item.conversations, [&](const ConversationRecord& record) {
        return !m_manifest || m_manifestConversations.contains(record.id);
    });
    if (item.conversations.empty()) {
        std::vector<ConversationRecord>().swap(item.conversations);
    }
    if (item.state == GroupEntry::State::placing || item.state == GroupEntry::State::adopted) {
        group.hashes.insert(hash);
        group.sources.insert(item.source);
        ++group.newFiles;
        group.newBytes += std::uint64_t(std::max<std::int64_t>(item.entry->fileSize, 0));
    }
}

void ArchiveWriter::abandonTransaction(Group& group, const std::string& why) {
    if (group.transaction) {
        group.transaction->rollback();
        group.transaction.reset();
    }
    // What this writer remembers may name chats whose rows were just undone.
    m_storedConversations.clear();
    m_folderNames.clear();
    for (auto& item : group.entries) {
        if (item.wroteRows && item.state != GroupEntry::State::failed) {
            item.fail(why);
        }
        item.rowID = 0;
        item.conversations.clear();
        item.clearLines();
    }
    group.hashes.clear();
    group.sources.clear();
    group.newFiles = 0;
    group.newBytes = 0;
}

void ArchiveWriter::linkDuplicate(GroupEntry& item, std::int64_t existing,
                                  const std::optional<std::string>& existingPath,
                                  const std::vector<WhatsAppMediaAssociation>& assocs) {
    const std::string& source = item.source;
    item.state = GroupEntry::State::duplicate;
    // The chats' rows first: a file writes those under a savepoint (see EntryRows).
    std::vector<std::string> conversationIDs;
    conversationIDs.reserve(assocs.size());
    for (const auto& assoc : assocs) {
        ConversationRecord record;
        conversationIDs.push_back(registerConversation(&assoc, record).convID);
        item.wroteRows = true;
        item.conversations.push_back(std::move(record));
    }
    for (std::size_t k = 0; k < assocs.size(); ++k) {
        m_index.addLink(existing, conversationIDs[k], source, assocs[k].mediaDate);
        if (m_index.database().changes() > 0) {
            m_entryRows->links.emplace_back(existing, conversationIDs[k]);
        }
        if (m_manifest && existingPath) {
            item.addLine(linkRecord(conversationIDs[k], source, *existingPath, assocs[k].mediaDate));
        }
    }
}

void ArchiveWriter::placeNew(GroupEntry& item, const std::string& hash, bool changedVersion,
                             const std::vector<WhatsAppMediaAssociation>& assocs) {
    const BackupMediaEntry& entry = *item.entry;
    const WhatsAppMediaAssociation* assoc = assocs.empty() ? nullptr : &assocs.front();
    const MediaType mediaType =
        media_type::classify(entry.fileExtension, assoc ? assoc->messageType : std::nullopt);
    ConversationRecord primaryRecord;
    const Target target = registerConversation(assoc, primaryRecord);
    item.wroteRows = true;
    item.conversations.push_back(std::move(primaryRecord));
    // Every chat's row comes before the item's: a file writes those under a savepoint (see EntryRows).
    std::vector<std::string> otherIDs;
    for (std::size_t k = 1; k < assocs.size(); ++k) {
        ConversationRecord record;
        otherIDs.push_back(registerConversation(&assocs[k], record).convID);
        item.conversations.push_back(std::move(record));
    }

    const std::optional<Timestamp> date = assoc && assoc->mediaDate ? assoc->mediaDate : entry.modifiedDate;
    const std::string folder =
        target.topFolder + "/" + target.convFolder + "/" + PathSanitizer::yearFolderName(date);
    if (!platform::isSafeRelativePath(folder)) {
        throw Error("The archive folder \"" + folder + "\" is not a safe path inside the archive.");
    }
    const fs::path folderURL = m_archiveRoot / folder;

    // The name cleans the backup's extension; what follows the extension-less name is the ".ext" part,
    // so a clash suffix goes between the two.
    std::optional<std::string> versionSuffix;
    if (changedVersion) {
        versionSuffix = "rev-" + hash.substr(0, 4);
    }
    const std::optional<std::string_view> suffixView =
        versionSuffix ? std::optional<std::string_view>(*versionSuffix) : std::nullopt;
    const std::string shortID = hash.substr(0, 8);
    const std::string base = PathSanitizer::mediaFileName(date, mediaType, shortID, "", suffixView);
    const std::string ext = PathSanitizer::mediaFileExtension(entry.fileExtension);
    bool adopted = false;
    const std::string name = chooseName(folder, base, ext, entry.fileSize, hash, adopted);

    ImportItemStatus finalStatus = ImportItemStatus::imported;
    if (changedVersion) {
        finalStatus = ImportItemStatus::versionConflict;
    } else if (!assoc) {
        finalStatus = ImportItemStatus::unmapped;
    }
    // The pending row, its links and the chats they name are committed with the group, before any
    // copy starts: a crash then leaves either nothing or whole pending rows for recovery.
    const ArchiveIndexStore::NewMediaItem row{
        .sourceID = item.source,
        .sourcePath = entry.relativePath,
        .contentHash = hash,
        .archiveRelPath = folder + "/" + name,
        .fileName = name,
        .fileExtension = ext.empty() ? std::string() : ext.substr(1),
        .mediaType = mediaType,
        .fileSize = entry.fileSize,
        .mediaDate = date,
        .importDate = currentTime(),
        .conversationID = target.convID,
        .conversationKind = target.convKind,
        .contactName = target.contactName,
        .phoneNumber = target.phoneNumber,
        .groupName = target.groupName,
        .status = ImportItemStatus::pending,
        .pendingStatus = finalStatus,
        .mappingSource = assoc ? std::optional<MappingSource>(assoc->mappingSource) : std::nullopt,
        .sourceApp = source_app::from(entry.domain),
    };
    item.rowID = m_index.insertMediaItem(row);
    m_entryRows->item = item.rowID;
    insertLinks(item, row, assocs, otherIDs);

    item.state = adopted ? GroupEntry::State::adopted : GroupEntry::State::placing;
    item.folderURL = folderURL.native();
    item.tempName = std::string(kTempFilePrefix) + platform::makeUUID();
    item.relPath = row.archiveRelPath;
    item.contentHash = hash;
    item.fileName = name;
    item.status = finalStatus;
    item.date = date;
}

void ArchiveWriter::insertLinks(GroupEntry& item, const ArchiveIndexStore::NewMediaItem& row,
                                const std::vector<WhatsAppMediaAssociation>& assocs,
                                const std::vector<std::string>& otherIDs) {
    std::vector<std::pair<std::string, std::optional<Timestamp>>> links;
    m_index.addLink(item.rowID, row.conversationID, row.sourceID, row.mediaDate);
    links.emplace_back(row.conversationID, row.mediaDate);
    for (std::size_t k = 1; k < assocs.size(); ++k) {
        m_index.addLink(item.rowID, otherIDs[k - 1], row.sourceID, assocs[k].mediaDate);
        links.emplace_back(otherIDs[k - 1], assocs[k].mediaDate);
    }
    if (!m_manifest) {
        return;
    }
    item.addLine(itemRecord(row));
    for (const auto& [conversationID, linkDate] : links) {
        item.addLine(linkRecord(conversationID, row.sourceID, row.archiveRelPath, linkDate));
    }
}

ArchiveWriter::Folder& ArchiveWriter::folder(const std::string& relative) {
    if (const auto it = m_folders.find(relative); it != m_folders.end()) {
        return it->second;
    }
    Folder found;
    found.fresh = platform::createDirectoriesSynced(m_archiveRoot, relative, &m_unsyncedFolders) &&
                  !m_index.archiveRelPathExistsUnder(relative);
    return m_folders.emplace(relative, std::move(found)).first->second;
}

std::string ArchiveWriter::chooseName(const std::string& relativeFolder, const std::string& base,
                                      const std::string& ext, std::int64_t size, const std::string& hash,
                                      bool& adopted) {
    Folder& known = folder(relativeFolder);
    // Made only when the folder must be looked in: rarely, for a folder this writer made.
    std::optional<fs::path> folderPath;
    const auto inFolder = [&](const std::string& name) {
        if (!folderPath) {
            folderPath = m_archiveRoot / relativeFolder;
        }
        return *folderPath / name;
    };
    std::string name = base + ext;
    for (std::int64_t n = 2;; ++n) {
        if (!platform::isPlainFileName(name)) {
            throw Error("The file name \"" + name + "\" is not a plain file name.");
        }
        const std::size_t key = std::hash<std::string>{}(name);
        // A name recorded in the index is never reused, even when its file is gone. The index also
        // holds the pending rows of the group in hand.
        if ((known.fresh && !known.chosen.contains(key)) ||
            (!existsNoFollow(inFolder(name)) && !m_index.archiveRelPathExists(relativeFolder + "/" + name))) {
            if (known.fresh) {
                known.chosen.insert(key);
            }
            return name;
        }
        // A file the index does not know that already holds this content is this file: it is recorded
        // where it lies rather than written again beside it. A folder this writer made holds none.
        const std::string relPath = relativeFolder + "/" + name;
        if (!known.fresh && !m_index.archiveRelPathExists(relPath) &&
            holdsContent(inFolder(name), size, hash)) {
            adopted = true;
            return name;
        }
        name = base + "_" + std::to_string(n) + ext;
    }
}

void ArchiveWriter::completeGroup(Group& current, Batch& batch) {
    launchGroup(current, batch);
    Group none;
    launchGroup(none, batch);
}

void ArchiveWriter::launchGroup(Group& current, Batch& batch) {
    std::optional<Group> placed = awaitFlight(batch);
    // The manifest records what the commit below makes final, and is on stable storage, first: the
    // placed group's files, and the group in hand's chats and links. A file the index counts as
    // archived is then never missing from the manifest an index rebuild replays.
    std::vector<GroupEntry*> recorded;
    if (placed) {
        appendPlacedRecords(*placed, recorded);
    }
    appendDecidedRecords(current, recorded);
    RecordsFlush flush = flushRecordsAside();
    std::vector<GroupEntry*> placing;
    bool finalized = true;
    const bool finalizing = placed && needsFinalizing(*placed);
    if (finalizing) {
        placing = placingEntries(*placed);
        finalized = current.transaction && foldFinalizing(*placed, placing, current, batch.runID, flush);
    }
    if (const auto why = flush.wait()) {
        // Nothing was finalised (foldFinalizing waits before it keeps anything): the files whose records
        // may be lost keep their pending rows, and the others are finalised on their own below.
        for (GroupEntry* item : recorded) {
            owe(*item, *why);
        }
        if (finalizing) {
            placing = placingEntries(*placed);
            finalized = false;
        }
    }
    const bool anything = !current.entries.empty() || current.transaction;
    Group group = std::exchange(current, Group{});
    if (group.transaction) {
        if (auto why = failureOf([&] { group.transaction->commit(); })) {
            // The placed group's finalising was lost with it: it is done again on its own below.
            abandonTransaction(group, *why);
            finalized = false;
        }
        group.transaction.reset();
    }
    if (placed) {
        if (!finalized) {
            finalizeRows(*placed, placing, batch.runID);
        }
        landGroup(*placed, batch);
    }
    if (!anything) {
        return;
    }
    group.unsyncedParents = std::exchange(m_unsyncedFolders, {});
    batch.flight = std::make_unique<Flight>();
    Flight* flight = batch.flight.get();
    flight->group = std::move(group);
    const bool copies =
        std::any_of(flight->group.entries.begin(), flight->group.entries.end(),
                    [](const GroupEntry& item) { return item.state == GroupEntry::State::placing; });
    if (copies) {
        flight->placed =
            platform::runAside([this, flight, stop = batch.stop] { placeFiles(flight->group, stop); });
    }
}

std::optional<ArchiveWriter::Group> ArchiveWriter::awaitFlight(Batch& batch) {
    if (!batch.flight) {
        return std::nullopt;
    }
    const std::unique_ptr<Flight> flight = std::move(batch.flight);
    if (flight->placed.valid()) {
        flight->placed.wait();
    }
    Group& group = flight->group;
    // Parents it could not sync are synced with the next group's folders.
    m_unsyncedFolders.insert(m_unsyncedFolders.begin(), group.unsyncedParents.begin(),
                             group.unsyncedParents.end());
    group.unsyncedParents.clear();
    if (group.cancelled) {
        batch.result.cancelled = true;
    }
    if (flight->placed.valid()) {
        // What the placing threw, if anything.
        flight->placed.get();
    }
    return std::move(group);
}

void ArchiveWriter::placeFiles(Group& group, std::stop_token stop) {
    copyFiles(group, std::move(stop));
    flushFiles(group);
    moveFiles(group);
}

void ArchiveWriter::landGroup(Group& group, Batch& batch) {
    report(group, batch);
    if (batch.release) {
        // Each backup file has a key of its own: nothing ahead looks these ties up again.
        for (const auto& item : group.entries) {
            batch.release->erase(associationKey(*item.entry));
        }
    }
#ifdef __GLIBC__
    // The ties let go are small blocks spread over the heap, which the groups' larger ones seldom
    // reuse: the pages they free are handed back now and then (a few milliseconds each time).
    if (batch.result.scanned - batch.trimmedAt >= kTrimEvery) {
        batch.trimmedAt = batch.result.scanned;
        ::malloc_trim(0);
    }
#endif
}

template <typename Body> void ArchiveWriter::eachPlacing(Group& group, Body&& body) {
    for (auto& item : group.entries) {
        if (item.state == GroupEntry::State::placing) {
            body(item);
        }
    }
}

void ArchiveWriter::dropCopy(GroupEntry& item, std::string why) {
    try {
        m_fileOps->removeItem(item.tempURL());
    } catch (...) {
    }
    item.fail(std::move(why));
}

void ArchiveWriter::copyFiles(Group& group, std::stop_token stop) {
    // Copies in file order, on several threads; those not started when a stop comes are undone.
    std::vector<std::pair<fs::path, fs::path>> copyPairs;
    std::vector<GroupEntry*> copying;
    eachPlacing(group, [&](GroupEntry& item) {
        copyPairs.emplace_back(item.entry->blobURL, item.tempURL());
        copying.push_back(&item);
    });
    if (copyPairs.empty()) {
        return;
    }
    const auto errors = m_fileOps->copyItems(copyPairs, std::move(stop));
    for (std::size_t k = 0; k < copying.size(); ++k) {
        if (k >= errors.size()) {
            copying[k]->state = GroupEntry::State::undone;
            group.cancelled = true;
        } else if (errors[k]) {
            dropCopy(*copying[k], *failureOf([&] { std::rethrow_exception(errors[k]); }));
        }
    }
}

void ArchiveWriter::flushFiles(Group& group) {
    std::vector<fs::path> copies;
    eachPlacing(group, [&](GroupEntry& item) { copies.push_back(item.tempURL()); });
    if (!copies.empty() && failureOf([&] { m_fileOps->flushItems(copies); })) {
        // Which of them failed: one at a time.
        eachPlacing(group, [&](GroupEntry& item) {
            if (auto why = failureOf([&] { m_fileOps->flushItem(item.tempURL()); })) {
                dropCopy(item, std::move(*why));
            }
        });
    }
}

void ArchiveWriter::moveFiles(Group& group) {
    // Each to its final name, never replacing anything, several at once, and its dates set there (a
    // rename leaves them as they are); then each of their folders is synced once. A file that fails
    // before its final name takes its temporary copy with it; its row is dropped later.
    std::vector<GroupEntry*> moving;
    eachPlacing(group, [&](GroupEntry& item) { moving.push_back(&item); });
    std::vector<std::optional<std::string>> failures(moving.size());
    m_fileOps->runEach(moving.size(), [&](std::size_t k) {
        GroupEntry& item = *moving[k];
        failures[k] = failureOf([&] {
            const std::string finalURL = item.finalURL();
            m_fileOps->moveItem(item.tempURL(), finalURL);
            if (item.date) {
                try {
                    FileDates::set(*item.date, finalURL);
                } catch (...) {
                    item.datesSet = false;
                }
            }
        });
    });
    std::vector<fs::path> folders;
    std::unordered_set<std::string> seen;
    for (std::size_t k = 0; k < moving.size(); ++k) {
        GroupEntry& item = *moving[k];
        if (failures[k]) {
            if (!existsNoFollow(item.tempURL()) && isRegularFileNoFollow(item.finalURL())) {
                // The file reached its final name all the same.
                item.fail(std::move(*failures[k]));
                item.keepRow = true;
            } else {
                dropCopy(item, std::move(*failures[k]));
            }
            continue;
        }
        if (seen.insert(item.folderURL).second) {
            folders.push_back(item.folderURL);
        }
    }
    syncFolders(group, folders);
}

void ArchiveWriter::syncFolders(Group& group, std::vector<fs::path> folders) {
    // With the folders of the files, the parents of the folders made since the last sync: the files'
    // names and the folders they lie in become durable together.
    if (folders.empty()) {
        return;
    }
    const std::size_t ownFolders = folders.size();
    std::unordered_set<std::string> listed;
    for (const auto& folder : folders) {
        listed.insert(folder.native());
    }
    for (const auto& parent : group.unsyncedParents) {
        if (listed.insert(parent.native()).second) {
            folders.push_back(parent);
        }
    }
    if (!failureOf([&] { m_fileOps->syncFolders(folders); })) {
        group.unsyncedParents.clear();
        return;
    }
    for (std::size_t k = 0; k < folders.size(); ++k) {
        const fs::path& folder = folders[k];
        const auto why = failureOf([&] { m_fileOps->syncFolder(folder); });
        if (!why) {
            std::erase(group.unsyncedParents, folder);
            continue;
        }
        // The files are in place but their names, or the folders they lie in, may not survive a
        // power loss.
        const std::string below = folder.string() + "/";
        eachPlacing(group, [&](GroupEntry& item) {
            if (k < ownFolders ? fs::path(item.folderURL) == folder : item.folderURL.starts_with(below)) {
                item.fail(*why);
                item.keepRow = true;
            }
        });
    }
}

std::vector<ArchiveWriter::GroupEntry*> ArchiveWriter::placingEntries(Group& group) {
    std::vector<GroupEntry*> placing;
    for (auto& item : group.entries) {
        if (item.state == GroupEntry::State::placing || item.state == GroupEntry::State::adopted) {
            placing.push_back(&item);
        }
    }
    return placing;
}

bool ArchiveWriter::needsFinalizing(const Group& group) {
    return std::any_of(group.entries.begin(), group.entries.end(),
                       [](const GroupEntry& item) { return item.state != GroupEntry::State::duplicate; });
}

bool ArchiveWriter::foldFinalizing(Group& placed, const std::vector<GroupEntry*>& placing, Group& next,
                                   const std::string& runID, RecordsFlush& flush) {
    // The finalised rows and the next group's pending rows then reach the drive in one commit. Until it
    // is made, the placed files are pending rows whose files are in place: what crash recovery adopts.
    SQLiteDatabase& db = m_index.database();
    const auto why = failureOf([&] {
        Savepoint savepoint(db, "writer_finalize");
        finishRows(placed, placing);
        if (auto unrecorded = flush.wait()) {
            throw Error(std::move(*unrecorded));
        }
        settle(placing, std::nullopt);
        recordIssues(placed, runID);
        savepoint.release();
    });
    if (!why) {
        return true;
    }
    if (!db.inTransaction()) {
        abandonTransaction(next, *why);
    }
    return false;
}

void ArchiveWriter::finalizeRows(Group& group, const std::vector<GroupEntry*>& placing,
                                 const std::string& runID) {
    // The rows of the files now durable are finalised, the rows of the files that failed before their
    // final name or were undone are dropped, and the issues recorded, in one transaction. Should the
    // issues spoil it, the rows go alone and the issues one by one.
    SQLiteDatabase& db = m_index.database();
    const auto attempt = [&](bool withIssues) {
        return failureOf([&] {
            Transaction transaction(db);
            finishRows(group, placing);
            settle(placing, std::nullopt);
            if (withIssues) {
                recordIssues(group, runID);
            }
            transaction.commit();
        });
    };
    std::optional<std::string> failure = attempt(true);
    const bool issuesRecorded = !failure;
    if (failure) {
        failure = attempt(false);
    }
    settle(placing, failure);
    if (!issuesRecorded) {
        recordIssues(group, runID);
    }
}

void ArchiveWriter::finishRows(Group& group, const std::vector<GroupEntry*>& placing) {
    SQLiteDatabase& db = m_index.database();
    for (GroupEntry* item : placing) {
        m_index.finalizeMediaItem(item->rowID);
        // One UPDATE; anything but one changed row means the pending row is gone or was already
        // finished by someone else, and the file must not count as archived.
        item->rowFinalized = db.changes() == 1;
    }
    for (auto& item : group.entries) {
        const bool dropped =
            item.state == GroupEntry::State::failed || item.state == GroupEntry::State::undone;
        if (dropped && item.rowID != 0 && !item.keepRow) {
            try {
                m_index.deleteMediaItem(item.rowID);
            } catch (...) {
                // Dropped by the next import's recovery.
            }
        }
    }
}

void ArchiveWriter::settle(const std::vector<GroupEntry*>& placing,
                           const std::optional<std::string>& failure) {
    for (GroupEntry* item : placing) {
        if (failure) {
            // Nothing was finalised; the files in place stay pending for the next import to adopt.
            item->fail(*failure);
            item->keepRow = true;
        } else if (item->rowFinalized) {
            item->state = GroupEntry::State::written;
        } else {
            item->fail("The archive index did not record " + item->relPath + " as archived.");
            item->keepRow = true;
        }
    }
}

void ArchiveWriter::recordIssues(const Group& group, const std::string& runID) {
    for (const auto& item : group.entries) {
        const auto record = [&](std::string_view reason) {
            try {
                m_index.recordIssue(runID, item.entry->relativePath, std::string(reason));
            } catch (...) {
                // An issue that cannot be recorded must not stop the batch.
            }
        };
        if (item.state == GroupEntry::State::failed) {
            record(item.error);
        } else if (item.state == GroupEntry::State::written) {
            if (!item.datesSet) {
                record(kDatesIssue);
            }
            if (item.status == ImportItemStatus::unmapped) {
                record(kUnmappedIssue);
            }
        }
    }
}

void ArchiveWriter::appendPlacedRecords(Group& placed, std::vector<GroupEntry*>& recorded) {
    // In file order, the item and link records of the files now in place, with their chats' records
    // where this run has not written them yet, in one write. Files whose records fail keep their
    // pending rows: the next import's recovery adopts them and writes them.
    if (!m_manifest) {
        return;
    }
    std::vector<GroupEntry*> writing;
    for (auto& item : placed.entries) {
        if (item.state == GroupEntry::State::placing || item.state == GroupEntry::State::adopted) {
            writing.push_back(&item);
        }
    }
    if (auto why = appendLines(writing, [](const GroupEntry&) { return true; })) {
        for (GroupEntry* item : writing) {
            owe(*item, *why);
        }
        return;
    }
    for (GroupEntry* item : writing) {
        if (item->lineCount > 0) {
            recorded.push_back(item);
        }
    }
}

std::optional<std::string>
ArchiveWriter::appendLines(const std::vector<GroupEntry*>& items,
                           const std::function<bool(const GroupEntry&)>& withLines) {
    std::string block;
    std::size_t size = 0;
    for (const GroupEntry* item : items) {
        size += withLines(*item) ? item->lines.size() : 0;
    }
    block.reserve(size);
    std::int64_t count = 0;
    std::vector<std::string> announced;
    for (GroupEntry* item : items) {
        for (const auto& record : item->conversations) {
            if (m_manifestConversations.insert(record.id).second) {
                announced.push_back(record.id);
                block += ManifestLog::conversation(record).jsonLine();
                block += '\n';
                ++count;
            }
        }
        if (withLines(*item)) {
            block += item->lines;
            count += item->lineCount;
            // Written once, whatever the outcome: a failed write is made good from the index.
            std::string().swap(item->lines);
        }
    }
    auto why = failureOf([&] { m_manifest->appendLinesUnflushed(block, count); });
    if (why) {
        // Their records are written again with the next files that name them.
        for (const auto& id : announced) {
            m_manifestConversations.erase(id);
        }
    } else {
        for (GroupEntry* item : items) {
            item->conversations.clear();
        }
    }
    return why;
}

void ArchiveWriter::owe(GroupEntry& item, std::string why) {
    item.fail(std::move(why));
    item.keepRow = true;
    if (item.rowID != 0) {
        m_unrecorded.try_emplace(item.contentHash, item.rowID, item.relPath);
    }
}

void ArchiveWriter::appendDecidedRecords(Group& group, std::vector<GroupEntry*>& recorded) {
    // In file order: every chat the group's rows store, and the links its duplicates add to files
    // already archived, in one write. Duplicates whose links cannot be recorded fail; the next import
    // of the backup links them, and records the links, again.
    if (!m_manifest) {
        return;
    }
    const auto linking = [](const GroupEntry& item) {
        return item.state == GroupEntry::State::duplicate && item.lineCount > 0;
    };
    std::vector<GroupEntry*> items;
    for (auto& item : group.entries) {
        items.push_back(&item);
    }
    const auto why = appendLines(items, linking);
    for (GroupEntry* item : items) {
        if (!linking(*item)) {
            continue;
        }
        if (why) {
            item->fail(*why);
        } else {
            recorded.push_back(item);
        }
    }
}

ArchiveWriter::RecordsFlush ArchiveWriter::flushRecordsAside() {
    if (!m_manifest) {
        return {};
    }
    return RecordsFlush(platform::runAside([manifest = m_manifest] { manifest->flush(); }));
}

void ArchiveWriter::report(const Group& group, Batch& batch) {
    WriteResult& result = batch.result;
    for (const auto& item : group.entries) {
        std::string currentFile = item.entry->relativePath;
        switch (item.state) {
        case GroupEntry::State::undone:
            continue;
        case GroupEntry::State::duplicate:
            ++result.duplicates;
            break;
        case GroupEntry::State::written:
            ++result.imported;
            currentFile = item.fileName;
            if (item.status == ImportItemStatus::unmapped) {
                ++result.unmapped;
            } else if (item.status == ImportItemStatus::versionConflict) {
                ++result.conflicts;
            }
            break;
        case GroupEntry::State::placing:
        case GroupEntry::State::adopted:
        case GroupEntry::State::failed:
            ++result.errors;
            break;
        }
        ++result.scanned;
        const auto i = std::int64_t(item.index);
        if (batch.progress && (i % kProgressEvery == 0 || i + 1 == batch.total)) {
            batch.progress(SyncProgress{.processed = i + 1,
                                        .total = batch.total,
                                        .imported = result.imported,
                                        .duplicates = result.duplicates,
                                        .currentFile = std::move(currentFile)});
        }
    }
}

ArchiveWriter::Target ArchiveWriter::registerConversation(const WhatsAppMediaAssociation* assoc,
                                                          ConversationRecord& record) {
    Target target = resolveTarget(assoc);
    record = ConversationRecord{
        .id = target.convID,
        .kind = target.convKind,
        .jid = assoc ? std::optional<std::string>(assoc->conversationJID) : std::nullopt,
        .phoneNumber = target.phoneNumber,
        .displayName = target.displayName,
        .folderName = target.convFolder,
        .itemCount = 0,
    };
    // An upsert is idempotent: repeating the one last committed for this chat would only move its
    // update time.
    const auto stored = m_storedConversations.find(record.id);
    if (stored == m_storedConversations.end() || stored->second != record) {
        if (m_entryRows && !m_entryRows->savepoint) {
            m_entryRows->savepoint.emplace(m_index.database(), "writer_entry");
        }
        m_index.upsertConversation(record);
    }
    return target;
}

bool ArchiveWriter::undoEntryRows(EntryRows& rows) noexcept {
    if (rows.savepoint) {
        rows.savepoint->rollback();
        return true;
    }
    try {
        if (rows.item != 0) {
            m_index.deleteMediaItem(rows.item);
        }
        for (const auto& [mediaID, conversationID] : rows.links) {
            m_index.removeLink(mediaID, conversationID);
        }
        return true;
    } catch (...) {
        return false;
    }
}

void ArchiveWriter::conversationStored(const ConversationRecord& record) {
    m_storedConversations.insert_or_assign(record.id, record);
    // A person's or group's record carries the folder name the index holds for it: the one found
    // there, or its own when the row was new. A chat of unknown kind does not ask the index, so its
    // record says nothing about a folder name stored before.
    if (record.kind == ConversationKind::person || record.kind == ConversationKind::group) {
        m_folderNames.insert_or_assign(record.id, record.folderName);
    }
}

void ArchiveWriter::appendConversationRecord(const ConversationRecord& record) {
    if (m_manifest && !m_manifestConversations.contains(record.id)) {
        m_manifest->appendUnflushed(ManifestLog::conversation(record));
        m_manifestConversations.insert(record.id);
    }
}

std::optional<std::string> ArchiveWriter::storedFolderName(const std::string& conversationID) {
    // A folder name never changes once recorded, so one this writer knows is not asked for again.
    if (const auto it = m_folderNames.find(conversationID); it != m_folderNames.end()) {
        return it->second;
    }
    return m_index.existingFolderName(conversationID);
}

ArchiveWriter::Target ArchiveWriter::resolveTarget(const WhatsAppMediaAssociation* assoc) {
    if (!assoc) {
        return Target{.convID = std::string(UnknownConversation::unmapped),
                      .convKind = ConversationKind::unknown,
                      .topFolder = std::string(kUnknownContact),
                      .convFolder = "Unmapped",
                      .displayName = std::string(kUnknownContact)};
    }
    const bool business = assoc->sourceApp == SourceApp::business;
    const std::string convID = conversationID(*assoc);
    const std::string prefix = business ? "WhatsApp Business/" : "";
    const auto view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };

    switch (assoc->conversationKind) {
    case ConversationKind::person: {
        std::optional<std::string> folder = storedFolderName(convID);
        if (!folder) {
            folder = PathSanitizer::personFolderName(view(assoc->displayName), view(assoc->phoneNumber),
                                                     std::string_view(assoc->conversationJID));
        }
        std::string displayName = isPresent(assoc->displayName)   ? *assoc->displayName
                                  : isPresent(assoc->phoneNumber) ? *assoc->phoneNumber
                                                                  : convID;
        return Target{.convID = convID,
                      .convKind = ConversationKind::person,
                      .topFolder = prefix + "People",
                      .convFolder = *folder,
                      .contactName = assoc->displayName,
                      .phoneNumber = assoc->phoneNumber,
                      .displayName = std::move(displayName)};
    }
    case ConversationKind::group: {
        std::optional<std::string> folder = storedFolderName(convID);
        if (!folder) {
            folder = PathSanitizer::groupFolderName(view(assoc->displayName), assoc->conversationJID);
        }
        std::string displayName = isPresent(assoc->displayName) ? *assoc->displayName : *folder;
        return Target{.convID = convID,
                      .convKind = ConversationKind::group,
                      .topFolder = prefix + "Groups",
                      .convFolder = *folder,
                      .groupName = assoc->displayName,
                      .displayName = std::move(displayName)};
    }
    case ConversationKind::unknown:
        break;
    }
    // A chat of unknown kind lies in the shared "Unassociated" folder of both apps, under its own id.
    return Target{.convID = convID,
                  .convKind = ConversationKind::unknown,
                  .topFolder = std::string(kUnknownContact),
                  .convFolder = "Unassociated",
                  .displayName = std::string(kUnknownContact)};
}

} // namespace dunmere
