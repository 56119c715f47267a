#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace dunmere::platform {

// A relative path that stays below the folder it is joined to: not empty, not absolute,
// no NUL, and no empty, "." or ".." component between its "/" separators.
bool isSafeRelativePath(std::string_view path);

// A single plain file name: not empty, no "/" or NUL, and not "." or "..".
bool isPlainFileName(std::string_view name);

// The longest device identifier taken; the real ones are 25 or 40 characters.
inline constexpr std::size_t kMaxDeviceIDLength = 64;
// A device identifier: letters, digits and "-" only, 1 to kMaxDeviceIDLength characters.
bool isSafeDeviceID(std::string_view udid);

// Whether a location is the folder itself or lies below it, after resolving the links of the part
// of each path that exists ("." and ".." included), so another spelling of the same folder counts;
// or, by isSameOrInsideByIdentity, when the folder is reached through another path.
bool isSameOrInside(const std::filesystem::path& location, const std::filesystem::path& folder);
// Whether the existing folder (its device and inode) is the location or one of the location's
// existing ancestors: true also where a bind mount gives it a second path. False when the folder
// does not exist.
bool isSameOrInsideByIdentity(const std::filesystem::path& location, const std::filesystem::path& folder);

} // namespace dunmere::platform
