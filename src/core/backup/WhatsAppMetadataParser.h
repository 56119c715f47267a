#pragma once

#include "core/model/Models.h"
#include "core/model/Timestamp.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dunmere {

// Ties the messenger's media files to the chats they were sent in, from the staged copies of its
// chat database and, when present, its contacts database. Paths no message names are tied to a chat
// by the folder they lie in.
class WhatsAppMetadataParser {
public:
    // Media path (as the chat database stores it, and with "Message/" in front) to its chats,
    // primary chat first.
    using AssociationMap = std::unordered_map<std::string, std::vector<WhatsAppMediaAssociation>>;

    WhatsAppMetadataParser() = default;

    // fallbackPaths are the backup-relative paths of the app's media files. Throws SQLiteError when
    // the chat database cannot be opened or read.
    AssociationMap loadAssociations(const std::filesystem::path& chatStorageURL,
                                    const std::optional<std::filesystem::path>& contactsDBURL,
                                    const std::vector<std::string>& fallbackPaths) const;
    // The same ties keyed by the given backup-relative paths of the app's media files only (those with
    // ties), each list held once and without its local path (the key says it): what an import looks
    // its files up in.
    AssociationMap loadAssociationsOfPaths(const std::filesystem::path& chatStorageURL,
                                           const std::optional<std::filesystem::path>& contactsDBURL,
                                           const std::vector<std::string_view>& backupPaths) const;

    // One association per chat, the primary chat (earliest dated) first. Takes the list by value so a
    // caller done with it can move it in.
    static std::vector<WhatsAppMediaAssociation> primaryFirst(std::vector<WhatsAppMediaAssociation> list);

private:
    // Each tie found, keyed by the local path without a leading "/" or "Message/", in the order found,
    // with the fallback's folder ties for the paths the chat database does not name; the ties' local
    // paths are left empty unless asked for.
    AssociationMap loadTable(const std::filesystem::path& chatStorageURL,
                             const std::optional<std::filesystem::path>& contactsDBURL,
                             const std::vector<std::string_view>& fallbackPaths, bool withLocalPaths) const;

    struct ContactInfo {
        std::optional<std::string> fullName;
        std::optional<std::string> phoneNumber;
    };
    using Contacts = std::unordered_map<std::string, ContactInfo>;

    static Contacts loadContacts(const std::optional<std::filesystem::path>& contactsDBURL);
    static WhatsAppMediaAssociation makeAssociation(const Contacts& contacts, std::string localPath,
                                                    const std::string& jid,
                                                    const std::optional<std::string>& partnerName,
                                                    std::int64_t sessionType, std::optional<Timestamp> date);
};

} // namespace dunmere
