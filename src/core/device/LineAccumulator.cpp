#include "core/device/LineAccumulator.h"

#include "core/model/TextUtil.h"

#include <algorithm>

namespace dunmere {

namespace {

// A few bytes past the limit, so the cut can fall on a whole character.
constexpr std::size_t kBufferLimit = text::kKeptOutputBytes + 4;

// The line as emitted; the full length is named only when bytes past the buffer were dropped.
std::string finished(std::string_view bytes, std::size_t length) {
    return text::cutForMessage(text::trimmed(text::repairUTF8(bytes)), length > bytes.size() ? length : 0);
}

} // namespace

void LineAccumulator::take(std::string_view bytes) {
    if (m_buffer.size() < kBufferLimit) {
        m_buffer.append(bytes.substr(0, kBufferLimit - m_buffer.size()));
    }
    m_length += bytes.size();
}

std::vector<std::string> LineAccumulator::append(std::string_view chunk) {
    std::vector<std::string> lines;
    // Only the new chunk can hold a line break: the buffer never keeps one.
    std::size_t start = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i] != '\r' && chunk[i] != '\n') {
            continue;
        }
        take(chunk.substr(start, i - start));
        emit(lines);
        start = i + 1;
    }
    take(chunk.substr(start));
    return lines;
}

std::vector<std::string> LineAccumulator::finish() {
    std::vector<std::string> lines;
    emit(lines);
    return lines;
}

std::string LineAccumulator::unfinished() const {
    return finished(m_buffer, m_length);
}

void LineAccumulator::emit(std::vector<std::string>& into) {
    std::string line = finished(m_buffer, m_length);
    m_buffer.clear();
    m_length = 0;
    if (!line.empty()) {
        into.push_back(std::move(line));
    }
}

} // namespace dunmere
