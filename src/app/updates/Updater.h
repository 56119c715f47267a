#pragma once

#include "core/model/Error.h"
#include "updates/UpdateFeed.h"
#include "usage/UsageValue.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>

namespace brimvale {

// Where an update run stands when the updater hands it to the app: whether the user started the check,
// and the stage (0: a build was found and is offered; 1: it is downloading; 2: it is downloaded and
// checked, ready to hand over).
struct UpdateState {
    bool userInitiated = false;
    int stage = 0;
    bool operator==(const UpdateState&) const = default;
};

// A failure of the updater. Its own failures carry `kDomain`; their codes say what went wrong. Its usage
// code is the domain and the code, as for any error with a domain ("BrimvaleUpdater.1002").
class UpdaterError : public dunmere::Error, public UsageCodedError {
public:
    static constexpr auto kDomain = "BrimvaleUpdater";
    enum Code {
        noUpdateFound = 1001,     // not a failure: the check found nothing newer
        feedUnreachable = 1002,   // the feed or its signature could not be fetched
        feedNotSigned = 1003,     // the feed's signature did not verify against the build's key
        feedUnreadable = 1004,    // the feed is not the JSON the updater reads
        addressNotAllowed = 1005, // an address that is neither https nor local
        downloadFailed = 2001,
        packageLengthWrong = 3001,
        packageHashWrong = 3002,
        packageNotSigned = 3003,
        packageNotStored = 3004,
        cancelledByUser = 4007, // not a failure: the user stopped the update
    };

    UpdaterError(Code code, const std::string& description)
        : dunmere::Error(description), domain(QString::fromLatin1(kDomain)), code(code) {}
    UpdaterError(QString domain, int code, const std::string& description)
        : dunmere::Error(description), domain(std::move(domain)), code(code) {}

    std::string usageCode() const override { return domain.toStdString() + "." + std::to_string(code); }

    QString domain;
    int code;
};

// What the updater tells the app and asks of it. Every call comes on the main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // A feed was loaded and its signature checked.
    virtual void feedLoaded(const UpdateFeed& feed) = 0;
    // Asked before the downloaded build is handed over (the point where the app would relaunch). True:
    // wait until `proceed` is called; false: go on at once.
    virtual bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> proceed) = 0;
    // The user answered the updater's offer: 1 installs, 0 is "Later", 2 skips this build.
    virtual void userMadeChoice(int choice, const UpdateItem& item, const UpdateState& state) = 0;
    // An update run stopped with an error (codes noUpdateFound and cancelledByUser included).
    virtual void updateAborted(const UpdaterError& error) = 0;
    // Whether the app shows updates found by scheduled checks in a reminder of its own.
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    // Whether the updater's own window should show an update found by a scheduled check.
    virtual bool standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem& item,
                                                                      bool immediateFocus) = 0;
    // The updater will show an update in its window (`handleShowingUpdate`), or leaves it to the app.
    virtual void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item,
                                         const UpdateState& state) = 0;
    // The current update run will end.
    virtual void updateSessionWillEnd() = 0;
};

// The app's self-updater: reads the signed update feed, offers the newest build for this system,
// downloads and checks it, and hands it to the user. It keeps its two automatic settings itself.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    using QObject::QObject;

    virtual void setDelegate(UpdaterDelegate* delegate) = 0;
    virtual void setUserAgent(const QString& userAgent) = 0;
    virtual void setHttpHeaders(const std::map<QString, QString>& headers) = 0;
    // Begins the scheduled checks. Without a feed address it does nothing and no check can start.
    virtual void start() = 0;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;

    // Whether a check can start now (started, with a feed address, and no check running).
    virtual bool canCheckForUpdates() const = 0;
    // A check the user asked for: its outcome shows in the updater's own window.
    virtual void checkForUpdates() = 0;

signals:
    void canCheckForUpdatesChanged();
};

} // namespace brimvale
