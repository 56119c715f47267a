/*
 * Drives the sync sheet: it lists devices and backups, inspects a chosen folder, and runs the two
 * roads that end in an import, one from a connected device and one from a folder. Slow work goes
 * to a worker with copies of what it needs, and its result is handled back in the model. Each kind
 * of work has a counter; a result whose number is no longer the current one is dropped. A road
 * sets the running state, holds its entry in the busy registry during each phase, and gives
 * everything back in endRoad.
 */
#include "sync/SyncSheetViewModel.h"

#include "core/archive/SyncCoordinator.h"
#include "core/backup/BackupParserError.h"
#include "core/device/CancellationError.h"
#include "platform/BackgroundCall.h"
#include "platform/Clock.h"
#include "platform/Panels.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <algorithm>
#include <memory>

namespace fs = std::filesystem;

namespace brimvale {

namespace {

fs::path pathOf(const QString& folder) {
    return fs::path(folder.toStdString());
}

QString textOf(const fs::path& folder) {
    return QString::fromStdString(folder.string());
}

// An exception pointer reveals its type only when rethrown. It must not be null, so callers test
// for an error first.
bool isChatStorageMissing(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const dunmere::BackupParserError& e) {
        return e.kind() == dunmere::BackupParserError::Kind::chatStorageMissing;
    } catch (...) {
        return false;
    }
}

// Cancellation is told by the exception's type, not its text, so that a cancelled backup gets a
// calm status line instead of an error.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const dunmere::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        // Something thrown that is not a standard exception carries no text, so a general sentence
        // stands in for it.
        return QCoreApplication::translate("SyncSheet", "Something went wrong.");
    }
}

// Carries the free space even when listing the devices failed. Exactly one of devices and error is
// set once the worker is done.
struct DeviceListing {
    std::optional<std::int64_t> freeBytes;
    std::optional<std::vector<dunmere::ConnectedDeviceInfo>> devices;
    std::exception_ptr error;
};

} // namespace

