#pragma once

#include "core/device/BackupPasswordWatch.h"
#include "core/device/PairingState.h"
#include "setup/SetupModel.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What every screen of the setup wizard shows, worked out from plain values: which stage, its symbol,
// mood, title and message, which rows, lines and buttons it has and their texts. The wizard's QML only
// lays these out.
namespace brimvale::WizardPresenter {

using Step = SetupModel::Step;
using Mode = SetupModel::Mode;
using CheckItem = SetupModel::CheckItem;
using Route = SetupModel::PasswordRoute;
using WatchStatus = dunmere::BackupPasswordWatch::Status;

// HeroSymbol's moods, as the theme numbers them.
enum Mood { neutral = 0, waiting = 1, success = 2, problem = 3 };

struct StageHeader {
    QString symbol;
    int mood = neutral;
    QString title;
    QString message;
    bool operator==(const StageHeader&) const = default;
};

struct ProblemText {
    QString title;
    QString message;
    QString detail; // empty: none
    bool operator==(const ProblemText&) const = default;
};

struct BackupRow {
    QString name;
    QString date;
    bool encrypted = false;
    bool operator==(const BackupRow&) const = default;
};

// Everything the stages read of the two models.
struct WizardState {
    Step step = Step::welcome;
    Mode mode = Mode::firstRun;
    bool showingExistingBackups = false;
    bool isWorking = false;
    bool needsSetup = false;
    // location
    QString locationDescription;
    std::optional<QString> freeSpace;
    std::optional<QString> missingDrive;
    // connect and trust
    bool toolsMissing = false;
    QStringList deviceIDs;
    QString selectedUDID;
    int secondsWaitingForDevice = 0;
    dunmere::PairingState::Kind pairing = dunmere::PairingState::Kind::notConnected;
    // checks and the password guide
    std::optional<QString> deviceName;
    std::optional<QString> deviceVersion;
    std::optional<qint64> deviceUsedBytes;
    CheckItem encryptionCheck = CheckItem::pending;
    CheckItem spaceCheck = CheckItem::pending;
    SetupModel::SpaceFailure spaceFailure = SetupModel::SpaceFailure::none;
    std::optional<WatchStatus> waitingForAnswer;
    std::optional<QString> spaceWarning;
    std::optional<Route> passwordRoute;
    WatchStatus watchStatus = WatchStatus::checking;
    std::optional<ProblemText> problem;
    // copy and save
    bool disconnectedDuringCopy = false;
    bool copyPassedPasscodePrompt = false;
    std::optional<double> copyFraction;
    qint64 copyBytes = 0;
    std::optional<double> copySecondsLeft;
    bool checking = false;
    std::optional<double> checkFraction;
    int saveProcessed = 0;
    int saveTotal = 0;
    // done
    bool hasSummary = false;
    qint64 newlyImported = 0;
    qint64 duplicatesSkipped = 0;
    qint64 importErrors = 0;
    bool importCancelled = false;
    bool sourceMayBeIncomplete = false;
    qint64 checkFailed = 0;
    bool checkCancelled = false;
    bool saveFullySucceeded = false;
    // From the safe-to-delete report built after the check: the files the iPhone copy lacked that the
    // archive does not hold, the chats they hold back, and the chats safe to delete of those counted.
    qint64 notInCopyFiles = 0;
    QStringList notInCopyChats;
    int safeChats = 0;
    int knownChats = 0;
    bool offersCopyChoice = false;
    qint64 temporaryCopyBytes = 0;
    bool removeTemporaryCopy = true;
    bool showBackupReminder = false;
    bool clearingPaused = false;
    int chatCount = 0;
    QString archivePlace; // "on this computer", "on the drive “Photos”"
    // existing backups
    std::vector<BackupRow> backups;
    QStringList deniedRoots;
};

// The frame.
const std::vector<Step>& railSteps(Mode mode);
enum class RowState { done, current, upcoming };
RowState rowState(Step step, Step current);
struct RailRow {
    int number = 0;
    QString title;
    RowState state = RowState::upcoming;
    // The connector under the row: drawn for every row but the last; green once the row is done.
    bool hasConnector = false;
    bool connectorDone = false;
    QString accessibleName;
    bool operator==(const RailRow&) const = default;
};
std::vector<RailRow> railRows(Mode mode, Step current);
bool closeVisible(Mode mode, bool needsSetup, bool isWorking);
// "welcome", …, "done", or "existingBackups", "passwordGuide".
QString stageName(const WizardState& state);
StageHeader header(const WizardState& state);

// Instruction and card texts: spans between double asterisks bold, between single asterisks italic;
// everything else escaped, so the result is safe as styled text.
QString styledText(const QString& text);

// Stages.
StageHeader welcomeHeader();
StageHeader locationHeader();
StageHeader connectHeader(bool toolsMissing, int deviceCount);
StageHeader trustHeader(dunmere::PairingState::Kind pairing);
StageHeader checksHeader(bool hasProblem, SetupModel::SpaceFailure failure);
StageHeader copyHeader(bool disconnected, const std::optional<ProblemText>& problem);
StageHeader saveHeader(const std::optional<ProblemText>& problem, bool checking);
// The done stage's headline when the iPhone copy lacked files the archive does not hold.
StageHeader notInCopyHeader(const WizardState& state);
StageHeader doneHeader(const WizardState& state);
StageHeader existingBackupsHeader();
StageHeader guideHeader(Route route);

QString deviceChoiceLabel(const QString& udid);
bool showsConnectHints(int secondsWaitingForDevice);
// The location stage's second line: the missing drive (true) or the free space (false); none: no line.
std::optional<std::pair<QString, bool>> locationDetail(const std::optional<QString>& missingDrive,
                                                       const std::optional<QString>& freeSpace);

struct CheckRow {
    QString title;
    QString detail; // empty: none
    CheckItem state = CheckItem::pending;
    bool operator==(const CheckRow&) const = default;
};
std::vector<CheckRow> checkRows(const WizardState& state);

QString watchLineText(WatchStatus status);
bool watchLineOffersTryAgain(WatchStatus status);
// The command that turns the backup password off; the tool asks for the password itself.
QString passwordOffCommand(const QString& udid);
QString passwordOnCommand(const QString& udid);
// The command that installs the device tools, shown when they are missing.
QString deviceToolsInstallCommand();

// The progress ring: its centre text ("42%") and its accessibility label ("41 percent", "Starting").
QString ringText(std::optional<double> fraction);
QString ringAccessibleLabel(std::optional<double> fraction);
// The copy's status line and its "copied so far" line (empty: none).
QString copyStatusText(std::optional<double> fraction, std::optional<double> secondsLeft);
QString copiedText(qint64 bytes);
std::optional<double> saveRingFraction(bool checking, std::optional<double> checkFraction, int processed,
                                       int total);
// "1,234 of 5,678" while importing; empty otherwise.
QString saveCounterText(bool checking, int processed, int total);

QString copyChoiceDetail(qint64 bytes);
QString backupReminderText();
BackupRow backupRow(const dunmere::LocatedBackup& backup);

} // namespace brimvale::WizardPresenter
