// SetupModel: the device copy and its progress, pause and failures.
#include "core/device/AcquisitionError.h"
#include "core/device/CancellationError.h"
#include "core/platform/SafePath.h"
#include "platform/KeepAwake.h"
#include "setup/SetupModel.h"
#include "setup/SetupModelParts.h"
#include "usage/Usage.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <system_error>

namespace fs = std::filesystem;
using dunmere::AcquisitionError;

namespace brimvale {

using setup_detail::contains;
using setup_detail::onExternalDrive;

// Copies the phone on a worker and turns its progress and its end into model state. Starting
// resets the progress, takes the keep-awake and busy holds and hands the worker a stop token.
// Progress lines are queued to the application's thread, and copyEnded sorts the result: success
// goes on to saving, a pause or an unplugged phone waits to be continued, an encrypted backup
// opens the password guide, and other failures are shown. The run number in m_workRun lets late
// progress and results of an earlier run be dropped.
void SetupModel::startCopy() {
    // The id becomes a folder name below the copies folder: only a plain device id may.
    if (!m_selectedUDID || !dunmere::platform::isSafeDeviceID(*m_selectedUDID)) {
        go(Step::connect);
        return;
    }
    const std::string udid = *m_selectedUDID;
    m_copyFinished = false;
    m_disconnectedDuringCopy = false;
    m_copyFraction.reset();
    m_copyBytes = 0;
    m_copyTracker = dunmere::BackupProgressTracker();
    m_copyStartedAt = wallNow();
    m_copyPassedPasscodePrompt = false;
    m_services.keepAwake.begin(tr("Copying WhatsApp media from iPhone"));
    m_copyHold = m_services.busy.hold(BusyRegistry::Work::wizardCopy);

    const fs::path copiesFolder = backupRoot();
    // Looked up before the worker starts, since the copy itself creates the folder. Once true it
    // stays true, so continuing a paused first copy, whose folder now exists, still counts as the
    // first. symlink_status looks at the entry itself, so a link counts as present even if its
    // target is missing.
    if (!m_createdTemporaryCopy) {
        std::error_code error;
        m_createdTemporaryCopy = !fs::exists(fs::symlink_status(copiesFolder / udid, error));
    }
    emit changed();
    m_services.usage.track("copy_started",
                           {{"first_copy", UsageValue::flag(m_createdTemporaryCopy)},
                            {"external_drive", UsageValue::flag(onExternalDrive(copiesFolder))}});

    // A stop request cannot be taken back, so each copy needs a new source. With the old one, a
    // copy continued after a pause would be stopped at once.
    m_workStop = std::stop_source();
    const std::stop_token stop = m_workStop.get_token();
    const quint64 run = m_workRun;
    const auto options = m_services.acquisition;
    QPointer<SetupModel> self(this);
    auto progress = [self, run](const dunmere::AcquisitionProgress& line) {
        // The callback may run on the worker, so it only queues a copy of the line. The model and
        // the run are tested when the queued call executes, because either may have changed by
        // then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, run, line] {
                if (!self || self->m_workRun != run)
                    return;
                if (!self->m_copyTracker.consume(line, self->wallNow()))
                    return;
                const auto fraction = self->m_copyTracker.fraction();
                const qint64 bytes = self->m_copyTracker.bytesCopied();
                bool changed = false;
                if (fraction != self->m_copyFraction) {
                    self->m_copyFraction = fraction;
                    changed = true;
                }
                if (bytes != self->m_copyBytes) {
                    self->m_copyBytes = bytes;
                    changed = true;
                }
                // Goes one way within a run: the first bytes, or a fraction above zero, show that
                // the phone has begun to send.
                if (((fraction && *fraction > 0) || bytes > 0) && !self->m_copyPassedPasscodePrompt) {
                    self->m_copyPassedPasscodePrompt = true;
                    changed = true;
                }
                // Lines that alter none of the three values send no signal.
                if (changed)
                    emit self->changed();
            },
            Qt::QueuedConnection);
    };
    inBackground(
        [options, udid, copiesFolder, progress, stop] {
            return dunmere::AcquisitionService(options).createOrUpdateBackup(udid, copiesFolder, progress,
                                                                             stop);
        },
        [this, run, udid](Outcome<fs::path> outcome) { copyEnded(run, udid, std::move(outcome)); });
}

void SetupModel::pauseCopy() {
    // Only asks the worker to stop. The copy ends later, when copyEnded receives a
    // CancellationError.
    if (m_step == Step::copy && !m_copyFinished)
        m_workStop.request_stop();
}

