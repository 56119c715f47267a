/*
 * Checks how failures and save results are put into words for the user. FriendlyError is built
 * from a stored exception and an activity phrase, and its title, message, detail and code are
 * compared while a swapped-in log sink collects what construction logs. The save tests pass one
 * good summary and check result, changed a little per row, to importedAndChecked,
 * savedAndCheckedCleanly and saveNotice, so that the two verdicts and the wording are held to the
 * same facts.
 */
#include "core/archive/ArchiveVerifier.h"
#include "core/backup/BackupParserError.h"
#include "core/device/AcquisitionError.h"
#include "core/platform/StorageError.h"
#include "setup/FriendlyError.h"
#include "setup/SaveOutcome.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <system_error>

using namespace brimvale;
using dunmere::AcquisitionError;
using dunmere::BackupParserError;

namespace {

// The fallback advice, shared by the five rows whose error has no wording of its own.
const QString kGenericMessage =
    "Try again. If it keeps happening, choose Help \u203a Export Diagnostics and send the file to us.";

// Collects log lines for as long as it lives, then puts the earlier sink back so that one test's
// capture doesn't reach into the next. The installed lambda holds this object's address, so the
// object has to stay where it was made.
struct LogCapture {
    LogCapture() {
        // setLogSink hands back the sink it replaces, and the destructor needs that one to
        // restore.
        previous = FriendlyError::setLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { FriendlyError::setLogSink(previous); }
    std::vector<std::string> lines;
    FriendlyError::LogSink previous;
};

} // namespace

TEST(FriendlyError, EachErrorGetsItsWordingAndOnlyUnwordedOnesCarryTheirDescription) {
    // Errors are held as exception_ptr so that unrelated exception types fit in one table and keep
    // their real type when rethrown.
    struct Case {
        std::exception_ptr error;
        QString title;
        QString message;
        // Whether the error's own description must be attached. It is true exactly in the rows
        // that expect the fallback message.
        bool detail;
    };
    // Sizes are worded in decimal units: 5'000'000'000 bytes needed reads "about 5 GB" and
    // 1'000'000'000 free reads "1 GB". The folder passed along with them does not appear in the
    // expected message.
    const std::vector<Case> cases{
        {std::make_exception_ptr(AcquisitionError::toolNotFound("idevicebackup2")),
         "A part of this app is missing",
         "Install the device tools: sudo apt install libimobiledevice-utils usbmuxd", false},
        {std::make_exception_ptr(
             AcquisitionError::insufficientDiskSpace(5'000'000'000, 1'000'000'000, "/media/al/Drive")),
         "Not enough space",
         "This needs about 5 GB free, and there is 1 GB. Choose a place with more space, such as an external "
         "drive, "
         "or free up space on this computer.",
         false},
        {std::make_exception_ptr(AcquisitionError::noDeviceConnected()), "Your iPhone isn't connected",
         "Plug it in with its charging cable and unlock it.", false},
        {std::make_exception_ptr(AcquisitionError::backupEncryptionEnabled()),
         "Your iPhone protects its backups with a password", "Turn that off first, then try again.", false},
        {std::make_exception_ptr(AcquisitionError::deviceLockedOrPasscodeNeeded()), "Your iPhone is locked",
         "Unlock your iPhone and enter its passcode if it asks, then try again.", false},
        {std::make_exception_ptr(BackupParserError::encryptedBackupUnsupportedDirectly("/b/X")),
         "This iPhone copy is protected with a password",
         "Turn off backup encryption for this iPhone, make a new copy, and try again.", false},
        {std::make_exception_ptr(BackupParserError::chatStorageMissing()),
         "WhatsApp's chat list wasn't in the iPhone copy",
         "Without it the media can't be sorted into chats, so nothing was saved. Open WhatsApp on your "
         "iPhone once, "
         "then make a new copy and try again.",
         false},
        {std::make_exception_ptr(AcquisitionError::backupFailed(1, "ERROR: Could not receive")),
         "Something went wrong while saving your media", kGenericMessage, true},
        {std::make_exception_ptr(AcquisitionError::commandTimedOut("ideviceinfo", 30)),
         "Something went wrong while saving your media", kGenericMessage, true},
        {std::make_exception_ptr(BackupParserError::manifestDBMissing("/b/X")),
         "Something went wrong while saving your media", kGenericMessage, true},
        {std::make_exception_ptr(dunmere::StorageError::driveNotConnected("Drive")),
         "Something went wrong while saving your media", kGenericMessage, true},
        {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::io_error), "write")),
         "Something went wrong while saving your media", kGenericMessage, true},
    };
    LogCapture log;
    for (const auto& c : cases) {
        // Each construction also writes a log line, which the count after the loop relies on, so a
        // second FriendlyError built in this loop would break that count.
        const FriendlyError friendly(c.error, "saving your media");
        EXPECT_EQ(friendly.title, c.title);
        EXPECT_EQ(friendly.message, c.message) << friendly.title.toStdString();
        EXPECT_EQ(friendly.detail.has_value(), c.detail) << friendly.title.toStdString();
        // The code depends on the exception alone, so it must equal what UsageValue::error gives
        // for the same pointer.
        EXPECT_EQ(friendly.code, UsageValue::error(c.error));
        if (c.detail) {
            try {
                // Rethrowing is how the description is read back out of an exception_ptr. The
                // detail has to be that text unchanged, decoded as UTF-8.
                std::rethrow_exception(c.error);
            } catch (const std::exception& e) {
                EXPECT_EQ(*friendly.detail, QString::fromUtf8(e.what()));
            }
        }
    }
    // Twelve rows must give twelve lines, whether or not the error had its own wording.
    EXPECT_EQ(log.lines.size(), cases.size());
}

