#pragma once

#include <string>
#include <string_view>

namespace dunmere {

// The terminal command that turns a device's backup password off with the device tools. The tool
// asks for the password itself, so it never sits in a command line or a shell history. An id that
// is not a plain device id is shown as "<device id>".
std::string backupPasswordOffCommand(std::string_view udid);

// Follows a device, one look at a time, while the user turns its backup password off.
class BackupPasswordWatch {
public:
    // What one look at the device found.
    enum class Sighting { on, off, unknown, away, locked, needsTrust, denied };
    // What the watch concludes.
    enum class Status { stillOn, away, locked, needsTrust, denied, checking, removed };

    // knownOn: the password is known to be on at the start; then a run of unclear answers counts
    // as removal only after the device has once answered "on" or gone away.
    explicit BackupPasswordWatch(bool knownOn) : m_trustsSilence(!knownOn) {}

    Status see(Sighting sighting);

    Status status() const { return m_status; }
    bool wentAway() const { return m_wentAway; }

    bool operator==(const BackupPasswordWatch&) const = default;

private:
    // Unclear answers in a row beyond which the password is taken as gone.
    static constexpr int kSilentLimit = 3;

    Status m_status = Status::checking;
    bool m_wentAway = false;
    int m_silent = 0;
    bool m_trustsSilence;
};

} // namespace dunmere
