/*
 * Fixes what a UsageValue may carry: numbers cut to two significant digits, text that fits a
 * narrow pattern, and error codes without the error's message. Tables of inputs go through the
 * factory functions, and number() and text() take the stored payload out for comparison. The later
 * tests check that a value survives JSON unchanged and that equality looks at the stored kind as
 * well as the content. Many inputs hold names or paths on purpose, so that a leak would show in
 * the result.
 */
#include "core/archive/ArchiveLock.h"
#include "core/backup/BackupParserError.h"
#include "core/device/AcquisitionError.h"
#include "core/device/CancellationError.h"
#include "core/platform/StorageError.h"
#include "core/sqlite/SQLiteError.h"
#include "usage/UsageValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>

using namespace brimvale;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double number(const UsageValue& value) {
    // A value of another kind records a failure and gives NaN, which then fails the caller's
    // finite check too, instead of reading through a null pointer.
    const auto* d = std::get_if<double>(&value.storage());
    EXPECT_NE(d, nullptr);
    return d ? *d : kNaN;
}

std::string text(const std::optional<UsageValue>& value) {
    // The two markers keep a refused value apart from one that holds something other than text,
    // and neither equals an expected text in these tests.
    if (!value)
        return "<none>";
    const auto* s = std::get_if<std::string>(&value->storage());
    return s ? *s : "<not text>";
}

struct NumberCase {
    const char* what;
    UsageValue value;
    double expected;
};

