/*
 * Runs the archive check on real files and a real index in a temporary directory, and compares the
 * returned counts, the progress calls and the outcome stored on each row. Tests add items through
 * the fixture, which records size and hash, then damage files or rows before calling verify. A
 * stored outcome and its time decide what is due later, so several tests call verify again on the
 * same store. The later tests cancel the check, kill it or deny it writing, to show which outcomes
 * survive.
 */
#include "core/archive/ArchiveVerifier.h"

#include "core/archive/ArchiveIndexStore.h"
#include "core/platform/Sha256.h"
#include "support/TempDir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <stop_token>
#include <sys/wait.h>
#include <unistd.h>

using namespace dunmere;
namespace fs = std::filesystem;

namespace {

constexpr double kDay = 86400;

class ArchiveVerifierTest : public ::testing::Test {
protected:
    ArchiveVerifierTest() : root(tmp / "Archive"), store(root) {}

    // An archived file with its finished row; the file holds content unless told otherwise.
    std::int64_t addItem(const std::string& rel, const std::string& content, bool writeIt = true,
                         ImportItemStatus status = ImportItemStatus::imported) {
        // With writeIt false the row still promises a file, which lets a test put nothing, a
        // folder or a link in its place.
        if (writeIt) {
            test::writeFile(root / rel, content);
        }
        ArchiveIndexStore::NewMediaItem item;
        item.sourceID = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared::" + rel;
        item.sourcePath = rel;
        // Hash and size come from the content argument and not from disk, so the row keeps
        // describing the original after a test overwrites the file.
        item.contentHash = platform::sha256Hex(content);
        item.archiveRelPath = rel;
        item.fileName = fs::path(rel).filename().string();
        item.fileExtension = "jpg";
        item.mediaType = MediaType::photo;
        item.fileSize = static_cast<std::int64_t>(content.size());
        item.importDate = timestampFromSeconds(1000);
        item.conversationID = "+4912345678";
        item.conversationKind = ConversationKind::person;
        item.status = status;
        return store.insertMediaItem(item);
    }

    // Stored outcome and time per item id.
    std::map<std::int64_t, std::pair<std::optional<std::string>, std::optional<double>>> stored() {
        // Reads the columns directly, past the verifier. An empty optional stands for a null
        // column, which here means that no check has stored an outcome for the item.
        std::map<std::int64_t, std::pair<std::optional<std::string>, std::optional<double>>> out;
        store.database().query("SELECT id, verify_status, verified_at FROM media_items;",
                               [&](const SQLiteRow& row) {
                                   out[*row.int64(0)] = {row.string(1), row.doubleValue(2)};
                               });
        return out;
    }

