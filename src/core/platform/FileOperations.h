#pragma once

#include <filesystem>
#include <string_view>

namespace dunmere {

// The file operations the archive writer places files with; replaceable so tests can inject faults.
// Each throws std::filesystem::filesystem_error (the platform's error) on failure.
class ArchiveFileOps {
public:
    virtual ~ArchiveFileOps() = default;
    // Copies a regular file to a new name that must not exist yet; the copy's bytes are on stable
    // storage when this returns. A failed copy leaves nothing at the target.
    virtual void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Renames a file without ever replacing an existing one, then syncs the target's folder.
    virtual void moveItem(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Removes one file (a link is removed itself, never followed); never a folder.
    virtual void removeItem(const std::filesystem::path& at) = 0;
};

// The platform's file operations, as described by ArchiveFileOps.
class DefaultArchiveFileOps final : public ArchiveFileOps {
public:
    void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void moveItem(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void removeItem(const std::filesystem::path& at) override;
};

namespace platform {

// Copies the regular file `from` (opened without following a final link) to `to`, which is created
// with O_EXCL: a clone (FICLONE) where the file system can, else copy_file_range, else read/write.
// The copy is fsynced before it is closed; on any failure the partial copy is removed.
void copyFileExclusive(const std::filesystem::path& from, const std::filesystem::path& to);

// renameat2(RENAME_NOREPLACE); where the file system lacks it, link + unlink, which also never
// replaces. Then fsyncs the target's folder (and the source's, when different).
void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// fsync of a folder, so that names created or renamed in it survive a power loss.
void syncDirectory(const std::filesystem::path& folder);

// Creates root/relativeFolder with every missing folder on the way, syncing the parent of each folder it
// creates, so that a file later placed inside does not vanish with its folder after a power loss.
void createDirectoriesSynced(const std::filesystem::path& root, const std::filesystem::path& relativeFolder);

// fsync of a regular file opened without following a final link.
void syncFile(const std::filesystem::path& file);

// unlink(2): removes one name without following links; a folder is refused.
void removeFile(const std::filesystem::path& file);

} // namespace platform
} // namespace dunmere
