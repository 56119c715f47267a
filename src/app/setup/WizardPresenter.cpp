/*
 * Turns a snapshot of the wizard's state into the headlines, rail rows, check rows and progress
 * texts of its screens. Nothing that changes is kept between calls: the answers come from the
 * arguments, the translations and the locale. header first picks the stage and then hands over to
 * that stage's own function, while stageName makes the same choice as a name for the screen. The
 * two must agree on which case wins, or a screen would carry another screen's headline. Inside a
 * stage the order of the tests is a ranking, so the first case that holds gives the text.
 */
#include "setup/WizardPresenter.h"

#include "core/model/ByteCount.h"
#include "core/model/DateFormat.h"
#include "theme/Human.h"

#include <QCoreApplication>
#include <QLocale>
#include <cmath>

namespace brimvale::WizardPresenter {

namespace {

// With a count, the text's %n (or %Ln, in the locale's digits) takes it and its plural form follows it.
QString tr(const char* text, int count = -1) {
    // The context is the fixed word "SetupWizard", so the translation files must hold these texts
    // under that name or the English text is shown. The default count of -1 leaves a text without
    // plural handling.
    return QCoreApplication::translate("SetupWizard", text, nullptr, count);
}

// The word comes as a view, so its length is passed along rather than relying on a terminating
// zero.
QString stepWord(Step step) {
    return QString::fromUtf8(SetupModel::usageWord(step).view().data(),
                             static_cast<qsizetype>(SetupModel::usageWord(step).view().size()));
}

} // namespace

// The returning list leaves out welcome and location. It is static because the caller gets a
// reference, which must outlive the call.
const std::vector<Step>& railSteps(Mode mode) {
    static const std::vector<Step> returning{Step::connect, Step::trust, Step::checks,
                                             Step::copy,    Step::save,  Step::done};
    return mode == Mode::firstRun ? SetupModel::allSteps() : returning;
}

// Compares by the order in which Step declares its values, not by a place in the rail. A new step
// must therefore be declared where it comes in the wizard, or rows would show as done too early or
// too late.
RowState rowState(Step step, Step current) {
    if (step == current)
        return RowState::current;
    return step < current ? RowState::done : RowState::upcoming;
}

// Builds one row for each step of the mode's list. In returning mode at checks, connect and trust
// are rows 1 and 2, done and with finished connectors; checks is row 3, current, with an
// unfinished connector; done is row 6 and has no connector.
std::vector<RailRow> railRows(Mode mode, Step current) {
    std::vector<RailRow> rows;
    const auto& steps = railSteps(mode);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        RailRow row;
        // The number is the place in this mode's list, not the value of the step, so connect is
        // number 1 when welcome and location are left out.
        row.number = static_cast<int>(i) + 1;
        row.title = SetupModel::railTitle(steps[i]);
        row.state = rowState(steps[i], current);
        row.hasConnector = i + 1 < steps.size();
        // The connector leads from this row to the next one, so it counts as done once this step
        // lies behind the current one.
        row.connectorDone = steps[i] < current;
        const QString stateWord = row.state == RowState::done      ? tr("done")
                                  : row.state == RowState::current ? tr("current step")
                                                                   : tr("not started");
        // Puts the state into words, so that someone who can't see the row's look still hears it,
        // as in "title, current step".
        row.accessibleName = row.title + QStringLiteral(", ") + stateWord;
        rows.push_back(row);
    }
    return rows;
}

// A first run that still needs setup can't be closed even when idle. In the other cases closing is
// held back just while work is going on.
bool closeVisible(Mode mode, bool needsSetup, bool isWorking) {
    if (mode == Mode::firstRun && needsSetup)
        return false;
    return !isWorking;
}

// The list of existing backups covers whatever step lies beneath it, so it is tested first. A
// password route counts at the checks step alone; one still set at another step is ignored.
QString stageName(const WizardState& state) {
    if (state.showingExistingBackups)
        return QStringLiteral("existingBackups");
    if (state.step == Step::checks && state.passwordRoute)
        return QStringLiteral("passwordGuide");
    return stepWord(state.step);
}

