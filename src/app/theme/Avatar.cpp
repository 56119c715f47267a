/*
 * Turns a contact's name into what its avatar shows. The name goes two separate ways: split into
 * words for the initials, and hashed into an index for the palette, whose colour then decides the
 * text colour. No state is kept, so equal names give equal results.
 */
#include "theme/Avatar.h"

#include "theme/Theme.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>

namespace brimvale {

namespace {

// The size is tied to the three-bit masks that index it. Reordering the entries gives existing
// names other colours.
constexpr std::array<quint32, 8> kPalette{0xF2A51F, 0x4C7BD9, 0x2F9E6E, 0xD9493E,
                                          0x8E5BD6, 0x1E9BB5, 0xD9763E, 0x5A6B8C};

// The user-perceived characters of a text: an accented letter written as a letter and a combining mark
// stays one character.
QStringList characters(const QString& text) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        result << text.mid(start, end - start);
        start = end;
    }
    return result;
}

char32_t firstScalar(const QString& character) {
    const auto scalars = character.toUcs4();
    return scalars.isEmpty() ? 0 : scalars.front();
}

bool isLetter(const QString& character) {
    return QChar::isLetter(firstScalar(character));
}

bool isLetterOrNumber(const QString& character) {
    const char32_t c = firstScalar(character);
    return QChar::isLetter(c) || QChar::isNumber(c);
}

} // namespace

QString Avatar::initials(const QString& name) {
    QString result;
    int kept = 0;
    QString word;
    // A word that starts with something other than a letter uses up no place: "7 Anna (Work)"
    // gives "AW". The third and later initials are dropped.
    const auto takeWord = [&] {
        if (!word.isEmpty() && kept < 2) {
            const QString first = characters(word).front();
            if (isLetter(first)) {
                result += first;
                ++kept;
            }
        }
        word.clear();
    };
    for (const QChar c : name) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('('))
            takeWord();
        else
            word += c;
    }
    // The last word has no separator after it, so it is taken here.
    takeWord();
    if (!result.isEmpty())
        return result.toUpper();

    // Reached when no word starts with a letter: "+44 20" gives "4".
    for (const QString& character : characters(name)) {
        if (isLetterOrNumber(character))
            return character;
    }
    return QStringLiteral("?");
}

quint32 Avatar::hash(const QString& name) {
    quint32 h = 5381;
    // Unsigned arithmetic wraps on long names. "A" gives 5381 * 33 + 65 = 177638, whose low three
    // bits are 6.
    for (const char32_t scalar : name.toUcs4())
        h = h * 33u + static_cast<quint32>(scalar);
    return h;
}

QColor Avatar::paletteColour(int index) {
    // The mask keeps every int within the table, negative ones too: 8 becomes 0 and -1 becomes 7.
    return Theme::fromRgb(kPalette.at(static_cast<std::size_t>(index & 7)));
}

QColor Avatar::initialsColour(const QColor& colour) {
    // The factor must match gradientTop, or the contrast is measured against a colour that isn't
    // drawn.
    const QColor top = colour.lighter(118);
    // Each text colour is judged by the end of the gradient where it reads worse; a tie goes to
    // white.
    const auto worst = [&](const QColor& text) {
        return std::min(Theme::contrast(text, top), Theme::contrast(text, colour));
    };
    const QColor white(Qt::white);
    const QColor dark = Theme::colour(Theme::Colour::OnMarigold, false);
    return worst(white) >= worst(dark) ? white : dark;
}

} // namespace brimvale
