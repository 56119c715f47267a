/*
 * Takes an archive's writer lock by opening a file in its root and putting a non-blocking flock on
 * it, and reports a failure as busy or as unavailable with its errno.
 */
#include "core/archive/ArchiveLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dunmere {

ArchiveLockError ArchiveLockError::busy(fs::path archiveRoot) {
    std::string description = "Another import or index rebuild is already working on the archive at " +
                              archiveRoot.string() + ". Wait for it to finish, then try again.";
    // The description must be complete by now, because this call moves archiveRoot away.
    return ArchiveLockError(Kind::busy, std::move(archiveRoot), EWOULDBLOCK, description);
}

ArchiveLockError ArchiveLockError::unavailable(fs::path archiveRoot, int errorCode) {
    std::string description = "The archive at " + archiveRoot.string() +
                              " could not be locked for writing: " + std::strerror(errorCode);
    return ArchiveLockError(Kind::unavailable, std::move(archiveRoot), errorCode, description);
}

fs::path ArchiveLock::lockFile(const fs::path& archiveRoot) {
    return archiveRoot / std::string(kFileName);
}

ArchiveLock::ArchiveLock(const fs::path& archiveRoot) {
    const fs::path file = lockFile(archiveRoot);
    FileDescriptor fd;
    do {
        // O_CLOEXEC matters for the lock too: a descriptor inherited by an executed program would
        // keep the flock alive after release().
        fd = FileDescriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    } while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) {
        throw ArchiveLockError::unavailable(archiveRoot, errno);
    }
    int rc = -1;
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        // A flock belongs to the open file, so a second ArchiveLock in this same process also ends
        // here.
        if (error == EWOULDBLOCK) {
            throw ArchiveLockError::busy(archiveRoot);
        }
        throw ArchiveLockError::unavailable(archiveRoot, error);
    }
    // Set only after flock succeeds, so isHeld() is not true for a file merely opened.
    m_fd = std::move(fd);
}

void ArchiveLock::release() noexcept {
    m_fd.reset();
}

} // namespace dunmere
