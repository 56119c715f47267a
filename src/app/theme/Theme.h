#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace brimvale {

// The application's one look, read by every screen as the QML singleton "Theme": the nine named colours
// of the current appearance, the status moods of HeroSymbol, the three button styles and the system
// symbols. Each rule is a static function so that tests can ask it directly; the properties only follow
// the desktop's appearance and motion preferences, so every binding switches at once when they change.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QColor bvInk READ bvInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bvMuted READ bvMuted NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bvMarigold READ bvMarigold NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bvOnMarigold READ bvOnMarigold CONSTANT)
    Q_PROPERTY(QColor bvLeaf READ bvLeaf NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bvCoral READ bvCoral NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bvMist READ bvMist NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bvCard READ bvCard NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bvLine READ bvLine NOTIFY appearanceChanged)
    // Text in the accent, success and problem colours (see textColour).
    Q_PROPERTY(QColor bvMarigoldText READ bvMarigoldText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bvLeafText READ bvLeafText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bvCoralText READ bvCoralText NOTIFY appearanceChanged)
    // Symbols in the accent and success colours (see symbolColour).
    Q_PROPERTY(QColor bvMarigoldSymbol READ bvMarigoldSymbol NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bvLeafSymbol READ bvLeafSymbol NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bvOnAccentTint READ bvOnAccentTint NOTIFY appearanceChanged)
    Q_PROPERTY(QString symbolFontFamily READ symbolFontFamily CONSTANT)
    // The desktop's double-click time, in milliseconds.
    Q_PROPERTY(int doubleClickInterval READ doubleClickInterval CONSTANT)

