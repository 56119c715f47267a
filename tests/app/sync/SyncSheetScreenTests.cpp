#include "QmlTestSupport.h"
#include "ScreenCatalog.h"
#include "fakes/FakePanels.h"
#include "fakes/FakeTrash.h"
#include "fakes/ManualRunner.h"
#include "fakes/VirtualClock.h"
#include "platform/BusyRegistry.h"
#include "sync/SyncSheetSample.h"
#include "sync/SyncSheetViewModel.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace brimvale;
namespace fs = std::filesystem;

namespace {

// The archive model as the sheet uses it: two folders, a reload and the copies folder choice, counted.
class RecordingFolders final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString archiveRoot MEMBER archiveRoot CONSTANT)
    Q_PROPERTY(QString backupRoot MEMBER backupRoot CONSTANT)

public:
    Q_INVOKABLE void reloadArchive() { ++reloads; }
    // The dialog answers later, when the test says so.
    Q_INVOKABLE void chooseBackupFolder() { ++folderChoices; }
    void answerFolderChoice() { emit backupFolderChoiceEnded(); }

    QString archiveRoot = QStringLiteral("/tmp/sync-sheet-test/Archive");
    QString backupRoot = QStringLiteral("/tmp/sync-sheet-test/iPhone Copies");
    int reloads = 0;
    int folderChoices = 0;

signals:
    void backupFolderChoiceEnded();
};

class SyncSheetScreenTest : public testing::Test {
protected:
    SyncSheetScreenTest()
        : model({.clock = clock, .busy = busy, .panels = panels, .trash = trash, .runner = runner}) {}

    // The sheet over the test's model filled in a sample state, tall enough to show every part.
    QObject* show(const QString& state, int height = 1600) {
        SyncSheetSample::fill(model, state);
        qml.window.resize(600, height);
        QObject* sheet = qml.createFromFile(QStringLiteral("qml/sync/SyncSheet.qml"),
                                            {{"vm", QVariant::fromValue<QObject*>(&model)},
                                             {"archiveVM", QVariant::fromValue<QObject*>(&folders)},
                                             {"refreshOnShow", false},
                                             {"height", height}});
        EXPECT_NE(sheet, nullptr) << qml.warnings.join("\n").toStdString();
        qml.window.show();
        QCoreApplication::processEvents();
        return sheet;
    }
    QQuickItem* item(const char* name) { return qml.item(QString::fromLatin1(name)); }
    bool shown(const char* name) { return !qml.shownItems(QString::fromLatin1(name)).isEmpty(); }
    void press(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(target->isVisible() && target->isEnabled()) << name;
        qml.click(target);
        QCoreApplication::processEvents();
    }
    void expectNoWarnings() { EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString(); }

    test::VirtualClock clock;
    BusyRegistry busy;
    test::FakePanels panels;
    test::FakeTrash trash;
    test::ManualRunner runner;
    SyncSheetViewModel model;
    RecordingFolders folders;
    test::QmlFixture qml;
};

TEST(SyncSheetScreen, EverySampleStateLoadsWithoutWarnings) {
    for (const char* state : {"start", "devices", "password", "backing-up", "folder", "result"}) {
        test::QmlFixture qml;
        QObject owner;
        qml.window.resize(600, 760);
        QVariantMap properties = SyncSheetSample::make(&owner, QString::fromLatin1(state));
        QObject* sheet = qml.createFromFile(QStringLiteral("qml/sync/SyncSheet.qml"), properties);
        ASSERT_NE(sheet, nullptr) << state;
        qml.window.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(qml.warnings.isEmpty()) << state << ": " << qml.warnings.join("\n").toStdString();
    }
}

