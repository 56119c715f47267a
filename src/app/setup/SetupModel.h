#pragma once

#include "core/archive/ArchiveVerifier.h"
#include "core/archive/CoverageReport.h"
#include "core/backup/BackupLocator.h"
#include "core/backup/LocatedBackup.h"
#include "core/device/AcquisitionService.h"
#include "core/device/BackupPasswordWatch.h"
#include "core/device/BackupProgressTracker.h"
#include "core/device/PairingState.h"
#include "core/model/Models.h"
#include "platform/BackgroundCall.h"
#include "platform/BusyRegistry.h"
#include "setup/FriendlyError.h"
#include "usage/UsageValue.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace brimvale {

class ArchiveViewModel;
class BackgroundRunner;
class Clock;
class Defaults;
class KeepAwake;
class Notifier;
class Panels;
class Usage;

// The state machine behind the setup wizard: which step it is on, what the steps found out about the
// connected iPhone, the progress of the copy and the save, and the problem to show. Lives on the main
// thread; device-tool calls, the import, the check, folder sizing and backup discovery run on worker
// threads and hand their results back with queued calls. Every pause and poll goes through the clock.
class SetupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ stepValue NOTIFY changed)
    Q_PROPERTY(int mode READ modeValue NOTIFY changed)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY changed)
    Q_PROPERTY(bool showingExistingBackups READ showingExistingBackups WRITE setShowingExistingBackups NOTIFY
                   changed)
    Q_PROPERTY(QStringList deviceIDs READ deviceIDList NOTIFY changed)
    Q_PROPERTY(QString selectedUDID READ selectedUDIDText WRITE selectDevice NOTIFY changed)
    Q_PROPERTY(QStringList missingTools READ missingToolList NOTIFY changed)
    Q_PROPERTY(int secondsWaitingForDevice READ secondsWaitingForDevice NOTIFY changed)
    Q_PROPERTY(bool removeTemporaryCopy READ removeTemporaryCopy WRITE setRemoveTemporaryCopy NOTIFY changed)
    Q_PROPERTY(double copyFraction READ copyFractionValue NOTIFY changed)
    Q_PROPERTY(int saveProcessed READ saveProcessed NOTIFY changed)
    Q_PROPERTY(int saveTotal READ saveTotal NOTIFY changed)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY changed)
    Q_PROPERTY(QString problemTitle READ problemTitle NOTIFY changed)
    Q_PROPERTY(QString problemMessage READ problemMessage NOTIFY changed)
    Q_PROPERTY(QString problemDetail READ problemDetail NOTIFY changed)

