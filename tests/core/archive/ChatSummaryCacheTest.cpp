/*
 * Drives one cache object through a chain of changes to an archive index and compares what it
 * returns after each step with what the index then holds. A separate store writes to the same root
 * that the cache reads, first single rows, then a transaction; after that the database file is
 * swapped for another and at last deleted. The steps build on each other, so the expected counts
 * are running totals and their order matters.
 */
#include "core/archive/ChatSummaryCache.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace dunmere;
namespace fs = std::filesystem;

namespace {

std::int64_t addItem(ArchiveIndexStore& store, const std::string& name, const std::string& chat) {
    // Source ID, hash and paths all derive from the name, so items that should count separately
    // need different names.
    const auto id = store.insertMediaItem({.sourceID = "AppDomain::Media/" + name,
                                           .sourcePath = "Media/" + name,
                                           .contentHash = "hash-" + name,
                                           .archiveRelPath = "People/" + chat + "/" + name,
                                           .fileName = name,
                                           .fileExtension = "jpg",
                                           .mediaType = MediaType::photo,
                                           .fileSize = 100,
                                           .importDate = timestampFromSeconds(1000),
                                           .conversationID = chat,
                                           .conversationKind = ConversationKind::person,
                                           .status = ImportItemStatus::imported});
    store.addLink(id, chat, std::nullopt, std::nullopt);
    return id;
}

// Gives one string per chat, archived count before verified count: 3 items with 1 verified read as
// "Ann 3/1". value() throws on an empty optional, so a missing index fails the test instead of
// passing for an empty list.
std::vector<std::string>
counted(const std::optional<std::vector<ArchiveIndexStore::ChatSummary>>& summaries) {
    std::vector<std::string> out;
    for (const auto& counts : ArchiveIndexStore::coverageCountsOf(summaries.value())) {
        out.push_back(counts.displayName + " " + std::to_string(counts.archived) + "/" +
                      std::to_string(counts.verifiedOK));
    }
    return out;
}

} // namespace

// What another connection commits, a replaced index file and a removed one are all seen at the next
// read, so a reused read never shows an index that has changed.
TEST(ChatSummaryCacheTest, EveryChangeOfTheIndexIsSeen) {
    test::TempDir tmp;
    const fs::path root = tmp.path() / "Archive";
    ChatSummaryCache cache;
    EXPECT_EQ(cache.summaries(root), std::nullopt);

    auto writer = std::make_unique<ArchiveIndexStore>(root);
    writer->upsertConversation(
        {.id = "+1", .kind = ConversationKind::person, .displayName = "Ann", .folderName = "Ann"});
    const auto first = addItem(*writer, "a.jpg", "+1");
    EXPECT_EQ(counted(cache.summaries(root)), (std::vector<std::string>{"Ann 1/0"}));
    // Nothing was written since the read before, so this is the case where a held result may be
    // reused.
    EXPECT_EQ(counted(cache.summaries(root)), (std::vector<std::string>{"Ann 1/0"}));

    writer->setVerification(first, VerifyStatus::ok, timestampFromSeconds(2000));
    EXPECT_EQ(counted(cache.summaries(root)), (std::vector<std::string>{"Ann 1/1"}));
    // Both inserts commit together, so the count goes from 1 to 3 while the single verification
    // stays.
    writer->database().transaction([&] {
        addItem(*writer, "b.jpg", "+1");
        addItem(*writer, "c.jpg", "+1");
    });
    EXPECT_EQ(counted(cache.summaries(root)), (std::vector<std::string>{"Ann 3/1"}));

    // A rebuilt index takes the old one's place under its name.
    const fs::path other = tmp.path() / "Other";
    {
        ArchiveIndexStore rebuilt(other);
        rebuilt.upsertConversation(
            {.id = "+2", .kind = ConversationKind::person, .displayName = "Bo", .folderName = "Bo"});
        addItem(rebuilt, "z.jpg", "+2");
        // Moves the write-ahead log into the database file, because only that file is renamed
        // below and the log is deleted.
        rebuilt.database().execute("PRAGMA wal_checkpoint(TRUNCATE);");
    }
    // Closes the writing connection before its files go; the cache object lives on across the
    // swap.
    writer.reset();
    const std::string name(ArchiveIndexStore::databaseFileName);
    // SQLite finds these side files by the database name, so an old log must not lie beside the
    // new file. fs::remove just returns false if closing has already deleted them.
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::remove(root / (name + suffix));
        fs::remove(other / (name + suffix));
    }
    fs::rename(other / name, root / name);
    EXPECT_EQ(counted(cache.summaries(root)), (std::vector<std::string>{"Bo 1/0"}));

    fs::remove(root / name);
    EXPECT_EQ(cache.summaries(root), std::nullopt);
}
