/*
 * Works out free space, space needs, cloning support and drive presence from paths that may not
 * exist yet. Paths are first made absolute and normalized as text; then either the nearest
 * existing ancestor is put to the system, or the leading parts are matched against the places
 * where drives are mounted. Each question goes to the probe's function if it has one, else to the
 * system function here. The drive check has to come before any climb to an ancestor, because the
 * climb leaves an unplugged drive's folder for the system disk.
 */
#include "core/platform/DiskSpace.h"

#include "core/platform/FileDescriptor.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <limits>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#ifndef STATX_ATTR_MOUNT_ROOT
// Older system headers lack this name although the running kernel may report the attribute. The
// value is part of the kernel's interface and must not change.
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace dunmere::DiskSpace {
namespace fs = std::filesystem;

namespace {

// Links are followed, so the answer concerns the folder a link leads to. A failed lookup counts as
// absent, and something other than a folder as not mounted.
MountState systemMountState(const fs::path& folder) {
    struct statx info {};
    if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_TYPE | STATX_INO, &info) != 0) {
        return MountState::absent;
    }
    if (!S_ISDIR(info.stx_mode)) {
        return MountState::notMounted;
    }
    // The mask tells whether the kernel reports this attribute here at all. Without that test, a
    // clear bit on an older kernel would pass for "not mounted".
    if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0 ? MountState::mounted
                                                                  : MountState::notMounted;
    }
    // Kernels without the mount-root attribute: a mount point sits on another device than its parent.
    struct stat self {};
    struct stat parent {};
    if (::stat(folder.c_str(), &self) != 0 || ::stat((folder / "..").c_str(), &parent) != 0) {
        return MountState::absent;
    }
    return self.st_dev != parent.st_dev ? MountState::mounted : MountState::notMounted;
}

// Leaves forImportantUsage empty, so availableBytes falls through to the plain figure. Free blocks
// are counted in f_frsize units; f_bsize stands in only when that is 0.
std::optional<VolumeCapacity> systemCapacity(const fs::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Blocks free for ordinary users; the blocks kept back for root are not ours to fill.
    const unsigned long long blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    // The block count is compared with limit / blockSize before multiplying, so the product cannot
    // wrap; larger volumes are reported as the limit. 1,000,000 blocks of 4096 bytes give
    // 4,096,000,000.
    const unsigned long long limit = std::numeric_limits<std::int64_t>::max();
    const unsigned long long blocks = info.f_bavail;
    VolumeCapacity capacity;
    capacity.available =
        std::int64_t(blockSize != 0 && blocks > limit / blockSize ? limit : blocks * blockSize);
    return capacity;
}

std::optional<std::uint64_t> systemVolumeID(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return std::uint64_t(info.st_dev);
}

