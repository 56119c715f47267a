/*
 * Checks the settings screens from their plain text rules up to whole QML windows. The rules and
 * site links are called directly; the window tests load QML, find items by object name, click them
 * and then compare the C++ models and the recorded addresses with what the page shows. In those
 * tests make() comes before load(), because load() hands model.get() to the view, and a tab is
 * opened before its items are used. Fakes and small QML objects take the place of the updater, the
 * panels, the setup wizard and the notices.
 */
#include "QmlTestSupport.h"
#include "archive/ArchiveViewModelFixture.h"
#include "fakes/FakeTrash.h"
#include "fakes/FakeUpdater.h"
#include "settings/SettingsRules.h"
#include "settings/SiteLinks.h"
#include "sync/SyncSheetSample.h"
#include "sync/SyncSheetViewModel.h"
#include "updates/NoticeCenter.h"
#include "updates/UpdateModel.h"
#include "usage/UsageReporter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using namespace brimvale;

namespace fs = std::filesystem;

namespace {

TEST(SettingsRules, HomeFolderShortening) {
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    // The home folder is shortened only at the start of a path and only where a folder name ends:
    // /home/alice/x does not count as inside /home/al, and a second /home/al later in the path
    // stays. A closing slash on the home folder makes no difference. A home of "/" shortens
    // nothing, since otherwise every absolute path would begin with a tilde.
    const Case cases[] = {
        {"/home/al/WhatsApp Media", "/home/al", "~/WhatsApp Media"},
        {"/home/al", "/home/al", "~"},
        {"/home/al/x", "/home/al/", "~/x"},
        {"/home/alice/x", "/home/al", "/home/alice/x"},
        {"/mnt/home/al/x", "/home/al", "/mnt/home/al/x"},
        {"/home/al/backup/home/al", "/home/al", "~/backup/home/al"},
        {"/media/al/Drive/Media", "/", "/media/al/Drive/Media"},
        {"/media/al/Drive/Media", "", "/media/al/Drive/Media"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.home);
        EXPECT_EQ(SettingsRules::shortenedPath(c.path, c.home), QString(c.shown));
    }
}

TEST(SettingsRules, CheckingRowCopiesAndTexts) {
    using C = SettingsRules::Checking;
    // The arguments are whether a check runs, its progress with -1 for none, and whether there is
    // an archive. The second flag needs an archive and no running check; the third needs a running
    // check with progress, and 0 already counts as progress.
    EXPECT_EQ(SettingsRules::checking(false, -1, false), (C{false, false, false})) << "no archive";
    EXPECT_EQ(SettingsRules::checking(false, -1, true), (C{false, true, false}));
    EXPECT_EQ(SettingsRules::checking(true, -1, true), (C{true, false, false})) << "no progress yet";
    EXPECT_EQ(SettingsRules::checking(true, 0, true), (C{true, false, true}));
    // Sizes use decimal gigabytes: 48,200,000,000 / 1,000,000,000 gives 48.2, where dividing by
    // 1024 three times would give about 44.9.
    EXPECT_EQ(SettingsRules::copyTitle(48'200'000'000), "iPhone copy, 48.2 GB");
    EXPECT_TRUE(SettingsRules::showsCopies(false));
    EXPECT_FALSE(SettingsRules::showsCopies(true));
    EXPECT_EQ(SettingsRules::recentText({"{\"i\":1}", "{\"i\":2}"}), "{\"i\":1}\n\n{\"i\":2}");
    EXPECT_EQ(SettingsRules::siteName(""), "our website");
}

TEST(SiteLinks, PagesOfTheConfiguredSiteOnly) {
    std::vector<QUrl> opened;
    SiteLinks links("brimvale.example");
    links.setUrlOpener([&](const QUrl& url) { opened.push_back(url); });
    links.openNews();
    links.openPrivacy();
    links.openTerms();
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://brimvale.example/news/"),
                                         QUrl("https://brimvale.example/privacy/"),
                                         QUrl("https://brimvale.example/terms/")}));
    SiteLinks none("");
    none.setUrlOpener([&](const QUrl& url) { opened.push_back(url); });
    none.openNews();
    // Both objects append to the same list, so a count still at three shows that the second one
    // handed over no address.
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_EQ(none.siteName(), "our website");
}

