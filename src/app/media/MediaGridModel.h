#pragma once

#include "core/model/Models.h"

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>
#include <filesystem>
#include <vector>

namespace brimvale {

// The media browser's grid as rows, so the view stays lazy at any size: the loaded items are grouped
// by month (newest first, in list order; an item without a media date goes under its import date's
// month) and each month is cut into rows of as many square tiles as fit the width (each at least 150
// and at most 210 pixels, 10 apart). Each month starts with a header row holding its title; every row
// knows its month, so the view can pin the title of the month at the top. A page appended to the
// list extends the last rows without rebuilding the others.
class MediaGridModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY layoutChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(qreal tileSize READ tileSize NOTIFY layoutChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemCountChanged)

public:
    static constexpr qreal kMinTile = 150;
    static constexpr qreal kMaxTile = 210;
    static constexpr qreal kSpacing = 10;

    enum Role { SectionKeyRole = Qt::UserRole + 1, SectionTitleRole, TilesRole, FirstIndexRole, KindRole };

    struct Section {
        QString key;            // "yyyy-MM"
        QString title;          // "LLLL yyyy"
        std::vector<int> items; // indexes into the item list
    };

    explicit MediaGridModel(QObject* parent = nullptr);

    // The loaded items, newest first. When the new list starts with the old one (a page appended),
    // only the rows after the old end change.
    void setItems(const std::vector<dunmere::ArchivedMediaItem>& items,
                  const std::filesystem::path& archiveRoot);
    const std::vector<dunmere::ArchivedMediaItem>& items() const { return m_items; }
    int itemCount() const { return static_cast<int>(m_items.size()); }

    qreal width() const { return m_width; }
    void setWidth(qreal width);
    int columns() const { return m_columns; }
    qreal tileSize() const { return m_tileSize; }

    // The month sections of the items, in order.
    const std::vector<Section>& sections() const { return m_sections; }
    // How many tiles fit a width, and how wide each is.
    static int columnsFor(qreal width);
    static qreal tileSizeFor(qreal width, int columns);

    // The tile facts the view draws: id, path, media type, badge symbol, accessible label, list index.
    static QVariantMap tileData(const dunmere::ArchivedMediaItem& item,
                                const std::filesystem::path& archiveRoot, int index);
    // "play.fill" for videos, "waveform" for voice notes, "doc.fill" for documents, else empty.
    static QString badgeSymbol(dunmere::MediaType type);
    // The type's name, " from ", then the contact's name, else the group's, else "unknown chat".
    static QString accessibleLabel(const dunmere::ArchivedMediaItem& item);

    // The title of the month a row belongs to; empty for a row that does not exist.
    Q_INVOKABLE QString sectionTitleAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void layoutChanged();
    void itemCountChanged();

private:
    struct Row {
        int section;
        int first; // position of the row's first tile inside its section
        int count; // tiles in the row; 0 for the month's header row
    };
    // Files the items from `from` on into their months; false when one went into a month before the
    // last one (the list was not in date order), which the appended rows alone would not show.
    bool addItems(std::size_t from);
    // The rows from a tile position of a section on; a section entered at its start gets its header.
    std::vector<Row> rowsFrom(int section, int firstPosition, bool withHeader) const;
    void rebuildRows();

    std::vector<dunmere::ArchivedMediaItem> m_items;
    std::filesystem::path m_archiveRoot;
    std::vector<Section> m_sections;
    std::vector<Row> m_rows;
    qreal m_width = 0;
    int m_columns = 1;
    qreal m_tileSize = kMinTile;
};

} // namespace brimvale