    // The order of these members matters: root is built from tmp and store from root. Destruction
    // runs the other way, so the store goes before the directory it lies in.
    test::TempDir tmp;
    fs::path root;
    ArchiveIndexStore store;
    // A fixed time, passed to verify instead of the clock, lets stored times be compared exactly
    // and keeps the ages in the tests from drifting.
    const Timestamp now = timestampFromSeconds(1'700'000'000);
};

TEST_F(ArchiveVerifierTest, EachKindOfDamageIsFoundAndStored) {
    const auto intact = addItem("People/Anna/2024/a.jpg", "photo-a");
    const auto altered = addItem("People/Anna/2024/b.jpg", "photo-b");
    // The same seven bytes in length as the original, so the size agrees and only the hash can
    // tell.
    test::writeFile(root / "People/Anna/2024/b.jpg", "photo-X");
    const auto longer = addItem("People/Anna/2024/c.jpg", "photo-c");
    // Eight bytes against the seven recorded, which is reported as a size mismatch although the
    // hash differs too.
    test::writeFile(root / "People/Anna/2024/c.jpg", "photo-cc");
    const auto deleted = addItem("People/Anna/2024/d.jpg", "photo-d", false);
    const auto folderInPlace = addItem("People/Anna/2024/e.jpg", "photo-e", false);
    fs::create_directories(root / "People/Anna/2024/e.jpg");
    // A link put in the file's place is not followed, even to the right content.
    const auto linked = addItem("People/Anna/2024/f.jpg", "photo-f", false);
    test::writeFile(tmp / "elsewhere.jpg", "photo-f");
    fs::create_symlink(tmp / "elsewhere.jpg", root / "People/Anna/2024/f.jpg");
    // A stored path that leaves the archive is never read, though a matching file lies there.
    test::writeFile(tmp / "outside.jpg", "photo-g");
    // The root is the Archive folder inside tmp, so this path resolves to tmp/outside.jpg, whose
    // content would match the recorded hash.
    const auto escaping = addItem("../outside.jpg", "photo-g", false);
    const auto pending = addItem("People/Anna/2024/h.jpg", "photo-h", true, ImportItemStatus::pending);

    ArchiveVerifier verifier(root, store);
    const ArchiveVerifier::Result result = verifier.verify(ArchiveVerifier::Scope::all(), now);

    ArchiveVerifier::Result expected;
    // Eight items were added, but the pending one is not counted. The four missing are the deleted
    // file, the folder, the link and the escaping path: anything but a regular file inside the
    // archive counts as missing.
    expected.checked = 7;
    expected.ok = 1;
    expected.missing = 4;
    expected.sizeMismatch = 1;
    expected.hashMismatch = 1;
    EXPECT_EQ(result, expected);
    EXPECT_EQ(result.failed(), 6);
    EXPECT_EQ(result.ok + result.failed(), result.checked);

    const auto rows = stored();
    const double at = secondsSince1970(now);
    EXPECT_EQ(rows.at(intact), std::make_pair(std::optional<std::string>("ok"), std::optional<double>(at)));
    EXPECT_EQ(rows.at(altered).first, "hash_mismatch");
    EXPECT_EQ(rows.at(longer).first, "size_mismatch");
    for (const auto id : {deleted, folderInPlace, linked, escaping}) {
        EXPECT_EQ(rows.at(id).first, "missing") << id;
        EXPECT_EQ(rows.at(id).second, at);
    }
    EXPECT_EQ(rows.at(pending).first, std::nullopt);
}

TEST_F(ArchiveVerifierTest, DueScopeSkipsRecentGoodChecksOnly) {
    const auto stale = addItem("a.jpg", "a");
    const auto recent = addItem("b.jpg", "b");
    const auto atCutoff = addItem("c.jpg", "c");
    const auto failedJustNow = addItem("d.jpg", "d");
    const auto never = addItem("e.jpg", "e");
    // An item is due when its last good check is older than the cutoff. At 31 days it is due and
    // at 29 it is not; an age exactly equal to the cutoff still counts as recent.
    store.setVerification(stale, VerifyStatus::ok, now - Seconds(31 * kDay));
    store.setVerification(recent, VerifyStatus::ok, now - Seconds(29 * kDay));
    store.setVerification(atCutoff, VerifyStatus::ok, now - Seconds(ArchiveVerifier::kDefaultDueAge));
    // A failure is due again whatever its age, here one minute, so a repaired file does not keep
    // its bad outcome until the cutoff passes. The file is intact, so this check turns it to ok.
    store.setVerification(failedJustNow, VerifyStatus::missing, now - Seconds(60));

    ArchiveVerifier verifier(root, store);
    const auto result = verifier.verify(ArchiveVerifier::Scope::byDefault(), now);
    EXPECT_EQ(result.checked, 3);
    EXPECT_EQ(result.ok, 3);
    EXPECT_EQ(result.skippedRecent, 2);

    const auto rows = stored();
    const double at = secondsSince1970(now);
    for (const auto id : {stale, failedJustNow, never}) {
        EXPECT_EQ(rows.at(id), std::make_pair(std::optional<std::string>("ok"), std::optional<double>(at)))
            << id;
    }
    // Skipped items keep their earlier time. Were it moved to now, repeated checks would push the
    // next real one away for ever.
    EXPECT_EQ(rows.at(recent).second, secondsSince1970(now - Seconds(29 * kDay)));
    EXPECT_EQ(rows.at(atCutoff).second, secondsSince1970(now - Seconds(ArchiveVerifier::kDefaultDueAge)));

    // Everything is fresh now; the all scope checks it anyway and skips nothing.
    EXPECT_EQ(verifier.verify(ArchiveVerifier::Scope::byDefault(), now).checked, 0);
    const auto all = verifier.verify(ArchiveVerifier::Scope::all(), now);
    EXPECT_EQ(all.checked, 5);
    EXPECT_EQ(all.skippedRecent, 0);
}

TEST_F(ArchiveVerifierTest, ProgressAfterFirstEveryFiftiethAndLast) {
    // Progress comes after item 1, then every 50 items, then after the last. With 120 items that
    // gives 1, 51, 101 and 120; with 51 the last item is also a step and is reported once.
    const std::vector<std::pair<int, std::vector<std::int64_t>>> cases = {
        {1, {1}}, {50, {1, 50}}, {51, {1, 51}}, {120, {1, 51, 101, 120}}};
    int made = 0;
    for (const auto& [count, expectedDone] : cases) {
        // Items stay from case to case and only the difference is added, so the counts in cases
        // must rise. The all scope is needed below because earlier cases have left their items
        // freshly checked.
        for (; made < count; ++made) {
            addItem("f" + std::to_string(made) + ".jpg", "content " + std::to_string(made));
        }
        std::vector<std::int64_t> done;
        ArchiveVerifier verifier(root, store);
        verifier.verify(ArchiveVerifier::Scope::all(), now, [&](std::int64_t d, std::int64_t total) {
            EXPECT_EQ(total, count);
            done.push_back(d);
        });
        EXPECT_EQ(done, expectedDone) << count << " items";
    }
}

TEST_F(ArchiveVerifierTest, NothingToCheckReportsNothing) {
    // The file exists and matches, so only the pending status keeps this item out of the check.
    addItem("p.jpg", "p", true, ImportItemStatus::pending);
    ArchiveVerifier verifier(root, store);
    bool called = false;
    const auto result = verifier.verify(ArchiveVerifier::Scope::byDefault(), now,
                                        [&](std::int64_t, std::int64_t) { called = true; });
    EXPECT_EQ(result, ArchiveVerifier::Result{});
    EXPECT_FALSE(called);
}

TEST_F(ArchiveVerifierTest, CancellationKeepsWhatWasStoredAndTheRestStaysDue) {
    for (int i = 0; i < 5; ++i) {
        addItem("f" + std::to_string(i) + ".jpg", "content " + std::to_string(i));
    }
    ArchiveVerifier verifier(root, store);

    std::stop_source before;
    before.request_stop();
    // The stop is already requested on entry, so not even the first item is checked.
    auto result = verifier.verify(ArchiveVerifier::Scope::byDefault(), now, {}, before.get_token());
    EXPECT_EQ(result.checked, 0);
    EXPECT_TRUE(result.cancelled);
    for (const auto& [id, outcome] : stored()) {
        EXPECT_EQ(outcome.first, std::nullopt) << id;
    }

    // Stop asked while the first item reports its progress: that item stays checked.
    std::stop_source during;
    result = verifier.verify(
        ArchiveVerifier::Scope::byDefault(), now, [&](std::int64_t, std::int64_t) { during.request_stop(); },
        during.get_token());
    EXPECT_EQ(result.checked, 1);
    EXPECT_EQ(result.ok, 1);
    EXPECT_TRUE(result.cancelled);

    result = verifier.verify(ArchiveVerifier::Scope::byDefault(), now);
    // Five items less the one stored before the stop. That one is skipped as recent, which proves
    // its outcome reached the index and not just the returned counts.
    EXPECT_EQ(result.checked, 4);
    EXPECT_EQ(result.skippedRecent, 1);
    EXPECT_FALSE(result.cancelled);
}

// Enough items that the files are checked ahead of the outcomes stored, with every outcome among
// them: each must land on its own item, in any position.
TEST_F(ArchiveVerifierTest, ManyItemsEachGetTheirOwnOutcome) {
    std::map<std::int64_t, std::string> expected;
    ArchiveVerifier::Result counts;
    for (int i = 0; i < 300; ++i) {
        const std::string rel = "Chat/" + std::to_string(i) + ".jpg";
        const std::string content = "content of item " + std::to_string(i);
        const auto id = addItem(rel, content);
        // The first matching rule wins, and the expected outcome follows the same order. Item 38
        // fits both the first and the last rule (38 % 11 is 5, 38 % 7 is 3) and counts as missing;
        // item 45 fits the second and third and counts as a size mismatch.
        if (i % 11 == 5) {
            fs::remove(root / rel);
            expected[id] = "missing";
            ++counts.missing;
        } else if (i % 13 == 6) {
            // Recorded far larger than it is: decided without reading, and large enough to hold the
            // checks ahead to one such item at a time.
            store.database().run("UPDATE media_items SET file_size = ? WHERE id = ?;",
                                 {std::int64_t(64) << 20, id});
            expected[id] = "size_mismatch";
            ++counts.sizeMismatch;
        } else if (i % 7 == 3) {
            // Only the case of the letters changes, so the length stays equal and the file has to
            // be hashed to be found out.
            test::writeFile(root / rel, "CONTENT of item " + std::to_string(i));
            expected[id] = "hash_mismatch";
            ++counts.hashMismatch;
        } else {
            expected[id] = "ok";
            ++counts.ok;
        }
    }
    counts.checked = 300;

    ArchiveVerifier verifier(root, store);
    EXPECT_EQ(verifier.verify(ArchiveVerifier::Scope::all(), now), counts);
    // The totals would still agree if two items had swapped outcomes, so each row is compared by
    // its id.
    for (const auto& [id, outcome] : stored()) {
        EXPECT_EQ(outcome.first, expected.at(id)) << id;
    }
}

// Files past the stop may already have been read, but none of their outcomes is stored.
TEST_F(ArchiveVerifierTest, NothingPastTheStopIsStored) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 300; ++i) {
        ids.push_back(addItem("f" + std::to_string(i) + ".jpg", "content " + std::to_string(i)));
    }
    ArchiveVerifier verifier(root, store);
    std::stop_source stop;
    const auto result = verifier.verify(
        ArchiveVerifier::Scope::all(), now,
        [&](std::int64_t done, std::int64_t) {
            // The number must be one at which progress is reported (1, 51, 101 and so on); with
            // 60, for instance, the stop would never be requested.
            if (done == 51) {
                stop.request_stop();
            }
        },
        stop.get_token());
    EXPECT_EQ(result.checked, 51);
    EXPECT_EQ(result.ok, 51);
    EXPECT_TRUE(result.cancelled);
    const auto rows = stored();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Items are checked in the order they were added, so indexes 0 to 50 are the 51 done
        // before the stop.
        EXPECT_EQ(rows.at(ids[i]).first, i < 51 ? std::optional<std::string>("ok") : std::nullopt) << i;
    }
}

