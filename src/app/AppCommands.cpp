/*
 * Works out which menu commands are available and carries them out. MenuRules::of is a pure
 * function of four facts, and AppCommands gathers those facts from the lock, the archive and the
 * updater each time it is asked, so it keeps no copy that could go stale. The actions consult the
 * same rules before they call a model.
 */
#include "AppCommands.h"

#include "archive/ArchiveViewModel.h"
#include "lock/AppLock.h"
#include "platform/AppInfo.h"
#include "updates/UpdateModel.h"

namespace brimvale {

MenuRules MenuRules::of(const Inputs& in) {
    MenuRules rules;
    rules.checkForUpdates = in.canCheckForUpdates;
    rules.lockShown = in.lockOn;
    // With a lock set up and already locked, lockShown is true and this is false: the item stays
    // but cannot be chosen.
    rules.lockEnabled = in.lockOn && !in.locked;
    rules.saveNewMedia = !in.locked;
    rules.exportDiagnostics = in.archiveExists && !in.locked;
    return rules;
}

AppCommands::AppCommands(AppLock& lock, ArchiveViewModel& archive, UpdateModel& updates, QObject* parent)
    : QObject(parent), m_lock(lock), m_archive(archive), m_updates(updates) {
    // Any of these four signals may alter a rule, so each is passed on as the one notification
    // that all the changing properties share.
    connect(&m_lock, &AppLock::lockedChanged, this, &AppCommands::changed);
    connect(&m_lock, &AppLock::recordChanged, this, &AppCommands::changed);
    connect(&m_archive, &ArchiveViewModel::archiveExistsChanged, this, &AppCommands::changed);
    connect(&m_updates, &UpdateModel::canCheckChanged, this, &AppCommands::changed);
}

MenuRules AppCommands::rules() const {
    return MenuRules::of({.locked = m_lock.isLocked(),
                          .lockOn = m_lock.isOn(),
                          .canCheckForUpdates = m_updates.canCheck(),
                          .archiveExists = m_archive.archiveExists()});
}

QString AppCommands::lockTitle() {
    return tr("Lock %1").arg(AppInfo::current().productName);
}

void AppCommands::checkForUpdates() {
    if (rules().checkForUpdates)
        m_updates.checkForUpdates();
}

void AppCommands::lock() {
    if (rules().lockEnabled)
        m_lock.lock();
}

void AppCommands::saveNewMedia() {
    if (!rules().saveNewMedia)
        return;
    m_archive.startReturningSave();
}

void AppCommands::exportDiagnostics() {
    if (rules().exportDiagnostics)
        m_archive.exportDiagnostics();
}

} // namespace brimvale
