#include "core/archive/SyncCoordinator.h"

#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/ArchiveLock.h"
#include "core/archive/ImportError.h"
#include "core/archive/ManifestLog.h"
#include "core/backup/BackupParser.h"
#include "core/backup/WhatsAppMetadataParser.h"
#include "core/device/AcquisitionError.h"
#include "core/device/BackupPasswordWatch.h"
#include "core/platform/DiskSpace.h"
#include "core/platform/SafePath.h"
#include "core/platform/Uuid.h"
#include "core/sqlite/SQLiteDatabase.h"

#include <algorithm>
#include <compare>
#include <limits>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <set>
#include <tuple>

namespace fs = std::filesystem;

namespace dunmere {

namespace {

constexpr std::string_view kInProgressNote = "Import in progress...";

bool hasAnyChatStorage(const ParsedBackupContent& content) {
    return content.chatStorageURL.has_value() || content.businessChatStorageURL.has_value();
}

// Removes the parse's staging folder on every way out of an import or inspection.
class StagingCleanup {
public:
    explicit StagingCleanup(ParsedBackupContent& content) : m_content(content) {}
    ~StagingCleanup() { m_content.cleanupStaging(); }
    StagingCleanup(const StagingCleanup&) = delete;
    StagingCleanup& operator=(const StagingCleanup&) = delete;

private:
    ParsedBackupContent& m_content;
};

// While an import writes, the index's log is copied back into the database on a thread of its own,
// most of it while the writing goes on; afterwards the store checkpoints as before, so whoever uses it
// next has the database to itself.
class LogCopiedAside {
public:
    explicit LogCopiedAside(SQLiteDatabase& db) : m_db(db) {
        m_db.checkpointAside(ArchiveIndexStore::logPagesCopiedAside, ArchiveIndexStore::logCheckpointPages);
    }
    ~LogCopiedAside() { m_db.checkpointHere(); }
    LogCopiedAside(const LogCopiedAside&) = delete;
    LogCopiedAside& operator=(const LogCopiedAside&) = delete;

private:
    SQLiteDatabase& m_db;
};

void closeIgnoringFailure(ManifestLog& log) noexcept {
    try {
        log.close();
    } catch (...) {
    }
}

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isCoreError(e) ? std::string(e.what()) : "The import stopped: " + describeReason(e) + ".";
    } catch (...) {
        return "Unknown error.";
    }
}

bool isEncryptedBackupError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BackupParserError& e) {
        return e.kind() == BackupParserError::Kind::encryptedBackupUnsupportedDirectly;
    } catch (...) {
        return false;
    }
}

// Runs left "running" by a process that stopped mid-import would stay so for ever, and the
// safe-to-delete report would then judge by an older run. Only called while holding the writer lock,
// so no other import is running on this archive.
void markInterruptedRuns(ArchiveIndexStore& index) {
    for (ImportRunSummary run : index.fetchImportRuns(std::numeric_limits<std::int64_t>::max())) {
        if (run.status != RunStatus::running) {
            continue;
        }
        run.status = RunStatus::failed;
        run.sourceMayBeIncomplete = true;
        run.completenessNote = std::string(run_status::interruptedNote);
        index.saveImportRun(run);
    }
}

// A backup is never written to, and an archive walk must not take a backup's files for its own: the
// two folders may not lie one inside the other. Checked before anything is made or written.
void refuseNestedFolders(const fs::path& backupDir, const fs::path& archiveRoot) {
    if (platform::isSameOrInside(archiveRoot, backupDir)) {
        throw ImportError::archiveInsideBackup(archiveRoot, backupDir);
    }
    if (platform::isSameOrInside(backupDir, archiveRoot)) {
        throw ImportError::backupInsideArchive(archiveRoot, backupDir);
    }
}

