#pragma once

#include "core/archive/ArchiveIndexStore.h"
#include "core/platform/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// A large archive index (and, where asked, a manifest) written straight through the store in one
// transaction, so the browsing and report benchmarks start in seconds rather than after a full import.
// The content is deterministic and shaped like a real archive: people and groups of very different
// sizes, every media type, a few unknown-chat items, items sent to several chats, verification results,
// past runs and their issues.
namespace dunmere::bench {

struct SyntheticArchiveOptions {
    std::int64_t items = 100'000;
    std::int64_t conversations = 400;
    // Share of items also linked to a second chat (forwarded media).
    double forwardedShare = 0.05;
    std::int64_t runs = 20;
    // Issue rows spread over the runs (the diagnostics report reads up to 5,000).
    std::int64_t issues = 5'000;
};

class SyntheticArchive {
public:
    explicit SyntheticArchive(const SyntheticArchiveOptions& options = {});

    const std::filesystem::path& root() const { return m_dir.path(); }
    ArchiveIndexStore& index() { return *m_index; }
    std::int64_t items() const { return m_items; }

    // A chat with about the average number of items, for filtered pages.
    const std::string& typicalConversationID() const { return m_typicalConversation; }
    // A word found in one contact's name and in nothing else, as a user searching for a person types it.
    static constexpr const char* kSearchHit = "Lindqvist";
    // A text found nowhere, so the search has to look at every row.
    static constexpr const char* kSearchMiss = "qqxzzy";

private:
    platform::ScopedDirectory m_dir;
    std::unique_ptr<ArchiveIndexStore> m_index;
    std::int64_t m_items = 0;
    std::string m_typicalConversation;
};

// Writes a manifest of `records` lines ("<run id>.jsonl" in the manifest folder below root) as an
// import of that many records leaves it: a run start, its chats, item and link records, a run end.
void writeSyntheticManifest(const std::filesystem::path& root, std::int64_t records);

} // namespace dunmere::bench
