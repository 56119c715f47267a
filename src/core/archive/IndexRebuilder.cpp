#include "core/archive/IndexRebuilder.h"

#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/ArchiveLock.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/ManifestLog.h"
#include "core/model/Models.h"
#include "core/model/TextUtil.h"
#include "core/platform/DiskSpace.h"
#include "core/platform/FileOperations.h"
#include "core/platform/SafePath.h"
#include "core/sqlite/SQLiteDatabase.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace dunmere {

namespace {

constexpr std::string_view kIndexSuffixes[] = {"-wal", "-shm"};

// The form under which a path is looked up: composed and decomposed spellings of one name are one
// path. Names that are not valid UTF-8 are kept as their bytes, so no two of them are confused.
std::string pathKey(std::string_view path) {
    if (!text::isValidUTF8(path)) {
        return std::string(path);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) {
        return std::string(path);
    }
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<int32_t>(path.size())));
    const icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status)) {
        return std::string(path);
    }
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

std::string lastComponent(std::string_view relPath) {
    const std::size_t slash = relPath.rfind('/');
    return std::string(slash == std::string_view::npos ? relPath : relPath.substr(slash + 1));
}

// The text after the name's last dot, lower-cased; empty for a name without one or a dot-file.
std::string lowerExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return text::lowercased(name.substr(dot + 1));
}

bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

bool existsAsEntry(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return !ec && status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

// The archive-relative path under which an item record's file really lies. The file system compares
// names byte by byte, so a name recorded in the other Unicode spelling is looked up in its folder.
std::optional<std::string> resolveOnDisk(const fs::path& root, const std::string& relPath) {
    if (isRegularFile(root / relPath)) {
        return relPath;
    }
    std::string resolved;
    fs::path folder = root;
    std::size_t from = 0;
    while (from <= relPath.size()) {
        const std::size_t slash = relPath.find('/', from);
        const std::size_t end = slash == std::string::npos ? relPath.size() : slash;
        const std::string component = relPath.substr(from, end - from);
        std::string found;
        if (existsAsEntry(folder / component)) {
            found = component;
        } else {
            const std::string wanted = pathKey(component);
            std::error_code ec;
            for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                if (pathKey(name) == wanted) {
                    found = name;
                    break;
                }
            }
            if (found.empty()) {
                return std::nullopt;
            }
        }
        resolved += resolved.empty() ? found : "/" + found;
        folder /= found;
        if (slash == std::string::npos) {
            break;
        }
        from = slash + 1;
    }
    return isRegularFile(root / resolved) ? std::optional<std::string>(resolved) : std::nullopt;
}

bool hasDatabaseHeader(const fs::path& file) {
    static constexpr char kHeader[] = "SQLite format 3";
    char bytes[sizeof kHeader] = {};
    std::ifstream in(file, std::ios::binary);
    in.read(bytes, sizeof bytes);
    return in.gcount() == static_cast<std::streamsize>(sizeof bytes) &&
           std::memcmp(bytes, kHeader, sizeof bytes) == 0;
}

// Flushes committed rows out of the old index's write-ahead log into the file, so the backup is
// whole on its own. A file that is no database is moved as it is, log and all, untouched.
void checkpoint(const fs::path& index) {
    if (!hasDatabaseHeader(index)) {
        return;
    }
    try {
        SQLiteDatabase db(index.string(), SQLiteDatabase::OpenMode::readWrite);
        db.execute("PRAGMA wal_checkpoint(TRUNCATE);");
    } catch (const Error&) {
    }
}

// Crash recovery on the old index before it is replaced, as the next import would run it: the files
// an import had placed when it was stopped are adopted, their manifest records written to the newest
// run's manifest, so the replay finds them there rather than taking them in as loose files without
// their chats; the other pending rows and the temporary copies go. An index that cannot be opened or
// recovered is left as it is, and the rebuild goes on without.
void recoverStoppedImport(const fs::path& archiveRoot, const fs::path& index) {
    if (!hasDatabaseHeader(index)) {
        return;
    }
    try {
        ArchiveIndexStore store(archiveRoot);
        if (store.pendingItems().empty()) {
            return;
        }
        const std::vector<ImportRunSummary> newest = store.fetchImportRuns(1);
        if (newest.empty()) {
            return;
        }
        ManifestLog log(archiveRoot, newest.front().id);
        ArchiveWriter writer(archiveRoot, store);
        writer.setManifest(&log);
        writer.reconcile();
        log.close();
    } catch (const std::exception&) {
    }
}

