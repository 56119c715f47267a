/*
 * Checks how desktop settings become two switches, dark appearance and reduced motion. The
 * converter functions are tested on plain values first and give an empty optional when a setting
 * says nothing usable. The later tests use the one shared preferences object, so they set a known
 * state before they begin.
 */
#include "platform/DesktopPreferences.h"

#include <QDBusVariant>
#include <QSignalSpy>
#include <gtest/gtest.h>

using brimvale::DesktopPreferences;

namespace {

// Nests the value depth times: 0 returns it bare, and 2 gives a variant inside a variant.
QVariant wrapped(const QVariant& value, int depth) {
    QVariant result = value;
    for (int i = 0; i < depth; ++i)
        result = QVariant::fromValue(QDBusVariant(result));
    return result;
}

TEST(DesktopPreferencesTest, ColourSchemeFromThePortal) {
    // Older portals wrap the answer in two variants, newer ones in one; both read the same.
    for (int depth : {0, 1, 2}) {
        SCOPED_TRACE(depth);
        // 1 asks for dark, 2 for light, and 0 states no preference, which has to stay distinct
        // from light so that the palette can decide.
        EXPECT_EQ(DesktopPreferences::darkFromColourScheme(wrapped(1u, depth)), true);
        EXPECT_EQ(DesktopPreferences::darkFromColourScheme(wrapped(2u, depth)), false);
        EXPECT_EQ(DesktopPreferences::darkFromColourScheme(wrapped(0u, depth)), std::nullopt);
    }
    // A missing value, a value of the wrong type and an unknown number all count as no preference.
    EXPECT_EQ(DesktopPreferences::darkFromColourScheme(QVariant()), std::nullopt);
    EXPECT_EQ(DesktopPreferences::darkFromColourScheme(QVariant(QStringLiteral("dark"))), std::nullopt);
    EXPECT_EQ(DesktopPreferences::darkFromColourScheme(7u), std::nullopt);
}

// Tests clear cases on both sides, from #303030 to #EFEFEF, without fixing where the limit lies
// between them.
TEST(DesktopPreferencesTest, PaletteLightnessDecidesWithoutAWish) {
    EXPECT_TRUE(DesktopPreferences::paletteIsDark(QColor("#121829")));
    EXPECT_TRUE(DesktopPreferences::paletteIsDark(QColor("#303030")));
    EXPECT_FALSE(DesktopPreferences::paletteIsDark(QColor("#EFEFEF")));
    EXPECT_FALSE(DesktopPreferences::paletteIsDark(QColor(Qt::white)));
}

TEST(DesktopPreferencesTest, ReduceMotionSettings) {
    const QString gnome = "org.gnome.desktop.interface";
    const QString kde = "org.kde.kdeglobals.KDE";
    // The meaning is reversed: the desktop says whether animations are on, so false becomes true
    // for reduced motion.
    EXPECT_EQ(DesktopPreferences::reduceMotionFromSetting(gnome, "enable-animations", wrapped(false, 2)),
              true);
    EXPECT_EQ(DesktopPreferences::reduceMotionFromSetting(gnome, "enable-animations", wrapped(true, 1)),
              false);
    // A plain toBool() would turn the text "no" into true, so the type has to be checked first.
    EXPECT_EQ(DesktopPreferences::reduceMotionFromSetting(gnome, "enable-animations", QVariant("no")),
              std::nullopt);
    EXPECT_EQ(DesktopPreferences::reduceMotionFromSetting(kde, "AnimationDurationFactor", wrapped(0.0, 1)),
              true);
    // Only a factor of zero counts as reduced motion; 0.5 merely shortens the animations.
    EXPECT_EQ(DesktopPreferences::reduceMotionFromSetting(kde, "AnimationDurationFactor", wrapped(0.5, 1)),
              false);
    EXPECT_EQ(DesktopPreferences::reduceMotionFromSetting(gnome, "color-scheme", wrapped(false, 1)),
              std::nullopt);
}

TEST(DesktopPreferencesTest, SwitchingNotifiesOnlyOnChange) {
    auto& prefs = DesktopPreferences::shared();
    // Reset before the spies are attached, so these calls cannot add to the counts.
    prefs.setDarkAppearance(false);
    prefs.setReduceMotion(false);
    QSignalSpy dark(&prefs, &DesktopPreferences::darkAppearanceChanged);
    QSignalSpy motion(&prefs, &DesktopPreferences::reduceMotionChanged);
    prefs.setDarkAppearance(true);
    // Repeats the same value, so the count of 1 below proves that it sends no second signal.
    prefs.setDarkAppearance(true);
    prefs.setReduceMotion(true);
    EXPECT_EQ(dark.count(), 1);
    EXPECT_EQ(motion.count(), 1);
    EXPECT_TRUE(prefs.darkAppearance());
    EXPECT_TRUE(prefs.reduceMotion());
    prefs.setDarkAppearance(false);
    prefs.setReduceMotion(false);
}

} // namespace

namespace {

// Calls the slot by name, as a D-Bus signal would reach it. The direct connection runs it before
// this function returns, so callers can check the result at once.
void portalSays(const QString& group, const QString& key, const QVariant& value) {
    QMetaObject::invokeMethod(&DesktopPreferences::shared(), "onSettingChanged", Qt::DirectConnection,
                              Q_ARG(QString, group), Q_ARG(QString, key),
                              Q_ARG(QDBusVariant, QDBusVariant(value)));
}

// A change the portal announces reaches the preferences, and through them every theme binding.
TEST(DesktopPreferencesTest, PortalChangesApplyAtOnce) {
    auto& prefs = DesktopPreferences::shared();
    prefs.setDarkAppearance(false);
    prefs.setReduceMotion(false);

    portalSays("org.freedesktop.appearance", "color-scheme", 1u);
    EXPECT_TRUE(prefs.darkAppearance());
    // No wish any more: the (light, offscreen) palette decides.
    portalSays("org.freedesktop.appearance", "color-scheme", 0u);
    EXPECT_FALSE(prefs.darkAppearance());

    portalSays("org.gnome.desktop.interface", "enable-animations", false);
    EXPECT_TRUE(prefs.reduceMotion());
    // Sent while reduced motion is on, so an unrelated key that wrongly reset the switch would be
    // noticed.
    portalSays("org.gnome.desktop.interface", "font-name", QStringLiteral("Cantarell 11"));
    EXPECT_TRUE(prefs.reduceMotion());
    portalSays("org.gnome.desktop.interface", "enable-animations", true);
    EXPECT_FALSE(prefs.reduceMotion());
}

} // namespace
