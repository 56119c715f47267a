#pragma once

#include "core/model/Models.h"

#include <QImage>
#include <QString>
#include <optional>

namespace brimvale {

class DesktopThumbnailers;

// Makes the small picture of an archived file, off the main thread; never touches the cache.
// Photos, stickers and files of no known type are decoded directly (orientation applied, scaled while
// decoding so the longer side is at most 320 pixels); videos, voice notes, documents, and pictures the
// decoder cannot read, go to the desktop's thumbnailers. None when nothing can render the file.
class ThumbnailMaker {
public:
    static constexpr int kMaxPixelSize = 320;

    static std::optional<QImage> makeThumbnail(const QString& path, dunmere::MediaType mediaType,
                                               const DesktopThumbnailers& thumbnailers);
    // The direct decode alone.
    static std::optional<QImage> decodeImage(const QString& path, int maxPixelSize = kMaxPixelSize);
    // The placeholder's symbol for a media type.
    static QString placeholderSymbol(dunmere::MediaType mediaType);
};

} // namespace brimvale
