#include "core/archive/ChatSummaryCache.h"

#include <sys/stat.h>

namespace dunmere {

std::optional<ChatSummaryCache::FileIdentity>
ChatSummaryCache::identityOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::vector<ArchiveIndexStore::ChatSummary>>
ChatSummaryCache::summaries(const std::filesystem::path& root) {
    const std::lock_guard lock(m_mutex);
    // The identity is taken before the open: a file replaced in between is then seen as changed at the
    // next call, never the other way round.
    const auto identity = identityOf(root / ArchiveIndexStore::databaseFileName);
    if (!identity) {
        m_store.reset();
        m_summaries.reset();
        return std::nullopt;
    }
    if (!m_store || m_root != root || m_identity != *identity) {
        m_store.reset();
        m_summaries.reset();
        m_store = ArchiveIndexStore::openExisting(root);
        if (!m_store) {
            return std::nullopt;
        }
        m_root = root;
        m_identity = *identity;
    }
    // Read before the summaries: a commit in between makes the next call read again.
    std::int64_t version = 0;
    m_store->database().query("PRAGMA data_version;",
                              [&](const SQLiteRow& row) { version = row.int64(0).value_or(0); });
    if (!m_summaries || version != m_dataVersion) {
        m_summaries.reset();
        m_summaries = m_store->chatSummaries();
        m_dataVersion = version;
    }
    return m_summaries;
}

void ChatSummaryCache::clear() {
    const std::lock_guard lock(m_mutex);
    m_summaries.reset();
    m_store.reset();
}

} // namespace dunmere