[[noreturn]] void throwKeepFailure(const fs::filesystem_error& e, const fs::path& from, const fs::path& to) {
    if (e.code() == std::errc::file_exists) {
        throw IndexRebuilderError::backupExists(to);
    }
    throw IndexRebuilderError::moveFailed(from, to, e.code().value());
}

void moveAside(const fs::path& from, const fs::path& to) {
    try {
        platform::renameNoReplace(from, to);
    } catch (const fs::filesystem_error& e) {
        throwKeepFailure(e, from, to);
    }
}

class Replay {
public:
    Replay(const fs::path& root, ArchiveIndexStore& store, Timestamp now, IndexRebuilder::Result& result)
        : m_root(root), m_store(store), m_now(now), m_result(result) {}

    void apply(const ManifestRecord& record) {
        switch (record.type) {
        case ManifestRecord::Kind::run:
            applyRun(record);
            break;
        case ManifestRecord::Kind::conversation:
            applyConversation(record);
            break;
        case ManifestRecord::Kind::item:
            applyItem(record);
            break;
        case ManifestRecord::Kind::link:
            applyLink(record);
            break;
        case ManifestRecord::Kind::issue:
            applyIssue(record);
            break;
        }
    }

    void adoptLooseFiles() {
        std::vector<std::pair<fs::path, std::string>> folders{{m_root, std::string()}};
        while (!folders.empty()) {
            auto [folder, folderRel] = std::move(folders.back());
            folders.pop_back();
            std::error_code ec;
            fs::directory_iterator it(folder, ec);
            if (ec) {
                ++m_result.unreadableFiles;
                continue;
            }
            for (const fs::directory_iterator last; it != last; it.increment(ec)) {
                const fs::directory_entry& entry = *it;
                const std::string name = entry.path().filename().string();
                if (name == ManifestLog::directoryName) {
                    continue;
                }
                const std::string rel = folderRel.empty() ? name : folderRel + "/" + name;
                std::error_code typeError;
                const fs::file_type type = entry.symlink_status(typeError).type();
                if (typeError) {
                    ++m_result.unreadableFiles;
                    continue;
                }
                if (type == fs::file_type::directory) {
                    folders.emplace_back(entry.path(), rel);
                    continue;
                }
                if (type != fs::file_type::regular || isNeverAdopted(name) || m_indexedFiles.contains(rel)) {
                    continue;
                }
                adopt(entry.path(), rel, name);
            }
            // A folder whose listing broke off: the rest of its entries could not be read.
            if (ec) {
                ++m_result.unreadableFiles;
            }
        }
    }

private:
    static bool isNeverAdopted(const std::string& name) {
        return name.starts_with("Archive Index") || name.starts_with(".tmp_") || name == ".DS_Store" ||
               name == ArchiveLock::kFileName;
    }

    // Runs of the manifest file in hand that have an opening record but no closing one yet.
    void applyRun(const ManifestRecord& record) {
        if (record.runID && record.startedAt && !record.finishedAt) {
            m_openRuns.emplace(*record.runID, *record.startedAt);
            return;
        }
        if (!record.runID || !record.startedAt || !record.finishedAt) {
            return;
        }
        m_openRuns.erase(*record.runID);
        ImportRunSummary run;
        run.id = *record.runID;
        run.startedAt = *record.startedAt;
        run.finishedAt = record.finishedAt;
        run.completenessNote = std::string(IndexRebuilder::kRestoredNote);
        run.newlyImported = record.newlyImported.value_or(0);
        run.duplicatesSkipped = record.duplicatesSkipped.value_or(0);
        run.errorCount = record.errorCount.value_or(0);
        // A closing record without a status is an older run's, which always finished; a status this
        // program does not know counts as failed, so the report does not trust the run.
        run.status = fromRaw<RunStatus>(record.runStatus.value_or("completed")).value_or(RunStatus::failed);
        m_store.saveImportRun(run);
    }

public:
    // A run whose manifest never got its closing record stopped before it finished: its process was
    // killed or the computer went down. It is restored as failed, so the safe-to-delete report does not
    // judge by an older import while media this one never copied may be on the phone only.
    void finishFile() {
        for (const auto& [runID, startedAt] : m_openRuns) {
            ImportRunSummary run;
            run.id = runID;
            run.startedAt = startedAt;
            run.sourceMayBeIncomplete = true;
            run.completenessNote = std::string(run_status::interruptedNote);
            run.status = RunStatus::failed;
            m_store.saveImportRun(run);
        }
        m_openRuns.clear();
    }

private:
    void applyConversation(const ManifestRecord& record) {
        if (!record.conversationID || !record.conversationKind) {
            return;
        }
        const std::optional<ConversationKind> kind = fromRaw<ConversationKind>(*record.conversationKind);
        if (!kind) {
            return;
        }
        ConversationRecord conversation;
        conversation.id = *record.conversationID;
        conversation.kind = *kind;
        conversation.jid = record.jid;
        conversation.phoneNumber = record.phoneNumber;
        conversation.displayName = record.displayName.value_or(conversation.id);
        conversation.folderName = record.folderName.value_or(conversation.id);
        m_store.upsertConversation(conversation);
        ++m_result.conversations;
    }

