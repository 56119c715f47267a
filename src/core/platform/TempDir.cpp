#include "core/platform/TempDir.h"

#include "core/platform/Uuid.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace dunmere::platform {

fs::path temporaryDirectory() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : p;
}

fs::path makePrivateDirectory(std::string_view prefix, const fs::path& parent) {
    const fs::path base = parent.empty() ? temporaryDirectory() : parent;
    fs::create_directories(base);
    fs::path dir = base / (std::string(prefix) + makeUUID());
    if (::mkdir(dir.c_str(), 0700) != 0) {
        throw fs::filesystem_error("Could not create folder", dir,
                                   std::error_code(errno, std::generic_category()));
    }
    return dir;
}

ScopedDirectory& ScopedDirectory::operator=(ScopedDirectory&& other) noexcept {
    if (this != &other) {
        remove();
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

fs::path ScopedDirectory::release() {
    fs::path p = std::move(m_path);
    m_path.clear();
    return p;
}

void ScopedDirectory::remove() noexcept {
    if (!m_path.empty()) {
        std::error_code ec;
        fs::remove_all(m_path, ec);
        m_path.clear();
    }
}

} // namespace dunmere::platform
