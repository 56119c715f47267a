/*
 * Keeps the SQLite index of archived media: the items, the chats they are linked to, import runs
 * and their issues. An item can be inserted as pending, gets its real status from
 * finalizeMediaItem, and until then is hidden from the duplicate checks, listings, totals and
 * verification, while the path lookups still see it. chatSummaries is the one pass over items and
 * links from which both the chat list and the coverage counts are derived. mediaFilter builds the
 * WHERE clause shared by counting and paging, so both select the same rows. Every statement runs
 * on m_db, and m_clock supplies the times that callers do not pass in.
 */
#include "core/archive/ArchiveIndexStore.h"

#include "core/model/TextUtil.h"
#include "core/sqlite/Savepoint.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace dunmere {

namespace {

// A missing time is stored as NULL, not as zero, because the queries rely on it:
// COALESCE(media_date, import_date) falls through to the import date only for NULL. timeColumn is
// the reading side.
SQLiteValue timeValue(std::optional<Timestamp> t) {
    return t ? SQLiteValue(secondsSince1970(*t)) : SQLiteValue(nullptr);
}

// Enums are stored as their raw text, and the SQL here compares that text with literals such as
// 'pending', 'imported' and 'ok'. Changing a raw text therefore means changing those literals and
// the rows already stored.
SQLiteValue rawValue(auto value) {
    return SQLiteValue(toRaw(value));
}

// NULL gives no time rather than 1970, so a caller can tell an undated row from one dated at zero
// seconds.
std::optional<Timestamp> timeColumn(const SQLiteRow& row, int column) {
    auto seconds = row.doubleValue(column);
    if (!seconds) {
        return std::nullopt;
    }
    return timestampFromSeconds(*seconds);
}

// A NULL column and a text that fromRaw does not know both come back empty. Each caller decides
// what that means: readMediaItem drops a row whose status is unreadable, while totals() counts an
// unreadable media type as other.
template <typename E> std::optional<E> enumColumn(const SQLiteRow& row, int column) {
    auto raw = row.string(column);
    if (!raw) {
        return std::nullopt;
    }
    return fromRaw<E>(*raw);
}

// The trigram side table's query for a text: every run of three code points of it, each quoted, all
// required (an item holding the text holds each of them). Empty for texts under three code points.
// Long texts are narrowed by their first few runs only, which still finds every item holding them.
std::string trigramQuery(std::string_view utf8) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // In UTF-8 a continuation byte has 10 as its top two bits, so only bytes that begin a code
        // point are noted. Cutting at these offsets never splits a character.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    // The end of the text serves as one more start, so that the last run has an end to measure to.
    // "año" takes 4 bytes and gives starts 0, 1, 3 and 4: the single run is the 4 bytes from 0 to
    // starts[3]. Two code points give only three entries, the loop does not run, and the query
    // stays empty.
    starts.push_back(utf8.size());
    // Twelve overlapping runs reach across the first 14 code points. Leaving out later runs only
    // makes the match wider, which is allowed because mediaFilter tests the whole text again with
    // LIKE.
    constexpr std::size_t kMostTrigrams = 12;
    std::string query;
    for (std::size_t k = 0; k + 3 < starts.size() && k < kMostTrigrams; ++k) {
        const std::string_view trigram = utf8.substr(starts[k], starts[k + 3] - starts[k]);
        query += query.empty() ? "\"" : " AND \"";
        // Inside a quoted full-text string a quote is written twice. Without the doubling, a quote
        // in the search text would end the string early and the rest would be read as query
        // syntax. "photo" becomes "pho" AND "hot" AND "oto".
        query += text::replacingAll(trigram, "\"", "\"\"");
        query += '"';
    }
    return query;
}

// Builds a "contains" pattern in which the user's own % and _ stand for themselves: 50%_a becomes
// %50\%\_a%. The backslash is escaped too, and it has this meaning only where the SQL says ESCAPE
// '\', so each LIKE that takes this pattern needs that clause.
std::string likePattern(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') {
            escaped += '\\';
        }
        escaped += c;
    }
    return "%" + escaped + "%";
}

// readMediaItem reads these columns by position, 0 for id up to 20 for verified_at, so a column
// added or moved here must be changed there as well. The trailing space lets a caller append its
// WHERE directly.
constexpr const char* kMediaColumns =
    "SELECT id, source_id, source_path, content_hash, archive_rel_path, file_name, file_extension, "
    "media_type, "
    "file_size, media_date, import_date, conversation_id, conversation_kind, contact_name, phone_number, "
    "group_name, status, mapping_source, source_app, verify_status, verified_at FROM media_items ";

// A row of kMediaColumns; none when a required value is missing or not a known raw text.
std::optional<ArchivedMediaItem> readMediaItem(const SQLiteRow& row) {
    auto id = row.int64(0);
    auto sourceID = row.string(1);
    auto sourcePath = row.string(2);
    auto contentHash = row.string(3);
    auto relPath = row.string(4);
    auto fileName = row.string(5);
    auto extension = row.string(6);
    auto mediaType = enumColumn<MediaType>(row, 7);
    auto fileSize = row.int64(8);
    auto importDate = timeColumn(row, 10);
    auto conversationID = row.string(11);
    auto kind = enumColumn<ConversationKind>(row, 12);
    auto status = enumColumn<ImportItemStatus>(row, 16);
    if (!id || !sourceID || !sourcePath || !contentHash || !relPath || !fileName || !extension ||
        !mediaType || !fileSize || !importDate || !conversationID || !kind || !status) {
        return std::nullopt;
    }
    ArchivedMediaItem item;
    item.id = *id;
    item.sourceID = std::move(*sourceID);
    item.sourcePath = std::move(*sourcePath);
    item.contentHash = std::move(*contentHash);
    item.archiveRelPath = std::move(*relPath);
    item.fileName = std::move(*fileName);
    item.fileExtension = std::move(*extension);
    item.mediaType = *mediaType;
    item.fileSize = *fileSize;
    // The media date, names and number may be absent in a good row, so they are copied as they
    // come and never cause the row to be dropped.
    item.mediaDate = timeColumn(row, 9);
    item.importDate = *importDate;
    item.conversationID = std::move(*conversationID);
    item.conversationKind = *kind;
    item.contactName = row.string(13);
    item.phoneNumber = row.string(14);
    item.groupName = row.string(15);
    item.status = *status;
    auto mapping = enumColumn<MappingSource>(row, 17);
    // A row without a readable mapping source counts as mapped by message, the same default
    // insertMediaItem uses for an item outside the unknown chats.
    item.mappingSource = mapping.value_or(MappingSource::message);
    // Anything but a clear business value, NULL included, reads as whatsapp, so the field always
    // has a value.
    item.sourceApp =
        enumColumn<SourceApp>(row, 18) == SourceApp::business ? SourceApp::business : SourceApp::whatsapp;
    // Empty both for an item never verified and for a status text that is not known.
    item.verifyStatus = enumColumn<VerifyStatus>(row, 19);
    item.verifiedAt = timeColumn(row, 20);
    return item;
}

} // namespace

