/*
 * Checks how Diagnostics turns an archive's index into a report of counts and shapes without
 * personal text. The fixture gives each test a fresh archive folder with an open
 * ArchiveIndexStore; tests fill it through the store, then ask a Scrubber to rewrite strings or
 * call Diagnostics::build on the folder. Scrubber reads the names and paths it must hide from the
 * same database, so the tests insert their rows before making one. Diagnostics::write puts the
 * report into JSON, which is parsed back and compared.
 */
#include "core/archive/Diagnostics.h"

#include "core/archive/ArchiveIndexStore.h"
#include "core/sqlite/SQLiteError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>

using namespace dunmere;
namespace fs = std::filesystem;

namespace {

// Inserts one item and links it to the chat it is filed under, so each call adds one to both the
// item and the link totals. Hash, source ID and archive path are built from rel, so a test passes
// a different rel for each item.
std::int64_t addItem(ArchiveIndexStore& store, const std::string& rel, const std::string& conversationID,
                     ConversationKind kind, ImportItemStatus status = ImportItemStatus::imported,
                     std::optional<double> mediaDate = std::nullopt) {
    ArchiveIndexStore::NewMediaItem item;
    item.sourceID = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared::Message/Media/" + rel;
    item.sourcePath = "Message/Media/" + rel;
    item.contentHash = "hash-" + rel;
    item.archiveRelPath = rel;
    item.fileName = fs::path(rel).filename().string();
    item.fileExtension = "jpg";
    item.mediaType = MediaType::photo;
    item.fileSize = 100;
    // Left unset when no date is given, which the report counts as an undated item.
    if (mediaDate) {
        item.mediaDate = timestampFromSeconds(*mediaDate);
    }
    item.importDate = timestampFromSeconds(1000);
    item.conversationID = conversationID;
    item.conversationKind = kind;
    item.status = status;
    const auto id = store.insertMediaItem(item);
    store.addLink(id, conversationID, item.sourceID, std::nullopt);
    return id;
}

class DiagnosticsTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: root needs tmp and the store needs
    // root, so tmp must stay first. They are destroyed the other way round, which closes the store
    // before tmp goes.
    DiagnosticsTest() : root(tmp / "Archive"), store(std::make_unique<ArchiveIndexStore>(root)) {}

    Diagnostics::Scrubber scrubber() { return Diagnostics::Scrubber(store->database(), root); }

    test::TempDir tmp;
    fs::path root;
    // Held by pointer so that a test can close the index with reset() before it builds a report
    // from the folder.
    std::unique_ptr<ArchiveIndexStore> store;
    const Timestamp now = timestampFromSeconds(1709993100); // 2024-03-09T14:05:00Z
};

