#pragma once

#include "core/model/Error.h"

#include <filesystem>
#include <string>

namespace dunmere {

// Why a backup folder cannot be read for the messenger's media.
class BackupParserError : public Error {
public:
    enum class Kind {
        manifestPlistMissing,
        manifestDBMissing,
        encryptedBackupUnsupportedDirectly,
        chatStorageMissing
    };

    static BackupParserError manifestPlistMissing(std::filesystem::path backupDir);
    static BackupParserError manifestDBMissing(std::filesystem::path backupDir);
    static BackupParserError encryptedBackupUnsupportedDirectly(std::filesystem::path backupDir);
    static BackupParserError chatStorageMissing();

    Kind kind() const { return m_kind; }
    // The backup folder of the case; empty for chatStorageMissing.
    const std::filesystem::path& backupDir() const { return m_backupDir; }

private:
    BackupParserError(Kind kind, std::filesystem::path backupDir, const std::string& description)
        : Error(description), m_kind(kind), m_backupDir(std::move(backupDir)) {}

    Kind m_kind;
    std::filesystem::path m_backupDir;
};

} // namespace dunmere
