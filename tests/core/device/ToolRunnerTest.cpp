/*
 * Checks how the acquisition service finds its helper tools, runs them as child processes and
 * words its errors. The lookup tests build small folder trees in a temporary directory and ask a
 * service object where each tool resolves. The runner tests install short shell scripts through
 * FakeTools, hand them to the static runProcess with a time limit, then look at the exit code,
 * signal, captured output or thrown error. The scripts run as real processes, so the results rest
 * on real signals, pipes and /proc, and some tests wait out a real limit of up to three seconds.
 */
#include "core/device/AcquisitionService.h"
#include "core/device/BackupPasswordWatch.h"
#include "core/device/ChildProcess.h"
#include "support/FakeTools.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;
using namespace dunmere;

namespace {

// The mode is set by chmod after the write, so the umask cannot change it; 0644 gives a file that
// exists but cannot be run. A failed ASSERT here leaves only this helper, and the calling test
// goes on.
void makeExecutable(const fs::path& file, mode_t mode = 0755) {
    test::writeFile(file, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

AcquisitionService::Options lookupIn(const fs::path& executable, std::vector<fs::path> folders) {
    AcquisitionService::Options options;
    options.executable = executable;
    options.searchFolders = std::move(folders);
    return options;
}

// Runs f and returns the AcquisitionError it threw, so a test can check several of its fields. An
// exception of another type passes through and fails the test by itself.
template <typename F> AcquisitionError captureAcquisitionError(F&& f) {
    try {
        f();
    } catch (const AcquisitionError& error) {
        return error;
    }
    // ADD_FAILURE marks the test failed without leaving it, so a value must still be returned for
    // the caller's checks.
    ADD_FAILURE() << "no AcquisitionError thrown";
    return AcquisitionError::noDeviceConnected();
}

} // namespace

TEST(DeviceToolLookup, CandidatesAreTheProgramFolderThenTheFixedFoldersWithLinksResolved) {
    test::TempDir dir;
    makeExecutable(dir / "real/app/brimvale");
    fs::create_directories(dir / "links");
    fs::create_symlink(dir / "real/app/brimvale", dir / "links/brimvale");

    // The program path given is the link, yet the first candidate must lie beside the link's
    // target. The expected folder goes through canonical too, because the temporary directory may
    // itself be reached through a link.
    const auto candidates = AcquisitionService::toolCandidates("idevicepair", dir / "links/brimvale");
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0], fs::canonical(dir / "real/app") / "idevicepair");
    EXPECT_EQ(candidates[1], fs::path("/opt/homebrew/bin/idevicepair"));
    EXPECT_EQ(candidates[2], fs::path("/usr/local/bin/idevicepair"));
    EXPECT_EQ(candidates[3], fs::path("/usr/bin/idevicepair"));
}

TEST(DeviceToolLookup, FirstExecutableRegularFileWinsAndMissingToolsAreNamedInOrder) {
    test::TempDir dir;
    makeExecutable(dir / "app/brimvale");
    // The program's folder has idevice_id; "first" has a non-executable ideviceinfo and a folder
    // named idevicebackup2; "second" has the usable ones.
    makeExecutable(dir / "app/idevice_id");
    makeExecutable(dir / "first/idevice_id");
    makeExecutable(dir / "first/ideviceinfo", 0644);
    // A folder normally carries the execute bit, so a lookup that tested only that bit would stop
    // here; the regular file test is what moves it on to "second".
    fs::create_directories(dir / "first/idevicebackup2");
    makeExecutable(dir / "second/ideviceinfo");
    makeExecutable(dir / "second/idevicebackup2");

    AcquisitionService service(lookupIn(dir / "app/brimvale", {dir / "first", dir / "second"}));
    // The program's folder is searched before the listed ones, so its copy wins over the equally
    // usable one in "first".
    EXPECT_EQ(service.resolveTool("idevice_id"), fs::canonical(dir / "app") / "idevice_id");
    EXPECT_EQ(service.resolveTool("ideviceinfo"), dir / "second/ideviceinfo");
    EXPECT_EQ(service.resolveTool("idevicebackup2"), dir / "second/idevicebackup2");
    EXPECT_EQ(service.missingTools(), std::vector<std::string>{"idevicepair"});

    const auto error = captureAcquisitionError([&] { service.resolveTool("idevicepair"); });
    EXPECT_EQ(error.kind(), AcquisitionError::Kind::toolNotFound);
    EXPECT_EQ(error.toolName(), "idevicepair");
    EXPECT_STREQ(error.what(),
                 "Required iOS backup helper 'idevicepair' was not found. Install libimobiledevice "
                 "(e.g. 'sudo apt install libimobiledevice-utils usbmuxd') or place it in the program's "
                 "folder.");

    // The same service object must now find the tool, so an earlier failed lookup may not be
    // remembered as final.
    makeExecutable(dir / "second/idevicepair");
    EXPECT_TRUE(service.missingTools().empty());
}

