/*
 * Checks the free-space sums, the naming of unplugged drives, the folder and clone probes, and the
 * write probe that shares their VolumeProbe. A VolumeProbe is a set of replaceable callbacks, so a
 * test can answer for mount points, capacity or volume numbers from its own variables instead of
 * from the machine. Calls made without a probe, or with systemProbe(), ask the real file system,
 * and those tests work inside a temporary folder. Lambdas that capture by reference let a test
 * change an answer between two calls on the same probe.
 */
#include "core/platform/DiskSpace.h"

#include "core/platform/WriteProbe.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace dunmere;
namespace fs = std::filesystem;

namespace {

// A probe whose drives are in the given states (any other folder is absent) for the user "alice".
DiskSpace::VolumeProbe drives(std::map<std::string, DiskSpace::MountState> states) {
    // The user name and the mount lookup are filled in here and nothing else, so a test that needs
    // capacity, volume numbers or cloning sets those callbacks itself.
    DiskSpace::VolumeProbe probe;
    probe.userName = "alice";
    // The map moves into the lambda, which lets the returned probe outlive this call. Keys are
    // compared as exact text: "/Volumes/Backup/" would not find "/Volumes/Backup".
    probe.mountState = [states = std::move(states)](const fs::path& folder) {
        const auto it = states.find(folder.string());
        return it == states.end() ? DiskSpace::MountState::absent : it->second;
    };
    return probe;
}

} // namespace

TEST(DiskSpaceTest, MarginsUseTruncatingIntegerDivision) {
    // A tenth of the first figure is added before the second is taken off: 1000 + 100 - 600 = 500.
    // The tenth is cut to a whole number, so 105 gives 105 + 10 = 115, and a result below zero
    // becomes 0, as with 110 - 200.
    EXPECT_EQ(DiskSpace::requiredForBackup(100, 0), 110);
    EXPECT_EQ(DiskSpace::requiredForBackup(100, 200), 0);
    EXPECT_EQ(DiskSpace::requiredForBackup(105, 0), 115);
    EXPECT_EQ(DiskSpace::requiredForBackup(1000, 600), 500);
    // The margin here is a twentieth, again cut down: 19 / 20 adds 0, 39 / 20 adds 1 and 1000 / 20
    // adds 50.
    EXPECT_EQ(DiskSpace::requiredForArchive(19), 19);
    EXPECT_EQ(DiskSpace::requiredForArchive(39), 40);
    EXPECT_EQ(DiskSpace::requiredForArchive(1000), 1050);
    // A fixed part remains even for zero. The two results differ by 4,096,000, which is 4,096 for
    // each of the 1000 in the argument.
    EXPECT_EQ(DiskSpace::requiredForClonedArchive(0), 67'108'864);
    EXPECT_EQ(DiskSpace::requiredForClonedArchive(1000), 71'204'864);
}

TEST(DiskSpaceTest, MissingDriveWithInjectedMountTable) {
    using enum DiskSpace::MountState;
    // A folder that is there without a volume mounted on it, as the Stale entries are, has to
    // count as missing just like an absent one.
    const auto probe = drives({
        {"/Volumes/Backup", mounted},
        {"/Volumes/Stale", notMounted},
        {"/media/alice/Photos", mounted},
        {"/media/alice/Stale", notMounted},
        {"/run/media/alice/Photos", mounted},
    });
    const std::optional<std::string> none;
    // Dots are resolved before the drive is picked out, so "/Volumes/Backup/../Gone/x" is about
    // Gone although Backup is mounted. The folders that hold mount points name no drive
    // themselves, the match is case-sensitive, and media folders of a user other than the probe's
    // are not taken for drives.
    const struct {
        const char* path;
        std::optional<std::string> drive;
    } cases[] = {
        {"/Volumes", none},
        {"/Volumes/", none},
        {"/Volumes/Backup", none},
        {"/Volumes/Backup/Archive/People", none},
        {"/Volumes/Gone/Archive", "Gone"},
        {"/Volumes/Gone", "Gone"},
        {"/Volumes/Stale/Archive", "Stale"},
        {"/Volumes/Backup/../Gone/x", "Gone"},
        {"/Volumes/./My Drive/x", "My Drive"},
        {"/volumes/Gone/x", none},
        {"/media/alice/Photos/Archive", none},
        {"/media/alice/Gone/Archive", "Gone"},
        {"/media/alice/Stale/Archive", "Stale"},
        {"/media/alice", none},
        {"/media/bob/Gone/Archive", none},
        {"/run/media/alice/Photos/Archive", none},
        {"/run/media/alice/Gone", "Gone"},
        {"/run/media/bob/Gone", none},
        {"/mnt/Gone/Archive", none},
        {"/home/alice/Archive", none},
        {"/", none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiskSpace::missingDrive(c.path, probe), c.drive) << c.path;
    }
}