// Tries the writer's clone call between two unnamed temporary files in the folder; they vanish when
// closed, so nothing is left behind even if the process dies here.
bool systemSupportsCloning(const fs::path& path) {
    std::error_code ec;
    // O_TMPFILE takes a folder, so for a file its parent is used. A folder that cannot be written,
    // or a file system without unnamed files, ends in false.
    const fs::path folder = fs::is_directory(path, ec) ? path : path.parent_path();
    const FileDescriptor source(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (source.get() < 0) {
        return false;
    }
    const FileDescriptor target(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (target.get() < 0) {
        return false;
    }
    // A whole block, so the file system cannot keep it inline in its metadata.
    const std::array<char, 4096> block{};
    if (::write(source.get(), block.data(), block.size()) != ssize_t(block.size())) {
        return false;
    }
    // The call is made on the target, with the source as its argument.
    return ::ioctl(target.get(), FICLONE, source.get()) == 0;
}

std::optional<std::string> effectiveUserName() {
    std::array<char, 4096> buffer{};
    struct passwd entry {};
    struct passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked. The
    // name points into the local buffer and has to be copied out before returning.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
        result->pw_name == nullptr) {
        return std::nullopt;
    }
    return std::string(result->pw_name);
}

// Works on the text of the path, so it also serves paths that do not exist: "/a/./b/../c/" becomes
// "/a/c". If the current folder cannot be read, a relative path stays relative.
fs::path standardized(const fs::path& path) {
    std::error_code ec;
    fs::path full = path.is_absolute() ? path : fs::absolute(path, ec);
    if (ec) {
        full = path;
    }
    full = full.lexically_normal();
    // "/a/b/" normalizes to "/a/b/" with an empty last part; drop it.
    if (full.has_relative_path() && full.filename().empty()) {
        full = full.parent_path();
    }
    return full;
}

// The path or its nearest existing ancestor; none when even the top does not exist.
std::optional<fs::path> existingAncestor(const fs::path& path) {
    fs::path current = standardized(path);
    while (true) {
        std::error_code ec;
        if (fs::exists(current, ec)) {
            return current;
        }
        const fs::path parent = current.parent_path();
        // The parent of "/" is "/" itself, and a relative path ends in an empty parent; either one
        // ends the climb.
        if (parent.empty() || parent == current) {
            return std::nullopt;
        }
        current = parent;
    }
}

// The drive folder and its name when the path lies on an external drive's folder.
std::optional<std::pair<fs::path, std::string>> driveFolder(const fs::path& path, const VolumeProbe& probe) {
    // Part 0 is the root "/", so "/run/media/USER/NAME/x" has six parts, with the user at index 3
    // and the drive at 4.
    std::vector<std::string> parts;
    for (const fs::path& part : standardized(path)) {
        parts.push_back(part.string());
    }
    if (parts.size() < 3 || parts[0] != "/") {
        return std::nullopt;
    }
    if (parts[1] == "Volumes") {
        return std::make_pair(fs::path("/Volumes") / parts[2], parts[2]);
    }
    // The size limits make sure that a part for the drive name exists, so "/media/USER" alone is
    // no drive.
    const bool underMedia = parts[1] == "media" && parts.size() >= 4;
    const bool underRunMedia = parts[1] == "run" && parts.size() >= 5 && parts[2] == "media";
    if (!underMedia && !underRunMedia) {
        return std::nullopt;
    }
    // The user database is asked only once the path has the right shape and the probe names no
    // user. Another user's folder, or an unknown user, means no drive.
    const std::optional<std::string> user = probe.userName ? probe.userName : effectiveUserName();
    const std::size_t userIndex = underMedia ? 2 : 3;
    if (!user || user->empty() || parts[userIndex] != *user) {
        return std::nullopt;
    }
    fs::path folder("/");
    for (std::size_t i = 1; i <= userIndex + 1; ++i) {
        folder /= parts[i];
    }
    return std::make_pair(folder, parts[userIndex + 1]);
}

bool systemIsWritable(const fs::path& folder) {
    struct statvfs volume {};
    // A failed statvfs does not decide the matter; the access check below still does.
    if (::statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY)) {
        return false;
    }
    return ::access(folder.c_str(), W_OK) == 0;
}

} // namespace

// Built on first use and shared by later calls. userName stays empty, so the effective user is
// looked up when a path needs it.
const VolumeProbe& systemProbe() {
    static const VolumeProbe probe{
        .mountState = systemMountState,
        .capacity = systemCapacity,
        .volumeID = systemVolumeID,
        .supportsCloning = systemSupportsCloning,
        .isWritable = systemIsWritable,
        .userName = std::nullopt,
    };
    return probe;
}

// The folder has to exist on the real file system before a replaced probe function is asked.
bool isWritable(const fs::path& folder, const VolumeProbe& probe) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return false;
    }
    return probe.isWritable ? probe.isWritable(folder) : systemIsWritable(folder);
}

// Hides the case of no existing ancestor behind "/". availableBytes calls existingAncestor
// directly, so it can still answer none.
fs::path nearestExisting(const fs::path& path) {
    return existingAncestor(path).value_or(fs::path("/"));
}

std::optional<std::int64_t> availableBytes(const fs::path& path, const VolumeProbe& probe) {
    // For an unplugged "/media/USER/NAME/backup" the climb below could stop at "/media" and report
    // the system disk's free space.
    if (missingDrive(path, probe)) {
        return std::nullopt;
    }
    const std::optional<fs::path> existing = existingAncestor(path);
    if (!existing) {
        return std::nullopt;
    }
    const std::optional<VolumeCapacity> capacity =
        probe.capacity ? probe.capacity(*existing) : systemCapacity(*existing);
    if (!capacity) {
        return std::nullopt;
    }
    // A figure of 0 or less counts as not known, and the plain free space is used instead.
    if (capacity->forImportantUsage && *capacity->forImportantUsage >= 1) {
        return capacity->forImportantUsage;
    }
    return capacity->available;
}

