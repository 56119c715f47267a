/*
 * Keeps one view's picture in step with its file and its visibility, then paints it. Changes of
 * source, visibility or window meet in updateInterest, which moves the view's single claim on the
 * loader from the old file to the new one. A cached picture comes back from that request at once;
 * otherwise the loader's finished signal leads to onFinished, which fetches it. Both ways end in
 * setImage.
 */
#include "media/ThumbnailImage.h"

#include "media/ThumbnailLoader.h"
#include "media/ThumbnailMaker.h"

#include <QPainter>
#include <QPainterPath>

namespace brimvale {

namespace {

ThumbnailLoader* g_loader = nullptr;

dunmere::MediaType typeOf(const QString& raw) {
    return dunmere::fromRaw<dunmere::MediaType>(raw.toStdString()).value_or(dunmere::MediaType::other);
}

} // namespace

void ThumbnailImage::setLoader(ThumbnailLoader* loader) {
    g_loader = loader;
}

// A view keeps the loader it was built with, so setLoader affects only views made after it.
ThumbnailImage::ThumbnailImage(QQuickItem* parent)
    : QQuickPaintedItem(parent), m_loader(g_loader ? g_loader : &ThumbnailLoader::shared()) {
    connect(m_loader, &ThumbnailLoader::finished, this, &ThumbnailImage::onFinished);
}

ThumbnailImage::~ThumbnailImage() {
    if (!m_wanted.isEmpty())
        m_loader->release(m_wanted);
}

void ThumbnailImage::setSource(const QString& source) {
    if (source == m_source)
        return;
    m_source = source;
    // Another file: its picture or nothing, never the previous file's.
    setImage(QImage());
    // Comes after the clearing, because a cached picture is set inside this call and would
    // otherwise be wiped.
    updateInterest();
    emit sourceChanged();
}

void ThumbnailImage::setMediaType(const QString& mediaType) {
    if (mediaType == m_mediaType)
        return;
    m_mediaType = mediaType;
    emit mediaTypeChanged();
}

void ThumbnailImage::setRadius(qreal radius) {
    // qFuzzyCompare does not work against zero, so both sides are shifted by one.
    if (qFuzzyCompare(radius + 1, m_radius + 1))
        return;
    m_radius = radius;
    update();
    emit radiusChanged();
}

QString ThumbnailImage::placeholderSymbol() const {
    return ThumbnailMaker::placeholderSymbol(typeOf(m_mediaType));
}

void ThumbnailImage::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateInterest();
}

void ThumbnailImage::updateInterest() {
    const bool onScreen = window() != nullptr && isVisible();
    const QString want = onScreen ? m_source : QString();
    if (want == m_wanted)
        return;
    if (!m_wanted.isEmpty())
        m_loader->release(m_wanted);
    // Hiding the view ends its claim but leaves m_image alone, so the picture is still there when
    // the view shows again.
    m_wanted = want;
    if (m_wanted.isEmpty())
        return;
    if (auto cached = m_loader->request(m_wanted, typeOf(m_mediaType)))
        setImage(*cached);
}

void ThumbnailImage::onFinished(const QString& path, bool made) {
    // The signal reaches the loader's other views too, so a path this view did not ask for is
    // ignored.
    if (!made || path != m_wanted || ready())
        return;
    // The loader put the picture in the cache: a request now finds it and counts as a second interest.
    if (auto cached = m_loader->request(path, typeOf(m_mediaType))) {
        setImage(*cached);
        // Gives back the extra claim just counted; the one updateInterest took stays.
        m_loader->release(path);
    }
}

void ThumbnailImage::setImage(const QImage& image) {
    const bool wasReady = ready();
    m_image = image;
    update();
    if (wasReady != ready())
        emit readyChanged();
}

void ThumbnailImage::paint(QPainter* painter) {
    if (m_image.isNull())
        return;
    const QSizeF target = size();
    if (target.isEmpty())
        return;
    // Fill the item, keep the aspect, crop what overflows (centred).
    const QSizeF imageSize = m_image.size();
    // The larger ratio covers both sides. A 320×240 image in a 100×100 item gives max(0.3125,
    // 0.4167), so 240×240 image pixels are shown, starting at x = 40, y = 0.
    const qreal scale = std::max(target.width() / imageSize.width(), target.height() / imageSize.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    const QRectF sourceRect((imageSize.width() - shown.width()) / 2,
                            (imageSize.height() - shown.height()) / 2, shown.width(), shown.height());
    painter->setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), target), m_radius, m_radius);
        painter->setClipPath(clip);
    }
    painter->drawImage(QRectF(QPointF(0, 0), target), m_image, sourceRect);
}

} // namespace brimvale
