#include "core/archive/ArchiveWriter.h"

#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/FileDates.h"
#include "core/archive/ManifestLog.h"
#include "core/archive/PathSanitizer.h"
#include "core/model/Error.h"
#include "core/platform/SafePath.h"
#include "core/platform/Sha256.h"
#include "core/platform/Uuid.h"
#include "core/sqlite/SQLiteDatabase.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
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
// A group of new files also ends once it holds this many bytes, so its stored copies are still in
// the page cache when they are copied and little is waiting to be flushed.
constexpr std::uint64_t kGroupBytes = std::uint64_t(64) << 20;

bool isBusinessDomain(std::string_view domain) {
    return domain.find("WhatsAppSMB") != std::string_view::npos;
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

// Hashes the stored copies of a batch on worker threads ahead of the writer, in the writer's order,
// so that hashing the next files overlaps copying and flushing the current one. At most kWindow files
// and, beyond the next one, kBytesAhead bytes are hashed ahead, so what was read is still in the page
// cache when it is copied; only the hashes are held. Reading a file is all a worker does.
class HashAhead {
public:
    HashAhead(const std::vector<BackupMediaEntry>& entries, std::size_t threads) : m_entries(entries) {
        try {
            for (std::size_t k = 0; k < threads; ++k) {
                m_workers.emplace_back([this] { work(); });
            }
        } catch (const std::system_error&) {
            // Fewer workers, or none: take() then hashes on the writer's thread.
        }
    }

    ~HashAhead() { stop(); }

    HashAhead(const HashAhead&) = delete;
    HashAhead& operator=(const HashAhead&) = delete;

    // The hash of entries[i], or the error hashing it threw. Called once per file, i ascending by one
    // from 0.
    std::string take(std::size_t i) {
        if (m_workers.empty()) {
            return ArchiveWriter::sha256Hex(m_entries[i].blobURL);
        }
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[i % kWindow];
        if (!(slot.done && slot.index == i)) {
            m_writerWaitsFor = i;
            m_ready.wait(lock, [&] { return slot.done && slot.index == i; });
        }
        Slot result = std::move(slot);
        slot = Slot{};
        m_taken = i + 1;
        m_bytesAhead -= fileBytes(i);
        // Idle workers are woken once half the window is free (or the writer would wait), not after
        // every file: waking threads for each small file costs more than hashing it.
        const bool wake =
            m_idleWorkers > 0 && mayClaimNext() && (m_next == m_taken || m_next - m_taken <= kWindow / 2);
        lock.unlock();
        if (wake) {
            m_space.notify_all();
        }
        if (result.error) {
            std::rethrow_exception(result.error);
        }
        return std::move(result.hash);
    }

    static std::size_t threadCount() {
        const unsigned cores = std::thread::hardware_concurrency();
        return std::clamp<std::size_t>(cores / 2, 1, 4);
    }

private:
    static constexpr std::size_t kWindow = 16;
    static constexpr std::uint64_t kBytesAhead = std::uint64_t(256) << 20;

    struct Slot {
        std::size_t index = 0;
        bool done = false;
        std::string hash;
        std::exception_ptr error;
    };

    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_space.notify_all();
        for (auto& worker : m_workers) {
            worker.join();
        }
    }

    void work() {
        while (true) {
            std::size_t i = 0;
            {
                std::unique_lock lock(m_mutex);
                ++m_idleWorkers;
                m_space.wait(lock,
                             [&] { return m_stopping || m_next >= m_entries.size() || mayClaimNext(); });
                --m_idleWorkers;
                if (m_stopping || m_next >= m_entries.size()) {
                    return;
                }
                i = m_next++;
                m_bytesAhead += fileBytes(i);
            }
            Slot slot{.index = i, .done = true};
            try {
                slot.hash = ArchiveWriter::sha256Hex(m_entries[i].blobURL);
            } catch (...) {
                slot.error = std::current_exception();
            }
            bool awaited = false;
            {
                const std::lock_guard lock(m_mutex);
                m_slots[i % kWindow] = std::move(slot);
                awaited = m_writerWaitsFor == i;
            }
            if (awaited) {
                m_ready.notify_one();
            }
        }
    }

    std::uint64_t fileBytes(std::size_t i) const {
        return std::uint64_t(std::max<std::int64_t>(m_entries[i].fileSize, 0));
    }

    // Called with the mutex held. The file the writer waits for is always claimed.
    bool mayClaimNext() const {
        return m_next < m_taken + kWindow &&
               (m_next == m_taken || m_bytesAhead + fileBytes(m_next) <= kBytesAhead);
    }

    const std::vector<BackupMediaEntry>& m_entries;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_space;
    std::array<Slot, kWindow> m_slots;
    std::size_t m_next = 0;
    std::size_t m_taken = 0;
    // Sizes of the files claimed but not yet taken.
    std::uint64_t m_bytesAhead = 0;
    // The file the writer last waited for, and the workers waiting for room.
    std::optional<std::size_t> m_writerWaitsFor;
    std::size_t m_idleWorkers = 0;
    bool m_stopping = false;
    // Last, so the workers are joined before anything they use is destroyed.
    std::vector<std::thread> m_workers;
};

} // namespace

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
        // A new file on stable storage under its final name, its row finalised.
        written,
        failed,
    };

    std::size_t index = 0;
    const BackupMediaEntry* entry = nullptr;
    State state = State::duplicate;
    std::string error;
    // Whether the entry changed the index inside the group's transaction.
    bool wroteRows = false;

    // A new file: its pending row (0 once there is none), where it goes and what it becomes.
    std::int64_t rowID = 0;
    // The file may be in place, or its row is not this writer's to drop: a failed file's pending row
    // is left for the next import to adopt or drop after checking the file's content.
    bool keepRow = false;
    fs::path folderURL;
    fs::path tempURL;
    fs::path finalURL;
    std::string relPath;
    std::string fileName;
    ImportItemStatus status = ImportItemStatus::imported;
    std::optional<Timestamp> date;
    bool datesSet = true;

    // The chats stored for the file, whose manifest records come first, then its item and link records.
    std::vector<ConversationRecord> conversations;
    std::vector<ManifestRecord> records;

    void fail(std::string why) {
        state = State::failed;
        error = std::move(why);
    }
};

