/*
 * Generates shell scripts that stand in for real tools and record their calls in one log file
 * inside a temporary folder, which log reads back line by line.
 */
#include "support/FakeTools.h"

#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace dunmere::test {

FakeTools::FakeTools() : m_bin(m_dir / "bin"), m_log(m_dir / "calls.log") {
    fs::create_directories(m_bin);
    fs::create_directories(m_dir / "scratch");
    // Lets log return an empty list before any tool has run.
    writeFile(m_log, "");
}

void FakeTools::install(std::string_view name, std::string_view body) {
    std::string script = "#!/bin/sh\n";
    script += "LOG=" + shellQuote(m_log.string()) + "\n";
    script += "SCRATCH=" + shellQuote((m_dir / "scratch").string()) + "\n";
    // The name and arguments go through printf's %s, so percent signs and backslashes in them are
    // logged unchanged.
    script += "{ printf '%s' " + shellQuote(name) +
              "; for a in \"$@\"; do printf ' %s' \"$a\"; done; echo; } >> \"$LOG\"\n";
    script += body;
    script += "\n";
    const fs::path file = m_bin / name;
    writeFile(file, script);
    if (::chmod(file.c_str(), 0755) != 0) {
        throw std::runtime_error("chmod failed");
    }
}

std::vector<std::string> FakeTools::log() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(m_log));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string shellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

} // namespace dunmere::test
