/*
 * Runs a setup model against shell scripts that play the device tools, with virtual time and fake
 * services. FakePhone writes small files that the scripts read on each run, so a test steers the
 * tools without reinstalling them. After make() has built the model, drive() alternates between
 * delivering events, waiting for workers and jumping the clock to the next timer, until a
 * condition holds. Teardown runs in the opposite order to construction and waits for the workers
 * at each stage.
 */
#include "setup/SetupHarness.h"

#include "fixture/BackupFixture.h"
#include "platform/BackgroundRunner.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace fs = std::filesystem;
using dunmere::test::shellQuote;
using dunmere::test::writeFile;

namespace brimvale::test {

namespace {

// The values the information tool gives, by key (its last argument).
const char* kInfoTool = R"(for a; do key=$a; done
case "$key" in
  DeviceName) echo 'Kitchen iPhone' ;;
  ProductVersion) echo '17.5' ;;
  ProductType) echo 'iPhone14,5' ;;
  TotalDataCapacity) echo 128000000000 ;;
  TotalDataAvailable) echo 100000000000 ;;
  WillEncrypt) if [ -f "$SCRATCH/encrypt" ]; then cat "$SCRATCH/encrypt"; else echo 'ERROR: no answer' >&2; exit 1; fi ;;
  RequiresEncrypt) echo false ;;
esac
exit 0)";

// $2 is the device id, $4 the copies folder.
const char* kBackupTool = R"(mkdir -p "$4/$2"
echo 'Backup will be unencrypted.'
printf '[=====     ]  10%% (1.5 MB/3.0 MB)\n'
touch "$SCRATCH/backup-started"
mode=$(cat "$SCRATCH/backup-mode" 2>/dev/null || echo ok)
if [ "$mode" = wait ]; then
  n=0; while [ ! -f "$SCRATCH/backup-release" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done
  mode=$(cat "$SCRATCH/backup-after" 2>/dev/null || echo ok)
fi
if [ "$mode" = fail ]; then echo 'ERROR: Could not receive from mobilebackup2 (-4)'; exit 1; fi
if [ -d "$SCRATCH/source" ]; then cp -R "$SCRATCH/source/." "$4/$2/"; fi
printf '[==========] 100%% Finished\n'
echo 'Backup Successful.'
exit 0)";

} // namespace

// Starts out trusted and without a backup password, but not connected: nothing is listed until
// connect() writes the device file.
FakePhone::FakePhone() {
    // A missing file must look like an empty list, not a failed tool, hence the dropped error
    // output and the fixed exit code.
    tools.install("idevice_id", "cat \"$SCRATCH/devices\" 2>/dev/null; exit 0");
    tools.install("idevicepair", "cat \"$SCRATCH/pair\" 2>/dev/null; exit 0");
    tools.install("ideviceinfo", kInfoTool);
    tools.install("idevicebackup2", kBackupTool);
    trust();
    setBackupPassword(false);
}

void FakePhone::write(const std::string& name, const std::string& content) {
    writeFile(tools.scratch(name), content);
}

// {"AAAA-1", "BBBB-2"} becomes two lines. An empty list writes an empty file, which is how
// unplug() works.
void FakePhone::connect(const std::vector<std::string>& ids) {
    std::string text;
    for (const auto& id : ids)
        text += id + "\n";
    write("devices", text);
}

void FakePhone::setPairing(const std::string& answer) {
    write("pair", answer + "\n");
}

void FakePhone::setBackupPassword(std::optional<bool> on) {
    // Without the file, the information tool prints an error and exits with 1 when asked for
    // WillEncrypt.
    if (!on) {
        fs::remove(tools.scratch("encrypt"));
        return;
    }
    write("encrypt", *on ? "true\n" : "false\n");
}

void FakePhone::setBackupSource(const fs::path& folder) {
    // The old content goes first: a recursive copy without an overwrite option fails on files that
    // already exist, and leftovers would mix two backups.
    fs::remove_all(tools.scratch("source"));
    fs::copy(folder, tools.scratch("source"), fs::copy_options::recursive);
}

void FakePhone::setBackupMode(const std::string& mode) {
    if (mode == "wait") {
        write("backup-mode", "wait");
        return;
    }
    // A waiting tool ends as this says once released.
    write("backup-after", mode);
    // Once "wait" is set it stays, so a tool that has not read its mode yet still waits. Calling
    // with "wait" and then "fail" leaves the mode alone and makes the tool exit with 1 after its
    // release.
    if (!fs::exists(tools.scratch("backup-mode")) ||
        dunmere::test::readFile(tools.scratch("backup-mode")) != "wait")
        write("backup-mode", mode);
}

// The file is not removed again, so later runs in "wait" mode pass straight through. A tool that
// is never released gives up by itself after 1200 naps of 0.05 s, about a minute.
void FakePhone::releaseBackup() {
    write("backup-release", "");
}

