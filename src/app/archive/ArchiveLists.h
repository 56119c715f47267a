#pragma once

#include "archive/RecordListModel.h"
#include "core/archive/CoverageReport.h"
#include "core/model/Models.h"

#include <QDateTime>

namespace brimvale {

struct StoredCopy;

// The lists of the archive view model as QML sees them, each with its named roles.
using ConversationList = RecordList<dunmere::ConversationRecord>;
using MediaItemList = RecordList<dunmere::ArchivedMediaItem>;
using ImportRunList = RecordList<dunmere::ImportRunSummary>;
using ImportIssueList = RecordList<dunmere::ImportIssue>;
using StoredCopyList = RecordList<StoredCopy>;
using CoverageRowList = RecordList<dunmere::CoverageReport::Row>;

// Roles: id, kind, displayName, phoneNumber, itemCount.
ConversationList* makeConversationList(QObject* parent);
// Roles: id, fileName, fileExtension, mediaType, fileSize, sizeText, mediaDate, importDate,
// contactName, phoneNumber, groupName, archiveRelPath, verifyStatus, conversationID.
// With `archiveRoot`, also filePath: the item's file below that root (empty for a path that would leave it).
MediaItemList* makeMediaItemList(QObject* parent, const QString* archiveRoot = nullptr);
// Roles: id, startedAt, finishedAt, status, deviceName, totalScanned, newlyImported, duplicatesSkipped,
// unmappedCount, versionConflicts, errorCount, thumbnailsSkipped, sourceMayBeIncomplete, completenessNote.
ImportRunList* makeImportRunList(QObject* parent);
// Roles: id, runID, sourcePath, reason, createdAt.
ImportIssueList* makeImportIssueList(QObject* parent);
// Roles: url, name, bytes, sizeText.
StoredCopyList* makeStoredCopyList(QObject* parent);
// Roles: conversationID, kind, displayName, phoneNumber, archived, verifiedOK, failed, newestMediaDate,
// status (the label), statusKind.
CoverageRowList* makeCoverageRowList(QObject* parent);

// A core time as a QDateTime (invalid for none).
QDateTime toDateTime(const std::optional<dunmere::Timestamp>& time);

} // namespace brimvale
