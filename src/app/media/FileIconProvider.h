#pragma once

#include <QQuickImageProvider>

namespace brimvale {

// "image://fileicon/<path>": the icon theme's icon for the file's type (from its MIME type, then the
// type's generic icon), so the preview can show a document as the desktop would. A type the icon
// theme has no icon for (or a desktop without an icon theme) gets a plain page drawn here.
class FileIconProvider : public QQuickImageProvider {
public:
    FileIconProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
    // The icon names tried for a file, in order.
    static QStringList iconNames(const QString& path);
    // A plain page with a folded corner, for files the icon theme has nothing for.
    static QImage genericIcon(int side);
};

} // namespace brimvale
