#pragma once

#include "core/model/Models.h"
#include "core/model/Timestamp.h"

#include <cstdint>
#include <exception>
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

    class ChatTables;
    // The same in two steps: the databases are read before the paths are known (an import reads them
    // beside the backup's manifest), then the ties are keyed by the paths. The first step throws what
    // the one-step form throws while reading; the second what it throws after.
    ChatTables readChatTables(const std::filesystem::path& chatStorageURL,
                              const std::optional<std::filesystem::path>& contactsDBURL) const;
    AssociationMap loadAssociationsOfPaths(ChatTables tables,
                                           const std::vector<std::string_view>& backupPaths) const;

    // One association per chat, the primary chat (earliest dated) first. Takes the list by value so a
    // caller done with it can move it in.
    static std::vector<WhatsAppMediaAssociation> primaryFirst(std::vector<WhatsAppMediaAssociation> list);

private:
    struct ContactInfo {
        std::optional<std::string> fullName;
        std::optional<std::string> phoneNumber;
    };
    using Contacts = std::unordered_map<std::string, ContactInfo>;

public:
    // What the chat database and the contacts database said, before the media paths are known.
    class ChatTables {
    private:
        friend class WhatsAppMetadataParser;
        struct ChatInfo {
            std::optional<std::string> name;
            std::int64_t type = 0;
        };
        // False when the chat database lacks the tables or columns that tie media to chats.
        bool m_usable = false;
        bool m_withLocalPaths = false;
        bool m_hasJID = false;
        Contacts m_contacts;
        // Each tie found, keyed by the local path without a leading "/" or "Message/", in the order found.
        AssociationMap m_ties;
        // The chats by address, for the folder ties; the failure to read them, thrown only when they
        // are needed.
        std::unordered_map<std::string, ChatInfo> m_chats;
        std::exception_ptr m_chatsError;
    };

private:
    ChatTables readTables(const std::filesystem::path& chatStorageURL,
                          const std::optional<std::filesystem::path>& contactsDBURL,
                          bool withLocalPaths) const;
    // The ties of the tables with the fallback's folder ties for the paths the chat database does not name.
    static AssociationMap withFolderTies(ChatTables tables,
                                         const std::vector<std::string_view>& fallbackPaths);

    // Each tie found, keyed by the local path without a leading "/" or "Message/", in the order found,
    // with the fallback's folder ties for the paths the chat database does not name; the ties' local
    // paths are left empty unless asked for.
    AssociationMap loadTable(const std::filesystem::path& chatStorageURL,
                             const std::optional<std::filesystem::path>& contactsDBURL,
                             const std::vector<std::string_view>& fallbackPaths, bool withLocalPaths) const;

    static Contacts loadContacts(const std::optional<std::filesystem::path>& contactsDBURL);
    static WhatsAppMediaAssociation makeAssociation(const Contacts& contacts, std::string localPath,
                                                    const std::string& jid,
                                                    const std::optional<std::string>& partnerName,
                                                    std::int64_t sessionType, std::optional<Timestamp> date);
};

} // namespace dunmere
