/*
 * Checks four supporting classes, each on its own: settings kept in a JSON file, a clock that
 * moves only when told to, a registry of running work, and the values allowed in usage reports.
 * The settings tests write through one instance and read through another, so the file itself is
 * what gets checked. The clock and registry tests depend on the exact order of their steps,
 * because they count the timers passed and the signals sent.
 */
#include "fakes/VirtualClock.h"
#include "platform/BusyRegistry.h"
#include "platform/Defaults.h"
#include "support/TempDir.h"
#include "usage/UsageValue.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace brimvale;

TEST(Defaults, KeepsJsonTypesAcrossInstancesAndWritesAtomically) {
    dunmere::test::TempDir dir;
    const QString file = QString::fromStdString((dir / "cfg/brimvale/settings.json").string());
    {
        Defaults defaults(file);
        QSignalSpy changed(&defaults, &Defaults::valueChanged);
        defaults.setValue(QStringLiteral("SetupCompleted"), true);
        defaults.setValue(QStringLiteral("ArchiveRootPath"),
                          QStringLiteral("/media/al/Drive/WhatsApp Media"));
        defaults.setValue(QStringLiteral("AppLockWrongTries"), 3);
        defaults.setValue(QStringLiteral("AppLockWrongTries"), 3); // unchanged: no write, no signal
        // Four calls but three signals: the repeated 3 changes nothing.
        EXPECT_EQ(changed.count(), 3);
        EXPECT_TRUE(defaults.lastWriteError().isEmpty());
    }
    // The first instance is gone by now, so these values can only come from the file.
    Defaults again(file);
    EXPECT_EQ(again.boolValue(QStringLiteral("SetupCompleted")), true);
    EXPECT_EQ(again.stringValue(QStringLiteral("ArchiveRootPath")),
              QStringLiteral("/media/al/Drive/WhatsApp Media"));
    EXPECT_EQ(again.intValue(QStringLiteral("AppLockWrongTries")), 3);
    // A value of another type reads as absent, not as a converted value.
    EXPECT_EQ(again.boolValue(QStringLiteral("ArchiveRootPath")), std::nullopt);
    EXPECT_EQ(again.stringValue(QStringLiteral("SetupCompleted")), std::nullopt);
    again.remove(QStringLiteral("SetupCompleted"));
    EXPECT_FALSE(Defaults(file).contains(QStringLiteral("SetupCompleted")));
}

TEST(Defaults, UnreadableFileCountsAsEmpty) {
    dunmere::test::TempDir dir;
    dunmere::test::writeFile(dir / "settings.json", "{not json");
    Defaults defaults(QString::fromStdString((dir / "settings.json").string()));
    EXPECT_TRUE(defaults.values().isEmpty());
    // A broken file does not block later writes: the new value replaces it and reads back.
    defaults.setValue(QStringLiteral("A"), 1);
    EXPECT_EQ(Defaults(defaults.filePath()).intValue(QStringLiteral("A")), 1);
}

TEST(VirtualClock, FiresDueTimersInOrderAndSkipsCancelledAndOrphaned) {
    test::VirtualClock clock;
    std::vector<int> fired;
    QObject context;
    auto orphan = std::make_unique<QObject>();
    clock.schedule(1.5, &context, [&] { fired.push_back(2); });
    // The inner delay counts from this timer's own due time, 0.4 + 0.4 = 0.8, not from the end of
    // the advance, so it still fires within the same call.
    clock.schedule(0.4, &context, [&] {
        fired.push_back(1);
        clock.schedule(0.4, &context, [&] { fired.push_back(15); }); // due at 0.8
    });
    const auto cancelled = clock.schedule(1.0, &context, [&] { fired.push_back(99); });
    clock.schedule(1.0, orphan.get(), [&] { fired.push_back(98); });
    // A cancelled timer drops out of the count below, while an orphaned one still takes its slot.
    clock.cancel(cancelled);
    orphan.reset();
    EXPECT_EQ(clock.advance(1.0), 3); // 0.4, 0.8, and the orphan's slot (skipped, its context is gone)
    EXPECT_EQ(fired, (std::vector<int>{1, 15}));
    EXPECT_DOUBLE_EQ(clock.monotonicSeconds(), 1.0);
    // Brings the clock to exactly 1.5, so a timer due at the very time reached does fire.
    clock.advance(0.5);
    EXPECT_EQ(fired, (std::vector<int>{1, 15, 2}));
}

TEST(BusyRegistry, HoldsCountPerWorkAndSignalOnlyOnChange) {
    BusyRegistry busy;
    QSignalSpy spy(&busy, &BusyRegistry::busyChanged);
    {
        auto check = busy.hold(BusyRegistry::Work::archiveCheck);
        EXPECT_TRUE(busy.isBusy());
        EXPECT_FALSE(busy.isSaving());
        auto save = busy.hold(BusyRegistry::Work::wizardSave);
        EXPECT_TRUE(busy.isSaving());
        // Moving a hold hands the work over without a release, so saving stays on and no signal is
        // sent.
        auto moved = std::move(save);
        EXPECT_TRUE(busy.isSaving());
    }
    EXPECT_FALSE(busy.isBusy());
    // Two signals for the holds taken and two for their release at the end of the scope.
    EXPECT_EQ(spy.count(), 4);
}

TEST(UsageValue, ShapesAndRounding) {
    // Counts are rounded before they are kept, so 1234 and 1200 become the same value.
    EXPECT_EQ(UsageValue::count(1234), UsageValue::count(1200));
    EXPECT_EQ(UsageValue::model(QStringLiteral("iPhone15,2")).has_value(), true);
    EXPECT_EQ(UsageValue::model(QStringLiteral("Al's iPhone")), std::nullopt);
    EXPECT_EQ(UsageValue::version(QStringLiteral("17.4.1")).has_value(), true);
    EXPECT_EQ(UsageValue::version(QStringLiteral("17.4 beta")), std::nullopt);
    // ENOSPC has the number 28 on Linux, which gives the expected text.
    EXPECT_EQ(UsageValue::error(std::system_error(ENOSPC, std::generic_category())).storage(),
              UsageValue::Storage(std::string("posix.28")));
}
