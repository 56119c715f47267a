#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dunmere::test {

// A folder of fake device tools: small "#!/bin/sh" scripts that print what the real tools print.
// Every script first appends one line to a shared log: its name and its arguments, space-separated.
class FakeTools {
public:
    FakeTools();

    const std::filesystem::path& folder() const { return m_bin; }
    // A scratch folder beside the tools (backup roots, marker files).
    std::filesystem::path scratch(std::string_view name) const { return m_dir / "scratch" / name; }
    const std::filesystem::path& logFile() const { return m_log; }

    // Installs an executable script; body is shell code that runs after the log line. In the body,
    // $LOG names the log file and $SCRATCH the scratch folder.
    void install(std::string_view name, std::string_view body);
    // The logged calls, one per tool run, plus any lines the bodies appended to $LOG.
    std::vector<std::string> log() const;

private:
    TempDir m_dir;
    std::filesystem::path m_bin;
    std::filesystem::path m_log;
};

// Shell text that prints a string exactly with printf's "%s" (quoted for sh).
std::string shellQuote(std::string_view text);

} // namespace dunmere::test
