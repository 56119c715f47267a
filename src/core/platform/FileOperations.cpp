#include "core/platform/FileOperations.h"

#include "core/platform/FileDescriptor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <memory>
#include <mutex>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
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
    // One per thread, made once: not a megabyte to map and clear for every file.
    thread_local const std::unique_ptr<char[]> buffer(new char[kChunk]);
    while (true) {
        const ssize_t n = ::read(in, buffer.get(), kChunk);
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
            const ssize_t w = ::write(out, buffer.get() + done, std::size_t(n - done));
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

// Copies the whole of `in` to `out`, both at offset 0. Returns 0 or an errno value. A clone is tried
// only when `tryClone`; `cloneRefused` is set when the file system said it cannot clone.
int copyContent(int in, int out, bool tryClone, bool* cloneRefused) {
    if (tryClone) {
        if (::ioctl(out, FICLONE, in) == 0) {
            return 0;
        }
        const int error = errno;
        if (cloneRefused && (error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL ||
                             error == ENOSYS)) {
            *cloneRefused = true;
        }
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

FileDescriptor copyFileExclusiveUnflushed(const fs::path& from, const fs::path& to, bool tryClone,
                                          bool* cloneRefused) {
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
    int error = copyContent(in.get(), out.get(), tryClone, cloneRefused);
    if (error == 0) {
        struct stat copied {};
        if (::fstat(out.get(), &copied) != 0) {
            error = errno;
        } else if (copied.st_size != st.st_size) {
            // The source changed size while it was copied; the copy is not the file that was hashed.
            error = EIO;
        }
    }
    if (error != 0) {
        out.reset();
        ::unlink(to.c_str());
        fail("Could not copy file", from, to, error);
    }
    // Only starts the write-back, so that the flushes of several copies overlap; a write error shows
    // in the caller's fsync.
    ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return out;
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

bool createDirectoriesSynced(const fs::path& root, const fs::path& relativeFolder,
                             std::vector<fs::path>* unsyncedParents) {
    fs::path current = root;
    bool made = false;
    for (const auto& part : relativeFolder) {
        const fs::path parent = current;
        current /= part;
        made = ::mkdir(current.c_str(), 0755) == 0;
        if (made && unsyncedParents) {
            unsyncedParents->push_back(parent);
        } else if (made) {
            syncDirectory(parent);
        } else if (errno != EEXIST) {
            fail("Could not create folder", current, errno);
        }
    }
    return made;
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

void renameNoReplace(const fs::path& from, const fs::path& to, bool syncFolders) {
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
    if (!syncFolders) {
        return;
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
    copyItem(from, to, true, nullptr);
}

void DefaultArchiveFileOps::copyItem(const fs::path& from, const fs::path& to, bool tryClone,
                                     std::atomic<bool>* cloneRefused) {
    bool refused = false;
    FileDescriptor copy = platform::copyFileExclusiveUnflushed(from, to, tryClone, &refused);
    if (refused && cloneRefused) {
        cloneRefused->store(true);
    }
    const std::lock_guard lock(m_mutex);
    m_unflushed.insert_or_assign(to.string(), std::move(copy));
}

// A few threads kept for the copies of every group: each call hands out the copies in order, to the
// threads and to the calling thread, until all are taken or a stop is requested.
class DefaultArchiveFileOps::CopyThreads {
public:
    explicit CopyThreads(std::size_t helpers) {
        try {
            for (std::size_t k = 0; k < helpers; ++k) {
                m_threads.emplace_back([this] { serve(); });
            }
        } catch (const std::system_error&) {
            // Fewer helpers: the calling thread copies the rest.
        }
    }

    ~CopyThreads() {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_started.notify_all();
        for (auto& thread : m_threads) {
            thread.join();
        }
    }

    CopyThreads(const CopyThreads&) = delete;
    CopyThreads& operator=(const CopyThreads&) = delete;

    // Runs work(i) for i = 0, 1, ... count - 1 until a stop is requested; returns how many were started.
    std::size_t run(std::size_t count, const std::function<void(std::size_t)>& work, std::stop_token stop) {
        {
            const std::lock_guard lock(m_mutex);
            m_work = &work;
            m_count = count;
            m_next = 0;
            m_stop = std::move(stop);
            ++m_generation;
        }
        m_started.notify_all();
        doShare();
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [&] { return m_busy == 0; });
        m_work = nullptr;
        return m_next;
    }

private:
    // Takes copies of the current call until none is left; called without the mutex.
    void doShare() {
        std::unique_lock lock(m_mutex);
        ++m_busy;
        while (m_work && m_next < m_count && !m_stop.stop_requested()) {
            const std::size_t i = m_next++;
            const auto* work = m_work;
            lock.unlock();
            (*work)(i);
            lock.lock();
        }
        if (--m_busy == 0) {
            m_finished.notify_all();
        }
    }

    void serve() {
        std::uint64_t seen = 0;
        while (true) {
            {
                std::unique_lock lock(m_mutex);
                m_started.wait(lock, [&] { return m_quit || m_generation != seen; });
                if (m_quit) {
                    return;
                }
                seen = m_generation;
            }
            doShare();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_started;
    std::condition_variable m_finished;
    const std::function<void(std::size_t)>* m_work = nullptr;
    std::size_t m_count = 0;
    std::size_t m_next = 0;
    std::stop_token m_stop;
    // Threads (the calling one included) taking copies of the current call.
    std::size_t m_busy = 0;
    std::uint64_t m_generation = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

DefaultArchiveFileOps::DefaultArchiveFileOps() = default;
DefaultArchiveFileOps::~DefaultArchiveFileOps() = default;

namespace {
constexpr std::size_t kCopyHelpers = 3;
} // namespace

void DefaultArchiveFileOps::runEach(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0) {
        return;
    }
    if (!m_copyThreads) {
        m_copyThreads = std::make_unique<CopyThreads>(kCopyHelpers);
    }
    // What one of them threw is thrown here, once all are done, never on a helper thread.
    std::mutex failed;
    std::exception_ptr failure;
    const std::function<void(std::size_t)> guarded = [&](std::size_t i) {
        try {
            work(i);
        } catch (...) {
            const std::lock_guard lock(failed);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    m_copyThreads->run(count, guarded, {});
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::vector<std::exception_ptr>
DefaultArchiveFileOps::copyItems(const std::vector<std::pair<fs::path, fs::path>>& copies,
                                 std::stop_token stop) {
    std::vector<std::exception_ptr> errors(copies.size());
    if (copies.empty()) {
        return errors;
    }
    const fs::path folder = copies.front().second.parent_path();
    m_watch = FileDescriptor(
        platform::openRetrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A file system that refused one clone refuses them all: its copies go straight to copying.
    struct stat watched {};
    const dev_t device = m_watch.valid() && ::fstat(m_watch.get(), &watched) == 0 ? watched.st_dev : 0;
    const bool tryClone =
        device == 0 || std::find(m_noClone.begin(), m_noClone.end(), device) == m_noClone.end();
    std::atomic<bool> cloneRefused{false};
    const std::function<void(std::size_t)> work = [&](std::size_t i) {
        try {
            copyItem(copies[i].first, copies[i].second, tryClone, &cloneRefused);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    if (!m_copyThreads) {
        m_copyThreads = std::make_unique<CopyThreads>(kCopyHelpers);
    }
    errors.resize(m_copyThreads->run(copies.size(), work, std::move(stop)));
    if (cloneRefused.load() && device != 0) {
        m_noClone.push_back(device);
    }
    return errors;
}

FileDescriptor DefaultArchiveFileOps::takeUnflushed(const fs::path& file) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_unflushed.find(file.string());
    if (it == m_unflushed.end()) {
        return FileDescriptor();
    }
    FileDescriptor copy = std::move(it->second);
    m_unflushed.erase(it);
    return copy;
}

void DefaultArchiveFileOps::flushItem(const fs::path& file) {
    FileDescriptor copy = takeUnflushed(file);
    if (!copy.valid()) {
        platform::syncFile(file);
        return;
    }
    int error = ::fsync(copy.get()) != 0 ? errno : 0;
    const int closeError = copy.close();
    if (error == 0) {
        error = closeError;
    }
    if (error != 0) {
        throw fs::filesystem_error("Could not sync file", file,
                                   std::error_code(error, std::generic_category()));
    }
}

void DefaultArchiveFileOps::moveItem(const fs::path& from, const fs::path& to) {
    platform::renameNoReplace(from, to, false);
}

void DefaultArchiveFileOps::syncFolder(const fs::path& folder) {
    platform::syncDirectory(folder);
}

namespace {

// Device of an open file or of a path (not following a final link); 0 when unknown.
dev_t deviceOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_dev : 0;
}

dev_t deviceOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// syncfs(2) through `fd`: waits for the write-back of the whole file system and flushes the drive's
// cache. Reports a write error that any file of it met since `fd` was opened.
void syncFileSystem(int fd, const fs::path& named) {
    if (::syncfs(fd) != 0) {
        throw fs::filesystem_error("Could not sync file system", named,
                                   std::error_code(errno, std::generic_category()));
    }
}

} // namespace

void DefaultArchiveFileOps::flushItems(const std::vector<fs::path>& files) {
    if (files.size() < 2) {
        ArchiveFileOps::flushItems(files);
        return;
    }
    // The devices of the copies, read from the descriptors they were written through (which only
    // this thread takes out of the list).
    std::vector<dev_t> devices(files.size(), 0);
    int firstCopy = -1;
    {
        const std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (const auto it = m_unflushed.find(files[i].string()); it != m_unflushed.end()) {
                devices[i] = deviceOf(it->second.get());
                firstCopy = i == 0 ? it->second.get() : firstCopy;
            }
        }
    }
    // A descriptor opened before any of the copies was written, so that the file system's error report
    // since then covers every one: the one copyItems opened, else the first copy's.
    const FileDescriptor watch = std::move(m_watch);
    const int reporter = watch.valid() ? watch.get() : firstCopy;
    const dev_t device = reporter >= 0 ? deviceOf(reporter) : 0;
    if (device == 0) {
        ArchiveFileOps::flushItems(files);
        return;
    }
    syncFileSystem(reporter, files.front());
    // Flushed, but for copies on another file system, or of which nothing is known.
    std::vector<fs::path> elsewhere;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (devices[i] == device) {
            takeUnflushed(files[i]);
        } else {
            elsewhere.push_back(files[i]);
        }
    }
    ArchiveFileOps::flushItems(elsewhere);
}

void DefaultArchiveFileOps::syncFolders(const std::vector<fs::path>& folders) {
    if (folders.size() < 2) {
        ArchiveFileOps::syncFolders(folders);
        return;
    }
    FileDescriptor dir(platform::openRetrying(folders.front().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        throw fs::filesystem_error("Could not open folder", folders.front(),
                                   std::error_code(errno, std::generic_category()));
    }
    const dev_t device = deviceOf(dir.get());
    std::vector<fs::path> elsewhere;
    for (const auto& folder : folders) {
        if (device == 0 || deviceOf(folder) != device) {
            elsewhere.push_back(folder);
        }
    }
    syncFileSystem(dir.get(), folders.front());
    ArchiveFileOps::syncFolders(elsewhere);
}

void DefaultArchiveFileOps::removeItem(const fs::path& at) {
    takeUnflushed(at);
    platform::removeFile(at);
}

} // namespace dunmere
