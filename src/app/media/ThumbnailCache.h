#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <list>
#include <optional>

namespace brimvale {

// The process's memory-only store of thumbnails, keyed by the archived file's path. An entry costs
// width × height × 4; beyond 1500 entries or 200 MiB of cost the least recently used entries go.
// Main thread only.
class ThumbnailCache {
public:
    static constexpr std::size_t kCountLimit = 1500;
    static constexpr long long kCostLimit = 209'715'200;

    static ThumbnailCache& shared();

    explicit ThumbnailCache(std::size_t countLimit = kCountLimit, long long costLimit = kCostLimit);

    // The cached thumbnail of a file; a hit makes the entry the most recently used.
    std::optional<QImage> find(const QString& path);
    // Stores a thumbnail under the file's path, replacing an older entry. An image that alone costs
    // more than the limit is not kept.
    void store(const QImage& image, const QString& path);

    static long long costOf(const QImage& image);
    std::size_t count() const { return m_entries.size(); }
    long long totalCost() const { return m_totalCost; }

private:
    struct Entry {
        QString path;
        QImage image;
        long long cost;
    };
    void evict();

    std::size_t m_countLimit;
    long long m_costLimit;
    long long m_totalCost = 0;
    std::list<Entry> m_entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_index;
};

} // namespace brimvale
