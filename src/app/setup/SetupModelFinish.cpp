// SetupModel: a save from an existing backup, and finishing the wizard.
#include "archive/ArchiveViewModel.h"
#include "archive/SidebarSelection.h"
#include "core/platform/SafePath.h"
#include "platform/Defaults.h"
#include "setup/SetupModel.h"
#include "setup/SetupModelParts.h"
#include "usage/Usage.h"

#include <QPointer>
#include <system_error>

namespace fs = std::filesystem;

namespace brimvale {

using setup_detail::normalFolder;

void SetupModel::showExistingBackups() {
    m_services.usage.used("existing_backups");
    m_showingExistingBackups = true;
    emit changed();
    const auto roots = dunmere::BackupLocator::searchRoots(m_services.home, {}, {backupRoot()});
    auto discover = m_services.discover;
    inBackground([discover, roots] { return discover(roots); },
                 [this](Outcome<dunmere::BackupLocator::Discovery> found) {
                     if (!found.value)
                         return;
                     m_detectedBackups = found.value->backups;
                     m_deniedBackupRoots = found.value->deniedRoots;
                     emit changed();
                 });
}

void SetupModel::useExistingBackup(const dunmere::LocatedBackup& backup) {
    m_mode = Mode::returning;
    m_createdTemporaryCopy = false;
    m_showingExistingBackups = false;
    m_savedBackupDir = backup.url;
    setStep(Step::save);
    m_usedExistingBackup = true;
    emit changed();
    startSave(backup.url, backup.udid, backup.deviceName);
}

void SetupModel::useExistingBackupAt(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_detectedBackups.size())
        return;
    const auto backup = m_detectedBackups[static_cast<std::size_t>(index)];
    if (backup.isEncrypted)
        return;
    useExistingBackup(backup);
}

void SetupModel::finish() {
    // Only a copy the user was offered to delete, and left ticked, is deleted: never after import errors,
    // a stopped save or check or failed files, and never while a notice pauses clearing.
    if (m_removeTemporaryCopy && offersTemporaryCopyChoice())
        deleteTemporaryCopy();
    m_services.defaults.setValue(QStringLiteral("SetupCompleted"), true);
    m_services.archive.setShowingSetup(false);
    m_services.archive.setSelection(SidebarSelection::home());
    m_services.archive.reloadArchive();
}

void SetupModel::deleteTemporaryCopy() {
    if (!m_savedBackupDir)
        return;
    const fs::path root = normalFolder(backupRoot());
    const fs::path copy = normalFolder(*m_savedBackupDir);
    // Only a folder directly inside the copies folder, named by a device id, is ever removed.
    std::error_code error;
    if (copy.parent_path() != root || !dunmere::platform::isSafeDeviceID(copy.filename().string()) ||
        !fs::is_directory(fs::symlink_status(copy, error))) {
        return;
    }
    const qint64 bytes = m_temporaryCopyBytes;
    QPointer<ArchiveViewModel> archive(&m_services.archive);
    Usage* usage = &m_services.usage;
    // The wizard closes at once; the main window shows a removal that failed.
    inBackground(
        [copy] {
            ArchiveViewModel::removeCopyFolder(copy);
            return true;
        },
        [archive, usage, bytes](Outcome<bool> removed) {
            if (removed.error) {
                if (archive)
                    archive->reportError(removed.error);
                return;
            }
            usage->track("temporary_copy_deleted",
                         {{"mb", UsageValue::mb(bytes)}, {"place", UsageValue::word("setup")}});
        });
}

} // namespace brimvale
