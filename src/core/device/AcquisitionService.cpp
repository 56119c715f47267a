/*
 * Locates the libimobiledevice command-line tools, runs them as child processes under a time
 * limit, and turns what they print into device records and states. A query resolves its tool,
 * passes through runProcess, and has its output trimmed or split before it is parsed. The listing
 * calls let a failed device listing through as an exception, whereas the pairing, password and
 * sighting checks turn failures into an answer such as unknown or away. Calls share nothing but
 * the options set at construction, so they need no particular order.
 */
#include "core/device/AcquisitionService.h"

#include "core/device/ChildProcess.h"
#include "core/device/ProcessPump.h"
#include "core/model/TextUtil.h"
#include "core/platform/SafePath.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <signal.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace dunmere {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kDomainBackup = "com.apple.mobile.backup";
constexpr std::string_view kDomainDiskUsage = "com.apple.disk_usage";
constexpr std::string_view kPairingSilent = "idevicepair did not respond";

// stat follows links, so a link to a program counts. The regular-file test is needed because a
// folder with search permission also passes the X_OK check.
bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// An unreadable link gives an empty path, which makes toolCandidates leave out the program's own
// folder.
fs::path runningExecutable() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
}

// Cuts text at every line-break character (LF, CR, CRLF, VT, FF, NEL, LS, PS), dropping empty pieces.
std::vector<std::string_view> splitLines(std::string_view text) {
    // The pieces are views into the given text, so that text must outlive the list.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    // Ends the piece before position i and starts the next one after the break. Nothing is stored
    // when no bytes lie between, which is why CRLF needs no case of its own: "a\r\nb" is cut twice
    // and gives just "a" and "b".
    auto cut = [&](std::size_t breakLength) {
        if (i > start) {
            lines.push_back(text.substr(start, i - start));
        }
        i += breakLength;
        start = i;
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            // The length checks come first, so a sequence broken off at the end of the text is
            // kept as ordinary bytes instead of being read past the end.
            cut(1);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            cut(2);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(3);
        } else {
            ++i;
        }
    }
    // The last line may have no break after it.
    if (i > start) {
        lines.push_back(text.substr(start, i - start));
    }
    return lines;
}

// An optional "+" or "-" and decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // An empty text, a lone sign, inner spaces or a unit after the number are all refused here.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars accepts a leading "-" but not a "+", so the plus is dropped and the minus put
    // back. Parsing the sign together with the digits also lets the lowest value,
    // -9223372036854775808, through.
    const std::string signedDigits = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    const auto [end, ec] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // A number outside the range gives no value rather than a clipped one.
    if (ec != std::errc() || end != signedDigits.data() + signedDigits.size()) {
        return std::nullopt;
    }
    return value;
}

// Adds bytes to kept output until it holds kMaxToolOutputBytes.
void keepUpTo(std::string& kept, std::string_view bytes) {
    if (kept.size() < kMaxToolOutputBytes) {
        // With 10 bytes of room left, a chunk of 4096 adds its first 10. The cut may split a
        // character; runProcess repairs that once all output is in.
        kept.append(bytes.substr(0, kMaxToolOutputBytes - kept.size()));
    }
}

// The first kMaxDeviceValueBytes of a value, not cutting a character (the text is valid UTF-8).
std::string boundedValue(std::string value) {
    if (value.size() <= kMaxDeviceValueBytes) {
        return value;
    }
    // value[end] is the first byte to be dropped. If it is a continuation byte, its character
    // began before the cut, so the cut moves back to that character's first byte. A two-byte
    // character at positions 255 and 256 moves the end from 256 to 255 and is dropped whole.
    std::size_t end = kMaxDeviceValueBytes;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) {
        --end;
    }
    value.resize(end);
    return value;
}

} // namespace

AcquisitionService::AcquisitionService() = default;

AcquisitionService::AcquisitionService(Options options) : m_options(std::move(options)) {}

const std::vector<std::string>& AcquisitionService::requiredTools() {
    static const std::vector<std::string> kTools{"idevice_id", "ideviceinfo", "idevicepair",
                                                 "idevicebackup2"};
    return kTools;
}

