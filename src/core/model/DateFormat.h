#pragma once

#include "core/model/Timestamp.h"

#include <string>

namespace dunmere::date_format {

enum class Style { none, shortStyle, medium, longStyle, full };

// A date in the process locale and time zone, with the given date and time styles.
std::string localized(Timestamp t, Style dateStyle, Style timeStyle);

} // namespace dunmere::date_format