// Cut in its middle, so that the end of a long path stays readable.
TEST(SettingRow, ALongDetailStopsAtTwoLines) {
    test::QmlFixture qml;
    auto* row = qobject_cast<QQuickItem*>(
        qml.createFromFile("qml/settings/SettingRow.qml",
                           {{"symbol", "folder"},
                            {"title", "Your saved media"},
                            {"detail", QString("/media/anna/A drive with a long name/").repeated(8)},
                            {"width", 560}}));
    ASSERT_NE(row, nullptr) << qml.warnings.join("\n").toStdString();
    // The line count and the cut text depend on the laid out width, so the window is shown and its
    // events handled before they are read.
    qml.window.show();
    QCoreApplication::processEvents();
    QQuickItem* detail = qml.item("detail");
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->property("lineCount").toInt(), 2);
    // The row shortens the string itself before showing it. Had the text item done the cutting,
    // its text would still be the full 296 characters (37 times 8) and truncated would be true.
    EXPECT_FALSE(detail->property("truncated").toBool());
    const QString shown = detail->property("text").toString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/media/anna/A drive"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("long name/"))) << shown.toStdString();
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

// The Settings window over the real archive view model, update model and usage reporter, with a
// setup stand-in that records what it is asked.
class SettingsWindowTest : public test::ArchiveViewModelTest {
protected:
    // The notice centre and the update model report to the `usage` they share with the base
    // fixture, while the view gets `reporter`. Tests therefore read the page's counts and events
    // from `reporter`.
    SettingsWindowTest()
        : notices(defaults, usage), updates(updater, notices, defaults, usage, clock),
          reporter(defaults, clock, UsageReporter::Options{}), links("brimvale.example") {
        // Both openers append to one list, so a test sees the addresses in the order they were
        // asked for, whichever object opened them, and no browser starts.
        reporter.setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
        links.setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
        qml.window.resize(600, 460);
    }

    // Loads the window's content; `setupWorking` tells the setup stand-in whether a save runs.
    QQuickItem* load(bool setupWorking = false, bool pausesClearing = false) {
        // The flag is pasted in as a QML literal. The functions push their names onto one array,
        // so a test can check the order of the calls as well as which were made. Pushing does not
        // signal a change, which is enough here because the tests read the property directly.
        setup = qml.createFromText(QByteArray(R"(
            import QtQuick
            QtObject {
                property bool isWorking: )") +
                                   (setupWorking ? "true" : "false") + R"(
                property var calls: []
                function startFirstRun() { calls.push("startFirstRun") }
                function startReturningRun() { calls.push("startReturningRun") }
            })");
        // The view receives this object as its notices, not the NoticeCenter member, so a test can
        // pause clearing without having to produce an urgent notice.
        noticeStandIn =
            qml.createFromText(QByteArray("import QtQuick\nQtObject { property bool pausesClearing: ") +
                               (pausesClearing ? "true" : "false") + " }");
        auto* view = qobject_cast<QQuickItem*>(qml.createFromFile(
            "qml/settings/SettingsView.qml", {{"vm", QVariant::fromValue<QObject*>(model.get())},
                                              {"setup", QVariant::fromValue(setup)},
                                              {"updates", QVariant::fromValue<QObject*>(&updates)},
                                              {"notices", QVariant::fromValue(noticeStandIn)},
                                              {"usage", QVariant::fromValue(&reporter)},
                                              {"links", QVariant::fromValue(&links)},
                                              {"syncSheet", syncSheet}}));
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // pointer. The failure is recorded here, and callers assert on the result to stop their
        // own test.
        EXPECT_NE(view, nullptr) << qml.warnings.join("\n").toStdString();
        if (view) {
            view->setSize(QSizeF(600, 460));
            qml.window.show();
            QCoreApplication::processEvents();
        }
        return view;
    }

