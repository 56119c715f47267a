#pragma once

#include "core/model/Timestamp.h"

#include <memory>
#include <string>
#include <string_view>

namespace dunmere::date_format {

enum class Style { none, shortStyle, medium, longStyle, full };

// A date in the process locale and time zone, with the given date and time styles.
std::string localized(Timestamp t, Style dateStyle, Style timeStyle);

// A date in the process locale and time zone, written with an ICU date pattern ("yyyy-MM",
// "LLLL yyyy"). Empty when the pattern is invalid.
std::string withPattern(Timestamp t, std::string_view pattern);

// The same, made once for many dates: building the ICU formatter costs far more than formatting.
// The locale and time zone are the process's when it is made. Not shared between threads.
class PatternFormatter {
public:
    explicit PatternFormatter(std::string_view pattern);
    ~PatternFormatter();
    PatternFormatter(const PatternFormatter&) = delete;
    PatternFormatter& operator=(const PatternFormatter&) = delete;

    std::string format(Timestamp t) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl; // none when the pattern is invalid
};

// How long ago (or ahead) a time is from now, in words of the process locale, naming the near days
// ("yesterday", "3 days ago", "2 weeks ago"): the unit is the largest that fits, from seconds to years.
std::string relative(Timestamp t, Timestamp now);

} // namespace dunmere::date_format
