#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dunmere {

// Cuts a tool's output stream into lines at every carriage return or line feed, so a progress bar
// redrawn with carriage returns gives one line per drawing. Lines are repaired UTF-8, trimmed, and
// blank lines are dropped.
class LineAccumulator {
public:
    // Adds a chunk and returns the lines it finished, in order.
    std::vector<std::string> append(std::string_view chunk);
    // The unfinished last line (output that ended without a line break), emptying the buffer.
    std::vector<std::string> finish();

private:
    static void emit(std::string_view bytes, std::vector<std::string>& into);

    std::string m_buffer;
};

} // namespace dunmere
