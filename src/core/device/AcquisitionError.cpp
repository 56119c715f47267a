/*
 * Composes the text the user sees for a failed device operation and pairs it with the raw values
 * behind it. Each factory builds the full sentence first, hands it with its kind to the private
 * constructor, and then stores whatever figures or names that kind carries, so a caller can show
 * what() unchanged and still branch on kind(). Fields a factory does not set keep their zero or
 * empty defaults, so a getter means something only for the kinds it belongs to.
 */
#include "core/device/AcquisitionError.h"

#include "core/device/BackupPasswordWatch.h"
#include "core/device/ChildProcess.h"
#include "core/model/ByteCount.h"

#include <cmath>

namespace dunmere {

AcquisitionError AcquisitionError::toolNotFound(std::string toolName) {
    AcquisitionError error(
        Kind::toolNotFound,
        "Required iOS backup helper '" + toolName +
            "' was not found. Install libimobiledevice (e.g. 'sudo apt install libimobiledevice-utils "
            "usbmuxd') or place it in the program's folder.");
    // Moved only after the text was built from it; an earlier move could leave the message without
    // its tool name.
    error.m_toolName = std::move(toolName);
    return error;
}

AcquisitionError AcquisitionError::insufficientDiskSpace(std::int64_t requiredBytes,
                                                         std::int64_t availableBytes, std::string location) {
    AcquisitionError error(Kind::insufficientDiskSpace,
                           "Not enough free disk space at " + location +
                               ". Estimated needed: " + formatByteCount(requiredBytes) +
                               ", available: " + formatByteCount(availableBytes) +
                               ". Choose a location on a larger drive or free up space.");
    // The text holds rounded, formatted sizes; the exact byte counts are kept here for callers
    // that calculate with them.
    error.m_requiredBytes = requiredBytes;
    error.m_availableBytes = availableBytes;
    error.m_location = std::move(location);
    return error;
}

AcquisitionError AcquisitionError::backupFailed(std::int32_t exitCode, std::string message) {
    AcquisitionError error(Kind::backupFailed,
                           "iPhone backup failed (exit code " + std::to_string(exitCode) + "): " + message);
    error.m_exitCode = exitCode;
    error.m_message = std::move(message);
    return error;
}

AcquisitionError AcquisitionError::backupStoppedBySignal(std::string_view toolName, int signalNumber,
                                                         std::string message) {
    // Shares the kind of an ordinary failed backup, so code handling backupFailed covers both
    // cases. A tool ended by signal 9 gives exitCode() 9 and signalNumber() 9, while one that
    // exited with status 9 gives exitCode() 9 and signalNumber() 0.
    AcquisitionError error(Kind::backupFailed, "iPhone backup failed (" +
                                                   stoppedBySignalText(toolName, signalNumber) +
                                                   "): " + message);
    error.m_exitCode = signalNumber;
    error.m_signalNumber = signalNumber;
    error.m_message = std::move(message);
    return error;
}

AcquisitionError AcquisitionError::commandTimedOut(std::string toolName, double seconds) {
    // The limit as a whole number, its fraction dropped.
    const double whole = std::trunc(seconds);
    // Converting infinity or NaN to an integer is undefined, so those are shown as "0". A limit of
    // 2.9 is shown as "2", while seconds() still returns 2.9.
    const std::string shown =
        std::isfinite(whole) ? std::to_string(static_cast<long long>(whole)) : std::string("0");
    AcquisitionError error(Kind::commandTimedOut,
                           "'" + toolName + "' did not respond within " + shown +
                               " seconds. Unlock the iPhone, reconnect it, and try again.");
    error.m_toolName = std::move(toolName);
    error.m_seconds = seconds;
    return error;
}

AcquisitionError AcquisitionError::noDeviceConnected() {
    return AcquisitionError(Kind::noDeviceConnected,
                            "No iPhone detected over USB. Connect your iPhone, unlock "
                            "it, and tap 'Trust This Computer' if prompted.");
}

AcquisitionError AcquisitionError::backupEncryptionEnabled(std::string_view udid) {
    return AcquisitionError(Kind::backupEncryptionEnabled,
                            "Backup encryption is turned on for this iPhone. This app only reads unencrypted "
                            "backups. To continue, connect the iPhone, type " +
                                backupPasswordOffCommand(udid) +
                                " in a terminal (this asks for your backup password), then click Refresh.");
}

AcquisitionError AcquisitionError::deviceLockedOrPasscodeNeeded() {
    return AcquisitionError(Kind::deviceLockedOrPasscodeNeeded,
                            "Unlock your iPhone and enter your device passcode to authorize the backup.");
}

} // namespace dunmere
