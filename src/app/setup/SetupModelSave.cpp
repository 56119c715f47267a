// SetupModel: the save: the import, the check after it and the report the done stage reads.
#include "archive/ArchiveViewModel.h"
#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/SyncCoordinator.h"
#include "core/platform/DiskSpace.h"
#include "platform/KeepAwake.h"
#include "platform/Notifier.h"
#include "setup/SaveOutcome.h"
#include "setup/SetupModel.h"
#include "setup/SetupModelParts.h"
#include "usage/Usage.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace fs = std::filesystem;

namespace brimvale {

namespace {

// Thirty days: files checked more recently are not checked again after a save.
constexpr double kCheckDueAge = 2592000;

// What the import job hands to its completion callback. newBytes is the growth of the archive
// index's byte total across the import, not the size of the backup.
struct ImportOutcome {
    dunmere::ImportRunSummary summary;
    std::optional<dunmere::ImportSizes> sizes;
    std::int64_t newBytes = 0;
};

// The check's result travels with an optional report, so a report that can't be built leaves the
// verification result usable.
struct CheckOutcome {
    dunmere::ArchiveVerifier::Result result;
    std::optional<dunmere::CoverageReport> report;
};

// Reads the byte total from the archive's index, or returns the fallback when openExisting yields
// no store. The first call passes 0 for an archive that doesn't exist yet. The second passes the
// earlier total, so an index that can't be opened then counts as no growth: 500 - 500 = 0, not
// -500.
std::int64_t archiveBytes(const fs::path& root, std::int64_t fallback) {
    const auto store = dunmere::ArchiveIndexStore::openExisting(root);
    return store ? store->totals().totalBytes() : fallback;
}

} // namespace

// Chains up to three background jobs: the import, the check, and a size measurement if the wizard
// made a temporary copy. Each job starts from the completion callback of the one before, and
// conclude ends the successful path. Callers set m_usedExistingBackup before calling, because the
// source reported with the save is read from it straight away.
void SetupModel::startSave(const fs::path& backupDir, std::optional<std::string> deviceUDID,
                           std::optional<std::string> deviceName) {
    // The keep-awake request and the busy hold last through the import, the check and the
    // measurement. endSaveWork releases both, from conclude on success or from saveFailed on an
    // error.
    m_services.keepAwake.begin(tr("Saving WhatsApp media"));
    m_saveHold = m_services.busy.hold(BusyRegistry::Work::wizardSave);
    m_saveProcessed = 0;
    m_saveTotal = 0;
    m_checking = false;
    emit changed();
    const fs::path root = archiveRoot();
    const double startedAt = monotonic();
    // Shared between the callbacks, so values recorded after the import are still there when
    // conclude or saveFailed sends the single save_ended event.
    auto fields = std::make_shared<UsageFields>(UsageFields{
        {"source", m_usedExistingBackup ? UsageValue::word("existing_backup") : UsageValue::word("iphone")},
        {"mode", UsageValue(modeWord())}});

    // A stop source can't be reset once a stop is requested. A fresh one keeps an earlier stop
    // from ending this save at once; the import and the check both watch its token.
    m_workStop = std::stop_source();
    const std::stop_token stop = m_workStop.get_token();
    // Identifies this save. Callbacks compare their captured number with m_workRun and do nothing
    // when the two differ, so late results can't overwrite newer state.
    const quint64 run = m_workRun;
    QPointer<SetupModel> self(this);
    // Runs inside the import job, so it touches no member of the model. It copies the two counts
    // and queues the update on the application object's thread.
    auto progress = [self, run](const dunmere::SyncProgress& p) {
        const int processed = static_cast<int>(p.processed);
        const int total = static_cast<int>(p.total);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, run, processed, total] {
                // Checked when the queued call runs, not when it is posted: the model may have
                // been destroyed or the run replaced in between.
                if (!self || self->m_workRun != run)
                    return;
                self->m_saveProcessed = processed;
                self->m_saveTotal = total;
                emit self->changed();
            },
            Qt::QueuedConnection);
    };
    inBackground(
        [backupDir, root, deviceUDID, deviceName, progress, stop] {
            ImportOutcome outcome;
            // Must be read before the import adds anything, or newBytes would miss part of the
            // growth.
            const std::int64_t before = archiveBytes(root, 0);
            dunmere::SyncCoordinator coordinator;
            outcome.summary = coordinator.importFromBackup({.backupDir = backupDir,
                                                            .archiveRoot = root,
                                                            .deviceUDID = deviceUDID,
                                                            .deviceName = deviceName,
                                                            .limit = std::nullopt,
                                                            .allowWithoutChatStorage = false,
                                                            .progressHandler = progress,
                                                            .stopToken = stop});
            // The sizes belong to the import just run, so they are read from the same coordinator
            // before it goes out of scope.
            outcome.sizes = coordinator.lastSizes();
            outcome.newBytes = archiveBytes(root, before) - before;
            return outcome;
        },
        [this, run, root, backupDir, fields, startedAt, stop, self](Outcome<ImportOutcome> imported) {
            if (run != m_workRun)
                return;
            // The error is handled before the value is touched, because the check's callback below
            // moves the value out without testing it.
            if (imported.error) {
                saveFailed(run, imported.error, fields, startedAt);
                return;
            }
            (*fields)["seconds"] = UsageValue::seconds(monotonic() - startedAt);
            // "seconds" now holds the import time alone. "check_seconds" counts from here until
            // conclude runs, so it also includes measuring the temporary copy.
            const double checkStartedAt = monotonic();
            m_checking = true;
            emit changed();
            // One timestamp serves both the verifier and the report, so the two judge the files'
            // age against the same moment.
            const auto now = wallNow();
            // A total below 1 counts as complete, which avoids dividing by zero when no file is
            // due. Otherwise 30 of 120 gives 0.25.
            auto checkProgress = [self, run](std::int64_t done, std::int64_t total) {
                const double fraction =
                    total < 1 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, run, fraction] {
                        if (!self || self->m_workRun != run)
                            return;
                        self->m_checkFraction = fraction;
                        emit self->changed();
                    },
                    Qt::QueuedConnection);
            };
            inBackground(
                [root, now, checkProgress, stop] {
                    CheckOutcome outcome;
                    // The check opens its own index store inside its job, so it reads the archive
                    // as the finished import left it.
                    dunmere::ArchiveIndexStore index(root);
                    dunmere::ArchiveVerifier verifier(root, index);
                    outcome.result = verifier.verify(dunmere::ArchiveVerifier::Scope::due(kCheckDueAge), now,
                                                     checkProgress, stop);
                    // The done stage's advice; a report that cannot be read leaves it to the counts.
                    try {
                        outcome.report = dunmere::CoverageReport::build(index, false, now);
                    } catch (const std::exception&) {
                    }
                    return outcome;
                },
                [this, run, backupDir, fields, startedAt, checkStartedAt,
                 result = std::move(*imported.value)](Outcome<CheckOutcome> checked) {
                    if (run != m_workRun)
                        return;
                    // A failed check ends the save as failed even though the import went through;
                    // m_summary is not updated in that case.
                    if (checked.error) {
                        saveFailed(run, checked.error, fields, startedAt);
                        return;
                    }
                    // Stored before conclude is called, because conclude dereferences
                    // m_verifyResult and reads m_report.
                    m_verifyResult = checked.value->result;
                    m_report = std::move(checked.value->report);
                    m_summary = result.summary;
                    emit changed();
                    // The common end of a successful save, reached directly or after the
                    // measurement. It tests the run number again because the measurement takes
                    // time in which the run may change.
                    auto conclude = [this, run, fields, checkStartedAt, result](qint64 copyBytes) {
                        if (run != m_workRun)
                            return;
                        m_temporaryCopyBytes = copyBytes;
                        endSaveWork();
                        const auto& summary = result.summary;
                        const auto& verified = *m_verifyResult;
                        auto& f = *fields;
                        f["result"] = UsageValue::word("finished");
                        f["check_seconds"] = UsageValue::seconds(monotonic() - checkStartedAt);
                        f["files_found"] = UsageValue::count(summary.totalScanned);
                        f["files_new"] = UsageValue::count(summary.newlyImported);
                        f["files_already_saved"] = UsageValue::count(summary.duplicatesSkipped);
                        f["files_without_chat"] = UsageValue::count(summary.unmappedCount);
                        f["files_failed"] = UsageValue::count(summary.errorCount);
                        f["new_mb"] = UsageValue::mb(result.newBytes);
                        f["checked"] = UsageValue::count(verified.checked);
                        f["check_failed"] = UsageValue::count(verified.failed());
                        if (result.sizes) {
                            f["whatsapp_mb"] = UsageValue::mb(result.sizes->sourceBytes);
                            // Both cleared figures must be present before usage is asked, and the
                            // fields are added only when newlyCleared returns a pair.
                            if (result.sizes->clearedFiles && result.sizes->clearedBytes) {
                                if (const auto cleared = m_services.usage.newlyCleared(
                                        *result.sizes->clearedFiles, *result.sizes->clearedBytes)) {
                                    f["cleared_files"] = cleared->first;
                                    f["cleared_mb"] = cleared->second;
                                }
                            }
                        }
                        if (m_temporaryCopyBytes > 0)
                            f["copy_size_mb"] = UsageValue::mb(m_temporaryCopyBytes);
                        m_services.usage.track("save_ended", f);
                        m_services.usage.saveFinished();
                        // A missing report is passed as a null pointer, so the notice then rests
                        // on the summary and the check alone.
                        const SaveNotice notice =
                            saveNotice(summary, verified, m_report ? &*m_report : nullptr);
                        notify(notice.title, notice.body);
                        m_services.archive.reloadArchive();
                        m_services.archive.trackTotals();
                        // Comes last, so the done stage opens with the summary, check result,
                        // report and copy size already in place.
                        go(Step::done);
                    };
                    // With an existing backup there is no temporary copy to measure. Passing 0
                    // also replaces a size left from an earlier save and keeps copy_size_mb out of
                    // the event.
                    if (!m_createdTemporaryCopy) {
                        conclude(0);
                        return;
                    }
                    // Sizing a whole backup folder can take long, so it runs in the background. If
                    // it fails, the size becomes 0 and the save still concludes as finished.
                    inBackground(
                        [backupDir] {
                            return static_cast<qint64>(dunmere::DiskSpace::directorySize(backupDir));
                        },
                        [conclude](Outcome<qint64> measured) { conclude(measured.value.value_or(0)); });
                });
        });
}