    void applyItem(const ManifestRecord& record) {
        if (!record.archiveRelPath || m_paths.contains(pathKey(*record.archiveRelPath)) ||
            !record.contentHash || !record.sourceID) {
            return;
        }
        const std::string& recorded = *record.archiveRelPath;
        // The manifest is outside input: a path that would leave the archive never names its file.
        const std::optional<std::string> onDisk =
            platform::isSafeRelativePath(recorded) ? resolveOnDisk(m_root, recorded) : std::nullopt;
        if (!onDisk) {
            ++m_result.missingFiles;
            return;
        }
        ArchiveIndexStore::NewMediaItem item;
        item.sourceID = *record.sourceID;
        item.sourcePath = record.sourcePath.value_or("");
        item.contentHash = *record.contentHash;
        item.archiveRelPath = *onDisk;
        item.fileName = record.fileName.value_or(lastComponent(*onDisk));
        item.fileExtension = record.fileExtension.value_or(lowerExtension(lastComponent(*onDisk)));
        item.mediaType = fromRaw<MediaType>(record.mediaType.value_or("")).value_or(MediaType::other);
        item.fileSize = record.fileSize.value_or(0);
        item.mediaDate = record.mediaDate;
        item.importDate = record.importDate.value_or(m_now);
        item.conversationID = record.conversationID.value_or(std::string(UnknownConversation::unmapped));
        item.conversationKind = fromRaw<ConversationKind>(record.conversationKind.value_or(""))
                                    .value_or(ConversationKind::unknown);
        item.contactName = record.contactName;
        item.phoneNumber = record.phoneNumber;
        item.groupName = record.groupName;
        item.status =
            fromRaw<ImportItemStatus>(record.status.value_or("")).value_or(ImportItemStatus::imported);
        item.mappingSource = fromRaw<MappingSource>(record.mappingSource.value_or(""));
        item.sourceApp = fromRaw<SourceApp>(record.sourceApp.value_or(""));
        const std::int64_t id = m_store.insertMediaItem(item);
        m_paths.emplace(pathKey(recorded), id);
        m_indexedFiles.insert(*onDisk);
        ++m_result.items;
    }

    void applyLink(const ManifestRecord& record) {
        if (!record.archiveRelPath || !record.conversationID) {
            return;
        }
        const auto found = m_paths.find(pathKey(*record.archiveRelPath));
        if (found == m_paths.end()) {
            return;
        }
        m_store.addLink(found->second, *record.conversationID, record.sourceID, record.mediaDate);
        ++m_result.links;
    }

    // The run's problems come back with the chats they name: a file the backup lacked keeps its chat
    // from reading safe to delete after a rebuild, as it did before.
    void applyIssue(const ManifestRecord& record) {
        if (!record.runID || !record.sourcePath || !record.reason) {
            return;
        }
        m_store.recordIssue(*record.runID, *record.sourcePath, *record.reason, record.time.value_or(m_now),
                            record.conversationID);
        ++m_result.issues;
    }

    void adopt(const fs::path& file, const std::string& rel, const std::string& name) {
        std::string hash;
        try {
            hash = ArchiveWriter::sha256Hex(file);
        } catch (const fs::filesystem_error&) {
            // Gone or unreadable since the walk listed it: nothing to take in.
            ++m_result.unreadableFiles;
            return;
        }
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(file, ec);
        if (!m_unknownChatStored) {
            ConversationRecord unknown;
            unknown.id = std::string(UnknownConversation::unmapped);
            unknown.kind = ConversationKind::unknown;
            unknown.displayName = "Unknown Contact";
            unknown.folderName = "Unmapped";
            m_store.upsertConversation(unknown);
            m_unknownChatStored = true;
        }
        ArchiveIndexStore::NewMediaItem item;
        item.sourceID = "rebuild:" + rel;
        item.sourcePath = rel;
        item.contentHash = hash;
        item.archiveRelPath = rel;
        item.fileName = name;
        item.fileExtension = lowerExtension(name);
        item.mediaType = media_type::classify(item.fileExtension);
        item.fileSize = ec ? 0 : static_cast<std::int64_t>(size);
        item.importDate = m_now;
        item.conversationID = std::string(UnknownConversation::unmapped);
        item.conversationKind = ConversationKind::unknown;
        item.status = ImportItemStatus::unmapped;
        item.mappingSource = MappingSource::none;
        const std::int64_t id = m_store.insertMediaItem(item);
        m_store.addLink(id, item.conversationID, std::nullopt, std::nullopt);
        m_paths.emplace(pathKey(rel), id);
        m_indexedFiles.insert(rel);
        ++m_result.adoptedLooseFiles;
    }