public:
    enum class Step { welcome, location, connect, trust, checks, copy, save, done };
    Q_ENUM(Step)
    enum class Mode { firstRun, returning };
    Q_ENUM(Mode)
    enum class CheckItem { pending, ok, problem };
    Q_ENUM(CheckItem)
    enum class PasswordRoute { choose, known, forgotCosts, forgotSteps, managed, removed };
    Q_ENUM(PasswordRoute)
    // What made the space check before the copy fail, so the checks stage can name it.
    enum class SpaceFailure { none, notEnoughSpace, driveMissing, notWritable, other };

    static const std::vector<Step>& allSteps();
    static QString railTitle(Step step);
    static UsageText usageWord(Step step);

    struct Services {
        ArchiveViewModel& archive;
        Clock& clock;
        Usage& usage;
        BusyRegistry& busy;
        KeepAwake& keepAwake;
        Notifier& notifier;
        Defaults& defaults;
        // The folder dialog of the location choice.
        Panels& panels;
        // Where device-tool calls, the import, the check, folder sizing and discovery run.
        BackgroundRunner& runner;
        // How every device service of the wizard is made (tests point it at fake tools).
        dunmere::AcquisitionService::Options acquisition = {};
        // Whether the application is in front (no notification then).
        std::function<bool()> applicationActive = {};
        // Whether an urgent notice pauses clearing the phone.
        std::function<bool()> clearingPaused = {};
        // The user's home folder, searched for backups.
        std::filesystem::path home = {};
        // The discovery of backups (a seam for refusing folders in tests).
        std::function<dunmere::BackupLocator::Discovery(const std::vector<std::filesystem::path>&)> discover =
            {};
    };

    explicit SetupModel(Services services, QObject* parent = nullptr);
    ~SetupModel() override;

    // Run starters: a first run from the welcome step, or a later save from the connect step.
    Q_INVOKABLE void startFirstRun();
    Q_INVOKABLE void startReturningRun();
    // Moves to a step and starts its work.
    void go(Step target);
    // Told by the root view each time the wizard is shown or hidden.
    Q_INVOKABLE void visibilityChanged(bool shown);

    // Checks (and the checks stage's repeat actions).
    Q_INVOKABLE void runChecks();
    // The location choice: asks for a folder and sets the archive and copies folders from it; `then`
    // runs once the dialog has answered, whether a folder was chosen or not.
    void chooseLocation(std::function<void()> then = {});
    // The checks stage's "Use an external drive…": the choice, then the checks again.
    Q_INVOKABLE void chooseLocationThenCheck();
    QString archiveLocationDescription() const;
    std::optional<QString> archiveFreeSpace() const;
    // The description of a folder as the location stage words it.
    static QString describeLocation(const std::filesystem::path& folder, const std::filesystem::path& home);

    // The password guide's routes, picked by the user on its pages.
    Q_INVOKABLE void choosePasswordRoute(int route);

    // The copy stage's Pause; the stopped copy's Continue and the problem's Try again.
    Q_INVOKABLE void pauseCopy();
    Q_INVOKABLE void continueAfterStop();
    // The save stage's Try again.
    Q_INVOKABLE void retrySave();

    // Existing backups and finishing.
    Q_INVOKABLE void showExistingBackups();
    void useExistingBackup(const dunmere::LocatedBackup& backup);
    Q_INVOKABLE void useExistingBackupAt(int index);
    Q_INVOKABLE void finish();

    // State, read by the screens and tests.
    Mode mode() const { return m_mode; }
    Step step() const { return m_step; }
    int stepValue() const { return static_cast<int>(m_step); }
    int modeValue() const { return static_cast<int>(m_mode); }
    bool isWorking() const;
    bool showingExistingBackups() const { return m_showingExistingBackups; }
    void setShowingExistingBackups(bool showing);
    const std::vector<std::string>& deviceIDs() const { return m_deviceIDs; }
    QStringList deviceIDList() const;
    const std::optional<std::string>& selectedUDID() const { return m_selectedUDID; }
    QString selectedUDIDText() const;
    // The connect stage's choice among several iPhones.
    void selectDevice(const QString& udid);
    const std::optional<dunmere::ConnectedDeviceInfo>& device() const { return m_device; }
    const dunmere::PairingState& pairing() const { return m_pairing; }
    int secondsWaitingForDevice() const { return m_secondsWaitingForDevice; }
    const std::vector<std::string>& missingTools() const { return m_missingTools; }
    QStringList missingToolList() const;
    CheckItem encryptionCheck() const { return m_encryptionCheck; }
    const std::optional<dunmere::BackupPasswordWatch::Status>& waitingForAnswer() const {
        return m_waitingForAnswer;
    }
    const std::optional<PasswordRoute>& passwordRoute() const { return m_passwordRoute; }
    const dunmere::BackupPasswordWatch& passwordWatch() const { return m_passwordWatch; }
    const UsageValue& passwordRouteTaken() const { return m_passwordRouteTaken; }
    const std::set<std::string>& unlockedPhones() const { return m_unlockedPhones; }
    CheckItem spaceCheck() const { return m_spaceCheck; }
    SpaceFailure spaceFailure() const { return m_spaceFailure; }
    const std::optional<QString>& spaceWarning() const { return m_spaceWarning; }
    const std::optional<double>& copyFraction() const { return m_copyFraction; }
    double copyFractionValue() const { return m_copyFraction.value_or(-1); }
    qint64 copyBytes() const { return m_copyBytes; }
    const dunmere::BackupProgressTracker& copyTracker() const { return m_copyTracker; }
    // The copy's time left now, as far as it can be told.
    std::optional<double> copySecondsLeft() const { return m_copyTracker.secondsLeft(wallNow()); }
    // The clock's current time (for the screens' dates).
    Clock& clock() const { return m_services.clock; }
    const std::optional<dunmere::Timestamp>& copyStartedAt() const { return m_copyStartedAt; }
    bool copyPassedPasscodePrompt() const { return m_copyPassedPasscodePrompt; }
    bool copyFinished() const { return m_copyFinished; }
    int saveProcessed() const { return m_saveProcessed; }
    int saveTotal() const { return m_saveTotal; }
    bool checking() const { return m_checking; }
    const std::optional<double>& checkFraction() const { return m_checkFraction; }
    const std::optional<dunmere::ImportRunSummary>& summary() const { return m_summary; }
    const std::optional<dunmere::ArchiveVerifier::Result>& verifyResult() const { return m_verifyResult; }
    // The safe-to-delete report built right after the check, from the same index the main window then
    // reads (so the done stage gives the advice the main window gives); none when it could not be built.
    const std::optional<dunmere::CoverageReport>& report() const { return m_report; }
    const std::optional<std::filesystem::path>& savedBackupDir() const { return m_savedBackupDir; }
    bool createdTemporaryCopy() const { return m_createdTemporaryCopy; }
    bool removeTemporaryCopy() const { return m_removeTemporaryCopy; }
    void setRemoveTemporaryCopy(bool remove);
    qint64 temporaryCopyBytes() const { return m_temporaryCopyBytes; }
    const std::optional<FriendlyError>& problem() const { return m_problem; }
    bool hasProblem() const { return m_problem.has_value(); }
    QString problemTitle() const { return m_problem ? m_problem->title : QString(); }
    QString problemMessage() const { return m_problem ? m_problem->message : QString(); }
    QString problemDetail() const { return m_problem && m_problem->detail ? *m_problem->detail : QString(); }
    bool disconnectedDuringCopy() const { return m_disconnectedDuringCopy; }
    const std::vector<dunmere::LocatedBackup>& detectedBackups() const { return m_detectedBackups; }
    const std::vector<std::filesystem::path>& deniedBackupRoots() const { return m_deniedBackupRoots; }
    double connectSeconds() const { return m_connectSeconds; }
    double trustSeconds() const { return m_trustSeconds; }
    // Whether an urgent notice pauses clearing the phone right now.
    bool clearingPaused() const;
    // The save imported everything without errors, the check found nothing wrong and ran to its end, and
    // the report finds no file the iPhone copy lacked.
    bool saveFullySucceeded() const;
    // The done stage offers to delete the temporary copy (and finishing may delete it only then): this
    // run made it, the import completed without errors and the check ran to its end without failures.
    // Files the copy never held are not in it either, so deleting it then loses nothing.
    bool offersTemporaryCopyChoice() const;
    ArchiveViewModel& archive() const { return m_services.archive; }

    // Worker results not yet delivered to the main thread (tests wait for none before moving time).
    int pendingWork() const { return m_inFlight; }

