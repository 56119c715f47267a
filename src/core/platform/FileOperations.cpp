#include "core/platform/FileOperations.h"

#include "core/platform/FileDescriptor.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace dunmere {
namespace platform {
namespace {

[[noreturn]] void fail(const char* what, const fs::path& p1, int error) {
    throw fs::filesystem_error(what, p1, std::error_code(error, std::generic_category()));
}

[[noreturn]] void fail(const char* what, const fs::path& p1, const fs::path& p2, int error) {
    throw fs::filesystem_error(what, p1, p2, std::error_code(error, std::generic_category()));
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Plain read/write loop, for file systems where neither clone nor copy_file_range works.
int copyByReadWrite(int in, int out) {
    constexpr std::size_t kChunk = 1 << 20;
    std::vector<char> buffer(kChunk);
    while (true) {
        const ssize_t n = ::read(in, buffer.data(), kChunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return 0;
        }
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer.data() + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            done += w;
        }
    }
}

// Copies the whole of `in` to `out`, both at offset 0. Returns 0 or an errno value.
int copyContent(int in, int out) {
    if (::ioctl(out, FICLONE, in) == 0) {
        return 0;
    }
    bool fallback = false;
    while (true) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
        if (n > 0) {
            continue;
        }
        if (n == 0) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) {
            fallback = true;
            break;
        }
        return errno;
    }
    if (!fallback) {
        return 0;
    }
    // Start over from the beginning: copy_file_range may have written part of the file.
    if (::ftruncate(out, 0) != 0 || ::lseek(in, 0, SEEK_SET) < 0 || ::lseek(out, 0, SEEK_SET) < 0) {
        return errno;
    }
    return copyByReadWrite(in, out);
}

} // namespace

void copyFileExclusive(const fs::path& from, const fs::path& to) {
    FileDescriptor in(openRetrying(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0) {
        fail("Could not open file", from, errno);
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        fail("Could not read file attributes", from, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        fail("Not a regular file", from, EINVAL);
    }
    FileDescriptor out(openRetrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (out.get() < 0) {
        fail("Could not create file", to, errno);
    }
    int error = copyContent(in.get(), out.get());
    if (error == 0) {
        struct stat copied {};
        if (::fstat(out.get(), &copied) != 0) {
            error = errno;
        } else if (copied.st_size != st.st_size) {
            // The source changed size while it was copied; the copy is not the file that was hashed.
            error = EIO;
        }
    }
    if (error == 0 && ::fsync(out.get()) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = out.close();
    }
    if (error != 0) {
        ::unlink(to.c_str());
        fail("Could not copy file", from, to, error);
    }
}

void syncDirectory(const fs::path& folder) {
    FileDescriptor dir(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        fail("Could not open folder", folder, errno);
    }
    if (::fsync(dir.get()) != 0) {
        fail("Could not sync folder", folder, errno);
    }
}

void createDirectoriesSynced(const fs::path& root, const fs::path& relativeFolder) {
    fs::path current = root;
    for (const auto& part : relativeFolder) {
        const fs::path parent = current;
        current /= part;
        if (::mkdir(current.c_str(), 0755) == 0) {
            syncDirectory(parent);
        } else if (errno != EEXIST) {
            fail("Could not create folder", current, errno);
        }
    }
}

void syncFile(const fs::path& file) {
    FileDescriptor fd(openRetrying(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        fail("Could not open file", file, errno);
    }
    if (::fsync(fd.get()) != 0) {
        fail("Could not sync file", file, errno);
    }
}

void renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error != EINVAL && error != ENOSYS) {
            fail("Could not move file", from, to, error);
        }
        // No RENAME_NOREPLACE on this file system: a hard link also refuses an existing name.
        if (::link(from.c_str(), to.c_str()) != 0) {
            fail("Could not move file", from, to, errno);
        }
        if (::unlink(from.c_str()) != 0) {
            const int unlinkError = errno;
            ::unlink(to.c_str());
            fail("Could not move file", from, to, unlinkError);
        }
    }
    const fs::path toFolder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
    const fs::path fromFolder = from.parent_path().empty() ? fs::path(".") : from.parent_path();
    syncDirectory(toFolder);
    if (fromFolder != toFolder) {
        syncDirectory(fromFolder);
    }
}

void removeFile(const fs::path& file) {
    if (::unlink(file.c_str()) != 0) {
        fail("Could not remove file", file, errno);
    }
}

} // namespace platform

void DefaultArchiveFileOps::copyItem(const fs::path& from, const fs::path& to) {
    platform::copyFileExclusive(from, to);
}

void DefaultArchiveFileOps::moveItem(const fs::path& from, const fs::path& to) {
    platform::renameNoReplace(from, to);
}

void DefaultArchiveFileOps::removeItem(const fs::path& at) {
    platform::removeFile(at);
}

} // namespace dunmere