SyncSheetViewModel::SyncSheetViewModel(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_statusMessage(tr("Connect and unlock your iPhone, tap 'Trust This Computer', and click Refresh.")) {
    // An empty home or a missing discover function is filled with the real one; a caller that
    // passes its own keeps it.
    if (m_services.home.empty())
        m_services.home = QDir::homePath().toStdString();
    if (!m_services.discover)
        m_services.discover = [](const std::vector<fs::path>& roots) {
            return dunmere::BackupLocator::discover(roots);
        };
    // The controls follow the other writers of the app.
    connect(&m_services.busy, &BusyRegistry::busyChanged, this, &SyncSheetViewModel::changed);
}

SyncSheetViewModel::~SyncSheetViewModel() {
    // A road still at work stops; its results have nowhere to go.
    m_roadStop.request_stop();
    // The backup and the import listen to separate stop sources, so both are told to stop.
    m_importStop.request_stop();
}

// The work must capture copies only and not touch the model, which may be gone before it ends. The
// done part reads and writes members without a lock, so it belongs on the model's thread.
template <typename Work, typename Done> void SyncSheetViewModel::inBackground(Work work, Done done) {
    runInBackground(m_services.runner, this, std::move(work), std::move(done), &m_inFlight);
}

// Errors and results ------------------------------------------------------------------------------------

void SyncSheetViewModel::setError(std::optional<QString> message) {
    // Compared before the old message is overwritten. Clearing the error, or setting the same text
    // again, does not scroll.
    const bool scroll = message && message != m_errorMessage;
    m_errorMessage = std::move(message);
    // Announced before the scroll is asked for, so the view already knows the new row when it
    // moves to the end.
    emit changed();
    if (scroll)
        emit scrollToEndRequested();
}

void SyncSheetViewModel::setErrorFrom(const std::exception_ptr& error) {
    setError(describe(error));
}

void SyncSheetViewModel::setSummary(std::optional<dunmere::ImportRunSummary> summary) {
    // Runs are compared by id alone: setting the same run again does not move the view, while a
    // new run does.
    const auto idOf = [](const std::optional<dunmere::ImportRunSummary>& s) {
        return s ? std::optional<std::string>(s->id) : std::nullopt;
    };
    const bool scroll = idOf(summary) != idOf(m_importSummary);
    m_importSummary = std::move(summary);
    emit changed();
    if (scroll)
        emit scrollToEndRequested();
}

bool SyncSheetViewModel::otherWorkRunning() const {
    using Work = BusyRegistry::Work;
    // The sheet's own holds do not count. While this model imports, syncImport is held but so is
    // m_importHold, and the answer is false; if someone else holds syncImport, it is true.
    const auto& busy = m_services.busy;
    return busy.isHeld(Work::wizardCopy) || busy.isHeld(Work::wizardSave) ||
           busy.isHeld(Work::archiveCheck) || (busy.isHeld(Work::syncBackup) && !m_backupHold.isHeld()) ||
           (busy.isHeld(Work::syncImport) && !m_importHold.isHeld());
}

std::optional<dunmere::ConnectedDeviceInfo> SyncSheetViewModel::selectedDevice() const {
    if (!m_selectedDeviceUDID)
        return std::nullopt;
    // Looked up in the current list each time, so a selected id whose device is no longer listed
    // gives none, and the backup button goes off with it.
    for (const auto& device : m_devices)
        if (device.udid == *m_selectedDeviceUDID)
            return device;
    return std::nullopt;
}

SyncSheetControls SyncSheetViewModel::controls() const {
    const auto device = selectedDevice();
    // Worked out afresh on each call and not stored, so the controls cannot lag behind the fields
    // they depend on.
    return syncSheetControls({
        .isRunning = m_isRunning,
        .isStarting = m_isStarting,
        .otherWorkRunning = otherWorkRunning(),
        .hasSelectedDevice = device.has_value(),
        .selectedDevicePasswordOn = device && device->backupPassword == dunmere::BackupPassword::on,
        .hasExistingFolder = m_existingBackupFolder.has_value(),
        .isInspecting = m_isInspecting,
        .inspectionEncrypted = m_inspectionResult && m_inspectionResult->isEncrypted,
    });
}

void SyncSheetViewModel::setExistingBackupFolder(std::optional<fs::path> folder) {
    // Setting the same folder again emits nothing, so a text field bound in both directions does
    // not start another round of updates.
    if (folder == m_existingBackupFolder)
        return;
    m_existingBackupFolder = std::move(folder);
    emit changed();
}

// Devices ------------------------------------------------------------------------------------------------

void SyncSheetViewModel::refreshDevices(const QString& archiveRoot, const QString& backupRoot) {
    (void)archiveRoot; // the free space shown is the copies folder's
    setError(std::nullopt);
    // Each refresh takes a new number. If a second one starts before the first has answered, the
    // first answer finds a higher number and is ignored.
    const quint64 listing = ++m_deviceListing;
    m_isRefreshingDevices = true;
    emit changed();
    // Must come before the detected backups are refreshed: it records the copies folder, which the
    // detected list then leaves out.
    refreshStoredBackups(backupRoot);
    refreshDetectedBackups();
    const auto options = m_services.acquisition;
    const fs::path root = pathOf(backupRoot);
    inBackground(
        [options, root] {
            const dunmere::AcquisitionService service(options);
            DeviceListing result;
            result.freeBytes = service.availableDiskSpaceBytes(root);
            // The failure is kept as a value, so the free space measured just before still reaches
            // the sheet.
            try {
                result.devices = service.listConnectedDevices();
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        },
        [this, listing](Outcome<DeviceListing> outcome) {
            if (listing != m_deviceListing)
                return;
            m_isRefreshingDevices = false;
            const DeviceListing& result = *outcome.value;
            m_availableDiskBytes = result.freeBytes;
            // After a failed listing the devices and the selection stay as they were; only the
            // free space is new.
            if (result.error) {
                setErrorFrom(result.error);
                return;
            }
            // No error means the worker has set the list, though it may be empty.
            m_devices = *result.devices;
            if (!m_devices.empty()) {
                const auto& first = m_devices.front();
                // The first device listed becomes the selected one after each successful refresh,
                // whatever was selected before.
                m_selectedDeviceUDID = first.udid;
                m_statusMessage = tr("Detected ") + deviceLabel(first) + QStringLiteral(".");
            } else {
                m_selectedDeviceUDID.reset();
                m_statusMessage = tr(
                    "No iPhone detected over USB. You can also import from an existing local backup folder.");
            }
            emit changed();
        });
}

// Inspection --------------------------------------------------------------------------------------------

void SyncSheetViewModel::inspectExistingBackup(const QString& folderText) {
    const fs::path folder = pathOf(folderText);
    setError(std::nullopt);
    // The earlier result goes at once, so the sheet does not show one folder's counts while
    // another is being read.
    m_inspectionResult.reset();
    m_isInspecting = true;
    m_statusMessage =
        tr("Inspecting ") + QString::fromStdString(folder.filename().string()) + QStringLiteral("…");
    emit changed();
    // Starting another inspection makes this number outdated, so a slow earlier folder cannot
    // overwrite the later one.
    const quint64 inspection = ++m_inspection;
    inBackground([folder] { return dunmere::SyncCoordinator().inspectBackup(folder); },
                 [this, folder, inspection](Outcome<dunmere::BackupInspectionResult> outcome) {
                     // Only the newest inspection speaks; it alone ends the busy state.
                     if (inspection != m_inspection)
                         return;
                     m_isInspecting = false;
                     if (outcome.error) {
                         setErrorFrom(outcome.error);
                         return;
                     }
                     // The user may have chosen another folder meanwhile. The busy state has ended
                     // by now, but the result describes the wrong folder and is not kept.
                     if (m_existingBackupFolder != folder) {
                         emit changed();
                         return;
                     }
                     const auto& result = *outcome.value;
                     m_inspectionResult = result;
                     // Offers the import without chats only when there is something to import: no
                     // chat storage and 1204 media files allow it, no chat storage and 0 files do
                     // not.
                     m_canImportWithoutChats = !result.hasChatStorage && result.mediaFilesCount > 0;
                     m_statusMessage = result.isEncrypted ? tr("Backup is encrypted.")
                                                          : tr("Backup inspected. Ready to import.");
                     emit changed();
                 });
}

void SyncSheetViewModel::useBackup(const QString& url) {
    // The folder is chosen first, because the inspection keeps its result only if the folder is
    // still the chosen one.
    setExistingBackupFolder(pathOf(url));
    inspectExistingBackup(url);
}

// The device road ------------------------------------------------------------------------------------------

void SyncSheetViewModel::runDeviceBackupAndImport(const QString& archiveRootText,
                                                  const QString& backupRootText) {
    // The controls are asked again here, so a call that arrives while the button is disabled
    // starts nothing. The device is copied, and a later refresh cannot change it under the road.
    const auto device = selectedDevice();
    if (!device || !controls().backUp)
        return;
    const fs::path archiveRoot = pathOf(archiveRootText);
    const fs::path backupRoot = pathOf(backupRootText);
    m_warningMessage.reset();
    m_canImportWithoutChats = false;
    setError(std::nullopt);
    setSummary(std::nullopt);
    // The checks measure the device's backup folder and ask the drive: on a worker, with the controls
    // held meanwhile so that the road cannot be started twice.
    m_isStarting = true;
    const quint64 road = ++m_road;
    // A stop source stays stopped once used, so each road needs a new one; with the old one, a
    // road after a cancelled one would end at once.
    m_roadStop = std::stop_source();
    emit changed();
    const auto options = m_services.acquisition;
    inBackground(
        [options, device = *device, backupRoot] {
            return dunmere::AcquisitionService(options).preflightBackup(device, backupRoot);
        },
        [this, road, device = *device, archiveRoot, backupRoot](Outcome<std::optional<std::string>> checked) {
            if (road != m_road)
                return;
            m_isStarting = false;
            // The road had not yet been marked as running and holds nothing in the registry, so
            // there is nothing more to undo.
            if (checked.error) {
                setErrorFrom(checked.error);
                return;
            }
            // A text from the checks is only a warning: it is shown, and the road goes on. A check
            // that fails outright arrives as an error instead.
            if (*checked.value)
                m_warningMessage = QString::fromStdString(**checked.value);
            // Cancel was pressed during the checks. They are not interrupted, so the request is
            // noticed here, before the backup starts.
            if (m_roadStop.stop_requested()) {
                m_statusMessage = tr("Cancelled.");
                emit changed();
                return;
            }
            startDeviceRoad(road, device, archiveRoot, backupRoot);
        });
}

void SyncSheetViewModel::startDeviceRoad(quint64 road, const dunmere::ConnectedDeviceInfo& device,
                                         const fs::path& archiveRoot, const fs::path& backupRoot) {
    m_isRunning = true;
    m_progressFraction.reset();
    // A fresh tracker, so that the figures of an earlier backup do not mix with this one.
    m_backupTracker = dunmere::BackupProgressTracker();
    m_statusMessage = tr("Starting iPhone backup to ") + textOf(backupRoot) +
                      tr("... Enter your device passcode on the iPhone if prompted.");
    // Tells the rest of the app that the copies folder is being written. The progress handler
    // below also relies on it to know that the backup is still on.
    m_backupHold = m_services.busy.hold(BusyRegistry::Work::syncBackup);
    emit changed();

    QPointer<SyncSheetViewModel> self(this);
    auto progress = [self, road](const dunmere::AcquisitionProgress& line) {
        // The report is posted to the application object, which outlives the sheet, and the model
        // pointer is tested only when the posted call runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, road, line] {
                // Drops reports that come too late: the sheet is gone, another road has begun, or
                // the backup has ended and its hold was released. Without the last test a queued
                // line could overwrite the import's status.
                if (!self || self->m_road != road || !self->m_backupHold.isHeld())
                    return;
                // The time comes from the injected clock, turned from milliseconds to seconds:
                // 1500 becomes 1.5.
                const auto now = dunmere::timestampFromSeconds(
                    static_cast<double>(self->m_services.clock.now().toMSecsSinceEpoch()) / 1000.0);
                // When the tracker reports no change, the sheet is not redrawn.
                if (!self->m_backupTracker.consume(line, now))
                    return;
                self->m_progressFraction = self->m_backupTracker.fraction();
                self->m_statusMessage = backupStatusText(self->m_backupTracker);
                emit self->changed();
            },
            Qt::QueuedConnection);
    };
    const auto options = m_services.acquisition;
    // The worker gets a token of this road's source, so replacing the source for a later road does
    // not affect it.
    const std::stop_token stop = m_roadStop.get_token();
    const std::string udid = device.udid;
    inBackground(
        [options, udid, backupRoot, progress, stop] {
            return dunmere::AcquisitionService(options).createOrUpdateBackup(udid, backupRoot, progress,
                                                                             stop);
        },
        [this, road, device, archiveRoot, backupRoot](Outcome<fs::path> backedUp) {
            if (road != m_road)
                return;
            // Released as soon as the backup ends; the import takes a hold of its own. The running
            // state stays on in between, so the controls remain locked.
            m_backupHold.reset();
            // Every end of the road from here on goes through this: the state is released and the
            // copies folder listed again, since even a cancelled backup may have changed it.
            auto finish = [this, backupRoot] {
                endRoad();
                refreshStoredBackups(textOf(backupRoot));
            };
            if (backedUp.error) {
                // A cancelled backup is not a failure: it gets a status line, while other errors
                // go to the error row.
                if (isCancellation(backedUp.error))
                    m_statusMessage =
                        tr("Cancelled. The partial backup was kept; the next sync continues from it.");
                else
                    roadFailed(backedUp.error);
                finish();
                return;
            }
            // The new backup becomes the chosen folder, so if the import fails or is cancelled it
            // can be imported again without another backup.
            setExistingBackupFolder(*backedUp.value);
            // A cancel that came while the backup was ending stops the road here, before any import.
            if (m_roadStop.stop_requested()) {
                m_statusMessage =
                    tr("Cancelled. The backup was kept; you can import it from the list below.");
                finish();
                return;
            }
            // This road does not accept a backup without the chat database. Such a failure turns
            // on the offer to import without chats, which the folder road then carries out.
            runImport(road, *backedUp.value, archiveRoot, device.udid, device.name, false,
                      [this, finish](std::exception_ptr error) {
                          if (error)
                              roadFailed(error);
                          finish();
                      });
        });
}

