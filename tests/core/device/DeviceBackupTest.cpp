/*
 * Runs shell scripts under the name idevicebackup2 as real child processes and checks how the
 * service turns their output, exit status and backup folder into progress, a folder path or an
 * error. Script and test talk through files: what a script did is read back from a log, and some
 * scripts wait for a file that the progress callback writes. A fixture builds a new service from
 * its current timeouts for each run, so timeouts have to be set before running. The preflight and
 * line parsing tests need no script at all.
 */
#include "core/device/AcquisitionService.h"
#include "core/device/CancellationError.h"
#include "core/platform/StorageError.h"
#include "support/ChildProcesses.h"
#include "support/FakeTools.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <signal.h>
#include <stop_token>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using namespace dunmere;

namespace {

// Also the name of the backup folder below the root, so the scripts have to create "$4/$2" for a
// run to count as complete.
constexpr const char* kUDID = "00008030-001A2B3C4D5E802E";

constexpr const char* kFinishedStatus =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>SnapshotState</key>"
    "<string>finished</string></dict></plist>\n";

// A backup tool fake: $2 is the device id, $4 the backup root.
struct BackupFixture {
    // Has to be declared before the paths below: members are initialised in order of declaration,
    // and the root is made from the tools' scratch folder.
    test::FakeTools tools;
    fs::path root = tools.scratch("Backups");
    fs::path deviceFolder = root / kUDID;
    std::vector<AcquisitionProgress> seen;
    // A stop request cannot be taken back, so a fixture is good for one cancelled run.
    std::stop_source stop;
    // Long enough that no test sees an escalation it does not ask for.
    DeviceTimeouts timeouts{.forcedStopGrace = Seconds(0.5),
                            .backupTerminateAfter = Seconds(600),
                            .backupKillAfter = Seconds(600)};

    void tool(std::string_view body) { tools.install("idevicebackup2", body); }

    // Copies the timeouts as they are now; changing them afterwards does not reach a service
    // already made.
    AcquisitionService service() const {
        return AcquisitionService(
            AcquisitionService::Options{.toolFolder = tools.folder(), .timeouts = timeouts});
    }

    // Runs the backup, stopping it when a line starting with stopAt arrives.
    fs::path run(std::string_view stopAt = {}) {
        return service().createOrUpdateBackup(
            kUDID, root,
            [&](const AcquisitionProgress& p) {
                seen.push_back(p);
                // The check for an empty stopAt is needed because every string starts with the
                // empty one; without it every plain run would be cancelled at its first line.
                if (!stopAt.empty() && p.detail.starts_with(stopAt)) {
                    stop.request_stop();
                }
            },
            stop.get_token());
    }

    std::vector<std::string> details() const {
        std::vector<std::string> lines;
        for (const auto& p : seen) {
            lines.push_back(p.detail);
        }
        return lines;
    }

    // Counts whole lines only, so "INT" does not match a longer line that contains it. The log is
    // held in a local variable because both iterators have to come from the same list.
    std::size_t logged(std::string_view line) const {
        const auto log = tools.log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), std::string(line)));
    }
};

// Returns the error so that a test can look at its details. Other exception types pass through and
// fail the test by themselves.
template <typename F> AcquisitionError acquisitionErrorOf(F&& f) {
    try {
        f();
    } catch (const AcquisitionError& error) {
        return error;
    }
    ADD_FAILURE() << "no AcquisitionError thrown";
    // ADD_FAILURE marks the test as failed but goes on, so some value has to be returned here.
    return AcquisitionError::noDeviceConnected();
}

AcquisitionProgress line(std::string phase, std::optional<double> percent, std::string detail,
                         AcquisitionProgress::Kind kind) {
    return {std::move(phase), percent, std::move(detail), kind};
}

} // namespace

