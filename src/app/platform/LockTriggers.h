#pragma once

#include <QDBusConnection>
#include <QObject>

namespace brimvale {

// Moments when the app locks itself: the computer is about to sleep, the desktop session was locked,
// the screen saver came on. A source whose service is absent simply never fires.
class LockTriggers : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void lockRequested();
};

// The triggers over D-Bus: logind's PrepareForSleep (system bus) and this session's Lock signal, and
// the desktop screen saver's ActiveChanged (session bus, freedesktop and GNOME names). A bus that is
// not connected, or a service that is not running, adds nothing and reports no error.
class DBusLockTriggers final : public LockTriggers {
    Q_OBJECT
public:
    DBusLockTriggers(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent = nullptr);

    // How many signals were subscribed to (for tests and diagnostics).
    int subscriptions() const { return m_subscriptions; }

private slots:
    void onPrepareForSleep(bool starting);
    void onSessionLock();
    void onScreenSaverActive(bool active);

private:
    QString sessionPath(QDBusConnection& bus) const;
    int m_subscriptions = 0;
};

} // namespace brimvale
