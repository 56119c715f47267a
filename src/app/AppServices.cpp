#include "AppServices.h"

#include "AppCommands.h"
#include "RootView.h"
#include "SettingsMigration.h"
#include "archive/ArchiveViewModel.h"
#include "core/platform/DiskSpace.h"
#include "lock/AppLock.h"
#include "lock/CloseOnLock.h"
#include "lock/LockMail.h"
#include "lock/LockScreenModel.h"
#include "lock/LockSettingsModel.h"
#include "media/MediaBrowserModel.h"
#include "media/PreviewWindowModel.h"
#include "platform/AppInfo.h"
#include "platform/BackgroundRunner.h"
#include "platform/Biometrics.h"
#include "platform/BusyRegistry.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/DesktopPanels.h"
#include "platform/DesktopPreferences.h"
#include "platform/KeepAwake.h"
#include "platform/LockTriggers.h"
#include "platform/MountWatcher.h"
#include "platform/Notifier.h"
#include "platform/OwnerAuth.h"
#include "platform/SecretStore.h"
#include "platform/Trash.h"
#include "platform/Workspace.h"
#include "settings/SiteLinks.h"
#include "setup/SetupModel.h"
#include "setup/SetupWizard.h"
#include "sync/SyncSheetViewModel.h"
#include "updates/FeedUpdater.h"
#include "updates/NoticeCenter.h"
#include "updates/UpdateModel.h"
#include "usage/UsageReporter.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlEngine>

namespace brimvale {

namespace {

QDBusConnection bus(bool desktop, QDBusConnection (*real)()) {
    // A connection by a name never opened is a bus that is not connected: every service over it is quiet.
    return desktop ? real() : QDBusConnection(QStringLiteral("brimvale-no-bus"));
}

} // namespace

// Members are made in declaration order, which is the start-up order; the services the models take
// by reference come first.
struct AppServices::Parts {
    explicit Parts(const Options& options)
        : clock(options.clock ? *options.clock : SystemClock::shared()),
          runner(options.runner ? *options.runner : ThreadPoolRunner::shared()),
          defaults(options.settingsPath.isEmpty() ? Defaults::standardPath(Defaults::kAppDomain)
                                                  : options.settingsPath),
          secrets(options.lockFolder.isEmpty() ? FileSecretStore::standardFolder() : options.lockFolder),
          keepAwake(bus(options.desktop, &QDBusConnection::systemBus)),
          notifier(bus(options.desktop, &QDBusConnection::sessionBus)),
          triggers(bus(options.desktop, &QDBusConnection::systemBus),
                   bus(options.desktop, &QDBusConnection::sessionBus)),
          usage(defaults, clock, usageOptions(options)),
          lock(AppLock::Services{defaults, secrets, owner, biometrics, usage, clock, runner}) {}

    static UsageReporter::Options usageOptions(const Options& options) {
        auto result = UsageReporter::standardOptions(AppInfo::current());
        if (!options.usageFolder.isEmpty())
            result.folder = options.usageFolder;
        return result;
    }