// Covers the order of the lines, how each is classified, and that both output streams of the tool
// are terminals.
TEST(DeviceBackup, ASuccessfulBackupReportsEachLineAsItIsPrintedUnderATerminal) {
    BackupFixture f;
    // The tool goes on only after the test saw its first line, so lines must arrive while
    // it runs, not when it ends.
    f.tool("mkdir -p \"$4/$2\"\n"
           "echo 'Backup will be unencrypted.'\n"
           "n=0; while [ ! -f \"$SCRATCH/go\" ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n"
           "printf '\\r[=====     ]  10%% (1.5 MB/3.0 MB)     '\n"
           "printf '\\r[====      ]  42%% Finished\\n'\n"
           "[ -t 1 ] && [ -t 2 ] && echo 'both streams on a terminal'\n"
           "echo 'Backup Successful.'");
    // Calls the service directly because the callback has to create the file the script waits for.
    // The script's wait ends after 3000 naps of 0.01 seconds, so it cannot hang for good.
    const fs::path folder =
        f.service().createOrUpdateBackup(kUDID, f.root, [&](const AcquisitionProgress& p) {
            f.seen.push_back(p);
            if (p.detail == "Backup will be unencrypted.") {
                test::writeFile(f.tools.scratch("go"), "");
            }
        });
    EXPECT_EQ(folder, f.deviceFolder);
    const std::string backing = "Backing up iPhone";
    // The blanks after a bar are gone from the detail. A bar with sizes becomes a batch without an
    // overall percentage, with 1.5 MB read as 1,500,000 bytes, while "42% Finished" sets the
    // percentage to 42.
    EXPECT_EQ(f.seen, (std::vector<AcquisitionProgress>{
                          line(backing, {}, "Backup will be unencrypted.", AcquisitionProgress::Other{}),
                          line(backing, {}, "[=====     ]  10% (1.5 MB/3.0 MB)",
                               AcquisitionProgress::Batch{1'500'000, 3'000'000}),
                          line(backing, 42, "[====      ]  42% Finished", AcquisitionProgress::Overall{42}),
                          line(backing, {}, "both streams on a terminal", AcquisitionProgress::Other{}),
                          line(backing, {}, "Backup Successful.", AcquisitionProgress::Other{}),
                      }));
    // The log starts with the command line the tool was called with. It fixes the argument order
    // that the scripts rely on for $2 and $4.
    EXPECT_EQ(f.tools.log().front(),
              std::string("idevicebackup2 -u ") + kUDID + " backup " + f.root.string());
}

TEST(DeviceBackup, AnAnnouncedEncryptedBackupIsStoppedOnceAndEscalatedWithoutPilingUp) {
    BackupFixture f;
    // Ignores the interrupt and the terminate request, printing after each: only the kill ends it.
    // It runs no child of its own, so its traps run as soon as a signal arrives.
    f.timeouts.backupTerminateAfter = Seconds(0.05);
    // Well after the terminate request, so that the script's trap has time to log it. The kill
    // signal cannot be trapped, and without it this script would run for ever.
    f.timeouts.backupKillAfter = Seconds(1);
    f.tool("trap 'echo INT >> \"$LOG\"; echo still running' INT\n"
           "trap 'echo TERM >> \"$LOG\"; echo still running' TERM\n"
           "echo 'Backup will be encrypted.'\n"
           "while :; do :; done");
    const auto error = acquisitionErrorOf([&] { f.run(); });
    EXPECT_EQ(error.kind(), AcquisitionError::Kind::backupEncryptionEnabled);
    // The script prints another line after each signal. Those lines must not set off a second
    // interrupt or terminate request.
    EXPECT_EQ(f.logged("INT"), 1u);
    EXPECT_EQ(f.logged("TERM"), 1u);
    const auto log = f.tools.log();
    // Both entries are known to exist from the counts above, so comparing the positions really
    // compares their order.
    EXPECT_LT(std::find(log.begin(), log.end(), "INT"), std::find(log.begin(), log.end(), "TERM"));
}

// The script does everything that normally means success: it makes the folder, reports success and
// exits with 0. Since that happens after the stop request, the run still has to end as a
// cancellation.
TEST(DeviceBackup, CancellingWhileTheToolRunsInterruptsItAndIsACancellationEvenOnExitZero) {
    BackupFixture f;
    f.tool("mkdir -p \"$4/$2\"\n"
           "trap 'echo INT >> \"$LOG\"; echo \"Backup Successful.\"; exit 0' INT\n"
           "echo 'Backup will be unencrypted.'\n"
           "while :; do :; done");
    EXPECT_THROW(f.run("Backup will be unencrypted."), CancellationError);
    EXPECT_EQ(f.logged("INT"), 1u);
    // The terminate request is due only after 600 seconds here, so a tool that obeys the interrupt
    // must never see it.
    EXPECT_EQ(f.logged("TERM"), 0u);
}