// Tests in the same order as stageName. The switch has no default, so a compiler with that warning
// on can point out a newly added Step that has no headline here.
StageHeader header(const WizardState& state) {
    if (state.showingExistingBackups)
        return existingBackupsHeader();
    switch (state.step) {
    case Step::welcome:
        return welcomeHeader();
    case Step::location:
        return locationHeader();
    case Step::connect:
        return connectHeader(state.toolsMissing, static_cast<int>(state.deviceIDs.size()));
    case Step::trust:
        return trustHeader(state.pairing);
    case Step::checks:
        // An open password guide wins over a problem found by the checks.
        if (state.passwordRoute)
            return guideHeader(*state.passwordRoute);
        return checksHeader(state.problem.has_value(), state.spaceFailure);
    case Step::copy:
        return copyHeader(state.disconnectedDuringCopy, state.problem);
    case Step::save:
        return saveHeader(state.problem, state.checking);
    case Step::done:
        return doneHeader(state);
    }
    return {};
}

// Goes through the text once, turning each star mark into an opening or closing tag by whether
// that span is open. "**a** & *b*" becomes "<b>a</b> &amp; <i>b</i>". There is no way to escape a
// star, so program texts can't show one as itself.
QString styledText(const QString& text) {
    QString out;
    bool bold = false;
    bool italic = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Two stars must be looked for before one, or "**" would be read as italic opened and
        // closed at once. The length is tested before the next character is read, so a star at the
        // very end is a single one.
        if (text[i] == QLatin1Char('*') && i + 1 < text.size() && text[i + 1] == QLatin1Char('*')) {
            out += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
            bold = !bold;
            // Steps over the second star of the pair; the loop steps over the first.
            ++i;
            continue;
        }
        if (text[i] == QLatin1Char('*')) {
            out += italic ? QStringLiteral("</i>") : QStringLiteral("<i>");
            italic = !italic;
            continue;
        }
        // Escapes the text's own characters, so a "<" in it shows as a sign and does not start a
        // tag. The tags added above stay outside this escaping.
        out += QString(text[i]).toHtmlEscaped();
    }
    // A span left open is closed at the end of the text: "**a" gives "<b>a</b>".
    if (italic)
        out += QStringLiteral("</i>");
    if (bold)
        out += QStringLiteral("</b>");
    return out;
}

StageHeader welcomeHeader() {
    return {QStringLiteral("iphone.and.arrow.forward"), neutral, tr("Make space on your iPhone"),
            tr("Save your WhatsApp photos and videos to this computer, then free up space on your iPhone.")};
}

StageHeader locationHeader() {
    return {QStringLiteral("externaldrive.badge.checkmark"), neutral, tr("Where should we keep your media?"),
            tr("Your photos and videos will be saved in this folder, sorted by person and group.")};
}

// Missing tools are tested before the count, since without them the app can't talk to an iPhone at
// all.
StageHeader connectHeader(bool toolsMissing, int deviceCount) {
    if (toolsMissing) {
        // The one argument fills both places marked %1.
        return {QStringLiteral("wrench.and.screwdriver"), problem, tr("A part of this app is missing"),
                tr("This copy of %1 can't talk to iPhones yet. Install the device tools with this command in "
                   "a terminal, then open %1 again.")
                    .arg(QStringLiteral("Brimvale"))};
    }
    // One device gets the same text as none, because a choice only makes sense from two upwards.
    if (deviceCount < 2) {
        return {QStringLiteral("cable.connector"), waiting, tr("Plug in your iPhone"),
                tr("Use the cable you charge your iPhone with. We'll notice as soon as it's connected.")};
    }
    return {QStringLiteral("iphone.gen3"), neutral, tr("Which iPhone?"),
            tr("More than one iPhone is connected. Choose the one to save from.")};
}

// Trusted and denied have headlines of their own; every other pairing state is treated as waiting
// for the iPhone. Among those, a locked iPhone gets a different message, as it has to be unlocked
// first.
StageHeader trustHeader(dunmere::PairingState::Kind pairing) {
    using Kind = dunmere::PairingState::Kind;
    if (pairing == Kind::trusted) {
        return {QStringLiteral("checkmark.circle.fill"), success, tr("Your iPhone trusts this computer"),
                tr("Next, a quick check of your iPhone's settings.")};
    }
    if (pairing == Kind::denied) {
        return {QStringLiteral("hand.raised.fill"), problem, tr("\"Don't Trust\" was tapped"),
                tr("No problem. Let's ask your iPhone again.")};
    }
    return {QStringLiteral("hand.tap.fill"), waiting, tr("Look at your iPhone"),
            pairing == Kind::locked ? tr("Your iPhone is locked. Unlock it first.")
                                    : tr("Your iPhone is asking if it can trust this computer.")};
}

