#pragma once

#include "usage/UsageValue.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace brimvale {

class AppCommands;
class AppLock;
class ArchiveViewModel;
class BackgroundRunner;
class LockScreenModel;
class LockSettingsModel;
class SetupWizard;
class Clock;
class MediaBrowserModel;
class NoticeCenter;
class PreviewWindowModel;
class RootView;
class SetupModel;
class SiteLinks;
class SyncSheetViewModel;
class UpdateModel;
class UsageReporter;

// Owns every service and model of the running app, made once on the main thread before any window
// shows, in this order: the lock (it locks at once when set up), the one-time legacy settings import,
// the archive view model (whose folders the import may have just set), the setup model over it, the
// update model with its busy rule, and the usage reporter's opening facts. Then the window's own
// objects: the menu commands, the root view, the media browser and the preview window.
class AppServices : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The app's settings file; empty: `Defaults::standardPath("brimvale")`.
        QString settingsPath;
        // Where a legacy domain's settings file is; none: `Defaults::standardPath`.
        std::function<QString(const QString& domain)> legacyPath;
        // The lock record's folder and the usage reporter's; empty: their standard folders.
        QString lockFolder;
        QString usageFolder;
        // None: the system clock and Qt's thread pool.
        Clock* clock = nullptr;
        BackgroundRunner* runner = nullptr;
        // The lock code service's address; none: the one this build was configured with (possibly
        // none, which leaves the lock to a password alone). Certificates trusted besides the system's.
        std::optional<QUrl> lockEndpoint;
        QList<QSslCertificate> lockTrusted;
        // Desktop services over D-Bus (lock triggers, notifications, keep-awake, drive events); off in
        // tests, where each is a quiet stand-in.
        bool desktop = true;
    };

    explicit AppServices(Options options, QObject* parent = nullptr);
    ~AppServices() override;

    AppLock& lock() const;
    ArchiveViewModel& archive() const;
    SetupModel& setup() const;
    UpdateModel& updates() const;
    NoticeCenter& notices() const;
    UsageReporter& usage() const;
    AppCommands& commands() const;
    RootView& root() const;
    MediaBrowserModel& mediaBrowser() const;
    PreviewWindowModel& preview() const;
    SiteLinks& links() const;
    SetupWizard& wizard() const;
    LockScreenModel& lockScreen() const;
    LockSettingsModel& lockSettings() const;

    // The sync sheet's model, one for the app's whole life (kept by the services, never by QML).
    SyncSheetViewModel& syncSheet() const;
    Q_INVOKABLE QObject* syncSheetModel() const;

    // The update model's busy rule: a save (or copy) of the wizard runs, or the archive is checked.
    bool isBusy() const;
    // What "app_opened" says about this installation, worked out at the moment it is asked.
    UsageFields openingFacts() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace brimvale
