#include "setup/SetupModel.h"

#include "archive/ArchiveViewModel.h"
#include "archive/SidebarSelection.h"
#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/SyncCoordinator.h"
#include "core/device/CancellationError.h"
#include "core/model/ByteCount.h"
#include "core/platform/DiskSpace.h"
#include "core/platform/SafePath.h"
#include "core/platform/StorageError.h"
#include "core/platform/Uuid.h"
#include "platform/BackgroundRunner.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/KeepAwake.h"
#include "platform/Notifier.h"
#include "platform/Panels.h"
#include "setup/SaveOutcome.h"
#include "theme/Human.h"
#include "usage/Usage.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QMetaObject>
#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;
using dunmere::AcquisitionError;
using dunmere::BackupPasswordWatch;
using dunmere::PairingState;

namespace brimvale {

namespace {

// Thirty days: files checked more recently are not checked again after a save.
constexpr double kCheckDueAge = 2592000;

// Whether a folder lies on an external drive.
bool onExternalDrive(const fs::path& folder) {
    return !Human::driveName(QString::fromStdString(folder.lexically_normal().string())).isEmpty();
}

// A folder path without a trailing separator, so its last component is its name.
fs::path normalFolder(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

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
    return {};
}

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
    m_stepSince = monotonic();
}

SetupModel::~SetupModel() {
    // Work still running on the workers stops at its next look at the token; its results find no model.
    m_workStop.request_stop();
    m_services.keepAwake.end();
}

template <typename Work, typename Done> void SetupModel::inBackground(Work work, Done done) {
    runInBackground(m_services.runner, this, std::move(work), std::move(done), &m_inFlight);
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

double SetupModel::monotonic() const {
    return m_services.clock.monotonicSeconds();
}

dunmere::Timestamp SetupModel::wallNow() const {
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
    if (step == previous)
        return;
    const double now = monotonic();
    m_services.usage.track("setup_step", {{"step", UsageValue(usageWord(step))},
                                          {"from", UsageValue(usageWord(previous))},
                                          {"mode", UsageValue(modeWord())},
                                          {"seconds_on_previous", UsageValue::seconds(now - m_stepSince)}});
    if (step == Step::trust)
        m_connectSeconds = now - m_stepSince;
    if (step == Step::checks)
        m_trustSeconds = now - m_stepSince;
    m_stepSince = now;
    emit changed();
}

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
    m_workStop = std::stop_source();
    ++m_workRun;
    m_services.keepAwake.end();
    m_copyHold.reset();
    m_saveHold.reset();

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
    m_savedBackupDir.reset();
    m_usedExistingBackup = false;
    m_createdTemporaryCopy = false;
    m_removeTemporaryCopy = true;
    m_showingExistingBackups = false;
    emit changed();
}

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
    if (!isWorking())
        cancelPoll();
    endPasswordGuide(false);
    m_services.usage.track("setup_closed", {{"step", UsageValue(usageWord(m_step))},
                                            {"mode", UsageValue(modeWord())},
                                            {"finished", UsageValue::flag(m_step == Step::done)},
                                            {"had_problem", UsageValue::flag(m_problem.has_value())},
                                            {"seconds_total", UsageValue::seconds(now - since)}});
}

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
    return m_summary && m_verifyResult && savedAndCheckedCleanly(*m_summary, *m_verifyResult);
}

bool SetupModel::offersTemporaryCopyChoice() const {
    return m_createdTemporaryCopy && m_temporaryCopyBytes >= 1 && !clearingPaused() && saveFullySucceeded();
}

// The poll loop ---------------------------------------------------------------------------------------

quint64 SetupModel::beginPoll() {
    cancelPoll();
    return m_pollToken;
}

void SetupModel::cancelPoll() {
    ++m_pollToken;
    if (m_pollTimer != 0) {
        m_services.clock.cancel(m_pollTimer);
        m_pollTimer = 0;
    }
}

void SetupModel::pauseThen(quint64 token, double seconds, std::function<void()> next) {
    m_pollTimer = m_services.clock.schedule(seconds, this, [this, token, next = std::move(next)] {
        if (!pollIsCurrent(token))
            return;
        m_pollTimer = 0;
        next();
    });
}

// Connecting and trusting -----------------------------------------------------------------------------

