/*
 * Feeds hand-made update feeds to a NoticeCenter and checks what it shows, stores and records. A
 * verified feed yields two stored values, the text of its notice and the newest build this system
 * can run; whether the notice is in force depends on the running build lying in its range, and
 * hasFix on the newest build lying past it. The fixture's Defaults outlive each center, so a
 * second center made in a test stands for a later launch.
 */
#include "fakes/RecordingUsage.h"
#include "platform/Defaults.h"
#include "updates/NoticeCenter.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brimvale;

namespace {

// Builds the JSON by hand so that its text is the same on each call, since tests compare it with
// the stored string. An empty `link` leaves the field out altogether.
QString notice(qint64 from, qint64 to, bool pauses = true, const QString& link = {}) {
    QString json =
        QStringLiteral(R"({"message":"Please update","fromBuild":%1,"toBuild":%2,"pausesClearing":%3)")
            .arg(from)
            .arg(to)
            .arg(pauses ? "true" : "false");
    if (!link.isEmpty())
        json += QStringLiteral(R"(,"link":"%1")").arg(link);
    return json + "}";
}

// Without `noticeProperty` the item has no such property at all. It is a QVariant so that tests
// can also carry something that is not text, such as a number.
UpdateItem item(const QString& version, std::optional<QVariant> noticeProperty = std::nullopt,
                bool meetsSystem = true) {
    UpdateItem i;
    i.version = version;
    i.displayVersion = version;
    i.meetsMinimumSystem = meetsSystem;
    if (noticeProperty)
        i.properties.insert(NoticeCenter::kNoticeProperty, *noticeProperty);
    return i;
}

UpdateFeed feed(std::vector<UpdateItem> items, int status = UpdateFeed::kSignatureVerified) {
    return UpdateFeed{status, std::move(items)};
}

class NoticeCenterTest : public testing::Test {
protected:
    std::unique_ptr<NoticeCenter> make(qint64 build) {
        AppInfo info;
        info.buildVersion = QString::number(build);
        info.siteHost = "brimvale.example";
        return std::make_unique<NoticeCenter>(defaults, usage, info);
    }
    Defaults defaults;
    test::RecordingUsage usage;
};

TEST_F(NoticeCenterTest, AFeedWhoseSignatureWasNotVerifiedChangesNothing) {
    // A marker value: had the feed been used, its build 200 would have replaced the 7.
    defaults.setValue(NoticeCenter::kNewestBuildKey, 7);
    auto center = make(105);
    for (int status : {0, 2, -1}) {
        center->received(feed({item("200", notice(100, 110))}, status));
        EXPECT_FALSE(center->notice());
        EXPECT_FALSE(defaults.contains(NoticeCenter::kNoticeKey));
        EXPECT_EQ(defaults.intValue(NoticeCenter::kNewestBuildKey), 7);
    }
    EXPECT_TRUE(usage.events.empty());
}

TEST_F(NoticeCenterTest, TakesTheNoticeStoresItAndRecordsOneEventPerNewNotice) {
    auto center = make(105);
    QSignalSpy changes(center.get(), &NoticeCenter::noticeChanged);
    center->received(feed({item("110", notice(100, 110, true, "https://brimvale.example/news/"))}));
    ASSERT_TRUE(center->notice());
    EXPECT_TRUE(center->pausesClearing());
    EXPECT_EQ(center->message(), "Please update");
    EXPECT_EQ(center->readMoreUrl(), QUrl("https://brimvale.example/news/"));
    EXPECT_EQ(defaults.stringValue(NoticeCenter::kNoticeKey),
              notice(100, 110, true, "https://brimvale.example/news/"));
    ASSERT_EQ(usage.eventsNamed("notice_shown").size(), 1u);
    EXPECT_EQ(usage.eventsNamed("notice_shown")[0].fields.at("pauses_clearing"), UsageValue::flag(true));

    // The same notice again: no change, no event. A change of link or of the pause alone is new.
    center->received(feed({item("110", notice(100, 110, true, "https://brimvale.example/news/"))}));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(usage.eventsNamed("notice_shown").size(), 1u);
    // Dropping the link is the second change and turning the pause off the third, so both counts
    // end at 3.
    center->received(feed({item("110", notice(100, 110, true))}));
    center->received(feed({item("110", notice(100, 110, false))}));
    EXPECT_EQ(changes.count(), 3);
    ASSERT_EQ(usage.eventsNamed("notice_shown").size(), 3u);
    EXPECT_EQ(usage.eventsNamed("notice_shown")[2].fields.at("pauses_clearing"), UsageValue::flag(false));
}

TEST_F(NoticeCenterTest, AValidatedFeedWithoutANoticeClearsItButStillStoresTheNewestBuild) {
    auto center = make(105);
    center->received(feed({item("111", notice(100, 110))}));
    EXPECT_TRUE(center->hasFix());
    // A property holding the number 42 is no notice text and so counts as none, but build 113 of
    // that same item still becomes the newest.
    center->received(feed({item("112"), item("113", QVariant(42))}));
    EXPECT_FALSE(center->notice());
    EXPECT_FALSE(center->hasFix());
    EXPECT_FALSE(defaults.contains(NoticeCenter::kNoticeKey));
    EXPECT_EQ(defaults.intValue(NoticeCenter::kNewestBuildKey), 113);
}

TEST_F(NoticeCenterTest, NewestBuildCountsOnlyWholeNumbersThisSystemCanRun) {
    auto center = make(105);
    // "1.2" and "110b" are not whole numbers and 900 needs a newer system, which leaves "+111",
    // read as 111 with its sign.
    center->received(feed({item("1.2"), item("+111"), item("110b"), item("900", std::nullopt, false)}));
    EXPECT_EQ(defaults.intValue(NoticeCenter::kNewestBuildKey), 111);

    // Every item needs a newer system: 0, but their notice is still taken.
    center->received(feed({item("200", notice(100, 110), false), item("300", std::nullopt, false)}));
    EXPECT_EQ(defaults.intValue(NoticeCenter::kNewestBuildKey), 0);
    EXPECT_TRUE(center->notice());
    EXPECT_FALSE(center->hasFix());
}

TEST_F(NoticeCenterTest, TheFirstItemCarryingANoticeTextWins) {
    auto center = make(105);
    // The first item has no notice and the second a number, so both are passed over. Items 3 and 4
    // differ in the pause alone, and false shows that the third was taken.
    center->received(feed({item("1"), item("2", QVariant(7)), item("3", notice(100, 110, false)),
                           item("4", notice(100, 110, true))}));
    ASSERT_TRUE(center->notice());
    EXPECT_FALSE(center->notice()->pausesClearing);
}

TEST_F(NoticeCenterTest, ANoticeThatDoesNotApplyOrDoesNotParseIsStoredButNotShown) {
    auto center = make(111);
    // In turn: a range that ends one build before 111, text that is not JSON, and a notice without
    // a range and with an empty message. Each is stored word for word.
    for (const QString& text : {notice(100, 110), QString("{not json"), QString(R"({"message":""})")}) {
        center->received(feed({item("120", text)}));
        EXPECT_FALSE(center->notice());
        EXPECT_FALSE(center->hasFix());
        EXPECT_EQ(defaults.stringValue(NoticeCenter::kNoticeKey), text);
    }
    EXPECT_TRUE(usage.events.empty());
}

TEST_F(NoticeCenterTest, HasFixNeedsABuildNewerThanBothThisBuildAndTheRange) {
    struct Case {
        qint64 build, from, to, newest;
        bool hasFix;
    };
    // The newest build must be greater than the range's end, not equal to it: 110 is no fix for
    // 100 to 110, but 111 is. The range 100 to 90 is treated as 100 to 100, so 101 is already past
    // it.
    const Case cases[] = {
        {105, 100, 110, 110, false},
        {105, 100, 110, 111, true},
        {112, 100, 110, 113, false}, // the notice does not concern build 112
        {100, 100, 90, 101, true},   // a reversed range concerns its first build only
    };
    for (const auto& c : cases) {
        // New Defaults for each case, so that no notice or newest build from the case before is
        // read at construction.
        Defaults fresh;
        test::RecordingUsage quiet;
        AppInfo info;
        info.buildVersion = QString::number(c.build);
        NoticeCenter center(fresh, quiet, info);
        center.received(feed({item(QString::number(c.newest), notice(c.from, c.to))}));
        EXPECT_EQ(center.hasFix(), c.hasFix) << c.build << " " << c.newest;
    }
}

TEST_F(NoticeCenterTest, TheStoredNoticeIsInForceAgainAtLaunchWithoutAnEvent) {
    // Written before the center exists, because its constructor is what reads the stored notice
    // and build.
    defaults.setValue(NoticeCenter::kNoticeKey, notice(100, 110));
    defaults.setValue(NoticeCenter::kNewestBuildKey, 111);
    auto center = make(105);
    ASSERT_TRUE(center->notice());
    EXPECT_TRUE(center->hasFix());
    EXPECT_TRUE(usage.events.empty());

    // After an update past its range it is dropped but stays stored.
    auto updated = make(111);
    EXPECT_FALSE(updated->notice());
    EXPECT_TRUE(defaults.contains(NoticeCenter::kNoticeKey));
}

TEST_F(NoticeCenterTest, ABuildNumberThatIsNotAWholeNumberCountsAsZero) {
    // The range 0 to 0 holds build 0 alone, so the notice being in force shows that the unreadable
    // build was taken as 0.
    defaults.setValue(NoticeCenter::kNoticeKey, notice(0, 0));
    for (const char* build : {"", "1.2", "abc"}) {
        AppInfo info;
        info.buildVersion = build;
        NoticeCenter center(defaults, usage, info);
        EXPECT_EQ(center.build(), 0) << build;
        EXPECT_TRUE(center.notice()) << build;
    }
}

} // namespace
