#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace dunmere::platform {

// The user's Pictures folder as the desktop names it: XDG_PICTURES_DIR from "user-dirs.dirs" in the
// user's config folder ($XDG_CONFIG_HOME, else home/.config), else home/"Pictures". environment is
// the process environment (tests pass their own).
std::filesystem::path picturesFolder(const std::filesystem::path& home,
                                     const std::map<std::string, std::string>& environment);

} // namespace dunmere::platform