bool FakePhone::backupStarted() const {
    // The script leaves this file behind, so it stays true for the rest of the harness's life, not
    // just during one run.
    return fs::exists(tools.scratch("backup-started"));
}

SetupHarness::SetupHarness() {
    defaults.setValue(QStringLiteral("ArchiveRootPath"),
                      QString::fromStdString((dir / "Drive" / "WhatsApp Media").string()));
    defaults.setValue(QStringLiteral("BackupRootPath"),
                      QString::fromStdString((dir / "Drive" / "iPhone Copies").string()));
    archive = std::make_unique<ArchiveViewModel>(ArchiveViewModel::Services{
        defaults, clock, busy, usage, panels, workspace, ThreadPoolRunner::shared(), nullptr,
        QString::fromStdString((dir / "Pictures").string())});
    archive->setShowingSetup(true);
    // A terabyte free unless a test limits it: the fake iPhone holds 28 GB, more than a test machine's
    // disk may have free.
    limitFreeSpace(std::int64_t{1} << 40);
    settle();
}

SetupHarness::~SetupHarness() {
    // The model refers to the archive and to other members, so it goes first. Settling after each
    // reset lets running workers end while what they use still exists.
    model.reset();
    settle();
    archive.reset();
    settle();
}

void SetupHarness::make(std::function<void(SetupModel::Services&)> adjust) {
    // The two lambdas read the harness's flags when called, so a test can still change
    // applicationActive or clearingPaused after make().
    SetupModel::Services services{
        .archive = *archive,
        .clock = clock,
        .usage = usage,
        .busy = busy,
        .keepAwake = keepAwake,
        .notifier = notifier,
        .defaults = defaults,
        .panels = panels,
        .runner = ThreadPoolRunner::shared(),
        .acquisition = {.toolFolder = phone.tools.folder()},
        .applicationActive = [this] { return applicationActive; },
        .clearingPaused = [this] { return clearingPaused; },
        .home = dir / "home",
    };
    // Passed by pointer, so a later edit of the probe, such as a new isWritable, reaches the model
    // already made.
    if (limitedVolumes)
        services.acquisition.volumeProbe = &*limitedVolumes;
    // Runs after the defaults are filled in, so a test can replace any of them, even the whole
    // acquisition setup.
    if (adjust)
        adjust(services);
    model = std::make_unique<SetupModel>(std::move(services));
}

void SetupHarness::limitFreeSpace(std::int64_t bytes) {
    // Starts from a blank probe, which also drops an isWritable rule set earlier.
    limitedVolumes.emplace();
    limitedVolumes->capacity = [bytes](const fs::path&) {
        return std::optional<dunmere::DiskSpace::VolumeCapacity>(
            {.forImportantUsage = bytes, .available = {}});
    };
}

bool SetupHarness::drive(const std::function<bool()>& until, int maxTimers) {
    int timers = 0;
    for (;;) {
        QCoreApplication::processEvents();
        if (until())
            return true;
        // Virtual time stands still while a worker is busy; otherwise timers would fire before the
        // result they are meant to follow.
        if (model && model->pendingWork() > 0) {
            QThread::msleep(1);
            continue;
        }
        // Picks up a result posted between the first pass and the look at pendingWork().
        QCoreApplication::processEvents();
        if (until())
            return true;
        // A worker that has just finished may not have posted its result yet: give it a moment
        // before concluding that nothing is left to happen.
        for (int i = 0; i < 400 && clock.pending() == 0; ++i) {
            // 400 rounds of 5 ms make about two seconds at most, cut short as soon as a timer is
            // queued.
            QThread::msleep(5);
            QCoreApplication::processEvents();
            if (until())
                return true;
        }
        // With maxTimers at 500 the clock is moved at most 500 times, so a model that polls
        // forever fails the test instead of hanging it.
        if (clock.pending() == 0 || timers++ >= maxTimers)
            return false;
        // Jumps exactly to the next timer; the lower bound of zero keeps an overdue one from
        // turning the clock back.
        clock.advance(std::max(0.0, clock.nextDueIn()));
    }
}

void SetupHarness::settle() {
    // Repeated because a delivered result may start another worker.
    for (int i = 0; i < 5; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

fs::path SetupHarness::prepareSource(std::size_t media) {
    // The fixed seed makes the same backup on each run, and tests count on its size: 6 media give
    // 6 new items.
    auto plan = dunmere::fixture::randomBackup(
        {.seed = 7, .chats = 3, .media = media, .mediaSize = 2048, .thumbnailShare = 0, .unnamedShare = 0});
    plan.udid = FakePhone::kUDID;
    const fs::path backup = dunmere::fixture::writeBackup(plan, dir / "source");
    phone.setBackupSource(backup);
    return backup;
}

std::vector<std::string> SetupHarness::eventNames() const {
    std::vector<std::string> names;
    for (const auto& event : usage.events)
        names.push_back(event.name);
    return names;
}

} // namespace brimvale::test
