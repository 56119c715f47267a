// The device backup of AcquisitionService: the preflight, the backup run and its output parser.
#include "core/backup/PropertyList.h"
#include "core/device/AcquisitionService.h"
#include "core/device/CancellationError.h"
#include "core/device/LineAccumulator.h"
#include "core/device/ProcessHandle.h"
#include "core/device/ProcessPump.h"
#include "core/model/TextUtil.h"
#include "core/platform/SafePath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <fcntl.h>
#include <signal.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace dunmere {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

// The error text and the search for a locked device see these lines and no earlier ones, so a long
// run's progress bars do not pile up in memory.
constexpr std::size_t kLastLinesKept = 40;
// Status.plist is a small file; anything larger is not one the tool wrote.
constexpr off_t kStatusFileLimit = 1 << 20;
// File systems with coarse timestamps (FAT keeps 2 s) may date a fresh file slightly earlier.
constexpr auto kTimestampSlack = std::chrono::seconds(2);

constexpr std::string_view kEncryptedAnnouncement = "Backup will be encrypted";
constexpr std::string_view kSuccessLine = "Backup Successful.";
constexpr std::string_view kFailureLine = "Backup Failed";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The id is used as a command argument and as a folder name under the backup root, so it has to
// pass this test before either use.
void requireDeviceID(std::string_view udid) {
    if (!platform::isSafeDeviceID(udid)) {
        throw std::invalid_argument("not a device id: letters, digits and \"-\" only");
    }
}

// Takes the text as a whole or not at all: "12.5" gives 12.5, while "12.5x" and "" give nullopt.
// std::from_chars also reads "inf" and "nan", so a caller that needs a finite number must test for
// it, as parseSize does.
std::optional<double> parseDouble(std::string_view text) {
    // std::from_chars rejects a leading plus, so one is dropped here. Without the second sign
    // test, "+-5" would then be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-' || text.front() == '+') {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The first match of "\]\s*\d+(\.\d+)?%" in the line: where it starts and how long it is.
std::optional<std::pair<std::size_t, std::size_t>> findPercent(std::string_view line) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // A bracket with no percentage behind it does not end the search; the next one is tried. For
    // "[====] 45%" the bracket is at 5 and the percent sign at 9, so the result is {5, 5}, which
    // covers "] 45%".
    for (std::size_t at = line.find(']'); at != std::string_view::npos; at = line.find(']', at + 1)) {
        std::size_t i = at + 1;
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        const std::size_t digitsStart = i;
        while (i < line.size() && isDigit(line[i])) {
            ++i;
        }
        if (i == digitsStart) {
            continue;
        }
        if (i < line.size() && line[i] == '%') {
            return std::pair{at, i + 1 - at};
        }
        if (i + 1 < line.size() && line[i] == '.' && isDigit(line[i + 1])) {
            std::size_t j = i + 1;
            while (j < line.size() && isDigit(line[j])) {
                ++j;
            }
            if (j < line.size() && line[j] == '%') {
                return std::pair{at, j + 1 - at};
            }
        }
    }
    return std::nullopt;
}

// "ERROR: Could not connect to lockdownd, error code -17": lockdown's answer for a device whose
// passcode protects it (the device is locked), though the text names neither.
bool isPasscodeProtectedLine(std::string_view line) {
    constexpr std::string_view kCode = "error code -17";
    if (line.find("lockdownd") == std::string_view::npos) {
        return false;
    }
    for (auto at = line.find(kCode); at != std::string_view::npos; at = line.find(kCode, at + 1)) {
        const auto after = at + kCode.size();
        // The number must end here: "error code -17" at the end of the line or before a non-digit
        // matches, "error code -170" does not.
        if (after == line.size() || line[after] < '0' || line[after] > '9') {
            return true;
        }
    }
    return false;
}

