#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace dunmere {

// A point in time as seconds since 1970 in a double, so it round-trips exactly through
// the index (REAL) and the manifest (JSON numbers).
using Seconds = std::chrono::duration<double>;
using Timestamp = std::chrono::time_point<std::chrono::system_clock, Seconds>;

inline Timestamp timestampFromSeconds(double secondsSince1970) {
    return Timestamp(Seconds(secondsSince1970));
}
inline double secondsSince1970(Timestamp t) {
    return t.time_since_epoch().count();
}
inline Timestamp currentTime() {
    return std::chrono::time_point_cast<Seconds>(std::chrono::system_clock::now());
}

// The clock seam: components that read the time take one of these, so tests can fix it.
using Clock = std::function<Timestamp()>;

} // namespace dunmere

template <> struct std::hash<dunmere::Timestamp> {
    size_t operator()(const dunmere::Timestamp& t) const noexcept {
        return std::hash<double>{}(t.time_since_epoch().count());
    }
};
