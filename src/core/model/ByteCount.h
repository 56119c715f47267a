#pragma once

#include <cstdint>
#include <string>

namespace dunmere {

// The one byte-count text of every size the system shows, in decimal units: "Zero KB", "1 byte",
// "N bytes" below 1000, then "12 KB", "1.5 MB", "1.23 GB" (no decimals for KB, one for MB, two from GB
// on, trailing zeros dropped, rounded to nearest).
std::string formatByteCount(std::int64_t bytes);

} // namespace dunmere
