/*
 * Turns four D-Bus signals into the single lockRequested signal. The subscriptions are made in the
 * constructor, and the slots drop the half of each on/off signal that means waking up or the
 * screen saver ending. The sources overlap: a session lock that also starts the screen saver can
 * emit lockRequested more than once, so a receiver must accept repeats.
 */
#include "platform/LockTriggers.h"

#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <unistd.h>

namespace brimvale {

namespace {
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
} // namespace

DBusLockTriggers::DBusLockTriggers(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : LockTriggers(parent) {
    if (systemBus.isConnected()) {
        if (systemBus.connect(kLogin1, kLogin1Path, kManager, QStringLiteral("PrepareForSleep"), this,
                              SLOT(onPrepareForSleep(bool))))
            ++m_subscriptions;
        // Lock is sent from the session's own object, so its path has to be found first; without
        // one this source is left out.
        const QString session = sessionPath(systemBus);
        if (!session.isEmpty() && systemBus.connect(kLogin1, session, kSession, QStringLiteral("Lock"), this,
                                                    SLOT(onSessionLock())))
            ++m_subscriptions;
    }
    if (sessionBus.isConnected()) {
        // The empty service name accepts the signal from any sender, so the screen saver's
        // provider need not own a particular bus name.
        if (sessionBus.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                               QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                               this, SLOT(onScreenSaverActive(bool))))
            ++m_subscriptions;
        if (sessionBus.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"),
                               QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                               SLOT(onScreenSaverActive(bool))))
            ++m_subscriptions;
    }
}

// The object path of the login session this process runs in, or empty when logind does not know it.
QString DBusLockTriggers::sessionPath(QDBusConnection& bus) const {
    QDBusInterface manager(kLogin1, kLogin1Path, kManager, bus);
    if (!manager.isValid())
        return {};
    // The constructor waits for the calls below, each for at most 2000 ms.
    manager.setTimeout(2000);
    const QDBusReply<QDBusObjectPath> byPid =
        manager.call(QStringLiteral("GetSessionByPID"), quint32(::getpid()));
    if (byPid.isValid())
        return byPid.value().path();
    // A process started outside the session's scope, for instance by the user's service manager,
    // has no session by PID; the session id in the environment can still name one.
    const QByteArray id = qgetenv("XDG_SESSION_ID");
    if (id.isEmpty())
        return {};
    const QDBusReply<QDBusObjectPath> byId =
        manager.call(QStringLiteral("GetSession"), QString::fromUtf8(id));
    return byId.isValid() ? byId.value().path() : QString();
}

void DBusLockTriggers::onPrepareForSleep(bool starting) {
    if (starting)
        emit lockRequested();
}

void DBusLockTriggers::onSessionLock() {
    emit lockRequested();
}

void DBusLockTriggers::onScreenSaverActive(bool active) {
    if (active)
        emit lockRequested();
}

} // namespace brimvale