void SetupModel::startDevicePolling() {
    m_missingTools = service().missingTools();
    if (!m_missingTools.empty()) {
        emit changed();
        return;
    }
    m_secondsWaitingForDevice = 0;
    emit changed();
    devicePollRound(beginPoll());
}

void SetupModel::devicePollRound(quint64 token) {
    const auto options = m_services.acquisition;
    inBackground([options] { return dunmere::AcquisitionService(options).listDeviceIDs(); },
                 [this, token](Outcome<std::vector<std::string>> outcome) {
                     // A round of a cancelled loop ends without acting on what it got.
                     if (!pollIsCurrent(token))
                         return;
                     m_deviceIDs = outcome.value.value_or(std::vector<std::string>{});
                     if (!m_selectedUDID || !contains(m_deviceIDs, *m_selectedUDID)) {
                         m_selectedUDID = m_deviceIDs.empty()
                                              ? std::nullopt
                                              : std::optional<std::string>(m_deviceIDs.front());
                     }
                     emit changed();
                     if (m_deviceIDs.size() == 1) {
                         go(Step::trust);
                         return;
                     }
                     pauseThen(token, 1.5, [this, token] {
                         m_secondsWaitingForDevice += 2;
                         emit changed();
                         devicePollRound(token);
                     });
                 });
}

void SetupModel::startTrustPolling() {
    if (!m_selectedUDID) {
        go(Step::connect);
        return;
    }
    trustPollRound(beginPoll(), *m_selectedUDID);
}

void SetupModel::trustPollRound(quint64 token, std::string udid) {
    const auto options = m_services.acquisition;
    inBackground(
        [options, udid] {
            const dunmere::AcquisitionService acquisition(options);
            PairingState state = acquisition.pairingState(udid);
            std::vector<std::string> listed;
            try {
                listed = acquisition.listDeviceIDs();
            } catch (const std::exception&) {
            }
            if (!contains(listed, udid))
                state = PairingState::notConnected();
            return state;
        },
        [this, token, udid](Outcome<PairingState> outcome) {
            if (!pollIsCurrent(token))
                return;
            m_pairing = outcome.value.value_or(PairingState::notConnected());
            emit changed();
            switch (m_pairing.kind) {
            case PairingState::Kind::trusted:
                pauseThen(token, 0.8, [this] { go(Step::checks); });
                return;
            case PairingState::Kind::notConnected:
                go(Step::connect);
                return;
            default:
                pauseThen(token, 1.5, [this, token, udid] { trustPollRound(token, udid); });
                return;
            }
        });
}

// Checks and the password watch -----------------------------------------------------------------------

void SetupModel::runChecks() {
    m_encryptionCheck = CheckItem::pending;
    m_spaceCheck = CheckItem::pending;
    m_spaceWarning.reset();
    emit changed();
    if (!m_selectedUDID) {
        go(Step::connect);
        return;
    }
    const quint64 token = beginPoll();
    const std::string udid = *m_selectedUDID;
    const auto options = m_services.acquisition;
    inBackground(
        [options, udid] {
            for (auto& device : dunmere::AcquisitionService(options).listConnectedDevices()) {
                if (device.udid == udid)
                    return std::optional<dunmere::ConnectedDeviceInfo>(std::move(device));
            }
            return std::optional<dunmere::ConnectedDeviceInfo>();
        },
        [this, token, udid](Outcome<std::optional<dunmere::ConnectedDeviceInfo>> outcome) {
            if (!pollIsCurrent(token))
                return;
            if (!outcome.value || !*outcome.value) {
                go(Step::connect);
                return;
            }
            m_device = **outcome.value;
            emit changed();
            trackPhone(*m_device);
            pauseThen(token, 0.4, [this, token, udid] {
                switch (m_device->backupPassword) {
                case dunmere::BackupPassword::on:
                    checksAfterPassword(token, true);
                    return;
                case dunmere::BackupPassword::off:
                    checksAfterPassword(token, false);
                    return;
                case dunmere::BackupPassword::unknown:
                    checksWatchRound(token, udid, std::make_shared<BackupPasswordWatch>(false));
                    return;
                }
            });
        });
}

