/*
 * Keeps track of the chosen archive folder and fills the lists and figures the screens show of it.
 * `reloadArchive` sorts a folder into drive missing, index lost, no archive yet, or readable, and
 * for a readable one starts several background reads. A read opens its own index connection, then
 * posts a closure to the main thread, which changes the model there if it still exists. Generation
 * counters let results of an earlier load be dropped. Property setters signal real changes, and
 * those that `needsSetup` depends on signal it as well.
 */
#include "archive/ArchiveViewModel.h"

#include "archive/ArchiveLists.h"
#include "archive/ArchiveViewModelParts.h"
#include "archive/SafeToDeletePresenter.h"
#include "core/archive/Diagnostics.h"
#include "core/archive/FileDates.h"
#include "core/archive/IndexRebuilder.h"
#include "core/model/Error.h"
#include "core/platform/DiskSpace.h"
#include "core/platform/SafePath.h"
#include "core/platform/Uuid.h"
#include "platform/AppInfo.h"
#include "platform/BackgroundRunner.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/MountWatcher.h"
#include "platform/Panels.h"
#include "platform/Workspace.h"
#include "usage/Usage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <filesystem>
#include <unordered_set>

namespace brimvale {

using archive_detail::postToMain;
using archive_detail::toTimestamp;
namespace IndexRebuilder = dunmere::IndexRebuilder;

namespace fs = std::filesystem;
using dunmere::ArchiveIndexStore;

namespace {

// These names are also listed in `SettingsMigration::importsKey`. Renaming one here alone would
// stop the import from carrying that setting over, and would orphan the values users have already
// stored.
constexpr auto kArchiveRootKey = "ArchiveRootPath";
constexpr auto kBackupRootKey = "BackupRootPath";
constexpr auto kSetupCompletedKey = "SetupCompleted";
// Completed by a cleaned folder path, as in "FileDatesFixed:/a/b", so each archive has its own
// mark.
constexpr auto kFileDatesPrefix = "FileDatesFixed:";

// The check found no index where the archive should be: nothing can be checked, and that is no pass.
class ArchiveIndexMissing : public dunmere::Error {
public:
    // The message is translated when the exception is made and kept as UTF-8, since it reaches the
    // screen through `what()` and `reportError`.
    ArchiveIndexMissing()
        : Error(QCoreApplication::translate("ArchiveViewModel",
                                            "The archive's index could not be found, so no file was checked. "
                                            "Choose the archive folder again, or save from your iPhone.")
                    .toStdString()) {}
};

class ExportError : public dunmere::Error {
public:
    using Error::Error;
};

fs::path toPath(const QString& path) {
    return fs::path(path.toStdString());
}

// Opens the archive's index for a background task; none when it is gone. Never creates one.
std::unique_ptr<ArchiveIndexStore> openForTask(const QString& archiveRoot) {
    return ArchiveIndexStore::openExisting(toPath(archiveRoot));
}

} // namespace

// The folders have to be settled before `reloadArchive` runs further down. The lists get the
// address of `m_archiveRoot`, not its text, so the paths they build follow a later change of
// folder.
ArchiveViewModel::ArchiveViewModel(Services services, QObject* parent)
    : QObject(parent), m_services(services), m_lists(std::make_unique<Lists>(this, &m_archiveRoot)) {
    const QDateTime now = m_services.clock.now();
    const QDateTime yearAgo = now.addYears(-1);
    // The date range covers the last year. If no valid date lies a year back, it starts and ends
    // now.
    m_startDate = yearAgo.isValid() ? yearAgo : now;
    m_endDate = now;

    const std::optional<QString> savedArchive =
        m_services.defaults.stringValue(QString::fromLatin1(kArchiveRootKey));
    // An empty stored path counts as none. The default chosen below is used without being saved,
    // so it is worked out anew at each start until the user picks a folder.
    if (savedArchive && !savedArchive->isEmpty()) {
        m_archiveRoot = *savedArchive;
    } else {
        // Tried in order: the folder given by the services, the system's Pictures folder, then
        // "Pictures" in the home folder.
        QString pictures = m_services.picturesFolder;
        if (pictures.isEmpty())
            pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (pictures.isEmpty())
            pictures = QDir::home().filePath(QStringLiteral("Pictures"));
        m_archiveRoot = QDir(pictures).filePath(QStringLiteral("WhatsApp Media"));
    }
    const std::optional<QString> savedBackup =
        m_services.defaults.stringValue(QString::fromLatin1(kBackupRootKey));
    // Without a stored choice the copies go beside the archive: "/a/WhatsApp Media" gives
    // "/a/iPhone Copies". This is derived once here; a later `setArchiveRoot` leaves it as it is.
    if (savedBackup && !savedBackup->isEmpty())
        m_backupRoot = *savedBackup;
    else
        m_backupRoot = QFileInfo(m_archiveRoot).dir().filePath(QStringLiteral("iPhone Copies"));

    // The list reports just a row number, which must be valid for the current records because the
    // lookup does no range check.
    connect(m_lists->copies, &RecordListModel::activated, this,
            [this](int row) { deleteStoredCopy(storedCopies()[static_cast<std::size_t>(row)].url); });

    // The setup mark can be written by other code that shares these settings, so `needsSetup` is
    // signalled from the settings and not from a setter here.
    connect(&m_services.defaults, &Defaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(kSetupCompletedKey))
            emit needsSetupChanged();
    });

    // Signals sent during this first load come before a caller can connect, so a screen has to
    // read the starting values itself.
    reloadArchive();

    if (m_services.mounts) {
        connect(m_services.mounts, &MountWatcher::mounted, this, &ArchiveViewModel::scheduleMountReload);
        connect(m_services.mounts, &MountWatcher::unmounted, this, &ArchiveViewModel::scheduleMountReload);
    }
}