// Outcomes are stored in batches: a check killed part-way keeps whole batches, in item order, and the
// next check does the rest.
TEST_F(ArchiveVerifierTest, AKilledCheckKeepsWholeBatchesAndTheNextCheckDoesTheRest) {
    constexpr int kItems = 600;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < kItems; ++i) {
        ids.push_back(addItem("f" + std::to_string(i) + ".jpg", "content " + std::to_string(i)));
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's own connection; the parent's is never touched here.
        ArchiveIndexStore child(root);
        ArchiveVerifier(root, child)
            .verify(ArchiveVerifier::Scope::all(), now, [](std::int64_t done, std::int64_t) {
                // Progress is reported at 451, nine steps of 50 after the first item, well before
                // the end at 600. SIGKILL cannot be caught, so no destructor or final write runs
                // in the child and only what was already committed remains. Exit code 3 would mean
                // that the check finished unharmed, and the signal test below would fail.
                if (done == 451) {
                    ::raise(SIGKILL);
                }
            });
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const auto rows = stored();
    std::size_t kept = 0;
    // Counts the unbroken run of ok from the first item. The loop after it demands that everything
    // behind that run is empty, so a gap or a stray later outcome fails the test.
    while (kept < ids.size() && rows.at(ids[kept]).first == "ok") {
        ++kept;
    }
    for (std::size_t i = kept; i < ids.size(); ++i) {
        EXPECT_EQ(rows.at(ids[i]).first, std::nullopt) << i;
    }
    // A batch closes after a few hundred items (or sooner on a slow machine), so by the 451st at least
    // one was stored, and nothing past the kill.
    EXPECT_GE(kept, 1u);
    EXPECT_LE(kept, 451u);

    const auto rest = ArchiveVerifier(root, store).verify(ArchiveVerifier::Scope::byDefault(), now);
    // The exact number kept depends on when batches closed, so the rest is worked out from it: if
    // 300 were kept, 300 would be checked now and 300 skipped.
    EXPECT_EQ(rest.checked, kItems - static_cast<std::int64_t>(kept));
    EXPECT_EQ(rest.skippedRecent, static_cast<std::int64_t>(kept));
    for (const auto& [id, outcome] : stored()) {
        EXPECT_EQ(outcome.first, "ok") << id;
    }
}

} // namespace