// The folder road ------------------------------------------------------------------------------------------

void SyncSheetViewModel::importFromSelectedFolder(const QString& archiveRootText,
                                                  bool allowWithoutChatStorage) {
    if (!m_existingBackupFolder)
        return;
    // One writer at a time: never a second road, nor a road beside the wizard or a check.
    if (m_isRunning || m_isStarting || otherWorkRunning())
        return;
    // Set at once, because this road has no checks of its own before the import.
    m_isRunning = true;
    m_warningMessage.reset();
    m_canImportWithoutChats = false;
    setError(std::nullopt);
    setSummary(std::nullopt);
    const quint64 road = ++m_road;
    m_roadStop = std::stop_source();
    // A folder says nothing sure about its device here, so id and name are left out.
    runImport(road, *m_existingBackupFolder, pathOf(archiveRootText), std::nullopt, std::nullopt,
              allowWithoutChatStorage, [this](std::exception_ptr error) {
                  if (error) {
                      // This road has no words of its own for a cancellation: every failure is shown.
                      setErrorFrom(error);
                      // Turns on the offer to import without chats only for this one failure. The
                      // signal sent when the road ends carries it to the sheet.
                      m_canImportWithoutChats = isChatStorageMissing(error);
                  }
                  endRoad();
              });
}

