#pragma once

#include "core/model/Hashing.h"
#include "core/model/Timestamp.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dunmere {

enum class MediaType { photo, video, audio, document, sticker, other };
enum class ConversationKind { person, group, unknown };
enum class SourceApp { whatsapp, business };
enum class ImportItemStatus { imported, versionConflict, unmapped, failed, pending };
enum class MappingSource { message, folder, none };
enum class VerifyStatus { ok, missing, sizeMismatch, hashMismatch };
// Whether a device's backups carry a backup password; never stored.
enum class BackupPassword { on, off, unknown };
// Where an import run stands: "running" from its start, then exactly one of the four ends.
enum class RunStatus { running, completed, completedWithErrors, cancelled, failed };

// Raw texts: the stored form of each case in the index and the manifest.
std::string_view toRaw(MediaType value);
std::string_view toRaw(ConversationKind value);
std::string_view toRaw(SourceApp value);
std::string_view toRaw(ImportItemStatus value);
std::string_view toRaw(MappingSource value);
std::string_view toRaw(VerifyStatus value);
std::string_view toRaw(RunStatus value);

// Exact, case-sensitive match against the raw texts; anything else gives none.
template <typename E> std::optional<E> fromRaw(std::string_view raw);
template <> std::optional<MediaType> fromRaw<MediaType>(std::string_view raw);
template <> std::optional<ConversationKind> fromRaw<ConversationKind>(std::string_view raw);
template <> std::optional<SourceApp> fromRaw<SourceApp>(std::string_view raw);
template <> std::optional<ImportItemStatus> fromRaw<ImportItemStatus>(std::string_view raw);
template <> std::optional<MappingSource> fromRaw<MappingSource>(std::string_view raw);
template <> std::optional<VerifyStatus> fromRaw<VerifyStatus>(std::string_view raw);
template <> std::optional<RunStatus> fromRaw<RunStatus>(std::string_view raw);

namespace media_type {
inline constexpr std::array<MediaType, 6> allCases{MediaType::photo,    MediaType::video,   MediaType::audio,
                                                   MediaType::document, MediaType::sticker, MediaType::other};
// The messenger's message type number of a sticker message.
inline constexpr std::int64_t stickerMessageType = 15;

inline std::string id(MediaType type) {
    return std::string(toRaw(type));
}
std::string_view displayName(MediaType type);
// Type of a file extension (without the dot); the extension is lower-cased and otherwise taken as is.
MediaType classify(std::string_view fileExtension);
// As above, with the message type of the file's first chat tie deciding stickers.
MediaType classify(std::string_view fileExtension, std::optional<std::int64_t> messageType);
// Thumbnails and caches that a backup lists among its media but that are not media of their own.
bool isThumbnailOrCache(std::string_view fileExtension, std::string_view relativePath);
} // namespace media_type

namespace conversation_kind {
inline constexpr std::array<ConversationKind, 3> allCases{ConversationKind::person, ConversationKind::group,
                                                          ConversationKind::unknown};
}

namespace source_app {
// Whether a backup domain, or a source id (which begins with its domain), is WhatsApp Business's:
// it contains "WhatsAppSMB" (case-sensitive).
bool isBusinessDomain(std::string_view domain);
// Business for a WhatsApp Business domain, else WhatsApp.
SourceApp from(std::string_view domain);
} // namespace source_app

namespace run_status {
// The note stored on a run found "running" by a later import or by an index rebuild: its process
// stopped before the run ended.
inline constexpr std::string_view interruptedNote =
    "Import was interrupted before it finished (the program stopped or the computer shut down).";
// The note of a run that was cancelled after handling some of the backup's media files.
std::string cancelledNote(std::int64_t handled, std::int64_t total);
} // namespace run_status

inline bool isFailure(VerifyStatus status) {
    return status != VerifyStatus::ok;
}

namespace backup_password {
// A device tool's answer: "true"/"1" is on, "false"/"0" off, anything else unknown.
BackupPassword parse(std::string_view answer);
} // namespace backup_password

