/*
 * Decides from plain values which controls of the sync sheet are enabled and what its lines say.
 * No function here keeps state, so the same arguments give the same answer and the view model can
 * ask again after each change. The functions that judge an import or an inspection test their
 * cases in a fixed order, and the first match wins. The result box and the status line test a run
 * in the same order and share the failed-files text, so they agree.
 */
#include "sync/SyncSheetRules.h"

#include "core/model/ByteCount.h"
#include "core/model/DateFormat.h"

#include <QCoreApplication>
#include <cmath>

namespace brimvale {

namespace {

QString tr(const char* text) {
    // A free function has no class to give it a translation context, so these texts are looked up
    // under "SyncSheet".
    return QCoreApplication::translate("SyncSheet", text);
}

QString number(std::int64_t value) {
    // Gives plain digits without group separators: 1204 becomes "1204".
    return QString::number(value);
}

} // namespace

SyncSheetControls syncSheetControls(const SyncSheetState& s) {
    // Nothing that starts a road, changes a folder or removes a backup while a road runs or starts, and
    // nothing that writes while another part of the app writes.
    const bool idle = !s.isRunning && !s.isStarting;
    const bool mayWrite = idle && !s.otherWorkRunning;
    SyncSheetControls c;
    // Close looks only at the running road, so the sheet can still be closed while the checks
    // before a backup run.
    c.close = !s.isRunning;
    c.refresh = idle;
    c.changeFolder = mayWrite;
    // A device whose backup password is on cannot be backed up from here, even when nothing else
    // is at work.
    c.backUp = mayWrite && s.hasSelectedDevice && !s.selectedDevicePasswordOn;
    c.detectedUse = idle;
    c.chooseFolder = idle;
    // A folder that was never inspected counts as not encrypted, so it can be imported; a running
    // inspection blocks the import until its answer is in.
    c.importSelected = mayWrite && s.hasExistingFolder && !s.isInspecting && !s.inspectionEncrypted;
    c.importAnyway = mayWrite;
    c.storedUse = idle;
    c.storedRemove = mayWrite;
    return c;
}

QString byteText(std::int64_t bytes) {
    return QString::fromStdString(dunmere::formatByteCount(bytes));
}

QString dateText(dunmere::Timestamp when) {
    using dunmere::date_format::Style;
    return QString::fromStdString(dunmere::date_format::localized(when, Style::medium, Style::shortStyle));
}

QString deviceLabel(const dunmere::ConnectedDeviceInfo& device) {
    return QString::fromStdString(device.name) + tr(" (iOS ") + QString::fromStdString(device.iosVersion) +
           QStringLiteral(")");
}

QString detectedTitle(const dunmere::LocatedBackup& backup) {
    return QString::fromStdString(backup.deviceName.value_or(backup.udid));
}

QString detectedDetailLine(const dunmere::LocatedBackup& backup) {
    // Joining the parts puts the separator only between two of them; with neither product type nor
    // date the line is empty.
    QStringList parts;
    if (backup.productType)
        parts << QString::fromStdString(*backup.productType);
    if (backup.lastBackupDate)
        parts << tr("backed up ") + dateText(*backup.lastBackupDate);
    return parts.join(QStringLiteral(" · "));
}

QString storedSizeLine(const StoredBackup& backup) {
    QString line = byteText(backup.sizeBytes);
    if (backup.modified)
        line += tr(" · updated ") + dateText(*backup.modified);
    return line;
}

QString removalText(const StoredBackup& backup) {
    return QString::fromStdString(backup.url.string()) + QStringLiteral("\n") + byteText(backup.sizeBytes) +
           tr(" will be moved to the trash. Your archive is not affected. The next sync will need a full "
              "backup again.");
}

InspectionLines inspectionLines(bool isInspecting,
                                const std::optional<dunmere::BackupInspectionResult>& result) {
    InspectionLines lines;
    // A running inspection comes first, so a result still held from before is not shown beside it.
    if (isInspecting) {
        lines.kind = InspectionLines::Kind::inspecting;
        return lines;
    }
    if (!result)
        return lines;
    // An encrypted backup shows its note alone; the media counts are left out.
    if (result->isEncrypted) {
        lines.kind = InspectionLines::Kind::encrypted;
        lines.note = QString::fromStdString(result->completenessNote);
        return lines;
    }
    lines.kind = InspectionLines::Kind::found;
    lines.line = tr("Found ") + number(result->mediaFilesCount) + tr(" media files (") +
                 byteText(result->totalMediaBytes) + QStringLiteral("), ") + number(result->mappedCount) +
                 tr(" mapped, ") + number(result->unmappedCount) + tr(" unmapped.");
    // The note is passed on only for a source that may be incomplete; otherwise it stays empty,
    // even if the result carries one.
    if (result->sourceMayBeIncomplete)
        lines.note = QString::fromStdString(result->completenessNote);
    return lines;
}

QString failedFilesText(std::int64_t count) {
    if (count == 1)
        return tr("1 file could not be saved.");
    return tr("%1 files could not be saved.").arg(count);
}

SummaryView summaryView(const dunmere::ImportRunSummary& summary) {
    using dunmere::RunStatus;
    SummaryView view;
    // Cancelled is tested first: such a run gets no failures line, and its failed files appear
    // only in the counts below.
    if (summary.status == RunStatus::cancelled) {
        view.heading = tr("Import cancelled");
        view.tone = SummaryView::Tone::warning;
    } else if (summary.status == RunStatus::completedWithErrors) {
        // A run with failed files is never shown as a plain success.
        view.heading = tr("Completed with errors");
        view.tone = SummaryView::Tone::warning;
        view.failures = failedFilesText(summary.errorCount);
    } else if (!summary.sourceMayBeIncomplete) {
        view.heading = tr("Import completed");
    } else {
        view.heading = tr("Completed (source backup may be incomplete)");
        view.tone = SummaryView::Tone::warning;
    }
    view.counts = tr("Newly imported: ") + number(summary.newlyImported) + tr(" · Duplicates skipped: ") +
                  number(summary.duplicatesSkipped) + tr(" · Unmapped: ") + number(summary.unmappedCount) +
                  tr(" · Version conflicts: ") + number(summary.versionConflicts) + tr(" · Errors: ") +
                  number(summary.errorCount);
    view.note = QString::fromStdString(summary.completenessNote);
    return view;
}

QString importStatusText(const dunmere::ImportRunSummary& summary) {
    using dunmere::RunStatus;
    if (summary.status == RunStatus::cancelled)
        return tr("Import cancelled. Everything imported so far is kept; the next import continues.");
    // With three failed files this reads "Import finished, but 3 files could not be saved."
    if (summary.status == RunStatus::completedWithErrors)
        return tr("Import finished, but ") + failedFilesText(summary.errorCount);
    if (!summary.sourceMayBeIncomplete)
        return tr("Import completed.");
    return tr("Import finished (source backup may be incomplete).");
}

QString backupStatusText(const dunmere::BackupProgressTracker& tracker) {
    // The passcode wait goes before the percentage, because the user has to act on the phone.
    if (tracker.waitingForPasscode())
        return tr("Waiting for your iPhone passcode");
    const auto fraction = tracker.fraction();
    if (!fraction)
        return tr("Getting your iPhone ready…");
    // Rounds to the nearest whole percent: 0.424 shows 42, and 0.996 already shows 100.
    const long percent = std::lround(*fraction * 100.0);
    return tr("Backing up iPhone: ") + QString::number(percent) + tr("%, ") +
           byteText(tracker.bytesCopied()) + tr(" copied");
}

} // namespace brimvale