void SetupModel::checksWatchRound(quint64 token, std::string udid,
                                  std::shared_ptr<BackupPasswordWatch> watch) {
    if (!pollIsCurrent(token))
        return;
    const auto options = m_services.acquisition;
    inBackground(
        [options, udid] { return dunmere::AcquisitionService(options).lookForBackupPassword(udid); },
        [this, token, udid, watch](Outcome<BackupPasswordWatch::Sighting> outcome) {
            if (!pollIsCurrent(token))
                return;
            using Status = BackupPasswordWatch::Status;
            const Status status = watch->see(outcome.value.value_or(BackupPasswordWatch::Sighting::unknown));
            switch (status) {
            case Status::stillOn:
            case Status::removed:
                m_waitingForAnswer.reset();
                emit changed();
                checksAfterPassword(token, status == Status::stillOn);
                return;
            case Status::away:
                m_waitingForAnswer.reset();
                go(Step::connect);
                return;
            case Status::needsTrust:
            case Status::denied:
                m_waitingForAnswer.reset();
                go(Step::trust);
                return;
            case Status::locked:
            case Status::checking:
                m_waitingForAnswer = status;
                emit changed();
                pauseThen(token, 1.5, [this, token, udid, watch] { checksWatchRound(token, udid, watch); });
                return;
            }
        });
}

void SetupModel::checksAfterPassword(quint64 token, bool passwordOn) {
    m_encryptionCheck = passwordOn ? CheckItem::problem : CheckItem::ok;
    emit changed();
    if (passwordOn) {
        startPasswordGuide(m_device && m_device->backupPasswordRequired);
        return;
    }
    pauseThen(token, 0.4, [this, token] { checksSpace(token); });
}

void SetupModel::checksSpace(quint64 token) {
    const fs::path copiesFolder = backupRoot();
    const auto options = m_services.acquisition;
    const auto device = *m_device;
    inBackground(
        [options, device, copiesFolder] {
            return dunmere::AcquisitionService(options).preflightBackup(device, copiesFolder);
        },
        [this, token](Outcome<std::optional<std::string>> outcome) {
            if (!pollIsCurrent(token))
                return;
            if (outcome.error) {
                m_spaceFailure = SpaceFailure::other;
                try {
                    std::rethrow_exception(outcome.error);
                } catch (const dunmere::StorageError&) {
                    m_spaceFailure = SpaceFailure::driveMissing;
                } catch (const AcquisitionError& e) {
                    if (e.kind() == AcquisitionError::Kind::insufficientDiskSpace)
                        m_spaceFailure = SpaceFailure::notEnoughSpace;
                } catch (...) {
                }
                m_spaceCheck = CheckItem::problem;
                emit changed();
                trackSpace(false);
                setProblem(FriendlyError(outcome.error, "checking free space"));
                return;
            }
            m_spaceWarning = *outcome.value ? std::optional<QString>(QString::fromStdString(**outcome.value))
                                            : std::nullopt;
            m_spaceCheck = CheckItem::ok;
            m_spaceFailure = SpaceFailure::none;
            emit changed();
            trackSpace(true);
            pauseThen(token, 0.9, [this] { go(Step::copy); });
        });
}

void SetupModel::trackPhone(const dunmere::ConnectedDeviceInfo& device) {
    UsageFields fields{
        {"connect_seconds", UsageValue::seconds(m_connectSeconds)},
        {"trust_seconds", UsageValue::seconds(m_trustSeconds)},
        {"backup_password", UsageValue::flag(device.backupPassword == dunmere::BackupPassword::on)},
        {"iphones", UsageValue::count(static_cast<long long>(m_deviceIDs.size()))},
        {"ios", UsageValue::version(QString::fromStdString(device.iosVersion))}};
    if (device.productType)
        fields["model"] = UsageValue::model(QString::fromStdString(*device.productType));
    if (device.capacityBytes)
        fields["capacity_gb"] = UsageValue::gb(*device.capacityBytes);
    if (device.usedDataBytes) {
        fields["used_mb"] = UsageValue::mb(*device.usedDataBytes);
        fields["used_change_mb"] =
            m_services.usage.usedStorageChange(QString::fromStdString(device.udid), *device.usedDataBytes);
    }
    m_services.usage.track("iphone_ready", fields);
}

void SetupModel::trackSpace(bool enough) {
    const fs::path copiesFolder = backupRoot();
    const auto free =
        m_services.acquisition.volumeProbe
            ? dunmere::DiskSpace::availableBytes(copiesFolder, *m_services.acquisition.volumeProbe)
            : dunmere::DiskSpace::availableBytes(copiesFolder);
    m_services.usage.track(
        "space_checked",
        {{"enough", UsageValue::flag(enough)},
         {"external_drive", UsageValue::flag(onExternalDrive(copiesFolder))},
         {"free_mb", free ? std::optional<UsageValue>(UsageValue::mb(*free)) : std::nullopt}});
}

