#pragma once

#include "core/archive/ArchiveIndexStore.h"

#include <filesystem>
#include <string>

namespace brimvale {

// Writes small real archives (index rows and the files they name, with their true sizes and hashes)
// for the screenshot tool's sample screens and for tests.
class SampleArchive {
public:
    struct Chat {
        std::string id;
        dunmere::ConversationKind kind = dunmere::ConversationKind::person;
        std::string name;
        std::optional<std::string> phone;
        int items = 1;
        // Of those, the first `verifiedOK` were checked fine and the next `failed` found missing.
        int verifiedOK = 0;
        int failed = 0;
        dunmere::MediaType type = dunmere::MediaType::photo;
        // The newest item's media date, seconds since 1970; each further item one day older.
        double newestDate = 1'760'000'000;
    };

    // Opens (creating) the index at root.
    explicit SampleArchive(std::filesystem::path root);

    dunmere::ArchiveIndexStore& index() { return m_index; }
    const std::filesystem::path& root() const { return m_root; }

    // Adds the chat with its items; returns the ids of the items, newest first.
    std::vector<std::int64_t> addChat(const Chat& chat);
    // Adds an import run that started at `startedAt` and, unless it is running, ended 60 s later.
    void addRun(const std::string& id, double startedAt, dunmere::RunStatus status, std::int64_t errors = 0,
                std::int64_t imported = 0);

    // A standard archive for sample screens: a few people and groups, unknown items, two runs.
    static void fillWithSampleData(SampleArchive& archive);

private:
    std::filesystem::path m_root;
    dunmere::ArchiveIndexStore m_index;
    std::int64_t m_next = 0;
};

} // namespace brimvale
