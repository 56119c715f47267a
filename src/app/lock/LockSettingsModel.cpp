/*
 * Shows the lock's state to the settings tab and keeps at most one lock form open over it. Values
 * are read from the lock on each call, so `changed` is all a view needs to stay current. A form
 * leaves by finishing, by being dismissed or by the app locking, and all three go through
 * release().
 */
#include "lock/LockSettingsModel.h"

#include "lock/AppLock.h"
#include "lock/LockForm.h"
#include "lock/LockMail.h"
#include "platform/Biometrics.h"

#include <QCoreApplication>

namespace brimvale {

LockSettingsModel::LockSettingsModel(AppLock& lock, const LockMail& mail, Clock& clock,
                                     Biometrics& biometrics, QObject* parent)
    : QObject(parent), m_lock(lock), m_mail(mail), m_clock(clock), m_biometrics(biometrics) {
    connect(&m_lock, &AppLock::recordChanged, this, &LockSettingsModel::changed);
    // Nothing of the lock's settings stays open (or usable) over the lock.
    connect(&m_lock, &AppLock::locked, this, &LockSettingsModel::closeForm);
}

bool LockSettingsModel::showsEmail() const {
    return m_lock.hasRecord() && m_mail.isAvailable();
}

QString LockSettingsModel::offDetail() const {
    if (m_mail.isAvailable())
        return QCoreApplication::translate("LockSettings",
                                           "Free. If you forget it, we email you a code to set a new one.");
    return QCoreApplication::translate("LockSettings", "Free. A password alone locks it.");
}

QString LockSettingsModel::serviceNote() const {
    if (m_mail.isAvailable())
        return {};
    return LockForm::noCodeServiceNote(m_lock.canUseAccountPassword());
}

bool LockSettingsModel::isOn() const {
    return m_lock.hasRecord();
}
QString LockSettingsModel::email() const {
    return m_lock.email();
}
bool LockSettingsModel::showsTouchID() const {
    return m_lock.hasRecord() && m_biometrics.isAvailable();
}
bool LockSettingsModel::touchID() const {
    // Without a record the switch reads as off; the test also guards the access that follows it.
    return m_lock.record() && m_lock.record()->touchID;
}

void LockSettingsModel::lockNow() {
    m_lock.lock();
}

// The number comes from QML, so its range is tested before the cast; -1, for example, opens
// nothing. The shortcuts in the header pass 0 to 3, which ties them to the order of
// LockForm::Purpose.
void LockSettingsModel::openForm(int purpose) {
    // The tab is hidden while locked; no form opens then either.
    if (m_form != nullptr || m_lock.isLocked() || purpose < 0 || purpose > int(LockForm::Purpose::reset))
        return;
    auto* form = new LockForm(LockForm::Purpose(purpose), m_lock, m_mail, m_clock, m_biometrics, this);
    // The result is ignored because the sheet closes the same way after success or cancelling.
    connect(form, &LockForm::finished, this, [this, form](bool) { release(form); });
    m_form = form;
    emit changed();
}

void LockSettingsModel::closeForm() {
    if (m_form != nullptr)
        release(m_form);
}

void LockSettingsModel::release(LockForm* form) {
    // The pointer is cleared and announced before the form is given up, so the view has stopped
    // using it by then. A form that is no longer the current one leaves `m_form` alone.
    if (m_form == form) {
        m_form = nullptr;
        emit changed();
    }
    LockForm::release(form);
}

void LockSettingsModel::setTouchID(bool on) {
    try {
        m_lock.setTouchID(on);
    } catch (const LockError&) {
    }
    // Sent after a refusal too: the stored value is unchanged then, but the control on screen may
    // have moved and must read touchID() again.
    emit changed();
}

} // namespace brimvale
