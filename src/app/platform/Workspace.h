#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>
#include <functional>

namespace brimvale {

// The desktop's file manager and default applications. Nothing here reports an error: a file that is
// not there, or a desktop without the service, simply shows nothing.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Shows the file selected in a file-manager window.
    virtual void reveal(const QString& path) = 0;
    // Opens a file with its default application, or a folder in the file manager.
    virtual void open(const QString& path) = 0;
};

// Shows and opens nothing, for tools and sample screens.
class NoWorkspace final : public Workspace {
public:
    void reveal(const QString&) override {}
    void open(const QString&) override {}
};

// The Linux desktop: the file manager's "ShowItems" call over the session bus (the freedesktop
// FileManager1 interface); without a file manager on the bus, the file's folder is opened instead.
// Opening goes through the desktop's default applications.
class DesktopWorkspace final : public Workspace {
public:
    using Opener = std::function<void(const QUrl&)>;
    // `openUrl` opens a location with the desktop's default application (QDesktopServices by default).
    explicit DesktopWorkspace(QDBusConnection bus = QDBusConnection::sessionBus(), Opener openUrl = {});

    void reveal(const QString& path) override;
    void open(const QString& path) override;

private:
    QDBusConnection m_bus;
    Opener m_openUrl;
};

} // namespace brimvale
