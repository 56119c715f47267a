/*
 * Lists the app's screens with sample data and renders one of them to a PNG file. Each
 * ScreenSample pairs a name, a QML file and a window size with a function that builds the initial
 * properties under a given owner, so no sample models exist until a screen is rendered. The list
 * is built once, on first use, and find and names both read it. renderScreenshot sets up a fresh
 * engine and window for each picture, lets background work and layout settle, and returns an empty
 * string on success or the reason for failure.
 */
#include "ScreenCatalog.h"

#include "archive/ArchiveSample.h"
#include "archive/ArchiveViewModel.h"
#include "lock/LockSample.h"
#include "media/FileIconProvider.h"
#include "media/MediaSample.h"
#include "media/ThumbnailLoader.h"
#include "platform/AppInfo.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/DesktopPreferences.h"
#include "settings/SiteLinks.h"
#include "setup/SetupSamples.h"
#include "sync/SyncSheetSample.h"
#include "updates/UpdatesSample.h"
#include "usage/UsageReporter.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardItemModel>
#include <memory>

namespace brimvale {

namespace {

// A reporter in memory only that shares and has recorded its opening events.
UsageReporter* sampleUsage(QObject* owner, bool sharing) {
    // Both objects are children of owner, so the caller frees nothing and the sample lives as long
    // as the owner does.
    auto* defaults = new Defaults({}, owner);
    auto* usage = new UsageReporter(*defaults, SystemClock::shared(), {}, owner);
    // With sharing false no choice is made at all, which leaves the question open rather than
    // answered with no.
    if (sharing)
        usage->chooseFromPrompt(true);
    return usage;
}

// One temporary iPhone copy, as the archive model lists them.
QObject* sampleCopies(QObject* owner) {
    // The role names are what QML delegates read, so "url" and "bytes" must match the names used
    // there.
    auto* copies = new QStandardItemModel(owner);
    copies->setItemRoleNames({{Qt::UserRole, "url"}, {Qt::UserRole + 1, "bytes"}});
    auto* row = new QStandardItem;
    row->setData(QStringLiteral("/media/anna/Photos Drive/iPhone Copies/00008030-001A"), Qt::UserRole);
    // The size is about 48.2 GB, far beyond the 2,147,483,647 a 32-bit int can hold, hence the
    // explicit qint64.
    row->setData(QVariant::fromValue<qint64>(48'200'000'000), Qt::UserRole + 1);
    // The model takes ownership of the row here.
    copies->appendRow(row);
    return copies;
}

// Every settings sample shares one QML file and window size; only the tab index and the locked
// flag differ. Both are captured by value, because the function runs long after this call has
// returned.
ScreenSample settingsTab(const char* name, int tab, bool locked = false) {
    return {
        QString::fromLatin1(name), QStringLiteral("qml/settings/SettingsSample.qml"), QSize(600, 460),
        [tab, locked](QObject* owner) {
            // The lock sample is a whole property map, of which only its "settings" entry is
            // passed on, under the name this QML file expects.
            return QVariantMap{
                {"tab", tab},
                {"locked", locked},
                {"usage", QVariant::fromValue(sampleUsage(owner, true))},
                {"links", QVariant::fromValue(new SiteLinks(AppInfo::current().siteHost, owner))},
                {"copies", QVariant::fromValue(sampleCopies(owner))},
                {"lockSettings", lockSample(owner, QStringLiteral("on")).value(QStringLiteral("settings"))}};
        }};
}

// The name is converted at once, but state is captured as a bare pointer and read only when the
// sample is built. Callers must therefore pass a string literal or other text that lives as long
// as the list.
ScreenSample syncSheet(const char* name, const char* state, int height = 760) {
    return {QString::fromLatin1(name), QStringLiteral("qml/sync/SyncSheet.qml"), QSize(600, height),
            [state](QObject* owner) { return SyncSheetSample::make(owner, QString::fromLatin1(state)); }};
}

} // namespace

// Returns a reference to a list that lives until the program ends, so callers may keep it. Names
// should be unique, since find stops at the first match.
const std::vector<ScreenSample>& ScreenCatalog::screens() {
    static const std::vector<ScreenSample> listed{
        {QStringLiteral("theme"), QStringLiteral("qml/screens/ThemeSample.qml"), QSize(1100, 860),
         [](QObject*) { return QVariantMap(); }},
        {QStringLiteral("update-banner"), QStringLiteral("qml/updates/UpdatesPreview.qml"), QSize(1000, 160),
         [](QObject* owner) { return updatesSample(owner, false, true); }},
        {QStringLiteral("urgent-notice"), QStringLiteral("qml/updates/UpdatesPreview.qml"), QSize(1000, 260),
         [](QObject* owner) { return updatesSample(owner, true, true); }},
        {QStringLiteral("updater-offer"), QStringLiteral("qml/updates/UpdaterPanel.qml"), QSize(480, 220),
         [](QObject*) { return updaterPanelSample(); }},
        {QStringLiteral("main"), QStringLiteral("qml/archive/MainView.qml"), QSize(1280, 820),
         [](QObject* owner) { return archiveSample(owner, QStringLiteral("data"), true); }},
        {QStringLiteral("main-media"), QStringLiteral("qml/archive/MainView.qml"), QSize(1280, 820),
         [](QObject* owner) {
             // The media sample opens on its own selection, so the view model is taken back out of
             // the map and switched to all media. If "vm" is absent or of another type, the cast
             // gives null and the sample is used unchanged.
             QVariantMap p = mediaSample(owner, QStringLiteral("all"));
             if (auto* vm = qobject_cast<ArchiveViewModel*>(p.value(QStringLiteral("vm")).value<QObject*>()))
                 vm->setSelection(SidebarSelection::of(SidebarSelection::Kind::allMedia));
             return p;
         }},
        {QStringLiteral("main-paused"), QStringLiteral("qml/archive/MainView.qml"), QSize(1280, 820),
         [](QObject* owner) { return archiveSample(owner, QStringLiteral("data"), true, true); }},
        {QStringLiteral("home"), QStringLiteral("qml/archive/HomeView.qml"), QSize(1040, 820),
         [](QObject* owner) { return archiveSample(owner, QStringLiteral("data")); }},
        {QStringLiteral("home-safe"), QStringLiteral("qml/archive/HomeView.qml"), QSize(1040, 820),
         [](QObject* owner) { return archiveSample(owner, QStringLiteral("safe")); }},
        {QStringLiteral("home-empty"), QStringLiteral("qml/archive/HomeView.qml"), QSize(1040, 820),
         [](QObject* owner) { return archiveSample(owner, QStringLiteral("empty")); }},
        {QStringLiteral("people"), QStringLiteral("qml/archive/ConversationGallery.qml"), QSize(1040, 700),
         [](QObject* owner) { return archiveSample(owner, QStringLiteral("data")); }},
        {QStringLiteral("groups"), QStringLiteral("qml/archive/ConversationGallery.qml"), QSize(1040, 700),
         [](QObject* owner) {
             // People and groups share one QML file; this added property is what makes the gallery
             // show groups.
             QVariantMap p = archiveSample(owner, QStringLiteral("data"));
             p.insert(QStringLiteral("kind"), QStringLiteral("group"));
             return p;
         }},
        {QStringLiteral("people-empty"), QStringLiteral("qml/archive/ConversationGallery.qml"),
         QSize(1040, 700), [](QObject* owner) { return archiveSample(owner, QStringLiteral("empty")); }},
        {QStringLiteral("safe-to-delete"), QStringLiteral("qml/archive/SafeToDeleteScreen.qml"),
         QSize(1040, 700), [](QObject* owner) { return archiveSample(owner, QStringLiteral("data")); }},
        {QStringLiteral("safe-to-delete-checking"), QStringLiteral("qml/archive/SafeToDeleteScreen.qml"),
         QSize(1040, 700), [](QObject* owner) { return archiveSample(owner, QStringLiteral("checking")); }},
        {QStringLiteral("safe-to-delete-stopped"), QStringLiteral("qml/archive/SafeToDeleteScreen.qml"),
         QSize(1040, 700), [](QObject* owner) { return archiveSample(owner, QStringLiteral("stopped")); }},
        {QStringLiteral("safe-to-delete-empty"), QStringLiteral("qml/archive/SafeToDeleteScreen.qml"),
         QSize(1040, 700), [](QObject* owner) { return archiveSample(owner, QStringLiteral("empty")); }},
        {QStringLiteral("past-saves"), QStringLiteral("qml/archive/ActivityList.qml"), QSize(1040, 600),
         [](QObject* owner) { return archiveSample(owner, QStringLiteral("data")); }},
        {QStringLiteral("past-saves-empty"), QStringLiteral("qml/archive/ActivityList.qml"), QSize(1040, 600),
         [](QObject* owner) { return archiveSample(owner, QStringLiteral("empty")); }},
        {QStringLiteral("drive-missing"), QStringLiteral("qml/archive/DriveMissingView.qml"),
         QSize(1040, 700), [](QObject* owner) { return archiveSample(owner, QStringLiteral("missing")); }},
        {QStringLiteral("main-preview"), QStringLiteral("qml/archive/MainView.qml"), QSize(1280, 820),
         [](QObject* owner) { return mediaSample(owner, QStringLiteral("photo")); }},
        {QStringLiteral("media-browser"), QStringLiteral("qml/media/MediaBrowser.qml"), QSize(1180, 760),
         [](QObject* owner) { return mediaSample(owner, QStringLiteral("all")); }},
        {QStringLiteral("media-browser-chat"), QStringLiteral("qml/media/MediaBrowser.qml"), QSize(1180, 760),
         [](QObject* owner) { return mediaSample(owner, QStringLiteral("chat")); }},
        {QStringLiteral("media-browser-empty-search"), QStringLiteral("qml/media/MediaBrowser.qml"),
         QSize(1180, 760), [](QObject* owner) { return mediaSample(owner, QStringLiteral("empty-search")); }},
        {QStringLiteral("preview-photo"), QStringLiteral("qml/media/MediaBrowser.qml"), QSize(1180, 860),
         [](QObject* owner) { return mediaSample(owner, QStringLiteral("photo")); }},
        {QStringLiteral("preview-video"), QStringLiteral("qml/media/MediaBrowser.qml"), QSize(1180, 860),
         [](QObject* owner) { return mediaSample(owner, QStringLiteral("video")); }},
        {QStringLiteral("preview-document"), QStringLiteral("qml/media/MediaBrowser.qml"), QSize(1180, 860),
         [](QObject* owner) { return mediaSample(owner, QStringLiteral("document")); }},
        settingsTab("settings-locations", 0),
        settingsTab("settings-checking", 1),
        settingsTab("settings-updates", 2),
        settingsTab("settings-lock", 3),
        settingsTab("settings-privacy", 4),
        settingsTab("settings-help", 5),
        settingsTab("settings-locked", 0, true),
        syncSheet("sync-sheet", "devices"),
        syncSheet("sync-sheet-start", "start"),
        syncSheet("sync-sheet-password", "password"),
        syncSheet("sync-sheet-backing-up", "backing-up"),
        syncSheet("sync-sheet-folder", "folder", 900),
        syncSheet("sync-sheet-result", "result", 900),
        {QStringLiteral("usage-consent"), QStringLiteral("qml/usage/UsageConsentSheet.qml"), QSize(520, 480),
         [](QObject* owner) {
             // The consent sheet needs a reporter whose question is still unanswered, hence false.
             return QVariantMap{{"usage", QVariant::fromValue(sampleUsage(owner, false))}};
         }},
        {QStringLiteral("lock-screen"), QStringLiteral("qml/lock/LockScreen.qml"), QSize(900, 700),
         [](QObject* owner) { return lockSample(owner, QStringLiteral("saving")); }},
        {QStringLiteral("lock-screen-unreadable"), QStringLiteral("qml/lock/LockScreen.qml"), QSize(900, 700),
         [](QObject* owner) { return lockSample(owner, QStringLiteral("unreadable")); }},
        {QStringLiteral("lock-reset"), QStringLiteral("qml/lock/LockScreen.qml"), QSize(900, 700),
         [](QObject* owner) { return lockSample(owner, QStringLiteral("reset")); }},
        {QStringLiteral("locked-settings"), QStringLiteral("qml/lock/LockedSettings.qml"), QSize(600, 460),
         [](QObject*) { return QVariantMap(); }},
        {QStringLiteral("lock-settings-on"), QStringLiteral("qml/lock/LockSettings.qml"), QSize(640, 520),
         [](QObject* owner) { return lockSample(owner, QStringLiteral("on")); }},
        {QStringLiteral("lock-settings-off"), QStringLiteral("qml/lock/LockSettings.qml"), QSize(640, 360),
         [](QObject* owner) { return lockSample(owner, QStringLiteral("off")); }},
        {QStringLiteral("lock-form-email"), QStringLiteral("qml/lock/LockFormPreview.qml"), QSize(480, 440),
         [](QObject* owner) { return lockSample(owner, QStringLiteral("email")); }},
        {QStringLiteral("lock-form-code"), QStringLiteral("qml/lock/LockFormPreview.qml"), QSize(480, 440),
         [](QObject* owner) { return lockSample(owner, QStringLiteral("code")); }},
        {QStringLiteral("lock-form-password"), QStringLiteral("qml/lock/LockFormPreview.qml"),
         QSize(480, 480), [](QObject* owner) { return lockSample(owner, QStringLiteral("password")); }},
        {QStringLiteral("lock-form-identity"), QStringLiteral("qml/lock/LockFormPreview.qml"),
         QSize(480, 460), [](QObject* owner) { return lockSample(owner, QStringLiteral("identity")); }},
    };
    // The setup wizard's stages, each in its states.
    static const std::vector<ScreenSample> all = [] {
        // The listed entries are copied, being const, and the wizard's are moved in after them, so
        // the wizard's screens come last in names.
        std::vector<ScreenSample> screens = listed;
        for (auto& sample : setupScreenSamples())
            screens.push_back(std::move(sample));
        return screens;
    }();
    return all;
}

// The name must match exactly, including case. The result is a copy, and an unknown name gives
// nullopt.
std::optional<ScreenSample> ScreenCatalog::find(const QString& name) {
    for (const auto& screen : screens()) {
        if (screen.name == name)
            return screen;
    }
    return std::nullopt;
}

// Keeps the order of the catalog.
QStringList ScreenCatalog::names() {
    QStringList result;
    for (const auto& screen : screens())
        result << screen.name;
    return result;
}

// The module's folder as a resource file path, the form that QFile and QDir take; qmlUrl gives the
// same place in the URL form the QML engine needs.
QString qmlModuleRoot() {
    return QStringLiteral(":/Brimvale");
}

// For example, "qml/lock/LockScreen.qml" becomes "qrc:/Brimvale/qml/lock/LockScreen.qml". The
// argument must not begin with a slash, as one is already there.
QString qmlUrl(const QString& qmlFile) {
    return QStringLiteral("qrc:/Brimvale/") + qmlFile;
}

// Must run before the engine loads any QML that imports the module or shows a file icon.
void prepareEngine(QQmlEngine& engine) {
    // The engine looks for a module in a folder below an import path, so the resource root is
    // given here, not the Brimvale folder itself.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QStringLiteral("fileicon"), new FileIconProvider);
}

// The steps depend on their order: appearance, engine, sample data, window, then waiting and
// grabbing. Nothing is written to outPath unless every check before the save has passed.
QString renderScreenshot(const ScreenSample& screen, bool dark, const QString& outPath) {
    // Set before any QML is loaded, so that the first bindings already see the wanted appearance.
    // The preferences object is shared and is not set back afterwards, so the choice outlasts this
    // call.
    DesktopPreferences::shared().setDarkAppearance(dark);

    QQmlEngine engine;
    prepareEngine(engine);
    // Warnings are collected below and returned to the caller instead of being printed.
    engine.setOutputWarningsToStandardError(false);
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& errors) {
        for (const auto& error : errors)
            warnings << error.toString();
    });

