#pragma once

#include <string_view>

namespace dunmere::platform {

// A relative path that stays below the folder it is joined to: not empty, not absolute,
// no NUL, and no empty, "." or ".." component between its "/" separators.
bool isSafeRelativePath(std::string_view path);

// A single plain file name: not empty, no "/" or NUL, and not "." or "..".
bool isPlainFileName(std::string_view name);

// A device identifier: letters, digits and "-" only, not empty.
bool isSafeDeviceID(std::string_view udid);

} // namespace dunmere::platform
