/*
 * Builds wizard screens from fixed data, with no SetupModel, phone or archive behind them. base()
 * fills in a plausible state for a step, and the entries in named() change just the fields that
 * make their screen different. setupScreenSamples() wraps each entry in a factory that creates a
 * SetupWizard from that state when it is called, owned by the object passed in. setupStandIn()
 * skips the table and uses a nearly default state.
 */
#include "setup/SetupSamples.h"

#include "setup/SetupWizard.h"

#include <functional>

namespace brimvale {

namespace {

using namespace WizardPresenter;

// The starting point for the samples: one selected phone, a named drive and free space. Fields not
// set here keep the defaults of WizardState, so a change to those defaults shows up in the samples
// too.
WizardState base(Step step, Mode mode = Mode::returning) {
    WizardState s;
    s.step = step;
    s.mode = mode;
    s.locationDescription = QStringLiteral("WhatsApp Media on the drive \u201CPhotos\u201D");
    s.freeSpace = QStringLiteral("412.5 GB");
    s.deviceIDs = {QStringLiteral("00008110-001A2B3C4D5E6F70")};
    s.selectedUDID = s.deviceIDs.front();
    s.deviceName = QStringLiteral("Kitchen iPhone");
    s.deviceVersion = QStringLiteral("17.5");
    s.deviceUsedBytes = 98'400'000'000;
    s.archivePlace = QStringLiteral("on the drive \u201CPhotos\u201D");
    // Copy and save count as running unless an entry says otherwise, which is why the stopped and
    // problem samples set isWorking back to false.
    s.isWorking = step == Step::copy || step == Step::save;
    return s;
}

// The activity is put into the title, so "saving your media" gives "Something went wrong while
// saving your media". It is read as Latin-1, so keep it to plain ASCII.
ProblemText genericProblem(const char* activity) {
    return {
        QStringLiteral("Something went wrong while %1").arg(QString::fromLatin1(activity)),
        QStringLiteral(
            "Try again. If it keeps happening, choose Help \u203a Export Diagnostics and send the file "
            "to us."),
        QStringLiteral(
            "The backup tool stopped with exit code 1: ERROR: Could not receive from mobilebackup2 (-4)")};
}

// One flag switches four things together: with problems, the save isn't fully successful, 3 files
// fail the check, and both the copy choice and the backup reminder are hidden. The item and chat
// counts are the same either way.
WizardState done(bool problems) {
    WizardState s = base(Step::done);
    s.hasSummary = true;
    s.newlyImported = 12345;
    s.duplicatesSkipped = 2210;
    s.chatCount = 48;
    s.saveFullySucceeded = !problems;
    s.checkFailed = problems ? 3 : 0;
    s.offersCopyChoice = !problems;
    s.temporaryCopyBytes = 61'200'000'000;
    s.showBackupReminder = !problems;
    return s;
}

// A table row, filled by position, so the order of the members matters. The view and size at the
// end have defaults that rows showing the wizard leave alone; the space guide gives its own.
struct Named {
    const char* name;
    std::function<WizardState()> state;
    const char* file = "qml/setup/SetupWizardView.qml";
    QSize size = QSize(1100, 820);
};

// States are functions, not values, so a state is built afresh for each call and a screen can't
// alter the data of another.
std::vector<Named> named() {
    return {
        {"setup-welcome", [] { return base(Step::welcome, Mode::firstRun); }},
        {"setup-location", [] { return base(Step::location, Mode::firstRun); }},
        {"setup-location-missing-drive",
         [] {
             // A missing drive makes viewOf turn off the Continue button. Free space is removed
             // because none can be measured on a drive that isn't there.
             auto s = base(Step::location, Mode::firstRun);
             s.missingDrive = QStringLiteral("Photos");
             s.freeSpace.reset();
             return s;
         }},
        {"setup-connect",
         [] {
             // With an empty device list, viewOf reports that it is still looking for a phone.
             auto s = base(Step::connect);
             s.deviceIDs.clear();
             s.secondsWaitingForDevice = 4;
             return s;
         }},
        {"setup-connect-hints",
         [] {
             auto s = base(Step::connect);
             s.deviceIDs.clear();
             // The longer wait is the one difference from the sample above: showsConnectHints
             // receives 20 seconds instead of 4.
             s.secondsWaitingForDevice = 20;
             return s;
         }},
        {"setup-connect-choose",
         [] {
             auto s = base(Step::connect);
             // Joins the id that base() set, making two. That is the count at which viewOf
             // switches from looking for a phone to choosing one.
             s.deviceIDs << QStringLiteral("00008030-000A1B2C3D4E5F61");
             return s;
         }},
        {"setup-connect-missing-tools",
         [] {
             auto s = base(Step::connect);
             // Takes precedence over the device list: viewOf then reports neither looking nor
             // choosing, although base() still supplies one phone, and fills in the install
             // command.
             s.toolsMissing = true;
             return s;
         }},
        {"setup-trust",
         [] {
             auto s = base(Step::trust);
             s.pairing = dunmere::PairingState::Kind::waitingForTrust;
             return s;
         }},
        {"setup-trust-denied",
         [] {
             auto s = base(Step::trust);
             // Denied and trusted have trust pages of their own; viewOf shows the waiting page for
             // any other pairing state.
             s.pairing = dunmere::PairingState::Kind::denied;
             return s;
         }},
        {"setup-trust-trusted",
         [] {
             auto s = base(Step::trust);
             s.pairing = dunmere::PairingState::Kind::trusted;
             return s;
         }},
        {"setup-checks",
         [] {
             auto s = base(Step::checks);
             s.encryptionCheck = CheckItem::ok;
             s.waitingForAnswer.reset();
             return s;
         }},
        {"setup-checks-not-writable",
         [] {
             auto s = base(Step::checks);
             s.encryptionCheck = CheckItem::ok;
             // The three space fields belong together: the check's state, the reason for it, and
             // the problem text shown with them.
             s.spaceCheck = CheckItem::problem;
             s.spaceFailure = SetupModel::SpaceFailure::notWritable;
             s.problem =
                 ProblemText{QStringLiteral("This folder can't be written to"),
                             QStringLiteral("Files can't be made in /media/al/Photos/WhatsApp Media. Check "
                                            "the folder's permissions, or choose another place."),
                             QStringLiteral("Files can't be made in \"/media/al/Photos/WhatsApp Media\": "
                                            "Read-only file system.")};
             return s;
         }},
        {"setup-checks-space",
         [] {
             auto s = base(Step::checks);
             s.encryptionCheck = CheckItem::ok;
             s.spaceCheck = CheckItem::problem;
             s.spaceFailure = SetupModel::SpaceFailure::notEnoughSpace;
             // The last part, the technical detail, is left empty here, and viewOf passes it on as
             // an empty string.
             s.problem = ProblemText{
                 QStringLiteral("Not enough space"),
                 QStringLiteral("This needs about 108.2 GB free, and there is 20.4 GB. Choose a place "
                                "with more space, such as an external drive, or free up space on "
                                "this computer."),
                 {}};
             return s;
         }},
        {"setup-guide-choose",
         [] {
             auto s = base(Step::checks);
             // Setting a route is what gives the view a guide page; the checks samples above leave
             // it unset, so their route is an empty string.
             s.passwordRoute = Route::choose;
             return s;
         }},
        {"setup-guide-known",
         [] {
             auto s = base(Step::checks);
             s.passwordRoute = Route::known;
             // The guide samples also vary the watch status, so the line under the steps appears
             // in its still-on, checking and away forms.
             s.watchStatus = WatchStatus::stillOn;
             return s;
         }},
        {"setup-guide-costs",
         [] {
             auto s = base(Step::checks);
             s.passwordRoute = Route::forgotCosts;
             return s;
         }},
        {"setup-guide-steps",
         [] {
             auto s = base(Step::checks);
             s.passwordRoute = Route::forgotSteps;
             s.watchStatus = WatchStatus::checking;
             return s;
         }},
        {"setup-guide-managed",
         [] {
             auto s = base(Step::checks);
             s.passwordRoute = Route::managed;
             s.watchStatus = WatchStatus::away;
             return s;
         }},
        {"setup-guide-removed",
         [] {
             auto s = base(Step::checks);
             s.passwordRoute = Route::removed;
             return s;
         }},
        {"setup-copy", [] { return base(Step::copy); }},
        {"setup-copy-progress",
         [] {
             auto s = base(Step::copy);
             s.copyPassedPasscodePrompt = true;
             // On the copy step the ring is drawn from this fraction, and the flag above hides the
             // passcode hint. The byte count is shown separately and isn't derived from the
             // fraction.
             s.copyFraction = 0.42;
             s.copyBytes = 18'300'000'000;
             s.copySecondsLeft = 1900;
             return s;
         }},
        {"setup-copy-stopped",
         [] {
             auto s = base(Step::copy);
             // This flag selects the "stopped" copy page, which viewOf prefers over the "problem"
             // page if both apply.
             s.disconnectedDuringCopy = true;
             s.isWorking = false;
             return s;
         }},
        {"setup-copy-problem",
         [] {
             auto s = base(Step::copy);
             s.problem = genericProblem("copying from your iPhone");
             s.isWorking = false;
             return s;
         }},
        {"setup-save",
         [] {
             auto s = base(Step::save);
             // 1,234 of 5,678 items is about 22 percent. The counts matter while checking is
             // false.
             s.saveProcessed = 1234;
             s.saveTotal = 5678;
             return s;
         }},
        {"setup-save-checking",
         [] {
             auto s = base(Step::save);
             // Moves the save step into its second phase, where the check fraction is supplied and
             // the item counts stay at their defaults.
             s.checking = true;
             s.checkFraction = 0.81;
             return s;
         }},
        {"setup-save-problem",
         [] {
             auto s = base(Step::save);
             s.problem = genericProblem("saving your media");
             s.isWorking = false;
             return s;
         }},
        {"setup-done", [] { return done(false); }},
        {"setup-done-problems", [] { return done(true); }},
        {"setup-done-not-in-copy",
         [] {
             // Starts from the good result, so the copy choice and the reminder stay on while the
             // save is marked as not fully successful. The numbers agree: 46 safe chats and the 2
             // named ones make 48 known.
             auto s = done(false);
             s.saveFullySucceeded = false;
             s.notInCopyFiles = 2;
             s.notInCopyChats = {QStringLiteral("Family"), QStringLiteral("Ana Lima")};
             s.safeChats = 46;
             s.knownChats = 48;
             return s;
         }},
        {"setup-existing-backups",
         [] {
             auto s = base(Step::welcome, Mode::firstRun);
             s.showingExistingBackups = true;
             // Covers three kinds of row: a dated backup, one without a date, and an encrypted
             // one, which the model refuses to import.
             s.backups = {
                 {QStringLiteral("Kitchen iPhone"), QStringLiteral("Backed up June 10, 2024 at 9:13 AM"),
                  false},
                 {QStringLiteral("iPhone"), QString(), false},
                 {QStringLiteral("Work iPhone"), QStringLiteral("Backed up March 2, 2024 at 6:40 PM"), true}};
             return s;
         }},
        {"setup-existing-backups-none",
         [] {
             auto s = base(Step::welcome, Mode::firstRun);
             s.showingExistingBackups = true;
             // No backups, but a folder that couldn't be read, so the screen has to explain why
             // the list may be empty.
             s.deniedRoots = {QStringLiteral("/home/anna/Pictures/iPhone Copies")};
             return s;
         }},
        {"free-up-space-guide", [] { return base(Step::done); }, "qml/setup/FreeUpSpaceGuide.qml",
         QSize(560, 560)},
    };
}

} // namespace

// Turns the table into catalogue entries. The wizard isn't created here but each time an entry's
// factory is called.
std::vector<ScreenSample> setupScreenSamples() {
    std::vector<ScreenSample> samples;
    for (const auto& entry : named()) {
        // The guide view takes a "notice" map, while the wizard view takes the wizard object
        // itself, so the file name decides which property the factory returns.
        const bool guide = QString::fromLatin1(entry.file).endsWith(QLatin1String("FreeUpSpaceGuide.qml"));
        // Copied because the factory outlives the table, which is destroyed when this loop ends.
        auto make = entry.state;
        samples.push_back({QString::fromLatin1(entry.name), QString::fromLatin1(entry.file), entry.size,
                           [make, guide](QObject* owner) {
                               // The owner becomes the Qt parent and deletes the wizard, so it
                               // must live as long as the screen that uses it.
                               auto* wizard = new SetupWizard(make(), owner);
                               if (guide)
                                   return QVariantMap{{QStringLiteral("notice"), wizard->guide()}};
                               return QVariantMap{{QStringLiteral("wizard"), QVariant::fromValue(wizard)}};
                           }});
    }
    return samples;
}

} // namespace brimvale

namespace brimvale {

// Uses a default state, not base(), so apart from the step there is no sample phone, drive or free
// space in it.
QVariantMap setupStandIn(QObject* owner) {
    WizardPresenter::WizardState state;
    state.step = SetupModel::Step::checks;
    return {{QStringLiteral("wizard"), QVariant::fromValue(new SetupWizard(state, owner))}};
}

} // namespace brimvale
