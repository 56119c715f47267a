#pragma once

#include "core/lock/LockPassword.h"
#include "lock/LockMail.h"
#include "lock/LockRecord.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace brimvale {

class BackgroundRunner;
class Biometrics;
class Clock;
class Defaults;
class LockTriggers;
class OwnerAuth;
class SecretStore;
class Usage;

// The app's optional privacy lock: whether a lock password is set, whether the app is locked now, and
// the wrong tries with their back-off. It locks at start when set up, on every trigger (sleep, session
// lock, screen saver, the menu command) and after 10 minutes without input to the app; it unlocks after
// a proof the lock's screens obtained. While locked it refuses every change of the lock (password,
// address, Touch ID, turning it on or off), save a new password after the lock screen's own reset
// proof (an e-mailed code or the account password, checked here). Hashing and the account-password
// check run on the runner; everything else on the main thread.
class AppLock : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY lockedChanged)
    Q_PROPERTY(bool isOn READ isOn NOTIFY recordChanged)
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY recordChanged)
    Q_PROPERTY(bool isUnreadable READ isUnreadable NOTIFY recordChanged)
    Q_PROPERTY(QString email READ email NOTIFY recordChanged)
    Q_PROPERTY(QString maskedEmail READ maskedEmail NOTIFY recordChanged)
    Q_PROPERTY(bool usesTouchID READ usesTouchID NOTIFY recordChanged)
    Q_PROPERTY(bool canUseAccountPassword READ canUseAccountPassword CONSTANT)
    Q_PROPERTY(int wrongTries READ wrongTries NOTIFY triesChanged)

public:
    static constexpr double kIdleSeconds = 600;
    static constexpr double kIdleCheckSeconds = 15;
    static constexpr auto kOnKey = "AppLockOn";
    static constexpr auto kTriesKey = "AppLockWrongTries";
    static constexpr auto kAccountTriesKey = "AppLockAccountWrongTries";

    struct Services {
        Defaults& defaults;
        SecretStore& store;
        OwnerAuth& owner;
        Biometrics& biometrics;
        Usage& usage;
        Clock& clock;
        BackgroundRunner& runner;
        // Makes a new password hash (on the runner); tests pass a quicker one.
        std::function<dunmere::PasswordHash(const std::string&)> makeHash = {};
    };

    explicit AppLock(Services services, QObject* parent = nullptr);
    ~AppLock() override;

    // Reads the tries and the record, locks when the lock is on, and starts the idle check.
    void start();
    // Locks on each of the source's triggers.
    void watch(LockTriggers& triggers);
    // Counts input events reaching `target` (the application object) as use, for the idle lock.
    void watchInput(QObject* target);
    // Counts one input event as use now.
    void noteInput();

    const std::optional<LockRecord>& record() const { return m_record; }
    bool isLocked() const { return m_isLocked; }
    bool isOn() const { return m_record.has_value() || m_isUnreadable; }
    bool hasRecord() const { return m_record.has_value(); }
    bool isUnreadable() const { return m_isUnreadable; }
    QString email() const;
    QString maskedEmail() const;
    const dunmere::WrongTries& tries() const { return m_tries; }
    int wrongTries() const;
    bool usesTouchID() const;
    bool offersTouchID() const { return m_offersTouchID; }
    void setOffersTouchID(bool offers) { m_offersTouchID = offers; }
    bool canUseAccountPassword() const;
    // Seconds the password (or the account password) is still blocked for, 0 to 900.
    int secondsToWait() const;
    int accountSecondsToWait() const;

    Q_INVOKABLE void lock();
    void unlock(UnlockWay way);

    // Whether the password is right (false at once without a record or during a back-off); counts
    // wrong tries. `done` runs on the main thread unless `context` went first.
    void check(const QString& password, QObject* context, std::function<void(bool)> done);
    // The account password through the owner proof, with its own back-off (the same table), so the
    // dialog is no unthrottled guess box for the login password. Success clears both back-offs.
    void askAccountPassword(const QString& password, QObject* context, std::function<void(bool)> done);

    // The proofs of the lock screen's reset of a forgotten password, asked while locked: a code
    // e-mailed to the record's address (through `mail`), or the account password. A proof that passes
    // while the app is still locked allows one `changePassword` before the next unlock or locking.
    void checkResetCode(const LockMail& mail, const QString& code, const QString& requestID, QObject* context,
                        std::function<void(std::optional<LockMail::Failure>)> done);
    void askAccountPasswordForReset(const QString& password, QObject* context,
                                    std::function<void(bool)> done);
    bool resetIsProven() const { return m_resetProven; }

    // Sets the lock up (does not lock). `done` gets the store's refusal, if any.
    using Done = std::function<void(std::optional<LockError>)>;
    void turnOn(const QString& password, const QString& email, bool touchID, QObject* context, Done done);
    // A new password for the lock that is on; without a record an error (status kItemNotFound); while
    // locked, refused (`LockError::kWhileLocked`) unless a reset proof passed.
    void changePassword(const QString& password, QObject* context, Done done);
    // Throw `LockError` when the store refuses, when there is no record, or while locked.
    void changeEmail(const QString& email);
    void setTouchID(bool touchID);
    // Deletes the record and turns the lock off; throws `LockError` (and stays on) when the delete fails
    // or while locked.
    void turnOff();

signals:
    void lockedChanged();
    void recordChanged();
    void triesChanged();
    // The app has just locked: windows that show archive content (the preview) close.
    void locked();

private:
    void setLocked(bool locked);
    void removeLock(); // throws LockError
    // Throws `LockError::kWhileLocked` while locked.
    void refuseWhileLocked() const;
    void setTries(const dunmere::WrongTries& tries);
    void setAccountTries(const dunmere::WrongTries& tries);
    void storeRecord(const LockRecord& record); // throws LockError
    void scheduleIdleCheck();
    void idleCheck();
    void recordChange(const char* change);
    dunmere::Timestamp now() const;
    dunmere::WrongTries readTries(const char* key) const;
    void runHash(const QString& password, QObject* context,
                 std::function<void(std::optional<dunmere::PasswordHash>)> done);

    Services m_services;
    std::optional<LockRecord> m_record;
    bool m_isLocked = false;
    bool m_isUnreadable = false;
    bool m_offersTouchID = false;
    bool m_resetProven = false;
    dunmere::WrongTries m_tries;
    dunmere::WrongTries m_accountTries;
    double m_lastUsed = 0;
    quint64 m_idleTimer = 0;
    QPointer<QObject> m_inputTarget;
    class InputFilter;
    InputFilter* m_filter = nullptr;
};

} // namespace brimvale
