/*
 * Turns measurements, machine descriptions and errors into the coarse values a usage event may
 * hold: a flag, a number or a short text. Counts, rates, seconds and megabytes go through one
 * two-digit rounding, while texts describing a device or system must fit a fixed pattern or yield
 * no value. Errors take a path of their own: a code is built from the error's type and a few
 * numbers or fixed phrases, then filtered to a small ASCII set. The JSON pair at the end stores
 * these values and restores them without repeating the rounding or the pattern checks.
 */
#include "usage/UsageValue.h"

#include "core/archive/ArchiveLock.h"
#include "core/archive/Diagnostics.h"
#include "core/archive/IndexRebuilder.h"
#include "core/archive/ManifestLog.h"
#include "core/backup/BackupLocator.h"
#include "core/backup/BackupParserError.h"
#include "core/backup/PropertyList.h"
#include "core/device/AcquisitionError.h"
#include "core/device/CancellationError.h"
#include "core/platform/StorageError.h"
#include "core/sqlite/SQLiteError.h"

#include <QRegularExpression>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <regex>
#include <system_error>
#include <typeinfo>

namespace brimvale {

namespace {

// Keeps two significant digits at every magnitude from 0.01 on; smaller magnitudes give 0. Whole from
// 10 on, judged by the input's magnitude.
double twoDigits(double v) {
    // Zero has to leave here: log10(0) is minus infinity, which would make the scale infinite and
    // the product NaN.
    if (!std::isfinite(v) || v == 0.0)
        return 0.0;
    const double a = std::fabs(v);
    if (a < 0.01)
        return 0.0;
    // The scale moves the first two digits in front of the decimal point. For 1234 the floor of
    // log10 is 3, so p is 0.01, 12.34 rounds to 12 and the result is 1200; for 0.0456 it is -2, so
    // p is 1000, 45.6 rounds to 46 and the result is 0.046.
    const double p = std::pow(10.0, 1.0 - std::floor(std::log10(a)));
    double r = std::round(v * p) / p;
    // Powers such as 0.01 have no exact binary form, so the division can leave a tiny fraction;
    // rounding again makes the number truly whole, which toJson tests for.
    if (a >= 10.0)
        r = std::round(r);
    return r == 0.0 ? 0.0 : r; // no negative zero
}

// Searches anywhere in the text, so a pattern has to carry its own ^ and $ to cover more than a
// part of it.
bool matches(const QString& text, const QRegularExpression& pattern) {
    return pattern.match(text).hasMatch();
}

// Names a case by its position, so each list must follow the numeric order of its enum: a case
// inserted in the middle of the enum but not here shifts the later names without a compile error.
// A number past the end of the list, or a negative one, which wraps to a huge index, gives
// "unknown".
template <typename Kind, std::size_t N>
std::string caseName(const char* type, Kind kind, const std::array<const char*, N>& names) {
    const auto index = static_cast<std::size_t>(kind);
    return std::string(type) + "." + (index < N ? names[index] : "unknown");
}

// The unqualified name of the error's dynamic type ("AcquisitionError", "invalid_argument").
std::string typeName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. If it
    // fails, the mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Drop template arguments, then every enclosing namespace or class.
    if (const auto angle = name.find('<'); angle != std::string::npos)
        name.erase(angle);
    // Runs after the template arguments are gone, since these may contain "::" themselves:
    // "a::Box<b::C>" becomes "a::Box" and then "Box", where the other order would leave "C>".
    if (const auto colons = name.rfind("::"); colons != std::string::npos)
        name.erase(0, colons + 2);
    return name;
}

// Only a failed backup gets more than its case name: the exit code, then the number after "Error
// Code" if the message has one. Exit code 1 with "Error Code 105" gives
// "AcquisitionError.backupFailed.1.105"; nothing else of the message is used.
std::string acquisitionCode(const dunmere::AcquisitionError& e) {
    using K = dunmere::AcquisitionError::Kind;
    std::string code =
        caseName("AcquisitionError", e.kind(),
                 std::array{"toolNotFound", "insufficientDiskSpace", "backupFailed", "commandTimedOut",
                            "noDeviceConnected", "backupEncryptionEnabled", "deviceLockedOrPasscodeNeeded"});
    if (e.kind() == K::backupFailed) {
        code += "." + std::to_string(e.exitCode());
        static const std::regex toolCode("Error Code -?[0-9]{1,6}");
        std::smatch match;
        if (std::regex_search(e.message(), match, toolCode)) {
            const std::string found = match.str();
            code += "." + found.substr(found.find_first_of("-0123456789"));
        }
    }
    return code;
}

// The message serves only to pick one of the fixed phrases, and the phrase, not the message, goes
// into the code. The first phrase in list order wins; with none found, the case name stands alone.
std::string sqliteCode(const dunmere::SQLiteError& e) {
    std::string code =
        caseName("SQLiteError", e.kind(), std::array{"openFailed", "prepareFailed", "stepFailed"});
    std::string message = e.message();
    for (char& c : message)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::array kPhrases{
        "unable to open database file",
        "database disk image is malformed",
        "disk i/o error",
        "database is locked",
        "database or disk is full",
        "file is not a database",
        "attempt to write a readonly database",
    };
    for (const char* phrase : kPhrases) {
        if (message.find(phrase) != std::string::npos) {
            std::string part = phrase;
            // scrub drops spaces, so they become underscores here to keep the words apart: "disk
            // i/o error" ends up as "disk_i/o_error".
            for (char& c : part)
                if (c == ' ')
                    c = '_';
            return code + "." + part;
        }
    }
    return code;
}

// The code before filtering.
std::string baseCode(const std::exception& error) {
    // The order of these tests decides the code when an error fits several. Types derived from
    // std::system_error, such as std::filesystem::filesystem_error, stop here and are told apart
    // by number, not by type name.
    if (const auto* e = dynamic_cast<const std::system_error*>(&error)) {
        const auto& category = e->code().category();
        // Both standard categories share the "posix." prefix, so error 2 is "posix.2" from either;
        // other categories keep their own name in front, as in "iostream.1".
        if (category == std::generic_category() || category == std::system_category())
            return "posix." + std::to_string(e->code().value());
        return std::string(category.name()) + "." + std::to_string(e->code().value());
    }
    if (const auto* e = dynamic_cast<const UsageCodedError*>(&error))
        return e->usageCode();
    if (const auto* e = dynamic_cast<const dunmere::AcquisitionError*>(&error))
        return acquisitionCode(*e);
    if (const auto* e = dynamic_cast<const dunmere::SQLiteError*>(&error))
        return sqliteCode(*e);
    if (const auto* e = dynamic_cast<const dunmere::StorageError*>(&error))
        return caseName("StorageError", e->kind(), std::array{"driveNotConnected"});
    if (const auto* e = dynamic_cast<const dunmere::BackupParserError*>(&error))
        return caseName("BackupParserError", e->kind(),
                        std::array{"manifestPlistMissing", "manifestDBMissing",
                                   "encryptedBackupUnsupportedDirectly", "chatStorageMissing"});
    if (const auto* e = dynamic_cast<const dunmere::PropertyListError*>(&error))
        return caseName("PropertyListError", e->kind(), std::array{"unreadable", "malformed"});
    if (const auto* e = dynamic_cast<const dunmere::BackupLocator::Failure*>(&error))
        return caseName("Failure", e->kind(), std::array{"permissionDenied"});
    if (const auto* e = dynamic_cast<const dunmere::ManifestLogError*>(&error))
        return caseName("ManifestLogError", e->kind(),
                        std::array{"createFolderFailed", "openFailed", "writeFailed", "syncFailed",
                                   "closeFailed", "readFailed"});
    if (const auto* e = dynamic_cast<const dunmere::ArchiveLockError*>(&error))
        return caseName("ArchiveLockError", e->kind(), std::array{"busy", "unavailable"});
    if (const auto* e = dynamic_cast<const dunmere::IndexRebuilderError*>(&error))
        return caseName("IndexRebuilderError", e->kind(),
                        std::array{"notAnArchive", "backupExists", "moveFailed"});
    if (const auto* e = dynamic_cast<const dunmere::DiagnosticsError*>(&error))
        return caseName("DiagnosticsError", e->kind(), std::array{"writeFailed"});
    // Types without a branch above are reported by class name alone, for example "runtime_error";
    // what() is not read.
    return typeName(error);
}

// Keeps ASCII letters, digits, ".", "_", "-" and "/", at most 100 of them. Bytes of non-ASCII characters
// are all 0x80 or above, so they go whole.
std::string scrub(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // The range test comes first so that isalnum, which depends on the locale, decides on
        // ASCII bytes only. Other characters are dropped, not replaced: "a b:c" becomes "abc".
        const bool keep = u < 128 && (std::isalnum(u) || c == '.' || c == '_' || c == '-' || c == '/');
        if (keep) {
            out.push_back(c);
            if (out.size() == 100)
                break;
        }
    }
    return out;
}

} // namespace