// `request_stop` asks the check to end but does not wait for it, so background work may outlive
// the model; that is why posted closures test a QPointer. Timers are cancelled because their
// callbacks use `this`.
ArchiveViewModel::~ArchiveViewModel() {
    if (m_verifyStop)
        m_verifyStop->request_stop();
    if (m_searchTimer)
        m_services.clock.cancel(m_searchTimer);
    if (m_mountTimer)
        m_services.clock.cancel(m_mountTimer);
}

// Folders and navigation.

void ArchiveViewModel::setArchiveRoot(const QString& folder) {
    // There is no test for an equal value: choosing the same folder again reloads it, which lets
    // the user retry after an error.
    m_archiveRoot = folder;
    emit archiveRootChanged();
    m_services.defaults.setValue(QString::fromLatin1(kArchiveRootKey), folder);
    reloadArchive();
}

// Just stores and announces the folder; nothing is reloaded here.
void ArchiveViewModel::setBackupRoot(const QString& folder) {
    m_backupRoot = folder;
    emit backupRootChanged();
    m_services.defaults.setValue(QString::fromLatin1(kBackupRootKey), folder);
}

void ArchiveViewModel::setSelection(std::optional<SidebarSelection> selection) {
    if (selection == m_sidebarSelection)
        return;
    m_sidebarSelection = std::move(selection);
    emit sidebarSelectionChanged();
    // The selection decides which items the media list shows. The early return above spares a new
    // query when the same entry is chosen again.
    refreshMediaItems();
}

void ArchiveViewModel::setGalleryOriginSelection(std::optional<SidebarSelection> origin) {
    if (origin == m_galleryOrigin)
        return;
    m_galleryOrigin = std::move(origin);
    emit galleryOriginChanged();
}

void ArchiveViewModel::openConversation(const QString& conversationID, const QString& originKey) {
    // The origin is set before the selection, so whoever reacts to the selection change already
    // finds the place to return to.
    setGalleryOriginSelection(SidebarSelection::fromKey(originKey));
    setSelection(SidebarSelection::conversation(conversationID.toStdString()));
}

void ArchiveViewModel::startReturningSave() {
    // The starter is optional and runs before setup is announced, so the setup screen finds what
    // it prepared.
    if (m_returningRunStarter)
        m_returningRunStarter();
    setShowingSetup(true);
}

QDateTime ArchiveViewModel::now() const {
    return m_services.clock.now();
}

void ArchiveViewModel::setShowingSetup(bool showing) {
    if (showing == m_isShowingSetup)
        return;
    m_isShowingSetup = showing;
    emit isShowingSetupChanged();
}

void ArchiveViewModel::setShowSyncSheet(bool showing) {
    if (showing == m_showSyncSheet)
        return;
    m_showSyncSheet = showing;
    emit showSyncSheetChanged();
}

