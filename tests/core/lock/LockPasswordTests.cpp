/*
 * Checks the stored password hash, the growing wait after wrong passwords, and the cleaning and
 * masking of email addresses. A hash is derived from a password or rebuilt from its JSON record,
 * and matches derives again with the stored salt and rounds. WrongTries counts failures and sets
 * the moment until which the next try must wait. Time is passed in by the caller throughout, so no
 * test sleeps or reads the clock.
 */
#include "core/lock/LockPassword.h"

#include <gtest/gtest.h>

using namespace dunmere;

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Reads two hex digits per byte, so "c5e4" gives C5 and E4. A last odd digit would be dropped
// silently, and stoi throws when a pair does not start with a hex digit.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// A fixed start that the wait tests measure from, so their results do not depend on when they run.
const Timestamp t0 = timestampFromSeconds(1'800'000'000);

} // namespace

TEST(PasswordHash, DerivesTheStandardPbkdf2Sha256Key) {
    // The published PBKDF2-HMAC-SHA256 vector: "password", salt "salt", 4096 rounds.
    const PasswordHash hash(bytes("salt"), 4096,
                            fromHex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"));
    EXPECT_TRUE(hash.matches("password"));
    // Letter case and a trailing space both count; the password is not trimmed or folded before
    // hashing.
    EXPECT_FALSE(hash.matches("Password"));
    EXPECT_FALSE(hash.matches("password "));
    // The stored rounds are the ones used: the same key under other rounds does not match.
    PasswordHash otherRounds = hash;
    otherRounds.rounds = 4097;
    EXPECT_FALSE(otherRounds.matches("password"));
    // A key of another length never matches.
    for (std::size_t size : {31u, 33u}) {
        PasswordHash wrongLength = hash;
        // Resizing keeps the leading bytes, so 33 is the right key plus one extra byte. Comparing
        // only the shorter length would accept it.
        wrongLength.key.resize(size);
        EXPECT_FALSE(wrongLength.matches("password")) << size;
    }
}

TEST(PasswordHash, NewHashUsesFreshSaltAndNormalisesToNfc) {
    const std::string precomposed = "caf\u00e9 au lait";
    const std::string decomposed = "cafe\u0301 au lait";
    // The hash is made from e followed by a combining accent, which NFC joins into the single
    // character of the other spelling. Both must match, since keyboards and systems differ in
    // which form they send.
    const PasswordHash hash(decomposed);
    EXPECT_EQ(hash.rounds, 600'000);
    EXPECT_EQ(hash.salt.size(), 16u);
    EXPECT_EQ(hash.key.size(), 32u);
    EXPECT_TRUE(hash.matches(precomposed));
    EXPECT_TRUE(hash.matches(decomposed));
    // Normalising does not strip blanks, so a leading space still makes another password.
    EXPECT_FALSE(hash.matches(" cafe\u0301 au lait"));

    // Round trip through JSON keeps every byte; with fewer rounds it checks the same way.
    const auto back = PasswordHash::fromJson(nlohmann::json::parse(hash.toJson().dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, hash);
}

TEST(PasswordHash, ReadsOnlyCompleteRecordsWithSaneRounds) {
    const nlohmann::json good = {{"salt", "c2FsdA=="}, {"rounds", 100000}, {"key", "AAEC"}};
    ASSERT_TRUE(PasswordHash::fromJson(good));
    EXPECT_EQ(PasswordHash::fromJson(good)->rounds, 100000);
    EXPECT_EQ(PasswordHash::fromJson(good)->salt, bytes("salt"));

    // Each record departs from the good one in one respect. Rounds of 999 and 10,000,001 lie
    // outside the accepted range, and 18446744073709551615 does not fit a signed 64-bit integer,
    // where a careless conversion would turn it into -1.
    const struct {
        const char* name;
        nlohmann::json json;
    } bad[] = {
        {"no rounds", {{"salt", "c2FsdA=="}, {"key", "AAEC"}}},
        {"no salt", {{"rounds", 100000}, {"key", "AAEC"}}},
        {"rounds as text", {{"salt", "c2FsdA=="}, {"rounds", "100000"}, {"key", "AAEC"}}},
        {"rounds fractional", {{"salt", "c2FsdA=="}, {"rounds", 100000.5}, {"key", "AAEC"}}},
        {"too few rounds", {{"salt", "c2FsdA=="}, {"rounds", 999}, {"key", "AAEC"}}},
        {"too many rounds", {{"salt", "c2FsdA=="}, {"rounds", 10'000'001}, {"key", "AAEC"}}},
        {"negative rounds", {{"salt", "c2FsdA=="}, {"rounds", -600000}, {"key", "AAEC"}}},
        {"rounds beyond 64 bits",
         {{"salt", "c2FsdA=="}, {"rounds", 18446744073709551615ull}, {"key", "AAEC"}}},
        {"unpadded base64", {{"salt", "c2FsdA"}, {"rounds", 100000}, {"key", "AAEC"}}},
        {"bad base64", {{"salt", "c2F*dA=="}, {"rounds", 100000}, {"key", "AAEC"}}},
        {"base64 with a line break", {{"salt", "c2Fs\ndA=="}, {"rounds", 100000}, {"key", "AAEC"}}},
        {"not an object", nlohmann::json::array()},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(PasswordHash::fromJson(c.json)) << c.name;

    // A hand-edited record with absurd rounds is refused before any derivation runs.
    PasswordHash huge(bytes("salt"), 4'000'000'000LL, std::vector<std::uint8_t>(32));
    EXPECT_FALSE(huge.matches("password"));
}

TEST(WrongTries, BackOffTableCapsAndSaturates) {
    WrongTries tries;
    // Four tries are free, the fifth waits 30 seconds and each later one doubles it up to 480. The
    // tenth would be 960 and is held at 900.
    const std::int64_t expected[] = {0, 0, 0, 0, 30, 60, 120, 240, 480, 900, 900, 900};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Tries are 1000 seconds apart, longer than the longest wait, so each one starts after the
        // previous wait has ended.
        const Timestamp now = t0 + Seconds(double(i) * 1000);
        tries.add(now);
        EXPECT_EQ(tries.count, std::int64_t(i + 1));
        EXPECT_EQ(tries.secondsToWait(now), expected[i]) << "try " << i + 1;
        if (i < 4) {
            EXPECT_FALSE(tries.waitUntil);
        } else {
            EXPECT_EQ(*tries.waitUntil, now + Seconds(double(expected[i]))); // a new wait from its own moment
        }
    }

    WrongTries hand;
    // One more than INT64_MAX would overflow, so the count stays put and the wait stays at its
    // cap.
    hand.count = INT64_MAX;
    hand.add(t0);
    EXPECT_EQ(hand.count, INT64_MAX);
    EXPECT_EQ(hand.secondsToWait(t0), 900);
}

TEST(WrongTries, SecondsToWaitRoundsUpAndClamps) {
    WrongTries tries;
    EXPECT_EQ(tries.secondsToWait(t0), 0);
    // Part seconds round up, so 0.1 left shows as 1 and never as 0 while the wait still runs. A
    // moment in the past gives 0. The value 1e300 is far beyond a 64-bit integer, so the limit
    // must apply before any conversion.
    const struct {
        double ahead;
        std::int64_t seconds;
    } cases[] = {{0.1, 1}, {29.2, 30}, {30.0, 30}, {-1, 0}, {0, 0}, {5000, 900}, {1e300, 900}};
    for (const auto& c : cases) {
        tries.waitUntil = t0 + Seconds(c.ahead);
        EXPECT_EQ(tries.secondsToWait(t0), c.seconds) << c.ahead;
    }
    // A wait set far ahead by hand is brought down to 15 minutes, so it ends.
    tries.waitUntil = t0 + Seconds(1e12);
    tries.clampWait(t0);
    EXPECT_EQ(*tries.waitUntil, t0 + Seconds(900.0));
    EXPECT_EQ(tries.secondsToWait(t0 + Seconds(900.0)), 0);
    tries.waitUntil = t0 + Seconds(10.0);
    tries.clampWait(t0);
    // A wait already below the cap is left as it was.
    EXPECT_EQ(*tries.waitUntil, t0 + Seconds(10.0));
}

TEST(WrongTries, JsonForm) {
    WrongTries three;
    three.count = 3;
    // With no wait set, the field is left out of the record; on reading, null means the same as
    // absent.
    EXPECT_EQ(three.toJson(), nlohmann::json::parse(R"({"count":3})"));
    EXPECT_EQ(WrongTries::fromJson(nlohmann::json::parse(R"({"count":3})")), three);
    EXPECT_EQ(WrongTries::fromJson(nlohmann::json::parse(R"({"count":3,"waitUntil":null})")), three);
    // The count is required and must be a number, and a wait of the wrong type refuses the whole
    // record rather than being ignored.
    EXPECT_FALSE(WrongTries::fromJson(nlohmann::json::parse("{}")));
    EXPECT_FALSE(WrongTries::fromJson(nlohmann::json::parse(R"({"count":"3"})")));
    EXPECT_FALSE(WrongTries::fromJson(nlohmann::json::parse(R"({"count":3,"waitUntil":"soon"})")));

    // "waitUntil" counts from 2001-01-01 UTC.
    WrongTries waiting;
    waiting.count = 5;
    // 978,307,200 is 2001-01-01 in Unix seconds, so 12.5 is what gets written. That fraction is
    // exact in binary, which allows the plain equality check.
    waiting.waitUntil = timestampFromSeconds(978'307'200.0 + 12.5);
    EXPECT_EQ(waiting.toJson()["waitUntil"].get<double>(), 12.5);
    EXPECT_EQ(WrongTries::fromJson(waiting.toJson()), waiting);
}

TEST(EmailAddress, CleanAcceptsOnlyPlainAddresses) {
    // White space is trimmed at both ends, including the no-break space and the line separator,
    // but refused inside. Letter case is kept as typed, and a one-letter last part such as ".c" is
    // refused.
    const struct {
        std::string text;
        std::optional<std::string> cleaned;
    } cases[] = {
        {"  ana@example.com\n", "ana@example.com"},
        {"\u00a0\u2003Ana.Lopez@Example.COM\u2028", "Ana.Lopez@Example.COM"},
        {"a@mail.sub.example.org", "a@mail.sub.example.org"},
        {"jos\u00e9@correo.es", "jos\u00e9@correo.es"},
        {"ana@example.c", std::nullopt},
        {"ana@@example.com", std::nullopt},
        {"an a@example.com", std::nullopt},
        {"ana\u2003x@example.com", std::nullopt}, // Unicode white space inside
        {"ana@localhost", std::nullopt},
        {"<ana@example.com>", std::nullopt},
        {"ana@example.com.", std::nullopt},
        {"ana@example..", std::nullopt},
        {"a,b@example.com", std::nullopt},
        {"\"ana\"@example.com", std::nullopt},
        {"@example.com", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmailAddress::clean(c.text), c.cleaned) << c.text;

    // 254 bytes is the longest accepted, 255 is refused.
    const std::string domain = "@example.com";
    // The domain with its @ takes 12 bytes, leaving 242 for the name.
    const std::string longest = std::string(254 - domain.size(), 'a') + domain;
    ASSERT_EQ(longest.size(), 254u);
    EXPECT_EQ(EmailAddress::clean(longest), longest);
    EXPECT_EQ(EmailAddress::clean("b" + longest), std::nullopt);
}

TEST(EmailAddress, MaskHidesTheNamePart) {
    const struct {
        std::string text;
        std::string masked;
    } cases[] = {
        {"ana@example.com", "a\u2022\u2022\u2022@example.com"},
        {"a@example.com", "a\u2022\u2022\u2022@example.com"},
        {"ab@c@example.com", "a\u2022\u2022\u2022@example.com"},
        {"e\u0301va@example.com", "e\u0301\u2022\u2022\u2022@example.com"}, // one user-perceived character
        {"@example.com", "\u2022\u2022\u2022"},
        {"no address", "\u2022\u2022\u2022"},
        {"", "\u2022\u2022\u2022"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmailAddress::masked(c.text), c.masked) << c.text;
}
