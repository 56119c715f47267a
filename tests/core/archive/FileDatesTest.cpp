/*
 * Checks that FileDates brings the modification times of archived files in line with the dates in
 * the index. The first test uses set() and matches() on one file; the second fills an index and
 * its folder through add(), then compares the counts and file times that fixAll() leaves.
 */
#include "core/archive/FileDates.h"

#include "core/archive/ArchiveIndexStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace dunmere {
namespace {

const Timestamp kDate = timestampFromSeconds(1718452800.25);

// EXPECT is used because ASSERT cannot stand in a function that returns a value. If lstat fails,
// the test is marked failed and the zeroed st gives time 0.
Timestamp modifiedTime(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0);
    return timestampFromSeconds(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
}

TEST(FileDates, SetAndMatchWithinTwoSeconds) {
    test::TempDir tmp;
    const fs::path file = tmp / "f.jpg";
    test::writeFile(file, "x");
    FileDates::set(kDate, file);
    EXPECT_NEAR(secondsSince1970(modifiedTime(file)), secondsSince1970(kDate), 1e-6);

    struct Case {
        double offset;
        bool matches;
    };
    for (const Case c : {Case{0, true}, Case{1.5, true}, Case{-1.5, true}, Case{2, false}, Case{-2, false},
                         Case{3600, false}}) {
        SCOPED_TRACE(c.offset);
        // The file keeps kDate and the asked date moves. The limit is exclusive on both sides: 1.5
        // seconds off still matches, exactly 2 does not.
        EXPECT_EQ(FileDates::matches(timestampFromSeconds(secondsSince1970(kDate) + c.offset), file),
                  c.matches);
    }
    EXPECT_FALSE(FileDates::matches(kDate, tmp / "absent"));
    EXPECT_THROW(FileDates::set(kDate, tmp / "absent"), fs::filesystem_error);
}

class FileDatesFixAll : public ::testing::Test {
protected:
    test::TempDir tmp;
    fs::path archive = tmp / "archive";
    ArchiveIndexStore index{archive};

    // Without fileMtime the index gets a row but no file is written, which sets up a missing file.
    // The time is set after writing, since writing would change it.
    void add(const std::string& relPath, std::optional<Timestamp> date, ImportItemStatus status,
             std::optional<double> fileMtime) {
        if (fileMtime) {
            test::writeFile(archive / relPath, relPath);
            FileDates::set(timestampFromSeconds(*fileMtime), archive / relPath);
        }
        index.insertMediaItem({.sourceID = "d::" + relPath,
                               .sourcePath = relPath,
                               .contentHash = relPath,
                               .archiveRelPath = relPath,
                               .fileName = fs::path(relPath).filename().string(),
                               .mediaDate = date,
                               .importDate = kDate,
                               .conversationID = "unknown:unmapped",
                               .status = status});
    }
};

TEST_F(FileDatesFixAll, RewritesOnlyWhatDiffersAndCountsTheRest) {
    EXPECT_EQ(FileDates::fixAll(archive, index), FileDates::FixResult{});

    const double t = secondsSince1970(kDate);
    add("a/close.jpg", kDate, ImportItemStatus::imported, t + 1.5);
    add("a/off.jpg", kDate, ImportItemStatus::imported, t + 2);
    add("a/far.jpg", kDate, ImportItemStatus::versionConflict, t - 86400);
    add("a/deleted.jpg", kDate, ImportItemStatus::imported, std::nullopt);
    add("a/undated.jpg", std::nullopt, ImportItemStatus::imported, t - 86400);
    add("a/pending.jpg", kDate, ImportItemStatus::pending, t - 86400);
    add("../escape.jpg", kDate, ImportItemStatus::imported, std::nullopt);

    // The undated and the pending row are not checked, which leaves five. off.jpg, exactly 2
    // seconds away, and far.jpg are changed; deleted.jpg and the path that leads out of the
    // archive count as missing; close.jpg is within the limit and stays.
    EXPECT_EQ(FileDates::fixAll(archive, index),
              (FileDates::FixResult{.checked = 5, .changed = 2, .missing = 2}));
    EXPECT_NEAR(secondsSince1970(modifiedTime(archive / "a/close.jpg")), t + 1.5, 1e-6);
    EXPECT_NEAR(secondsSince1970(modifiedTime(archive / "a/off.jpg")), t, 1e-6);
    EXPECT_NEAR(secondsSince1970(modifiedTime(archive / "a/far.jpg")), t, 1e-6);
    EXPECT_NEAR(secondsSince1970(modifiedTime(archive / "a/undated.jpg")), t - 86400, 1e-6);
    EXPECT_NEAR(secondsSince1970(modifiedTime(archive / "a/pending.jpg")), t - 86400, 1e-6);

    // A second run finds everything in line.
    EXPECT_EQ(FileDates::fixAll(archive, index), (FileDates::FixResult{.checked = 5, .missing = 2}));

    // Stop is requested before the call, so not even one row is counted.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(FileDates::fixAll(archive, index, stop.get_token()), FileDates::FixResult{});
}

} // namespace
} // namespace dunmere
