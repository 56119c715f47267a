/*
 * Sits between the updater and the app's interface: it registers as the updater's delegate,
 * mirrors its two automatic settings and whether a check is possible, and turns its callbacks into
 * a banner version and usage events. Loaded feeds are passed on to the notice center. When the app
 * is busy, a relaunch is held back and retried on the clock until the app is free. The updater
 * must outlive this object, whose destructor still calls it.
 */
#include "updates/UpdateModel.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "updates/NoticeCenter.h"
#include "usage/Usage.h"

namespace brimvale {

namespace {

// A version that UsageValue refuses is sent as the word "unknown", so the event still goes out.
UsageValue versionValue(const QString& displayVersion) {
    return UsageValue::version(displayVersion).value_or(UsageValue::word("unknown"));
}

} // namespace

UpdateModel::UpdateModel(Updater& updater, NoticeCenter& notices, Defaults& defaults, Usage& usage,
                         Clock& clock, const AppInfo& info, QObject* parent)
    : QObject(parent), m_updater(updater), m_notices(notices), m_defaults(defaults), m_usage(usage),
      m_clock(clock), m_productName(info.productName), m_currentVersion(info.shortVersion) {
    // Delegate, user agent and headers are set before start(), so the updater has them from its
    // first callback or request.
    m_updater.setDelegate(this);
    m_updater.setUserAgent(m_productName);
    m_updater.setHttpHeaders({{QStringLiteral("Accept-Language"), QStringLiteral("*")}});
    if (!info.updateFeed.isEmpty())
        m_updater.start();

    // Copies the updater's own settings into this model; the setters write back only on a
    // difference, so nothing is stored here.
    setChecksAutomatically(m_updater.automaticallyChecksForUpdates());
    setInstallsAutomatically(m_updater.automaticallyDownloadsUpdates());

    m_canCheck = m_updater.canCheckForUpdates();
    connect(&m_updater, &Updater::canCheckForUpdatesChanged, this, [this] {
        const bool canCheck = m_updater.canCheckForUpdates();
        if (canCheck != m_canCheck) {
            m_canCheck = canCheck;
            emit canCheckChanged();
        }
    });
}

UpdateModel::~UpdateModel() {
    // Stops a pending wait first, then clears the delegate so the updater keeps no pointer to a
    // destroyed object.
    cancelWaiting();
    m_updater.setDelegate(nullptr);
}

QString UpdateModel::bannerTitle() const {
    if (m_available.isEmpty())
        return {};
    return tr("%1 %2 is available").arg(m_productName, m_available);
}

void UpdateModel::setChecksAutomatically(bool on) {
    if (on != m_checksAutomatically) {
        m_checksAutomatically = on;
        emit checksAutomaticallyChanged();
    }
    // Compared separately from the member above, since the updater may differ even when this
    // model's copy already matches.
    if (m_updater.automaticallyChecksForUpdates() != on)
        m_updater.setAutomaticallyChecksForUpdates(on);
}

void UpdateModel::setInstallsAutomatically(bool on) {
    if (on != m_installsAutomatically) {
        m_installsAutomatically = on;
        emit installsAutomaticallyChanged();
    }
    if (m_updater.automaticallyDownloadsUpdates() != on)
        m_updater.setAutomaticallyDownloadsUpdates(on);
}

void UpdateModel::setIsBusy(std::function<bool()> isBusy) {
    // An empty function is replaced by one that answers "not busy", so the callers can invoke
    // m_isBusy without testing it.
    m_isBusy = isBusy ? std::move(isBusy) : [] { return false; };
}

// Remembers the banner's version so that it stays hidden: after dismissing 1.4.2, a further offer
// of 1.4.2 shows no banner but 1.4.3 does. The version must be stored before setAvailable() clears
// it.
void UpdateModel::dismiss() {
    if (m_available.isEmpty())
        m_defaults.remove(QLatin1String(kDismissedVersionKey));
    else
        m_defaults.setValue(QLatin1String(kDismissedVersionKey), m_available);
    setAvailable({});
}

void UpdateModel::checkForUpdates() {
    m_updater.checkForUpdates();
}

void UpdateModel::feedLoaded(const UpdateFeed& feed) {
    m_notices.received(feed);
}

// Returning false leaves the caller to go on by itself; returning true means `proceed` is called
// later, from waitToRelaunch().
bool UpdateModel::shouldPostponeRelaunch(const UpdateItem&, std::function<void()> proceed) {
    if (!m_isBusy())
        return false;
    cancelWaiting();
    const quint64 generation = ++m_waitGeneration;
    m_waitingTimer =
        m_clock.schedule(0, this, [this, generation, proceed] { waitToRelaunch(generation, proceed); });
    return true;
}

void UpdateModel::waitToRelaunch(quint64 generation, const std::function<void()>& proceed) {
    if (generation != m_waitGeneration)
        return;
    if (!m_isBusy()) {
        // Cleared before proceed(), as this timer has already fired and a cancelWaiting() reached
        // from there must not cancel it.
        m_waitingTimer = 0;
        proceed();
        return;
    }
    m_waitingTimer = m_clock.schedule(kRelaunchRecheckSeconds, this,
                                      [this, generation, proceed] { waitToRelaunch(generation, proceed); });
}

void UpdateModel::cancelWaiting() {
    if (m_waitingTimer != 0) {
        m_clock.cancel(m_waitingTimer);
        m_waitingTimer = 0;
    }
    // Raised even when no timer is pending, so that a callback already on its way is outdated too.
    ++m_waitGeneration;
}

void UpdateModel::userMadeChoice(int choice, const UpdateItem& item, const UpdateState& state) {
    if (choice == 1 && state.stage == 0)
        m_usage.track("update_started", {{"version", versionValue(item.displayVersion)}});
}

void UpdateModel::updateAborted(const UpdaterError& error) {
    if (error.domain != QLatin1String(UpdaterError::kDomain))
        return;
    // Finding nothing new and the user cancelling are ordinary ends of a check, so they are not
    // counted as failures.
    if (error.code == UpdaterError::noUpdateFound || error.code == UpdaterError::cancelledByUser)
        return;
    m_usage.track("update_failed", {{"error", UsageValue::error(error)}});
}

void UpdateModel::willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item,
                                          const UpdateState& state) {
    const QString& version = item.displayVersion;
    // Counted before the returns below, so an offer from an automatic check is reported even when
    // no banner follows.
    if (!state.userInitiated)
        m_usage.track("update_offered", {{"version", versionValue(version)}});
    if (handleShowingUpdate)
        return;
    if (m_defaults.stringValue(QLatin1String(kDismissedVersionKey)) == version)
        return;
    setAvailable(version);
}

void UpdateModel::updateSessionWillEnd() {
    // Only the banner goes; the dismissed version stays in the settings for later sessions.
    setAvailable({});
}

void UpdateModel::setAvailable(const QString& version) {
    if (version == m_available)
        return;
    m_available = version;
    emit availableChanged();
}

} // namespace brimvale
