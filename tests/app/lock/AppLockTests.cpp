#include "lock/AppLock.h"
#include "lock/LockTestRig.h"
#include "platform/LockTriggers.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brimvale;
using brimvale::test::LockTestRig;

namespace {
std::string eventWord(const brimvale::test::RecordingUsage::Event& event, const std::string& key) {
    const auto found = event.fields.find(key);
    if (found == event.fields.end() || !found->second)
        return {};
    const auto* text = std::get_if<std::string>(&found->second->storage());
    return text ? *text : std::string();
}
} // namespace

TEST(AppLock, StartStates) {
    struct Case {
        const char* name;
        bool writeRecord;
        bool flag;
        const char* fileText; // written in place of a record
        bool ownerAvailable;
        bool locked;
        bool unreadable;
    };
    const Case cases[] = {
        {"record", true, true, nullptr, true, true, false},
        {"no record, flag set", false, true, nullptr, true, true, true},
        // Fail closed: no owner proof right now still locks a lock that was set up.
        {"no record, flag set, no owner proof", false, true, nullptr, false, true, true},
        {"corrupt record, flag lost", false, false, "{not json", true, true, true},
        {"record without touchID", false, true,
         R"({"password":{"salt":"","rounds":1000,"key":""},"email":"a@b.co"})", true, true, true},
        {"nothing", false, false, nullptr, true, false, false},
    };
    for (const Case& c : cases) {
        LockTestRig rig;
        rig.owner.available = c.ownerAvailable;
        if (c.writeRecord)
            rig.writeRecord("secret1");
        if (c.fileText)
            rig.store.write(c.fileText);
        if (c.flag)
            rig.defaults.setValue(QLatin1String(AppLock::kOnKey), true);
        AppLock& lock = rig.make();
        EXPECT_EQ(lock.isLocked(), c.locked) << c.name;
        EXPECT_EQ(lock.isUnreadable(), c.unreadable) << c.name;
        EXPECT_EQ(lock.hasRecord(), c.writeRecord) << c.name;
        EXPECT_EQ(lock.offersTouchID(), c.locked) << c.name;
        EXPECT_FALSE(lock.usesTouchID()) << c.name;
    }
}

TEST(AppLock, UnreadableRecordLocksAndIsClearedOnlyWhenGoneOrCorrupt) {
    {
        LockTestRig rig;
        rig.defaults.setValue(QLatin1String(AppLock::kOnKey), true);
        AppLock& lock = rig.make();
        EXPECT_FALSE(rig.check(QStringLiteral("anything")));
        EXPECT_EQ(rig.runner.submitted, 0);
        ASSERT_TRUE(rig.askAccount(QStringLiteral("account secret")));
        lock.unlock(UnlockWay::accountPassword);
        EXPECT_FALSE(lock.isOn());
        EXPECT_FALSE(rig.defaults.contains(QLatin1String(AppLock::kOnKey)));
        ASSERT_EQ(rig.usage.events.size(), 2u);
        EXPECT_EQ(rig.usage.events[0].name, "app_unlocked");
        EXPECT_EQ(eventWord(rig.usage.events[0], "way"), "mac_password");
        EXPECT_EQ(eventWord(rig.usage.events[1], "change"), "turned_off");
    }
    {
        // The record could not be read at start (permissions); it still cannot: it is kept, the lock stays
        // on.
        LockTestRig rig;
        rig.writeRecord("secret1");
        rig.fail(FileSecretStore::Step::openFile, EACCES);
        AppLock& lock = rig.make();
        ASSERT_TRUE(lock.isUnreadable());
        lock.unlock(UnlockWay::accountPassword);
        EXPECT_FALSE(lock.isLocked());
        EXPECT_TRUE(lock.isUnreadable());
        rig.heal();
        EXPECT_EQ(rig.store.read().answer, SecretStore::Answer::found);
        lock.lock();
        EXPECT_TRUE(lock.isLocked());
        // Now it reads again: unlocking restores the record instead of deleting it.
        lock.unlock(UnlockWay::accountPassword);
        EXPECT_TRUE(lock.hasRecord());
        EXPECT_FALSE(lock.isUnreadable());
        EXPECT_TRUE(lock.isOn());
    }
    {
        // A corrupt record is deleted; a failed delete keeps the lock on.
        LockTestRig rig;
        rig.store.write("{corrupt");
        rig.fail(FileSecretStore::Step::unlink, EPERM);
        AppLock& lock = rig.make();
        lock.unlock(UnlockWay::accountPassword);
        EXPECT_TRUE(lock.isOn());
        EXPECT_EQ(rig.store.read().answer, SecretStore::Answer::found);
        rig.heal();
        lock.lock();
        lock.unlock(UnlockWay::accountPassword);
        EXPECT_FALSE(lock.isOn());
        EXPECT_EQ(rig.store.read().answer, SecretStore::Answer::missing);
    }
}