// The files the backup lists but holds no stored copy of are files of their chats that this run cannot
// archive: each is recorded with every chat it was sent in (the unmapped pseudo-chat when none), so the
// safe-to-delete report holds those chats back. The run's manifest takes them first, flushed, so an index
// rebuilt from it holds the same chats back. A failure fails the run: without the record those chats
// would read safe.
void recordMissingCopies(ArchiveIndexStore& index, ManifestLog& log, const std::string& runID,
                         const ParsedBackupContent& content, const ArchiveWriter::AssociationMap& map) {
    if (content.missingEntries.empty()) {
        return;
    }
    // (source path, chat) pairs.
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& entry : content.missingEntries) {
        std::set<std::string> chats;
        for (const auto& assoc : ArchiveWriter::associations(entry, map)) {
            chats.insert(ArchiveWriter::conversationID(assoc));
        }
        if (chats.empty()) {
            chats.insert(std::string(UnknownConversation::unmapped));
        }
        for (const auto& chat : chats) {
            rows.emplace_back(entry.relativePath, chat);
        }
    }
    const std::string reason(ArchiveIndexStore::missingCopyReason);
    const Timestamp now = currentTime();
    for (const auto& [path, chat] : rows) {
        log.appendUnflushed(ManifestLog::issue(runID, path, reason, now, chat));
    }
    log.flush();
    index.database().transaction([&] {
        for (const auto& [path, chat] : rows) {
            index.recordIssue(runID, path, reason, now, chat);
        }
    });
}

// The issues the writer recorded for the run's files (failed copies, dates not set, files of no chat)
// go into the manifest too, before the run is stored as finished, so a rebuilt index lists them under
// the run. They hold no chat back, so a failure here is not the run's.
void appendWriterIssues(ArchiveIndexStore& index, ManifestLog& log, const std::string& runID) noexcept {
    try {
        std::vector<ImportIssue> issues = index.fetchIssues(runID, std::numeric_limits<std::int64_t>::max());
        // Newest first as fetched; the manifest keeps them in the order they were recorded.
        std::reverse(issues.begin(), issues.end());
        for (const ImportIssue& issue : issues) {
            if (issue.reason != ArchiveIndexStore::missingCopyReason) {
                log.appendUnflushed(
                    ManifestLog::issue(runID, issue.sourcePath, issue.reason, issue.createdAt));
            }
        }
        log.flush();
    } catch (...) {
    }
}

void createArchiveFolder(const fs::path& archiveRoot) {
    std::error_code ec;
    fs::create_directories(archiveRoot, ec);
    if (ec) {
        throw ImportError::archiveFolderNotCreated(archiveRoot, ec.value());
    }
}

} // namespace

SyncCoordinator::SyncCoordinator() : SyncCoordinator(Seams{}) {}

SyncCoordinator::SyncCoordinator(AvailableSpace availableSpace, CanClone canClone)
    : SyncCoordinator(Seams{.availableSpace = std::move(availableSpace), .canClone = std::move(canClone)}) {}

SyncCoordinator::SyncCoordinator(Seams seams) : m_seams(std::move(seams)) {
    if (!m_seams.availableSpace) {
        m_seams.availableSpace = [](const fs::path& path) { return DiskSpace::availableBytes(path); };
    }
    if (!m_seams.canClone) {
        m_seams.canClone = [](const fs::path& from, const fs::path& to) {
            return DiskSpace::canClone(from, to);
        };
    }
}

std::pair<bool, std::string> SyncCoordinator::assessCompleteness(bool hasChatStorage,
                                                                 std::int64_t missingBlobs,
                                                                 std::int64_t mediaCount,
                                                                 std::int64_t unmappedCount) {
    std::vector<std::string> reasons;
    if (!hasChatStorage) {
        reasons.emplace_back(
            "ChatStorage.sqlite missing from backup; all media was archived under Unknown Contact.");
    }
    if (missingBlobs > 0) {
        reasons.push_back(std::to_string(missingBlobs) +
                          " media blob(s) listed in Manifest.db were missing from the backup.");
    }
    if (mediaCount == 0) {
        reasons.emplace_back(
            "No WhatsApp media files were present in the backup (WhatsApp E2E encrypted backup or "
            "iCloud-only media may exclude them).");
    }
    if (unmappedCount > 0) {
        reasons.push_back(
            std::to_string(unmappedCount) +
            " media file(s) could not be mapped to a conversation/date and were placed in Unknown "
            "Contact.");
    }
    if (reasons.empty()) {
        return {false,
                "Import completed from available iPhone backup media. Media excluded from the iPhone backup "
                "by WhatsApp or iOS cannot be included."};
    }
    std::string note = "Source backup may be incomplete:";
    for (const auto& reason : reasons) {
        note += " " + reason;
    }
    return {true, note};
}