TEST(DiskSpaceTest, DriveNameNamesMountedAndMissingDrivesAlike) {
    using enum DiskSpace::MountState;
    // Backup is the single entry, yet Photos and Gone are still expected by name: the name comes
    // from the path, whatever the mount state.
    auto probe = drives({{"/Volumes/Backup", mounted}});
    probe.userName = "alice";
    const std::optional<std::string> none;
    const struct {
        const char* path;
        std::optional<std::string> drive;
    } cases[] = {
        {"/Volumes/Backup/Archive", "Backup"},
        {"/Volumes/Gone/Archive", "Gone"},
        {"/Volumes/../home/alice/Archive", none},
        {"/media/alice/Photos/Archive", "Photos"},
        {"/run/media/alice/Photos", "Photos"},
        {"/media/bob/Photos/Archive", none},
        {"/home/alice/Archive", none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiskSpace::driveName(c.path, probe), c.drive) << c.path;
    }
}

TEST(DiskSpaceTest, RequireConnectedThrowsTheDriveName) {
    // With an empty table every drive looks absent, so the home folder passes because its path
    // names no drive, not because something is mounted.
    const auto probe = drives({});
    EXPECT_NO_THROW(DiskSpace::requireConnected("/home/alice/Archive", probe));
    try {
        DiskSpace::requireConnected("/Volumes/Photo Drive/Archive", probe);
        FAIL() << "no error";
    } catch (const StorageError& e) {
        EXPECT_EQ(e.kind(), StorageError::Kind::driveNotConnected);
        EXPECT_EQ(e.name(), "Photo Drive");
        EXPECT_STREQ(e.what(),
                     "The drive \u201cPhoto Drive\u201d isn't connected. Plug it in and try again.");
        // Equality takes in the drive's name as well as the kind, as the comparison with "Other"
        // shows.
        EXPECT_EQ(e, StorageError::driveNotConnected("Photo Drive"));
        EXPECT_FALSE(e == StorageError::driveNotConnected("Other"));
    }
}

TEST(DiskSpaceTest, SystemMountTest) {
    test::TempDir tmp;
    const auto& probe = DiskSpace::systemProbe();
    // Any mount point the kernel lists for this process.
    std::ifstream mounts("/proc/self/mountinfo");
    // The mount point is the fifth field of a mountinfo line, so the four before it are read just
    // to get past them.
    std::string id, parent, device, root, mountPoint;
    ASSERT_TRUE(mounts >> id >> parent >> device >> root >> mountPoint);
    EXPECT_EQ(probe.mountState(mountPoint), DiskSpace::MountState::mounted) << mountPoint;
    // An existing folder that is no mount point differs from one that does not exist, and a plain
    // file further down counts as existing too.
    EXPECT_EQ(probe.mountState(tmp.path()), DiskSpace::MountState::notMounted);
    EXPECT_EQ(probe.mountState(tmp / "gone"), DiskSpace::MountState::absent);
    test::writeFile(tmp / "file", "x");
    EXPECT_EQ(probe.mountState(tmp / "file"), DiskSpace::MountState::notMounted);
}

