#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

class ThumbnailLoader;

// The one view that draws the small picture of an archived file: the file's thumbnail scaled to fill
// the item (aspect kept, overflow cropped), or nothing while there is none, so that the placeholder
// drawn beneath shows. A view given another file shows nothing until that file's thumbnail is found
// or made, never the previous file's picture. It wants its file only while it is visible in a window.
class ThumbnailImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString mediaType READ mediaType WRITE setMediaType NOTIFY mediaTypeChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString placeholderSymbol READ placeholderSymbol NOTIFY mediaTypeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit ThumbnailImage(QQuickItem* parent = nullptr);
    ~ThumbnailImage() override;

    // The loader views use; tests give their own before views are made.
    static void setLoader(ThumbnailLoader* loader);

    const QString& source() const { return m_source; }
    void setSource(const QString& source);
    const QString& mediaType() const { return m_mediaType; }
    void setMediaType(const QString& mediaType);
    bool ready() const { return !m_image.isNull(); }
    QString placeholderSymbol() const;
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    const QImage& image() const { return m_image; }

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void mediaTypeChanged();
    void readyChanged();
    void radiusChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void updateInterest();
    void setImage(const QImage& image);
    void onFinished(const QString& path, bool made);

    ThumbnailLoader* m_loader;
    QString m_source;
    QString m_mediaType = QStringLiteral("other");
    QString m_wanted; // the file this view has told the loader it wants
    QImage m_image;
    qreal m_radius = 0;
};

} // namespace brimvale
