/*
 * Pins down the look of the application: palette colours, button and hero symbol rules, fonts,
 * contrast, text fitting and plural forms. Most tests call the static rules directly and compare
 * them with tables of expected values. Two go through QmlFixture instead, to show that QML
 * bindings and a real button component follow the same rules. The appearance is either passed as a
 * `dark` argument or, for QML, taken from the shared DesktopPreferences, which the fixture sets
 * back to light. A change to a palette value therefore has to satisfy both the exact colour table
 * and the contrast pairs.
 */
#include "QmlTestSupport.h"
#include "platform/DesktopPreferences.h"
#include "theme/Avatar.h"
#include "theme/BVFont.h"
#include "theme/Plurals.h"
#include "theme/TextFit.h"
#include "theme/Theme.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <gtest/gtest.h>

using brimvale::BVFont;
using brimvale::DesktopPreferences;
using brimvale::Theme;
using Colour = Theme::Colour;

namespace {

// QColor::name() writes lower-case digits, while the expected values here use capitals. HexRgb
// also leaves out the alpha channel.
QString hex(const QColor& colour) {
    return colour.name(QColor::HexRgb).toUpper();
}

TEST(ThemeColours, LightAndDarkValues) {
    struct Case {
        Colour name;
        const char* light;
        const char* dark;
    };
    const Case cases[] = {
        {Colour::Ink, "#1E2A47", "#E8ECF6"},      {Colour::Muted, "#5B6580", "#9AA3BC"},
        {Colour::Marigold, "#F2A51F", "#F5B13A"}, {Colour::OnMarigold, "#2A1C00", "#2A1C00"},
        {Colour::Leaf, "#2F9E6E", "#45C08A"},     {Colour::Coral, "#D9493E", "#F07468"},
        {Colour::Mist, "#F4F6FB", "#121829"},     {Colour::Card, "#FFFFFF", "#1B2340"},
        {Colour::Line, "#E3E7F1", "#2A3456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.light);
        EXPECT_EQ(hex(Theme::colour(c.name, false)), c.light);
        EXPECT_EQ(hex(Theme::colour(c.name, true)), c.dark);
        // The hex text carries no alpha, so a see-through colour would pass the two lines above;
        // this catches it.
        EXPECT_EQ(Theme::colour(c.name, true).alphaF(), 1.0f);
    }
    // 42, 28 and 0 are 2A, 1C and 00 in hex. Comparing QColor objects also covers the alpha and
    // the colour model, which the hex text does not show.
    EXPECT_EQ(Theme::colour(Colour::OnMarigold, false), QColor::fromRgbF(42 / 255.f, 28 / 255.f, 0.f));
}

// Bindings follow a change of appearance at once, without the views being rebuilt; the text colour on
// the accent stays where it is.
TEST(ThemeColours, BindingsSwitchWithTheAppearanceExceptOnMarigold) {
    brimvale::test::QmlFixture qml;
    // The root is a plain QtObject, so it gets no place in the window, but the fixture still owns
    // it. Its bindings are first evaluated in light, which the fixture set before the engine was
    // prepared.
    QObject* probe = qml.createFromText(R"(
        import QtQuick
        import Brimvale
        QtObject {
            property color ink: Theme.bvInk
            property color muted: Theme.bvMuted
            property color marigold: Theme.bvMarigold
            property color onMarigold: Theme.bvOnMarigold
            property color leaf: Theme.bvLeaf
            property color coral: Theme.bvCoral
            property color mist: Theme.bvMist
            property color card: Theme.bvCard
            property color line: Theme.bvLine
            property color tint: Theme.tint(Theme.Success, Theme.dark)
        }
    )");
    ASSERT_NE(probe, nullptr) << qml.warnings.join("\n").toStdString();
    // onMarigold is missing from this list on purpose: it is the one property that must keep its
    // value, and it is checked apart from the others.
    const char* dynamicNames[] = {"ink",  "muted", "marigold", "leaf", "coral",
                                  "mist", "card",  "line",     "tint"};
    // The light values are copied here, because the properties themselves change as soon as the
    // appearance does.
    QMap<QString, QColor> before;
    for (const char* name : dynamicNames)
        before[name] = probe->property(name).value<QColor>();
    const QColor onMarigold = probe->property("onMarigold").value<QColor>();

    // No event loop runs between this call and the reads below, so the change has to reach the
    // bindings within the call. A queued notification would leave the old colours in place and
    // fail the test.
    DesktopPreferences::shared().setDarkAppearance(true);

    for (const char* name : dynamicNames) {
        SCOPED_TRACE(name);
        EXPECT_NE(probe->property(name).value<QColor>(), before[name]);
    }
    EXPECT_EQ(probe->property("ink").value<QColor>(), Theme::colour(Colour::Ink, true));
    // The tint binding passes Theme.dark as an argument, which makes it depend on the appearance.
    // Success maps to Leaf, so it must end on the dark Leaf.
    EXPECT_EQ(probe->property("tint").value<QColor>(), Theme::colour(Colour::Leaf, true));
    EXPECT_EQ(probe->property("onMarigold").value<QColor>(), onMarigold);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

TEST(HeroSymbolRules, MoodTintsAndAnimations) {
    EXPECT_EQ(Theme::moodTint(Theme::Neutral), Colour::Marigold);
    EXPECT_EQ(Theme::moodTint(Theme::Waiting), Colour::Marigold);
    EXPECT_EQ(Theme::moodTint(Theme::Success), Colour::Leaf);
    EXPECT_EQ(Theme::moodTint(Theme::Problem), Colour::Coral);

    // The second argument is Reduce Motion. With it off, only Waiting pulses and only Success
    // meets the bounce condition; with it on, no mood does either.
    for (auto mood : {Theme::Neutral, Theme::Waiting, Theme::Success, Theme::Problem}) {
        EXPECT_EQ(Theme::pulses(mood, false), mood == Theme::Waiting);
        EXPECT_FALSE(Theme::pulses(mood, true));
        EXPECT_EQ(Theme::bounceCondition(mood, false), mood == Theme::Success);
        EXPECT_FALSE(Theme::bounceCondition(mood, true));
    }
    // The arguments are the old condition, the new condition and Reduce Motion. A bounce plays
    // when the condition changes, in either direction, and not when it stays the same.
    EXPECT_TRUE(Theme::playsBounce(false, true, false));
    EXPECT_TRUE(Theme::playsBounce(true, false, false));
    EXPECT_FALSE(Theme::playsBounce(true, true, false));
    // Turning Reduce Motion on while in success flips the condition but must not animate.
    EXPECT_FALSE(Theme::playsBounce(true, false, true));
}

TEST(ButtonStyles, LooksWhenPressedAndDisabled) {
    using Look = Theme::ButtonLook;
    // In `look` the first number is the scale and the last the opacity of the fill.
    struct Case {
        Theme::ButtonStyle style;
        bool pressed;
        bool enabled;
        Look look;
    };
    // A press shrinks the primary button to 0.97, while the other two keep their size and lower
    // the middle value instead, to 0.75 and 0.6. Disabling changes only the primary button, whose
    // fill drops to 0.4.
    const Case cases[] = {
        {Theme::PrimaryButton, false, true, {1.0, 1.0, 1.0}},
        {Theme::PrimaryButton, true, true, {0.97, 1.0, 1.0}},
        // Disabled: only the fill fades; the label keeps its colour.
        {Theme::PrimaryButton, false, false, {1.0, 1.0, 0.4}},
        {Theme::SecondaryButton, true, true, {1.0, 0.75, 1.0}},
        {Theme::SecondaryButton, false, false, {1.0, 1.0, 1.0}},
        {Theme::QuietButton, true, true, {1.0, 0.6, 1.0}},
        {Theme::QuietButton, false, false, {1.0, 1.0, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " pressed " << c.pressed << " enabled " << c.enabled);
        EXPECT_EQ(Theme::buttonLook(c.style, c.pressed, c.enabled), c.look);
    }
    // Only the primary button changes its scale when pressed, so the secondary one has nothing to
    // animate and gets 0.
    EXPECT_EQ(Theme::buttonScaleAnimationMs(Theme::PrimaryButton), 120);
    EXPECT_EQ(Theme::buttonScaleAnimationMs(Theme::SecondaryButton), 0);

    const auto primary = Theme::buttonSpec(Theme::PrimaryButton);
    EXPECT_EQ(primary.label, Colour::OnMarigold);
    EXPECT_EQ(primary.fill, Colour::Marigold);
    EXPECT_EQ(primary.minimumHeight, 50);
    const auto secondary = Theme::buttonSpec(Theme::SecondaryButton);
    EXPECT_EQ(secondary.fill, Colour::Card);
    EXPECT_EQ(secondary.outline, Colour::Line);
    const auto quiet = Theme::buttonSpec(Theme::QuietButton);
    EXPECT_EQ(quiet.label, Colour::Muted);
    // The fill is optional: an empty one means the quiet button has no fill colour at all, which
    // is not the same as a fill in the window colour.
    EXPECT_FALSE(quiet.fill.has_value());
    EXPECT_FALSE(quiet.rounded);
}

// The button components draw what the rules say: a disabled primary button keeps its label colour.
TEST(ButtonStyles, DisabledPrimaryButtonFadesItsFillOnly) {
    brimvale::test::QmlFixture qml;
    QObject* button =
        qml.createFromFile("qml/theme/PrimaryButton.qml", {{"text", "Start"}, {"enabled", false}});
    ASSERT_NE(button, nullptr) << qml.warnings.join("\n").toStdString();
    auto* background = button->property("background").value<QObject*>();
    ASSERT_NE(background, nullptr);
    // The same 0.4 as in the rule table above, here read from the component's own background item.
    // The colour must stay the full accent, so the fading comes from opacity alone.
    EXPECT_DOUBLE_EQ(background->property("opacity").toDouble(), 0.4);
    EXPECT_EQ(background->property("color").value<QColor>(), Theme::colour(Colour::Marigold, false));
    EXPECT_EQ(button->property("labelColour").value<QColor>(), Theme::colour(Colour::OnMarigold, false));
    // An item's opacity applies to its children as well, so fading the button itself would fade
    // the label with it.
    EXPECT_DOUBLE_EQ(button->property("opacity").toDouble(), 1.0);
    // The minimum height of 50 from the button's spec; a larger font or padding may make it
    // taller.
    EXPECT_GE(button->property("implicitHeight").toDouble(), 50.0);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

TEST(BVFontTest, SevenStyles) {
    struct Case {
        BVFont::Role role;
        // In order: pixel size, weight, whether the rounded family is used, and whether digits
        // share one width.
        BVFont::Spec fontSpec;
    };
    // Display is the largest at 34 and Small the smallest at 14. Number matches Title in size and
    // weight, 26 and bold, and differs only in its equal-width digits.
    const Case cases[] = {
        {BVFont::Role::Display, {34, QFont::Bold, true, false}},
        {BVFont::Role::Title, {26, QFont::Bold, true, false}},
        {BVFont::Role::Heading, {20, QFont::DemiBold, true, false}},
        {BVFont::Role::Body, {16, QFont::Normal, false, false}},
        {BVFont::Role::BodyStrong, {16, QFont::DemiBold, false, false}},
        {BVFont::Role::Small, {14, QFont::Normal, false, false}},
        {BVFont::Role::Number, {26, QFont::Bold, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fontSpec.size);
        EXPECT_EQ(BVFont::fontSpec(c.role), c.fontSpec);
        const QFont& font = BVFont::font(c.role);
        EXPECT_EQ(font.pixelSize(), c.fontSpec.size);
        EXPECT_EQ(font.weight(), c.fontSpec.weight);
        // Number is rounded too, but its family is not fixed here; what counts for it is the width
        // of its digits, checked after the loop.
        if (c.fontSpec.rounded && !c.fontSpec.monospacedDigits) {
            EXPECT_EQ(font.family(), BVFont::roundedFamily());
        }
    }
    // Counts that change in place must not jitter.
    EXPECT_TRUE(BVFont::hasEqualWidthDigits(BVFont::font(BVFont::Role::Number)));
}

// Every pair of a text or symbol colour and what it is drawn on, in both appearances: text reads at
// 4.5:1 at least, symbols and large glyphs at 3:1.
TEST(ThemeContrast, TextAndSymbolsReadOnWhatTheySitOn) {
    // The kind decides the limit used in the loop: 4.5 for Text and 3.0 for Symbol.
    enum Kind { Text, Symbol };
    struct Pair {
        const char* what;
        Kind kind;
        // Functions rather than colours, so that one entry serves both appearances. The lambdas
        // capture nothing, which is what lets them turn into plain function pointers.
        QColor (*foreground)(bool dark);
        QColor (*background)(bool dark);
    };
    static const Pair pairs[] = {
        {"ink on mist", Text, [](bool d) { return Theme::colour(Colour::Ink, d); },
         [](bool d) { return Theme::colour(Colour::Mist, d); }},
        {"ink on card", Text, [](bool d) { return Theme::colour(Colour::Ink, d); },
         [](bool d) { return Theme::colour(Colour::Card, d); }},
        {"muted on mist", Text, [](bool d) { return Theme::colour(Colour::Muted, d); },
         [](bool d) { return Theme::colour(Colour::Mist, d); }},
        {"muted on card", Text, [](bool d) { return Theme::colour(Colour::Muted, d); },
         [](bool d) { return Theme::colour(Colour::Card, d); }},
        {"accent text on mist", Text, [](bool d) { return Theme::textColour(Colour::Marigold, d); },
         [](bool d) { return Theme::colour(Colour::Mist, d); }},
        {"accent text on card", Text, [](bool d) { return Theme::textColour(Colour::Marigold, d); },
         [](bool d) { return Theme::colour(Colour::Card, d); }},
        {"success text on mist", Text, [](bool d) { return Theme::textColour(Colour::Leaf, d); },
         [](bool d) { return Theme::colour(Colour::Mist, d); }},
        {"success text on card", Text, [](bool d) { return Theme::textColour(Colour::Leaf, d); },
         [](bool d) { return Theme::colour(Colour::Card, d); }},
        {"problem text on mist", Text, [](bool d) { return Theme::textColour(Colour::Coral, d); },
         [](bool d) { return Theme::colour(Colour::Mist, d); }},
        {"problem text on card", Text, [](bool d) { return Theme::textColour(Colour::Coral, d); },
         [](bool d) { return Theme::colour(Colour::Card, d); }},
        {"primary label on the accent", Text, [](bool d) { return Theme::primaryLabel(true, d); },
         [](bool d) { return Theme::colour(Colour::Marigold, d); }},
        {"disabled primary label on its faded fill over mist", Text,
         [](bool d) { return Theme::primaryLabel(false, d); },
         [](bool d) {
             // The label sits on a fill that lets the window show through, so contrast is measured
             // against the blend of both. The 0.4 has to match the fill opacity of a disabled
             // primary button in the look table.
             return Theme::over(Theme::colour(Colour::Marigold, d), 0.4, Theme::colour(Colour::Mist, d));
         }},
        {"disabled primary label on its faded fill over a card", Text,
         [](bool d) { return Theme::primaryLabel(false, d); },
         [](bool d) {
             // The same fade over a card instead of the window, since the result depends on what
             // lies below.
             return Theme::over(Theme::colour(Colour::Marigold, d), 0.4, Theme::colour(Colour::Card, d));
         }},
        {"step number on the accent circle", Text,
         [](bool d) { return Theme::colour(Colour::OnMarigold, d); },
         [](bool d) { return Theme::colour(Colour::Marigold, d); }},
        {"upcoming step number on its line-coloured circle", Text,
         [](bool d) { return Theme::colour(Colour::Muted, d); },
         [](bool d) { return Theme::colour(Colour::Line, d); }},
        {"accent symbol on mist", Symbol, [](bool d) { return Theme::symbolColour(Colour::Marigold, d); },
         [](bool d) { return Theme::colour(Colour::Mist, d); }},
        {"accent symbol on card", Symbol, [](bool d) { return Theme::symbolColour(Colour::Marigold, d); },
         [](bool d) { return Theme::colour(Colour::Card, d); }},
        {"success symbol on card", Symbol, [](bool d) { return Theme::symbolColour(Colour::Leaf, d); },
         [](bool d) { return Theme::colour(Colour::Card, d); }},
        {"problem symbol on card", Symbol, [](bool d) { return Theme::symbolColour(Colour::Coral, d); },
         [](bool d) { return Theme::colour(Colour::Card, d); }},
        // HeroSymbol's glyph on its circle of the tint at 0.14.
        {"hero symbol, accent", Symbol, [](bool d) { return Theme::symbolColour(Colour::Marigold, d); },
         [](bool d) {
             // The circle is the plain palette colour at 0.14, while the glyph uses
             // symbolColour(). A change to either can break the pair.
             return Theme::over(Theme::colour(Colour::Marigold, d), 0.14, Theme::colour(Colour::Mist, d));
         }},
        {"hero symbol, success", Symbol, [](bool d) { return Theme::symbolColour(Colour::Leaf, d); },
         [](bool d) {
             return Theme::over(Theme::colour(Colour::Leaf, d), 0.14, Theme::colour(Colour::Mist, d));
         }},
        {"hero symbol, problem", Symbol, [](bool d) { return Theme::symbolColour(Colour::Coral, d); },
         [](bool d) {
             return Theme::over(Theme::colour(Colour::Coral, d), 0.14, Theme::colour(Colour::Mist, d));
         }},
        // The home screen's next-action card: its symbol on a circle of the accent at 0.35 over the card's
        // accent at 0.14 over mist.
        {"next-action symbol on its tinted circle", Symbol, [](bool d) { return Theme::onAccentTint(d); },
         [](bool d) {
             // Built from the bottom up: the accent at 0.14 over mist gives the card, and the
             // accent at 0.35 over that card gives the circle. Blending the circle straight onto
             // mist would leave out the card's own tint and measure the wrong background.
             const QColor card =
                 Theme::over(Theme::colour(Colour::Marigold, d), 0.14, Theme::colour(Colour::Mist, d));
             return Theme::over(Theme::colour(Colour::Marigold, d), 0.35, card);
         }},
        // A switch that is off: its knob outline and track against the card it sits on.
        {"off switch outline on card", Symbol, [](bool d) { return Theme::colour(Colour::Muted, d); },
         [](bool d) { return Theme::colour(Colour::Card, d); }},
    };
    for (const Pair& pair : pairs) {
        // Both appearances are tried for each pair, and a failure names the pair, the appearance
        // and the ratio reached. EXPECT lets the loop go on, so one run lists all the pairs that
        // fall short.
        for (bool dark : {false, true}) {
            const double ratio = Theme::contrast(pair.foreground(dark), pair.background(dark));
            EXPECT_GE(ratio, pair.kind == Text ? 4.5 : 3.0)
                << pair.what << (dark ? " (dark)" : " (light)") << ": " << ratio << ":1";
        }
    }
    // The palette's fills themselves stay as they are.
    EXPECT_EQ(hex(Theme::colour(Colour::Marigold, false)), "#F2A51F");
}

TEST(ThemeContrast, ContrastRatiosOfKnownPairs) {
    EXPECT_NEAR(Theme::contrast(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(Theme::contrast(Qt::white, Qt::white), 1.0, 1e-9);
    // The accent on the window colour, as the palette has it: too faint for text.
    EXPECT_NEAR(Theme::contrast(Theme::colour(Colour::Marigold, false), Theme::colour(Colour::Mist, false)),
                1.91, 0.01);
}

// Initials are white where white reads on the circle, else dark; either way at 3:1, large bold text.
TEST(AvatarInitialsColour, ReadsOnEveryPaletteColour) {
    // Indexes 0 to 7 cover the palette's eight colours.
    for (int index = 0; index < 8; ++index) {
        const QColor fill = brimvale::Avatar::paletteColour(index);
        const QColor text = brimvale::Avatar::initialsColour(fill);
        EXPECT_GE(Theme::contrast(text, fill), 3.0) << hex(fill).toStdString();
        // lighter(118) is the fill made 18% brighter. The text colour is chosen from the plain
        // fill, yet it has to hold on this shade too, where white text has less contrast.
        EXPECT_GE(Theme::contrast(text, fill.lighter(118)), 3.0) << hex(fill).toStdString();
    }
    EXPECT_EQ(brimvale::Avatar::initialsColour(brimvale::Avatar::paletteColour(0)),
              Theme::colour(Colour::OnMarigold, false)); // the yellow one
    // The last colour takes white and the first takes dark, so both outcomes of the choice are
    // covered.
    EXPECT_EQ(brimvale::Avatar::initialsColour(brimvale::Avatar::paletteColour(7)), QColor(Qt::white));
}

TEST(TextFitTest, CutsAWrappedTextInItsMiddleToItsLines) {
    const QFont font = BVFont::font(BVFont::Role::Small);
    const QString path =
        QStringLiteral("/media/anna/Photos Drive/Backups/WhatsApp Media/Family/2024/Summer holidays");
    // Fits: unchanged.
    EXPECT_EQ(brimvale::TextFit::elideMiddle(path, font, 2000, 2), path);
    // At each of these widths the path needs more than two lines, so it must be shortened.
    for (double width : {120.0, 200.0, 320.0}) {
        SCOPED_TRACE(width);
        const QString cut = brimvale::TextFit::elideMiddle(path, font, width, 2);
        // Measured with the same font and width as the cut, since the line count holds only for
        // that pair.
        EXPECT_LE(brimvale::TextFit::lineCount(cut, font, width), 2);
        EXPECT_TRUE(cut.contains(QChar(0x2026))) << cut.toStdString();
        EXPECT_TRUE(cut.startsWith(QStringLiteral("/media"))) << cut.toStdString();
        // Only "days" is asked for, not the whole folder name: a path may be cut inside a word,
        // unlike the sentence further down.
        EXPECT_TRUE(cut.endsWith(QStringLiteral("days"))) << cut.toStdString();
    }
    // Empty text comes back empty, without an ellipsis.
    EXPECT_EQ(brimvale::TextFit::elideMiddle(QString(), font, 100, 2), QString());
    // A sentence keeps whole words at both ends.
    const QString sentence =
        QStringLiteral("Locks after 10 minutes away from this computer, and whenever the screen locks "
                       "or the computer sleeps, so nobody else sees your chats in Brimvale.");
    const QString cut = brimvale::TextFit::elideMiddle(sentence, font, 260, 2);
    EXPECT_LE(brimvale::TextFit::lineCount(cut, font, 260), 2);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("Locks after 10 minutes"))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QStringLiteral("in Brimvale."))) << cut.toStdString();
    // The spaces on both sides of the ellipsis show that the cut fell between words and not inside
    // one.
    EXPECT_TRUE(cut.contains(QStringLiteral(" \u2026 "))) << cut.toStdString();
}

TEST(TextFitTest, ABalancedTitleKeepsItsLinesAndLeavesNoWordAlone) {
    const QFont font = BVFont::font(BVFont::Role::Display);
    const QString title = QStringLiteral("You can remove it without knowing it");
    const double full = 600;
    const int lines = brimvale::TextFit::lineCount(title, font, full);
    // An assertion, because the checks below make sense only if the title takes two lines at the
    // full width.
    ASSERT_EQ(lines, 2);
    // The balanced width is about the narrowest that still keeps the line count. At that width the
    // title has two lines, and 2 pixels less pushes it to three. The lines thus come out nearly
    // equal, with no single word left on the last.
    const double balanced = brimvale::TextFit::balancedWidth(title, font, full);
    EXPECT_LT(balanced, full);
    EXPECT_EQ(brimvale::TextFit::lineCount(title, font, balanced), 2);
    EXPECT_EQ(brimvale::TextFit::lineCount(title, font, balanced - 2), 3);
    // One line: left as it is.
    EXPECT_EQ(brimvale::TextFit::balancedWidth(QStringLiteral("All done"), font, full), full);
}

// Counts meet their nouns in the plural form of the count: Qt's %n with the English forms installed.
TEST(PluralTexts, OneTakesTheSingularEveryOtherCountThePlural) {
    // The English forms must already be installed in the application when this runs; the test does
    // not install them itself.
    for (const QString& source : brimvale::EnglishPlurals::sourceTexts()) {
        const QByteArray key = source.toUtf8();
        // The last argument is the count: it picks the form and also replaces %n in the text.
        const QString one = QCoreApplication::translate("Any", key.constData(), nullptr, 1);
        const QString two = QCoreApplication::translate("Any", key.constData(), nullptr, 2);
        EXPECT_NE(one, two) << key.constData();
        // The singular keeps every placeholder of the plural.
        for (const char* mark : {"%n", "%Ln", "%1"}) {
            // Compares presence in both directions, so the singular may neither drop a placeholder
            // nor add one. "%Ln" does not contain "%n", which is why each is looked for
            // separately.
            EXPECT_EQ(source.contains(QLatin1String(mark)),
                      brimvale::EnglishPlurals::singular(key.constData()).contains(QLatin1String(mark)))
                << key.constData() << " " << mark;
        }
    }
    EXPECT_EQ(QCoreApplication::translate("Any", "%n files need attention", nullptr, 1),
              QStringLiteral("1 file needs attention"));
    // Zero takes the plural in English, so only a count of 1 may select the singular.
    EXPECT_EQ(QCoreApplication::translate("Any", "%n files need attention", nullptr, 0),
              QStringLiteral("0 files need attention"));
    // %Ln writes the number by the rules of the locale, hence the comma in 1,234; plain %n would
    // give 1234.
    EXPECT_EQ(QCoreApplication::translate("Any", "%Ln items", nullptr, 1234), QStringLiteral("1,234 items"));
    // A text without a count is left alone.
    EXPECT_EQ(QCoreApplication::translate("Any", "chats"), QStringLiteral("chats"));
}

} // namespace
