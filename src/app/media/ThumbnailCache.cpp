/*
 * Keeps recently used thumbnails within a count limit and a cost limit. A list holds the entries,
 * latest used first, and an index maps each path to its place in the list; both change together
 * with the running total.
 */
#include "media/ThumbnailCache.h"

namespace brimvale {

ThumbnailCache& ThumbnailCache::shared() {
    static ThumbnailCache cache;
    return cache;
}

ThumbnailCache::ThumbnailCache(std::size_t countLimit, long long costLimit)
    : m_countLimit(countLimit), m_costLimit(costLimit) {}

long long ThumbnailCache::costOf(const QImage& image) {
    return static_cast<long long>(image.width()) * image.height() * 4;
}

std::optional<QImage> ThumbnailCache::find(const QString& path) {
    const auto it = m_index.find(path);
    if (it == m_index.end())
        return std::nullopt;
    // Splicing moves the entry to the front without copying it, and the iterator kept in the index
    // stays valid.
    m_entries.splice(m_entries.begin(), m_entries, it.value());
    return it.value()->image;
}

void ThumbnailCache::store(const QImage& image, const QString& path) {
    if (const auto it = m_index.find(path); it != m_index.end()) {
        m_totalCost -= it.value()->cost;
        m_entries.erase(it.value());
        m_index.erase(it);
    }
    const long long cost = costOf(image);
    // The old entry for the path is already gone here, so a null or oversized picture leaves the
    // path without one.
    if (image.isNull() || cost > m_costLimit)
        return;
    m_entries.push_front({path, image, cost});
    m_index.insert(path, m_entries.begin());
    m_totalCost += cost;
    evict();
}

void ThumbnailCache::evict() {
    while (!m_entries.empty() && (m_entries.size() > m_countLimit || m_totalCost > m_costLimit)) {
        const Entry& last = m_entries.back();
        m_totalCost -= last.cost;
        // The path is read from the entry itself, so the index must be cleared before the entry is
        // popped.
        m_index.remove(last.path);
        m_entries.pop_back();
    }
}

} // namespace brimvale
