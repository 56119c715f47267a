/*
 * Exercises ArchiveIndexStore against an SQLite index in a temporary directory, with a new fixture
 * for each test. Helpers write chats, items and links through the store, the tests then ask its
 * query methods, and raw SQL reads or plants values that the typed calls do not offer. Much of it
 * follows a row's life: an item goes in as pending or finished, finalizeMediaItem gives a pending
 * one its final status, and until then lookups, filters, coverage and totals leave it out. The
 * store reads time from the fixture's clock, so stamps are exact. The last two tests check paging
 * and search against independently made answers.
 */
#include "core/archive/ArchiveIndexStore.h"

#include "support/TempDir.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace dunmere;
namespace fs = std::filesystem;
using Store = ArchiveIndexStore;
using Dup = ArchiveIndexStore::DuplicateCheckResult;

namespace {

// Dates here are small counts of seconds, so a stored one can be compared as text: at(20) reads
// back from its column as "20.0".
Timestamp at(double seconds) {
    return timestampFromSeconds(seconds);
}

// The fixture owns the directory, the clock value and the store. Each TEST_F runs on its own
// instance, so row ids and stored chats do not carry over from one test to the next.
class ArchiveIndexStoreTest : public ::testing::Test {
protected:
    // The lambda captures this and reads now on every call, so a test moves the store's clock by
    // assigning to now. A copy taken here would freeze it at 5000.
    ArchiveIndexStoreTest() : store(tmp.path(), [this] { return now; }) {}

    // A finished item of chat conv, linked to it.
    std::int64_t addItem(const std::string& name, const std::string& conv, MediaType type,
                         std::optional<double> mediaDate, double importDate = 1000,
                         ImportItemStatus status = ImportItemStatus::imported) {
        // Source, hash and path are all built from name, so tests can predict them: "a.jpg" in
        // chat "+1" gets hash "hash-a.jpg" and path "People/+1/a.jpg". Reusing a name in the same
        // chat would collide on the path, which the index requires to be unique. The size is fixed
        // at 100, so expected byte totals are 100 times the number of items.
        const auto id =
            store.insertMediaItem({.sourceID = "AppDomain::Media/" + name,
                                   .sourcePath = "Media/" + name,
                                   .contentHash = "hash-" + name,
                                   .archiveRelPath = "People/" + conv + "/" + name,
                                   .fileName = name,
                                   .fileExtension = "jpg",
                                   .mediaType = type,
                                   .fileSize = 100,
                                   .mediaDate = mediaDate ? std::optional(at(*mediaDate)) : std::nullopt,
                                   .importDate = at(importDate),
                                   .conversationID = conv,
                                   .conversationKind = ConversationKind::person,
                                   .status = status});
        // A pending item gets no link, so it is tied to its chat by conversationID alone. The link
        // carries no date of its own, which leaves the item's mediaDate as the one that counts for
        // the chat.
        if (status != ImportItemStatus::pending) {
            store.addLink(id, conv, "AppDomain::Media/" + name, std::nullopt);
        }
        return id;
    }

    // Display name and folder name differ on purpose, so a result that took one for the other
    // would show.
    void addChat(const std::string& id, ConversationKind kind, const std::string& name,
                 std::optional<std::string> phone = std::nullopt) {
        store.upsertConversation({.id = id,
                                  .kind = kind,
                                  .phoneNumber = phone,
                                  .displayName = name,
                                  .folderName = name + " folder"});
    }

    std::string column(const std::string& sql, const std::vector<SQLiteValue>& bindings = {}) {
        std::string value = "<none>";
        store.database().query(sql, bindings,
                               [&](const SQLiteRow& row) { value = row.string(0).value_or("NULL"); });
        return value;
    }

    // Declaration order matters. Members are built top to bottom and destroyed in reverse, so the
    // directory and the clock value exist before the store is constructed and outlive it when the
    // database is closed.
    test::TempDir tmp;
    Timestamp now = at(5000);
    Store store;
};

// Keeps the order of the items, so comparing the result also checks the sort order of a fetch.
std::vector<std::string> names(const std::vector<ArchivedMediaItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        out.push_back(item.fileName);
    }
    return out;
}

} // namespace

// checkDuplicate and mediaID must share one idea of which rows count. If one counted pending rows
// and the other did not, an importer could be told that content is archived and then find no item
// for it.
TEST_F(ArchiveIndexStoreTest, DuplicateCheckAgreesWithMediaIDOnWhichRowsCount) {
    addItem("a.jpg", "+1", MediaType::photo, 1);
    // Same chat and date as a.jpg, so the pending status is the difference that the cases below
    // turn on.
    const auto pending = addItem("p.jpg", "+1", MediaType::photo, 1, 1000, ImportItemStatus::pending);

    struct Case {
        std::string sourceID, hash;
        Dup expected;
    };
    // The source is weighed before the content. Source a.jpg with "hash-p.jpg" is a conflict,
    // because a finished row of that source holds another hash. An unknown source with
    // "hash-a.jpg" is an exact duplicate, because the content is already held under another
    // source.
    const Case cases[] = {
        {"AppDomain::Media/a.jpg", "hash-a.jpg", Dup::exactDuplicate},
        {"AppDomain::Media/a.jpg", "other", Dup::contentChangedForSameSource},
        // Changed content of a known source is a conflict even when that content exists elsewhere.
        {"AppDomain::Media/a.jpg", "hash-p.jpg", Dup::contentChangedForSameSource},
        {"AppDomain::Media/copy-of-a.jpg", "hash-a.jpg", Dup::exactDuplicate},
        {"AppDomain::Media/new.jpg", "new", Dup::newItem},
        // Content held only by an unfinished copy is not archived yet: it must be written again.
        {"AppDomain::Media/copy-of-p.jpg", "hash-p.jpg", Dup::newItem},
        {"AppDomain::Media/p.jpg", "hash-p.jpg", Dup::newItem},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store.checkDuplicate(c.sourceID, c.hash), c.expected) << c.sourceID << " " << c.hash;
    }
    // The same question is asked before and after finalizing. The row's hash and source stay as
    // they were, so the change from no id to the pending row's id, and from newItem to
    // exactDuplicate, comes from the status alone.
    EXPECT_EQ(store.mediaID("hash-p.jpg"), std::nullopt);
    store.finalizeMediaItem(pending);
    EXPECT_EQ(store.checkDuplicate("AppDomain::Media/copy-of-p.jpg", "hash-p.jpg"), Dup::exactDuplicate);
    EXPECT_EQ(store.mediaID("hash-p.jpg"), pending);
}

