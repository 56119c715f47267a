#pragma once

#include "core/model/Timestamp.h"

#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brimvale {

// One device backup kept in the copies folder (a folder named by the device's id).
struct StoredBackup {
    std::filesystem::path url;
    // The folder's name, taken as the device id.
    std::string udid;
    std::int64_t sizeBytes = 0;
    // The folder's own modification time; none when it cannot be read.
    std::optional<dunmere::Timestamp> modified;

    bool operator==(const StoredBackup&) const = default;
};

// The backups directly inside a copies folder, newest first (undated ones last, the listing's order kept
// among equals), each measured. Folders being deleted are left out; a folder that cannot be listed gives
// an empty list. Walks every backup's tree: call it on a worker.
std::vector<StoredBackup> listStoredBackups(const std::filesystem::path& backupRoot);

// Sorts newest first, stably, an undated backup counting as older than every dated one.
void sortNewestFirst(std::vector<StoredBackup>& backups);

} // namespace brimvale