void SetupModel::continueAfterStop() {
    m_disconnectedDuringCopy = false;
    go(Step::connect);
}

void SetupModel::endCopyWork() {
    m_services.keepAwake.end();
    m_copyHold.reset();
}

void SetupModel::copyEnded(quint64 run, std::string udid, Outcome<fs::path> outcome) {
    // Comes before any change, so the end of an old run cannot release the holds of a newer one.
    if (run != m_workRun)
        return;
    if (outcome.value) {
        m_savedBackupDir = *outcome.value;
        m_copyFinished = true;
        m_copyTracker.finish();
        // Set outright, because the last progress line may have stopped short of the full amount.
        m_copyFraction = 1.0;
        emit changed();
        trackCopy(CopyResult::finished);
        // The keep-awake hold carries on through the save; the busy hold changes from copy to save.
        m_copyHold.reset();
        go(Step::save);
        startSave(*outcome.value, udid,
                  m_device ? std::optional<std::string>(m_device->name) : std::optional<std::string>());
        return;
    }
    // Released before the error is sorted, so every failure path below gives up both holds.
    endCopyWork();
    const std::exception_ptr error = outcome.error;
    try {
        std::rethrow_exception(error);
    } catch (const dunmere::CancellationError&) {
        trackCopy(CopyResult::paused);
        // A pause uses the same flag as an unplugged phone, so both wait for continueAfterStop,
        // which clears it and starts again from connecting.
        m_disconnectedDuringCopy = true;
        emit changed();
        return;
    } catch (const AcquisitionError& e) {
        // Other kinds fall out of the try block and go on to the listing below, as do exceptions
        // of other types.
        if (e.kind() == AcquisitionError::Kind::backupEncryptionEnabled) {
            trackCopy(CopyResult::failed, error);
            startPasswordGuide(m_device && m_device->backupPasswordRequired);
            return;
        }
    } catch (...) {
    }
    // Was the iPhone unplugged? The listing runs on a worker like every other tool call.
    const auto options = m_services.acquisition;
    inBackground([options] { return dunmere::AcquisitionService(options).listDeviceIDs(); },
                 [this, run, udid, error](Outcome<std::vector<std::string>> listed) {
                     if (run != m_workRun)
                         return;
                     // The original error is shown only if the phone is still listed. A listing
                     // that fails counts as unplugged too.
                     if (listed.value && contains(*listed.value, udid)) {
                         trackCopy(CopyResult::failed, error);
                         setProblem(FriendlyError(error, "copying from your iPhone"));
                         return;
                     }
                     trackCopy(CopyResult::unplugged);
                     m_disconnectedDuringCopy = true;
                     emit changed();
                 });
}

void SetupModel::trackCopy(CopyResult result, const std::exception_ptr& error) {
    // Read once, so that the total and the moving time end at the same instant and their
    // difference is the preparation time.
    const auto now = wallNow();
    const double total = m_copyStartedAt ? (now - *m_copyStartedAt).count() : 0.0;
    UsageFields fields{
        {"seconds", UsageValue::seconds(total)},
        {"copied_mb", UsageValue::mb(m_copyTracker.bytesCopied())},
        {"percent", UsageValue::count(static_cast<long long>(m_copyTracker.fraction().value_or(0) * 100))},
        {"first_copy", UsageValue::flag(m_createdTemporaryCopy)},
    };
    // For a copy started at 0, moving since 40 and ending at 100 seconds, preparation is 100 - 60
    // = 40 seconds. With 1,200,000,000 bytes copied the rate is 1200 / 60 = 20 MB per second.
    // Below one second of movement the rate is left out, as dividing by so little would give a
    // meaningless figure.
    if (const auto moving = m_copyTracker.movingSince()) {
        const double movingSeconds = (now - *moving).count();
        fields["prepare_seconds"] = UsageValue::seconds(total - movingSeconds);
        if (movingSeconds >= 1) {
            fields["mb_per_second"] = UsageValue::rate(static_cast<double>(m_copyTracker.bytesCopied()) /
                                                       1'000'000.0 / movingSeconds);
        }
    }
    switch (result) {
    case CopyResult::finished:
        fields["result"] = UsageValue::word("finished");
        break;
    case CopyResult::paused:
        fields["result"] = UsageValue::word("paused");
        break;
    case CopyResult::unplugged:
        fields["result"] = UsageValue::word("unplugged");
        break;
    case CopyResult::failed:
        fields["result"] = UsageValue::word("failed");
        // Only this result carries the error. The other callers leave the argument out.
        fields["error"] = UsageValue::error(error);
        break;
    }
    m_services.usage.track("copy_ended", fields);
}

} // namespace brimvale