TEST_F(DiagnosticsTest, ScrubRemovesEverythingPersonalInOrder) {
    // The display name is stored with blanks and a tab around it; the check on texts() further
    // down expects it without them.
    store->upsertConversation({"+4915112345678", ConversationKind::person, "4915112345678@s.whatsapp.net",
                               "+4915112345678", "  Anna Berg\t", "Anna Berg", 0});
    store->upsertConversation(
        {"+4917000000", ConversationKind::person, std::nullopt, std::nullopt, "Al", "Al", 0});
    store->upsertConversation(
        {"+4917000001", ConversationKind::person, std::nullopt, std::nullopt, "Bob", "Bob", 0});
    store->upsertConversation(
        {"+4917000002", ConversationKind::person, std::nullopt, std::nullopt, "Anna", "Anna", 0});
    // Two user-perceived characters written with three code points: too short to collect.
    store->upsertConversation(
        {"+4917000003", ConversationKind::person, std::nullopt, std::nullopt, "e\u0301x", "ex", 0});
    addItem(*store, "People/Anna Berg/2024/IMG_0042.JPG", "+4915112345678", ConversationKind::person);
    const Diagnostics::Scrubber s = scrubber();

    // The marks show which rule applied: <redacted> for a collected text, <q> for a quoted part,
    // <id> for an address with an @, <path> for a slash-led path and # for a run of digits, so 12
    // gives a single #. Digits outside ASCII count as well. Al stays because two characters are
    // too few, while Bob with three is replaced.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // The root first, then the stored relative path, then the slash-led rest is a path.
        {root.string() + "/People/Anna Berg/2024/IMG_0042.JPG", "<archive><path>"},
        {"Could not copy \"IMG_0042.JPG\" after 12 tries", "Could not copy <q> after # tries"},
        {"Al and Bob", "Al and <redacted>"},
        // The longer name goes first, so no half of it is left behind.
        {"Anna Berg wrote", "<redacted> wrote"},
        {"Anna wrote", "<redacted> wrote"},
        {"ex and e\u0301x", "ex and e\u0301x"},
        {"mail to someone@example.org now", "mail to <id> now"},
        {"\u201Csmart quotes\u201D and 'single' ones", "<q> and <q> ones"},
        {"disk /dev/sda1 and folder /a/b/", "disk <path> and folder <path>"},
        {"\u0663\u0664 Arabic-Indic digits and 7", "# Arabic-Indic digits and #"},
        {"no personal data", "no personal data"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(s.scrub(input), expected) << input;
    }
    EXPECT_EQ(s.rootPath(), root.lexically_normal().string());
    const auto& texts = s.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Anna Berg"), texts.end()) << "trimmed of blanks";
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Al"), texts.end());
    // Longest first, in user-perceived characters.
    ASSERT_GE(texts.size(), 2u);
    // The item's sourceID is longer still, as it puts a domain and "::" before this same path.
    // That the bare path comes first shows that the sourceID is not collected as a text of its
    // own.
    EXPECT_EQ(texts.front(), "Message/Media/People/Anna Berg/2024/IMG_0042.JPG");
}

// The fast lookup must give what replacing each collected text in turn, longest first, gives. Over
// letters that "<redacted>" does not hold the two agree exactly.
TEST_F(DiagnosticsTest, ScrubMatchesReplacingEachTextInTurn) {
    // A fixed seed makes a failure repeatable. Names and sample texts are drawn from this one
    // generator in turn, so changing how many names are drawn also changes the texts tested below.
    std::mt19937 random(7);
    auto word = [&](int minLength, int maxLength) {
        static const char kLetters[] = "xyzXYZ-_ ";
        std::string w;
        const int length = std::uniform_int_distribution<int>(minLength, maxLength)(random);
        for (int i = 0; i < length; ++i) {
            // The nine letters have indexes 0 to 8; index 9 would be the terminating null. With so
            // few letters, names can overlap or contain one another, which is where the two
            // methods could differ.
            w += kLetters[std::uniform_int_distribution<int>(0, 8)(random)];
        }
        return w;
    };
    for (int i = 0; i < 300; ++i) {
        store->upsertConversation({"c" + std::to_string(i), ConversationKind::group, std::nullopt,
                                   std::nullopt, word(3, 7), "f", 0});
    }
    const Diagnostics::Scrubber s = scrubber();
    // The slow method that scrub() is measured against. For each collected text it makes one pass
    // from left to right and replaces matches that do not overlap. With t = "xyz" and text =
    // "xyzxyz", the matches at 0 and 3 move from to 3 and then 6, and the result is two marks in a
    // row.
    auto reference = [&](std::string text) {
        for (const std::string& t : s.texts()) {
            std::string out;
            std::size_t from = 0;
            // The search goes on behind the last match, never inside it. An empty t would leave
            // from where it is and the loop would not end, so it relies on texts() holding no
            // empty text.
            for (std::size_t at = text.find(t); at != std::string::npos; at = text.find(t, from)) {
                out += text.substr(from, at - from) + "<redacted>";
                from = at + t.size();
            }
            text = out + text.substr(from);
        }
        return text;
    };
    for (int i = 0; i < 300; ++i) {
        const std::string text = word(0, 40);
        // The texts have no slash, quote, "@" or digit, so only the redaction step changes them.
        ASSERT_EQ(s.scrub(text), reference(text)) << text;
    }
}

