#pragma once

#include "core/backup/BackupLocator.h"
#include "core/backup/LocatedBackup.h"
#include "core/device/AcquisitionService.h"
#include "core/device/BackupProgressTracker.h"
#include "core/model/Models.h"
#include "platform/BackgroundCall.h"
#include "platform/BusyRegistry.h"
#include "sync/StoredBackup.h"
#include "sync/SyncSheetRules.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brimvale {

class BackgroundRunner;
class Clock;
class Panels;
class Trash;

// The sync sheet's state and its two roads into the archive: back up the connected iPhone into the
// copies folder and import that backup, or import a backup folder that already exists. It also keeps the
// lists of the backups stored in the copies folder and of those found on this computer.
//
// The application owns one for its whole life, so a road started on the sheet goes on, and is shown
// again, when the sheet is closed and opened. Lives on the main thread; device-tool calls, inspections,
// imports, scans and sizing run on the background runner and come back with queued calls. A scan,
// inspection or device listing that a newer one replaced publishes nothing.
class SyncSheetViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList devices READ deviceList NOTIFY changed)
    Q_PROPERTY(
        QString selectedDeviceUDID READ selectedDeviceUDIDText WRITE setSelectedDeviceUDID NOTIFY changed)
    Q_PROPERTY(int selectedDeviceIndex READ selectedDeviceIndex NOTIFY changed)
    Q_PROPERTY(bool hasSelectedDevice READ hasSelectedDevice NOTIFY changed)
    Q_PROPERTY(bool selectedDevicePasswordOn READ selectedDevicePasswordOn NOTIFY changed)
    Q_PROPERTY(QString existingBackupFolder READ existingBackupFolderText WRITE setExistingBackupFolderText
                   NOTIFY changed)
    Q_PROPERTY(QString freeSpaceText READ freeSpaceText NOTIFY changed)
    Q_PROPERTY(QVariantList storedBackups READ storedBackupList NOTIFY changed)
    Q_PROPERTY(QVariantList detectedBackups READ detectedBackupList NOTIFY changed)
    Q_PROPERTY(QStringList deniedBackupRoots READ deniedBackupRootList NOTIFY changed)
    Q_PROPERTY(bool isInspecting READ isInspecting NOTIFY changed)
    Q_PROPERTY(bool isScanningBackups READ isScanningBackups NOTIFY changed)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY changed)
    Q_PROPERTY(bool isRefreshingDevices READ isRefreshingDevices NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
    Q_PROPERTY(QString warningMessage READ warningMessageText NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(double progressFraction READ progressFractionValue NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    Q_PROPERTY(QVariantMap inspection READ inspectionMap NOTIFY changed)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY changed)
    Q_PROPERTY(QVariantMap summary READ summaryMap NOTIFY changed)
    Q_PROPERTY(bool canImportWithoutChats READ canImportWithoutChats NOTIFY changed)
    Q_PROPERTY(bool otherWorkRunning READ otherWorkRunning NOTIFY changed)
    Q_PROPERTY(QVariantMap controls READ controlMap NOTIFY changed)

public:
    struct Services {
        Clock& clock;
        BusyRegistry& busy;
        // The folder choice and the removal question.
        Panels& panels;
        Trash& trash;
        BackgroundRunner& runner;
        // How every device service is made (tests point it at fake tools).
        dunmere::AcquisitionService::Options acquisition = {};
        // The user's home folder, searched for backups; empty: the process's.
        std::filesystem::path home = {};
        // The discovery of backups (a seam for refusing folders in tests).
        std::function<dunmere::BackupLocator::Discovery(const std::vector<std::filesystem::path>&)> discover =
            {};
    };

    explicit SyncSheetViewModel(Services services, QObject* parent = nullptr);
    ~SyncSheetViewModel() override;

    // Free space, both backup lists and the connected iPhones.
    Q_INVOKABLE void refreshDevices(const QString& archiveRoot, const QString& backupRoot);
    // The device road for the selected iPhone: checks, backup into the copies folder, import.
    Q_INVOKABLE void runDeviceBackupAndImport(const QString& archiveRoot, const QString& backupRoot);
    Q_INVOKABLE void inspectExistingBackup(const QString& folder);
    // The folder road on the chosen folder; the flag lets it go on without the chat database.
    Q_INVOKABLE void importFromSelectedFolder(const QString& archiveRoot, bool allowWithoutChatStorage);
    // Asks the running road and its import to stop; each publishes its own end.
    Q_INVOKABLE void cancel();

    Q_INVOKABLE void refreshStoredBackups(const QString& backupRoot);
    Q_INVOKABLE void refreshDetectedBackups();
    // Asks, then moves the stored backup with that folder to the trash and lists the folder again.
    Q_INVOKABLE void removeStoredBackup(const QString& url, const QString& backupRoot);
    // The folder dialog; a chosen folder becomes the one to import and is inspected.
    Q_INVOKABLE void chooseExistingBackupFolder();
    // A listed backup's "Use": makes it the folder to import and inspects it.
    Q_INVOKABLE void useBackup(const QString& url);

    // State, read by the sheet and tests.
    const std::vector<dunmere::ConnectedDeviceInfo>& devices() const { return m_devices; }
    const std::optional<std::string>& selectedDeviceUDID() const { return m_selectedDeviceUDID; }
    std::optional<dunmere::ConnectedDeviceInfo> selectedDevice() const;
    const std::optional<std::filesystem::path>& existingBackupFolder() const {
        return m_existingBackupFolder;
    }
    void setExistingBackupFolder(std::optional<std::filesystem::path> folder);
    const std::optional<std::int64_t>& availableDiskBytes() const { return m_availableDiskBytes; }
    const std::vector<StoredBackup>& storedBackups() const { return m_storedBackups; }
    const std::vector<dunmere::LocatedBackup>& detectedBackups() const { return m_detectedBackups; }
    const std::vector<std::filesystem::path>& deniedBackupRoots() const { return m_deniedBackupRoots; }
    bool isInspecting() const { return m_isInspecting; }
    bool isScanningBackups() const { return m_isScanningBackups; }
    bool isRunning() const { return m_isRunning; }
    bool isStarting() const { return m_isStarting; }
    bool isRefreshingDevices() const { return m_isRefreshingDevices; }
    const QString& statusMessage() const { return m_statusMessage; }
    const std::optional<QString>& warningMessage() const { return m_warningMessage; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<double>& progressFraction() const { return m_progressFraction; }
    const std::optional<dunmere::BackupInspectionResult>& inspectionResult() const {
        return m_inspectionResult;
    }
    const std::optional<dunmere::ImportRunSummary>& importSummary() const { return m_importSummary; }
    bool canImportWithoutChats() const { return m_canImportWithoutChats; }
    // Another part of the app works on the archive or the copies folder.
    bool otherWorkRunning() const;
    SyncSheetControls controls() const;
    // Worker results not yet delivered (tests wait for none).
    int pendingWork() const { return m_inFlight; }

    // The QML forms.
    QVariantList deviceList() const;
    QString selectedDeviceUDIDText() const {
        return QString::fromStdString(m_selectedDeviceUDID.value_or(""));
    }
    void setSelectedDeviceUDID(const QString& udid);
    bool hasSelectedDevice() const { return selectedDevice().has_value(); }
    // The selected device's place in the list; -1 when none is selected.
    int selectedDeviceIndex() const;
    bool selectedDevicePasswordOn() const;
    QString existingBackupFolderText() const;
    void setExistingBackupFolderText(const QString& folder);
    QString freeSpaceText() const;
    QVariantList storedBackupList() const;
    QVariantList detectedBackupList() const;
    QStringList deniedBackupRootList() const;
    QString warningMessageText() const { return m_warningMessage.value_or(QString()); }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    double progressFractionValue() const { return m_progressFraction.value_or(-1); }
    bool hasProgress() const { return m_progressFraction.has_value(); }
    QVariantMap inspectionMap() const;
    bool hasSummary() const { return m_importSummary.has_value(); }
    QVariantMap summaryMap() const;
    QVariantMap controlMap() const;

signals:
    void changed();
    // A new error or a new import result: the sheet scrolls to its end so that it is seen.
    void scrollToEndRequested();

private:
    // Fills the model with sample states for the screenshot tool.
    friend class SyncSheetSample;

    template <typename Work, typename Done> void inBackground(Work work, Done done);

    void setError(std::optional<QString> message);
    void setErrorFrom(const std::exception_ptr& error);
    void setSummary(std::optional<dunmere::ImportRunSummary> summary);
    void startDeviceRoad(quint64 road, const dunmere::ConnectedDeviceInfo& device,
                         const std::filesystem::path& archiveRoot, const std::filesystem::path& backupRoot);
    void runImport(quint64 road, const std::filesystem::path& backupDir,
                   const std::filesystem::path& archiveRoot, std::optional<std::string> deviceUDID,
                   std::optional<std::string> deviceName, bool allowWithoutChatStorage,
                   std::function<void(std::exception_ptr)> done);
    void roadFailed(const std::exception_ptr& error);
    void endRoad();
    void moveToTrash(const StoredBackup& backup, const std::filesystem::path& backupRoot);

    Services m_services;

    std::vector<dunmere::ConnectedDeviceInfo> m_devices;
    std::optional<std::string> m_selectedDeviceUDID;
    std::optional<std::filesystem::path> m_existingBackupFolder;
    std::optional<std::int64_t> m_availableDiskBytes;
    std::vector<StoredBackup> m_storedBackups;
    std::vector<dunmere::LocatedBackup> m_detectedBackups;
    std::vector<std::filesystem::path> m_deniedBackupRoots;
    // The copies folder last listed: the backup search leaves it to the stored list.
    std::filesystem::path m_backupRoot;
    bool m_isInspecting = false;
    bool m_isScanningBackups = false;
    bool m_isRunning = false;
    bool m_isStarting = false;
    bool m_isRefreshingDevices = false;
    QString m_statusMessage;
    std::optional<QString> m_warningMessage;
    std::optional<double> m_progressFraction;
    dunmere::BackupProgressTracker m_backupTracker;
    std::optional<dunmere::BackupInspectionResult> m_inspectionResult;
    std::optional<dunmere::ImportRunSummary> m_importSummary;
    std::optional<QString> m_errorMessage;
    bool m_canImportWithoutChats = false;

    // The running road (advanced at each start, so late reports of an older road are dropped), its stop
    // (the backup and the step between backup and import) and its import's own stop.
    quint64 m_road = 0;
    std::stop_source m_roadStop;
    std::stop_source m_importStop;
    BusyRegistry::Hold m_backupHold;
    BusyRegistry::Hold m_importHold;
    // The newest device listing, inspection, stored-backup scan and discovery: only they publish.
    quint64 m_deviceListing = 0;
    quint64 m_inspection = 0;
    quint64 m_storedScan = 0;
    quint64 m_discovery = 0;
    int m_inFlight = 0;
};

} // namespace brimvale
