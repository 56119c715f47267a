#include "QmlTestSupport.h"
#include "fakes/FakePanels.h"
#include "fakes/FakeTrash.h"
#include "fakes/ManualRunner.h"
#include "fakes/VirtualClock.h"
#include "platform/BusyRegistry.h"
#include "sync/SyncSheetSample.h"
#include "sync/SyncSheetViewModel.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QSignalSpy>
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
    // "Import Anyway" on a folder that is not there: the import fails and its error scrolls the sheet.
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
    EXPECT_EQ(item("resultHeading")->property("text").toString().toStdString(), "Completed with Errors");
    EXPECT_EQ(item("resultFailures")->property("text").toString().toStdString(),
              "3 files could not be saved.");
    EXPECT_EQ(item("resultHeading")->property("color"), sheet->property("warningColour"));
    EXPECT_TRUE(shown("warningText"));
    EXPECT_FALSE(shown("cancelButton"));
    EXPECT_TRUE(shown("progressBar"));
    expectNoWarnings();
}

} // namespace

#include "SyncSheetScreenTests.moc"
