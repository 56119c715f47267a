/*
 * Connects the setup model and the archive to the wizard's QML screens. A change signal from
 * either leads to refresh(), which copies what the screens need into a plain WizardState (stateOf)
 * and turns that into a map of ready-made texts and flags (viewOf). Actions go the other way: QML
 * calls a small method here, which passes it to the model, and the model's next change signal
 * updates the view. A wizard can also be built from a fixed state with no model behind it, so the
 * methods test their pointers before use.
 */
#include "setup/SetupWizard.h"

#include "archive/ArchiveViewModel.h"
#include "core/platform/DiskSpace.h"
#include "setup/SaveOutcome.h"
#include "setup/SetupModel.h"
#include "theme/Human.h"
#include "updates/NoticeCenter.h"
#include "usage/Usage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>

namespace brimvale {

using namespace WizardPresenter;

namespace {

// The switch has no default, so a compiler can warn about a state added later; until it is
// handled, such a state reads as "upcoming".
QString rowStateName(RowState state) {
    switch (state) {
    case RowState::done:
        return QStringLiteral("done");
    case RowState::current:
        return QStringLiteral("current");
    case RowState::upcoming:
        break;
    }
    return QStringLiteral("upcoming");
}

// These words are compared in QML, so they must stay as they are. A state not handled here falls
// back to "pending".
QString checkStateName(CheckItem state) {
    switch (state) {
    case CheckItem::ok:
        return QStringLiteral("ok");
    case CheckItem::problem:
        return QStringLiteral("problem");
    case CheckItem::pending:
        break;
    }
    return QStringLiteral("pending");
}

// The password guide's pages, in the order of SetupModel::PasswordRoute.
QStringList routeNames() {
    // Used in both directions: viewOf turns a route into a name by position, and chooseRoute turns
    // a name back into a number. "known" is at position 1 and must match the enum value 1. A route
    // added to the enum but not here would index past the end.
    return {QStringLiteral("choose"),      QStringLiteral("known"),   QStringLiteral("forgotCosts"),
            QStringLiteral("forgotSteps"), QStringLiteral("managed"), QStringLiteral("removed")};
}

} // namespace

// The live form. The setup model and the archive are required references, while the notice center
// may be null. They are kept as pointers and not owned, so that the frozen form can do without
// them.
SetupWizard::SetupWizard(SetupModel& setup, ArchiveViewModel& archive, Usage& usage, NoticeCenter* notices,
                         QObject* parent)
    : QObject(parent), m_setup(&setup), m_archive(&archive), m_notices(notices), m_usage(&usage) {
    connect(&setup, &SetupModel::changed, this, &SetupWizard::refresh);
    // The list deduces one type, so the signals in it must share the same signature.
    for (auto signal : {&ArchiveViewModel::needsSetupChanged, &ArchiveViewModel::archiveRootChanged,
                        &ArchiveViewModel::conversationsChanged, &ArchiveViewModel::missingDriveChanged,
                        &ArchiveViewModel::recentPhotosChanged}) {
        connect(&archive, signal, this, &SetupWizard::refresh);
    }
    if (notices)
        connect(notices, &NoticeCenter::noticeChanged, this, &SetupWizard::refresh);
    // Fills the view once before any signal arrives, so QML never reads an empty map.
    refresh();
}

// The frozen form: the view is worked out once, nothing is connected, and refresh() and the
// forwarded actions do nothing.
SetupWizard::SetupWizard(WizardState state, QObject* parent) : QObject(parent), m_state(std::move(state)) {
    m_view = viewOf(m_state);
}

// Rebuilds the whole view, whichever signal came in, so a new field needs no signal handling of
// its own. changed() is sent after both members are set, so listeners read a matching pair.
void SetupWizard::refresh() {
    if (!m_setup || !m_archive)
        return;
    m_state = stateOf(*m_setup, *m_archive);
    m_view = viewOf(m_state);
    emit changed();
}

// Copies values and changes nothing in the model. Optional parts that are absent leave the
// defaults of WizardState in place, so viewOf can work without the model.
WizardState SetupWizard::stateOf(const SetupModel& setup, const ArchiveViewModel& archive) {
    WizardState s;
    s.step = setup.step();
    s.mode = setup.mode();
    s.showingExistingBackups = setup.showingExistingBackups();
    s.isWorking = setup.isWorking();
    s.needsSetup = archive.needsSetup();
    s.locationDescription = setup.archiveLocationDescription();
    s.freeSpace = setup.archiveFreeSpace();
    if (const auto drive = dunmere::DiskSpace::missingDrive(archive.archiveRoot().toStdString()))
        s.missingDrive = QString::fromStdString(*drive);
    s.toolsMissing = !setup.missingTools().empty();
    s.deviceIDs = setup.deviceIDList();
    s.selectedUDID = setup.selectedUDIDText();
    s.secondsWaitingForDevice = setup.secondsWaitingForDevice();
    s.pairing = setup.pairing().kind;
    if (const auto& device = setup.device()) {
        s.deviceName = QString::fromStdString(device->name);
        s.deviceVersion = QString::fromStdString(device->iosVersion);
        // The used size may be unknown even when the phone itself is known, so it is tested
        // separately.
        if (device->usedDataBytes)
            s.deviceUsedBytes = *device->usedDataBytes;
    }
    s.encryptionCheck = setup.encryptionCheck();
    s.spaceCheck = setup.spaceCheck();
    s.spaceFailure = setup.spaceFailure();
    s.waitingForAnswer = setup.waitingForAnswer();
    s.spaceWarning = setup.spaceWarning();
    s.passwordRoute = setup.passwordRoute();
    s.watchStatus = setup.passwordWatch().status();
    if (const auto& problem = setup.problem())
        s.problem = ProblemText{problem->title, problem->message, problem->detail.value_or(QString())};
    s.disconnectedDuringCopy = setup.disconnectedDuringCopy();
    s.copyPassedPasscodePrompt = setup.copyPassedPasscodePrompt();
    s.copyFraction = setup.copyFraction();
    s.copyBytes = setup.copyBytes();
    s.copySecondsLeft = setup.copySecondsLeft();
    s.checking = setup.checking();
    s.checkFraction = setup.checkFraction();
    s.saveProcessed = setup.saveProcessed();
    s.saveTotal = setup.saveTotal();
    // There is no summary before the first finished save, and hasSummary then keeps the counts
    // hidden.
    if (const auto& summary = setup.summary()) {
        s.hasSummary = true;
        s.newlyImported = summary->newlyImported;
        s.duplicatesSkipped = summary->duplicatesSkipped;
        s.importErrors = summary->errorCount;
        s.importCancelled = summary->status == dunmere::RunStatus::cancelled;
        s.sourceMayBeIncomplete = summary->sourceMayBeIncomplete;
    }
    // The check's result is held apart from the import summary, so failed files and a stopped
    // check have their own fields.
    if (const auto& result = setup.verifyResult()) {
        s.checkFailed = result->failed();
        s.checkCancelled = result->cancelled;
    }
    s.saveFullySucceeded = setup.saveFullySucceeded();
    if (const auto& report = setup.report()) {
        s.notInCopyFiles = report->filesNotInCopy;
        for (const auto& row : report->rows) {
            // Tested before unknown conversations are skipped, so such a row can add a name to
            // this list without being part of knownChats or safeChats.
            if (row.status.kind() == dunmere::CoverageReport::Status::Kind::missingFromCopy)
                s.notInCopyChats << QString::fromStdString(row.displayName);
            // Counted as the home screen counts them: real chats only.
            if (row.kind == dunmere::ConversationKind::unknown)
                continue;
            // safeChats is raised only for rows counted here, so it can't exceed knownChats.
            ++s.knownChats;
            if (row.status.isSafe())
                ++s.safeChats;
        }
    }
    s.offersCopyChoice = setup.offersTemporaryCopyChoice();
    s.temporaryCopyBytes = setup.temporaryCopyBytes();
    s.removeTemporaryCopy = setup.removeTemporaryCopy();
    // Shown when the selected phone is among the unlocked ones. The selection is tested first
    // because it is dereferenced right after.
    s.showBackupReminder = setup.selectedUDID() && setup.unlockedPhones().contains(*setup.selectedUDID());
    s.clearingPaused = setup.clearingPaused();
    s.chatCount = archive.chatCount();
    s.archivePlace = Human::place(archive.archiveRoot());
    for (const auto& backup : setup.detectedBackups())
        s.backups.push_back(backupRow(backup));
    for (const auto& root : setup.deniedBackupRoots())
        s.deniedRoots << QString::fromStdString(root.string());
    return s;
}

// Works from the state alone, so live and frozen wizards give the same view for the same data. The
// keys are the names QML reads; renaming one here breaks the screens without a compile error.
// Missing optional values become empty strings, false or -1, so QML always gets a value of the
// expected type.
QVariantMap SetupWizard::viewOf(const WizardState& s) {
    const QLocale locale;
    QVariantMap v;
    const StageHeader h = header(s);
    v[QStringLiteral("stage")] = stageName(s);
    v[QStringLiteral("symbol")] = h.symbol;
    v[QStringLiteral("mood")] = h.mood;
    v[QStringLiteral("title")] = h.title;
    v[QStringLiteral("message")] = h.message;

    QVariantList rail;
    for (const auto& row : railRows(s.mode, s.step)) {
        rail << QVariantMap{{QStringLiteral("number"), row.number},
                            {QStringLiteral("title"), row.title},
                            {QStringLiteral("state"), rowStateName(row.state)},
                            {QStringLiteral("hasConnector"), row.hasConnector},
                            {QStringLiteral("connectorDone"), row.connectorDone},
                            {QStringLiteral("accessibleName"), row.accessibleName}};
    }
    v[QStringLiteral("rail")] = rail;
    v[QStringLiteral("closeVisible")] = closeVisible(s.mode, s.needsSetup, s.isWorking);

    // Location.
    v[QStringLiteral("locationDescription")] = s.locationDescription;
    // A pair of the text and whether it is a problem; without a pair the text is empty and the
    // flag false.
    const auto detail = locationDetail(s.missingDrive, s.freeSpace);
    v[QStringLiteral("locationDetail")] = detail ? detail->first : QString();
    v[QStringLiteral("locationDetailIsProblem")] = detail && detail->second;
    v[QStringLiteral("locationContinueEnabled")] = !s.missingDrive.has_value();

    // Connect and trust.
    v[QStringLiteral("choosingDevice")] = !s.toolsMissing && s.deviceIDs.size() >= 2;
    v[QStringLiteral("lookingForDevice")] = !s.toolsMissing && s.deviceIDs.size() < 2;
    v[QStringLiteral("toolsCommand")] = s.toolsMissing ? deviceToolsInstallCommand() : QString();
    QVariantList devices;
    for (const auto& id : s.deviceIDs)
        devices << QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("label"), deviceChoiceLabel(id)}};
    v[QStringLiteral("devices")] = devices;
    v[QStringLiteral("selectedUDID")] = s.selectedUDID;
    v[QStringLiteral("showConnectHints")] = showsConnectHints(s.secondsWaitingForDevice);
    using Kind = dunmere::PairingState::Kind;
    // Waiting is the fallback, so a pairing state other than trusted or denied keeps the user on
    // the page that asks for trust.
    v[QStringLiteral("trustPage")] = s.pairing == Kind::trusted  ? QStringLiteral("trusted")
                                     : s.pairing == Kind::denied ? QStringLiteral("denied")
                                                                 : QStringLiteral("waiting");

    // Checks and the guide.
    QVariantList rows;
    for (const auto& row : checkRows(s)) {
        rows << QVariantMap{{QStringLiteral("title"), row.title},
                            {QStringLiteral("detail"), row.detail},
                            {QStringLiteral("state"), checkStateName(row.state)}};
    }
    v[QStringLiteral("checkRows")] = rows;
    v[QStringLiteral("spaceWarning")] = s.spaceWarning.value_or(QString());
    v[QStringLiteral("hasProblem")] = s.problem.has_value();
    v[QStringLiteral("problemTitle")] = s.problem ? s.problem->title : QString();
    v[QStringLiteral("problemMessage")] = s.problem ? s.problem->message : QString();
    v[QStringLiteral("problemDetail")] = s.problem ? s.problem->detail : QString();
    // An empty string means the guide is closed and the plain checks are shown.
    v[QStringLiteral("route")] =
        s.passwordRoute ? routeNames().at(static_cast<int>(*s.passwordRoute)) : QString();
    v[QStringLiteral("watchText")] = watchLineText(s.watchStatus);
    v[QStringLiteral("watchTryAgain")] = watchLineOffersTryAgain(s.watchStatus);
    v[QStringLiteral("passwordCommand")] = passwordOffCommand(s.selectedUDID);

    // Copy and save.
    v[QStringLiteral("copyPage")] = s.disconnectedDuringCopy ? QStringLiteral("stopped")
                                    : s.problem              ? QStringLiteral("problem")
                                                             : QStringLiteral("copying");
    v[QStringLiteral("showPasscodeHint")] = !s.copyPassedPasscodePrompt;
    // One ring serves both steps. The save step picks between check fraction and item counts;
    // other steps use the copy's fraction.
    const auto ring = s.step == Step::save
                          ? saveRingFraction(s.checking, s.checkFraction, s.saveProcessed, s.saveTotal)
                          : s.copyFraction;
    // -1 stands for an unknown fraction, since 0 is a real value at the start of the work.
    v[QStringLiteral("ringFraction")] = ring ? *ring : -1.0;
    v[QStringLiteral("ringText")] = ringText(ring);
    v[QStringLiteral("ringLabel")] = ringAccessibleLabel(ring);
    v[QStringLiteral("copyStatus")] = copyStatusText(s.copyFraction, s.copySecondsLeft);
    v[QStringLiteral("copiedText")] = copiedText(s.copyBytes);
    v[QStringLiteral("saveCounter")] = saveCounterText(s.checking, s.saveProcessed, s.saveTotal);

    // Done.
    v[QStringLiteral("showStats")] = s.hasSummary;
    v[QStringLiteral("newItems")] = locale.toString(s.newlyImported);
    v[QStringLiteral("chats")] = locale.toString(s.chatCount);
    v[QStringLiteral("alreadySaved")] = locale.toString(s.duplicatesSkipped);
    // The labels under the counts agree with them ("1 chat", "2 chats").
    v[QStringLiteral("newItemsLabel")] = tr("new items saved", nullptr, static_cast<int>(s.newlyImported));
    // Here the count just selects the singular or plural form, which is why it is narrowed to the
    // int that tr takes. The number itself is sent under "chats".
    v[QStringLiteral("chatsLabel")] = tr("chats", nullptr, static_cast<int>(s.chatCount));
    v[QStringLiteral("offersCopyChoice")] = s.offersCopyChoice;
    v[QStringLiteral("removeTemporaryCopy")] = s.removeTemporaryCopy;
    v[QStringLiteral("copyChoiceDetail")] = copyChoiceDetail(s.temporaryCopyBytes);
    v[QStringLiteral("showReminder")] = s.showBackupReminder;
    v[QStringLiteral("reminderText")] = backupReminderText();
    v[QStringLiteral("reminderCommand")] = passwordOnCommand(s.selectedUDID);
    v[QStringLiteral("showGuideButton")] = !s.clearingPaused;

    // Existing backups.
    QVariantList backups;
    for (const auto& row : s.backups) {
        backups << QVariantMap{{QStringLiteral("name"), row.name},
                               {QStringLiteral("date"), row.date},
                               {QStringLiteral("encrypted"), row.encrypted}};
    }
    v[QStringLiteral("backups")] = backups;
    QStringList denied;
    for (const auto& root : s.deniedRoots)
        denied << tr("\u201C%1\u201D couldn't be read. Check the folder's permissions.").arg(root);
    v[QStringLiteral("deniedRoots")] = denied;
    return v;
}