TEST_F(SyncSheetScreenTest, StartStateShowsNoIPhoneNoListsAndAStatusLine) {
    show(QStringLiteral("start"));
    EXPECT_TRUE(shown("noDeviceText"));
    EXPECT_FALSE(shown("devicePicker"));
    EXPECT_FALSE(shown("passwordRow"));
    EXPECT_FALSE(shown("freeSpaceText"));
    EXPECT_FALSE(shown("storedGroup"));
    EXPECT_FALSE(shown("deniedBanner"));
    EXPECT_FALSE(shown("cancelButton"));
    EXPECT_FALSE(item("backUpButton")->isEnabled());
    EXPECT_FALSE(item("importSelectedButton")->isEnabled());
    EXPECT_EQ(item("folderText")->property("text").toString().toStdString(), "No backup folder selected");
    EXPECT_TRUE(shown("statusText"));
    expectNoWarnings();
}

TEST_F(SyncSheetScreenTest, ButtonsOfTheDeviceStateReachTheModelAndTheArchiveModel) {
    QObject* sheet = show(QStringLiteral("devices"));
    QSignalSpy done(sheet, SIGNAL(done()));

    press("chooseFolderButton");
    ASSERT_EQ(panels.folderRequests.size(), 1u);

    // A detected backup's "Use" makes it the chosen folder and inspects it; its button then reads
    // "Selected" and is disabled.
    const QString detectedUrl = model.detectedBackupList().at(0).toMap().value("url").toString();
    press("detectedUse-0");
    EXPECT_EQ(model.existingBackupFolderText(), detectedUrl);
    EXPECT_TRUE(model.isInspecting());
    EXPECT_EQ(item("detectedUse-0")->property("text").toString().toStdString(), "Selected");
    EXPECT_FALSE(item("detectedUse-0")->isEnabled());
    EXPECT_TRUE(shown("inspectingRow"));
    EXPECT_FALSE(item("importSelectedButton")->isEnabled());

    const QString storedUrl = model.storedBackupList().at(0).toMap().value("url").toString();
    press("storedUse-0");
    EXPECT_EQ(model.existingBackupFolderText(), storedUrl);
    press("storedRemove-0");
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].message.toStdString(), "Remove this iPhone backup?");

    // The copies folder choice is followed by a refresh once the dialog has answered, never before:
    // the device listing, the stored scan and the discovery (left waiting: no device tool runs).
    int before = runner.submitted;
    press("changeFolderButton");
    EXPECT_EQ(folders.folderChoices, 1);
    EXPECT_EQ(runner.submitted, before);
    folders.answerFolderChoice();
    QCoreApplication::processEvents();
    EXPECT_EQ(runner.submitted, before + 3);
    EXPECT_TRUE(model.isScanningBackups());
    // An answer that no "Change…" asked for refreshes nothing.
    before = runner.submitted;
    folders.answerFolderChoice();
    EXPECT_EQ(runner.submitted, before);

    before = runner.submitted;
    press("backUpButton");
    EXPECT_TRUE(model.isStarting());
    EXPECT_EQ(runner.submitted, before + 1);
    EXPECT_TRUE(shown("cancelButton"));
    EXPECT_FALSE(item("refreshButton")->isEnabled());

    press("closeButton");
    EXPECT_EQ(folders.reloads, 1);
    EXPECT_EQ(done.count(), 1);
    expectNoWarnings();
}

TEST_F(SyncSheetScreenTest, BackupPasswordRowClosesTheSheetThenAsksForTheGuide) {
    QObject* sheet = show(QStringLiteral("password"));
    QSignalSpy done(sheet, SIGNAL(done()));
    QSignalSpy guide(sheet, SIGNAL(passwordGuideRequested()));
    EXPECT_TRUE(shown("passwordRow"));
    EXPECT_FALSE(item("backUpButton")->isEnabled());
    press("removePasswordButton");
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(guide.count(), 1);
    // Closed this way the sheet does not reload the archive.
    EXPECT_EQ(folders.reloads, 0);
    expectNoWarnings();
}