// Loading.

void ArchiveViewModel::runInBackground(std::function<std::function<void()>()> work) {
    // Work comes in two halves: `work` runs on the runner and must not touch the model, and the
    // closure it returns runs on the main thread and may.
    m_services.runner.run([work = std::move(work)] { postToMain(work()); });
}

void ArchiveViewModel::readStarted() {
    // Overlapping reads are counted, so three at once signal twice in total: when the count leaves
    // 0 and when it is back at 0.
    if (m_pendingReads++ == 0)
        emit isLoadingChanged();
}

void ArchiveViewModel::readFinished() {
    // The first test keeps the count from going below zero if a finish comes without a start.
    if (m_pendingReads > 0 && --m_pendingReads == 0)
        emit isLoadingChanged();
}

// The order of the tests matters: a missing drive is ruled out before the index is judged, and a
// lost index before anything opens it. The outcomes that leave no readable index empty the screens
// through `clearArchiveFields`.
void ArchiveViewModel::reloadArchive() {
    clearError();
    // A copy, because the background read must stay with this folder even if the user picks
    // another one meanwhile.
    const QString root = m_archiveRoot;
    setMissingDrive([&]() -> std::optional<QString> {
        if (auto drive = dunmere::DiskSpace::missingDrive(toPath(root)))
            return QString::fromStdString(*drive);
        return std::nullopt;
    }());
    if (m_missingDrive) {
        // With the drive gone nothing can be said about its index, so no rebuild is offered.
        setIndexNeedsRebuild(false);
        clearArchiveFields();
        return;
    }
    // A lost index is told before anything opens it: opening would make an empty index of a missing
    // or empty file, and the archive would look as if nothing had ever been saved to it. An index the
    // test cannot read is left to the open below, which says what is wrong with it.
    bool lost = false;
    try {
        lost = IndexRebuilder::isLost(toPath(root));
    } catch (...) {
        lost = false;
    }
    setIndexNeedsRebuild(lost);
    if (lost) {
        clearArchiveFields();
        return;
    }
    std::unique_ptr<ArchiveIndexStore> store;
    try {
        store = ArchiveIndexStore::openExisting(toPath(root));
    } catch (...) {
        reportError(std::current_exception());
        return;
    }
    // No index, and not a lost one either: nothing has been saved here yet. The fields are cleared
    // without an error, and `needsSetup` can become true.
    if (!store) {
        clearArchiveFields();
        return;
    }
    m_indexStore = std::move(store);
    setArchiveExists(true);
    fixFileDatesOnce();

    // The lists, the media page and its count, the report and the home figures are read side by side,
    // each on its own connection, so the slowest of them, not their sum, decides when all are shown.
    const quint64 loadGeneration = ++m_loadGeneration;
    // Turns null when the model is destroyed. It is tested in the posted closure on the main
    // thread, where the model lives, so the model cannot vanish between test and use.
    QPointer<ArchiveViewModel> self(this);
    readStarted();
    runInBackground([=]() -> std::function<void()> {
        // Shared, because both halves of the task need the result and a std::function must be
        // copyable.
        auto result = std::make_shared<LoadResult>();
        result->loadGeneration = loadGeneration;
        try {
            std::unique_ptr<ArchiveIndexStore> index = openForTask(root);
            if (!index)
                throw ArchiveIndexMissing();
            // Read one after another into separate optional fields: if the issues fail, the
            // conversations and runs already read are still shown together with the error.
            result->conversations = index->fetchConversations();
            result->runs = index->fetchImportRuns(kRunLimit);
            result->issues = index->fetchIssues(std::nullopt, kIssueLimit);
        } catch (...) {
            result->error = std::current_exception();
        }
        return [self, result] {
            if (!self)
                return;
            // Called before the generation test in `applyLoad`, since a dropped result must lower
            // the count too, or `isLoading` would stay on.
            self->readFinished();
            self->applyLoad(*result);
        };
    });
    startMediaQuery();
    refreshCoverage();
    refreshHome();
}

