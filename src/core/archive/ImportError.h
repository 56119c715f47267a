#pragma once

#include "core/model/Error.h"

#include <filesystem>
#include <string>

namespace dunmere {

// Why an import refused its two folders before writing anything.
class ImportError : public Error {
public:
    enum class Kind {
        // The archive folder is the backup folder or lies inside it: the archive would be written into
        // the backup.
        archiveInsideBackup,
        // The backup folder lies inside the archive folder.
        backupInsideArchive,
        // The archive folder does not exist and could not be made (errorCode holds the reason).
        archiveFolderNotCreated,
    };

    static ImportError archiveInsideBackup(std::filesystem::path archiveRoot,
                                           std::filesystem::path backupDir);
    static ImportError backupInsideArchive(std::filesystem::path archiveRoot,
                                           std::filesystem::path backupDir);
    static ImportError archiveFolderNotCreated(std::filesystem::path archiveRoot, int errorCode);

    Kind kind() const { return m_kind; }
    const std::filesystem::path& archiveRoot() const { return m_archiveRoot; }
    // Empty for archiveFolderNotCreated.
    const std::filesystem::path& backupDir() const { return m_backupDir; }
    int errorCode() const { return m_errorCode; }

private:
    ImportError(Kind kind, std::filesystem::path archiveRoot, std::filesystem::path backupDir, int errorCode,
                const std::string& description)
        : Error(description), m_kind(kind), m_archiveRoot(std::move(archiveRoot)),
          m_backupDir(std::move(backupDir)), m_errorCode(errorCode) {}

    Kind m_kind;
    std::filesystem::path m_archiveRoot;
    std::filesystem::path m_backupDir;
    int m_errorCode;
};

} // namespace dunmere