// The failure is read only when there is a problem, so a value left in it doesn't matter while the
// checks run.
StageHeader checksHeader(bool hasProblem, SetupModel::SpaceFailure failure) {
    if (!hasProblem)
        return {QStringLiteral("checklist"), waiting, tr("Checking your iPhone"),
                tr("This only takes a moment.")};
    const QString symbol = QStringLiteral("externaldrive.badge.exclamationmark");
    // Explains why space on the computer is needed at all. The cases for a missing drive and an
    // unwritable folder give advice in its place.
    const QString why =
        tr("To save your media, the app first makes a temporary copy of your iPhone on this computer.");
    switch (failure) {
    case SetupModel::SpaceFailure::driveMissing:
        return {symbol, problem, tr("The drive for the iPhone copy isn't connected"),
                tr("Plug the drive in again, or choose another place for your media.")};
    case SetupModel::SpaceFailure::notWritable:
        return {symbol, problem, tr("Your media can't be saved in this folder"),
                tr("Nothing has been copied yet. Choose another place, or check the folder's permissions.")};
    case SetupModel::SpaceFailure::other:
        return {symbol, problem, tr("The space for the iPhone copy couldn't be checked"), why};
    // Both leave the switch for the headline below it, so a problem that carries no kind of
    // failure is also shown as too little space.
    case SetupModel::SpaceFailure::notEnoughSpace:
    case SetupModel::SpaceFailure::none:
        break;
    }
    return {symbol, problem, tr("Not enough space for the iPhone copy"), why};
}

// An unplugged iPhone or a paused copy wins over a problem text, so the user is told to press
// Continue. The parameter is called problemText because the name problem would hide the tone used
// in these headers.
StageHeader copyHeader(bool disconnected, const std::optional<ProblemText>& problemText) {
    if (disconnected) {
        return {QStringLiteral("cable.connector.slash"), problem, tr("The copy stopped"),
                tr("Your iPhone was unplugged or the copy was paused. Plug it back in and press Continue. "
                   "We'll pick up where it stopped.")};
    }
    if (problemText)
        return {QStringLiteral("exclamationmark.triangle"), problem, problemText->title,
                problemText->message};
    return {
        QStringLiteral("arrow.down.circle"), waiting, tr("Copying from your iPhone"),
        tr("Keep your iPhone plugged in. You can use your computer in the meantime; it won't go to sleep.")};
}

// A problem wins over the running check. Its title and message are shown as they come, without
// wording of their own here.
StageHeader saveHeader(const std::optional<ProblemText>& problemText, bool checking) {
    if (problemText)
        return {QStringLiteral("exclamationmark.triangle"), problem, problemText->title,
                problemText->message};
    if (checking) {
        return {QStringLiteral("checkmark.shield"), waiting, tr("Checking every file"),
                tr("Making sure each saved file is complete and unchanged.")};
    }
    return {QStringLiteral("square.and.arrow.down.on.square"), waiting, tr("Saving your media"),
            tr("Sorting photos, videos, voice notes and documents by person and group.")};
}

StageHeader notInCopyHeader(const WizardState& state) {
    // Saving again cannot bring back what the iPhone copy lacked, so the advice is the report's: keep
    // the chats it holds back, the others are safe, as the home and safe-to-delete screens say.
    const QString title = tr("Saved, but some files weren't in the iPhone copy");
    const QString symbol = QStringLiteral("exclamationmark.triangle.fill");
    // With no chat to name, the advice can only be to keep the files, so this case returns before
    // the list of chats is built.
    if (state.notInCopyChats.isEmpty()) {
        return {symbol, problem, title,
                tr("%1 files weren't in the iPhone copy and belong to no saved chat, so they couldn't be "
                   "saved. Keep them on your iPhone.")
                    .arg(state.notInCopyFiles)};
    }
    // Names three chats at most, to keep the message short. Five chats A to E give "A, B, C and 2
    // more"; exactly three give just their names.
    QString chats = state.notInCopyChats.mid(0, 3).join(QStringLiteral(", "));
    if (state.notInCopyChats.size() > 3)
        chats = tr("%1 and %2 more").arg(chats).arg(state.notInCopyChats.size() - 3);
    QString message = tr("%1 files weren't in the iPhone copy, so they couldn't be saved. Don't delete these "
                         "chats from your iPhone: %2.")
                          .arg(state.notInCopyFiles)
                          .arg(chats);
    // Left out while clearing is paused, when nothing should be called safe to delete, and when no
    // chats are known, which would read "0 of 0".
    if (!state.clearingPaused && state.knownChats > 0) {
        message += QLatin1Char(' ') +
                   tr("%1 of %2 chats are safe to delete.")
                       .arg(QLocale().toString(state.safeChats), QLocale().toString(state.knownChats));
    }
    return {symbol, problem, title, message};
}

