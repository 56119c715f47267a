#include "AppCommands.h"
#include "AppMain.h"
#include "AppServices.h"
#include "QmlTestSupport.h"
#include "RootView.h"
#include "archive/ArchiveViewModel.h"
#include "archive/SampleArchive.h"
#include "fakes/ManualRunner.h"
#include "fakes/TestHttpServer.h"
#include "fakes/VirtualClock.h"
#include "lock/AppLock.h"
#include "lock/LockForm.h"
#include "lock/LockRecord.h"
#include "lock/LockSettingsModel.h"
#include "lock/LockTestRig.h"
#include "lock/ProveIdentity.h"
#include "platform/Defaults.h"
#include "platform/DesktopPreferences.h"
#include "platform/OwnerAuth.h"
#include "platform/SecretStore.h"
#include "support/TempDir.h"
#include "usage/UsageReporter.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace brimvale;

namespace fs = std::filesystem;

namespace {

QString qpath(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// The real main window (and its Settings window) over the app's real services on a sample archive in a
// temp folder, with a lock set up with the password "secret1" and unlocked.
class LockCover : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path root = dir / "Archive";
        {
            SampleArchive sample(root);
            SampleArchive::fillWithSampleData(sample);
            sample.addChat({.id = "many", .name = "Many Photos", .items = 160});
            FileSecretStore store(qpath(dir / "config" / "lock"));
            ASSERT_EQ(
                store.write(
                    LockRecord{test::LockTestRig::quickHash("secret1"), "ana@example.com", false}.toJson()),
                0);
            Defaults settings(qpath(dir / "config" / "settings.json"));
            settings.setValue(AppLock::kOnKey, true);
            settings.setValue("ArchiveRootPath", qpath(root));
            settings.setValue("SetupCompleted", true);
        }
        // Screens swap at once; the fade is the theme's.
        DesktopPreferences::shared().setReduceMotion(true);
        app = std::make_unique<AppServices>(AppServices::Options{
            .settingsPath = qpath(dir / "config" / "settings.json"),
            .legacyPath = [this](const QString& d) { return qpath(dir / "legacy" / d.toStdString()); },
            .lockFolder = qpath(dir / "config" / "lock"),
            .usageFolder = qpath(dir / "data" / "Usage"),
            .clock = &clock,
            .runner = &runner,
            .lockEndpoint = lockEndpoint(),
            .lockTrusted = lockTrusted(),
            .desktop = false});
        // The consent prompt was answered on an earlier launch.
        app->usage().choose(false, "settings");
        settle();
        ASSERT_TRUE(app->lock().isLocked());
        app->lock().unlock(UnlockWay::password);
        window = qobject_cast<QQuickWindow*>(qml.createFromFile("qml/Main.qml", windowProperties(*app)));
        ASSERT_NE(window, nullptr) << qml.warnings.join("\n").toStdString();
        DesktopPreferences::shared().setReduceMotion(true);
        app->root().windowShown();
        window->show();
        settle();
        settings = window->findChild<QQuickWindow*>(QStringLiteral("settingsWindow"));
        ASSERT_NE(settings, nullptr);
    }
    // The lock code service: none by default, as the presets build the app.
    virtual std::optional<QUrl> lockEndpoint() { return std::nullopt; }
    virtual QList<QSslCertificate> lockTrusted() { return {}; }
    void TearDown() override { EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString(); }