// Adds up the per-type sums that totals() filled in, and gives 0 for an empty map. Inside the
// loop, bytes is one type's sum and hides the member map of the same name.
std::int64_t ArchiveIndexStore::Totals::totalBytes() const {
    std::int64_t sum = 0;
    for (const auto& [type, bytes] : this->bytes) {
        sum += bytes;
    }
    return sum;
}

// Decides in a fixed order: the source's own finished rows first, then the content under any
// source. Pending rows count for neither, so a file whose import never finished is judged as if it
// had not been seen. lookUpDuplicate reaches the same verdicts by asking in the opposite order.
ArchiveIndexStore::DuplicateCheckResult ArchiveIndexStore::checkDuplicate(const std::string& sourceID,
                                                                          const std::string& contentHash) {
    bool sameSourceRows = false;
    bool sameContent = false;
    m_db->query("SELECT content_hash FROM media_items WHERE source_id = ? AND status != 'pending';",
                {sourceID}, [&](const SQLiteRow& row) {
                    auto hash = row.string(0);
                    // A row without a hash says nothing about content, so it does not make the
                    // source known either. lookUpDuplicate keeps the same rule with its IS NOT
                    // NULL condition.
                    if (!hash) {
                        return;
                    }
                    sameSourceRows = true;
                    sameContent = sameContent || *hash == contentHash;
                });
    if (sameContent) {
        return DuplicateCheckResult::exactDuplicate;
    }
    // Tested before the content is looked for elsewhere. If source A is stored with hash h1 and
    // now brings h2, the answer is contentChangedForSameSource even when source B already holds
    // h2.
    if (sameSourceRows) {
        return DuplicateCheckResult::contentChangedForSameSource;
    }
    return mediaID(contentHash) ? DuplicateCheckResult::exactDuplicate : DuplicateCheckResult::newItem;
}

// Gives checkDuplicate's verdict together with the id and path of the item that holds the content,
// so a caller can link to that item without a second lookup.
ArchiveIndexStore::DuplicateLookup ArchiveIndexStore::lookUpDuplicate(const std::string& sourceID,
                                                                      const std::string& contentHash) {
    // The finished items with this content, lowest id first, and whether one of them is this source's:
    // on a repeated import that settles nearly every file with one look-up in the hash index. Only
    // otherwise is it asked whether the source has any finished item, which tells a changed file from
    // a new one.
    DuplicateLookup lookup;
    bool sameSourceHasContent = false;
    // The comparison in the select list yields 1 for this source's rows and 0 for the others.
    // Numbered parameters tie each value to its place: ?1 is the source, ?2 the hash.
    m_db->query("SELECT id, archive_rel_path, source_id = ?1 FROM media_items "
                "WHERE content_hash = ?2 AND status != 'pending' ORDER BY id;",
                {sourceID, contentHash}, [&](const SQLiteRow& row) {
                    // Rows arrive by ascending id and only the first is kept, so the item reported
                    // is the same one that mediaID() would return.
                    if (!lookup.mediaID) {
                        lookup.mediaID = row.int64(0);
                        lookup.archiveRelPath = row.string(1);
                    }
                    sameSourceHasContent = sameSourceHasContent || row.int64(2).value_or(0) != 0;
                });
    if (sameSourceHasContent) {
        lookup.verdict = DuplicateCheckResult::exactDuplicate;
        return lookup;
    }
    bool sourceKnown = false;
    m_db->query("SELECT 1 FROM media_items WHERE source_id = ? AND status != 'pending' "
                "AND content_hash IS NOT NULL LIMIT 1;",
                {sourceID}, [&](const SQLiteRow&) { sourceKnown = true; });
    // The id and path stay filled in under this verdict when another source already holds the new
    // content. A set mediaID alone therefore does not mean the file is a duplicate; the verdict
    // has to be read.
    if (sourceKnown) {
        lookup.verdict = DuplicateCheckResult::contentChangedForSameSource;
    } else {
        lookup.verdict =
            lookup.mediaID ? DuplicateCheckResult::exactDuplicate : DuplicateCheckResult::newItem;
    }
    return lookup;
}

// Empty when the chat has no row yet. Otherwise it is the name from the chat's first insert, as
// upsertConversation does not change it later.
std::optional<std::string> ArchiveIndexStore::existingFolderName(const std::string& conversationID) {
    std::optional<std::string> name;
    m_db->query("SELECT folder_name FROM conversations WHERE id = ? LIMIT 1;", {conversationID},
                [&](const SQLiteRow& row) { name = row.string(0); });
    return name;
}

// Inserts a chat or refreshes it without losing what is known. A null jid or phone number and an
// empty display name leave the stored values alone, while a filled one replaces them. The folder
// name is missing from the conflict branch on purpose of the statement's effect: a chat stored
// with folder "Ann" keeps "Ann" even if a later record carries another folder.
void ArchiveIndexStore::upsertConversation(const ConversationRecord& record) {
    m_db->run(
        "INSERT INTO conversations (id, kind, jid, phone_number, display_name, folder_name, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET "
        "kind = excluded.kind, "
        "jid = COALESCE(excluded.jid, conversations.jid), "
        "phone_number = COALESCE(excluded.phone_number, conversations.phone_number), "
        "display_name = CASE WHEN excluded.display_name = '' THEN conversations.display_name "
        "ELSE excluded.display_name END, "
        "updated_at = excluded.updated_at;",
        {record.id, rawValue(record.kind), record.jid, record.phoneNumber, record.displayName,
         record.folderName, secondsSince1970(m_clock())});
}

