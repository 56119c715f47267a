#pragma once

#include "core/platform/FileDescriptor.h"

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dunmere {

// The file operations the archive writer places files with; replaceable so tests can inject faults.
// Each throws std::filesystem::filesystem_error (the platform's error) on failure.
//
// A file is placed in four steps, so that the slow ones can be done for several files at once:
// copyItem to a temporary name, flushItem, moveItem to the final name, and syncFolder on the folder.
// flushItems and syncFolders do the same for several at once; when they fail, the caller goes back
// to one file or folder at a time to learn which failed.
class ArchiveFileOps {
public:
    virtual ~ArchiveFileOps() = default;
    // Copies a regular file to a new name that must not exist yet. The copy's bytes may not be on
    // stable storage yet: flushItem puts them there. A failed copy leaves nothing at the target.
    virtual void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Puts the bytes of a file made by copyItem on stable storage.
    virtual void flushItem(const std::filesystem::path& file) = 0;
    // Renames a file without ever replacing an existing one. The new name is durable only once the
    // folder is synced.
    virtual void moveItem(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Syncs a folder, so that the names created or renamed in it survive a power loss.
    virtual void syncFolder(const std::filesystem::path& folder) = 0;
    // copyItem for each (from, to) pair, in order; copies may run at the same time. No copy is started
    // once `stop` is requested. For each copy started, in order, why it failed, or null: the copies from
    // the returned size on were not started.
    virtual std::vector<std::exception_ptr>
    copyItems(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& copies,
              std::stop_token stop = {}) {
        std::vector<std::exception_ptr> errors;
        errors.reserve(copies.size());
        for (const auto& [from, to] : copies) {
            if (stop.stop_requested()) {
                break;
            }
            try {
                copyItem(from, to);
                errors.emplace_back();
            } catch (...) {
                errors.push_back(std::current_exception());
            }
        }
        return errors;
    }
    // flushItem for each file, or one flush that covers them all.
    virtual void flushItems(const std::vector<std::filesystem::path>& files) {
        for (const auto& file : files) {
            flushItem(file);
        }
    }
    // syncFolder for each folder, or one sync that covers them all.
    virtual void syncFolders(const std::vector<std::filesystem::path>& folders) {
        for (const auto& folder : folders) {
            syncFolder(folder);
        }
    }
    // Removes one file (a link is removed itself, never followed); never a folder.
    virtual void removeItem(const std::filesystem::path& at) = 0;
    // Runs work(i) once for each i below count, several at once where these operations allow (work
    // must then be safe to run on several threads); returns when all are done.
    virtual void runEach(std::size_t count, const std::function<void(std::size_t)>& work) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
        }
    }
};

// The platform's file operations, as described by ArchiveFileOps. A copy starts its write-back at
// once and keeps the descriptor it wrote through until it is flushed or removed, so the flush
// reports any write error on the very descriptor that wrote the bytes. Several files or folders on
// one file system are synced with one syncfs(2): one wait and one drive cache flush for all of them,
// rather than one each; it reports write errors of the whole file system, upon which the caller
// syncs them one by one. copyItems copies on a few threads at once, so that creating and filling the
// files (kernel work, mostly) is spread over several cores, and runEach moves files on the same threads;
// the threads are started by the first call and kept for the next ones until the operations are
// destroyed.
class DefaultArchiveFileOps final : public ArchiveFileOps {
public:
    DefaultArchiveFileOps();
    ~DefaultArchiveFileOps() override;
    DefaultArchiveFileOps(const DefaultArchiveFileOps&) = delete;
    DefaultArchiveFileOps& operator=(const DefaultArchiveFileOps&) = delete;

    void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void flushItem(const std::filesystem::path& file) override;
    void moveItem(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void syncFolder(const std::filesystem::path& folder) override;
    void flushItems(const std::vector<std::filesystem::path>& files) override;
    void syncFolders(const std::vector<std::filesystem::path>& folders) override;
    std::vector<std::exception_ptr>
    copyItems(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& copies,
              std::stop_token stop = {}) override;
    void removeItem(const std::filesystem::path& at) override;
    // On the copying threads.
    void runEach(std::size_t count, const std::function<void(std::size_t)>& work) override;

private:
    class CopyThreads;

    void copyItem(const std::filesystem::path& from, const std::filesystem::path& to, bool tryClone,
                  std::atomic<bool>* cloneRefused);
    // The descriptor of a copy not flushed yet, taken out of the list; an invalid one when none.
    FileDescriptor takeUnflushed(const std::filesystem::path& file);

    // Opened on the first target's folder before copyItems starts, so that the file system's error
    // report through it covers every copy made since.
    FileDescriptor m_watch;
    // File systems (by device) that refused a clone: copies to them are not offered one again.
    std::vector<dev_t> m_noClone;
    // Copies made but not flushed yet, by path.
    std::mutex m_mutex;
    std::unordered_map<std::string, FileDescriptor> m_unflushed;
    // Last, so its threads are joined before anything they use is destroyed.
    std::unique_ptr<CopyThreads> m_copyThreads;
};

namespace platform {

// Copies the regular file `from` (opened without following a final link) to `to`, which is created
// with O_EXCL: a clone (FICLONE) where the file system can, else copy_file_range, else read/write.
// The copy must end with the size the source had when it was opened. Write-back of the copy is started
// but not waited for; the open copy is returned for the caller to fsync. On any failure the partial
// copy is removed.
// Without `tryClone` no clone is tried; `cloneRefused`, when given, is set when the file system refused
// the clone (it then refuses every clone).
FileDescriptor copyFileExclusiveUnflushed(const std::filesystem::path& from, const std::filesystem::path& to,
                                          bool tryClone = true, bool* cloneRefused = nullptr);

// renameat2(RENAME_NOREPLACE); where the file system lacks it, link + unlink, which also never
// replaces. Then, when `syncFolders`, fsyncs the target's folder (and the source's, when different).
void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                     bool syncFolders = true);

// fsync of a folder, so that names created or renamed in it survive a power loss.
void syncDirectory(const std::filesystem::path& folder);

// Creates root/relativeFolder with every missing folder on the way. The parent of each folder it creates
// is synced, so that a file later placed inside does not vanish with its folder after a power loss: at
// once, or, given `unsyncedParents`, by the caller, to whom they are handed there (so that it can sync
// them together with the folders of the files it places). Returns whether it made the innermost folder
// itself (which then was empty).
bool createDirectoriesSynced(const std::filesystem::path& root, const std::filesystem::path& relativeFolder,
                             std::vector<std::filesystem::path>* unsyncedParents = nullptr);

// fsync of a regular file opened without following a final link.
void syncFile(const std::filesystem::path& file);

// unlink(2): removes one name without following links; a folder is refused.
void removeFile(const std::filesystem::path& file);

} // namespace platform
} // namespace dunmere
