/*
 * Checks how a coverage report is built from an archive index and how it is written as CSV. The
 * build tests fill a store with chats and import runs, call CoverageReport::build with a pause
 * flag and a fixed time, and compare statuses, labels and warnings. The CSV tests need no store:
 * they pass single values to csvField, or fill rows by hand and compare the whole text of csv().
 * Expected texts are spelled out, so new wording in the report has to be repeated here.
 */
#include "core/archive/CoverageReport.h"

#include "core/archive/ArchiveIndexStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace dunmere;
namespace fs = std::filesystem;

namespace {

using Status = CoverageReport::Status;

// The count is part of the text, so this fits only runs saved with an error count of 4.
const std::string kCouldNotCopy4 =
    "The last import could not copy 4 file(s). See Import History, fix the cause, and import again before "
    "deleting.";
const std::string kFailed =
    "The last import failed; media added to the phone since the previous import may not "
    "be archived. Run an import again before deleting.";
const std::string kCancelled = "The last import was cancelled; media added to the phone since the previous "
                               "import may not be archived. Run an import again before deleting.";

// A chat with `items` finished items, the first `ok` verified ok and the next `failed` missing.
void addChat(ArchiveIndexStore& store, const std::string& id, ConversationKind kind, const std::string& name,
             int items, int ok, int failed = 0) {
    // Stands before the loop, so a chat with zero items still exists in the store; the rule order
    // test needs that to show that such a chat gets no row.
    store.upsertConversation({id, kind, std::nullopt, std::nullopt, name, name, 0});
    for (int i = 0; i < items; ++i) {
        ArchiveIndexStore::NewMediaItem item;
        item.sourceID = "src::" + id + std::to_string(i);
        item.sourcePath = item.sourceID;
        item.contentHash = item.sourceID;
        item.archiveRelPath = name + "/" + std::to_string(i) + ".jpg";
        item.fileName = std::to_string(i) + ".jpg";
        item.fileExtension = "jpg";
        item.importDate = timestampFromSeconds(1);
        item.conversationID = id;
        item.conversationKind = kind;
        item.status = ImportItemStatus::imported;
        const auto mediaID = store.insertMediaItem(item);
        store.addLink(mediaID, id, item.sourceID, std::nullopt);
        // Items past ok + failed get no verification at all. With 10 items, ok 7 and failed 1,
        // indexes 0 to 6 are ok, 7 is missing, and 8 and 9 stay unverified.
        if (i < ok) {
            store.setVerification(mediaID, VerifyStatus::ok, timestampFromSeconds(2));
        } else if (i < ok + failed) {
            store.setVerification(mediaID, VerifyStatus::missing, timestampFromSeconds(2));
        }
    }
}

// The directory member is declared before the store, so it exists when the store opens inside it
// and is destroyed after it. GoogleTest builds a new fixture for each test, so no chats or runs
// carry over.
class CoverageReportTest : public ::testing::Test {
protected:
    CoverageReportTest() : store(tmp / "Archive") {}

    // Takes the raw status text. A running run keeps no finish time, any other ends 10 seconds
    // after its start. If fromRaw yields no value for the text, value() throws, so a mistyped
    // status stops the test.
    void addRun(const std::string& id, double startedAt, const std::string& status, std::int64_t errors = 0) {
        ImportRunSummary run;
        run.id = id;
        run.startedAt = timestampFromSeconds(startedAt);
        if (status != "running") {
            run.finishedAt = timestampFromSeconds(startedAt + 10);
        }
        run.errorCount = errors;
        run.status = fromRaw<RunStatus>(status).value();
        store.saveImportRun(run);
    }