// The import both roads end in ------------------------------------------------------------------------------

void SyncSheetViewModel::runImport(quint64 road, const fs::path& backupDir, const fs::path& archiveRoot,
                                   std::optional<std::string> deviceUDID,
                                   std::optional<std::string> deviceName, bool allowWithoutChatStorage,
                                   std::function<void(std::exception_ptr)> done) {
    // The caller has already marked the road as running and passes its number. The done function
    // gets null on success or the error, and is not called for a road that has been replaced.
    m_statusMessage = tr("Importing media from ") + QString::fromStdString(backupDir.filename().string()) +
                      QStringLiteral("...");
    m_progressFraction.reset();
    // A cancel made before this point is not seen by the new source, which is why the device road
    // tests its own source before coming here.
    m_importStop = std::stop_source();
    m_importHold = m_services.busy.hold(BusyRegistry::Work::syncImport);
    emit changed();

    QPointer<SyncSheetViewModel> self(this);
    auto progress = [self, road](const dunmere::SyncProgress& report) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, road, report] {
                // As with the backup, a report that is still queued when the import has ended, or
                // belongs to an earlier road, must not change the sheet.
                if (!self || self->m_road != road || !self->m_importHold.isHeld())
                    return;
                self->m_statusMessage = tr("Importing ") + QString::number(report.processed) +
                                        QStringLiteral("/") + QString::number(report.total) +
                                        QStringLiteral(": ") + QString::fromStdString(report.currentFile);
                // A total of zero would mean dividing by zero, so the fraction then stays as it
                // was. Otherwise 203 of 812 gives 0.25.
                if (report.total > 0)
                    self->m_progressFraction =
                        static_cast<double>(report.processed) / static_cast<double>(report.total);
                emit self->changed();
            },
            Qt::QueuedConnection);
    };
    const std::stop_token stop = m_importStop.get_token();
    inBackground(
        [backupDir, archiveRoot, deviceUDID, deviceName, allowWithoutChatStorage, progress, stop] {
            return dunmere::SyncCoordinator().importFromBackup(
                {.backupDir = backupDir,
                 .archiveRoot = archiveRoot,
                 .deviceUDID = deviceUDID,
                 .deviceName = deviceName,
                 .limit = std::nullopt,
                 .allowWithoutChatStorage = allowWithoutChatStorage,
                 .progressHandler = progress,
                 .stopToken = stop,
                 .indexRebuilt = {}});
        },
        [this, road, done = std::move(done)](Outcome<dunmere::ImportRunSummary> imported) {
            if (road != m_road)
                return;
            // Released before the result is written, so that progress reports still in the queue
            // cannot replace the final status.
            m_importHold.reset();
            if (imported.error) {
                // The summary was cleared when the road began, so after a failure there is no
                // result box, only what the caller makes of the error.
                done(imported.error);
                return;
            }
            // Set before the summary, whose change signal then shows both together.
            m_statusMessage = importStatusText(*imported.value);
            setSummary(*imported.value);
            done(nullptr);
        });
}