ArchiveWriter::AssociationMap SyncCoordinator::loadAllAssociations(const ParsedBackupContent& content) {
    // Views of the entries' paths, not copies: with a large backup the entries and ties are most of
    // an import's memory.
    std::vector<std::string_view> personalPaths;
    std::vector<std::string_view> businessPaths;
    for (const auto& entry : content.mediaEntries) {
        (source_app::isBusinessDomain(entry.domain) ? businessPaths : personalPaths)
            .push_back(entry.relativePath);
    }
    // The files without a stored copy are tied to their chats too, so the run can say which chats they
    // belong to.
    for (const auto& entry : content.missingEntries) {
        (source_app::isBusinessDomain(entry.domain) ? businessPaths : personalPaths)
            .push_back(entry.relativePath);
    }

    // The parser's lists are moved in, never copied: with a large backup they are most of an import's memory.
    ArchiveWriter::AssociationMap map;
    WhatsAppMetadataParser metadataParser;
    if (content.chatStorageURL) {
        map = metadataParser.loadAssociationsOfPaths(*content.chatStorageURL, content.contactsDBURL,
                                                     personalPaths);
    }
    if (content.businessChatStorageURL) {
        auto business = metadataParser.loadAssociationsOfPaths(*content.businessChatStorageURL,
                                                               content.businessContactsDBURL, businessPaths);
        map.reserve(map.size() + business.size());
        while (!business.empty()) {
            auto node = business.extract(business.begin());
            for (auto& assoc : node.mapped()) {
                assoc.sourceApp = SourceApp::business;
            }
            node.key() = std::string(ArchiveWriter::kBusinessKeyPrefix) + node.key();
            auto placed = map.insert(std::move(node));
            if (!placed.inserted) {
                placed.position->second = std::move(placed.node.mapped());
            }
        }
    }
    return map;
}

namespace {

// The source ids of a backup's entries, looked up by the entries' own domain and path (a source id is
// the two joined by "::", as ArchiveWriter::sourceID makes it) rather than by a joined text made and
// kept for every file.
class EntrySourceIDs {
public:
    explicit EntrySourceIDs(const std::vector<BackupMediaEntry>& entries) : m_entries(entries) {
        m_keys.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::uint64_t hash =
                mix(mix(mix(kBasis, entries[i].domain), kJoint), entries[i].relativePath);
            m_keys.push_back({hash, i});
        }
        std::sort(m_keys.begin(), m_keys.end());
    }

    bool contains(std::string_view sourceID) const {
        const std::uint64_t hash = mix(kBasis, sourceID);
        for (auto it = std::lower_bound(m_keys.begin(), m_keys.end(), Key{hash, 0});
             it != m_keys.end() && it->hash == hash; ++it) {
            const BackupMediaEntry& entry = m_entries[it->index];
            if (sourceID.size() == entry.domain.size() + kJoint.size() + entry.relativePath.size() &&
                sourceID.starts_with(entry.domain) &&
                sourceID.substr(entry.domain.size()).starts_with(kJoint) &&
                sourceID.ends_with(entry.relativePath)) {
                return true;
            }
        }
        return false;
    }

private:
    struct Key {
        std::uint64_t hash = 0;
        std::size_t index = 0;
        auto operator<=>(const Key&) const = default;
    };
    static constexpr std::string_view kJoint = "::";
    // FNV-1a, 64 bits, continued over each part in turn.
    static constexpr std::uint64_t kBasis = 14695981039346656037ull;
    static std::uint64_t mix(std::uint64_t hash, std::string_view bytes) {
        for (const char c : bytes) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        return hash;
    }

    const std::vector<BackupMediaEntry>& m_entries;
    std::vector<Key> m_keys;
};

} // namespace