std::int64_t directorySize(const fs::path& folder) {
    std::int64_t total = 0;
    // A list of folders still to visit replaces recursion, so deep trees do not use up the call
    // stack.
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        // An error ends only the current folder; sizes already added stay and the other pending
        // folders are still read.
        for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code entryError;
            // Looks at the entry itself, not at a link's target. Links are neither counted nor
            // entered, so a link back to a parent cannot cause an endless walk.
            const fs::file_status status = it->symlink_status(entryError);
            if (entryError) {
                continue;
            }
            if (fs::is_regular_file(status)) {
                const std::uintmax_t size = it->file_size(entryError);
                if (!entryError) {
                    total += std::int64_t(size);
                }
            } else if (fs::is_directory(status)) {
                pending.push_back(it->path());
            }
        }
    }
    return total;
}

std::int64_t requiredForBackup(std::int64_t usedDataBytes, std::int64_t existingBackupBytes) {
    // 1000 bytes used and 300 already saved need 1000 + 100 - 300 = 800. With 1200 saved the sum
    // is negative and becomes 0.
    return std::max<std::int64_t>(0, usedDataBytes + usedDataBytes / 10 - existingBackupBytes);
}

std::int64_t requiredForArchive(std::int64_t newMediaBytes) {
    // 1000 bytes need 1050. The division rounds down, so fewer than 20 bytes get no margin.
    return newMediaBytes + newMediaBytes / 20;
}

std::int64_t requiredForClonedArchive(std::int64_t newFiles) {
    // The fixed part applies even with no new files; 1000 files need 4,096,000 + 67,108,864 =
    // 71,204,864 bytes.
    return newFiles * 4096 + 67'108'864;
}

// Either path may not exist yet, so their nearest existing ancestors are compared. An unreadable
// volume identifier counts as no.
bool canClone(const fs::path& from, const fs::path& to, const VolumeProbe& probe) {
    const auto volumeOf = [&](const fs::path& path) {
        return probe.volumeID ? probe.volumeID(path) : systemVolumeID(path);
    };
    const fs::path source = nearestExisting(from);
    const fs::path target = nearestExisting(to);
    const std::optional<std::uint64_t> sourceVolume = volumeOf(source);
    const std::optional<std::uint64_t> targetVolume = volumeOf(target);
    if (!sourceVolume || !targetVolume || *sourceVolume != *targetVolume) {
        return false;
    }
    // Comes last because the system's test creates and writes temporary files. Testing the target
    // is enough, as both paths are on one volume by now.
    return probe.supportsCloning ? probe.supportsCloning(target) : systemSupportsCloning(target);
}

// Goes by the path's form alone and does not ask for the mount state, so an unplugged drive still
// has its name.
std::optional<std::string> driveName(const fs::path& path, const VolumeProbe& probe) {
    if (auto drive = driveFolder(path, probe)) {
        return drive->second;
    }
    return std::nullopt;
}

std::optional<std::string> missingDrive(const fs::path& path, const VolumeProbe& probe) {
    const auto drive = driveFolder(path, probe);
    if (!drive) {
        return std::nullopt;
    }
    const MountState state =
        probe.mountState ? probe.mountState(drive->first) : systemMountState(drive->first);
    // Both other states count as missing: absent when the folder is gone, notMounted when an empty
    // folder stayed behind after unplugging.
    if (state == MountState::mounted) {
        return std::nullopt;
    }
    return drive->second;
}

void requireConnected(const fs::path& path, const VolumeProbe& probe) {
    // Paths outside the drive folders pass as well, since missingDrive gives none for them too.
    if (std::optional<std::string> name = missingDrive(path, probe)) {
        throw StorageError::driveNotConnected(std::move(*name));
    }
}

} // namespace dunmere::DiskSpace
