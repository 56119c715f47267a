/*
 * Links the media files of a chat backup to the conversations they belong to, keyed by file path.
 * loadTable reads the contacts, joins media items, messages and chats into a list of ties per
 * path, and infers the chat from the folder name for listed paths that got none. makeAssociation
 * builds each tie. loadAssociations and loadAssociationsOfPaths start from that table, order its
 * lists with primaryFirst and differ in the path forms they use as keys. Unreadable contacts only
 * leave details out, while errors of the chat database are not caught here.
 */
#include "core/backup/WhatsAppMetadataParser.h"

#include "core/model/ChatAddress.h"
#include "core/model/TextUtil.h"
#include "core/sqlite/SQLiteDatabase.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace dunmere {

namespace {

constexpr std::string_view kMessagePrefix = "Message/";
constexpr std::string_view kNewsletterSuffix = "@newsletter";
// Seconds between 1970-01-01 and 2001-01-01, the epoch of the chat database's dates.
constexpr double kReferenceDateOffset = 978307200.0;

std::optional<std::string> trimmedOrNone(std::optional<std::string> value) {
    if (!value) {
        return std::nullopt;
    }
    return text::trimmed(*value);
}

// The one key of a local path: the chat database may store it with a leading "/" or with the
// "Message/" prefix of the backup path; both name the same file.
std::string pathKey(std::string_view path) {
    // Slashes go first, then at most one prefix: "/Message/Media/x/a.jpg" and "Media/x/a.jpg" both
    // become "Media/x/a.jpg". A path of slashes alone gives an empty key, which loadTable skips
    // for database rows.
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    if (path.starts_with(kMessagePrefix)) {
        path.remove_prefix(kMessagePrefix.size());
    }
    return std::string(path);
}

// a goes before b: dated before undated, earlier date first, then ascending conversation id.
bool earlier(const WhatsAppMediaAssociation& a, const WhatsAppMediaAssociation& b) {
    if (a.mediaDate && !b.mediaDate) {
        return true;
    }
    if (!a.mediaDate && b.mediaDate) {
        return false;
    }
    if (a.mediaDate && b.mediaDate && *a.mediaDate != *b.mediaDate) {
        return *a.mediaDate < *b.mediaDate;
    }
    return a.conversationID < b.conversationID;
}

// Only the date rule of `earlier`: a dated tie beats an undated one, an earlier date a later one.
bool strictlyEarlierDate(const WhatsAppMediaAssociation& a, const WhatsAppMediaAssociation& b) {
    if (a.mediaDate && !b.mediaDate) {
        return true;
    }
    // Two undated ties give false, so the one found first stays.
    return a.mediaDate && b.mediaDate && *a.mediaDate < *b.mediaDate;
}

std::vector<std::string> splitNonEmpty(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // For "a//b/" the result is a and b: the empty piece is dropped, and after the last slash
    // start equals the size, which ends the loop.
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            parts.emplace_back(path.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

} // namespace

// Keeps one tie per conversation, the one with the earliest date, and sorts what is left so that
// the first entry is the primary one. Ties to A on day 5, B without a date and A on day 3 come out
// as A on day 3, then B.
std::vector<WhatsAppMediaAssociation>
WhatsAppMetadataParser::primaryFirst(std::vector<WhatsAppMediaAssociation> list) {
    if (list.size() <= 1) {
        return list;
    }
    // Most files have a few ties: looking through those kept costs less than a map of them.
    constexpr std::size_t kFewTies = 16;
    std::vector<WhatsAppMediaAssociation> kept;
    std::unordered_map<std::string, std::size_t> slot;
    for (auto& association : list) {
        std::size_t at = kept.size();
        if (list.size() <= kFewTies) {
            for (std::size_t i = 0; i < kept.size(); ++i) {
                if (kept[i].conversationID == association.conversationID) {
                    at = i;
                    break;
                }
            }
        } else {
            // emplace changes nothing when the id is already there, so this yields the slot given
            // at its first sight, or the next free one.
            at = slot.emplace(association.conversationID, kept.size()).first->second;
        }
        if (at == kept.size()) {
            kept.push_back(std::move(association));
        } else if (strictlyEarlierDate(association, kept[at])) {
            // Replaced in place, so the slots noted stay right; sorting has to wait until all ties
            // are in.
            kept[at] = std::move(association);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), earlier);
    return kept;
}

// A contact is stored under each of its addresses, as makeAssociation looks up the whole jid.
// Contacts are optional: a missing file, table or pair of address columns gives an empty map, not
// an error.
WhatsAppMetadataParser::Contacts
WhatsAppMetadataParser::loadContacts(const std::optional<fs::path>& contactsDBURL) {
    Contacts contacts;
    std::error_code ec;
    if (!contactsDBURL || !fs::exists(*contactsDBURL, ec)) {
        return contacts;
    }
    try {
        SQLiteDatabase db(contactsDBURL->string(), SQLiteDatabase::OpenMode::readWriteExisting);
        if (!db.tableExists("ZWAADDRESSBOOKCONTACT")) {
            return contacts;
        }
        const std::set<std::string> columns = db.tableColumns("ZWAADDRESSBOOKCONTACT");
        auto has = [&](const char* c) { return columns.count(c) != 0; };
        // A column this database lacks is replaced by the literal NULL, so the query stays valid
        // and the row positions 0 to 3 keep their meaning.
        const std::string first = has("ZWHATSAPPID") ? "ZWHATSAPPID" : "NULL";
        const std::string second = has("ZLID") ? "ZLID" : "NULL";
        if (first == "NULL" && second == "NULL") {
            return contacts;
        }
        const std::string name = has("ZFULLNAME")          ? "ZFULLNAME"
                                 : has("ZHIGHLIGHTEDNAME") ? "ZHIGHLIGHTEDNAME"
                                                           : "NULL";
        const std::string phone = has("ZPHONENUMBER")            ? "ZPHONENUMBER"
                                  : has("ZLOCALIZEDPHONENUMBER") ? "ZLOCALIZEDPHONENUMBER"
                                                                 : "NULL";
        try {
            db.query("SELECT " + first + ", " + second + ", " + name + ", " + phone +
                         " FROM ZWAADDRESSBOOKCONTACT;",
                     [&](const SQLiteRow& row) {
                         const auto firstAddress = row.string(0);
                         const auto secondAddress = row.string(1);
                         ContactInfo info;
                         info.fullName = trimmedOrNone(row.string(2));
                         // The number in the first address wins; the written phone column is read
                         // only when that gives none.
                         info.phoneNumber = ChatAddress::extractPhoneNumber(firstAddress);
                         if (!info.phoneNumber) {
                             const auto written = row.string(3);
                             info.phoneNumber =
                                 written ? ChatAddress::normalizePhone(*written) : std::nullopt;
                         }
                         if (firstAddress && !firstAddress->empty()) {
                             contacts.insert_or_assign(*firstAddress, info);
                             // An id stored without "@" is also filed with the person suffix, so
                             // that a chat's full address finds it: "123" gets a second entry,
                             // "123" followed by the suffix.
                             if (firstAddress->find('@') == std::string::npos) {
                                 contacts.insert_or_assign(
                                     *firstAddress + std::string(ChatAddress::kPersonAddressSuffix), info);
                             }
                         }
                         if (secondAddress && !secondAddress->empty()) {
                             contacts.insert_or_assign(*secondAddress, info);
                         }
                     });
        } catch (const Error&) {
            // A failure midway keeps the contacts read so far.
        }
    } catch (const Error&) {
        return {};
    }
    return contacts;
}

// Builds one tie from the chat's address, name and type and the contacts. The message type stays
// none and the source is message; loadTable adjusts them afterwards.
WhatsAppMediaAssociation
WhatsAppMetadataParser::makeAssociation(const Contacts& contacts, std::string localPath,
                                        const std::string& jid, const std::optional<std::string>& partnerName,
                                        std::int64_t sessionType, std::optional<Timestamp> date) {
    ConversationKind kind = ConversationKind::person;
    // The group test comes first, so a session of type 1 is a group even with an empty jid.
    // Newsletters count as groups too, and any other non-empty jid as a person.
    if (sessionType == 1 || jid.ends_with(ChatAddress::kGroupAddressSuffix) ||
        jid.ends_with(kNewsletterSuffix)) {
        kind = ConversationKind::group;
    } else if (jid.empty()) {
        kind = ConversationKind::unknown;
    }
    const ContactInfo* contact = nullptr;
    if (const auto it = contacts.find(jid); it != contacts.end()) {
        contact = &it->second;
    }
    std::optional<std::string> phone = ChatAddress::extractPhoneNumber(jid);
    if (!phone && contact) {
        phone = contact->phoneNumber;
    }
    std::optional<std::string> displayName;
    // The chat's own name goes before the contact's full name; an empty one does not count.
    if (partnerName && !partnerName->empty()) {
        displayName = partnerName;
    } else if (contact) {
        displayName = contact->fullName;
    }
    std::string conversationID;
    // Only a person is identified by phone, so two jids that yield the same number share one id
    // and primaryFirst merges their ties. A group keeps its jid even if a number was found.
    if (kind == ConversationKind::person && phone && !phone->empty()) {
        conversationID = *phone;
    } else if (!jid.empty()) {
        conversationID = jid;
    } else {
        conversationID = std::string(UnknownConversation::unassociated);
    }
    return WhatsAppMediaAssociation{
        .localPath = std::move(localPath),
        .conversationID = std::move(conversationID),
        .conversationKind = kind,
        .conversationJID = jid,
        .phoneNumber = std::move(phone),
        .displayName = std::move(displayName),
        .mediaDate = date,
        .mappingSource = MappingSource::message,
        .messageType = std::nullopt,
        .sourceApp = SourceApp::whatsapp,
    };
}

WhatsAppMetadataParser::AssociationMap
WhatsAppMetadataParser::loadAssociations(const fs::path& chatStorageURL,
                                         const std::optional<fs::path>& contactsDBURL,
                                         const std::vector<std::string>& fallbackPaths) const {
    const std::vector<std::string_view> paths(fallbackPaths.begin(), fallbackPaths.end());
    AssociationMap table = loadTable(chatStorageURL, contactsDBURL, paths, true);
    // Each working list is moved on and dropped as soon as it is placed, so the ties are not held twice.
    AssociationMap result;
    // Twice the size, because a list is normally stored under two keys: "Media/x/a.jpg" and
    // "Message/Media/x/a.jpg" find the same ties.
    result.reserve(table.size() * 2);
    for (auto it = table.begin(); it != table.end(); it = table.erase(it)) {
        auto ordered = primaryFirst(std::move(it->second));
        if (!it->first.starts_with(kMessagePrefix)) {
            result.insert_or_assign(std::string(kMessagePrefix) + it->first, ordered);
        }
        result.insert_or_assign(it->first, std::move(ordered));
    }
    return result;
}

// Answers only for the given backup paths, spelled as given; a path without ties is absent from
// the result. The ties leave localPath empty, as the key carries the path.
WhatsAppMetadataParser::AssociationMap
WhatsAppMetadataParser::loadAssociationsOfPaths(const fs::path& chatStorageURL,
                                                const std::optional<fs::path>& contactsDBURL,
                                                const std::vector<std::string_view>& backupPaths) const {
    AssociationMap table = loadTable(chatStorageURL, contactsDBURL, backupPaths, false);
    AssociationMap result;
    result.reserve(std::min(table.size(), backupPaths.size()));
    for (const auto& path : backupPaths) {
        // Backup paths of one domain are distinct and so are their keys: each list is moved once,
        // in the table's own node, so the ties are not held twice while the result is made.
        const auto it = table.find(pathKey(path));
        if (it != table.end()) {
            auto node = table.extract(it);
            // A new text of its own size (assigning into the old one would double its room).
            node.key() = std::string(path);
            node.mapped() = primaryFirst(std::move(node.mapped()));
            result.insert(std::move(node));
        }
    }
    return result;
}

// Collects the unsorted ties of each path, first from messages, then from folder names.
// withLocalPaths decides whether a tie repeats its path.
WhatsAppMetadataParser::AssociationMap WhatsAppMetadataParser::loadTable(
    const fs::path& chatStorageURL, const std::optional<fs::path>& contactsDBURL,
    const std::vector<std::string_view>& fallbackPaths, bool withLocalPaths) const {
    const Contacts contacts = loadContacts(contactsDBURL);
    // The private staged copy: never created here, so a copy that is gone is an error, not "no chats".
    SQLiteDatabase db(chatStorageURL.string(), SQLiteDatabase::OpenMode::readWriteExisting);

    const auto mediaColumns = db.tableColumns("ZWAMEDIAITEM");
    const auto messageColumns = db.tableColumns("ZWAMESSAGE");
    const auto sessionColumns = db.tableColumns("ZWACHATSESSION");
    // The join needs these four columns. If one is missing the table is empty, and the folder step
    // is not tried either.
    if (!mediaColumns.count("ZMEDIALOCALPATH") || !messageColumns.count("ZMEDIAITEM") ||
        !messageColumns.count("ZCHATSESSION") || !sessionColumns.count("Z_PK")) {
        return {};
    }
    const bool hasJID = sessionColumns.count("ZCONTACTJID") != 0;
    // Optional columns become literals when absent, so the SELECT keeps its six columns and the
    // positions read below stay right.
    const std::string msgDate = messageColumns.count("ZMESSAGEDATE") ? "m.ZMESSAGEDATE" : "NULL";
    const std::string contactJID = hasJID ? "cs.ZCONTACTJID" : "''";
    const std::string partnerName = sessionColumns.count("ZPARTNERNAME") ? "cs.ZPARTNERNAME" : "NULL";
    const std::string sessionType = sessionColumns.count("ZSESSIONTYPE") ? "cs.ZSESSIONTYPE" : "0";
    const std::string messageType = messageColumns.count("ZMESSAGETYPE") ? "m.ZMESSAGETYPE" : "NULL";

    // Key of the local path, its ties in the order found. Most messages' files are among the backup's,
    // so the table is sized for them at once rather than grown step by step.
    AssociationMap table;
    table.reserve(fallbackPaths.size());
    // The join gives one row per message, so a media item used by several messages gets several
    // ties under the same key.
    db.query("SELECT mi.ZMEDIALOCALPATH, " + msgDate + " AS msg_date, " + contactJID + " AS contact_jid, " +
                 partnerName + " AS partner_name, " + sessionType + " AS session_type, " + messageType +
                 " AS message_type FROM ZWAMEDIAITEM mi JOIN ZWAMESSAGE m ON m.ZMEDIAITEM = mi.Z_PK JOIN "
                 "ZWACHATSESSION cs ON m.ZCHATSESSION = cs.Z_PK WHERE mi.ZMEDIALOCALPATH IS NOT NULL AND "
                 "mi.ZMEDIALOCALPATH != '';",
             [&](const SQLiteRow& row) {
                 const auto localPath = row.textView(0);
                 if (!localPath || localPath->empty()) {
                     return;
                 }
                 std::string key = pathKey(*localPath);
                 if (key.empty()) {
                     return;
                 }
                 const std::string jid = row.string(2).value_or("");
                 const auto name = trimmedOrNone(row.string(3));
                 const std::int64_t type = row.int64(4).value_or(0);
                 std::optional<Timestamp> date;
                 // Stored dates count from 2001: 100 becomes 978307300, counted from 1970. A row
                 // without a date leaves the tie undated, and it sorts behind dated ones.
                 if (const auto seconds = row.doubleValue(1)) {
                     date = timestampFromSeconds(*seconds + kReferenceDateOffset);
                 }
                 auto association =
                     makeAssociation(contacts, withLocalPaths ? key : std::string(), jid, name, type, date);
                 association.messageType = row.int64(5);
                 table[std::move(key)].push_back(std::move(association));
             });

    // Paths that no message led to can still name their chat by folder. That needs the jid column,
    // which the chat query below selects.
    if (!fallbackPaths.empty() && hasJID) {
        struct ChatInfo {
            std::optional<std::string> name;
            std::int64_t type = 0;
        };
        std::unordered_map<std::string, ChatInfo> chats;
        // The column names above carry the join's cs alias, which this query does not define; the
        // literals NULL and 0 are used again as they are.
        const std::string plainName = partnerName == "NULL" ? "NULL" : "ZPARTNERNAME";
        const std::string plainType = sessionType == "0" ? "0" : "ZSESSIONTYPE";
        db.query("SELECT ZCONTACTJID, " + plainName + ", " + plainType + " FROM ZWACHATSESSION;",
                 [&](const SQLiteRow& row) {
                     const auto jid = row.string(0);
                     if (!jid || jid->empty()) {
                         return;
                     }
                     chats.insert_or_assign(*jid,
                                            ChatInfo{trimmedOrNone(row.string(1)), row.int64(2).value_or(0)});
                 });
        for (const auto& path : fallbackPaths) {
            std::string_view rest = path;
            if (rest.starts_with(kMessagePrefix)) {
                rest.remove_prefix(kMessagePrefix.size());
            }
            std::string key(rest);
            // Ties from messages take precedence. This also makes a path listed twice be handled
            // once.
            if (table.count(key) != 0) {
                continue;
            }
            const auto parts = splitNonEmpty(key);
            // A path must look like "Media/jid/a.jpg": three parts or more, where the second names
            // the chat.
            if (parts.size() < 3 || parts[0] != "Media") {
                continue;
            }
            const std::string& jid = parts[1];
            if (jid.find('@') == std::string::npos || jid.starts_with("status@") ||
                jid.ends_with(".status")) {
                continue;
            }
            const auto chat = chats.find(jid);
            // A chat that is not in the database still gets a tie: the jid alone then decides the
            // kind, and the name may come from the contacts. There is no message, so there is no
            // date.
            auto association = makeAssociation(contacts, withLocalPaths ? key : std::string(), jid,
                                               chat != chats.end() ? chat->second.name : std::nullopt,
                                               chat != chats.end() ? chat->second.type : 0, std::nullopt);
            association.mappingSource = MappingSource::folder;
            table[key] = {std::move(association)};
        }
    }
    db.close();
    return table;
}

} // namespace dunmere
