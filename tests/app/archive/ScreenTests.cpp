/*
 * Loads the archive's QML screens over a real view model, presses and types in them, and checks
 * both the model's state and what the screens then show. A test prepares the archive or the
 * defaults first, then calls make(), then show(), which hands the model to the screen. Work the
 * model starts in the background waits until settle(), so states in between, such as a running
 * check, can be looked at. Tests end with expectNoWarnings() to catch QML errors that no other
 * expectation would notice.
 */
#include "QmlTestSupport.h"
#include "archive/ArchiveViewModelFixture.h"

#include <QQuickItem>
#include <QTest>
#include <stdexcept>

namespace brimvale::test {
namespace {

using dunmere::ConversationKind;

// The main window's screens over a real archive view model, pressed as a user presses them.
class ScreenTest : public ArchiveViewModelTest {
protected:
    // Call make() first, because the screen gets whatever model points to at this moment as its vm
    // property. The item is sized like the window, since a root item put into a window is not
    // resized by itself. If loading fails, the collected QML warnings are printed and null is
    // returned. Processing events at the end lets the screen react to being shown before the test
    // looks at it.
    QQuickItem* show(const QString& file, QVariantMap properties = {}) {
        properties.insert(QStringLiteral("vm"), QVariant::fromValue(static_cast<QObject*>(model.get())));
        qml.window.resize(1280, 820);
        auto* item = qobject_cast<QQuickItem*>(qml.createFromFile(file, properties));
        EXPECT_NE(item, nullptr) << qml.warnings.join('\n').toStdString();
        if (item)
            item->setSize(QSizeF(1280, 820));
        qml.window.show();
        QCoreApplication::processEvents();
        return item;
    }

    QQuickItem* find(const QString& name) { return qml.item(name); }

    void press(const QString& name) { qml.click(qml.item(name)); }

    // The keys go to the window, which passes them to the item with active focus, so a test has to
    // focus its field first.
    void type(const char* text) {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(&qml.window, *c);
        QCoreApplication::processEvents();
    }

    // A failing QML binding or handler only logs a warning and the screen lives on, so without
    // this check a broken screen could still pass.
    void expectNoWarnings() { EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString(); }