TEST_F(SyncSheetScreenTest, WhileARoadRunsOnlyCancelIsOffered) {
    show(QStringLiteral("backing-up"));
    EXPECT_TRUE(shown("progressBar"));
    EXPECT_FALSE(shown("spinner"));
    for (const char* name :
         {"closeButton", "refreshButton", "changeFolderButton", "backUpButton", "chooseFolderButton",
          "importSelectedButton", "storedUse-0", "storedRemove-0", "detectedUse-0"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;
    press("cancelButton");
    EXPECT_EQ(model.statusMessage().toStdString(), "Cancelling...");
    expectNoWarnings();
}

TEST_F(SyncSheetScreenTest, FolderStateOffersRetryAndImportAnywayAndANewErrorScrollsToTheEnd) {
    QObject* sheet = show(QStringLiteral("folder"), 500);
    ASSERT_NE(sheet, nullptr);
    auto* flick = item("syncScroll");
    EXPECT_TRUE(shown("deniedBanner"));
    EXPECT_TRUE(shown("measuringText"));
    EXPECT_TRUE(shown("inspectionLine"));
    EXPECT_TRUE(shown("inspectionNote"));
    EXPECT_EQ(flick->property("contentY").toDouble(), 0.0);

    qml.window.resize(600, 1600);
    sheet->setProperty("height", 1600);
    QCoreApplication::processEvents();
    press("retryButton");
    EXPECT_EQ(runner.submitted, 1);
    runner.runAll();
    QCoreApplication::processEvents();

    sheet->setProperty("height", 500);
    qml.window.resize(600, 500);
    QCoreApplication::processEvents();
    // "Import anyway" on a folder that is not there: the import fails and its error scrolls the sheet.
    model.importFromSelectedFolder(folders.archiveRoot, true);
    EXPECT_TRUE(model.isRunning());
    EXPECT_FALSE(shown("importAnywayRow"));
    runner.runAll();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(model.errorMessage().has_value());
    EXPECT_TRUE(shown("errorText"));
    const double end = flick->property("contentHeight").toDouble() - flick->height();
    EXPECT_GT(end, 0);
    EXPECT_DOUBLE_EQ(flick->property("contentY").toDouble(), end);
    expectNoWarnings();
}

TEST_F(SyncSheetScreenTest, ResultStateShowsTheFailedFilesInTheWarningColour) {
    QObject* sheet = show(QStringLiteral("result"));
    EXPECT_TRUE(shown("resultGroup"));
    EXPECT_EQ(item("resultHeading")->property("text").toString().toStdString(), "Completed with errors");
    EXPECT_EQ(item("resultFailures")->property("text").toString().toStdString(),
              "3 files could not be saved.");
    EXPECT_EQ(item("resultHeading")->property("color"), sheet->property("warningColour"));
    EXPECT_TRUE(shown("warningText"));
    EXPECT_FALSE(shown("cancelButton"));
    EXPECT_TRUE(shown("progressBar"));
    expectNoWarnings();
}

} // namespace

namespace {

// What the sheet's window reads of the application: the one sheet model, and the lock.
class SheetServices final : public QObject {
    Q_OBJECT
public:
    // Kept by the test, as the application keeps its one model, whatever QML's collector does.
    explicit SheetServices(QObject* model) : m_model(model) {
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    }
    Q_INVOKABLE QObject* syncSheetModel() const { return m_model; }

private:
    QObject* m_model;
};

class FakeLock final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLocked MEMBER isLocked NOTIFY locked)
public:
    bool isLocked = false;
    void lockNow() {
        isLocked = true;
        emit locked();
    }
signals:
    void locked();
};

