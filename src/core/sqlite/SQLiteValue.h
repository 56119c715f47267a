/*
 * Turns C++ values into the five storage forms a statement parameter can take. The implicit
 * constructors let one braced list mix types, and storage() exposes the alternative that was
 * chosen.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dunmere {

using Blob = std::vector<std::uint8_t>;

// A value bound to a statement parameter: integer, double, text, blob or null.
class SQLiteValue {
public:
    using Storage = std::variant<std::int64_t, double, std::string, Blob, std::nullptr_t>;

    SQLiteValue(std::nullptr_t = nullptr) : m_value(nullptr) {}
    SQLiteValue(std::nullopt_t) : m_value(nullptr) {}
    SQLiteValue(std::int64_t v) : m_value(v) {}
    SQLiteValue(int v) : m_value(std::int64_t{v}) {}
    SQLiteValue(bool v) : m_value(std::int64_t{v ? 1 : 0}) {}
    SQLiteValue(double v) : m_value(v) {}
    SQLiteValue(std::string v) : m_value(std::move(v)) {}
    SQLiteValue(std::string_view v) : m_value(std::string(v)) {}
    // Without this overload a string literal would convert to bool and be held as 1. The pointer
    // must not be null.
    SQLiteValue(const char* v) : m_value(std::string(v)) {}
    SQLiteValue(Blob v) : m_value(std::move(v)) {}
    // An empty optional stays null; an optional<int> holding 5 goes through the int constructor
    // and becomes the 64-bit integer 5.
    template <typename T> SQLiteValue(const std::optional<T>& v) : m_value(nullptr) {
        if (v) {
            *this = SQLiteValue(*v);
        }
    }

    const Storage& storage() const { return m_value; }
    bool isNull() const { return std::holds_alternative<std::nullptr_t>(m_value); }

private:
    Storage m_value;
};

} // namespace dunmere
