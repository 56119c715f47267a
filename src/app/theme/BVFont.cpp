/*
 * Builds the application's fonts from a size, a weight and two design flags. A role is looked up
 * as a Spec, which makeFont turns into a QFont through systemFont, changing the family afterwards
 * if the digits must have equal widths. Fonts for free sizes take the same path without a role.
 * Family choices and role fonts are kept in function statics, so they are settled on first use,
 * which needs a running QGuiApplication.
 */
#include "theme/BVFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <array>
#include <cmath>

namespace brimvale {

namespace {

// Rounded families from Debian's font packages, most fitting first.
constexpr std::array<const char*, 2> kRoundedFamilies{"Quicksand", "Comfortaa"};

QString systemSansFamily() {
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// The digits are measured on the finished font, since their widths depend on the family really
// chosen. Replacing the family keeps the pixel size.
QFont makeFont(const BVFont::Spec& fontSpec) {
    QFont font = BVFont::systemFont(fontSpec.size, fontSpec.weight, fontSpec.rounded);
    // Without font features (newer Qt), equal-width digits come from choosing a family whose digits
    // already are; the system sans-serif's are.
    if (fontSpec.monospacedDigits && !BVFont::hasEqualWidthDigits(font))
        font.setFamily(systemSansFamily());
    return font;
}

} // namespace

BVFont::Spec BVFont::fontSpec(Role role) {
    switch (role) {
    case Role::Display:
        return {34, QFont::Bold, true, false};
    case Role::Title:
        return {26, QFont::Bold, true, false};
    case Role::Heading:
        return {20, QFont::DemiBold, true, false};
    case Role::Body:
        return {16, QFont::Normal, false, false};
    case Role::BodyStrong:
        return {16, QFont::DemiBold, false, false};
    case Role::Small:
        return {14, QFont::Normal, false, false};
    case Role::Number:
        // Number leaves the switch for the return below, which also gives the function a result
        // after the last case.
        break;
    }
    return {26, QFont::Bold, true, true};
}

const QFont& BVFont::font(Role role) {
    // The role's numeric value is the index, so this list must stay in the order of the Role enum,
    // and a new role needs both a new entry and a larger array size.
    static const std::array<QFont, 7> fonts{
        makeFont(fontSpec(Role::Display)),    makeFont(fontSpec(Role::Title)),
        makeFont(fontSpec(Role::Heading)),    makeFont(fontSpec(Role::Body)),
        makeFont(fontSpec(Role::BodyStrong)), makeFont(fontSpec(Role::Small)),
        makeFont(fontSpec(Role::Number)),
    };
    return fonts.at(static_cast<std::size_t>(role));
}

QString BVFont::roundedFamily() {
    // The installed families are searched once, in the order of kRoundedFamilies, so the first
    // match wins. A family installed while the application runs isn't noticed.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* candidate : kRoundedFamilies) {
            if (installed.contains(QLatin1String(candidate)))
                return QString::fromLatin1(candidate);
        }
        return systemSansFamily();
    }();
    return family;
}

QFont BVFont::systemFont(int size, QFont::Weight weight, bool rounded) {
    QFont font(rounded ? roundedFamily() : systemSansFamily());
    // Some rounded families ship their medium weight as a family of its own ("Quicksand Medium").
    if (rounded && weight == QFont::Medium) {
        // Looked up at the first request for a rounded medium font and then kept. With "Quicksand"
        // in use, the family sought is "Quicksand Medium".
        static const QString mediumFamily = roundedFamily() + QStringLiteral(" Medium");
        static const bool hasMedium = QFontDatabase::families().contains(mediumFamily);
        if (hasMedium) {
            // The family name already carries the weight here, so none is set. Without such a
            // family, the code below asks the base family for the medium weight.
            font.setFamily(mediumFamily);
            font.setPixelSize(size);
            return font;
        }
    }
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

bool BVFont::hasEqualWidthDigits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        // The widths are floating-point numbers, so they are compared with a relative tolerance
        // rather than exactly. One differing digit settles the answer.
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero))
            return false;
    }
    return true;
}

QFont BVFont::digits(double size, int weight, bool rounded) const {
    // QML passes fractional sizes, while pixel sizes are whole: 15.5 becomes 16. The weight is
    // cast unchecked, so callers must pass QFont::Weight values.
    return makeFont({static_cast<int>(std::lround(size)), static_cast<QFont::Weight>(weight), rounded, true});
}

QFont BVFont::system(double size, int weight, bool rounded) const {
    return systemFont(static_cast<int>(std::lround(size)), static_cast<QFont::Weight>(weight), rounded);
}

} // namespace brimvale
