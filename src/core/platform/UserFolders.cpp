#include "core/platform/UserFolders.h"

#include <fstream>
#include <optional>
#include <string_view>

namespace fs = std::filesystem;

namespace dunmere::platform {

namespace {

// The value of one key of a "user-dirs.dirs" file: a quoted path, absolute or starting "$HOME/".
std::optional<fs::path> userDir(const fs::path& file, std::string_view key, const fs::path& home) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') {
            continue;
        }
        std::string_view value = std::string_view(line).substr(key.size() + 1);
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
            continue;
        }
        value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME")) {
            const std::string_view rest = value.substr(5);
            if (!rest.empty() && rest.front() != '/') {
                continue;
            }
            return (home / fs::path(rest).relative_path()).lexically_normal();
        }
        if (value.starts_with('/')) {
            return fs::path(value).lexically_normal();
        }
    }
    return std::nullopt;
}

} // namespace

fs::path picturesFolder(const fs::path& home, const std::map<std::string, std::string>& environment) {
    fs::path config = home / ".config";
    if (const auto found = environment.find("XDG_CONFIG_HOME");
        found != environment.end() && fs::path(found->second).is_absolute()) {
        config = found->second;
    }
    const auto pictures = userDir(config / "user-dirs.dirs", "XDG_PICTURES_DIR", home);
    // "$HOME/" alone switches the folder off; the desktop then falls back to the home folder, which
    // holds no archive of ours by default.
    if (pictures && (*pictures / "").lexically_normal() != (home / "").lexically_normal()) {
        return *pictures;
    }
    return home / "Pictures";
}

} // namespace dunmere::platform