// lookUpDuplicate answers in one call what checkDuplicate, mediaID and archiveRelPath answer
// separately. The expected verdict, id and path are spelled out, and then the verdict and id are
// also compared with the separate calls, so the two ways cannot drift apart.
TEST_F(ArchiveIndexStoreTest, DuplicateLookupGivesTheVerdictItemAndPathOfTheSeparateCalls) {
    // Unlike addItem, this takes source, hash and path separately, so one source can own several
    // rows and one hash can sit under several sources. It adds no links; the lookups asked below
    // do not need them.
    const auto add = [&](const std::string& source, const std::string& hash, const std::string& path,
                         ImportItemStatus status) {
        return store.insertMediaItem({.sourceID = source,
                                      .sourcePath = source,
                                      .contentHash = hash,
                                      .archiveRelPath = path,
                                      .fileName = path,
                                      .fileExtension = "jpg",
                                      .importDate = at(1000),
                                      .conversationID = "+1",
                                      .status = status});
    };
    // The rows are laid out for the awkward cases. Hash h-a is held by S/a and later by S/b, so
    // the lower id must win. S/b holds both h-a and h-b, so either hash counts as known for it.
    add("S/p", "h-p", "p1", ImportItemStatus::pending);
    const auto a = add("S/a", "h-a", "a1", ImportItemStatus::imported);
    add("S/b", "h-a", "b1", ImportItemStatus::imported);
    const auto b = add("S/b", "h-b", "b2", ImportItemStatus::imported);
    add("S/q", "h-q", "q1", ImportItemStatus::pending);
    // Unmapped counts as finished. The pending S/q row holds the same hash with a lower id, so a
    // lookup that took the lowest id without looking at status would return q1 instead of r1.
    const auto r = add("S/r", "h-q", "r1", ImportItemStatus::unmapped);

    struct Case {
        std::string sourceID, hash;
        Store::DuplicateLookup expected;
    };
    // Verdict and item are independent. For S/a with h-b the verdict is a conflict, since S/a
    // holds h-a, yet the item is still b, the finished holder of h-b. For S/b with h-x the
    // conflict comes with no item, because no row holds h-x.
    const Case cases[] = {
        {"S/a", "h-a", {Dup::exactDuplicate, a, "a1"}},
        // The item is the lowest finished one with the content, not this source's own row.
        {"S/b", "h-a", {Dup::exactDuplicate, a, "a1"}},
        {"S/b", "h-b", {Dup::exactDuplicate, b, "b2"}},
        {"S/b", "h-x", {Dup::contentChangedForSameSource, std::nullopt, std::nullopt}},
        {"S/a", "h-b", {Dup::contentChangedForSameSource, b, "b2"}},
        {"S/new", "h-a", {Dup::exactDuplicate, a, "a1"}},
        {"S/new", "h-new", {Dup::newItem, std::nullopt, std::nullopt}},
        // Pending rows count neither as the source's nor as the content's.
        {"S/p", "h-p", {Dup::newItem, std::nullopt, std::nullopt}},
        {"S/new", "h-p", {Dup::newItem, std::nullopt, std::nullopt}},
        {"S/p", "h-a", {Dup::exactDuplicate, a, "a1"}},
        {"S/q", "h-q", {Dup::exactDuplicate, r, "r1"}},
    };
    for (const auto& c : cases) {
        const auto lookup = store.lookUpDuplicate(c.sourceID, c.hash);
        EXPECT_EQ(lookup, c.expected) << c.sourceID << " " << c.hash;
        EXPECT_EQ(lookup.verdict, store.checkDuplicate(c.sourceID, c.hash)) << c.sourceID << " " << c.hash;
        // Holds for conflicts too: the id depends on the hash alone, not on the source that was
        // asked about.
        EXPECT_EQ(lookup.mediaID, store.mediaID(c.hash)) << c.hash;
    }
}

// An upsert replaces the kind but treats an empty display name and an absent jid or phone number
// as "not given" and keeps the stored ones. The folder name is fixed by the first insert, so files
// already placed under it stay reachable.
TEST_F(ArchiveIndexStoreTest, ConversationUpsertKeepsFolderAndStoredValuesItIsNotGiven) {
    store.upsertConversation({.id = "+1",
                              .kind = ConversationKind::unknown,
                              .jid = "1@s.whatsapp.net",
                              .phoneNumber = "+1",
                              .displayName = "Ann",
                              .folderName = "Ann (+1)"});
    // Moved on before the second upsert, so updated_at shows whether that call stamped the row:
    // 5000 would mean it had kept the first stamp.
    now = at(6000);
    // Leaves out jid and phone, gives an empty name and offers another folder. Of these values
    // only the kind may reach the row.
    store.upsertConversation(
        {.id = "+1", .kind = ConversationKind::person, .displayName = "", .folderName = "Somewhere else"});
    EXPECT_EQ(store.existingFolderName("+1"), "Ann (+1)");
    EXPECT_EQ(store.existingFolderName("+2"), std::nullopt);
    const auto chats = store.fetchConversations();
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0], (ConversationRecord{.id = "+1",
                                            .kind = ConversationKind::person,
                                            .jid = "1@s.whatsapp.net",
                                            .phoneNumber = "+1",
                                            .displayName = "Ann",
                                            .folderName = "Ann (+1)"}));
    EXPECT_EQ(column("SELECT updated_at FROM conversations;"), "6000.0");

    // The counterpart: a name and a jid that are given do replace the stored ones.
    store.upsertConversation({.id = "+1",
                              .kind = ConversationKind::person,
                              .jid = "new@s.whatsapp.net",
                              .displayName = "Ann B",
                              .folderName = "x"});
    EXPECT_EQ(store.fetchConversations()[0].displayName, "Ann B");
    EXPECT_EQ(store.fetchConversations()[0].jid, "new@s.whatsapp.net");
}

