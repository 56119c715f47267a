#pragma once

// The archive view model's private pieces, shared by its source files.

#include "archive/ArchiveLists.h"
#include "archive/ArchiveViewModel.h"

#include <QCoreApplication>
#include <QThread>

namespace brimvale::archive_detail {

inline dunmere::Timestamp toTimestamp(const QDateTime& date) {
    return dunmere::timestampFromSeconds(static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0);
}

// Calls `apply` on the main thread: at once when already there (tests running work in place), else
// queued through the application object, which outlives every model.
inline void postToMain(std::function<void()> apply) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        apply();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(apply), Qt::QueuedConnection);
}

} // namespace brimvale::archive_detail

namespace brimvale {

struct ArchiveViewModel::Lists {
    Lists(QObject* parent, const QString* archiveRoot)
        : conversations(makeConversationList(parent)), people(makeConversationList(parent)),
          groups(makeConversationList(parent)), media(makeMediaItemList(parent, archiveRoot)),
          recentPhotos(makeMediaItemList(parent, archiveRoot)), runs(makeImportRunList(parent)),
          issues(makeImportIssueList(parent)), copies(makeStoredCopyList(parent)),
          coverageRows(makeCoverageRowList(parent)) {}

    ConversationList* conversations;
    ConversationList* people;
    ConversationList* groups;
    MediaItemList* media;
    MediaItemList* recentPhotos;
    ImportRunList* runs;
    ImportIssueList* issues;
    StoredCopyList* copies;
    CoverageRowList* coverageRows;
};

// The chat list, past runs and issues of one load, read up to the first error.
struct ArchiveViewModel::LoadResult {
    quint64 loadGeneration = 0;
    std::optional<std::vector<dunmere::ConversationRecord>> conversations;
    std::optional<std::vector<dunmere::ImportRunSummary>> runs;
    std::optional<std::vector<dunmere::ImportIssue>> issues;
    std::exception_ptr error;
};

// One half of a media query: the count or the first page.
struct ArchiveViewModel::MediaResult {
    quint64 loadGeneration = 0;
    quint64 mediaGeneration = 0;
    std::optional<std::int64_t> count;
    std::optional<std::vector<dunmere::ArchivedMediaItem>> page;
    std::exception_ptr error;
};

} // namespace brimvale
