#pragma once

#include "core/device/AcquisitionError.h"
#include "core/device/AcquisitionProgress.h"
#include "core/device/BackupPasswordWatch.h"
#include "core/device/PairingState.h"
#include "core/model/Models.h"
#include "core/model/Timestamp.h"
#include "core/platform/DiskSpace.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dunmere {

// The most bytes kept of each output stream of a short tool run; the rest is read and dropped, so a
// tool that floods its output holds no more memory than this. Real answers are a few KB.
inline constexpr std::size_t kMaxToolOutputBytes = 1024 * 1024;
// The most bytes kept of one value a device tool reports (a device name, a version).
inline constexpr std::size_t kMaxDeviceValueBytes = 256;

// What one short tool run left behind.
struct ProcessResult {
    // Each stream decoded as UTF-8, every invalid sequence replaced by U+FFFD.
    std::string standardOutput;
    std::string standardError;
    // The exit status, or the signal number for a tool ended by a signal.
    std::int32_t exitCode = 0;
    // The signal that ended the tool; none when it exited.
    std::optional<std::int32_t> signal;

    bool operator==(const ProcessResult&) const = default;
};

// The time limits of the device tools; tests shorten them.
struct DeviceTimeouts {
    Seconds listDeviceIDs{10};
    Seconds pairing{15};
    // Listing the connected devices, and each value query of a device.
    Seconds deviceQuery{30};
    // A tool past its limit gets the terminate request, and the kill this much later. Also how long
    // output is still read after a tool ended while something it started holds the output open.
    Seconds forcedStopGrace{2};
    // A backup being stopped: from the interrupt to the terminate request, and on to the kill.
    Seconds backupTerminateAfter{5};
    Seconds backupKillAfter{30};
};

// Every device operation: finding the libimobiledevice tools, running them, reading their answers,
// and backing up a device. Holds nothing but its configuration, so services are made freely and may
// be used from any thread; every call starts its own child processes and blocks until they end.
class AcquisitionService {
public:
    struct Options {
        // When present, every tool is taken from this folder, untested.
        std::optional<std::filesystem::path> toolFolder;
        // Where the running program lives; none: /proc/self/exe.
        std::optional<std::filesystem::path> executable;
        // The fixed folders searched after the program's own; none: standardToolFolders().
        std::optional<std::vector<std::filesystem::path>> searchFolders;
        DeviceTimeouts timeouts;
        // Free space and drive checks of the backup folder.
        const DiskSpace::VolumeProbe* volumeProbe = nullptr;
    };

    using ProgressHandler = std::function<void(const AcquisitionProgress&)>;

    AcquisitionService();
    explicit AcquisitionService(Options options);

    // "idevice_id", "ideviceinfo", "idevicepair", "idevicebackup2".
    static const std::vector<std::string>& requiredTools();
    // "/opt/homebrew/bin/", "/usr/local/bin/", "/usr/bin/".
    static const std::vector<std::filesystem::path>& standardToolFolders();

    const std::optional<std::filesystem::path>& toolFolder() const { return m_options.toolFolder; }

    // The executable of a tool; throws AcquisitionError::toolNotFound.
    std::filesystem::path resolveTool(std::string_view name) const;
    // Where a tool may be, in the order tried: the running program's own folder (links resolved),
    // then each of the fixed folders.
    static std::vector<std::filesystem::path>
    toolCandidates(std::string_view name, const std::filesystem::path& executable,
                   const std::vector<std::filesystem::path>& folders = standardToolFolders());
    // The required tools that cannot be found, in the order of requiredTools(). Never fails.
    std::vector<std::string> missingTools() const;

    // Runs one tool to its end under a time limit and collects both output streams, the first
    // kMaxToolOutputBytes of each. Throws the
    // launch error (std::system_error) when it cannot start, and AcquisitionError::commandTimedOut
    // when it outlives the limit (it is then stopped and reaped, its output dropped). A non-zero
    // exit status is returned, not raised.
    static ProcessResult runProcess(const std::filesystem::path& executable,
                                    const std::vector<std::string>& arguments, Seconds timeout,
                                    Seconds forcedStopGrace = Seconds(2));

    // The ids of the connected devices in the tool's order. Ids that are not letters, digits and
    // "-" only are left out. Throws toolNotFound, the launch error or commandTimedOut.
    std::vector<std::string> listDeviceIDs() const;
    // Whether the device trusts this computer. Never throws.
    PairingState pairingState(std::string_view udid) const;
    // One record per connected device, filled from its answers; a query without answer leaves its
    // field at the fallback. Throws as listDeviceIDs().
    std::vector<ConnectedDeviceInfo> listConnectedDevices() const;
    // The device's backup password state; unknown when it does not answer. Never throws.
    BackupPassword backupPassword(std::string_view udid) const;
    std::optional<std::int64_t> availableDiskSpaceBytes(const std::filesystem::path& folder) const;

    // One look at a device whose backup password is being turned off. Never throws.
    BackupPasswordWatch::Sighting lookForBackupPassword(std::string_view udid) const;

    // Checks before a backup into backupRoot: the drive, the backup password, the free space.
    // Returns a warning when free space could not be checked. Throws StorageError or
    // AcquisitionError (backupEncryptionEnabled, insufficientDiskSpace).
    std::optional<std::string> preflightBackup(const ConnectedDeviceInfo& device,
                                               const std::filesystem::path& backupRoot) const;

    // Makes or updates the backup of a device inside backupRoot and returns its folder (backupRoot
    // joined with the id). Blocks for the whole backup; progressHandler gets every output line as it
    // comes, on the calling thread. A stop request interrupts the tool and ends the call with
    // CancellationError. Throws toolNotFound, StorageError, the file system's error, the launch error,
    // or AcquisitionError (backupEncryptionEnabled, deviceLockedOrPasscodeNeeded, backupFailed).
    std::filesystem::path createOrUpdateBackup(std::string_view udid, const std::filesystem::path& backupRoot,
                                               const ProgressHandler& progressHandler,
                                               std::stop_token stopToken = {}) const;

    static AcquisitionProgress parseProgressLine(std::string_view line);
    // "(1.5 MB/3.0 MB)" to the two byte counts.
    static std::optional<std::pair<std::int64_t, std::int64_t>> parseBatchSizes(std::string_view text);
    // "1.5 MB" to bytes, in powers of 1000.
    static std::optional<std::int64_t> parseSize(std::string_view text);

private:
    // One value query; none when the tool exits non-zero (its error text is no answer). Throws
    // toolNotFound, the launch error or commandTimedOut.
    std::optional<std::string> getDeviceInfo(std::string_view udid,
                                             const std::vector<std::string>& args) const;
    std::vector<std::string> readDeviceList(Seconds timeout) const;
    const DiskSpace::VolumeProbe& probe() const;

    Options m_options;
};

} // namespace dunmere