// Whether the device folder's Status.plist, written during this run, says the snapshot finished.
bool snapshotFinished(const fs::path& deviceFolder, std::chrono::system_clock::time_point runStart) {
    const fs::path statusFile = deviceFolder / "Status.plist";
    // O_NOFOLLOW makes the open fail on a symbolic link. The checks below ask the open descriptor
    // and not the path, so they describe the same file that is then read.
    FileDescriptor fd(::open(statusFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        info.st_size > kStatusFileLimit) {
        return false;
    }
    const auto modified =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    // For a run started at 12:00:01, a file stamped 12:00:00 still counts, because 12:00:02 is not
    // before the start. A finished snapshot left by yesterday's run does not.
    if (modified + kTimestampSlack < runStart) {
        return false;
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    // read may deliver less than was asked for or be interrupted by a signal, so it is repeated
    // until the size fstat reported is filled. A file that ends sooner counts as not finished.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    const auto plist = PropertyList::parse(bytes);
    return plist && plist->root()["SnapshotState"].string() == "finished";
}

} // namespace

// There are three outcomes: nullopt means no objection, a returned string is a warning that free
// space was not checked, and an exception is a reason not to start. The drive is tested first
// because the size and space figures further down are read from it.
std::optional<std::string> AcquisitionService::preflightBackup(const ConnectedDeviceInfo& device,
                                                               const fs::path& backupRoot) const {
    if (auto drive = DiskSpace::missingDrive(backupRoot, probe())) {
        throw StorageError::driveNotConnected(*drive);
    }
    if (device.backupPassword == BackupPassword::on) {
        throw AcquisitionError::backupEncryptionEnabled(device.udid);
    }
    if (!device.usedDataBytes) {
        return "Could not read how much data is on the iPhone, so free space was not checked. A backup needs "
               "roughly as much space as the iPhone's used storage.";
    }
    requireDeviceID(device.udid);
    const std::int64_t existing = DiskSpace::directorySize(backupRoot / device.udid);
    const std::int64_t needed = DiskSpace::requiredForBackup(*device.usedDataBytes, existing);
    const auto available = DiskSpace::availableBytes(backupRoot, probe());
    // Free space that cannot be read neither stops the backup nor gives a warning, since the error
    // below needs both figures.
    if (!available || *available >= needed) {
        return std::nullopt;
    }
    throw AcquisitionError::insufficientDiskSpace(needed, *available, backupRoot.string());
}

// Blocks until the tool has ended, then returns the device's folder or throws. While the tool
// runs, its output goes through take, which sets flags and reports progress; the verdict
// afterwards rests on those flags, the kept lines and the exit status. progressHandler may be
// empty.
fs::path AcquisitionService::createOrUpdateBackup(std::string_view udid, const fs::path& backupRoot,
                                                  const ProgressHandler& progressHandler,
                                                  std::stop_token stopToken) const {
    const fs::path tool = resolveTool("idevicebackup2");
    requireDeviceID(udid);
    // This must come before create_directories, which would otherwise try to build the missing
    // drive's path out of ordinary folders.
    if (auto drive = DiskSpace::missingDrive(backupRoot, probe())) {
        throw StorageError::driveNotConnected(*drive);
    }
    fs::create_directories(backupRoot);
    const fs::path deviceFolder = backupRoot / udid;

    ProcessHandle handle({m_options.timeouts.backupTerminateAfter, m_options.timeouts.backupKillAfter});
    // Declared after handle so that it is destroyed first: its destructor waits for a callback
    // running in another thread, which still uses handle. If a stop was requested earlier, the
    // callback runs right here, before the start.
    std::stop_callback onStop(stopToken, [&handle] { handle.cancel(); });

    // Taken before the start, so that a Status.plist written by this run is not older than it,
    // coarse timestamps aside.
    const auto runStart = std::chrono::system_clock::now();
    // Under a terminal the tool writes each progress line as it draws it; into a pipe it would
    // hold them back in its buffer.
    if (!handle.start(tool, {"-u", std::string(udid), "backup", backupRoot.string()},
                      ChildProcess::Output::terminal)) {
        throw CancellationError();
    }
    ChildProcess& child = handle.child();

    LineAccumulator accumulator;
    std::deque<std::string> lastLines;
    bool encrypted = false;
    bool sawSuccess = false;
    bool sawFailure = false;
    // A bar handed over before its line ended; the line that ends it is not handed over again.
    std::optional<std::string> earlyBar;
    // The flags outlast the kept lines: a success or failure line still counts after 40 later
    // lines have pushed it out of lastLines.
    auto take = [&](const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            lastLines.push_back(line);
            if (lastLines.size() > kLastLinesKept) {
                lastLines.pop_front();
            }
            if (line.starts_with(kEncryptedAnnouncement)) {
                encrypted = true;
            }
            if (line.find(kSuccessLine) != std::string::npos) {
                sawSuccess = true;
            }
            if (line.find(kFailureLine) != std::string::npos) {
                sawFailure = true;
            }
        }
        // The system reads only unencrypted backups: an encrypted one is stopped at once.
        if (encrypted) {
            handle.interrupt();
        }
        if (progressHandler) {
            for (const auto& line : lines) {
                // earlyBar is compared with the next completed line and then cleared, so a later
                // line with the same text is reported again.
                const bool alreadyHanded = earlyBar && line == *earlyBar;
                earlyBar.reset();
                if (!alreadyHanded) {
                    progressHandler(parseProgressLine(line));
                }
            }
        }
    };
    // The tool writes "\r" before each bar, not after, so a bar would become a line only when the
    // next drawing begins: a complete bar still unfinished is handed over at once.
    auto takeUnfinishedBar = [&] {
        if (!progressHandler) {
            return;
        }
        std::string pending = accumulator.unfinished();
        if (pending.empty() || pending == earlyBar) {
            return;
        }
        AcquisitionProgress progress = parseProgressLine(pending);
        // A bar that has arrived only up to "(1.2 MB/3.0" lacks its ")" and does not parse as a
        // batch, so it waits for more bytes. Lines of the other kinds wait for their line end.
        if (std::holds_alternative<AcquisitionProgress::Batch>(progress.kind)) {
            progressHandler(progress);
            earlyBar = std::move(pending);
        }
    };

    ProcessPump{
        .whileRunning =
            [&](SteadyClock::time_point now) { return ProcessPump::Round{.wait = handle.escalate(now)}; },
        .onOutput =
            [&](std::string_view bytes) {
                // Completed lines go first, so that earlyBar is settled against the line that ends
                // it before the next unfinished bar is looked at.
                take(accumulator.append(bytes));
                takeUnfinishedBar();
            },
        .wakeDescriptor = handle.wakeDescriptor(),
        .onWake = [&] { handle.clearWake(); },
        .drainGrace = std::chrono::duration_cast<SteadyClock::duration>(m_options.timeouts.forcedStopGrace),
    }
        .run(child);
    // What the accumulator still holds can carry the success or failure line, so it goes through
    // take before anything is judged.
    take(accumulator.finish());

    // A cancelled run and an encrypted one are both cut short on purpose, so they are sorted out
    // before the exit status, which could make them look like a failed backup. Cancelling wins
    // when both happened.
    if (handle.cancelled()) {
        throw CancellationError();
    }
    if (encrypted) {
        throw AcquisitionError::backupEncryptionEnabled(udid);
    }
    // Throws std::system_error when the status was lost. For a child ended by a signal it is the
    // signal number, so a crash also takes the non-zero branch below.
    const std::int32_t status = child.terminationStatus();
    std::string joined;
    for (const auto& line : lastLines) {
        joined += line;
        joined += '\n';
    }
    const std::string lower = text::lowercased(joined);
    // The two words may stand anywhere in the kept lines, in upper or lower case. The lockdownd
    // answer needs both its parts within one line, so it is tested line by line.
    const bool mentionsLock = lower.find("passcode") != std::string::npos ||
                              lower.find("locked") != std::string::npos ||
                              std::any_of(lastLines.begin(), lastLines.end(), isPasscodeProtectedLine);
    const std::string lastLine = lastLines.empty() ? std::string("Unknown error") : lastLines.back();
    if (status != 0) {
        if (mentionsLock) {
            throw AcquisitionError::deviceLockedOrPasscodeNeeded();
        }
        // A crash is no exit code: "Backup Successful." and then signal 11 is a failed backup.
        if (const auto signalNumber = child.terminationSignal()) {
            throw AcquisitionError::backupStoppedBySignal(tool.filename().string(), *signalNumber, lastLine);
        }
        throw AcquisitionError::backupFailed(status, lastLine);
    }
    std::error_code ec;
    // This overload reports through ec and does not throw, so a path that cannot be examined is
    // treated like a missing folder.
    if (!fs::is_directory(deviceFolder, ec)) {
        throw AcquisitionError::backupFailed(0, "Backup folder not created at " + deviceFolder.string());
    }
    // Exit status 0 and a folder prove nothing alone: the folder stays from earlier runs, and the tool
    // can end with 0 after reporting a failure. Success is its own line, or a snapshot this run finished.
    if (sawSuccess || (!sawFailure && snapshotFinished(deviceFolder, runStart))) {
        return deviceFolder;
    }
    if (mentionsLock) {
        throw AcquisitionError::deviceLockedOrPasscodeNeeded();
    }
    throw AcquisitionError::backupFailed(0, lastLine);
}

