#pragma once

#include "core/model/Timestamp.h"

#include <string>
#include <string_view>

namespace dunmere::date_format {

enum class Style { none, shortStyle, medium, longStyle, full };

// A date in the process locale and time zone, with the given date and time styles.
std::string localized(Timestamp t, Style dateStyle, Style timeStyle);

// A date in the process locale and time zone, written with an ICU date pattern ("yyyy-MM",
// "LLLL yyyy"). Empty when the pattern is invalid.
std::string withPattern(Timestamp t, std::string_view pattern);

} // namespace dunmere::date_format
