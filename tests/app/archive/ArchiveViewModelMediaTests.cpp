/*
 * Checks which items the archive view model's media grid lists as the selection, the type, date
 * and search filters and the paging change. Queries wait on the fixture's runner until settle(),
 * so a test can look at the model both before and after an answer. Search text also waits on a
 * clock that the test moves by hand. The model shares runner, clock and usage log with the test,
 * which can therefore count what a step submits or records.
 */
#include "archive/ArchiveViewModelFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace brimvale::test {
namespace {

namespace fs = std::filesystem;
using dunmere::ConversationKind;
using dunmere::MediaType;
using Kind = SidebarSelection::Kind;

TEST_F(ArchiveViewModelTest, TheSelectionDecidesWhichChatsTheGridShows) {
    SampleArchive::fillWithSampleData(archive());
    // This chat holds one item. The unmapped case expects 3, so that selection has to gather more
    // than this chat.
    archive().addChat({std::string(dunmere::UnknownConversation::unassociated), ConversationKind::unknown,
                       "Unknown Contact", std::nullopt, 1});
    auto& m = make();
    struct Case {
        std::optional<SidebarSelection> selection;
        int items;
    };
    const Case cases[] = {
        {SidebarSelection::of(Kind::unmapped), 3},
        {SidebarSelection::conversation("g1@g.us"), 8},
        {SidebarSelection::of(Kind::allMedia), 34},
        {SidebarSelection::of(Kind::people), 34},
        {SidebarSelection::of(Kind::groups), 34},
        {SidebarSelection::of(Kind::importHistory), 34},
        {SidebarSelection::of(Kind::safeToDelete), 34},
        {std::nullopt, 34},
        {SidebarSelection::home(), 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SidebarSelection::keyOf(c.selection).toStdString());
        m.setSelection(c.selection);
        settle();
        EXPECT_EQ(m.totalMediaCount(), c.items);
        EXPECT_EQ(static_cast<int>(m.mediaItems().size()), c.items);
    }
}

TEST_F(ArchiveViewModelTest, TypeAndDateFiltersAndTheirFeatureCounts) {
    SampleArchive::fillWithSampleData(archive());
    auto& m = make();
    m.setSelectedMediaType(MediaType::video);
    settle();
    EXPECT_EQ(m.totalMediaCount(), 3);
    m.setSelectedMediaType(MediaType::other);
    settle();
    EXPECT_EQ(m.totalMediaCount(), 0);
    m.setSelectedMediaType(std::nullopt);
    // One entry after three changes: picking video is recorded, while picking other and clearing
    // the filter add nothing.
    EXPECT_EQ(usage.features, (std::vector<std::string>{"filter_video"}));

    // Anna's newest item is dated 1,760,000,000; the range of that one local day holds it.
    const QDateTime newest = QDateTime::fromSecsSinceEpoch(1'760'000'000);
    // Both ends get the same moment. currentFilter() widens them to the local day, 00:00:00 to
    // 23:59:59, so a one-day range is not empty.
    m.setStartDate(newest);
    m.setEndDate(newest);
    m.setUseDateFilter(true);
    const auto filter = m.currentFilter();
    ASSERT_TRUE(filter.startDate && filter.endDate);
    EXPECT_EQ(dunmere::secondsSince1970(*filter.startDate), newest.date().startOfDay().toSecsSinceEpoch());
    EXPECT_EQ(dunmere::secondsSince1970(*filter.endDate),
              QDateTime(newest.date(), QTime(23, 59, 59)).toSecsSinceEpoch());
    m.refreshMediaItems();
    settle();
    EXPECT_EQ(m.totalMediaCount(), 6) << "the newest item of each of the six chats";
}

TEST_F(ArchiveViewModelTest, SearchWaitsForTheNextKeystrokeAndDropsStaleAnswers) {
    SampleArchive::fillWithSampleData(archive());
    auto& m = make();
    const int before = runner.submitted;
    m.setSearchText(QStringLiteral("F"));
    clock.advance(0.1);
    m.setSearchText(QStringLiteral("Fa"));
    clock.advance(0.1);
    EXPECT_EQ(runner.submitted, before) << "no query while typing";
    // The pause restarts with each keystroke: 0.2 s have passed since F but only 0.1 s since Fa.
    // This step makes it 0.15 s, and one set of queries goes out.
    clock.advance(0.05);
    EXPECT_EQ(runner.submitted, before + kQueryTasks);

    // A query still running when a newer one starts is dropped when it answers.
    m.setSearchText(QStringLiteral("Lindqvist"));
    clock.advance(ArchiveViewModel::kSearchPause);
    // The queries for Fa were never settled and still wait beside the new ones. Both sets answer
    // inside one settle(), yet the list changes once.
    ASSERT_EQ(runner.waiting(), 2u * kQueryTasks);
    QSignalSpy items(&m, &ArchiveViewModel::mediaItemsChanged);
    settle();
    EXPECT_EQ(items.count(), 1);
    EXPECT_EQ(m.totalMediaCount(), 3);
    EXPECT_EQ(m.mediaItems().front().contactName, "Mia Lindqvist");

    // A search is recorded when the text goes from empty to filled. F was the first, Fa and
    // Lindqvist only changed it, and x after clearing is the second.
    m.setSearchText(QString());
    m.setSearchText(QStringLiteral("x"));
    EXPECT_EQ(std::count(usage.features.begin(), usage.features.end(), "search"), 2);
}

TEST_F(ArchiveViewModelTest, PagesOf500WithoutDuplicatesAndAnEndToPaging) {
    const auto ids = archive().addChat({"+1", ConversationKind::person, "Bo", std::nullopt, 1000});
    auto& m = make();
    ASSERT_EQ(m.mediaItems().size(), 500u);
    EXPECT_EQ(m.totalMediaCount(), 1000);
    const auto& items = m.mediaItems();
    // The last 40 loaded items count as near the end: 500 - 40 = 460 is the first such index.
    EXPECT_FALSE(m.isNearEnd(items[459]));
    EXPECT_TRUE(m.isNearEnd(items[460]));
    EXPECT_TRUE(m.isNearEnd(items[499]));
    dunmere::ArchivedMediaItem stranger;
    stranger.id = -5;
    EXPECT_FALSE(m.isNearEnd(stranger));

    // Two newer items arrive between the pages and shift the offset by two.
    archive().addChat(
        {"+2", ConversationKind::person, "Cy", std::nullopt, 2, 0, 0, MediaType::photo, 1'790'000'000});
    m.loadMoreMediaItems();
    m.loadMoreMediaItems(); // ignored while the page is out
    // Offset 500 now falls on old index 498, so the page brings old items 498 to 997. Two of its
    // 500 are already listed, which leaves 500 + 498 = 998.
    settle();
    // The page at offset 500 starts two items earlier: those two are not shown twice.
    EXPECT_EQ(m.mediaItems().size(), 998u);
    std::set<std::int64_t> unique;
    for (const auto& item : m.mediaItems())
        unique.insert(item.id);
    EXPECT_EQ(unique.size(), 998u);
    EXPECT_EQ(std::count(usage.features.begin(), usage.features.end(), "load_more"), 1);

    // A page that comes back empty while the count promised more ends paging.
    for (std::int64_t id : ids)
        archive().index().deleteMediaItem(id);
    // Only the two newer items are left, so a page this far down is empty. The model then lowers
    // its total to the number of items it holds, and the next call submits nothing.
    m.loadMoreMediaItems();
    settle();
    EXPECT_EQ(m.totalMediaCount(), static_cast<int>(m.mediaItems().size()));
    m.loadMoreMediaItems();
    EXPECT_EQ(runner.waiting(), 0u);
}

TEST_F(ArchiveViewModelTest, TheSelectedItemStaysOnlyWhileTheFirstPageHoldsIt) {
    SampleArchive::fillWithSampleData(archive());
    auto& m = make();
    const auto video = std::find_if(m.mediaItems().begin(), m.mediaItems().end(),
                                    [](const auto& i) { return i.mediaType == MediaType::video; });
    ASSERT_NE(video, m.mediaItems().end());
    // The id is read before the filter changes, since a new result may replace the list and leave
    // the iterator dangling.
    m.selectItemByID(video->id);
    m.setSelectedMediaType(MediaType::video);
    settle();
    EXPECT_TRUE(m.selectedItem());
    m.setSelectedMediaType(MediaType::audio);
    settle();
    EXPECT_FALSE(m.selectedItem());
}

TEST_F(ArchiveViewModelTest, ListsMeetTheItemModelContract) {
    SampleArchive::fillWithSampleData(archive());
    auto& m = make();
    for (RecordListModel* list : {m.conversationList(), m.mediaList(), m.importRunList(), m.coverageRowList(),
                                  m.recentPhotoList(), m.storedCopyList(), m.importIssueList()}) {
        // In Fatal mode a broken contract aborts the whole test program. The tester starts
        // checking when constructed, so no further call is needed.
        QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_FALSE(list->roleNames().isEmpty());
    }
    EXPECT_EQ(m.mediaList()->get(0, QStringLiteral("mediaType")).toString(), QStringLiteral("photo"));
    EXPECT_EQ(m.coverageRowList()->get(0, QStringLiteral("statusKind")).toString().isEmpty(), false);
}

} // namespace
} // namespace brimvale::test

namespace brimvale::test {
namespace {

// With 500 + 500 items loaded the list has reached the total, so even the last item gives a view
// no reason to ask for another page.
TEST_F(ArchiveViewModelTest, AfterTheLastPageNoItemIsNearTheEnd) {
    archive().addChat({"+1", dunmere::ConversationKind::person, "Bo", std::nullopt, 1000});
    auto& m = make();
    m.loadMoreMediaItems();
    settle();
    ASSERT_EQ(m.mediaItems().size(), 1000u);
    for (const auto& item : m.mediaItems())
        ASSERT_FALSE(m.isNearEnd(item));
}

} // namespace
} // namespace brimvale::test