    const fs::path& m_root;
    ArchiveIndexStore& m_store;
    Timestamp m_now;
    IndexRebuilder::Result& m_result;
    std::unordered_map<std::string, Timestamp> m_openRuns;
    // Archive-relative path (in its composed form) to the id of the item inserted for it.
    std::unordered_map<std::string, std::int64_t> m_paths;
    // The files indexed so far, as the file system spells them. Two files whose names differ only in
    // their Unicode spelling are two files here, so neither is left out of the index.
    std::unordered_set<std::string> m_indexedFiles;
    bool m_unknownChatStored = false;
};

} // namespace

std::string IndexRebuilder::backupFileName(Timestamp now) {
    const auto stamp = static_cast<std::int64_t>(std::trunc(secondsSince1970(now)));
    return "Archive Index." + std::to_string(stamp) + ".bak.sqlite";
}

namespace {

// The files SQLite keeps beside a database: the log and its shared memory, and a rollback journal.
constexpr std::string_view kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

fs::path withSuffix(const fs::path& file, std::string_view suffix) {
    return file.string() + std::string(suffix);
}

void removeWithCompanions(const fs::path& file) noexcept {
    std::error_code ec;
    fs::remove(file, ec);
    for (const std::string_view suffix : kCompanionSuffixes) {
        fs::remove(withSuffix(file, suffix), ec);
    }
}

// Keeps a flushed copy of the old index under the backup name while the old one stays at its own
// name; never replaces a file. A copy, not a second link: an import over the old index after a stopped
// rebuild must not change the backup with it.
void keepAsBackup(const fs::path& index, const fs::path& backup) {
    try {
        const FileDescriptor copy = platform::copyFileExclusiveUnflushed(index, backup);
        if (::fsync(copy.get()) != 0) {
            const int error = errno;
            std::error_code ec;
            fs::remove(backup, ec);
            throw IndexRebuilderError::moveFailed(index, backup, error);
        }
    } catch (const fs::filesystem_error& e) {
        throwKeepFailure(e, index, backup);
    }
}

// The new index while it is built: removed with its companions unless it was moved into place.
class NewIndexFile {
public:
    explicit NewIndexFile(fs::path file) : m_file(std::move(file)) { removeWithCompanions(m_file); }
    ~NewIndexFile() {
        if (!m_placed) {
            removeWithCompanions(m_file);
        }
    }
    NewIndexFile(const NewIndexFile&) = delete;
    NewIndexFile& operator=(const NewIndexFile&) = delete;

    const fs::path& path() const { return m_file; }
    void placed() { m_placed = true; }

private:
    fs::path m_file;
    bool m_placed = false;
};

} // namespace

