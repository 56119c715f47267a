#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

// Durations, places and menu shortcuts in plain words, as the QML singleton "Human".
class Human : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Human(QObject* parent = nullptr) : QObject(parent) {}

    // "less than a minute" under 60 s, else "about " and the rounded time in one unit: hours from an
    // hour on, minutes below.
    static QString duration(double seconds);
    // Where a folder lives: "on the drive “NAME”" for a folder on an external drive (the core's drive
    // rule: "/Volumes/NAME", or "/media/USER/NAME" and "/run/media/USER/NAME" of this user), else
    // "on this computer".
    static QString place(const QString& folder);
    // The drive's name in a folder's path, or an empty text on the start-up disk.
    static QString driveName(const QString& folder);

    // A menu command's shortcut as the platform writes it ("Ctrl+N"); an empty text for none.
    static QString shortcut(const QVariant& sequence);
    // A menu title or command without its mnemonic marks: "&File" reads "File", "&&" reads "&".
    static QString withoutMnemonic(const QString& text);

    Q_INVOKABLE QString shortcutText(const QVariant& sequence) const { return shortcut(sequence); }
    Q_INVOKABLE QString withoutMnemonicOf(const QString& text) const { return withoutMnemonic(text); }
    Q_INVOKABLE QString durationOf(double seconds) const { return duration(seconds); }
    Q_INVOKABLE QString placeOf(const QString& folder) const { return place(folder); }
};

} // namespace brimvale
