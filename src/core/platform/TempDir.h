#pragma once

#include "core/platform/FileDescriptor.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace dunmere::platform {

// The per-user temporary folder ($TMPDIR, else /tmp).
std::filesystem::path temporaryDirectory();

// Makes a private (0700) folder named prefix + a fresh UUID inside parent (the temporary folder
// when parent is empty), creating intermediate folders. Throws std::filesystem::filesystem_error.
std::filesystem::path makePrivateDirectory(std::string_view prefix, const std::filesystem::path& parent = {});

// The lock file inside a private folder that its owner holds locked while it works in the folder.
inline constexpr std::string_view kFolderLockName = ".lock";

// Creates the folder's lock file and takes an exclusive lock on it, held until the descriptor closes
// (however the process ends). Throws std::filesystem::filesystem_error.
FileDescriptor lockPrivateDirectory(const std::filesystem::path& folder);

// Removes this user's folders named prefix + ... in parent (the temporary folder when empty) whose
// lock can be taken, that is whose owner is gone. A folder whose lock is held, or that has no lock
// file (one being made, or one of an older build) is left alone. Returns how many were removed;
// never throws.
std::size_t removeAbandonedDirectories(std::string_view prefix, const std::filesystem::path& parent = {});

// Owns a private folder and removes it with everything inside on destruction, unless released.
class ScopedDirectory {
public:
    ScopedDirectory() = default;
    explicit ScopedDirectory(std::filesystem::path path) : m_path(std::move(path)) {}
    ScopedDirectory(const ScopedDirectory&) = delete;
    ScopedDirectory& operator=(const ScopedDirectory&) = delete;
    ScopedDirectory(ScopedDirectory&& other) noexcept : m_path(std::move(other.m_path)) {
        other.m_path.clear();
    }
    ScopedDirectory& operator=(ScopedDirectory&& other) noexcept;
    ~ScopedDirectory() { remove(); }

    const std::filesystem::path& path() const { return m_path; }
    // Hands the folder to the caller; it is no longer removed here.
    std::filesystem::path release();
    void remove() noexcept;

private:
    std::filesystem::path m_path;
};

} // namespace dunmere::platform
