/*
 * Checks the text made from a byte count, from zero through both ends of the 64-bit range.
 */
#include "core/model/ByteCount.h"

#include <gtest/gtest.h>
#include <limits>

using namespace dunmere;

TEST(ByteCountTest, DecimalUnitsWithRoundingAndTrimmedZeros) {
    // KB shows no decimals, MB up to one and GB up to two, with halves rounded up: 1,050,000
    // becomes 1.1 MB. The smallest value has no positive counterpart in 64 bits, so its sign
    // cannot be dropped by plain negation.
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {12'345, "12 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"}, // rounding up to 1000 KB moves on to the next unit
        {1'000'000, "1 MB"},
        {1'049'999, "1 MB"},
        {1'050'000, "1.1 MB"},
        {1'500'000, "1.5 MB"},
        {999'950'000, "1 GB"},
        {1'005'000'000, "1.01 GB"},
        {1'200'000'000, "1.2 GB"},
        {1'230'000'000, "1.23 GB"},
        {2'000'000'000, "2 GB"},
        {5'000'000'000'000, "5 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {-1, "-1 byte"},
        {-1'500'000, "-1.5 MB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatByteCount(c.bytes), c.text) << c.bytes;
    }
}
