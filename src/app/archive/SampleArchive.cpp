/*
 * Builds a working archive under a root folder: addChat writes small text files and indexes each
 * with the size and hash of the bytes just written, and addRun records import runs. Both write to
 * the same index. One counter, m_next, runs through all chats and numbers file names, contents and
 * source ids, so no two items clash within one instance. fillWithSampleData calls the two with a
 * fixed set of chats and runs.
 */
#include "archive/SampleArchive.h"

#include "core/platform/Sha256.h"

#include <fstream>

namespace brimvale {

namespace fs = std::filesystem;
using namespace dunmere;

SampleArchive::SampleArchive(fs::path root) : m_root(root), m_index(root) {}

std::vector<std::int64_t> SampleArchive::addChat(const Chat& chat) {
    m_index.upsertConversation({chat.id, chat.kind, std::nullopt, chat.phone, chat.name, chat.name, 0});
    // A group named Family goes to "Groups/Family". An unknown chat's folder is its id without the
    // first eight characters, so that id must have at least eight, or substr throws.
    const std::string folder = chat.kind == ConversationKind::group ? "Groups/" + chat.name
                               : chat.kind == ConversationKind::person
                                   ? "People/" + chat.name
                                   : "Unknown Contact/" + chat.id.substr(8);
    const std::string extension = chat.type == MediaType::photo   ? "jpg"
                                  : chat.type == MediaType::video ? "mp4"
                                  : chat.type == MediaType::audio ? "opus"
                                                                  : "pdf";
    std::vector<std::int64_t> ids;
    for (int i = 0; i < chat.items; ++i) {
        // The number is part of the content, so every item has its own hash. If the first chat has
        // 9 items, they take 1 to 9 and the next chat starts at 10.
        const std::string content = "sample " + std::to_string(++m_next) + " of " + chat.id;
        const std::string fileName = "item-" + std::to_string(m_next) + "." + extension;
        const std::string relPath = folder + "/" + fileName;
        fs::create_directories(m_root / folder);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its row is added. Binary mode keeps the bytes equal to content, which the size and hash
        // below are taken from.
        std::ofstream(m_root / relPath, std::ios::binary) << content;
        ArchiveIndexStore::NewMediaItem item;
        item.sourceID = "sample::" + std::to_string(m_next);
        item.sourcePath = item.sourceID;
        item.contentHash = platform::sha256Hex(content);
        item.archiveRelPath = relPath;
        item.fileName = fileName;
        item.fileExtension = extension;
        item.mediaType = chat.type;
        item.fileSize = static_cast<std::int64_t>(content.size());
        // With the default newest date, the item at i = 2 gets 1'760'000'000 - 172'800 =
        // 1'759'827'200.
        item.mediaDate = timestampFromSeconds(chat.newestDate - 86400.0 * i);
        item.importDate = timestampFromSeconds(chat.newestDate);
        item.conversationID = chat.id;
        item.conversationKind = chat.kind;
        if (chat.kind == ConversationKind::group)
            item.groupName = chat.name;
        else if (chat.kind == ConversationKind::person)
            item.contactName = chat.name;
        item.phoneNumber = chat.phone;
        item.status = ImportItemStatus::imported;
        const std::int64_t id = m_index.insertMediaItem(item);
        m_index.addLink(id, chat.id, item.sourceID, item.mediaDate);
        // With 5 items, verifiedOK 2 and failed 1, items 0 and 1 are ok, item 2 is missing, and
        // items 3 and 4 get no check result. The missing item's file was still written above; only
        // its recorded result says otherwise.
        if (i < chat.verifiedOK)
            m_index.setVerification(id, VerifyStatus::ok, timestampFromSeconds(chat.newestDate));
        else if (i < chat.verifiedOK + chat.failed)
            m_index.setVerification(id, VerifyStatus::missing, timestampFromSeconds(chat.newestDate));
        ids.push_back(id);
    }
    return ids;
}

void SampleArchive::addRun(const std::string& id, double startedAt, RunStatus status, std::int64_t errors,
                           std::int64_t imported) {
    ImportRunSummary run;
    run.id = id;
    run.startedAt = timestampFromSeconds(startedAt);
    if (status != RunStatus::running)
        run.finishedAt = timestampFromSeconds(startedAt + 60);
    run.status = status;
    run.errorCount = errors;
    run.newlyImported = imported;
    // Errors count as scanned too: 13 imported and 2 errors give 15.
    run.totalScanned = imported + errors;
    run.deviceName = "iPhone";
    m_index.saveImportRun(run);
}

void SampleArchive::fillWithSampleData(SampleArchive& archive) {
    using Kind = ConversationKind;
    archive.addChat({"+4915112345678", Kind::person, "Anna Berg", "+49 151 12345678", 9, 9});
    archive.addChat({"+4917098765432", Kind::person, "Jonas Keller", "+49 170 98765432", 6, 4});
    archive.addChat(
        {"+4916055501234", Kind::person, "Mia Lindqvist", "+49 160 55501234", 3, 3, 0, MediaType::video});
    archive.addChat({"g1@g.us", Kind::group, "Family", std::nullopt, 8, 8});
    archive.addChat({"g2@g.us", Kind::group, "Climbing Club", std::nullopt, 5, 2, 1});
    // With both check counts left at 0, neither of these two items has a check result.
    archive.addChat(
        {std::string(UnknownConversation::unmapped), Kind::unknown, "Unknown Contact", std::nullopt, 2});
    archive.addRun("run-1", 1'759'000'000, RunStatus::completed, 0, 20);
    archive.addRun("run-2", 1'760'000'000, RunStatus::completedWithErrors, 2, 13);
}

} // namespace brimvale