signals:
    void changed();

private:
    template <typename Work, typename Done> void inBackground(Work work, Done done);

    dunmere::AcquisitionService service() const;
    double monotonic() const;
    dunmere::Timestamp wallNow() const;
    UsageText modeWord() const;

    void setStep(Step step);
    void setProblem(std::optional<FriendlyError> problem);
    void reset();

    // The poll, check or guide loop: one at a time; a token that changes on every cancel.
    quint64 beginPoll();
    void cancelPoll();
    bool pollIsCurrent(quint64 token) const { return token == m_pollToken; }
    void pauseThen(quint64 token, double seconds, std::function<void()> next);

    void startDevicePolling();
    void devicePollRound(quint64 token);
    void startTrustPolling();
    void trustPollRound(quint64 token, std::string udid);
    void checksWatchRound(quint64 token, std::string udid,
                          std::shared_ptr<dunmere::BackupPasswordWatch> watch);
    void checksAfterPassword(quint64 token, bool passwordOn);
    void checksSpace(quint64 token);
    void trackPhone(const dunmere::ConnectedDeviceInfo& device);
    void trackSpace(bool enough);
    void startPasswordGuide(bool required);
    void guideRound(quint64 token, std::string udid);
    void endPasswordGuide(bool removed);

    enum class CopyResult { finished, paused, unplugged, failed };
    void startCopy();
    void copyEnded(quint64 run, std::string udid, Outcome<std::filesystem::path> outcome);
    void trackCopy(CopyResult result, const std::exception_ptr& error = {});
    void endCopyWork();

    void startSave(const std::filesystem::path& backupDir, std::optional<std::string> deviceUDID,
                   std::optional<std::string> deviceName);
    void saveFailed(quint64 run, const std::exception_ptr& error, std::shared_ptr<UsageFields> fields,
                    double startedAt);
    void endSaveWork();
    void notify(const QString& title, const QString& body);
    void deleteTemporaryCopy();
    std::filesystem::path archiveRoot() const;
    std::filesystem::path backupRoot() const;

    Services m_services;

    Mode m_mode = Mode::firstRun;
    Step m_step = Step::welcome;
    double m_stepSince = 0;
    std::optional<double> m_setupSince;
    double m_connectSeconds = 0;
    double m_trustSeconds = 0;
    bool m_showingExistingBackups = false;
    std::vector<std::string> m_deviceIDs;
    std::optional<std::string> m_selectedUDID;
    std::optional<dunmere::ConnectedDeviceInfo> m_device;
    dunmere::PairingState m_pairing = dunmere::PairingState::notConnected();
    int m_secondsWaitingForDevice = 0;
    std::vector<std::string> m_missingTools;
    CheckItem m_encryptionCheck = CheckItem::pending;
    std::optional<dunmere::BackupPasswordWatch::Status> m_waitingForAnswer;
    std::optional<PasswordRoute> m_passwordRoute;
    dunmere::BackupPasswordWatch m_passwordWatch{false};
    std::optional<double> m_passwordGuideSince;
    UsageValue m_passwordRouteTaken = UsageValue::word("none");
    std::set<std::string> m_unlockedPhones;
    CheckItem m_spaceCheck = CheckItem::pending;
    SpaceFailure m_spaceFailure = SpaceFailure::none;
    std::optional<QString> m_spaceWarning;
    std::optional<double> m_copyFraction;
    qint64 m_copyBytes = 0;
    dunmere::BackupProgressTracker m_copyTracker;
    std::optional<dunmere::Timestamp> m_copyStartedAt;
    bool m_copyPassedPasscodePrompt = false;
    bool m_copyFinished = false;
    int m_saveProcessed = 0;
    int m_saveTotal = 0;
    bool m_checking = false;
    std::optional<double> m_checkFraction;
    std::optional<dunmere::ImportRunSummary> m_summary;
    std::optional<dunmere::ArchiveVerifier::Result> m_verifyResult;
    std::optional<dunmere::CoverageReport> m_report;
    std::optional<std::filesystem::path> m_savedBackupDir;
    bool m_createdTemporaryCopy = false;
    bool m_removeTemporaryCopy = true;
    qint64 m_temporaryCopyBytes = 0;
    std::optional<FriendlyError> m_problem;
    bool m_disconnectedDuringCopy = false;
    std::vector<dunmere::LocatedBackup> m_detectedBackups;
    std::vector<std::filesystem::path> m_deniedBackupRoots;
    bool m_usedExistingBackup = false;

    // The poll loop in force, its pending pause and the stop of its device-tool call.
    quint64 m_pollToken = 0;
    quint64 m_pollTimer = 0;
    std::stop_source m_pollStop;
    // The copy or save: the run it belongs to (advanced by reset, so late results of an older run are
    // dropped) and its stop, which reaches the device backup, the import and the check.
    quint64 m_workRun = 0;
    std::stop_source m_workStop;
    BusyRegistry::Hold m_copyHold;
    BusyRegistry::Hold m_saveHold;
    // Discoveries: the last one started sets the list.
    quint64 m_discoveryRun = 0;
    int m_inFlight = 0;
};

} // namespace brimvale
