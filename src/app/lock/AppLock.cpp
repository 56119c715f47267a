/*
 * Keeps the lock's state in step with the stored record, the defaults and the clock. start loads
 * the tries and the record and locks if needed; after that, triggers and the repeating idle check
 * call lock, and the screens call unlock once they hold a proof. Slow password work goes to the
 * runner and its result comes back to a handler, which looks at the state again because it may
 * have changed meanwhile. Changes to the record are written to the store before memory, so a
 * refused write leaves the old lock in force.
 */
#include "lock/AppLock.h"

#include "platform/BackgroundCall.h"
#include "platform/Biometrics.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/LockTriggers.h"
#include "platform/OwnerAuth.h"
#include "platform/SecretStore.h"
#include "usage/Usage.h"

#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <openssl/crypto.h>

namespace brimvale {

namespace {

// The e-mail code leaves the switch by break and gets its word from the final return, so the
// function has a value on every path.
UsageValue wayWord(UnlockWay way) {
    switch (way) {
    case UnlockWay::password:
        return UsageValue::word("password");
    case UnlockWay::touchID:
        return UsageValue::word("touch_id");
    case UnlockWay::accountPassword:
        return UsageValue::word("mac_password");
    case UnlockWay::emailCode:
        break;
    }
    return UsageValue::word("email_code");
}

// The bytes are overwritten before clear, which only resets the length and would leave the secret
// in memory. OPENSSL_cleanse is used because a compiler may drop a plain memset on a buffer that
// is not read again.
void wipe(std::string& secret) {
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

} // namespace

// Notes each press, move, key and wheel event reaching the app; passes every event on unchanged.
class AppLock::InputFilter : public QObject {
public:
    explicit InputFilter(AppLock* lock) : QObject(lock), m_lock(lock) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            m_lock->noteInput();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    AppLock* m_lock;
};

// An empty makeHash is replaced here, so runHash can call it without a check.
AppLock::AppLock(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {
    if (!m_services.makeHash)
        m_services.makeHash = [](const std::string& password) { return dunmere::PasswordHash(password); };
    m_lastUsed = m_services.clock.monotonicSeconds();
}

AppLock::~AppLock() {
    // A pending idle check holds a callback on this object, so it is cancelled before the object
    // goes. Zero means that none is pending.
    if (m_idleTimer != 0)
        m_services.clock.cancel(m_idleTimer);
    if (m_inputTarget && m_filter)
        m_inputTarget->removeEventFilter(m_filter);
}

dunmere::Timestamp AppLock::now() const {
    return dunmere::timestampFromSeconds(double(m_services.clock.now().toMSecsSinceEpoch()) / 1000.0);
}

// Reads back what setTries or setAccountTries stored. A value that is absent, not an object or not
// accepted by fromJson gives a fresh count. The parse is told not to throw, so malformed text ends
// in the same fallback.
dunmere::WrongTries AppLock::readTries(const char* key) const {
    const QJsonValue stored = m_services.defaults.value(QLatin1String(key));
    if (!stored.isObject())
        return {};
    const QByteArray bytes = QJsonDocument(stored.toObject()).toJson(QJsonDocument::Compact);
    const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    std::optional<dunmere::WrongTries> tries = dunmere::WrongTries::fromJson(json);
    if (!tries)
        return {};
    tries->clampWait(now());
    return *tries;
}

// The record is settled before lock is called, because lock does nothing unless isOn is true. The
// tries are loaded first, so a back-off from the last run is already in place when the app locks.
void AppLock::start() {
    m_tries = readTries(kTriesKey);
    m_accountTries = readTries(kAccountTriesKey);
    const SecretStore::Read read = m_services.store.read();
    std::optional<LockRecord> record;
    if (read.answer == SecretStore::Answer::found)
        record = LockRecord::fromJson(read.data);
    if (record) {
        m_record = std::move(record);
    } else {
        // Fail closed: a lock that was set up (the flag, or a record file that is there but cannot be
        // read) locks the app even when no owner proof is available right now.
        const bool wasOn = m_services.defaults.boolValue(QLatin1String(kOnKey)).value_or(false);
        // A record that is found but does not parse also counts as present. The lock stays off
        // only when the store answers missing and the flag is not set.
        const bool recordPresent = read.answer != SecretStore::Answer::missing;
        m_isUnreadable = wasOn || recordPresent;
    }
    emit recordChanged();
    emit triesChanged();
    lock();
    m_lastUsed = m_services.clock.monotonicSeconds();
    scheduleIdleCheck();
}

void AppLock::watch(LockTriggers& triggers) {
    connect(&triggers, &LockTriggers::lockRequested, this, &AppLock::lock);
}

// One filter is made on first use and moved from target to target. It is taken off the old target
// first, so input there no longer counts as use; passing null just ends the watching.
void AppLock::watchInput(QObject* target) {
    if (m_filter == nullptr)
        m_filter = new InputFilter(this);
    if (m_inputTarget)
        m_inputTarget->removeEventFilter(m_filter);
    m_inputTarget = target;
    if (target != nullptr)
        target->installEventFilter(m_filter);
}

void AppLock::noteInput() {
    m_lastUsed = m_services.clock.monotonicSeconds();
}

void AppLock::scheduleIdleCheck() {
    if (m_idleTimer != 0)
        m_services.clock.cancel(m_idleTimer);
    // The callback sets up the next check itself, which keeps the checks going. The id is cleared
    // first because this timer has already fired, so scheduleIdleCheck must not try to cancel it.
    m_idleTimer = m_services.clock.schedule(kIdleCheckSeconds, this, [this] {
        m_idleTimer = 0;
        idleCheck();
        scheduleIdleCheck();
    });
}

// Input is compared only every 15 seconds, so the lock falls about 600 to 615 seconds after the
// last input. Monotonic time is used so that a change of the system clock neither hastens nor
// delays it.
void AppLock::idleCheck() {
    if (m_services.clock.monotonicSeconds() - m_lastUsed >= kIdleSeconds)
        lock();
}

QString AppLock::email() const {
    return m_record ? m_record->email : QString();
}

QString AppLock::maskedEmail() const {
    return QString::fromStdString(dunmere::EmailAddress::masked(email().toStdString()));
}

// The count is 64 bits wide, so it is capped before the cast to int.
int AppLock::wrongTries() const {
    return int(std::min<std::int64_t>(m_tries.count, INT32_MAX));
}

// The user's choice in the record is not enough: biometrics must also be available at the moment
// of asking.
bool AppLock::usesTouchID() const {
    return m_record && m_record->touchID && m_services.biometrics.isAvailable();
}

bool AppLock::canUseAccountPassword() const {
    return m_services.owner.canAuthenticate();
}

int AppLock::secondsToWait() const {
    return int(m_tries.secondsToWait(now()));
}
int AppLock::accountSecondsToWait() const {
    return int(m_accountTries.secondsToWait(now()));
}

// Returns early when nothing changes, so a repeated call neither signals nor ends a reset proof.
void AppLock::setLocked(bool locked) {
    if (m_isLocked == locked)
        return;
    m_isLocked = locked;
    // A reset proof holds only for the locking in which it passed.
    m_resetProven = false;
    emit lockedChanged();
}

void AppLock::refuseWhileLocked() const {
    if (m_isLocked)
        throw LockError(LockError::kWhileLocked);
}

// Further triggers while locked do nothing, so locked is emitted once per locking. The Touch ID
// offer is renewed before setLocked, so that handlers of lockedChanged already see it.
void AppLock::lock() {
    if (!isOn() || m_isLocked)
        return;
    m_offersTouchID = true;
    setLocked(true);
    emit locked();
}

// Asks for no proof itself: the caller must have obtained one, and way serves only for the usage
// event.
void AppLock::unlock(UnlockWay way) {
    if (!m_isLocked)
        return;
    setLocked(false);
    // Unlocking counts as use. Without this, an unlock that brought no input event could be
    // followed by a new lock at the next idle check.
    m_lastUsed = m_services.clock.monotonicSeconds();
    m_services.usage.track("app_unlocked", {{"way", wayWord(way)}});
    if (!m_isUnreadable)
        return;
    // Look again before deleting anything: a record that reads now is kept and the lock stays on; only
    // a record that is gone or corrupt is cleared. One that still cannot be read (permissions, I/O)
    // is left alone, and the lock stays on, unreadable, until it can be read or set up again.
    const SecretStore::Read read = m_services.store.read();
    if (read.answer == SecretStore::Answer::found) {
        if (std::optional<LockRecord> record = LockRecord::fromJson(read.data)) {
            m_record = std::move(record);
            m_isUnreadable = false;
            emit recordChanged();
            return;
        }
    } else if (read.answer == SecretStore::Answer::unreadable) {
        return;
    }
    // Reached when the record is missing or was found but does not parse. The app is already
    // unlocked here, so a failed delete only leaves isUnreadable set, and the next lock call locks
    // again.
    try {
        removeLock();
    } catch (const LockError&) {
        // The delete failed: the record stays, and so does the lock.
    }
}

// A call without a record or during a back-off answers false at once and adds no wrong try.
// Otherwise the hash and the password are copied into the task, so the runner does not touch this
// object's members.
void AppLock::check(const QString& password, QObject* context, std::function<void(bool)> done) {
    if (!m_record || m_tries.secondsToWait(now()) > 0) {
        done(false);
        return;
    }
    QPointer<QObject> guard(context);
    // A guard that is null cannot tell a context that was never given from one that has been
    // destroyed. This flag does: without a context done always runs, with a destroyed one it is
    // dropped.
    const bool hadContext = context != nullptr;
    runInBackground(
        m_services.runner, this,
        [hash = m_record->password, secret = password.toStdString()]() mutable {
            const bool match = hash.matches(secret);
            wipe(secret);
            return match;
        },
        [this, guard, hadContext, done = std::move(done)](Outcome<bool> outcome) {
            // A task that ended without a value counts as a wrong password.
            const bool match = outcome.value.value_or(false);
            // The tries as they are now, not as they were before the wait.
            dunmere::WrongTries tries = m_tries;
            if (match)
                tries = {};
            else
                tries.add(now());
            // Stored before the context is looked at, so closing the dialog during the check does
            // not spare a wrong try.
            setTries(tries);
            if (!hadContext || guard)
                done(match);
        });
}

// Works like check, but a failure adds only to the account tries and leaves those of the lock
// password alone. The task keeps a pointer to the owner service, which must outlive it. An owner
// service that cannot authenticate gives false without counting a try.
void AppLock::askAccountPassword(const QString& password, QObject* context, std::function<void(bool)> done) {
    if (m_accountTries.secondsToWait(now()) > 0 || !m_services.owner.canAuthenticate()) {
        done(false);
        return;
    }
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    runInBackground(
        m_services.runner, this,
        [owner = &m_services.owner, secret = password]() mutable {
            const bool proven = owner->authenticate(secret);
            brimvale::wipe(secret);
            return proven;
        },
        [this, guard, hadContext, done = std::move(done)](Outcome<bool> outcome) {
            const bool proven = outcome.value.value_or(false);
            if (proven) {
                setTries({});
                setAccountTries({});
            } else {
                dunmere::WrongTries tries = m_accountTries;
                tries.add(now());
                setAccountTries(tries);
            }
            if (!hadContext || guard)
                done(proven);
        });
}

// No failure means the code was accepted. The proof is noted only if the app is still locked with
// a record when the answer comes, and before done runs, so done can call changePassword directly.
// The result of the code itself is passed on in either case.
void AppLock::checkResetCode(const LockMail& mail, const QString& code, const QString& requestID,
                             QObject* context, std::function<void(std::optional<LockMail::Failure>)> done) {
    mail.check(code, requestID, context,
               [this, done = std::move(done)](std::optional<LockMail::Failure> failure) {
                   if (!failure && m_isLocked && m_record)
                       m_resetProven = true;
                   done(failure);
               });
}

void AppLock::askAccountPasswordForReset(const QString& password, QObject* context,
                                         std::function<void(bool)> done) {
    if (!m_isLocked || !m_record) {
        done(false);
        return;
    }
    askAccountPassword(password, context, [this, done = std::move(done)](bool proven) {
        if (proven && m_isLocked && m_record)
            m_resetProven = true;
        // If the app was unlocked during the wait, a right password still gives false here,
        // because no reset proof was noted. The tries have been cleared all the same.
        done(proven && m_resetProven);
    });
}

// Each change is written at once, so quitting the app does not end a back-off. The value goes
// through JSON text because the core type and the defaults use different JSON libraries; readTries
// goes the opposite way.
void AppLock::setTries(const dunmere::WrongTries& tries) {
    m_tries = tries;
    const QByteArray bytes = QByteArray::fromStdString(tries.toJson().dump());
    m_services.defaults.setValue(QLatin1String(kTriesKey), QJsonDocument::fromJson(bytes).object());
    emit triesChanged();
}

void AppLock::setAccountTries(const dunmere::WrongTries& tries) {
    m_accountTries = tries;
    const QByteArray bytes = QByteArray::fromStdString(tries.toJson().dump());
    m_services.defaults.setValue(QLatin1String(kAccountTriesKey), QJsonDocument::fromJson(bytes).object());
    emit triesChanged();
}

// The store comes first: if it refuses, the exception leaves the record in memory, the flag and
// the listeners as they were. The flag lets start lock the app even when the record is later
// missing or unreadable.
void AppLock::storeRecord(const LockRecord& record) {
    const int status = m_services.store.write(record.toJson());
    if (status != SecretStore::kSuccess)
        throw LockError(status);
    m_record = record;
    m_services.defaults.setValue(QLatin1String(kOnKey), true);
    emit recordChanged();
}

// Hashes on the runner and hands the result to turnOn or changePassword. Callers must check their
// conditions again in done, since the lock's state can change while the hash is made.
void AppLock::runHash(const QString& password, QObject* context,
                      std::function<void(std::optional<dunmere::PasswordHash>)> done) {
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    runInBackground(
        m_services.runner, this,
        [make = m_services.makeHash, secret = password.toStdString()]() mutable {
            std::optional<dunmere::PasswordHash> hash;
            try {
                hash = make(secret);
            } catch (const std::exception&) {
                // No partial hash is ever kept; the caller reports a refused change.
            }
            wipe(secret);
            return hash;
        },
        [guard, hadContext, done = std::move(done)](Outcome<std::optional<dunmere::PasswordHash>> outcome) {
            // Two optionals are nested: the outer one is empty when the task gave no value, the
            // inner one when making the hash threw. Both reach the caller as no hash.
            if (!hadContext || guard)
                done(outcome.value ? std::move(*outcome.value) : std::nullopt);
        });
}

// Refuses before hashing so that a locked app does no needless work, and the check after the hash
// decides. A record that already exists is replaced, address and Touch ID choice included.
void AppLock::turnOn(const QString& password, const QString& email, bool touchID, QObject* context,
                     Done done) {
    if (m_isLocked) {
        done(LockError(LockError::kWhileLocked));
        return;
    }
    runHash(password, context, [this, email, touchID, done = std::move(done)](auto hash) {
        // The app may have locked while the password was hashed.
        if (m_isLocked) {
            done(LockError(LockError::kWhileLocked));
            return;
        }
        if (!hash) {
            // There is no store status for a failed hash, so a general I/O error stands in for it.
            done(LockError(EIO));
            return;
        }
        try {
            storeRecord(LockRecord{std::move(*hash), email, touchID});
        } catch (const LockError& error) {
            done(error);
            return;
        }
        m_services.usage.track("lock_changed", {{"change", UsageValue::word("turned_on")},
                                                {"touch_id", UsageValue::flag(touchID)}});
        done(std::nullopt);
    });
}

// Serves both the settings, while unlocked, and the reset on the lock screen, while locked with a
// proof. It does not unlock: after a reset the app stays locked until unlock is called.
void AppLock::changePassword(const QString& password, QObject* context, Done done) {
    if (!m_record) {
        done(LockError(SecretStore::kItemNotFound));
        return;
    }
    if (m_isLocked && !m_resetProven) {
        done(LockError(LockError::kWhileLocked));
        return;
    }
    runHash(password, context, [this, done = std::move(done)](auto hash) {
        if (!m_record) {
            done(LockError(SecretStore::kItemNotFound));
            return;
        }
        // Looked at again after the wait: the app may have locked (or been unlocked and locked again,
        // which ends the proof) meanwhile.
        if (m_isLocked && !m_resetProven) {
            done(LockError(LockError::kWhileLocked));
            return;
        }
        if (!hash) {
            done(LockError(EIO));
            return;
        }
        // A copy is changed so that the address and the Touch ID choice carry over, and so that a
        // refused write leaves the current record whole.
        LockRecord next = *m_record;
        next.password = std::move(*hash);
        try {
            storeRecord(next);
        } catch (const LockError& error) {
            done(error);
            return;
        }
        // One new password per proof.
        m_resetProven = false;
        // A back-off earned with the old password must not block the new one. The account tries
        // are left as they are.
        setTries({});
        m_services.usage.track("lock_changed", {{"change", UsageValue::word("new_password")},
                                                {"touch_id", UsageValue::flag(next.touchID)}});
        done(std::nullopt);
    });
}

// Runs at once on the calling thread, as nothing is hashed, and therefore reports by exception
// where turnOn and changePassword use done.
void AppLock::changeEmail(const QString& email) {
    refuseWhileLocked();
    if (!m_record)
        throw LockError(SecretStore::kItemNotFound);
    LockRecord next = *m_record;
    next.email = email;
    storeRecord(next);
    m_services.usage.track("lock_changed", {{"change", UsageValue::word("new_email")},
                                            {"touch_id", UsageValue::flag(next.touchID)}});
}

// Follows the same steps as changeEmail but sends no usage event.
void AppLock::setTouchID(bool touchID) {
    refuseWhileLocked();
    if (!m_record)
        throw LockError(SecretStore::kItemNotFound);
    LockRecord next = *m_record;
    next.touchID = touchID;
    storeRecord(next);
}

// removeLock does not look at the locked state, so the refusal has to come before it.
void AppLock::turnOff() {
    refuseWhileLocked();
    removeLock();
}

// Shared by turnOff and by unlock when it clears a corrupt or missing record. The delete comes
// first: if it fails, the exception leaves the flag, the record and the locked state untouched.
// The record and the unreadable mark are both cleared before recordChanged, so listeners find isOn
// false. The account tries are kept.
void AppLock::removeLock() {
    const int status = m_services.store.remove();
    if (status != SecretStore::kSuccess)
        throw LockError(status);
    m_services.defaults.remove(QLatin1String(kOnKey));
    m_record.reset();
    m_isUnreadable = false;
    emit recordChanged();
    setLocked(false);
    setTries({});
    m_services.usage.track("lock_changed", {{"change", UsageValue::word("turned_off")}});
}

} // namespace brimvale