void ArchiveViewModel::rebuildIndex() {
    // Runs only for an index found lost, and one rebuild at a time.
    if (m_isRebuildingIndex || !m_indexNeedsRebuild)
        return;
    clearError();
    const QString root = m_archiveRoot;
    const dunmere::Timestamp now = toTimestamp(m_services.clock.now());
    setRebuildingIndex(true);
    // Marks the app as busy before the work is queued; the hold is released on the main thread
    // once the rebuild has ended, whether it worked or failed.
    m_rebuildHold = m_services.busy.hold(BusyRegistry::Work::indexRebuild);
    QPointer<ArchiveViewModel> self(this);
    runInBackground([self, root, now]() -> std::function<void()> {
        std::exception_ptr error;
        try {
            IndexRebuilder::rebuild(toPath(root), now);
        } catch (...) {
            error = std::current_exception();
        }
        return [self, error] {
            if (!self)
                return;
            self->m_rebuildHold.reset();
            self->setRebuildingIndex(false);
            // The reload judges the folder afresh, so a failed rebuild can be offered again. It
            // also clears the error message, which is why the failure is reported after it.
            self->reloadArchive();
            if (error)
                self->reportError(error);
        };
    });
}

void ArchiveViewModel::applyLoad(const LoadResult& result) {
    // Drops a result that a newer load or a clearing has overtaken: if load 4 of one folder ends
    // after load 5 of another began, its lists and its error are both ignored.
    if (result.loadGeneration != m_loadGeneration)
        return;
    // A part that was not read is unset and leaves its list as it was, which differs from an empty
    // result that empties the list.
    if (result.conversations)
        setConversations(*result.conversations);
    if (result.runs) {
        m_lists->runs->setRecords(*result.runs);
        emit importRunsChanged();
    }
    if (result.issues) {
        m_lists->issues->setRecords(*result.issues);
        emit importIssuesChanged();
    }
    if (result.error)
        reportError(result.error);
}

void ArchiveViewModel::clearArchiveFields() {
    // Raised before anything is cleared, so a load still under way fails the test in `applyLoad`
    // and cannot refill the lists with the former archive's records.
    ++m_loadGeneration;
    ++m_mediaGeneration;
    ++m_homeGeneration;
    m_loadingMore = false;
    m_indexStore.reset();
    setArchiveExists(false);
    // Empties the people and group lists as well.
    setConversations({});
    m_lists->runs->setRecords({});
    emit importRunsChanged();
    m_lists->issues->setRecords({});
    emit importIssuesChanged();
    m_lists->media->setRecords({});
    emit mediaItemsChanged();
    setTotalMediaCount(0);
    setSelectedItem(std::nullopt);
    // No screen may show the previous archive's figures or report as if they were this folder's.
    setCoverage(std::nullopt);
    setRecentPhotos({});
    setStoredCopies({});
    setArchiveTotalItems(0);
}

void ArchiveViewModel::fixFileDatesOnce() {
    const QString root = m_archiveRoot;
    const QString key = fileDatesKey(root);
    // The stored mark covers archives already repaired, and the set covers a repair still running,
    // which a second reload would otherwise start again.
    if (m_services.defaults.boolValue(key).value_or(false) || m_repairsRunning.contains(key))
        return;
    m_repairsRunning.insert(key);
    QPointer<ArchiveViewModel> self(this);
    Defaults* defaults = &m_services.defaults;
    // Guarded apart from the model: if the model is gone when the repair ends but the settings
    // remain, the mark is still stored.
    QPointer<Defaults> defaultsGuard(defaults);
    m_services.runner.run([self, defaultsGuard, root, key] {
        // Stays false when the index is gone, a file failed or something was thrown. The mark is
        // then not set, and a later reload tries again.
        bool clean = false;
        try {
            if (std::unique_ptr<ArchiveIndexStore> index = openForTask(root))
                clean = dunmere::FileDates::fixAll(toPath(root), *index).failed == 0;
        } catch (...) {
            clean = false;
        }
        postToMain([self, defaultsGuard, key, clean] {
            if (self)
                self->m_repairsRunning.remove(key);
            if (clean && defaultsGuard)
                defaultsGuard->setValue(key, true);
        });
    });
}

void ArchiveViewModel::scheduleMountReload() {
    // Each mount event restarts the pause, so a burst of them, as when a disk with several volumes
    // is plugged in, leads to one reload.
    if (m_mountTimer)
        m_services.clock.cancel(m_mountTimer);
    m_mountTimer = m_services.clock.schedule(kMountPause, this, [this] {
        // Zero stands for no pending timer, so the destructor does not cancel one that has already
        // fired.
        m_mountTimer = 0;
        reloadArchive();
    });
}

