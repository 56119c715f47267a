/*
 * Makes private working folders, marks them as in use and clears away those left behind. A folder
 * from makePrivateDirectory can be given to lockPrivateDirectory, whose lock lasts as long as the
 * returned descriptor. removeAbandonedDirectories takes a folder whose lock is free as ownerless
 * and deletes it. ScopedDirectory deletes its folder at the end of a scope; an empty path means
 * that it owns nothing.
 */
#include "core/platform/TempDir.h"

#include "core/platform/Uuid.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace dunmere::platform {

fs::path temporaryDirectory() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : p;
}

fs::path makePrivateDirectory(std::string_view prefix, const fs::path& parent) {
    const fs::path base = parent.empty() ? temporaryDirectory() : parent;
    fs::create_directories(base);
    fs::path dir = base / (std::string(prefix) + makeUUID());
    // mkdir fails when the name already exists, so a folder made by someone else is not taken
    // over.
    if (::mkdir(dir.c_str(), 0700) != 0) {
        throw fs::filesystem_error("Could not create folder", dir,
                                   std::error_code(errno, std::generic_category()));
    }
    return dir;
}

FileDescriptor lockPrivateDirectory(const fs::path& folder) {
    // The lock file is made and locked under another name, then renamed into place: a sweep that
    // finds the lock file always finds it locked, never in the moment between its creation and its lock.
    const fs::path file = folder / std::string(kFolderLockName);
    const fs::path fresh = folder / (std::string(kFolderLockName) + ".new");
    FileDescriptor fd(::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        throw fs::filesystem_error("Could not create lock file", fresh,
                                   std::error_code(errno, std::generic_category()));
    }
    int rc = 0;
    while ((rc = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        throw fs::filesystem_error("Could not lock", fresh, std::error_code(errno, std::generic_category()));
    }
    // RENAME_NOREPLACE fails when a lock file is already there, so a second owner cannot displace
    // the first. The lock belongs to the open file and not to its name, so it survives the rename.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
        throw fs::filesystem_error("Could not put the lock file in place", file,
                                   std::error_code(errno, std::generic_category()));
    }
    return fd;
}

std::size_t removeAbandonedDirectories(std::string_view prefix, const fs::path& parent) {
    const fs::path base = parent.empty() ? temporaryDirectory() : parent;
    // Names are gathered first, so that nothing is deleted from the folder while it is being
    // listed.
    std::vector<fs::path> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), last; !ec && it != last; it.increment(ec)) {
        if (it->path().filename().string().starts_with(prefix)) {
            candidates.push_back(it->path());
        }
    }
    std::size_t removed = 0;
    for (const fs::path& folder : candidates) {
        struct stat info {};
        // lstat does not follow links, so a symbolic link with a matching name is skipped.
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
            continue;
        }
        const fs::path file = folder / std::string(kFolderLockName);
        const FileDescriptor lock(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Removed while the lock is held, so two sweeps never work on one folder at once.
        std::error_code removeError;
        // On an error remove_all returns the largest possible count, so the count alone would look
        // like success. A result of 0 means that the folder was already gone.
        if (fs::remove_all(folder, removeError) > 0 && !removeError) {
            ++removed;
        }
    }
    return removed;
}

ScopedDirectory& ScopedDirectory::operator=(ScopedDirectory&& other) noexcept {
    // Without this test a self-move would delete the very folder it is to keep.
    if (this != &other) {
        remove();
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

fs::path ScopedDirectory::release() {
    fs::path p = std::move(m_path);
    // A moved-from path has no guaranteed content; clearing it keeps the destructor from deleting
    // the released folder.
    m_path.clear();
    return p;
}

void ScopedDirectory::remove() noexcept {
    if (!m_path.empty()) {
        std::error_code ec;
        fs::remove_all(m_path, ec);
        m_path.clear();
    }
}

} // namespace dunmere::platform
