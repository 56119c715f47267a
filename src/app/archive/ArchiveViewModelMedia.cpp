// ArchiveViewModel: the media grid's query, its pages, the selected item and the filter inputs.
#include "archive/ArchiveLists.h"
#include "archive/ArchiveViewModel.h"
#include "archive/ArchiveViewModelParts.h"
#include "platform/BackgroundRunner.h"
#include "platform/Clock.h"
#include "usage/Usage.h"

#include <QTimeZone>
#include <algorithm>
#include <unordered_set>

namespace brimvale {

using archive_detail::postToMain;
using archive_detail::toTimestamp;

using dunmere::ArchiveIndexStore;
using dunmere::MediaType;

// Turns the filter inputs into index queries and keeps the grid's list, total and selection in
// step with the answers. A changed search text or media type leads to refreshMediaItems, which
// starts one read for the first page and one for the count; loadMoreMediaItems then adds further
// pages at the end. Each new query raises m_mediaGeneration, and answers that carry an older
// number are dropped. The date setters only store and announce their value, which counts once a
// filter is next built here.
ArchiveIndexStore::MediaFilter ArchiveViewModel::currentFilter() const {
    ArchiveIndexStore::MediaFilter filter;
    if (m_sidebarSelection) {
        if (m_sidebarSelection->kind == SidebarSelection::Kind::conversation)
            filter.conversationIDs = std::vector{m_sidebarSelection->conversationID};
        else if (m_sidebarSelection->kind == SidebarSelection::Kind::unmapped)
            filter.conversationIDs = dunmere::UnknownConversation::all();
    }
    if (m_selectedMediaType)
        filter.mediaTypes = std::set{*m_selectedMediaType};
    if (m_useDateFilter) {
        // The whole of both days, in the user's calendar and time zone.
        const QDateTime local = m_startDate.toLocalTime();
        // A start and an end both on 3 May cover 00:00:00 to 23:59:59 of that day. startOfDay also
        // handles days on which a clock change skips midnight.
        filter.startDate = toTimestamp(local.date().startOfDay());
        const QDateTime end(m_endDate.toLocalTime().date(), QTime(23, 59, 59));
        // A clock change can make this local time invalid; the filter then has no end date.
        if (end.isValid())
            filter.endDate = toTimestamp(end);
    }
    filter.searchText = m_searchText.toStdString();
    return filter;
}

void ArchiveViewModel::refreshMediaItems() {
    if (!m_indexStore)
        return;
    // The query below already uses the current search text, so a search still waiting on its timer
    // would only repeat it.
    if (m_searchTimer) {
        m_services.clock.cancel(m_searchTimer);
        m_searchTimer = 0;
    }
    startMediaQuery();
}

void ArchiveViewModel::startMediaQuery() {
    const quint64 loadGeneration = m_loadGeneration;
    // Raised once for both reads, so the page and the count carry the same number. It also makes
    // any earlier query or page load stale.
    const quint64 mediaGeneration = ++m_mediaGeneration;
    // A page load made stale by the new number returns before it clears this flag, so it has to be
    // cleared here or no further page could be loaded.
    m_loadingMore = false;
    const ArchiveIndexStore::MediaFilter filter = currentFilter();
    const QString root = m_archiveRoot;
    QPointer<ArchiveViewModel> self(this);
    // The page and the count are two reads of their own, so the page shows as soon as it is read.
    for (const bool wantsPage : {true, false}) {
        readStarted();
        runInBackground([=]() -> std::function<void()> {
            auto result = std::make_shared<MediaResult>();
            result->loadGeneration = loadGeneration;
            result->mediaGeneration = mediaGeneration;
            try {
                std::unique_ptr<ArchiveIndexStore> index =
                    ArchiveIndexStore::openExisting(root.toStdString());
                // Only the half that was asked for is set. If the read throws, both stay empty,
                // and applyMedia leaves the grid and the total as they are.
                if (wantsPage)
                    result->page = index ? index->fetchMediaItems(filter, kPageSize, 0)
                                         : std::vector<dunmere::ArchivedMediaItem>{};
                else
                    result->count = index ? index->countMediaItems(filter) : 0;
            } catch (...) {
                result->error = std::current_exception();
            }
            return [self, result] {
                if (!self)
                    return;
                self->readFinished();
                self->applyMedia(std::move(*result));
            };
        });
    }
}

void ArchiveViewModel::applyMedia(MediaResult result) {
    // A newer query, or a new archive, has started since: this answer is stale.
    if (result.loadGeneration != m_loadGeneration || result.mediaGeneration != m_mediaGeneration)
        return;
    if (result.count)
        setTotalMediaCount(static_cast<int>(*result.count));
    if (result.page)
        applyPage(std::move(*result.page));
    if (result.error)
        reportError(result.error);
}

void ArchiveViewModel::applyPage(std::vector<dunmere::ArchivedMediaItem> page) {
    m_lists->media->setRecords(std::move(page));
    emit mediaItemsChanged();
    // The new page replaces the whole list, so a selected item that is not in it is deselected.
    if (m_selectedItem && !loadedItem(m_selectedItem->id))
        setSelectedItem(std::nullopt);
}

void ArchiveViewModel::loadMoreMediaItems() {
    // The flag lets one page load run at a time; a second one would start from the same offset and
    // fetch the same items.
    if (!m_indexStore || m_loadingMore)
        return;
    // The number of loaded items is also the offset of the next page: with 200 loaded of 450,
    // reading goes on from the item at index 200.
    const int loaded = static_cast<int>(mediaItems().size());
    if (loaded >= m_totalMediaCount)
        return;
    m_services.usage.used("load_more");
    m_loadingMore = true;
    const quint64 loadGeneration = m_loadGeneration;
    const quint64 mediaGeneration = m_mediaGeneration;
    const ArchiveIndexStore::MediaFilter filter = currentFilter();
    const QString root = m_archiveRoot;
    QPointer<ArchiveViewModel> self(this);
    readStarted();
    runInBackground([=]() -> std::function<void()> {
        auto page = std::make_shared<std::vector<dunmere::ArchivedMediaItem>>();
        std::exception_ptr error;
        try {
            if (auto index = ArchiveIndexStore::openExisting(root.toStdString()))
                *page = index->fetchMediaItems(filter, kPageSize, loaded);
        } catch (...) {
            error = std::current_exception();
        }
        return [=] {
            if (!self)
                return;
            self->readFinished();
            if (loadGeneration != self->m_loadGeneration || mediaGeneration != self->m_mediaGeneration)
                return;
            // Cleared before the error is looked at, so that a failed load can be tried again.
            self->m_loadingMore = false;
            if (error) {
                self->reportError(error);
                return;
            }
            // The index can change between two page reads and shift items across the offset, so a
            // page may repeat items already shown. Those are left out by id.
            std::unordered_set<std::int64_t> known;
            known.reserve(self->mediaItems().size());
            for (const auto& item : self->mediaItems())
                known.insert(item.id);
            std::vector<dunmere::ArchivedMediaItem> fresh;
            fresh.reserve(page->size());
            for (auto& item : *page)
                if (!known.contains(item.id))
                    fresh.push_back(std::move(item));
            // An empty page means that the index has no more to give, whatever the count said.
            // Lowering the total to the loaded number stops isNearEndID and loadMoreMediaItems
            // from asking again.
            if (page->empty())
                self->setTotalMediaCount(static_cast<int>(self->mediaItems().size()));
            if (!fresh.empty()) {
                self->m_lists->media->append(std::move(fresh));
                emit self->mediaItemsChanged();
            }
        };
    });
}

bool ArchiveViewModel::isNearEnd(const dunmere::ArchivedMediaItem& item) const {
    return isNearEndID(item.id);
}

bool ArchiveViewModel::isNearEndID(qint64 itemID) const {
    const auto& items = mediaItems();
    const auto loaded = static_cast<std::int64_t>(items.size());
    // With everything loaded there is no next page, so no item counts as near the end.
    if (loaded >= m_totalMediaCount)
        return false;
    // Only the last loaded items count, so only they are looked through.
    const std::int64_t first = std::max<std::int64_t>(0, loaded - kNearEndWindow);
    for (std::int64_t i = loaded - 1; i >= first; --i)
        if (items[static_cast<std::size_t>(i)].id == itemID)
            return true;
    return false;
}

// The pointer leads into the grid's own list, so use it before the list is replaced or extended.
// Gives nullptr for an id that is not loaded.
const dunmere::ArchivedMediaItem* ArchiveViewModel::loadedItem(qint64 id) const {
    for (const auto& item : mediaItems())
        if (item.id == id)
            return &item;
    return nullptr;
}

void ArchiveViewModel::setTotalMediaCount(int count) {
    if (count == m_totalMediaCount)
        return;
    m_totalMediaCount = count;
    emit totalMediaCountChanged();
}

void ArchiveViewModel::setSelectedItem(std::optional<dunmere::ArchivedMediaItem> item) {
    if (item == m_selectedItem)
        return;
    m_selectedItem = std::move(item);
    emit selectedItemChanged();
}

void ArchiveViewModel::selectItemByID(qint64 id) {
    const dunmere::ArchivedMediaItem* item = loadedItem(id);
    // The selection keeps its own copy, so it does not depend on the list's storage. An id that is
    // not loaded clears the selection.
    setSelectedItem(item ? std::optional(*item) : std::nullopt);
}

void ArchiveViewModel::setSearchText(const QString& text) {
    if (text == m_searchText)
        return;
    // Counted when a search begins, not at each keystroke: typing cat into an empty field counts
    // once, at the c.
    if (m_searchText.isEmpty() && !text.isEmpty())
        m_services.usage.used("search");
    m_searchText = text;
    emit searchTextChanged();
    // Wait for the next keystroke before asking the index.
    if (m_searchTimer)
        m_services.clock.cancel(m_searchTimer);
    m_searchTimer = m_services.clock.schedule(kSearchPause, this, [this] {
        // Set to 0 first, so that refreshMediaItems does not try to cancel the timer that has just
        // fired.
        m_searchTimer = 0;
        refreshMediaItems();
    });
}

void ArchiveViewModel::setSelectedMediaType(std::optional<MediaType> type) {
    if (type == m_selectedMediaType)
        return;
    m_selectedMediaType = type;
    emit selectedMediaTypeChanged();
    // Clearing the filter or choosing other is not counted as a use, but the grid is queried again
    // all the same.
    if (type) {
        switch (*type) {
        case MediaType::photo:
            m_services.usage.used("filter_photo");
            break;
        case MediaType::video:
            m_services.usage.used("filter_video");
            break;
        case MediaType::audio:
            m_services.usage.used("filter_audio");
            break;
        case MediaType::document:
            m_services.usage.used("filter_document");
            break;
        case MediaType::sticker:
            m_services.usage.used("filter_sticker");
            break;
        case MediaType::other:
            break;
        }
    }
    refreshMediaItems();
}

QString ArchiveViewModel::selectedMediaTypeName() const {
    return m_selectedMediaType ? QString::fromLatin1(dunmere::toRaw(*m_selectedMediaType)) : QString();
}

void ArchiveViewModel::setSelectedMediaTypeName(const QString& name) {
    setSelectedMediaType(dunmere::fromRaw<MediaType>(name.toStdString()));
}

// Starts no query: the grid keeps its items until refreshMediaItems runs. The same holds for
// setStartDate and setEndDate, so both dates and the switch can be set before a single query.
void ArchiveViewModel::setUseDateFilter(bool use) {
    if (use == m_useDateFilter)
        return;
    m_useDateFilter = use;
    emit useDateFilterChanged();
}

void ArchiveViewModel::setStartDate(const QDateTime& date) {
    if (date == m_startDate)
        return;
    m_startDate = date;
    emit startDateChanged();
}

void ArchiveViewModel::setEndDate(const QDateTime& date) {
    if (date == m_endDate)
        return;
    m_endDate = date;
    emit endDateChanged();
}

} // namespace brimvale
