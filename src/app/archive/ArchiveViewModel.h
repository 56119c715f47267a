#pragma once

#include "archive/RecordListModel.h"
#include "archive/SidebarSelection.h"
#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/ArchiveVerifier.h"
#include "core/archive/ChatSummaryCache.h"
#include "core/archive/CoverageReport.h"
#include "core/model/Models.h"
#include "platform/BusyRegistry.h"
#include "usage/UsageValue.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace brimvale {

class BackgroundRunner;
class Clock;
class Defaults;
class MountWatcher;
class Panels;
class Usage;
class Workspace;

// One temporary iPhone copy (a device backup) kept in the copies folder.
struct StoredCopy {
    QString url; // the copy's folder
    qint64 bytes = 0;
    bool operator==(const StoredCopy&) const = default;
};

// The main window's model: where the archive and the copies folder are, the open archive index, what
// the browser screens show (chats, one growing page of media, past saves, the safe-to-delete report,
// the home figures) and the window's long operations (checking, exports, folder choices).
//
// It lives on the main thread. Reads that can take long (the lists, the media pages, the report, the
// home figures, the check, the file-date repair, the copies scan) run on the background runner, each
// on its own index connection, and come back with a generation number: a result that belongs to an
// older load or an older query is dropped. The model's own connection is opened on the main thread
// and is what says whether an archive exists.
class ArchiveViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one archive view model.")
    Q_PROPERTY(QString archiveRoot READ archiveRoot WRITE setArchiveRoot NOTIFY archiveRootChanged)
    Q_PROPERTY(QString backupRoot READ backupRoot WRITE setBackupRoot NOTIFY backupRootChanged)
    Q_PROPERTY(QString sidebarSelection READ sidebarSelectionKey WRITE setSidebarSelectionKey NOTIFY
                   sidebarSelectionChanged)
    Q_PROPERTY(
        QString galleryOrigin READ galleryOriginKey WRITE setGalleryOriginKey NOTIFY galleryOriginChanged)
    Q_PROPERTY(bool isShowingSetup READ isShowingSetup WRITE setShowingSetup NOTIFY isShowingSetupChanged)
    Q_PROPERTY(QString missingDrive READ missingDriveName NOTIFY missingDriveChanged)
    Q_PROPERTY(bool driveMissing READ isDriveMissing NOTIFY missingDriveChanged)
    Q_PROPERTY(int archiveTotalItems READ archiveTotalItems NOTIFY archiveTotalItemsChanged)
    Q_PROPERTY(qint64 archiveTotalBytes READ archiveTotalBytes NOTIFY archiveTotalBytesChanged)
    Q_PROPERTY(QString viewMode READ viewMode NOTIFY viewModeChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedMediaType READ selectedMediaTypeName WRITE setSelectedMediaTypeName NOTIFY
                   selectedMediaTypeChanged)
    Q_PROPERTY(bool useDateFilter READ useDateFilter WRITE setUseDateFilter NOTIFY useDateFilterChanged)
    Q_PROPERTY(QDateTime startDate READ startDate WRITE setStartDate NOTIFY startDateChanged)
    Q_PROPERTY(QDateTime endDate READ endDate WRITE setEndDate NOTIFY endDateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool showSyncSheet READ showSyncSheet WRITE setShowSyncSheet NOTIFY showSyncSheetChanged)
    Q_PROPERTY(bool archiveExists READ archiveExists NOTIFY archiveExistsChanged)
    Q_PROPERTY(bool indexNeedsRebuild READ indexNeedsRebuild NOTIFY indexNeedsRebuildChanged)
    Q_PROPERTY(bool isRebuildingIndex READ isRebuildingIndex NOTIFY isRebuildingIndexChanged)
    Q_PROPERTY(bool hasCoverage READ hasCoverage NOTIFY coverageChanged)
    Q_PROPERTY(QStringList coverageWarnings READ coverageWarnings NOTIFY coverageChanged)
    Q_PROPERTY(bool isVerifying READ isVerifying NOTIFY isVerifyingChanged)
    Q_PROPERTY(double verifyProgress READ verifyProgressValue NOTIFY verifyProgressChanged)
    Q_PROPERTY(QVariantMap lastVerifyResult READ lastVerifyResultMap NOTIFY lastVerifyResultChanged)
    Q_PROPERTY(int totalMediaCount READ totalMediaCount NOTIFY totalMediaCountChanged)
    Q_PROPERTY(qint64 selectedItemID READ selectedItemID WRITE selectItemByID NOTIFY selectedItemChanged)
    Q_PROPERTY(bool needsSetup READ needsSetup NOTIFY needsSetupChanged)
    Q_PROPERTY(int chatCount READ chatCount NOTIFY conversationsChanged)
    Q_PROPERTY(QDateTime lastSaved READ lastSavedDate NOTIFY importRunsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(brimvale::RecordListModel* conversationList READ conversationList CONSTANT)
    Q_PROPERTY(brimvale::RecordListModel* peopleList READ peopleList CONSTANT)
    Q_PROPERTY(brimvale::RecordListModel* groupList READ groupList CONSTANT)
    Q_PROPERTY(brimvale::RecordListModel* mediaList READ mediaList CONSTANT)
    Q_PROPERTY(brimvale::RecordListModel* recentPhotoList READ recentPhotoList CONSTANT)
    Q_PROPERTY(brimvale::RecordListModel* importRunList READ importRunList CONSTANT)
    Q_PROPERTY(brimvale::RecordListModel* importIssueList READ importIssueList CONSTANT)
    Q_PROPERTY(brimvale::RecordListModel* storedCopyList READ storedCopyList CONSTANT)
    Q_PROPERTY(brimvale::RecordListModel* coverageRowList READ coverageRowList CONSTANT)

public:
    // The services the model works through, all owned by the caller and outliving the model.
    struct Services {
        Defaults& defaults;
        Clock& clock;
        BusyRegistry& busy;
        Usage& usage;
        Panels& panels;
        Workspace& workspace;
        BackgroundRunner& runner;
        // Drive events; none: the model does not follow drives.
        MountWatcher* mounts = nullptr;
        // The user's pictures folder; empty: the desktop's answer (else "~/Pictures").
        QString picturesFolder = {};
    };

    static constexpr int kPageSize = 500;
    static constexpr int kNearEndWindow = 40;
    static constexpr int kRecentPhotos = 14;
    static constexpr int kRunLimit = 50;
    static constexpr int kIssueLimit = 200;
    // How long a search waits for the next keystroke, and drive events for the next event.
    static constexpr double kSearchPause = 0.15;
    static constexpr double kMountPause = 0.3;
    // A folder being deleted is first renamed to a hidden name starting with this, so a copy that could
    // only be half removed is never listed again.
    static constexpr auto kDeletingPrefix = ".deleting-";

    explicit ArchiveViewModel(Services services, QObject* parent = nullptr);
    ~ArchiveViewModel() override;

    // Folders. Writing one stores it in the settings; writing the archive folder also reloads.
    QString archiveRoot() const { return m_archiveRoot; }
    QString backupRoot() const { return m_backupRoot; }
    void setArchiveRoot(const QString& folder);
    void setBackupRoot(const QString& folder);

    // Navigation.
    const std::optional<SidebarSelection>& selection() const { return m_sidebarSelection; }
    void setSelection(std::optional<SidebarSelection> selection);
    const std::optional<SidebarSelection>& galleryOriginSelection() const { return m_galleryOrigin; }
    void setGalleryOriginSelection(std::optional<SidebarSelection> origin);
    QString sidebarSelectionKey() const { return SidebarSelection::keyOf(m_sidebarSelection); }
    void setSidebarSelectionKey(const QString& key) { setSelection(SidebarSelection::fromKey(key)); }
    QString galleryOriginKey() const { return SidebarSelection::keyOf(m_galleryOrigin); }
    void setGalleryOriginKey(const QString& key) {
        setGalleryOriginSelection(SidebarSelection::fromKey(key));
    }
    // A gallery opens a chat: remembers the gallery and selects the chat.
    Q_INVOKABLE void openConversation(const QString& conversationID, const QString& originKey);
    // Every "save new media" entry point: restarts the wizard in its returning mode at the connect
    // step (through the starter the application gives), then shows it.
    Q_INVOKABLE void startReturningSave();
    void setReturningRunStarter(std::function<void()> starter) { m_returningRunStarter = std::move(starter); }
    // The current time of the model's clock.
    QDateTime now() const;
    bool isShowingSetup() const { return m_isShowingSetup; }
    void setShowingSetup(bool showing);
    bool showSyncSheet() const { return m_showSyncSheet; }
    void setShowSyncSheet(bool showing);

    // Loading.
    Q_INVOKABLE void reloadArchive();
    const std::optional<QString>& missingDrive() const { return m_missingDrive; }
    QString missingDriveName() const { return m_missingDrive.value_or(QString()); }
    bool isDriveMissing() const { return m_missingDrive.has_value(); }
    bool archiveExists() const { return m_archiveExists; }
    // The archive's index is missing or empty while its manifest records saves
    // (IndexRebuilder::isLost): the archive is not empty, its index is lost. Nothing is read then.
    bool indexNeedsRebuild() const { return m_indexNeedsRebuild; }
    bool isRebuildingIndex() const { return m_isRebuildingIndex; }
    // Rebuilds a lost index from the manifest on the runner (under the archive's writer lock, which
    // the rebuild takes), then reloads. Does nothing unless the index needs rebuilding.
    Q_INVOKABLE void rebuildIndex();
    // Background reads of the current load or query are still out.
    bool isLoading() const { return m_pendingReads > 0; }
    bool needsSetup() const;
    int chatCount() const;
    std::optional<QDateTime> lastSaved() const;
    QDateTime lastSavedDate() const { return lastSaved().value_or(QDateTime()); }

    // What the screens show.
    const std::vector<dunmere::ConversationRecord>& conversations() const;
    std::vector<dunmere::ConversationRecord> peopleConversations() const;
    std::vector<dunmere::ConversationRecord> groupConversations() const;
    const std::vector<dunmere::ArchivedMediaItem>& mediaItems() const;
    const std::vector<dunmere::ArchivedMediaItem>& recentPhotos() const;
    const std::vector<dunmere::ImportRunSummary>& importRuns() const;
    const std::vector<dunmere::ImportIssue>& importIssues() const;
    const std::vector<StoredCopy>& storedCopies() const;
    const std::optional<dunmere::CoverageReport>& coverage() const { return m_coverage; }
    bool hasCoverage() const { return m_coverage.has_value(); }
    QStringList coverageWarnings() const;
    int archiveTotalItems() const { return m_archiveTotalItems; }
    qint64 archiveTotalBytes() const { return m_archiveTotalBytes; }
    QString viewMode() const { return QStringLiteral("Grid"); }
    int totalMediaCount() const { return m_totalMediaCount; }
    const std::optional<dunmere::ArchivedMediaItem>& selectedItem() const { return m_selectedItem; }
    void setSelectedItem(std::optional<dunmere::ArchivedMediaItem> item);
    qint64 selectedItemID() const { return m_selectedItem ? m_selectedItem->id : -1; }
    void selectItemByID(qint64 id);

    RecordListModel* conversationList() const;
    RecordListModel* peopleList() const;
    RecordListModel* groupList() const;
    RecordListModel* mediaList() const;
    RecordListModel* recentPhotoList() const;
    RecordListModel* importRunList() const;
    RecordListModel* importIssueList() const;
    RecordListModel* storedCopyList() const;
    RecordListModel* coverageRowList() const;

    // Filters and paging. Changing the selection or the type refreshes the grid at once; the search
    // text after a short pause for the next keystroke.
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    const std::optional<dunmere::MediaType>& selectedMediaType() const { return m_selectedMediaType; }
    void setSelectedMediaType(std::optional<dunmere::MediaType> type);
    QString selectedMediaTypeName() const;
    void setSelectedMediaTypeName(const QString& name);
    bool useDateFilter() const { return m_useDateFilter; }
    void setUseDateFilter(bool use);
    QDateTime startDate() const { return m_startDate; }
    void setStartDate(const QDateTime& date);
    QDateTime endDate() const { return m_endDate; }
    void setEndDate(const QDateTime& date);
    // The index query the inputs make now.
    dunmere::ArchiveIndexStore::MediaFilter currentFilter() const;
    Q_INVOKABLE void refreshMediaItems();
    Q_INVOKABLE void loadMoreMediaItems();
    bool isNearEnd(const dunmere::ArchivedMediaItem& item) const;
    Q_INVOKABLE bool isNearEndID(qint64 itemID) const;

    // Checking and the report.
    Q_INVOKABLE void verifyArchive(bool all);
    // Stops a running check between two files; the check still ends with its result.
    Q_INVOKABLE void stopVerifying();
    bool isVerifying() const { return m_isVerifying; }
    const std::optional<double>& verifyProgress() const { return m_verifyProgress; }
    double verifyProgressValue() const { return m_verifyProgress.value_or(-1); }
    const std::optional<dunmere::ArchiveVerifier::Result>& lastVerifyResult() const {
        return m_lastVerifyResult;
    }
    QVariantMap lastVerifyResultMap() const;
    Q_INVOKABLE void refreshCoverage();
    // Whether an urgent notice pauses clearing now; until one is given, nothing pauses.
    void setClearingPaused(std::function<bool()> paused) { m_clearingPaused = std::move(paused); }

    // Home figures and the stored iPhone copies.
    Q_INVOKABLE void refreshHome();
    Q_INVOKABLE void deleteStoredCopy(const QString& url);
    // The home screen opened the free-up-space guide.
    Q_INVOKABLE void noteSpaceGuideShown();

    // Exports, folder choices, the file manager.
    Q_INVOKABLE void exportCoverageCSV();
    Q_INVOKABLE void exportDiagnostics();
    Q_INVOKABLE void chooseArchiveFolder();
    // Emits `backupFolderChoiceEnded` once the dialog has answered, a cancel included.
    Q_INVOKABLE void chooseBackupFolder();
    Q_INVOKABLE void openArchiveInFinder();
    void revealInFinder(const dunmere::ArchivedMediaItem& item);
    void openFile(const dunmere::ArchivedMediaItem& item);
    Q_INVOKABLE void revealItemID(qint64 itemID);
    Q_INVOKABLE void openItemID(qint64 itemID);
    void trackTotals();

    // The last failed operation, by the one convention of this model.
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    const std::optional<UsageValue>& lastErrorCode() const { return m_lastErrorCode; }
    // Reports a failure: its description becomes errorMessage, its scrubbed code lastErrorCode.
    void reportError(const std::exception& error);
    void reportError(std::exception_ptr error);
    void clearError();

    // The settings key of the one-time file-date repair of a folder.
    static QString fileDatesKey(const QString& archiveRoot);
    // The folder's path in standard form (absolute, clean).
    static QString standardized(const QString& folder);
    // The direct subfolders of a folder that hold a "Manifest.plist", with their sizes; folders being
    // deleted are left out. Empty when the folder cannot be listed.
    static std::vector<StoredCopy> scanStoredCopies(const QString& backupRoot);
    // Deletes one copy's folder: renamed aside to a hidden name first, then removed, so a removal that
    // stops half way never leaves something that looks like a copy. Throws filesystem_error; a missing
    // folder is no error. Blocks while it removes: call it on the runner.
    static void removeCopyFolder(const std::filesystem::path& folder);

signals:
    void archiveRootChanged();
    void backupRootChanged();
    // The copies-folder dialog has answered (the folder is already set when one was chosen).
    void backupFolderChoiceEnded();
    void sidebarSelectionChanged();
    void galleryOriginChanged();
    void isShowingSetupChanged();
    void missingDriveChanged();
    void archiveTotalItemsChanged();
    void archiveTotalBytesChanged();
    void viewModeChanged();
    void searchTextChanged();
    void selectedMediaTypeChanged();
    void useDateFilterChanged();
    void startDateChanged();
    void endDateChanged();
    // Sent for every reported error, also when the text is the same as before.
    void errorMessageChanged();
    void showSyncSheetChanged();
    void archiveExistsChanged();
    void indexNeedsRebuildChanged();
    void isRebuildingIndexChanged();
    void coverageChanged();
    void isVerifyingChanged();
    void verifyProgressChanged();
    void lastVerifyResultChanged();
    void totalMediaCountChanged();
    void selectedItemChanged();
    void needsSetupChanged();
    void conversationsChanged();
    void importRunsChanged();
    void importIssuesChanged();
    void mediaItemsChanged();
    void recentPhotosChanged();
    void storedCopiesChanged();
    void isLoadingChanged();

private:
    struct Lists;
    struct LoadResult;
    struct MediaResult;

    // Runs `work` on the runner; its result is applied on the main thread unless the model is gone.
    void runInBackground(std::function<std::function<void()>()> work);
    void readStarted();
    void readFinished();
    void clearArchiveFields();
    void fixFileDatesOnce();
    void applyLoad(const LoadResult& result);
    void startMediaQuery();
    void applyMedia(MediaResult result);
    void applyPage(std::vector<dunmere::ArchivedMediaItem> page);
    void setTotalMediaCount(int count);
    void setMissingDrive(std::optional<QString> drive);
    void setArchiveExists(bool exists);
    void setIndexNeedsRebuild(bool needs);
    void setRebuildingIndex(bool rebuilding);
    void setConversations(std::vector<dunmere::ConversationRecord> conversations);
    void setCoverage(std::optional<dunmere::CoverageReport> report);
    void setStoredCopies(std::vector<StoredCopy> copies);
    void setRecentPhotos(std::vector<dunmere::ArchivedMediaItem> photos);
    void setArchiveTotalItems(int count);
    void finishCheck();
    void scheduleMountReload();
    bool clearingPaused() const { return m_clearingPaused ? m_clearingPaused() : false; }
    const dunmere::ArchivedMediaItem* loadedItem(qint64 id) const;

    Services m_services;

    QString m_archiveRoot;
    QString m_backupRoot;
    std::optional<SidebarSelection> m_sidebarSelection = SidebarSelection::home();
    std::optional<SidebarSelection> m_galleryOrigin;
    bool m_isShowingSetup = false;
    std::optional<QString> m_missingDrive;
    int m_archiveTotalItems = 0;
    qint64 m_archiveTotalBytes = 0;
    QString m_searchText;
    std::optional<dunmere::MediaType> m_selectedMediaType;
    bool m_useDateFilter = false;
    QDateTime m_startDate;
    QDateTime m_endDate;
    std::optional<dunmere::ArchivedMediaItem> m_selectedItem;
    std::optional<QString> m_errorMessage;
    std::optional<UsageValue> m_lastErrorCode;
    bool m_showSyncSheet = false;
    bool m_archiveExists = false;
    bool m_indexNeedsRebuild = false;
    bool m_isRebuildingIndex = false;
    BusyRegistry::Hold m_rebuildHold;
    std::unique_ptr<dunmere::ArchiveIndexStore> m_indexStore;
    // The chats' counts shared by the chat list and the report, reused while the index is unchanged.
    std::shared_ptr<dunmere::ChatSummaryCache> m_chatSummaries =
        std::make_shared<dunmere::ChatSummaryCache>();
    std::optional<dunmere::CoverageReport> m_coverage;
    bool m_isVerifying = false;
    std::optional<double> m_verifyProgress;
    std::optional<dunmere::ArchiveVerifier::Result> m_lastVerifyResult;
    std::shared_ptr<std::stop_source> m_verifyStop;
    BusyRegistry::Hold m_checkHold;
    double m_checkStarted = 0;
    int m_totalMediaCount = 0;

    std::unique_ptr<Lists> m_lists;
    std::function<bool()> m_clearingPaused;
    std::function<void()> m_returningRunStarter;
    // A new load (reload or archive change) and a new media query each take a new number.
    quint64 m_loadGeneration = 0;
    quint64 m_mediaGeneration = 0;
    quint64 m_homeGeneration = 0;
    bool m_loadingMore = false;
    int m_pendingReads = 0;
    quint64 m_searchTimer = 0;
    quint64 m_mountTimer = 0;
    // Folders whose file-date repair is running now (one at a time per folder).
    QSet<QString> m_repairsRunning;
};

} // namespace brimvale