TEST(DeviceToolLookup, AGivenToolFolderIsUsedUntested) {
    test::TempDir dir;
    AcquisitionService service(AcquisitionService::Options{.toolFolder = dir.path()});
    // The folder is empty, yet the path comes back and no tool counts as missing: with toolFolder
    // set, the name is simply joined to it.
    EXPECT_EQ(service.resolveTool("idevicepair"), dir / "idevicepair");
    EXPECT_TRUE(service.missingTools().empty());
}

TEST(DeviceToolRunner, CollectsLargeOutputOnBothStreamsWithoutStallingUpToTheCap) {
    test::FakeTools tools;
    // About 2 MB on each stream, interleaved, so a runner reading one pipe at a time would stall.
    // What lies past the cap is read and dropped.
    tools.install("chatty", "o=$(printf '%1000s' '' | tr ' ' o); e=$(printf '%1000s' '' | tr ' ' e); i=0; "
                            "while [ $i -lt 2000 ]; do echo $o; echo $e >&2; i=$((i+1)); done; exit 3");
    const auto result = AcquisitionService::runProcess(tools.folder() / "chatty", {}, Seconds(60));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(result.signal);
    // Each stream carries 2000 lines of 1001 bytes, 2,002,000 in all. If the cap were raised past
    // that, the size checks below could not hold, so the build stops here instead.
    static_assert(kMaxToolOutputBytes < 2000u * 1001u);
    EXPECT_EQ(result.standardOutput.size(), kMaxToolOutputBytes);
    EXPECT_EQ(result.standardError.size(), kMaxToolOutputBytes);
    // One stream holds only the letter o and newlines, the other only e, so a single foreign
    // letter would show that the two were mixed.
    EXPECT_EQ(result.standardOutput.find('e'), std::string::npos);
    EXPECT_EQ(result.standardError.find('o'), std::string::npos);
    // The first 1002 characters are one full line, its newline and the first letter of the next,
    // so the kept text begins at a line start.
    EXPECT_EQ(result.standardOutput.substr(0, 1002), std::string(1000, 'o') + "\no");
}

namespace {

// A figure of this process's /proc/self/status in KiB ("VmRSS", "VmHWM"); none when unreadable.
std::optional<long> statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon is part of the match, so a field whose name merely begins the same is passed
        // over. For "VmRSS:   5120 kB" the text after the colon goes to stol, which skips the
        // blanks and stops at the unit, giving 5120.
        if (line.starts_with(field + ":")) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return std::nullopt;
}

} // namespace

// A tool that writes 100 MB and then hangs until its limit: the run holds the cap, not the flood.
// The peak is measured from a reset of this process's high-water mark.
TEST(DeviceToolRunner, AFloodingToolThatHangsHoldsNoMoreThanTheCap) {
    test::FakeTools tools;
    tools.install("flood", "head -c 100000000 /dev/zero; head -c 100000000 /dev/zero >&2; exec sleep 600");
    std::ofstream reset("/proc/self/clear_refs");
    // Writing 5 to clear_refs resets the peak resident size. The flush makes the write happen
    // before the starting figure is read, and a refused write leaves the stream failed, which the
    // check below turns into a skip.
    reset << "5" << std::flush;
    const auto before = statusKiB("VmRSS");
    if (!reset || !before) {
        GTEST_SKIP() << "the peak memory of this process cannot be reset here";
    }
    const auto error = captureAcquisitionError(
        [&] { AcquisitionService::runProcess(tools.folder() / "flood", {}, Seconds(3), Seconds(0.2)); });
    EXPECT_EQ(error.kind(), AcquisitionError::Kind::commandTimedOut);
    const auto peak = statusKiB("VmHWM");
    ASSERT_TRUE(peak);
    // The limit is 48 MiB, while one stream of 100,000,000 bytes is about 95 MiB, so keeping even
    // one of them whole would fail.
    EXPECT_LT(*peak - *before, 48 * 1024) << "KiB above the start";
}

