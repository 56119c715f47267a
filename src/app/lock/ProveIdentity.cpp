/*
 * Runs two separate password checks, one for the lock password and one for the account password,
 * each with its own text, busy flag, wrong flag and waiting time. A typed password goes to the
 * lock, which answers through a callback; the callback settles the flags, announces them and, if
 * the answer was right, sends `passed` last. The waiting times are kept by the lock and only read
 * here. One shared timer redraws both countdowns.
 */
#include "lock/ProveIdentity.h"

#include "lock/AppLock.h"
#include "platform/Clock.h"
#include "platform/OwnerAuth.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace brimvale {

ProveIdentity::ProveIdentity(AppLock& lock, Clock& clock, QString action, bool asksByItself, QObject* parent)
    : QObject(parent), m_lock(lock), m_clock(clock), m_action(std::move(action)),
      m_asksByItself(asksByItself) {
    connect(&m_lock, &AppLock::recordChanged, this, &ProveIdentity::changed);
    // A wrong try can start a wait, so the countdown has to be set going from here.
    connect(&m_lock, &AppLock::triesChanged, this, [this] {
        scheduleTick();
        emit changed();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            offerTouchID();
    });
    // A wait from earlier tries may already be running when the block is made, and then no signal
    // would start the countdown.
    scheduleTick();
}

ProveIdentity::~ProveIdentity() {
    // Zero means that no tick is pending.
    if (m_tick != 0)
        m_clock.cancel(m_tick);
    wipe(m_password);
    wipe(m_accountPassword);
}

QString ProveIdentity::minutesAndSeconds(int seconds) {
    seconds = std::max(0, seconds);
    // 75 gives "1:15" and 5 gives "0:05"; there are no hours, so 3600 gives "60:00".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString ProveIdentity::problemText(int wait, bool wasWrong) {
    // The wait comes before the wrong answer: with 30 s left the line counts down from 0:30, and
    // at 0 it falls back to the plain wrong-password line if that flag is still set.
    if (wait >= 1)
        return QCoreApplication::translate("ProveIdentity", "Too many wrong tries. Try again in %1.")
            .arg(minutesAndSeconds(wait));
    if (wasWrong)
        return QCoreApplication::translate("ProveIdentity", "That password isn't right.");
    return {};
}

// Redraws once a second while a back-off runs, so the countdown moves.
void ProveIdentity::scheduleTick() {
    // Each change of the tries comes through here; without this test every one would start another
    // chain of ticks beside the running one.
    if (m_tick != 0)
        return;
    // One tick serves both waits, so the chain ends only when both have run out.
    if (m_lock.secondsToWait() == 0 && m_lock.accountSecondsToWait() == 0)
        return;
    m_tick = m_clock.schedule(1, this, [this] {
        // Cleared first, or the guard in scheduleTick() would end the chain after one second.
        // `changed` goes out before the waits are tested again, so the last tick also redraws and
        // the field comes back to life.
        m_tick = 0;
        emit changed();
        scheduleTick();
    });
}

bool ProveIdentity::showsPassword() const {
    return m_lock.hasRecord();
}

void ProveIdentity::setPassword(const QString& password) {
    // Setting the same text again stays silent, which keeps a field bound both ways from echoing
    // its own change.
    if (m_password == password)
        return;
    m_password = password;
    emit changed();
}

bool ProveIdentity::fieldEnabled() const {
    return m_lock.secondsToWait() == 0;
}

bool ProveIdentity::canCheck() const {
    return !m_password.isEmpty() && fieldEnabled() && !m_isChecking;
}

QString ProveIdentity::problem() const {
    return problemText(m_lock.secondsToWait(), m_wasWrong);
}

bool ProveIdentity::showsTouchID() const {
    return m_lock.usesTouchID();
}

bool ProveIdentity::showsAccountPassword() const {
    return m_lock.canUseAccountPassword();
}

void ProveIdentity::setAccountPassword(const QString& password) {
    if (m_accountPassword == password)
        return;
    m_accountPassword = password;
    emit changed();
}

bool ProveIdentity::accountFieldEnabled() const {
    return m_lock.accountSecondsToWait() == 0;
}

bool ProveIdentity::canCheckAccount() const {
    return !m_accountPassword.isEmpty() && accountFieldEnabled() && !m_isCheckingAccount;
}

QString ProveIdentity::accountProblem() const {
    return problemText(m_lock.accountSecondsToWait(), m_accountWasWrong);
}

void ProveIdentity::check() {
    // Return in the field can arrive while a check is running; the flag keeps that from starting a
    // second one.
    if (m_password.isEmpty() || m_isChecking)
        return;
    m_isChecking = true;
    emit changed();
    const QString typed = m_password;
    m_lock.check(typed, this, [this](bool right) {
        m_isChecking = false;
        // The field is emptied after a right or a wrong answer, including whatever was typed while
        // the check ran.
        wipe(m_password);
        m_wasWrong = !right;
        emit changed();
        emit focusPassword();
        // Sent after the flags are settled, so whoever acts on the proof finds the block idle.
        if (right)
            emit passed(int(UnlockWay::password));
    });
}

void ProveIdentity::openAccountPassword() {
    // Opening it a second time must not clear the wrong-try line of a field already in use.
    if (m_asksAccount || !showsAccountPassword())
        return;
    m_asksAccount = true;
    m_accountWasWrong = false;
    emit changed();
}

void ProveIdentity::cancelAccountPassword() {
    // The wrong flag stays set here; openAccountPassword() clears it for the next opening.
    m_asksAccount = false;
    wipe(m_accountPassword);
    emit changed();
}

void ProveIdentity::checkAccountPassword() {
    if (!canCheckAccount())
        return;
    m_isCheckingAccount = true;
    emit changed();
    // The copy has to come before the wipe, which empties the field as soon as the check starts,
    // unlike check(), which waits for the answer.
    const QString typed = m_accountPassword;
    wipe(m_accountPassword);
    m_lock.askAccountPassword(typed, this, [this](bool proven) {
        m_isCheckingAccount = false;
        m_accountWasWrong = !proven;
        // A wrong password leaves the field open and empty for another try.
        if (proven)
            m_asksAccount = false;
        emit changed();
        if (proven)
            emit passed(int(UnlockWay::accountPassword));
    });
}

void ProveIdentity::appeared() {
    emit focusPassword();
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        offerTouchID();
}

void ProveIdentity::offerTouchID() {
    // Touch ID is asked by itself at most once per locking, and only where it can be used.
    if (!m_asksByItself || !m_lock.offersTouchID() || !m_lock.usesTouchID())
        return;
    m_lock.setOffersTouchID(false);
}

} // namespace brimvale