TEST(AppLock, TriggersLockOnlyALockThatIsOn) {
    LockTestRig rig;
    LockTriggers triggers;
    AppLock& lock = rig.make();
    lock.watch(triggers);
    QSignalSpy locked(&lock, &AppLock::locked);
    emit triggers.lockRequested();
    EXPECT_FALSE(lock.isLocked());
    ASSERT_FALSE(rig.turnOn(QStringLiteral("secret1"), QStringLiteral("ana@example.com")));
    EXPECT_FALSE(lock.isLocked()); // turning on does not lock
    emit triggers.lockRequested();
    EXPECT_TRUE(lock.isLocked());
    EXPECT_TRUE(lock.offersTouchID());
    lock.setOffersTouchID(false);
    emit triggers.lockRequested(); // already locked: nothing changes
    EXPECT_FALSE(lock.offersTouchID());
    EXPECT_EQ(locked.count(), 1);
}

TEST(AppLock, IdleLockFollowsTheAppsOwnInput) {
    LockTestRig rig;
    rig.writeRecord("secret1");
    AppLock& lock = rig.make();
    lock.unlock(UnlockWay::password);
    QObject window;
    lock.watchInput(&window);

    rig.clock.advance(590);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&window, &key); // input at 590 s restarts the count
    rig.clock.advance(600);
    EXPECT_FALSE(lock.isLocked());
    rig.clock.advance(15);
    EXPECT_TRUE(lock.isLocked());

    // Unlocking after a long absence restarts the idle clock.
    rig.clock.advance(3000);
    lock.unlock(UnlockWay::password);
    rig.clock.advance(30);
    EXPECT_FALSE(lock.isLocked());
}

TEST(AppLock, WrongPasswordsBackOffAndTheBackOffSurvivesARestart) {
    LockTestRig rig;
    rig.writeRecord("secret1");
    rig.make();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(rig.check(QStringLiteral("wrong")));
    EXPECT_EQ(rig.lock->tries().count, 5);
    EXPECT_EQ(rig.lock->secondsToWait(), 30);
    const int submitted = rig.runner.submitted;
    EXPECT_FALSE(rig.check(QStringLiteral("secret1"))); // blocked: not even looked at
    EXPECT_EQ(rig.runner.submitted, submitted);
    EXPECT_EQ(rig.lock->tries().count, 5);

    rig.clock.advance(10);
    rig.make(); // relaunched: the wait goes on
    EXPECT_EQ(rig.lock->secondsToWait(), 20);
    rig.clock.advance(20);
    EXPECT_TRUE(rig.check(QStringLiteral("secret1")));
    EXPECT_EQ(rig.lock->tries().count, 0);
    EXPECT_FALSE(rig.lock->tries().waitUntil);
}

TEST(AppLock, AccountPasswordHasItsOwnBackOffAndClearsTheTries) {
    LockTestRig rig;
    rig.writeRecord("secret1");
    rig.make();
    EXPECT_FALSE(rig.check(QStringLiteral("wrong")));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(rig.askAccount(QStringLiteral("guess")));
    EXPECT_EQ(rig.lock->accountSecondsToWait(), 30);
    const int asked = rig.owner.asked;
    EXPECT_FALSE(rig.askAccount(QStringLiteral("account secret")));
    EXPECT_EQ(rig.owner.asked, asked);
    rig.clock.advance(30);
    EXPECT_TRUE(rig.askAccount(QStringLiteral("account secret")));
    EXPECT_EQ(rig.lock->tries().count, 0);
    EXPECT_EQ(rig.lock->accountSecondsToWait(), 0);
}