// Checks the values stored when mapping source and source app are left out, and that explicit
// values win over the defaults.
TEST_F(ArchiveIndexStoreTest, InsertDefaultsMappingSourceAndSourceApp) {
    struct Case {
        std::string sourceID, conversationID;
        ConversationKind kind;
        std::optional<MappingSource> mapping;
        std::optional<SourceApp> app;
        std::string expected;
    };
    // The first two rows share a chat id and differ in kind: unknown gives "none" while person
    // gives "message", so the id alone does not decide. Rows three and four differ only in letter
    // case, and the lower-case form stays "whatsapp", so the match on the source's domain is
    // case-sensitive.
    const Case cases[] = {
        {"d::a", "unknown:unmapped", ConversationKind::unknown, {}, {}, "none|whatsapp"},
        {"d::b", "unknown:unmapped", ConversationKind::person, {}, {}, "message|whatsapp"},
        {"x.WhatsAppSMB.shared::c", "+1", ConversationKind::person, {}, {}, "message|business"},
        {"x.whatsappsmb.shared::d", "+1", ConversationKind::person, {}, {}, "message|whatsapp"},
        {"d::e", "unknown:unmapped", ConversationKind::unknown, MappingSource::folder, SourceApp::business,
         "folder|business"},
    };
    for (const auto& c : cases) {
        // The source id doubles as hash and path, which keeps each row's path distinct, as the
        // unique column demands.
        const auto id = store.insertMediaItem({.sourceID = c.sourceID,
                                               .contentHash = c.sourceID,
                                               .archiveRelPath = c.sourceID,
                                               .conversationID = c.conversationID,
                                               .conversationKind = c.kind,
                                               .mappingSource = c.mapping,
                                               .sourceApp = c.app});
        // In SQLite, joining text with a NULL gives NULL, so a default that was not written would
        // show as "NULL" here and fail the comparison.
        EXPECT_EQ(column("SELECT mapping_source || '|' || source_app FROM media_items WHERE id = ?;", {id}),
                  c.expected)
            << c.sourceID;
    }
    // archive_rel_path is unique over every row.
    EXPECT_THROW(store.insertMediaItem({.sourceID = "z", .archiveRelPath = "d::a", .conversationID = "+1"}),
                 SQLiteError);
}

// A row inserted without a status is pending. pendingStatus holds the status it is to receive, and
// finalizing moves that value into status and clears it, or uses imported when none was given.
TEST_F(ArchiveIndexStoreTest, PendingRowLifecycle) {
    const auto plain =
        store.insertMediaItem({.sourceID = "s1", .archiveRelPath = "a", .conversationID = "+1"});
    const auto conflict = store.insertMediaItem({.sourceID = "s2",
                                                 .contentHash = "h2",
                                                 .archiveRelPath = "b",
                                                 .conversationID = "+1",
                                                 .pendingStatus = ImportItemStatus::versionConflict});
    // Gives id, path and hash, enough to find the file of an interrupted import. The first row was
    // inserted without a hash and comes back with an empty one.
    EXPECT_EQ(store.pendingItems(),
              (std::vector<Store::PendingItem>{{plain, "a", ""}, {conflict, "b", "h2"}}));
    // Path lookups do see pending rows, unlike the source lookups below. Without that, a second
    // item could be given a path that is already taken.
    EXPECT_TRUE(store.archiveRelPathExists("a"));
    EXPECT_FALSE(store.archiveRelPathExists("c"));
    EXPECT_EQ(store.archiveRelPath(plain), "a");
    // Both inserted rows are still pending, so neither source counts as known. Otherwise an
    // interrupted import would be skipped on the next run instead of being done again.
    EXPECT_TRUE(store.knownSourceIDs().empty());
    EXPECT_TRUE(store.storedSourceSizes().empty());

    store.finalizeMediaItem(plain);
    store.finalizeMediaItem(conflict);
    // COALESCE is needed because a NULL pending_status would turn the whole joined text into NULL,
    // and group_concat leaves NULLs out. The "-" shows that the planned status was cleared.
    EXPECT_EQ(
        column("SELECT group_concat(status || '/' || COALESCE(pending_status, '-'), ',') FROM media_items;"),
        "imported/-,version_conflict/-");
    // A second finalize, or one of a finished row, changes nothing.
    store.database().run("UPDATE media_items SET pending_status = 'unmapped' WHERE id = ?;", {plain});
    store.finalizeMediaItem(plain);
    EXPECT_EQ(column("SELECT status FROM media_items WHERE id = ?;", {plain}), "imported");
    EXPECT_EQ(store.knownSourceIDs(), (std::unordered_set<std::string>{"s1", "s2"}));
    EXPECT_TRUE(store.pendingItems().empty());
}

// An item can belong to several chats through links. The first link for a pair of item and chat
// stays as written, and deleting the item takes its links along.
TEST_F(ArchiveIndexStoreTest, LinksAndDeletion) {
    const auto id = addItem("a.jpg", "+1", MediaType::photo, 10);
    store.addLink(id, "g@g.us", "other::source", at(20));
    // Same item and chat as the line above, with another source and date. The query below must
    // still read "other::source 20.0", so the repeat is neither an error nor an update.
    store.addLink(id, "g@g.us", "ignored", at(30));
    // A second item in the same chat, there to show that a delete removes links by item and not by
    // chat.
    const auto other = addItem("b.jpg", "+1", MediaType::photo, 10);
    EXPECT_EQ(store.linkedConversationIDs(id), (std::vector<std::string>{"+1", "g@g.us"}));
    EXPECT_EQ(
        column("SELECT source_id || ' ' || media_date FROM media_links WHERE conversation_id = 'g@g.us';"),
        "other::source 20.0");

    store.deleteMediaItem(id);
    EXPECT_TRUE(store.linkedConversationIDs(id).empty());
    EXPECT_EQ(store.archiveRelPath(id), std::nullopt);
    EXPECT_EQ(store.linkedConversationIDs(other), std::vector<std::string>{"+1"});

    // Inside a caller's transaction the pair is undone with it.
    try {
        // The throw comes after the delete has run, so only a rollback of the caller's transaction
        // can bring back both the row and its link. A delete that committed on its own would leave
        // them gone.
        store.database().transaction([&] {
            store.deleteMediaItem(other);
            throw std::runtime_error("caller failed");
        });
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(store.linkedConversationIDs(other), std::vector<std::string>{"+1"});
    EXPECT_EQ(store.archiveRelPath(other), "People/+1/b.jpg");
}

// Covers three things that share the run table: which columns a second save may change, which runs
// count as devices, and how issues are stamped and ordered.
TEST_F(ArchiveIndexStoreTest, RunsIssuesAndDeviceCount) {
    // The status is given as its stored text and turned into the enumeration. A misspelt text
    // makes value() throw, so the test fails instead of going on with a wrong status.
    auto run = [](std::string id, double started, std::optional<std::string> device, std::string status) {
        return ImportRunSummary{.id = std::move(id),
                                .startedAt = at(started),
                                .deviceUDID = std::move(device),
                                .completenessNote = "",
                                .status = fromRaw<RunStatus>(status).value()};
    };
    store.saveImportRun(run("A", 100, std::nullopt, "completed"));
    store.saveImportRun(run("B", 200, std::nullopt, "completed"));
    store.saveImportRun(run("C", 300, "dev-1", "completed_with_errors"));
    store.saveImportRun(run("D", 400, "dev-2", "running"));
    store.saveImportRun(run("E", 500, "dev-3", "failed"));
    store.saveImportRun(run("F", 600, "dev-4", "cancelled"));
    // The 2 adds up as one shared entry for A and B, which completed without a device id, plus
    // dev-1 from C, which completed with errors. The running, failed and cancelled runs D, E and F
    // add nothing.
    EXPECT_EQ(store.distinctDeviceCount(), 2);

    // A second save of a run updates its outcome, never its start or device.
    auto finished = run("D", 999, "other-device", "completed");
    finished.deviceName = "Phone";
    finished.finishedAt = at(450);
    finished.backupEncrypted = true;
    finished.completenessNote = "note";
    finished.totalScanned = 7;
    finished.newlyImported = 6;
    finished.duplicatesSkipped = 5;
    finished.unmappedCount = 4;
    finished.versionConflicts = 3;
    finished.errorCount = 2;
    finished.thumbnailsSkipped = 1;
    store.saveImportRun(finished);
    // Runs come newest start first and the limit cuts off the oldest: F at 600, E at 500 and D at
    // 400, leaving out C, B and A.
    const auto runs = store.fetchImportRuns(3);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].id, "F");
    EXPECT_EQ(runs[1].id, "E");
    // Takes the second save as the base and puts back what the first save fixed. The device name
    // belongs to the device, so it too keeps its first value, here none, although "Phone" was
    // given later.
    auto expected = finished;
    expected.startedAt = at(400);
    expected.deviceUDID = "dev-2";
    expected.deviceName = std::nullopt;
    EXPECT_EQ(runs[2], expected);
    // D has moved from running to completed, so its original device dev-2 now counts and the total
    // goes from 2 to 3.
    EXPECT_EQ(store.distinctDeviceCount(), 3);

    // recordIssue takes no time argument and stamps from the store's clock, so now is set before
    // each group of calls. The second and third issue share the stamp 11.
    now = at(10);
    store.recordIssue("A", "Media/a.jpg", "copy failed");
    now = at(11);
    store.recordIssue("B", "Media/b.jpg", "hash failed");
    store.recordIssue("A", "Media/c.jpg", "gone");
    // Newest first. The ids run across all runs, so run A owns 1 and 3 while 2 belongs to B.
    EXPECT_EQ(store.fetchIssues("A", 10),
              (std::vector<ImportIssue>{{3, "A", "Media/c.jpg", "gone", at(11)},
                                        {1, "A", "Media/a.jpg", "copy failed", at(10)}}));
    // Without a run id the issues of all runs are mixed. Issues 3 and 2 have the same stamp, so
    // the higher id goes first, and the limit of 2 drops issue 1.
    const auto all = store.fetchIssues(std::nullopt, 2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, 3);
    EXPECT_EQ(all[1].id, 2);
}