bool ArchiveViewModel::needsSetup() const {
    // In these cases an archive exists or may exist: it is on an unplugged drive, is open, or
    // waits for its index to be rebuilt. Setup would wrongly treat the user as new.
    if (m_missingDrive || m_archiveExists || m_indexNeedsRebuild)
        return false;
    return !m_services.defaults.boolValue(QString::fromLatin1(kSetupCompletedKey)).value_or(false);
}

// Leaves out conversations of unknown kind, as the people and group lists do: five records with
// two unknown give 3.
int ArchiveViewModel::chatCount() const {
    int count = 0;
    for (const auto& c : conversations())
        if (c.kind != dunmere::ConversationKind::unknown)
            ++count;
    return count;
}

std::optional<QDateTime> ArchiveViewModel::lastSaved() const {
    // The first completed run in list order decides, so the answer depends on the order in which
    // the index returned the runs. If that run has no finish time the result is none; an older run
    // is not used in its place.
    for (const auto& run : importRuns()) {
        if (run.status == dunmere::RunStatus::completed ||
            run.status == dunmere::RunStatus::completedWithErrors) {
            if (!run.finishedAt)
                return std::nullopt;
            return QDateTime::fromMSecsSinceEpoch(
                static_cast<qint64>(std::llround(dunmere::secondsSince1970(*run.finishedAt) * 1000)));
        }
    }
    return std::nullopt;
}

// Refers to the list's own records, so the content changes with the next `setRecords`; copy what
// must last longer.
const std::vector<dunmere::ConversationRecord>& ArchiveViewModel::conversations() const {
    return m_lists->conversations->records();
}
// Returns a copy, unlike `conversations()`, so it stays the same when the list is refilled.
std::vector<dunmere::ConversationRecord> ArchiveViewModel::peopleConversations() const {
    return m_lists->people->records();
}
std::vector<dunmere::ConversationRecord> ArchiveViewModel::groupConversations() const {
    return m_lists->groups->records();
}
const std::vector<dunmere::ArchivedMediaItem>& ArchiveViewModel::mediaItems() const {
    return m_lists->media->records();
}
const std::vector<dunmere::ArchivedMediaItem>& ArchiveViewModel::recentPhotos() const {
    return m_lists->recentPhotos->records();
}
const std::vector<dunmere::ImportRunSummary>& ArchiveViewModel::importRuns() const {
    return m_lists->runs->records();
}
const std::vector<dunmere::ImportIssue>& ArchiveViewModel::importIssues() const {
    return m_lists->issues->records();
}
const std::vector<StoredCopy>& ArchiveViewModel::storedCopies() const {
    return m_lists->copies->records();
}
// Loads refill the same list object, so QML can keep the pointer and follows the list's own change
// signals.
RecordListModel* ArchiveViewModel::conversationList() const {
    return m_lists->conversations;
}
RecordListModel* ArchiveViewModel::peopleList() const {
    return m_lists->people;
}
RecordListModel* ArchiveViewModel::groupList() const {
    return m_lists->groups;
}
RecordListModel* ArchiveViewModel::mediaList() const {
    return m_lists->media;
}
RecordListModel* ArchiveViewModel::recentPhotoList() const {
    return m_lists->recentPhotos;
}
RecordListModel* ArchiveViewModel::importRunList() const {
    return m_lists->runs;
}
RecordListModel* ArchiveViewModel::importIssueList() const {
    return m_lists->issues;
}
RecordListModel* ArchiveViewModel::storedCopyList() const {
    return m_lists->copies;
}
RecordListModel* ArchiveViewModel::coverageRowList() const {
    return m_lists->coverageRows;
}

// An empty result can also mean that there is no report yet, so it must not be read as a passed
// check.
QStringList ArchiveViewModel::coverageWarnings() const {
    return m_coverage ? SafeToDeletePresenter::warnings(*m_coverage) : QStringList();
}

void ArchiveViewModel::setMissingDrive(std::optional<QString> drive) {
    if (drive == m_missingDrive)
        return;
    m_missingDrive = std::move(drive);
    emit missingDriveChanged();
    // `needsSetup` is computed from the missing drive, the archive's existence, the lost index and
    // the setup mark, so the setters of the first three signal it too.
    emit needsSetupChanged();
}

