#pragma once

#include "core/model/Error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dunmere {

// A failure of the device acquisition (tool lookup, tool runs, the backup run), also raised by the
// import's free-space check. what() is the text shown to the user.
class AcquisitionError : public Error {
public:
    enum class Kind {
        toolNotFound,
        insufficientDiskSpace,
        backupFailed,
        commandTimedOut,
        noDeviceConnected,
        backupEncryptionEnabled,
        deviceLockedOrPasscodeNeeded,
    };

    static AcquisitionError toolNotFound(std::string toolName);
    // location: the folder that lacks space.
    static AcquisitionError insufficientDiskSpace(std::int64_t requiredBytes, std::int64_t availableBytes,
                                                  std::string location);
    static AcquisitionError backupFailed(std::int32_t exitCode, std::string message);
    // A backup tool ended by a signal: kind backupFailed, exitCode() the signal number as the
    // termination status gives it, and the text names the signal in place of an exit code.
    static AcquisitionError backupStoppedBySignal(std::string_view toolName, int signalNumber,
                                                  std::string message);
    // toolName: the executable's file name; seconds: the time limit it outlived.
    static AcquisitionError commandTimedOut(std::string toolName, double seconds);
    static AcquisitionError noDeviceConnected();
    // udid: the device's id, for the command that turns the password off; "<device id>" when empty.
    static AcquisitionError backupEncryptionEnabled(std::string_view udid = {});
    static AcquisitionError deviceLockedOrPasscodeNeeded();

    Kind kind() const { return m_kind; }
    // toolNotFound, commandTimedOut: the tool's name.
    const std::string& toolName() const { return m_toolName; }
    // insufficientDiskSpace
    std::int64_t requiredBytes() const { return m_requiredBytes; }
    std::int64_t availableBytes() const { return m_availableBytes; }
    const std::string& location() const { return m_location; }
    // backupFailed
    std::int32_t exitCode() const { return m_exitCode; }
    const std::string& message() const { return m_message; }
    // backupFailed: the signal that stopped the tool; 0 when it exited.
    int signalNumber() const { return m_signalNumber; }
    // commandTimedOut
    double seconds() const { return m_seconds; }

    // The user text; the same as what().
    std::string errorDescription() const { return what(); }

private:
    AcquisitionError(Kind kind, const std::string& description) : Error(description), m_kind(kind) {}

    Kind m_kind;
    std::string m_toolName;
    std::int64_t m_requiredBytes = 0;
    std::int64_t m_availableBytes = 0;
    std::string m_location;
    std::int32_t m_exitCode = 0;
    std::string m_message;
    int m_signalNumber = 0;
    double m_seconds = 0;
};

} // namespace dunmere