void SyncSheetViewModel::roadFailed(const std::exception_ptr& error) {
    // Set before the error, because setting the error is what tells the sheet to look again.
    m_canImportWithoutChats = isChatStorageMissing(error);
    setErrorFrom(error);
}

// Can follow any end of a road: a hold that was already released, as the backup's is before the
// import, is simply reset again.
void SyncSheetViewModel::endRoad() {
    m_isRunning = false;
    m_backupHold.reset();
    m_importHold.reset();
    emit changed();
}

// Only asks for the stop. The road stays marked as running until its worker returns, and the
// handler there writes the final status.
void SyncSheetViewModel::cancel() {
    m_statusMessage = tr("Cancelling...");
    emit changed();
    // Both are stopped because cancel does not know the phase: one source reaches the import, the
    // other the checks and the backup.
    m_importStop.request_stop();
    m_roadStop.request_stop();
}

// Stored and detected backups ----------------------------------------------------------------------------

void SyncSheetViewModel::refreshStoredBackups(const QString& backupRootText) {
    const fs::path root = pathOf(backupRootText);
    // Kept in normal form, so that "/a/./b" and "/a/b" count as the same folder when the detected
    // list is built.
    m_backupRoot = root.lexically_normal();
    m_isScanningBackups = true;
    emit changed();
    const quint64 scan = ++m_storedScan;
    inBackground([root] { return listStoredBackups(root); },
                 [this, scan](Outcome<std::vector<StoredBackup>> listed) {
                     // Only the newest scan publishes its list and ends the measuring.
                     if (scan != m_storedScan)
                         return;
                     // A scan that failed gives an empty list rather than the old one, which may
                     // belong to another folder.
                     m_storedBackups = listed.value ? std::move(*listed.value) : std::vector<StoredBackup>();
                     m_isScanningBackups = false;
                     emit changed();
                 });
}