// The sheet in its own window, as the Settings window opens it; on the screen of the test run (a real X
// display under tests/app/on-desktop, else offscreen).
class SyncSheetWindowTest : public SyncSheetScreenTest {
protected:
    // The window, shown (which refreshes the model), then the model put in a sample state.
    QQuickWindow* open(const QString& state) {
        QQmlComponent component(&qml.engine, QUrl(qmlUrl(QStringLiteral("qml/root/SyncSheetHost.qml"))));
        window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{"services", QVariant::fromValue<QObject*>(&services)},
                                                   {"vm", QVariant::fromValue<QObject*>(&folders)},
                                                   {"lock", QVariant::fromValue<QObject*>(&lock)}})));
        EXPECT_NE(window, nullptr) << component.errorString().toStdString();
        if (!window)
            return nullptr;
        QMetaObject::invokeMethod(window.get(), "present");
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        SyncSheetSample::fill(model, state);
        emit model.changed();
        QCoreApplication::processEvents();
        return window.get();
    }
    QQuickItem* item(const char* name) {
        std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* at) -> QQuickItem* {
            if (at->objectName() == QLatin1String(name))
                return at;
            for (QQuickItem* child : at->childItems())
                if (QQuickItem* found = search(child))
                    return found;
            return nullptr;
        };
        QQuickItem* found = window ? search(window->contentItem()) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Brings an item into the scroll area's view as a user scrolling would, and tells whether all of it
    // then lies inside the window.
    bool bringIntoView(QQuickWindow& host, QQuickItem& target) {
        for (QQuickItem* p = target.parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable"))
                continue;
            auto* content = p->property("contentItem").value<QQuickItem*>();
            const QRectF inContent =
                target.mapRectToItem(content, QRectF(0, 0, target.width(), target.height()));
            const double room = std::max(0.0, p->property("contentHeight").toDouble() - p->height());
            const double wanted = std::clamp(inContent.bottom() - p->height(), 0.0, room);
            p->setProperty("contentY", std::min(wanted, std::clamp(inContent.top(), 0.0, room)));
        }
        QCoreApplication::processEvents();
        const QRectF shown = target.mapRectToScene(QRectF(0, 0, target.width(), target.height()));
        return QRectF(0, 0, host.width(), host.height()).contains(shown);
    }

    SheetServices services{&model};
    FakeLock lock;
    // Made last, so it goes before what it shows.
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(SyncSheetWindowTest, FitsAtItsHeightsSoEveryRowCanBeScrolledIntoViewAndTheAutoScrollEndsOnTheNote) {
    QQuickWindow* host = open(QStringLiteral("all-rows"));
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->width(), 600);
    EXPECT_EQ(host->minimumHeight(), 420);
    EXPECT_EQ(host->maximumHeight(), 900);
    if (host->screen()->availableGeometry().height() >= 760) {
        EXPECT_EQ(host->height(), 680);
    }
    for (const int height : {680, 420}) {
        SCOPED_TRACE(height);
        host->resize(600, height);
        // On a real display the window manager or the X server answers the resize in its own time.
        QQuickItem* scroll = item("syncScroll");
        ASSERT_NE(scroll, nullptr);
        const auto scrollBottom = [&] {
            return scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height())).bottom();
        };
        // Laid out again at the new height.
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->height() == height && scrollBottom() <= height; }))
            << "the scroll area runs to " << scrollBottom() << " in a window " << host->height() << " high";
        for (const char* name :
             {"closeButton", "refreshButton", "changeFolderButton", "backUpButton", "chooseFolderButton",
              "importSelectedButton", "progressBar", "statusText", "warningText", "errorText",
              "importAnywayButton", "resultGroup", "bottomNote"}) {
            QQuickItem* row = item(name);
            ASSERT_NE(row, nullptr) << name;
            EXPECT_TRUE(row->isVisible()) << name;
            EXPECT_TRUE(bringIntoView(*host, *row)) << name << " cannot be brought on screen";
        }
        // A new error scrolls to the end: the closing note at the bottom of the visible area.
        scroll->setProperty("contentY", 0);
        emit model.scrollToEndRequested();
        QCoreApplication::processEvents();
        QQuickItem* note = item("bottomNote");
        const QRectF inView = note->mapRectToItem(scroll, QRectF(0, 0, note->width(), note->height()));
        EXPECT_GE(inView.top(), 0);
        EXPECT_LE(inView.bottom(), scroll->height());
        EXPECT_GE(inView.bottom(), scroll->height() - 40);
    }
    expectNoWarnings();
}

