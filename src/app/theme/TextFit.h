#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

// Fitting a text of several lines into a width, as the QML singleton "TextFit". Qt's Text cuts a
// wrapped text only at its end; a path or a sentence whose end matters is cut in its middle instead.
class TextFit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit TextFit(QObject* parent = nullptr) : QObject(parent) {}

    // The number of lines `text` takes, wrapped at word boundaries (or anywhere in a word too long for
    // a line) to `width` pixels in `font`.
    static int lineCount(const QString& text, const QFont& font, double width);
    // `text` itself when it takes at most `maxLines` lines; otherwise its start and its end joined by
    // "…", keeping as many of its words from both ends as fit (the start one word longer when they
    // differ), or, for a text that has too few words for that (a path), as many characters.
    static QString elideMiddle(const QString& text, const QFont& font, double width, int maxLines);

    // The narrowest width, at most `maxWidth`, at which `text` takes no more lines than at `maxWidth`:
    // a title set in it has lines of even length instead of a last line of one word.
    static double balancedWidth(const QString& text, const QFont& font, double maxWidth);

    Q_INVOKABLE double balanced(const QString& text, const QFont& font, double maxWidth) const {
        return balancedWidth(text, font, maxWidth);
    }
    Q_INVOKABLE QString middle(const QString& text, const QFont& font, double width, int maxLines) const {
        return elideMiddle(text, font, width, maxLines);
    }
};

} // namespace brimvale
