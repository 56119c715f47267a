/*
 * Wires the real services into one lock and sets it running: the lock is started first, then given
 * its outside triggers and the application's input.
 */
#include "lock/LockServices.h"

#include "platform/AppInfo.h"

#include <QCoreApplication>

namespace brimvale {

// The lock keeps using the store, owner check and biometrics, so those members must stay declared
// before it.
LockServices::LockServices(Defaults& defaults, Usage& usage, Clock& clock, BackgroundRunner& runner,
                           QObject* parent)
    : QObject(parent), m_store(FileSecretStore::standardFolder()),
      m_mail(std::make_unique<LockMail>(AppInfo::current().lockEndpoint, clock)),
      m_lock(std::make_unique<AppLock>(
          AppLock::Services{defaults, m_store, m_owner, m_biometrics, usage, clock, runner, {}})),
      m_triggers(
          std::make_unique<DBusLockTriggers>(QDBusConnection::systemBus(), QDBusConnection::sessionBus())) {
    m_lock->start();
    m_lock->watch(*m_triggers);
    m_lock->watchInput(QCoreApplication::instance());
}

} // namespace brimvale
