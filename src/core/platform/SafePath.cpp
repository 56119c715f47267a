#include "core/platform/SafePath.h"

#include <algorithm>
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

std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        return path.lexically_normal();
    }
    std::filesystem::path real = std::filesystem::weakly_canonical(absolute, ec);
    return (ec ? absolute : real).lexically_normal();
}

} // namespace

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
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

} // namespace dunmere::platform