// Ranks the outcomes from worst to best. Files that failed the check come first, even if the save
// is marked as fully succeeded, because deleting their originals could lose them.
StageHeader doneHeader(const WizardState& state) {
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    const QString title = tr("Saved, with some problems");
    const QString again = tr("Run the save again before deleting anything from your iPhone.");
    if (state.checkFailed > 0) {
        return {warning, problem, title,
                tr("%n files didn't pass the check. Run the save again before deleting anything from your "
                   "iPhone.",
                   static_cast<int>(state.checkFailed))};
    }
    // Success is said only of a save that really succeeded; otherwise the headline names what to look at.
    if (!state.saveFullySucceeded) {
        // Just one reason is named, the first that holds: with 2 import errors in a save that was
        // also stopped, the message speaks of the 2 files. The last branch covers a save that
        // didn't succeed for none of the listed reasons.
        QString message;
        if (state.importErrors > 0)
            message = tr("%n files couldn't be saved. See Past saves for why.",
                         static_cast<int>(state.importErrors));
        else if (state.importCancelled)
            message = tr("The save was stopped before it finished.");
        else if (state.checkCancelled)
            message = tr("Not every file was checked.");
        else if (state.notInCopyFiles > 0)
            return notInCopyHeader(state);
        else if (state.sourceMayBeIncomplete)
            message = tr("The iPhone copy may be incomplete, so some media may not be saved.");
        else
            message = tr("Some media may not be saved.");
        return {warning, problem, title, message + QLatin1Char(' ') + again};
    }
    // The place finishes the sentence, so archivePlace has to be a phrase that reads on from
    // "safe", not a bare path.
    const QString safe = tr("Your media is safe %1").arg(state.archivePlace);
    // The pause changes the message and not the headline, since the media is saved either way;
    // only the invitation to free up space is held back.
    if (state.clearingPaused) {
        return {QStringLiteral("checkmark.seal.fill"), success, safe,
                tr("Every file was saved and checked. Please don't delete anything from your iPhone until "
                   "the notice at the top goes away.")};
    }
    return {QStringLiteral("checkmark.seal.fill"), success, safe,
            tr("Every file was saved and checked. You can now free up space on your iPhone.")};
}

StageHeader existingBackupsHeader() {
    return {QStringLiteral("externaldrive.connected.to.line.below"), neutral,
            tr("Use an iPhone backup on this computer"),
            tr("Choose a backup made by a computer's backup program or the device tools. It must not be "
               "password-protected.")};
}

// The pages of the guide share the neutral tone, except managed, which the user may be unable to
// solve alone, and removed, which reports success.
StageHeader guideHeader(Route route) {
    const QString product = QStringLiteral("Brimvale");
    switch (route) {
    case Route::choose:
        return {QStringLiteral("lock.iphone"), neutral, tr("Your iPhone has a backup password"),
                tr("It locks every copy of your iPhone made on a computer, so %1 can't read one. Let's "
                   "remove it. It isn't your iPhone passcode or your Apple Account password.")
                    .arg(product)};
    case Route::known:
        return {QStringLiteral("lock.open"), neutral, tr("Turn the password off in a terminal"),
                tr("It takes a minute. %1 continues by itself once it's off.").arg(product)};
    case Route::forgotCosts:
        return {QStringLiteral("gearshape.arrow.triangle.2.circlepath"), neutral,
                tr("You can remove it without knowing it"),
                tr("Apple's way is to reset your iPhone's settings. This doesn't erase your iPhone, but you "
                   "will need to set some things up again.")};
    case Route::forgotSteps:
        return {QStringLiteral("iphone.gen3"), neutral, tr("Reset your iPhone's settings"),
                tr("Do this on your iPhone. You can leave it plugged in. %1 continues by itself afterwards.")
                    .arg(product)};
    case Route::managed:
        return {QStringLiteral("building.2"), problem, tr("Your work or school may control this"),
                tr("If an organisation manages your iPhone, it can insist on a backup password. Then only "
                   "its IT team can turn that off, and resetting your iPhone's settings won't help.")};
    case Route::removed:
        return {QStringLiteral("lock.open.fill"), success, tr("The backup password is gone"),
                tr("Carrying on with your iPhone.")};
    }
    return {};
}