void SyncSheetViewModel::refreshDetectedBackups() {
    // Where backups live on this computer (the default copies folder, and a Mac home's backup folder
    // where there is one), less the copies folder in use, whose backups the stored list shows.
    std::vector<fs::path> roots;
    for (const auto& root : dunmere::BackupLocator::searchRoots(m_services.home, {}, {})) {
        // With no copies folder known yet, nothing is left out.
        if (m_backupRoot.empty() || root.lexically_normal() != m_backupRoot)
            roots.push_back(root);
    }
    // Copied for the worker, which must not reach into the model's services.
    const auto discover = m_services.discover;
    const quint64 discovery = ++m_discovery;
    inBackground([discover, roots] { return discover(roots); },
                 [this, discovery](Outcome<dunmere::BackupLocator::Discovery> found) {
                     // A discovery that failed leaves the earlier lists in place, unlike the
                     // stored scan.
                     if (discovery != m_discovery || !found.value)
                         return;
                     m_detectedBackups = found.value->backups;
                     m_deniedBackupRoots = found.value->deniedRoots;
                     emit changed();
                 });
}

void SyncSheetViewModel::removeStoredBackup(const QString& url, const QString& backupRootText) {
    const fs::path folder = pathOf(url);
    // Only a backup in the list now shown can be removed; any other path is ignored before a
    // question is asked.
    const auto match = std::find_if(m_storedBackups.begin(), m_storedBackups.end(),
                                    [&folder](const StoredBackup& b) { return b.url == folder; });
    if (match == m_storedBackups.end() || !controls().storedRemove)
        return;
    // A copy, because a scan may replace the list while the question is open.
    const StoredBackup backup = *match;
    const Panels::AlertRequest alert{tr("Remove this iPhone backup?"), removalText(backup),
                                     tr("Move to Trash"), tr("Cancel")};
    QPointer<SyncSheetViewModel> self(this);
    const fs::path backupRoot = pathOf(backupRootText);
    // The answer may come after the sheet has closed, so the model is tested along with it.
    m_services.panels.confirm(alert, [self, backup, backupRoot](bool confirmed) {
        if (self && confirmed)
            self->moveToTrash(backup, backupRoot);
    });
}