// Stores the item row only; links to chats are added separately through addLink, and an item
// without one appears in no chat's counts. When the status is pending, pendingStatus carries the
// status the item is to have once finalizeMediaItem runs.
std::int64_t ArchiveIndexStore::insertMediaItem(const NewMediaItem& item) {
    // Without an explicit mapping source, none is chosen only if the kind is unknown and the id
    // also starts with "unknown:". An unknown kind with an ordinary chat id still counts as mapped
    // by message.
    const MappingSource mapping = item.mappingSource.value_or(
        item.conversationKind == ConversationKind::unknown && item.conversationID.starts_with("unknown:")
            ? MappingSource::none
            : MappingSource::message);
    // An item that does not name its app gets the one that source_app::from derives from its
    // source id.
    const SourceApp app = item.sourceApp.value_or(source_app::from(item.sourceID));
    // The values are bound by position, so their order must follow the column list exactly. A new
    // column needs its name, a placeholder and a value at the same place in all three.
    m_db->run("INSERT INTO media_items (source_id, source_path, content_hash, archive_rel_path, file_name, "
              "file_extension, media_type, file_size, media_date, import_date, conversation_id, "
              "conversation_kind, contact_name, phone_number, group_name, status, pending_status, "
              "mapping_source, source_app) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
              {item.sourceID, item.sourcePath, item.contentHash, item.archiveRelPath, item.fileName,
               item.fileExtension, rawValue(item.mediaType), item.fileSize, timeValue(item.mediaDate),
               secondsSince1970(item.importDate), item.conversationID, rawValue(item.conversationKind),
               item.contactName, item.phoneNumber, item.groupName, rawValue(item.status),
               item.pendingStatus ? rawValue(*item.pendingStatus) : SQLiteValue(nullptr), rawValue(mapping),
               rawValue(app)});
    // Must come straight after the insert: another insert on this connection would replace the row
    // id.
    return m_db->lastInsertRowID();
}

// Settles a pending item. SQLite evaluates both assignments against the old row, so status still
// receives the pending_status that the same statement clears; a NULL there becomes 'imported'. The
// status condition makes a repeated call do nothing, and a finished item is never altered.
void ArchiveIndexStore::finalizeMediaItem(std::int64_t id) {
    m_db->run("UPDATE media_items SET status = COALESCE(pending_status, 'imported'), pending_status = NULL "
              "WHERE id = ? AND status = 'pending';",
              {id});
}

void ArchiveIndexStore::deleteMediaItem(std::int64_t id) {
    // A savepoint, so the pair is atomic on its own and also inside a caller's transaction.
    Savepoint savepoint(*m_db, "delete_media_item");
    // The links go first, so that at no step does a link point to an item that is gone.
    m_db->run("DELETE FROM media_links WHERE media_id = ?;", {id});
    m_db->run("DELETE FROM media_items WHERE id = ?;", {id});
    savepoint.release();
}

// Links an item to a chat. If the link clashes with one already stored under the table's unique
// key, the insert is skipped without an error, and the old link keeps its own source id and date.
void ArchiveIndexStore::addLink(std::int64_t mediaID, const std::string& conversationID,
                                const std::optional<std::string>& sourceID,
                                std::optional<Timestamp> mediaDate) {
    m_db->run("INSERT OR IGNORE INTO media_links (media_id, conversation_id, source_id, media_date) "
              "VALUES (?, ?, ?, ?);",
              {mediaID, conversationID, sourceID, timeValue(mediaDate)});
}

// Takes away the link alone. An item left without links stays in the table, still counts in
// totals() and is listed when no chat is filtered, but chatSummaries no longer sees it.
void ArchiveIndexStore::removeLink(std::int64_t mediaID, const std::string& conversationID) {
    m_db->run("DELETE FROM media_links WHERE media_id = ? AND conversation_id = ?;",
              {mediaID, conversationID});
}

// Finds the finished item holding this content. If several do, the lowest id wins, so repeated
// calls agree on one item as long as that item stays.
std::optional<std::int64_t> ArchiveIndexStore::mediaID(const std::string& contentHash) {
    std::optional<std::int64_t> id;
    m_db->query(
        "SELECT id FROM media_items WHERE content_hash = ? AND status != 'pending' ORDER BY id LIMIT 1;",
        {contentHash}, [&](const SQLiteRow& row) { id = row.int64(0); });
    return id;
}

// Sorted by chat id, so the result does not depend on the order in which the links were added.
std::vector<std::string> ArchiveIndexStore::linkedConversationIDs(std::int64_t mediaID) {
    std::vector<std::string> ids;
    m_db->query("SELECT conversation_id FROM media_links WHERE media_id = ? ORDER BY conversation_id;",
                {mediaID}, [&](const SQLiteRow& row) {
                    if (auto id = row.string(0)) {
                        ids.push_back(std::move(*id));
                    }
                });
    return ids;
}

// Lists the items that were stored as pending and not yet finalized, whether their import is still
// going on or stopped halfway. Each comes with its path and hash, enough to find the file and
// compare its content. A row lacking either is left out.
std::vector<ArchiveIndexStore::PendingItem> ArchiveIndexStore::pendingItems() {
    std::vector<PendingItem> items;
    m_db->query("SELECT id, archive_rel_path, content_hash FROM media_items WHERE status = 'pending';",
                [&](const SQLiteRow& row) {
                    auto id = row.int64(0);
                    auto path = row.string(1);
                    auto hash = row.string(2);
                    if (id && path && hash) {
                        items.push_back({*id, std::move(*path), std::move(*hash)});
                    }
                });
    return items;
}

