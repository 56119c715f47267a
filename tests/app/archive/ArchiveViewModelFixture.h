#pragma once

#include "archive/ArchiveViewModel.h"
#include "archive/SampleArchive.h"
#include "core/archive/SyncCoordinator.h"
#include "fakes/FakePanels.h"
#include "fakes/ManualRunner.h"
#include "fakes/RecordingUsage.h"
#include "fakes/RecordingWorkspace.h"
#include "fakes/VirtualClock.h"
#include "fixture/BackupFixture.h"
#include "platform/BusyRegistry.h"
#include "platform/Defaults.h"
#include "platform/MountWatcher.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace brimvale::test {

// An archive view model over real folders in a temp folder, with the fake services and background
// work that runs when the test settles it.
class ArchiveViewModelTest : public ::testing::Test {
protected:
    ArchiveViewModelTest() {
        defaults.setValue(QStringLiteral("ArchiveRootPath"), path(root));
        defaults.setValue(QStringLiteral("BackupRootPath"), path(copies));
    }

    static QString path(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

    ArchiveViewModel::Services services() {
        return {
            defaults, clock, busy, usage, panels, workspace, runner, mounts.get(), path(tmp / "Pictures")};
    }

    // Background reads of one load (lists, media page, media count, report, home figures) and of one
    // media query (page, count).
    static constexpr int kLoadTasks = 5;
    static constexpr int kQueryTasks = 2;

    // Makes the model and lets its first load finish.
    ArchiveViewModel& make() {
        model = std::make_unique<ArchiveViewModel>(services());
        settle();
        return *model;
    }

    // Runs all background work and delivers its results.
    void settle() {
        for (int i = 0; i < 10; ++i) {
            runner.runAll();
            QCoreApplication::processEvents();
            if (runner.waiting() == 0)
                break;
        }
    }

    // A sample archive at `root`, written before the model is made.
    SampleArchive& archive() {
        if (!sample)
            sample = std::make_unique<SampleArchive>(root);
        return *sample;
    }

    // A real archive at `root`, saved by the core's import from a generated backup of three chats,
    // with its index and manifest. Returns the run.
    dunmere::ImportRunSummary importRealArchive() {
        const auto plan = dunmere::fixture::randomBackup(
            {.seed = 11, .chats = 3, .media = 12, .mediaSize = 1024, .thumbnailShare = 0, .unnamedShare = 0});
        std::filesystem::remove_all(tmp / "Backup");
        const std::filesystem::path backup = dunmere::fixture::writeBackup(plan, tmp / "Backup");
        dunmere::SyncCoordinator sync;
        return sync.importFromBackup({.backupDir = backup, .archiveRoot = root});
    }

    dunmere::test::TempDir tmp;
    std::filesystem::path root = tmp / "Archive";
    std::filesystem::path copies = tmp / "Copies";
    Defaults defaults;
    VirtualClock clock;
    BusyRegistry busy;
    RecordingUsage usage;
    FakePanels panels;
    RecordingWorkspace workspace;
    ManualRunner runner;
    std::unique_ptr<MountWatcher> mounts;
    std::unique_ptr<SampleArchive> sample;
    std::unique_ptr<ArchiveViewModel> model;
};

} // namespace brimvale::test