    Clock& clock;
    BackgroundRunner& runner;
    Defaults defaults;
    BusyRegistry busy;
    FileSecretStore secrets;
    PamOwnerAuth owner;
    NoBiometrics biometrics;
    LogindKeepAwake keepAwake;
    DesktopNotifier notifier;
    DBusLockTriggers triggers;
    DesktopPanels panels;
    DesktopWorkspace workspace;
    std::unique_ptr<MountWatcher> mounts;
    // The reporter object comes before the lock, which records its events through it; it records
    // nothing until the root view starts it.
    UsageReporter usage;
    AppLock lock;
    std::unique_ptr<ArchiveViewModel> archive;
    std::unique_ptr<NoticeCenter> notices;
    std::unique_ptr<SetupModel> setup;
    std::unique_ptr<FeedUpdater> updater;
    std::unique_ptr<UpdateModel> updates;
    std::unique_ptr<SiteLinks> links;
    std::unique_ptr<PreviewWindowModel> preview;
    std::unique_ptr<MediaBrowserModel> mediaBrowser;
    std::unique_ptr<SetupWizard> wizard;
    std::unique_ptr<LockMail> lockMail;
    std::unique_ptr<LockScreenModel> lockScreen;
    std::unique_ptr<LockSettingsModel> lockSettings;
    // The sync sheet's one model: a road started on the sheet goes on, and shows again, after it closes.
    std::unique_ptr<SyncSheetViewModel> syncSheet;
    std::unique_ptr<AppCommands> commands;
    std::unique_ptr<RootView> root;
};

AppServices::AppServices(Options options, QObject* parent) : QObject(parent) {
    m_parts = std::make_unique<Parts>(options);
    auto& p = *m_parts;

    // 1. The lock, before anything shows: it locks at once when a lock was set up.
    p.lock.start();
    p.lock.watch(p.triggers);
    if (auto* app = QCoreApplication::instance())
        p.lock.watchInput(app);

    // 2. Settings of an older build, so that the folders it kept are used on this very launch.
    SettingsMigration::run(p.defaults, QString::fromLatin1(Defaults::kAppDomain), options.legacyPath);

    // 3. The archive: its folders from the settings, its index opened (and migrated).
    if (options.desktop)
        p.mounts = std::make_unique<MountWatcher>();
    p.archive = std::make_unique<ArchiveViewModel>(ArchiveViewModel::Services{
        .defaults = p.defaults,
        .clock = p.clock,
        .busy = p.busy,
        .usage = p.usage,
        .panels = p.panels,
        .workspace = p.workspace,
        .runner = p.runner,
        .mounts = p.mounts.get(),
    });

    // 4. The wizard over it. The notice center it asks whether clearing is paused reads only the
    // settings; the update model feeds it later.
    p.notices = std::make_unique<NoticeCenter>(p.defaults, p.usage);
    const auto clearingPaused = [this] { return m_parts->notices->pausesClearing(); };
    p.archive->setClearingPaused(clearingPaused);
    p.setup = std::make_unique<SetupModel>(SetupModel::Services{
        .archive = *p.archive,
        .clock = p.clock,
        .usage = p.usage,
        .busy = p.busy,
        .keepAwake = p.keepAwake,
        .notifier = p.notifier,
        .defaults = p.defaults,
        .panels = p.panels,
        .runner = p.runner,
        .applicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
        .clearingPaused = clearingPaused,
    });

    p.archive->setReturningRunStarter([this] { m_parts->setup->startReturningRun(); });

    // 5. Updates, held back while a save or a check runs.
    p.updater = std::make_unique<FeedUpdater>(p.defaults, p.clock,
                                              FeedUpdater::optionsFor(AppInfo::current(), p.workspace));
    p.updates = std::make_unique<UpdateModel>(*p.updater, *p.notices, p.defaults, p.usage, p.clock);
    p.updates->setIsBusy([this] { return isBusy(); });

    // 6. Usage: what "app_opened" tells about this installation.
    p.usage.setOpeningFacts([this] { return openingFacts(); });

    // The window's own objects.
    p.links = std::make_unique<SiteLinks>(AppInfo::current().siteHost);
    p.preview = std::make_unique<PreviewWindowModel>();
    connect(&p.lock, &AppLock::locked, p.preview.get(), &PreviewWindowModel::close);
    // Every sheet, form, menu and dialog of every window goes too.
    connect(&p.lock, &AppLock::locked, this, [] { closeOpenPopups(); });
    p.mediaBrowser = std::make_unique<MediaBrowserModel>(*p.archive, p.usage, *p.preview);
    p.wizard = std::make_unique<SetupWizard>(*p.setup, *p.archive, p.usage, p.notices.get());
    p.lockMail = std::make_unique<LockMail>(options.lockEndpoint.value_or(AppInfo::current().lockEndpoint),
                                            p.clock, options.lockTrusted);
    p.lockScreen = std::make_unique<LockScreenModel>(p.lock, p.busy, *p.lockMail, p.clock, p.biometrics);
    p.lockScreen->setLockFiles(p.secrets.folder(), p.defaults.filePath());
    p.lockSettings = std::make_unique<LockSettingsModel>(p.lock, *p.lockMail, p.clock, p.biometrics);
    p.syncSheet = std::make_unique<SyncSheetViewModel>(SyncSheetViewModel::Services{
        .clock = p.clock,
        .busy = p.busy,
        .panels = p.panels,
        .trash = DesktopTrash::shared(),
        .runner = p.runner,
    });
    // Handed to QML through an invokable: without this, QML's collector would take it.
    QQmlEngine::setObjectOwnership(p.syncSheet.get(), QQmlEngine::CppOwnership);
    p.commands = std::make_unique<AppCommands>(p.lock, *p.archive, *p.updates);
    p.root = std::make_unique<RootView>(RootView::Services{
        .archive = *p.archive,
        .setup = *p.setup,
        .lock = p.lock,
        .notices = *p.notices,
        .usage = p.usage,
        .sharing = [this] { return m_parts->usage.sharing(); },
        .startUsage = [this] { m_parts->usage.start(); },
    });
    connect(&p.usage, &UsageReporter::sharingChanged, p.root.get(), &RootView::sharingChanged);
}

AppServices::~AppServices() = default;

AppLock& AppServices::lock() const {
    return m_parts->lock;
}
ArchiveViewModel& AppServices::archive() const {
    return *m_parts->archive;
}
SetupModel& AppServices::setup() const {
    return *m_parts->setup;
}
UpdateModel& AppServices::updates() const {
    return *m_parts->updates;
}
NoticeCenter& AppServices::notices() const {
    return *m_parts->notices;
}
UsageReporter& AppServices::usage() const {
    return m_parts->usage;
}
AppCommands& AppServices::commands() const {
    return *m_parts->commands;
}
RootView& AppServices::root() const {
    return *m_parts->root;
}
MediaBrowserModel& AppServices::mediaBrowser() const {
    return *m_parts->mediaBrowser;
}
PreviewWindowModel& AppServices::preview() const {
    return *m_parts->preview;
}
SiteLinks& AppServices::links() const {
    return *m_parts->links;
}
SetupWizard& AppServices::wizard() const {
    return *m_parts->wizard;
}
LockScreenModel& AppServices::lockScreen() const {
    return *m_parts->lockScreen;
}
LockSettingsModel& AppServices::lockSettings() const {
    return *m_parts->lockSettings;
}

SyncSheetViewModel& AppServices::syncSheet() const {
    return *m_parts->syncSheet;
}

QObject* AppServices::syncSheetModel() const {
    return m_parts->syncSheet.get();
}

bool AppServices::isBusy() const {
    return m_parts->setup->isWorking() || m_parts->archive->isVerifying();
}

UsageFields AppServices::openingFacts() const {
    const auto& p = *m_parts;
    const bool external = dunmere::DiskSpace::driveName(p.archive->archiveRoot().toStdString()).has_value();
    return {
        {"has_saved_media", UsageValue::flag(p.archive->archiveExists())},
        {"external_drive", UsageValue::flag(external)},
        {"auto_update", UsageValue::flag(p.updates->installsAutomatically())},
        {"app_lock", UsageValue::flag(p.lock.isOn())},
        {"dark_mode", UsageValue::flag(DesktopPreferences::shared().darkAppearance())},
    };
}

} // namespace brimvale