// Reads an item with its links and their chats, in the shapes that insertMediaItem, addLink and
// upsertConversation work with. Pending items are returned too, with their pending status. The
// verification result is not part of it, so an item inserted again from this record does not bring
// its old check along.
std::optional<ArchiveIndexStore::StoredItem> ArchiveIndexStore::storedItem(std::int64_t id) {
    std::optional<StoredItem> stored;
    m_db->query("SELECT source_id, source_path, content_hash, archive_rel_path, file_name, file_extension, "
                "media_type, file_size, media_date, import_date, conversation_id, conversation_kind, "
                "contact_name, phone_number, group_name, status, pending_status, mapping_source, source_app "
                "FROM media_items WHERE id = ?;",
                {id}, [&](const SQLiteRow& row) {
                    auto sourceID = row.string(0);
                    auto contentHash = row.string(2);
                    auto relPath = row.string(3);
                    auto conversationID = row.string(10);
                    auto status = enumColumn<ImportItemStatus>(row, 15);
                    // Only these five values are required. Other gaps are filled with defaults
                    // below, so this accepts rows that readMediaItem would drop.
                    if (!sourceID || !contentHash || !relPath || !conversationID || !status) {
                        return;
                    }
                    // The record is created only once the required values are present. A row that
                    // does not exist and a row that cannot be read therefore look the same
                    // afterwards: stored is still empty.
                    NewMediaItem& item = stored.emplace().row;
                    item.sourceID = std::move(*sourceID);
                    item.sourcePath = row.string(1).value_or("");
                    item.contentHash = std::move(*contentHash);
                    item.archiveRelPath = std::move(*relPath);
                    item.fileName = row.string(4).value_or("");
                    item.fileExtension = row.string(5).value_or("");
                    item.mediaType = enumColumn<MediaType>(row, 6).value_or(MediaType::other);
                    item.fileSize = row.int64(7).value_or(0);
                    item.mediaDate = timeColumn(row, 8);
                    // NewMediaItem needs an import date, so a missing one becomes a
                    // default-constructed Timestamp.
                    item.importDate = timeColumn(row, 9).value_or(Timestamp{});
                    item.conversationID = std::move(*conversationID);
                    item.conversationKind =
                        enumColumn<ConversationKind>(row, 11).value_or(ConversationKind::unknown);
                    item.contactName = row.string(12);
                    item.phoneNumber = row.string(13);
                    item.groupName = row.string(14);
                    item.status = *status;
                    item.pendingStatus = enumColumn<ImportItemStatus>(row, 16);
                    item.mappingSource = enumColumn<MappingSource>(row, 17);
                    item.sourceApp = enumColumn<SourceApp>(row, 18);
                });
    if (!stored) {
        return std::nullopt;
    }
    m_db->query(
        "SELECT conversation_id, source_id, media_date FROM media_links WHERE media_id = ? ORDER BY rowid;",
        {id}, [&](const SQLiteRow& row) {
            if (auto conversationID = row.string(0)) {
                stored->links.push_back({.conversationID = std::move(*conversationID),
                                         .sourceID = row.string(1),
                                         .mediaDate = timeColumn(row, 2)});
            }
        });
    // Looks up one chat per link. A link whose chat has no row, or lacks its kind, name or folder,
    // stays in links but adds nothing to conversations, so the two lists can differ in length and
    // must not be paired by position. The itemCount of 0 is a filler; no items are counted here.
    for (const auto& link : stored->links) {
        m_db->query("SELECT id, kind, jid, phone_number, display_name, folder_name FROM conversations "
                    "WHERE id = ?;",
                    {link.conversationID}, [&](const SQLiteRow& row) {
                        auto conversationID = row.string(0);
                        auto kind = enumColumn<ConversationKind>(row, 1);
                        auto displayName = row.string(4);
                        auto folderName = row.string(5);
                        if (conversationID && kind && displayName && folderName) {
                            stored->conversations.push_back({.id = std::move(*conversationID),
                                                             .kind = *kind,
                                                             .jid = row.string(2),
                                                             .phoneNumber = row.string(3),
                                                             .displayName = std::move(*displayName),
                                                             .folderName = std::move(*folderName),
                                                             .itemCount = 0});
                        }
                    });
    }
    return stored;
}

// Has no condition on the status, so the path of a pending item is found as well. Empty for an
// unknown id.
std::optional<std::string> ArchiveIndexStore::archiveRelPath(std::int64_t mediaID) {
    std::optional<std::string> path;
    m_db->query("SELECT archive_rel_path FROM media_items WHERE id = ?;", {mediaID},
                [&](const SQLiteRow& row) { path = row.string(0); });
    return path;
}

// Pending items count here, because their path is already taken: the path column has a unique
// index, and a second item with the same path could not be inserted.
bool ArchiveIndexStore::archiveRelPathExists(const std::string& archiveRelPath) {
    bool found = false;
    m_db->query("SELECT 1 FROM media_items WHERE archive_rel_path = ? LIMIT 1;", {archiveRelPath},
                [&](const SQLiteRow&) { found = true; });
    return found;
}

// Takes the folder without a trailing slash and asks whether an item, pending or finished, lies
// anywhere below it. For "Ann" the range runs from "Ann/" up to but not including "Ann0".
// "Ann/x.jpg" falls inside, "Ann-2/x.jpg" sorts before it as '-' precedes '/', and "Anna/x.jpg"
// sorts after it as 'a' follows '0'.
bool ArchiveIndexStore::archiveRelPathExistsUnder(const std::string& folder) {
    // Every path below "folder/" sorts from "folder/" up to "folder0" ('0' follows '/'), which the
    // path's unique index finds without a scan.
    bool found = false;
    m_db->query("SELECT 1 FROM media_items WHERE archive_rel_path >= ? AND archive_rel_path < ? LIMIT 1;",
                {folder + "/", folder + "0"}, [&](const SQLiteRow&) { found = true; });
    return found;
}

// The sources with at least one finished item, each once. A source that has only pending rows is
// absent, so it does not pass for imported.
std::unordered_set<std::string> ArchiveIndexStore::knownSourceIDs() {
    std::unordered_set<std::string> ids;
    m_db->query("SELECT DISTINCT source_id FROM media_items WHERE status != 'pending';",
                [&](const SQLiteRow& row) {
                    if (auto id = row.string(0)) {
                        ids.insert(std::move(*id));
                    }
                });
    return ids;
}

std::vector<ArchiveIndexStore::SourceSize> ArchiveIndexStore::storedSourceSizes() {
    std::vector<SourceSize> sizes;
    // The text view belongs to the current row and is valid only during the call, so the id is
    // copied into a string before it is kept.
    forEachStoredSourceSize([&](std::string_view sourceID, std::int64_t bytes) {
        sizes.push_back({std::string(sourceID), bytes});
    });
    return sizes;
}

// Calls body once per finished item, not once per source: a source stored with two versions is
// reported twice. Nothing is collected, so memory use does not grow with the archive. The body
// runs while the query is still open and must not keep the view. A missing size is reported as 0.
void ArchiveIndexStore::forEachStoredSourceSize(
    const std::function<void(std::string_view sourceID, std::int64_t bytes)>& body) {
    // Read straight through: the browse index covers exactly the finished items and would otherwise
    // tempt the planner into reading the table in its order.
    m_db->query("SELECT source_id, file_size FROM media_items NOT INDEXED WHERE status != 'pending';",
                [&](const SQLiteRow& row) {
                    if (auto id = row.textView(0)) {
                        body(*id, row.int64(1).value_or(0));
                    }
                });
}

// COUNT(DISTINCT) skips NULL, so runs without a device id are turned into '' and together count as
// one device. Completed runs from A, A and no device give 2. Any status beginning with "completed"
// is accepted.
std::int64_t ArchiveIndexStore::distinctDeviceCount() {
    std::int64_t count = 0;
    m_db->query(
        "SELECT COUNT(DISTINCT COALESCE(device_udid, '')) FROM import_runs WHERE status LIKE 'completed%';",
        [&](const SQLiteRow& row) { count = row.int64(0).value_or(0); });
    return count;
}