public:
    enum class Colour { Ink, Muted, Marigold, OnMarigold, Leaf, Coral, Mist, Card, Line };
    Q_ENUM(Colour)

    // HeroSymbol's moods, in this order.
    enum Mood { Neutral, Waiting, Success, Problem };
    Q_ENUM(Mood)

    enum ButtonStyle { PrimaryButton, SecondaryButton, QuietButton };
    Q_ENUM(ButtonStyle)

    // What a button style looks like at rest; `look` gives what pressing and disabling change.
    struct ButtonSpec {
        int fontSize;
        QFont::Weight weight;
        bool rounded;
        Colour label;
        int horizontalPadding;
        int verticalPadding;
        int minimumHeight; // 0: none
        int cornerRadius;  // 0: no shape, text only
        std::optional<Colour> fill;
        std::optional<Colour> outline;
    };
    struct ButtonLook {
        double scale = 1.0;       // of the whole button, about its centre
        double opacity = 1.0;     // of the whole button
        double fillOpacity = 1.0; // of the fill only; the label keeps its colour
        bool operator==(const ButtonLook&) const = default;
    };

    explicit Theme(QObject* parent = nullptr);

    static QColor colour(Colour name, bool dark);
    // The eight colours that follow the appearance; the text colour on the accent stays fixed.
    static bool isDynamic(Colour name) { return name != Colour::OnMarigold; }
    static QColor fromRgb(quint32 rgb);

    // The form of a colour for text drawn in it on the window or a card: the accent, success and problem
    // colours are too light for reading in the light appearance (under 4.5:1 on mist), so text takes a
    // deeper shade of each; every other colour is itself.
    static QColor textColour(Colour name, bool dark);
    // The form of a colour for symbols and large glyphs, which need 3:1 against what they sit on.
    static QColor symbolColour(Colour name, bool dark);
    // The colour seen where `colour` is drawn at `opacity` over `background`.
    static QColor over(const QColor& colour, double opacity, const QColor& background);
    // The contrast ratio of two opaque colours (1 to 21), from their relative luminance.
    static double contrast(const QColor& a, const QColor& b);
    // A primary button's label: the fixed text colour on the accent, and on the faded fill of a disabled
    // button in the dark appearance (where the dark label would vanish) the main text colour.
    static QColor primaryLabel(bool enabled, bool dark);
    // A glyph on a circle of the accent at 0.35 over the accent-tinted card (the home screen's
    // next-action card): the dark text colour of the accent in light, the main text colour in dark.
    static QColor onAccentTint(bool dark);

    static Colour moodTint(Mood mood);
    // The waiting mood pulses for as long as it shows, unless the user asked for less motion.
    static bool pulses(Mood mood, bool reduceMotion);
    // The symbol bounces each time this condition's truth changes: once when the mood turns to success.
    static bool bounceCondition(Mood mood, bool reduceMotion);
    // Whether a change of the bounce condition plays a bounce. Turning on Reduce Motion while in success
    // flips the condition too; that change must not animate.
    static bool playsBounce(bool conditionBefore, bool conditionAfter, bool reduceMotion);

    static ButtonSpec buttonSpec(ButtonStyle style);
    static ButtonLook buttonLook(ButtonStyle style, bool pressed, bool enabled);
    // The primary style eases its scale in and out over 0.12 s; the others change at once.
    static int buttonScaleAnimationMs(ButtonStyle style) { return style == PrimaryButton ? 120 : 0; }

    bool dark() const;
    bool reduceMotion() const;
    static int doubleClickInterval();
    QColor bvInk() const { return colour(Colour::Ink, dark()); }
    QColor bvMuted() const { return colour(Colour::Muted, dark()); }
    QColor bvMarigold() const { return colour(Colour::Marigold, dark()); }
    QColor bvOnMarigold() const { return colour(Colour::OnMarigold, dark()); }
    QColor bvLeaf() const { return colour(Colour::Leaf, dark()); }
    QColor bvCoral() const { return colour(Colour::Coral, dark()); }
    QColor bvMist() const { return colour(Colour::Mist, dark()); }
    QColor bvCard() const { return colour(Colour::Card, dark()); }
    QColor bvLine() const { return colour(Colour::Line, dark()); }
    QColor bvMarigoldText() const { return textColour(Colour::Marigold, dark()); }
    QColor bvLeafText() const { return textColour(Colour::Leaf, dark()); }
    QColor bvCoralText() const { return textColour(Colour::Coral, dark()); }
    QColor bvMarigoldSymbol() const { return symbolColour(Colour::Marigold, dark()); }
    QColor bvLeafSymbol() const { return symbolColour(Colour::Leaf, dark()); }
    QColor bvOnAccentTint() const { return onAccentTint(dark()); }
    QString symbolFontFamily() const;

    // Colour look-ups take the appearance as an argument so that QML bindings re-evaluate when it changes:
    // pass Theme.dark.
    Q_INVOKABLE QColor tint(int mood, bool dark) const;
    // The text and symbol forms of a named colour (a `Colour` value).
    Q_INVOKABLE QColor textOf(int colourName, bool dark) const {
        return textColour(static_cast<Colour>(colourName), dark);
    }
    Q_INVOKABLE QColor symbolOf(int colourName, bool dark) const {
        return symbolColour(static_cast<Colour>(colourName), dark);
    }
    // The symbol form of a mood's tint, for HeroSymbol's glyph (its circles keep the tint itself).
    Q_INVOKABLE QColor symbolTint(int mood, bool dark) const;
    // A named colour (a `Colour` value, as presenters give them) in the appearance.
    Q_INVOKABLE QColor named(int colourName, bool dark) const {
        return colour(static_cast<Colour>(colourName), dark);
    }
    Q_INVOKABLE bool pulsing(int mood, bool reduceMotion) const;
    Q_INVOKABLE bool bouncing(int mood, bool reduceMotion) const;
    Q_INVOKABLE bool bounceWanted(bool before, bool after, bool reduceMotion) const;
    Q_INVOKABLE QColor buttonLabelColour(int style, bool dark, bool enabled = true) const;
    Q_INVOKABLE QColor buttonFillColour(int style, bool dark) const;
    Q_INVOKABLE QColor buttonOutlineColour(int style, bool dark) const;
    Q_INVOKABLE QFont buttonFont(int style) const;
    Q_INVOKABLE int buttonHorizontalPadding(int style) const;
    Q_INVOKABLE int buttonVerticalPadding(int style) const;
    Q_INVOKABLE int buttonMinimumHeight(int style) const;
    Q_INVOKABLE int buttonCornerRadius(int style) const;
    Q_INVOKABLE double buttonScale(int style, bool pressed) const;
    Q_INVOKABLE double buttonOpacity(int style, bool pressed) const;
    Q_INVOKABLE double buttonFillOpacity(int style, bool enabled) const;
    Q_INVOKABLE int buttonAnimationMs(int style) const;
    // The icon-font glyph standing in for a system symbol named by its platform name.
    Q_INVOKABLE QString symbol(const QString& systemName) const;
    Q_INVOKABLE QString symbolBadge(const QString& systemName) const;

signals:
    void appearanceChanged();
    void reduceMotionChanged();
};

} // namespace brimvale
