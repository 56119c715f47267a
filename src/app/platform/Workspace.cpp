/*
 * Shows files through the desktop's file manager over D-Bus and opens locations through a
 * replaceable opener function. reveal falls back to opening the containing folder at two points:
 * at once when the service is not on the bus, and later when the call comes back with an error.
 */
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace brimvale {

namespace {

constexpr auto kService = "org.freedesktop.FileManager1";

// The folder that holds a file, as a location to open.
QUrl folderUrlOf(const QString& path) {
    // "/srv/docs/a.pdf" gives the location of "/srv/docs".
    return QUrl::fromLocalFile(QFileInfo(path).absolutePath());
}

} // namespace

DesktopWorkspace::DesktopWorkspace(QDBusConnection bus, Opener openUrl)
    : m_bus(std::move(bus)), m_openUrl(std::move(openUrl)) {
    if (!m_openUrl)
        m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void DesktopWorkspace::reveal(const QString& path) {
    if (!m_bus.isConnected() || !m_bus.interface() ||
        !m_bus.interface()->isServiceRegistered(QString::fromLatin1(kService))) {
        m_openUrl(folderUrlOf(path));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QStringLiteral("/org/freedesktop/FileManager1"),
        QString::fromLatin1(kService), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [opener = m_openUrl, path](QDBusPendingCallWatcher* w) {
                         if (QDBusPendingReply<> reply = *w; reply.isError())
                             opener(folderUrlOf(path));
                         w->deleteLater();
                     });
}

void DesktopWorkspace::open(const QString& path) {
    m_openUrl(QUrl::fromLocalFile(path));
}

} // namespace brimvale
