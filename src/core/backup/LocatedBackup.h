#pragma once

#include "core/model/Hashing.h"
#include "core/model/Timestamp.h"

#include <filesystem>
#include <optional>
#include <string>

namespace dunmere {

// One phone backup folder found on this computer, described from its two top property lists.
struct LocatedBackup {
    std::filesystem::path url;
    // "Unique Identifier" from "Info.plist", else the folder's own name.
    std::string udid;
    std::optional<std::string> deviceName;
    std::optional<std::string> productType;
    std::optional<Timestamp> lastBackupDate;
    bool isEncrypted = false;

    // Lists and selections identify a backup by its folder.
    const std::filesystem::path& id() const { return url; }
    bool operator==(const LocatedBackup&) const = default;
};

} // namespace dunmere

template <> struct std::hash<dunmere::LocatedBackup> {
    size_t operator()(const dunmere::LocatedBackup& b) const noexcept {
        return dunmere::hashAll(std::filesystem::hash_value(b.url), b.udid, b.deviceName, b.productType,
                                b.lastBackupDate, b.isEncrypted);
    }
};