    // Locals are destroyed in reverse order, so the sample models under this owner outlive the QML
    // item and the window that use them. Moving this below them would leave bindings with deleted
    // models.
    QObject owner;
    QQmlComponent component(&engine, QUrl(qmlUrl(screen.qmlFile)));
    // Errors in the QML source show up here, before any sample data is built.
    if (component.isError())
        return component.errorString();
    QQuickWindow window;
    window.resize(screen.size);
    // A sample without a data function starts with no initial properties. The created object
    // belongs to the unique_ptr, also on the early returns below.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties(screen.sampleData ? screen.sampleData(&owner) : QVariantMap()));
    // The cast fails both when creation failed and when the root is something other than an item,
    // such as a Window. The component's error state tells the two apart.
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (!item)
        return component.isError() ? component.errorString()
                                   : QStringLiteral("%1 is not a visual item").arg(screen.qmlFile);
    // This sets the visual parent only; ownership stays with the unique_ptr, which is destroyed
    // before the window.
    item->setParentItem(window.contentItem());
    // Nothing in the window lays the item out, so it gets the full size explicitly.
    item->setSize(screen.size);
    window.show();
    // Lets the shown window handle its first events, so that thumbnail requests arising from them
    // are under way before the wait.
    QCoreApplication::processEvents();
    // Thumbnails are made in the background: let them arrive before the picture is taken.
    ThumbnailLoader::shared().waitForIdle();
    // Results handed over from background threads arrive as queued events, so the wait alone would
    // not bring them into the scene.
    QCoreApplication::processEvents();
    // The first frame settles layouts whose wrapped texts change height once their width is known; the
    // picture is taken of the next.
    window.grabWindow();
    // Handles what the first grab left queued, so that the second one shows the settled layout.
    QCoreApplication::processEvents();
    const QImage image = window.grabWindow();
    // A QML warning fails the screenshot even when the picture itself came out, and it is checked
    // first because it often explains an empty image. Several warnings are returned one per line.
    if (!warnings.isEmpty())
        return warnings.join(QLatin1Char('\n'));
    if (image.isNull())
        return QStringLiteral("the window could not be rendered");
    // The format is given explicitly, so the file is a PNG whatever the ending of outPath.
    if (!image.save(outPath, "PNG"))
        return QStringLiteral("could not write %1").arg(outPath);
    // An empty string means success.
    return {};
}

} // namespace brimvale
