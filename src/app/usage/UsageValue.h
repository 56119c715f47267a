#pragma once

#include "usage/UsageText.h"

#include <QString>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace brimvale {

// One value of a usage event: a number, a flag or a text. Texts are either fixed texts of the program
// or checked shapes (a model identifier, a dotted version, an error code); numbers are rounded so that
// no exact figure about the user's files leaves the computer.
class UsageValue {
public:
    using Storage = std::variant<double, bool, std::string>;

    UsageValue(UsageText text) : m_value(std::string(text.view())) {}
    static UsageValue word(UsageText text) { return UsageValue(text); }
    static UsageValue flag(bool value);
    static UsageValue count(long long value);
    static UsageValue seconds(double value);
    static UsageValue rate(double value);
    static UsageValue mb(long long bytes);
    static UsageValue gb(long long bytes);
    static std::optional<UsageValue> model(const QString& identifier);
    static std::optional<UsageValue> version(const QString& text);
    // A short code naming the kind of an error, with no message wording and nothing personal.
    static UsageValue error(const std::exception& error);
    static UsageValue error(std::exception_ptr error);

    const Storage& storage() const { return m_value; }
    bool operator==(const UsageValue&) const = default;

private:
    explicit UsageValue(Storage value) : m_value(std::move(value)) {}
    Storage m_value;
};

// An event's fields by key; a field whose value is absent is left out of the event.
using UsageFields = std::map<std::string, std::optional<UsageValue>>;

// The scrubbed code of an error, as `UsageValue::error` gives it.
std::string usageErrorCode(const std::exception& error);

} // namespace brimvale