TEST_F(ArchiveVerifierTest, AnIndexThatCannotBeWrittenStillGetsTheWholeCheck) {
    for (int i = 0; i < 60; ++i) {
        addItem("f" + std::to_string(i) + ".jpg", "content " + std::to_string(i));
    }
    fs::remove(root / "f7.jpg");
    // Nine bytes, just as long as "content 8", so the damage shows in the hash. The test accepts
    // either kind of mismatch, since its subject is the storing.
    test::writeFile(root / "f8.jpg", "changed!!");
    // A connection that may not write: every store fails, as on a full disk or a read-only file.
    const auto reader = ArchiveIndexStore::openForReading(root);
    ASSERT_TRUE(reader);
    std::vector<std::int64_t> progress;
    const auto result = ArchiveVerifier(root, *reader)
                            .verify(ArchiveVerifier::Scope::all(), now,
                                    [&](std::int64_t done, std::int64_t) { progress.push_back(done); });
    EXPECT_EQ(result.checked, 60);
    EXPECT_EQ(result.ok, 58);
    EXPECT_EQ(result.missing, 1);
    EXPECT_EQ(result.sizeMismatch + result.hashMismatch, 1);
    // Failed writes neither end the check early nor disturb the progress steps: all 60 files are
    // still judged.
    EXPECT_EQ(progress, (std::vector<std::int64_t>{1, 51, 60}));
    // The failure to store comes back as a message in the result instead of as an exception, so
    // the counts are not lost with it.
    ASSERT_TRUE(result.notStored.has_value());
    EXPECT_NE(result.notStored->find("readonly"), std::string::npos) << *result.notStored;
    EXPECT_EQ(result.notStored->find("UPDATE"), std::string::npos) << "no statement text in the message";
    // Read through the fixture's own connection, which confirms that the index was left as it was.
    for (const auto& [id, outcome] : stored()) {
        EXPECT_FALSE(outcome.first.has_value()) << id;
    }
}