// The result starts as Other with the whole line as detail, and later steps refine it, so a
// malformed bar still gives a value to show. "[==] 45% Finished" becomes Overall with 45, and
// "[==] 50% (1.5 MB/3.0 MB)" becomes Batch with 1500000 and 3000000.
AcquisitionProgress AcquisitionService::parseProgressLine(std::string_view line) {
    AcquisitionProgress progress;
    progress.detail = std::string(line);
    progress.kind = AcquisitionProgress::Other{};
    if (line.find("Waiting for passcode") != std::string_view::npos) {
        progress.phase = std::string(AcquisitionProgress::kPhaseWaiting);
        progress.kind = AcquisitionProgress::WaitingForPasscode{};
        return progress;
    }
    progress.phase = std::string(AcquisitionProgress::kPhaseBackingUp);
    if (!line.starts_with('[')) {
        return progress;
    }
    const auto match = findPercent(line);
    if (!match) {
        return progress;
    }
    const auto [at, length] = *match;
    // The match runs from "]" through "%". Skipping one character and taking two fewer leaves the
    // number: "] 45%" gives " 45", trimmed to "45".
    const auto number = parseDouble(text::trimmed(line.substr(at + 1, length - 2)));
    if (!number) {
        return progress;
    }
    const std::string rest = text::trimmed(line.substr(at + length));
    if (rest.starts_with("Finished")) {
        progress.percent = *number;
        progress.kind = AcquisitionProgress::Overall{*number};
        return progress;
    }
    if (const auto sizes = parseBatchSizes(rest)) {
        progress.kind = AcquisitionProgress::Batch{sizes->first, sizes->second};
    }
    return progress;
}

