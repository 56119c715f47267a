#pragma once

#include "core/model/Models.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>

namespace brimvale {

class DesktopThumbnailers;
class ThumbnailCache;

// Hands thumbnails to the views that show them. Views ask for a file and give the file up when they
// leave the screen or show another one. Work is bounded and shared: one job per file however many
// views show it, at most a pool's worth of decodes at a time, and a job nobody wants any more when
// its turn comes is skipped. A thumbnail made for a file nobody wants any more is dropped, not cached.
// Main thread only, apart from the jobs themselves.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    // The shared loader's decode threads at most.
    static constexpr int kSharedDecoders = 4;

    static ThumbnailLoader& shared();

    ThumbnailLoader(ThumbnailCache& cache, std::shared_ptr<const DesktopThumbnailers> thumbnailers,
                    int maxThreads = QThread::idealThreadCount(), QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // Registers a view's interest in a file. Gives the cached thumbnail at once when there is one;
    // otherwise starts (or joins) a job, and `finished` tells when it is done.
    std::optional<QImage> request(const QString& path, dunmere::MediaType mediaType);
    // Gives up one interest in a file.
    void release(const QString& path);

    // How many views want a file, and whether a job for it is queued or running.
    int interest(const QString& path) const { return m_interest.value(path); }
    bool isPending(const QString& path) const { return m_jobs.contains(path); }
    // Jobs made and jobs skipped because nobody wanted them any more when they started.
    int jobsStarted() const { return m_jobsStarted; }
    int jobsSkipped() const { return m_jobsSkipped; }
    void waitForIdle();

signals:
    // A job for the file ended; `made` says whether a thumbnail is now in the cache.
    void finished(const QString& path, bool made);

private:
    struct Job {
        std::atomic<bool> wanted{true};
    };
    void start(const QString& path, dunmere::MediaType mediaType);
    void jobEnded(const QString& path, dunmere::MediaType mediaType, bool skipped,
                  std::optional<QImage> image);

    ThumbnailCache& m_cache;
    std::shared_ptr<const DesktopThumbnailers> m_thumbnailers;
    QThreadPool m_pool;
    QHash<QString, int> m_interest;
    QHash<QString, std::shared_ptr<Job>> m_jobs;
    int m_jobsStarted = 0;
    int m_jobsSkipped = 0;
};

} // namespace brimvale