TEST(DiskSpaceTest, AvailableBytesAsksTheNearestExistingFolder) {
    test::TempDir tmp;
    std::vector<fs::path> asked;
    DiskSpace::VolumeCapacity figures;
    auto probe = drives({});
    // The callback records the folder it is asked about and returns whatever figures holds at that
    // moment, so each assignment below changes the next answer.
    probe.capacity = [&](const fs::path& p) -> std::optional<DiskSpace::VolumeCapacity> {
        asked.push_back(p);
        return figures;
    };

    figures = {.forImportantUsage = 500, .available = 100};
    // Once the dots are resolved the path is new/deeper, of which nothing exists, so the question
    // climbs to the temporary folder and is put once.
    EXPECT_EQ(DiskSpace::availableBytes(tmp / "new/folder/../deeper", probe), 500);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], tmp.path());

    // Zero for important usage is treated like no figure at all: both fall back to the plain
    // available count. With neither figure the result is empty, not 0.
    figures = {.forImportantUsage = 0, .available = 100};
    EXPECT_EQ(DiskSpace::availableBytes(tmp.path(), probe), 100);
    figures = {.forImportantUsage = std::nullopt, .available = 100};
    EXPECT_EQ(DiskSpace::availableBytes(tmp.path(), probe), 100);
    figures = {};
    EXPECT_EQ(DiskSpace::availableBytes(tmp.path(), probe), std::nullopt);

    // An unplugged drive has no free space, and the start-up volume's is not reported in its place.
    asked.clear();
    // Climbing from this path to an existing folder would end on the start-up volume, so the mount
    // check has to come before the capacity question.
    EXPECT_EQ(DiskSpace::availableBytes("/Volumes/Gone/Archive", probe), std::nullopt);
    EXPECT_TRUE(asked.empty());

    probe.capacity = [](const fs::path&) { return std::optional<DiskSpace::VolumeCapacity>(); };
    EXPECT_EQ(DiskSpace::availableBytes(tmp.path(), probe), std::nullopt);

    // No probe is passed, so this asks the real disk; the amount varies by machine and can merely
    // be checked for being above zero.
    const std::optional<std::int64_t> real = DiskSpace::availableBytes(tmp / "not/yet");
    ASSERT_TRUE(real.has_value());
    EXPECT_GT(*real, 0);
}

TEST(DiskSpaceTest, NearestExisting) {
    test::TempDir tmp;
    fs::create_directories(tmp / "a");
    EXPECT_EQ(DiskSpace::nearestExisting(tmp / "a"), tmp / "a");
    EXPECT_EQ(DiskSpace::nearestExisting(tmp / "a/b/c/"), tmp / "a");
    // The folder x was never made, so this works because the dots are resolved as text and not by
    // walking the disk.
    EXPECT_EQ(DiskSpace::nearestExisting(tmp / "x/../a/y"), tmp / "a");
    // A broken link does not exist as far as writing through it goes.
    fs::create_symlink(tmp / "nowhere", tmp / "a/link");
    EXPECT_EQ(DiskSpace::nearestExisting(tmp / "a/link/z"), tmp / "a");
}

