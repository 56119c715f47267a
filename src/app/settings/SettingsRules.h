#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

// What the Settings window's tabs show, worked out from their models' plain values, as the QML
// singleton "SettingsRules". Each rule is a static function for the tests; the invokables wrap them.
class SettingsRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SettingsRules(QObject* parent = nullptr) : QObject(parent) {}

    // A folder's path with a leading home folder written "~": only where the home folder is followed by
    // "/" or ends the path, and never for a home of "/" or an empty one.
    static QString shortenedPath(const QString& path, const QString& home);

    // "iPhone copy, 12.5 GB".
    static QString copyTitle(qint64 bytes);

    // The trailing part of the "Check every saved file again" row and the progress bar under it.
    struct Checking {
        bool showsStop = false;
        bool checkAllEnabled = false;
        bool showsProgress = false;
        bool operator==(const Checking&) const = default;
    };
    // `progress` below 0 means none has been published yet.
    static Checking checking(bool isVerifying, double progress, bool archiveExists);

    // The iPhone copies are listed unless an urgent notice pauses clearing.
    static bool showsCopies(bool pausesClearing) { return !pausesClearing; }

    // The recorded events of the "What is shared" sheet, a blank line between two.
    static QString recentText(const QStringList& recent);

    // The product's site as named in the tabs' sentences: its host, or "our website" without one.
    static QString siteName(const QString& host);

    Q_INVOKABLE QString shortPath(const QString& path) const;
    Q_INVOKABLE QString copyTitleFor(qint64 bytes) const { return copyTitle(bytes); }
    Q_INVOKABLE QVariantMap checkingRow(bool isVerifying, double progress, bool archiveExists) const;
    Q_INVOKABLE bool listsCopies(bool pausesClearing) const { return showsCopies(pausesClearing); }
    Q_INVOKABLE QString recentTextOf(const QStringList& recent) const { return recentText(recent); }
};

} // namespace brimvale
