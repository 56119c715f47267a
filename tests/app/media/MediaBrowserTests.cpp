/*
 * Checks the media browser at two levels: presenter functions that turn plain values into texts
 * and rows, and QML screens in a window driven by mouse and keys. The screen tests keep an order:
 * fill the archive, make() the model, choose a sidebar selection, settle(), and only then create
 * the QML over it. Where an effect may come after the input returns, they poll with a timeout
 * before they read state. Each screen test ends by checking that no QML warning has gathered,
 * since a broken binding would otherwise pass unseen.
 */
#include "QmlTestSupport.h"
#include "archive/ArchiveViewModelFixture.h"
#include "media/DesktopThumbnailers.h"
#include "media/MediaBrowserModel.h"
#include "media/MediaBrowserPresenter.h"
#include "media/PreviewWindowModel.h"
#include "media/ThumbnailCache.h"
#include "media/ThumbnailImage.h"
#include "media/ThumbnailLoader.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

using namespace brimvale;
namespace P = brimvale::MediaBrowserPresenter;
using dunmere::ArchivedMediaItem;
using dunmere::ConversationKind;
using dunmere::MediaType;

TEST(MediaBrowserPresenter, HeaderBySelection) {
    const std::vector<dunmere::ConversationRecord> chats{
        {"person:al", ConversationKind::person, std::nullopt, std::nullopt, "Alma Reyes", "Alma Reyes", 3},
        {"group:fam", ConversationKind::group, std::nullopt, std::nullopt, "Family", "Family", 2},
    };
    using K = SidebarSelection::Kind;
    const auto people = SidebarSelection::of(K::people);
    const auto groups = SidebarSelection::of(K::groups);
    struct Case {
        std::optional<SidebarSelection> selection, origin;
        QString title, subtitle, backLink, avatar;
    };
    const QString other =
        QStringLiteral("Files we couldn't link to a chat, usually from status updates or deleted messages.");
    // The origin matters only for a conversation: the home row has one and still gets no back
    // link. A person opened from home links back to People, and with no origin there is no link.
    // The id "person:gone" is not among the chats, so its title falls back to "Chat" without an
    // avatar name, but the link stays.
    const std::vector<Case> cases{
        {SidebarSelection::of(K::allMedia), std::nullopt, "Photos & Videos", {}, {}, {}},
        {std::nullopt, std::nullopt, "Photos & Videos", {}, {}, {}},
        {SidebarSelection::of(K::home), people, "Photos & Videos", {}, {}, {}},
        {SidebarSelection::of(K::unmapped), std::nullopt, "Other media", other, {}, {}},
        {SidebarSelection::conversation("group:fam"), groups, "Family", {}, "Groups", "Family"},
        {SidebarSelection::conversation("person:al"), people, "Alma Reyes", {}, "People", "Alma Reyes"},
        {SidebarSelection::conversation("person:al"),
         SidebarSelection::of(K::home),
         "Alma Reyes",
         {},
         "People",
         "Alma Reyes"},
        {SidebarSelection::conversation("person:al"), std::nullopt, "Alma Reyes", {}, {}, "Alma Reyes"},
        {SidebarSelection::conversation("person:gone"), groups, "Chat", {}, "Groups", {}},
    };
    for (const auto& c : cases) {
        const auto h = P::header(c.selection, c.origin, chats);
        EXPECT_EQ(h.title, c.title);
        EXPECT_EQ(h.subtitle, c.subtitle);
        EXPECT_EQ(h.backLink, c.backLink) << c.title.toStdString();
        EXPECT_EQ(h.avatarName, c.avatar);
    }
}