    void settle() {
        for (int i = 0; i < 10; ++i) {
            runner.runAll();
            QCoreApplication::processEvents();
            // What was let go is gone, as in the app's own event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The first shown item of that name (any window), else the first of that name.
    QObject* find(const QString& name) {
        const QList<QObject*> all = qml.findAll(name);
        for (QObject* object : all)
            if (auto* item = qobject_cast<QQuickItem*>(object); item && item->isVisible())
                return object;
        return all.isEmpty() ? nullptr : all.front();
    }
    QQuickItem* item(const QString& name) { return qobject_cast<QQuickItem*>(find(name)); }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(target->window(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    void type(QQuickWindow* in, const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(in, c.toLatin1());
        settle();
    }
    bool shown(const QString& name) {
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible();
    }
    // Whether the window's keyboard focus is inside `item`.
    static bool focusInside(QQuickWindow* window, const QQuickItem* item) {
        for (QQuickItem* at = window->activeFocusItem(); at; at = at->parentItem())
            if (at == item)
                return true;
        return false;
    }
    static bool isA(const QQuickItem* item, const char* type) {
        return item && QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(type));
    }
    void unlockThroughTheLockScreen() {
        ASSERT_TRUE(shown(QStringLiteral("lockScreen")));
        window->requestActivate();
        settle();
        click(item(QStringLiteral("passwordField")));
        type(window, QStringLiteral("secret1"));
        QTest::keyClick(window, Qt::Key_Return);
        settle();
        ASSERT_FALSE(app->lock().isLocked());
    }

    dunmere::test::TempDir dir;
    test::VirtualClock clock;
    test::ManualRunner runner;
    std::unique_ptr<AppServices> app;
    test::QmlFixture qml; // after the services: the windows go first
    QQuickWindow* window = nullptr;
    QQuickWindow* settings = nullptr;
};

TEST_F(LockCover, EverySheetOfEveryWindowClosesOnLockingAndNoChangeGetsThrough) {
    settings->show();
    settle();
    // The sheets of the Settings window (the lock form among them) and the home screen's guide.
    const QStringList sheets{QStringLiteral("syncSheet"), QStringLiteral("recentSheet")};
    QList<QPointer<QObject>> opened;
    for (QObject* object : qml.findAll(QStringLiteral("guideSheet")))
        opened << object;
    for (const QString& name : sheets)
        opened << find(name);
    for (const QPointer<QObject>& sheet : opened) {
        ASSERT_TRUE(sheet);
        QMetaObject::invokeMethod(sheet, "open");
    }
    settle();
    for (const QPointer<QObject>& sheet : opened)
        ASSERT_TRUE(sheet->property("visible").toBool()) << sheet->objectName().toStdString();
    for (const QPointer<QObject>& sheet : opened)
        QMetaObject::invokeMethod(sheet, "close");
    settle();

    // Settings › Lock › Change… (password): proven, a new password typed in, saved; the app locks
    // while the new password is being hashed.
    app->lockSettings().changePassword();
    settle();
    QPointer<LockForm> form = app->lockSettings().form();
    ASSERT_TRUE(form);
    ASSERT_TRUE(find(QStringLiteral("lockFormSheet"))->property("visible").toBool());
    form->identity()->setPassword(QStringLiteral("secret1"));
    form->identity()->check();
    settle();
    ASSERT_EQ(form->step(), LockForm::Step::password);
    click(item(QStringLiteral("newPasswordField")));
    type(settings, QStringLiteral("taken over"));
    click(item(QStringLiteral("repeatedField")));
    type(settings, QStringLiteral("taken over"));
    QQuickItem* save = item(QStringLiteral("primaryButton"));
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(settings, Qt::LeftButton, {},
                      save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint());
    ASSERT_TRUE(form && form->isBusy());
    // And every other sheet open too.
    for (const QPointer<QObject>& sheet : opened)
        QMetaObject::invokeMethod(sheet, "open");
    QCoreApplication::processEvents();

    app->commands().lock();
    settle();
    ASSERT_TRUE(app->lock().isLocked());
    EXPECT_EQ(app->lockSettings().form(), nullptr);
    EXPECT_FALSE(form); // let go once its refused save ended
    for (const QPointer<QObject>& sheet : opened)
        EXPECT_FALSE(sheet && sheet->property("visible").toBool()) << sheet->objectName().toStdString();
    for (QObject* popup : qml.findAll(QStringLiteral("lockFormSheet")))
        EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_TRUE(shown(QStringLiteral("lockedSettingsText")));
    EXPECT_FALSE(item(QStringLiteral("settingsView"))->isVisible());

    // Nothing opens again while locked, and no change gets through.
    app->lockSettings().changeEmail();
    EXPECT_EQ(app->lockSettings().form(), nullptr);
    EXPECT_THROW(app->lock().changeEmail(QStringLiteral("eve@example.com")), LockError);
    EXPECT_EQ(app->lock().email(), QStringLiteral("ana@example.com"));
    unlockThroughTheLockScreen(); // with the old password: the one typed in the form was refused
    EXPECT_EQ(app->lock().tries().count, 0);
}

TEST_F(LockCover, TheLockCoversTheScreensAndTheyKeepTheirState) {
    // A search typed into the people gallery.
    app->archive().setSidebarSelectionKey(QStringLiteral("people"));
    settle();
    QPointer<QQuickItem> gallery = item(QStringLiteral("galleryGrid"));
    ASSERT_TRUE(gallery);
    QQuickItem* search = nullptr;
    for (QObject* field : qml.findAll(QStringLiteral("searchField")))
        if (auto* i = qobject_cast<QQuickItem*>(field); i && i->isVisible())
            search = i;
    ASSERT_NE(search, nullptr);
    click(search);
    type(window, QStringLiteral("Mar"));
    ASSERT_EQ(search->property("text").toString(), QStringLiteral("Mar"));

    app->commands().lock();
    settle();
    QQuickItem* screens = item(QStringLiteral("rootScreens"));
    ASSERT_NE(screens, nullptr);
    EXPECT_TRUE(shown(QStringLiteral("lockScreen")));
    // Beneath the lock nothing is drawn, takes input or shows in the accessibility tree.
    EXPECT_FALSE(screens->isVisible());
    EXPECT_FALSE(screens->isEnabled());
    EXPECT_FALSE(focusInside(window, screens));
    type(window, QStringLiteral("xyz"));
    const QPointF at = search->mapToScene(QPointF(search->width() / 2, search->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, at.toPoint());
    settle();
    EXPECT_FALSE(search->hasActiveFocus());
    QQuickItem* lockField = item(QStringLiteral("passwordField"));
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Backspace);
    settle();
    EXPECT_TRUE(lockField->property("text").toString().isEmpty());
    unlockThroughTheLockScreen();
    EXPECT_TRUE(screens->isVisible());
    EXPECT_FALSE(shown(QStringLiteral("lockScreen")));
    ASSERT_TRUE(gallery); // the same gallery, not one built anew
    EXPECT_EQ(search->property("text").toString(), QStringLiteral("Mar"));

    // The media grid scrolled down.
    app->archive().setSidebarSelectionKey(QStringLiteral("allMedia"));
    settle();
    QPointer<QQuickItem> grid = item(QStringLiteral("mediaGrid"));
    ASSERT_TRUE(grid);
    ASSERT_GT(grid->property("contentHeight").toDouble(), grid->height() + 600);
    QTest::mouseMove(window, grid->mapToScene(QPointF(grid->width() / 2, grid->height() / 2)).toPoint());
    grid->setProperty("contentY", 600.0);
    settle();
    const double scrolled = grid->property("contentY").toDouble();
    ASSERT_GT(scrolled, 0);
    app->commands().lock();
    settle();
    unlockThroughTheLockScreen();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->property("contentY").toDouble(), scrolled);
}

TEST_F(LockCover, ReturnReachesTheDefaultButtonOfHomeAndOfTheMissingDriveScreen) {
    QQuickItem* focused = window->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(isA(focused, "HomeView")) << focused->metaObject()->className();
    // Back from the lock, the keyboard is home's again.
    app->commands().lock();
    settle();
    unlockThroughTheLockScreen();
    focused = window->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(isA(focused, "HomeView")) << focused->metaObject()->className();
    // And after going elsewhere through the sidebar and back.
    click(item(QStringLiteral("sidebar-allMedia")));
    click(item(QStringLiteral("sidebar-home")));
    focused = window->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(isA(focused, "HomeView")) << focused->metaObject()->className();

    // The drive goes away: its screen takes the keyboard, and Return checks again.
    const QString gone = QStringLiteral("/media/%1/No Such Drive %2/WhatsApp Media")
                             .arg(PamOwnerAuth::currentUser())
                             .arg(::getpid());
    app->archive().setArchiveRoot(gone);
    settle();
    ASSERT_EQ(app->root().screen(), RootScreen::Screen::driveMissing);
    focused = window->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(isA(focused, "DriveMissingView")) << focused->metaObject()->className();
}

// The Lock tab follows the build: without a code service it says how the lock works and has no address
// to change; with one (set at run time here) it has.
TEST_F(LockCover, WithoutACodeServiceTheLockTabSaysSoAndHasNoAddress) {
    settings->show();
    settle();
    click(item(QStringLiteral("lockTab")));
    EXPECT_TRUE(shown(QStringLiteral("serviceNote")));
    EXPECT_TRUE(shown(QStringLiteral("passwordRow")));
    EXPECT_FALSE(shown(QStringLiteral("emailRow")));
}

class LockCoverWithService : public LockCover {
protected:
    std::optional<QUrl> lockEndpoint() override { return server.url(QStringLiteral("/")); }
    QList<QSslCertificate> lockTrusted() override { return {server.certificate()}; }
    test::TestHttpServer server{{.scheme = test::TestHttpServer::Scheme::https}};
};

TEST_F(LockCoverWithService, WithACodeServiceTheLockTabChangesTheAddress) {
    settings->show();
    settle();
    click(item(QStringLiteral("lockTab")));
    EXPECT_FALSE(shown(QStringLiteral("serviceNote")));
    ASSERT_TRUE(shown(QStringLiteral("emailRow")));
    click(item(QStringLiteral("changeEmailButton")));
    ASSERT_NE(app->lockSettings().form(), nullptr);
    EXPECT_EQ(app->lockSettings().form()->purpose(), LockForm::Purpose::changeEmail);
    EXPECT_TRUE(app->lockSettings().form()->hasCodeService());
}

// With motion on, a screen that was left fades out and is then let go.
TEST_F(LockCover, ALeftScreenFadesOutAndIsLetGo) {
    DesktopPreferences::shared().setReduceMotion(false);
    QQuickItem* mainSlot = item(QStringLiteral("mainSlot"));
    QQuickItem* setupSlot = item(QStringLiteral("setupSlot"));
    ASSERT_TRUE(mainSlot && setupSlot);
    ASSERT_NE(mainSlot->property("item").value<QObject*>(), nullptr);
    app->archive().setShowingSetup(true);
    settle();
    // Both are there while one fades into the other.
    EXPECT_NE(setupSlot->property("item").value<QObject*>(), nullptr);
    EXPECT_NE(mainSlot->property("item").value<QObject*>(), nullptr);
    // The animation runs on the real clock; the deadline only guards against a hang.
    QDeadlineTimer deadline(10'000);
    while (mainSlot->property("item").value<QObject*>() != nullptr && !deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_EQ(mainSlot->property("item").value<QObject*>(), nullptr);
    EXPECT_EQ(setupSlot->opacity(), 1.0);
    EXPECT_FALSE(mainSlot->isVisible());
}

} // namespace
