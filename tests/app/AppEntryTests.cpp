/*
 * Checks the application shell from its plain decision functions up to a full start-up. The first
 * tests run tables of inputs through the menu and screen rules, which need no objects. The
 * settings import then runs over files in a temp folder, AppServices starts on such files with a
 * hand-driven runner and clock, and RootView runs over archive and setup models with recorded
 * usage. Files and settings must be in place before AppServices is built, and queued work must be
 * drained with settle() before its results are read.
 */
#include "AppCommands.h"
#include "AppMain.h"
#include "AppServices.h"
#include "QmlTestSupport.h"
#include "RootView.h"
#include "SettingsMigration.h"
#include "archive/ArchiveViewModel.h"
#include "archive/SampleArchive.h"
#include "fakes/ManualRunner.h"
#include "fakes/VirtualClock.h"
#include "lock/AppLock.h"
#include "lock/LockRecord.h"
#include "lock/LockTestRig.h"
#include "media/PreviewWindowModel.h"
#include "platform/Defaults.h"
#include "platform/DesktopPreferences.h"
#include "platform/OwnerAuth.h"
#include "platform/SecretStore.h"
#include "setup/SetupHarness.h"
#include "sync/SyncSheetViewModel.h"
#include "theme/Theme.h"
#include "updates/NoticeCenter.h"
#include "usage/UsageReporter.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace brimvale;

namespace fs = std::filesystem;

