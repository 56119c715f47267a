#pragma once

#include "lock/AppLock.h"
#include "lock/LockMail.h"
#include "platform/Biometrics.h"
#include "platform/LockTriggers.h"
#include "platform/OwnerAuth.h"
#include "platform/SecretStore.h"

#include <QObject>
#include <memory>

namespace brimvale {

class BackgroundRunner;
class Clock;
class Defaults;
class Usage;

// The program's lock as start-up makes it: the record in the lock's private folder, the account
// password through PAM, no biometrics, triggers on the system and session buses, the idle lock on the
// application's own input, and the code client on the build-time endpoint. Made first of the models;
// `lock` is started before any window is shown.
class LockServices : public QObject {
public:
    LockServices(Defaults& defaults, Usage& usage, Clock& clock, BackgroundRunner& runner,
                 QObject* parent = nullptr);

    AppLock& lock() { return *m_lock; }
    const LockMail& mail() const { return *m_mail; }
    Biometrics& biometrics() { return m_biometrics; }

private:
    FileSecretStore m_store;
    PamOwnerAuth m_owner;
    NoBiometrics m_biometrics;
    std::unique_ptr<LockMail> m_mail;
    std::unique_ptr<AppLock> m_lock;
    std::unique_ptr<DBusLockTriggers> m_triggers;
};

} // namespace brimvale
