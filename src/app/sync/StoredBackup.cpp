/*
 * Lists the device backups in a copies folder by taking the archive model's scan, adding each
 * folder's name and date, and sorting the result newest first.
 */
#include "sync/StoredBackup.h"

#include "archive/ArchiveViewModel.h"

#include <algorithm>
#include <chrono>

namespace fs = std::filesystem;

namespace brimvale {

namespace {

std::optional<dunmere::Timestamp> modificationTime(const fs::path& folder) {
    std::error_code ec;
    const auto written = fs::last_write_time(folder, ec);
    if (ec)
        return std::nullopt;
    // The file clock may count from another epoch than the system clock, so the time is converted
    // before it is cut to the timestamp's unit.
    const auto system = std::chrono::file_clock::to_sys(written);
    return std::chrono::time_point_cast<dunmere::Seconds>(system);
}

} // namespace

std::vector<StoredBackup> listStoredBackups(const fs::path& backupRoot) {
    // The main window's scan of the same folder finds and measures the backups.
    std::vector<StoredBackup> backups;
    for (const auto& copy : ArchiveViewModel::scanStoredCopies(QString::fromStdString(backupRoot.string()))) {
        const fs::path folder = copy.url.toStdString();
        backups.push_back({folder, folder.filename().string(), copy.bytes, modificationTime(folder)});
    }
    sortNewestFirst(backups);
    return backups;
}

void sortNewestFirst(std::vector<StoredBackup>& backups) {
    // Two undated backups compare as equal, which keeps the ordering valid for the sort and leaves
    // them in the order they were listed.
    std::stable_sort(backups.begin(), backups.end(), [](const StoredBackup& a, const StoredBackup& b) {
        if (!a.modified || !b.modified)
            return a.modified.has_value() && !b.modified.has_value();
        return *a.modified > *b.modified;
    });
}

} // namespace brimvale