// While other work holds the archive, the note saying so takes a bar of its own under the scroll area:
// the closing note, scrolled to by hand or by the auto-scroll, and the bar both lie in the window and
// do not overlap.
TEST_F(SyncSheetWindowTest, TheOtherWorkNoteTakesItsOwnRoomAndCoversNoLine) {
    QQuickWindow* host = open(QStringLiteral("all-rows"));
    ASSERT_NE(host, nullptr);
    auto hold = busy.hold(BusyRegistry::Work::archiveCheck);
    QCoreApplication::processEvents();
    QQuickItem* bar = item("otherWorkNote");
    QQuickItem* barText = item("otherWorkText");
    QQuickItem* note = item("bottomNote");
    QQuickItem* scroll = item("syncScroll");
    ASSERT_TRUE(bar && barText && note && scroll);
    ASSERT_TRUE(bar->isVisible());
    const auto inScene = [](QQuickItem* at) {
        return at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
    };
    for (const int height : {680, 420}) {
        SCOPED_TRACE(height);
        host->resize(600, height);
        // Laid out again with the bar (the layout gives it its width) at the new height.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return host->height() == height && bar->width() == host->width() &&
                   inScene(bar).bottom() <= height;
        })) << "the bar runs to "
            << inScene(bar).bottom() << " in a window " << host->height() << " high";
        const QRectF window(0, 0, host->width(), host->height());
        EXPECT_TRUE(window.contains(inScene(bar)));
        EXPECT_TRUE(window.contains(inScene(barText)));
        EXPECT_FALSE(inScene(scroll).intersects(inScene(bar)));

        EXPECT_TRUE(bringIntoView(*host, *note));
        EXPECT_FALSE(inScene(note).intersects(inScene(bar)));

        scroll->setProperty("contentY", 0);
        emit model.scrollToEndRequested();
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.contains(inScene(note)));
        EXPECT_FALSE(inScene(note).intersects(inScene(bar)));
    }
    // The work ends: the bar goes and the scroll area takes its room back.
    hold.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return inScene(scroll).bottom() == host->height(); }));
    expectNoWarnings();
}

TEST_F(SyncSheetWindowTest, WhileARoadRunsEscapeAndCloseAreRefusedAndCloseReloadsTheArchiveOnce) {
    QQuickWindow* host = open(QStringLiteral("devices"));
    ASSERT_NE(host, nullptr);
    // A folder road, left running on the manual runner.
    model.setExistingBackupFolderText(QStringLiteral("/tmp/sync-sheet-test/no such backup"));
    model.importFromSelectedFolder(folders.archiveRoot, false);
    ASSERT_TRUE(model.isRunning() || model.isStarting());
    QTest::keyClick(host, Qt::Key_Escape);
    EXPECT_TRUE(host->isVisible());
    host->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(folders.reloads, 0);

    // The road ends (the folder is no backup); then Escape closes, reloading the archive first.
    runner.runAll();
    QCoreApplication::processEvents();
    ASSERT_FALSE(model.isRunning() || model.isStarting());
    QTest::keyClick(host, Qt::Key_Escape);
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(folders.reloads, 1);

    // Shown again it is the same model, refreshed; the window's close button closes it too.
    const int before = runner.submitted;
    QMetaObject::invokeMethod(host, "present");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    EXPECT_EQ(host->property("model").value<QObject*>(), &model);
    EXPECT_GT(runner.submitted, before);
    host->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(folders.reloads, 2);
    expectNoWarnings();
}

TEST_F(SyncSheetWindowTest, TheLockClosesTheWindowWithoutStoppingItsRoad) {
    QQuickWindow* host = open(QStringLiteral("devices"));
    ASSERT_NE(host, nullptr);
    model.setExistingBackupFolderText(QStringLiteral("/tmp/sync-sheet-test/no such backup"));
    model.importFromSelectedFolder(folders.archiveRoot, false);
    lock.lockNow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(host->isVisible());
    EXPECT_TRUE(model.isRunning() || model.isStarting());
    // Locked, it does not come back.
    QMetaObject::invokeMethod(host, "present");
    EXPECT_FALSE(host->isVisible());
    runner.runAll();
}

} // namespace

#include "SyncSheetScreenTests.moc"