// A tool killed by a signal is told by its signal: the runner gives it beside the status it reads.
TEST(DeviceToolRunner, AToolEndedByASignalIsToldAsASignal) {
    test::FakeTools tools;
    // The core size limit of 0 keeps the crash from leaving a core file. The echo comes before the
    // kill, so the runner must still hand over what was written before the tool died.
    tools.install("crash", "ulimit -c 0; echo partial; kill -SEGV $$");
    const auto result = AcquisitionService::runProcess(tools.folder() / "crash", {}, Seconds(60));
    EXPECT_EQ(result.signal, SIGSEGV);
    // The exit code holds the same number as the signal, so only the signal field tells this end
    // from a plain exit with code 11.
    EXPECT_EQ(result.exitCode, SIGSEGV);
    EXPECT_EQ(result.standardOutput, "partial\n");

    const std::vector<std::pair<int, std::string>> names{
        {SIGSEGV, "idevicepair stopped by signal 11 (Segmentation fault)"},
        {SIGKILL, "idevicepair stopped by signal 9 (Killed)"},
        {SIGABRT, "idevicepair stopped by signal 6 (Aborted)"},
        {200, "idevicepair stopped by signal 200 (unknown signal)"},
    };
    // The last row, 200, is no signal number on Linux and must give the fallback words.
    for (const auto& [number, text] : names) {
        EXPECT_EQ(stoppedBySignalText("idevicepair", number), text);
    }
}

TEST(DeviceToolRunner, PassesArgumentsVerbatimReadsNothingOnStdinAndRepairsBadUTF8) {
    test::FakeTools tools;
    // The cat would copy any input to the front of the output, and would never finish if its stdin
    // stayed open without data. Octal 377 and 376 are the bytes FF and FE, which cannot occur in
    // UTF-8.
    tools.install("echoer", "cat; printf 'ok\\377\\376end'; printf '%s|' \"$@\" >&2");
    const auto result = AcquisitionService::runProcess(tools.folder() / "echoer",
                                                       {"-u", "a b", "$(touch x)", "'\"", ""}, Seconds(60));
    EXPECT_EQ(result.exitCode, 0);
    // Each bad byte becomes its own U+FFFD, three bytes long. The literal is split because the e
    // of "end" is a hex digit and would be read as part of the escape before it.
    EXPECT_EQ(result.standardOutput, "ok\xEF\xBF\xBD\xEF\xBF\xBD"
                                     "end");
    // A bar follows each argument, so the two at the end show that the empty fifth argument
    // arrived. The text $(touch x) comes through unexpanded, so no shell handled the arguments on
    // the way.
    EXPECT_EQ(result.standardError, "-u|a b|$(touch x)|'\"||");
}

TEST(DeviceToolRunner, AToolThatCannotStartRaisesTheLaunchError) {
    test::TempDir dir;
    // A failed start is a system_error, not an AcquisitionError, so callers that catch only the
    // latter will not see it.
    EXPECT_THROW(AcquisitionService::runProcess(dir / "absent", {}, Seconds(5)), std::system_error);
}

