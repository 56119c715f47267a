#pragma once

// The setup model's private pieces, shared by its source files.

#include "platform/BackgroundRunner.h"
#include "setup/SetupModel.h"
#include "theme/Human.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace brimvale {

template <typename Work, typename Done> void SetupModel::inBackground(Work work, Done done) {
    runInBackground(m_services.runner, this, std::move(work), std::move(done), &m_inFlight);
}

namespace setup_detail {

// Whether a folder lies on an external drive.
inline bool onExternalDrive(const std::filesystem::path& folder) {
    return !Human::driveName(QString::fromStdString(folder.lexically_normal().string())).isEmpty();
}

// A folder path without a trailing separator, so its last component is its name.
inline std::filesystem::path normalFolder(const std::filesystem::path& folder) {
    std::filesystem::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

inline bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace setup_detail

} // namespace brimvale
