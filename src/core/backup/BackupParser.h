#pragma once

#include "core/backup/BackupParserError.h"
#include "core/backup/ParsedBackupContent.h"
#include "core/model/Timestamp.h"
#include "core/sqlite/SQLiteValue.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dunmere {

class SQLiteDatabase;

// Reads one unencrypted phone backup folder for the messenger: its domains, private staged copies of
// its chat and contact databases, and the media files the backup really holds. Never writes into the
// backup folder.
class BackupParser {
public:
    // The four backup domains that hold the messenger's data, personal and business.
    static constexpr std::array<std::string_view, 4> whatsAppDomains{
        "AppDomainGroup-group.net.whatsapp.WhatsApp.shared",
        "AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared",
        "AppDomain-net.whatsapp.WhatsApp",
        "AppDomain-net.whatsapp.WhatsAppSMB",
    };
    // The personal app's domains (1 and 3 above) and the business app's (2 and 4), in that order.
    static std::vector<std::string> personalDomains();
    static std::vector<std::string> businessDomains();

    static constexpr std::string_view kStagingPrefix = "dunmere_stage_";
    static constexpr std::string_view kBusinessStagingFolder = "business";

    // The given folder when it holds "Manifest.plist", else the first of its entries (in name order)
    // that does, else the given folder unchanged.
    static std::filesystem::path resolveDeviceBackupDir(const std::filesystem::path& from);

    // Reads the backup and stages its databases into a fresh private staging folder, which the caller
    // removes with ParsedBackupContent::cleanupStaging(); a parse that fails removes it itself.
    // Throws BackupParserError, PropertyListError, SQLiteError or std::filesystem::filesystem_error.
    ParsedBackupContent parse(const std::filesystem::path& backupDir) const;

    // The modification time in a manifest row's "file" metadata: the first "$objects" dictionary with
    // a positive "LastModified" (seconds since 1970); none when there is none or the bytes are unreadable.
    static std::optional<Timestamp> lastModified(const Blob& fileMetadata);

    // Where the stored copy of a file id lies in a backup folder: a folder named by its first two
    // characters, then the id. None when the id could name anything outside the backup folder.
    static std::optional<std::filesystem::path> storedCopyLocation(const std::filesystem::path& backupDir,
                                                                   std::string_view fileID);

private:
    // A manifest row that may hold one of the chat databases.
    struct DatabaseCandidate {
        std::optional<std::string> fileID;
        std::optional<std::string> domain;
        std::optional<std::string> relativePath;
    };

    // Every row of the app's domains that may be one of the databases staged, in one pass over the
    // manifest rather than one pass per database.
    static std::vector<DatabaseCandidate> databaseCandidates(SQLiteDatabase& manifest);

    // The staged copies of the databases, where the backup held them.
    struct StagedDatabases {
        std::optional<std::filesystem::path> chatStorageURL;
        std::optional<std::filesystem::path> contactsDBURL;
        std::optional<std::filesystem::path> businessChatStorageURL;
        std::optional<std::filesystem::path> businessContactsDBURL;
    };
    // Stages the four databases on a connection of its own to the manifest.
    static StagedDatabases stageDatabases(const std::filesystem::path& backupDir,
                                          const std::filesystem::path& stagingDir);

    static std::optional<std::filesystem::path>
    stageDatabase(SQLiteDatabase& manifest, const std::vector<DatabaseCandidate>& candidates,
                  const std::filesystem::path& backupDir, const std::filesystem::path& stagingDir,
                  const std::vector<std::string>& domains, const std::string& fileName);
};

} // namespace dunmere
