#include "fakes/MockBus.h"
#include "platform/LockTriggers.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using namespace brimvale;
using brimvale::test::MockBus;

namespace {

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/c1");

// The part of logind the triggers ask: which session this process runs in.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(kSessionPath); }
};

bool waitFor(const QSignalSpy& spy, int count) {
    QDeadlineTimer deadline(10'000);
    while (spy.count() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return spy.count() >= count;
}

QDBusMessage signalOf(const QString& path, const QString& interface, const QString& name,
                      const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(args);
    return message;
}

} // namespace

TEST(DBusLockTriggers, SleepSessionLockAndScreenSaverRequestALock) {
    MockBus bus;
    if (!bus.ready())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection peer = bus.connect(QStringLiteral("lock-peer"));
    QDBusConnection listener = bus.connect(QStringLiteral("lock-listener"));
    ASSERT_TRUE(peer.isConnected() && listener.isConnected());

    QThread peerThread;
    peerThread.start();
    auto* logind = new FakeLogind;
    logind->moveToThread(&peerThread);
    ASSERT_TRUE(peer.registerObject(QStringLiteral("/org/freedesktop/login1"), logind,
                                    QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(peer.registerService(QStringLiteral("org.freedesktop.login1")));

    DBusLockTriggers triggers(listener, listener);
    EXPECT_EQ(triggers.subscriptions(), 4);
    QSignalSpy requested(&triggers, &LockTriggers::lockRequested);

    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
    peer.send(signalOf(QStringLiteral("/org/freedesktop/login1"), manager, QStringLiteral("PrepareForSleep"),
                       {false}));
    peer.send(signalOf(QStringLiteral("/org/freedesktop/login1"), manager, QStringLiteral("PrepareForSleep"),
                       {true}));
    ASSERT_TRUE(waitFor(requested, 1));
    peer.send(
        signalOf(kSessionPath, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {}));
    ASSERT_TRUE(waitFor(requested, 2));
    peer.send(signalOf(QStringLiteral("/org/freedesktop/ScreenSaver"),
                       QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                       {false}));
    peer.send(signalOf(QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                       QStringLiteral("ActiveChanged"), {true}));
    ASSERT_TRUE(waitFor(requested, 3));
    EXPECT_EQ(requested.count(), 3);

    peer.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    peerThread.quit();
    peerThread.wait();
    delete logind;
}

TEST(DBusLockTriggers, AbsentServicesAndBusesAddNothingAndReportNothing) {
    DBusLockTriggers none(QDBusConnection(QStringLiteral("no-such-bus")),
                          QDBusConnection(QStringLiteral("no-such-bus")));
    EXPECT_EQ(none.subscriptions(), 0);

    MockBus bus;
    if (!bus.ready())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection listener = bus.connect(QStringLiteral("lock-lonely"));
    // No logind on the bus: the session's Lock cannot be found; the rest are subscriptions that wait.
    DBusLockTriggers lonely(listener, listener);
    EXPECT_EQ(lonely.subscriptions(), 3);
}

#include "LockTriggersTests.moc"
