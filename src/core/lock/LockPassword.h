#pragma once

#include "core/model/Error.h"
#include "core/model/Timestamp.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dunmere {

// The salted, stretched form of the app lock's password (PBKDF2-HMAC-SHA256); never the password.
struct PasswordHash {
    std::vector<std::uint8_t> salt;
    std::int64_t rounds = 0;
    std::vector<std::uint8_t> key;

    // The fewest user-perceived characters a new lock password may have (the lock form enforces it).
    static constexpr int minimumLength = 6;
    static constexpr std::int64_t kRounds = 600'000;
    // A stored rounds count outside this range makes the record unreadable: far fewer would be a
    // weakened hash, far more would stall the check for minutes.
    static constexpr std::int64_t kMinimumRounds = 1'000;
    static constexpr std::int64_t kMaximumRounds = 10'000'000;

    PasswordHash() = default;
    PasswordHash(std::vector<std::uint8_t> salt, std::int64_t rounds, std::vector<std::uint8_t> key)
        : salt(std::move(salt)), rounds(rounds), key(std::move(key)) {}
    // A new hash: 16 random bytes of salt, 600000 rounds. Slow: run it off the main thread. Throws
    // `LockPasswordError` when the system's random source or the derivation fails (nothing is kept).
    explicit PasswordHash(std::string_view password);
    // The same with another rounds count in the accepted range (for tools and tests that must be quick).
    static PasswordHash withRounds(std::string_view password, std::int64_t rounds);

    // Whether the password derives this key with this salt and rounds; compares in constant time.
    // False for a key of another length and for a rounds count outside the accepted range. Slow.
    bool matches(std::string_view password) const;

    bool operator==(const PasswordHash&) const = default;

    nlohmann::json toJson() const;
    // Absent when a key is missing, of the wrong type, not canonical Base64, or the rounds are out of range.
    static std::optional<PasswordHash> fromJson(const nlohmann::json& json);
};

class LockPasswordError : public Error {
public:
    using Error::Error;
};

// Wrong password tries since the last reset, and the back-off that follows them.
struct WrongTries {
    std::int64_t count = 0;
    std::optional<Timestamp> waitUntil;

    static constexpr std::int64_t kLongestWait = 900;

    // Counts one wrong try; from the fifth on starts a new wait of 30 s doubling per try, at most 900 s.
    void add(Timestamp now);
    // Whole seconds still to wait, rounded up, 0 to 900.
    std::int64_t secondsToWait(Timestamp now) const;
    // Brings a wait that ends more than 900 s after `now` (a stored value edited by hand, or a clock
    // set back) down to 900 s from now, so it ends.
    void clampWait(Timestamp now);

    bool operator==(const WrongTries&) const = default;

    // {"count": n, "waitUntil": seconds since 2001-01-01 UTC} ("waitUntil" left out when absent).
    nlohmann::json toJson() const;
    static std::optional<WrongTries> fromJson(const nlohmann::json& json);
};

// Checking and masking the address that reset codes are sent to.
namespace EmailAddress {
// The address trimmed of Unicode white space, or absent when it is not an acceptable address.
std::optional<std::string> clean(std::string_view text);
// All of the name part but its first character hidden: "a•••@example.com"; "•••" without a usable "@".
std::string masked(std::string_view text);
} // namespace EmailAddress

} // namespace dunmere