void ArchiveViewModel::setArchiveExists(bool exists) {
    if (exists == m_archiveExists)
        return;
    m_archiveExists = exists;
    emit archiveExistsChanged();
    emit needsSetupChanged();
}

void ArchiveViewModel::setIndexNeedsRebuild(bool needs) {
    if (needs == m_indexNeedsRebuild)
        return;
    m_indexNeedsRebuild = needs;
    emit indexNeedsRebuildChanged();
    emit needsSetupChanged();
}

void ArchiveViewModel::setRebuildingIndex(bool rebuilding) {
    if (rebuilding == m_isRebuildingIndex)
        return;
    m_isRebuildingIndex = rebuilding;
    emit isRebuildingIndexChanged();
}

// People and groups are copied out before the full list is moved into its model; after the move
// `conversations` may be empty. The signal follows once all three lists agree.
void ArchiveViewModel::setConversations(std::vector<dunmere::ConversationRecord> conversations) {
    std::vector<dunmere::ConversationRecord> people;
    std::vector<dunmere::ConversationRecord> groups;
    for (const auto& c : conversations) {
        if (c.kind == dunmere::ConversationKind::person)
            people.push_back(c);
        else if (c.kind == dunmere::ConversationKind::group)
            groups.push_back(c);
    }
    m_lists->conversations->setRecords(std::move(conversations));
    m_lists->people->setRecords(std::move(people));
    m_lists->groups->setRecords(std::move(groups));
    emit conversationsChanged();
}

void ArchiveViewModel::setCoverage(std::optional<dunmere::CoverageReport> report) {
    // Two absent reports count as no change. Reports themselves are not compared, so a new one is
    // announced even if its figures are the same.
    if (!report && !m_coverage)
        return;
    m_coverage = std::move(report);
    m_lists->coverageRows->setRecords(m_coverage ? m_coverage->rows
                                                 : std::vector<dunmere::CoverageReport::Row>{});
    emit coverageChanged();
}

void ArchiveViewModel::setStoredCopies(std::vector<StoredCopy> copies) {
    // An equal result leaves the list alone, so a refresh that finds nothing new does not make the
    // view rebuild its rows.
    if (copies == storedCopies())
        return;
    m_lists->copies->setRecords(std::move(copies));
    emit storedCopiesChanged();
}

void ArchiveViewModel::setRecentPhotos(std::vector<dunmere::ArchivedMediaItem> photos) {
    if (photos == recentPhotos())
        return;
    m_lists->recentPhotos->setRecords(std::move(photos));
    emit recentPhotosChanged();
}

void ArchiveViewModel::setArchiveTotalItems(int count) {
    if (count == m_archiveTotalItems)
        return;
    m_archiveTotalItems = count;
    emit archiveTotalItemsChanged();
}

// Errors.

void ArchiveViewModel::reportError(const std::exception& error) {
    // The code is kept beside the message and stays after `clearError`, which removes the message
    // alone.
    m_lastErrorCode = UsageValue::error(error);
    m_errorMessage = QString::fromStdString(error.what());
    emit errorMessageChanged();
}

void ArchiveViewModel::reportError(std::exception_ptr error) {
    // Rethrowing is the way to get the exception's type and text back from the pointer. A null
    // pointer changes nothing, and something thrown that is no std::exception gets a general text.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        reportError(e);
    } catch (...) {
        reportError(std::runtime_error("Unknown error"));
    }
}

void ArchiveViewModel::clearError() {
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    emit errorMessageChanged();
}

QString ArchiveViewModel::standardized(const QString& folder) {
    // Works on the text of the path without following links: "/a/x/../b/" becomes "/a/b". A
    // relative path is first resolved against the current folder.
    return QDir::cleanPath(QDir::isAbsolutePath(folder) ? folder : QDir::current().absoluteFilePath(folder));
}

QString ArchiveViewModel::fileDatesKey(const QString& archiveRoot) {
    // Cleaning the path lets different spellings of a folder share one mark: "/a/b/" and "/a/./b"
    // both give "FileDatesFixed:/a/b".
    return QString::fromLatin1(kFileDatesPrefix) + standardized(archiveRoot);
}

} // namespace brimvale
