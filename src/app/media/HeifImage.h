#pragma once

#include <QImage>
#include <QString>

namespace brimvale {

// HEIF/HEIC pictures (the phone camera's format), which Qt's image readers do not read here: decoded with
// libheif, the primary picture upright (its rotation and mirroring applied), the longer side at most
// `longest` pixels (0: full size). A null image for any other file or one that cannot be decoded.
class HeifImage {
public:
    static bool isHeif(const QString& path);
    static QImage decode(const QString& path, int longest);
};

} // namespace brimvale
