#include "QmlTestSupport.h"
#include "platform/DesktopPreferences.h"
#include "theme/BVFont.h"
#include "theme/Theme.h"

#include <QFontInfo>
#include <gtest/gtest.h>

using brimvale::BVFont;
using brimvale::DesktopPreferences;
using brimvale::Theme;
using Colour = Theme::Colour;

namespace {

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
        EXPECT_EQ(Theme::colour(c.name, true).alphaF(), 1.0f);
    }
    EXPECT_EQ(Theme::colour(Colour::OnMarigold, false), QColor::fromRgbF(42 / 255.f, 28 / 255.f, 0.f));
}

// Bindings follow a change of appearance at once, without the views being rebuilt; the text colour on
// the accent stays where it is.
TEST(ThemeColours, BindingsSwitchWithTheAppearanceExceptOnMarigold) {
    brimvale::test::QmlFixture qml;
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
    const char* dynamicNames[] = {"ink",  "muted", "marigold", "leaf", "coral",
                                  "mist", "card",  "line",     "tint"};
    QMap<QString, QColor> before;
    for (const char* name : dynamicNames)
        before[name] = probe->property(name).value<QColor>();
    const QColor onMarigold = probe->property("onMarigold").value<QColor>();

    DesktopPreferences::shared().setDarkAppearance(true);

    for (const char* name : dynamicNames) {
        SCOPED_TRACE(name);
        EXPECT_NE(probe->property(name).value<QColor>(), before[name]);
    }
    EXPECT_EQ(probe->property("ink").value<QColor>(), Theme::colour(Colour::Ink, true));
    EXPECT_EQ(probe->property("tint").value<QColor>(), Theme::colour(Colour::Leaf, true));
    EXPECT_EQ(probe->property("onMarigold").value<QColor>(), onMarigold);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

TEST(HeroSymbolRules, MoodTintsAndAnimations) {
    EXPECT_EQ(Theme::moodTint(Theme::Neutral), Colour::Marigold);
    EXPECT_EQ(Theme::moodTint(Theme::Waiting), Colour::Marigold);
    EXPECT_EQ(Theme::moodTint(Theme::Success), Colour::Leaf);
    EXPECT_EQ(Theme::moodTint(Theme::Problem), Colour::Coral);

    for (auto mood : {Theme::Neutral, Theme::Waiting, Theme::Success, Theme::Problem}) {
        EXPECT_EQ(Theme::pulses(mood, false), mood == Theme::Waiting);
        EXPECT_FALSE(Theme::pulses(mood, true));
        EXPECT_EQ(Theme::bounceCondition(mood, false), mood == Theme::Success);
        EXPECT_FALSE(Theme::bounceCondition(mood, true));
    }
    EXPECT_TRUE(Theme::playsBounce(false, true, false));
    EXPECT_TRUE(Theme::playsBounce(true, false, false));
    EXPECT_FALSE(Theme::playsBounce(true, true, false));
    // Turning Reduce Motion on while in success flips the condition but must not animate.
    EXPECT_FALSE(Theme::playsBounce(true, false, true));
}

TEST(ButtonStyles, LooksWhenPressedAndDisabled) {
    using Look = Theme::ButtonLook;
    struct Case {
        Theme::ButtonStyle style;
        bool pressed;
        bool enabled;
        Look look;
    };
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
    EXPECT_DOUBLE_EQ(background->property("opacity").toDouble(), 0.4);
    EXPECT_EQ(background->property("color").value<QColor>(), Theme::colour(Colour::Marigold, false));
    EXPECT_EQ(button->property("labelColour").value<QColor>(), Theme::colour(Colour::OnMarigold, false));
    EXPECT_DOUBLE_EQ(button->property("opacity").toDouble(), 1.0);
    EXPECT_GE(button->property("implicitHeight").toDouble(), 50.0);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

TEST(BVFontTest, SevenStyles) {
    struct Case {
        BVFont::Role role;
        BVFont::Spec fontSpec;
    };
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
        if (c.fontSpec.rounded && !c.fontSpec.monospacedDigits) {
            EXPECT_EQ(font.family(), BVFont::roundedFamily());
        }
    }
    // Counts that change in place must not jitter.
    EXPECT_TRUE(BVFont::hasEqualWidthDigits(BVFont::font(BVFont::Role::Number)));
}

} // namespace
