/*
 * Builds a sync sheet model that looks as if it were in the middle of some work, while nothing
 * behind it runs. The model gets services that do nothing, and its private fields are then written
 * directly, past its own methods and signals. Most states start from one common set of devices and
 * backups, which their branch then changes. Fields that depend on each other, such as a fraction
 * and the percentage in the text, are set by hand and must be kept in step.
 */
#include "sync/SyncSheetSample.h"

#include "platform/BackgroundRunner.h"
#include "platform/BusyRegistry.h"
#include "platform/Clock.h"
#include "platform/Panels.h"
#include "platform/Trash.h"
#include "sync/SyncSheetViewModel.h"

#include <QObject>
#include <QVariant>

namespace fs = std::filesystem;

namespace brimvale {

namespace {

// A sample sheet does nothing: no dialogs (every question answers as cancelled), no trash, no work.
class QuietTrash final : public Trash {
public:
    // The view model reads an empty answer as success, so a removal would show no error although
    // nothing was moved.
    std::optional<QString> moveToTrash(const QString&) override { return std::nullopt; }
};
class IdleRunner final : public BackgroundRunner {
public:
    // The work is dropped, so its result never comes back and a busy flag set for it would stay
    // set.
    void run(std::function<void()>) override {}
};

// The services of every sample model, made once and kept for the process.
struct QuietServices {
    BusyRegistry busy;
    NoPanels panels;
    QuietTrash trash;
    IdleRunner runner;
};

QuietServices& quiet() {
    // Allocated once and not deleted, so the references the models hold stay valid until the
    // process ends, whatever the order of destruction.
    static QuietServices* services = new QuietServices;
    return *services;
}

// The archive model's folders and the two actions the sheet asks of it.
class SampleFolders final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString archiveRoot MEMBER archiveRoot CONSTANT)
    Q_PROPERTY(QString backupRoot MEMBER backupRoot CONSTANT)

public:
    using QObject::QObject;
    // Empty on purpose of being callable: the sheet can invoke both actions by name, and nothing
    // happens.
    Q_INVOKABLE void reloadArchive() {}
    Q_INVOKABLE void chooseBackupFolder() {}

    // The properties are declared constant and have no change signal, so these values must not
    // change once a binding has read them.
    QString archiveRoot = QStringLiteral("/media/anna/Photos Drive/WhatsApp Media");
    QString backupRoot = QStringLiteral("/media/anna/Photos Drive/iPhone Copies");
};

// The connected device, its stored backup and the imported run share this id, so the sample reads
// as one phone.
constexpr const char* kUDID = "00008110-001A2B3C4D5E6F70";

// Fixed moments instead of the current time keep the shown dates the same from run to run.
dunmere::Timestamp at(double secondsSince1970) {
    return dunmere::timestampFromSeconds(secondsSince1970);
}

} // namespace

