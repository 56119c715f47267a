#pragma once

#include "core/model/Models.h"
#include "core/platform/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dunmere {

// What a parse of one backup folder found: the messenger's domains, the private staged copies of
// its databases, and the media files whose stored copies exist. The holder owns the staging folder
// and removes it with cleanupStaging() when done with the staged databases.
struct ParsedBackupContent {
    // The folder that holds "Manifest.plist" (a device folder inside the given one, where that applies).
    std::filesystem::path backupDir;
    // Always false: an encrypted backup is refused.
    bool isEncrypted = false;
    // The messenger's domains with at least one row in the manifest, in the database's order.
    std::vector<std::string> domainsFound;
    std::optional<std::filesystem::path> chatStorageURL;
    std::optional<std::filesystem::path> contactsDBURL;
    std::optional<std::filesystem::path> businessChatStorageURL;
    std::optional<std::filesystem::path> businessContactsDBURL;
    // Media files whose stored copies exist, in the manifest's row order.
    std::vector<BackupMediaEntry> mediaEntries;
    // Media rows passed over as thumbnails or caches.
    std::int64_t thumbnailsCount = 0;
    // Media rows (not thumbnails) whose stored copy is absent or unusable.
    std::int64_t missingBlobsCount = 0;
    // Those rows, in the manifest's row order: files the phone had that the backup does not hold. Only
    // the domain, relative path, file id and extension are set.
    std::vector<BackupMediaEntry> missingEntries;
    // Sum of the sizes of mediaEntries.
    std::int64_t totalMediaBytes = 0;
    // The private staging folder ("dunmere_stage_" and a UUID) with its "business" subfolder.
    std::filesystem::path tempStagingDir;
    // The lock on the staging folder, held while the content lives: a sweep by a later import or
    // inspection leaves the folder alone until then.
    std::shared_ptr<const FileDescriptor> stagingLock;

    // Removes the staging folder and everything in it; errors are ignored.
    void cleanupStaging() const noexcept;
};

} // namespace dunmere
