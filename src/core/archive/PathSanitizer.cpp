/*
 * Builds each name by cleaning free text and then joining fixed parts to it. The folder builders
 * make their suffix, a phone number or a piece of hash, before they clean the name, pass its byte
 * length to sanitizeComponent as reserved room and append it afterwards, so the cut falls on the
 * name and not on the suffix. Text is normalized, replaced and upper-cased as UTF-16 in ICU, while
 * lengths are counted on the UTF-8 form. Dates go through dateFields, which keeps one calendar per
 * thread and shares one default time zone; the functions need no particular order of calls.
 */
#include "core/archive/PathSanitizer.h"

#include "core/model/TextUtil.h"
#include "core/platform/Sha256.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace dunmere::PathSanitizer {
namespace {

// The most bytes of a media file's extension: the extension comes from the backup, so a crafted one
// must not push the name past the file system's limit.
constexpr std::int64_t kMaxExtensionBytes = 16;

// The calendar's own limit (about 5.8 million years either side of 1970), in milliseconds.
constexpr double kMaxCalendarMillis = 183882168921600000.0;

// Characters that never stay in a name; C0 control characters are replaced as well.
bool isIllegal(UChar32 c) {
    switch (c) {
    case '/':
    case ':':
    case '\\':
    case '?':
    case '%':
    case '*':
    case '|':
    case '"':
    case '<':
    case '>':
    case '\r':
    case '\n':
    case '\t':
    case 0:
        return true;
    default:
        // Space (0x20) and what lies above it stays, DEL (0x7F) and non-ASCII characters included.
        return c < 0x20;
    }
}

// Expects text already upper-cased and cut before its extension, since the comparison is exact.
bool isWindowsReservedName(std::string_view upper) {
    static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
    if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end()) {
        return true;
    }
    // The length is tested first, so upper[3] exists. "COM1" matches, "COM0" and "COM10" do not.
    return upper.size() == 4 && (upper.substr(0, 3) == "COM" || upper.substr(0, 3) == "LPT") &&
           upper[3] >= '1' && upper[3] <= '9';
}

// Ill-formed UTF-8 turns into U+FFFD here, so text that has made the round trip through toUTF8 is
// well-formed.
icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString source = fromUTF8(text);
    if (U_FAILURE(status) || normalizer == nullptr) {
        return toUTF8(source);
    }
    const icu::UnicodeString composed = normalizer->normalize(source, status);
    return U_FAILURE(status) ? toUTF8(source) : toUTF8(composed);
}

// Every character that is illegal in a name becomes "_".
std::string replacingIllegal(std::string_view text) {
    const icu::UnicodeString source = fromUTF8(text);
    icu::UnicodeString out;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        out.append(isIllegal(c) ? UChar32('_') : c);
        // A character outside the basic plane takes two UTF-16 units. A step of one would land on
        // its second unit, where char32At gives the same character again, and the name would hold
        // it twice.
        i += U16_LENGTH(c);
    }
    return toUTF8(out);
}

// The result is a view into the given text and lives no longer than that text. The chars are
// compared byte by byte, so they must be ASCII.
std::string_view trimmingChars(std::string_view text, std::string_view chars) {
    const std::size_t begin = text.find_first_not_of(chars);
    if (begin == std::string_view::npos) {
        return {};
    }
    const std::size_t end = text.find_last_not_of(chars);
    return text.substr(begin, end - begin + 1);
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString s = fromUTF8(text);
    // The root locale keeps the result the same whatever language the user has set.
    s.toUpper(icu::Locale::getRoot());
    return toUTF8(s);
}

