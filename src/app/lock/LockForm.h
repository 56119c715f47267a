#pragma once

#include "lock/ProveIdentity.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace brimvale {

class AppLock;
class Biometrics;
class Clock;
class LockMail;

// The one form through which the lock is turned on or off, its password or address changed, or a
// forgotten password reset with an e-mailed code. Each purpose walks a fixed road of steps; the form
// makes every change through `AppLock`, sends and checks codes through `LockMail`, keeps what is typed
// only while it lives, and ends with `finished`. Where the build has no code service the roads leave
// out the e-mail: the lock is turned on with a password alone, the address cannot be changed, and a
// reset is proven with the account password instead of a code. One operation runs at a time; leaving the form
// does not stop it, and a save that succeeds afterwards still reports `finished(true)`. Main thread only.
class LockForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the lock screen and the Lock tab")
    Q_PROPERTY(int purpose READ purposeValue CONSTANT)
    Q_PROPERTY(int step READ stepValue NOTIFY changed)
    Q_PROPERTY(QString stepName READ stepName NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString topNote READ topNote NOTIFY changed)
    Q_PROPERTY(QString bottomNote READ bottomNote NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString repeated READ repeated WRITE setRepeated NOTIFY changed)
    Q_PROPERTY(QString accountPassword READ accountPassword WRITE setAccountPassword NOTIFY changed)
    Q_PROPERTY(bool touchID READ touchID WRITE setTouchID NOTIFY changed)
    Q_PROPERTY(bool showsTouchIDSwitch READ showsTouchIDSwitch NOTIFY changed)
    Q_PROPERTY(QString passwordPlaceholder READ passwordPlaceholder CONSTANT)
    Q_PROPERTY(bool showsMismatch READ showsMismatch NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
    Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT)
    Q_PROPERTY(QString resendTitle READ resendTitle NOTIFY changed)
    Q_PROPERTY(bool resendEnabled READ resendEnabled NOTIFY changed)
    Q_PROPERTY(brimvale::ProveIdentity* identity READ identity CONSTANT)

public:
    enum class Purpose { turnOn, changePassword, changeEmail, turnOff, reset };
    Q_ENUM(Purpose)
    enum class Step { identity, intro, email, code, password, account };
    Q_ENUM(Step)

    static constexpr double kResendSeconds = 30;
    static constexpr int kCodeLength = 6;

    LockForm(Purpose purpose, AppLock& lock, const LockMail& mail, Clock& clock, Biometrics& biometrics,
             QObject* parent = nullptr);
    ~LockForm() override;

    // `hasCodeService`: whether codes can be e-mailed in this build.
    static Step firstStep(Purpose purpose, bool hasCodeService = true);
    // The sentence saying how the lock works where codes cannot be e-mailed.
    static QString noCodeServiceNote(bool accountPasswordWorks);
    // Only the digits, the first six of them.
    static QString filteredCode(const QString& text);

    Purpose purpose() const { return m_purpose; }
    int purposeValue() const { return int(m_purpose); }
    Step step() const { return m_step; }
    int stepValue() const { return int(m_step); }
    // "identity", "intro", "email", "code", "password" or "account": which of its parts the view shows.
    QString stepName() const;
    QString heading() const;
    QString topNote() const;
    QString bottomNote() const;
    QString email() const { return m_email; }
    void setEmail(const QString& email);
    QString code() const { return m_code; }
    void setCode(const QString& code);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    QString repeated() const { return m_repeated; }
    void setRepeated(const QString& repeated);
    QString accountPassword() const { return m_accountPassword; }
    void setAccountPassword(const QString& password);
    bool hasCodeService() const { return m_hasCodeService; }
    // How a finished reset was proven: by the e-mailed code, or by the account password.
    UnlockWay resetWay() const;
    bool touchID() const { return m_touchID; }
    void setTouchID(bool touchID);
    bool showsTouchIDSwitch() const;
    QString passwordPlaceholder() const;
    bool showsMismatch() const;
    bool passwordIsReady() const;
    QString problem() const { return m_problem; }
    bool isBusy() const { return m_isBusy; }
    QString primaryTitle() const;
    bool primaryEnabled() const;
    QString cancelTitle() const;
    QString resendTitle() const;
    bool resendEnabled() const;
    ProveIdentity* identity() const { return m_identity; }
    // The address codes go to: the record's for a reset, else the cleaned typed one (empty when none).
    QString address() const;

    // The step's main button (and Return in its last field): send, check or save when enabled.
    Q_INVOKABLE void primary();
    Q_INVOKABLE void resend();
    Q_INVOKABLE void cancel();

    // Deletes a form its owner let go of: at once when idle, else when its running operation ends (so a
    // save that succeeds after the user left still reports `finished(true)`).
    static void release(LockForm* form);

    // Puts the form on a step directly, for the screenshot samples only.
    void showStepForPreview(Step step) { setStep(step); }

signals:
    void changed();
    void finished(bool done);
    // The first field of the step should take the keyboard focus.
    void focusFirstField();

private:
    void identityPassed();
    void setStep(Step step);
    void send(const QString& address);
    void checkCode();
    void savePassword();
    void proveAccount();
    // Runs one operation: nothing while another runs; `work` gets the function that ends it (with the
    // problem text, empty on success).
    void run(std::function<void(std::function<void(QString)>)> work);
    // Redraws once a second while the resend wait or the account password's back-off runs.
    void scheduleTick();
    int secondsUntilResend() const;

    Purpose m_purpose;
    AppLock& m_lock;
    const LockMail& m_mail;
    Clock& m_clock;
    Biometrics& m_biometrics;
    Step m_step = Step::identity;
    QString m_email;
    QString m_requestID;
    QString m_code;
    QString m_password;
    QString m_repeated;
    QString m_accountPassword;
    bool m_accountWasWrong = false;
    bool m_hasCodeService = true;
    bool m_touchID = true;
    QString m_problem;
    bool m_isBusy = false;
    double m_canResendAt = -1e18; // on the clock's monotonic seconds
    quint64 m_tick = 0;
    ProveIdentity* m_identity = nullptr;
};

} // namespace brimvale