namespace UnknownConversation {
inline constexpr std::string_view unmapped = "unknown:unmapped";
inline constexpr std::string_view unassociated = "unknown:unassociated";
const std::vector<std::string>& all();
} // namespace UnknownConversation

struct ConversationRecord {
    std::string id;
    ConversationKind kind = ConversationKind::unknown;
    std::optional<std::string> jid;
    std::optional<std::string> phoneNumber;
    std::string displayName;
    std::string folderName;
    std::int64_t itemCount = 0;

    bool operator==(const ConversationRecord&) const = default;
};

struct BackupMediaEntry {
    std::string fileID;
    std::string domain;
    std::string relativePath;
    // The stored copy's absolute path, kept as text: a std::filesystem::path also holds each of its
    // parts, several hundred bytes for every file of a backup.
    std::string blobURL;
    std::int64_t fileSize = 0;
    std::string fileExtension;
    std::optional<Timestamp> modifiedDate;
};

struct WhatsAppMediaAssociation {
    std::string localPath;
    std::string conversationID;
    ConversationKind conversationKind = ConversationKind::unknown;
    std::string conversationJID;
    std::optional<std::string> phoneNumber;
    std::optional<std::string> displayName;
    std::optional<Timestamp> mediaDate;
    MappingSource mappingSource = MappingSource::message;
    std::optional<std::int64_t> messageType;
    SourceApp sourceApp = SourceApp::whatsapp;
};

struct ArchivedMediaItem {
    std::int64_t id = 0;
    std::string sourceID;
    std::string sourcePath;
    std::string contentHash;
    std::string archiveRelPath;
    std::string fileName;
    std::string fileExtension;
    MediaType mediaType = MediaType::other;
    std::int64_t fileSize = 0;
    std::optional<Timestamp> mediaDate;
    Timestamp importDate;
    std::string conversationID;
    ConversationKind conversationKind = ConversationKind::unknown;
    std::optional<std::string> contactName;
    std::optional<std::string> phoneNumber;
    std::optional<std::string> groupName;
    ImportItemStatus status = ImportItemStatus::imported;
    MappingSource mappingSource = MappingSource::message;
    SourceApp sourceApp = SourceApp::whatsapp;
    std::optional<VerifyStatus> verifyStatus;
    std::optional<Timestamp> verifiedAt;

    bool operator==(const ArchivedMediaItem&) const = default;

    // The item's file below the archive root; "/" separators become path components.
    std::filesystem::path fileURL(const std::filesystem::path& archiveRoot) const;
};

struct ImportIssue {
    std::int64_t id = 0;
    std::string runID;
    std::string sourcePath;
    std::string reason;
    Timestamp createdAt;

    bool operator==(const ImportIssue&) const = default;
};

struct ImportRunSummary {
    std::string id;
    Timestamp startedAt;
    std::optional<Timestamp> finishedAt;
    std::optional<std::string> deviceUDID;
    std::optional<std::string> deviceName;
    bool backupEncrypted = false;
    bool sourceMayBeIncomplete = false;
    std::string completenessNote;
    std::int64_t totalScanned = 0;
    std::int64_t newlyImported = 0;
    std::int64_t duplicatesSkipped = 0;
    std::int64_t unmappedCount = 0;
    std::int64_t versionConflicts = 0;
    std::int64_t errorCount = 0;
    std::int64_t thumbnailsSkipped = 0;
    RunStatus status = RunStatus::running;

    bool operator==(const ImportRunSummary&) const = default;
};

struct ConnectedDeviceInfo {
    std::string udid;
    std::string name;
    std::string iosVersion;
    BackupPassword backupPassword = BackupPassword::unknown;
    std::optional<std::int64_t> usedDataBytes;
    std::optional<std::string> productType;
    std::optional<std::int64_t> capacityBytes;
    bool backupPasswordRequired = false;

    const std::string& id() const { return udid; }
    bool operator==(const ConnectedDeviceInfo&) const = default;
};

