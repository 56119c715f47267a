#include "core/backup/ParsedBackupContent.h"

namespace dunmere {

void ParsedBackupContent::cleanupStaging() const noexcept {
    if (tempStagingDir.empty()) {
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(tempStagingDir, ec);
}

} // namespace dunmere
