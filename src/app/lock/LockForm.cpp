/*
 * Walks the user through the steps of one lock change: the purpose picks the first step, and each
 * answer from the lock or the mail service either moves on to the next step or leaves a problem
 * text on the current one. The main button goes through primary(), which hands the step's work to
 * run(); run() marks the form busy until the work calls the end function it was given. Headings,
 * notes, titles and enabled states are worked out from the step, the purpose and the typed fields
 * on each read, so the one signal changed() refreshes them. While a wait is counting down, a
 * one-second tick emits that signal too.
 */
#include "lock/LockForm.h"

#include "core/lock/LockPassword.h"
#include "core/model/TextUtil.h"
#include "lock/AppLock.h"
#include "lock/LockMail.h"
#include "lock/ProveIdentity.h"
#include "platform/Biometrics.h"
#include "platform/Clock.h"
#include "platform/OwnerAuth.h"

#include <QCoreApplication>
#include <cmath>

namespace brimvale {

namespace {

// For the free functions here; inside the members the plain name tr finds the one that Q_OBJECT
// declares.
QString tr(const char* text) {
    return QCoreApplication::translate("LockForm", text);
}

// Shared by the three changes that can fail to be stored: turning the lock off, changing the
// address and saving a password.
QString keychainProblem() {
    return tr("The lock's private file on this computer didn't accept the change. Try again.");
}

// QString::size() would count UTF-16 units, where a single emoji can count as two.
std::size_t characters(const QString& text) {
    return dunmere::text::characterCount(text.toStdString());
}

} // namespace

// The lock, mail, clock and biometrics are kept by reference and must outlive the form; even the
// destructor may call the clock. Whether codes can be sent is asked once, here, so the road cannot
// change halfway through.
LockForm::LockForm(Purpose purpose, AppLock& lock, const LockMail& mail, Clock& clock, Biometrics& biometrics,
                   QObject* parent)
    : QObject(parent), m_purpose(purpose), m_lock(lock), m_mail(mail), m_clock(clock),
      m_biometrics(biometrics), m_hasCodeService(mail.isAvailable()) {
    m_step = firstStep(purpose, m_hasCodeService);
    // On the roads that start elsewhere identity() stays null, so its users must allow for that.
    if (m_step == Step::identity) {
        m_identity = new ProveIdentity(lock, clock, tr("Continue"), false, this);
        connect(m_identity, &ProveIdentity::passed, this, [this](int) { identityPassed(); });
    }
    connect(&m_lock, &AppLock::recordChanged, this, &LockForm::changed);
    // A change in the tries can start or end the account password's wait, so the tick is set up
    // anew before the view redraws.
    connect(&m_lock, &AppLock::triesChanged, this, [this] {
        scheduleTick();
        emit changed();
    });
}

LockForm::~LockForm() {
    if (m_tick != 0)
        m_clock.cancel(m_tick);
    wipe(m_password);
    wipe(m_repeated);
    wipe(m_code);
    wipe(m_accountPassword);
}

// With the code service, turning on goes email, code, password, and a reset goes intro, code,
// password. Without it, turning on is the password step alone and a reset goes account, password.
// The other three purposes start by proving identity either way.
LockForm::Step LockForm::firstStep(Purpose purpose, bool hasCodeService) {
    switch (purpose) {
    case Purpose::turnOn:
        return hasCodeService ? Step::email : Step::password;
    case Purpose::reset:
        return hasCodeService ? Step::intro : Step::account;
    case Purpose::changePassword:
    case Purpose::changeEmail:
    case Purpose::turnOff:
        break;
    }
    return Step::identity;
}

// Compares with '0' to '9' because QChar::isDigit() would also accept the digits of other scripts.
// Pasting "12a 34-5678" gives "123456": the letter, space and hyphen are skipped and the loop
// stops at the sixth digit.
QString LockForm::filteredCode(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
        if (digits.size() == kCodeLength)
            break;
    }
    return digits;
}

// There is no default case, so a compiler can warn when a Step is added without a name here.
QString LockForm::stepName() const {
    switch (m_step) {
    case Step::identity:
        return QStringLiteral("identity");
    case Step::intro:
        return QStringLiteral("intro");
    case Step::email:
        return QStringLiteral("email");
    case Step::code:
        return QStringLiteral("code");
    case Step::account:
        return QStringLiteral("account");
    case Step::password:
        break;
    }
    return QStringLiteral("password");
}

UnlockWay LockForm::resetWay() const {
    return m_hasCodeService ? UnlockWay::emailCode : UnlockWay::accountPassword;
}

