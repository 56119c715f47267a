#pragma once

#include "lock/LockRecord.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

class AppLock;
class Clock;

// The block through which the user proves who they are: the lock password with its wrong-try line and
// back-off countdown, and the account password in the app's own masked field (checked through PAM,
// with its own back-off). Touch ID stays hidden while biometrics are unavailable. Each proof is handed
// on through `passed`; the owner decides what it unlocks. Main thread only.
class ProveIdentity : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the lock screen and the lock form")
    Q_PROPERTY(QString action READ action CONSTANT)
    Q_PROPERTY(bool showsPassword READ showsPassword NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool fieldEnabled READ fieldEnabled NOTIFY changed)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(bool showsTouchID READ showsTouchID NOTIFY changed)
    Q_PROPERTY(bool showsAccountPassword READ showsAccountPassword NOTIFY changed)
    Q_PROPERTY(bool asksAccountPassword READ asksAccountPassword NOTIFY changed)
    Q_PROPERTY(QString accountPassword READ accountPassword WRITE setAccountPassword NOTIFY changed)
    Q_PROPERTY(bool accountFieldEnabled READ accountFieldEnabled NOTIFY changed)
    Q_PROPERTY(bool canCheckAccount READ canCheckAccount NOTIFY changed)
    Q_PROPERTY(QString accountProblem READ accountProblem NOTIFY changed)

public:
    ProveIdentity(AppLock& lock, Clock& clock, QString action, bool asksByItself, QObject* parent = nullptr);
    ~ProveIdentity() override;

    // "0:30", "15:00": a wait as minutes and two-digit seconds.
    static QString minutesAndSeconds(int seconds);
    // The problem line for a wait and the last answer.
    static QString problemText(int wait, bool wasWrong);

    QString action() const { return m_action; }
    bool showsPassword() const;
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    bool fieldEnabled() const;
    bool canCheck() const;
    QString problem() const;
    bool showsTouchID() const;
    bool showsAccountPassword() const;
    bool asksAccountPassword() const { return m_asksAccount; }
    QString accountPassword() const { return m_accountPassword; }
    void setAccountPassword(const QString& password);
    bool accountFieldEnabled() const;
    bool canCheckAccount() const;
    QString accountProblem() const;

    // Checks the typed lock password (Return in the field and the main button).
    Q_INVOKABLE void check();
    // Opens, checks and closes the account-password field.
    Q_INVOKABLE void openAccountPassword();
    Q_INVOKABLE void checkAccountPassword();
    Q_INVOKABLE void cancelAccountPassword();
    // The block came on screen: the password field takes the focus, and Touch ID is offered when the
    // app is active (else when it next becomes active).
    Q_INVOKABLE void appeared();

signals:
    void changed();
    // Once per successful proof; `way` is an `UnlockWay`.
    void passed(int way);
    // The password field should take the keyboard focus.
    void focusPassword();

private:
    void scheduleTick();
    void offerTouchID();

    AppLock& m_lock;
    Clock& m_clock;
    QString m_action;
    bool m_asksByItself;
    QString m_password;
    bool m_isChecking = false;
    bool m_wasWrong = false;
    bool m_asksAccount = false;
    QString m_accountPassword;
    bool m_isCheckingAccount = false;
    bool m_accountWasWrong = false;
    quint64 m_tick = 0;
};

} // namespace brimvale