TEST(DeviceBackup, ACancellationFromAnotherThreadWakesTheRunToEscalate) {
    BackupFixture f;
    // After its first line the script prints nothing more. The run therefore has to wake up for
    // the stop request and this short delay by itself, not because new output arrived.
    f.timeouts.backupTerminateAfter = Seconds(0.05);
    // Ignores the interrupt; the terminate request ends it.
    f.tool("trap 'echo INT >> \"$LOG\"' INT\n"
           "trap 'echo TERM >> \"$LOG\"; exit 0' TERM\n"
           "echo 'Backup will be unencrypted.'\n"
           "while :; do :; done");
    // A promise can be set only once, which works because the script prints a single line and the
    // callback is therefore called once.
    std::promise<void> started;
    // The stop request comes from this thread, not from inside the callback. The jthread joins
    // when the test ends, so the fixture it refers to is still alive.
    std::jthread canceller([&, ready = started.get_future()]() mutable {
        ready.wait();
        f.stop.request_stop();
    });
    EXPECT_THROW(
        f.service().createOrUpdateBackup(
            kUDID, f.root, [&](const AcquisitionProgress&) { started.set_value(); }, f.stop.get_token()),
        CancellationError);
    EXPECT_EQ(f.logged("INT"), 1u);
    EXPECT_EQ(f.logged("TERM"), 1u);
}

TEST(DeviceBackup, CancellingBeforeTheStartNeverRunsTheTool) {
    BackupFixture f;
    f.tool("echo ran");
    f.stop.request_stop();
    EXPECT_THROW(f.run(), CancellationError);
    // A started tool logs its command line first, so an empty log proves that it was never
    // launched.
    EXPECT_TRUE(f.tools.log().empty());
    EXPECT_TRUE(f.seen.empty());
}

TEST(DeviceBackup, FailuresAreJudgedByExitStatusOutputAndFolder) {
    struct Case {
        std::string name;
        std::string body;
        AcquisitionError::Kind kind;
        // Exit code and message are compared only for backupFailed; the locked cases leave them at
        // their defaults.
        std::int32_t exitCode = 0;
        // Empty means the message about the missing folder. That text contains a path which is new
        // for each fixture, so it cannot be written in the table.
        std::string message;
    };
    // Put before scripts that should fail for another reason, so that a missing folder cannot be
    // the cause.
    const std::string made = "mkdir -p \"$4/$2\"; ";
    // Signs of a lock or passcode win over the exit status, even over 0, and are found in capitals
    // too. Otherwise the last line printed becomes the message. In the 40-line case the passcode
    // line is followed by "file 0" to "file 43", 45 lines in all, so the window begins at "file 4"
    // and no longer holds it. Code -170 shows that -17 has to match as a whole number.
    const std::vector<Case> cases{
        {"locked",
         made + "echo 'Backup will be unencrypted.'; echo 'ErrorCode 208: Device locked "
                "(MBErrorDomain/208)'; exit 1",
         AcquisitionError::Kind::deviceLockedOrPasscodeNeeded},
        {"passcode in capitals", "echo 'ENTER PASSCODE'; echo 'Backup Failed (Error Code 1).'; exit 2",
         AcquisitionError::Kind::deviceLockedOrPasscodeNeeded},
        {"silent failure", "exit 1", AcquisitionError::Kind::backupFailed, 1, "Unknown error"},
        {"last line without a line break",
         "echo 'Backup will be unencrypted.'; printf 'Backup Failed (Error Code 105).'; exit 105",
         AcquisitionError::Kind::backupFailed, 105, "Backup Failed (Error Code 105)."},
        {"only the last 40 lines count",
         "echo 'Waiting for passcode'; i=0; while [ $i -lt 44 ]; do echo \"file $i\"; i=$((i+1)); done; exit "
         "4",
         AcquisitionError::Kind::backupFailed, 4, "file 43"},
        {"exit 0 after a reported failure", made + "echo 'Backup Failed (Error Code 0).'; exit 0",
         AcquisitionError::Kind::backupFailed, 0, "Backup Failed (Error Code 0)."},
        {"exit 0 without a word of success", made + "echo 'Backup will be unencrypted.'; exit 0",
         AcquisitionError::Kind::backupFailed, 0, "Backup will be unencrypted."},
        {"exit 0 locked", made + "echo 'ErrorCode 208: Device locked (MBErrorDomain/208)'; exit 0",
         AcquisitionError::Kind::deviceLockedOrPasscodeNeeded},
        {"lockdown's passcode-protected code",
         "echo 'ERROR: Could not connect to lockdownd, error code -17'; exit 255",
         AcquisitionError::Kind::deviceLockedOrPasscodeNeeded},
        {"another lockdown code", "echo 'ERROR: Could not connect to lockdownd, error code -170'; exit 255",
         AcquisitionError::Kind::backupFailed, 255, "ERROR: Could not connect to lockdownd, error code -170"},
        {"success claimed but no folder", "echo 'Backup Successful.'", AcquisitionError::Kind::backupFailed,
         0, ""},
    };
    for (const auto& c : cases) {
        // A new fixture per case, since a folder left by an earlier script would hide that a later
        // one made none.
        BackupFixture f;
        f.tool(c.body);
        const auto error = acquisitionErrorOf([&] { f.run(); });
        EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.what();
        if (c.kind == AcquisitionError::Kind::backupFailed) {
            EXPECT_EQ(error.exitCode(), c.exitCode) << c.name;
            const std::string message =
                c.message.empty() ? "Backup folder not created at " + f.deviceFolder.string() : c.message;
            EXPECT_EQ(error.message(), message) << c.name;
            EXPECT_EQ(std::string(error.what()),
                      "iPhone backup failed (exit code " + std::to_string(c.exitCode) + "): " + message);
        }
        // Every case except the silent one prints something, and those lines have to reach the
        // callback even though the run fails.
        EXPECT_FALSE(f.seen.empty() && c.name != "silent failure") << c.name;
    }
}