    QQuickItem* item(const char* name) const { return qml.item(QString::fromLatin1(name)); }
    QList<QObject*> all(const char* name) const { return qml.findAll(QString::fromLatin1(name)); }
    QList<QQuickItem*> shown(const char* name) const { return qml.shownItems(QString::fromLatin1(name)); }
    void click(QQuickItem* target) { qml.click(target); }
    void openTab(const char* name) {
        click(item(name));
        settle();
    }
    // The names of the events recorded so far.
    QStringList recentNames() const {
        QStringList names;
        // Each entry is the JSON text of one event. One that did not parse would add an empty
        // name, not be left out, so the list keeps the length of recent().
        for (const QString& text : reporter.recent())
            names << QJsonDocument::fromJson(text.toUtf8()).object().value("name").toString();
        return names;
    }
    // Tests that read usage counts call this before load(), because the window is counted as soon
    // as it is first shown.
    void share() { reporter.chooseFromPrompt(true); }
    // The content need not be a real property list for these tests. The stream is a temporary that
    // closes at the end of its statement, so the file is complete when the function returns.
    void makeCopy(const char* name) {
        fs::create_directories(copies / name);
        std::ofstream(copies / name / "Manifest.plist") << "plist";
    }

    // The order of these members matters. They are built from top to bottom, so the updater and
    // the notices must stand above the update model that takes them. They are destroyed in
    // reverse, so `qml` goes before the models its items refer to.
    test::FakeUpdater updater;
    NoticeCenter notices;
    UpdateModel updates;
    UsageReporter reporter;
    SiteLinks links;
    std::vector<QUrl> opened;
    test::QmlFixture qml;
    // Null until load() creates it, so a test can read the recorded calls or change isWorking only
    // after loading the view.
    QObject* setup = nullptr;
    QObject* noticeStandIn = nullptr;
    // The sync sheet's window component handed to the view; none: the stand-in sheet.
    QVariant syncSheet = QVariant::fromValue<QQmlComponent*>(nullptr);
};

