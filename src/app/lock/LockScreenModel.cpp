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
    connect(m_identity, &ProveIdentity::passed, this, [this](int way) { m_lock.unlock(UnlockWay(way)); });
    connect(&m_lock, &AppLock::recordChanged, this, &LockScreenModel::changed);
    connect(&m_lock, &AppLock::lockedChanged, this, [this] {
        // A new locking starts on the lock content, not inside a reset left open.
        if (m_lock.isLocked() && m_form != nullptr && !m_form->isBusy()) {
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
    return m_lock.hasRecord();
}

QString LockScreenModel::forgotHelp() const {
    return QCoreApplication::translate("LockScreen", "We'll email a code to %1").arg(m_lock.maskedEmail());
}

bool LockScreenModel::saving() const {
    return m_busy.isSaving();
}

void LockScreenModel::forgotPassword() {
    if (m_form != nullptr || !m_lock.hasRecord())
        return;
    auto* form = new LockForm(LockForm::Purpose::reset, m_lock, m_mail, m_clock, m_biometrics, this);
    connect(form, &LockForm::finished, this, [this, form](bool done) { formFinished(form, done); });
    m_form = form;
    emit changed();
}

void LockScreenModel::formFinished(LockForm* form, bool done) {
    if (m_form == form) {
        m_form = nullptr;
        emit changed();
    }
    if (done)
        m_lock.unlock(UnlockWay::emailCode);
    LockForm::release(form);
}

} // namespace brimvale
