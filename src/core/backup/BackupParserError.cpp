#include "core/backup/BackupParserError.h"

namespace dunmere {

BackupParserError BackupParserError::manifestPlistMissing(std::filesystem::path backupDir) {
    const std::string description = "Manifest.plist not found in backup directory: " + backupDir.string();
    return BackupParserError(Kind::manifestPlistMissing, std::move(backupDir), description);
}

BackupParserError BackupParserError::manifestDBMissing(std::filesystem::path backupDir) {
    const std::string description = "Manifest.db not found in backup directory: " + backupDir.string();
    return BackupParserError(Kind::manifestDBMissing, std::move(backupDir), description);
}

BackupParserError BackupParserError::encryptedBackupUnsupportedDirectly(std::filesystem::path backupDir) {
    const std::string description = "The backup at " + backupDir.string() +
                                    " is encrypted (Manifest.db is encrypted). Encrypted backup manifest "
                                    "decryption requires an unencrypted backup or a decryption pass.";
    return BackupParserError(Kind::encryptedBackupUnsupportedDirectly, std::move(backupDir), description);
}

BackupParserError BackupParserError::chatStorageMissing() {
    return BackupParserError(Kind::chatStorageMissing, {},
                             "ChatStorage.sqlite was not found in WhatsApp's backup data. WhatsApp may have "
                             "end-to-end encrypted backups enabled or may not be included in this backup.");
}

} // namespace dunmere
