#pragma once

#include "core/model/Error.h"
#include "core/platform/FileDescriptor.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace dunmere {

// Why the archive's writer lock could not be taken.
class ArchiveLockError : public Error {
public:
    enum class Kind {
        // Another import or index rebuild holds the lock on this archive.
        busy,
        // The lock file could not be opened or locked (errorCode holds the reason).
        unavailable,
    };

    static ArchiveLockError busy(std::filesystem::path archiveRoot);
    static ArchiveLockError unavailable(std::filesystem::path archiveRoot, int errorCode);

    Kind kind() const { return m_kind; }
    const std::filesystem::path& archiveRoot() const { return m_archiveRoot; }
    int errorCode() const { return m_errorCode; }

private:
    ArchiveLockError(Kind kind, std::filesystem::path archiveRoot, int errorCode,
                     const std::string& description)
        : Error(description), m_kind(kind), m_archiveRoot(std::move(archiveRoot)), m_errorCode(errorCode) {}

    Kind m_kind;
    std::filesystem::path m_archiveRoot;
    int m_errorCode;
};

// The one-writer-at-a-time lock of an archive: an exclusive advisory flock on ".archive-lock" in
// the archive root, held by an import or an index rebuild for the whole of its work. Readers never
// take it. Taking it never waits: a second writer gets ArchiveLockError::busy at once. The lock
// goes with the object (and with the process, however it ends).
class ArchiveLock {
public:
    static constexpr std::string_view kFileName = ".archive-lock";

    // Takes the lock; the archive root must exist. Throws ArchiveLockError.
    explicit ArchiveLock(const std::filesystem::path& archiveRoot);
    ArchiveLock(ArchiveLock&& other) noexcept = default;
    ArchiveLock& operator=(ArchiveLock&& other) noexcept = default;
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;

    bool isHeld() const { return m_fd.valid(); }
    // Gives the lock up early; the object then holds nothing.
    void release() noexcept;

    // The lock file of an archive.
    static std::filesystem::path lockFile(const std::filesystem::path& archiveRoot);

private:
    // Closing the only descriptor of the open file drops the flock; the file itself stays, so a
    // waiting writer never races with its removal.
    FileDescriptor m_fd;
};

} // namespace dunmere