// A tool that crashed has no exit code to tell: the signal is named, even after it claimed success.
TEST(DeviceBackup, AToolStoppedByASignalIsReportedAsThatSignal) {
    BackupFixture f;
    // The script sends the signal to its own shell, so the tool process itself dies from it.
    // Setting the core size to 0 keeps the crash from leaving a core file.
    f.tool("ulimit -c 0; mkdir -p \"$4/$2\"; echo 'Backup Successful.'; kill -SEGV $$");
    const auto error = acquisitionErrorOf([&] { f.run(); });
    EXPECT_EQ(error.kind(), AcquisitionError::Kind::backupFailed);
    EXPECT_EQ(error.signalNumber(), SIGSEGV);
    EXPECT_EQ(error.message(), "Backup Successful.");
    // On Linux SIGSEGV is number 11. The text names the signal where an ordinary failure would
    // give the exit code.
    EXPECT_STREQ(error.what(),
                 "iPhone backup failed (idevicebackup2 stopped by signal 11 (Segmentation fault)): Backup "
                 "Successful.");
}

TEST(DeviceBackup, AStatusFileThisRunFinishedCountsAsSuccessButAStaleOneDoesNot) {
    {
        // The script never prints a line of success and exits with 0, so the finished state in the
        // status file is all that can make this run succeed.
        BackupFixture f;
        f.tool("mkdir -p \"$4/$2\"; printf '%s' " + test::shellQuote(kFinishedStatus) +
               " > \"$4/$2/Status.plist\"; echo 'Backup will be unencrypted.'");
        EXPECT_EQ(f.run(), f.deviceFolder);
    }
    {
        BackupFixture f;
        test::writeFile(f.deviceFolder / "Status.plist", kFinishedStatus);
        // Dated back a day, because a file written a moment ago by the test could pass for one
        // written by this run. Folder and finished state are both present, so only the age tells
        // the two cases apart.
        fs::last_write_time(f.deviceFolder / "Status.plist",
                            fs::file_time_type::clock::now() - std::chrono::hours(24));
        f.tool("echo 'Backup will be unencrypted.'");
        const auto error = acquisitionErrorOf([&] { f.run(); });
        EXPECT_EQ(error.kind(), AcquisitionError::Kind::backupFailed);
        EXPECT_EQ(error.message(), "Backup will be unencrypted.");
    }
}

