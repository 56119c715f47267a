/*
 * Turns a flat list of media items into the rows of a month-grouped grid. Items are filed into
 * month sections as indexes into the list, the sections are cut into header and tile rows for the
 * current column count, and a row read by the view is resolved back through its section to the
 * items. Setting the items either extends these structures or rebuilds them; setting the width
 * recuts the rows only when the column count changes.
 */
#include "media/MediaGridModel.h"

#include "core/model/DateFormat.h"
#include "media/MediaBrowserPresenter.h"

#include <cmath>

namespace brimvale {

using dunmere::ArchivedMediaItem;
using dunmere::MediaType;

MediaGridModel::MediaGridModel(QObject* parent) : QAbstractListModel(parent) {}

// n tiles and their gaps take n * 150 + (n - 1) * 10 pixels, so n is at most (width + 10) / 160:
// 800 pixels give 810 / 160 = 5.06, hence 5 columns.
int MediaGridModel::columnsFor(qreal width) {
    if (width <= kMinTile)
        return 1;
    return std::max(1, static_cast<int>(std::floor((width + kSpacing) / (kMinTile + kSpacing))));
}

// Needs at least one column. At 800 pixels and 5 columns the gaps take 40, leaving 760 / 5 = 152
// per tile; a single column in 300 pixels is held to 210.
qreal MediaGridModel::tileSizeFor(qreal width, int columns) {
    const qreal fill = (width - kSpacing * (columns - 1)) / columns;
    return std::clamp(std::floor(fill), kMinTile, kMaxTile);
}

QString MediaGridModel::badgeSymbol(MediaType type) {
    switch (type) {
    case MediaType::video:
        return QStringLiteral("play.fill");
    case MediaType::audio:
        return QStringLiteral("waveform");
    case MediaType::document:
        return QStringLiteral("doc.fill");
    default:
        return {};
    }
}

QString MediaGridModel::accessibleLabel(const ArchivedMediaItem& item) {
    QString chat;
    if (item.contactName)
        chat = QString::fromStdString(*item.contactName);
    else if (item.groupName)
        chat = QString::fromStdString(*item.groupName);
    else
        chat = tr("unknown chat");
    // Both values go in with one arg() call, so a chat name that itself contains "%1" or "%2" is
    // not filled in again.
    return tr("%1 from %2")
        .arg(tr(std::string(dunmere::media_type::displayName(item.mediaType)).c_str()), chat);
}

QVariantMap MediaGridModel::tileData(const ArchivedMediaItem& item, const std::filesystem::path& archiveRoot,
                                     int index) {
    return {
        {QStringLiteral("itemId"), QVariant::fromValue<qlonglong>(item.id)},
        {QStringLiteral("path"), QString::fromStdString(item.fileURL(archiveRoot).string())},
        {QStringLiteral("mediaType"), MediaBrowserPresenter::typeText(item.mediaType)},
        {QStringLiteral("badge"), badgeSymbol(item.mediaType)},
        {QStringLiteral("accessibleLabel"), accessibleLabel(item)},
        {QStringLiteral("index"), index},
    };
}

void MediaGridModel::setItems(const std::vector<ArchivedMediaItem>& items,
                              const std::filesystem::path& archiveRoot) {
    // The size test must come before std::equal, which reads as many new items as there are old
    // ones. Another archive root forces a rebuild even for equal ids, because the tiles' paths are
    // made from the root.
    const bool appended = archiveRoot == m_archiveRoot && items.size() >= m_items.size() &&
                          std::equal(m_items.begin(), m_items.end(), items.begin(),
                                     [](const auto& a, const auto& b) { return a.id == b.id; });
    if (!appended) {
        beginResetModel();
        m_items = items;
        m_archiveRoot = archiveRoot;
        m_sections.clear();
        (void)addItems(0);
        rebuildRows();
        endResetModel();
        emit itemCountChanged();
        return;
    }
    if (items.size() == m_items.size())
        return;
    const std::size_t oldCount = m_items.size();
    const std::size_t oldSections = m_sections.size();
    m_items.insert(m_items.end(), items.begin() + static_cast<std::ptrdiff_t>(oldCount), items.end());
    // Extending the rows only works if the new items belong at the end: in the last month or in
    // months after it. An item filed into an earlier month changes rows further up, so all rows
    // are cut again under a reset.
    if (!addItems(oldCount) ||
        (oldSections > 0 && m_rows.back().section + 1 != static_cast<int>(oldSections))) {
        beginResetModel();
        rebuildRows();
        endResetModel();
        emit itemCountChanged();
        return;
    }
    // Rows from the old last row on are made again: it may have room for more tiles.
    const int keep = m_rows.empty() ? 0 : static_cast<int>(m_rows.size()) - 1;
    // With 3 columns and a month of 4 items the last row starts at position 3 with one tile. After
    // 4 more items in that month the tail is a row of 3 from position 3, which replaces it, and a
    // row of 2 from position 6, which is inserted.
    std::vector<Row> tail =
        m_rows.empty() ? rowsFrom(0, 0, true) : rowsFrom(m_rows.back().section, m_rows.back().first, false);
    if (!m_rows.empty()) {
        m_rows.back() = tail.front();
        emit dataChanged(index(keep), index(keep));
        tail.erase(tail.begin());
    }
    if (!tail.empty()) {
        const int first = static_cast<int>(m_rows.size());
        beginInsertRows({}, first, first + static_cast<int>(tail.size()) - 1);
        m_rows.insert(m_rows.end(), tail.begin(), tail.end());
        endInsertRows();
    }
    emit itemCountChanged();
}

bool MediaGridModel::addItems(std::size_t from) {
    bool inOrder = true;
    const dunmere::date_format::PatternFormatter keyFormat("yyyy-MM");
    const dunmere::date_format::PatternFormatter titleFormat("LLLL yyyy");
    for (std::size_t i = from; i < m_items.size(); ++i) {
        const auto& item = m_items[i];
        const auto date = item.mediaDate.value_or(item.importDate);
        const QString key = QString::fromStdString(keyFormat.format(date));
        // Months come in order of first appearance; the list is newest first, so a month seen before
        // is normally the last one.
        auto it = std::find_if(m_sections.rbegin(), m_sections.rend(),
                               [&](const Section& s) { return s.key == key; });
        if (it == m_sections.rend()) {
            m_sections.push_back({key, QString::fromStdString(titleFormat.format(date)), {}});
            m_sections.back().items.push_back(static_cast<int>(i));
        } else {
            // Filing into the last section keeps the order, and so does opening a new one; only a
            // return to an earlier month clears the flag, and it then stays cleared.
            inOrder = inOrder && it == m_sections.rbegin();
            it->items.push_back(static_cast<int>(i));
        }
    }
    return inOrder;
}

std::vector<MediaGridModel::Row> MediaGridModel::rowsFrom(int section, int firstPosition,
                                                          bool withHeader) const {
    std::vector<Row> rows;
    for (int s = section; s < static_cast<int>(m_sections.size()); ++s) {
        const int size = static_cast<int>(m_sections[static_cast<std::size_t>(s)].items.size());
        if (s != section || withHeader)
            rows.push_back({s, 0, 0});
        // A month of 7 items in 3 columns gives rows starting at 0, 3 and 6 with 3, 3 and 1 tiles.
        // A section has at least one item, so a header is always followed by tiles.
        for (int p = (s == section ? firstPosition : 0); p < size; p += m_columns)
            rows.push_back({s, p, std::min(m_columns, size - p)});
    }
    return rows;
}

void MediaGridModel::rebuildRows() {
    m_rows = rowsFrom(0, 0, true);
}

void MediaGridModel::setWidth(qreal width) {
    // qFuzzyCompare is unreliable when one value is zero, and the width starts at 0, so both sides
    // are shifted by one.
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_width = width;
    const int columns = columnsFor(width);
    m_tileSize = tileSizeFor(width, columns);
    if (columns != m_columns) {
        beginResetModel();
        m_columns = columns;
        rebuildRows();
        endResetModel();
    }
    // This is the class's own signal, which hides the base model's signal of that name; it tells
    // bindings that width and tile size may have changed even when the rows did not.
    emit layoutChanged();
}

QString MediaGridModel::sectionTitleAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return {};
    return m_sections[static_cast<std::size_t>(m_rows[static_cast<std::size_t>(row)].section)].title;
}

int MediaGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant MediaGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    const Section& section = m_sections[static_cast<std::size_t>(row.section)];
    switch (role) {
    case SectionKeyRole:
        return section.key;
    case SectionTitleRole:
        return section.title;
    case FirstIndexRole:
        // A header row has its first position at 0, so it answers with the list index of its
        // month's first item.
        return section.items[static_cast<std::size_t>(row.first)];
    case KindRole:
        return row.count == 0 ? QStringLiteral("header") : QStringLiteral("tiles");
    case TilesRole: {
        QVariantList tiles;
        for (int p = row.first; p < row.first + row.count; ++p) {
            const int i = section.items[static_cast<std::size_t>(p)];
            tiles << tileData(m_items[static_cast<std::size_t>(i)], m_archiveRoot, i);
        }
        return tiles;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> MediaGridModel::roleNames() const {
    return {{SectionKeyRole, "sectionKey"},
            {SectionTitleRole, "sectionTitle"},
            {TilesRole, "tiles"},
            {FirstIndexRole, "firstIndex"},
            {KindRole, "kind"}};
}

} // namespace brimvale
