#pragma once

#include "usage/UsageText.h"

#include <QJsonValue>
#include <QString>
#include <concepts>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace brimvale {

// One value of a usage event: a number, a flag or a text. Texts are fixed texts of the program, checked
// shapes (a dotted version, a device model, a chip name, a language code, a system name) or scrubbed
// error codes; numbers are rounded so that no exact figure about the user's files leaves the computer.
// No constructor takes free text made at run time.
class UsageValue {
public:
    using Storage = std::variant<double, bool, std::string>;

    UsageValue(UsageText text) : m_value(std::string(text.view())) {}
    // A Boolean written where a value is expected is a flag; no other type converts.
    template <std::same_as<bool> B> UsageValue(B value) : m_value(static_cast<bool>(value)) {}

    static UsageValue word(UsageText text) { return UsageValue(text); }
    static UsageValue flag(bool value);
    // Two significant digits; whole from 10 on.
    static UsageValue count(long long value);
    // Negatives and NaN give 0; whole seconds, then two significant digits.
    static UsageValue seconds(double value);
    static UsageValue rate(double value);
    // Decimal megabytes, two significant digits.
    static UsageValue mb(long long bytes);
    // Whole decimal gigabytes.
    static UsageValue gb(long long bytes);
    // Whole gibibytes, rounded down.
    static UsageValue memory(unsigned long long bytes);
    // "14.4.1": one to four dot-separated numbers of one to four digits.
    static std::optional<UsageValue> version(const QString& text);
    // "iPhone15,2"
    static std::optional<UsageValue> model(const QString& identifier);
    // "Apple M2 Pro"
    static std::optional<UsageValue> chip(const QString& name);
    // "en": two or three lower-case letters.
    static std::optional<UsageValue> language(const QString& code);
    // The operating system as its os-release ID and VERSION_ID ("debian 12"); the version may be
    // empty (a rolling release). Only the shapes os-release allows for them pass.
    static std::optional<UsageValue> system(const QString& id, const QString& versionId);
    // The scrubbed code of an error (see usageErrorCode).
    static UsageValue error(const std::exception& error);
    static UsageValue error(std::exception_ptr error);

    const Storage& storage() const { return m_value; }
    // Numbers compare as doubles (0 equals -0); values of different kinds are never equal.
    bool operator==(const UsageValue&) const = default;

    // One JSON value: true/false, a string, or a number (an integer when whole and below 10^15).
    QJsonValue toJson() const;
    // Reads a stored value as written, without rounding or checks again; none for null, arrays and
    // objects.
    static std::optional<UsageValue> fromJson(const QJsonValue& json);

private:
    explicit UsageValue(Storage value) : m_value(std::move(value)) {}
    Storage m_value;
};

// An event's fields by key; a field whose value is absent is left out of the event.
using UsageFields = std::map<std::string, std::optional<UsageValue>>;

// The app's own error types give their usage code by deriving from this as well: the type's name, and
// "." and the case for a type with cases ("LockError.writeFailed"). Nothing from the error's message.
class UsageCodedError {
public:
    virtual ~UsageCodedError() = default;
    virtual std::string usageCode() const = 0;
};

// The scrubbed code of an error: "posix.<errno>" for an operating-system error; the type's name and
// case for the core's errors (with the exit code and the tool's error code for a failed backup, and the
// kind of failure for SQLite); an app error's own code; else the error type's unqualified name. Only
// ASCII letters, digits, ".", "_", "-" and "/" are kept, at most 100 of them.
std::string usageErrorCode(const std::exception& error);

} // namespace brimvale