TEST(DeviceBackup, ChecksBeforeTheToolStarts) {
    BackupFixture f;
    EXPECT_THROW(f.run(), std::system_error); // the tool folder has no idevicebackup2: the launch fails
    f.tool("echo ran");
    // The device id becomes a folder name below the root, so an id that would lead out of it is
    // refused.
    EXPECT_THROW(f.service().createOrUpdateBackup("../escape", f.root, {}), std::invalid_argument);

    // Takes the real probe and replaces only what the test needs. The service receives a pointer
    // to it, so it has to outlive the service.
    DiskSpace::VolumeProbe unplugged = DiskSpace::systemProbe();
    unplugged.userName = "tester";
    unplugged.mountState = [](const fs::path&) { return DiskSpace::MountState::notMounted; };
    AcquisitionService service(
        AcquisitionService::Options{.toolFolder = f.tools.folder(), .volumeProbe = &unplugged});
    try {
        service.createOrUpdateBackup(kUDID, "/media/tester/Passport/Backups", {});
        FAIL() << "no error";
    } catch (const StorageError& error) {
        // The drive's name is the part of the path after /media and the user name, here
        // "Passport".
        EXPECT_EQ(error.name(), "Passport");
    }
    // The script has been installed since the second check, so the empty log shows that neither
    // later refusal got as far as starting it.
    EXPECT_TRUE(f.tools.log().empty());
}

