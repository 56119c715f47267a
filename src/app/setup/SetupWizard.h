#pragma once

#include "setup/WizardPresenter.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

class ArchiveViewModel;
class NoticeCenter;
class SetupModel;
class Usage;

// The setup wizard's screens' one object: what every stage shows, worked out by the presenter from the
// setup and archive models, as plain values for QML, and the buttons' actions. Made over the real models
// for the window, or over a fixed state for the screenshot tool (whose actions then do nothing).
class SetupWizard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The wizard is made by the application")
    Q_PROPERTY(QVariantMap view READ view NOTIFY changed)
    Q_PROPERTY(QVariantMap guide READ guide NOTIFY changed)
    Q_PROPERTY(QObject* recentPhotos READ recentPhotos NOTIFY changed)
    Q_PROPERTY(QString archiveRoot READ archiveRoot NOTIFY changed)

public:
    SetupWizard(SetupModel& setup, ArchiveViewModel& archive, Usage& usage, NoticeCenter* notices = nullptr,
                QObject* parent = nullptr);
    // A wizard frozen in one state, for screenshots.
    explicit SetupWizard(WizardPresenter::WizardState state, QObject* parent = nullptr);

    const WizardPresenter::WizardState& state() const { return m_state; }
    QVariantMap view() const { return m_view; }
    // The free-up-space guide: its notice, when one pauses clearing.
    QVariantMap guide() const;
    // The archive's newest photos (a list model), none without an archive model.
    QObject* recentPhotos() const;
    QString archiveRoot() const;

    // The state the models are in now.
    static WizardPresenter::WizardState stateOf(const SetupModel& setup, const ArchiveViewModel& archive);
    static QVariantMap viewOf(const WizardPresenter::WizardState& state);

    // A step by its usage word ("location", "connect", …).
    Q_INVOKABLE void goTo(const QString& step);
    Q_INVOKABLE void showExistingBackups();
    Q_INVOKABLE void hideExistingBackups();
    Q_INVOKABLE void useBackup(int index);
    Q_INVOKABLE void chooseLocation();
    Q_INVOKABLE void selectDevice(const QString& udid);
    Q_INVOKABLE void continueWithDevice();
    Q_INVOKABLE void useAnotherDrive();
    Q_INVOKABLE void checkAgain();
    // A page of the password guide by name ("choose", "known", "forgotCosts", "forgotSteps", "managed").
    Q_INVOKABLE void chooseRoute(const QString& route);
    Q_INVOKABLE void pauseCopy();
    Q_INVOKABLE void continueCopy();
    Q_INVOKABLE void tryAgainCopy();
    Q_INVOKABLE void retrySave();
    Q_INVOKABLE void setRemoveTemporaryCopy(bool remove);
    Q_INVOKABLE void finish();
    Q_INVOKABLE void close();
    Q_INVOKABLE void showSpaceGuide();
    // Puts a text on the clipboard (a problem's detail, the password command).
    Q_INVOKABLE void copyText(const QString& text);

signals:
    void changed();

private:
    void refresh();

    QPointer<SetupModel> m_setup;
    QPointer<ArchiveViewModel> m_archive;
    QPointer<NoticeCenter> m_notices;
    Usage* m_usage = nullptr;
    WizardPresenter::WizardState m_state;
    QVariantMap m_view;
};

} // namespace brimvale