// One set of items serves three queries: which files are due for checking, how far each chat is
// verified, and which paths have a date.
TEST_F(ArchiveIndexStoreTest, VerificationCandidatesAndCoverage) {
    addChat("+1", ConversationKind::person, "ann");
    addChat("g@g.us", ConversationKind::group, "Family");
    addChat("+2", ConversationKind::person, "Bob");
    addChat("unknown:unmapped", ConversationKind::unknown, "Unknown Contact");
    const auto okLate = addItem("ok-late.jpg", "+1", MediaType::photo, 10);
    const auto okEarly = addItem("ok-early.jpg", "+1", MediaType::photo, 40);
    const auto missing = addItem("missing.jpg", "+1", MediaType::photo, std::nullopt);
    const auto never = addItem("never.jpg", "+1", MediaType::photo, 20);
    const auto hashBad = addItem("bad.jpg", "g@g.us", MediaType::video, 5);
    // Puts a +1 photo into the group as well, with the link's own date of 99 against the item's
    // 10. It must count in both chats, and each must report the right date.
    store.addLink(okLate, "g@g.us", std::nullopt, at(99));
    addItem("pending.jpg", "+2", MediaType::photo, 1, 1000, ImportItemStatus::pending);
    addItem("u.jpg", "unknown:unmapped", MediaType::other, std::nullopt);
    // The times lie on both sides of the cutoff of 100 used below: okLate passed after it and
    // okEarly before it. The two failures are recent, which must not excuse them from another
    // check.
    store.setVerification(okLate, VerifyStatus::ok, at(200));
    store.setVerification(okEarly, VerifyStatus::ok, at(50));
    store.setVerification(missing, VerifyStatus::missing, at(200));
    store.setVerification(hashBad, VerifyStatus::hashMismatch, at(200));

    std::vector<std::int64_t> due;
    for (const auto& c : store.verificationCandidates(at(100))) {
        due.push_back(c.id);
    }
    // Due are items never checked, items that failed, and items whose last good check is older
    // than the cutoff, in id order. okLate is left out because it passed at 200. hashBad + 2 is
    // u.jpg: hashBad + 1 is the pending item, which is not offered.
    EXPECT_EQ(due, (std::vector<std::int64_t>{okEarly, missing, never, hashBad, hashBad + 2}));
    // With no cutoff every finished item is a candidate, okLate included: seven were inserted and
    // one is pending, which leaves six.
    const auto every = store.verificationCandidates(std::nullopt);
    ASSERT_EQ(every.size(), 6u);
    EXPECT_EQ(every[0], (Store::VerifyCandidate{okLate, "People/+1/ok-late.jpg", "hash-ok-late.jpg", 100}));

    const auto coverage = store.coverageCounts();
    ASSERT_EQ(coverage.size(), 3u); // Bob's only item is pending
    // Family holds bad.jpg and the linked ok-late.jpg: one failed, one passed. Its newest date is
    // the link's 99, not the item's 10 or bad.jpg's 5.
    EXPECT_EQ(coverage[0], (Store::CoverageCounts{.conversationID = "g@g.us",
                                                  .kind = ConversationKind::group,
                                                  .displayName = "Family",
                                                  .archived = 2,
                                                  .verifiedOK = 1,
                                                  .failed = 1,
                                                  .newestMediaDate = at(99)}));
    // Four items, of which two passed and one failed. never.jpg has no result and is counted in
    // archived alone, so passed and failed need not add up to archived. The newest date is 40,
    // from okEarly itself, since its link has none.
    EXPECT_EQ(coverage[1], (Store::CoverageCounts{.conversationID = "+1",
                                                  .kind = ConversationKind::person,
                                                  .displayName = "ann",
                                                  .archived = 4,
                                                  .verifiedOK = 2,
                                                  .failed = 1,
                                                  .newestMediaDate = at(40)}));
    // Neither a plain nor a case-blind sort by name gives the order Family, ann, Unknown Contact,
    // so callers should not take this list as alphabetical. The last chat has one undated item and
    // therefore no newest date.
    EXPECT_EQ(coverage[2].conversationID, "unknown:unmapped");
    EXPECT_EQ(coverage[2].newestMediaDate, std::nullopt);

    // Four of the seven items qualify: two have no date and one is pending. The first entry shows
    // 10, the item's own date, and not the 99 of its link to the group.
    const auto dates = store.mediaDatesByPath();
    ASSERT_EQ(dates.size(), 4u);
    EXPECT_EQ(dates[0], (Store::DatedPath{"People/+1/ok-late.jpg", at(10)}));
}