TEST(MediaBrowserPresenter, CountLineEmptyStateAndPills) {
    // The default locale holds for the whole process and decides the thousands separator; "1,234"
    // is right for US English but not for every locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The "of" form appears only while fewer items are shown than exist; with equal numbers the
    // line is a plain count.
    EXPECT_EQ(P::countLine(500, 1234), QStringLiteral("Showing 500 of 1,234"));
    EXPECT_EQ(P::countLine(37, 37), QStringLiteral("37 items"));
    EXPECT_EQ(P::countLine(0, 0), QStringLiteral("0 items"));
    // The argument is the search text. Without one the archive itself is empty, with one the
    // search found nothing, and the advice differs accordingly.
    EXPECT_EQ(P::emptyState({}).title, QStringLiteral("Nothing here yet"));
    EXPECT_EQ(P::emptyState({}).message, QStringLiteral("Save from your iPhone to see media here."));
    EXPECT_EQ(P::emptyState(QStringLiteral("x")).title, QStringLiteral("No matches"));
    EXPECT_EQ(P::emptyState(QStringLiteral("x")).message,
              QStringLiteral("Try a different word, or choose All."));
    // The pill with the empty type is the one for all media, and the order in the list is part of
    // what is checked.
    QStringList types;
    for (const auto& pill : P::pills())
        types << pill.type;
    EXPECT_EQ(types,
              (QStringList{"", "photo", "video", "audio", "document", "sticker"})); // no pill for other
    EXPECT_EQ(P::previewKind(MediaType::audio), QStringLiteral("player"));
    EXPECT_EQ(P::previewKind(MediaType::sticker), QStringLiteral("picture"));
    EXPECT_EQ(P::previewKind(MediaType::other), QStringLiteral("file"));
    // A video with no frame to show keeps its own symbol, not the voice note's waveform.
    EXPECT_EQ(P::playerStandIn(MediaType::video), QStringLiteral("video"));
    EXPECT_EQ(P::playerStandIn(MediaType::audio), QStringLiteral("waveform"));
}

