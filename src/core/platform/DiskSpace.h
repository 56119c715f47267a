#pragma once

#include "core/platform/StorageError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The file-system questions of every space check and archive open: free bytes where something is
// about to be written, folder sizes, the space an import or a device backup still needs, whether the
// writer can clone onto the target, and whether an archive's or backup's external drive is plugged in.
// Nothing here keeps state; every call asks the file system afresh. Apart from requireConnected,
// failures show in the result (none, 0, false) and are never thrown.
namespace dunmere::DiskSpace {

// Whether a drive folder is a mount point.
enum class MountState { mounted, notMounted, absent };

// Free-space figures of a volume; either may be missing.
struct VolumeCapacity {
    std::optional<std::int64_t> forImportantUsage;
    std::optional<std::int64_t> available;
};

// The system calls behind the operations, replaceable so tests can show mounted, unplugged and
// stale-folder drives and chosen free-space figures. Empty members fall back to the system's.
struct VolumeProbe {
    // Mount state of a folder (statx mount-root attribute, else a device differing from its parent's).
    std::function<MountState(const std::filesystem::path&)> mountState;
    // Free space of the volume holding an existing path; none when it cannot be read.
    std::function<std::optional<VolumeCapacity>(const std::filesystem::path&)> capacity;
    // Identifier of the volume holding an existing path; none when it cannot be read.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> volumeID;
    // Whether the writer's clone call works on the volume holding an existing path.
    std::function<bool(const std::filesystem::path&)> supportsCloning;
    // Whether files can be made in an existing folder: its volume is not mounted read-only and this
    // user may write there.
    std::function<bool(const std::filesystem::path&)> isWritable;
    // The login name whose "/media/USER" and "/run/media/USER" folders hold drives; none: the
    // effective user's.
    std::optional<std::string> userName;
};

// The real file system, every member filled.
const VolumeProbe& systemProbe();

// The path itself (made absolute, "." and ".." resolved, links left alone) or its nearest existing
// ancestor; "/" at worst.
std::filesystem::path nearestExisting(const std::filesystem::path& path);

// Free bytes on the volume where the path (which need not exist yet) would be; none when its drive
// is missing or the figures cannot be read.
std::optional<std::int64_t> availableBytes(const std::filesystem::path& path,
                                           const VolumeProbe& probe = systemProbe());

// Total size of the regular files below the folder, hidden ones included, links not followed;
// 0 when it cannot be read.
std::int64_t directorySize(const std::filesystem::path& folder);

// Bytes a new or updated device backup still needs: a 10 % margin on the device's used data, less
// what an existing backup already holds, never below 0.
std::int64_t requiredForBackup(std::int64_t usedDataBytes, std::int64_t existingBackupBytes);
// Bytes the archive needs when the media are copied: a 5 % margin.
std::int64_t requiredForArchive(std::int64_t newMediaBytes);
// Bytes the archive needs when the media are cloned: 4 KiB per file plus 64 MiB.
std::int64_t requiredForClonedArchive(std::int64_t newFiles);

// True only when the writer's copies from the source to the target are clones: same volume, and a
// file system whose clone call works there.
bool canClone(const std::filesystem::path& from, const std::filesystem::path& to,
              const VolumeProbe& probe = systemProbe());

// Name of the external drive the path lies on ("/Volumes/NAME", "/media/USER/NAME",
// "/run/media/USER/NAME" for this user), plugged in or not; none for any other place.
std::optional<std::string> driveName(const std::filesystem::path& path,
                                     const VolumeProbe& probe = systemProbe());

// Name of the drive when the path lies on an external drive ("/Volumes/NAME", "/media/USER/NAME",
// "/run/media/USER/NAME") whose folder is not a mount point; otherwise none.
std::optional<std::string> missingDrive(const std::filesystem::path& path,
                                        const VolumeProbe& probe = systemProbe());

// Whether files can be made in the folder (false when it does not exist).
bool isWritable(const std::filesystem::path& folder, const VolumeProbe& probe = systemProbe());

// Throws StorageError::driveNotConnected when missingDrive names a drive.
void requireConnected(const std::filesystem::path& path, const VolumeProbe& probe = systemProbe());

} // namespace dunmere::DiskSpace