// Sums over the archive and the item counts per chat must leave pending rows out, and must cope
// with an empty index and with a type text they do not know.
TEST_F(ArchiveIndexStoreTest, TotalsAndConversationsCountFinishedItemsOnly) {
    EXPECT_EQ(store.totals(), Store::Totals{});
    EXPECT_EQ(store.totals().totalBytes(), 0);

    addChat("+1", ConversationKind::person, "zed");
    addChat("+2", ConversationKind::person, "Amy");
    addChat("+3", ConversationKind::person, "bea");
    addChat("+4", ConversationKind::person, "Nobody");
    addItem("a.jpg", "+1", MediaType::photo, 30);
    addItem("b.mp4", "+1", MediaType::video, 10);
    addItem("c.jpg", "+2", MediaType::photo, std::nullopt);
    addItem("d.jpg", "+3", MediaType::photo, 20);
    // Its date of 1 is older than the others. If pending rows counted, oldest would be 1 instead
    // of 10 and Nobody would show one item instead of none.
    addItem("p.jpg", "+4", MediaType::photo, 1, 1000, ImportItemStatus::pending);
    // Goes through SQL because MediaType has no such value to pass. The row must be counted under
    // other and not dropped, or the totals would fall short of what is on disk.
    store.database().execute("UPDATE media_items SET media_type = 'hologram' WHERE file_name = 'd.jpg';");

    // Four finished items of 100 bytes give 400 in total, with 200 for the photos a.jpg and c.jpg.
    // c.jpg has no date and so takes no part in oldest and newest.
    const auto totals = store.totals();
    EXPECT_EQ(totals.files, (std::map<MediaType, std::int64_t>{
                                {MediaType::photo, 2}, {MediaType::video, 1}, {MediaType::other, 1}}));
    EXPECT_EQ(totals.bytes.at(MediaType::photo), 200);
    EXPECT_EQ(totals.totalBytes(), 400);
    EXPECT_EQ(totals.oldest, at(10));
    EXPECT_EQ(totals.newest, at(30));

    std::vector<std::string> order;
    for (const auto& c : store.fetchConversations()) {
        order.push_back(c.displayName + ":" + std::to_string(c.itemCount));
    }
    // The name does not decide the order, since zed comes before Amy. A chat whose only item is
    // pending is still listed, with a count of 0.
    EXPECT_EQ(order, (std::vector<std::string>{"zed:2", "Amy:1", "bea:1", "Nobody:0"}));
}

// Each case is checked through both the fetch and the count, which have to select the same rows.
// Items are sorted by media date, newest first, with the import date standing in for undated ones.
TEST_F(ArchiveIndexStoreTest, MediaFilterSelectsPagesNewestFirst) {
    addChat("+1", ConversationKind::person, "Ann Smith", "+1555");
    addChat("g@g.us", ConversationKind::group, "Trip_2020");
    addItem("beach.jpg", "+1", MediaType::photo, 300);
    addItem("clip.mp4", "+1", MediaType::video, 200);
    addItem("100%.jpg", "g@g.us", MediaType::photo, 100);
    // Undated, so the import date places it: 250 puts it between beach.jpg at 300 and clip.mp4 at
    // 200. In the same way axb.pdf at 150 lands between clip.mp4 and 100%.jpg.
    addItem("a_b.pdf", "g@g.us", MediaType::document, std::nullopt, 250);
    addItem("axb.pdf", "g@g.us", MediaType::document, std::nullopt, 150);
    addItem("x.opus", "g@g.us", MediaType::audio, 400);
    // With a date of 500 it would head each list that takes in its chat, so a filter that forgot
    // to leave out pending rows fails at once.
    addItem("hidden.jpg", "g@g.us", MediaType::photo, 500, 1000, ImportItemStatus::pending);
    const auto clipID = store.mediaID("hash-clip.mp4");
    // The clip now belongs to two chats. It must be found through either, yet appear once and
    // count once in an unfiltered list, which a plain join over the links would get wrong.
    store.addLink(*clipID, "g@g.us", std::nullopt, std::nullopt);

    using F = Store::MediaFilter;
    const std::set<MediaType> allTypes(media_type::allCases.begin(), media_type::allCases.end());
    struct Case {
        const char* what;
        F filter;
        std::vector<std::string> expected;
    };
    // An empty chat id, an empty type set and a text of blanks all mean "no filter", not
    // "nothing". conversationID and conversationIDs are joined, so "+1" with "nobody" still gives
    // the items of +1. Both date bounds are inclusive: 100 to 300 keeps items dated exactly 100
    // and 300. Search text is trimmed and its LIKE wildcards are taken literally; otherwise "a_b"
    // would also find axb.pdf, and "0%" the whole Trip_2020 chat.
    const std::vector<Case> cases = {
        {"everything", F{}, {"x.opus", "beach.jpg", "a_b.pdf", "clip.mp4", "axb.pdf", "100%.jpg"}},
        {"all six types",
         F{.mediaTypes = allTypes},
         {"x.opus", "beach.jpg", "a_b.pdf", "clip.mp4", "axb.pdf", "100%.jpg"}},
        {"no types",
         F{.mediaTypes = std::set<MediaType>{}},
         {"x.opus", "beach.jpg", "a_b.pdf", "clip.mp4", "axb.pdf", "100%.jpg"}},
        {"types",
         F{.mediaTypes = std::set{MediaType::video, MediaType::document}},
         {"a_b.pdf", "clip.mp4", "axb.pdf"}},
        {"one chat", F{.conversationID = "+1"}, {"beach.jpg", "clip.mp4"}},
        {"empty chat id",
         F{.conversationID = ""},
         {"x.opus", "beach.jpg", "a_b.pdf", "clip.mp4", "axb.pdf", "100%.jpg"}},
        {"linked chat",
         F{.conversationIDs = std::vector<std::string>{"g@g.us"}, .mediaTypes = std::set{MediaType::video}},
         {"clip.mp4"}},
        {"chats",
         F{.conversationID = "+1", .conversationIDs = std::vector<std::string>{"nobody"}},
         {"beach.jpg", "clip.mp4"}},
        {"dates skip undated",
         F{.startDate = at(100), .endDate = at(300)},
         {"beach.jpg", "clip.mp4", "100%.jpg"}},
        {"start only", F{.startDate = at(301)}, {"x.opus"}},
        {"percent is literal", F{.searchText = "0%"}, {"100%.jpg"}},
        {"underscore is literal", F{.searchText = " a_b "}, {"a_b.pdf"}},
        {"spaces only",
         F{.searchText = " \n "},
         {"x.opus", "beach.jpg", "a_b.pdf", "clip.mp4", "axb.pdf", "100%.jpg"}},
        {"chat name ignoring case", F{.searchText = "ann smith"}, {"beach.jpg", "clip.mp4"}},
        {"chat phone", F{.searchText = "1555"}, {"beach.jpg", "clip.mp4"}},
        {"chat name with underscore",
         F{.searchText = "trip_"},
         {"x.opus", "a_b.pdf", "clip.mp4", "axb.pdf", "100%.jpg"}},
        {"type text", F{.searchText = "VIDEO"}, {"clip.mp4"}},
        {"path", F{.searchText = "People/+1/b"}, {"beach.jpg"}},
        {"backslash", F{.searchText = "\\"}, {}},
    };
    for (const auto& c : cases) {
        // The limit of 50 is above the number of items, so each fetch returns the full selection
        // and its size can be compared with the count.
        EXPECT_EQ(names(store.fetchMediaItems(c.filter, 50, 0)), c.expected) << c.what;
        EXPECT_EQ(store.countMediaItems(c.filter), std::int64_t(c.expected.size())) << c.what;
    }

    // A negative offset is treated as 0. An offset equal to the number of items, here 6, gives an
    // empty page and no error.
    EXPECT_EQ(names(store.fetchMediaItems({}, 2, -5)), (std::vector<std::string>{"x.opus", "beach.jpg"}));
    EXPECT_EQ(names(store.fetchMediaItems({}, 2, 2)), (std::vector<std::string>{"a_b.pdf", "clip.mp4"}));
    EXPECT_EQ(names(store.fetchMediaItems({}, 2, 6)), std::vector<std::string>{});
}

