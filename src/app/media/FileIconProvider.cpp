/*
 * Supplies Qt Quick with an icon for a file path. requestImage decodes the path from the id, tries
 * the names from iconNames against the icon theme in order, and falls back to the page painted by
 * genericIcon. No state is kept between requests.
 */
#include "media/FileIconProvider.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace brimvale {

FileIconProvider::FileIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QStringList FileIconProvider::iconNames(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QStringList names{type.iconName(), type.genericIconName()};
    names << QStringLiteral("text-x-generic");
    // A MIME type may lack an icon name, so empty names are removed. Removing duplicates keeps the
    // first occurrence, which preserves the order from specific to general.
    names.removeAll(QString());
    names.removeDuplicates();
    return names;
}

QImage FileIconProvider::genericIcon(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The page is centred and sized relative to the side: for 64, it is 44.8 by 57.6 at (9.6,
    // 3.2), with a fold of 13.44.
    const qreal w = side * 0.7, h = side * 0.9, x = (side - w) / 2, y = (side - h) / 2, fold = w * 0.3;
    QPainterPath page;
    page.moveTo(x, y);
    page.lineTo(x + w - fold, y);
    page.lineTo(x + w, y + fold);
    page.lineTo(x + w, y + h);
    page.lineTo(x, y + h);
    page.closeSubpath();
    painter.setPen(QPen(QColor(120, 126, 140), side / 32.0));
    painter.setBrush(QColor(246, 247, 250));
    painter.drawPath(page);
    painter.setBrush(QColor(214, 218, 226));
    QPainterPath corner;
    corner.moveTo(x + w - fold, y);
    corner.lineTo(x + w - fold, y + fold);
    corner.lineTo(x + w, y + fold);
    corner.closeSubpath();
    painter.drawPath(corner);
    return image;
}

QImage FileIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const QString path = QUrl::fromPercentEncoding(id.toUtf8());
    // The icon is square, so the longer requested side decides; an invalid size means 64.
    const int side = requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height()) : 64;
    QImage image;
    for (const QString& name : iconNames(path)) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) {
            image = icon.pixmap(side, side).toImage();
            break;
        }
    }
    // Also covers a theme icon that was found but produced no pixmap.
    if (image.isNull())
        image = genericIcon(side);
    if (size)
        *size = image.size();
    return image;
}

} // namespace brimvale
