#include "core/model/DateFormat.h"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace dunmere::date_format {
namespace {

icu::DateFormat::EStyle toICU(Style s) {
    switch (s) {
    case Style::none:
        return icu::DateFormat::kNone;
    case Style::shortStyle:
        return icu::DateFormat::kShort;
    case Style::medium:
        return icu::DateFormat::kMedium;
    case Style::longStyle:
        return icu::DateFormat::kLong;
    case Style::full:
        return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

} // namespace

std::string localized(Timestamp t, Style dateStyle, Style timeStyle) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        toICU(dateStyle), toICU(timeStyle), icu::Locale::getDefault()));
    if (!format) {
        return {};
    }
    icu::UnicodeString text;
    format->format(secondsSince1970(t) * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string withPattern(Timestamp t, std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        icu::Locale::getDefault(), status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString text;
    format.format(secondsSince1970(t) * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace dunmere::date_format