// Every field is given a value that differs from its default where it can, so a column that is not
// written or read back shows up. The second half plants texts that no enumeration knows.
TEST_F(ArchiveIndexStoreTest, ReadsRowsInFullAndSkipsUnreadableOnes) {
    // The fractional times 1.25, 2.5 and 3.75 are exact in binary, so they can be compared for
    // equality after a trip through the database. No link or chat row is added, and the unfiltered
    // fetch must still find the item.
    const auto id = store.insertMediaItem({.sourceID = "d::Media/a.jpg",
                                           .sourcePath = "Media/a.jpg",
                                           .contentHash = "h",
                                           .archiveRelPath = "Groups/G/2020/a.jpg",
                                           .fileName = "a.jpg",
                                           .fileExtension = "jpg",
                                           .mediaType = MediaType::sticker,
                                           .fileSize = 42,
                                           .mediaDate = at(1.25),
                                           .importDate = at(2.5),
                                           .conversationID = "g@g.us",
                                           .conversationKind = ConversationKind::group,
                                           .contactName = "Ann",
                                           .phoneNumber = "+1",
                                           .groupName = "G",
                                           .status = ImportItemStatus::pending,
                                           .pendingStatus = ImportItemStatus::versionConflict,
                                           .mappingSource = MappingSource::folder,
                                           .sourceApp = SourceApp::business});
    store.finalizeMediaItem(id);
    store.setVerification(id, VerifyStatus::sizeMismatch, at(3.75));
    const auto items = store.fetchMediaItems({}, 10, 0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], (ArchivedMediaItem{.id = id,
                                           .sourceID = "d::Media/a.jpg",
                                           .sourcePath = "Media/a.jpg",
                                           .contentHash = "h",
                                           .archiveRelPath = "Groups/G/2020/a.jpg",
                                           .fileName = "a.jpg",
                                           .fileExtension = "jpg",
                                           .mediaType = MediaType::sticker,
                                           .fileSize = 42,
                                           .mediaDate = at(1.25),
                                           .importDate = at(2.5),
                                           .conversationID = "g@g.us",
                                           .conversationKind = ConversationKind::group,
                                           .contactName = "Ann",
                                           .phoneNumber = "+1",
                                           .groupName = "G",
                                           .status = ImportItemStatus::versionConflict,
                                           .mappingSource = MappingSource::folder,
                                           .sourceApp = SourceApp::business,
                                           .verifyStatus = VerifyStatus::sizeMismatch,
                                           .verifiedAt = at(3.75)}));

    // Unknown texts: a bad required enumeration skips the row; bad optional ones read as their defaults.
    auto& db = store.database();
    // Plants one unknown text, one NULL and another unknown text in a single update. They read
    // back as message, whatsapp and no verification result.
    db.execute("UPDATE media_items SET mapping_source = 'guess', source_app = NULL, verify_status = 'meh';");
    const auto lenient = store.fetchMediaItems({}, 10, 0);
    ASSERT_EQ(lenient.size(), 1u);
    EXPECT_EQ(lenient[0].mappingSource, MappingSource::message);
    EXPECT_EQ(lenient[0].sourceApp, SourceApp::whatsapp);
    EXPECT_EQ(lenient[0].verifyStatus, std::nullopt);
    // The kind has no fallback, so one bad text hides the whole item and the fetch still succeeds
    // for any others.
    db.execute("UPDATE media_items SET conversation_kind = 'alien';");
    EXPECT_TRUE(store.fetchMediaItems({}, 10, 0).empty());

    // The item above never had a chat row, so these two are the whole table. Only the readable one
    // may come back; the bad one must not make the fetch fail.
    db.execute("INSERT INTO conversations (id, kind, display_name, folder_name, updated_at) "
               "VALUES ('x', 'alien', 'X', 'X', 0), ('y', 'group', 'Y', 'Y', 0);");
    const auto chats = store.fetchConversations();
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].id, "y");
}

