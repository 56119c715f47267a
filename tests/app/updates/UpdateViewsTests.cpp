/*
 * Drives the two update views, loaded from QML into a window, with a real UpdateModel and
 * NoticeCenter on top of a fake updater. The tests play the updater's part by calling its
 * delegate, then read item properties or click buttons and check what reached the updater, the
 * defaults or the URL opener. Call settle() after a change and before reading a view: it brings
 * visibility and layout up to date and fails the test on a QML warning.
 */
#include "QmlTestSupport.h"
#include "fakes/FakeUpdater.h"
#include "fakes/RecordingUsage.h"
#include "fakes/VirtualClock.h"
#include "platform/Defaults.h"
#include "updates/NoticeCenter.h"
#include "updates/UpdateModel.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

using namespace brimvale;

namespace {

class UpdateViews : public testing::Test {
protected:
    // Build 105 lies inside the 100 to 110 range of the notices fed below, so they apply to this
    // app. The site host decides which notice links get a "Read more".
    static AppInfo sampleInfo() {
        AppInfo info;
        info.buildVersion = "105";
        info.siteHost = "brimvale.example";
        info.updateFeed = QUrl("https://brimvale.example/feed.json");
        return info;
    }

    // A failure to load is only recorded here, because gtest's ASSERT macros need a function
    // returning void. The result can therefore be null, and callers must assert on it before use.
    QQuickItem* load(const char* file) {
        auto* item = qobject_cast<QQuickItem*>(qml.createFromFile(
            file, {{"center", QVariant::fromValue(&center)}, {"updates", QVariant::fromValue(&model)}}));
        EXPECT_NE(item, nullptr) << qml.warnings.join("\n").toStdString();
        if (item)
            item->setWidth(900);
        settle();
        return item;
    }
    // Grabbing the window renders a frame at once, and pending layout is worked out on the way, so
    // heights read afterwards are current.
    void settle() {
        qml.window.show();
        QCoreApplication::processEvents();
        qml.window.grabWindow();
        EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
    }
    QQuickItem* child(QQuickItem* root, const char* name) {
        auto* found = root->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // A mouse click goes to a place in the window, not to an item, so a hidden target has to be
    // refused first. The ASSERT leaves only this helper; the calling test goes on.
    void click(QQuickItem* item) {
        ASSERT_TRUE(item && item->isVisible());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&qml.window, Qt::LeftButton, {}, centre.toPoint());
        QCoreApplication::processEvents();
    }
    void feedNotice(const QString& json, qint64 newest) {
        UpdateItem item;
        item.version = QString::number(newest);
        item.properties.insert(NoticeCenter::kNoticeProperty, json);
        updater.delegate->feedLoaded(UpdateFeed{UpdateFeed::kSignatureVerified, {item}});
    }
    // "300" is the build number, while `version` is the text the user sees.
    void offer(const QString& version) {
        UpdateItem item;
        item.version = "300";
        item.displayVersion = version;
        updater.delegate->willHandleShowingUpdate(false, item, UpdateState{false, 0});
    }

    // Members are built in this order, and `center` and `model` are handed the ones above them, so
    // those must stay declared first.
    AppInfo info = sampleInfo();
    Defaults defaults;
    test::RecordingUsage usage;
    test::VirtualClock clock;
    test::FakeUpdater updater;
    NoticeCenter center{defaults, usage, info};
    UpdateModel model{updater, center, defaults, usage, clock, info};
    test::QmlFixture qml; // last, so that the views go before the models they show
};

TEST_F(UpdateViews, TheBannerTakesNoSpaceUntilAVersionIsOfferedThenLaterDismissesIt) {
    QQuickItem* banner = load("qml/updates/UpdateBanner.qml");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(banner->implicitHeight(), 0);

    offer("2.1");
    settle();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_GT(banner->implicitHeight(), 0);
    EXPECT_EQ(child(banner, "bannerTitle")->property("text").toString(), "Brimvale 2.1 is available");

    // Asking for the update must leave the banner up, or the click on "laterButton" would fail on
    // a hidden item.
    click(child(banner, "updateButton"));
    EXPECT_EQ(updater.userChecks, 1);
    click(child(banner, "laterButton"));
    // The dismissal is stored under the displayed version, "2.1", not under build "300".
    EXPECT_EQ(defaults.stringValue(UpdateModel::kDismissedVersionKey), "2.1");
    settle();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(banner->implicitHeight(), 0);
}

TEST_F(UpdateViews, TheNoticeBarShowsTheMessageAsPlainTextWithReadMoreAndUpdateOnlyWhenOffered) {
    std::vector<QUrl> opened;
    center.setUrlOpener([&](const QUrl& url) { opened.push_back(url); });
    QQuickItem* bar = load("qml/updates/UrgentNoticeBar.qml");
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->implicitHeight(), 0);

    // A link to another host and no fixed build: neither "Read more" nor "Update".
    feedNotice(R"({"message":"<b>Wait</b> before clearing","fromBuild":100,"toBuild":110,)"
               R"("pausesClearing":true,"link":"https://elsewhere.example/"})",
               110);
    settle();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->implicitHeight(), 0);
    QQuickItem* message = child(bar, "noticeMessage");
    EXPECT_EQ(message->property("text").toString(), "<b>Wait</b> before clearing");
    EXPECT_EQ(message->property("textFormat").toInt(), 0); // TextEdit.PlainText
    EXPECT_FALSE(child(bar, "readMoreLink")->isVisible());
    EXPECT_FALSE(child(bar, "noticeUpdateButton")->isVisible());

    // The newest build is now 111, past the notice's last affected build 110, so there is an
    // update worth offering. Before, the newest was 110 and still affected.
    feedNotice(R"({"message":"Wait before clearing","fromBuild":100,"toBuild":110,)"
               R"("pausesClearing":true,"link":"https://brimvale.example/news/7"})",
               111);
    settle();
    click(child(bar, "readMoreLink"));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://brimvale.example/news/7")});
    click(child(bar, "noticeUpdateButton"));
    EXPECT_EQ(updater.userChecks, 1);

    // A validated feed without a notice clears the bar.
    updater.delegate->feedLoaded(UpdateFeed{UpdateFeed::kSignatureVerified, {}});
    settle();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->implicitHeight(), 0);
}

} // namespace
