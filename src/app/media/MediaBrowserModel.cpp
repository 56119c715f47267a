/*
 * Connects the media screen to the archive view model. Change signals from the archive arrive at
 * refreshHeader, refreshItems or straight at this class's own notify signals, after which bindings
 * read the getters again. The header texts and grid rows are stored here, while the other values
 * are worked out from the archive on each read, with wording from MediaBrowserPresenter. User
 * actions go the other way, into the archive or the preview window, and their effects return
 * through the same signals.
 */
#include "media/MediaBrowserModel.h"

#include "archive/ArchiveViewModel.h"
#include "media/MediaBrowserPresenter.h"
#include "media/PreviewWindowModel.h"
#include "usage/Usage.h"

namespace brimvale {

namespace P = MediaBrowserPresenter;

// The three references are kept, so the objects behind them must outlive this model.
MediaBrowserModel::MediaBrowserModel(ArchiveViewModel& archive, Usage& usage, PreviewWindowModel& preview,
                                     QObject* parent)
    : QObject(parent), m_archive(archive), m_usage(usage), m_preview(preview) {
    connect(&m_archive, &ArchiveViewModel::sidebarSelectionChanged, this, &MediaBrowserModel::refreshHeader);
    connect(&m_archive, &ArchiveViewModel::galleryOriginChanged, this, &MediaBrowserModel::refreshHeader);
    connect(&m_archive, &ArchiveViewModel::conversationsChanged, this, &MediaBrowserModel::refreshHeader);
    connect(&m_archive, &ArchiveViewModel::mediaItemsChanged, this, &MediaBrowserModel::refreshItems);
    // The total appears in countLine and the search text picks the empty-state wording. Neither
    // changes the grid rows, so these two connections notify without rebuilding the grid.
    connect(&m_archive, &ArchiveViewModel::totalMediaCountChanged, this, &MediaBrowserModel::itemsChanged);
    connect(&m_archive, &ArchiveViewModel::searchTextChanged, this, &MediaBrowserModel::itemsChanged);
    connect(&m_archive, &ArchiveViewModel::selectedMediaTypeChanged, this, &MediaBrowserModel::pillsChanged);
    connect(&m_archive, &ArchiveViewModel::selectedItemChanged, this, &MediaBrowserModel::selectionChanged);
    // The grid is given the archive root together with the items, so a new root means filling it
    // again.
    connect(&m_archive, &ArchiveViewModel::archiveRootChanged, this, &MediaBrowserModel::refreshItems);
    // Signals sent before the connections were made are lost, so the current state is loaded once
    // here.
    refreshHeader();
    refreshItems();
}

// The stored header is replaced before the signal goes out, because bindings read it as soon as
// they are notified.
void MediaBrowserModel::refreshHeader() {
    const auto h =
        P::header(m_archive.selection(), m_archive.galleryOriginSelection(), m_archive.conversations());
    m_header = {h.title, h.subtitle, h.backLink, h.avatarName};
    emit headerChanged();
}

// The grid is filled before itemsChanged, so a binding that reacts to the signal finds rows that
// agree with the count and the empty flag.
void MediaBrowserModel::refreshItems() {
    m_grid.setItems(m_archive.mediaItems(), m_archive.archiveRoot().toStdString());
    emit itemsChanged();
}

QString MediaBrowserModel::countLine() const {
    return P::countLine(static_cast<int>(m_archive.mediaItems().size()), m_archive.totalMediaCount());
}

bool MediaBrowserModel::isEmpty() const {
    return m_archive.mediaItems().empty();
}

QString MediaBrowserModel::emptySymbol() const {
    return P::emptyState(m_archive.searchText()).symbol;
}

QString MediaBrowserModel::emptyTitle() const {
    return P::emptyState(m_archive.searchText()).title;
}

QString MediaBrowserModel::emptyMessage() const {
    return P::emptyState(m_archive.searchText()).message;
}

// The selected flag compares type texts, so the "All" pill, whose type is empty, is marked when
// the archive's selected type name is empty.
QVariantList MediaBrowserModel::pills() const {
    const QString selected = m_archive.selectedMediaTypeName();
    QVariantList out;
    for (const auto& pill : P::pills())
        out << QVariantMap{{QStringLiteral("title"), pill.title},
                           {QStringLiteral("type"), pill.type},
                           {QStringLiteral("selected"), pill.type == selected}};
    return out;
}

// A linear search through the items loaded so far; an item on a page not yet fetched gives null.
// Callers use the pointer at once and do not keep it.
const dunmere::ArchivedMediaItem* MediaBrowserModel::loaded(qlonglong itemID) const {
    for (const auto& item : m_archive.mediaItems())
        if (item.id == itemID)
            return &item;
    return nullptr;
}

// Returns -1 when nothing is selected, so the value can be compared with tile IDs without asking
// hasSelection first.
qlonglong MediaBrowserModel::selectedItemID() const {
    return m_archive.selectedItem() ? m_archive.selectedItem()->id : -1;
}

bool MediaBrowserModel::hasSelection() const {
    return m_archive.selectedItem().has_value();
}

QString MediaBrowserModel::selectedPath() const {
    const auto& item = m_archive.selectedItem();
    return item ? QString::fromStdString(item->fileURL(m_archive.archiveRoot().toStdString()).string())
                : QString();
}

QString MediaBrowserModel::selectedKind() const {
    const auto& item = m_archive.selectedItem();
    return item ? P::previewKind(item->mediaType) : QString();
}

QString MediaBrowserModel::selectedStandIn() const {
    const auto& item = m_archive.selectedItem();
    return item ? P::playerStandIn(item->mediaType) : QString();
}

QString MediaBrowserModel::selectedFileName() const {
    const auto& item = m_archive.selectedItem();
    return item ? QString::fromStdString(item->fileName) : QString();
}

QString MediaBrowserModel::selectedMediaType() const {
    const auto& item = m_archive.selectedItem();
    return item ? P::typeText(item->mediaType) : QString();
}

// A fact without a label is flagged as a note, so the view can lay it out differently from a label
// and value pair.
QVariantList MediaBrowserModel::selectedFacts() const {
    QVariantList out;
    if (const auto& item = m_archive.selectedItem()) {
        for (const auto& fact : P::facts(*item))
            out << QVariantMap{{QStringLiteral("label"), fact.label},
                               {QStringLiteral("value"), fact.value},
                               {QStringLiteral("isNote"), fact.label.isEmpty()}};
    }
    return out;
}

void MediaBrowserModel::choosePill(const QString& type) {
    m_archive.setSelectedMediaTypeName(type);
}

// An ID that is not among the loaded items does nothing and is not counted as a use.
void MediaBrowserModel::select(qlonglong itemID) {
    if (const auto* item = loaded(itemID)) {
        m_usage.used("preview");
        m_archive.setSelectedItem(*item);
    }
}

void MediaBrowserModel::quickLook(qlonglong itemID) {
    if (const auto* item = loaded(itemID)) {
        m_usage.used("quick_look");
        m_preview.show(*item, m_archive.archiveRoot().toStdString());
    }
}

// Called for each tile that appears; the archive decides whether the ID is close enough to the end
// to fetch more.
void MediaBrowserModel::tileShown(qlonglong itemID) {
    if (m_archive.isNearEndID(itemID))
        m_archive.loadMoreMediaItems();
}

void MediaBrowserModel::endReached() {
    // Not before the first page is in; loading more does nothing once everything is loaded.
    if (!m_archive.mediaItems().empty())
        m_archive.loadMoreMediaItems();
}

// Unlike select and quickLook, open and reveal pass the ID straight to the archive without looking
// it up here.
void MediaBrowserModel::open(qlonglong itemID) {
    m_archive.openItemID(itemID);
}

void MediaBrowserModel::reveal(qlonglong itemID) {
    m_archive.revealItemID(itemID);
}

// The origin is copied before the selection is set, so the value passed on stays intact even if
// that call changes the stored origin. Without an origin, nothing happens.
void MediaBrowserModel::goBack() {
    if (const auto origin = m_archive.galleryOriginSelection())
        m_archive.setSelection(*origin);
}

void MediaBrowserModel::closeInspector() {
    m_archive.setSelectedItem(std::nullopt);
}

} // namespace brimvale