    test::TempDir tmp;
    ArchiveIndexStore store;
    // A fixed time lets generatedAt be compared exactly.
    const Timestamp now = timestampFromSeconds(1'700'000'000);
};

// Three chats with items each meet a different rule. All 10 verified gives safe; one missing item
// gives problems(1), although two more items are still unverified; 10 archived minus 7 verified
// gives notVerified(3). The clean run keeps import state out of the result.
TEST_F(CoverageReportTest, ChatStatusesFollowTheRuleOrder) {
    addChat(store, "g1", ConversationKind::group, "Family", 10, 10);
    addChat(store, "+1", ConversationKind::person, "Anna", 10, 7, 1);
    addChat(store, "+2", ConversationKind::person, "bert", 10, 7);
    addChat(store, "+3", ConversationKind::person, "Cara", 0, 0);
    addRun("R1", 100, "completed");

    const CoverageReport report = CoverageReport::build(store, false, now);
    EXPECT_EQ(report.generatedAt, now);
    EXPECT_TRUE(report.warnings.empty());
    ASSERT_TRUE(report.lastImport);
    EXPECT_EQ(report.lastImport->id, "R1");
    // Rows are read by index below, so a wrong size has to end the test here.
    ASSERT_EQ(report.rows.size(), 3u) << "a chat without items has no row";
    // Groups before people, names ignoring case.
    EXPECT_EQ(report.rows[0].displayName, "Family");
    EXPECT_EQ(report.rows[0].status, Status::safe());
    EXPECT_EQ(report.rows[0].status.label(), "Safe to delete");
    EXPECT_EQ(report.rows[1].displayName, "Anna");
    EXPECT_EQ(report.rows[1].status, Status::problems(1));
    EXPECT_EQ(report.rows[1].status.label(), "1 problem file(s)");
    EXPECT_EQ(report.rows[2].displayName, "bert");
    EXPECT_EQ(report.rows[2].status, Status::notVerified(3));
    EXPECT_EQ(report.rows[2].status.label(), "Not verified (3 left)");
    EXPECT_EQ(report.rows[2].archived, 10);
    EXPECT_EQ(report.rows[2].verifiedOK, 7);

    // A pause replaces the safe status only: Family now has to wait, while Anna's problem still
    // shows.
    const CoverageReport paused = CoverageReport::build(store, true, now);
    EXPECT_EQ(paused.rows[0].status, Status::paused());
    EXPECT_EQ(paused.rows[0].status.label(), "Please wait");
    EXPECT_EQ(paused.rows[1].status, Status::problems(1));
}

// What the newest finished import says about a fully verified chat.
TEST_F(CoverageReportTest, NewestFinishedImportDecidesWarningsAndSafety) {
    // One import history and what it should lead to. A run is its id, start in seconds, raw status
    // and error count, in the order the loop unpacks them.
    struct Case {
        const char* name;
        std::vector<std::tuple<std::string, double, std::string, std::int64_t>> runs;
        std::vector<std::string> warnings;
        Status status;
        std::string label;
    };
    // Warnings and status are decided separately. Warnings follow the newest finished run, while
    // the status also heeds a newer run that is still marked running: after a clean run followed
    // by a running one there is no warning, yet the chat is lastImportUnfinished. With no runs at
    // all it is the reverse, a warning but a safe chat. A failed run gives its own text, and its 3
    // errors appear nowhere.
    const std::vector<Case> cases = {
        {"no runs", {}, {"No finished import yet."}, Status::safe(), "Safe to delete"},
        // A run still marked running is in progress or was stopped by a crash: nothing is safe yet.
        {"all running",
         {{"A", 1, "running", 0}, {"B", 2, "running", 0}},
         {"No finished import yet."},
         Status::lastImportUnfinished(),
         "Import again before deleting"},
        {"clean", {{"A", 1, "completed", 0}}, {}, Status::safe(), "Safe to delete"},
        {"errors but zero", {{"A", 1, "completed_with_errors", 0}}, {}, Status::safe(), "Safe to delete"},
        {"errors",
         {{"A", 1, "completed_with_errors", 4}},
         {kCouldNotCopy4},
         Status::importHadErrors(4),
         "Last import had 4 error(s)"},
        {"failed",
         {{"A", 1, "completed", 0}, {"B", 2, "failed", 3}},
         {kFailed},
         Status::lastImportUnfinished(),
         "Import again before deleting"},
        {"cancelled",
         {{"A", 1, "cancelled", 0}},
         {kCancelled},
         Status::lastImportUnfinished(),
         "Import again before deleting"},
        {"running after a clean one",
         {{"A", 1, "completed", 0}, {"B", 2, "running", 0}},
         {},
         Status::lastImportUnfinished(),
         "Import again before deleting"},
        {"running before a clean one",
         {{"A", 1, "running", 0}, {"B", 2, "completed", 0}},
         {},
         Status::safe(),
         "Safe to delete"},
    };
    for (const Case& c : cases) {
        // Adds the case name to failure messages, since all cases share the same checks.
        SCOPED_TRACE(c.name);
        // Each case gets its own index, with one group chat whose one item is verified ok.
        test::TempDir dir;
        ArchiveIndexStore index(dir / "Archive");
        addChat(index, "g", ConversationKind::group, "G", 1, 1);
        // The finish time is left at its default even for completed runs, unlike in addRun, so the
        // expected results here cannot depend on it.
        for (const auto& [runID, started, status, errors] : c.runs) {
            ImportRunSummary run;
            run.id = runID;
            run.startedAt = timestampFromSeconds(started);
            run.errorCount = errors;
            run.status = fromRaw<RunStatus>(status).value();
            index.saveImportRun(run);
        }
        const CoverageReport report = CoverageReport::build(index, false, now);
        EXPECT_EQ(report.warnings, c.warnings);
        ASSERT_EQ(report.rows.size(), 1u);
        EXPECT_EQ(report.rows[0].status, c.status);
        EXPECT_EQ(report.rows[0].status.label(), c.label);
        // An unfinished import also wins over a pause: the chat is not merely waiting.
        EXPECT_EQ(CoverageReport::build(index, true, now).rows[0].status,
                  c.status == Status::safe() ? Status::paused() : c.status);
    }
}

// A chat's own findings rank above the state of the import. The same run with 4 errors turns a
// fully verified chat into importHadErrors(4) in the table above, but here both chats keep their
// own status. The warning is still given, as it belongs to the report and not to a chat.
TEST_F(CoverageReportTest, UnverifiedAndFailedItemsWinOverImportState) {
    addChat(store, "+1", ConversationKind::person, "Anna", 10, 7, 1);
    addChat(store, "+2", ConversationKind::person, "Bert", 10, 7);
    addRun("A", 1, "completed_with_errors", 4);
    const CoverageReport report = CoverageReport::build(store, false, now);
    EXPECT_EQ(report.warnings, std::vector<std::string>{kCouldNotCopy4});
    EXPECT_EQ(report.rows[0].status, Status::problems(1));
    EXPECT_EQ(report.rows[1].status, Status::notVerified(3));
}

// A comma, a double quote, a line feed or a carriage return puts the field in quotes, and quotes
// inside it are doubled. Spaces alone do not, and empty text stays empty rather than becoming a
// pair of quotes.
TEST(CoverageReportCSVTest, FieldsAreQuotedOnlyWhenNeeded) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Anna Berg", "Anna Berg"},
        {"Berg, Anna", "\"Berg, Anna\""},
        {"The \"Crew\", 2024", "\"The \"\"Crew\"\", 2024\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CoverageReport::csvField(text), expected) << text;
    }
}

// Chat names come from outside and the file opens in spreadsheets: nothing may run as a formula, and
// phone numbers and negative numbers stay as they are. A digit after the sign is no proof of either.
TEST(CoverageReportCSVTest, FormulaLookingCellsAreKeptAsText) {
    // A leading apostrophe marks a cell as text. It is added before quoting, so in the carriage
    // return entry it stands inside the quotes, while a tab gets the apostrophe without quotes.
    // After a plus or minus sign the whole rest decides: "-1.25" is a number and stays, "-1.2.3"
    // and "-2+3" are not and get the prefix. An equals sign further in, as in "Anna = Ben",
    // changes nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"=1+2", "'=1+2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTab", "'\tTab"},
        {"\rcr", "\"'\rcr\""},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-x", "'-x"},
        {"+", "'+"},
        {"-1+1+cmd|' /C calc'!A0", "'-1+1+cmd|' /C calc'!A0"},
        {"+1+HYPERLINK(\"http://example.invalid\",\"x\")",
         "\"'+1+HYPERLINK(\"\"http://example.invalid\"\",\"\"x\"\")\""},
        {"-2+3", "'-2+3"},
        {"+1-1+A1", "'+1-1+A1"},
        {"+49 151 12345678", "+49 151 12345678"},
        {"+1 (555) 010-4477", "+1 (555) 010-4477"},
        {"+44 20.7946.0958", "+44 20.7946.0958"},
        {"+4915112345678", "+4915112345678"},
        {"-5", "-5"},
        {"-1.25", "-1.25"},
        {"-1.2.3", "'-1.2.3"},
        {"- 5", "'- 5"},
        {"Anna = Ben", "Anna = Ben"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CoverageReport::csvField(text), expected) << text;
    }