TEST(DeviceToolRunner, AToolPastItsLimitIsStoppedEvenWhenItIgnoresTheTerminateRequest) {
    test::FakeTools tools;
    // An ignored signal stays ignored in child processes, so the sleep is as deaf to TERM as the
    // shell and only SIGKILL ends them.
    tools.install("stubborn", "trap '' TERM; echo $$ > \"$SCRATCH/pid\"; echo partial; "
                              "while :; do sleep 1; done");
    const auto error = captureAcquisitionError(
        [&] { AcquisitionService::runProcess(tools.folder() / "stubborn", {}, Seconds(0.2), Seconds(0.1)); });
    EXPECT_EQ(error.kind(), AcquisitionError::Kind::commandTimedOut);
    EXPECT_EQ(error.toolName(), "stubborn");
    // The error reports the limit that was passed in, 0.2, without the further 0.1 given as the
    // last argument.
    EXPECT_DOUBLE_EQ(error.seconds(), 0.2);
    // The tool and its sleep were killed and reaped: its process is gone.
    const pid_t pid = std::stoi(test::readFile(tools.scratch("pid")));
    // Signal 0 delivers nothing and only asks whether the process exists. It would still succeed
    // for a killed process nobody had waited for.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(DeviceToolRunner, AHelperThatIgnoresTheTerminateRequestDoesNotOutliveATimedOutTool) {
    test::FakeTools tools;
    // The tool ends on the terminate request; the helper it started ignores it.
    tools.install("forking", "sh -c 'trap \"\" TERM; echo $$ > \"$1\"; while :; do sleep 1; done' "
                             "helper \"$SCRATCH/helper\" & wait");
    // A pipe the tool and its helper inherit (no close-on-exec): its read end sees the end of file
    // once every process holding the write end is gone.
    int alive[2];
    ASSERT_EQ(::pipe(alive), 0);
    const auto error = captureAcquisitionError(
        [&] { AcquisitionService::runProcess(tools.folder() / "forking", {}, Seconds(0.3), Seconds(0.1)); });
    ::close(alive[1]);
    EXPECT_EQ(error.kind(), AcquisitionError::Kind::commandTimedOut);
    // The test's own write end has to be closed by now, or the pipe could never report its end.
    // Hang-up is reported by poll without being asked for, so POLLIN is enough here.
    pollfd end{alive[0], POLLIN, 0};
    const bool gone = ::poll(&end, 1, 20'000) == 1;
    EXPECT_TRUE(gone) << "the helper is still running";
    if (gone) {
        char byte = 0;
        // A read of 0 bytes is end of file, which tells a closed pipe from one that merely had
        // data.
        EXPECT_EQ(::read(alive[0], &byte, 1), 0);
    } else {
        // Leave nothing behind: the helper and its sleep share the tool's process group.
        ::kill(-::getpgid(std::stoi(test::readFile(tools.scratch("helper")))), SIGKILL);
    }
    ::close(alive[0]);
}

TEST(DeviceToolRunner, OutputHeldOpenByAHelperAfterTheToolEndedDoesNotHangTheCall) {
    test::FakeTools tools;
    // The background sleep inherits the output pipe, so end of file would not come for ten
    // minutes. The runner has to go by the end of the tool itself and still return the line
    // already written.
    tools.install("forker", "sleep 600 & echo done; exit 0");
    const auto result =
        AcquisitionService::runProcess(tools.folder() / "forker", {}, Seconds(60), Seconds(0.1));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "done\n");
}

TEST(AcquisitionErrorText, EveryCaseHasItsUserText) {
    EXPECT_STREQ(AcquisitionError::backupFailed(208, "ErrorCode 208: Device locked").what(),
                 "iPhone backup failed (exit code 208): ErrorCode 208: Device locked");
    EXPECT_STREQ(
        AcquisitionError::commandTimedOut("idevice_id", 10).what(),
        "'idevice_id' did not respond within 10 seconds. Unlock the iPhone, reconnect it, and try again.");
    // The seconds are cut, not rounded: 30.9 is shown as 30.
    EXPECT_STREQ(
        AcquisitionError::commandTimedOut("ideviceinfo", 30.9).what(),
        "'ideviceinfo' did not respond within 30 seconds. Unlock the iPhone, reconnect it, and try again.");
    EXPECT_STREQ(
        AcquisitionError::noDeviceConnected().what(),
        "No iPhone detected over USB. Connect your iPhone, unlock it, and tap 'Trust This Computer' if "
        "prompted.");
    EXPECT_STREQ(
        AcquisitionError::backupEncryptionEnabled("00008110-000A").what(),
        "Backup encryption is turned on for this iPhone. This app only reads unencrypted backups. To "
        "continue, connect the iPhone, type idevicebackup2 -u 00008110-000A -i encryption off in a "
        "terminal (this asks for your backup password), then click Refresh.");
    // Outside text never becomes part of the command shown.
    EXPECT_EQ(backupPasswordOffCommand("x; rm -rf ~"), "idevicebackup2 -u <device id> -i encryption off");
    // An empty device id gets the same placeholder as an unfit one, so the command never shows a
    // gap after -u.
    EXPECT_EQ(backupPasswordOffCommand(""), "idevicebackup2 -u <device id> -i encryption off");
    EXPECT_STREQ(AcquisitionError::deviceLockedOrPasscodeNeeded().what(),
                 "Unlock your iPhone and enter your device passcode to authorize the backup.");

    // The message rounds to decimal units, 1,500,000,000 bytes to 1.5 GB and 2,000,000 to 2 MB,
    // while the error keeps the exact byte counts for its accessors.
    const auto space = AcquisitionError::insufficientDiskSpace(1'500'000'000, 2'000'000, "/srv/Backups");
    EXPECT_EQ(space.kind(), AcquisitionError::Kind::insufficientDiskSpace);
    EXPECT_EQ(space.requiredBytes(), 1'500'000'000);
    EXPECT_EQ(space.availableBytes(), 2'000'000);
    EXPECT_EQ(space.location(), "/srv/Backups");
    EXPECT_STREQ(space.what(),
                 "Not enough free disk space at /srv/Backups. Estimated needed: 1.5 GB, available: "
                 "2 MB. Choose a location on a larger drive or free up space.");
}