UsageValue UsageValue::flag(bool value) {
    return UsageValue(Storage(value));
}

UsageValue UsageValue::count(long long value) {
    return UsageValue(Storage(twoDigits(static_cast<double>(value))));
}

// Rounds to whole seconds before the two-digit step, so 0.4 gives 0, 3.6 gives 4 and 754 gives
// 750. Negative input counts as 0.
UsageValue UsageValue::seconds(double value) {
    const double positive = value > 0.0 ? value : 0.0; // NaN fails the test too
    return UsageValue(Storage(twoDigits(std::round(positive))));
}

UsageValue UsageValue::rate(double value) {
    return UsageValue(Storage(twoDigits(value)));
}

// Decimal megabytes: 1,234,567 bytes give 1.2, and less than 10,000 bytes give 0.
UsageValue UsageValue::mb(long long bytes) {
    return UsageValue(Storage(twoDigits(static_cast<double>(bytes) / 1'000'000.0)));
}

// Whole decimal gigabytes without the two-digit step, so 128 GB stays 128 instead of becoming 130.
// The comparison below turns the negative zero of a small negative input into plain zero.
UsageValue UsageValue::gb(long long bytes) {
    const double whole = std::round(static_cast<double>(bytes) / 1'000'000'000.0);
    return UsageValue(Storage(whole == 0.0 ? 0.0 : whole));
}

// Counts in units of 2^30 bytes and rounds down: 17,179,869,184 bytes give 16, one byte less gives
// 15.
UsageValue UsageValue::memory(unsigned long long bytes) {
    return UsageValue(Storage(static_cast<double>(bytes >> 30)));
}

std::optional<UsageValue> UsageValue::version(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^\\d{1,4}(\\.\\d{1,4}){0,3}$"));
    if (!matches(text, shape))
        return std::nullopt;
    return UsageValue(Storage(text.toStdString()));
}

std::optional<UsageValue> UsageValue::model(const QString& identifier) {
    static const QRegularExpression shape(QStringLiteral("^(iPhone|iPad|iPod)\\d{1,2},\\d{1,2}$"));
    if (!matches(identifier, shape))
        return std::nullopt;
    return UsageValue(Storage(identifier.toStdString()));
}

std::optional<UsageValue> UsageValue::chip(const QString& name) {
    static const QRegularExpression shape(QStringLiteral("^Apple [A-Z]\\d{1,2}( (Pro|Max|Ultra))?$"));
    if (!matches(name, shape))
        return std::nullopt;
    return UsageValue(Storage(name.toStdString()));
}

// Accepts the bare lowercase code only: "en" passes, "en-US" and "EN" give nothing.
std::optional<UsageValue> UsageValue::language(const QString& code) {
    static const QRegularExpression shape(QStringLiteral("^[a-z]{2,3}$"));
    if (!matches(code, shape))
        return std::nullopt;
    return UsageValue(Storage(code.toStdString()));
}

// An empty version is allowed and leaves the id alone, but a version that doesn't fit rejects the
// whole value instead of falling back to the id. "ubuntu" with "24.04" gives "ubuntu 24.04".
std::optional<UsageValue> UsageValue::system(const QString& id, const QString& versionId) {
    static const QRegularExpression idShape(QStringLiteral("^[a-z0-9][a-z0-9._-]{0,31}$"));
    static const QRegularExpression versionShape(QStringLiteral("^[a-z0-9][a-z0-9._-]{0,15}$"));
    if (!matches(id, idShape))
        return std::nullopt;
    if (versionId.isEmpty())
        return UsageValue(Storage(id.toStdString()));
    if (!matches(versionId, versionShape))
        return std::nullopt;
    return UsageValue(Storage((id + QLatin1Char(' ') + versionId).toStdString()));
}

UsageValue UsageValue::error(const std::exception& error) {
    return UsageValue(Storage(usageErrorCode(error)));
}

// Rethrowing is how the pointer's error gets a type to catch. A null pointer skips the throw, and
// an exception not derived from std::exception is swallowed; both end as "unknown".
UsageValue UsageValue::error(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return UsageValue::error(e);
    } catch (...) {
    }
    return UsageValue(Storage(std::string("unknown")));
}