TEST(AppLock, ChangesAreStoredOrRefusedWhole) {
    LockTestRig rig;
    AppLock& lock = rig.make();
    // No record: changing the password is an error, not a quiet success.
    ASSERT_TRUE(rig.changePassword(QStringLiteral("another1")));
    EXPECT_THROW(lock.changeEmail(QStringLiteral("b@example.com")), LockError);
    EXPECT_TRUE(rig.usage.events.empty());

    ASSERT_FALSE(rig.turnOn(QStringLiteral("secret1"), QStringLiteral("ana@example.com")));
    EXPECT_EQ(rig.defaults.boolValue(QLatin1String(AppLock::kOnKey)), true);
    EXPECT_FALSE(rig.check(QStringLiteral("wrong")));

    // A refused write leaves the old password working and the tries as they were.
    rig.fail(FileSecretStore::Step::rename, EACCES);
    const auto refused = rig.changePassword(QStringLiteral("another1"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, EACCES);
    EXPECT_EQ(lock.tries().count, 1);
    EXPECT_THROW(lock.changeEmail(QStringLiteral("b@example.com")), LockError);
    EXPECT_EQ(lock.email(), QStringLiteral("ana@example.com"));
    rig.heal();
    EXPECT_TRUE(rig.check(QStringLiteral("secret1")));

    ASSERT_FALSE(rig.changePassword(QStringLiteral("another1")));
    lock.changeEmail(QStringLiteral("b@example.com"));
    EXPECT_EQ(LockRecord::fromJson(rig.store.read().data)->email, QStringLiteral("b@example.com"));
    EXPECT_TRUE(rig.check(QStringLiteral("another1")));

    // A failed delete is an error and the lock stays on.
    rig.fail(FileSecretStore::Step::unlink, EPERM);
    EXPECT_THROW(lock.turnOff(), LockError);
    EXPECT_TRUE(lock.isOn());
    rig.heal();
    lock.turnOff();
    EXPECT_FALSE(lock.isOn());

    std::vector<std::string> changes;
    for (const auto& event : rig.usage.eventsNamed("lock_changed"))
        changes.push_back(eventWord(event, "change"));
    EXPECT_EQ(changes, (std::vector<std::string>{"turned_on", "new_password", "new_email", "turned_off"}));
}

// While locked no change of the lock gets through, whoever asks; the one road is a new password after
// the lock screen's reset proof, once per proof and only within the locking it was given in.
TEST(AppLock, WhileLockedOnlyAProvenResetChangesThePassword) {
    LockTestRig rig;
    rig.writeRecord("secret1");
    AppLock& lock = rig.make();
    ASSERT_TRUE(lock.isLocked());
    const LockRecord before = *lock.record();
    const auto refusedWhileLocked = [](const std::optional<LockError>& error) {
        return error && error->status == LockError::kWhileLocked;
    };

    EXPECT_TRUE(refusedWhileLocked(rig.changePassword(QStringLiteral("another1"))));
    EXPECT_TRUE(
        refusedWhileLocked(rig.turnOn(QStringLiteral("another1"), QStringLiteral("eve@example.com"))));
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { lock.changeEmail(QStringLiteral("eve@example.com")); },
             [&] { lock.setTouchID(true); },
             [&] { lock.turnOff(); },
         }) {
        try {
            change();
            ADD_FAILURE() << "a change went through while locked";
        } catch (const LockError& error) {
            EXPECT_EQ(error.status, LockError::kWhileLocked);
        }
    }
    // The account password that unlocks is no reset proof.
    EXPECT_TRUE(rig.askAccount(QStringLiteral("account secret")));
    EXPECT_TRUE(refusedWhileLocked(rig.changePassword(QStringLiteral("another1"))));
    // Neither is a code check that failed (no service here).
    LockMail noService(QUrl(), rig.clock);
    std::optional<std::optional<LockMail::Failure>> checked;
    lock.checkResetCode(noService, QStringLiteral("123456"), QStringLiteral("req"), nullptr,
                        [&](std::optional<LockMail::Failure> failure) { checked = failure; });
    rig.settle();
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(*checked, LockMail::Failure::unavailable);
    EXPECT_FALSE(lock.resetIsProven());
    EXPECT_EQ(*lock.record(), before);
    EXPECT_TRUE(rig.usage.eventsNamed("lock_changed").empty());

    // A wrong account password proves nothing; the right one allows one new password.
    std::optional<bool> proven;
    lock.askAccountPasswordForReset(QStringLiteral("guess"), nullptr, [&](bool p) { proven = p; });
    rig.settle();
    EXPECT_EQ(proven, false);
    EXPECT_TRUE(refusedWhileLocked(rig.changePassword(QStringLiteral("another1"))));
    lock.askAccountPasswordForReset(QStringLiteral("account secret"), nullptr, [&](bool p) { proven = p; });
    rig.settle();
    EXPECT_EQ(proven, true);
    EXPECT_FALSE(rig.changePassword(QStringLiteral("another1")));
    EXPECT_TRUE(refusedWhileLocked(rig.changePassword(QStringLiteral("another2"))));
    EXPECT_TRUE(lock.isLocked());
    EXPECT_TRUE(rig.check(QStringLiteral("another1")));

    // A proof ends with its locking: unlocked and locked again, it is gone.
    lock.askAccountPasswordForReset(QStringLiteral("account secret"), nullptr, [](bool) {});
    rig.settle();
    ASSERT_TRUE(lock.resetIsProven());
    lock.unlock(UnlockWay::accountPassword);
    lock.lock();
    EXPECT_TRUE(refusedWhileLocked(rig.changePassword(QStringLiteral("another3"))));

    // A change started unlocked that ends after the app locked is refused, and the old password stays.
    lock.unlock(UnlockWay::password);
    std::optional<LockError> late = LockError(-1);
    lock.changePassword(QStringLiteral("another4"), nullptr, [&](std::optional<LockError> e) { late = e; });
    lock.lock();
    rig.settle();
    EXPECT_TRUE(refusedWhileLocked(late));
    EXPECT_TRUE(rig.check(QStringLiteral("another1")));
}
