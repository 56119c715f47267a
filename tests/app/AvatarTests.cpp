#include "QmlTestSupport.h"
#include "theme/Avatar.h"
#include "theme/Theme.h"

#include <gtest/gtest.h>

using brimvale::Avatar;

namespace {

TEST(AvatarInitials, Cases) {
    struct Case {
        QString name;
        QString initials;
    };
    const Case cases[] = {
        {"", "?"},
        {"anna (work)", "AW"},               // "(" separates words like a space
        {"Mary Ann Lee", "MA"},              // first two words only
        {"élodie martin", "ÉM"},             // accented first letter kept and upper-cased
        {"e\u0301lodie martin", "E\u0301M"}, // a letter with a combining accent stays one character
        {"+44 7700 900123", "4"},            // no word starts with a letter: first letter or number
        {"_x", "x"},                         // the fallback returns the character unchanged
        {"  bob  ", "B"},
        {"(((", "?"},
        {"李 小龙", "李小"},
        {"ß", "SS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(Avatar::initials(c.name), c.initials);
    }
}

TEST(AvatarColour, Djb2OverUnicodeScalars) {
    EXPECT_EQ(Avatar::hash(""), 5381u);
    EXPECT_EQ(Avatar::paletteIndex(""), 5);
    EXPECT_EQ(Avatar::colour("").name().toUpper(), "#1E9BB5");
    EXPECT_EQ(Avatar::hash("abc"), 193485963u);
    EXPECT_EQ(Avatar::paletteIndex("abc"), 3);
    EXPECT_EQ(Avatar::colour("abc").name().toUpper(), "#D9493E");
    // A scalar outside the basic plane counts once, not as two UTF-16 halves.
    EXPECT_EQ(Avatar::hash(QString::fromUcs4(U"\U0001F600")), 5381u * 33u + 0x1F600u);
    // Long names wrap modulo 2^32 rather than overflowing.
    const QString longName(200, QLatin1Char('z'));
    quint32 h = 5381;
    for (int i = 0; i < 200; ++i)
        h = h * 33u + 'z';
    EXPECT_EQ(Avatar::hash(longName), h);
}

TEST(AvatarView, ShowsInitialsOnTheNamesColour) {
    brimvale::test::QmlFixture qml;
    QObject* avatar = qml.createFromFile("qml/theme/Avatar.qml", {{"name", "abc"}, {"size", 40}});
    ASSERT_NE(avatar, nullptr) << qml.warnings.join("\n").toStdString();
    EXPECT_EQ(avatar->property("initials").toString(), "A");
    EXPECT_EQ(avatar->property("colour").value<QColor>(), Avatar::colour("abc"));
    EXPECT_DOUBLE_EQ(avatar->property("implicitWidth").toDouble(), 40.0);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

} // namespace
