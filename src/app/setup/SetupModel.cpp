// SetupModel: the steps and the run, the state read by the screens, the poll loop and the location
// choice. The steps' work lives beside it: SetupModelConnect, SetupModelChecks, SetupModelCopy,
// SetupModelSave and SetupModelFinish.
#include "setup/SetupModel.h"

#include "archive/ArchiveViewModel.h"
#include "core/model/ByteCount.h"
#include "core/platform/DiskSpace.h"
#include "platform/Clock.h"
#include "platform/KeepAwake.h"
#include "platform/Panels.h"
#include "setup/SaveOutcome.h"
#include "setup/SetupModelParts.h"
#include "theme/Human.h"
#include "usage/Usage.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>

namespace fs = std::filesystem;
using dunmere::PairingState;

namespace brimvale {

using setup_detail::contains;
using setup_detail::normalFolder;

const std::vector<SetupModel::Step>& SetupModel::allSteps() {
    static const std::vector<Step> steps{Step::welcome, Step::location, Step::connect, Step::trust,
                                         Step::checks,  Step::copy,     Step::save,    Step::done};
    return steps;
}

QString SetupModel::railTitle(Step step) {
    switch (step) {
    case Step::welcome:
        return tr("Welcome");
    case Step::location:
        return tr("Choose where to save");
    case Step::connect:
        return tr("Connect your iPhone");
    case Step::trust:
        return tr("Trust this computer");
    case Step::checks:
        return tr("Check iPhone settings");
    case Step::copy:
        return tr("Copy from iPhone");
    case Step::save:
        return tr("Save and check");
    case Step::done:
        return tr("All done");
    }
    // Every step returns above; only a value outside the enum gets here.
    return {};
}

// These words go into usage events, so unlike the rail titles they are not translated.
UsageText SetupModel::usageWord(Step step) {
    switch (step) {
    case Step::welcome:
        return "welcome";
    case Step::location:
        return "location";
    case Step::connect:
        return "connect";
    case Step::trust:
        return "trust";
    case Step::checks:
        return "checks";
    case Step::copy:
        return "copy";
    case Step::save:
        return "save";
    case Step::done:
        return "done";
    }
    return "welcome";
}

SetupModel::SetupModel(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    // Hooks left empty get a default here, because calling an empty std::function throws and the
    // later calls do not test for it.
    if (!m_services.applicationActive) {
        m_services.applicationActive = [] {
            return QGuiApplication::applicationState() == Qt::ApplicationActive;
        };
    }
    if (!m_services.clearingPaused)
        m_services.clearingPaused = [] { return false; };
    if (m_services.home.empty())
        m_services.home = QDir::homePath().toStdString();
    if (!m_services.discover) {
        m_services.discover = [](const std::vector<fs::path>& roots) {
            return dunmere::BackupLocator::discover(roots);
        };
    }
    // Gives the first step change a start to measure from; showing the wizard sets it again.
    m_stepSince = monotonic();
}

SetupModel::~SetupModel() {
    // Work still running on the workers stops at its next look at the token; its results find no model.
    m_workStop.request_stop();
    // The service is held by reference and can live on after this model, so the hold has to be
    // ended here.
    m_services.keepAwake.end();
}

fs::path SetupModel::archiveRoot() const {
    return m_services.archive.archiveRoot().toStdString();
}

fs::path SetupModel::backupRoot() const {
    return m_services.archive.backupRoot().toStdString();
}

dunmere::AcquisitionService SetupModel::service() const {
    return dunmere::AcquisitionService(m_services.acquisition);
}

// Used for durations, which must not jump when the computer's clock is changed; wallNow is for
// real points in time.
double SetupModel::monotonic() const {
    return m_services.clock.monotonicSeconds();
}

dunmere::Timestamp SetupModel::wallNow() const {
    // Dividing as a double keeps the part below a second: 1500 ms becomes 1.5 s.
    return dunmere::timestampFromSeconds(static_cast<double>(m_services.clock.now().toMSecsSinceEpoch()) /
                                         1000.0);
}

UsageText SetupModel::modeWord() const {
    return m_mode == Mode::firstRun ? UsageText("first") : UsageText("later");
}

// Step and problem hooks ------------------------------------------------------------------------------

void SetupModel::setStep(Step step) {
    const Step previous = m_step;
    m_step = step;
    // Setting the current step again sends no event and no signal, and its time keeps running.
    if (step == previous)
        return;
    const double now = monotonic();
    m_services.usage.track("setup_step", {{"step", UsageValue(usageWord(step))},
                                          {"from", UsageValue(usageWord(previous))},
                                          {"mode", UsageValue(modeWord())},
                                          {"seconds_on_previous", UsageValue::seconds(now - m_stepSince)}});
    // The time measured is that of the step being left. With connect entered at 100 s, trust at
    // 112 s and checks at 130 s, m_connectSeconds becomes 12 and m_trustSeconds 18. m_stepSince
    // may move on only after the event and both of these have used it.
    if (step == Step::trust)
        m_connectSeconds = now - m_stepSince;
    if (step == Step::checks)
        m_trustSeconds = now - m_stepSince;
    m_stepSince = now;
    emit changed();
}

// The event takes its place from m_step, so a problem has to be set while its own step is current.
// Clearing a problem emits changed but tracks nothing.
void SetupModel::setProblem(std::optional<FriendlyError> problem) {
    m_problem = std::move(problem);
    emit changed();
    if (m_problem) {
        m_services.usage.track("problem_shown",
                               {{"place", UsageValue(usageWord(m_step))}, {"error", m_problem->code}});
    }
}

// Runs and steps --------------------------------------------------------------------------------------

void SetupModel::startFirstRun() {
    // reset leaves m_mode and m_step alone, so both are set after it, the mode first because the
    // step event carries it. The last signal is needed because setStep stays silent when the
    // wizard is already on the welcome step.
    reset();
    m_mode = Mode::firstRun;
    setStep(Step::welcome);
    emit changed();
}

void SetupModel::startReturningRun() {
    reset();
    m_mode = Mode::returning;
    go(Step::connect);
}

// The order matters: the old loop is cancelled and the old problem cleared before the step
// changes, and the new step's work starts last, so nothing it sets is wiped here. Results of
// earlier steps stay; clearing those is left to reset.
void SetupModel::go(Step target) {
    cancelPoll();
    endPasswordGuide(false);
    setProblem(std::nullopt);
    setStep(target);
    switch (target) {
    case Step::connect:
        startDevicePolling();
        break;
    case Step::trust:
        startTrustPolling();
        break;
    case Step::checks:
        runChecks();
        break;
    case Step::copy:
        startCopy();
        break;
    // Welcome, location, save and done start no work from here.
    default:
        break;
    }
}

void SetupModel::reset() {
    cancelPoll();
    endPasswordGuide(false);
    // The old run's copy, import or check is told to stop, and its late results are dropped: they
    // belong to a run that no longer exists. Its keep-awake and busy holds end here, not when it ends.
    m_workStop.request_stop();
    // A stop source can't be used again once stopped, so the new run gets a fresh one, while
    // tokens handed out earlier stay stopped. Advancing m_workRun then lets a late result be told
    // apart by the run number it carries.
    m_workStop = std::stop_source();
    ++m_workRun;
    m_services.keepAwake.end();
    m_copyHold.reset();
    m_saveHold.reset();

    // The fields are cleared directly instead of through setProblem and the other setters, and the
    // one signal at the end covers them all.
    m_problem.reset();
    m_disconnectedDuringCopy = false;
    m_device.reset();
    m_selectedUDID.reset();
    m_pairing = PairingState::notConnected();
    m_encryptionCheck = CheckItem::pending;
    m_waitingForAnswer.reset();
    m_spaceCheck = CheckItem::pending;
    m_spaceFailure = SpaceFailure::none;
    m_spaceWarning.reset();
    m_copyFraction.reset();
    m_copyBytes = 0;
    m_copyTracker = dunmere::BackupProgressTracker();
    m_copyStartedAt.reset();
    m_copyPassedPasscodePrompt = false;
    m_copyFinished = false;
    m_saveProcessed = 0;
    m_saveTotal = 0;
    m_checking = false;
    m_checkFraction.reset();
    m_summary.reset();
    m_verifyResult.reset();
    m_report.reset();
    m_savedBackupDir.reset();
    m_usedExistingBackup = false;
    m_createdTemporaryCopy = false;
    // Removing the copy is the default for each run, so a choice made in an earlier run does not
    // carry over.
    m_removeTemporaryCopy = true;
    m_showingExistingBackups = false;
    emit changed();
}

// m_setupSince does two jobs: it holds the time of opening and tells whether the wizard counts as
// shown. A second hide in a row, or a hide before the first show, therefore sends no closed event.
void SetupModel::visibilityChanged(bool shown) {
    const double now = monotonic();
    if (shown) {
        m_setupSince = now;
        m_stepSince = now;
        m_services.usage.track("setup_opened", {{"mode", UsageValue(modeWord())}});
        return;
    }
    if (!m_setupSince)
        return;
    const double since = *m_setupSince;
    m_setupSince.reset();
    // A copy or save in progress goes on while the wizard is hidden, so its loop is left alone.
    if (!isWorking())
        cancelPoll();
    endPasswordGuide(false);
    m_services.usage.track("setup_closed", {{"step", UsageValue(usageWord(m_step))},
                                            {"mode", UsageValue(modeWord())},
                                            {"finished", UsageValue::flag(m_step == Step::done)},
                                            {"had_problem", UsageValue::flag(m_problem.has_value())},
                                            {"seconds_total", UsageValue::seconds(now - since)}});
}

// Worked out from the state on each call, so no separate flag can fall out of step. A copy counts
// until it finishes, shows a problem or loses its iPhone; a save counts until it has a summary or
// a problem.
bool SetupModel::isWorking() const {
    if (m_step == Step::copy && !m_copyFinished && !m_problem && !m_disconnectedDuringCopy)
        return true;
    return m_step == Step::save && !m_summary && !m_problem;
}

void SetupModel::setShowingExistingBackups(bool showing) {
    if (m_showingExistingBackups == showing)
        return;
    m_showingExistingBackups = showing;
    emit changed();
}

QStringList SetupModel::deviceIDList() const {
    QStringList list;
    for (const auto& id : m_deviceIDs)
        list << QString::fromStdString(id);
    return list;
}

QString SetupModel::selectedUDIDText() const {
    return m_selectedUDID ? QString::fromStdString(*m_selectedUDID) : QString();
}

void SetupModel::selectDevice(const QString& udid) {
    const std::string id = udid.toStdString();
    // An id that is not in the current list is ignored, and choosing the selected phone again
    // emits nothing.
    if (!contains(m_deviceIDs, id) || m_selectedUDID == id)
        return;
    m_selectedUDID = id;
    emit changed();
}

QStringList SetupModel::missingToolList() const {
    QStringList list;
    for (const auto& name : m_missingTools)
        list << QString::fromStdString(name);
    return list;
}

void SetupModel::setRemoveTemporaryCopy(bool remove) {
    if (m_removeTemporaryCopy == remove)
        return;
    m_removeTemporaryCopy = remove;
    emit changed();
}

bool SetupModel::clearingPaused() const {
    return m_services.clearingPaused();
}

bool SetupModel::saveFullySucceeded() const {
    // Without a report a null pointer is passed, and the summary's sourceMayBeIncomplete then
    // decides.
    return m_summary && m_verifyResult &&
           savedAndCheckedCleanly(*m_summary, *m_verifyResult, m_report ? &*m_report : nullptr);
}

// This asks less than saveFullySucceeded: with 3 files not in the iPhone copy and no other
// trouble, that one is false but the choice is still offered. A copy with a size of 0 is not
// offered.
bool SetupModel::offersTemporaryCopyChoice() const {
    return m_createdTemporaryCopy && m_temporaryCopyBytes >= 1 && !clearingPaused() && m_summary &&
           m_verifyResult && importedAndChecked(*m_summary, *m_verifyResult);
}

// The poll loop ---------------------------------------------------------------------------------------

quint64 SetupModel::beginPoll() {
    cancelPoll();
    return m_pollToken;
}

void SetupModel::cancelPoll() {
    // The token advances even when no pause is pending, because a round may be waiting for a
    // worker instead. If that round holds 5, the token is now 6 and pollIsCurrent(5) is false.
    ++m_pollToken;
    if (m_pollTimer != 0) {
        m_services.clock.cancel(m_pollTimer);
        m_pollTimer = 0;
    }
}

void SetupModel::pauseThen(quint64 token, double seconds, std::function<void()> next) {
    m_pollTimer = m_services.clock.schedule(seconds, this, [this, token, next = std::move(next)] {
        // A stale pause must return before it touches m_pollTimer, which may already hold the
        // newer loop's timer.
        if (!pollIsCurrent(token))
            return;
        // Cleared before next runs, since next may schedule another pause; clearing it afterwards
        // would lose the new timer's id, and cancelPoll could no longer cancel it.
        m_pollTimer = 0;
        next();
    });
}

// Location --------------------------------------------------------------------------------------------

void SetupModel::chooseLocation(std::function<void()> then) {
    const Panels::FolderRequest request{
        tr("Save here"), tr("Choose where to keep your WhatsApp media. An external drive works well."),
        m_services.archive.archiveRoot()};
    // The model may be gone by the time the dialog answers, so the callback holds a guarded
    // pointer and checks it first.
    QPointer<SetupModel> self(this);
    m_services.panels.chooseFolder(request, [self, then = std::move(then)](std::optional<QString> chosen) {
        if (!self)
            return;
        if (chosen && !chosen->isEmpty()) {
            const fs::path folder = normalFolder(chosen->toStdString());
            // Choosing "/media/user/Disk" gives "/media/user/Disk/WhatsApp Media", and choosing
            // that folder itself keeps it instead of nesting a second one inside. The iPhone
            // copies go beside it, in "/media/user/Disk/iPhone Copies". A cancelled dialog leaves
            // both folders as they were.
            const fs::path archiveFolder =
                folder.filename() == "WhatsApp Media" ? folder : folder / "WhatsApp Media";
            self->m_services.archive.setArchiveRoot(QString::fromStdString(archiveFolder.string()));
            self->m_services.archive.setBackupRoot(
                QString::fromStdString((archiveFolder.parent_path() / "iPhone Copies").string()));
            emit self->changed();
        }
        if (then)
            then();
    });
}

void SetupModel::chooseLocationThenCheck() {
    // Capturing this is enough here, because chooseLocation calls the function only after finding
    // the model still alive.
    chooseLocation([this] { runChecks(); });
}

// Three forms are tried in order: a place on a drive, a place under the home folder, then the
// plain path. If the drive name is "Disk", "/media/user/Disk/Photos/WhatsApp Media" becomes
// "Photos › WhatsApp Media on the drive “Disk”".
QString SetupModel::describeLocation(const fs::path& folder, const fs::path& home) {
    const QString path = QDir::cleanPath(QString::fromStdString(folder.string()));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString separator = QStringLiteral(" \u203a ");
    const QString drive = Human::driveName(path);
    if (!drive.isEmpty()) {
        // The components after the drive's own folder ("/Volumes/NAME", "/media/USER/NAME", …).
        const qsizetype driveIndex = parts.indexOf(drive, parts.first() == QLatin1String("Volumes") ? 1 : 2);
        const QString inside = parts.mid(driveIndex + 1).join(separator);
        const QString driveText = tr("the drive \u201C%1\u201D").arg(drive);
        if (!inside.isEmpty())
            return tr("%1 on %2").arg(inside, driveText);
        // At the top of the drive the drive text stands alone, so its first letter is made a
        // capital.
        return driveText.left(1).toUpper() + driveText.mid(1);
    }
    const QStringList homeParts =
        QDir::cleanPath(QString::fromStdString(home.string())).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Whole components are compared, not characters, so with the home "/home/user" the folder
    // "/home/user2/Media" does not match, while "/home/user/Pictures/Media" gives "Pictures ›
    // Media".
    if (parts.size() >= homeParts.size() && parts.mid(0, homeParts.size()) == homeParts)
        return parts.mid(homeParts.size()).join(separator);
    return path;
}

QString SetupModel::archiveLocationDescription() const {
    return describeLocation(archiveRoot(), m_services.home);
}

std::optional<QString> SetupModel::archiveFreeSpace() const {
    const fs::path root = archiveRoot();
    // A probe set in the acquisition options is used here too, so this figure comes from the same
    // source the device service is given. When the space can't be read there is no text at all,
    // rather than a zero.
    const auto free = m_services.acquisition.volumeProbe
                          ? dunmere::DiskSpace::availableBytes(root, *m_services.acquisition.volumeProbe)
                          : dunmere::DiskSpace::availableBytes(root);
    if (!free)
        return std::nullopt;
    return QString::fromStdString(dunmere::formatByteCount(*free));
}

} // namespace brimvale