// A reset ignores the typed address: the code has to go to the one on record, or anyone at the
// locked screen could have it sent to themselves.
QString LockForm::address() const {
    if (m_purpose == Purpose::reset)
        return m_lock.email();
    const auto cleaned = dunmere::EmailAddress::clean(m_email.toStdString());
    return cleaned ? QString::fromStdString(*cleaned) : QString();
}

QString LockForm::heading() const {
    switch (m_step) {
    case Step::identity:
        return tr("First, show it's you");
    case Step::intro:
    case Step::account:
        return tr("Set a new password");
    case Step::email:
        return m_purpose == Purpose::turnOn ? tr("Lock Brimvale with a password")
                                            : tr("Use a different email");
    case Step::code:
        return tr("Check your email");
    case Step::password:
        break;
    }
    // Without the code service the password is the whole road of turning the lock on.
    if (m_purpose == Purpose::turnOn && !m_hasCodeService)
        return tr("Lock Brimvale with a password");
    return tr("Choose a password");
}

namespace {

QString turnOnNote() {
    return QCoreApplication::translate(
        "LockForm",
        "This locks the app. Your saved photos stay ordinary files, so anyone using this computer "
        "account can still open them in the file manager.");
}

} // namespace

QString LockForm::topNote() const {
    switch (m_step) {
    case Step::intro:
        return tr("We'll email a code to %1. Type it here, then choose a new password.")
            .arg(m_lock.maskedEmail());
    case Step::email:
        if (m_purpose == Purpose::turnOn)
            return turnOnNote();
        return {};
    case Step::account:
        return tr("Type the password you use to log in to this computer, then choose a new password for "
                  "Brimvale.");
    case Step::password:
        if (m_purpose == Purpose::turnOn && !m_hasCodeService)
            return turnOnNote();
        return {};
    // In a reset nobody has proven who they are yet, so the address is masked. On the other roads
    // the user has just typed it, and seeing it in full helps them spot a mistake.
    case Step::code: {
        const QString shown =
            m_purpose == Purpose::reset
                ? QString::fromStdString(dunmere::EmailAddress::masked(address().toStdString()))
                : address();
        // The 6 is part of the translated sentence and has to be changed along with kCodeLength.
        return tr("We sent a 6-digit code to %1. It works for 15 minutes. If you don't see it, look in your "
                  "spam "
                  "folder.")
            .arg(shown);
    }
    case Step::identity:
        break;
    }
    return {};
}

QString LockForm::bottomNote() const {
    switch (m_step) {
    case Step::intro:
        return tr("Can't get to that email? Go back and use your account password instead.");
    case Step::email:
        return tr("Used only to send you codes for this lock, such as when you forget your password.");
    case Step::password:
        if (m_purpose == Purpose::turnOn && !m_hasCodeService)
            return LockForm::noCodeServiceNote(m_lock.canUseAccountPassword());
        return {};
    default:
        return {};
    }
}

QString LockForm::noCodeServiceNote(bool accountPasswordWorks) {
    if (accountPasswordWorks)
        return tr("This copy of Brimvale can't email reset codes: the lock uses a password alone, and a "
                  "forgotten password is reset with the password you log in to this computer with.");
    return tr("This copy of Brimvale can't email reset codes, and this computer can't check your account "
              "password, so a forgotten lock password can't be reset. Keep it somewhere safe.");
}

// Returning early on an equal value keeps a two-way binding from signalling in circles; the
// setters below for the passwords and the switch do the same.
void LockForm::setEmail(const QString& email) {
    if (m_email == email)
        return;
    m_email = email;
    emit changed();
}

void LockForm::setCode(const QString& code) {
    const QString filtered = filteredCode(code);
    // Both comparisons are needed. With 123456 held, a seventh digit arrives as 1234567 and
    // filters to 123456: m_code is unchanged, but the field's text differs, so the call goes on to
    // the signal.
    if (m_code == filtered && code == filtered)
        return;
    m_code = filtered;
    // Always told, so that a field holding the unfiltered text is set back to the filtered one.
    emit changed();
}

void LockForm::setPassword(const QString& password) {
    if (m_password == password)
        return;
    m_password = password;
    emit changed();
}

void LockForm::setRepeated(const QString& repeated) {
    if (m_repeated == repeated)
        return;
    m_repeated = repeated;
    emit changed();
}

void LockForm::setAccountPassword(const QString& password) {
    if (m_accountPassword == password)
        return;
    m_accountPassword = password;
    emit changed();
}

void LockForm::setTouchID(bool touchID) {
    if (m_touchID == touchID)
        return;
    m_touchID = touchID;
    emit changed();
}

bool LockForm::showsTouchIDSwitch() const {
    return m_purpose == Purpose::turnOn && m_step == Step::password && m_biometrics.isAvailable();
}