// Shows the last four characters: "00F1A2B3" gives "iPhone ending A2B3". A shorter id is shown
// whole.
QString deviceChoiceLabel(const QString& udid) {
    return tr("iPhone ending %1").arg(udid.right(4));
}

// The hints start at 20 seconds exactly; at 19 they are still hidden.
bool showsConnectHints(int secondsWaitingForDevice) {
    return secondsWaitingForDevice >= 20;
}

// The flag beside the text is true for the missing drive and false for the free space. A missing
// drive wins, and with neither known there is no line at all rather than an empty one.
std::optional<std::pair<QString, bool>> locationDetail(const std::optional<QString>& missingDrive,
                                                       const std::optional<QString>& freeSpace) {
    if (missingDrive)
        return std::pair{tr("The drive \u201C%1\u201D isn't plugged in").arg(*missingDrive), true};
    if (freeSpace)
        return std::pair{tr("%1 free there").arg(*freeSpace), false};
    return std::nullopt;
}

// Gives the same three rows in the same order whatever the state, so the list doesn't jump as
// results come in. The first row's mark follows from whether a device name is known; the other two
// take theirs from the state.
std::vector<CheckRow> checkRows(const WizardState& state) {
    std::vector<CheckRow> rows;
    rows.push_back({tr("iPhone found"),
                    state.deviceName
                        ? *state.deviceName + tr(", iOS ") + state.deviceVersion.value_or(QString())
                        : QString(),
                    state.deviceName ? CheckItem::ok : CheckItem::pending});
    QString waiting;
    // Only a locked iPhone is something the user can act on here; other statuses share the waiting
    // text. Without a status the detail stays empty.
    if (state.waitingForAnswer) {
        waiting = *state.waitingForAnswer == WatchStatus::locked ? tr("Unlock your iPhone")
                                                                 : tr("Waiting for your iPhone to answer");
    }
    rows.push_back({tr("Backups can be read"), waiting, state.encryptionCheck});
    QString spaceDetail;
    // A folder that can't be written to wins over the size. Other failures keep the size in view,
    // so when space is short the user can see how much the iPhone holds.
    if (state.spaceFailure == SetupModel::SpaceFailure::notWritable)
        spaceDetail = tr("The folder for your media can't be written to");
    else if (state.deviceName && state.deviceUsedBytes)
        spaceDetail = tr("Your iPhone holds about %1")
                          .arg(QString::fromStdString(dunmere::formatByteCount(*state.deviceUsedBytes)));
    rows.push_back({tr("Enough free space"), spaceDetail, state.spaceCheck});
    return rows;
}

// The removed status has no text of its own and shares the one for checking.
QString watchLineText(WatchStatus status) {
    switch (status) {
    case WatchStatus::stillOn:
        return tr("Waiting. The password is still on.");
    case WatchStatus::away:
        return tr("Your iPhone is disconnected. Waiting for it to come back.");
    case WatchStatus::locked:
        return tr("Unlock your iPhone to continue.");
    case WatchStatus::needsTrust:
        return tr("Your iPhone is asking about this computer. Tap Trust and enter your passcode.");
    case WatchStatus::denied:
        return tr("Unplug your iPhone, plug it back in, then tap Trust.");
    case WatchStatus::checking:
    case WatchStatus::removed:
        return tr("Checking your iPhone\u2026");
    }
    return {};
}

