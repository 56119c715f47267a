#pragma once

#include "core/model/Error.h"
#include "core/model/Timestamp.h"

#include <cstdint>
#include <filesystem>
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
    };

    static IndexRebuilderError notAnArchive(std::filesystem::path archiveRoot);
    static IndexRebuilderError backupExists(std::filesystem::path backup);
    static IndexRebuilderError moveFailed(std::filesystem::path from, std::filesystem::path to,
                                          int errorCode);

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
// is kept beside it as "Archive Index.<seconds>.bak.sqlite", the manifest is replayed into a fresh
// index, and every media file the manifest does not account for is taken in as an unmapped item.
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
    // Where the old index was moved; none when there was no index.
    std::optional<std::filesystem::path> backupURL;

    bool operator==(const Result&) const = default;
};

// The name the old index is kept under for a rebuild at now: whole seconds, truncated.
std::string backupFileName(Timestamp now);

// Takes the archive's writer lock for the whole rebuild (ArchiveLockError while an import runs).
// Throws IndexRebuilderError, the index store's errors, SQLiteError and ManifestLogError; nothing is
// rolled back after the old index was moved aside, and a later rebuild starts again.
Result rebuild(const std::filesystem::path& archiveRoot, Timestamp now);

} // namespace IndexRebuilder

} // namespace dunmere
