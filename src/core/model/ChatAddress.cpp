/*
 * Reduces contact numbers and chat addresses to one comparable form, "+" followed by digits, and
 * gives no value when the input does not fit.
 */
#include "core/model/ChatAddress.h"

#include "core/model/TextUtil.h"

namespace dunmere::ChatAddress {

std::optional<std::string> normalizePhone(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string value = text::trimmed(*text);
    if (value.empty() || value.front() != '+') {
        return std::nullopt;
    }
    std::string digits;
    for (const char c : value) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    // Only digits count towards the length: "+49 (151) 2" has six and gives none, one digit more
    // is accepted.
    if (digits.size() <= 6) {
        return std::nullopt;
    }
    return "+" + digits;
}

std::optional<std::string> extractPhoneNumber(std::optional<std::string_view> jid) {
    // Group addresses stop here, because they end in another suffix.
    if (!jid || jid->empty() || !jid->ends_with(kPersonAddressSuffix)) {
        return std::nullopt;
    }
    const std::string number = text::numberCharacters(text::replacingAll(*jid, kPersonAddressSuffix, ""));
    if (number.empty()) {
        return std::nullopt;
    }
    return "+" + number;
}

} // namespace dunmere::ChatAddress
