#pragma once

#include "core/model/Models.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <optional>

namespace brimvale {

// The preview window, in place of the system's quick preview panel: one file shown large in a window
// of its own (picture, player, or the file's icon and name), closed with Escape or Space, and closed
// by the app lock so that nothing stays visible behind it.
class PreviewWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(QString mediaType READ mediaType NOTIFY changed)
    Q_PROPERTY(QString standIn READ standIn NOTIFY changed)

public:
    explicit PreviewWindowModel(QObject* parent = nullptr);

    void show(const dunmere::ArchivedMediaItem& item, const std::filesystem::path& archiveRoot);
    Q_INVOKABLE void close();

    bool isOpen() const { return m_item.has_value(); }
    QString path() const { return m_path; }
    QString kind() const;
    QString fileName() const;
    QString mediaType() const;
    QString standIn() const;

signals:
    void changed();

private:
    std::optional<dunmere::ArchivedMediaItem> m_item;
    QString m_path;
};

} // namespace brimvale
