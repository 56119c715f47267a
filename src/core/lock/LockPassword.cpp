/*
 * Derives and checks password keys with PBKDF2, makes repeated wrong tries wait longer and longer,
 * and checks and masks email addresses. Making a hash and matching against it both go through
 * derive(), so the salt, rounds and key kept in the object are enough to repeat the calculation.
 * Hashes and try counts go to JSON and back, and the reading side gives no value when a field is
 * missing or has the wrong type. The waiting code takes the current time from its caller.
 */
#include "core/lock/LockPassword.h"

#include "core/model/TextUtil.h"

#include <cmath>
#include <limits>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace dunmere {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
// Seconds from 1970-01-01 to 2001-01-01, the origin of the stored wait.
constexpr double kReferenceDateOffset = 978'307'200.0;

// The same visible text can arrive as different code points, such as an accented letter in one
// piece or as a letter plus a combining accent. NFC brings both to one form, so both give the same
// key.
std::optional<std::string> nfcUtf8(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr)
        return std::nullopt;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

// The 32-byte key, or absent when the derivation fails or the rounds are out of range.
std::optional<std::vector<std::uint8_t>> derive(std::string_view password,
                                                const std::vector<std::uint8_t>& salt, std::int64_t rounds) {
    // Checked before the costly work, so a count out of range makes withRounds() throw and
    // matches() answer false without any hashing.
    if (rounds < PasswordHash::kMinimumRounds || rounds > PasswordHash::kMaximumRounds)
        return std::nullopt;
    std::optional<std::string> bytes = nfcUtf8(password);
    if (!bytes)
        return std::nullopt;
    std::vector<std::uint8_t> key(kKeyBytes);
    const int ok = PKCS5_PBKDF2_HMAC(bytes->data(), static_cast<int>(bytes->size()), salt.data(),
                                     static_cast<int>(salt.size()), static_cast<int>(rounds), EVP_sha256(),
                                     static_cast<int>(key.size()), key.data());
    // Wipes this copy of the password before the result is looked at, so a failed derivation wipes
    // it too. OPENSSL_cleanse is used because a compiler may drop a plain memset on a buffer that
    // is not read again.
    OPENSSL_cleanse(bytes->data(), bytes->size());
    if (ok != 1)
        return std::nullopt;
    return key;
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    // Four characters for every started group of three bytes: 16 bytes give 24 characters, 32
    // bytes give 44. EVP_EncodeBlock also writes a closing zero byte, which falls on the string's
    // own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Standard padded Base64 only: anything that does not encode back to the same text is refused.
std::optional<std::vector<std::uint8_t>> fromBase64(const std::string& text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    if (text.empty())
        return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes, so 44 characters ending in one "=" report 33
    // bytes, and one is taken off to leave 32.
    std::size_t size = static_cast<std::size_t>(decoded);
    if (text.ends_with("=="))
        size -= 2;
    else if (text.ends_with("="))
        size -= 1;
    out.resize(size);
    // The decoder tolerates whitespace around the text and stray bits in the last character;
    // encoding again exposes both.
    if (base64(out) != text)
        return std::nullopt;
    return out;
}

} // namespace

PasswordHash::PasswordHash(std::string_view password) : PasswordHash(withRounds(password, kRounds)) {}

PasswordHash PasswordHash::withRounds(std::string_view password, std::int64_t rounds) {
    // A new random salt for each hash means that hashing the same password twice gives different
    // keys.
    std::vector<std::uint8_t> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw LockPasswordError("The system's random source failed.");
    std::optional<std::vector<std::uint8_t>> derived = derive(password, salt, rounds);
    if (!derived)
        throw LockPasswordError("The password could not be hashed.");
    return PasswordHash(std::move(salt), rounds, std::move(*derived));
}

// Repeats the derivation with the stored salt and rounds. The sizes must agree first because
// CRYPTO_memcmp reads key.size() bytes from both sides; its running time does not depend on where
// they differ. A failed derivation counts as no match.
bool PasswordHash::matches(std::string_view password) const {
    const std::optional<std::vector<std::uint8_t>> derived = derive(password, salt, rounds);
    if (!derived || derived->size() != key.size())
        return false;
    return CRYPTO_memcmp(derived->data(), key.data(), key.size()) == 0;
}

nlohmann::json PasswordHash::toJson() const {
    return {{"salt", base64(salt)}, {"rounds", rounds}, {"key", base64(key)}};
}

std::optional<PasswordHash> PasswordHash::fromJson(const nlohmann::json& json) {
    if (!json.is_object())
        return std::nullopt;
    const auto salt = json.find("salt");
    const auto rounds = json.find("rounds");
    const auto key = json.find("key");
    if (salt == json.end() || rounds == json.end() || key == json.end())
        return std::nullopt;
    // The types are settled before any get() because nlohmann::json throws when asked for a type
    // the value does not have.
    if (!salt->is_string() || !key->is_string() || !rounds->is_number_integer())
        return std::nullopt;
    // An unsigned value above the signed range is out of range as well.
    if (rounds->is_number_unsigned() && rounds->get<std::uint64_t>() > std::uint64_t(kMaximumRounds))
        return std::nullopt;
    const std::int64_t count = rounds->get<std::int64_t>();
    if (count < kMinimumRounds || count > kMaximumRounds)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> saltBytes = fromBase64(salt->get<std::string>());
    std::optional<std::vector<std::uint8_t>> keyBytes = fromBase64(key->get<std::string>());
    if (!saltBytes || !keyBytes)
        return std::nullopt;
    return PasswordHash(std::move(*saltBytes), count, std::move(*keyBytes));
}