TEST_F(SettingsWindowTest, LocationsShowTheFoldersAndTheCopiesAndActThroughTheArchiveModel) {
    archive();
    makeCopy("00008030-AAAA");
    makeCopy("00008030-BBBB");
    make();
    share();
    ASSERT_NE(load(), nullptr);
    settle(); // the page's rescan of the copies folder
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
    EXPECT_EQ(reporter.timesUsed("settings"), 1) << "the window counts itself when shown";
    qml.window.hide();
    QCoreApplication::processEvents();
    qml.window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(reporter.timesUsed("settings"), 2) << "and again each time it shows";

    EXPECT_EQ(shown("copyRow").size(), 2);
    EXPECT_EQ(item("archiveRow")->property("detail").toString(),
              SettingsRules::shortenedPath(path(root), QDir::homePath()));

    click(item("showArchiveButton"));
    EXPECT_EQ(workspace.opened.size(), 1u);
    // The answer is queued before the click, since the model asks the panels for a folder while
    // handling it.
    panels.pathAnswers.push_back(path(tmp / "Elsewhere"));
    click(item("changeCopiesButton"));
    EXPECT_EQ(model->backupRoot(), path(tmp / "Elsewhere"));

    // Delete, confirmed in the alert: the folder goes and the list follows.
    model->setBackupRoot(path(copies));
    // The step above left the model on Elsewhere. With the root back on the copies folder, the
    // list has to be read again before there are rows to delete.
    model->refreshHome();
    settle();
    panels.confirmAnswers.push_back(true);
    // value(0) gives a null pointer when no button is shown, where indexing an empty list would be
    // out of range. Of the two copies made at the start, one row must remain afterwards.
    click(shown("deleteCopyButton").value(0));
    settle();
    EXPECT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(shown("copyRow").size(), 1);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

TEST_F(SettingsWindowTest, AnUrgentNoticeThatPausesClearingHidesTheCopies) {
    archive();
    makeCopy("00008030-AAAA");
    make();
    // One copy lies on the disk, so having no rows comes from the pause and not from an empty
    // folder. The rows for the archive and the copies folder must stay.
    ASSERT_NE(load(false, true), nullptr);
    settle();
    EXPECT_EQ(shown("copyRow").size(), 0);
    EXPECT_TRUE(item("archiveRow")->isVisible());
    EXPECT_TRUE(item("copiesFolderRow")->isVisible());
}

TEST_F(SettingsWindowTest, CheckingFollowsTheArchiveAndTheRunningCheck) {
    make(); // no archive yet
    ASSERT_NE(load(), nullptr);
    openTab("checkingTab");
    EXPECT_FALSE(item("checkAllButton")->isEnabled());
    EXPECT_FALSE(item("exportListButton")->isEnabled());

    archive().addChat({.id = "p1", .name = "Anna", .items = 2});
    // This archive was created after the model, which has to be told to read it.
    model->reloadArchive();
    settle();
    // Checking is already the open tab, so the test leaves it first to make the page show anew.
    openTab("locationsTab");
    openTab("checkingTab"); // showing the page rebuilds the report
    EXPECT_TRUE(item("checkAllButton")->isEnabled());
    EXPECT_TRUE(item("exportListButton")->isEnabled());

    click(item("checkAllButton"));
    ASSERT_TRUE(model->isVerifying());
    EXPECT_TRUE(item("stopCheckButton")->isVisible());
    EXPECT_FALSE(item("checkAllButton")->isVisible());
    // Whether progress has arrived this soon after the start is not fixed, so the bar is compared
    // with the model's current state and not with a set value.
    EXPECT_EQ(item("checkProgress")->isVisible(), model->verifyProgress().has_value());
    click(item("stopCheckButton"));
    // Stopping is a request; the check has to wind down before the model reports that none is
    // running and the start button returns.
    settle();
    EXPECT_FALSE(model->isVerifying());
    EXPECT_TRUE(item("checkAllButton")->isVisible());
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

TEST_F(SettingsWindowTest, UpdatesSwitchesGoThroughTheUpdateModel) {
    make();
    ASSERT_NE(load(), nullptr);
    // Set before the tab opens, so that the install switch starts out disabled and the click on
    // the first switch further down turns checking on, not off.
    updates.setChecksAutomatically(false);
    openTab("updatesTab");
    EXPECT_FALSE(item("checkNowButton")->isEnabled());
    updater.setCanCheck(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(item("checkNowButton")->isEnabled());
    click(item("checkNowButton"));
    EXPECT_EQ(updater.userChecks, 1);

    EXPECT_FALSE(item("installAutomaticallySwitch")->isEnabled()) << "automatic checks are off";
    click(item("checkAutomaticallySwitch"));
    EXPECT_TRUE(updates.checksAutomatically());
    EXPECT_TRUE(item("installAutomaticallySwitch")->isEnabled());
    click(item("installAutomaticallySwitch"));
    EXPECT_TRUE(updates.installsAutomatically());
    // The control's checked state and the model's setting are two separate values, and a click
    // must leave them equal. Looking at the model alone would miss a switch that shows the wrong
    // side.
    EXPECT_TRUE(item("installAutomaticallySwitch")->property("checked").toBool());
    click(item("signUpButton"));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://brimvale.example/news/")});

    // The tab says what the updater does here: it downloads and checks a package and shows it in its
    // folder; nothing installs inside the app or on quitting.
    QStringList texts;
    // A std::function, because the lambda has to call itself by name. It follows the visual
    // children, and isVisible() is false for an item below a hidden parent, so text the user
    // cannot see is left out. Items without a text property give an invalid value and are passed
    // over.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
        if (at->isVisible() && at->property("text").isValid())
            texts << at->property("text").toString();
        for (QQuickItem* child : at->childItems())
            collect(child);
    };
    collect(item("updatesPage"));
    // The line break between texts keeps a phrase from matching across the end of one item and the
    // start of the next.
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QLatin1String("downloaded and checked here, then shown in their folder")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("Download automatically"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("install right here"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QLatin1String("installs them when you quit"))) << all.toStdString();
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

TEST_F(SettingsWindowTest, PrivacySwitchAndWhatWasRecorded) {
    make();
    ASSERT_NE(load(), nullptr);
    openTab("privacyTab");
    EXPECT_FALSE(item("sharingSwitch")->property("checked").toBool()) << "not decided shows off";
    EXPECT_FALSE(item("recordedButton")->isEnabled());

    click(item("sharingSwitch"));
    EXPECT_EQ(reporter.sharing(), true);
    EXPECT_TRUE(item("sharingSwitch")->property("checked").toBool());
    EXPECT_TRUE(recentNames().contains("sharing_turned_on"));
    const QString last = reporter.recent().last();
    EXPECT_TRUE(last.contains(R"("place":"settings")")) << last.toStdString();

    ASSERT_TRUE(item("recordedButton")->isEnabled());
    click(item("recordedButton"));
    ASSERT_FALSE(all("recentSheet").isEmpty());
    QObject* sheet = all("recentSheet").first();
    // A Qt Quick popup becomes visible first and counts as opened only when its entering animation
    // has ended. Either one is accepted, so the test does not depend on the animation's timing.
    EXPECT_TRUE(sheet->property("opened").toBool() || sheet->property("visible").toBool());
    auto* text = item("recentText");
    ASSERT_NE(text, nullptr);
    // The sheet must show the same events in the same order as the reporter holds them, with a
    // blank line between two of them.
    EXPECT_EQ(text->property("text").toString(), reporter.recent().join("\n\n"));
    QTest::keyClick(&qml.window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->property("visible").toBool());

    // The reporter was built with default options and has no details page, so this click adds no
    // address. The single entry comes from the terms button.
    click(item("fullListButton"));
    click(item("termsButton"));
    ASSERT_EQ(opened.size(), 1u) << "no details page configured in this test";
    EXPECT_EQ(opened[0], QUrl("https://brimvale.example/terms/"));

    click(item("sharingSwitch"));
    EXPECT_EQ(reporter.sharing(), false);
    EXPECT_FALSE(item("recordedButton")->isEnabled());
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

TEST_F(SettingsWindowTest, HelpRestartsTheWizardOnlyWhileNoSaveRuns) {
    make();
    share();
    ASSERT_NE(load(true), nullptr);
    openTab("helpTab");
    EXPECT_FALSE(item("startWelcomeButton")->isEnabled()) << "a save is running";
    // Called directly, because a disabled button says nothing about the page's other ways into the
    // wizard. This function has to hold back on its own while a save runs.
    QMetaObject::invokeMethod(item("helpPage"), "openPasswordGuide");
    EXPECT_TRUE(setup->property("calls").toStringList().isEmpty());
    EXPECT_FALSE(model->isShowingSetup());

    // Changing the property from outside signals the change, so the button's state follows without
    // loading the page again.
    setup->setProperty("isWorking", false);
    QCoreApplication::processEvents();
    click(item("startWelcomeButton"));
    EXPECT_EQ(setup->property("calls").toStringList(), QStringList{"startFirstRun"});
    EXPECT_TRUE(model->isShowingSetup());
    QMetaObject::invokeMethod(item("helpPage"), "openPasswordGuide");
    // The list is not cleared between the two steps, so it holds the welcome run first and the
    // returning run after it.
    EXPECT_EQ(setup->property("calls").toStringList(), (QStringList{"startFirstRun", "startReturningRun"}));

    EXPECT_FALSE(item("exportDiagnosticsButton")->isEnabled()) << "no archive";
    click(item("chooseBackupButton"));
    EXPECT_EQ(reporter.timesUsed("advanced_import"), 1);
    click(item("standInDoneButton"));
    click(item("showGuideButton"));
    EXPECT_EQ(reporter.timesUsed("space_guide"), 1);
    ASSERT_FALSE(all("guideSheet").isEmpty());
    EXPECT_TRUE(all("guideSheet").first()->property("visible").toBool());
    click(item("guideDone"));
    EXPECT_FALSE(all("guideSheet").first()->property("visible").toBool());
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

TEST_F(SettingsWindowTest, TheLockedWindowShowsNoSettings) {
    make();
    QObject* lock = qml.createFromText("import QtQuick\nQtObject { property bool isLocked: true }");
    // The whole window is loaded here instead of the view that load() creates, since the lock is
    // handled at this level. It gets no setup, updates, notices or links, and must still load
    // without a warning.
    auto* window = qobject_cast<QWindow*>(qml.createFromFile(
        "qml/settings/SettingsWindow.qml", {{"vm", QVariant::fromValue<QObject*>(model.get())},
                                            {"lock", QVariant::fromValue(lock)},
                                            {"usage", QVariant::fromValue(&reporter)}}));
    ASSERT_NE(window, nullptr) << qml.warnings.join("\n").toStdString();
    auto* view = window->findChild<QQuickItem*>("settingsView");
    auto* locked = window->findChild<QObject*>("lockedContent");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(locked, nullptr);
    // The settings exist while locked and are only hidden, so the test can find the view and then
    // check its visibility.
    EXPECT_FALSE(view->isVisible());
    EXPECT_NE(locked->property("item").value<QObject*>(), nullptr)
        << locked->property("status").toInt() << " " << locked->property("active").toBool();
    lock->setProperty("isLocked", false);
    QCoreApplication::processEvents();
    // The locked content is created for as long as the lock holds. Unlocking must drop the item,
    // not just hide it, so the loader's item becomes null.
    EXPECT_EQ(locked->property("item").value<QObject*>(), nullptr);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

} // namespace

// "Remove it…" on the sync sheet closes its window and starts a returning save on the password guide in
// the main window's wizard; the window shows the one sheet model each time.
TEST_F(SettingsWindowTest, TheSyncSheetOpensInItsOwnWindowAndRemoveItLeadsToThePasswordGuide) {
    make();
    test::FakeTrash trash;
    SyncSheetViewModel sheetModel(
        {.clock = clock, .busy = busy, .panels = panels, .trash = trash, .runner = runner});
    // Plays the part of the main window: `services` returns the same sheet model on each call, and
    // `window` is a component, a recipe from which the help page creates the sheet's window when
    // it is first needed.
    QObject* hosting = qml.createFromText(R"(
        import QtQuick
        import Brimvale
        QtObject {
            id: hosting
            property var sheetModel: null
            property var vm: null
            readonly property QtObject services: QtObject {
                function syncSheetModel() { return hosting.sheetModel }
            }
            property Component window: Component {
                SyncSheetHost {
                    services: hosting.services
                    vm: hosting.vm
                }
            }
        })",
                                          {{"sheetModel", QVariant::fromValue<QObject*>(&sheetModel)},
                                           {"vm", QVariant::fromValue<QObject*>(model.get())}});
    ASSERT_NE(hosting, nullptr) << qml.warnings.join("\n").toStdString();
    // Has to be set before load(), which passes the component to the view among its initial
    // properties.
    syncSheet = hosting->property("window");
    ASSERT_NE(load(false), nullptr);
    openTab("helpTab");
    click(item("chooseBackupButton"));
    settle();
    auto* window = qobject_cast<QQuickWindow*>(item("helpPage")->property("syncWindow").value<QObject*>());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The sheet is a window of its own but belongs to the settings window, which keeps it above
    // that window on the desktop.
    EXPECT_EQ(window->transientParent(), &qml.window);
    EXPECT_EQ(window->property("model").value<QObject*>(), &sheetModel);
    EXPECT_TRUE(shown("standInDoneButton").isEmpty());

    SyncSheetSample::fill(sheetModel, QStringLiteral("password"));
    // The sample is written into the model from outside, so the test sends the change signal
    // itself to have the sheet read the new state.
    emit sheetModel.changed();
    QCoreApplication::processEvents();
    // The search starts at the sheet window's own content and goes depth first through its visual
    // children, returning the first match. The return type is written out because the branches
    // return an item pointer and nullptr, from which the compiler could not deduce one type.
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* at) -> QQuickItem* {
        if (at->objectName() == QLatin1String("removePasswordButton"))
            return at;
        for (QQuickItem* child : at->childItems())
            if (QQuickItem* found = find(child))
                return found;
        return nullptr;
    };
    QQuickItem* remove = find(window->contentItem());
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isVisible());
    // The click needs a position in the window, not in the button. For a button 80 by 30 whose
    // corner is at (100, 200), the centre (40, 15) maps to (140, 215).
    const QPointF centre = remove->mapToScene(QPointF(remove->width() / 2, remove->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    // Only the returning run may start: a welcome run would lead past the password guide. The
    // settings were loaded with no save running, so nothing holds the call back.
    EXPECT_EQ(setup->property("calls").toStringList(), QStringList{"startReturningRun"});
    EXPECT_TRUE(model->isShowingSetup());

    // Opened again: the same window over the same model.
    click(item("chooseBackupButton"));
    settle();
    // Closing only hid the window, so the pointer taken earlier is still valid, and an equal
    // pointer shows that no second window was created.
    EXPECT_EQ(item("helpPage")->property("syncWindow").value<QObject*>(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}