// Pages of every kind of filter, walked to the end, against the same selection sorted plainly: ties on
// the date (dated and undated items sharing a sort key), undated items, items in several chats and
// pending rows mixed in.
TEST_F(ArchiveIndexStoreTest, PagesAgreeWithAPlainSortOfTheSelection) {
    // The test's own copy of what the store should know about an item. key is the sort value,
    // while mediaDate stays separate because date filters must ignore undated items.
    struct Row {
        std::int64_t id;
        std::string name;
        std::vector<std::string> chats;
        MediaType type;
        std::optional<double> mediaDate;
        double key;
    };
    const std::vector<std::string> chatIDs = {"c1", "c2", "c3"};
    for (const auto& id : chatIDs) {
        addChat(id, ConversationKind::person, "Chat " + id);
    }
    std::vector<Row> rows;
    // The different moduli make the properties overlap in many ways. Item 4 is undated and
    // imported at 200, and item 7 is dated 200, so they tie on the key. Items 5, 16, 27, 38 and 49
    // are pending, which leaves 55 rows.
    for (int i = 0; i < 60; ++i) {
        const std::string name = (i % 3 == 0 ? "Pic-" : "clip-") + std::to_string(i) + ".jpg";
        const std::string& chat = chatIDs[i % 3];
        const MediaType type = i % 3 == 0 ? MediaType::photo : MediaType::video;
        const std::optional<double> mediaDate =
            i % 4 == 0 ? std::nullopt : std::optional<double>(100.0 * (i % 5));
        const double importDate = 100.0 * (i % 3 + 1);
        const bool pending = i % 11 == 5;
        const auto id = addItem(name, chat, type, mediaDate, importDate,
                                pending ? ImportItemStatus::pending : ImportItemStatus::imported);
        // Pending items go into the store but not into the reference list. Item 49 would also
        // qualify for a second link, but the jump comes first, so it has none.
        if (pending) {
            continue;
        }
        Row row{id, name, {chat}, type, mediaDate, mediaDate.value_or(importDate)};
        // Every seventh item also joins the next chat: item 7 belongs to c2 and is linked to c3. A
        // filter on several chats must not return such an item twice.
        if (i % 7 == 0) {
            store.addLink(id, chatIDs[(i + 1) % 3], std::nullopt, std::nullopt);
            row.chats.push_back(chatIDs[(i + 1) % 3]);
        }
        rows.push_back(row);
    }
    // Newest key first, and on equal keys the higher id first. The second rule makes the order
    // total; without it, rows that tie could repeat or vanish between pages.
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.key != b.key ? a.key > b.key : a.id > b.id; });

    using F = Store::MediaFilter;
    // The returned lambda holds its own copy of the chat list, because the parameter is gone by
    // the time the predicate runs.
    const auto inChats = [](std::vector<std::string> chats) {
        return [chats](const Row& r) {
            return std::ranges::any_of(r.chats,
                                       [&](const auto& c) { return std::ranges::count(chats, c) > 0; });
        };
    };
    // Both ends are inclusive, and an undated row does not match, even when its key lies in the
    // range.
    const auto dated = [](double from, double to) {
        return [=](const Row& r) { return r.mediaDate && *r.mediaDate >= from && *r.mediaDate <= to; };
    };
    // Matches Pic-12, Pic-15 and Pic-18, since names begin with "Pic-" only for multiples of
    // three. The filters spell it "pIC-1" and "PIC-1" to show that case is ignored.
    const auto named = [](const Row& r) { return r.name.starts_with("Pic-1"); };
    struct Case {
        const char* what;
        F filter;
        std::function<bool(const Row&)> keeps;
    };
    // Each filter is paired with a predicate that states the same selection in plain C++. When
    // adding a case, write the predicate from the meaning of the filter, so that the two stay
    // independent.
    const std::vector<Case> cases = {
        {"everything", F{}, [](const Row&) { return true; }},
        {"one chat", F{.conversationID = "c2"}, inChats({"c2"})},
        {"two chats", F{.conversationIDs = std::vector<std::string>{"c1", "c3"}}, inChats({"c1", "c3"})},
        {"type", F{.mediaTypes = std::set{MediaType::video}},
         [](const Row& r) { return r.type == MediaType::video; }},
        {"dates", F{.startDate = at(100), .endDate = at(300)}, dated(100, 300)},
        {"start only", F{.startDate = at(200)}, dated(200, 1e9)},
        {"end only", F{.endDate = at(100)}, dated(-1e9, 100)},
        {"search", F{.searchText = "pIC-1"}, named},
        {"search in a chat", F{.conversationID = "c1", .searchText = "PIC-1"},
         [&](const Row& r) { return named(r) && inChats({"c1"})(r); }},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> expected;
        for (const auto& row : rows) {
            if (c.keeps(row)) {
                expected.push_back(row.id);
            }
        }
        // An empty selection would match an empty result for the wrong reason, so a case that
        // selects nothing stops the test.
        ASSERT_FALSE(expected.empty()) << c.what;
        EXPECT_EQ(store.countMediaItems(c.filter), std::int64_t(expected.size())) << c.what;
        // Steps through whole pages and at least one that begins past the end. With 55 rows the
        // offsets run from 0 to 56: the page at 49 holds six rows and the one at 56 is empty.
        for (std::size_t offset = 0; offset <= expected.size() + 7; offset += 7) {
            std::vector<std::int64_t> page;
            for (const auto& item : store.fetchMediaItems(c.filter, 7, std::int64_t(offset))) {
                page.push_back(item.id);
            }
            // Both ends are clamped to the size, since moving an iterator past end() is undefined.
            // Past the end the two meet and the wanted page is empty.
            const std::size_t from = std::min(offset, expected.size());
            const std::vector<std::int64_t> want(expected.begin() + std::ptrdiff_t(from),
                                                 expected.begin() +
                                                     std::ptrdiff_t(std::min(from + 7, expected.size())));
            EXPECT_EQ(page, want) << c.what << " at offset " << offset;
        }
    }
}