TEST(UsageValue, NumbersKeepTwoSignificantDigits) {
    // Counts round to two digits, so 123 gives 120 and 999 gives 1000. Seconds become whole first,
    // and negative or non-finite ones give 0. A rate below 0.01 is 0 even where rounding would
    // keep it, as with 0.0099. Megabytes and gigabytes are decimal: 9,999 bytes is under 0.01 MB
    // and gives 0, while 1,500,000,000 bytes gives 2 GB. Memory counts in GiB and rounds down, so
    // one byte less than 16 GiB is 15.
    const NumberCase cases[] = {
        {"count 0", UsageValue::count(0), 0},
        {"count 7", UsageValue::count(7), 7},
        {"count 99", UsageValue::count(99), 99},
        {"count 123", UsageValue::count(123), 120},
        {"count 999", UsageValue::count(999), 1000},
        {"count -1234", UsageValue::count(-1234), -1200},
        {"count 1234567", UsageValue::count(1'234'567), 1'200'000},
        {"seconds -5", UsageValue::seconds(-5), 0},
        {"seconds NaN", UsageValue::seconds(kNaN), 0},
        {"seconds inf", UsageValue::seconds(kInf), 0},
        {"seconds 0.4", UsageValue::seconds(0.4), 0},
        {"seconds 0.5", UsageValue::seconds(0.5), 1},
        {"seconds 47.4", UsageValue::seconds(47.4), 47},
        {"seconds 59.5", UsageValue::seconds(59.5), 60},
        {"seconds 1234.5", UsageValue::seconds(1234.5), 1200},
        {"seconds 3599.6", UsageValue::seconds(3599.6), 3600},
        {"rate 0.005", UsageValue::rate(0.005), 0},
        {"rate 0.0099", UsageValue::rate(0.0099), 0},
        {"rate 0.01", UsageValue::rate(0.01), 0.01},
        {"rate 0.0149", UsageValue::rate(0.0149), 0.015},
        {"rate 0.125", UsageValue::rate(0.125), 0.13},
        {"rate 0.987", UsageValue::rate(0.987), 0.99},
        {"rate 0.996", UsageValue::rate(0.996), 1},
        {"rate 9.96", UsageValue::rate(9.96), 10},
        {"rate 12.5", UsageValue::rate(12.5), 13},
        {"rate -3.14159", UsageValue::rate(-3.14159), -3.1},
        {"rate NaN", UsageValue::rate(kNaN), 0},
        {"rate -inf", UsageValue::rate(-kInf), 0},
        {"mb 9999", UsageValue::mb(9'999), 0},
        {"mb 10000", UsageValue::mb(10'000), 0.01},
        {"mb 5000000", UsageValue::mb(5'000'000), 5},
        {"mb 123456789", UsageValue::mb(123'456'789), 120},
        {"mb -2500000", UsageValue::mb(-2'500'000), -2.5},
        {"gb 499999999", UsageValue::gb(499'999'999), 0},
        {"gb 500000000", UsageValue::gb(500'000'000), 1},
        {"gb 1499999999", UsageValue::gb(1'499'999'999), 1},
        {"gb 1500000000", UsageValue::gb(1'500'000'000), 2},
        {"gb -1500000000", UsageValue::gb(-1'500'000'000), -2},
        {"memory 16 GiB", UsageValue::memory(17'179'869'184ULL), 16},
        {"memory 16 GiB less a byte", UsageValue::memory(17'179'869'183ULL), 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double got = number(c.value);
        EXPECT_TRUE(std::isfinite(got));
        // The tolerance covers fractions such as 0.015. At 1,200,000 neighbouring doubles lie
        // further apart than 1e-12, so there the match must be exact.
        EXPECT_NEAR(got, c.expected, 1e-12);
        // -0.0 equals 0.0 in the comparison above, so the sign needs its own check. Inputs such as
        // -5 seconds or a rate of -inf could produce it.
        EXPECT_FALSE(std::signbit(got) && got == 0.0) << "negative zero";
    }
}

TEST(UsageValue, AllowListsPassOnlyTheirShapes) {
    struct Case {
        // The four factories share one signature, so a plain function pointer lets a single table
        // cover them.
        std::optional<UsageValue> (*make)(const QString&);
        const char* input;
        bool accepted;
    };
    // A version has at most four numeric parts, and a part of five digits is refused. Models start
    // with iPhone or iPad in exactly that case. A chip may have one suffix, so "Apple M1 Pro"
    // would fit but "Apple M1 Pro Max" does not. A language is a bare lower-case code without a
    // region.
    const Case cases[] = {
        {&UsageValue::version, "14.4.1", true},
        {&UsageValue::version, "1.2.3.4", true},
        {&UsageValue::version, "1.2.3.4.5", false},
        {&UsageValue::version, "12345.1", false},
        {&UsageValue::version, "", false},
        {&UsageValue::version, "14.a", false},
        {&UsageValue::version, "v14.4", false},
        {&UsageValue::model, "iPhone15,2", true},
        {&UsageValue::model, "iPad13,16", true},
        {&UsageValue::model, "iPhone 15,2", false},
        {&UsageValue::model, "iphone15,2", false},
        {&UsageValue::model, "Watch6,1", false},
        {&UsageValue::chip, "Apple M1", true},
        {&UsageValue::chip, "Apple M2 Pro", true},
        {&UsageValue::chip, "Apple M1 Ultra", true},
        {&UsageValue::chip, "Apple m1", false},
        {&UsageValue::chip, "Apple M1 Pro Max", false},
        {&UsageValue::chip, "Intel(R) Core(TM) i7-9750H", false},
        {&UsageValue::language, "en", true},
        {&UsageValue::language, "haw", true},
        {&UsageValue::language, "EN", false},
        {&UsageValue::language, "en-US", false},
        {&UsageValue::language, "e", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto value = c.make(QString::fromUtf8(c.input));
        EXPECT_EQ(value.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(text(value), c.input) << "carried unchanged";
        }
    }
    // The name and version are joined by a space, and an empty version leaves no trailing space.
    // If either part has the wrong shape the whole value is refused, rather than sent with that
    // part left out.
    EXPECT_EQ(text(UsageValue::system("debian", "12")), "debian 12");
    EXPECT_EQ(text(UsageValue::system("arch", "")), "arch");
    EXPECT_EQ(UsageValue::system("Debian GNU/Linux", "12"), std::nullopt);
    EXPECT_EQ(UsageValue::system("debian", "12 (bookworm)"), std::nullopt);
}

// A framework-style error of the app's own, with a code of its choosing.
struct AppError : std::runtime_error, UsageCodedError {
    // The message holds a name that must not reach the usage code. In the initialiser the outer
    // `code` is the member and the inner one the parameter.
    explicit AppError(std::string code) : std::runtime_error("Al's iPhone failed"), code(std::move(code)) {}
    std::string usageCode() const override { return code; }
    std::string code;
};

TEST(UsageValue, ErrorCodesNameTheKindAndNothingElse) {
    using dunmere::AcquisitionError;
    using dunmere::SQLiteError;
    // An exception_ptr can hold anything that was thrown, even the plain int in the last row, so
    // the rows need no common base class.
    struct Case {
        const char* what;
        std::exception_ptr error;
        std::string expected;
    };
    // A code is built from the error's type and case, plus a few details known to be harmless.
    // "Error Code -4" in a tool's output adds ".-4". A known database phrase is matched without
    // regard to case and written with underscores. With two phrases the order of the known list
    // decides, not their order in the message. System errors become "posix." and the number. An
    // app error's own code wins over its standard base class, loses characters such as spaces,
    // colons and "é", and is cut at 100 characters.
    const Case cases[] = {
        {"no device", std::make_exception_ptr(AcquisitionError::noDeviceConnected()),
         "AcquisitionError.noDeviceConnected"},
        {"backup failed with a tool code",
         std::make_exception_ptr(AcquisitionError::backupFailed(1, "ErrorDescription: Error Code -4 (Al's)")),
         "AcquisitionError.backupFailed.1.-4"},
        {"backup failed without", std::make_exception_ptr(AcquisitionError::backupFailed(1, "broke")),
         "AcquisitionError.backupFailed.1"},
        {"insufficient space",
         std::make_exception_ptr(AcquisitionError::insufficientDiskSpace(5, 1, "/home/al")),
         "AcquisitionError.insufficientDiskSpace"},
        {"locked", std::make_exception_ptr(SQLiteError::stepFailed("UPDATE x", "Database Is LOCKED")),
         "SQLiteError.stepFailed.database_is_locked"},
        {"io", std::make_exception_ptr(SQLiteError::openFailed("/home/al/a.sqlite", "disk I/O error")),
         "SQLiteError.openFailed.disk_i/o_error"},
        {"two phrases: list order wins",
         std::make_exception_ptr(
             SQLiteError::prepareFailed("SELECT", "database is locked; unable to open database file")),
         "SQLiteError.prepareFailed.unable_to_open_database_file"},
        {"sqlite other", std::make_exception_ptr(SQLiteError::stepFailed("SELECT", "no such table: x")),
         "SQLiteError.stepFailed"},
        {"drive", std::make_exception_ptr(dunmere::StorageError::driveNotConnected("Al's Drive")),
         "StorageError.driveNotConnected"},
        {"chat storage", std::make_exception_ptr(dunmere::BackupParserError::chatStorageMissing()),
         "BackupParserError.chatStorageMissing"},
        {"archive busy", std::make_exception_ptr(dunmere::ArchiveLockError::busy("/home/al/Archive")),
         "ArchiveLockError.busy"},
        {"cancelled", std::make_exception_ptr(dunmere::CancellationError()), "CancellationError"},
        {"os error", std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category(), "/home/al")),
         "posix.28"},
        {"file system error",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "copy", "/home/al/x", std::make_error_code(std::errc::permission_denied))),
         "posix.13"},
        {"app error", std::make_exception_ptr(AppError("LockError.writeFailed")), "LockError.writeFailed"},
        {"app error filtered", std::make_exception_ptr(AppError("Lock Error:\r\n bad é")), "LockErrorbad"},
        {"app error capped", std::make_exception_ptr(AppError(std::string(120, 'a') + " b")),
         std::string(100, 'a')},
        {"standard error", std::make_exception_ptr(std::invalid_argument("Al's chat")), "invalid_argument"},
        {"not an exception", std::make_exception_ptr(42), "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text(UsageValue::error(c.error)), c.expected);
    }
}

TEST(UsageValue, JsonBothWays) {
    // QJsonObject keeps its keys sorted, so the text starts with "f" whatever the order here. The
    // numbers are already rounded: 123 is written as 120 and 0.123 as 0.12.
    EXPECT_EQ(QJsonDocument(QJsonObject{{"n", UsageValue::count(123).toJson()},
                                        {"r", UsageValue::rate(0.123).toJson()},
                                        {"f", UsageValue(true).toJson()},
                                        {"t", UsageValue::word("prompt").toJson()}})
                  .toJson(QJsonDocument::Compact),
              R"({"f":true,"n":120,"r":0.12,"t":"prompt"})");

    // A QJsonDocument holds an array or an object at its top level, so a bare value is wrapped in
    // an array and taken out again.
    const auto decoded = [](const char* json) {
        const auto doc = QJsonDocument::fromJson(QByteArray("[") + json + "]");
        return UsageValue::fromJson(doc.array().at(0));
    };
    EXPECT_EQ(decoded("true"), UsageValue::flag(true));
    EXPECT_EQ(decoded("1"), UsageValue::count(1));
    EXPECT_EQ(decoded("\"1\""), UsageValue::fromJson(QJsonValue(QStringLiteral("1"))));
    // Text that looks like a number stays text when it is read back.
    EXPECT_NE(decoded("\"1\""), UsageValue::count(1));
    EXPECT_EQ(decoded("123"), UsageValue::fromJson(QJsonValue(123.0))) << "no rounding on the way back";
    // count(123) holds 120 while the decoded value holds 123. Decoding takes the number as it
    // stands, so a stored value is not rounded a second time.
    EXPECT_NE(decoded("123"), UsageValue::count(123));
    // Null, arrays and objects have no matching kind and give no value.
    EXPECT_EQ(decoded("null"), std::nullopt);
    EXPECT_EQ(decoded("[1]"), std::nullopt);
    EXPECT_EQ(decoded("{}"), std::nullopt);

    // One sample or more of each stored kind, with negative, fractional and very large numbers
    // among them. The version can be dereferenced because its shape is one the allow list accepts.
    const UsageValue samples[] = {UsageValue::count(-1234),
                                  UsageValue::rate(0.0149),
                                  UsageValue::mb(-2'500'000),
                                  UsageValue::seconds(3599.6),
                                  UsageValue::memory(1ULL << 40),
                                  UsageValue::flag(false),
                                  UsageValue::word("settings"),
                                  *UsageValue::version("1.2.3.4"),
                                  UsageValue::count(std::numeric_limits<long long>::max())};
    // Each sample goes through JSON text and back, not just through a QJsonValue, so a digit lost
    // in printing or parsing would show.
    for (const auto& v : samples)
        EXPECT_EQ(UsageValue::fromJson(
                      QJsonDocument::fromJson(QJsonDocument(QJsonArray{v.toJson()}).toJson()).array().at(0)),
                  v);
}

TEST(UsageValue, EqualityIsByKindAndPayload) {
    // Counts and rates both store a double, so which factory made the value does not matter. A
    // flag, a number and a text differ even where they look alike, as true, 1 and "1" do.
    EXPECT_EQ(UsageValue::count(1), UsageValue::rate(1.0));
    EXPECT_EQ(UsageValue::rate(0.0), UsageValue::rate(-0.0));
    EXPECT_NE(UsageValue::flag(true), UsageValue::count(1));
    EXPECT_NE(UsageValue::word("1"), UsageValue::count(1));
    EXPECT_EQ(UsageValue(true), UsageValue::flag(true));
}

} // namespace
