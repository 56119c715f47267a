/*
 * Keeps two process-wide flags, dark appearance and reduced motion, in step with the desktop.
 * Replies to the first reads and later change signals both end in applySetting, which turns a raw
 * value into an optional answer and hands it to a setter that emits only on a real change. For the
 * appearance the portal's wish outranks the palette, and m_portalDark remembers whether there is
 * one. Motion has no such fallback: an unusable value leaves the flag as it was. startWatching
 * needs an existing QGuiApplication.
 */
#include "platform/DesktopPreferences.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace brimvale {

namespace {
constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr auto kAppearanceGroup = "org.freedesktop.appearance";
constexpr auto kColourSchemeKey = "color-scheme";
constexpr auto kGnomeGroup = "org.gnome.desktop.interface";
constexpr auto kGnomeAnimationsKey = "enable-animations";
constexpr auto kKdeGroup = "org.kde.kdeglobals.KDE";
constexpr auto kKdeAnimationFactorKey = "AnimationDurationFactor";
} // namespace

// The instance is never deleted, so it stays usable while static objects are torn down at exit.
DesktopPreferences& DesktopPreferences::shared() {
    static DesktopPreferences* instance = new DesktopPreferences();
    return *instance;
}

void DesktopPreferences::setDarkAppearance(bool dark) {
    if (dark == m_darkAppearance)
        return;
    m_darkAppearance = dark;
    emit darkAppearanceChanged();
}

void DesktopPreferences::setReduceMotion(bool reduce) {
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    emit reduceMotionChanged();
}

QVariant DesktopPreferences::unwrap(const QVariant& value) {
    QVariant current = value;
    // Read can answer with a variant inside a variant: of variant(variant(1)), readSetting takes
    // off one layer and this loop the rest, leaving 1.
    while (current.canConvert<QDBusVariant>() && current.metaType() == QMetaType::fromType<QDBusVariant>())
        current = current.value<QDBusVariant>().variant();
    return current;
}

std::optional<bool> DesktopPreferences::darkFromColourScheme(const QVariant& value) {
    const QVariant plain = unwrap(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

// lightness() runs from 0 to 255, so #303030 (48) is dark and #f0f0f0 (240) is light; exactly 128
// counts as light.
bool DesktopPreferences::paletteIsDark(const QColor& window) {
    return window.lightness() < 128;
}

std::optional<bool> DesktopPreferences::reduceMotionFromSetting(const QString& group, const QString& key,
                                                                const QVariant& value) {
    const QVariant plain = unwrap(value);
    if (group == QLatin1String(kGnomeGroup) && key == QLatin1String(kGnomeAnimationsKey)) {
        // The type must be bool itself, since toBool() would also make an answer out of numbers
        // and strings.
        if (plain.metaType() != QMetaType::fromType<bool>())
            return std::nullopt;
        return !plain.toBool();
    }
    if (group == QLatin1String(kKdeGroup) && key == QLatin1String(kKdeAnimationFactorKey)) {
        bool ok = false;
        const double factor = plain.toDouble(&ok);
        if (!ok)
            return std::nullopt;
        // A factor of 0.5 only shortens animations and answers false.
        return factor == 0.0;
    }
    return std::nullopt;
}

void DesktopPreferences::startWatching() {
    if (m_watching)
        return;
    m_watching = true;
    followPalette();
    qGuiApp->installEventFilter(this);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribing before the reads leaves no gap in which a change could go unnoticed.
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, "SettingChanged", this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    readSetting(kAppearanceGroup, kColourSchemeKey);
    readSetting(kGnomeGroup, kGnomeAnimationsKey);
    readSetting(kKdeGroup, kKdeAnimationFactorKey);
}

void DesktopPreferences::readSetting(const QString& group, const QString& key) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, "Read");
    call << group << key;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (!reply.isError())
            applySetting(group, key, reply.value().variant());
        watcher->deleteLater();
    });
}

bool DesktopPreferences::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object also sees events meant for other objects, hence the test
    // on `watched`.
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        followPalette();
    return QObject::eventFilter(watched, event);
}

void DesktopPreferences::followPalette() {
    // This tests whether a wish is present, not its value: a stored false (prefers light) also
    // keeps the palette out.
    if (!m_portalDark)
        setDarkAppearance(paletteIsDark(QGuiApplication::palette().color(QPalette::Window)));
}

void DesktopPreferences::onSettingChanged(const QString& group, const QString& key,
                                          const QDBusVariant& value) {
    applySetting(group, key, value.variant());
}

void DesktopPreferences::applySetting(const QString& group, const QString& key, const QVariant& value) {
    if (group == QLatin1String(kAppearanceGroup) && key == QLatin1String(kColourSchemeKey)) {
        // Stored before the choice because followPalette reads it: going from 1 to 0 clears the
        // wish, and the palette takes over again.
        m_portalDark = darkFromColourScheme(value);
        if (m_portalDark)
            setDarkAppearance(*m_portalDark);
        else
            followPalette();
        return;
    }
    if (const auto reduce = reduceMotionFromSetting(group, key, value))
        setReduceMotion(*reduce);
}

} // namespace brimvale