// With a notice center, the pause and the message are read from it directly. Without one, as in
// the samples, the pause comes from the state and the message is empty.
QVariantMap SetupWizard::guide() const {
    const bool paused = m_notices ? m_notices->pausesClearing() : m_state.clearingPaused;
    return {{QStringLiteral("onlyNotice"), paused},
            {QStringLiteral("notice"), m_notices ? m_notices->message() : QString()}};
}

// Null for a frozen wizard, so the QML side has to cope with having no list.
QObject* SetupWizard::recentPhotos() const {
    return m_archive ? m_archive->recentPhotoList() : nullptr;
}

QString SetupWizard::archiveRoot() const {
    return m_archive ? m_archive->archiveRoot() : QString();
}

// The steps' usage words double as their names in QML, so changing one for reporting also breaks
// navigation. A name that matches no step is ignored.
void SetupWizard::goTo(const QString& step) {
    if (!m_setup)
        return;
    for (const auto candidate : SetupModel::allSteps()) {
        if (SetupModel::usageWord(candidate).view() == step.toStdString()) {
            m_setup->go(candidate);
            return;
        }
    }
}

void SetupWizard::showExistingBackups() {
    if (m_setup)
        m_setup->showExistingBackups();
}

void SetupWizard::hideExistingBackups() {
    if (m_setup)
        m_setup->setShowingExistingBackups(false);
}