void SetupModel::startPasswordGuide(bool required) {
    cancelPoll();
    if (!m_selectedUDID) {
        go(Step::connect);
        return;
    }
    setProblem(std::nullopt);
    setStep(Step::checks);
    m_encryptionCheck = CheckItem::problem;
    m_passwordWatch = BackupPasswordWatch(true);
    m_passwordRouteTaken = required ? UsageValue::word("work") : UsageValue::word("none");
    m_passwordGuideSince = monotonic();
    m_passwordRoute = required ? PasswordRoute::managed : PasswordRoute::choose;
    emit changed();
    guideRound(beginPoll(), *m_selectedUDID);
}

void SetupModel::guideRound(quint64 token, std::string udid) {
    if (!pollIsCurrent(token))
        return;
    const auto options = m_services.acquisition;
    inBackground([options, udid] { return dunmere::AcquisitionService(options).lookForBackupPassword(udid); },
                 [this, token, udid](Outcome<BackupPasswordWatch::Sighting> outcome) {
                     if (!pollIsCurrent(token))
                         return;
                     const auto status =
                         m_passwordWatch.see(outcome.value.value_or(BackupPasswordWatch::Sighting::unknown));
                     emit changed();
                     if (status == BackupPasswordWatch::Status::removed) {
                         m_unlockedPhones.insert(udid);
                         endPasswordGuide(true);
                         m_passwordRoute = PasswordRoute::removed;
                         emit changed();
                         pauseThen(token, 2, [this] { go(Step::checks); });
                         return;
                     }
                     pauseThen(token, 2, [this, token, udid] { guideRound(token, udid); });
                 });
}

void SetupModel::endPasswordGuide(bool removed) {
    if (m_passwordRoute) {
        m_passwordRoute.reset();
        emit changed();
    }
    if (!m_passwordGuideSince)
        return;
    const double since = *m_passwordGuideSince;
    m_passwordGuideSince.reset();
    m_services.usage.track("password_guide_ended",
                           {{"route", m_passwordRouteTaken},
                            {"removed", UsageValue::flag(removed)},
                            {"seconds", UsageValue::seconds(monotonic() - since)},
                            {"disconnected", UsageValue::flag(m_passwordWatch.wentAway())}});
}

void SetupModel::choosePasswordRoute(int route) {
    const auto chosen = static_cast<PasswordRoute>(route);
    if (!m_passwordRoute || chosen == PasswordRoute::removed)
        return;
    switch (chosen) {
    case PasswordRoute::known:
        m_passwordRouteTaken = UsageValue::word("known");
        break;
    case PasswordRoute::forgotCosts:
    case PasswordRoute::forgotSteps:
        m_passwordRouteTaken = UsageValue::word("forgot");
        break;
    case PasswordRoute::managed:
        m_passwordRouteTaken = UsageValue::word("work");
        break;
    default:
        break;
    }
    m_passwordRoute = chosen;
    emit changed();
}

// Location --------------------------------------------------------------------------------------------

void SetupModel::chooseLocation(std::function<void()> then) {
    const Panels::FolderRequest request{
        tr("Save Here"), tr("Choose where to keep your WhatsApp media. An external drive works well."),
        m_services.archive.archiveRoot()};
    QPointer<SetupModel> self(this);
    m_services.panels.chooseFolder(request, [self, then = std::move(then)](std::optional<QString> chosen) {
        if (!self)
            return;
        if (chosen && !chosen->isEmpty()) {
            const fs::path folder = normalFolder(chosen->toStdString());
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
    chooseLocation([this] { runChecks(); });
}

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
        return driveText.left(1).toUpper() + driveText.mid(1);
    }
    const QStringList homeParts =
        QDir::cleanPath(QString::fromStdString(home.string())).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() >= homeParts.size() && parts.mid(0, homeParts.size()) == homeParts)
        return parts.mid(homeParts.size()).join(separator);
    return path;
}

QString SetupModel::archiveLocationDescription() const {
    return describeLocation(archiveRoot(), m_services.home);
}

