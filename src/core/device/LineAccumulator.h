#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dunmere {

// Cuts a tool's output stream into lines at every carriage return or line feed, so a progress bar
// redrawn with carriage returns gives one line per drawing. Lines are repaired UTF-8, trimmed, and
// blank lines are dropped. A line keeps only its first text::kKeptOutputBytes and then says it was
// cut, so endless output without a line break holds no more memory than that.
class LineAccumulator {
public:
    // Adds a chunk and returns the lines it finished, in order.
    std::vector<std::string> append(std::string_view chunk);
    // The unfinished last line (output that ended without a line break), emptying the buffer.
    std::vector<std::string> finish();
    // The unfinished last line as it would be emitted now (empty when blank), the buffer unchanged.
    std::string unfinished() const;

private:
    void take(std::string_view bytes);
    void emit(std::vector<std::string>& into);

    std::string m_buffer;
    // Bytes of the unfinished line seen so far, m_buffer's and the ones past the limit.
    std::size_t m_length = 0;
};

} // namespace dunmere
