#pragma once

#include "core/model/Error.h"
#include "core/model/Timestamp.h"
#include "core/platform/DiskSpace.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace dunmere {

class IndexRebuilderError : public Error {
public:
    enum class Kind {
        // The folder holds neither an index nor a manifest.
        notAnArchive,
        // An index backup of this name exists already (another rebuild in the same second).
        backupExists,
        // The old index or one of its files could not be moved aside.
        moveFailed,
        // The index is missing or empty while the manifest records imports.
        indexLost,
    };

    static IndexRebuilderError notAnArchive(std::filesystem::path archiveRoot);
    static IndexRebuilderError backupExists(std::filesystem::path backup);
    static IndexRebuilderError moveFailed(std::filesystem::path from, std::filesystem::path to,
                                          int errorCode);
    static IndexRebuilderError indexLost(std::filesystem::path archiveRoot);

    Kind kind() const { return m_kind; }
    const std::filesystem::path& path() const { return m_path; }
    int errorCode() const { return m_errorCode; }

private:
    IndexRebuilderError(Kind kind, std::filesystem::path path, int errorCode, const std::string& description)
        : Error(description), m_kind(kind), m_path(std::move(path)), m_errorCode(errorCode) {}

    Kind m_kind;
    std::filesystem::path m_path;
    int m_errorCode;
};

// Makes a new archive index for an archive whose index is lost, damaged or distrusted: the old index
// is kept beside it as "Archive Index.<seconds>.bak.sqlite", the manifest (runs, chats, items, links and
// the runs' import issues) is replayed into a fresh index, and every media file the manifest does not
// account for is taken in as an unmapped item.
// Media files are never moved, copied or deleted. Every item of the new index starts unverified.
namespace IndexRebuilder {

inline constexpr std::string_view kRestoredNote = "Restored from manifest by index rebuild.";

struct Result {
    // Manifest files read, restored or not.
    std::int64_t runs = 0;
    // Conversation records applied (a chat recorded by three runs counts three times).
    std::int64_t conversations = 0;
    // Media items inserted from item records.
    std::int64_t items = 0;
    // Link records applied, including links the index already held.
    std::int64_t links = 0;
    // Item records whose file is no longer in the archive (or whose path would leave it).
    std::int64_t missingFiles = 0;
    // Files found in the archive tree and taken in as unmapped items.
    std::int64_t adoptedLooseFiles = 0;
    // Files and folders of the archive tree that could not be read, so were not taken in.
    std::int64_t unreadableFiles = 0;
    // Import issues restored from issue records.
    std::int64_t issues = 0;
    // Where the old index was moved; none when there was no index.
    std::optional<std::filesystem::path> backupURL;

    bool operator==(const Result&) const = default;
};

// The name the new index is built under, beside the live one, until it takes the live one's place.
inline constexpr std::string_view kBuildingFileName = "Archive Index.rebuilding.sqlite";

// The name the old index is kept under for a rebuild at now: whole seconds, truncated.
std::string backupFileName(Timestamp now);

// The points a rebuild passes, in order; a test can stop it at each.
enum class Step {
    manifestRead,
    // The new index is complete under its building name (closed, no log beside it).
    newIndexBuilt,
    newIndexSynced,
    // The old index is also under its backup name (when there was one).
    oldIndexKept,
    oldLogMovedAside,
    newIndexInPlace,
    folderSynced,
};

struct Options {
    // The caller (an import) holds the archive's writer lock already.
    bool lockHeld = false;
    std::function<void(Step)> checkpoint;
};

// Takes the archive's writer lock for the whole rebuild (ArchiveLockError while an import runs),
// unless the caller holds it. First runs an import's crash recovery on the old index, when it can be
// opened and holds pending rows: the files a stopped import had placed are adopted and their records
// appended to the newest run's manifest, so they are replayed with their chats. The new index is built beside
// the live one and renamed into place only once it is complete and synced; the old one is kept under its
// backup name. An error or a crash at any point leaves the old index or the whole new one at the index's
// name, never a partial or empty one. Throws IndexRebuilderError, the index store's errors, SQLiteError and
// ManifestLogError.
Result rebuild(const std::filesystem::path& archiveRoot, Timestamp now, const Options& options = {});

// Whether the archive's manifest records import runs (it holds at least one run file).
bool manifestRecordsRuns(const std::filesystem::path& archiveRoot);
// A lost index: missing, empty, or holding neither runs nor items, while the manifest records runs.
// An import then rebuilds it first; the commands that only read refuse it. Throws SQLiteError
// when the index cannot be read at all.
bool isLost(const std::filesystem::path& archiveRoot,
            const DiskSpace::VolumeProbe& probe = DiskSpace::systemProbe());

} // namespace IndexRebuilder

} // namespace dunmere