    // Shows that csv() applies the same rule to a row: the chat name gets the apostrophe and the
    // phone number stays plain. The conversation ID is not written out.
    CoverageReport report;
    CoverageReport::Row row;
    row.conversationID = "+4915112345678";
    row.kind = ConversationKind::person;
    row.displayName = "=cmd|'/C calc'!A0";
    row.phoneNumber = "+49 151 12345678";
    row.archived = 1;
    row.verifiedOK = 1;
    row.status = Status::safe();
    report.rows = {row};
    EXPECT_EQ(report.csv(), "chat,kind,phone,archived,verified_ok,failed,newest_media_date,status\n"
                            "'=cmd|'/C calc'!A0,person,+49 151 12345678,1,1,0,,Safe to delete\n");
}

TEST(CoverageReportCSVTest, LinesHoldTheEightFields) {
    // Without rows the output is still the header with its line feed.
    CoverageReport report;
    EXPECT_EQ(report.csv(), "chat,kind,phone,archived,verified_ok,failed,newest_media_date,status\n");

    CoverageReport::Row group;
    // Has neither phone nor media date; both columns stay empty but keep their commas, so the line
    // still has eight fields.
    group.conversationID = "123@g.us";
    group.kind = ConversationKind::group;
    group.displayName = "Hiking";
    group.archived = 12;
    group.verifiedOK = 12;
    group.status = Status::safe();
    CoverageReport::Row person;
    person.conversationID = "+4912345";
    person.kind = ConversationKind::person;
    person.displayName = "Berg, Anna";
    person.phoneNumber = "+49 123 45";
    person.archived = 10;
    person.verifiedOK = 7;
    person.failed = 1;
    // 23:59:59 UTC keeps its own day.
    person.newestMediaDate = timestampFromSeconds(1710028799.5);
    person.status = Status::problems(1);
    CoverageReport::Row unknown;
    unknown.conversationID = "unknown:unmapped";
    unknown.kind = ConversationKind::unknown;
    unknown.displayName = "Unknown Contact";
    unknown.archived = 3;
    // One second before the epoch. Dividing by 86400 and cutting toward zero would give day 0,
    // 1970-01-01; only rounding down gives day -1, which is 1969-12-31.
    unknown.newestMediaDate = timestampFromSeconds(-1);
    unknown.status = Status::notVerified(3);
    report.rows = {group, person, unknown};

    EXPECT_EQ(report.csv(), "chat,kind,phone,archived,verified_ok,failed,newest_media_date,status\n"
                            "Hiking,group,,12,12,0,,Safe to delete\n"
                            "\"Berg, Anna\",person,+49 123 45,10,7,1,2024-03-09,1 problem file(s)\n"
                            "Unknown Contact,unknown,,3,0,0,1969-12-31,Not verified (3 left)\n");
}

} // namespace