IndexRebuilder::Result IndexRebuilder::rebuild(const fs::path& archiveRoot, Timestamp now,
                                               const Options& options) {
    DiskSpace::requireConnected(archiveRoot);
    const fs::path index = archiveRoot / ArchiveIndexStore::databaseFileName;
    const fs::path manifestFolder = archiveRoot / ManifestLog::directoryName;
    // Never hash and adopt the files of a folder that is not an archive (a home folder, say).
    if (!existsAsEntry(index) && !existsAsEntry(manifestFolder)) {
        throw IndexRebuilderError::notAnArchive(archiveRoot);
    }
    std::optional<ArchiveLock> ownLock;
    if (!options.lockHeld) {
        ownLock.emplace(archiveRoot);
    }
    const auto reached = [&](Step step) {
        if (options.checkpoint) {
            options.checkpoint(step);
        }
    };

    recoverStoppedImport(archiveRoot, index);
    // Read first: a manifest that cannot be read then leaves the old index where it was.
    const std::vector<std::vector<ManifestRecord>> manifest = ManifestLog::readAll(archiveRoot);
    reached(Step::manifestRead);

    Result result;
    const bool hadIndex = existsAsEntry(index);
    const fs::path backup = archiveRoot / backupFileName(now);
    if (hadIndex && existsAsEntry(backup)) {
        throw IndexRebuilderError::backupExists(backup);
    }

    // The new index is built under a name of its own (left over by a rebuild that was stopped, it is
    // started afresh) while the old one stays where it is, and takes the old one's place in one
    // rename only once it is complete and on stable storage. Whatever stops the rebuild, the index
    // name holds either the old index or the whole new one.
    NewIndexFile building(archiveRoot / std::string(kBuildingFileName));
    {
        ArchiveIndexStore store(archiveRoot, building.path(), [now] { return now; });
        Replay replay(archiveRoot, store, now, result);
        for (const std::vector<ManifestRecord>& records : manifest) {
            ++result.runs;
            store.database().transaction([&] {
                for (const ManifestRecord& record : records) {
                    replay.apply(record);
                }
                replay.finishFile();
            });
        }
        replay.adoptLooseFiles();
        // Into the database file itself, so the file alone is the whole index when it is renamed; then
        // back in the write-ahead mode, whose log is empty and goes when the store closes. Left in the
        // rollback mode, the next open would switch it over in place, and a stop in the middle of that
        // would leave a journal beside the live index that locks out every reader.
        store.database().execute("PRAGMA journal_mode=DELETE;");
        store.database().execute("PRAGMA journal_mode=WAL;");
    }
    reached(Step::newIndexBuilt);
    platform::syncFile(building.path());
    reached(Step::newIndexSynced);

    if (hadIndex) {
        checkpoint(index);
        keepAsBackup(index, backup);
        result.backupURL = backup;
        reached(Step::oldIndexKept);
    }
    // The old log and shared memory go with the backup: left beside the new index they would be
    // taken for its own and replayed into it.
    for (const std::string_view suffix : kIndexSuffixes) {
        const fs::path from = withSuffix(index, suffix);
        if (existsAsEntry(from)) {
            moveAside(from, withSuffix(backup, suffix));
        }
    }
    reached(Step::oldLogMovedAside);

    if (::rename(building.path().c_str(), index.c_str()) != 0) {
        throw IndexRebuilderError::moveFailed(building.path(), index, errno);
    }
    building.placed();
    reached(Step::newIndexInPlace);
    platform::syncDirectory(archiveRoot);
    reached(Step::folderSynced);
    return result;
}

bool IndexRebuilder::manifestRecordsRuns(const fs::path& archiveRoot) {
    std::error_code ec;
    for (fs::directory_iterator it(archiveRoot / ManifestLog::directoryName, ec), last; !ec && it != last;
         it.increment(ec)) {
        std::error_code typeError;
        if (it->path().extension() == ManifestLog::fileExtension && it->is_regular_file(typeError)) {
            return true;
        }
    }
    return false;
}

bool IndexRebuilder::isLost(const fs::path& archiveRoot, const DiskSpace::VolumeProbe& probe) {
    if (!manifestRecordsRuns(archiveRoot)) {
        return false;
    }
    const fs::path index = archiveRoot / ArchiveIndexStore::databaseFileName;
    std::error_code ec;
    const auto size = fs::file_size(index, ec);
    if (ec || size == 0) {
        return true;
    }
    const auto store = ArchiveIndexStore::openForReading(archiveRoot, probe);
    return !store || store->holdsNoRecords();
}

IndexRebuilderError IndexRebuilderError::indexLost(fs::path archiveRoot) {
    const std::string description =
        "The archive index at " + archiveRoot.string() +
        " is missing or empty, but the archive's manifest records imports. Run 'dunmere-cli rebuild-index " +
        archiveRoot.string() + "' to restore it from the manifest.";
    return IndexRebuilderError(Kind::indexLost, std::move(archiveRoot), 0, description);
}

IndexRebuilderError IndexRebuilderError::notAnArchive(fs::path archiveRoot) {
    const std::string description = "There is no archive at " + archiveRoot.string() +
                                    ": it holds neither \"Archive Index.sqlite\" nor \".archive-manifest\".";
    return IndexRebuilderError(Kind::notAnArchive, std::move(archiveRoot), 0, description);
}

IndexRebuilderError IndexRebuilderError::backupExists(fs::path backup) {
    const std::string description =
        "The index backup " + backup.string() + " already exists; wait a second and rebuild again.";
    return IndexRebuilderError(Kind::backupExists, std::move(backup), EEXIST, description);
}

IndexRebuilderError IndexRebuilderError::moveFailed(fs::path from, fs::path to, int errorCode) {
    const std::string description = "Could not move " + from.string() + " to " + to.string() + ": " +
                                    std::generic_category().message(errorCode);
    return IndexRebuilderError(Kind::moveFailed, std::move(from), errorCode, description);
}

} // namespace dunmere