ImportSizes SyncCoordinator::sizes(const std::vector<BackupMediaEntry>& mediaFiles,
                                   ArchiveIndexStore& index) {
    ImportSizes result;
    result.sourceFiles = std::int64_t(mediaFiles.size());
    for (const auto& entry : mediaFiles) {
        result.sourceBytes += entry.fileSize;
    }
    if (index.distinctDeviceCount() > 1) {
        return result;
    }
    const EntrySourceIDs sourceIDs(mediaFiles);
    std::int64_t clearedFiles = 0;
    std::int64_t clearedBytes = 0;
    // Row by row: at 100,000 items a list of them all would be the largest thing the import holds at its end.
    index.forEachStoredSourceSize([&](std::string_view sourceID, std::int64_t bytes) {
        if (!sourceIDs.contains(sourceID)) {
            ++clearedFiles;
            clearedBytes += bytes;
        }
    });
    result.clearedFiles = clearedFiles;
    result.clearedBytes = clearedBytes;
    return result;
}

BackupInspectionResult SyncCoordinator::inspectBackup(const fs::path& backupDir) {
    BackupParser parser;
    std::optional<ParsedBackupContent> parsed;
    try {
        parsed.emplace(parser.parse(backupDir));
    } catch (const BackupParserError& error) {
        if (error.kind() != BackupParserError::Kind::encryptedBackupUnsupportedDirectly) {
            throw;
        }
        BackupInspectionResult result;
        result.backupDir = error.backupDir();
        result.isEncrypted = true;
        result.sourceMayBeIncomplete = true;
        // A device backup's folder is named by the device's id.
        result.completenessNote = "Encrypted backup: not supported. Turn off the backup password for this "
                                  "iPhone by typing " +
                                  backupPasswordOffCommand(error.backupDir().filename().string()) +
                                  " in a terminal, back up again, then import that backup.";
        return result;
    }
    ParsedBackupContent& content = *parsed;
    StagingCleanup cleanup(content);

    const auto map = loadAllAssociations(content);
    std::int64_t mapped = 0;
    std::int64_t unmapped = 0;
    for (const auto& entry : content.mediaEntries) {
        if (ArchiveWriter::associations(entry, map).empty()) {
            ++unmapped;
        } else {
            ++mapped;
        }
    }
    const auto mediaCount = std::int64_t(content.mediaEntries.size());
    const bool hasChatStorage = hasAnyChatStorage(content);
    auto [incomplete, note] =
        assessCompleteness(hasChatStorage, content.missingBlobsCount, mediaCount, unmapped);

    BackupInspectionResult result;
    result.backupDir = content.backupDir;
    result.isEncrypted = content.isEncrypted;
    result.domainsFound = content.domainsFound;
    result.hasChatStorage = hasChatStorage;
    result.hasContactsDB = content.contactsDBURL.has_value();
    result.totalManifestMediaEntries = mediaCount + content.thumbnailsCount + content.missingBlobsCount;
    result.mediaFilesCount = mediaCount;
    result.thumbnailsCount = content.thumbnailsCount;
    result.missingBlobsCount = content.missingBlobsCount;
    result.totalMediaBytes = content.totalMediaBytes;
    result.mappedCount = mapped;
    result.unmappedCount = unmapped;
    result.sourceMayBeIncomplete = incomplete;
    result.completenessNote = std::move(note);
    return result;
}

