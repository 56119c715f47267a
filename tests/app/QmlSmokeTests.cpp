#include "QmlTestSupport.h"
#include "ScreenCatalog.h"
#include "archive/ArchiveSample.h"
#include "media/MediaSample.h"
#include "media/PreviewWindowModel.h"
#include "platform/DesktopPreferences.h"
#include "setup/SetupSamples.h"
#include "theme/Theme.h"

#include <QDirIterator>
#include <QQuickItem>
#include <QWindow>
#include <gtest/gtest.h>
#include <map>

namespace {

// Stand-in models for files that need them, by file inside the module. Screens that take a view model
// add theirs here as they come.
const std::map<QString, QVariantMap>& standIns() {
    // Keys are paths relative to the module root, exactly as the smoke test computes them.
    // Main.qml is created hidden here.
    static const std::map<QString, QVariantMap> table{
        {"qml/Main.qml", {{"visible", false}}},
        {"qml/theme/HeroSymbol.qml", {{"systemName", "checkmark.shield"}}},
        {"qml/theme/Avatar.qml", {{"name", "Anna"}}},
        {"qml/theme/SystemSymbol.qml", {{"name", "house"}}},
    };
    return table;
}

// Files whose stand-ins are live models, made for the one load and owned by `owner`.
const std::map<QString, std::function<QVariantMap(QObject* owner)>>& liveStandIns() {
    // The values are functions, not finished maps, because each load needs new objects parented to
    // its own owner; objects kept in a static table would outlive that owner's scope.
    static const std::map<QString, std::function<QVariantMap(QObject*)>> table{
        {"qml/media/MediaBrowser.qml", [](QObject* owner) { return brimvale::mediaSample(owner, "photo"); }},
        {"qml/media/MediaPreviewPane.qml",
         [](QObject* owner) {
             // Only the browser entry of the sample is passed on to the pane, not the sample's
             // whole map.
             return QVariantMap{{"browser", brimvale::mediaSample(owner, "document").value("browser")}};
         }},
        {"qml/media/PreviewWindow.qml",
         [](QObject* owner) {
             // The pointer is stored as a plain QObject*, and the model is freed with its parent,
             // the owner.
             return QVariantMap{
                 {"preview", QVariant::fromValue<QObject*>(new brimvale::PreviewWindowModel(owner))}};
         }},
    };
    // Runs once, on the first call, and extends a copy of the table above. An emplace leaves an
    // existing key alone, so an entry already in the table would win over one added here.
    static const auto withSetup = [] {
        auto all = table;
        // The wizard's screens that take the wizard object.
        for (const char* file :
             {"ChecksStage", "ConnectStage", "CopyStage", "DoneStage", "ExistingBackupsStage",
              "LocationStage", "PasswordGuide", "PasswordWatchLine", "SaveStage", "SetupWizardView",
              "StepRail", "TrustStage", "WelcomeStage"}) {
            // For example, "CopyStage" becomes the key "qml/setup/CopyStage.qml".
            all.emplace(QStringLiteral("qml/setup/%1.qml").arg(QString::fromLatin1(file)),
                        [](QObject* owner) { return brimvale::setupStandIn(owner); });
        }
        // The root's wizard screen holds the wizard's frame.
        all.emplace(QStringLiteral("qml/root/SetupScreen.qml"),
                    [](QObject* owner) { return brimvale::setupStandIn(owner); });
        return all;
    }();
    return withSetup;
}

// The harness must see warnings, or the smoke test below would pass over broken screens.
TEST(QmlSmoke, HarnessCollectsWarnings) {
    // Two kinds of failure are covered. An unknown name in a binding is a run-time warning on an
    // object that still gets created, while an unknown property stops creation and yields null.
    // The second case has its own fixture so that the first one's warnings can't satisfy its
    // check.
    brimvale::test::QmlFixture qml;
    qml.createFromText("import QtQuick\nItem { width: noSuchThing }");
    EXPECT_FALSE(qml.warnings.isEmpty());
    brimvale::test::QmlFixture broken;
    EXPECT_EQ(broken.createFromText("import QtQuick\nItem { noSuchProperty: 1 }"), nullptr);
    EXPECT_FALSE(broken.warnings.isEmpty());
}

// Every QML file of the module loads with stand-in models and not one QML warning.
TEST(QmlSmoke, EveryFileLoadsWithoutWarnings) {
    QStringList files;
    QDirIterator it(brimvale::qmlModuleRoot(), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    // Cutting the root's length plus one also removes the slash, which leaves "qml/Main.qml", the
    // form the tables use as keys.
    while (it.hasNext())
        files << it.next().mid(brimvale::qmlModuleRoot().size() + 1);
    // Directory order is not fixed, so sorting keeps the order of loads, and of failures, the same
    // between runs.
    files.sort();
    // Guards against a wrong or empty root folder, where the loop below would have nothing to load
    // and the test would pass.
    ASSERT_TRUE(files.contains("qml/Main.qml")) << files.join(", ").toStdString();
    ASSERT_TRUE(files.contains("qml/theme/HeroSymbol.qml")) << files.join(", ").toStdString();

    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        QObject owner; // outlives the screens made below
        brimvale::test::QmlFixture qml;
        const auto props = standIns().find(file);
        const auto live = liveStandIns().find(file);
        QVariantMap properties = live != liveStandIns().end() ? live->second(&owner)
                                 : props == standIns().end()  ? QVariantMap()
                                                              : props->second;
        // The main window's screens get an archive view model over an empty folder.
        if (file.startsWith(QLatin1String("qml/archive/")) ||
            file == QLatin1String("qml/root/DriveMissingScreen.qml"))
            properties.insert(brimvale::archiveSample(&owner, QStringLiteral("empty")));
        QObject* object = qml.createFromFile(file, properties);
        // Expects rather than asserts, so that one broken file doesn't hide the results of those
        // after it.
        EXPECT_NE(object, nullptr);
        // Some files are windows themselves rather than items; those are closed before the
        // fixture's own window is shown.
        if (auto* window = qobject_cast<QWindow*>(object))
            window->close();
        qml.window.show();
        QCoreApplication::processEvents();
        qml.window.grabWindow(); // renders every item once, so that drawing-time warnings show too
        EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
    }
}

class HeroSymbolView : public testing::Test {
protected:
    // Reduce Motion is switched on after the symbol exists, so the view has to react to the change
    // and not just read the setting at creation.
    QObject* make(int mood, bool reduceMotion) {
        QObject* hero = qml.createFromFile("qml/theme/HeroSymbol.qml",
                                           {{"systemName", "hand.tap.fill"}, {"mood", mood}, {"size", 60}});
        EXPECT_NE(hero, nullptr) << qml.warnings.join("\n").toStdString();
        if (hero && reduceMotion)
            brimvale::DesktopPreferences::shared().setReduceMotion(true);
        return hero;
    }
    // An animation that isn't found counts as not running. A misspelt name would therefore pass
    // the negative checks; the tests below also expect "pulse", "bounce" and "replace" to run at
    // least once each.
    static bool running(QObject* hero, const char* animation) {
        auto* found = hero->findChild<QObject*>(QString::fromLatin1(animation));
        return found && found->property("running").toBool();
    }
    brimvale::test::QmlFixture qml;
};

TEST_F(HeroSymbolView, WaitingPulsesUntilMotionIsReducedOrTheMoodChanges) {
    QObject* hero = make(brimvale::Theme::Waiting, false);
    ASSERT_NE(hero, nullptr);
    EXPECT_TRUE(running(hero, "pulse"));
    brimvale::DesktopPreferences::shared().setReduceMotion(true);
    EXPECT_FALSE(running(hero, "pulse"));
    // The pulse must come back without a new mood: it follows the setting and the mood together,
    // and isn't just started once.
    brimvale::DesktopPreferences::shared().setReduceMotion(false);
    EXPECT_TRUE(running(hero, "pulse"));
    hero->setProperty("mood", brimvale::Theme::Neutral);
    EXPECT_FALSE(running(hero, "pulse"));
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

TEST_F(HeroSymbolView, BouncesOnceOnTurningToSuccess) {
    QObject* hero = make(brimvale::Theme::Waiting, false);
    ASSERT_NE(hero, nullptr);
    EXPECT_FALSE(running(hero, "bounce"));
    // The bounce belongs to the change of mood, so the symbol has to start in another one. The
    // same change ends the waiting pulse.
    hero->setProperty("mood", brimvale::Theme::Success);
    EXPECT_TRUE(running(hero, "bounce"));
    EXPECT_FALSE(running(hero, "pulse"));
}

TEST_F(HeroSymbolView, StaysStillUnderReduceMotion) {
    QObject* hero = make(brimvale::Theme::Waiting, true);
    ASSERT_NE(hero, nullptr);
    EXPECT_FALSE(running(hero, "pulse"));
    hero->setProperty("mood", brimvale::Theme::Success);
    EXPECT_FALSE(running(hero, "bounce"));
    hero->setProperty("systemName", "checkmark.circle.fill");
    EXPECT_FALSE(running(hero, "replace"));
    // Skipping the animation must not skip its result: the new symbol still has to be the one
    // shown.
    EXPECT_EQ(hero->property("shownName").toString(), "checkmark.circle.fill");
}

TEST_F(HeroSymbolView, TurningOnReduceMotionInSuccessDoesNotBounce) {
    QObject* hero = make(brimvale::Theme::Success, false);
    ASSERT_NE(hero, nullptr);
    EXPECT_FALSE(running(hero, "bounce")); // appearing in success is not a change
    // Changing the setting makes the view look at its mood again, which must not be taken for a
    // fresh turn to success.
    brimvale::DesktopPreferences::shared().setReduceMotion(true);
    EXPECT_FALSE(running(hero, "bounce"));
}

TEST_F(HeroSymbolView, ANewSymbolReplacesTheOld) {
    QObject* hero = make(brimvale::Theme::Neutral, false);
    ASSERT_NE(hero, nullptr);
    hero->setProperty("systemName", "checkmark.circle.fill");
    EXPECT_TRUE(running(hero, "replace"));
}

} // namespace

namespace {

// A counting number rolls its new value in, except under Reduce Motion, and always ends on it.
TEST(CountingTextView, ANewValueRollsInUnlessMotionIsReduced) {
    brimvale::test::QmlFixture qml;
    QObject* counter = qml.createFromFile("qml/theme/CountingText.qml", {{"text", "12%"}});
    ASSERT_NE(counter, nullptr) << qml.warnings.join("\n").toStdString();
    auto* shown = counter->findChild<QObject*>(QStringLiteral("countingText"));
    auto* roll = counter->findChild<QObject*>(QStringLiteral("roll"));
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(roll, nullptr);
    EXPECT_EQ(shown->property("text").toString(), "12%");
    EXPECT_FALSE(roll->property("running").toBool()); // the first value is simply shown

    counter->setProperty("text", "13%");
    // The new text is in place while the roll is still running, so a reader of the property never
    // has to wait for the animation.
    EXPECT_EQ(shown->property("text").toString(), "13%");
    EXPECT_TRUE(roll->property("running").toBool());

    brimvale::DesktopPreferences::shared().setReduceMotion(true);
    // Ends the roll begun by "13%", which could otherwise still be running and be mistaken below
    // for one started by "14%".
    QMetaObject::invokeMethod(roll, "complete");
    counter->setProperty("text", "14%");
    EXPECT_EQ(shown->property("text").toString(), "14%");
    EXPECT_FALSE(roll->property("running").toBool());
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

} // namespace
