#include "core/platform/WriteProbe.h"

#include "core/platform/Uuid.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dunmere {

FolderNotWritableError::FolderNotWritableError(fs::path folder, int errorCode)
    : Error("Files can't be made in \"" + folder.string() + "\": " + std::strerror(errorCode) + "."),
      m_folder(std::move(folder)), m_errorCode(errorCode) {}

namespace platform {

void requireWritable(const fs::path& folder, const DiskSpace::VolumeProbe& probe) {
    const fs::path existing = DiskSpace::nearestExisting(folder);
    if (!DiskSpace::isWritable(existing, probe)) {
        throw FolderNotWritableError(folder, EACCES);
    }
    // The permission bits and the mount flags do not tell everything (root, network shares, full
    // quotas of inodes): a file really made and removed does.
    const fs::path file = existing / (".dunmere-write-probe-" + makeUUID());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw FolderNotWritableError(folder, errno);
    }
    ::close(fd);
    if (::unlink(file.c_str()) != 0) {
        throw FolderNotWritableError(folder, errno);
    }
}

} // namespace platform

} // namespace dunmere