QString LockForm::passwordPlaceholder() const {
    return tr("New password, at least %1 characters").arg(dunmere::PasswordHash::minimumLength);
}

// Stays quiet while the repeat is still shorter than the password. For "sunflower", a repeat of
// "sunx" shows nothing yet, while "sunflowed", with the same nine characters, shows the mismatch.
bool LockForm::showsMismatch() const {
    return !m_repeated.isEmpty() && characters(m_repeated) >= characters(m_password) &&
           m_repeated != m_password;
}

bool LockForm::passwordIsReady() const {
    return characters(m_password) >= std::size_t(dunmere::PasswordHash::minimumLength) &&
           m_repeated == m_password;
}

QString LockForm::primaryTitle() const {
    switch (m_step) {
    case Step::intro:
        return tr("Email me a code");
    case Step::email:
        return tr("Send code");
    case Step::code:
    case Step::account:
        return tr("Continue");
    case Step::password:
        return m_purpose == Purpose::turnOn ? tr("Turn on lock") : tr("Save password");
    case Step::identity:
        break;
    }
    return {};
}

// Also the gate inside primary(), so a disabled step cannot be carried out with the keyboard. The
// identity step answers false because it moves on through ProveIdentity::passed instead.
bool LockForm::primaryEnabled() const {
    if (m_isBusy)
        return false;
    switch (m_step) {
    case Step::intro:
        return true;
    case Step::email:
        return !address().isEmpty();
    case Step::code:
        return m_code.size() == kCodeLength;
    case Step::password:
        return passwordIsReady();
    case Step::account:
        return !m_accountPassword.isEmpty() && m_lock.accountSecondsToWait() == 0;
    case Step::identity:
        break;
    }
    return false;
}

QString LockForm::cancelTitle() const {
    return m_purpose == Purpose::reset ? tr("Back") : tr("Cancel");
}

// Rounds up so that the title doesn't reach zero early. With a code sent at 100 s, m_canResendAt
// is 130: at 100.4 s this gives 30, at 129.2 s it gives 1, at 130 s it gives 0. Before the first
// send the difference is hugely negative, which is why it is tested before the conversion to int.
int LockForm::secondsUntilResend() const {
    const double left = std::ceil(m_canResendAt - m_clock.monotonicSeconds());
    return left < 1 ? 0 : int(std::min(left, kResendSeconds));
}

QString LockForm::resendTitle() const {
    const int left = secondsUntilResend();
    if (left < 1)
        return tr("Send again");
    return tr("Send again in %1 s").arg(left);
}

bool LockForm::resendEnabled() const {
    return secondsUntilResend() < 1 && !m_isBusy;
}

// Can be called at any moment: it drops the pending tick first, so at most one is ever scheduled,
// and m_tick is 0 when there is none.
void LockForm::scheduleTick() {
    if (m_tick != 0)
        m_clock.cancel(m_tick);
    m_tick = 0;
    const bool waits = (m_step == Step::code && secondsUntilResend() >= 1) ||
                       (m_step == Step::account && m_lock.accountSecondsToWait() > 0);
    if (!waits)
        return;
    // Each tick fires once and then asks for the next. The signal goes out before the wait is
    // tested again, so the tick that finds the wait over still redraws and enables the button.
    m_tick = m_clock.schedule(1, this, [this] {
        m_tick = 0;
        // The problem text is built from the seconds left, so it has to be made again on each
        // tick.
        if (m_step == Step::account)
            m_problem = ProveIdentity::problemText(m_lock.accountSecondsToWait(), m_accountWasWrong);
        emit changed();
        scheduleTick();
    });
}

// m_step is set first because scheduleTick() reads it. The focus signal comes last, when changed()
// has already let the view switch to the new step's fields.
void LockForm::setStep(Step step) {
    m_step = step;
    scheduleTick();
    emit changed();
    emit focusFirstField();
}

// The purpose decides what the proof was for: two roads go on to another step, while turning off
// is carried out right here, without run().
void LockForm::identityPassed() {
    if (m_step != Step::identity)
        return;
    switch (m_purpose) {
    case Purpose::changeEmail:
        setStep(Step::email);
        return;
    case Purpose::changePassword:
        setStep(Step::password);
        return;
    case Purpose::turnOff:
        try {
            m_lock.turnOff();
        } catch (const LockError&) {
            // A record that could not be deleted keeps the lock on: say so, never "off".
            m_problem = keychainProblem();
            emit changed();
            return;
        }
        emit finished(true);
        return;
    case Purpose::turnOn:
    case Purpose::reset:
        break;
    }
}

