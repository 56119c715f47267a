/*
 * Builds the missing-drive error, composing its message from the drive's name before that name is
 * moved into it.
 */
#include "core/platform/StorageError.h"

namespace dunmere {

StorageError StorageError::driveNotConnected(std::string name) {
    std::string description = "The drive \u201c" + name + "\u201d isn't connected. Plug it in and try again.";
    return StorageError(Kind::driveNotConnected, std::move(name), description);
}

} // namespace dunmere
