/*
 * Checks how DesktopWorkspace shows a file to the user: over D-Bus when a file manager answers
 * there, otherwise by handing a folder address to the opener it was given. MockBus plays the file
 * manager and records its calls, while the opener lambda collects addresses instead of starting a
 * program.
 */
#include "fakes/MockBus.h"
#include "platform/Workspace.h"

#include <QDBusMessage>
#include <gtest/gtest.h>

namespace brimvale::test {
namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

TEST(Workspace, RevealAsksTheFileManagerToShowTheFile) {
    MockBus mock;
    if (!mock.ready() || !mock.startObject(kService, kPath, kService))
        GTEST_SKIP() << "dbus-daemon or python3-dbusmock is not available";
    // The signature "ass" is an array of strings followed by one string, so the addresses arrive
    // as argument 0 of the recorded call.
    const QDBusMessage added = mock.bus().call(
        QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                       QStringLiteral("AddMethod"))
        << QString() << QStringLiteral("ShowItems") << QStringLiteral("ass") << QString() << QString());
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();

    QList<QUrl> opened;
    DesktopWorkspace workspace(mock.bus(), [&](const QUrl& url) { opened << url; });
    workspace.reveal(QStringLiteral("/archive/People/Anna Berg/2025/photo 1.jpg"));
    const QList<QVariantList> calls = mock.callsOf(kService, kPath, QStringLiteral("ShowItems"));
    ASSERT_EQ(calls.size(), 1);
    // The path travels as a file URL: each space becomes %20 and the slashes stay.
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
    // A QDBusConnection made from an unregistered name is not connected. Revealing must then take
    // the same way out as with a missing file manager: /x/y.jpg opens /x.
    DesktopWorkspace noBus(QDBusConnection(QStringLiteral("no-such-connection")),
                           [&](const QUrl& url) { opened << url; });
    noBus.reveal(QStringLiteral("/x/y.jpg"));
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(QStringLiteral("/x")));
}

} // namespace
} // namespace brimvale::test
