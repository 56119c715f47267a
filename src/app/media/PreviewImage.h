#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

// The large picture of the preview: the file decoded once per file, off the main thread, at the size
// it is shown (orientation applied), then drawn scaled to fit, aspect kept. It decodes again only when
// the item grows well past the decoded size. `status` tells the screen what to draw around it.
class PreviewImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum class Status { Empty, Loading, Ready, Failed };
    Q_ENUM(Status)

    explicit PreviewImage(QQuickItem* parent = nullptr);
    ~PreviewImage() override;

    const QString& source() const { return m_source; }
    void setSource(const QString& source);
    Status status() const { return m_status; }
    const QImage& image() const { return m_image; }
    int decodes() const { return m_decodes; }

    void paint(QPainter* painter) override;
    // Reads a picture upright with its longer side at most `longest` pixels (0: full size).
    static QImage decode(const QString& path, int longest);

signals:
    void sourceChanged();
    void statusChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void startDecode();
    void setStatus(Status status);
    int wantedLongest() const;

    QString m_source;
    Status m_status = Status::Empty;
    QImage m_image;
    int m_decodedLongest = 0;
    int m_decodes = 0;
    quint64 m_generation = 0;
    QFutureWatcher<QImage>* m_watcher = nullptr;
};

} // namespace brimvale
