/*
 * Turns named colours, moods and button styles into the concrete colours, fonts and numbers that
 * QML bindings read. The rules sit in static functions that work from their arguments alone; the
 * instance methods that take a mood or a style as an int first force it into range with moodOf or
 * styleOf, then ask those rules. No preference is cached here: dark() and reduceMotion() ask the
 * shared DesktopPreferences at each read, and its change signals are passed on as the signals that
 * make bindings read again.
 */
#include "theme/Theme.h"

#include "platform/DesktopPreferences.h"
#include "theme/BVFont.h"
#include "theme/SymbolTable.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <algorithm>
#include <array>
#include <cmath>

namespace brimvale {

namespace {

// One colour in both appearances, each packed as 0xRRGGBB without alpha; fromRgb unpacks it.
struct ColourValues {
    Theme::Colour name;
    quint32 light;
    quint32 dark;
};

// Rows are found by name, but the first one is also the fallback of colour(), so Ink has to stay
// in front. A new Colour needs a row here and a larger array size.
constexpr std::array<ColourValues, 9> kColours{{
    {Theme::Colour::Ink, 0x1E2A47, 0xE8ECF6},
    {Theme::Colour::Muted, 0x5B6580, 0x9AA3BC},
    {Theme::Colour::Marigold, 0xF2A51F, 0xF5B13A},
    {Theme::Colour::OnMarigold, 0x2A1C00, 0x2A1C00},
    {Theme::Colour::Leaf, 0x2F9E6E, 0x45C08A},
    {Theme::Colour::Coral, 0xD9493E, 0xF07468},
    {Theme::Colour::Mist, 0xF4F6FB, 0x121829},
    {Theme::Colour::Card, 0xFFFFFF, 0x1B2340},
    {Theme::Colour::Line, 0xE3E7F1, 0x2A3456},
}};

// QML passes a style as a plain int, so -1 or 3 becomes the quiet style instead of an invalid enum
// value. The test relies on PrimaryButton being the first enumerator and QuietButton the last.
Theme::ButtonStyle styleOf(int style) {
    if (style < Theme::PrimaryButton || style > Theme::QuietButton)
        return Theme::QuietButton;
    return static_cast<Theme::ButtonStyle>(style);
}

// The same guard for moods, bounded by Neutral and Problem: 4 becomes Neutral, which neither
// pulses nor bounces.
Theme::Mood moodOf(int mood) {
    if (mood < Theme::Neutral || mood > Theme::Problem)
        return Theme::Neutral;
    return static_cast<Theme::Mood>(mood);
}

} // namespace

// Each connection joins a signal to a signal, so a preference change is re-emitted directly. With
// this object as receiver, Qt drops the connections when it is destroyed.
Theme::Theme(QObject* parent) : QObject(parent) {
    auto& prefs = DesktopPreferences::shared();
    connect(&prefs, &DesktopPreferences::darkAppearanceChanged, this, &Theme::appearanceChanged);
    connect(&prefs, &DesktopPreferences::reduceMotionChanged, this, &Theme::reduceMotionChanged);
}

// Shifts and masks out one byte per channel and scales it to 0..1: 0xF2A51F gives 242/255, 165/255
// and 31/255. Bits above the lowest 24 are ignored, and the result is opaque.
QColor Theme::fromRgb(quint32 rgb) {
    return QColor::fromRgbF(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                            static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
}

QColor Theme::colour(Colour name, bool dark) {
    for (const auto& entry : kColours) {
        // A colour that is not dynamic takes its light value even when `dark` is true.
        if (entry.name == name)
            return fromRgb(dark && isDynamic(name) ? entry.dark : entry.light);
    }
    // Reached for a value without a row, such as an out-of-range int that QML gave to named(). The
    // result is then the light Ink in both appearances.
    return fromRgb(kColours.front().light);
}

// Overrides the table in the light appearance only: Coral gives 0xB3362C there instead of
// 0xD9493E, while in dark it falls through to the table's 0xF07468.
QColor Theme::textColour(Colour name, bool dark) {
    if (!dark) {
        switch (name) {
        case Colour::Marigold:
            return fromRgb(0x8F5E00);
        case Colour::Leaf:
            return fromRgb(0x1F7A52);
        case Colour::Coral:
            return fromRgb(0xB3362C);
        default:
            break;
        }
    }
    return colour(name, dark);
}

// Coral has no case here, unlike in textColour, so a symbol in it keeps the table's value in both
// appearances.
QColor Theme::symbolColour(Colour name, bool dark) {
    if (!dark) {
        switch (name) {
        case Colour::Marigold:
            return fromRgb(0xB07300);
        case Colour::Leaf:
            return fromRgb(0x288A5E);
        default:
            break;
        }
    }
    return colour(name, dark);
}

// Mixes each channel on its own: a channel of 1.0 at opacity 0.35 over 0.0 gives 0.35. The alpha
// of both inputs is ignored and the result is opaque, so it can go straight into contrast().
QColor Theme::over(const QColor& colour, double opacity, const QColor& background) {
    const auto mix = [opacity](double top, double bottom) { return top * opacity + bottom * (1 - opacity); };
    return QColor::fromRgbF(static_cast<float>(mix(colour.redF(), background.redF())),
                            static_cast<float>(mix(colour.greenF(), background.greenF())),
                            static_cast<float>(mix(colour.blueF(), background.blueF())));
}

// Channels are made linear before they are weighted, because sRGB values are not proportional to
// light. The larger luminance goes on top, so the order of the arguments does not matter: black
// and white give 1.05 / 0.05 = 21, equal colours give 1.
double Theme::contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Theme::primaryLabel(bool enabled, bool dark) {
    return !enabled && dark ? colour(Colour::Ink, dark) : colour(Colour::OnMarigold, dark);
}

QColor Theme::onAccentTint(bool dark) {
    return colour(dark ? Colour::Ink : Colour::OnMarigold, dark);
}

// The switch has no default, so a compiler that checks enum switches can point here when a mood is
// added.
Theme::Colour Theme::moodTint(Mood mood) {
    switch (mood) {
    case Success:
        return Colour::Leaf;
    case Problem:
        return Colour::Coral;
    case Neutral:
    case Waiting:
        break;
    }
    return Colour::Marigold;
}

bool Theme::pulses(Mood mood, bool reduceMotion) {
    return mood == Waiting && !reduceMotion;
}

bool Theme::bounceCondition(Mood mood, bool reduceMotion) {
    return mood == Success && !reduceMotion;
}

// A change in either direction counts. When Reduce Motion is turned on during success, the
// condition goes from true to false, but `reduceMotion` is already true and the result is false.
bool Theme::playsBounce(bool conditionBefore, bool conditionAfter, bool reduceMotion) {
    return conditionBefore != conditionAfter && !reduceMotion;
}

// The quiet style leaves the switch and uses the last return, so every path gives a complete spec.
// An empty fill or outline here becomes a transparent colour in buttonFillColour and
// buttonOutlineColour.
Theme::ButtonSpec Theme::buttonSpec(ButtonStyle style) {
    switch (style) {
    case PrimaryButton:
        return {.fontSize = 17,
                .weight = QFont::DemiBold,
                .rounded = true,
                .label = Colour::OnMarigold,
                .horizontalPadding = 28,
                .verticalPadding = 0,
                .minimumHeight = 50,
                .cornerRadius = 14,
                .fill = Colour::Marigold,
                .outline = std::nullopt};
    case SecondaryButton:
        return {.fontSize = 15,
                .weight = QFont::Medium,
                .rounded = true,
                .label = Colour::Ink,
                .horizontalPadding = 18,
                .verticalPadding = 0,
                .minimumHeight = 40,
                .cornerRadius = 12,
                .fill = Colour::Card,
                .outline = Colour::Line};
    case QuietButton:
        break;
    }
    return {.fontSize = 15,
            .weight = QFont::Medium,
            .rounded = false,
            .label = Colour::Muted,
            .horizontalPadding = 0,
            .verticalPadding = 6,
            .minimumHeight = 0,
            .cornerRadius = 0,
            .fill = std::nullopt,
            .outline = std::nullopt};
}

// Starts from the neutral defaults and changes only what the style reacts with. A pressed primary
// button shrinks to 0.97, while the other two fade as a whole; `enabled` affects the primary fill
// alone.
Theme::ButtonLook Theme::buttonLook(ButtonStyle style, bool pressed, bool enabled) {
    ButtonLook look;
    switch (style) {
    case PrimaryButton:
        look.scale = pressed ? 0.97 : 1.0;
        look.fillOpacity = enabled ? 1.0 : 0.4;
        break;
    case SecondaryButton:
        look.opacity = pressed ? 0.75 : 1.0;
        break;
    case QuietButton:
        look.opacity = pressed ? 0.6 : 1.0;
        break;
    }
    return look;
}

bool Theme::dark() const {
    return DesktopPreferences::shared().darkAppearance();
}

int Theme::doubleClickInterval() {
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

bool Theme::reduceMotion() const {
    return DesktopPreferences::shared().reduceMotion();
}

QString Theme::symbolFontFamily() const {
    return SymbolTable::fontFamily();
}

QColor Theme::tint(int mood, bool dark) const {
    return colour(moodTint(moodOf(mood)), dark);
}

bool Theme::pulsing(int mood, bool reduceMotion) const {
    return pulses(moodOf(mood), reduceMotion);
}

bool Theme::bouncing(int mood, bool reduceMotion) const {
    return bounceCondition(moodOf(mood), reduceMotion);
}

bool Theme::bounceWanted(bool before, bool after, bool reduceMotion) const {
    return playsBounce(before, after, reduceMotion);
}

QColor Theme::symbolTint(int mood, bool dark) const {
    return symbolColour(moodTint(moodOf(mood)), dark);
}

// The primary label cannot come from buttonSpec alone, since it also depends on whether the button
// is enabled.
QColor Theme::buttonLabelColour(int style, bool dark, bool enabled) const {
    if (styleOf(style) == PrimaryButton)
        return primaryLabel(enabled, dark);
    return colour(buttonSpec(styleOf(style)).label, dark);
}

QColor Theme::buttonFillColour(int style, bool dark) const {
    const auto fill = buttonSpec(styleOf(style)).fill;
    return fill ? colour(*fill, dark) : QColor(Qt::transparent);
}

QColor Theme::buttonOutlineColour(int style, bool dark) const {
    const auto outline = buttonSpec(styleOf(style)).outline;
    return outline ? colour(*outline, dark) : QColor(Qt::transparent);
}

QFont Theme::buttonFont(int style) const {
    const auto fontSpec = buttonSpec(styleOf(style));
    return BVFont::systemFont(fontSpec.fontSize, fontSpec.weight, fontSpec.rounded);
}

int Theme::buttonHorizontalPadding(int style) const {
    return buttonSpec(styleOf(style)).horizontalPadding;
}

int Theme::buttonVerticalPadding(int style) const {
    return buttonSpec(styleOf(style)).verticalPadding;
}

int Theme::buttonMinimumHeight(int style) const {
    return buttonSpec(styleOf(style)).minimumHeight;
}

int Theme::buttonCornerRadius(int style) const {
    return buttonSpec(styleOf(style)).cornerRadius;
}

// The scale does not depend on `enabled`, so the fixed true has no effect on it; buttonOpacity
// does the same, and buttonFillOpacity likewise passes a fixed `pressed`.
double Theme::buttonScale(int style, bool pressed) const {
    return buttonLook(styleOf(style), pressed, true).scale;
}

double Theme::buttonOpacity(int style, bool pressed) const {
    return buttonLook(styleOf(style), pressed, true).opacity;
}

double Theme::buttonFillOpacity(int style, bool enabled) const {
    return buttonLook(styleOf(style), false, enabled).fillOpacity;
}

int Theme::buttonAnimationMs(int style) const {
    return buttonScaleAnimationMs(styleOf(style));
}

QString Theme::symbol(const QString& systemName) const {
    return SymbolTable::glyph(systemName);
}

QString Theme::symbolBadge(const QString& systemName) const {
    return SymbolTable::badge(systemName);
}

} // namespace brimvale