// One error is worded for two activities: the title follows the activity, while the code stays the
// same.
TEST(FriendlyError, TheActivityNamesTheTitleAndTheLogLineHoldsNoPathOrName) {
    LogCapture log;
    // The description carries a home path and a device id on purpose, so that the searches of the
    // log below have something to find if it leaks.
    const auto error = std::make_exception_ptr(
        AcquisitionError::backupFailed(1, "Could not open /home/al/Secret Folder/00008110-001A2B3C4D5E6F70"));
    const FriendlyError copying(error, "copying from your iPhone");
    const FriendlyError saving(error, "saving your media");
    EXPECT_EQ(copying.title, "Something went wrong while copying from your iPhone");
    EXPECT_NE(copying, saving);
    EXPECT_EQ(copying.code, saving.code);
    // Equality goes by content, not identity. The temporary built here also logs, which makes it
    // the third line counted next.
    EXPECT_EQ(copying, FriendlyError(error, "copying from your iPhone"));
    // Stops the test on a wrong count, since the first line is indexed right after.
    ASSERT_EQ(log.lines.size(), 3u);
    // The line is made of the activity and the error code only. std::get throws if the code is not
    // held as text.
    EXPECT_EQ(log.lines[0],
              "Failed while copying from your iPhone: " + std::get<std::string>(copying.code.storage()));
    for (const auto& line : log.lines) {
        EXPECT_EQ(line.find("/home"), std::string::npos);
        EXPECT_EQ(line.find("00008110"), std::string::npos);
    }
}

TEST(SaveOutcome, OnlyACleanCompleteSaveIsCalledSavedAndChecked) {
    // The comma in "12,345" comes from the default locale, so it is fixed here and does not depend
    // on the machine's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    dunmere::ImportRunSummary clean;
    clean.status = dunmere::RunStatus::completed;
    clean.newlyImported = 12345;
    clean.totalScanned = 12345;
    // Ten checked and ten good, with the failure counts left at their defaults; a row changes only
    // what it is about.
    const dunmere::ArchiveVerifier::Result checked{.checked = 10, .ok = 10};
    dunmere::CoverageReport lacking;
    lacking.filesNotInCopy = 2;
    const dunmere::CoverageReport complete;
    struct Case {
        std::function<void(dunmere::ImportRunSummary&, dunmere::ArchiveVerifier::Result&)> change;
        // Null means that no coverage report is at hand, so the wording has only the summary's
        // flag to go by.
        const dunmere::CoverageReport* report;
        // Imported and checked to the end without failures: the temporary copy may go.
        bool complete;
        // Stricter than `complete`: a copy that may lack files is complete but not clean. It also
        // decides the title expected below.
        bool clean;
        QString body;
    };
    using S = dunmere::ImportRunSummary;
    using R = dunmere::ArchiveVerifier::Result;
    const auto none = [](S&, R&) {};
    const auto incomplete = [](S& s, R&) { s.sourceMayBeIncomplete = true; };
    // The check's failures are added up: 1 missing and 2 with a wrong hash read as "3 files". A
    // report overrides the summary's doubt, naming 2 files or clearing it, except in the last row,
    // where nothing was scanned and the doubt stays even with a report that lacks nothing.
    const std::vector<Case> cases{
        {none, nullptr, true, true, "12,345 new items saved and checked."},
        {[](S&, R& r) { r.missing = 1, r.hashMismatch = 2; }, nullptr, false, false,
         "3 files didn't pass the check."},
        {[](S& s, R&) { s.status = dunmere::RunStatus::completedWithErrors, s.errorCount = 2; }, nullptr,
         false, false, "2 files couldn't be saved."},
        {[](S& s, R&) { s.status = dunmere::RunStatus::cancelled; }, nullptr, false, false,
         "The save was stopped before it finished."},
        {[](S&, R& r) { r.cancelled = true; }, nullptr, false, false,
         "The check was stopped before every file was checked."},
        {incomplete, nullptr, true, false,
         "The iPhone copy may be incomplete, so some media may not be saved."},
        // With the report, what the copy lacked is known: files the archive does not hold, or none (files
        // without a chat are saved all the same).
        {incomplete, &lacking, true, false, "2 files weren't in the iPhone copy."},
        {incomplete, &complete, true, true, "12,345 new items saved and checked."},
        {[](S& s, R&) { s.sourceMayBeIncomplete = true, s.totalScanned = 0, s.newlyImported = 0; }, &complete,
         true, false, "The iPhone copy may be incomplete, so some media may not be saved."},
    };
    for (const auto& c : cases) {
        // Fresh copies for each row, so one row's change doesn't carry into the next.
        auto summary = clean;
        auto result = checked;
        c.change(summary, result);
        EXPECT_EQ(importedAndChecked(summary, result), c.complete) << c.body.toStdString();
        EXPECT_EQ(savedAndCheckedCleanly(summary, result, c.report), c.clean) << c.body.toStdString();
        const auto notice = saveNotice(summary, result, c.report);
        EXPECT_EQ(notice.title, c.clean ? "Your WhatsApp media is saved" : "Your save needs a look");
        EXPECT_EQ(notice.body, c.body);
    }
}