namespace {

ImportRunSummary runningRecord(const SyncCoordinator::ImportRequest& request) {
    ImportRunSummary running;
    running.id = platform::makeUUID();
    running.startedAt = currentTime();
    running.deviceUDID = request.deviceUDID;
    running.deviceName = request.deviceName;
    running.completenessNote = std::string(kInProgressNote);
    running.status = RunStatus::running;
    return running;
}

// The run's final record: its counts, its status and the note that tells what the backup lacked (and,
// for a cancelled run, that it was cancelled: "Import completed ..." would be untrue).
ImportRunSummary finalRecord(const ImportRunSummary& running, const ParsedBackupContent& content,
                             const WriteResult& result, bool hasChatStorage) {
    const auto mediaCount = std::int64_t(content.mediaEntries.size());
    auto [incomplete, note] = SyncCoordinator::assessCompleteness(hasChatStorage, content.missingBlobsCount,
                                                                  mediaCount, result.unmapped);
    RunStatus status = RunStatus::completed;
    if (result.cancelled) {
        status = RunStatus::cancelled;
        note = run_status::cancelledNote(result.scanned, mediaCount) + (incomplete ? " " + note : "");
    } else if (result.errors >= 1) {
        status = RunStatus::completedWithErrors;
    }
    ImportRunSummary final = running;
    final.finishedAt = currentTime();
    final.backupEncrypted = content.isEncrypted;
    final.sourceMayBeIncomplete = incomplete;
    final.completenessNote = std::move(note);
    final.totalScanned = result.scanned;
    final.newlyImported = result.imported;
    final.duplicatesSkipped = result.duplicates;
    final.unmappedCount = result.unmapped;
    final.versionConflicts = result.conflicts;
    final.errorCount = result.errors;
    final.thumbnailsSkipped = content.thumbnailsCount;
    final.status = status;
    return final;
}

ImportRunSummary failedRecord(const ImportRunSummary& running, std::exception_ptr error) {
    ImportRunSummary failed = running;
    failed.finishedAt = currentTime();
    failed.backupEncrypted = isEncryptedBackupError(error);
    failed.sourceMayBeIncomplete = true;
    failed.completenessNote = describe(error);
    failed.errorCount = 1;
    failed.status = RunStatus::failed;
    return failed;
}

ManifestRecord openingRecord(const ImportRunSummary& running) {
    ManifestRecord opening(ManifestRecord::Kind::run);
    opening.runID = running.id;
    opening.startedAt = running.startedAt;
    return opening;
}

ManifestRecord closingRecord(const ImportRunSummary& final) {
    ManifestRecord closing(ManifestRecord::Kind::run);
    closing.runID = final.id;
    closing.startedAt = final.startedAt;
    closing.finishedAt = final.finishedAt;
    closing.runStatus = std::string(toRaw(final.status));
    closing.newlyImported = final.newlyImported;
    closing.duplicatesSkipped = final.duplicatesSkipped;
    closing.errorCount = final.errorCount;
    return closing;
}

} // namespace

ImportRunSummary SyncCoordinator::importFromBackup(const ImportRequest& request) {
    // One writer at a time: a second import's crash recovery would take this run's pending rows and
    // temporary files for leftovers. The index is opened only under the lock, and closed before it is
    // released (declared after it): an index rebuild that holds the lock moves the index aside, and a
    // connection to the old file that closes under it deletes the new index's log by name. The lock
    // file needs the root, so the drive test and the root come first, as when opening the index.
    DiskSpace::requireConnected(request.archiveRoot);
    refuseNestedFolders(request.backupDir, request.archiveRoot);
    createArchiveFolder(request.archiveRoot);
    ArchiveLock lock(request.archiveRoot);
    // Over a lost index every file would look new and be written again under a "_2" name.
    if (IndexRebuilder::isLost(request.archiveRoot)) {
        const IndexRebuilder::Result rebuilt =
            IndexRebuilder::rebuild(request.archiveRoot, currentTime(), {.lockHeld = true});
        if (request.indexRebuilt) {
            request.indexRebuilt(rebuilt);
        }
    }
    ArchiveIndexStore index(request.archiveRoot);
    markInterruptedRuns(index);

    const ImportRunSummary running = runningRecord(request);
    index.saveImportRun(running);
    if (m_seams.checkpoint) {
        m_seams.checkpoint(Checkpoint::runRecorded);
    }
    try {
        return importRecorded(request, index, running);
    } catch (...) {
        try {
            index.saveImportRun(failedRecord(running, std::current_exception()));
        } catch (...) {
        }
        throw;
    }
}