QJsonValue UsageValue::toJson() const {
    if (const bool* b = std::get_if<bool>(&m_value))
        return QJsonValue(*b);
    if (const std::string* s = std::get_if<std::string>(&m_value))
        return QJsonValue(QString::fromStdString(*s));
    const double d = std::get<double>(m_value);
    // Whole numbers go out as integers. The bound keeps the cast inside qint64's range and below
    // 2^53, where a double still holds each whole number exactly.
    if (std::isfinite(d) && std::round(d) == d && std::fabs(d) < 1e15)
        return QJsonValue(static_cast<qint64>(d));
    return QJsonValue(d);
}

// Numbers come back as double even if toJson wrote an integer, so a round trip keeps the value.
// Null, arrays and objects give nothing.
std::optional<UsageValue> UsageValue::fromJson(const QJsonValue& json) {
    if (json.isBool())
        return UsageValue(Storage(json.toBool()));
    if (json.isDouble())
        return UsageValue(Storage(json.toDouble()));
    if (json.isString())
        return UsageValue(Storage(json.toString().toStdString()));
    return std::nullopt;
}

// The one way to an error code, used by both error factories, so the filter and the 100-character
// cap also cover codes supplied by UsageCodedError and the names of error categories.
std::string usageErrorCode(const std::exception& error) {
    return scrub(baseCode(error));
}

} // namespace brimvale
