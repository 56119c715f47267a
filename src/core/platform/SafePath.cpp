/*
 * Checks names and relative paths as plain text, and decides whether a location lies in a folder
 * on disk. The text checks accept or refuse without touching the file system. The containment test
 * compares resolved paths part by part, then falls back to walking up the parents and comparing
 * device and inode numbers.
 */
#include "core/platform/SafePath.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <system_error>

namespace dunmere::platform {

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const auto part =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        // For "a/" this is 2, the path's length: substr then gives an empty part, so a trailing
        // slash is refused.
        start = slash + 1;
    }
}

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool isSafeDeviceID(std::string_view udid) {
    if (udid.empty() || udid.size() > kMaxDeviceIDLength) {
        return false;
    }
    for (char c : udid) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

namespace {

// Also takes paths that do not exist yet: links are resolved in the leading part that exists, and
// the rest is kept as text.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        return path.lexically_normal();
    }
    std::filesystem::path real = std::filesystem::weakly_canonical(absolute, ec);
    return (ec ? absolute : real).lexically_normal();
}

struct FolderIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderIdentity&) const = default;
};

std::optional<FolderIdentity> identityOf(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return FolderIdentity{info.st_dev, info.st_ino};
}

} // namespace

bool isSameOrInsideByIdentity(const std::filesystem::path& location, const std::filesystem::path& folder) {
    const auto target = identityOf(folder);
    // Without this, a missing folder would match any missing location, since two empty optionals
    // compare equal.
    if (!target) {
        return false;
    }
    for (std::filesystem::path at = resolved(location);; at = at.parent_path()) {
        if (identityOf(at) == target) {
            return true;
        }
        // The root is its own parent, which ends the walk.
        if (at == at.parent_path()) {
            return false;
        }
    }
}

bool isSameOrInside(const std::filesystem::path& location, const std::filesystem::path& folder) {
    std::filesystem::path inner = resolved(location);
    std::filesystem::path outer = resolved(folder);
    // A trailing "/" leaves an empty last part; it names the same folder.
    if (inner.has_relative_path() && inner.filename().empty()) {
        inner = inner.parent_path();
    }
    if (outer.has_relative_path() && outer.filename().empty()) {
        outer = outer.parent_path();
    }
    // Whole parts are compared: /a/b holds /a/b/c but not /a/bc. Reaching the end of outer means
    // that inner starts with all of it.
    if (std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end()) {
        return true;
    }
    // A bind mount gives a folder a second path that no link resolves to.
    return isSameOrInsideByIdentity(location, folder);
}

} // namespace dunmere::platform
