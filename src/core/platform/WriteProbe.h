#pragma once

#include "core/model/Error.h"
#include "core/platform/DiskSpace.h"

#include <filesystem>
#include <string>

namespace dunmere {

// Files cannot be made in a folder that is to receive them (an archive or a copies folder).
class FolderNotWritableError : public Error {
public:
    // folder: the folder as the caller named it; errorCode: the system's reason.
    FolderNotWritableError(std::filesystem::path folder, int errorCode);

    const std::filesystem::path& folder() const { return m_folder; }
    int errorCode() const { return m_errorCode; }

private:
    std::filesystem::path m_folder;
    int m_errorCode;
};

namespace platform {

// Makes and removes a probe file in the folder, or in its nearest existing ancestor while it does not
// exist yet (it is made there later), after the probe's own writability test. Throws
// FolderNotWritableError naming `folder` when either fails.
void requireWritable(const std::filesystem::path& folder,
                     const DiskSpace::VolumeProbe& probe = DiskSpace::systemProbe());

} // namespace platform

} // namespace dunmere
