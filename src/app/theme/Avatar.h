#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

// What a contact's avatar shows: up to two initials on a colour picked from the name, so that one
// name always gets the same colour. The QML singleton "AvatarRules" hands these to the Avatar view.
class Avatar : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AvatarRules)
    QML_SINGLETON

public:
    explicit Avatar(QObject* parent = nullptr) : QObject(parent) {}

    static QString initials(const QString& name);
    // djb2 over the name's Unicode scalars, 32-bit; the low three bits pick one of eight colours.
    static quint32 hash(const QString& name);
    static int paletteIndex(const QString& name) { return static_cast<int>(hash(name) & 7u); }
    static QColor paletteColour(int index);
    static QColor colour(const QString& name) { return paletteColour(paletteIndex(name)); }

    Q_INVOKABLE QString initialsOf(const QString& name) const { return initials(name); }
    Q_INVOKABLE QColor colourOf(const QString& name) const { return colour(name); }
    // The two ends of the circle's gentle top-to-bottom gradient.
    Q_INVOKABLE QColor gradientTop(const QColor& colour) const { return colour.lighter(118); }
    Q_INVOKABLE QColor gradientBottom(const QColor& colour) const { return colour; }
    // The initials' colour on that gradient: white, or the dark text colour of the accent where the
    // circle is light (the yellow, teal and orange ones), whichever reads better over both ends.
    static QColor initialsColour(const QColor& colour);
    Q_INVOKABLE QColor initialsColourOn(const QColor& colour) const { return initialsColour(colour); }
};

} // namespace brimvale
