#include "media/ThumbnailMaker.h"

#include "media/DesktopThumbnailers.h"

#include <QImageReader>

namespace brimvale {

std::optional<QImage> ThumbnailMaker::decodeImage(const QString& path, int maxPixelSize) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The reader's size is the stored one, before the orientation is applied; scaling it keeps the
    // aspect, so the longer side ends at the limit whichever way the picture is turned.
    const QSize stored = reader.size();
    if (stored.isValid() && std::max(stored.width(), stored.height()) > maxPixelSize)
        reader.setScaledSize(stored.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Formats that ignore the requested size (some plugins) are scaled down here instead.
    if (std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QImage> ThumbnailMaker::makeThumbnail(const QString& path, dunmere::MediaType mediaType,
                                                    const DesktopThumbnailers& thumbnailers) {
    using dunmere::MediaType;
    // A tile can ask before its media type is bound (its file is bound first): a file of no known type
    // is tried as a picture too.
    if (mediaType == MediaType::photo || mediaType == MediaType::sticker || mediaType == MediaType::other) {
        if (auto image = decodeImage(path))
            return image;
    }
    return thumbnailers.makeThumbnail(path, kMaxPixelSize);
}

QString ThumbnailMaker::placeholderSymbol(dunmere::MediaType mediaType) {
    using dunmere::MediaType;
    switch (mediaType) {
    case MediaType::photo:
        return QStringLiteral("photo");
    case MediaType::video:
        return QStringLiteral("video");
    case MediaType::audio:
        return QStringLiteral("waveform");
    case MediaType::document:
        return QStringLiteral("doc.text");
    case MediaType::sticker:
        return QStringLiteral("face.smiling");
    case MediaType::other:
        return QStringLiteral("doc");
    }
    return QStringLiteral("doc");
}

} // namespace brimvale