const std::vector<fs::path>& AcquisitionService::standardToolFolders() {
    static const std::vector<fs::path> kFolders{"/opt/homebrew/bin/", "/usr/local/bin/", "/usr/bin/"};
    return kFolders;
}

// The probe is held by pointer and not owned, so one given in the options must outlive the
// service.
const DiskSpace::VolumeProbe& AcquisitionService::probe() const {
    return m_options.volumeProbe ? *m_options.volumeProbe : DiskSpace::systemProbe();
}

std::vector<fs::path> AcquisitionService::toolCandidates(std::string_view name, const fs::path& executable,
                                                         const std::vector<fs::path>& folders) {
    std::vector<fs::path> candidates;
    if (!executable.empty()) {
        std::error_code ec;
        // Resolving links lets a program started through a link find the tools lying beside its
        // real file. If that fails, the path is used as given.
        fs::path resolved = fs::weakly_canonical(executable, ec);
        if (ec) {
            resolved = executable;
        }
        candidates.push_back(resolved.parent_path() / name);
    }
    for (const auto& folder : folders) {
        candidates.push_back(folder / name);
    }
    return candidates;
}

fs::path AcquisitionService::resolveTool(std::string_view name) const {
    // The override skips the search and the executable check, so a tool absent from this folder is
    // not reported by missingTools and shows up only when it is launched.
    if (m_options.toolFolder) {
        return *m_options.toolFolder / name;
    }
    const fs::path executable = m_options.executable ? *m_options.executable : runningExecutable();
    const auto& folders = m_options.searchFolders ? *m_options.searchFolders : standardToolFolders();
    // The first usable candidate wins, so a tool in the program's own folder takes precedence over
    // an installed one.
    for (const auto& candidate : toolCandidates(name, executable, folders)) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    throw AcquisitionError::toolNotFound(std::string(name));
}

std::vector<std::string> AcquisitionService::missingTools() const {
    std::vector<std::string> missing;
    for (const auto& tool : requiredTools()) {
        // Uses the same lookup as the real runs, so this list and a later toolNotFound agree.
        try {
            resolveTool(tool);
        } catch (const AcquisitionError&) {
            missing.push_back(tool);
        }
    }
    return missing;
}

ProcessResult AcquisitionService::runProcess(const fs::path& executable,
                                             const std::vector<std::string>& arguments, Seconds timeout,
                                             Seconds forcedStopGrace) {
    // The steady clock keeps the limit unaffected by changes to the system time. It is read before
    // the launch, so starting the tool counts against the limit.
    const auto start = SteadyClock::now();
    const auto deadline = start + std::chrono::duration_cast<SteadyClock::duration>(timeout);
    const auto grace = std::chrono::duration_cast<SteadyClock::duration>(forcedStopGrace);

    auto child = ChildProcess::spawn(executable, arguments, ChildProcess::Output::pipes);
    std::string out;
    std::string err;
    bool timedOut = false;
    std::optional<SteadyClock::time_point> killAt;
    ProcessPump{
        .whileRunning = [&](SteadyClock::time_point now) -> ProcessPump::Round {
            // Runs once, in the first round past the deadline. With a limit of 10 s and a grace of
            // 2 s, the terminate request goes out at about 10 s and the kill at about 12 s.
            if (!timedOut && now >= deadline) {
                timedOut = true;
                child->signal(SIGTERM);
                killAt = now + grace;
            }
            if (timedOut && now >= *killAt) {
                child->signal(SIGKILL);
                // Reaps the killed tool before the round ends the pump, so no zombie process
                // remains when the timeout is thrown.
                child->waitForExit();
                return {.stop = true};
            }
            // Sleeps at most until the next step is due. The checks above have handled any time
            // already reached, so the difference is positive.
            return {.wait = (timedOut ? *killAt : deadline) - now};
        },
        // Helpers it started may have shrugged off the terminate request that ended it: nothing of a
        // tool stopped for not answering is left running.
        .stopAtExit = [&] { return timedOut; },
        .onOutput = [&](std::string_view bytes) { keepUpTo(out, bytes); },
        .onError = [&](std::string_view bytes) { keepUpTo(err, bytes); },
        .drainGrace = grace,
    }
        .run(*child);

    // The flag decides, not the exit status: a tool that ends neatly with status 0 after the
    // terminate request still counts as timed out.
    if (timedOut) {
        throw AcquisitionError::commandTimedOut(executable.filename().string(), timeout.count());
    }
    // Repaired only now, on the collected text, because a character can arrive split over two
    // chunks and would be damaged if each were repaired alone.
    return {text::repairUTF8(out), text::repairUTF8(err), child->terminationStatus(),
            child->terminationSignal()};
}