// Runs after the user has answered. A road or another writer may have started while the question
// was open, so the permission is checked a second time.
void SyncSheetViewModel::moveToTrash(const StoredBackup& backup, const fs::path& backupRoot) {
    // The backup in use by a road, or by another part of the app, stays where it is.
    if (!controls().storedRemove)
        return;
    // Only a folder directly inside the copies folder is ever moved; either way the folder is listed again.
    const fs::path folder = backup.url.lexically_normal();
    // For the copies folder "/a", the backup "/a/x" passes, while "/a/x/y" and "/b/x" do not. Both
    // sides are normalized first, so a ".." in the path cannot pass for a direct child.
    if (folder.parent_path() == backupRoot.lexically_normal() && !folder.filename().empty()) {
        // The answer is the failure's text; none means the folder was moved.
        if (const auto failure = m_services.trash.moveToTrash(textOf(folder)))
            setError(*failure);
    }
    refreshStoredBackups(textOf(backupRoot));
}

void SyncSheetViewModel::chooseExistingBackupFolder() {
    if (!controls().chooseFolder)
        return;
    QPointer<SyncSheetViewModel> self(this);
    // A dismissed dialog gives no folder, and the earlier choice and its inspection stay.
    m_services.panels.chooseFolder({tr("Select iPhone Backup Folder"), QString(), QString()},
                                   [self](std::optional<QString> folder) {
                                       if (self && folder)
                                           self->useBackup(*folder);
                                   });
}

// The QML forms
// ----------------------------------------------------------------------------------------------

QVariantList SyncSheetViewModel::deviceList() const {
    QVariantList list;
    for (const auto& device : m_devices)
        list.append(
            QVariantMap{{"udid", QString::fromStdString(device.udid)}, {"label", deviceLabel(device)}});
    return list;
}

void SyncSheetViewModel::setSelectedDeviceUDID(const QString& udid) {
    std::optional<std::string> value;
    // Empty text from the sheet means that no device is selected.
    if (!udid.isEmpty())
        value = udid.toStdString();
    if (value == m_selectedDeviceUDID)
        return;
    m_selectedDeviceUDID = value;
    emit changed();
}