// Can be called again with the same id as a run goes on: the first call inserts it and later ones
// overwrite its counters, status and finish time. The start time and the device's id and name are
// not in the conflict branch, so they stay as first saved.
void ArchiveIndexStore::saveImportRun(const ImportRunSummary& run) {
    m_db->run(
        "INSERT INTO import_runs (id, started_at, finished_at, device_udid, device_name, backup_encrypted, "
        "source_may_be_incomplete, completeness_note, total_scanned, newly_imported, duplicates_skipped, "
        "unmapped_count, version_conflicts, error_count, thumbnails_skipped, status) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET "
        "finished_at = excluded.finished_at, "
        "backup_encrypted = excluded.backup_encrypted, "
        "source_may_be_incomplete = excluded.source_may_be_incomplete, "
        "completeness_note = excluded.completeness_note, "
        "total_scanned = excluded.total_scanned, "
        "newly_imported = excluded.newly_imported, "
        "duplicates_skipped = excluded.duplicates_skipped, "
        "unmapped_count = excluded.unmapped_count, "
        "version_conflicts = excluded.version_conflicts, "
        "error_count = excluded.error_count, "
        "thumbnails_skipped = excluded.thumbnails_skipped, "
        "status = excluded.status;",
        {run.id, secondsSince1970(run.startedAt), timeValue(run.finishedAt), run.deviceUDID, run.deviceName,
         run.backupEncrypted, run.sourceMayBeIncomplete, run.completenessNote, run.totalScanned,
         run.newlyImported, run.duplicatesSkipped, run.unmappedCount, run.versionConflicts, run.errorCount,
         run.thumbnailsSkipped, rawValue(run.status)});
    // Skipped while the run is still going, since a run may be saved many times. Searches do not
    // suffer in between: mediaFilter itself adds the items whose id lies beyond the covered one.
    if (run.status != RunStatus::running) {
        coverSearchIndex();
    }
}

// Stamps the issue with the current time and names no chat. Such an issue never appears in
// missingCopies, which takes only those with a conversation id.
void ArchiveIndexStore::recordIssue(const std::string& runID, const std::string& sourcePath,
                                    const std::string& reason) {
    m_db->run("INSERT INTO import_issues (run_id, source_path, reason, created_at) VALUES (?, ?, ?, ?);",
              {runID, sourcePath, reason, secondsSince1970(m_clock())});
}

// Takes the time and the chat from the caller. The statement names the conversation_id column, so
// unlike the shorter overload it needs a table that has it.
void ArchiveIndexStore::recordIssue(const std::string& runID, const std::string& sourcePath,
                                    const std::string& reason, Timestamp createdAt,
                                    const std::optional<std::string>& conversationID) {
    m_db->run(
        "INSERT INTO import_issues (run_id, source_path, reason, created_at, conversation_id) VALUES (?, "
        "?, ?, ?, ?);",
        {runID, sourcePath, reason, secondsSince1970(createdAt), conversationID});
}

// Lists the files a run reported as issues for a chat and that the chat still does not hold; a
// file reported twice is listed once. The path is compared with the tail of the link's source id:
// "a/b.jpg" has 7 characters, so the last 9 must equal "::a/b.jpg". Using substr rather than LIKE
// takes a % or _ in a path literally.
std::vector<ArchiveIndexStore::MissingCopy> ArchiveIndexStore::missingCopies(const std::string& runID) {
    std::vector<MissingCopy> result;
    // On a table without this column the query below could not even be prepared, so the answer is
    // an empty list, the same as for a run with nothing missing.
    if (!m_db->tableColumns("import_issues").contains("conversation_id")) {
        return result;
    }
    // A file counts as held when the chat has a link to a finished item from the same backup path (a
    // link's source id ends in "::" and that path), made by an earlier import or a later one, the file's
    // own copy or a duplicate of its content.
    m_db->query(
        "SELECT DISTINCT i.conversation_id, i.source_path FROM import_issues i "
        "WHERE i.run_id = ? AND i.conversation_id IS NOT NULL AND NOT EXISTS ("
        "SELECT 1 FROM media_links l JOIN media_items m ON m.id = l.media_id AND m.status != 'pending' "
        "WHERE l.conversation_id = i.conversation_id AND l.source_id IS NOT NULL "
        "AND substr(l.source_id, -length(i.source_path) - 2) = '::' || i.source_path) "
        "ORDER BY i.conversation_id, i.source_path;",
        {runID}, [&](const SQLiteRow& row) {
            auto id = row.string(0);
            auto path = row.string(1);
            if (id && path) {
                result.push_back({std::move(*id), std::move(*path)});
            }
        });
    return result;
}

// Without staleBefore every finished item is due for a check. With it, an item is left out only if
// its last check was ok and not older than that time. For 1000, an ok check at 999 is due again,
// one at 1000 is not, and a failed one is due whatever its time.
std::vector<ArchiveIndexStore::VerifyCandidate>
ArchiveIndexStore::verificationCandidates(std::optional<Timestamp> staleBefore) {
    std::string sql =
        "SELECT id, archive_rel_path, content_hash, file_size FROM media_items WHERE status != 'pending'";
    std::vector<SQLiteValue> bindings;
    if (staleBefore) {
        // The brackets keep the ORs from escaping the status condition, which would let pending
        // items in. COALESCE is there because NULL != 'ok' is not true in SQL, so a missing status
        // would otherwise not match that part.
        sql += " AND (verified_at IS NULL OR verified_at < ? OR COALESCE(verify_status, '') != 'ok')";
        // Added in the same branch as its placeholder, so the count of values and the count of
        // question marks cannot drift apart.
        bindings.push_back(secondsSince1970(*staleBefore));
    }
    sql += " ORDER BY id;";
    std::vector<VerifyCandidate> candidates;
    m_db->query(sql, bindings, [&](const SQLiteRow& row) {
        auto id = row.int64(0);
        auto path = row.string(1);
        auto hash = row.string(2);
        if (id && path && hash) {
            candidates.push_back({*id, std::move(*path), std::move(*hash), row.int64(3).value_or(0)});
        }
    });
    return candidates;
}

// Writes result and time together, since verificationCandidates judges an item by both. An earlier
// result is overwritten and no history is kept.
void ArchiveIndexStore::setVerification(std::int64_t id, VerifyStatus status, Timestamp at) {
    m_db->run("UPDATE media_items SET verify_status = ?, verified_at = ? WHERE id = ?;",
              {rawValue(status), secondsSince1970(at), id});
}

// Reads the summaries afresh on each call. A caller that also needs the chat list can call
// chatSummaries once and pass the result to coverageCountsOf and conversationsOf, saving a second
// pass over the items.
std::vector<ArchiveIndexStore::CoverageCounts> ArchiveIndexStore::coverageCounts() {
    return coverageCountsOf(chatSummaries());
}