// A given text that is not empty (after trimming white space and newlines when asked).
std::optional<std::string> present(std::optional<std::string_view> text, bool trim) {
    if (!text) {
        return std::nullopt;
    }
    // Without trim, a text of nothing but spaces counts as present.
    std::string value = trim ? text::trimmed(*text) : std::string(*text);
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

std::int64_t byteLength(std::string_view text) {
    return std::int64_t(text.size());
}

// Names take the process's time zone as it was when first asked, so one run names consistently.
const icu::TimeZone& processTimeZone() {
    static const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    return *zone;
}

struct DateFields {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// None for a moment no calendar can show (not a number, or beyond the calendar's range): such a date
// is named as unknown rather than as a made-up year.
std::optional<DateFields> dateFields(Timestamp date, std::optional<std::string_view> timeZoneID) {
    const double millis = secondsSince1970(date) * 1000.0;
    // A comparison with NaN is false, so the range test alone would let it through.
    if (!std::isfinite(millis) || std::fabs(millis) > kMaxCalendarMillis) {
        return std::nullopt;
    }
    // Making a calendar costs far more than reading one, and an import names every file: each thread
    // keeps the one it made last, for its time zone.
    struct CachedCalendar {
        std::optional<std::string> zone;
        std::unique_ptr<icu::GregorianCalendar> calendar;
    };
    // Being per thread, the calendar can be set and read without a lock.
    thread_local CachedCalendar cached;
    UErrorCode status = U_ZERO_ERROR;
    const std::optional<std::string> zone =
        timeZoneID ? std::optional<std::string>(*timeZoneID) : std::nullopt;
    // The calendar is tested as well as the zone: on a thread's first call with no zone given,
    // both zones are empty and equal, yet there is no calendar to use.
    if (!cached.calendar || cached.zone != zone) {
        std::unique_ptr<icu::TimeZone> named;
        if (timeZoneID) {
            // For an ID it doesn't know, ICU returns a zone that behaves as GMT rather than null,
            // so such names carry GMT times.
            named.reset(icu::TimeZone::createTimeZone(fromUTF8(*timeZoneID)));
        }
        auto made = std::make_unique<icu::GregorianCalendar>(named ? *named : processTimeZone(),
                                                             icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        // Replaced only once the new calendar is made, so a failure leaves the old one and its
        // zone matching.
        cached = CachedCalendar{zone, std::move(made)};
    }
    icu::GregorianCalendar& calendar = *cached.calendar;
    // ICU calls do nothing once status holds a failure, so the single check after the last field
    // covers them all.
    calendar.setTime(millis, status);
    DateFields f;
    f.year = calendar.get(UCAL_YEAR, status);
    // ICU counts months from 0: March is 2 and becomes 3.
    f.month = calendar.get(UCAL_MONTH, status) + 1;
    f.day = calendar.get(UCAL_DATE, status);
    f.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    f.minute = calendar.get(UCAL_MINUTE, status);
    f.second = calendar.get(UCAL_SECOND, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return f;
}

// The backup's extension made safe for a file name: trimmed of "." and " ", lower-cased, illegal
// characters made "_" and capped; empty when nothing is left.
std::string cleanExtension(std::string_view fileExtension) {
    std::string ext = text::lowercased(trimmingChars(fileExtension, ". "));
    ext = replacingIllegal(ext);
    ext = truncate(ext, kMaxExtensionBytes);
    // Trimmed again because the cut can end on a dot: "abcdefghijklmno.pqr" is cut to 16 bytes,
    // "abcdefghijklmno.", and leaves 15 letters.
    return std::string(trimmingChars(ext, ". "));
}

} // namespace

std::string sanitizeComponent(std::string_view text, std::string_view fallback, std::int64_t reservingBytes) {
    // Composing comes before the cut because it changes the byte length: "e" with a combining
    // acute takes three bytes, the composed letter two.
    std::string name = text::trimmed(nfc(text));
    if (name.empty()) {
        return std::string(fallback);
    }
    name = replacingIllegal(name);
    name = text::replacingAll(name, "..", "_");
    // One pass can leave pairs behind, as four spaces become two. Each pass shortens the name, so
    // the loop ends.
    while (name.find("  ") != std::string::npos) {
        name = text::replacingAll(name, "  ", " ");
    }
    const std::int64_t limit = std::max<std::int64_t>(1, maxComponentBytes - reservingBytes);
    // Trimming follows the cut, which may expose a dot or space at the end.
    name = std::string(trimmingChars(truncate(name, limit), ". "));
    // A text of "." becomes empty only here, as does one whose first character is larger than the
    // limit.
    if (name.empty()) {
        return std::string(fallback);
    }
    const std::string_view stem = std::string_view(name).substr(0, name.find('.'));
    if (isWindowsReservedName(uppercased(trimmingChars(stem, " \t")))) {
        name += '_';
    }
    return name;
}

std::string personFolderName(std::optional<std::string_view> displayName,
                             std::optional<std::string_view> phoneNumber,
                             std::optional<std::string_view> jid) {
    const std::optional<std::string> phone = present(phoneNumber, false);
    const std::optional<std::string> name = present(displayName, true);
    const std::optional<std::string> address = present(jid, false);
    if (phone) {
        const std::string p = sanitizeComponent(*phone, "Unknown");
        // A name that is just the number again would print it twice, so the phone number stands
        // alone.
        if (!name || *name == *phone || text::numberCharacters(*name) == text::numberCharacters(*phone)) {
            return p;
        }
        const std::string suffix = " (" + p + ")";
        // With phone "+123" the suffix is 7 bytes and leaves the name 193. A name that cleans to
        // nothing takes the number as fallback: "+123 (+123)".
        return sanitizeComponent(*name, p, byteLength(suffix)) + suffix;
    }
    if (name) {
        if (!address) {
            return sanitizeComponent(*name, "Unknown");
        }
        // The hash keeps contacts of the same name in separate folders. The suffix is 9 bytes, so
        // the name gets at most 191.
        const std::string suffix = " [" + shortHash(*address, 6) + "]";
        return sanitizeComponent(*name, "Unknown", byteLength(suffix)) + suffix;
    }
    if (!address) {
        return "Unknown Contact";
    }
    return "Contact [" + shortHash(*address, 8) + "]";
}

std::string groupFolderName(std::optional<std::string_view> groupName, std::string_view jid) {
    // Made from the address, not the name, so this part stays the same when a group is renamed.
    const std::string suffix = " [" + shortHash(jid, 6) + "]";
    if (const std::optional<std::string> name = present(groupName, true)) {
        return sanitizeComponent(*name, "Group", byteLength(suffix)) + suffix;
    }
    return "Group" + suffix;
}

std::string mediaFileName(std::optional<Timestamp> date, MediaType mediaType, std::string_view shortID,
                          std::string_view fileExtension, std::optional<std::string_view> versionSuffix,
                          std::optional<std::string_view> timeZoneID) {
    // Stays in place both when no date is given and when dateFields can't show it.
    std::string name = "unknown-date";
    if (date) {
        if (const std::optional<DateFields> f = dateFields(*date, timeZoneID)) {
            std::array<char, 64> buffer{};
            // Four digits are the year's least width, not its most: a seven-digit year gives 20
            // characters, well within the buffer.
            std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02d_%02d%02d%02d", int(f->year),
                          int(f->month), int(f->day), int(f->hour), int(f->minute), int(f->second));
            name = buffer.data();
        }
    }
    name += '_';
    name += toRaw(mediaType);
    name += '_';
    name += shortID;
    if (versionSuffix) {
        name += '_';
        name += *versionSuffix;
    }
    name += mediaFileExtension(fileExtension);
    return name;
}

std::string mediaFileExtension(std::string_view fileExtension) {
    const std::string ext = cleanExtension(fileExtension);
    return ext.empty() ? ext : "." + ext;
}

std::string yearFolderName(std::optional<Timestamp> date, std::optional<std::string_view> timeZoneID) {
    if (date) {
        if (const std::optional<DateFields> f = dateFields(*date, timeZoneID)) {
            std::array<char, 16> buffer{};
            std::snprintf(buffer.data(), buffer.size(), "%04d", int(f->year));
            return buffer.data();
        }
    }
    return "Unknown Date";
}

std::string shortHash(std::string_view text, std::size_t length) {
    // Six digits allow 16,777,216 values and eight about 4.3 billion, so two texts sharing a short
    // hash is unlikely but not impossible.
    return platform::sha256Hex(text).substr(0, length);
}

std::string truncate(std::string_view text, std::int64_t maxUTF8Bytes) {
    // Text that fits is returned unchanged, without the cost of making a break iterator.
    if (byteLength(text) <= maxUTF8Bytes) {
        return std::string(text);
    }
    if (maxUTF8Bytes <= 0) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the bytes of text in place, so nothing is copied before the final substr.
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // An ICU failure yields an empty string, which sanitizeComponent answers with its fallback.
    if (U_FAILURE(status) || !utext || !characters) {
        return {};
    }
    characters->setText(utext.get(), status);
    if (U_FAILURE(status)) {
        return {};
    }
    // On UTF-8 text the break positions are byte offsets.
    int32_t end = 0;
    // Keeps the last boundary within the limit. For "ab" and a two-byte letter the boundaries are
    // 1, 2 and 4, so a limit of 3 gives "ab". If the first character is already too long, end
    // stays 0 and the result is empty.
    for (int32_t next = characters->next(); next != icu::BreakIterator::DONE && next <= maxUTF8Bytes;
         next = characters->next()) {
        end = next;
    }
    return std::string(text.substr(0, std::size_t(end)));
}

} // namespace dunmere::PathSanitizer
