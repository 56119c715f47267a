#include "core/backup/BackupLocator.h"

#include "core/backup/PropertyList.h"
#include "core/platform/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace dunmere::BackupLocator {

namespace {

// The form two candidate folders are compared in: "." and ".." resolved, no trailing "/", links kept.
std::string standardized(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.ends_with('/')) {
        text.pop_back();
    }
    return text;
}

bool isPermissionCode(const std::error_code& code) {
    return code == std::errc::permission_denied || code == std::errc::operation_not_permitted;
}

// A property list's top dictionary, or none.
std::optional<PropertyList> readDictionary(const fs::path& file) {
    try {
        PropertyList plist = PropertyList::read(file);
        if (!plist.root().isDictionary()) {
            return std::nullopt;
        }
        return plist;
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

Failure Failure::permissionDenied(fs::path url) {
    const std::string description =
        "This app is not allowed to read " + url.string() + "; check the folder's permissions.";
    return Failure(Kind::permissionDenied, std::move(url), description);
}

std::vector<fs::path> listDirectory(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        entries.push_back(entry.path());
    }
    return entries;
}

std::vector<fs::path> candidateRoots(const fs::path& home,
                                     const std::map<std::string, std::string>& environment,
                                     const std::vector<fs::path>& extra) {
    (void)environment;
    // The desktop backup folder of a Mac home is searched only where such a folder exists (a home
    // carried over from a Mac); elsewhere it is never named, not even as a folder that cannot be read.
    std::vector<fs::path> roots;
    const fs::path desktopFolder = home / "Library/Application Support/MobileSync/Backup";
    std::error_code ec;
    if (fs::exists(desktopFolder, ec)) {
        roots.push_back(desktopFolder);
    }
    roots.insert(roots.end(), extra.begin(), extra.end());
    std::vector<fs::path> unique;
    std::vector<std::string> seen;
    for (const auto& root : roots) {
        const std::string key = standardized(root);
        if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
            seen.push_back(key);
            unique.push_back(root);
        }
    }
    return unique;
}

fs::path defaultCopiesFolder(const fs::path& home, const std::map<std::string, std::string>& environment) {
    return platform::picturesFolder(home, environment) / "iPhone Copies";
}

std::vector<fs::path> searchRoots(const fs::path& home, const std::map<std::string, std::string>& environment,
                                  const std::vector<fs::path>& extra) {
    std::vector<fs::path> withCopies{defaultCopiesFolder(home, environment)};
    withCopies.insert(withCopies.end(), extra.begin(), extra.end());
    return candidateRoots(home, environment, withCopies);
}

Discovery discover(const std::vector<fs::path>& roots, const DirectoryLister& lister) {
    Discovery discovery;
    for (const auto& root : roots) {
        try {
            auto found = listBackups(root, lister);
            discovery.backups.insert(discovery.backups.end(), found.begin(), found.end());
        } catch (const Failure& failure) {
            discovery.deniedRoots.push_back(failure.url());
        } catch (...) {
            // Any other trouble with one root leaves the others to be searched.
        }
    }
    return discovery;
}

std::vector<LocatedBackup> listBackups(const fs::path& folder, const DirectoryLister& lister) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return {};
    }
    std::vector<fs::path> entries;
    try {
        entries = lister(folder);
    } catch (const std::exception& e) {
        if (isPermissionError(e)) {
            throw Failure::permissionDenied(folder);
        }
        throw;
    }
    // Name order, so backups with equal dates always come out the same way.
    std::sort(entries.begin(), entries.end());
    std::vector<LocatedBackup> backups;
    for (const auto& entry : entries) {
        if (auto backup = readBackup(entry)) {
            backups.push_back(std::move(*backup));
        }
    }
    std::stable_sort(backups.begin(), backups.end(), [](const LocatedBackup& a, const LocatedBackup& b) {
        if (!a.lastBackupDate || !b.lastBackupDate) {
            return a.lastBackupDate.has_value() && !b.lastBackupDate.has_value();
        }
        return *a.lastBackupDate > *b.lastBackupDate;
    });
    return backups;
}

std::optional<LocatedBackup> readBackup(const fs::path& folder) {
    const auto manifest = readDictionary(folder / "Manifest.plist");
    if (!manifest) {
        return std::nullopt;
    }
    const auto info = readDictionary(folder / "Info.plist");
    const PropertyNode infoRoot = info ? info->root() : PropertyNode();

    LocatedBackup backup;
    backup.url = folder;
    backup.udid = infoRoot["Unique Identifier"].string().value_or(folder.filename().string());
    backup.deviceName = infoRoot["Device Name"].string();
    if (!backup.deviceName) {
        backup.deviceName = infoRoot["Display Name"].string();
    }
    backup.productType = infoRoot["Product Type"].string();
    backup.lastBackupDate = infoRoot["Last Backup Date"].date();
    backup.isEncrypted = manifest->root()["IsEncrypted"].boolean().value_or(false);
    return backup;
}

bool isPermissionError(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        if (isPermissionCode(system->code())) {
            return true;
        }
    }
    if (const auto* plist = dynamic_cast<const PropertyListError*>(&error)) {
        if (plist->errorNumber() == EACCES || plist->errorNumber() == EPERM) {
            return true;
        }
    }
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error)) {
        return isPermissionError(nested->nested_ptr());
    }
    return false;
}

bool isPermissionError(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isPermissionError(e);
    } catch (...) {
        return false;
    }
}

} // namespace dunmere::BackupLocator