void SetupModel::endSaveWork() {
    m_services.keepAwake.end();
    m_saveHold.reset();
}

// Shared by the import and the check. "seconds" is written again here as the time since the save
// began, so after a failed check it covers both phases instead of the import alone.
void SetupModel::saveFailed(quint64 run, const std::exception_ptr& error, std::shared_ptr<UsageFields> fields,
                            double startedAt) {
    if (run != m_workRun)
        return;
    endSaveWork();
    auto& f = *fields;
    f["seconds"] = UsageValue::seconds(monotonic() - startedAt);
    f["result"] = UsageValue::word("failed");
    f["error"] = UsageValue::error(error);
    m_services.usage.track("save_ended", f);
    setProblem(FriendlyError(error, "saving your media"));
}

// Runs the whole save again from the remembered backup folder, with a new stop source and zeroed
// counts. Without such a folder there is nothing to import, so the wizard goes back to connecting
// a phone. The old problem is cleared first so it doesn't stay up during the new attempt.
void SetupModel::retrySave() {
    if (!m_savedBackupDir) {
        go(Step::connect);
        return;
    }
    setProblem(std::nullopt);
    startSave(*m_savedBackupDir, m_selectedUDID,
              m_device ? std::optional<std::string>(m_device->name) : std::optional<std::string>());
}

// Drops the message while the application is active, since the done stage already shows the
// outcome there.
void SetupModel::notify(const QString& title, const QString& body) {
    if (m_services.applicationActive())
        return;
    m_services.notifier.notify(title, body);
}

} // namespace brimvale
