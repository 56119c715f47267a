#pragma once

#include "lock/LockForm.h"
#include "lock/ProveIdentity.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

class AppLock;
class Biometrics;
class Clock;

class LockMail;

// The Lock tab of the Settings window: whether the lock is on, "Lock now", and the lock form in a
// sheet for turning on or off and changing the password or the address. The sheet closes when the app
// locks. Where the build has no code service there is no address to change, and the tab says how the
// lock works without it. Main thread only.
class LockSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(bool isOn READ isOn NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(bool showsEmail READ showsEmail NOTIFY changed)
    Q_PROPERTY(QString offDetail READ offDetail NOTIFY changed)
    Q_PROPERTY(QString serviceNote READ serviceNote NOTIFY changed)
    Q_PROPERTY(bool showsTouchID READ showsTouchID NOTIFY changed)
    Q_PROPERTY(bool touchID READ touchID NOTIFY changed)
    Q_PROPERTY(brimvale::LockForm* form READ form NOTIFY changed)

public:
    LockSettingsModel(AppLock& lock, const LockMail& mail, Clock& clock, Biometrics& biometrics,
                      QObject* parent = nullptr);

    bool isOn() const;
    QString email() const;
    // The e-mail row: only with the lock on and a code service to send to the address.
    bool showsEmail() const;
    // The detail of the lock-off row.
    QString offDetail() const;
    // The sentence on the lock without a code service; empty where there is one.
    QString serviceNote() const;
    bool showsTouchID() const;
    bool touchID() const;
    LockForm* form() const { return m_form; }

    Q_INVOKABLE void lockNow();
    // Opens the lock form in the sheet for a `LockForm::Purpose`.
    Q_INVOKABLE void openForm(int purpose);
    Q_INVOKABLE void setUp() { openForm(0); }
    Q_INVOKABLE void changePassword() { openForm(1); }
    Q_INVOKABLE void changeEmail() { openForm(2); }
    Q_INVOKABLE void turnOff() { openForm(3); }
    // The sheet was dismissed some other way.
    Q_INVOKABLE void closeForm();
    // The Touch ID switch; a refused change is dropped and the switch shows the stored value again.
    Q_INVOKABLE void setTouchID(bool on);

signals:
    void changed();

private:
    void release(LockForm* form);

    AppLock& m_lock;
    const LockMail& m_mail;
    Clock& m_clock;
    Biometrics& m_biometrics;
    LockForm* m_form = nullptr;
};

} // namespace brimvale
