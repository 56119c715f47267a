/*
 * Checks the parts that follow a running backup without starting any tool: LineAccumulator turns
 * chunks of output into lines, BackupProgressTracker turns progress events into a fraction, bytes
 * copied and time left, and BackupPasswordWatch turns a series of sightings into a status. All
 * three keep state between calls, so the order of calls within a case matters and the expected
 * values build on the earlier ones. Times are passed in by the caller, which lets minutes go by
 * without waiting.
 */
#include "core/device/BackupPasswordWatch.h"
#include "core/device/BackupProgressTracker.h"
#include "core/device/LineAccumulator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace dunmere;
using Sighting = BackupPasswordWatch::Sighting;
using Status = BackupPasswordWatch::Status;

namespace {

AcquisitionProgress overall(double percent) {
    return {"Backing up iPhone", percent, "", AcquisitionProgress::Overall{percent}};
}
AcquisitionProgress batch(std::int64_t current, std::int64_t total) {
    return {"Backing up iPhone", {}, "", AcquisitionProgress::Batch{current, total}};
}
AcquisitionProgress waiting() {
    return {"Waiting for iPhone passcode", {}, "", AcquisitionProgress::WaitingForPasscode{}};
}
AcquisitionProgress other() {
    return {"Backing up iPhone", {}, "", AcquisitionProgress::Other{}};
}

// Counts from a fixed moment, so results don't depend on the clock and differences between times
// are plain seconds.
Timestamp at(double seconds) {
    return timestampFromSeconds(1'700'000'000 + seconds);
}

} // namespace

TEST(LineAccumulator, CutsAtCarriageReturnsAndLineFeedsAcrossChunks) {
    // An append returns only the lines it completes and holds the rest: the 1 that ends the first
    // chunk joins the 0% of the next to make 10%. Blank lines and trailing blanks are dropped.
    // Text without a line end comes out only through finish, which also empties the buffer.
    LineAccumulator lines;
    EXPECT_EQ(lines.append("Backup will be unencrypted.\r\n\r[==  ]  1"),
              std::vector<std::string>{"Backup will be unencrypted."});
    EXPECT_EQ(lines.append("0% (1 MB/2 MB)   \r[=== ]  42% Fin"),
              std::vector<std::string>{"[==  ]  10% (1 MB/2 MB)"});
    EXPECT_EQ(lines.append("ished\n\n   \n\xC3"), std::vector<std::string>{"[=== ]  42% Finished"});
    // A character split across chunks is joined before decoding; a bad byte becomes U+FFFD.
    EXPECT_EQ(lines.append("\xA9t\xFF\r"), std::vector<std::string>{"\xC3\xA9t\xEF\xBF\xBD"});
    EXPECT_EQ(lines.append("Backup Successful."), std::vector<std::string>{});
    EXPECT_EQ(lines.finish(), std::vector<std::string>{"Backup Successful."});
    EXPECT_EQ(lines.finish(), std::vector<std::string>{});
}

TEST(LineAccumulator, KeepsTheFirst4KBOfALongLineAtACharacterBoundaryAndSaysItWasCut) {
    LineAccumulator lines;
    // "é" is two bytes: the 4096-byte limit falls inside one.
    const std::string head = "x" + std::string(4094, 'y');
    lines.append(head);
    lines.append("\xC3\xA9\xC3\xA9");
    EXPECT_EQ(lines.unfinished(), head + " … (cut, 4099 bytes in all)");
    for (int i = 0; i < 1000; ++i) {
        lines.append(std::string(1000, 'z'));
    }
    EXPECT_EQ(lines.append("\nnext"), std::vector<std::string>{head + " … (cut, 1004099 bytes in all)"});
    EXPECT_EQ(lines.unfinished(), "next");
    EXPECT_EQ(lines.finish(), std::vector<std::string>{"next"});
    // A line of exactly the limit is whole.
    EXPECT_EQ(lines.append(std::string(4096, 'q') + "\r"), std::vector<std::string>{std::string(4096, 'q')});
}

TEST(BackupProgressTracker, OverallFractionOnlyRisesAndStaysBelowOneWhileRunning) {
    BackupProgressTracker tracker;
    // consume returns whether there is something new to display. A first report of 0 is news but
    // not movement, so movingSince stays unset until 40 arrives and then keeps that time.
    EXPECT_TRUE(tracker.consume(overall(0), at(0)));
    EXPECT_EQ(tracker.fraction(), 0.0);
    EXPECT_EQ(tracker.movingSince(), std::nullopt);

    EXPECT_TRUE(tracker.consume(overall(40), at(5)));
    EXPECT_EQ(tracker.movingSince(), at(5));
    EXPECT_FALSE(tracker.consume(overall(35), at(6)));
    EXPECT_FALSE(tracker.consume(overall(40), at(6)));
    EXPECT_EQ(tracker.fraction(), 0.4);
    EXPECT_FALSE(tracker.consume(other(), at(7)));

    EXPECT_TRUE(tracker.consume(overall(100), at(8)));
    EXPECT_EQ(tracker.fraction(), BackupProgressTracker::runningCap);
    EXPECT_FALSE(tracker.consume(overall(100), at(9)));
    EXPECT_EQ(tracker.movingSince(), at(5));

    // A negative percent is raised to 0, but NaN is ignored and leaves the fraction unset.
    BackupProgressTracker negative;
    EXPECT_TRUE(negative.consume(overall(-5), at(0)));
    EXPECT_EQ(negative.fraction(), 0.0);
    BackupProgressTracker nan;
    EXPECT_FALSE(nan.consume(overall(std::nan("")), at(0)));
    EXPECT_EQ(nan.fraction(), std::nullopt);
}

TEST(BackupProgressTracker, PasscodeWaitIsShownOnceAndItsEndIsAChange) {
    BackupProgressTracker tracker;
    EXPECT_TRUE(tracker.consume(overall(60), at(0)));
    EXPECT_TRUE(tracker.consume(waiting(), at(1)));
    EXPECT_FALSE(tracker.consume(waiting(), at(2)));
    EXPECT_TRUE(tracker.waitingForPasscode());
    // The fraction does not rise, but the wait is over: the display must drop the passcode note.
    EXPECT_TRUE(tracker.consume(overall(50), at(3)));
    EXPECT_FALSE(tracker.waitingForPasscode());
    EXPECT_EQ(tracker.fraction(), 0.6);
    EXPECT_FALSE(tracker.consume(overall(50), at(4)));

    EXPECT_TRUE(tracker.consume(waiting(), at(5)));
    EXPECT_TRUE(tracker.consume(batch(1, 10), at(6)));
    EXPECT_FALSE(tracker.waitingForPasscode());
}

TEST(BackupProgressTracker, BatchesAddUpToBytesCopied) {
    BackupProgressTracker tracker;
    // Bytes of ended batches are added to the current count: 60 + 5 = 65, then 60 + 70 + 20 = 150.
    // Batches alone never set a fraction here, since they don't tell the overall size.
    EXPECT_TRUE(tracker.consume(batch(0, 100), at(0)));
    EXPECT_EQ(tracker.movingSince(), std::nullopt);
    EXPECT_TRUE(tracker.consume(batch(10, 100), at(1)));
    EXPECT_EQ(tracker.movingSince(), at(1));
    EXPECT_TRUE(tracker.consume(batch(60, 100), at(2)));
    EXPECT_EQ(tracker.bytesCopied(), 60);
    // A different total: a new batch.
    EXPECT_TRUE(tracker.consume(batch(5, 80), at(3)));
    EXPECT_EQ(tracker.bytesCopied(), 65);
    // The same total but a smaller count: a new batch too, the last one's bytes added once.
    EXPECT_TRUE(tracker.consume(batch(70, 80), at(4)));
    EXPECT_TRUE(tracker.consume(batch(20, 80), at(5)));
    EXPECT_EQ(tracker.bytesCopied(), 150);
    EXPECT_EQ(tracker.fraction(), std::nullopt);

    // Only finish takes the fraction to 1, past the running cap; the bytes and the start of
    // movement are kept.
    tracker.finish();
    EXPECT_EQ(tracker.fraction(), 1.0);
    EXPECT_EQ(tracker.bytesCopied(), 150);
    EXPECT_EQ(tracker.secondsLeft(at(500)), std::nullopt);
    EXPECT_EQ(tracker.movingSince(), at(1));

    BackupProgressTracker huge;
    // A count above its own total is accepted, and adding 5 to the largest value stays there
    // instead of overflowing.
    huge.consume(batch(std::numeric_limits<std::int64_t>::max(), 1), at(0));
    huge.consume(batch(5, 2), at(0));
    EXPECT_EQ(huge.bytesCopied(), std::numeric_limits<std::int64_t>::max());
}

TEST(BackupProgressTracker, SecondsLeftNeedsAMinuteOfMovementAndSomeProgress) {
    BackupProgressTracker tracker;
    // Time left is the elapsed time scaled by the fraction. The 2 percent report starts the clock
    // at 0 but is too little for an estimate even after 600 seconds. With 25 percent, 60 seconds
    // give 60 / 0.25 = 240 in total and 180 left; 120 seconds give 360.
    tracker.consume(overall(2), at(0));
    EXPECT_EQ(tracker.secondsLeft(at(600)), std::nullopt);
    tracker.consume(overall(25), at(10));
    EXPECT_EQ(tracker.secondsLeft(at(59)), std::nullopt);
    EXPECT_EQ(tracker.secondsLeft(at(60)), (1 - 0.25) * (60 / 0.25));
    EXPECT_EQ(tracker.secondsLeft(at(120)), 360);

    BackupProgressTracker unmoved;
    EXPECT_EQ(unmoved.secondsLeft(at(1000)), std::nullopt);
}

TEST(BackupPasswordWatch, SightingSequences) {
    struct Case {
        std::string name;
        bool knownOn;
        std::vector<Sighting> sightings;
        std::vector<Status> statuses;
    };
    const auto u = Sighting::unknown;
    const auto c = Status::checking;
    // Four unknown sightings in a row mean removed, but a password known to be on first needs an
    // on or away sighting before silence counts; without one, ten looks still say checking. A lock
    // restarts the count, so four more are needed. Removed is not final: a later on returns to
    // stillOn.
    const std::vector<Case> cases{
        {"known on, silence never counts", true, std::vector<Sighting>(10, u), std::vector<Status>(10, c)},
        {"known on, seen on first",
         true,
         {Sighting::on, u, u, u, u},
         {Status::stillOn, c, c, c, Status::removed}},
        {"not known, four silent looks", false, {u, u, u, u, u}, {c, c, c, Status::removed, Status::removed}},
        {"a lock resets the count",
         false,
         {u, u, u, Sighting::locked, u, u, u, u},
         {c, c, c, Status::locked, c, c, c, Status::removed}},
        {"off removes at once", true, {Sighting::off}, {Status::removed}},
        {"away makes silence count",
         true,
         {Sighting::away, u, u, u, u},
         {Status::away, c, c, c, Status::removed}},
        {"not sticky",
         false,
         {Sighting::off, Sighting::on, Sighting::needsTrust, Sighting::denied},
         {Status::removed, Status::stillOn, Status::needsTrust, Status::denied}},
    };
    for (const auto& test : cases) {
        BackupPasswordWatch watch(test.knownOn);
        EXPECT_EQ(watch.status(), Status::checking);
        std::vector<Status> got;
        for (auto s : test.sightings) {
            got.push_back(watch.see(s));
            EXPECT_EQ(watch.status(), got.back());
        }
        EXPECT_EQ(got, test.statuses) << test.name;
    }
}

TEST(BackupPasswordWatch, GoingAwayIsRemembered) {
    BackupPasswordWatch watch(true);
    EXPECT_FALSE(watch.wentAway());
    watch.see(Sighting::away);
    watch.see(Sighting::on);
    EXPECT_TRUE(watch.wentAway());
    BackupPasswordWatch other(true);
    other.see(Sighting::on);
    EXPECT_FALSE(other.wentAway());
    // Both watches started alike and last saw on, so only the remembered absence makes them
    // differ; equality must include it.
    EXPECT_NE(watch, other);
}