int SyncSheetViewModel::selectedDeviceIndex() const {
    // Gives the row in the same order as deviceList, or -1 when nothing is selected or the
    // selected device is not in the list.
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        if (m_selectedDeviceUDID == m_devices[i].udid)
            return static_cast<int>(i);
    return -1;
}

bool SyncSheetViewModel::selectedDevicePasswordOn() const {
    const auto device = selectedDevice();
    return device && device->backupPassword == dunmere::BackupPassword::on;
}

QString SyncSheetViewModel::existingBackupFolderText() const {
    return m_existingBackupFolder ? textOf(*m_existingBackupFolder) : QString();
}

void SyncSheetViewModel::setExistingBackupFolderText(const QString& folder) {
    // Empty text clears the choice, instead of choosing an empty path.
    setExistingBackupFolder(folder.isEmpty() ? std::nullopt : std::optional<fs::path>(pathOf(folder)));
}

QString SyncSheetViewModel::freeSpaceText() const {
    return m_availableDiskBytes ? byteText(*m_availableDiskBytes) : QString();
}

QVariantList SyncSheetViewModel::storedBackupList() const {
    // Asked once for the whole list, so all rows agree on what is enabled.
    const SyncSheetControls c = controls();
    QVariantList list;
    for (const auto& backup : m_storedBackups)
        list.append(QVariantMap{{"url", textOf(backup.url)},
                                {"udid", QString::fromStdString(backup.udid)},
                                {"sizeLine", storedSizeLine(backup)},
                                {"useEnabled", c.storedUse},
                                {"removeEnabled", c.storedRemove}});
    return list;
}

QVariantList SyncSheetViewModel::detectedBackupList() const {
    const bool useEnabled = controls().detectedUse;
    QVariantList list;
    for (const auto& backup : m_detectedBackups) {
        // With no folder chosen this is false for each row. The chosen row reads "Selected" and
        // its button is off even when the others are usable.
        const bool selected = m_existingBackupFolder == backup.url;
        list.append(QVariantMap{{"url", textOf(backup.url)},
                                {"title", detectedTitle(backup)},
                                {"detail", detectedDetailLine(backup)},
                                {"encrypted", backup.isEncrypted},
                                {"buttonTitle", selected ? tr("Selected") : tr("Use")},
                                {"useEnabled", useEnabled && !selected}});
    }
    return list;
}

QStringList SyncSheetViewModel::deniedBackupRootList() const {
    QStringList list;
    for (const auto& root : m_deniedBackupRoots)
        list << textOf(root);
    return list;
}

QVariantMap SyncSheetViewModel::inspectionMap() const {
    const InspectionLines lines = inspectionLines(m_isInspecting, m_inspectionResult);
    // Indexed by the enum's value, so the order must follow InspectionLines::Kind: encrypted is 2
    // and gives "encrypted". A new kind needs its name added at the same place.
    static const char* const kinds[] = {"none", "inspecting", "encrypted", "found"};
    return {{"kind", QString::fromLatin1(kinds[static_cast<int>(lines.kind)])},
            {"line", lines.line},
            {"note", lines.note}};
}

QVariantMap SyncSheetViewModel::summaryMap() const {
    // An empty map tells the sheet that there is no run to show.
    if (!m_importSummary)
        return {};
    const SummaryView view = summaryView(*m_importSummary);
    return {{"heading", view.heading},
            {"warning", view.tone == SummaryView::Tone::warning},
            {"counts", view.counts},
            {"failures", view.failures},
            {"note", view.note}};
}

QVariantMap SyncSheetViewModel::controlMap() const {
    const SyncSheetControls c = controls();
    // The switches for stored and detected backups are not here, because their lists carry them
    // row by row.
    return {{"close", c.close},
            {"refresh", c.refresh},
            {"changeFolder", c.changeFolder},
            {"backUp", c.backUp},
            {"chooseFolder", c.chooseFolder},
            {"importSelected", c.importSelected},
            {"importAnyway", c.importAnyway}};
}

} // namespace brimvale
