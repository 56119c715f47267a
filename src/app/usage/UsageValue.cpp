#include "usage/UsageValue.h"

#include <QRegularExpression>
#include <cmath>
#include <system_error>

namespace brimvale {

namespace {

// Rounds to two significant digits.
double twoSignificant(double value) {
    if (value == 0.0 || !std::isfinite(value))
        return 0.0;
    const double magnitude = std::floor(std::log10(std::fabs(value)));
    const double scale = std::pow(10.0, 1.0 - magnitude);
    return std::round(value * scale) / scale;
}

} // namespace

UsageValue UsageValue::flag(bool value) {
    return UsageValue(Storage(value));
}

UsageValue UsageValue::count(long long value) {
    return UsageValue(Storage(twoSignificant(static_cast<double>(value))));
}

UsageValue UsageValue::seconds(double value) {
    if (!(value >= 0.01))
        return UsageValue(Storage(0.0));
    return UsageValue(Storage(twoSignificant(std::round(value))));
}

UsageValue UsageValue::rate(double value) {
    return UsageValue(Storage(twoSignificant(value)));
}

UsageValue UsageValue::mb(long long bytes) {
    const double mb = static_cast<double>(bytes) / 1'000'000.0;
    const double rounded = twoSignificant(mb);
    return UsageValue(Storage(std::fabs(rounded) >= 10.0 ? std::round(rounded) : rounded));
}

UsageValue UsageValue::gb(long long bytes) {
    return UsageValue(Storage(std::round(static_cast<double>(bytes) / 1'000'000'000.0)));
}

std::optional<UsageValue> UsageValue::model(const QString& identifier) {
    static const QRegularExpression shape(QStringLiteral("^(iPhone|iPad|iPod)\\d{1,2},\\d{1,2}$"));
    if (!shape.match(identifier).hasMatch())
        return std::nullopt;
    return UsageValue(Storage(identifier.toStdString()));
}

std::optional<UsageValue> UsageValue::version(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^\\d{1,4}(\\.\\d{1,4}){0,3}$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    return UsageValue(Storage(text.toStdString()));
}

UsageValue UsageValue::error(const std::exception& error) {
    return UsageValue(Storage(usageErrorCode(error)));
}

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

std::string usageErrorCode(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        if (system->code().category() == std::generic_category() ||
            system->code().category() == std::system_category())
            return "posix." + std::to_string(system->code().value());
    }
    return "error";
}

} // namespace brimvale
