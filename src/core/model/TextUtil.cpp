/*
 * Converts, checks and measures UTF-8 text, using ICU where characters rather than bytes matter.
 * Lower-casing and the grapheme functions go through a UTF-16 copy, while trimming, validating and
 * repairing decode the bytes in place. Functions that cut by grapheme repair their input first, so
 * that byte offsets measured on the UTF-16 copy also fit the string being cut. Nothing is kept
 * between calls.
 */
#include "core/model/TextUtil.h"

#include <algorithm>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace dunmere::text {

// The root locale keeps the result independent of the user's language: "I" becomes "i" even on a
// Turkish system. The byte length can change, so offsets into the input do not carry over.
std::string lowercased(std::string_view utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string trimmed(std::string_view utf8) {
    // Forwards, pos is the first byte of the character to test; backwards, it is one past its last
    // byte. len receives the character's byte length, which the loops below use as their step.
    auto isSpaceAt = [&](std::size_t pos, int32_t& len, bool backwards) {
        int32_t i = int32_t(pos);
        UChar32 c = 0;
        if (backwards) {
            int32_t end = i;
            U8_PREV(utf8.data(), 0, i, c);
            len = end - i;
        } else {
            U8_NEXT(utf8.data(), i, int32_t(utf8.size()), c);
            len = i - int32_t(pos);
        }
        // A malformed sequence decodes to a negative value and counts as no space, so trimming
        // stops there and leaves the bytes as they are.
        return c >= 0 && (u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029);
    };
    std::size_t begin = 0;
    std::size_t end = utf8.size();
    int32_t len = 0;
    while (begin < end && isSpaceAt(begin, len, false)) {
        begin += std::size_t(len);
    }
    while (end > begin && isSpaceAt(end, len, true)) {
        end -= std::size_t(len);
    }
    return std::string(utf8.substr(begin, end - begin));
}

bool isValidUTF8(std::string_view bytes) {
    int32_t i = 0;
    const auto n = int32_t(bytes.size());
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(bytes.data(), i, n, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::string repairUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() + 8);
    int32_t i = 0;
    const auto n = int32_t(bytes.size());
    while (i < n) {
        const int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past the bad sequence even when it fails, so the loop always ends. "a",
        // 0xFF, "b" becomes five bytes: "a", the three bytes of U+FFFD, and "b".
        U8_NEXT(bytes.data(), i, n, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.data() + start, std::size_t(i - start));
        }
    }
    return out;
}

std::string cutForMessage(std::string_view text, std::size_t fullLength) {
    // Covers the default of 0 and any figure smaller than the text itself.
    fullLength = std::max(fullLength, text.size());
    if (fullLength <= kKeptOutputBytes) {
        return std::string(text);
    }
    // The text may be shorter than the limit while fullLength is above it; then all of it is kept
    // and only the note is added. If byte 4096 is the second byte of a two-byte character, the
    // loop below moves the cut to 4095.
    std::size_t cut = std::min(kKeptOutputBytes, text.size());
    // Back off the continuation bytes of a character the limit splits.
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + " … (cut, " + std::to_string(fullLength) + " bytes in all)";
}

} // namespace dunmere::text

#include <limits>
#include <memory>
#include <unicode/brkiter.h>

namespace dunmere::text {
namespace {

// Byte offset in utf8 after the first n grapheme clusters, and how many were found.
std::pair<std::size_t, std::size_t> graphemeSpan(std::string_view utf8, std::size_t n) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Malformed input turns into U+FFFD here, which may take more bytes than it replaces. The
    // returned offset therefore fits utf8 only if that was valid, which is why callers that cut
    // repair first.
    const icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    if (U_FAILURE(status) || !it) {
        return {utf8.size(), std::size_t(s.countChar32())};
    }
    it->setText(s);
    std::size_t count = 0;
    // Starts at 0, so n = 0 or an empty text gives an empty span.
    int32_t end = it->first();
    while (count < n) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) {
            break;
        }
        end = next;
        ++count;
    }
    // Boundaries are UTF-16 indexes, so the prefix is encoded again to learn its length in bytes:
    // "é" as one unit gives 2.
    std::string prefix;
    s.tempSubString(0, end).toUTF8String(prefix);
    return {prefix.size(), count};
}

} // namespace

std::size_t characterCount(std::string_view utf8) {
    // A limit that is never reached makes the walk run to the end of the text. Only the count is
    // used, so no repair is needed.
    return graphemeSpan(utf8, std::numeric_limits<std::size_t>::max()).second;
}

std::string characterPrefix(std::string_view utf8, std::size_t n) {
    const std::string repaired = repairUTF8(utf8);
    return repaired.substr(0, graphemeSpan(repaired, n).first);
}

std::string paddedOrCut(std::string_view utf8, std::size_t n) {
    const std::string repaired = repairUTF8(utf8);
    const auto [bytes, count] = graphemeSpan(repaired, n);
    std::string out = repaired.substr(0, bytes);
    // "ab" with n = 5 gets three spaces; a text cut at n clusters gets none.
    out.append(n - count, ' ');
    return out;
}

std::string numberCharacters(std::string_view utf8) {
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    icu::UnicodeString out;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        // Tests the numeric type, not just decimal digits, so "a1½" gives "1½". Characters are
        // kept as written, not turned into ASCII digits.
        if (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
            out.append(c);
        }
        i += U16_LENGTH(c);
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

std::string replacingAll(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = text.find(what, pos);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(with);
        // Goes on after the match in the source, so inserted text is never searched again: "aaa"
        // with "aa" replaced by "b" gives "ba". An empty what would leave pos in place and the
        // loop without an end.
        pos = hit + what.size();
    }
}

} // namespace dunmere::text
