/*
 * Drives the keep-awake and notification classes against mocked D-Bus services and reads the
 * outcome back from the mock's side, not just from the object under test. Each test builds its own
 * mock bus first and skips when that bus, or the service template it needs, cannot start, so a
 * machine without those tools reports skips instead of failures. The object under test and the
 * read-back both go through the mock's connection. Two cases also use a connection name that was
 * never opened, to cover a desktop without a bus.
 */
#include "fakes/MockBus.h"
#include "platform/KeepAwake.h"
#include "platform/Notifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QThread>
#include <gtest/gtest.h>

using namespace brimvale;
using brimvale::test::MockBus;

namespace {

// Returns -1 when the call fails or the reply is empty, so a broken query can never pass for "no
// inhibitors".
int inhibitorCount(QDBusConnection& bus) {
    const auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = bus.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    const auto argument = reply.arguments().at(0).value<QDBusArgument>();
    int count = 0;
    argument.beginArray();
    while (!argument.atEnd()) {
        QVariant entry;
        // The value is thrown away, but extracting it is what moves the cursor on; without it
        // atEnd() would never turn true.
        argument >> entry;
        ++count;
    }
    argument.endArray();
    return count;
}

} // namespace

TEST(KeepAwake, HoldsOneIdleInhibitorFromLogindAndReleasesItOnEndAndDestruction) {
    MockBus mock;
    if (!mock.ready() ||
        !mock.startTemplate(QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1")))
        GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not available";
    {
        LogindKeepAwake keepAwake(mock.bus());
        keepAwake.begin(QStringLiteral("Copying WhatsApp media from iPhone"));
        keepAwake.begin(QStringLiteral("Saving WhatsApp media")); // already held: nothing more
        EXPECT_TRUE(keepAwake.held());
        EXPECT_EQ(inhibitorCount(mock.bus()), 1);
        keepAwake.end();
        EXPECT_FALSE(keepAwake.held());
        // logind drops the inhibitor when it sees the descriptor closed.
        int count = -1;
        // The release is seen asynchronously, so this polls up to 500 times with 10 ms between
        // tries, about five seconds plus call time. A -1 keeps it polling too, and the last count
        // stays in the variable for the check below.
        for (int i = 0; i < 500 && (count = inhibitorCount(mock.bus())) != 0; ++i)
            QThread::msleep(10);
        EXPECT_EQ(count, 0);
        // Held again on purpose: the scope closes without end(), so only the destructor can
        // release this one.
        keepAwake.begin(QStringLiteral("Saving WhatsApp media"));
        EXPECT_EQ(inhibitorCount(mock.bus()), 1);
    }
    int count = -1;
    for (int i = 0; i < 500 && (count = inhibitorCount(mock.bus())) != 0; ++i)
        QThread::msleep(10);
    EXPECT_EQ(count, 0);
}

TEST(KeepAwake, WithoutLogindOrABusNothingIsHeldAndNothingFails) {
    MockBus mock;
    if (!mock.ready())
        GTEST_SKIP() << "dbus-daemon is not available";
    LogindKeepAwake withoutService(mock.bus());
    withoutService.begin(QStringLiteral("x"));
    EXPECT_FALSE(withoutService.held());
    withoutService.end();
    LogindKeepAwake withoutBus(QDBusConnection(QStringLiteral("no-such-connection")));
    withoutBus.begin(QStringLiteral("x"));
    EXPECT_FALSE(withoutBus.held());
}

TEST(Notifier, SendsOneDesktopNotificationWithTheTitleAndBody) {
    MockBus mock;
    if (!mock.ready() || !mock.startTemplate(QStringLiteral("notification_daemon"),
                                             QStringLiteral("org.freedesktop.Notifications")))
        GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not available";
    DesktopNotifier notifier(mock.bus());
    notifier.notify(QStringLiteral("Your WhatsApp media is saved"),
                    QStringLiteral("12 new items saved and checked."));
    // The mock records each call it answered.
    const QList<QVariantList> calls =
        mock.callsOf(QStringLiteral("org.freedesktop.Notifications"),
                     QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("Notify"));
    // Notify takes the summary as argument 3 and the body as argument 4, counted from zero. With
    // no recorded call the string stays empty and the comparison fails without indexing an empty
    // list.
    const QString recorded = calls.isEmpty() ? QString()
                                             : calls.last().value(3).toString() + QLatin1Char('|') +
                                                   calls.last().value(4).toString();
    EXPECT_EQ(recorded, QStringLiteral("Your WhatsApp media is saved|12 new items saved and checked."));
    // Without a bus the notification is dropped without error.
    DesktopNotifier(QDBusConnection(QStringLiteral("no-such-connection")))
        .notify(QStringLiteral("a"), QStringLiteral("b"));
}
