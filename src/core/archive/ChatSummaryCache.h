#pragma once

#include "core/archive/ArchiveIndexStore.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace dunmere {

// The chats' summaries of one archive, read again only when its index has changed: the cache keeps
// its own connection open, and SQLite's data version on that connection moves whenever another
// connection commits, so a reload of an unchanged archive reuses the last read. A replaced index
// file (a rebuild) is noticed by its identity. Safe to call from several threads; one reads at a time.
class ChatSummaryCache {
public:
    // The summaries of the archive at root; none when it holds no index. Throws what opening the
    // index or reading it throws.
    std::optional<std::vector<ArchiveIndexStore::ChatSummary>> summaries(const std::filesystem::path& root);
    // Forgets what was read and closes the connection.
    void clear();

private:
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static std::optional<FileIdentity> identityOf(const std::filesystem::path& file);

    std::mutex m_mutex;
    std::filesystem::path m_root;
    std::unique_ptr<ArchiveIndexStore> m_store;
    FileIdentity m_identity;
    std::int64_t m_dataVersion = 0;
    std::optional<std::vector<ArchiveIndexStore::ChatSummary>> m_summaries;
};

} // namespace dunmere
