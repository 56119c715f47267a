#include "core/platform/DiskSpace.h"

namespace dunmere {

StorageError StorageError::driveNotConnected(std::string name) {
    std::string description = "The drive \u201c" + name + "\u201d isn't connected. Plug it in and try again.";
    return StorageError(Kind::driveNotConnected, std::move(name), description);
}

namespace DiskSpace {

const VolumeProbe& systemProbe() {
    static const VolumeProbe probe;
    return probe;
}
std::filesystem::path nearestExisting(const std::filesystem::path& path) {
    return path;
}
std::optional<std::int64_t> availableBytes(const std::filesystem::path&, const VolumeProbe&) {
    return std::nullopt;
}
std::int64_t directorySize(const std::filesystem::path&) {
    return 0;
}
std::int64_t requiredForBackup(std::int64_t usedDataBytes, std::int64_t existingBackupBytes) {
    return std::max<std::int64_t>(0, usedDataBytes + usedDataBytes / 10 - existingBackupBytes);
}
std::int64_t requiredForArchive(std::int64_t newMediaBytes) {
    return newMediaBytes + newMediaBytes / 20;
}
std::int64_t requiredForClonedArchive(std::int64_t newFiles) {
    return newFiles * 4096 + 67'108'864;
}
bool canClone(const std::filesystem::path&, const std::filesystem::path&, const VolumeProbe&) {
    return false;
}
std::optional<std::string> missingDrive(const std::filesystem::path&, const VolumeProbe&) {
    return std::nullopt;
}
void requireConnected(const std::filesystem::path& path, const VolumeProbe& probe) {
    if (auto name = missingDrive(path, probe)) {
        throw StorageError::driveNotConnected(*name);
    }
}

} // namespace DiskSpace
} // namespace dunmere