struct ArchiveWriter::Group {
    std::vector<GroupEntry> entries;
    // Content hashes and source ids of the new files in the group.
    std::unordered_set<std::string> hashes;
    std::unordered_set<std::string> sources;
    std::int64_t newFiles = 0;
    std::uint64_t newBytes = 0;
    bool inTransaction = false;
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
    if (isBusinessDomain(entry.domain)) {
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
            m_index.finalizeMediaItem(item.id);
            ++result.adopted;
        } else {
            // Any file found at the path is left where it is: it is not known to be this item's.
            m_index.deleteMediaItem(item.id);
            ++result.removedRows;
        }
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

WriteResult ArchiveWriter::writeEntries(const std::vector<BackupMediaEntry>& entries,
                                        const AssociationMap& associations, const std::string& runID,
                                        std::optional<std::int64_t> limit,
                                        const ProgressHandler& progressHandler, std::stop_token stop) {
    reconcile();

    if (limit && *limit < 0) {
        limit = 0;
    }
    const auto total = std::int64_t(entries.size());
    WriteResult result;
    std::optional<HashAhead> hashes;
    if (total > 0 && !(limit && *limit == 0)) {
        hashes.emplace(entries, HashAhead::threadCount());
    }
    Group group;
    const auto complete = [&] { completeGroup(group, result, total, runID, progressHandler); };
    for (std::int64_t i = 0; i < total; ++i) {
        if (stop.stop_requested()) {
            complete();
            result.cancelled = true;
            break;
        }
        if (limit && result.imported + group.newFiles >= *limit) {
            // Whether the limit is reached depends on how the files in hand end.
            complete();
            if (result.imported >= *limit) {
                break;
            }
        }
        const BackupMediaEntry& entry = entries[std::size_t(i)];
        GroupEntry item{.index = std::size_t(i), .entry = &entry};
        std::optional<std::string> hash;
        if (auto why = failureOf([&] { hash = hashes->take(std::size_t(i)); })) {
            item.fail(std::move(*why));
        }
        if (hash) {
            // Compared with finished rows only, as if every earlier file had been handled alone.
            if (group.hashes.contains(*hash) || group.sources.contains(sourceID(entry))) {
                complete();
            }
            if (auto why = failureOf([&] { beginEntry(group, item, *hash, associations); })) {
                item.fail(std::move(*why));
            }
        }
        group.entries.push_back(std::move(item));
        if (i % kProgressEvery == 0 || i + 1 == total || group.newBytes >= kGroupBytes) {
            complete();
        }
    }
    complete();
    return result;
}

void ArchiveWriter::beginEntry(Group& group, GroupEntry& item, const std::string& hash,
                               const AssociationMap& associationMap) {
    SQLiteDatabase& db = m_index.database();
    if (!group.inTransaction) {
        db.run("BEGIN IMMEDIATE;");
        group.inTransaction = true;
    }
    // Each file's rows are undone alone when deciding it fails.
    db.run("SAVEPOINT writer_entry;");
    try {
        decideEntry(item, hash, associationMap);
        db.run("RELEASE writer_entry;");
    } catch (...) {
        const std::string why = *failureOf([] { throw; });
        try {
            db.run("ROLLBACK TO writer_entry;");
            db.run("RELEASE writer_entry;");
        } catch (...) {
        }
        item.conversations.clear();
        item.records.clear();
        item.rowID = 0;
        if (!db.inTransaction()) {
            // SQLite ended the whole transaction after the error: the files before this one lost
            // their rows too.
            abandonTransaction(group, why);
        }
        throw;
    }
    for (const auto& record : item.conversations) {
        conversationStored(record);
    }
    if (item.state == GroupEntry::State::placing) {
        group.hashes.insert(hash);
        group.sources.insert(sourceID(*item.entry));
        ++group.newFiles;
        group.newBytes += std::uint64_t(std::max<std::int64_t>(item.entry->fileSize, 0));
    }
}

void ArchiveWriter::abandonTransaction(Group& group, const std::string& why) {
    SQLiteDatabase& db = m_index.database();
    try {
        if (db.inTransaction()) {
            db.execute("ROLLBACK;");
        }
    } catch (...) {
    }
    group.inTransaction = false;
    // What this writer remembers may name chats whose rows were just undone.
    m_storedConversations.clear();
    m_folderNames.clear();
    for (auto& item : group.entries) {
        if (item.wroteRows && item.state != GroupEntry::State::failed) {
            item.fail(why);
        }
        item.rowID = 0;
        item.conversations.clear();
        item.records.clear();
    }
    group.hashes.clear();
    group.sources.clear();
    group.newFiles = 0;
    group.newBytes = 0;
}

void ArchiveWriter::decideEntry(GroupEntry& item, const std::string& hash,
                                const AssociationMap& associationMap) {
    const BackupMediaEntry& entry = *item.entry;
    const std::string source = sourceID(entry);
    // The verdict, the archived item and its path in one statement: on a repeated import nearly every
    // entry is a duplicate.
    auto lookup = m_index.lookUpDuplicate(source, hash);
    const auto verdict = lookup.verdict;
    const auto& assocs = associations(entry, associationMap);

    if (verdict == ArchiveIndexStore::DuplicateCheckResult::exactDuplicate) {
        item.state = GroupEntry::State::duplicate;
        const auto existing = lookup.mediaID;
        if (!existing) {
            return;
        }
        const std::optional<std::string> existingPath = std::move(lookup.archiveRelPath);
        for (const auto& assoc : assocs) {
            ConversationRecord record;
            const Target target = registerConversation(&assoc, record);
            item.wroteRows = true;
            item.conversations.push_back(std::move(record));
            m_index.addLink(*existing, target.convID, source, assoc.mediaDate);
            if (m_manifest && existingPath) {
                ManifestRecord link(ManifestRecord::Kind::link);
                link.conversationID = target.convID;
                link.sourceID = source;
                link.archiveRelPath = *existingPath;
                link.mediaDate = assoc.mediaDate;
                item.records.push_back(std::move(link));
            }
        }
        return;
    }

    const bool changedVersion =
        verdict == ArchiveIndexStore::DuplicateCheckResult::contentChangedForSameSource;
    const WhatsAppMediaAssociation* assoc = assocs.empty() ? nullptr : &assocs.front();
    const MediaType mediaType =
        media_type::classify(entry.fileExtension, assoc ? assoc->messageType : std::nullopt);
    const std::string shortID = hash.substr(0, 8);
    ConversationRecord primaryRecord;
    const Target target = registerConversation(assoc, primaryRecord);
    item.wroteRows = true;
    item.conversations.push_back(std::move(primaryRecord));

    const std::optional<Timestamp> date = assoc && assoc->mediaDate ? assoc->mediaDate : entry.modifiedDate;
    const std::string year = PathSanitizer::yearFolderName(date);
    std::optional<std::string> versionSuffix;
    if (changedVersion) {
        versionSuffix = "rev-" + hash.substr(0, 4);
    }

    const std::string folder = target.topFolder + "/" + target.convFolder + "/" + year;
    if (!platform::isSafeRelativePath(folder)) {
        throw Error("The archive folder \"" + folder + "\" is not a safe path inside the archive.");
    }
    const fs::path folderURL = m_archiveRoot / folder;
    if (!m_knownFolders.contains(folder)) {
        platform::createDirectoriesSynced(m_archiveRoot, folder);
        m_knownFolders.insert(folder);
    }

    // The name cleans the backup's extension; what follows the extension-less name is the ".ext" part,
    // so a clash suffix goes between the two.
    const std::optional<std::string_view> suffixView =
        versionSuffix ? std::optional<std::string_view>(*versionSuffix) : std::nullopt;
    const std::string base = PathSanitizer::mediaFileName(date, mediaType, shortID, "", suffixView);
    const std::string full =
        PathSanitizer::mediaFileName(date, mediaType, shortID, entry.fileExtension, suffixView);
    const std::string ext = full.starts_with(base) ? full.substr(base.size()) : std::string();
    const std::string storedExtension = ext.empty() ? std::string() : ext.substr(1);

    std::string name = base + ext;
    for (std::int64_t n = 2;; ++n) {
        if (!platform::isPlainFileName(name)) {
            throw Error("The file name \"" + name + "\" is not a plain file name.");
        }
        // A name recorded in the index is never reused, even when its file is gone. The index also
        // holds the pending rows of the group in hand.
        if (!existsNoFollow(folderURL / name) && !m_index.archiveRelPathExists(folder + "/" + name)) {
            break;
        }
        name = base + "_" + std::to_string(n) + ext;
    }
    const std::string relPath = folder + "/" + name;

    ImportItemStatus finalStatus = ImportItemStatus::imported;
    if (changedVersion) {
        finalStatus = ImportItemStatus::versionConflict;
    } else if (!assoc) {
        finalStatus = ImportItemStatus::unmapped;
    }
    const SourceApp sourceApp = isBusinessDomain(entry.domain) ? SourceApp::business : SourceApp::whatsapp;
    const Timestamp importDate = currentTime();

    // The pending row, its links and the chats they name are committed with the group, before any
    // copy starts: a crash then leaves either nothing or whole pending rows for recovery.
    item.rowID = m_index.insertMediaItem(ArchiveIndexStore::NewMediaItem{
        .sourceID = source,
        .sourcePath = entry.relativePath,
        .contentHash = hash,
        .archiveRelPath = relPath,
        .fileName = name,
        .fileExtension = storedExtension,
        .mediaType = mediaType,
        .fileSize = entry.fileSize,
        .mediaDate = date,
        .importDate = importDate,
        .conversationID = target.convID,
        .conversationKind = target.convKind,
        .contactName = target.contactName,
        .phoneNumber = target.phoneNumber,
        .groupName = target.groupName,
        .status = ImportItemStatus::pending,
        .pendingStatus = finalStatus,
        .mappingSource = assoc ? std::optional<MappingSource>(assoc->mappingSource) : std::nullopt,
        .sourceApp = sourceApp,
    });
    std::vector<std::pair<std::string, std::optional<Timestamp>>> links;
    m_index.addLink(item.rowID, target.convID, source, date);
    links.emplace_back(target.convID, date);
    for (std::size_t k = 1; k < assocs.size(); ++k) {
        ConversationRecord record;
        const Target other = registerConversation(&assocs[k], record);
        item.conversations.push_back(std::move(record));
        m_index.addLink(item.rowID, other.convID, source, assocs[k].mediaDate);
        links.emplace_back(other.convID, assocs[k].mediaDate);
    }

    item.state = GroupEntry::State::placing;
    item.folderURL = folderURL;
    item.tempURL = folderURL / (std::string(kTempFilePrefix) + platform::makeUUID());
    item.finalURL = folderURL / name;
    item.relPath = relPath;
    item.fileName = name;
    item.status = finalStatus;
    item.date = date;

    if (m_manifest) {
        ManifestRecord record(ManifestRecord::Kind::item);
        record.conversationID = target.convID;
        record.conversationKind = std::string(toRaw(target.convKind));
        record.phoneNumber = target.phoneNumber;
        record.sourceID = source;
        record.sourcePath = entry.relativePath;
        record.contentHash = hash;
        record.archiveRelPath = relPath;
        record.fileName = name;
        record.fileExtension = storedExtension;
        record.mediaType = std::string(toRaw(mediaType));
        record.fileSize = entry.fileSize;
        record.mediaDate = date;
        record.importDate = importDate;
        record.contactName = target.contactName;
        record.groupName = target.groupName;
        record.status = std::string(toRaw(finalStatus));
        record.mappingSource = std::string(toRaw(assoc ? assoc->mappingSource : MappingSource::none));
        record.sourceApp = std::string(toRaw(sourceApp));
        item.records.push_back(std::move(record));
        for (const auto& [conversationID, linkDate] : links) {
            ManifestRecord link(ManifestRecord::Kind::link);
            link.conversationID = conversationID;
            link.sourceID = source;
            link.archiveRelPath = relPath;
            link.mediaDate = linkDate;
            item.records.push_back(std::move(link));
        }
    }
}

void ArchiveWriter::completeGroup(Group& current, WriteResult& result, std::int64_t total,
                                  const std::string& runID, const ProgressHandler& progressHandler) {
    if (current.entries.empty() && !current.inTransaction) {
        return;
    }
    Group group = std::exchange(current, Group{});
    SQLiteDatabase& db = m_index.database();
    using State = GroupEntry::State;
    const auto eachPlacing = [&](auto&& body) {
        for (auto& item : group.entries) {
            if (item.state == State::placing) {
                body(item);
            }
        }
    };

    if (group.inTransaction) {
        if (auto why = failureOf([&] { db.run("COMMIT;"); })) {
            abandonTransaction(group, *why);
        }
        group.inTransaction = false;
    }

    // The files: each is copied, then all are flushed, moved to their final names, and each of their
    // folders is synced once. A file that fails before its final name takes its temporary copy with
    // it; its row is dropped below.
    const auto dropCopy = [&](GroupEntry& item, std::string why) {
        try {
            m_fileOps->removeItem(item.tempURL);
        } catch (...) {
        }
        item.fail(std::move(why));
    };
    std::vector<std::pair<fs::path, fs::path>> copyPairs;
    std::vector<GroupEntry*> copying;
    eachPlacing([&](GroupEntry& item) {
        copyPairs.emplace_back(item.entry->blobURL, item.tempURL);
        copying.push_back(&item);
    });
    if (!copyPairs.empty()) {
        const auto errors = m_fileOps->copyItems(copyPairs);
        for (std::size_t k = 0; k < copying.size(); ++k) {
            if (k >= errors.size()) {
                dropCopy(*copying[k], "The file was not copied.");
            } else if (errors[k]) {
                dropCopy(*copying[k], *failureOf([&] { std::rethrow_exception(errors[k]); }));
            }
        }
    }
    std::vector<fs::path> copies;
    eachPlacing([&](GroupEntry& item) { copies.push_back(item.tempURL); });
    if (!copies.empty() && failureOf([&] { m_fileOps->flushItems(copies); })) {
        // Which of them failed: one at a time.
        eachPlacing([&](GroupEntry& item) {
            if (auto why = failureOf([&] { m_fileOps->flushItem(item.tempURL); })) {
                dropCopy(item, std::move(*why));
            }
        });
    }
    std::vector<fs::path> folders;
    eachPlacing([&](GroupEntry& item) {
        if (auto why = failureOf([&] { m_fileOps->moveItem(item.tempURL, item.finalURL); })) {
            if (!existsNoFollow(item.tempURL) && isRegularFileNoFollow(item.finalURL)) {
                // The file reached its final name all the same.
                item.fail(std::move(*why));
                item.keepRow = true;
            } else {
                dropCopy(item, std::move(*why));
            }
            return;
        }
        if (std::find(folders.begin(), folders.end(), item.folderURL) == folders.end()) {
            folders.push_back(item.folderURL);
        }
    });
    if (!folders.empty() && failureOf([&] { m_fileOps->syncFolders(folders); })) {
        for (const auto& folder : folders) {
            if (auto why = failureOf([&] { m_fileOps->syncFolder(folder); })) {
                // The files are in place but their names may not survive a power loss.
                eachPlacing([&](GroupEntry& item) {
                    if (item.folderURL == folder) {
                        item.fail(*why);
                        item.keepRow = true;
                    }
                });
            }
        }
    }
    eachPlacing([&](GroupEntry& item) {
        if (item.date) {
            try {
                FileDates::set(*item.date, item.finalURL);
            } catch (const std::exception&) {
                item.datesSet = false;
            }
        }
    });

    // The index: the rows of the files now durable are finalised and the rows of the files that failed
    // before their final name are dropped, together.
    std::vector<GroupEntry*> finalized;
    const auto indexFailure = failureOf([&] {
        finalized.clear();
        db.transaction([&] {
            for (auto& item : group.entries) {
                if (item.state == State::placing) {
                    m_index.finalizeMediaItem(item.rowID);
                    // One UPDATE; anything but one changed row means the pending row is gone or was
                    // already finished by someone else, and the file must not count as archived.
                    if (db.changes() == 1) {
                        finalized.push_back(&item);
                    }
                } else if (item.state == State::failed && item.rowID != 0 && !item.keepRow) {
                    try {
                        m_index.deleteMediaItem(item.rowID);
                    } catch (...) {
                        // Dropped by the next import's recovery.
                    }
                }
            }
        });
    });
    if (indexFailure) {
        // Nothing was finalised; the files in place stay pending for the next import to adopt.
        eachPlacing([&](GroupEntry& item) {
            item.fail(*indexFailure);
            item.keepRow = true;
        });
    } else {
        for (GroupEntry* item : finalized) {
            item->state = State::written;
        }
        eachPlacing([&](GroupEntry& item) {
            item.fail("The archive index did not record " + item.relPath + " as archived.");
            item.keepRow = true;
        });
    }

    // The manifest, in file order: a chat's record is due whatever became of the file, since its row
    // is committed; the item and link records only for what the index now holds.
    if (m_manifest) {
        for (auto& item : group.entries) {
            const bool holds = item.state == State::written || item.state == State::duplicate;
            if (auto why = failureOf([&] {
                    for (const auto& record : item.conversations) {
                        appendConversationRecord(record);
                    }
                    if (holds) {
                        for (const auto& record : item.records) {
                            m_manifest->append(record);
                        }
                    }
                })) {
                if (holds) {
                    item.fail(std::move(*why));
                }
            }
        }
    }

    // The issues, in file order.
    const auto recordIssues = [&] {
        for (const auto& item : group.entries) {
            const auto record = [&](std::string_view reason) {
                try {
                    m_index.recordIssue(runID, item.entry->relativePath, std::string(reason));
                } catch (...) {
                    // An issue that cannot be recorded must not stop the batch.
                }
            };
            if (item.state == State::failed) {
                record(item.error);
            } else if (item.state == State::written) {
                if (!item.datesSet) {
                    record(kDatesIssue);
                }
                if (item.status == ImportItemStatus::unmapped) {
                    record(kUnmappedIssue);
                }
            }
        }
    };
    if (failureOf([&] { db.transaction(recordIssues); })) {
        recordIssues();
    }

    for (const auto& item : group.entries) {
        std::string currentFile = item.entry->relativePath;
        switch (item.state) {
        case State::duplicate:
            ++result.duplicates;
            break;
        case State::written:
            ++result.imported;
            currentFile = item.fileName;
            if (item.status == ImportItemStatus::unmapped) {
                ++result.unmapped;
            } else if (item.status == ImportItemStatus::versionConflict) {
                ++result.conflicts;
            }
            break;
        case State::placing:
        case State::failed:
            ++result.errors;
            break;
        }
        const auto i = std::int64_t(item.index);
        result.scanned = i + 1;
        if (progressHandler && (i % kProgressEvery == 0 || i + 1 == total)) {
            progressHandler(SyncProgress{.processed = i + 1,
                                         .total = total,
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
        m_index.upsertConversation(record);
    }
    return target;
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
        m_manifest->append(ManifestLog::conversation(record));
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
    const std::string convID =
        business ? std::string(kBusinessConversationPrefix) + assoc->conversationID : assoc->conversationID;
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
