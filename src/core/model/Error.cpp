/*
 * Picks the user-readable reason out of an exception by testing its dynamic type, from the core's
 * own errors to general ones, with what() as the last resort.
 */
#include "core/model/Error.h"

#include <filesystem>
#include <system_error>

namespace dunmere {

bool isCoreError(const std::exception& error) {
    return dynamic_cast<const Error*>(&error) != nullptr;
}

std::string describeReason(const std::exception& error) {
    if (isCoreError(error)) {
        return error.what();
    }
    // Must come before the system_error test: filesystem_error derives from system_error, so the
    // paths would otherwise be lost.
    if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        std::string reason = fileError->code().message();
        std::string paths = fileError->path1().string();
        if (!fileError->path2().empty()) {
            paths += (paths.empty() ? "" : ", ") + fileError->path2().string();
        }
        return paths.empty() ? reason : reason + " (" + paths + ")";
    }
    if (const auto* systemError = dynamic_cast<const std::system_error*>(&error)) {
        return systemError->code().message();
    }
    return error.what();
}

} // namespace dunmere
