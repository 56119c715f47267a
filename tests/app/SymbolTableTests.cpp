/*
 * Checks the symbol table from two sides: every name in it must have a glyph in the icon font, and
 * the symbol names written in the QML files must be in the table. The second check reads the QML
 * as plain text with a pattern, so it needs no engine. Between them, a lookup of an unknown name
 * must give the question mark glyph rather than nothing.
 */
#include "ScreenCatalog.h"
#include "theme/SymbolTable.h"

#include <QDirIterator>
#include <QFile>
#include <QRawFont>
#include <QRegularExpression>
#include <gtest/gtest.h>

using brimvale::SymbolTable;

namespace {

TEST(SymbolTableTest, EveryEntryHasAGlyphInTheIconFont) {
    const QRawFont font(SymbolTable::fontFile(), 24);
    ASSERT_TRUE(font.isValid()) << "icon font missing: " << SymbolTable::fontFile().toStdString();
    const QStringList names = SymbolTable::names();
    EXPECT_GT(names.size(), 50);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString glyph = SymbolTable::glyph(name);
        // One UTF-16 unit, so front() below is the whole character; a glyph outside the basic
        // plane would take two.
        ASSERT_EQ(glyph.size(), 1);
        EXPECT_TRUE(font.supportsCharacter(glyph.front()));
        const QString badge = SymbolTable::badge(name);
        if (!badge.isEmpty()) {
            EXPECT_TRUE(font.supportsCharacter(badge.front()));
        }
    }
    // A drive is drawn as a drive, and the location stage's carries its check mark.
    EXPECT_EQ(SymbolTable::glyph("externaldrive.badge.checkmark"), SymbolTable::glyph("externaldrive"));
    EXPECT_EQ(SymbolTable::badge("externaldrive.badge.checkmark"),
              SymbolTable::glyph("checkmark.circle.fill"));
    EXPECT_TRUE(SymbolTable::badge("externaldrive").isEmpty());
    QStringList unique = names;
    // removeDuplicates() returns how many it removed, so 0 means each name is listed once.
    EXPECT_EQ(unique.removeDuplicates(), 0);
}

TEST(SymbolTableTest, UnknownNamesShowAVisibleStandIn) {
    EXPECT_FALSE(SymbolTable::contains("no.such.symbol"));
    EXPECT_EQ(SymbolTable::glyph("no.such.symbol"), SymbolTable::glyph("questionmark.circle"));
    EXPECT_FALSE(SymbolTable::glyph("").isEmpty());
}

// A symbol name used by a screen but missing from the table would draw the stand-in: catch it here.
TEST(SymbolTableTest, EverySymbolTheScreensNameIsInTheTable) {
    // Matches a quoted literal directly after the colon, such as `symbol: "externaldrive"`.
    // Capitals or spaces in the text prevent a match, which keeps most labels out.
    const QRegularExpression use(QStringLiteral(R"re((?:systemName|symbol|name)\s*:\s*"([a-z0-9.]+)")re"));
    int seen = 0;
    QDirIterator files(brimvale::qmlModuleRoot(), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = use.globalMatch(text); match.hasNext();) {
            const QString name = match.next().captured(1);
            // A dot marks a symbol name, which must then be in the table. Without a dot,
            // "externaldrive" is counted because the table knows it, while an ordinary word is
            // passed over.
            if (!name.contains(QLatin1Char('.')) && !SymbolTable::contains(name))
                continue; // a plain property, not a symbol name
            ++seen;
            EXPECT_TRUE(SymbolTable::contains(name)) << path.toStdString() << ": " << name.toStdString();
        }
    }
    // Keeps the test from passing on nothing, should the folder hold no QML or the pattern stop
    // matching.
    EXPECT_GT(seen, 0);
}

} // namespace