// The index refers to the list as last shown. The model checks it again and ignores one out of
// range, such as -1, or one that points to an encrypted backup.
void SetupWizard::useBackup(int index) {
    if (m_setup)
        m_setup->useExistingBackupAt(index);
}

void SetupWizard::chooseLocation() {
    if (m_setup)
        m_setup->chooseLocation();
}

void SetupWizard::selectDevice(const QString& udid) {
    if (m_setup)
        m_setup->selectDevice(udid);
}

// Does nothing until a phone is selected, since the trust step needs one to pair with.
void SetupWizard::continueWithDevice() {
    if (m_setup && m_setup->selectedUDID())
        m_setup->go(SetupModel::Step::trust);
}

void SetupWizard::useAnotherDrive() {
    if (m_setup)
        m_setup->chooseLocationThenCheck();
}

void SetupWizard::checkAgain() {
    if (m_setup)
        m_setup->runChecks();
}

// indexOf returns -1 for a name not in the list, and that must not reach the model as a route
// number.
void SetupWizard::chooseRoute(const QString& route) {
    if (!m_setup)
        return;
    const QStringList names = routeNames();
    const qsizetype index = names.indexOf(route);
    if (index >= 0)
        m_setup->choosePasswordRoute(static_cast<int>(index));
}

void SetupWizard::pauseCopy() {
    if (m_setup)
        m_setup->pauseCopy();
}

void SetupWizard::continueCopy() {
    if (m_setup)
        m_setup->continueAfterStop();
}

// Goes back to the connect step so the phone is found again, whereas continueCopy resumes after a
// stop through the model.
void SetupWizard::tryAgainCopy() {
    if (m_setup)
        m_setup->go(SetupModel::Step::connect);
}

void SetupWizard::retrySave() {
    if (m_setup)
        m_setup->retrySave();
}

void SetupWizard::setRemoveTemporaryCopy(bool remove) {
    if (m_setup)
        m_setup->setRemoveTemporaryCopy(remove);
}

// Ends the wizard for good: the model deletes the temporary copy if that was offered and chosen,
// records setup as completed, and reloads the archive.
void SetupWizard::finish() {
    if (m_setup)
        m_setup->finish();
}

// Just hides the wizard. Unlike finish(), it doesn't mark setup as completed and deletes nothing.
void SetupWizard::close() {
    if (m_archive)
        m_archive->setShowingSetup(false);
}

// Records that the guide was opened; nothing in the model changes.
void SetupWizard::showSpaceGuide() {
    if (m_usage)
        m_usage->used("space_guide");
}

void SetupWizard::copyText(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace brimvale