// Works in two passes: links are first tallied per chat id in memory, then the chat rows are read
// and joined with their tallies. An item linked to two chats counts in both, so the chats' counts
// can add up to more than the number of items.
std::vector<ArchiveIndexStore::ChatSummary> ArchiveIndexStore::chatSummaries() {
    // The items are read straight through in storage order and their links found by the links' own
    // key (both in step, so each page is read once), rather than one random item lookup per link; the
    // counts are summed here per chat, which is cheaper than sorting every link for a GROUP BY.
    struct Counts {
        std::int64_t archived = 0;
        std::int64_t ok = 0;
        std::int64_t failed = 0;
        std::optional<double> newest;
    };
    std::unordered_map<std::string, Counts> byChat;
    // One buffer reused for every row, so that looking up a chat already seen needs no new string
    // each time.
    std::string chat;
    // In SQLite, CROSS JOIN fixes the order of the tables, with items outside and links inside,
    // and NOT INDEXED keeps the outer read in table order. A plain JOIN would let the planner turn
    // them round. The link's own date takes precedence over the item's.
    m_db->query(
        "SELECT l.conversation_id, m.verify_status, COALESCE(l.media_date, m.media_date) "
        "FROM media_items m NOT INDEXED CROSS JOIN media_links l ON l.media_id = m.id "
        "WHERE m.status != 'pending';",
        [&](const SQLiteRow& row) {
            const auto id = row.textView(0);
            if (!id) {
                return;
            }
            chat.assign(*id);
            Counts& counts = byChat[chat];
            ++counts.archived;
            // Items never checked, or with some other status text, add to neither counter. The
            // difference between archived and ok plus failed is therefore what still lacks a known
            // result.
            if (const auto status = row.textView(1)) {
                if (*status == "ok") {
                    ++counts.ok;
                } else if (*status == "missing" || *status == "size_mismatch" || *status == "hash_mismatch") {
                    ++counts.failed;
                }
            }
            // Undated links are passed over, so newest stays empty for a chat in which nothing has
            // a date.
            if (const auto date = row.doubleValue(2); date && (!counts.newest || *date > *counts.newest)) {
                counts.newest = date;
            }
        });
    std::vector<ChatSummary> summaries;
    // The chat table decides what is returned. A chat without links still gets a summary with zero
    // counts, while tallies for an id that has no chat row are dropped.
    m_db->query("SELECT id, kind, jid, phone_number, display_name, folder_name FROM conversations;",
                [&](const SQLiteRow& row) {
                    auto id = row.string(0);
                    auto kind = enumColumn<ConversationKind>(row, 1);
                    auto displayName = row.string(4);
                    auto folderName = row.string(5);
                    if (!id || !kind || !displayName || !folderName) {
                        return;
                    }
                    ChatSummary summary;
                    // Has to happen before the id is moved into the record below, because the
                    // lookup still needs its text.
                    if (const auto found = byChat.find(*id); found != byChat.end()) {
                        summary.record.itemCount = found->second.archived;
                        summary.verifiedOK = found->second.ok;
                        summary.failed = found->second.failed;
                        if (found->second.newest) {
                            summary.newestMediaDate = timestampFromSeconds(*found->second.newest);
                        }
                    }
                    summary.record.id = std::move(*id);
                    summary.record.kind = *kind;
                    summary.record.jid = row.string(2);
                    summary.record.phoneNumber = row.string(3);
                    summary.record.displayName = std::move(*displayName);
                    summary.record.folderName = std::move(*folderName);
                    summaries.push_back(std::move(summary));
                });
    return summaries;
}

