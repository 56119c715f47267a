#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace dunmere {

// Mixes the hash of each value into one, in order; used by the records' std::hash.
inline void hashMix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T> void hashMix(std::size_t& seed, const T& value) {
    hashMix(seed, std::hash<T>{}(value));
}

template <typename T> void hashMix(std::size_t& seed, const std::optional<T>& value) {
    hashMix(seed, value.has_value() ? std::size_t{1} : std::size_t{0});
    if (value) {
        hashMix(seed, *value);
    }
}

template <typename... Ts> std::size_t hashAll(const Ts&... values) {
    std::size_t seed = 0;
    (hashMix(seed, values), ...);
    return seed;
}

} // namespace dunmere
