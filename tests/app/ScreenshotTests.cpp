#include "ScreenCatalog.h"
#include "platform/DesktopPreferences.h"
#include "theme/Theme.h"

#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every screen of the catalogue renders offscreen in both appearances, drawn on the window colour of
// that appearance.
TEST(Screenshots, EveryScreenRendersInLightAndDark) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_FALSE(brimvale::ScreenCatalog::screens().empty());
    for (const auto& screen : brimvale::ScreenCatalog::screens()) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(screen.name.toStdString() + (dark ? " dark" : " light"));
            const QString out = dir.filePath(screen.name + (dark ? "-dark.png" : "-light.png"));
            const QString problem = brimvale::renderScreenshot(screen, dark, out);
            ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
            const QImage image(out);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), screen.size);
            const QColor corner = image.pixelColor(image.width() - 2, image.height() - 2);
            EXPECT_EQ(corner.rgb(), brimvale::Theme::colour(brimvale::Theme::Colour::Mist, dark).rgb());
        }
    }
    brimvale::DesktopPreferences::shared().setDarkAppearance(false);
}

// `--screenshot` finds a screen by its name, so a name given twice would hide the second screen.
TEST(Screenshots, EachScreenIsFoundByItsOwnName) {
    EXPECT_FALSE(brimvale::ScreenCatalog::find("no-such-screen").has_value());
    QSet<QString> names;
    for (const auto& screen : brimvale::ScreenCatalog::screens()) {
        EXPECT_FALSE(names.contains(screen.name)) << screen.name.toStdString();
        names.insert(screen.name);
        EXPECT_TRUE(brimvale::ScreenCatalog::find(screen.name).has_value());
    }
}

} // namespace
