/*
 * Checks date texts against ICU's process-wide default locale and time zone, which each test sets
 * to what it needs before formatting.
 */
#include "core/model/DateFormat.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

using namespace dunmere;

TEST(DateFormatTest, UsesLocaleAndTimeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // adoptDefault takes ownership of the new zone, so it must not be deleted here. It stays the
    // default for later tests in the process.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Tokyo"));
    // 2024-12-31 20:30 UTC is already New Year's Day in Tokyo.
    const Timestamp t = timestampFromSeconds(1735677000);
    EXPECT_EQ(date_format::localized(t, date_format::Style::medium, date_format::Style::none), "Jan 1, 2025");
    const std::string withTime =
        date_format::localized(t, date_format::Style::medium, date_format::Style::shortStyle);
    // Only parts are checked, because the joining words and the space before AM or PM vary between
    // ICU releases.
    EXPECT_NE(withTime.find("Jan 1, 2025"), std::string::npos) << withTime;
    EXPECT_NE(withTime.find("5:30"), std::string::npos) << withTime;
}

TEST(DateFormatTest, RelativeNamesNearDaysAndPicksTheLargestUnit) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    const Timestamp now = timestampFromSeconds(1'700'000'000);
    const struct {
        double ago;
        const char* text;
    } cases[] = {
        {86'400, "yesterday"},      {3 * 86'400, "3 days ago"},  {2 * 604'800, "2 weeks ago"},
        {3 * 3'600, "3 hours ago"}, {400 * 86'400, "last year"},
    };
    // The largest unit that fits is used: 14 days read as 2 weeks, and 400 days as last year.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ago);
        EXPECT_EQ(date_format::relative(timestampFromSeconds(1'700'000'000 - c.ago), now), c.text);
    }
}