// Runs one item through the fact rows twice, first barely filled and then with more fields set, to
// pin which rows appear, in which order and with what text.
TEST(MediaBrowserPresenter, FactRows) {
    ArchivedMediaItem item;
    item.fileName = "IMG_1.jpg";
    item.fileExtension = "jpg";
    item.mediaType = MediaType::photo;
    item.fileSize = 1'500'000;
    item.contactName = "";
    item.phoneNumber = "+49 151 2345678";
    item.importDate = dunmere::timestampFromSeconds(1'760'000'000);
    item.contentHash = std::string(64, 'a');
    item.archiveRelPath = "People/Al/2025/IMG_1.jpg";
    item.status = dunmere::ImportItemStatus::versionConflict;
    const auto labels = [](const std::vector<P::Fact>& facts) {
        QStringList out;
        for (const auto& f : facts)
            out << (f.label.isEmpty() ? QStringLiteral("(note)") : f.label);
        return out;
    };
    const auto value = [](const std::vector<P::Fact>& facts, const QString& label) {
        for (const auto& f : facts)
            if (f.label == label)
                return f.value;
        return QStringLiteral("<none>");
    };
    auto facts = P::facts(item);
    // An empty contact name leaves its row out; the phone stays. Never checked: no "Verified" row.
    EXPECT_EQ(labels(facts), (QStringList{"File", "Type", "Size", "Phone", "Media date", "Imported", "Status",
                                          "SHA-256", "Archive path"}));
    EXPECT_EQ(value(facts, "Type"), QStringLiteral("Photos (.jpg)"));
    // Sizes use decimal units: 1,500,000 bytes are 1.5 MB, where steps of 1024 would give 1.4.
    EXPECT_EQ(value(facts, "Size"), QStringLiteral("1.5 MB"));
    // The item has no media date, yet the row stays and says so, unlike the empty contact name.
    EXPECT_EQ(value(facts, "Media date"), QStringLiteral("Unknown date"));
    EXPECT_EQ(value(facts, "Status"), QStringLiteral("version_conflict"));
    // The first 16 of the 64 characters, then an ellipsis.
    EXPECT_EQ(value(facts, "SHA-256"), QStringLiteral("aaaaaaaaaaaaaaaa…"));

    item.mappingSource = dunmere::MappingSource::folder;
    item.verifyStatus = dunmere::VerifyStatus::hashMismatch;
    item.mediaType = MediaType::other;
    item.fileExtension = "";
    // Facts are a snapshot of the item, so they have to be fetched again after the changes. Two
    // rows are new: the note after the media date and "Verified" before "Imported".
    facts = P::facts(item);
    EXPECT_EQ(labels(facts), (QStringList{"File", "Type", "Size", "Phone", "Media date", "(note)", "Verified",
                                          "Imported", "Status", "SHA-256", "Archive path"}));
    EXPECT_EQ(value(facts, "Verified"), QStringLiteral("hash mismatch"));
    EXPECT_EQ(value(facts, "Type"), QStringLiteral("Other (.)"));
    item.verifyStatus = dunmere::VerifyStatus::ok;
    EXPECT_EQ(value(P::facts(item), "Verified"), QStringLiteral("OK"));
    item.verifiedAt = dunmere::timestampFromSeconds(1'760'000'000);
    // Only the start is compared, because the time behind the dot can read differently in another
    // time zone.
    EXPECT_TRUE(value(P::facts(item), "Verified").startsWith(QStringLiteral("OK · ")));
}

namespace {

// Shows the browser over the archive fixture's model. The members are destroyed from the bottom
// up, so the QML views go before the browser, preview and loader they use, and the base class's
// model goes last.
class MediaBrowserScreen : public test::ArchiveViewModelTest {
protected:
    // The list of folders is empty, so no thumbnailer installed on the machine can influence the
    // tests. The loader is built from the cache, which is why the cache is declared first.
    MediaBrowserScreen()
        : loader(cache, std::make_shared<DesktopThumbnailers>(std::vector<std::filesystem::path>{}), 2) {
        ThumbnailImage::setLoader(&loader);
        defaults.setValue(QStringLiteral("FileDatesFixed:") + path(root), true);
    }
    // The loader was registered through a static call and dies with the fixture, so the
    // registration is cleared before the members go.
    ~MediaBrowserScreen() override { ThumbnailImage::setLoader(nullptr); }

    // Needs make() to have run, because the model is dereferenced here.
    QQuickItem* load() {
        browser = std::make_unique<MediaBrowserModel>(*model, usage, preview);
        auto* item = qobject_cast<QQuickItem*>(
            qml.createFromFile(QStringLiteral("qml/media/MediaBrowser.qml"),
                               {{"vm", QVariant::fromValue<QObject*>(model.get())},
                                {"browser", QVariant::fromValue<QObject*>(browser.get())},
                                {"width", 1100},
                                {"height", 700}}));
        qml.window.resize(1100, 700);
        qml.window.show();
        // Lets the shown window lay itself out, so that tiles exist and have positions before a
        // test looks for them.
        QCoreApplication::processEvents();
        EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
        screen = item;
        return item;
    }

    // View delegates are visual children only, so the search walks the item tree.
    static QQuickItem* findIn(QQuickItem* item, const QString& name) {
        // Goes depth first and takes hidden items too, which is why a test can find the preview
        // pane and then ask whether it is visible. Null means that no item has the name.
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = findIn(child, name))
                return found;
        return nullptr;
    }
    QQuickItem* find(const QString& name) { return findIn(qml.window.contentItem(), name); }

    // Only sends the press and release. It does not run the archive's background work, so a caller
    // that depends on that work has to wait or call settle() itself.
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(&qml.window, button, Qt::NoModifier, centre);
    }

    ThumbnailCache cache;
    ThumbnailLoader loader;
    PreviewWindowModel preview;
    std::unique_ptr<MediaBrowserModel> browser;
    test::QmlFixture qml;
    QQuickItem* screen = nullptr;
};

} // namespace

