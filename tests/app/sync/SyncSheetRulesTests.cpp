/*
 * Checks the rules that turn sync sheet state and run results into enabled controls and
 * user-visible text, with no window or device involved. Controls and import summaries are checked
 * from tables, where a row pairs an input with its full expected output. The list and inspection
 * tests instead build one value up step by step, so a later expectation depends on the fields set
 * before it. The backup test feeds progress lines through the real parser into a tracker and reads
 * the status between them, which makes the order of the lines part of the test.
 */
#include "core/device/AcquisitionService.h"
#include "sync/SyncSheetRules.h"

#include <gtest/gtest.h>

using namespace brimvale;
using dunmere::RunStatus;

namespace {

struct ControlsCase {
    const char* name;
    SyncSheetState state;
    SyncSheetControls expected;
};

// The ten values fill the fields by position, so a field added to or removed from
// SyncSheetControls means changing this list and the "road starting" row, which is also written by
// position.
SyncSheetControls all(bool enabled) {
    return {enabled, enabled, enabled, enabled, enabled, enabled, enabled, enabled, enabled, enabled};
}

// Takes the controls by value and clears the named fields on that copy. Naming them through member
// pointers keeps the rows independent of field order.
SyncSheetControls with(SyncSheetControls c, std::initializer_list<bool SyncSheetControls::*> off) {
    for (auto member : off)
        c.*member = false;
    return c;
}

TEST(SyncSheetRules, ControlsFollowTheRoadsTheChosenFolderAndTheOtherWritersOfTheApp) {
    using C = SyncSheetControls;
    // Flags not named in a state keep their defaults, so a row shows only what differs from an
    // idle sheet.
    const SyncSheetState ready{.hasSelectedDevice = true, .hasExistingFolder = true};
    const ControlsCase cases[] = {
        {"idle, nothing chosen", {}, with(all(true), {&C::backUp, &C::importSelected})},
        {"device and folder ready", ready, all(true)},
        {"device with a backup password",
         {.hasSelectedDevice = true, .selectedDevicePasswordOn = true, .hasExistingFolder = true},
         with(all(true), {&C::backUp})},
        {"inspecting",
         {.hasSelectedDevice = true, .hasExistingFolder = true, .isInspecting = true},
         with(all(true), {&C::importSelected})},
        {"encrypted inspection",
         {.hasSelectedDevice = true, .hasExistingFolder = true, .inspectionEncrypted = true},
         with(all(true), {&C::importSelected})},
        {"road running",
         {.isRunning = true, .hasSelectedDevice = true, .hasExistingFolder = true},
         all(false)},
        {"road starting",
         {.isStarting = true, .hasSelectedDevice = true, .hasExistingFolder = true},
         C{true, false, false, false, false, false, false, false, false, false}},
        {"another writer at work",
         {.otherWorkRunning = true, .hasSelectedDevice = true, .hasExistingFolder = true},
         with(all(true),
              {&C::changeFolder, &C::backUp, &C::importSelected, &C::importAnyway, &C::storedRemove})},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(syncSheetControls(c.state), c.expected) << c.name;
}

TEST(SyncSheetRules, ListLinesShowWhatEachBackupHas) {
    // Without a device name the title falls back to the folder's ID, and with no details the line
    // is empty rather than a lone separator.
    dunmere::LocatedBackup bare{"/b/ID-1", "ID-1", std::nullopt, std::nullopt, std::nullopt, false};
    EXPECT_EQ(detectedTitle(bare).toStdString(), "ID-1");
    EXPECT_EQ(detectedDetailLine(bare).toStdString(), "");
    auto dated = bare;
    dated.lastBackupDate = dunmere::timestampFromSeconds(1'700'000'000);
    // The expected date goes through dateText as well, so this pins the wording around the date
    // and not its format.
    EXPECT_EQ(detectedDetailLine(dated), QStringLiteral("backed up ") + dateText(*dated.lastBackupDate));
    auto full = dated;
    full.deviceName = "Work iPhone";
    full.productType = "iPhone13,2";
    EXPECT_EQ(detectedTitle(full).toStdString(), "Work iPhone");
    EXPECT_EQ(detectedDetailLine(full),
              QStringLiteral("iPhone13,2 · backed up ") + dateText(*dated.lastBackupDate));

    // Sizes count in decimal units: 1,500,000 bytes read as 1.5 MB.
    StoredBackup stored{"/c/ID-2", "ID-2", 1'500'000, std::nullopt};
    EXPECT_EQ(storedSizeLine(stored).toStdString(), "1.5 MB");
    stored.modified = dated.lastBackupDate;
    EXPECT_EQ(storedSizeLine(stored), QStringLiteral("1.5 MB · updated ") + dateText(*dated.lastBackupDate));
    EXPECT_EQ(
        removalText(stored).toStdString(),
        "/c/ID-2\n1.5 MB will be moved to the trash. Your archive is not affected. The next sync will need a "
        "full backup again.");
}

TEST(SyncSheetRules, InspectionLinesTakeTheFirstCaseThatApplies) {
    dunmere::BackupInspectionResult result;
    result.mediaFilesCount = 12;
    result.totalMediaBytes = 2'000'000;
    result.mappedCount = 10;
    result.unmappedCount = 2;
    // A running inspection wins even though a finished result is passed in too.
    EXPECT_EQ(inspectionLines(true, result).kind, InspectionLines::Kind::inspecting);
    EXPECT_EQ(inspectionLines(false, std::nullopt).kind, InspectionLines::Kind::none);
    const auto found = inspectionLines(false, result);
    EXPECT_EQ(found.kind, InspectionLines::Kind::found);
    EXPECT_EQ(found.line.toStdString(), "Found 12 media files (2 MB), 10 mapped, 2 unmapped.");
    EXPECT_TRUE(found.note.isEmpty());
    result.sourceMayBeIncomplete = true;
    result.completenessNote = "No chats.";
    EXPECT_EQ(inspectionLines(false, result).note.toStdString(), "No chats.");
    // Encrypted and also possibly incomplete: the note alone.
    result.isEncrypted = true;
    // The counts from above are still set, yet encryption takes precedence and suppresses the
    // "Found" line.
    const auto encrypted = inspectionLines(false, result);
    EXPECT_EQ(encrypted.kind, InspectionLines::Kind::encrypted);
    EXPECT_TRUE(encrypted.line.isEmpty());
    EXPECT_EQ(encrypted.note.toStdString(), "No chats.");
}

TEST(SyncSheetRules, ARunWithFailedFilesIsNeverAPlainSuccess) {
    struct Case {
        RunStatus status;
        bool incomplete;
        std::int64_t errors;
        const char* heading;
        bool warning;
        const char* failures;
        const char* statusText;
    };
    // The fourth row is both incomplete and failed: the errors decide the heading and status, and
    // the source remark is dropped. It also pins the singular "1 file".
    const Case cases[] = {
        {RunStatus::completed, false, 0, "Import completed", false, "", "Import completed."},
        {RunStatus::completed, true, 0, "Completed (source backup may be incomplete)", true, "",
         "Import finished (source backup may be incomplete)."},
        {RunStatus::completedWithErrors, false, 3, "Completed with errors", true,
         "3 files could not be saved.", "Import finished, but 3 files could not be saved."},
        {RunStatus::completedWithErrors, true, 1, "Completed with errors", true, "1 file could not be saved.",
         "Import finished, but 1 file could not be saved."},
        {RunStatus::cancelled, false, 0, "Import cancelled", true, "",
         "Import cancelled. Everything imported so far is kept; the next import continues."},
    };
    for (const auto& c : cases) {
        // Unmapped files and version conflicts are left unset, which is why the counts line
        // expects 0 for both.
        dunmere::ImportRunSummary summary;
        summary.status = c.status;
        summary.sourceMayBeIncomplete = c.incomplete;
        summary.errorCount = c.errors;
        summary.newlyImported = 7;
        summary.duplicatesSkipped = 2;
        const SummaryView view = summaryView(summary);
        EXPECT_EQ(view.heading.toStdString(), c.heading);
        // Only warning or not is compared, so a new non-warning tone would pass here.
        EXPECT_EQ(view.tone == SummaryView::Tone::warning, c.warning) << c.heading;
        EXPECT_EQ(view.failures.toStdString(), c.failures);
        EXPECT_EQ(importStatusText(summary).toStdString(), c.statusText);
        EXPECT_EQ(view.counts.toStdString(),
                  "Newly imported: 7 · Duplicates skipped: 2 · Unmapped: 0 · Version "
                  "conflicts: 0 · Errors: " +
                      std::to_string(c.errors));
    }
}

TEST(SyncSheetRules, BackupStatusWaitsThenGetsReadyThenCountsPercentAndBytes) {
    dunmere::BackupProgressTracker tracker;
    const auto now = dunmere::timestampFromSeconds(1000);
    // The same timestamp goes with each line, so the status changes come from the lines alone.
    const auto feed = [&](const char* line) {
        tracker.consume(dunmere::AcquisitionService::parseProgressLine(line), now);
    };
    EXPECT_EQ(backupStatusText(tracker).toStdString(), "Getting your iPhone ready…");
    feed("Waiting for passcode on the device");
    EXPECT_EQ(backupStatusText(tracker).toStdString(), "Waiting for your iPhone passcode");
    // This line ends the passcode wait, but its 50% does not become the overall percentage, so the
    // text falls back to getting ready.
    feed("[=         ]  50% (1.5 MB/3.0 MB)");
    EXPECT_EQ(backupStatusText(tracker).toStdString(), "Getting your iPhone ready…");
    // The overall percentage comes from this form of line: 12.5 is rounded up to 13. It carries no
    // sizes, so the 1.5 MB shown next is kept from the line before.
    feed("[=         ]  12.5% Finished");
    EXPECT_EQ(backupStatusText(tracker).toStdString(), "Backing up iPhone: 13%, 1.5 MB copied");
}

} // namespace