// Expects a newly made model: a state writes only the fields it needs, and what an earlier call
// left in the others stays.
void SyncSheetSample::fill(SyncSheetViewModel& m, const QString& state) {
    const fs::path copies = "/media/anna/Photos Drive/iPhone Copies";
    const fs::path desktop = "/home/anna/Pictures/iPhone Copies";
    if (state == QLatin1String("start"))
        return;
    // Every row the sheet can show at once: the folder state's error and "Import Anyway" under the
    // result of an earlier run.
    if (state == QLatin1String("all-rows")) {
        // The order matters: "folder" leaves the summary and the warning of "result" in place. The
        // other way round, "result" would bring back the devices and stored backups that "folder"
        // clears and replace its folder and status.
        fill(m, QStringLiteral("result"));
        fill(m, QStringLiteral("folder"));
        return;
    }
    // The common set for the states below. A name that matches none of them ends up with just
    // this, like "devices".
    m.m_devices = {{.udid = kUDID,
                    .name = "Anna's iPhone",
                    .iosVersion = "17.5",
                    .backupPassword = dunmere::BackupPassword::off}};
    m.m_selectedDeviceUDID = kUDID;
    m.m_availableDiskBytes = 412'300'000'000;
    m.m_statusMessage = QStringLiteral("Detected Anna's iPhone (iOS 17.5).");
    m.m_storedBackups = {{copies / kUDID, kUDID, 48'200'000'000, at(1'766'700'000)}};
    // The first backup has every detail. The second has no name, product type or date, so its
    // title falls back to the id and its detail line is empty, and it is marked encrypted.
    m.m_detectedBackups = {{desktop / "00008030-000E1C2A3B4D5E6F", "00008030-000E1C2A3B4D5E6F",
                            std::string("Work iPhone"), std::string("iPhone13,2"), at(1'760'000'000), false},
                           {desktop / "00008101-0011AA22BB33CC44", "00008101-0011AA22BB33CC44", std::nullopt,
                            std::nullopt, std::nullopt, true}};
    if (state == QLatin1String("devices"))
        return;
    if (state == QLatin1String("password")) {
        // Only the password differs from "devices", which is enough to disable the backup button.
        m.m_devices.front().backupPassword = dunmere::BackupPassword::on;
        return;
    }
    if (state == QLatin1String("backing-up")) {
        m.m_isRunning = true;
        // The fraction and the percentage in the status text are separate values: 0.42 has to
        // match the 42% below.
        m.m_progressFraction = 0.42;
        m.m_statusMessage = QStringLiteral("Backing up iPhone: 42%, 8.61 GB copied");
        return;
    }
    if (state == QLatin1String("folder")) {
        m.m_devices.clear();
        m.m_selectedDeviceUDID.reset();
        m.m_storedBackups.clear();
        m.m_isScanningBackups = true;
        m.m_deniedBackupRoots = {desktop};
        // Set before the inspection result, which reads the folder back from this field.
        m.m_existingBackupFolder = "/home/anna/Old Backups/00008020-0009";
        m.m_inspectionResult = dunmere::BackupInspectionResult{
            .backupDir = *m.m_existingBackupFolder,
            .isEncrypted = false,
            .domainsFound = {},
            .hasChatStorage = false,
            .hasContactsDB = false,
            .totalManifestMediaEntries = 1204,
            .mediaFilesCount = 1204,
            .thumbnailsCount = 0,
            .missingBlobsCount = 0,
            .totalMediaBytes = 3'400'000'000,
            .mappedCount = 0,
            .unmappedCount = 1204,
            .sourceMayBeIncomplete = true,
            .completenessNote = "WhatsApp's chat database is missing: files cannot be tied to chats."};
        // Follows the rule the model applies after an inspection: no chat storage, but 1204 media
        // files to import.
        m.m_canImportWithoutChats = true;
        m.m_statusMessage = QStringLiteral("Backup inspected. Ready to import.");
        m.m_errorMessage = QStringLiteral("WhatsApp's chat database was not found in this backup.");
        return;
    }
    if (state == QLatin1String("result")) {
        m.m_existingBackupFolder = copies / kUDID;
        m.m_progressFraction = 1.0;
        // The counts add up: 640 new, 160 duplicates, 9 unmapped and 3 errors make the 812
        // scanned.
        m.m_importSummary = dunmere::ImportRunSummary{.id = "run-1",
                                                      .startedAt = at(1'766'700'000),
                                                      .finishedAt = at(1'766'700'600),
                                                      .deviceUDID = std::string(kUDID),
                                                      .deviceName = std::string("Anna's iPhone"),
                                                      .backupEncrypted = false,
                                                      .sourceMayBeIncomplete = false,
                                                      .completenessNote = "",
                                                      .totalScanned = 812,
                                                      .newlyImported = 640,
                                                      .duplicatesSkipped = 160,
                                                      .unmappedCount = 9,
                                                      .versionConflicts = 0,
                                                      .errorCount = 3,
                                                      .thumbnailsSkipped = 0,
                                                      .status = dunmere::RunStatus::completedWithErrors};
        // Worked out by the sheet's own rule from the summary just set, so the status line and the
        // result box name the same three failed files.
        m.m_statusMessage = importStatusText(*m.m_importSummary);
        m.m_warningMessage = QStringLiteral(
            "Could not read how much data is on the iPhone, so free space was not checked. A backup needs "
            "roughly as much space as the iPhone's used storage.");
    }
}

QVariantMap SyncSheetSample::make(QObject* owner, const QString& state) {
    auto& services = quiet();
    auto* model = new SyncSheetViewModel({.clock = SystemClock::shared(),
                                          .busy = services.busy,
                                          .panels = services.panels,
                                          .trash = services.trash,
                                          .runner = services.runner},
                                         owner);
    fill(*model, state);
    // The flag is false because a refresh would clear the sample's error text and, with a runner
    // that drops its work, leave the refreshing state on.
    return {{"vm", QVariant::fromValue<QObject*>(model)},
            {"archiveVM", QVariant::fromValue<QObject*>(new SampleFolders(owner))},
            {"refreshOnShow", false}};
}

} // namespace brimvale

#include "SyncSheetSample.moc"