TEST_F(MediaBrowserScreen, ClicksSelectDoubleClicksPreviewAndTheMenuOpensOrReveals) {
    // The returned ids are kept because each tile is named after its item's id.
    const auto ids =
        archive().addChat({"person:al", ConversationKind::person, "Alma Reyes", std::nullopt, 6});
    archive().addChat(
        {"group:fam", ConversationKind::group, "Family", std::nullopt, 2, 0, 0, MediaType::video});
    make();
    model->setSidebarSelectionKey(QStringLiteral("allMedia"));
    settle();
    ASSERT_TRUE(load());
    // Six items from the first chat and two from the group.
    EXPECT_EQ(browser->countLine(), QStringLiteral("8 items"));
    QQuickItem* tile = find(QStringLiteral("tile_%1").arg(ids[1]));
    ASSERT_TRUE(tile);
    EXPECT_FALSE(find(QStringLiteral("previewPane"))->isVisible());

    click(tile);
    // The selection may be set after the click has returned; the macro keeps the event loop
    // running until it is.
    QTRY_VERIFY_WITH_TIMEOUT(model->selectedItem().has_value(), 15000);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->selectedItem()->id, ids[1]);
    EXPECT_TRUE(find(QStringLiteral("previewPane"))->isVisible());
    EXPECT_EQ(usage.features, (std::vector<std::string>{"preview"}));

    // A double click opens the preview window and leaves the selection alone.
    QQuickItem* other = find(QStringLiteral("tile_%1").arg(ids[3]));
    const QPoint centre = other->mapToScene(QPointF(other->width() / 2, other->height() / 2)).toPoint();
    // The double click goes to ids[3] while ids[1] is selected, so a selection that moved along
    // would be noticed.
    QTest::mouseDClick(&qml.window, Qt::LeftButton, Qt::NoModifier, centre);
    QTRY_VERIFY_WITH_TIMEOUT(preview.isOpen(), 15000);
    EXPECT_EQ(model->selectedItem()->id, ids[1]);
    EXPECT_TRUE(preview.path().endsWith(QStringLiteral(".jpg")));
    // Searched for and not compared as a whole list, since other features may have been recorded
    // around it.
    EXPECT_NE(std::find(usage.features.begin(), usage.features.end(), "quick_look"), usage.features.end());

    // The preview pane's buttons and the tile's menu.
    click(find(QStringLiteral("previewReveal")));
    click(find(QStringLiteral("previewOpen")));
    EXPECT_EQ(workspace.revealed.size(), 1);
    EXPECT_EQ(workspace.opened.size(), 1);
    // The preview pane narrowed the grid, so its rows were laid out anew: find the tile again.
    click(find(QStringLiteral("tile_%1").arg(ids[3])), Qt::RightButton);
    // The menu is a popup and not an item in the visual tree, so find() would miss it; it is
    // looked up as a child object.
    auto* menu = screen->findChild<QObject*>(QStringLiteral("tileMenu"));
    ASSERT_TRUE(menu);
    QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), 15000);
    auto* reveal = qobject_cast<QQuickItem*>(menu->findChild<QObject*>(QStringLiteral("tileMenuReveal")));
    ASSERT_TRUE(reveal);
    // The click goes to the centre computed from the entry's size, so the entry must have been
    // laid out first.
    QTRY_VERIFY_WITH_TIMEOUT(reveal->isVisible() && reveal->width() > 0, 15000);
    click(reveal);
    EXPECT_EQ(workspace.revealed.size(), 2);
    // The menu has to act on the tile under the pointer, ids[3], and not on the selected ids[1].
    // The item is looked up by id for its file name, and only the end of the path is compared
    // because the folders before it vary.
    EXPECT_TRUE(workspace.revealed.last().endsWith(
        QString::fromStdString(model
                                   ->mediaItems()[static_cast<std::size_t>(
                                       std::find_if(model->mediaItems().begin(), model->mediaItems().end(),
                                                    [&](const auto& i) { return i.id == ids[3]; }) -
                                       model->mediaItems().begin())]
                                   .fileName)));

    click(find(QStringLiteral("closeInspector")));
    EXPECT_FALSE(model->selectedItem().has_value());

    // A pill sets the type filter; "All" clears it.
    click(find(QStringLiteral("pill_video")));
    EXPECT_EQ(model->selectedMediaTypeName(), QStringLiteral("video"));
    // The filter's name changes with the click, but the list is loaded again in the background, so
    // the count is read only after this.
    settle();
    EXPECT_EQ(browser->countLine(), QStringLiteral("2 items"));
    click(find(QStringLiteral("pill_all")));
    EXPECT_EQ(model->selectedMediaTypeName(), QString());
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}

