/*
 * Turns timestamps into text through ICU, in the process's default locale: by style, by pattern,
 * or as a distance from another time. Each path converts to the unit ICU expects, lets ICU fill a
 * UnicodeString and returns it as UTF-8. A formatter that cannot be made gives an empty text
 * instead of an exception.
 */
#include "core/model/DateFormat.h"

#include <cmath>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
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
    // ICU dates are milliseconds since 1970 held in a double, hence the factor 1000.
    format->format(secondsSince1970(t) * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string withPattern(Timestamp t, std::string_view pattern) {
    return PatternFormatter(pattern).format(t);
}

// Defined here so that the header needs no ICU includes.
struct PatternFormatter::Impl {
    icu::SimpleDateFormat format;
};

PatternFormatter::PatternFormatter(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto impl = std::make_unique<Impl>(Impl{icu::SimpleDateFormat(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        icu::Locale::getDefault(), status)});
    // The status is known only after construction, so a failed formatter is dropped here and
    // format() then returns an empty text.
    if (U_SUCCESS(status))
        m_impl = std::move(impl);
}

// Must stay in this file: unique_ptr can delete Impl only where its type is complete.
PatternFormatter::~PatternFormatter() = default;

std::string PatternFormatter::format(Timestamp t) const {
    if (!m_impl)
        return {};
    icu::UnicodeString text;
    m_impl->format.format(secondsSince1970(t) * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string relative(Timestamp t, Timestamp now) {
    // Negative for the past, positive for the future; ICU picks "ago" or "in" from this sign.
    const double seconds = secondsSince1970(t) - secondsSince1970(now);
    const double away = std::fabs(seconds);
    struct Step {
        double size;
        URelativeDateTimeUnit unit;
    };
    // The largest unit of which at least one whole fits.
    static constexpr Step steps[] = {{31'536'000, UDAT_REL_UNIT_YEAR}, {2'592'000, UDAT_REL_UNIT_MONTH},
                                     {604'800, UDAT_REL_UNIT_WEEK},    {86'400, UDAT_REL_UNIT_DAY},
                                     {3'600, UDAT_REL_UNIT_HOUR},      {60, UDAT_REL_UNIT_MINUTE}};
    double amount = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        if (away >= step.size) {
            // Truncation goes towards zero, so a time is never overstated: 10 days ago is -864000
            // s, which passes the week step, and -864000 / 604800 = -1.43 becomes -1 week.
            amount = std::trunc(seconds / step.size);
            unit = step.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString text;
    formatter.format(amount, unit, text, status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace dunmere::date_format