// Shared by the two listing calls, which differ in their limit: 10 s for ids alone and 30 s for
// full records by default.
std::vector<std::string> AcquisitionService::readDeviceList(Seconds timeout) const {
    const auto result =
        runProcess(resolveTool("idevice_id"), {"-l"}, timeout, m_options.timeouts.forcedStopGrace);
    std::vector<std::string> ids;
    for (const auto line : splitLines(result.standardOutput)) {
        std::string id = text::trimmed(line);
        // Ids become folder names: anything but letters, digits and "-" is not an id.
        if (!id.empty() && platform::isSafeDeviceID(id)) {
            ids.push_back(std::move(id));
        }
    }
    return ids;
}

std::vector<std::string> AcquisitionService::listDeviceIDs() const {
    return readDeviceList(m_options.timeouts.listDeviceIDs);
}

PairingState AcquisitionService::pairingState(std::string_view udid) const {
    try {
        // The "pair" command requests pairing rather than just asking about it, so this call can
        // bring up the trust prompt on the device.
        const auto result = runProcess(resolveTool("idevicepair"), {"-u", std::string(udid), "pair"},
                                       m_options.timeouts.pairing, m_options.timeouts.forcedStopGrace);
        // The answer may be on either stream. The line break between them keeps the end of one
        // from running into the start of the other.
        PairingState state = PairingState::parse(result.standardOutput + "\n" + result.standardError);
        // A tool that crashed without a known answer says so, rather than nothing or a stray line.
        if (state.kind == PairingState::Kind::unknown && result.signal) {
            state.text = stoppedBySignalText("idevicepair", *result.signal);
        }
        return state;
    } catch (const std::exception&) {
        // A missing tool, a failed launch and a timeout all end here with the same text.
        return PairingState::unknown(std::string(kPairingSilent));
    }
}

std::optional<std::string> AcquisitionService::getDeviceInfo(std::string_view udid,
                                                             const std::vector<std::string>& args) const {
    std::vector<std::string> arguments{"-u", std::string(udid)};
    arguments.insert(arguments.end(), args.begin(), args.end());
    const auto result = runProcess(resolveTool("ideviceinfo"), arguments, m_options.timeouts.deviceQuery,
                                   m_options.timeouts.forcedStopGrace);
    // A tool that failed printed an error ("ERROR: Device ... not found!"), not a value.
    if (result.exitCode != 0) {
        return std::nullopt;
    }
    // Values become names and labels on screen: a tool's runaway answer is cut.
    return boundedValue(text::trimmed(result.standardOutput));
}

