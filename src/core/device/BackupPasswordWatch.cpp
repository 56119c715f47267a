/*
 * Builds the command that turns a backup password off, and folds successive looks at the device
 * into one status. Each call to see replaces the status, so even "removed" gives way to a later
 * sighting that says otherwise.
 */
#include "core/device/BackupPasswordWatch.h"

#include "core/platform/SafePath.h"

namespace dunmere {

std::string backupPasswordOffCommand(std::string_view udid) {
    const std::string shown = platform::isSafeDeviceID(udid) ? std::string(udid) : std::string("<device id>");
    return "idevicebackup2 -u " + shown + " -i encryption off";
}

BackupPasswordWatch::Status BackupPasswordWatch::see(Sighting sighting) {
    if (sighting == Sighting::unknown) {
        ++m_silent;
        // With the limit of 3, the fourth unclear answer in a row gives "removed", provided
        // silence is trusted; other sightings restart the count.
        m_status = (m_silent > kSilentLimit && m_trustsSilence) ? Status::removed : Status::checking;
        return m_status;
    }
    m_silent = 0;
    switch (sighting) {
    case Sighting::on:
        m_trustsSilence = true;
        m_status = Status::stillOn;
        break;
    case Sighting::off:
        m_status = Status::removed;
        break;
    case Sighting::away:
        m_trustsSilence = true;
        m_wentAway = true;
        m_status = Status::away;
        break;
    case Sighting::locked:
        m_status = Status::locked;
        break;
    case Sighting::needsTrust:
        m_status = Status::needsTrust;
        break;
    case Sighting::denied:
        m_status = Status::denied;
        break;
    case Sighting::unknown:
        break;
    }
    return m_status;
}

} // namespace dunmere