namespace {

// SQLite's NOCASE order: bytes compared with ASCII letters folded to lower case.
int compareNoCase(std::string_view a, std::string_view b) {
    const auto folded = [](char c) {
        // The cast matters for names beyond ASCII: bytes from 0x80 up must sort after the letters,
        // and where char is signed they would compare as negative and come first.
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = folded(a[i]);
        const auto y = folded(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // Equal as far as the shorter one reaches, so the shorter comes first: "Ann" before "anna".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// Copies the chat records out of the summaries and sorts the copy, leaving the input as it was.
// Chats without items are kept and end up last, unlike in coverageCountsOf.
std::vector<ConversationRecord>
ArchiveIndexStore::conversationsOf(const std::vector<ChatSummary>& summaries) {
    std::vector<ConversationRecord> records;
    records.reserve(summaries.size());
    for (const ChatSummary& summary : summaries) {
        records.push_back(summary.record);
    }
    // Most items first, then by name ignoring case.
    std::stable_sort(records.begin(), records.end(),
                     [](const ConversationRecord& a, const ConversationRecord& b) {
                         if (a.itemCount != b.itemCount) {
                             return a.itemCount > b.itemCount;
                         }
                         // Names equal but for case compare as neither before nor after the other,
                         // and the stable sort then keeps them in the order of the summaries.
                         return compareNoCase(a.displayName, b.displayName) < 0;
                     });
    return records;
}

// Turns summaries into coverage rows and leaves out chats without finished items, as there is
// nothing in them to verify.
std::vector<ArchiveIndexStore::CoverageCounts>
ArchiveIndexStore::coverageCountsOf(const std::vector<ChatSummary>& summaries) {
    std::vector<CoverageCounts> counts;
    for (const ChatSummary& summary : summaries) {
        if (summary.record.itemCount == 0) {
            continue;
        }
        counts.push_back({.conversationID = summary.record.id,
                          .kind = summary.record.kind,
                          .displayName = summary.record.displayName,
                          .phoneNumber = summary.record.phoneNumber,
                          .archived = summary.record.itemCount,
                          .verifiedOK = summary.verifiedOK,
                          .failed = summary.failed,
                          .newestMediaDate = summary.newestMediaDate});
    }
    // By the kind's stored text, then by name ignoring case.
    std::stable_sort(counts.begin(), counts.end(), [](const CoverageCounts& a, const CoverageCounts& b) {
        // Only the sign of compare has a meaning. Using the stored text groups the kinds
        // alphabetically, whatever order the enum declares them in.
        const int kinds = toRaw(a.kind).compare(toRaw(b.kind));
        if (kinds != 0) {
            return kinds < 0;
        }
        return compareNoCase(a.displayName, b.displayName) < 0;
    });
    return counts;
}

// Pairs each finished item's path with its own media date. The import date is not used as a
// substitute, so undated items are missing from the result.
std::vector<ArchiveIndexStore::DatedPath> ArchiveIndexStore::mediaDatesByPath() {
    std::vector<DatedPath> dates;
    m_db->query(
        "SELECT archive_rel_path, media_date FROM media_items WHERE status != 'pending' AND media_date IS "
        "NOT NULL ORDER BY id;",
        [&](const SQLiteRow& row) {
            auto path = row.string(0);
            auto date = timeColumn(row, 1);
            if (path && date) {
                dates.push_back({std::move(*path), *date});
            }
        });
    return dates;
}

ArchiveIndexStore::Totals ArchiveIndexStore::totals() {
    Totals totals;
    m_db->query(
        "SELECT media_type, COUNT(*), SUM(file_size) FROM media_items WHERE status != 'pending' GROUP BY "
        "media_type;",
        [&](const SQLiteRow& row) {
            const MediaType type = enumColumn<MediaType>(row, 0).value_or(MediaType::other);
            // Added rather than assigned, because more than one group can end up under the same
            // type: 3 files stored as other and 2 with an unreadable type make 5. SUM is NULL when
            // all sizes in a group are, and then counts as 0.
            totals.files[type] += row.int64(1).value_or(0);
            totals.bytes[type] += row.int64(2).value_or(0);
        });
    // Read straight through, as in storedSourceSizes().
    m_db->query(
        "SELECT MIN(media_date), MAX(media_date) FROM media_items NOT INDEXED WHERE status != 'pending';",
        [&](const SQLiteRow& row) {
            // MIN and MAX ignore undated items. With no dated item the query still returns one
            // row, holding NULLs, and both ends stay empty.
            totals.oldest = timeColumn(row, 0);
            totals.newest = timeColumn(row, 1);
        });
    return totals;
}

// Every call reads all finished items and links through chatSummaries, so the item counts are
// current but the call is not cheap.
std::vector<ConversationRecord> ArchiveIndexStore::fetchConversations() {
    return conversationsOf(chatSummaries());
}

// Turns the filter into conditions joined by AND, with the values in the order of their question
// marks. Each block must add its condition and its values together, as one misplaced value shifts
// all that follow. Callers may append more values, but only for placeholders after this clause.
// With textIndex false, the search index tables are not mentioned at all.
ArchiveIndexStore::FilterClause ArchiveIndexStore::mediaFilter(const MediaFilter& filter, bool textIndex) {
    // Always present, so the clause is never an empty WHERE, and pending items stay out whatever
    // else is asked for.
    std::vector<std::string> conditions{"status != 'pending'"};
    std::vector<SQLiteValue> bindings;

    // The list and the single id are merged, and an item linked to any one of these chats matches.
    // An empty list or an empty id does not restrict anything.
    std::vector<std::string> chats = filter.conversationIDs.value_or(std::vector<std::string>{});
    if (filter.conversationID && !filter.conversationID->empty()) {
        chats.push_back(*filter.conversationID);
    }
    if (!chats.empty()) {
        std::string placeholders;
        for (const auto& id : chats) {
            placeholders += placeholders.empty() ? "?" : ",?";
            bindings.emplace_back(id);
        }
        // A subquery rather than a join, so an item linked to two of the chosen chats is still
        // listed and counted once.
        conditions.push_back("id IN (SELECT media_id FROM media_links WHERE conversation_id IN (" +
                             placeholders + "))");
    }

    // An empty choice and a choice as large as the whole set both mean no restriction. The
    // condition is then left out, which also lets through items whose stored type is not a known
    // one.
    if (filter.mediaTypes && !filter.mediaTypes->empty() &&
        filter.mediaTypes->size() < media_type::allCases.size()) {
        std::string placeholders;
        for (MediaType type : *filter.mediaTypes) {
            placeholders += placeholders.empty() ? "?" : ",?";
            bindings.push_back(rawValue(type));
        }
        conditions.push_back("media_type IN (" + placeholders + ")");
    }

    // A dated item sorts by its media date, so each bound also holds for the sort key; saying so lets
    // the browse index read only the range between the bounds.
    if (filter.startDate) {
        conditions.emplace_back(
            "(media_date IS NOT NULL AND media_date >= ? AND COALESCE(media_date, import_date) >= ?)");
        // Bound twice, once for each question mark. Both bounds are inclusive, and an undated item
        // fails either of them, although without a date filter it is sorted in by its import date.
        bindings.emplace_back(secondsSince1970(*filter.startDate));
        bindings.emplace_back(secondsSince1970(*filter.startDate));
    }
    if (filter.endDate) {
        conditions.emplace_back(
            "(media_date IS NOT NULL AND media_date <= ? AND COALESCE(media_date, import_date) <= ?)");
        bindings.emplace_back(secondsSince1970(*filter.endDate));
        bindings.emplace_back(secondsSince1970(*filter.endDate));
    }

    // Trimmed first, so a search made only of blanks is treated as no search.
    const std::string search = text::trimmed(filter.searchText);
    // The trigram side table finds every item holding the text in one of its columns (ignoring case
    // more widely than LIKE does, so never fewer; and some that only hold its pieces), from three
    // characters on; the conditions below still decide, so the result is the scan's.
    const std::string trigrams = textIndex ? trigramQuery(search) : std::string();
    // False when the index may not be used or when the text is shorter than three characters; the
    // LIKE conditions then do all the work.
    const bool narrowed = !trigrams.empty();
    if (narrowed) {
        // Narrows the candidates from three sides: items whose indexed text matches, items with
        // ids beyond what the index covers, and items of chats whose name or number matches.
        // Dropping the second would hide recently added items, dropping the third those found only
        // through their chat. An id found twice does no harm inside IN.
        conditions.emplace_back(
            "id IN (SELECT rowid FROM media_search WHERE media_search MATCH ? "
            "UNION ALL SELECT id FROM media_items WHERE id > (SELECT covered FROM media_search_state) "
            "UNION ALL SELECT l.media_id FROM conversations c CROSS JOIN media_links l "
            "ON l.conversation_id = c.id "
            "WHERE c.display_name LIKE ? ESCAPE '\\' OR COALESCE(c.phone_number, '') LIKE ? ESCAPE '\\')");
        bindings.emplace_back(trigrams);
        bindings.emplace_back(likePattern(search));
        bindings.emplace_back(likePattern(search));
    }
    if (!search.empty()) {
        const std::string pattern = likePattern(search);
        conditions.emplace_back(
            "(file_name LIKE ? ESCAPE '\\' OR COALESCE(contact_name, '') LIKE ? ESCAPE '\\' "
            "OR COALESCE(phone_number, '') LIKE ? ESCAPE '\\' OR COALESCE(group_name, '') LIKE ? ESCAPE '\\' "
            "OR media_type LIKE ? ESCAPE '\\' OR archive_rel_path LIKE ? ESCAPE '\\' "
            // Chats first: the few whose name or number matches, then their links by chat.
            "OR id IN (SELECT l.media_id FROM conversations c CROSS JOIN media_links l "
            "ON l.conversation_id = c.id "
            "WHERE c.display_name LIKE ? ESCAPE '\\' OR COALESCE(c.phone_number, '') LIKE ? ESCAPE '\\'))");
        // Eight question marks take the same pattern: six for the item's own columns and two for
        // the chat's name and number. Adding a column to the condition means raising this count.
        for (int i = 0; i < 8; ++i) {
            bindings.emplace_back(pattern);
        }
    }

    std::string where = "WHERE ";
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        where += (i == 0 ? "" : " AND ") + conditions[i];
    }
    // The last field tells the caller that a search must test row after row. With the index in
    // use, "ab" sets it because two characters give no trigram, while "abc" does not.
    return {std::move(where), std::move(bindings), !search.empty() && !narrowed};
}

// Uses the same clause as fetchMediaItems, so the number fits its pages. It counts rows in the
// table, including any that readMediaItem would later drop as unreadable.
std::int64_t ArchiveIndexStore::countMediaItems(const MediaFilter& filter) {
    const auto clause = mediaFilter(filter, hasSearchIndex());
    std::int64_t count = 0;
    // A text search reads the table straight through (see fetchMediaItems).
    m_db->query(std::string("SELECT COUNT(*) FROM media_items ") +
                    (clause.searchesText ? "NOT INDEXED " : "") + clause.whereClause + ";",
                clause.bindings, [&](const SQLiteRow& row) { count = row.int64(0).value_or(0); });
    return count;
}

std::vector<ArchivedMediaItem> ArchiveIndexStore::fetchMediaItems(const MediaFilter& filter,
                                                                  std::int64_t limit, std::int64_t offset) {
    // The page's ids are picked over the sort key and the id alone, so rows skipped by the offset are
    // never read in full; only the page's rows are then fetched whole. Without a text search the
    // browse index yields the finished items already in page order. A text search reads every row
    // anyway: the table is read straight through and the matches sorted, rather than row by row in
    // index order.
    static constexpr const char* kPageOrder = " ORDER BY COALESCE(media_date, import_date) DESC, id DESC";
    auto clause = mediaFilter(filter, hasSearchIndex());
    // The limit and offset come after the filter's values because their placeholders stand last in
    // the inner query. A negative offset is raised to 0, while a negative limit means no limit to
    // SQLite.
    clause.bindings.emplace_back(limit);
    clause.bindings.emplace_back(std::max<std::int64_t>(offset, 0));
    const std::string sql = std::string(kMediaColumns) + "WHERE id IN (SELECT id FROM media_items " +
                            (clause.searchesText ? "NOT INDEXED " : "") + clause.whereClause + kPageOrder +
                            " LIMIT ? OFFSET ?)" + kPageOrder + ";";
    std::vector<ArchivedMediaItem> items;
    m_db->query(sql, clause.bindings, [&](const SQLiteRow& row) {
        // Unreadable rows are dropped after the page was cut, so a page can hold fewer items than
        // the limit although more follow. Advance by the limit, not by the number received.
        if (auto item = readMediaItem(row)) {
            items.push_back(std::move(*item));
        }
    });
    return items;
}

// Newest start first. A run lacking its id, start time, note or a known status is skipped after
// the limit was applied, so fewer runs than asked for can come back.
std::vector<ImportRunSummary> ArchiveIndexStore::fetchImportRuns(std::int64_t limit) {
    std::vector<ImportRunSummary> runs;
    m_db->query(
        "SELECT id, started_at, finished_at, device_udid, device_name, backup_encrypted, "
        "source_may_be_incomplete, completeness_note, total_scanned, newly_imported, duplicates_skipped, "
        "unmapped_count, version_conflicts, error_count, thumbnails_skipped, status "
        "FROM import_runs ORDER BY started_at DESC LIMIT ?;",
        {limit}, [&](const SQLiteRow& row) {
            auto id = row.string(0);
            auto startedAt = timeColumn(row, 1);
            auto note = row.string(7);
            auto status = enumColumn<RunStatus>(row, 15);
            if (!id || !startedAt || !note || !status) {
                return;
            }
            ImportRunSummary run;
            run.id = std::move(*id);
            run.startedAt = *startedAt;
            run.finishedAt = timeColumn(row, 2);
            run.deviceUDID = row.string(3);
            run.deviceName = row.string(4);
            // Missing flags read as false and missing counters as 0, so gaps in these columns do
            // not cost the whole run.
            run.backupEncrypted = row.int64(5).value_or(0) != 0;
            run.sourceMayBeIncomplete = row.int64(6).value_or(0) != 0;
            run.completenessNote = std::move(*note);
            run.totalScanned = row.int64(8).value_or(0);
            run.newlyImported = row.int64(9).value_or(0);
            run.duplicatesSkipped = row.int64(10).value_or(0);
            run.unmappedCount = row.int64(11).value_or(0);
            run.versionConflicts = row.int64(12).value_or(0);
            run.errorCount = row.int64(13).value_or(0);
            run.thumbnailsSkipped = row.int64(14).value_or(0);
            run.status = *status;
            runs.push_back(std::move(run));
        });
    return runs;
}

// Without a run id the issues of all runs are returned. They come latest first by id, that is by
// insertion and not by created_at, which a caller of recordIssue may set to an earlier time.
std::vector<ImportIssue> ArchiveIndexStore::fetchIssues(const std::optional<std::string>& runID,
                                                        std::int64_t limit) {
    std::string sql = "SELECT id, run_id, source_path, reason, created_at FROM import_issues ";
    std::vector<SQLiteValue> bindings;
    if (runID) {
        sql += "WHERE run_id = ? ";
        bindings.emplace_back(*runID);
    }
    sql += "ORDER BY id DESC LIMIT ?;";
    // Bound last, because its placeholder follows the optional run condition.
    bindings.emplace_back(limit);
    std::vector<ImportIssue> issues;
    m_db->query(sql, bindings, [&](const SQLiteRow& row) {
        auto id = row.int64(0);
        auto run = row.string(1);
        auto path = row.string(2);
        auto reason = row.string(3);
        auto createdAt = timeColumn(row, 4);
        if (id && run && path && reason && createdAt) {
            issues.push_back({*id, std::move(*run), std::move(*path), std::move(*reason), *createdAt});
        }
    });
    return issues;
}

} // namespace dunmere
