#pragma once

#include "platform/AppInfo.h"
#include "updates/Updater.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace brimvale {

class Clock;
class Defaults;
class NoticeCenter;
class Usage;

// The app's one wrapper around the updater: it configures and starts it, mirrors its two automatic
// settings and whether a check can start, hands every loaded feed to the notice center, offers builds
// found by scheduled checks in the quiet banner (unless that version was dismissed), holds a relaunch
// back while the app is busy, and records the update events. Main thread only.
class UpdateModel : public QObject, private UpdaterDelegate {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The update model is made by the application")
    // The version the banner offers; empty hides the banner.
    Q_PROPERTY(QString available READ available NOTIFY availableChanged)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY availableChanged)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool checksAutomatically READ checksAutomatically WRITE setChecksAutomatically NOTIFY
                   checksAutomaticallyChanged)
    Q_PROPERTY(bool installsAutomatically READ installsAutomatically WRITE setInstallsAutomatically NOTIFY
                   installsAutomaticallyChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)

public:
    static constexpr auto kDismissedVersionKey = "DismissedUpdateVersion";
    // How often a postponed relaunch asks again whether the app is still busy.
    static constexpr double kRelaunchRecheckSeconds = 2.0;

    // Configures `updater` (this model as its delegate, the product's user agent, "Accept-Language: *")
    // and starts it when the build has an update feed's address.
    UpdateModel(Updater& updater, NoticeCenter& notices, Defaults& defaults, Usage& usage, Clock& clock,
                const AppInfo& info = AppInfo::current(), QObject* parent = nullptr);
    ~UpdateModel() override;

    const QString& available() const { return m_available; }
    QString bannerTitle() const;
    bool canCheck() const { return m_canCheck; }
    bool checksAutomatically() const { return m_checksAutomatically; }
    void setChecksAutomatically(bool on);
    bool installsAutomatically() const { return m_installsAutomatically; }
    void setInstallsAutomatically(bool on);
    const QString& currentVersion() const { return m_currentVersion; }

    // Set once by the app: answers true while a save or an archive check runs.
    void setIsBusy(std::function<bool()> isBusy);
    // Whether a postponed relaunch is waiting for the app to be free.
    bool isWaitingToRelaunch() const { return m_waitingTimer != 0; }

    // The banner's "Later": this version is not offered in the banner again.
    Q_INVOKABLE void dismiss();
    // A check the user asked for; the updater's window shows its outcome.
    Q_INVOKABLE void checkForUpdates();

signals:
    void availableChanged();
    void canCheckChanged();
    void checksAutomaticallyChanged();
    void installsAutomaticallyChanged();

private:
    void feedLoaded(const UpdateFeed& feed) override;
    bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> proceed) override;
    void userMadeChoice(int choice, const UpdateItem& item, const UpdateState& state) override;
    void updateAborted(const UpdaterError& error) override;
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    bool standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem&, bool) override {
        return false;
    }
    void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item,
                                 const UpdateState& state) override;
    void updateSessionWillEnd() override;

    void setAvailable(const QString& version);
    void cancelWaiting();
    void waitToRelaunch(quint64 generation, const std::function<void()>& proceed);

    Updater& m_updater;
    NoticeCenter& m_notices;
    Defaults& m_defaults;
    Usage& m_usage;
    Clock& m_clock;
    QString m_productName;
    QString m_available;
    bool m_canCheck = false;
    bool m_checksAutomatically = true;
    bool m_installsAutomatically = false;
    QString m_currentVersion;
    std::function<bool()> m_isBusy = [] { return false; };
    quint64 m_waitingTimer = 0;
    quint64 m_waitGeneration = 0;
};

} // namespace brimvale
