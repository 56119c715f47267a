#include "media/ThumbnailLoader.h"

#include "media/DesktopThumbnailers.h"
#include "media/ThumbnailCache.h"
#include "media/ThumbnailMaker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRunnable>

namespace brimvale {

ThumbnailLoader& ThumbnailLoader::shared() {
    // A few decoders keep up with scrolling; each further thread keeps a malloc arena of its own
    // holding freed decode buffers, tens of megabytes on a many-core machine.
    static ThumbnailLoader* loader = new ThumbnailLoader(
        ThumbnailCache::shared(), std::make_shared<const DesktopThumbnailers>(),
        std::min(QThread::idealThreadCount(), kSharedDecoders), QCoreApplication::instance());
    return *loader;
}

ThumbnailLoader::ThumbnailLoader(ThumbnailCache& cache,
                                 std::shared_ptr<const DesktopThumbnailers> thumbnailers, int maxThreads,
                                 QObject* parent)
    : QObject(parent), m_cache(cache), m_thumbnailers(std::move(thumbnailers)) {
    m_pool.setMaxThreadCount(std::max(1, maxThreads));
}

ThumbnailLoader::~ThumbnailLoader() {
    for (const auto& job : std::as_const(m_jobs))
        job->wanted = false;
    m_pool.waitForDone();
}

std::optional<QImage> ThumbnailLoader::request(const QString& path, dunmere::MediaType mediaType) {
    if (path.isEmpty())
        return std::nullopt;
    ++m_interest[path];
    if (auto cached = m_cache.find(path))
        return cached;
    if (const auto job = m_jobs.value(path))
        job->wanted = true;
    else
        start(path, mediaType);
    return std::nullopt;
}

void ThumbnailLoader::release(const QString& path) {
    const auto it = m_interest.find(path);
    if (it == m_interest.end())
        return;
    if (--it.value() > 0)
        return;
    m_interest.erase(it);
    if (const auto job = m_jobs.value(path))
        job->wanted = false;
}

void ThumbnailLoader::start(const QString& path, dunmere::MediaType mediaType) {
    auto job = std::make_shared<Job>();
    m_jobs.insert(path, job);
    QPointer<ThumbnailLoader> self(this);
    auto thumbnailers = m_thumbnailers;
    m_pool.start([self, job, path, mediaType, thumbnailers] {
        const bool skipped = !job->wanted;
        std::optional<QImage> image;
        if (!skipped)
            image = ThumbnailMaker::makeThumbnail(path, mediaType, *thumbnailers);
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, path, mediaType, skipped, image = std::move(image)]() mutable {
                if (self)
                    self->jobEnded(path, mediaType, skipped, std::move(image));
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailLoader::jobEnded(const QString& path, dunmere::MediaType mediaType, bool skipped,
                               std::optional<QImage> image) {
    m_jobs.remove(path);
    const bool wanted = m_interest.value(path) > 0;
    if (skipped) {
        ++m_jobsSkipped;
        // Wanted again after the job gave up: make it after all.
        if (wanted)
            start(path, mediaType);
        return;
    }
    ++m_jobsStarted;
    const bool made = wanted && image.has_value();
    // The cached copy is allocated here, on the main thread: a long-lived picture left in a decode
    // thread's heap, between the short-lived buffers freed around it, keeps that heap from shrinking.
    // A picture without transparency is kept at three bytes a pixel, losing nothing; the cache still
    // counts four, so it holds as many thumbnails as before in a quarter less memory.
    if (made)
        m_cache.store(
            image->hasAlphaChannel() ? image->copy() : image->convertToFormat(QImage::Format_RGB888), path);
    emit finished(path, made);
}

void ThumbnailLoader::waitForIdle() {
    while (!m_jobs.isEmpty()) {
        m_pool.waitForDone();
        QCoreApplication::processEvents();
    }
}

} // namespace brimvale