struct ImportSizes {
    std::int64_t sourceFiles = 0;
    std::int64_t sourceBytes = 0;
    std::optional<std::int64_t> clearedFiles;
    std::optional<std::int64_t> clearedBytes;

    bool operator==(const ImportSizes&) const = default;
};

struct BackupInspectionResult {
    std::filesystem::path backupDir;
    bool isEncrypted = false;
    std::vector<std::string> domainsFound;
    bool hasChatStorage = false;
    bool hasContactsDB = false;
    std::int64_t totalManifestMediaEntries = 0;
    std::int64_t mediaFilesCount = 0;
    std::int64_t thumbnailsCount = 0;
    std::int64_t missingBlobsCount = 0;
    std::int64_t totalMediaBytes = 0;
    std::int64_t mappedCount = 0;
    std::int64_t unmappedCount = 0;
    bool sourceMayBeIncomplete = false;
    std::string completenessNote;
};

} // namespace dunmere

template <> struct std::hash<dunmere::ConversationRecord> {
    size_t operator()(const dunmere::ConversationRecord& r) const noexcept {
        return dunmere::hashAll(r.id, r.kind, r.jid, r.phoneNumber, r.displayName, r.folderName, r.itemCount);
    }
};

template <> struct std::hash<dunmere::ArchivedMediaItem> {
    size_t operator()(const dunmere::ArchivedMediaItem& r) const noexcept {
        return dunmere::hashAll(r.id, r.sourceID, r.sourcePath, r.contentHash, r.archiveRelPath, r.fileName,
                                r.fileExtension, r.mediaType, r.fileSize, r.mediaDate, r.importDate,
                                r.conversationID, r.conversationKind, r.contactName, r.phoneNumber,
                                r.groupName, r.status, r.mappingSource, r.sourceApp, r.verifyStatus,
                                r.verifiedAt);
    }
};

template <> struct std::hash<dunmere::ImportIssue> {
    size_t operator()(const dunmere::ImportIssue& r) const noexcept {
        return dunmere::hashAll(r.id, r.runID, r.sourcePath, r.reason, r.createdAt);
    }
};

template <> struct std::hash<dunmere::ImportRunSummary> {
    size_t operator()(const dunmere::ImportRunSummary& r) const noexcept {
        return dunmere::hashAll(r.id, r.startedAt, r.finishedAt, r.deviceUDID, r.deviceName,
                                r.backupEncrypted, r.sourceMayBeIncomplete, r.completenessNote,
                                r.totalScanned, r.newlyImported, r.duplicatesSkipped, r.unmappedCount,
                                r.versionConflicts, r.errorCount, r.thumbnailsSkipped, r.status);
    }
};

template <> struct std::hash<dunmere::ConnectedDeviceInfo> {
    size_t operator()(const dunmere::ConnectedDeviceInfo& r) const noexcept {
        return dunmere::hashAll(r.udid, r.name, r.iosVersion, r.backupPassword, r.usedDataBytes,
                                r.productType, r.capacityBytes, r.backupPasswordRequired);
    }
};

#include <nlohmann/json_fwd.hpp>

namespace dunmere {
// JSON coding of the enumerations as their raw texts; decoding any other text throws
// nlohmann::json::other_error (the data-corruption error).
void to_json(nlohmann::json& j, MediaType v);
void from_json(const nlohmann::json& j, MediaType& v);
void to_json(nlohmann::json& j, ConversationKind v);
void from_json(const nlohmann::json& j, ConversationKind& v);
void to_json(nlohmann::json& j, SourceApp v);
void from_json(const nlohmann::json& j, SourceApp& v);
void to_json(nlohmann::json& j, ImportItemStatus v);
void from_json(const nlohmann::json& j, ImportItemStatus& v);
void to_json(nlohmann::json& j, MappingSource v);
void from_json(const nlohmann::json& j, MappingSource& v);
void to_json(nlohmann::json& j, VerifyStatus v);
void from_json(const nlohmann::json& j, VerifyStatus& v);
} // namespace dunmere
