#pragma once

#include "core/backup/LocatedBackup.h"
#include "core/model/Error.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Finds the phone backup folders on this computer and describes each one from the two property
// lists at its top, without opening any database.
namespace dunmere::BackupLocator {

// A search folder this program may not read.
class Failure : public Error {
public:
    enum class Kind { permissionDenied };

    static Failure permissionDenied(std::filesystem::path url);

    Kind kind() const { return m_kind; }
    const std::filesystem::path& url() const { return m_url; }
    bool operator==(const Failure& other) const { return m_kind == other.m_kind && m_url == other.m_url; }

private:
    Failure(Kind kind, std::filesystem::path url, const std::string& description)
        : Error(description), m_kind(kind), m_url(std::move(url)) {}

    Kind m_kind;
    std::filesystem::path m_url;
};

struct Discovery {
    std::vector<LocatedBackup> backups;
    // Search folders that could not be read for lack of permission.
    std::vector<std::filesystem::path> deniedRoots;

    bool operator==(const Discovery&) const = default;
};

// Lists the direct entries of a folder; throws std::filesystem::filesystem_error. The seam through
// which tests refuse a folder.
using DirectoryLister = std::function<std::vector<std::filesystem::path>(const std::filesystem::path&)>;
std::vector<std::filesystem::path> listDirectory(const std::filesystem::path& folder);

// The desktop's backup folder under home where it exists, then the extra folders, without repeats.
std::vector<std::filesystem::path> candidateRoots(const std::filesystem::path& home,
                                                  const std::map<std::string, std::string>& environment,
                                                  const std::vector<std::filesystem::path>& extra);

// The folder the app makes device backups in when none was chosen: "iPhone Copies" beside the default
// archive folder, in the Pictures folder.
std::filesystem::path defaultCopiesFolder(const std::filesystem::path& home,
                                          const std::map<std::string, std::string>& environment);

// Where backups are looked for on this platform: the desktop's backup folder where it exists, the
// default copies folder, then the extra folders, without repeats.
std::vector<std::filesystem::path> searchRoots(const std::filesystem::path& home,
                                               const std::map<std::string, std::string>& environment,
                                               const std::vector<std::filesystem::path>& extra);

// Every backup in the roots, root by root; never throws.
Discovery discover(const std::vector<std::filesystem::path>& roots,
                   const DirectoryLister& lister = listDirectory);

// The backups directly inside a folder, newest first; throws Failure or the file system's error.
std::vector<LocatedBackup> listBackups(const std::filesystem::path& folder,
                                       const DirectoryLister& lister = listDirectory);

// The backup in a folder, or none when the folder holds no readable "Manifest.plist".
std::optional<LocatedBackup> readBackup(const std::filesystem::path& folder);

// Whether an error means the program may not read the item (EACCES or EPERM, also as a nested cause).
bool isPermissionError(const std::exception& error);
bool isPermissionError(const std::exception_ptr& error);

} // namespace dunmere::BackupLocator
