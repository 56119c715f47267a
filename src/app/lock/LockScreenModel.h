#pragma once

#include "lock/LockForm.h"
#include "lock/ProveIdentity.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

class AppLock;
class Biometrics;
class BusyRegistry;
class Clock;

class LockMail;

// What the lock screen shows while the app is locked: the title, the explanation of an unreadable
// record, the identity proof (whose proofs unlock), the road to a reset of a forgotten password, and
// the note that a save is still running (read from the app-wide busy registry). Main thread only.
class LockScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(bool isUnreadable READ isUnreadable NOTIFY changed)
    Q_PROPERTY(bool showsForgot READ showsForgot NOTIFY changed)
    Q_PROPERTY(QString forgotHelp READ forgotHelp NOTIFY changed)
    Q_PROPERTY(QString stuckHelp READ stuckHelp NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool isResetting READ isResetting NOTIFY changed)
    Q_PROPERTY(brimvale::ProveIdentity* identity READ identity CONSTANT)
    Q_PROPERTY(brimvale::LockForm* form READ form NOTIFY changed)

public:
    LockScreenModel(AppLock& lock, BusyRegistry& busy, const LockMail& mail, Clock& clock,
                    Biometrics& biometrics, QObject* parent = nullptr);

    bool isUnreadable() const;
    // "Forgot your password?" shows with a record and a road to reset it (the code service, or the
    // account password where the build has none).
    bool showsForgot() const;
    QString forgotHelp() const;
    // Where no proof can open the lock on this computer (an unreadable record, or a forgotten
    // password without either road): what to do instead. Empty otherwise.
    QString stuckHelp() const;
    // The lock's record folder and the settings file, named in `stuckHelp`.
    void setLockFiles(QString recordFolder, QString settingsFile);
    bool saving() const;
    bool isResetting() const { return m_form != nullptr; }
    ProveIdentity* identity() const { return m_identity; }
    LockForm* form() const { return m_form; }

    // "Forgot your password?": the lock form for a reset takes the screen's place.
    Q_INVOKABLE void forgotPassword();

signals:
    void changed();

private:
    void formFinished(LockForm* form, bool done);

    AppLock& m_lock;
    BusyRegistry& m_busy;
    const LockMail& m_mail;
    Clock& m_clock;
    Biometrics& m_biometrics;
    ProveIdentity* m_identity;
    LockForm* m_form = nullptr;
    QString m_recordFolder;
    QString m_settingsFile;
};

} // namespace brimvale