    // As a member of the derived class it is destroyed before the members of ArchiveViewModelTest,
    // so its window does not outlive the fixture that the screens draw on.
    QmlFixture qml;
};

TEST_F(ScreenTest, SidebarRowsSetTheSelectionAndSaveNewMediaStartsTheWizard) {
    SampleArchive::fillWithSampleData(archive());
    make();
    int starts = 0;
    // The counter takes the place of the real start, so the press can be counted without an import
    // running.
    model->setReturningRunStarter([&] { ++starts; });
    show(QStringLiteral("qml/archive/Sidebar.qml"));
    for (const char* key :
         {"people", "groups", "allMedia", "unmapped", "safeToDelete", "importHistory", "home"}) {
        SCOPED_TRACE(key);
        press(QStringLiteral("sidebar-") + key);
        EXPECT_EQ(model->sidebarSelectionKey(), QString::fromLatin1(key));
    }
    press(QStringLiteral("saveNewMedia"));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(model->isShowingSetup());
    expectNoWarnings();
}

TEST_F(ScreenTest, TheDetailIsBuiltAnewOnlyWhenTheSelectionMovesToAnotherKindOfScreen) {
    SampleArchive::fillWithSampleData(archive());
    make();
    show(QStringLiteral("qml/archive/MainView.qml"));
    // Looks the item up anew on each call, so comparing two results shows whether the screen was
    // kept or replaced.
    const auto detail = [&] { return find(QStringLiteral("detail"))->property("item").value<QObject*>(); };
    const QString homeClass = QString::fromLatin1(detail()->metaObject()->className());
    // Only the start of the name is compared, since QML adds a suffix of its own to the class
    // names of its types.
    EXPECT_TRUE(homeClass.startsWith(QLatin1String("HomeView"))) << homeClass.toStdString();

    model->setSelection(SidebarSelection::conversation("+4915112345678"));
    QObject* browser = detail();
    model->setSelection(SidebarSelection::conversation("g1@g.us"));
    EXPECT_EQ(detail(), browser) << "one chat to another keeps the screen";
    model->setSelection(SidebarSelection::of(SidebarSelection::Kind::unmapped));
    EXPECT_EQ(detail(), browser);
    model->setSelection(SidebarSelection::of(SidebarSelection::Kind::people));
    EXPECT_NE(detail(), browser);
    EXPECT_TRUE(QString::fromLatin1(detail()->metaObject()->className())
                    .startsWith(QLatin1String("ConversationGallery")));
    model->setSelection(std::nullopt);
    EXPECT_TRUE(
        QString::fromLatin1(detail()->metaObject()->className()).startsWith(QLatin1String("HomeView")));
    // Selecting chats has started queries. Letting them answer while the screen is alive brings
    // out late binding warnings before the check below.
    settle();
    expectNoWarnings();
}

TEST_F(ScreenTest, AGalleryCardOpensItsChatAndTheSearchNarrowsTheCards) {
    SampleArchive::fillWithSampleData(archive());
    make();
    model->setSelection(SidebarSelection::of(SidebarSelection::Kind::people));
    show(QStringLiteral("qml/archive/ConversationGallery.qml"));
    EXPECT_EQ(find(QStringLiteral("galleryCount"))->property("text").toString(), QStringLiteral("3"));

    QQuickItem* field = find(QStringLiteral("searchField"));
    field->forceActiveFocus();
    // Capitals on purpose of the search rule: the names are matched without regard to case, and
    // one of the three people remains.
    type("LIND");
    QCoreApplication::processEvents();
    EXPECT_EQ(find(QStringLiteral("galleryCount"))->property("text").toString(), QStringLiteral("1"));
    press(QStringLiteral("clearSearch"));
    EXPECT_EQ(find(QStringLiteral("galleryCount"))->property("text").toString(), QStringLiteral("3"));
    EXPECT_FALSE(find(QStringLiteral("clearSearch"))->isVisible());

    // A card's name ends in its conversation id. The press selects that chat, and the model also
    // keeps the gallery it was opened from.
    press(QStringLiteral("card-+4916055501234"));
    EXPECT_EQ(model->selection(), SidebarSelection::conversation("+4916055501234"));
    EXPECT_EQ(model->galleryOriginSelection(), SidebarSelection::of(SidebarSelection::Kind::people));
    expectNoWarnings();
}

TEST_F(ScreenTest, AnEmptyGallerySaysWhyForItsKindAndSearch) {
    make();
    show(QStringLiteral("qml/archive/ConversationGallery.qml"),
         {{QStringLiteral("kind"), QStringLiteral("group")}});
    EXPECT_EQ(find(QStringLiteral("emptyTitle"))->property("text").toString(),
              QStringLiteral("No groups yet"));
    // The archive is empty either way; one typed blank is enough to change the reason from an
    // empty kind to a search without matches.
    find(QStringLiteral("searchField"))->forceActiveFocus();
    type(" ");
    EXPECT_EQ(find(QStringLiteral("emptyTitle"))->property("text").toString(), QStringLiteral("No matches"));
    expectNoWarnings();
}

TEST_F(ScreenTest, TheMissingDriveScreenChecksAgainAndOffersAnotherFolder) {
    // The path is stored before make(), so that the model starts with an archive root whose drive
    // is not there.
    defaults.setValue(QStringLiteral("ArchiveRootPath"),
                      QStringLiteral("/Volumes/Photo Drive/WhatsApp Media"));
    make();
    show(QStringLiteral("qml/archive/DriveMissingView.qml"));
    EXPECT_EQ(find(QStringLiteral("driveTitle"))->property("text").toString(),
              QStringLiteral("Plug in the drive \u201CPhoto Drive\u201D"));

    // A reload clears the last error: that is how the press is seen.
    model->reportError(std::runtime_error("earlier"));
    press(QStringLiteral("checkAgain"));
    EXPECT_FALSE(model->errorMessage());
    EXPECT_EQ(model->missingDrive(), QStringLiteral("Photo Drive"));

    press(QStringLiteral("useDifferentFolder")); // cancelled
    EXPECT_EQ(model->missingDrive(), QStringLiteral("Photo Drive"));
    // One answer for the folder panel. The press before had none, which counts as cancelling and
    // leaves the missing drive as it was.
    panels.pathAnswers = {path(tmp / "Here")};
    press(QStringLiteral("useDifferentFolder"));
    EXPECT_FALSE(model->missingDrive());
    EXPECT_EQ(model->archiveRoot(), path(tmp / "Here"));
    expectNoWarnings();
}

TEST_F(ScreenTest, CheckNowAndStopCheckingReachTheModelAndTheSummarySaysTheCheckStopped) {
    archive().addChat({"+1", ConversationKind::person, "Bo", std::nullopt, 60});
    make();
    show(QStringLiteral("qml/archive/SafeToDeleteScreen.qml"));
    settle();
    EXPECT_FALSE(find(QStringLiteral("stopChecking"))->isVisible());
    // The check is only queued until settle(), so the screen can be seen at 0% and the stop
    // arrives before the first of the 60 files. That is why the result is cancelled with 0 files
    // checked.
    press(QStringLiteral("checkNow"));
    EXPECT_TRUE(model->isVerifying());
    EXPECT_TRUE(find(QStringLiteral("stopChecking"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("checkNow"))->isVisible());
    EXPECT_EQ(find(QStringLiteral("progressText"))->property("text").toString(),
              QStringLiteral("Checking\u2026 0%"));
    press(QStringLiteral("stopChecking"));
    settle();
    ASSERT_TRUE(model->lastVerifyResult());
    EXPECT_TRUE(model->lastVerifyResult()->cancelled);
    EXPECT_EQ(model->lastVerifyResult()->checked, 0);
    EXPECT_EQ(find(QStringLiteral("lastCheck"))->property("text").toString(),
              QStringLiteral("Last check: stopped after 0 files. Check again to finish."));
    EXPECT_TRUE(find(QStringLiteral("checkNow"))->isVisible());
    expectNoWarnings();
}

TEST_F(ScreenTest, TheHomeCardStartsASaveOrShowsTheGuide) {
    archive().addChat({"+1", ConversationKind::person, "Bo", std::nullopt, 3, 3});
    make();
    int starts = 0;
    model->setReturningRunStarter([&] { ++starts; });
    show(QStringLiteral("qml/archive/HomeView.qml"));
    settle();
    EXPECT_EQ(find(QStringLiteral("homeTitle"))->property("text").toString(),
              QStringLiteral("Your WhatsApp memories are safe on this computer"));
    // Never saved: the save card.
    press(QStringLiteral("nextActionButton"));
    // The same button serves both cards. The count stays at 1 after the second press, which shows
    // that the guide opens instead of another save.
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(model->isShowingSetup());

    // Saved an hour ago, every chat checked: the guide.
    archive().addRun("r", static_cast<double>(clock.now().toSecsSinceEpoch() - 3600),
                     dunmere::RunStatus::completed);
    // The run was added straight to the archive, so the model has to reload before it knows of it.
    // One hour is well inside the 7 days that count as a recent save.
    model->reloadArchive();
    settle();
    press(QStringLiteral("nextActionButton"));
    EXPECT_EQ(starts, 1);
    QQuickItem* guide = find(QStringLiteral("guide"));
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_EQ(usage.features, (std::vector<std::string>{"space_guide"}));
    press(QStringLiteral("guideDone"));
    EXPECT_FALSE(guide->isVisible());
    expectNoWarnings();
}

TEST_F(ScreenTest, AHomeWithALostIndexSaysSoAndRebuildsIt) {
    ASSERT_EQ(importRealArchive().status, dunmere::RunStatus::completed);
    // Emptying the main file is not enough: SQLite may keep recent pages in the -wal file, so that
    // and its -shm companion go first. All this happens before make() opens the archive. The media
    // files stay in place, and the rebuild can find them again.
    const std::filesystem::path index = root / "Archive Index.sqlite";
    std::filesystem::remove(index.string() + "-wal");
    std::filesystem::remove(index.string() + "-shm");
    std::filesystem::resize_file(index, 0);
    make();
    // The safe-to-delete screen says the same, not "Nothing saved yet".
    QQuickItem* safeList = show(QStringLiteral("qml/archive/SafeToDeleteScreen.qml"));
    ASSERT_NE(safeList, nullptr);
    QQuickItem* empty = find(QStringLiteral("tableEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->property("title").toString(), QStringLiteral("This archive's index needs rebuilding"));
    // Both screens share one window, so the first is hidden before the home screen is shown.
    safeList->setVisible(false);

    show(QStringLiteral("qml/archive/HomeView.qml"));
    settle();
    const auto text = [&](const char* name) {
        return find(QString::fromLatin1(name))->property("text").toString();
    };
    EXPECT_EQ(text("homeTitle"), QStringLiteral("This archive's index needs rebuilding"));
    EXPECT_FALSE(text("homeSentence").contains(QStringLiteral("Connect your iPhone")));
    QQuickItem* button = find(QStringLiteral("nextActionButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Rebuild Index"));

    // The rebuild waits for settle(), which leaves time to see the button renamed and disabled, so
    // a second press cannot start another rebuild.
    press(QStringLiteral("nextActionButton"));
    EXPECT_TRUE(model->isRebuildingIndex());
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Rebuilding…"));
    EXPECT_FALSE(button->isEnabled());
    settle();
    EXPECT_EQ(text("homeTitle"), QStringLiteral("Your WhatsApp memories are safe on this computer"));
    // Only the start is compared, which leaves open what the sentence says about the last save.
    // The 12 files from 3 chats show that the rebuilt index has the imported media again.
    EXPECT_TRUE(text("homeSentence").startsWith(QStringLiteral("12 photos, videos and files from 3 chats.")))
        << text("homeSentence").toStdString();
    EXPECT_FALSE(model->errorMessage());
    expectNoWarnings();
}

} // namespace
} // namespace brimvale::test