// Preflight has three outcomes: it throws when the backup must not start, returns a text when
// something could not be checked, and returns nullopt when there is nothing to tell.
TEST(BackupPreflight, DriveBackupPasswordAndFreeSpace) {
    test::TempDir dir;
    const fs::path root = dir / "Backups";
    // The probe captures this by reference, so assigning a new value below changes what the same
    // service sees on its next call.
    std::optional<std::int64_t> freeBytes = 1'000;
    DiskSpace::VolumeProbe probe = DiskSpace::systemProbe();
    probe.capacity = [&](const fs::path&) {
        return std::optional<DiskSpace::VolumeCapacity>(
            {.forImportantUsage = freeBytes, .available = freeBytes});
    };
    AcquisitionService service(AcquisitionService::Options{.volumeProbe = &probe});

    ConnectedDeviceInfo device{.udid = kUDID, .name = "iPhone", .iosVersion = "17.0"};
    // With no figure for used data the need cannot be worked out, so the caller gets a note
    // instead of an error.
    EXPECT_EQ(service.preflightBackup(device, root),
              "Could not read how much data is on the iPhone, so free space was not checked. A backup needs "
              "roughly as much space as the iPhone's used storage.");

    device.backupPassword = BackupPassword::on;
    EXPECT_THROW(service.preflightBackup(device, root), AcquisitionError);
    // An unknown password state does not block the backup; the space checks below run with it.
    device.backupPassword = BackupPassword::unknown;

    // 1000 used bytes need 1100; 1000 are free.
    device.usedDataBytes = 1'000;
    const auto error = acquisitionErrorOf([&] { service.preflightBackup(device, root); });
    EXPECT_EQ(error.kind(), AcquisitionError::Kind::insufficientDiskSpace);
    EXPECT_EQ(error.requiredBytes(), 1'100);
    EXPECT_EQ(error.availableBytes(), 1'000);
    EXPECT_EQ(error.location(), root.string());

    // An earlier backup of 150 bytes leaves 950 to find.
    test::writeFile(root / kUDID / "Manifest.db", std::string(150, 'x'));
    // The need falls from 1100 to 950, which fits into the 1000 free bytes.
    EXPECT_EQ(service.preflightBackup(device, root), std::nullopt);

    // An earlier backup as large as the need: nothing needed, whatever is free.
    test::writeFile(root / kUDID / "more", std::string(1'000, 'x'));
    // The earlier backup now holds 150 + 1000 = 1150 bytes, more than the 1100 needed, so even a
    // full drive is accepted.
    freeBytes = 0;
    EXPECT_EQ(service.preflightBackup(device, root), std::nullopt);

    fs::remove_all(root / kUDID);
    // With the old backup removed the full 1100 bytes are needed again, but free space that cannot
    // be read does not stop the backup.
    freeBytes = std::nullopt;
    EXPECT_EQ(service.preflightBackup(device, root), std::nullopt);

    DiskSpace::VolumeProbe unplugged = probe;
    unplugged.userName = "tester";
    unplugged.mountState = [](const fs::path&) { return DiskSpace::MountState::notMounted; };
    EXPECT_THROW(AcquisitionService(AcquisitionService::Options{.volumeProbe = &unplugged})
                     .preflightBackup(device, "/media/tester/Passport/Backups"),
                 StorageError);
}

TEST(ProgressLineParse, RealAndOddLines) {
    using P = AcquisitionProgress;
    const std::string backing = "Backing up iPhone";
    // The percentage is read after the last "]", and "5.%" is not a number. Units are decimal and
    // their case matters, so "mb" and "MiB" are refused while 2.25 KB gives 2250. Sizes that do
    // not fit are refused as well: 1e999 is beyond a double and 9999999999 TB is about 10^22,
    // above the 64-bit limit. The waiting notice wins over a percentage on the same line.
    const std::vector<std::pair<std::string, AcquisitionProgress>> cases{
        {"[====      ]  42% Finished", line(backing, 42, "", P::Overall{42})},
        {"[==========] 100% Finished", line(backing, 100, "", P::Overall{100})},
        {"[=         ]   7.5% Finished", line(backing, 7.5, "", P::Overall{7.5})},
        {"[=====     ]  10% (1.5 MB/3.0 MB)", line(backing, {}, "", P::Batch{1'500'000, 3'000'000})},
        {"[=] 3% (12 Bytes/2.25 KB)", line(backing, {}, "", P::Batch{12, 2'250})},
        {"[=] 3% (0.5 Bytes/1 TB)", line(backing, {}, "", P::Batch{1, 1'000'000'000'000})},
        {"[=] 3% ( 1 GB / 2 GB )", line(backing, {}, "", P::Batch{1'000'000'000, 2'000'000'000})},
        {"[=] 3% (1.5 mb/3.0 MB)", line(backing, {}, "", P::Other{})},
        {"[=] 3% (1.5 MiB/3.0 MB)", line(backing, {}, "", P::Other{})},
        {"[=] 3% (1 MB/2 MB/3 MB)", line(backing, {}, "", P::Other{})},
        {"[=] 3% (1 MB)", line(backing, {}, "", P::Other{})},
        {"[=] 3% (1e999 MB/2 MB)", line(backing, {}, "", P::Other{})},
        {"[=] 3% (9999999999 TB/2 MB)", line(backing, {}, "", P::Other{})},
        {"[=] 3% Receiving files", line(backing, {}, "", P::Other{})},
        {"[=] no percent here", line(backing, {}, "", P::Other{})},
        {"[=] 5.% Finished", line(backing, {}, "", P::Other{})},
        {"[=] x ] 6% Finished", line(backing, 6, "", P::Overall{6})},
        {"Receiving files 42% Finished", line(backing, {}, "", P::Other{})},
        {"Backup Successful.", line(backing, {}, "", P::Other{})},
        {"[===] 50% Finished *** Waiting for passcode to be entered on the device ***",
         line("Waiting for iPhone passcode", {}, "", P::WaitingForPasscode{})},
        {"*** Waiting for passcode to be entered on the device ***",
         line("Waiting for iPhone passcode", {}, "", P::WaitingForPasscode{})},
        {"waiting for passcode", line(backing, {}, "", P::Other{})},
    };
    // Taken by copy so that the detail can be filled in: it has to equal the input text in every
    // case, which is why the table leaves it empty.
    for (auto [text, expected] : cases) {
        expected.detail = text;
        EXPECT_EQ(AcquisitionService::parseProgressLine(text), expected) << text;
    }
}

TEST(ProgressLineParse, SizesRoundHalvesAwayFromZero) {
    EXPECT_EQ(AcquisitionService::parseSize("2.5 Bytes"), 3);
    EXPECT_EQ(AcquisitionService::parseSize("-2.5 Bytes"), -3);
    // 1.2345 KB is 1234.5 bytes and becomes 1235; the blanks around it do not matter.
    EXPECT_EQ(AcquisitionService::parseSize("  1.2345 KB "), 1235);
    EXPECT_EQ(AcquisitionService::parseSize("1   MB"), 1'000'000);
    EXPECT_EQ(AcquisitionService::parseSize("1 MB extra"), std::nullopt);
    EXPECT_EQ(AcquisitionService::parseSize("MB"), std::nullopt);
    // Number parsers commonly accept "nan", which cannot be turned into a byte count.
    EXPECT_EQ(AcquisitionService::parseSize("nan MB"), std::nullopt);
    using Pair = std::pair<std::int64_t, std::int64_t>;
    // The empty part between the two slashes is skipped and text after the closing bracket is
    // ignored, but both brackets have to be there.
    EXPECT_EQ(AcquisitionService::parseBatchSizes("(1 MB//2 MB) trailing"), Pair(1'000'000, 2'000'000));
    EXPECT_EQ(AcquisitionService::parseBatchSizes("1 MB/2 MB)"), std::nullopt);
    EXPECT_EQ(AcquisitionService::parseBatchSizes("(1 MB/2 MB"), std::nullopt);
}

TEST(DeviceBackup, ACompleteBarIsHandedOverBeforeTheNextDrawingBeginsAndOnlyOnce) {
    BackupFixture f;
    // The tool draws the next bar only once the test has seen the first one: a bar that waited for
    // the next "\r" would never arrive in time.
    f.tool("mkdir -p \"$4/$2\"\n"
           "printf '\\r[=====     ]  10%% (1.5 MB/3.0 MB)     '\n"
           "n=0; while [ ! -f \"$SCRATCH/go\" ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n"
           "[ -f \"$SCRATCH/go\" ] || echo 'bar came late'\n"
           "printf '\\r[======    ]  20%% (2.0 MB/3.0 MB)     '\n"
           "printf '\\rBackup Successful.\\n'");
    f.service().createOrUpdateBackup(kUDID, f.root, [&](const AcquisitionProgress& p) {
        f.seen.push_back(p);
        // Compares the parsed sizes instead of the text, so the script is released only by a bar
        // that was understood completely.
        if (p.kind == AcquisitionProgress::Kind(AcquisitionProgress::Batch{1'500'000, 3'000'000})) {
            test::writeFile(f.tools.scratch("go"), "");
        }
    });
    // Each bar appears once: the "\r" that follows must not hand over the same bar again. The line
    // "bar came late" would show up here if the script had run out of patience.
    EXPECT_EQ(f.details(),
              (std::vector<std::string>{"[=====     ]  10% (1.5 MB/3.0 MB)",
                                        "[======    ]  20% (2.0 MB/3.0 MB)", "Backup Successful."}));
}

TEST(DeviceBackup, AnEndlessOutputLineIsCutInTheErrorMessage) {
    BackupFixture f;
    // Twenty million "x" characters without a line break, so a reader that waits for the end of
    // the line has to hold or drop all of them.
    f.tool("head -c 20000000 /dev/zero | tr '\\0' x; exit 1");
    const auto error = acquisitionErrorOf([&] { f.run(); });
    EXPECT_EQ(error.kind(), AcquisitionError::Kind::backupFailed);
    // The message keeps the first 4096 bytes, yet the total still counts the part that was cut
    // off.
    EXPECT_EQ(error.message(), std::string(4096, 'x') + " … (cut, 20000000 bytes in all)");
}

TEST(DeviceBackup, ExitStatusesAreReadInAProcessThatInheritedAnIgnoredSIGCHLD) {
    BackupFixture f;
    f.tool("mkdir -p \"$4/$2\"; echo 'Backup Successful.'");
    f.tools.install("ideviceinfo", "echo 'ERROR: No device found!'; exit 3");
    // Runs in a child process because the handling of a signal applies to the whole process and
    // would otherwise carry over into the other tests. With SIGCHLD ignored the system discards
    // exit statuses of children, so waiting for them normally yields none.
    const auto statuses = test::runTogether(1, [&] {
        ::signal(SIGCHLD, SIG_IGN);
        // The unusual code 3 has to come back exactly; a lost status could not produce it. Results
        // 10 and 11 tell whether this plain run or the backup went wrong.
        const auto result = AcquisitionService::runProcess(f.tools.folder() / "ideviceinfo", {}, Seconds(30));
        if (result.exitCode != 3) {
            return 10;
        }
        return f.service().createOrUpdateBackup(kUDID, f.root, {}) == f.deviceFolder ? 0 : 11;
    });
    // The exit status has a meaning only if the child ended normally, so this has to be settled
    // first.
    ASSERT_TRUE(WIFEXITED(statuses.at(0)));
    EXPECT_EQ(WEXITSTATUS(statuses.at(0)), 0);
}