// In these cases well-known folder names stay, and another folder becomes <id> if it holds a digit
// and <dir> if not. Empty parts between slashes vanish. After three folders the rest is folded
// into one ellipsis: Message, Media and the chat folder use up the three, so a and b together give
// one mark. The last part becomes * with its final extension in lower case, hence x.Tar.GZ gives
// *.gz, and a bare trailing dot gives no extension.
TEST(DiagnosticsPathShapeTest, KeepsOnlyTheShape) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Message/Media/4915112345678@s.whatsapp.net/a/b/IMG_1.JPG", "Message/Media/<id>/\u2026/*.jpg"},
        {"People/Anna/2024/notes", "People/<dir>/<id>/*"},
        {"/Unknown Contact//Unmapped/x.Tar.GZ", "Unknown Contact/Unmapped/*.gz"},
        {"Groups/Hiking 2/file.", "Groups/<id>/*"},
        {"Media/caf\u00E9/\u0663/x.heic", "Media/<dir>/<id>/*.heic"},
        {"photo.jpg", "*.jpg"},
        {"", ""},
        {"///", ""},
    };
    for (const auto& [path, shape] : cases) {
        EXPECT_EQ(Diagnostics::pathShape(path), shape) << path;
    }
}

TEST_F(DiagnosticsTest, EmptyArchiveGivesZerosAndEmptyLists) {
    // The fixture has already created the index on disk; closing it here leaves build() to open
    // the folder by itself.
    store.reset();
    const Diagnostics::Report report = Diagnostics::build(root, "cli", now);
    EXPECT_EQ(report.format, 1);
    EXPECT_EQ(report.generatedAt, now);
    EXPECT_EQ(report.appVersion, "cli");
    EXPECT_FALSE(report.os.empty());
    EXPECT_EQ(report.schemaVersion, ArchiveIndexStore::schemaVersion);
    EXPECT_TRUE(report.runs.empty());
    EXPECT_TRUE(report.issues.empty());
    // The keys are present even with nothing to count, so a reader finds 0 rather than a gap.
    // Adding a total or a count group to the report means changing these sizes.
    ASSERT_EQ(report.totals.size(), 8u);
    for (const auto& [key, value] : report.totals) {
        EXPECT_EQ(value, 0) << key;
    }
    ASSERT_EQ(report.counts.size(), 8u);
    for (const auto& [key, inner] : report.counts) {
        EXPECT_TRUE(inner.empty()) << key;
    }
}

// Builds an archive whose totals can be worked out by hand. The IDs of the person chats cover
// phone, lid and other; the group chat counts by kind but not in personConversationsByIdKind,
// whose three entries add up to the three person chats.
TEST_F(DiagnosticsTest, CountsRunsAndIssueGroups) {
    store->upsertConversation(
        {"+4915112345678", ConversationKind::person, std::nullopt, std::nullopt, "Anna", "A", 0});
    store->upsertConversation(
        {"123@lid", ConversationKind::person, std::nullopt, std::nullopt, "Lid", "L", 0});
    store->upsertConversation({"abc", ConversationKind::person, std::nullopt, std::nullopt, "Other", "O", 0});
    store->upsertConversation(
        {"g@g.us", ConversationKind::group, std::nullopt, std::nullopt, "Group", "G", 0});
    const auto a = addItem(*store, "People/A/2024/a.jpg", "+4915112345678", ConversationKind::person,
                           ImportItemStatus::imported, 5.0);
    // A second chat for the same item: links rise to 3 + 1 = 4, while the item count stays at 3
    // and itemsInMoreThanOneChat becomes 1.
    store->addLink(a, "g@g.us", std::nullopt, std::nullopt);
    addItem(*store, "People/A/2024/b.jpg", "+4915112345678", ConversationKind::person);
    addItem(*store, "People/A/2024/c.jpg", "+4915112345678", ConversationKind::person,
            ImportItemStatus::pending);
    // The two items left alone have no verify status and are counted under the key "null".
    store->setVerification(a, VerifyStatus::ok, now);
    fs::create_directories(root / ".archive-manifest");
    test::writeFile(root / ".archive-manifest/R1.jsonl", "");
    // Counted as well: manifestFiles does not go by the extension.
    test::writeFile(root / ".archive-manifest/notes.txt", "");

    ImportRunSummary finished;
    finished.id = "R1";
    finished.startedAt = timestampFromSeconds(100);
    finished.finishedAt = timestampFromSeconds(112.5);
    finished.completenessNote = "Backup at " + root.string() + " was fine";
    // Differs from the 1 + 2 + ... + 60 = 1830 issues recorded below, so the report must take this
    // number from the run and not count the issues.
    finished.errorCount = 61;
    finished.backupEncrypted = true;
    finished.status = RunStatus::completedWithErrors;
    store->saveImportRun(finished);
    ImportRunSummary running;
    running.id = "R2";
    // With no finishedAt there is no duration to work out, and the report leaves it unset.
    running.startedAt = timestampFromSeconds(200);
    running.status = RunStatus::running;
    store->saveImportRun(running);
    // 60 distinct groups: group i holds i + 1 issues.
    for (int group = 0; group < 60; ++group) {
        for (int n = 0; n <= group; ++n) {
            // The number n becomes # in the scrubbed reason, so the calls of one group share path
            // shape and reason and are counted together. The extension keeps the groups apart.
            // Group 59, for example, records h.59x 60 times with 59 / 26 + 1 = 3 letters Q, which
            // is the front entry checked at the end.
            store->recordIssue("R1",
                               "Message/Media/x/" + std::string(1, static_cast<char>('a' + group % 26)) +
                                   "." + std::to_string(group) + "x",
                               "Could not copy file " + std::to_string(n) + ": reason " +
                                   std::string(static_cast<std::size_t>(group / 26 + 1), 'Q'));
        }
    }

    // Read while the writer's connection is still open, as during an import.
    const Diagnostics::Report report = Diagnostics::build(root, "1.2", now);
    EXPECT_EQ(report.totals.at("items"), 3);
    EXPECT_EQ(report.totals.at("bytes"), 300);
    EXPECT_EQ(report.totals.at("links"), 4);
    EXPECT_EQ(report.totals.at("conversations"), 4);
    EXPECT_EQ(report.totals.at("itemsInMoreThanOneChat"), 1);
    EXPECT_EQ(report.totals.at("undatedItems"), 2);
    EXPECT_EQ(report.totals.at("pendingItems"), 1);
    EXPECT_EQ(report.totals.at("manifestFiles"), 2);
    EXPECT_EQ(report.counts.at("itemsByVerifyStatus"),
              (std::map<std::string, std::int64_t>{{"null", 2}, {"ok", 1}}));
    EXPECT_EQ(report.counts.at("itemsByStatus"),
              (std::map<std::string, std::int64_t>{{"imported", 2}, {"pending", 1}}));
    EXPECT_EQ(report.counts.at("conversationsByKind"),
              (std::map<std::string, std::int64_t>{{"group", 1}, {"person", 3}}));
    EXPECT_EQ(report.counts.at("personConversationsByIdKind"),
              (std::map<std::string, std::int64_t>{{"lid", 1}, {"other", 1}, {"phone", 1}}));

    ASSERT_EQ(report.runs.size(), 2u);
    // Runs come newest first: R2 started at 200, R1 at 100.
    EXPECT_EQ(report.runs[0].status, "running");
    EXPECT_EQ(report.runs[0].durationSeconds, std::nullopt);
    EXPECT_EQ(report.runs[1].durationSeconds, 12.5);
    EXPECT_EQ(report.runs[1].errorCount, 61);
    EXPECT_TRUE(report.runs[1].backupEncrypted);
    EXPECT_EQ(report.runs[1].note, "Backup at <archive> was fine");

    // The list stops at 50 groups, largest first. Counts run from 60 down to 1, so the ten
    // smallest groups are dropped and the last one kept has 11.
    ASSERT_EQ(report.issues.size(), 50u);
    EXPECT_EQ(report.issues.front().count, 60);
    EXPECT_EQ(report.issues.front().reason, "Could not copy file #: reason QQQ");
    EXPECT_EQ(report.issues.front().pathShape, "Message/Media/<dir>/*.59x");
    EXPECT_EQ(report.issues.back().count, 11);
    for (std::size_t i = 1; i < report.issues.size(); ++i) {
        EXPECT_GE(report.issues[i - 1].count, report.issues[i].count);
    }
}

TEST_F(DiagnosticsTest, WrittenFileIsSortedEscapedRepeatableAndReadsBack) {
    ImportRunSummary running;
    running.id = "R";
    running.startedAt = timestampFromSeconds(1709993100.75);
    running.completenessNote = "";
    running.status = RunStatus::running;
    store->saveImportRun(running);
    store->recordIssue("R", "People/A/2024/x.jpg", "failed");
    store.reset();
    const Diagnostics::Report report = Diagnostics::build(root, "dev", now);

    const fs::path out = tmp / "Archive Diagnostics.json";
    // An older file in the way must be replaced whole, or the parse below would meet leftover
    // text.
    test::writeFile(out, "old");
    Diagnostics::write(report, out);
    const std::string first = test::readFile(out);
    Diagnostics::write(report, out);
    EXPECT_EQ(test::readFile(out), first);

    EXPECT_NE(first.find("\"generatedAt\": \"2024-03-09T14:05:00Z\""), std::string::npos) << first;
    // Slashes are written with a backslash before them, which JSON allows and a parser turns back
    // into plain slashes.
    EXPECT_NE(first.find("\"pathShape\": \"People\\/<dir>\\/<id>\\/*.jpg\""), std::string::npos) << first;
    // An unset duration leaves its key out; it is not written as null.
    EXPECT_EQ(first.find("durationSeconds"), std::string::npos);
    // find() gives npos, the largest size_t, for an absent key, so a key missing from this chain
    // fails the check where it stands on the left.
    EXPECT_LT(first.find("\"appVersion\""), first.find("\"counts\""));
    EXPECT_LT(first.find("\"counts\""), first.find("\"format\""));
    EXPECT_LT(first.find("\"format\""), first.find("\"generatedAt\""));
    EXPECT_LT(first.find("\"runs\""), first.find("\"schemaVersion\""));

    const auto decoded = nlohmann::json::parse(first).get<Diagnostics::Report>();
    // The run's start loses its fraction in the file; generatedAt needs no such change, because
    // now is already a whole second.
    Diagnostics::Report expected = report;
    expected.runs[0].startedAt = timestampFromSeconds(1709993100); // whole seconds in the file
    EXPECT_EQ(decoded, expected);

    // Nothing half-written is left when the folder does not exist.
    EXPECT_THROW(Diagnostics::write(report, tmp / "missing/report.json"), DiagnosticsError);
    // The two successful writes went to this folder, so names left behind by those would show up
    // here too.
    for (const auto& entry : fs::directory_iterator(tmp.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".diagnostics-")) << entry.path();
    }
}

// Uses a folder of its own, since the fixture has already made an index in root. The attempt must
// fail without creating an empty database, which SQLite does when a file is opened with its create
// flag.
TEST_F(DiagnosticsTest, MissingIndexIsAnError) {
    test::TempDir empty;
    EXPECT_THROW(Diagnostics::build(empty.path(), "cli", now), SQLiteError);
    EXPECT_FALSE(fs::exists(empty / "Archive Index.sqlite"));
}

} // namespace
