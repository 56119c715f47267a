/*
 * Takes the usage reporter through whole launches in a temporary folder and reads back what it
 * left: events in queue.json, the install's running totals in memory.json and the user's answer in
 * the defaults. launch() replaces the reporter and the clock while settings and folder carry over,
 * which shows what one launch passes to the next. A session begins with a yes, or with start()
 * when a yes is already stored. stop() ends it by adding the feature counts and the closing event
 * and marking the memory as cleanly closed.
 */
#include "fakes/VirtualClock.h"
#include "platform/Defaults.h"
#include "support/TempDir.h"
#include "usage/QueuedEvents.h"
#include "usage/UsageReporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

using namespace brimvale;
using brimvale::test::VirtualClock;

namespace {

// A QDateTime made without a time zone is in local time, which is what the expected `day` and
// `hour` refer to.
QDateTime localAt(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// One install: settings, a usage folder and a launch of the reporter at a time of the test's choosing.
class UsageReporterTest : public testing::Test {
protected:
    QString folder() const { return QString::fromStdString((dir / "data/brimvale/Usage").string()); }

    // The old reporter is destroyed before its clock is replaced, so it never outlives the clock
    // it was given. A reference from an earlier launch() is dangling afterwards. stop() is not
    // called here: a test that leaves it out is simulating a crash.
    UsageReporter& launch(QDateTime at = localAt(2027, 3, 10, 12, 0), QString version = "1.4.2") {
        reporter.reset();
        clock = std::make_unique<VirtualClock>(at);
        UsageReporter::Options options;
        options.folder = folder();
        options.version = version;
        options.build = "142";
        reporter = std::make_unique<UsageReporter>(defaults, *clock, options);
        return *reporter;
    }

    // Reads the file, not the reporter's own state, so the checks cover what is really on disk. If
    // the file is missing, the failure is recorded and the array comes back empty.
    QJsonArray queueFile() const {
        QFile file(QDir(folder()).filePath("queue.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).array();
    }
    QJsonObject memoryFile() const {
        QFile file(QDir(folder()).filePath("memory.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // Works before the first launch too, as it creates the folder itself. Existing content is
    // replaced.
    void writeFile(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(folder());
        QFile file(QDir(folder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A queue file of `count` events of one session, numbered from 1.
    static QByteArray queuedEvents(const QString& session, int count) {
        QJsonArray array;
        for (int i = 1; i <= count; ++i)
            array.append(test::queuedEvent(session, i));
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    }
    // The queued events, oldest first.
    std::vector<QJsonObject> events() const {
        std::vector<QJsonObject> out;
        for (const auto& q : queueFile())
            out.push_back(q.toObject().value("event").toObject());
        return out;
    }
    // The search runs from the back because the queue still holds events of earlier launches. This
    // is what makes openingFacts() describe the latest launch.
    QJsonObject eventNamed(const QString& name) const {
        const auto all = events();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->value("name") == name)
                return *it; // the newest
        ADD_FAILURE() << "no event " << name.toStdString();
        return {};
    }
    QJsonObject openingFacts() const { return eventNamed("app_opened").value("props").toObject(); }

    // The reporter is declared last so that it is destroyed before the clock and the defaults.
    dunmere::test::TempDir dir;
    Defaults defaults;
    std::unique_ptr<VirtualClock> clock;
    std::unique_ptr<UsageReporter> reporter;
};

TEST_F(UsageReporterTest, NothingIsRecordedBeforeTheUserAgreesButTheScreenIsFollowed) {
    UsageReporter& usage = launch();
    usage.start();
    usage.track("check_ended", {{"checked", UsageValue::count(3)}});
    usage.used("search");
    usage.saveFinished();
    // Without consent there is no figure to report, and none may be stored either, as the missing
    // folder shows below.
    EXPECT_EQ(usage.usedStorageChange("00008030-001A", 5'000'000), std::nullopt);
    EXPECT_EQ(usage.newlyCleared(3, 4'000'000), std::nullopt);
    usage.show("home");
    clock->advance(5);
    usage.show("people");
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_TRUE(usage.recent().isEmpty());
    EXPECT_FALSE(usage.sharing().has_value());

    usage.chooseFromPrompt(true);
    EXPECT_EQ(defaults.boolValue("UsageSharing"), true);
    EXPECT_EQ(defaults.intValue("UsageConsentVersion"), 1);
    const auto all = events();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].value("name"), "app_opened");
    EXPECT_EQ(all[1].value("name"), "screen_viewed");
    // The session opens on the screen the user is on now. "home" and the 5 seconds spent there
    // came before the yes, so neither "from" nor "seconds_on_previous" appears.
    EXPECT_EQ(all[1].value("props").toObject(), (QJsonObject{{"screen", "people"}}));
    EXPECT_EQ(all[2].value("name"), "sharing_turned_on");
    EXPECT_EQ(all[2].value("props").toObject(), (QJsonObject{{"place", "prompt"}}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(all[i].value("i").toInt(), i + 1);
    EXPECT_EQ(all[0].value("day"), "2027-03-10");
    EXPECT_EQ(all[0].value("hour"), 12);

    // Private to the user.
    EXPECT_EQ(QFileInfo(folder()).permissions() & 0x0077, 0);
    // Qt reports the owner's rights twice, as owner and as current user, so both pairs are
    // expected. In the folder check above, the mask 0x0077 picks out the rights of group and
    // others.
    EXPECT_EQ(QFile::permissions(QDir(folder()).filePath("queue.json")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // The same answer again: stored again, nothing else.
    usage.chooseFromSettings(true);
    EXPECT_EQ(events().size(), 3u);
}

// The stored yes is ignored while the consent version is missing or 0, and the user counts as not
// asked. Each check launches anew so that the settings are read again.
TEST_F(UsageReporterTest, AStoredAnswerCountsOnlyForAnAskedQuestion) {
    defaults.setValue("UsageSharing", true);
    EXPECT_FALSE(launch().sharing().has_value());
    defaults.setValue("UsageConsentVersion", 0);
    EXPECT_FALSE(launch().sharing().has_value());
    defaults.setValue("UsageConsentVersion", 1);
    EXPECT_EQ(launch().sharing(), true);
    defaults.setValue("UsageSharing", false);
    EXPECT_EQ(launch().sharing(), false);
}

TEST_F(UsageReporterTest, TurningSharingOffErasesEverythingAndStartsAfreshLater) {
    UsageReporter& usage = launch();
    usage.chooseFromPrompt(true);
    usage.used("search");
    ASSERT_FALSE(usage.recent().isEmpty());
    usage.chooseFromSettings(false);
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_TRUE(usage.recent().isEmpty());
    EXPECT_FALSE(usage.sessionRunning());
    EXPECT_EQ(defaults.boolValue("UsageSharing"), false);
    // Tracking after the no must not bring the erased folder back.
    usage.track("check_ended");
    EXPECT_FALSE(QFileInfo::exists(folder()));

    // A second yes acts like a new install: the earlier open was erased with the rest, so `opens`
    // is 1 again.
    usage.chooseFromSettings(true);
    EXPECT_EQ(openingFacts().value("first_open"), true);
    EXPECT_EQ(openingFacts().value("opens"), 1);
    EXPECT_EQ(eventNamed("sharing_turned_on").value("props").toObject(),
              (QJsonObject{{"place", "settings"}}));
    // Feature counts become events only at stop(), so without this call the check below would pass
    // even if the old count had survived.
    usage.stop();
    for (const auto& e : events())
        EXPECT_NE(e.value("name"), "feature_used") << "the count from before was dropped";
}

TEST_F(UsageReporterTest, LaunchesRememberTheLastOne) {
    defaults.setValue("UsageSharing", true);
    defaults.setValue("UsageConsentVersion", 1);

    UsageReporter& first = launch(localAt(2027, 3, 10, 23, 59), "1.4.1");
    // `has_saved_media` goes into the event, but the 9 must not: a first open has no earlier
    // launch to count days from, so the expected facts hold no `days_since_last`.
    first.setOpeningFacts([] {
        return UsageFields{{"has_saved_media", false}, {"days_since_last", UsageValue::count(9)}};
    });
    first.start();
    EXPECT_EQ(openingFacts(), (QJsonObject{{"has_saved_media", false},
                                           {"first_open", true},
                                           {"new_day", true},
                                           {"new_week", true},
                                           {"new_month", true},
                                           {"days_since_first", 0},
                                           {"opens", 1},
                                           {"saves", 0},
                                           {"after_crash", false}}));
    first.saveFinished();
    first.stop();

    // Two minutes later, past midnight, in a new version.
    launch(localAt(2027, 3, 11, 0, 1)).start();
    // Days are calendar days, not spans of 24 hours: from 23:59 to 00:01 is two minutes, yet it
    // gives a new day and a `days_since_last` of 1. Both dates fall in the same week and month.
    // The one save comes from the launch before.
    QJsonObject facts = openingFacts();
    EXPECT_EQ(facts.value("first_open"), false);
    EXPECT_EQ(facts.value("new_day"), true);
    EXPECT_EQ(facts.value("new_week"), false);
    EXPECT_EQ(facts.value("new_month"), false);
    EXPECT_EQ(facts.value("days_since_last"), 1);
    EXPECT_EQ(facts.value("days_since_first"), 1);
    EXPECT_EQ(facts.value("opens"), 2);
    EXPECT_EQ(facts.value("saves"), 1);
    EXPECT_EQ(facts.value("after_crash"), false);
    EXPECT_EQ(facts.value("updated_from"), "1.4.1");
    // No stop: the next launch counts a crash. Same day, same version.
    launch(localAt(2027, 3, 11, 9, 0)).start();
    facts = openingFacts();
    EXPECT_EQ(facts.value("after_crash"), true);
    EXPECT_EQ(facts.value("new_day"), false);
    EXPECT_EQ(facts.value("days_since_last"), 0);
    EXPECT_FALSE(facts.contains("updated_from"));
    reporter->stop();
    // The clock went back a day.
    launch(localAt(2027, 3, 10, 9, 0)).start();
    // The last launch was on the 11th and this one is on the 10th, so a plain difference would be
    // -1. It is held at 0.
    EXPECT_EQ(openingFacts().value("days_since_last"), 0);
    EXPECT_EQ(memoryFile().value("opens"), 4);
    // The flag stays false while a session runs and turns true at stop(). A launch that finds it
    // still false reports `after_crash`.
    EXPECT_EQ(memoryFile().value("closedCleanly"), false);
}

TEST_F(UsageReporterTest, DamagedFilesStartAfresh) {
    defaults.setValue("UsageSharing", true);
    defaults.setValue("UsageConsentVersion", 1);
    UsageReporter& usage = launch();
    usage.start();
    usage.stop();
    const QJsonArray good = queueFile();
    ASSERT_GE(good.size(), 2);

    // One bad element spoils the queue; a memory missing a key is replaced by a fresh one.
    QJsonArray bad = good;
    // A null is not an accepted property value, which makes this one element invalid while the
    // file remains well-formed JSON.
    QJsonObject element = bad[1].toObject();
    QJsonObject event = element.value("event").toObject();
    event.insert("props", QJsonObject{{"x", QJsonValue::Null}});
    element.insert("event", event);
    bad[1] = element;
    writeFile("queue.json", QJsonDocument(bad).toJson());
    QJsonObject memory = memoryFile();
    memory.remove("saves");
    writeFile("memory.json", QJsonDocument(memory).toJson());

    launch().start();
    // Only the new "app_opened" is left. Had the other elements been kept, there would be more
    // than one event.
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(openingFacts().value("first_open"), true);
    EXPECT_EQ(openingFacts().value("opens"), 1);
}

TEST_F(UsageReporterTest, TheQueueKeepsTheNewestThousandEventsWhateverTheirSession) {
    // The 999 old events are numbered 1 to 999. "app_opened" brings the queue to exactly 1000, so
    // nothing is lost yet. The tracked event would be number 1001, which pushes out the oldest,
    // and the queue then starts at `i` 2.
    writeFile("queue.json", queuedEvents("OLD-SESSION", 999));
    defaults.setValue("UsageSharing", true);
    defaults.setValue("UsageConsentVersion", 1);
    UsageReporter& usage = launch();
    usage.start();
    EXPECT_EQ(queueFile().size(), 1000);
    usage.track("search_used");
    const QJsonArray queue = queueFile();
    ASSERT_EQ(queue.size(), 1000);
    EXPECT_EQ(queue.first().toObject().value("event").toObject().value("i"), 2);
    EXPECT_EQ(queue.last().toObject().value("event").toObject().value("name"), "search_used");
}

TEST_F(UsageReporterTest, RecentHoldsTheLastTwoHundredEventsAsSortedCompactJson) {
    // Without a folder sessions still run, in memory only.
    clock = std::make_unique<VirtualClock>(localAt(2027, 3, 10, 12, 0));
    UsageReporter usage(defaults, *clock, {});
    usage.chooseFromPrompt(true); // two events
    for (int i = 0; i < 199; ++i)
        usage.track("search_used", {{"n", UsageValue::count(i)}});
    // The yes gives events 1 and 2 and the loop 3 to 201. Of these 201 the first drops out, so the
    // list runs from `i` 2 to `i` 201.
    ASSERT_EQ(usage.recent().size(), 200);
    EXPECT_TRUE(usage.recent().front().contains(R"("i":2,)"));
    // The last count passed in is 198 but is sent as 200: count() rounds, so expected values can
    // differ from the number tracked.
    EXPECT_EQ(usage.recent().back(),
              QString(R"({"day":"2027-03-10","hour":12,"i":201,"name":"search_used","props":{"n":200}})"));
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(UsageReporterTest, QuittingSendsFeatureCountsInNameOrderThenTheClose) {
    UsageReporter& usage = launch();
    // The screen is followed before consent too, which is why "home" can appear below as the
    // screen the user came from.
    usage.show("home");
    usage.chooseFromPrompt(true);
    usage.used("search");
    usage.used("load_more");
    usage.used("search");
    clock->advance(30);
    usage.show("people");
    // Showing the current screen again adds no event and doesn't restart its time.
    usage.show("people");
    clock->advance(95);
    usage.stop();
    // The events are taken off the back one by one: the close, then "search", then "load_more",
    // then the screen change. Features are sorted by name, not by first use or by count.
    auto all = events();
    ASSERT_GE(all.size(), 3u);
    const auto close = all.back();
    all.pop_back();
    EXPECT_EQ(all.back().value("props").toObject(), (QJsonObject{{"feature", "search"}, {"times", 2}}));
    all.pop_back();
    EXPECT_EQ(all.back().value("props").toObject(), (QJsonObject{{"feature", "load_more"}, {"times", 1}}));
    all.pop_back();
    EXPECT_EQ(all.back().value("props").toObject(),
              (QJsonObject{{"screen", "people"}, {"from", "home"}, {"seconds_on_previous", 30}}));
    EXPECT_EQ(close.value("name"), "app_closed");
    QJsonObject closing = close.value("props").toObject();
    // take() removes `seconds_active` once it is known to be a number, so the rest can be compared
    // as a whole. The app was open for 30 + 95 = 125 seconds, which is sent rounded as 130.
    EXPECT_TRUE(closing.take("seconds_active").isDouble());
    EXPECT_EQ(closing, (QJsonObject{{"seconds_open", 130}, {"screens", 2}, {"last_screen", "people"}}));
    EXPECT_EQ(memoryFile().value("closedCleanly"), true);
}

TEST_F(UsageReporterTest, ActiveTimeCountsOnlyWhileTheAppIsInFront) {
    UsageReporter& usage = launch();
    usage.chooseFromPrompt(true);
    usage.applicationBecameActive();
    clock->advance(20);
    usage.applicationResignedActive();
    clock->advance(100);
    usage.applicationBecameActive();
    clock->advance(7);
    // The app is still in front here, so stop() has to close the running span itself: 20 + 7 = 27.
    // The 100 seconds in the background are left out.
    usage.stop();
    EXPECT_EQ(events().back().value("props").toObject().value("seconds_active"), 27);
}

TEST_F(UsageReporterTest, StorageFiguresAreKeptUnderAHashOfTheDeviceAndReportedAsChanges) {
    UsageReporter& usage = launch();
    usage.chooseFromPrompt(true);
    const QString device = "00008030-001A2B3C4D5E6F70";
    // The first figure for a device has nothing to be compared with, so it is only remembered. The
    // next call gives the change from it: 77.5 - 80 billion bytes is -2.5 billion.
    EXPECT_EQ(usage.usedStorageChange(device, 80'000'000'000), std::nullopt);
    EXPECT_EQ(usage.usedStorageChange(device, 77'500'000'000), UsageValue::mb(-2'500'000'000));
    EXPECT_EQ(usage.usedStorageChange("other", 1), std::nullopt);

    QFile file(QDir(folder()).filePath("memory.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(device.toUtf8()));
    const QJsonObject used = memoryFile().value("usedBytes").toObject();
    // One entry for each of the two devices. The keys are equally long although the ids are not,
    // so a key gives away nothing through its length.
    EXPECT_EQ(used.size(), 2);
    for (auto it = used.begin(); it != used.end(); ++it)
        EXPECT_EQ(it.key().size(), 64);

    // The salt stays with the install: the next launch finds the same figure.
    usage.stop();
    launch().start();
    // The change is 78.5 - 77.5 billion bytes, which works only if the device gets the same key as
    // in the last launch. With a new salt it would look like an unknown device and give no value.
    EXPECT_EQ(reporter->usedStorageChange(device, 78'500'000'000), UsageValue::mb(1'000'000'000));

    // High-water marks: each cleared file and byte counts once.
    EXPECT_EQ(reporter->newlyCleared(12, 9'000'000),
              std::pair(UsageValue::count(12), UsageValue::mb(9'000'000)));
    // Totals below the mark give zero, never a negative change, and leave the mark at 12 files and
    // 9,000,000 bytes. That is why the next call counts 15 - 12 = 3 files and not 15 - 10 = 5.
    EXPECT_EQ(reporter->newlyCleared(10, 5'000'000), std::pair(UsageValue::count(0), UsageValue::mb(0)));
    EXPECT_EQ(reporter->newlyCleared(15, 9'500'000),
              std::pair(UsageValue::count(3), UsageValue::mb(500'000)));
    EXPECT_EQ(memoryFile().value("clearedFiles"), 15);
    EXPECT_EQ(memoryFile().value("clearedBytes"), 9'500'000);
}

TEST_F(UsageReporterTest, MachineFactsTravelWithEveryQueuedEvent) {
    UsageReporter& usage = launch();
    usage.chooseFromPrompt(true);
    const QJsonObject common = queueFile().at(0).toObject().value("common").toObject();
    EXPECT_EQ(common.value("app"), "1.4.2");
    EXPECT_EQ(common.value("build"), "142");
    EXPECT_TRUE(common.value("ram_gb").isDouble());
    EXPECT_FALSE(common.contains("chip"));
    // The facts are stored in each element, not once for the file, so events waiting from an older
    // version keep the version that recorded them.
    for (const auto& q : queueFile()) {
        EXPECT_EQ(q.toObject().value("common").toObject(), common);
        EXPECT_EQ(q.toObject().value("session"), usage.session());
    }
    EXPECT_EQ(usage.session().size(), 36);
    EXPECT_EQ(usage.session(), usage.session().toUpper());
}

} // namespace
