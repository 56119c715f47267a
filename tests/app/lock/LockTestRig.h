/*
 * Builds an AppLock over fakes and a file store and turns its callback answers into plain return
 * values. A test first prepares the record or the setting, then calls make(), and only after that
 * uses check, turnOn and the other helpers, which need the lock. Each of them starts the
 * operation, lets settle() run it to its end and returns what the callback stored.
 */
#pragma once

#include "fakes/FakeOwnerAuth.h"
#include "fakes/ManualRunner.h"
#include "fakes/RecordingUsage.h"
#include "fakes/VirtualClock.h"
#include "lock/AppLock.h"
#include "platform/Biometrics.h"
#include "platform/Defaults.h"
#include "platform/SecretStore.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <memory>

namespace brimvale::test {

// Everything an AppLock needs, real where it can be: a record file in a temp folder (with injectable
// faults), settings in memory, virtual time, background work run when the test says.
struct LockTestRig {
    dunmere::test::TempDir dir;
    Defaults defaults;
    // Has no effect while failWith is 0, so its starting value injects nothing.
    FileSecretStore::Step failing{};
    int failWith = 0;
    // The hook reads both fields at each step, so fail() and heal() also act on a store already in
    // use. It holds this, so the rig must stay at its address.
    FileSecretStore store{
        QString::fromStdString((dir / "lock").string()), QStringLiteral("lock.json"),
        [this](FileSecretStore::Step step) { return failWith != 0 && step == failing ? failWith : 0; }};
    FakeOwnerAuth owner;
    NoBiometrics biometrics;
    RecordingUsage usage;
    VirtualClock clock;
    ManualRunner runner;
    // Declared last and so destroyed first, while the services it was given still exist.
    std::unique_ptr<AppLock> lock;

    static dunmere::PasswordHash quickHash(const std::string& password) {
        return dunmere::PasswordHash::withRounds(password, 1000);
    }

    // A second call puts a new lock over the same store and settings, much like a restart of the
    // program.
    AppLock& make() {
        lock = std::make_unique<AppLock>(AppLock::Services{defaults, store, owner, biometrics, usage, clock,
                                                           runner, &LockTestRig::quickHash});
        lock->start();
        return *lock;
    }

    void fail(FileSecretStore::Step step, int error) {
        failing = step;
        failWith = error;
    }
    void heal() { failWith = 0; }

    // Runs the background work and delivers its results.
    void settle() {
        // Finished work can post events and a delivered event can start more work, so the two take
        // turns; a chain longer than ten rounds would be left unfinished.
        for (int i = 0; i < 10; ++i) {
            runner.runAll();
            QCoreApplication::processEvents();
        }
    }

    // Writes past the AppLock. Both parts are needed: the setting without a record is the
    // unreadable state.
    void writeRecord(const std::string& password, const QString& email = QStringLiteral("ana@example.com")) {
        const LockRecord record{quickHash(password), email, false};
        store.write(record.toJson());
        defaults.setValue(QLatin1String(AppLock::kOnKey), true);
    }

    bool check(const QString& password) {
        std::optional<bool> answer;
        lock->check(password, nullptr, [&](bool right) { answer = right; });
        settle();
        // An answer that never came counts as a wrong password.
        return answer.value_or(false);
    }
    bool askAccount(const QString& password) {
        std::optional<bool> answer;
        lock->askAccountPassword(password, nullptr, [&](bool right) { answer = right; });
        settle();
        return answer.value_or(false);
    }
    std::optional<LockError> turnOn(const QString& password, const QString& email) {
        return awaitChange([&](AppLock::Done done) { lock->turnOn(password, email, false, nullptr, done); });
    }
    std::optional<LockError> changePassword(const QString& password) {
        return awaitChange([&](AppLock::Done done) { lock->changePassword(password, nullptr, done); });
    }
    // Starts a change and waits for its answer; a change that never answers counts as refused.
    template <typename Start> std::optional<LockError> awaitChange(Start start) {
        std::optional<LockError> error = LockError(-1);
        start([&](std::optional<LockError> e) { error = e; });
        settle();
        return error;
    }
};

} // namespace brimvale::test
