/*
 * Walks the setup wizard from the outside: a test prepares the fake iPhone and folders in the
 * harness, builds the QML view over the model, starts a run and then clicks. The model moves on
 * either through a press or through the harness's drive, which works until a condition holds or
 * gives up and returns false. What follows is compared on two sides, the values the wizard offers
 * its view (stage, title, symbol) and the items really on view in the window. Folder answers are
 * queued before the button that asks for them is pressed.
 */
#include "QmlTestSupport.h"
#include "setup/SetupHarness.h"
#include "setup/SetupWizard.h"
#include "setup/WizardPresenter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace brimvale;
using brimvale::test::FakePhone;
using brimvale::test::SetupHarness;
using Step = SetupModel::Step;

namespace {

// The whole wizard on screen over the real setup model, its fake tools and virtual time; buttons are
// pressed where they are drawn, found by their object names.
class WizardWalk : public ::testing::Test {
protected:
    // Builds from the inside out: the harness makes the model and archive, the wizard is built on
    // them, and the view receives the wizard as a property at creation, so its first bindings
    // already have it. The last settle draws a first frame, which gives items the geometry that
    // press relies on.
    void show() {
        h.make();
        wizard = std::make_unique<SetupWizard>(*h.model, *h.archive, h.usage);
        qml.window.resize(1100, 2200);
        root = qobject_cast<QQuickItem*>(
            qml.createFromFile(QStringLiteral("qml/setup/SetupWizardView.qml"),
                               {{QStringLiteral("wizard"), QVariant::fromValue(wizard.get())}}));
        ASSERT_NE(root, nullptr) << qml.warnings.join('\n').toStdString();
        root->setSize(QSizeF(1100, 2200));
        qml.window.show();
        settle();
    }
    // Delivers queued events first, so that the model's changes reach the bindings, then grabs the
    // window, which renders a frame at once and so completes the layout. A QML warning collected
    // so far fails the test at this step, close to what caused it.
    void settle() {
        QCoreApplication::processEvents();
        qml.window.grabWindow();
        ASSERT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
    }
    // The one shown item of that name in the window's item tree (hidden stages keep items of the same
    // names; list delegates are found through their parent items).
    QQuickItem* shown(const char* name) {
        return shownIn(qml.window.contentItem(), QString::fromLatin1(name));
    }
    // Searches depth first and returns the first match, or null. Qt reports an item as invisible
    // when a parent is hidden, so a hidden branch is dropped at its top without looking at its
    // children.
    static QQuickItem* shownIn(QQuickItem* item, const QString& name) {
        if (!item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (auto* child : item->childItems()) {
            if (auto* found = shownIn(child, name))
                return found;
        }
        return nullptr;
    }
    // Settles before looking, since a stage just entered may not be laid out yet, and again
    // afterwards so that the caller sees the effect of the click. The click goes to the item's
    // centre in scene coordinates: an unscaled item of 200 by 40 drawn at (100, 300) is clicked at
    // (200, 320).
    void press(const char* name) {
        settle();
        QQuickItem* item = shown(name);
        ASSERT_NE(item, nullptr) << name << " is not shown on " << stage().toStdString();
        // A click on a disabled item would simply do nothing, and the test would fail later at a
        // less telling place.
        ASSERT_TRUE(item->isEnabled()) << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&qml.window, Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    // Read from the wizard's own values, not from the QML, so it answers even while the window has
    // not been redrawn.
    QString stage() const { return wizard->view().value(QStringLiteral("stage")).toString(); }
    // The symbol the shown stage's HeroSymbol draws once its replace animation has run to its end.
    std::string heroShows() {
        QQuickItem* hero = shown("stageSymbol");
        if (!hero)
            return {};
        // Completing the animation jumps to its end; without that, shownName could still hold the
        // symbol of the stage before.
        if (auto* replace = hero->findChild<QObject*>(QStringLiteral("replace")))
            QMetaObject::invokeMethod(replace, "complete");
        return hero->property("shownName").toString().toStdString();
    }
    std::string symbol() const {
        return wizard->view().value(QStringLiteral("symbol")).toString().toStdString();
    }
    QString title() const { return wizard->view().value(QStringLiteral("title")).toString(); }
    // Returns whether the stage was reached and leaves the assertion to the caller, because
    // gtest's ASSERT macros work only in functions returning void. The view is settled in both
    // cases, so shown() sees the present stage.
    bool driveTo(const QString& name) {
        const bool reached = h.drive([&] { return stage() == name; });
        settle();
        return reached;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // window goes before the wizard its view reads, and the wizard before the model and archive it
    // was built on.
    SetupHarness h;
    std::unique_ptr<SetupWizard> wizard;
    brimvale::test::QmlFixture qml;
    QQuickItem* root = nullptr;
};

} // namespace

// Goes through every stage of a first run in turn, with one detour to change the archive's
// location and one step back to the welcome.
TEST_F(WizardWalk, AFirstRunFromWelcomeToDoneByItsButtons) {
    h.prepareSource(4);
    h.phone.connect();
    // In this mode the fake backup does not finish until releaseBackup, which holds the copy stage
    // still while its buttons are checked.
    h.phone.setBackupMode("wait");
    h.answerFolder(h.dir / "Elsewhere");
    show();
    h.model->startFirstRun();
    h.model->visibilityChanged(true);
    settle();
    EXPECT_EQ(stage(), "welcome");
    ASSERT_NE(shown("railStep8"), nullptr);
    EXPECT_EQ(shown("railClose"), nullptr); // a first run with no archive yet must be finished

    EXPECT_EQ(heroShows(), symbol());

    press("getStarted");
    EXPECT_EQ(stage(), "location");
    // The live view changes its symbol in place: each stage shows its own, not the one before.
    EXPECT_EQ(symbol(), "externaldrive.badge.checkmark");
    EXPECT_EQ(heroShows(), symbol());
    press("changeLocation");
    // The chosen folder is not used as the archive itself: a "WhatsApp Media" folder inside it is.
    EXPECT_EQ(h.archiveRoot(), h.dir / "Elsewhere" / "WhatsApp Media");
    press("locationBack");
    EXPECT_EQ(stage(), "welcome");
    press("getStarted");
    press("locationContinue");
    // The one iPhone may already have been found.
    EXPECT_TRUE(h.model->step() == Step::connect || h.model->step() == Step::trust);

    // Each stage is driven to separately, because the symbol can be compared only while its stage
    // is on view.
    ASSERT_TRUE(driveTo("trust"));
    EXPECT_EQ(heroShows(), symbol());
    ASSERT_TRUE(driveTo("checks"));
    EXPECT_EQ(heroShows(), symbol());
    ASSERT_TRUE(driveTo("copy"));
    EXPECT_EQ(shown("railClose"), nullptr); // no Close while copying
    EXPECT_NE(shown("copyPause"), nullptr);
    // The mode changes before the waiting backup is released, so that it ends as a success.
    h.phone.setBackupMode("ok");
    h.phone.releaseBackup();
    ASSERT_TRUE(driveTo("done"));
    EXPECT_EQ(title(), QStringLiteral("Your media is safe on this computer"));
    ASSERT_NE(shown("removeTemporaryCopy"), nullptr);
    EXPECT_NE(shown("railClose"), nullptr);

    // The guide closes back to the done stage, where showMyMedia can still be pressed below.
    press("spaceGuide");
    EXPECT_EQ(h.usage.features.back(), "space_guide");
    ASSERT_NE(shown("guideDone"), nullptr);
    press("guideDone");
    EXPECT_EQ(shown("guideDone"), nullptr);

    press("showMyMedia");
    h.settle();
    EXPECT_FALSE(h.archive->isShowingSetup());
    // The phone's own copy is gone after the wizard closes, although the test only looked at
    // removeTemporaryCopy and did not click it.
    EXPECT_FALSE(fs::exists(h.copiesRoot() / FakePhone::kUDID));
}

// The phone's password is on from the start, so the run stops at the guide. Its pages are told
// apart by their titles, and each way forward is followed by its way back.
TEST_F(WizardWalk, ThePasswordGuideWalksEveryPageAndClosesWhenThePasswordIsGone) {
    h.prepareSource(2);
    h.phone.connect();
    h.phone.setBackupPassword(true);
    show();
    h.model->startReturningRun();
    ASSERT_TRUE(driveTo("passwordGuide"));
    EXPECT_EQ(title(), "Your iPhone has a backup password");

    press("guideKnow");
    EXPECT_EQ(title(), "Turn the password off in a terminal");
    press("copyCommand");
    // The command names the phone by its UDID but carries no password: -i makes the tool ask for
    // it in the terminal.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("idevicebackup2 -u %1 -i encryption off").arg(FakePhone::kUDID));
    press("guideKnownBack");
    EXPECT_EQ(title(), "Your iPhone has a backup password");
    press("guideDontKnow");
    EXPECT_EQ(title(), "You can remove it without knowing it");
    press("guideShowSteps");
    EXPECT_EQ(title(), "Reset your iPhone's settings");
    // Two steps back are needed here, from the steps to the costs and from there to the first
    // page, which has guideKnow.
    press("guideStepsBack");
    press("guideCostsBack");
    press("guideKnow");
    // A second way to the costs page, this time from the page for a known password; its Back still
    // leads to the first page.
    press("guidePasswordFails");
    EXPECT_EQ(title(), "You can remove it without knowing it");
    press("guideCostsBack");
    press("guideKnow");
    press("guideCantTurnOff");
    EXPECT_EQ(title(), "Your work or school may control this");
    press("guideNoProfile");
    EXPECT_EQ(title(), "Your iPhone has a backup password");

    // Nothing is pressed from here on: the guide notices by itself that the password is off.
    h.phone.setBackupPassword(false);
    ASSERT_TRUE(h.drive([&] { return title() == "The backup password is gone"; }));
    // The run carries on by itself into the copy (which may already have ended by the time it is looked at).
    ASSERT_TRUE(h.drive([&] { return !h.usage.eventsNamed("copy_started").empty(); }));
    const auto ended = h.usage.eventsNamed("password_guide_ended");
    // One event covers the whole visit, however many pages and routes were tried.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].fields.at("route"), UsageValue::word("work")); // the last route pressed
}

TEST_F(WizardWalk, ProblemsOfTheChecksAndTheCopyOfferTheirWaysOut) {
    h.phone.connect();
    h.phone.setBackupMode("fail");
    show();
    h.model->startReturningRun();
    ASSERT_TRUE(h.drive([&] { return h.model->problem().has_value(); }));
    settle();
    EXPECT_EQ(stage(), "copy");
    EXPECT_EQ(title(), "Something went wrong while copying from your iPhone");
    EXPECT_EQ(shown("detailText"), nullptr);
    press("showDetails");
    ASSERT_NE(shown("detailText"), nullptr);
    press("copyDetails");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *h.model->problem()->detail);
    press("copyTryAgain");
    // Trying again starts from finding the phone, not from the copy, and clears the problem at
    // once.
    EXPECT_TRUE(h.model->step() == Step::connect || h.model->step() == Step::trust);
    EXPECT_FALSE(h.model->problem());

    // A pause, then Continue from the stopped copy.
    h.phone.setBackupMode("wait");
    // Being on the copy step is not enough: the pause must meet a backup that has really started.
    ASSERT_TRUE(h.drive([&] { return h.model->step() == Step::copy && h.phone.backupStarted(); }));
    press("copyPause");
    // A pause ends in the same state as a lost connection, so both share the page that offers
    // Continue.
    ASSERT_TRUE(h.drive([&] { return h.model->disconnectedDuringCopy(); }));
    settle();
    EXPECT_EQ(title(), "The copy stopped");
    press("copyContinue");
    EXPECT_TRUE(h.model->step() == Step::connect || h.model->step() == Step::trust);
    EXPECT_FALSE(h.model->disconnectedDuringCopy());
}

TEST_F(WizardWalk, NotEnoughSpaceOffersAnotherDriveAndCheckingAgain) {
    h.phone.connect();
    // One megabyte is less than the fake iPhone's copy needs. The limit is set before the model is
    // made, so the first space check already meets it.
    h.limitFreeSpace(1'000'000);
    h.make();
    wizard = std::make_unique<SetupWizard>(*h.model, *h.archive, h.usage);
    qml.window.resize(1100, 2200);
    root = qobject_cast<QQuickItem*>(
        qml.createFromFile(QStringLiteral("qml/setup/SetupWizardView.qml"),
                           {{QStringLiteral("wizard"), QVariant::fromValue(wizard.get())}}));
    ASSERT_NE(root, nullptr);
    root->setSize(QSizeF(1100, 2200));
    qml.window.show();
    h.model->startReturningRun();
    ASSERT_TRUE(h.drive([&] { return h.model->problem().has_value(); }));
    settle();
    EXPECT_EQ(title(), "Not enough space for the iPhone copy");
    press("checkAgain");
    // The checks are counted, as the limit still holds and the title alone could not show that a
    // new one ran: the first was the run's own, the second comes from checkAgain, and the third
    // below follows the change of drive.
    ASSERT_TRUE(h.drive([&] { return h.usage.eventsNamed("space_checked").size() == 2; }));
    h.answerFolder(h.dir / "Bigger");
    press("useExternalDrive");
    EXPECT_EQ(h.archiveRoot(), h.dir / "Bigger" / "WhatsApp Media");
    ASSERT_TRUE(h.drive([&] { return h.usage.eventsNamed("space_checked").size() == 3; }));
}

TEST_F(WizardWalk, AnArchiveFolderThatCannotBeWrittenIsNamedAndNoCopyStarts) {
    h.prepareSource(2);
    h.phone.connect();
    show();
    // The folder must exist, so that the refusal below is about writing and not about a missing
    // folder.
    fs::create_directories(h.archiveRoot());
    const fs::path archive = h.archiveRoot();
    // Refused through the volume seam: the tests may run as root.
    h.limitedVolumes->isWritable = [archive](const fs::path& folder) { return folder != archive; };
    h.model->startReturningRun();
    ASSERT_TRUE(h.drive([&] { return h.model->problem().has_value(); }));
    settle();
    // The run stops at the checks, before the phone is asked for a backup.
    EXPECT_EQ(stage(), "checks");
    EXPECT_EQ(title(), "Your media can't be saved in this folder");
    QQuickItem* message = shown("problemMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->property("text").toString().contains(QString::fromStdString(archive.string())));
    ASSERT_NE(shown("useExternalDrive"), nullptr);
    EXPECT_FALSE(h.phone.backupStarted());

    h.limitedVolumes->isWritable = {};
    press("checkAgain");
    // The fake copy can finish before the copy stage is seen: wait for the copy to have started.
    ASSERT_TRUE(h.drive([&] { return !h.usage.eventsNamed("copy_started").empty(); }));
}

// No phone is connected in this test: the save takes its media from a backup folder found on disk.
TEST_F(WizardWalk, ASaveFromABackupOnThisComputer) {
    const fs::path backup = h.prepareSource(3);
    fs::create_directories(h.copiesRoot());
    fs::copy(backup, h.copiesRoot() / "FOUND-1", fs::copy_options::recursive);
    show();
    h.model->startFirstRun();
    press("existingBackups");
    ASSERT_TRUE(driveTo("existingBackups"));
    // The stage appears before its search has ended, so the list is waited for separately.
    ASSERT_TRUE(h.drive([&] { return !h.model->detectedBackups().empty(); }));
    press("existingBack");
    EXPECT_EQ(stage(), "welcome");
    press("existingBackups");
    ASSERT_TRUE(h.drive([&] { return !h.model->detectedBackups().empty(); }));
    press("useBackup_0");
    ASSERT_TRUE(driveTo("done"));
    EXPECT_EQ(shown("removeTemporaryCopy"), nullptr); // a found backup is never offered for deletion
    press("showMyMedia");
    // Unlike the phone's own copy in the first-run test, this folder is still there after the
    // wizard closes.
    EXPECT_TRUE(fs::is_directory(h.copiesRoot() / "FOUND-1"));
}