// Tied to checking alone, although removed shows the same line: once the password is gone there is
// nothing to try again.
bool watchLineOffersTryAgain(WatchStatus status) {
    return status == WatchStatus::checking;
}

QString deviceToolsInstallCommand() {
    return QStringLiteral("sudo apt install libimobiledevice-utils usbmuxd");
}

// Naming the device makes the command act on this iPhone when several are plugged in. With -i the
// tool asks for the password itself, so none has to be typed into the command.
QString passwordOffCommand(const QString& udid) {
    return QStringLiteral("idevicebackup2 -u %1 -i encryption off").arg(udid);
}

QString passwordOnCommand(const QString& udid) {
    return QStringLiteral("idevicebackup2 -u %1 -i encryption on").arg(udid);
}

// No fraction means progress isn't known yet and gives an empty text, while a fraction of 0 gives
// "0%". Rounds to the nearest whole number, so 0.426 gives "43%".
QString ringText(std::optional<double> fraction) {
    if (!fraction)
        return {};
    return QStringLiteral("%1%").arg(static_cast<int>(std::lround(*fraction * 100)));
}

// Says "Starting" where the ring's own text is empty, so that there is something to read out.
QString ringAccessibleLabel(std::optional<double> fraction) {
    if (!fraction)
        return tr("Starting");
    return tr("%1 percent").arg(static_cast<int>(*fraction * 100));
}

// Goes through three phases: no fraction yet, a fraction without an estimate, then the time left.
// An estimate is not shown while the fraction is missing.
QString copyStatusText(std::optional<double> fraction, std::optional<double> secondsLeft) {
    if (!fraction)
        return tr("Getting your iPhone ready. This can take a few minutes before the numbers move.");
    if (!secondsLeft)
        return tr("Working out how long this will take\u2026");
    return tr("%1 left").arg(Human::duration(*secondsLeft));
}

// Empty until at least one byte has arrived, so no line about zero bytes appears.
QString copiedText(qint64 bytes) {
    if (bytes < 1)
        return {};
    return tr("%1 copied so far").arg(QString::fromStdString(dunmere::formatByteCount(bytes)));
}

// During the check the ring follows the check alone and doesn't fall back on the file count, even
// if the check has no fraction yet. Otherwise 30 of 120 files give 0.25.
std::optional<double> saveRingFraction(bool checking, std::optional<double> checkFraction, int processed,
                                       int total) {
    if (checking)
        return checkFraction;
    // Keeps a total of zero out of the division. Both numbers are made doubles first, as
    // whole-number division would give 0 until the last file.
    if (total >= 1)
        return static_cast<double>(processed) / static_cast<double>(total);
    return std::nullopt;
}

// Empty during the check, as the numbers count saved files, and empty while the total is unknown.
// The locale groups the digits, so in US English 1200 of 3400 reads "1,200 of 3,400".
QString saveCounterText(bool checking, int processed, int total) {
    if (checking || total < 1)
        return {};
    const QLocale locale;
    return tr("%1 of %2").arg(locale.toString(processed), locale.toString(total));
}

QString copyChoiceDetail(qint64 bytes) {
    return tr("Frees %1 on this computer. Keeping it makes the next save faster.")
        .arg(QString::fromStdString(dunmere::formatByteCount(bytes)));
}

// Speaks of "this command" without containing it, so it has to be shown together with the text
// from passwordOnCommand.
QString backupReminderText() {
    return tr("Those backups no longer have a password. To add one, run this command in a terminal; the tool "
              "asks for the new password itself. You'll need that password to turn it off before your next "
              "save.");
}

// A backup without a device name is called "iPhone", and one without a date keeps the row's date
// as it was made. Encrypted backups get a row too, with the mark passed on for the screen to use.
BackupRow backupRow(const dunmere::LocatedBackup& backup) {
    BackupRow row;
    row.name = backup.deviceName ? QString::fromStdString(*backup.deviceName) : tr("iPhone");
    if (backup.lastBackupDate) {
        row.date = tr("Backed up %1")
                       .arg(QString::fromStdString(dunmere::date_format::localized(
                           *backup.lastBackupDate, dunmere::date_format::Style::longStyle,
                           dunmere::date_format::Style::shortStyle)));
    }
    row.encrypted = backup.isEncrypted;
    return row;
}

} // namespace brimvale::WizardPresenter