std::vector<ConnectedDeviceInfo> AcquisitionService::listConnectedDevices() const {
    std::vector<ConnectedDeviceInfo> devices;
    // The queries for a device run one after another, up to seven of them. At the default 30 s
    // each, a device that answers none can hold this call for more than three minutes.
    for (const auto& udid : readDeviceList(m_options.timeouts.deviceQuery)) {
        // Catches failures for each query separately, so one that times out costs its own field
        // and not the whole record or the remaining devices.
        auto ask = [&](std::vector<std::string> args) -> std::optional<std::string> {
            try {
                return getDeviceInfo(udid, args);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        ConnectedDeviceInfo device;
        device.udid = udid;

        const auto name = ask({"-k", "DeviceName"});
        device.name = name && !name->empty() ? *name : "iPhone";
        const auto version = ask({"-k", "ProductVersion"});
        device.iosVersion = version && !version->empty() ? *version : "Unknown";
        const auto willEncrypt = ask({"-q", std::string(kDomainBackup), "-k", "WillEncrypt"});
        device.backupPassword = willEncrypt ? backup_password::parse(*willEncrypt) : BackupPassword::unknown;
        // Asked for an unknown state as well as for on. Only a clear yes sets the flag; no answer
        // or an unreadable one leaves it false.
        if (device.backupPassword != BackupPassword::off) {
            const auto requires_ = ask({"-q", std::string(kDomainBackup), "-k", "RequiresEncrypt"});
            device.backupPasswordRequired =
                requires_ && backup_password::parse(*requires_) == BackupPassword::on;
        }
        const auto capacity = ask({"-q", std::string(kDomainDiskUsage), "-k", "TotalDataCapacity"});
        device.capacityBytes = capacity ? parseInteger(*capacity) : std::nullopt;
        const auto available = ask({"-q", std::string(kDomainDiskUsage), "-k", "TotalDataAvailable"});
        const auto availableBytes = available ? parseInteger(*available) : std::nullopt;
        // A capacity of 128000000000 with 28000000000 available gives 100000000000 used. If either
        // number is absent, or more is available than the capacity, the used figure is left unset.
        if (device.capacityBytes && availableBytes && *device.capacityBytes >= *availableBytes) {
            std::int64_t used = 0;
            // parseInteger accepts negative numbers, so the difference can exceed the range, as
            // with the largest capacity and -1 available.
            if (!__builtin_sub_overflow(*device.capacityBytes, *availableBytes, &used)) {
                device.usedDataBytes = used;
            }
        }
        // Has no fallback text, unlike the name and version; without an answer it stays absent.
        device.productType = ask({"-k", "ProductType"});
        devices.push_back(std::move(device));
    }
    return devices;
}

BackupPassword AcquisitionService::backupPassword(std::string_view udid) const {
    try {
        const auto answer = getDeviceInfo(udid, {"-q", std::string(kDomainBackup), "-k", "WillEncrypt"});
        return answer ? backup_password::parse(*answer) : BackupPassword::unknown;
    } catch (const std::exception&) {
        return BackupPassword::unknown;
    }
}

std::optional<std::int64_t> AcquisitionService::availableDiskSpaceBytes(const fs::path& folder) const {
    return DiskSpace::availableBytes(folder, probe());
}

// Goes from presence to password to pairing, and stops at the first step that settles the matter.
// Presence comes first because backupPassword reports unknown both for an absent device and for
// one that refuses to answer.
BackupPasswordWatch::Sighting AcquisitionService::lookForBackupPassword(std::string_view udid) const {
    using Sighting = BackupPasswordWatch::Sighting;
    try {
        const auto ids = listDeviceIDs();
        if (std::find(ids.begin(), ids.end(), udid) == ids.end()) {
            return Sighting::away;
        }
    } catch (const std::exception&) {
        // If the list cannot be read, the device is treated as absent.
        return Sighting::away;
    }
    switch (backupPassword(udid)) {
    case BackupPassword::on:
        return Sighting::on;
    case BackupPassword::off:
        return Sighting::off;
    case BackupPassword::unknown:
        break;
    }
    // Reached only when the password state could not be read; the pairing state is then used to
    // explain why. A device that answers on or off is thus never sent a pairing request by this
    // look.
    const auto state = pairingState(udid);
    switch (state.kind) {
    case PairingState::Kind::trusted:
        // The device trusts this computer but gave no readable password state, so there is no
        // better reason to report.
        return Sighting::unknown;
    case PairingState::Kind::waitingForTrust:
        return Sighting::needsTrust;
    case PairingState::Kind::locked:
        return Sighting::locked;
    case PairingState::Kind::denied:
        return Sighting::denied;
    case PairingState::Kind::notConnected:
        return Sighting::away;
    case PairingState::Kind::unknown:
        break;
    }
    return Sighting::unknown;
}

} // namespace dunmere
