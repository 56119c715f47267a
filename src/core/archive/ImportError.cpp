/*
 * Turns a refused pair of import folders into an error: each factory words the message from the
 * paths, then hands paths, message and error number to the private constructor.
 */
#include "core/archive/ImportError.h"

#include <cstring>

namespace dunmere {

ImportError ImportError::archiveInsideBackup(std::filesystem::path archiveRoot,
                                             std::filesystem::path backupDir) {
    // Appending "" gives both paths a trailing slash, so /a/b/../c and /a/c/ both normalize to
    // /a/c/ and count as one folder. The comparison is purely textual: symbolic links are not
    // resolved.
    const std::string where =
        (archiveRoot / "").lexically_normal() == (backupDir / "").lexically_normal()
            ? "The archive folder " + archiveRoot.string() + " is the backup folder itself."
            : "The archive folder " + archiveRoot.string() + " is inside the backup folder " +
                  backupDir.string() + ".";
    return ImportError(Kind::archiveInsideBackup, std::move(archiveRoot), std::move(backupDir), 0,
                       where + " Choose an archive folder outside the backup: a backup is never written to.");
}

ImportError ImportError::backupInsideArchive(std::filesystem::path archiveRoot,
                                             std::filesystem::path backupDir) {
    // Worded before the return, because the moves there may empty both paths.
    const std::string description = "The backup folder " + backupDir.string() +
                                    " is inside the archive folder " + archiveRoot.string() +
                                    ". Move the backup out of the archive, or choose another archive folder.";
    return ImportError(Kind::backupInsideArchive, std::move(archiveRoot), std::move(backupDir), 0,
                       description);
}

ImportError ImportError::archiveFolderNotCreated(std::filesystem::path archiveRoot, int errorCode) {
    // errorCode must be an errno value, since strerror turns it into the reason shown.
    const std::string description =
        "Could not create the archive folder " + archiveRoot.string() + ": " + std::strerror(errorCode) + ".";
    return ImportError(Kind::archiveFolderNotCreated, std::move(archiveRoot), {}, errorCode, description);
}

} // namespace dunmere
