/*
 * Builds preview models for the notice bar, the update banner and the updater window without going
 * online. updatesSample() ties a real NoticeCenter and UpdateModel to an updater whose methods do
 * nothing but keep the delegate, then calls that delegate as an updater would after loading a feed
 * or finding a build. The model must exist before these calls, because they go through the pointer
 * it registers. The services live in one QObject bundle whose parent is the caller's owner.
 */
#include "updates/UpdatesSample.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "updates/FeedUpdater.h"
#include "updates/NoticeCenter.h"
#include "updates/UpdateModel.h"
#include "usage/Usage.h"

#include <memory>

namespace brimvale {

namespace {

// An updater that never goes online; the sample plays its callbacks.
class SampleUpdater final : public Updater {
public:
    using Updater::Updater;
    // UpdateModel inherits UpdaterDelegate privately, so the sample can't call its callbacks
    // directly and reaches them through this stored pointer.
    void setDelegate(UpdaterDelegate* d) override { delegate = d; }
    void setUserAgent(const QString&) override {}
    void setHttpHeaders(const std::map<QString, QString>&) override {}
    void start() override {}
    bool automaticallyChecksForUpdates() const override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override {}

    UpdaterDelegate* delegate = nullptr;
};

// Members go in reverse order of their making, so the model leaves before the services it uses.
class SampleServices : public QObject {
public:
    using QObject::QObject;
    Defaults defaults;
    NoUsage usage;
    SampleUpdater updater;
    std::unique_ptr<NoticeCenter> center;
    std::unique_ptr<UpdateModel> updates;
};

} // namespace

QVariantMap updatesSample(QObject* owner, bool withNotice, bool withUpdate) {
    // The returned map holds plain pointers into this bundle, so they are usable only while
    // `owner` lives.
    auto* services = new SampleServices(owner);
    AppInfo info;
    info.shortVersion = QStringLiteral("2.0");
    info.buildVersion = QStringLiteral("200");
    info.siteHost = QStringLiteral("brimvale.example");
    services->center = std::make_unique<NoticeCenter>(services->defaults, services->usage, info);
    services->updates =
        std::make_unique<UpdateModel>(services->updater, *services->center, services->defaults,
                                      services->usage, SystemClock::shared(), info);
    auto* center = services->center.get();
    auto* updates = services->updates.get();
    if (withNotice) {
        UpdateItem fixed;
        fixed.version = QStringLiteral("201");
        fixed.displayVersion = QStringLiteral("2.0.1");
        // The notice travels as JSON text in the feed item's property, so the preview depends on
        // it being valid. Its range 200 to 200 covers the sample app's build 200 but not the fixed
        // build 201.
        fixed.properties.insert(
            QString::fromLatin1(NoticeCenter::kNoticeProperty),
            QStringLiteral(
                R"({"message":"Version 2.0 may leave some videos unverified. Please wait before )"
                R"(clearing chats on your phone until you have updated.","fromBuild":200,)"
                R"("toBuild":200,"pausesClearing":true,"link":"https://brimvale.example/news/"})"));
        services->updater.delegate->feedLoaded(UpdateFeed{UpdateFeed::kSignatureVerified, {fixed}});
    }
    if (withUpdate) {
        UpdateItem item;
        item.version = QStringLiteral("210");
        item.displayVersion = QStringLiteral("2.1");
        // False leaves the showing to the app, and the state describes a scheduled check (not
        // started by the user) at stage 0, where a build is offered.
        services->updater.delegate->willHandleShowingUpdate(false, item, UpdateState{false, 0});
    }
    return {{QStringLiteral("center"), QVariant::fromValue(center)},
            {QStringLiteral("updates"), QVariant::fromValue(updates)}};
}

QVariantMap updaterPanelSample() {
    return {{QStringLiteral("text"),
             FeedUpdater::stageText(FeedUpdater::Stage::offering, QStringLiteral("2.1"), {})},
            {QStringLiteral("canInstall"), true},
            {QStringLiteral("putOffLabel"), QObject::tr("Later")}};
}

} // namespace brimvale
