/*
 * Answers the lock screen's questions by asking the lock, the mail client and the busy registry
 * each time, and folds their signals into the single `changed`. There are two ways out of the lock
 * here: a proof from the identity block unlocks at once, and a reset form unlocks when it finishes
 * with success. `m_form` is the state that tells them apart: while it is set, the reset has the
 * screen and no second form can open.
 */
#include "lock/LockScreenModel.h"

#include "lock/AppLock.h"
#include "lock/LockForm.h"
#include "lock/ProveIdentity.h"
#include "platform/BusyRegistry.h"

#include <QCoreApplication>

namespace brimvale {

LockScreenModel::LockScreenModel(AppLock& lock, BusyRegistry& busy, const LockMail& mail, Clock& clock,
                                 Biometrics& biometrics, QObject* parent)
    : QObject(parent), m_lock(lock), m_busy(busy), m_mail(mail), m_clock(clock), m_biometrics(biometrics),
      m_identity(
          new ProveIdentity(lock, clock, QCoreApplication::translate("LockScreen", "Unlock"), true, this)) {
    // The proof was checked before `passed` was sent, so nothing is asked again; the number must
    // be a valid UnlockWay, as the cast doesn't test it.
    connect(m_identity, &ProveIdentity::passed, this, [this](int way) { m_lock.unlock(UnlockWay(way)); });
    connect(&m_lock, &AppLock::recordChanged, this, &LockScreenModel::changed);
    connect(&m_lock, &AppLock::lockedChanged, this, [this] {
        // A new locking starts on the lock content, not inside a reset left open.
        if (m_lock.isLocked() && m_form != nullptr && !m_form->isBusy()) {
            // Deletion waits for the event loop, so the `changed` below tells the view to let go
            // of the form first. A busy form is left in place.
            m_form->deleteLater();
            m_form = nullptr;
        }
        emit changed();
    });
    connect(&m_busy, &BusyRegistry::busyChanged, this, &LockScreenModel::changed);
}

bool LockScreenModel::isUnreadable() const {
    return m_lock.isUnreadable();
}
bool LockScreenModel::showsForgot() const {
    return m_lock.hasRecord() && (m_mail.isAvailable() || m_lock.canUseAccountPassword());
}

QString LockScreenModel::forgotHelp() const {
    // The code service wins when both roads exist. With neither, the account-password sentence
    // still comes back, so this text holds only while showsForgot() is true.
    if (!m_mail.isAvailable())
        return QCoreApplication::translate("LockScreen", "Set a new password with your account password");
    return QCoreApplication::translate("LockScreen", "We'll email a code to %1").arg(m_lock.maskedEmail());
}

void LockScreenModel::setLockFiles(QString recordFolder, QString settingsFile) {
    m_recordFolder = std::move(recordFolder);
    m_settingsFile = std::move(settingsFile);
    // stuckHelp() names both paths, so a view already showing it has to read it again.
    emit changed();
}

QString LockScreenModel::stuckHelp() const {
    // The account password opens the lock even with an unreadable record, so with it nobody is
    // stuck.
    if (m_lock.canUseAccountPassword())
        return {};
    // Both paths go into one `arg` call, which fills the places in a single pass; with two chained
    // calls, a folder name containing "%2" would be filled in by the second.
    const QString way =
        QCoreApplication::translate(
            "LockScreen", "To open it, install Brimvale's account-password file as /etc/pam.d/brimvale (the "
                          "README's install steps do), or remove the lock: delete the folder %1 and the "
                          "\"AppLockOn\" entry of %2, then open Brimvale again.")
            .arg(m_recordFolder.isEmpty() ? QStringLiteral("~/.config/brimvale/lock") : m_recordFolder,
                 m_settingsFile.isEmpty() ? QStringLiteral("~/.config/brimvale/settings.json")
                                          : m_settingsFile);
    // A code service doesn't help here: the reset is offered only with a readable record, so its
    // availability isn't asked.
    if (m_lock.isUnreadable())
        return QCoreApplication::translate("LockScreen",
                                           "This computer can't check your account password, so nothing here "
                                           "can open the lock.") +
               QLatin1Char(' ') + way;
    if (m_lock.hasRecord() && !m_mail.isAvailable())
        return QCoreApplication::translate(
                   "LockScreen", "Forgot your password? This copy of Brimvale can't email reset codes "
                                 "and this computer can't check your account password.") +
               QLatin1Char(' ') + way;
    return {};
}

bool LockScreenModel::saving() const {
    return m_busy.isSaving();
}

void LockScreenModel::forgotPassword() {
    if (m_form != nullptr || !showsForgot())
        return;
    auto* form = new LockForm(LockForm::Purpose::reset, m_lock, m_mail, m_clock, m_biometrics, this);
    // The form is captured so that formFinished() can tell whether the one reporting is still the
    // current one.
    connect(form, &LockForm::finished, this, [this, form](bool done) { formFinished(form, done); });
    m_form = form;
    emit changed();
}

void LockScreenModel::formFinished(LockForm* form, bool done) {
    if (m_form == form) {
        m_form = nullptr;
        emit changed();
    }
    // The way is read from the form before release() gives it up.
    if (done)
        m_lock.unlock(form->resetWay());
    LockForm::release(form);
}

} // namespace brimvale
