/*
 * Decodes a picture on a worker thread at about the size it is shown and paints it centred in the
 * item. A new source or a large growth starts a decode, and each start takes a new generation
 * number, so a result that arrives late is dropped. The finished handler alone puts a picture in
 * place.
 */
#include "media/PreviewImage.h"

#include "media/HeifImage.h"

#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace brimvale {

PreviewImage::PreviewImage(QQuickItem* parent) : QQuickPaintedItem(parent) {}

PreviewImage::~PreviewImage() {
    // A decode still running finishes on its own; its result goes nowhere.
    if (m_watcher)
        m_watcher->disconnect(this);
}

QImage PreviewImage::decode(const QString& path, int longest) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // Pictures are only ever scaled down: 4000 by 3000 with a limit of 1600 is read as 1600 by
    // 1200. The longer side is the same before and after a quarter turn, so the stored size will
    // do.
    if (longest > 0 && stored.isValid() && std::max(stored.width(), stored.height()) > longest)
        reader.setScaledSize(stored.scaled(longest, longest, Qt::KeepAspectRatio));
    QImage image = reader.read();
    // Phone camera pictures (HEIF) have no Qt reader here.
    if (image.isNull())
        image = HeifImage::decode(path, longest);
    return image;
}

int PreviewImage::wantedLongest() const {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return static_cast<int>(std::ceil(std::max(width(), height()) * dpr));
}

void PreviewImage::setSource(const QString& source) {
    if (source == m_source)
        return;
    m_source = source;
    m_image = QImage();
    m_decodedLongest = 0;
    update();
    emit sourceChanged();
    startDecode();
}

void PreviewImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Only a real growth is worth a new decode; shrinking draws the decoded picture smaller.
    if (!m_source.isEmpty() && m_status != Status::Failed && wantedLongest() > m_decodedLongest * 3 / 2)
        startDecode();
}

void PreviewImage::startDecode() {
    // Counted up even for an empty source, so that a decode still running for the previous file
    // cannot bring its picture back.
    const quint64 generation = ++m_generation;
    if (m_source.isEmpty()) {
        setStatus(Status::Empty);
        return;
    }
    const int longest = wantedLongest();
    if (longest <= 0) {
        setStatus(Status::Loading); // decoded once the item has a size
        return;
    }
    setStatus(m_image.isNull() ? Status::Loading : Status::Ready);
    // Set at the start, not the end, so that small size changes during the decode do not start
    // another.
    m_decodedLongest = longest;
    ++m_decodes;
    const QString path = m_source;
    auto* watcher = new QFutureWatcher<QImage>(this);
    m_watcher = watcher;
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (m_watcher == watcher)
            m_watcher = nullptr;
        if (generation != m_generation)
            return; // a newer file or size was asked for meanwhile
        const QImage image = watcher->result();
        // A failed decode at a larger size keeps the picture already there; only a file that never
        // gave one counts as failed.
        if (image.isNull() && m_image.isNull()) {
            setStatus(Status::Failed);
            return;
        }
        if (!image.isNull())
            m_image = image;
        setStatus(Status::Ready);
        update();
    });
    // The handler is connected first so that a quick finish is not missed. The worker gets copies
    // and calls a static method, so it never touches the item.
    watcher->setFuture(QtConcurrent::run([path, longest] { return decode(path, longest); }));
}

void PreviewImage::setStatus(Status status) {
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void PreviewImage::paint(QPainter* painter) {
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QSizeF shown = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                        shown.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image);
}

} // namespace brimvale
