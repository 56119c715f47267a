/*
 * Builds a complete lock on in-memory services and steers its three models into the named state.
 * The store and the on flag are filled first, then the lock starts on them, and only after that
 * are the models made and pushed further, by unlocking, opening the reset or filling the form. A
 * state name that matches no branch gives a started lock with a record, like "locked".
 */
#include "lock/LockSample.h"

#include "lock/AppLock.h"
#include "lock/LockForm.h"
#include "lock/LockMail.h"
#include "lock/LockScreenModel.h"
#include "lock/LockSettingsModel.h"
#include "platform/BackgroundRunner.h"
#include "platform/Biometrics.h"
#include "platform/BusyRegistry.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/OwnerAuth.h"
#include "platform/SecretStore.h"
#include "usage/Usage.h"

#include <memory>

namespace brimvale {

namespace {

// Stands in for the secret store with one byte array; `present` alone decides whether a record
// exists, so an empty array that was written still reads as found.
class MemoryStore final : public SecretStore {
public:
    Read read() const override {
        if (!present)
            return {Answer::missing, {}, kItemNotFound};
        return {Answer::found, data, kSuccess};
    }
    int write(const QByteArray& bytes) override {
        data = bytes;
        present = true;
        return kSuccess;
    }
    // The old bytes stay in `data`, but read() gives empty data and `missing` until the next
    // write.
    int remove() override {
        present = false;
        return kSuccess;
    }
    QByteArray data;
    bool present = false;
};

// Offers the account password but never accepts one.
class SampleOwner final : public OwnerAuth {
public:
    bool canAuthenticate() const override { return true; }
    bool authenticate(QString& password) override {
        wipe(password);
        return false;
    }
};

// The work is finished by the time run() returns, so nothing given to this runner is still pending
// when the sample is handed over.
class InlineRunner final : public BackgroundRunner {
public:
    void run(std::function<void()> work) override { work(); }
};

// Members go in reverse order of their making, so the models leave before the services they use.
class SampleServices : public QObject {
public:
    using QObject::QObject;
    Defaults defaults;
    MemoryStore store;
    SampleOwner owner;
    NoBiometrics biometrics;
    NoUsage usage;
    InlineRunner runner;
    BusyRegistry busy;
    // Declared after `busy`, so it is destroyed first, while the registry it came from still
    // exists.
    BusyRegistry::Hold saving;
    std::unique_ptr<LockMail> mail;
    std::unique_ptr<AppLock> lock;
};

} // namespace

QVariantMap lockSample(QObject* owner, const QString& state) {
    // Everything hangs on `owner`: the services are its child, and the three models are children
    // of the services.
    auto* services = new SampleServices(owner);
    Clock& clock = SystemClock::shared();
    // The samples show the road of a build with a code service; nothing is sent unless a button is
    // pressed, and the address goes nowhere.
    services->mail = std::make_unique<LockMail>(QUrl(QStringLiteral("https://lock.example.invalid/")), clock);
    // "off" gets neither a record nor the on flag, while "unreadable" gets the flag set below with
    // nothing in the store to match it.
    if (state != QLatin1String("unreadable") && state != QLatin1String("off") &&
        state != QLatin1String("email")) {
        const LockRecord record{dunmere::PasswordHash::withRounds("sample password", 1000),
                                QStringLiteral("ana.lopez@example.com"), false};
        services->store.write(record.toJson());
    }
    services->defaults.setValue(QLatin1String(AppLock::kOnKey), state != QLatin1String("off"));
    services->lock = std::make_unique<AppLock>(AppLock::Services{
        services->defaults, services->store, services->owner, services->biometrics, services->usage, clock,
        services->runner,
        [](const std::string& password) { return dunmere::PasswordHash::withRounds(password, 1000); }});
    AppLock& lock = *services->lock;
    lock.start();
    // Kept in the services, not in a local, so that the hold lasts beyond this function.
    if (state == QLatin1String("saving"))
        services->saving = services->busy.hold(BusyRegistry::Work::wizardSave);

    auto* screen =
        new LockScreenModel(lock, services->busy, *services->mail, clock, services->biometrics, services);
    // Works only after start() and with a record written, since forgotPassword() does nothing
    // unless showsForgot() is true.
    if (state == QLatin1String("reset"))
        screen->forgotPassword();
    auto* settings = new LockSettingsModel(lock, *services->mail, clock, services->biometrics, services);
    // The lock is opened directly, with no password checked, because these two states picture the
    // settings tab, which is hidden while locked.
    if (state == QLatin1String("on") || state == QLatin1String("off"))
        lock.unlock(UnlockWay::password);

    // A form is made for every state, also those that picture another view, so the returned map
    // has the same three keys each time.
    LockForm::Purpose purpose = LockForm::Purpose::turnOn;
    if (state == QLatin1String("identity"))
        purpose = LockForm::Purpose::changePassword;
    else if (state == QLatin1String("code") || state == QLatin1String("password"))
        purpose = LockForm::Purpose::reset;
    auto* form = new LockForm(purpose, lock, *services->mail, clock, services->biometrics, services);
    if (state == QLatin1String("email"))
        form->setEmail(QStringLiteral("ana.lopez@example.com"));
    if (state == QLatin1String("code")) {
        form->showStepForPreview(LockForm::Step::code);
        form->setCode(QStringLiteral("4821"));
    }
    if (state == QLatin1String("password")) {
        form->showStepForPreview(LockForm::Step::password);
        // The two entries differ in their last letter, so the form is pictured with a repeat that
        // doesn't match.
        form->setPassword(QStringLiteral("horse battery"));
        form->setRepeated(QStringLiteral("horse batterx"));
    }
    // The map carries bare pointers and owns nothing; they must not be used once `owner` is gone.
    return {{QStringLiteral("model"), QVariant::fromValue(screen)},
            {QStringLiteral("settings"), QVariant::fromValue(settings)},
            {QStringLiteral("form"), QVariant::fromValue(form)}};
}

} // namespace brimvale
