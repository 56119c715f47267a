#include "core/model/ByteCount.h"

#include <array>

namespace dunmere {
namespace {

struct Unit {
    const char* name;
    std::uint64_t size;
    int decimals;
};

constexpr std::array<Unit, 6> kUnits{{
    {"KB", 1'000ULL, 0},
    {"MB", 1'000'000ULL, 1},
    {"GB", 1'000'000'000ULL, 2},
    {"TB", 1'000'000'000'000ULL, 2},
    {"PB", 1'000'000'000'000'000ULL, 2},
    {"EB", 1'000'000'000'000'000'000ULL, 2},
}};

std::uint64_t powerOfTen(int n) {
    std::uint64_t p = 1;
    for (int i = 0; i < n; ++i) {
        p *= 10;
    }
    return p;
}

// The magnitude in the first unit whose rounded value stays below 1000, worked in integers so
// that rounding is exact.
std::string formatMagnitude(std::uint64_t bytes) {
    if (bytes == 0) {
        return "Zero KB";
    }
    if (bytes == 1) {
        return "1 byte";
    }
    if (bytes < 1000) {
        return std::to_string(bytes) + " bytes";
    }
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        const Unit& unit = kUnits[i];
        const std::uint64_t scale = powerOfTen(unit.decimals);
        const std::uint64_t step = unit.size / scale;
        // Rounded count of hundredths (or tenths, or wholes) of the unit; half rounds up.
        const std::uint64_t steps = bytes / step + (bytes % step >= step - step / 2 ? 1 : 0);
        if (steps >= 1000 * scale && i + 1 < kUnits.size()) {
            continue;
        }
        std::string text = std::to_string(steps / scale);
        std::uint64_t fraction = steps % scale;
        int digits = unit.decimals;
        while (digits > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        if (digits > 0) {
            std::string decimals = std::to_string(fraction);
            decimals.insert(0, std::size_t(digits) - decimals.size(), '0');
            text += "." + decimals;
        }
        return text + " " + unit.name;
    }
    return {};
}

} // namespace

std::string formatByteCount(std::int64_t bytes) {
    if (bytes < 0) {
        // Magnitude without overflow, also for the smallest value.
        return "-" + formatMagnitude(std::uint64_t(-(bytes + 1)) + 1);
    }
    return formatMagnitude(std::uint64_t(bytes));
}

} // namespace dunmere