TEST_F(MediaBrowserScreen, TilesNearTheEndLoadTheNextPageOnce) {
    // More than one page: the first brings 500 items and leaves 120 for the second.
    archive().addChat({"person:al", ConversationKind::person, "Alma Reyes", std::nullopt, 620});
    make();
    model->setSidebarSelectionKey(QStringLiteral("allMedia"));
    settle();
    ASSERT_TRUE(load());
    EXPECT_EQ(model->mediaItems().size(), 500u);
    EXPECT_EQ(browser->countLine(), QStringLiteral("Showing 500 of 620"));
    auto* grid = find(QStringLiteral("mediaGrid"));
    ASSERT_TRUE(grid);
    // Jumping to the end makes the grid create its last tiles, and their appearance is what asks
    // for the next page.
    QMetaObject::invokeMethod(grid, "positionViewAtEnd");
    QCoreApplication::processEvents();
    settle();
    EXPECT_EQ(model->mediaItems().size(), 620u);
    // All 620 items are loaded now, so reaching the end again must not ask for more; the count of
    // "load_more" stays at 1.
    QMetaObject::invokeMethod(grid, "positionViewAtEnd");
    QCoreApplication::processEvents();
    settle();
    EXPECT_EQ(std::count(usage.features.begin(), usage.features.end(), "load_more"), 1);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}

TEST_F(MediaBrowserScreen, EmptyAndNoMatchStatesKeepTheHeader) {
    // No chat was added, so the archive is empty from the start.
    make();
    model->setSidebarSelectionKey(QStringLiteral("allMedia"));
    settle();
    ASSERT_TRUE(load());
    EXPECT_TRUE(find(QStringLiteral("emptyState"))->isVisible());
    EXPECT_EQ(browser->emptyTitle(), QStringLiteral("Nothing here yet"));
    model->setSearchText(QStringLiteral("zebra"));
    // Read without settle(): the title follows the search text itself and does not wait for a
    // search to finish.
    EXPECT_EQ(browser->emptyTitle(), QStringLiteral("No matches"));
    // The search field has to stay, or a search without matches could not be changed.
    EXPECT_TRUE(find(QStringLiteral("mediaSearch"))->isVisible());
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}

TEST_F(MediaBrowserScreen, ThePreviewWindowClosesWithEscapeOrSpace) {
    archive().addChat({"person:al", ConversationKind::person, "Alma Reyes", std::nullopt, 1});
    make();
    model->setSidebarSelectionKey(QStringLiteral("allMedia"));
    settle();
    // The root of this file is a window of its own, so it is cast to QQuickWindow and does not go
    // through load().
    auto* window = qobject_cast<QQuickWindow*>(
        qml.createFromFile(QStringLiteral("qml/media/PreviewWindow.qml"),
                           {{"preview", QVariant::fromValue<QObject*>(&preview)}}));
    ASSERT_TRUE(window);
    // Each round opens the window anew, so the second key is tested on a window the first one had
    // closed.
    for (const auto key : {Qt::Key_Escape, Qt::Key_Space}) {
        // settle() has to have filled the list by now, because front() on an empty one is
        // undefined.
        preview.show(model->mediaItems().front(), root);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        QTest::keyClick(window, key);
        // No events are run in between: the key closes the model, and the window follows it at
        // once.
        EXPECT_FALSE(preview.isOpen());
        EXPECT_FALSE(window->isVisible());
    }
    // The lock's hook closes it the same way.
    preview.show(model->mediaItems().front(), root);
    preview.close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}

// The search field sits between the magnifier and the clear button with a height of its own: a row
// of items skips one without a height, which left typed text unseen.
TEST(SearchBox, ShowsItsTextBetweenTheMagnifierAndTheClearButton) {
    test::QmlFixture qml;
    auto* box = qobject_cast<QQuickItem*>(
        qml.createFromFile(QStringLiteral("qml/archive/SearchBox.qml"), {{"text", "zebra"}, {"width", 280}}));
    ASSERT_TRUE(box);
    // A row places its children during layout, so the window is shown and events are run before
    // positions are read.
    qml.window.show();
    QCoreApplication::processEvents();
    auto* field = box->findChild<QQuickItem*>(QStringLiteral("searchField"));
    auto* clear = box->findChild<QQuickItem*>(QStringLiteral("clearSearch"));
    ASSERT_TRUE(field && clear);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("zebra"));
    EXPECT_GT(field->height(), 0);
    EXPECT_GT(field->x(), 18);
    // The clear button may start where the field ends but not before, so the two never overlap.
    EXPECT_GE(clear->x(), field->x() + field->width());
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}