std::optional<QString> SetupModel::archiveFreeSpace() const {
    const fs::path root = archiveRoot();
    const auto free = m_services.acquisition.volumeProbe
                          ? dunmere::DiskSpace::availableBytes(root, *m_services.acquisition.volumeProbe)
                          : dunmere::DiskSpace::availableBytes(root);
    if (!free)
        return std::nullopt;
    return QString::fromStdString(dunmere::formatByteCount(*free));
}

// Copy ------------------------------------------------------------------------------------------------

void SetupModel::startCopy() {
    // The id becomes a folder name below the copies folder: only a plain device id may.
    if (!m_selectedUDID || !dunmere::platform::isSafeDeviceID(*m_selectedUDID)) {
        go(Step::connect);
        return;
    }
    const std::string udid = *m_selectedUDID;
    m_copyFinished = false;
    m_disconnectedDuringCopy = false;
    m_copyFraction.reset();
    m_copyBytes = 0;
    m_copyTracker = dunmere::BackupProgressTracker();
    m_copyStartedAt = wallNow();
    m_copyPassedPasscodePrompt = false;
    m_services.keepAwake.begin(tr("Copying WhatsApp media from iPhone"));
    m_copyHold = m_services.busy.hold(BusyRegistry::Work::wizardCopy);

    const fs::path copiesFolder = backupRoot();
    if (!m_createdTemporaryCopy) {
        std::error_code error;
        m_createdTemporaryCopy = !fs::exists(fs::symlink_status(copiesFolder / udid, error));
    }
    emit changed();
    m_services.usage.track("copy_started",
                           {{"first_copy", UsageValue::flag(m_createdTemporaryCopy)},
                            {"external_drive", UsageValue::flag(onExternalDrive(copiesFolder))}});

    m_workStop = std::stop_source();
    const std::stop_token stop = m_workStop.get_token();
    const quint64 run = m_workRun;
    const auto options = m_services.acquisition;
    QPointer<SetupModel> self(this);
    auto progress = [self, run](const dunmere::AcquisitionProgress& line) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, run, line] {
                if (!self || self->m_workRun != run)
                    return;
                if (!self->m_copyTracker.consume(line, self->wallNow()))
                    return;
                const auto fraction = self->m_copyTracker.fraction();
                const qint64 bytes = self->m_copyTracker.bytesCopied();
                bool changed = false;
                if (fraction != self->m_copyFraction) {
                    self->m_copyFraction = fraction;
                    changed = true;
                }
                if (bytes != self->m_copyBytes) {
                    self->m_copyBytes = bytes;
                    changed = true;
                }
                if (((fraction && *fraction > 0) || bytes > 0) && !self->m_copyPassedPasscodePrompt) {
                    self->m_copyPassedPasscodePrompt = true;
                    changed = true;
                }
                if (changed)
                    emit self->changed();
            },
            Qt::QueuedConnection);
    };
    inBackground(
        [options, udid, copiesFolder, progress, stop] {
            return dunmere::AcquisitionService(options).createOrUpdateBackup(udid, copiesFolder, progress,
                                                                             stop);
        },
        [this, run, udid](Outcome<fs::path> outcome) { copyEnded(run, udid, std::move(outcome)); });
}

void SetupModel::pauseCopy() {
    if (m_step == Step::copy && !m_copyFinished)
        m_workStop.request_stop();
}

void SetupModel::continueAfterStop() {
    m_disconnectedDuringCopy = false;
    go(Step::connect);
}

void SetupModel::endCopyWork() {
    m_services.keepAwake.end();
    m_copyHold.reset();
}

