#pragma once

#include <QString>
#include <QStringList>

namespace brimvale {

// The screens name their symbols by the platform names of the system symbol set ("checkmark.shield").
// Linux has no such set, so each name maps to a glyph of the Material Icons font that Debian ships.
// A name missing here shows a question-mark glyph; the tests check that every name the screens use
// has its own entry and that every entry's glyph is in the font.
class SymbolTable {
public:
    static QString glyph(const QString& systemName);
    static bool contains(const QString& systemName);
    // The badge drawn small at the symbol's lower right ("externaldrive.badge.checkmark": a check mark),
    // or an empty text.
    static QString badge(const QString& systemName);
    static QStringList names();
    // The font family to draw glyphs with, loaded from its file on first use.
    static QString fontFamily();
    static QString fontFile();
};

} // namespace brimvale