TEST(DiskSpaceTest, CanCloneNeedsOneVolumeThatClones) {
    test::TempDir tmp;
    fs::create_directories(tmp / "backup");
    fs::create_directories(tmp / "other");
    // The unmade archive folders have no entry, so canClone must climb to the temporary folder,
    // volume 1, before it compares numbers.
    std::map<std::string, std::uint64_t> volumes{
        {(tmp / "backup").string(), 1}, {tmp.path().string(), 1}, {(tmp / "other").string(), 2}};
    bool clones = true;
    std::vector<fs::path> cloneAsked;
    DiskSpace::VolumeProbe probe;
    probe.volumeID = [&](const fs::path& p) -> std::optional<std::uint64_t> {
        const auto it = volumes.find(p.string());
        return it == volumes.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
    };
    probe.supportsCloning = [&](const fs::path& p) {
        cloneAsked.push_back(p);
        return clones;
    };

    EXPECT_TRUE(DiskSpace::canClone(tmp / "backup", tmp / "archive/not/made", probe));
    // The cloning question goes once to the target's nearest existing folder, not to the source.
    ASSERT_EQ(cloneAsked.size(), 1u);
    EXPECT_EQ(cloneAsked[0], tmp.path());
    EXPECT_FALSE(DiskSpace::canClone(tmp / "backup", tmp / "other", probe));
    clones = false;
    EXPECT_FALSE(DiskSpace::canClone(tmp / "backup", tmp.path(), probe));
    clones = true;
    // A source whose volume can't be told is refused, even though cloning is switched on again.
    volumes.erase((tmp / "backup").string());
    EXPECT_FALSE(DiskSpace::canClone(tmp / "backup", tmp.path(), probe));

    // The real trial leaves nothing behind in the target folder, whatever the file system answers.
    const bool real = DiskSpace::canClone(tmp / "backup", tmp / "backup");
    EXPECT_TRUE(fs::is_empty(tmp / "backup")) << real;
}

TEST(DiskSpaceTest, DirectorySizeCountsRegularFilesOnly) {
    test::TempDir tmp;
    test::writeFile(tmp / "root/a.jpg", std::string(100, 'a'));
    test::writeFile(tmp / "root/.hidden", std::string(10, 'h'));
    test::writeFile(tmp / "root/x/y/z.mov", std::string(1000, 'z'));
    test::writeFile(tmp / "root/x/.cache/t", std::string(5, 't'));
    fs::create_directories(tmp / "root/empty");
    test::writeFile(tmp / "outside.bin", std::string(50'000, 'o'));
    // Neither link may add to the sum of 100 + 10 + 1000 + 5 = 1115. Following the first would add
    // 50,000 bytes, and following the second would lead back into the tree being measured.
    fs::create_symlink(tmp / "outside.bin", tmp / "root/link.bin");
    fs::create_directory_symlink(tmp.path(), tmp / "root/x/loop");
    EXPECT_EQ(DiskSpace::directorySize(tmp / "root"), 1115);
    // A missing folder and a path that is a file both measure 0 instead of throwing.
    EXPECT_EQ(DiskSpace::directorySize(tmp / "missing"), 0);
    EXPECT_EQ(DiskSpace::directorySize(tmp / "outside.bin"), 0);
}

TEST(DiskSpaceTest, AWriteProbeMakesAndRemovesAFileAndNamesTheFolderItCannotWrite) {
    test::TempDir tmp;
    const fs::path missing = tmp / "Drive" / "WhatsApp Media";
    // A folder not made yet is probed in its nearest existing ancestor, which is left as it was.
    EXPECT_NO_THROW(platform::requireWritable(missing));
    EXPECT_NO_THROW(platform::requireWritable(tmp.path()));
    EXPECT_TRUE(fs::is_empty(tmp.path()));

    // This is a copy of the system probe with one callback replaced, so the other answers stay
    // real and the refusal does not depend on the permissions of whoever runs the test.
    DiskSpace::VolumeProbe refusing = DiskSpace::systemProbe();
    refusing.isWritable = [](const fs::path&) { return false; };
    try {
        platform::requireWritable(missing, refusing);
        FAIL() << "a refused folder was taken as writable";
    } catch (const FolderNotWritableError& error) {
        // The error carries the folder that was asked for, not the existing ancestor.
        EXPECT_EQ(error.folder(), missing);
        EXPECT_EQ(std::string(error.what()),
                  "Files can't be made in \"" + missing.string() + "\": Permission denied.");
    }
    // Below a regular file there is no folder to take files.
    std::ofstream(tmp / "file") << "x";
    EXPECT_THROW(platform::requireWritable(tmp / "file" / "below"), FolderNotWritableError);
}