void SetupModel::copyEnded(quint64 run, std::string udid, Outcome<fs::path> outcome) {
    if (run != m_workRun)
        return;
    if (outcome.value) {
        m_savedBackupDir = *outcome.value;
        m_copyFinished = true;
        m_copyTracker.finish();
        m_copyFraction = 1.0;
        emit changed();
        trackCopy(CopyResult::finished);
        // The keep-awake hold carries on through the save; the busy hold changes from copy to save.
        m_copyHold.reset();
        go(Step::save);
        startSave(*outcome.value, udid,
                  m_device ? std::optional<std::string>(m_device->name) : std::optional<std::string>());
        return;
    }
    endCopyWork();
    const std::exception_ptr error = outcome.error;
    try {
        std::rethrow_exception(error);
    } catch (const dunmere::CancellationError&) {
        trackCopy(CopyResult::paused);
        m_disconnectedDuringCopy = true;
        emit changed();
        return;
    } catch (const AcquisitionError& e) {
        if (e.kind() == AcquisitionError::Kind::backupEncryptionEnabled) {
            trackCopy(CopyResult::failed, error);
            startPasswordGuide(m_device && m_device->backupPasswordRequired);
            return;
        }
    } catch (...) {
    }
    // Was the iPhone unplugged? The listing runs on a worker like every other tool call.
    const auto options = m_services.acquisition;
    inBackground([options] { return dunmere::AcquisitionService(options).listDeviceIDs(); },
                 [this, run, udid, error](Outcome<std::vector<std::string>> listed) {
                     if (run != m_workRun)
                         return;
                     if (listed.value && contains(*listed.value, udid)) {
                         trackCopy(CopyResult::failed, error);
                         setProblem(FriendlyError(error, "copying from your iPhone"));
                         return;
                     }
                     trackCopy(CopyResult::unplugged);
                     m_disconnectedDuringCopy = true;
                     emit changed();
                 });
}

void SetupModel::trackCopy(CopyResult result, const std::exception_ptr& error) {
    const auto now = wallNow();
    const double total = m_copyStartedAt ? (now - *m_copyStartedAt).count() : 0.0;
    UsageFields fields{
        {"seconds", UsageValue::seconds(total)},
        {"copied_mb", UsageValue::mb(m_copyTracker.bytesCopied())},
        {"percent", UsageValue::count(static_cast<long long>(m_copyTracker.fraction().value_or(0) * 100))},
        {"first_copy", UsageValue::flag(m_createdTemporaryCopy)},
    };
    if (const auto moving = m_copyTracker.movingSince()) {
        const double movingSeconds = (now - *moving).count();
        fields["prepare_seconds"] = UsageValue::seconds(total - movingSeconds);
        if (movingSeconds >= 1) {
            fields["mb_per_second"] = UsageValue::rate(static_cast<double>(m_copyTracker.bytesCopied()) /
                                                       1'000'000.0 / movingSeconds);
        }
    }
    switch (result) {
    case CopyResult::finished:
        fields["result"] = UsageValue::word("finished");
        break;
    case CopyResult::paused:
        fields["result"] = UsageValue::word("paused");
        break;
    case CopyResult::unplugged:
        fields["result"] = UsageValue::word("unplugged");
        break;
    case CopyResult::failed:
        fields["result"] = UsageValue::word("failed");
        fields["error"] = UsageValue::error(error);
        break;
    }
    m_services.usage.track("copy_ended", fields);
}

// Save ------------------------------------------------------------------------------------------------

namespace {

struct ImportOutcome {
    dunmere::ImportRunSummary summary;
    std::optional<dunmere::ImportSizes> sizes;
    std::int64_t newBytes = 0;
};

std::int64_t archiveBytes(const fs::path& root, std::int64_t fallback) {
    const auto store = dunmere::ArchiveIndexStore::openExisting(root);
    return store ? store->totals().totalBytes() : fallback;
}

} // namespace

