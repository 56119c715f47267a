#include "fakes/MockBus.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusReply>
#include <gtest/gtest.h>

namespace brimvale::test {
namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

// The mock's recorded calls of a method: each call's arguments.
QList<QVariantList> callsOf(QDBusConnection& bus, const QString& method) {
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                QStringLiteral("GetMethodCalls"))
                 << method);
    QList<QVariantList> calls;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return calls;
    const auto array = reply.arguments().at(0).value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        array.beginStructure();
        quint64 time = 0;
        QVariantList arguments;
        array >> time;
        array.beginArray();
        while (!array.atEnd()) {
            QDBusVariant value;
            array >> value;
            QVariant v = value.variant();
            if (v.canConvert<QDBusArgument>()) {
                QStringList list;
                v.value<QDBusArgument>() >> list;
                v = list;
            }
            arguments << v;
        }
        array.endArray();
        array.endStructure();
        calls << arguments;
    }
    array.endArray();
    return calls;
}

TEST(Workspace, RevealAsksTheFileManagerToShowTheFile) {
    MockBus mock;
    if (!mock.ready() || !mock.startObject(kService, kPath, kService))
        GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not available";
    const QDBusMessage added = mock.bus().call(
        QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                       QStringLiteral("AddMethod"))
        << QString() << QStringLiteral("ShowItems") << QStringLiteral("ass") << QString() << QString());
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();

    QList<QUrl> opened;
    DesktopWorkspace workspace(mock.bus(), [&](const QUrl& url) { opened << url; });
    workspace.reveal(QStringLiteral("/archive/People/Anna Berg/2025/photo 1.jpg"));
    QList<QVariantList> calls;
    for (int i = 0; i < 500 && (calls = callsOf(mock.bus(), QStringLiteral("ShowItems"))).isEmpty(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].at(0).toStringList(),
              QStringList{QStringLiteral("file:///archive/People/Anna%20Berg/2025/photo%201.jpg")});
    EXPECT_TRUE(opened.isEmpty());
}

TEST(Workspace, WithoutAFileManagerRevealOpensTheFolderAndOpenUsesTheDefaultApplication) {
    MockBus mock;
    if (!mock.ready())
        GTEST_SKIP() << "dbus-daemon is not available";
    QList<QUrl> opened;
    DesktopWorkspace workspace(mock.bus(), [&](const QUrl& url) { opened << url; });
    workspace.reveal(QStringLiteral("/archive/People/Anna/a.jpg"));
    workspace.open(QStringLiteral("/archive/People/Anna/a.jpg"));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/archive/People/Anna")),
                                   QUrl::fromLocalFile(QStringLiteral("/archive/People/Anna/a.jpg"))}));
    DesktopWorkspace noBus(QDBusConnection(QStringLiteral("no-such-connection")),
                           [&](const QUrl& url) { opened << url; });
    noBus.reveal(QStringLiteral("/x/y.jpg"));
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(QStringLiteral("/x")));
}

} // namespace
} // namespace brimvale::test
