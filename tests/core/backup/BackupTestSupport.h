#pragma once

#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace dunmere::test {

// Points the temporary folder ($TMPDIR) at a private folder for one test, so the test can see
// exactly which staging folders the code under test leaves behind.
class ScopedTemporaryFolder {
public:
    explicit ScopedTemporaryFolder(const std::filesystem::path& folder) : m_folder(folder) {
        std::filesystem::create_directories(folder);
        if (const char* old = std::getenv("TMPDIR")) {
            m_previous = old;
        }
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTemporaryFolder() {
        if (m_previous) {
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    ScopedTemporaryFolder(const ScopedTemporaryFolder&) = delete;
    ScopedTemporaryFolder& operator=(const ScopedTemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_folder; }
    std::size_t entryCount() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_folder)) {
            ++n;
        }
        return n;
    }

private:
    std::filesystem::path m_folder;
    std::optional<std::string> m_previous;
};

} // namespace dunmere::test