void WrongTries::add(Timestamp now) {
    // The count stops at the largest value instead of overflowing.
    if (count < std::numeric_limits<std::int64_t>::max())
        ++count;
    if (count < 5)
        return;
    // 30 s doubled per try past the fifth; from the tenth on the cap holds, so no shift can overflow.
    const std::int64_t past = count - 5;
    // The fifth wrong try waits 30 s, the sixth 60 s and the ninth 480 s, each unless kLongestWait
    // is shorter. The wait runs from this latest try and replaces an earlier one.
    const std::int64_t wait = past >= 5 ? kLongestWait : std::min<std::int64_t>(30LL << past, kLongestWait);
    waitUntil = now + Seconds(static_cast<double>(wait));
}

std::int64_t WrongTries::secondsToWait(Timestamp now) const {
    if (!waitUntil)
        return 0;
    // Rounded up, so 0.2 s left is told as 1 and zero appears only once the wait is over.
    const double left = std::ceil((*waitUntil - now).count());
    if (!(left > 0)) // also a NaN
        return 0;
    // Compared as a double before the cast, since converting a value too large for the integer
    // type is undefined.
    if (left >= static_cast<double>(kLongestWait))
        return kLongestWait;
    return static_cast<std::int64_t>(left);
}

// Limits a wait that ends too far ahead, as after the clock was set back, to kLongestWait from
// now. A wait that ends sooner or is already over stays as it is.
void WrongTries::clampWait(Timestamp now) {
    if (!waitUntil)
        return;
    const Timestamp latest = now + Seconds(static_cast<double>(kLongestWait));
    if (!(*waitUntil <= latest)) // a NaN is clamped too
        waitUntil = latest;
}

nlohmann::json WrongTries::toJson() const {
    nlohmann::json json = {{"count", count}};
    // The time is stored in seconds since 2001, so one minute into that year (UTC) is written as
    // 60. Without a wait the field is left out.
    if (waitUntil)
        json["waitUntil"] = secondsSince1970(*waitUntil) - kReferenceDateOffset;
    return json;
}

std::optional<WrongTries> WrongTries::fromJson(const nlohmann::json& json) {
    if (!json.is_object())
        return std::nullopt;
    const auto count = json.find("count");
    if (count == json.end() || !count->is_number_integer())
        return std::nullopt;
    WrongTries tries;
    // A count beyond the signed range saturates rather than wrapping to a negative count.
    tries.count = count->is_number_unsigned() && count->get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                      ? std::numeric_limits<std::int64_t>::max()
                      : count->get<std::int64_t>();
    const auto wait = json.find("waitUntil");
    // A missing field and an explicit null both mean that no wait is set.
    if (wait != json.end() && !wait->is_null()) {
        if (!wait->is_number())
            return std::nullopt;
        const double seconds = wait->get<double>();
        if (!std::isfinite(seconds))
            return std::nullopt;
        tries.waitUntil = timestampFromSeconds(seconds + kReferenceDateOffset);
    }
    return tries;
}

namespace EmailAddress {

// Gives back the trimmed address, or nothing when it does not fit. The pattern wants exactly one
// "@", no whitespace, and at least two characters after the last dot: the domain "b.co" passes,
// "b.c" does not.
std::optional<std::string> clean(std::string_view text) {
    std::string trimmed = text::trimmed(text);
    // The limit is in bytes, not characters: 254 is the longest accepted.
    if (trimmed.size() >= 255)
        return std::nullopt;
    // Needed before the conversion below, which would replace broken bytes with a character the
    // pattern accepts, while the broken text itself would be returned.
    if (!text::isValidUTF8(trimmed))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    static const icu::UnicodeString pattern =
        icu::UnicodeString::fromUTF8(R"(^[^\s@<>,;:"]+@[^\s@<>,;:"]+\.[^\s@<>,;:".]{2,}$)");
    icu::RegexMatcher matcher(pattern, 0, status);
    if (U_FAILURE(status))
        return std::nullopt;
    const icu::UnicodeString subject =
        icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
    // The matcher refers to the subject instead of copying it, so the string must be a named
    // variable that outlives find().
    matcher.reset(subject);
    const bool found = matcher.find(status);
    if (U_FAILURE(status) || !found)
        return std::nullopt;
    return trimmed;
}

// Shows the first character, three bullets, and everything from the last "@" on. The bullets are
// the same for every name, so they do not tell its length.
std::string masked(std::string_view text) {
    static const std::string bullets = "\u2022\u2022\u2022";
    const std::size_t at = text.rfind('@');
    if (at == std::string_view::npos)
        return bullets;
    const std::string first = text::characterPrefix(text, 1);
    // With nothing before the "@", the first character is the "@" itself (at is 0, its size 1),
    // and only bullets are shown.
    if (at < first.size())
        return bullets;
    return first + bullets + std::string(text.substr(at));
}

} // namespace EmailAddress

} // namespace dunmere