void LockForm::primary() {
    if (!primaryEnabled())
        return;
    switch (m_step) {
    case Step::intro:
    // The intro step occurs only in a reset, where address() is the recorded one, so both steps
    // can share this call.
    case Step::email:
        send(address());
        return;
    case Step::code:
        checkCode();
        return;
    case Step::password:
        savePassword();
        return;
    case Step::account:
        proveAccount();
        return;
    case Step::identity:
        break;
    }
}

void LockForm::resend() {
    if (m_step != Step::code || !resendEnabled())
        return;
    send(address());
}

// changed() is also emitted by ticks and edits, hence the second test of isBusy(). It has to be
// deleteLater(): the signal comes from inside the form's own end function, and savePassword()
// still emits finished(true) after that returns.
void LockForm::release(LockForm* form) {
    if (!form->isBusy()) {
        form->deleteLater();
        return;
    }
    connect(form, &LockForm::changed, form, [form] {
        if (!form->isBusy())
            form->deleteLater();
    });
}

void LockForm::cancel() {
    emit finished(false);
}

// If `work` never calls its end function, the form stays busy and the main and resend buttons stay
// disabled.
void LockForm::run(std::function<void(std::function<void(QString)>)> work) {
    if (m_isBusy)
        return;
    m_isBusy = true;
    m_problem.clear();
    emit changed();
    // The end function can be kept by a callback that outlives the form, so it looks the form up
    // through a guarded pointer.
    QPointer<LockForm> self(this);
    work([self](QString problem) {
        if (!self)
            return;
        self->m_problem = std::move(problem);
        self->m_isBusy = false;
        emit self->changed();
    });
}

void LockForm::send(const QString& to) {
    run([this, to](std::function<void(QString)> end) {
        m_mail.sendCode(to, this, [this, end](LockMail::SendResult result) {
            // A failed resend changes neither the request id nor the typed code, so the earlier
            // code can still be tried.
            if (const auto* failure = std::get_if<LockMail::Failure>(&result)) {
                end(LockMail::message(*failure));
                return;
            }
            m_requestID = std::get<QString>(result);
            // Must be set before setStep(), whose scheduleTick() reads it to decide whether to
            // count down.
            m_canResendAt = m_clock.monotonicSeconds() + kResendSeconds;
            // Digits typed for the previous request don't belong to the new id.
            wipe(m_code);
            setStep(Step::code);
            end({});
        });
    });
}

void LockForm::checkCode() {
    run([this](std::function<void(QString)> end) {
        auto checked = [this, end](std::optional<LockMail::Failure> failure) {
            if (failure) {
                end(LockMail::message(*failure));
                return;
            }
            // Identity was proven at the start of this road and the code has now proven the new
            // address, so the change is made at once. The other roads still need a password.
            if (m_purpose == Purpose::changeEmail) {
                try {
                    m_lock.changeEmail(address());
                } catch (const LockError&) {
                    end(keychainProblem());
                    return;
                }
                // Ended before finished() is emitted, so that whoever handles that signal finds
                // the form idle.
                end({});
                emit finished(true);
                return;
            }
            setStep(Step::password);
            end({});
        };
        // A reset's code goes through the lock, which lets the proven reset set the new password.
        if (m_purpose == Purpose::reset)
            m_lock.checkResetCode(m_mail, m_code, m_requestID, this, checked);
        else
            m_mail.check(m_code, m_requestID, this, checked);
    });
}

// The field is emptied before the question is asked, so after a wrong answer the button stays
// disabled until something is typed again.
void LockForm::proveAccount() {
    const QString typed = m_accountPassword;
    wipe(m_accountPassword);
    run([this, typed](std::function<void(QString)> end) {
        m_lock.askAccountPasswordForReset(typed, this, [this, end](bool proven) {
            m_accountWasWrong = !proven;
            if (!proven) {
                // The wait is read after the answer, since the failed try may have just started
                // one; scheduleTick() then counts it down.
                end(ProveIdentity::problemText(m_lock.accountSecondsToWait(), true));
                scheduleTick();
                return;
            }
            setStep(Step::password);
            end({});
        });
    });
}

void LockForm::savePassword() {
    run([this](std::function<void(QString)> end) {
        auto saved = [this, end](std::optional<LockError> error) {
            if (error) {
                end(keychainProblem());
                return;
            }
            end({});
            emit finished(true);
        };
        // m_touchID starts out true and its switch is hidden where biometrics are unavailable, so
        // the choice counts only together with availability. A reset takes the other branch, like
        // an ordinary password change.
        if (m_purpose == Purpose::turnOn)
            m_lock.turnOn(m_password, address(), m_touchID && m_biometrics.isAvailable(), this, saved);
        else
            m_lock.changePassword(m_password, this, saved);
    });
}

} // namespace brimvale