ImportRunSummary SyncCoordinator::importRecorded(const ImportRequest& request, ArchiveIndexStore& index,
                                                 const ImportRunSummary& running) {
    BackupParser parser;
    ParsedBackupContent content = parser.parse(request.backupDir);
    StagingCleanup cleanup(content);

    const bool hasChatStorage = hasAnyChatStorage(content);
    if (!hasChatStorage && !request.allowWithoutChatStorage) {
        throw BackupParserError::chatStorageMissing();
    }
    // The files are handled in the order of their source ids, so chat by chat: a group's rows then
    // lie together in the index's orders by source, path and chat, and each commit rewrites a few
    // pages of those instead of one page for nearly every file. Sorted before the ties are loaded, so
    // that they are made in the order in which they are let go.
    std::sort(content.mediaEntries.begin(), content.mediaEntries.end(),
              [](const BackupMediaEntry& a, const BackupMediaEntry& b) {
                  return std::tie(a.domain, a.relativePath, a.fileID) <
                         std::tie(b.domain, b.relativePath, b.fileID);
              });
    auto map = loadAllAssociations(content);
#ifdef __GLIBC__
    // What the parsing threads freed goes back to the system before the copying starts, rather than
    // staying in their heaps for the whole import.
    ::malloc_trim(0);
#endif
    const std::optional<std::int64_t> limit =
        request.limit ? std::optional<std::int64_t>(std::max<std::int64_t>(*request.limit, 0)) : std::nullopt;
    checkFreeSpace(content, index, request.archiveRoot, limit);

    const LogCopiedAside logCopiedAside(index.database());
    ArchiveWriter writer(request.archiveRoot, index, m_seams.fileOps);
    ManifestLog log(request.archiveRoot, running.id);
    log.append(openingRecord(running));
    recordMissingCopies(index, log, running.id, content, map);
    writer.setManifest(&log);
    WriteResult result;
    try {
        result = writer.writeEntries(content.mediaEntries, std::move(map), running.id, limit,
                                     request.progressHandler, request.stopToken);
    } catch (...) {
        closeIgnoringFailure(log);
        throw;
    }
    // The writer let the ties of the files it handled go (the map is not moved from); those of the
    // files past a limit or a stop go now, before the sizes are worked out.
    ArchiveWriter::AssociationMap().swap(map);

    const ImportRunSummary final = finalRecord(running, content, result, hasChatStorage);
    appendWriterIssues(index, log, running.id);
    try {
        index.saveImportRun(final);
    } catch (...) {
        closeIgnoringFailure(log);
        throw;
    }
    try {
        m_lastSizes = sizes(content.mediaEntries, index);
    } catch (...) {
        m_lastSizes.reset();
    }
    try {
        log.append(closingRecord(final));
    } catch (...) {
    }
    closeIgnoringFailure(log);
    return final;
}

void SyncCoordinator::checkFreeSpace(const ParsedBackupContent& content, ArchiveIndexStore& index,
                                     const fs::path& archiveRoot, std::optional<std::int64_t> limit) const {
    const std::optional<std::int64_t> available = m_seams.availableSpace(archiveRoot);
    if (!available) {
        return;
    }
    // The files to write are some of the backup's: when all of them would fit, copied or cloned,
    // whichever are new fit too, and the index need not be asked which are new (with a large archive
    // that is a good part of an import that finds everything archived).
    const std::int64_t mostNeeded =
        std::max(DiskSpace::requiredForArchive(content.totalMediaBytes),
                 DiskSpace::requiredForClonedArchive(std::int64_t(content.mediaEntries.size())));
    if (*available >= mostNeeded) {
        return;
    }
    std::int64_t freshFiles = 0;
    std::int64_t freshBytes = 0;
    {
        // Held only for the count, not while the files are written.
        const auto known = index.knownSourceIDs();
        for (const auto& entry : content.mediaEntries) {
            if (limit && freshFiles >= *limit) {
                break;
            }
            if (!known.contains(ArchiveWriter::sourceID(entry))) {
                ++freshFiles;
                freshBytes += entry.fileSize;
            }
        }
    }
    if (freshFiles == 0) {
        return;
    }
    const std::int64_t needed = m_seams.canClone(content.backupDir, archiveRoot)
                                    ? DiskSpace::requiredForClonedArchive(freshFiles)
                                    : DiskSpace::requiredForArchive(freshBytes);
    if (needed > 0 && *available < needed) {
        throw AcquisitionError::insufficientDiskSpace(needed, *available, archiveRoot.string());
    }
}

} // namespace dunmere