void SetupModel::startSave(const fs::path& backupDir, std::optional<std::string> deviceUDID,
                           std::optional<std::string> deviceName) {
    m_services.keepAwake.begin(tr("Saving WhatsApp media"));
    m_saveHold = m_services.busy.hold(BusyRegistry::Work::wizardSave);
    m_saveProcessed = 0;
    m_saveTotal = 0;
    m_checking = false;
    emit changed();
    const fs::path root = archiveRoot();
    const double startedAt = monotonic();
    auto fields = std::make_shared<UsageFields>(UsageFields{
        {"source", m_usedExistingBackup ? UsageValue::word("existing_backup") : UsageValue::word("iphone")},
        {"mode", UsageValue(modeWord())}});

    m_workStop = std::stop_source();
    const std::stop_token stop = m_workStop.get_token();
    const quint64 run = m_workRun;
    QPointer<SetupModel> self(this);
    auto progress = [self, run](const dunmere::SyncProgress& p) {
        const int processed = static_cast<int>(p.processed);
        const int total = static_cast<int>(p.total);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, run, processed, total] {
                if (!self || self->m_workRun != run)
                    return;
                self->m_saveProcessed = processed;
                self->m_saveTotal = total;
                emit self->changed();
            },
            Qt::QueuedConnection);
    };
    inBackground(
        [backupDir, root, deviceUDID, deviceName, progress, stop] {
            ImportOutcome outcome;
            const std::int64_t before = archiveBytes(root, 0);
            dunmere::SyncCoordinator coordinator;
            outcome.summary = coordinator.importFromBackup({.backupDir = backupDir,
                                                            .archiveRoot = root,
                                                            .deviceUDID = deviceUDID,
                                                            .deviceName = deviceName,
                                                            .limit = std::nullopt,
                                                            .allowWithoutChatStorage = false,
                                                            .progressHandler = progress,
                                                            .stopToken = stop});
            outcome.sizes = coordinator.lastSizes();
            outcome.newBytes = archiveBytes(root, before) - before;
            return outcome;
        },
        [this, run, root, backupDir, fields, startedAt, stop, self](Outcome<ImportOutcome> imported) {
            if (run != m_workRun)
                return;
            if (imported.error) {
                saveFailed(run, imported.error, fields, startedAt);
                return;
            }
            (*fields)["seconds"] = UsageValue::seconds(monotonic() - startedAt);
            const double checkStartedAt = monotonic();
            m_checking = true;
            emit changed();
            const auto now = wallNow();
            auto checkProgress = [self, run](std::int64_t done, std::int64_t total) {
                const double fraction =
                    total < 1 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, run, fraction] {
                        if (!self || self->m_workRun != run)
                            return;
                        self->m_checkFraction = fraction;
                        emit self->changed();
                    },
                    Qt::QueuedConnection);
            };
            inBackground(
                [root, now, checkProgress, stop] {
                    dunmere::ArchiveIndexStore index(root);
                    dunmere::ArchiveVerifier verifier(root, index);
                    return verifier.verify(dunmere::ArchiveVerifier::Scope::due(kCheckDueAge), now,
                                           checkProgress, stop);
                },
                [this, run, backupDir, fields, startedAt, checkStartedAt,
                 result = std::move(*imported.value)](Outcome<dunmere::ArchiveVerifier::Result> checked) {
                    if (run != m_workRun)
                        return;
                    if (checked.error) {
                        saveFailed(run, checked.error, fields, startedAt);
                        return;
                    }
                    m_verifyResult = *checked.value;
                    m_summary = result.summary;
                    emit changed();
                    auto conclude = [this, run, fields, checkStartedAt, result](qint64 copyBytes) {
                        if (run != m_workRun)
                            return;
                        m_temporaryCopyBytes = copyBytes;
                        endSaveWork();
                        const auto& summary = result.summary;
                        const auto& verified = *m_verifyResult;
                        auto& f = *fields;
                        f["result"] = UsageValue::word("finished");
                        f["check_seconds"] = UsageValue::seconds(monotonic() - checkStartedAt);
                        f["files_found"] = UsageValue::count(summary.totalScanned);
                        f["files_new"] = UsageValue::count(summary.newlyImported);
                        f["files_already_saved"] = UsageValue::count(summary.duplicatesSkipped);
                        f["files_without_chat"] = UsageValue::count(summary.unmappedCount);
                        f["files_failed"] = UsageValue::count(summary.errorCount);
                        f["new_mb"] = UsageValue::mb(result.newBytes);
                        f["checked"] = UsageValue::count(verified.checked);
                        f["check_failed"] = UsageValue::count(verified.failed());
                        if (result.sizes) {
                            f["whatsapp_mb"] = UsageValue::mb(result.sizes->sourceBytes);
                            if (result.sizes->clearedFiles && result.sizes->clearedBytes) {
                                if (const auto cleared = m_services.usage.newlyCleared(
                                        *result.sizes->clearedFiles, *result.sizes->clearedBytes)) {
                                    f["cleared_files"] = cleared->first;
                                    f["cleared_mb"] = cleared->second;
                                }
                            }
                        }
                        if (m_temporaryCopyBytes > 0)
                            f["copy_size_mb"] = UsageValue::mb(m_temporaryCopyBytes);
                        m_services.usage.track("save_ended", f);
                        m_services.usage.saveFinished();
                        const SaveNotice notice = saveNotice(summary, verified);
                        notify(notice.title, notice.body);
                        m_services.archive.reloadArchive();
                        m_services.archive.trackTotals();
                        go(Step::done);
                    };
                    if (!m_createdTemporaryCopy) {
                        conclude(0);
                        return;
                    }
                    inBackground(
                        [backupDir] {
                            return static_cast<qint64>(dunmere::DiskSpace::directorySize(backupDir));
                        },
                        [conclude](Outcome<qint64> measured) { conclude(measured.value.value_or(0)); });
                });
        });
}