// Reads "(1.5 MB/3.0 MB)" as {1500000, 3000000}. Text after the first ")" is ignored, and one
// unreadable size makes the whole result nullopt.
std::optional<std::pair<std::int64_t, std::int64_t>>
AcquisitionService::parseBatchSizes(std::string_view text) {
    if (!text.starts_with('(')) {
        return std::nullopt;
    }
    const auto close = text.find(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view inside = text.substr(1, close - 1);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= inside.size()) {
        const auto slash = inside.find('/', start);
        const auto end = slash == std::string_view::npos ? inside.size() : slash;
        // Empty pieces are skipped and not counted, so "1 MB//2 MB" still yields two.
        if (end > start) {
            pieces.push_back(inside.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    const auto current = parseSize(pieces[0]);
    const auto total = parseSize(pieces[1]);
    if (!current || !total) {
        return std::nullopt;
    }
    return std::pair{*current, *total};
}

// Wants a number and a unit with at least one space between them: "1.5 MB" gives 1500000, "1.5MB"
// gives nullopt. Units are case-sensitive and decimal, so 1 KB is 1000 bytes.
std::optional<std::int64_t> AcquisitionService::parseSize(std::string_view input) {
    // The pieces are views into this string, so it must stay alive and unchanged until the
    // function returns.
    const std::string trimmedText = text::trimmed(input);
    std::vector<std::string_view> pieces;
    std::string_view rest = trimmedText;
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        if (space != 0) {
            pieces.push_back(rest.substr(0, space));
        }
        if (space == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(space + 1);
    }
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    const auto number = parseDouble(pieces[0]);
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    double factor = 0;
    const std::string_view unit = pieces[1];
    if (unit == "Bytes") {
        factor = 1;
    } else if (unit == "KB") {
        factor = 1e3;
    } else if (unit == "MB") {
        factor = 1e6;
    } else if (unit == "GB") {
        factor = 1e9;
    } else if (unit == "TB") {
        factor = 1e12;
    } else {
        return std::nullopt;
    }
    // std::round takes halves away from zero.
    const double bytes = std::round(*number * factor);
    // 2^63 itself does not fit; every double below it does.
    if (!std::isfinite(bytes) || bytes >= 9223372036854775808.0 || bytes < -9223372036854775808.0) {
        return std::nullopt;
    }
    // The range test has to come before this cast, because converting a double that does not fit
    // is undefined behaviour. -2^63 fits exactly and passes.
    return static_cast<std::int64_t>(bytes);
}

} // namespace dunmere
