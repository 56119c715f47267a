#pragma once

#include <cstddef>
#include <string_view>

namespace brimvale {

// A text written in the program itself: event names, feature names, screen names and word values of
// usage events. It can only be made from a string literal at compile time, so no text from data (a
// chat name, a path, an error message) can ever become part of a usage event.
class UsageText {
public:
    template <std::size_t N> consteval UsageText(const char (&literal)[N]) : m_text(literal, N - 1) {}

    constexpr std::string_view view() const { return m_text; }
    constexpr bool operator==(const UsageText&) const = default;

private:
    std::string_view m_text;
};

} // namespace brimvale
