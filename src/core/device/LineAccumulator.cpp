#include "core/device/LineAccumulator.h"

#include "core/model/TextUtil.h"

namespace dunmere {

std::vector<std::string> LineAccumulator::append(std::string_view chunk) {
    std::vector<std::string> lines;
    // Only the new chunk can hold a line break: the buffer never keeps one.
    std::size_t start = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i] != '\r' && chunk[i] != '\n') {
            continue;
        }
        if (m_buffer.empty()) {
            emit(chunk.substr(start, i - start), lines);
        } else {
            m_buffer.append(chunk.substr(start, i - start));
            emit(m_buffer, lines);
            m_buffer.clear();
        }
        start = i + 1;
    }
    m_buffer.append(chunk.substr(start));
    return lines;
}

std::vector<std::string> LineAccumulator::finish() {
    std::vector<std::string> lines;
    emit(m_buffer, lines);
    m_buffer.clear();
    return lines;
}

void LineAccumulator::emit(std::string_view bytes, std::vector<std::string>& into) {
    std::string line = text::trimmed(text::repairUTF8(bytes));
    if (!line.empty()) {
        into.push_back(std::move(line));
    }
}

} // namespace dunmere
