#pragma once

#include "core/archive/ArchiveWriter.h"
#include "core/archive/IndexRebuilder.h"
#include "core/model/Models.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace dunmere {

struct ParsedBackupContent;

// Runs one import from a backup folder into an archive from start to end, or inspects a backup
// folder without writing anything. Made per inspection or import; holds no state between calls
// but the sizes of the last import that reached its end.
class SyncCoordinator {
public:
    // Free bytes on the volume of a location; none when they cannot be read.
    using AvailableSpace = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;
    // Whether files can be cloned from the first location to the second.
    using CanClone = std::function<bool(const std::filesystem::path&, const std::filesystem::path&)>;

    // Points of an import a test can stop at, to show what the next import recovers.
    enum class Checkpoint {
        // The "running" record is stored and nothing else has happened yet.
        runRecorded,
    };

    // Seams of the import. Callers of the system use the defaults.
    struct Seams {
        AvailableSpace availableSpace;
        CanClone canClone;
        // The writer's file operations (fault injection); the platform's when null.
        std::shared_ptr<ArchiveFileOps> fileOps;
        std::function<void(Checkpoint)> checkpoint;
    };

    struct ImportRequest {
        // The backup folder (for a device backup, the folder named after the device id).
        std::filesystem::path backupDir;
        std::filesystem::path archiveRoot;
        std::optional<std::string> deviceUDID;
        std::optional<std::string> deviceName;
        // The most media files to write newly in this run; a negative limit counts as 0.
        std::optional<std::int64_t> limit;
        // When false a backup without any chat database is refused.
        bool allowWithoutChatStorage = false;
        // Called on the calling thread after the 1st, 26th, 51st ... media file and after the last.
        ArchiveWriter::ProgressHandler progressHandler;
        // A stop request ends the run "cancelled" before the writer's next media file.
        std::stop_token stopToken;
        // Told when the archive's index was lost (IndexRebuilder::isLost) and was rebuilt from the
        // manifest before the import began.
        std::function<void(const IndexRebuilder::Result&)> indexRebuilt;
    };

    // Uses DiskSpace::availableBytes and DiskSpace::canClone.
    SyncCoordinator();
    SyncCoordinator(AvailableSpace availableSpace, CanClone canClone);
    explicit SyncCoordinator(Seams seams);

    // What a backup holds for WhatsApp. An encrypted backup gives a result with its note, not an
    // error; other parse and chat database errors are thrown. Writes nothing.
    BackupInspectionResult inspectBackup(const std::filesystem::path& backupDir);

    // Imports the backup's media into the archive and returns the run's final record. Refuses with
    // ImportError, before making or writing anything, an archive folder that is the backup folder or
    // lies inside it and a backup folder inside the archive folder. Holds the
    // archive's writer lock for the whole run (ArchiveLockError::busy when another writer has
    // it). A lost index is first rebuilt from the manifest under that lock, so files already archived
    // are known as such and never written a second time. Any failure after the run was recorded stores it as
    // "failed" with the error's description as its note, then is thrown unchanged.
    ImportRunSummary importFromBackup(const ImportRequest& request);

    // Sizes of the last import that reached its end (also a cancelled one); none before.
    const std::optional<ImportSizes>& lastSizes() const { return m_lastSizes; }

    // (incomplete?, note) of a run or inspection, from what the backup lacked.
    static std::pair<bool, std::string> assessCompleteness(bool hasChatStorage, std::int64_t missingBlobs,
                                                           std::int64_t mediaCount,
                                                           std::int64_t unmappedCount);

    // The sizes shown after an import: this backup's media, and what the archive holds that the
    // backup no longer does (absent when the archive holds runs of more than one device).
    static ImportSizes sizes(const std::vector<BackupMediaEntry>& mediaFiles, ArchiveIndexStore& index);

    // The association map of a parsed backup (WhatsApp under relative paths, WhatsApp Business
    // under "business::" keys).
    static ArchiveWriter::AssociationMap loadAllAssociations(const ParsedBackupContent& content);

private:
    // The import after its running record is stored: parse, space check, writing, final record.
    ImportRunSummary importRecorded(const ImportRequest& request, ArchiveIndexStore& index,
                                    const ImportRunSummary& running);
    // Throws AcquisitionError::insufficientDiskSpace when the files this run would write newly (the
    // first `limit` of them) do not fit on the archive's volume.
    void checkFreeSpace(const ParsedBackupContent& content, ArchiveIndexStore& index,
                        const std::filesystem::path& archiveRoot, std::optional<std::int64_t> limit) const;

    Seams m_seams;
    std::optional<ImportSizes> m_lastSizes;
};

} // namespace dunmere
