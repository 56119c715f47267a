#pragma once

#include <QColor>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>
#include <optional>

namespace brimvale {

// The desktop's appearance (light or dark) and its "reduce animations" wish, for the whole process.
// On Linux both come from the XDG desktop portal's settings over D-Bus, watched for changes; without a
// portal the appearance follows the palette's lightness and motion stays on. Tests and the screenshot
// tool set both directly and never start the watch.
class DesktopPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool darkAppearance READ darkAppearance WRITE setDarkAppearance NOTIFY darkAppearanceChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

public:
    static DesktopPreferences& shared();

    bool darkAppearance() const { return m_darkAppearance; }
    bool reduceMotion() const { return m_reduceMotion; }
    void setDarkAppearance(bool dark);
    void setReduceMotion(bool reduce);

    // Reads the portal once (asynchronously, so start-up never waits on D-Bus) and follows its changes.
    // Until an answer comes, and where there is no portal, the palette decides the appearance.
    void startWatching();

    // The portal's "color-scheme": 1 prefers dark, 2 prefers light, 0 (or anything else) states no wish.
    static std::optional<bool> darkFromColourScheme(const QVariant& value);
    // A dark window colour means a dark theme.
    static bool paletteIsDark(const QColor& window);
    // A setting of the portal that tells whether the user asked for fewer animations: GNOME's
    // "enable-animations" (false asks for less) or KDE's "AnimationDurationFactor" (0 turns them off).
    // Any other setting answers nothing.
    static std::optional<bool> reduceMotionFromSetting(const QString& group, const QString& key,
                                                       const QVariant& value);
    // Portal answers arrive wrapped in one or more D-Bus variants.
    static QVariant unwrap(const QVariant& value);

signals:
    void darkAppearanceChanged();
    void reduceMotionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    DesktopPreferences() = default;
    void applySetting(const QString& group, const QString& key, const QVariant& value);
    void readSetting(const QString& group, const QString& key);
    void followPalette();

    // What the portal last said about the appearance; without a wish the palette decides.
    std::optional<bool> m_portalDark;
    bool m_darkAppearance = false;
    bool m_reduceMotion = false;
    bool m_watching = false;
};

} // namespace brimvale
