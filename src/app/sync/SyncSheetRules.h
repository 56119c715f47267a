#pragma once

#include "core/backup/LocatedBackup.h"
#include "core/device/BackupProgressTracker.h"
#include "core/model/Models.h"
#include "sync/StoredBackup.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace brimvale {

// What the sync sheet's controls depend on.
struct SyncSheetState {
    bool isRunning = false;
    // The device road's checks before the backup are running.
    bool isStarting = false;
    // Another writer of the archive or the copies folder (the wizard's copy or save, a check) is at work.
    bool otherWorkRunning = false;
    bool hasSelectedDevice = false;
    bool selectedDevicePasswordOn = false;
    bool hasExistingFolder = false;
    bool isInspecting = false;
    bool inspectionEncrypted = false;
};

// Which of the sheet's controls are enabled. Controls not named here are always enabled.
struct SyncSheetControls {
    bool close = true;
    bool refresh = true;
    bool changeFolder = true;
    bool backUp = false;
    // "Use" on a detected backup that is not the chosen folder ("Selected" is never enabled).
    bool detectedUse = true;
    bool chooseFolder = true;
    bool importSelected = false;
    bool importAnyway = true;
    // A stored backup's row with its "Use", and its "Remove…".
    bool storedUse = true;
    bool storedRemove = true;

    bool operator==(const SyncSheetControls&) const = default;
};

SyncSheetControls syncSheetControls(const SyncSheetState& state);

// Texts of the sheet, built from the core's byte and date formats.
QString byteText(std::int64_t bytes);
QString dateText(dunmere::Timestamp when);
// "Name (iOS 17.5)".
QString deviceLabel(const dunmere::ConnectedDeviceInfo& device);
// A detected backup's title (its name, else its id) and detail line (product type and date).
QString detectedTitle(const dunmere::LocatedBackup& backup);
QString detectedDetailLine(const dunmere::LocatedBackup& backup);
// A stored backup's size and date line.
QString storedSizeLine(const StoredBackup& backup);
// The removal alert's informative text.
QString removalText(const StoredBackup& backup);

// The lines under the chosen folder: the first case that applies.
struct InspectionLines {
    enum class Kind { none, inspecting, encrypted, found };
    Kind kind = Kind::none;
    QString line; // the "Found …" line
    QString note; // shown in the warning colour; may be empty
    bool operator==(const InspectionLines&) const = default;
};
InspectionLines inspectionLines(bool isInspecting,
                                const std::optional<dunmere::BackupInspectionResult>& result);

// The "Import result" box.
struct SummaryView {
    enum class Tone { success, warning };
    QString heading;
    Tone tone = Tone::success;
    QString counts;
    // How many files failed, for a run that ended with errors; else empty.
    QString failures;
    QString note;
    bool operator==(const SummaryView&) const = default;
};
SummaryView summaryView(const dunmere::ImportRunSummary& summary);

// The status line once an import returned its run.
QString importStatusText(const dunmere::ImportRunSummary& summary);
// The status line while the device backup reports progress.
QString backupStatusText(const dunmere::BackupProgressTracker& tracker);
// "N files could not be saved." ("1 file …").
QString failedFilesText(std::int64_t count);

} // namespace brimvale