namespace {

// Goes through the native narrow string, which fromStdString reads as UTF-8, so on Linux a
// non-ASCII folder name survives the trip.
QString qpath(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// The parent folders are made first because QFile::open does not create them. A failed ASSERT here
// leaves only this helper, not the calling test. The QFile closes when it goes out of scope, so
// the JSON is completely written once the call returns.
void writeJson(const fs::path& file, const QJsonObject& object) {
    fs::create_directories(file.parent_path());
    QFile out(qpath(file));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(object).toJson());
}

TEST(MenuRules, LockedNoArchiveAndNoLock) {
    struct Case {
        MenuRules::Inputs in;
        MenuRules out;
    };
    const Case cases[] = {
        // No lock set up: no lock item at all.
        {{.locked = false, .lockOn = false, .canCheckForUpdates = true, .archiveExists = true},
         {.checkForUpdates = true,
          .lockShown = false,
          .lockEnabled = false,
          .saveNewMedia = true,
          .exportDiagnostics = true}},
        // Lock on, unlocked: the lock item can be chosen.
        {{.locked = false, .lockOn = true, .canCheckForUpdates = false, .archiveExists = true},
         {.checkForUpdates = false,
          .lockShown = true,
          .lockEnabled = true,
          .saveNewMedia = true,
          .exportDiagnostics = true}},
        // Locked: the lock item shows but is disabled, as are the save and the export; updates follow
        // only whether a check can start.
        {{.locked = true, .lockOn = true, .canCheckForUpdates = true, .archiveExists = true},
         {.checkForUpdates = true,
          .lockShown = true,
          .lockEnabled = false,
          .saveNewMedia = false,
          .exportDiagnostics = false}},
        // No archive index: no diagnostics, even unlocked.
        {{.locked = false, .lockOn = false, .canCheckForUpdates = false, .archiveExists = false},
         {.checkForUpdates = false,
          .lockShown = false,
          .lockEnabled = false,
          .saveNewMedia = true,
          .exportDiagnostics = false}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Adds the row number to a failure message, since the rows have no names of their own.
        SCOPED_TRACE(i);
        // Compares the whole struct, so one wrong flag fails the row even when the others match.
        EXPECT_EQ(MenuRules::of(cases[i].in), cases[i].out);
    }
    EXPECT_EQ(AppCommands::lockTitle(), "Lock Brimvale");
}

TEST(RootScreen, ChoiceAndUsageNames) {
    using S = RootScreen::Screen;
    using K = SidebarSelection::Kind;
    struct Case {
        RootScreen::Inputs in;
        S screen;
        const char* name;
    };
    // Wraps the kind in an optional because an empty selection is a separate input, covered by its
    // own row below.
    const auto sel = [](K kind) { return std::optional(SidebarSelection::of(kind)); };
    // The first rows fix the precedence by dropping the strongest flag each time: with all three
    // set the lock wins, without it setup wins, then the missing drive, then the main screen. An
    // empty selection counts as home. The last row shows that the lock also hides the selection
    // from the usage name.
    const Case cases[] = {
        {{.locked = true, .showingSetup = true, .driveMissing = true}, S::lock, "locked"},
        {{.showingSetup = true, .driveMissing = true}, S::setup, "setup"},
        {{.driveMissing = true}, S::driveMissing, "drive_missing"},
        {{.selection = std::nullopt}, S::main, "home"},
        {{.selection = sel(K::home)}, S::main, "home"},
        {{.selection = sel(K::people)}, S::main, "people"},
        {{.selection = sel(K::groups)}, S::main, "groups"},
        {{.selection = sel(K::allMedia)}, S::main, "all_media"},
        {{.selection = sel(K::unmapped)}, S::main, "other_media"},
        {{.selection = sel(K::importHistory)}, S::main, "past_saves"},
        {{.selection = sel(K::safeToDelete)}, S::main, "safe_to_delete"},
        {{.selection = SidebarSelection::conversation("447700900123@s.whatsapp.net")}, S::main, "chat"},
        {{.locked = true, .selection = sel(K::people)}, S::lock, "locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Screen and name are checked apart because one screen has many names: people and groups
        // both give S::main but report "people" and "groups".
        EXPECT_EQ(RootScreen::choose(c.in), c.screen);
        EXPECT_EQ(RootScreen::usageName(c.in).view(), c.name);
    }
}

TEST(RootScreen, ConsentPromptAndUpdateBanner) {
    // An empty optional means that the user has not answered yet. Either answer, true or false,
    // ends the asking, as the last two rows show.
    const std::optional<bool> undecided;
    struct Case {
        std::optional<bool> sharing;
        bool locked, working, showingSetup, onWelcome, asks;
    };
    // Columns are sharing, locked, working, showingSetup, onWelcome and the expected result. Rows
    // four and six differ only in working, so running work alone is enough to hold back the
    // question that a later wizard step would otherwise allow.
    const Case cases[] = {
        {undecided, false, false, false, false, true},
        {undecided, false, false, false, true, true}, // the wizard is not shown: its step does not matter
        {undecided, false, false, true, true, false}, // the wizard's welcome
        {undecided, false, false, true, false, true}, // a later step of the wizard
        {undecided, true, false, false, false, false},
        {undecided, false, true, true, false, false},
        {true, false, false, false, false, false},
        {false, false, false, false, false, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(RootScreen::asksAboutUsage(c.sharing, c.locked, c.working, c.showingSetup, c.onWelcome),
                  c.asks)
            << i;
    }
    // The banner shows when both arguments are false, and either one alone hides it.
    EXPECT_TRUE(RootScreen::showsUpdateBanner(false, false));
    EXPECT_FALSE(RootScreen::showsUpdateBanner(true, false));
    EXPECT_FALSE(RootScreen::showsUpdateBanner(false, true));
}

// Runs the import against a fresh store and temp folder for each test, as GoogleTest builds a new
// fixture object every time.
class SettingsMigrationTest : public ::testing::Test {
protected:
    // Maps a domain to a file in the temp folder, for example "com.local.Corvane" to
    // "com.local.Corvane.json". The import finds its input only through this function.
    QString legacyPath(const QString& domain) const { return qpath(dir / (domain.toStdString() + ".json")); }
    void writeLegacy(const QJsonObject& values) { writeJson(dir / "com.local.Corvane.json", values); }
    // The default domain differs from the legacy one. A domain equal to the legacy one makes the
    // import skip that file, which a later test checks.
    void run(const QString& appDomain = QStringLiteral("brimvale")) {
        SettingsMigration::run(defaults, appDomain, [this](const QString& d) { return legacyPath(d); });
    }
    dunmere::test::TempDir dir;
    // Has to start empty: the tests below count its values after a run and expect only the
    // import's own marker.
    Defaults defaults;
};

TEST_F(SettingsMigrationTest, CopiesTheKnownKeysWithTheirTypesAndKeepsTheUsersValues) {
    EXPECT_EQ(SettingsMigration::legacyDomains(), QStringList{"com.local.Corvane"});
    // These two values are set before the import and clash with the legacy file, so they show
    // which side wins.
    defaults.setValue("ArchiveRootPath", "/home/al/Mine");
    defaults.setValue("FileDatesFixed:/home/al/Mine", true);
    writeLegacy({{"ArchiveRootPath", "/home/al/Old"},
                 {"BackupRootPath", "/home/al/Old Copies"},
                 {"SetupCompleted", true},
                 {"FileDatesFixed:/home/al/Mine", false},
                 {"FileDatesFixed:/home/al/Old", true},
                 {"AppLockOn", true},
                 {"SomethingElse", 3}});
    run();
    // The existing path stays, while the backup path, which had no value yet, is filled from the
    // legacy file.
    EXPECT_EQ(defaults.stringValue("ArchiveRootPath"), "/home/al/Mine");
    EXPECT_EQ(defaults.stringValue("BackupRootPath"), "/home/al/Old Copies");
    EXPECT_EQ(defaults.value("SetupCompleted"), QJsonValue(true));
    // The legacy file says false for this key. True remains because a key that already exists is
    // not touched, whatever its value.
    EXPECT_EQ(defaults.value("FileDatesFixed:/home/al/Mine"), QJsonValue(true));
    // The key ends in a folder path, so it cannot be matched as one fixed name; the part before
    // the path has to be enough to have it copied.
    EXPECT_EQ(defaults.value("FileDatesFixed:/home/al/Old"), QJsonValue(true));
    // Only chosen keys come across. AppLockOn stays behind just like the unknown key after it, so
    // an import does not turn the lock on.
    EXPECT_FALSE(defaults.contains("AppLockOn"));
    EXPECT_FALSE(defaults.contains("SomethingElse"));
    EXPECT_EQ(defaults.boolValue("LegacySettingsImported"), true);
}

TEST_F(SettingsMigrationTest, RunsOnceEvenWhenNothingWasFound) {
    run();
    EXPECT_EQ(defaults.boolValue("LegacySettingsImported"), true);
    // The marker is the single value written when there was no legacy file to read.
    EXPECT_EQ(defaults.values().size(), 1);
    // A legacy file appearing later is not read again.
    writeLegacy({{"ArchiveRootPath", "/home/al/Old"}});
    // The marker from the first run stops this one before it reads the file that now exists.
    run();
    EXPECT_FALSE(defaults.contains("ArchiveRootPath"));
}

TEST_F(SettingsMigrationTest, UnreadableLegacyFilesAndTheAppsOwnDomainAreSkipped) {
    // The file is written by hand because writeJson can only produce valid JSON, so the folder has
    // to be made here too.
    fs::create_directories(dir.path());
    QFile bad(legacyPath("com.local.Corvane"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The closing bracket is left out, so parsing fails; even when closed it would be an array and
    // not an object.
    bad.write("[\"not an object\"");
    // Flushes the text to disk. Without this the import could read an empty file instead of the
    // broken one.
    bad.close();
    run();
    EXPECT_EQ(defaults.values().size(), 1);

    // A second store is needed because the first now carries the marker and would stop the import
    // for that reason alone.
    Defaults same;
    // Replaces the broken file with a good one, so the matching app domain is the only reason left
    // for skipping it.
    writeLegacy({{"ArchiveRootPath", "/home/al/Old"}});
    SettingsMigration::run(same, "com.local.Corvane", [this](const QString& d) { return legacyPath(d); });
    EXPECT_FALSE(same.contains("ArchiveRootPath"));
    EXPECT_EQ(same.boolValue("LegacySettingsImported"), true);
}

// The whole start-up over real files in a temp folder, with the desktop's services quiet.
class AppServicesTest : public ::testing::Test {
protected:
    // Points settings, legacy files, lock and usage data at separate places under the temp folder.
    // The clock and runner are passed as pointers to fixture members, and the legacy callback
    // captures the fixture. A test's AppServices is a local object, so it is destroyed before all
    // of them.
    AppServices::Options options() {
        return {.settingsPath = qpath(dir / "config" / "settings.json"),
                .legacyPath =
                    [this](const QString& d) { return qpath(dir / "legacy" / (d + ".json").toStdString()); },
                .lockFolder = qpath(dir / "config" / "lock"),
                .usageFolder = qpath(dir / "data" / "Usage"),
                .clock = &clock,
                .runner = &runner,
                .desktop = false};
    }
    // Alternates between the two queues because a finished job can post Qt events and an event
    // handler can queue another job. The fixed ten rounds keep work that requeues itself from
    // hanging the test, but a longer chain would need more rounds.
    void settle() {
        for (int i = 0; i < 10; ++i) {
            runner.runAll();
            QCoreApplication::processEvents();
        }
    }
    // The main window over the app's models, shown.
    QQuickWindow* openMainWindow(AppServices& app, test::QmlFixture& qml) {
        // The cast gives null both when loading failed and when the root object is not a window.
        // windowShown() is then left out, and callers must check the result before using it.
        auto* window = qobject_cast<QQuickWindow*>(qml.createFromFile("qml/Main.qml", windowProperties(app)));
        if (window)
            app.root().windowShown();
        return window;
    }
    dunmere::test::TempDir dir;
    test::VirtualClock clock;
    test::ManualRunner runner;
};

TEST_F(AppServicesTest, FoldersImportedFromTheLegacyDomainAreUsedOnTheSameLaunch) {
    const fs::path root = dir / "Old Archive";
    SampleArchive sample(root);
    // Has to be written before AppServices is built, since the import is part of its start-up.
    writeJson(dir / "legacy" / "com.local.Corvane.json",
              {{"ArchiveRootPath", qpath(root)}, {"SetupCompleted", true}});
    AppServices app(options());
    settle();
    // The settings file held no root, so this path can only have come from the import.
    EXPECT_EQ(app.archive().archiveRoot(), qpath(root));
    EXPECT_TRUE(app.archive().archiveExists());
    EXPECT_FALSE(app.archive().needsSetup());
    EXPECT_FALSE(app.lock().isLocked());

    const UsageFields facts = app.openingFacts();
    // The exact count makes a new or dropped fact fail here, even if the facts named below stay
    // right.
    EXPECT_EQ(facts.size(), 5u);
    EXPECT_EQ(facts.at("has_saved_media"), UsageValue::flag(true));
    EXPECT_EQ(facts.at("external_drive"), UsageValue::flag(false));
    EXPECT_EQ(facts.at("app_lock"), UsageValue::flag(false));
    EXPECT_EQ(facts.at("auto_update"), UsageValue::flag(false));
    // Only its presence is checked, because the value depends on the appearance in force.
    EXPECT_TRUE(facts.contains("dark_mode"));

    // Checking the archive holds back an update's relaunch.
    EXPECT_FALSE(app.isBusy());
    app.archive().verifyArchive(true);
    // The check waits in the manual runner until settle() is called, which is what makes the busy
    // state visible between the two calls.
    EXPECT_TRUE(app.isBusy());
    settle();
    EXPECT_FALSE(app.isBusy());
    EXPECT_TRUE(app.commands().exportDiagnosticsEnabled());
}

TEST_F(AppServicesTest, ALockSetUpLocksBeforeAnythingShowsAndGatesTheMenus) {
    {
        // Prepares a lock as an earlier launch would have left it: a record in the lock folder and
        // the setting that turns it on. The inner scope ends both stores before AppServices opens
        // the same paths.
        FileSecretStore store(qpath(dir / "config" / "lock"));
        // The store's write returns 0 on success.
        ASSERT_EQ(store.write(
                      LockRecord{test::LockTestRig::quickHash("secret"), "ana@example.com", false}.toJson()),
                  0);
        Defaults settings(qpath(dir / "config" / "settings.json"));
        settings.setValue(AppLock::kOnKey, true);
    }
    AppServices app(options());
    settle();
    EXPECT_TRUE(app.lock().isLocked());
    EXPECT_EQ(app.root().screen(), RootScreen::Screen::lock);
    // The update item follows whether a check can start and not the lock, so its false value here
    // is not caused by locking. The lock item stays visible but disabled while locked.
    EXPECT_EQ(app.commands().rules(), (MenuRules{.checkForUpdates = false,
                                                 .lockShown = true,
                                                 .lockEnabled = false,
                                                 .saveNewMedia = false,
                                                 .exportDiagnostics = false}));
    EXPECT_EQ(app.openingFacts().at("app_lock"), UsageValue::flag(true));
    // A shortcut while locked does nothing.
    app.commands().saveNewMedia();
    EXPECT_FALSE(app.archive().isShowingSetup());

    // Locking again closes a previewed file, so that it does not stay visible behind the lock.
    app.lock().unlock(UnlockWay::password);
    EXPECT_TRUE(app.commands().lockEnabled());
    dunmere::ArchivedMediaItem item;
    item.id = 1;
    item.archiveRelPath = "People/Ana/photo.jpg";
    item.fileName = "photo.jpg";
    // The test writes no photo at this path; the preview counts as open from the item alone.
    app.preview().show(item, dir / "Archive");
    ASSERT_TRUE(app.preview().isOpen());
    // Locks through the menu command and not the lock object, so the whole path from command to
    // lock to closed preview is covered.
    app.commands().lock();
    EXPECT_TRUE(app.lock().isLocked());
    EXPECT_FALSE(app.preview().isOpen());
}

TEST_F(AppServicesTest, MainWindowLoadsWithoutWarningsOnTheFirstRunWizard) {
    AppServices app(options());
    settle();
    test::QmlFixture qml;
    auto* window = openMainWindow(app, qml);
    ASSERT_NE(window, nullptr) << qml.warnings.join("\n").toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->width(), 1280);
    EXPECT_EQ(window->height(), 820);
    EXPECT_EQ(window->minimumWidth(), 1000);
    EXPECT_EQ(window->minimumHeight(), 680);
    EXPECT_EQ(app.root().screenName(), "setup");
    EXPECT_EQ(app.setup().step(), SetupModel::Step::welcome);
    // Found by objectName anywhere below the window, so renaming it in the QML fails the next
    // check.
    auto* lockItem = window->findChild<QObject*>("lockItem");
    ASSERT_NE(lockItem, nullptr);
    EXPECT_FALSE(lockItem->property("visible").toBool());

    // The Settings window's sync sheet shows the application's one model, which outlives the sheet and
    // QML's collector.
    auto* sheet = qml.createFromFile("qml/root/SyncSheetHost.qml",
                                     {{"services", QVariant::fromValue<QObject*>(&app)},
                                      {"vm", QVariant::fromValue<QObject*>(&app.archive())}});
    ASSERT_NE(sheet, nullptr);
    // Compares pointers: the sheet must show the same object that the application owns, not a
    // second model.
    EXPECT_EQ(sheet->property("model").value<QObject*>(), &app.syncSheet());
    // A QPointer turns null when its object is destroyed, so it can be asked about a deleted model
    // where a plain pointer would dangle.
    QPointer<QObject> model(&app.syncSheet());
    qml.engine.collectGarbage();
    // The collector removes objects owned by QML through deleteLater, and processEvents() alone
    // does not carry out such deletions here. Sending them directly makes a model wrongly owned by
    // QML disappear before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(model.isNull());
    settle();
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

// The menus are drawn in the theme, light and dark, and each command shows its shortcut at its right.
TEST_F(AppServicesTest, TheMenusAreThemedAndShowTheirShortcuts) {
    AppServices app(options());
    settle();
    test::QmlFixture qml;
    auto* window = openMainWindow(app, qml);
    ASSERT_NE(window, nullptr) << qml.warnings.join("\n").toStdString();
    auto* bar = window->findChild<QQuickItem*>("menuBar");
    ASSERT_NE(bar, nullptr);
    // Reads the QML list property by name. The File menu must stay first in the bar, as the
    // expected texts below belong to it.
    QObject* fileMenu = QQmlListReference(bar, "menus").at(0);
    ASSERT_NE(fileMenu, nullptr);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set on the shared preferences while the window exists, so the second pass also shows
        // that existing items change colour without a reload.
        DesktopPreferences::shared().setDarkAppearance(dark);
        // invokeMethod returns false if the menu has no such method, so a failed call stops the
        // test here.
        ASSERT_TRUE(QMetaObject::invokeMethod(fileMenu, "open"));
        // The menu has to be open before its items are read: items in a closed menu report
        // themselves as not visible and would all be skipped.
        settle();
        auto* barBackground = qvariant_cast<QQuickItem*>(bar->property("background"));
        EXPECT_EQ(barBackground->property("color").value<QColor>(), Theme::colour(Theme::Colour::Mist, dark));
        auto* menuBackground = qvariant_cast<QQuickItem*>(fileMenu->property("background"));
        EXPECT_EQ(menuBackground->property("color").value<QColor>(),
                  Theme::colour(Theme::Colour::Card, dark));
        EXPECT_GT(menuBackground->property("radius").toDouble(), 0);

        QStringList shown;
        const int count = fileMenu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* item = nullptr;
            // itemAt is called by name through the meta-object, and item stays null if the call
            // fails.
            QMetaObject::invokeMethod(fileMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            ASSERT_NE(item, nullptr);
            // Leaves out hidden commands, such as those that do not apply in this state, and
            // separators, which are not menu items. inherits() also accepts QML types built on
            // QQuickMenuItem.
            if (!item->isVisible() || !item->inherits("QQuickMenuItem"))
                continue;
            // Joins text and shortcut with a bar. A command without a shortcut keeps the bar and
            // ends in a space, as in "Check for Updates… | ".
            shown << item->property("text").toString() + " | " + item->property("shortcutText").toString();
            // The whole text and its shortcut fit the menu's width.
            auto* label = item->findChild<QQuickItem*>("menuItemText");
            ASSERT_NE(label, nullptr);
            EXPECT_FALSE(label->property("truncated").toBool()) << shown.last().toStdString();
        }
        // Compares order as well as text, so moving a command fails the test too.
        EXPECT_EQ(shown, (QStringList{"Save New Media from iPhone… | Ctrl+N", "Settings… | Ctrl+,",
                                      "Check for Updates… | ", "Quit Brimvale | Ctrl+Q"}));
        // The chosen command is filled with the accent.
        fileMenu->setProperty("currentIndex", 0);
        QQuickItem* first = nullptr;
        QMetaObject::invokeMethod(fileMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
        EXPECT_EQ(
            qvariant_cast<QQuickItem*>(first->property("background"))->property("color").value<QColor>(),
            Theme::colour(Theme::Colour::Marigold, dark));
        // Saves a picture only when the variable is set. Its value is a path prefix: "shot" gives
        // "shot-light.png" and "shot-dark.png".
        if (const char* out = std::getenv("BRIMVALE_MENU_SHOT"))
            window->grabWindow().save(QString::fromUtf8(out) + (dark ? "-dark.png" : "-light.png"));
        // The menu must be closed before the next pass, so that open() really opens it again in
        // the other theme.
        QMetaObject::invokeMethod(fileMenu, "close");
        settle();
    }
    // The preferences are shared by the whole process, so a dark setting left here would reach
    // later tests.
    DesktopPreferences::shared().setDarkAppearance(false);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

// The root view's first show and change hooks over the real archive and setup models.
class RootViewTest : public ::testing::Test {
protected:
    // The notices take the harness's defaults and usage, so setup has to be declared before them.
    // The wizard is closed after make(), so a wizard seen later was opened by the view. The view
    // itself is not made here, which lets each test prepare settings first.
    RootViewTest() : notices(setup.defaults, setup.usage) {
        setup.make();
        setup.archive->setShowingSetup(false);
        lockRig.make();
    }
    RootView& make() {
        // The sharing callback reads the fixture's field on each call, so a test can change the
        // answer after the view exists. The other callback only counts starts.
        root = std::make_unique<RootView>(RootView::Services{
            .archive = *setup.archive,
            .setup = *setup.model,
            .lock = *lockRig.lock,
            .notices = notices,
            .usage = setup.usage,
            .sharing = [this] { return sharing; },
            .startUsage = [this] { ++starts; },
        });
        return *root;
    }
    // Turns each recorded problem into "error@place", so one string shows both. at() throws if an
    // event lacks either field.
    std::vector<std::string> problems() const {
        std::vector<std::string> codes;
        for (const auto& e : setup.usage.eventsNamed("problem_shown"))
            codes.push_back(e.fields.at("error")->toJson().toVariant().toString().toStdString() + "@" +
                            e.fields.at("place")->toJson().toVariant().toString().toStdString());
        return codes;
    }

    test::SetupHarness setup;
    test::LockTestRig lockRig;
    NoticeCenter notices;
    std::optional<bool> sharing;
    int starts = 0;
    // Declared last and so destroyed first, while the models, lock and notices it was given still
    // exist.
    std::unique_ptr<RootView> root;
};

TEST_F(RootViewTest, FirstLaunchOpensTheWizardReportsSetupAndAsksAfterWelcome) {
    // Guards the starting point: without a need for setup, the wizard would not be expected to
    // open.
    ASSERT_TRUE(setup.archive->needsSetup());
    auto& view = make();
    view.windowShown();
    EXPECT_TRUE(setup.archive->isShowingSetup());
    EXPECT_EQ(setup.model->step(), SetupModel::Step::welcome);
    EXPECT_EQ(setup.usage.screens, std::vector<std::string>{"setup"});
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(setup.usage.eventsNamed("setup_opened").size(), 1u);
    EXPECT_FALSE(view.asksAboutUsage());
    // Leaving the welcome step is enough to allow the question, although the wizard is still open.
    setup.model->go(SetupModel::Step::location);
    EXPECT_TRUE(view.asksAboutUsage());
    sharing = false;
    // The field is a plain value that sends no signal, so the view has to be told. A refusal ends
    // the asking just as consent would.
    view.sharingChanged();
    EXPECT_FALSE(view.asksAboutUsage());
}

TEST_F(RootViewTest, ScreenReportsFollowTheSelectionAndTheLock) {
    // Marks setup as finished before the window is shown; otherwise the first report would be
    // "setup" instead of "home".
    setup.defaults.setValue("SetupCompleted", true);
    auto& view = make();
    view.windowShown();
    auto& vm = *setup.archive;
    vm.setSidebarSelectionKey("allMedia");
    vm.setSidebarSelectionKey("unmapped");
    vm.setSelection(SidebarSelection::conversation("a@s.whatsapp.net"));
    vm.setSelection(SidebarSelection::conversation("b@s.whatsapp.net"));
    // One showing and four selections give four reports. The second conversation adds none because
    // the screen name is still "chat", and neither conversation's address appears in the reports.
    EXPECT_EQ(setup.usage.screens, (std::vector<std::string>{"home", "all_media", "other_media", "chat"}));
    lockRig.writeRecord("secret");
    // The record must exist by now, because start() is what reads it and locks.
    lockRig.lock->start();
    EXPECT_TRUE(lockRig.lock->isLocked());
    EXPECT_EQ(view.screen(), RootScreen::Screen::lock);
    EXPECT_EQ(setup.usage.screens.back(), "locked");
}

TEST_F(RootViewTest, ANewErrorMessageIsReportedOnceAndAClearedOneNotAtAll) {
    setup.defaults.setValue("SetupCompleted", true);
    make().windowShown();
    auto& vm = *setup.archive;
    vm.reportError(std::runtime_error("first"));
    vm.reportError(std::runtime_error("second"));
    vm.clearError();
    // Two different messages give two reports, and clearing the error adds no third one.
    EXPECT_EQ(problems().size(), 2u);
    for (const auto& p : problems())
        EXPECT_TRUE(p.ends_with("@app")) << p;
}

TEST_F(RootViewTest, AMissingDriveShowsItsScreenInsteadOfTheWizard) {
    // The path lies under the current user's folder in /media, where removable drives are commonly
    // mounted. The process number makes it very unlikely that a real drive has this name.
    const QString gone = QStringLiteral("/media/%1/No Such Drive %2/WhatsApp Media")
                             .arg(PamOwnerAuth::currentUser())
                             .arg(::getpid());
    setup.archive->setArchiveRoot(gone);
    // The state of the drive is read only after the queued work has run.
    setup.settle();
    ASSERT_TRUE(setup.archive->isDriveMissing());
    // A root that is set but out of reach does not count as a missing setup, which keeps the
    // wizard from covering the drive screen.
    EXPECT_FALSE(setup.archive->needsSetup());
    auto& view = make();
    view.windowShown();
    EXPECT_EQ(view.screen(), RootScreen::Screen::driveMissing);
    EXPECT_EQ(setup.usage.screens, std::vector<std::string>{"drive_missing"});
}

} // namespace