// A text search narrowed by the trigram side table finds exactly what reading every item finds, after
// the items were added, renamed, finished and deleted; texts under three characters are searched by
// reading every item.
TEST_F(ArchiveIndexStoreTest, SearchThroughTheSideTableEqualsTheScan) {
    addChat("+1555", ConversationKind::person, "Ann Lindqvist", "+1 555");
    addChat("g@g.us", ConversationKind::group, "Trip_2020");
    addChat("+2", ConversationKind::person, "Émile");
    // Differs from addItem by filling contact, phone and group name, all of which a search may
    // look at. The phone number is set only for chats whose id starts with "+". No media date is
    // given.
    const auto item = [&](const std::string& name, const std::string& chat, MediaType type,
                          std::optional<std::string> contact, std::optional<std::string> group = std::nullopt,
                          ImportItemStatus status = ImportItemStatus::imported) {
        const auto id =
            store.insertMediaItem({.sourceID = "AppDomain::Media/" + name,
                                   .sourcePath = "Media/" + name,
                                   .contentHash = "hash-" + name,
                                   .archiveRelPath = "Chats/" + chat + "/" + name,
                                   .fileName = name,
                                   .fileExtension = "jpg",
                                   .mediaType = type,
                                   .fileSize = 100,
                                   .importDate = at(1000),
                                   .conversationID = chat,
                                   .conversationKind = ConversationKind::person,
                                   .contactName = contact,
                                   .phoneNumber = chat.starts_with("+") ? std::optional(chat) : std::nullopt,
                                   .groupName = group,
                                   .status = status});
        if (status != ImportItemStatus::pending) {
            store.addLink(id, chat, std::nullopt, std::nullopt);
        }
        return id;
    };
    item("beach.jpg", "+1555", MediaType::photo, "Ann Lindqvist");
    item("100%.jpg", "g@g.us", MediaType::photo, "Bob", "Trip_2020");
    item("a_b.pdf", "g@g.us", MediaType::document, std::nullopt, "Trip_2020");
    item("axb.pdf", "g@g.us", MediaType::document, std::nullopt, "Trip_2020");
    item("ÉTÉ \"quoted\".opus", "+2", MediaType::audio, "Émile");
    item("été.mp4", "+2", MediaType::video, "émile");
    // Holds every three-character piece of "abcd", but not "abcd".
    item("abcxbcd.jpg", "+2", MediaType::photo, std::nullopt);
    const auto renamed = item("old-name.jpg", "+2", MediaType::photo, std::nullopt);
    // Its name contains "lindqvist", so an entry left behind in the side table after the delete
    // would turn up under "lindq" and "deleted".
    const auto gone = item("deleted-lindqvist.jpg", "+1555", MediaType::photo, std::nullopt);
    // A finished run brings the side table up to date; the items after it are read through.
    ImportRunSummary run;
    // The run is saved between two batches of items on purpose: those before it are in the side
    // table, those after it are not, and one search has to join both.
    run.id = "run-1";
    run.startedAt = at(1000);
    run.status = RunStatus::completed;
    store.saveImportRun(run);
    // covered holds the id of the last item taken into the side table. If it were not the one just
    // added, the comparison below would not be testing the mix of covered and later items.
    ASSERT_EQ(column("SELECT covered FROM media_search_state;"), std::to_string(gone));
    item("later-lindqvist.jpg", "+1555", MediaType::photo, std::nullopt);
    // Added and deleted without being covered, so the part of the search that reads later items
    // directly must not bring it back.
    const auto laterGone = item("later-gone-beach.jpg", "+1555", MediaType::photo, std::nullopt);
    store.deleteMediaItem(laterGone);
    const auto pending = item("pending-beach.jpg", "+1555", MediaType::photo, std::nullopt, std::nullopt,
                              ImportItemStatus::pending);
    // A forwarded copy: found through the second chat's name too.
    store.addLink(renamed, "+1555", std::nullopt, std::nullopt);
    // Renamed by SQL, past the store's methods, so the side table gets no word of it from them.
    // The path still holds "old-name.jpg", so the item is expected under its old name as well as
    // under "sunset".
    store.database().run("UPDATE media_items SET file_name = 'sunset.jpg' WHERE id = ?;", {renamed});
    store.deleteMediaItem(gone);
    // Finished only now, after the run was saved. A search for "pending-beach" must find it even
    // so.
    store.finalizeMediaItem(pending);

    // Covers texts on both sides of the three-character limit, such as "55" and "555", along with
    // wildcards, double quotes, accented letters, and text that matches a chat name, a phone
    // number, a type or a path.
    const std::vector<std::string> queries = {"lindq",
                                              "LINDQVIST",
                                              "Lindqvist Ann",
                                              "ann lind",
                                              "+1 5",
                                              "+1555",
                                              "555",
                                              "55",
                                              "a",
                                              "  beach  ",
                                              "100%",
                                              "%",
                                              "a_b",
                                              "_b.",
                                              "x",
                                              "jpg",
                                              "PDF",
                                              "photo",
                                              "Chats/",
                                              "Trip_",
                                              "trip_2020",
                                              "Émile",
                                              "émile",
                                              "ÉTÉ",
                                              "été",
                                              "\"quoted\"",
                                              "\"",
                                              "sunset",
                                              "old-name",
                                              "deleted",
                                              "pending-beach",
                                              "nothing like it",
                                              "ab",
                                              "abcd",
                                              "bcd",
                                              "Chats/+1555/beach.jpg",
                                              "Chats/+1555/beach.jpg!"};
    // Sorts the names, as the order of hits is tested elsewhere, and then appends the count, so
    // that one comparison covers both fetch and count. The limit of 100 is well above the number
    // of items.
    const auto search = [&](const std::string& text) {
        std::vector<std::string> found = names(store.fetchMediaItems({.searchText = text}, 100, 0));
        std::sort(found.begin(), found.end());
        found.push_back("count " + std::to_string(store.countMediaItems({.searchText = text})));
        return found;
    };
    // Makes sure that all eight parts of the side table are in place, so the searches that follow
    // can go through it.
    ASSERT_EQ(column("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'media_search%';"), "8");
    // All narrowed answers are collected first, because the drop below takes that way of searching
    // from the store.
    std::map<std::string, std::vector<std::string>> narrowed;
    for (const auto& q : queries) {
        narrowed[q] = search(q);
    }
    // The same store reading every item, once the side table is gone.
    store.database().execute("DROP TRIGGER media_search_update;");
    for (const auto& q : queries) {
        EXPECT_EQ(narrowed[q], search(q)) << q;
    }
    // beach.jpg matches by its contact, later-lindqvist.jpg by its name, and sunset.jpg through
    // its second chat. pending-beach.jpg is absent although its conversationID is that same chat:
    // it was never linked, and a chat's name is reached through links.
    EXPECT_EQ(narrowed["lindq"],
              (std::vector<std::string>{"beach.jpg", "later-lindqvist.jpg", "sunset.jpg", "count 3"}));
    EXPECT_EQ(narrowed["100%"], (std::vector<std::string>{"100%.jpg", "count 1"}));
    // abcxbcd.jpg contains both "abc" and "bcd", so three-character pieces alone would report it.
    // The candidates have to be checked against the whole text.
    EXPECT_EQ(narrowed["abcd"], (std::vector<std::string>{"count 0"}));
    EXPECT_EQ(narrowed["Chats/+1555/beach.jpg"], (std::vector<std::string>{"beach.jpg", "count 1"}));
    // "été.mp4" is not in the result, so case is ignored for plain ASCII letters but not for
    // accented ones.
    EXPECT_EQ(narrowed["ÉTÉ"], (std::vector<std::string>{"ÉTÉ \"quoted\".opus", "count 1"}));

    // An open that finds a piece missing makes the side table again from the items.
    store.database().execute("DROP TABLE media_search;");
    // A second store on the same directory while the first is still open. Its constructor does the
    // repair, and the count that follows is read through the first store's connection.
    Store reopened(tmp.path(), [this] { return now; });
    EXPECT_EQ(column("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'media_search%';"), "8");
    for (const auto& q : queries) {
        // Repeats the steps of search, which is bound to the first store. The rebuilt table must
        // give the same answers as before, with the rename and the deletes taken into account.
        std::vector<std::string> found = names(reopened.fetchMediaItems({.searchText = q}, 100, 0));
        std::sort(found.begin(), found.end());
        found.push_back("count " + std::to_string(reopened.countMediaItems({.searchText = q})));
        EXPECT_EQ(narrowed[q], found) << q;
    }
}