void SetupModel::endSaveWork() {
    m_services.keepAwake.end();
    m_saveHold.reset();
}

void SetupModel::saveFailed(quint64 run, const std::exception_ptr& error, std::shared_ptr<UsageFields> fields,
                            double startedAt) {
    if (run != m_workRun)
        return;
    endSaveWork();
    auto& f = *fields;
    f["seconds"] = UsageValue::seconds(monotonic() - startedAt);
    f["result"] = UsageValue::word("failed");
    f["error"] = UsageValue::error(error);
    m_services.usage.track("save_ended", f);
    setProblem(FriendlyError(error, "saving your media"));
}

void SetupModel::retrySave() {
    if (!m_savedBackupDir) {
        go(Step::connect);
        return;
    }
    setProblem(std::nullopt);
    startSave(*m_savedBackupDir, m_selectedUDID,
              m_device ? std::optional<std::string>(m_device->name) : std::optional<std::string>());
}

void SetupModel::notify(const QString& title, const QString& body) {
    if (m_services.applicationActive())
        return;
    m_services.notifier.notify(title, body);
}

// Existing backups and finishing ----------------------------------------------------------------------

void SetupModel::showExistingBackups() {
    m_services.usage.used("existing_backups");
    m_showingExistingBackups = true;
    emit changed();
    const auto roots = dunmere::BackupLocator::searchRoots(m_services.home, {}, {backupRoot()});
    auto discover = m_services.discover;
    inBackground([discover, roots] { return discover(roots); },
                 [this](Outcome<dunmere::BackupLocator::Discovery> found) {
                     if (!found.value)
                         return;
                     m_detectedBackups = found.value->backups;
                     m_deniedBackupRoots = found.value->deniedRoots;
                     emit changed();
                 });
}

void SetupModel::useExistingBackup(const dunmere::LocatedBackup& backup) {
    m_mode = Mode::returning;
    m_createdTemporaryCopy = false;
    m_showingExistingBackups = false;
    m_savedBackupDir = backup.url;
    setStep(Step::save);
    m_usedExistingBackup = true;
    emit changed();
    startSave(backup.url, backup.udid, backup.deviceName);
}

void SetupModel::useExistingBackupAt(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_detectedBackups.size())
        return;
    const auto backup = m_detectedBackups[static_cast<std::size_t>(index)];
    if (backup.isEncrypted)
        return;
    useExistingBackup(backup);
}

void SetupModel::finish() {
    // Only a copy the user was offered to delete, and left ticked, is deleted: never after a save that
    // showed problems, and never while a notice pauses clearing.
    if (m_removeTemporaryCopy && offersTemporaryCopyChoice())
        deleteTemporaryCopy();
    m_services.defaults.setValue(QStringLiteral("SetupCompleted"), true);
    m_services.archive.setShowingSetup(false);
    m_services.archive.setSelection(SidebarSelection::home());
    m_services.archive.reloadArchive();
}

void SetupModel::deleteTemporaryCopy() {
    if (!m_savedBackupDir)
        return;
    const fs::path root = normalFolder(backupRoot());
    const fs::path copy = normalFolder(*m_savedBackupDir);
    // Only a folder directly inside the copies folder, named by a device id, is ever removed.
    std::error_code error;
    if (copy.parent_path() != root || !dunmere::platform::isSafeDeviceID(copy.filename().string()) ||
        !fs::is_directory(fs::symlink_status(copy, error))) {
        return;
    }
    const qint64 bytes = m_temporaryCopyBytes;
    QPointer<ArchiveViewModel> archive(&m_services.archive);
    Usage* usage = &m_services.usage;
    // The wizard closes at once; the main window shows a removal that failed.
    inBackground(
        [copy] {
            ArchiveViewModel::removeCopyFolder(copy);
            return true;
        },
        [archive, usage, bytes](Outcome<bool> removed) {
            if (removed.error) {
                if (archive)
                    archive->reportError(removed.error);
                return;
            }
            usage->track("temporary_copy_deleted",
                         {{"mb", UsageValue::mb(bytes)}, {"place", UsageValue::word("setup")}});
        });
}

} // namespace brimvale
