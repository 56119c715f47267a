/*
 * Checks how the wizard's state is turned into what the user sees and hears: the step rail, the
 * stage header, the check rows, the progress ring and the short texts. The tests fill in a
 * WizardState or pass plain values, call the presenter functions and compare the exact wording, so
 * changing a text means changing it here too. Many cases set two conditions at once to pin which
 * one wins. The last test goes through SetupWizard::viewOf, which hands the same state on as
 * values looked up by name. The expected numbers rely on the locale set by the fixture.
 */
#include "setup/SetupWizard.h"
#include "setup/WizardPresenter.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace brimvale;
using namespace brimvale::WizardPresenter;
using Kind = dunmere::PairingState::Kind;

namespace {

class WizardPresenterTest : public ::testing::Test {
protected:
    // Runs before each test, so grouped and decimal numbers such as "1,234" and "98.4 GB" don't
    // depend on the machine's language. The default locale belongs to the whole process and is not
    // put back afterwards.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Reduces the rows to number and state, so one comparison covers a whole rail, its length and its
// order, without repeating titles and accessible names.
std::vector<std::pair<int, RowState>> shape(const std::vector<RailRow>& rows) {
    std::vector<std::pair<int, RowState>> out;
    for (const auto& row : rows)
        out.emplace_back(row.number, row.state);
    return out;
}

} // namespace

TEST_F(WizardPresenterTest, TheRailListsTheRunsStepsWithTheirStates) {
    const auto first = railRows(Mode::firstRun, Step::welcome);
    // Asserted rather than expected, because first[7] below would read past the end of a shorter
    // rail.
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[0].state, RowState::current);
    EXPECT_EQ(first[7].state, RowState::upcoming);
    for (const auto& row : first)
        EXPECT_FALSE(row.connectorDone);
    // The connector leads to the next row, so the last row has none.
    EXPECT_FALSE(first.back().hasConnector);

    // A returning run has six rows instead of eight and starts at "Connect your iPhone". Numbers
    // count the position within the run, so checks is row 3 here.
    const auto later = railRows(Mode::returning, Step::checks);
    EXPECT_EQ(shape(later), (std::vector<std::pair<int, RowState>>{{1, RowState::done},
                                                                   {2, RowState::done},
                                                                   {3, RowState::current},
                                                                   {4, RowState::upcoming},
                                                                   {5, RowState::upcoming},
                                                                   {6, RowState::upcoming}}));
    EXPECT_EQ(later[0].title, "Connect your iPhone");
    EXPECT_EQ(later[1].title, "Trust this computer");
    // A connector counts as done when its own row is done: rows 1 and 2 qualify, while the current
    // row 3 doesn't.
    EXPECT_TRUE(later[0].connectorDone);
    EXPECT_TRUE(later[1].connectorDone);
    EXPECT_FALSE(later[2].connectorDone);
    // The accessible name adds the state in words to the title, so a screen reader user learns
    // what the rail otherwise shows visually.
    EXPECT_EQ(later[0].accessibleName, "Connect your iPhone, done");
    EXPECT_EQ(later[2].accessibleName, "Check iPhone settings, current step");
    EXPECT_EQ(later[3].accessibleName, "Copy from iPhone, not started");

    // On the last step the final row is current, not done. Only the rows before it are done.
    const auto done = railRows(Mode::returning, Step::done);
    EXPECT_EQ(done.back().state, RowState::current);
    EXPECT_EQ(done[4].state, RowState::done);
}

TEST_F(WizardPresenterTest, CloseIsLeftOutWhileAFirstRunNeedsSetupOrWorkRuns) {
    // Each tuple is mode, needsSetup, working and the expected visibility. Running work hides
    // Close in both modes, while needed setup hides it only in a first run: a returning user with
    // setup to do can still close.
    const std::vector<std::tuple<Mode, bool, bool, bool>> cases{
        {Mode::firstRun, true, false, false}, {Mode::firstRun, false, false, true},
        {Mode::returning, true, false, true}, {Mode::returning, false, true, false},
        {Mode::firstRun, false, true, false},
    };
    for (const auto& [mode, needsSetup, working, visible] : cases)
        EXPECT_EQ(closeVisible(mode, needsSetup, working), visible);
}

TEST_F(WizardPresenterTest, EachStageChoosesItsHeaderByItsFirstMatchingCase) {
    // Each case changes a fresh state through set and lists the stage name and header expected
    // from it. The order of conditions matters, as several cases fulfil more than one.
    struct Case {
        std::function<void(WizardState&)> set;
        QString stage;
        QString symbol;
        int mood;
        QString title;
    };
    const std::vector<Case> cases{
        {[](WizardState& s) { s.step = Step::welcome; }, "welcome", "iphone.and.arrow.forward", neutral,
         "Make space on your iPhone"},
        {[](WizardState& s) { s.step = Step::location; }, "location", "externaldrive.badge.checkmark",
         neutral, "Where should we keep your media?"},
        {[](WizardState& s) {
             // Two devices are connected as well, but the missing tool wins: choosing an iPhone
             // would not help without it.
             s.step = Step::connect;
             s.toolsMissing = true;
             s.deviceIDs = {"A", "B"};
         },
         "connect", "wrench.and.screwdriver", problem, "A part of this app is missing"},
        {[](WizardState& s) { s.step = Step::connect; }, "connect", "cable.connector", waiting,
         "Plug in your iPhone"},
        {[](WizardState& s) {
             // Two identifiers raise the question of which iPhone. The case above, with no
             // identifiers, asks for one to be plugged in.
             s.step = Step::connect;
             s.deviceIDs = {"A", "B"};
         },
         "connect", "iphone.gen3", neutral, "Which iPhone?"},
        {[](WizardState& s) {
             s.step = Step::trust;
             s.pairing = Kind::trusted;
         },
         "trust", "checkmark.circle.fill", success, "Your iPhone trusts this computer"},
        {[](WizardState& s) {
             s.step = Step::trust;
             s.pairing = Kind::denied;
         },
         "trust", "hand.raised.fill", problem, "\"Don't Trust\" was tapped"},
        {[](WizardState& s) {
             s.step = Step::trust;
             s.pairing = Kind::locked;
         },
         "trust", "hand.tap.fill", waiting, "Look at your iPhone"},
        {[](WizardState& s) { s.step = Step::checks; }, "checks", "checklist", waiting,
         "Checking your iPhone"},
        {[](WizardState& s) {
             // The kind of space failure picks the title, not the problem's own text: "Not enough
             // space" becomes "Not enough space for the iPhone copy".
             s.step = Step::checks;
             s.problem = ProblemText{"Not enough space", "m", ""};
             s.spaceFailure = SetupModel::SpaceFailure::notEnoughSpace;
         },
         "checks", "externaldrive.badge.exclamationmark", problem, "Not enough space for the iPhone copy"},
        // The header names what failed: an unplugged copies drive is no lack of space.
        {[](WizardState& s) {
             s.step = Step::checks;
             s.problem = ProblemText{"Something went wrong while checking free space", "m", "d"};
             s.spaceFailure = SetupModel::SpaceFailure::driveMissing;
         },
         "checks", "externaldrive.badge.exclamationmark", problem,
         "The drive for the iPhone copy isn't connected"},
        {[](WizardState& s) {
             // A password route takes over the checks step: the stage name turns into
             // passwordGuide though step stays at checks, and the problem title "p" is not shown.
             s.step = Step::checks;
             s.problem = ProblemText{"p", "m", ""};
             s.passwordRoute = Route::managed;
         },
         "passwordGuide", "building.2", problem, "Your work or school may control this"},
        {[](WizardState& s) {
             s.step = Step::checks;
             s.passwordRoute = Route::removed;
         },
         "passwordGuide", "lock.open.fill", success, "The backup password is gone"},
        {[](WizardState& s) {
             // Being unplugged wins over the stored problem, so the header says "The copy stopped"
             // rather than "p".
             s.step = Step::copy;
             s.disconnectedDuringCopy = true;
             s.problem = ProblemText{"p", "m", ""};
         },
         "copy", "cable.connector.slash", problem, "The copy stopped"},
        {[](WizardState& s) {
             // Without a disconnection, the problem's title becomes the header title unchanged.
             s.step = Step::copy;
             s.problem = ProblemText{"Your iPhone is locked", "m", ""};
         },
         "copy", "exclamationmark.triangle", problem, "Your iPhone is locked"},
        {[](WizardState& s) { s.step = Step::copy; }, "copy", "arrow.down.circle", waiting,
         "Copying from your iPhone"},
        {[](WizardState& s) { s.step = Step::save; }, "save", "square.and.arrow.down.on.square", waiting,
         "Saving your media"},
        {[](WizardState& s) {
             s.step = Step::save;
             s.checking = true;
         },
         "save", "checkmark.shield", waiting, "Checking every file"},
        {[](WizardState& s) {
             // A problem also wins over checking. Otherwise the header would go on saying
             // "Checking every file" after the save had failed.
             s.step = Step::save;
             s.checking = true;
             s.problem = ProblemText{"Something went wrong while saving your media", "m", "d"};
         },
         "save", "exclamationmark.triangle", problem, "Something went wrong while saving your media"},
        {[](WizardState& s) {
             // The list of existing backups replaces the done page while step stays at done, so
             // the stage name can't be read from step alone.
             s.step = Step::done;
             s.showingExistingBackups = true;
         },
         "existingBackups", "externaldrive.connected.to.line.below", neutral,
         "Use an iPhone backup on this computer"},
    };
    for (const auto& c : cases) {
        // A new state for each case keeps fields set by one setter from reaching the next.
        WizardState state;
        c.set(state);
        const StageHeader h = header(state);
        EXPECT_EQ(stageName(state), c.stage) << c.title.toStdString();
        EXPECT_EQ(h.symbol, c.symbol) << c.title.toStdString();
        EXPECT_EQ(h.mood, c.mood) << c.title.toStdString();
        EXPECT_EQ(h.title, c.title);
    }
    // A locked iPhone can't show the trust question, so the message asks for unlocking first. Once
    // the pairing waits for trust, the message points to that question.
    WizardState locked;
    locked.step = Step::trust;
    locked.pairing = Kind::locked;
    EXPECT_EQ(header(locked).message, "Your iPhone is locked. Unlock it first.");
    locked.pairing = Kind::waitingForTrust;
    EXPECT_EQ(header(locked).message, "Your iPhone is asking if it can trust this computer.");
}

TEST_F(WizardPresenterTest, TheDoneHeadlineSaysSuccessOnlyForASaveThatReallySucceeded) {
    struct Case {
        std::function<void(WizardState&)> set;
        int mood;
        QString title;
        QString message;
    };
    // Starts with a space because it is appended to a complete sentence. It belongs to the cases
    // where another save can help.
    const QString again = " Run the save again before deleting anything from your iPhone.";
    const std::vector<Case> cases{
        {[](WizardState&) {}, success, "Your media is safe on the drive \u201CPhotos\u201D",
         "Every file was saved and checked. You can now free up space on your iPhone."},
        {[](WizardState& s) { s.clearingPaused = true; }, success,
         "Your media is safe on the drive \u201CPhotos\u201D",
         "Every file was saved and checked. Please don't delete anything from your iPhone until the notice "
         "at the top goes away."},
        {[](WizardState& s) {
             // Failed checks outrank the paused clearing that is also set: the message advises
             // another save and doesn't mention the notice at the top.
             s.checkFailed = 3;
             s.clearingPaused = true;
             s.saveFullySucceeded = false;
         },
         problem, "Saved, with some problems",
         "3 files didn't pass the check. Run the save again before deleting anything from your iPhone."},
        {[](WizardState& s) {
             s.saveFullySucceeded = false;
             s.importErrors = 2;
         },
         problem, "Saved, with some problems", "2 files couldn't be saved. See Past saves for why." + again},
        {[](WizardState& s) {
             s.saveFullySucceeded = false;
             s.importCancelled = true;
         },
         problem, "Saved, with some problems", "The save was stopped before it finished." + again},
        {[](WizardState& s) {
             s.saveFullySucceeded = false;
             s.checkCancelled = true;
         },
         problem, "Saved, with some problems", "Not every file was checked." + again},
        // What the copy lacked cannot be saved again: the advice is the safe-to-delete report's.
        {[](WizardState& s) {
             // Counted missing files win over the general hint that the source may be incomplete.
             // Three chats are named and the rest counted, so four give "Family, Ana, Ben and 1
             // more". The closing sentence comes from safeChats and knownChats, 8 of 12.
             s.saveFullySucceeded = false;
             s.sourceMayBeIncomplete = true;
             s.notInCopyFiles = 5;
             s.notInCopyChats = {"Family", "Ana", "Ben", "Cleo"};
             s.safeChats = 8;
             s.knownChats = 12;
         },
         problem, "Saved, but some files weren't in the iPhone copy",
         "5 files weren't in the iPhone copy, so they couldn't be saved. Don't delete these chats from your "
         "iPhone: Family, Ana, Ben and 1 more. 8 of 12 chats are safe to delete."},
        {[](WizardState& s) {
             // With safeChats left at its default, the sentence counting safe chats is dropped.
             // The paused clearing adds nothing here either.
             s.saveFullySucceeded = false;
             s.notInCopyFiles = 1;
             s.notInCopyChats = {"Family"};
             s.knownChats = 1;
             s.clearingPaused = true;
         },
         problem, "Saved, but some files weren't in the iPhone copy",
         "1 files weren't in the iPhone copy, so they couldn't be saved. Don't delete these chats from your "
         "iPhone: Family."},
        {[](WizardState& s) {
             // Missing files without any named chat get their own wording: there is no chat to
             // warn about, so the advice is to keep the files themselves.
             s.saveFullySucceeded = false;
             s.notInCopyFiles = 2;
             s.knownChats = 3;
             s.safeChats = 3;
         },
         problem, "Saved, but some files weren't in the iPhone copy",
         "2 files weren't in the iPhone copy and belong to no saved chat, so they couldn't be saved. Keep "
         "them "
         "on your iPhone."},
        {[](WizardState& s) {
             // With no count of missing files, the suspicion alone leads to the general headline
             // and the advice to save again.
             s.saveFullySucceeded = false;
             s.sourceMayBeIncomplete = true;
         },
         problem, "Saved, with some problems",
         "The iPhone copy may be incomplete, so some media may not be saved." + again},
    };
    for (const auto& c : cases) {
        WizardState state;
        // This baseline is a full success and must be set before c.set runs, so that a case can
        // turn saveFullySucceeded off. The empty setter of the first case tests the baseline
        // itself.
        state.step = Step::done;
        // Holds the whole phrase including "on", which the headline appends after "Your media is
        // safe".
        state.archivePlace = QStringLiteral("on the drive \u201CPhotos\u201D");
        state.saveFullySucceeded = true;
        c.set(state);
        const StageHeader h = doneHeader(state);
        EXPECT_EQ(h.mood, c.mood) << c.message.toStdString();
        EXPECT_EQ(h.title, c.title);
        EXPECT_EQ(h.message, c.message);
    }
}

TEST_F(WizardPresenterTest, CheckRowsFollowTheDeviceAndTheWatch) {
    WizardState s;
    s.step = Step::checks;
    // Without a device the three rows are still there, with the first one pending and no details.
    auto rows = checkRows(s);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (CheckRow{"iPhone found", "", CheckItem::pending}));
    EXPECT_EQ(rows[2].detail, "");
    s.deviceName = QStringLiteral("Kitchen iPhone");
    s.deviceVersion = QStringLiteral("17.5");
    // The second and third rows take their state from these two fields, while the first turned ok
    // once the device's name and version were filled in.
    s.encryptionCheck = CheckItem::ok;
    s.spaceCheck = CheckItem::problem;
    rows = checkRows(s);
    EXPECT_EQ(rows[0], (CheckRow{"iPhone found", "Kitchen iPhone, iOS 17.5", CheckItem::ok}));
    EXPECT_EQ(rows[1], (CheckRow{"Backups can be read", "", CheckItem::ok}));
    EXPECT_EQ(rows[2], (CheckRow{"Enough free space", "", CheckItem::problem}));
    // Sizes count a gigabyte as 1,000,000,000 bytes, so this value reads 98.4 GB. With 1024-based
    // units it would be about 91.6.
    s.deviceUsedBytes = 98'400'000'000;
    // The wait text goes to the second row only. Checking and stillOn share one text, and no
    // status clears it again.
    const std::vector<std::pair<std::optional<WatchStatus>, QString>> waits{
        {WatchStatus::locked, "Unlock your iPhone"},
        {WatchStatus::checking, "Waiting for your iPhone to answer"},
        {WatchStatus::stillOn, "Waiting for your iPhone to answer"},
        {std::nullopt, ""},
    };
    for (const auto& [wait, text] : waits) {
        s.waitingForAnswer = wait;
        rows = checkRows(s);
        EXPECT_EQ(rows[1].detail, text);
        EXPECT_EQ(rows[2].detail, "Your iPhone holds about 98.4 GB");
    }
    // A folder that takes no files is what the third row's problem is then about.
    s.spaceFailure = SetupModel::SpaceFailure::notWritable;
    EXPECT_EQ(checkRows(s)[2], (CheckRow{"Enough free space", "The folder for your media can't be written to",
                                         CheckItem::problem}));
}

TEST_F(WizardPresenterTest, WatchLineTextsAndTryAgain) {
    // Checking and removed show the same text, but only checking offers another try: once the
    // password is removed there is nothing to retry.
    const std::vector<std::tuple<WatchStatus, QString, bool>> cases{
        {WatchStatus::stillOn, "Waiting. The password is still on.", false},
        {WatchStatus::away, "Your iPhone is disconnected. Waiting for it to come back.", false},
        {WatchStatus::locked, "Unlock your iPhone to continue.", false},
        {WatchStatus::needsTrust,
         "Your iPhone is asking about this computer. Tap Trust and enter your passcode.", false},
        {WatchStatus::denied, "Unplug your iPhone, plug it back in, then tap Trust.", false},
        {WatchStatus::checking, "Checking your iPhone\u2026", true},
        {WatchStatus::removed, "Checking your iPhone\u2026", false},
    };
    for (const auto& [status, text, tryAgain] : cases) {
        EXPECT_EQ(watchLineText(status), text);
        EXPECT_EQ(watchLineOffersTryAgain(status), tryAgain);
    }
    // The identifier after -u directs the command to this one iPhone, and -i makes the tool ask
    // for the password instead of taking it from the command line.
    EXPECT_EQ(passwordOffCommand("00008110-001A"), "idevicebackup2 -u 00008110-001A -i encryption off");
}

TEST_F(WizardPresenterTest, RingCopyAndSaveTexts) {
    EXPECT_EQ(ringText(std::nullopt), "");
    EXPECT_EQ(ringAccessibleLabel(std::nullopt), "Starting");
    // The visible text rounds while the spoken label drops the fraction: 0.996 shows as 100% but
    // is read as 99 percent. The two can't share one conversion.
    EXPECT_EQ(ringText(0.996), "100%");
    EXPECT_EQ(ringAccessibleLabel(0.996), "99 percent");
    EXPECT_EQ(ringText(0.22), "22%");

    // An unknown fraction wins over a known remaining time, here 100 seconds. The estimate appears
    // once both are known: 1900 seconds are 31.7 minutes, shown as 32.
    EXPECT_EQ(copyStatusText(std::nullopt, 100.0),
              "Getting your iPhone ready. This can take a few minutes before the numbers move.");
    EXPECT_EQ(copyStatusText(0.02, std::nullopt), "Working out how long this will take\u2026");
    EXPECT_EQ(copyStatusText(0.5, 1900.0), "about 32 minutes left");
    EXPECT_EQ(copiedText(0), "");
    EXPECT_EQ(copiedText(18'300'000'000), "18.3 GB copied so far");

    // A total of zero gives no fraction instead of a division by zero. Otherwise it is done over
    // total: 1234 / 5678 is about 0.2173.
    EXPECT_EQ(saveRingFraction(false, std::nullopt, 0, 0), std::nullopt);
    EXPECT_NEAR(*saveRingFraction(false, std::nullopt, 1234, 5678), 0.2173, 0.0001);
    // While checking, the saved counts are ignored, as 10 of 10 would show a full ring before the
    // check had progressed. Only the check's own fraction is used.
    EXPECT_EQ(saveRingFraction(true, std::nullopt, 10, 10), std::nullopt);
    EXPECT_EQ(saveRingFraction(true, 0.5, 10, 10), 0.5);
    EXPECT_EQ(saveCounterText(false, 1234, 5678), "1,234 of 5,678");
    EXPECT_EQ(saveCounterText(false, 0, 0), "");
    // The counter describes saving, so it is empty during the check even when counts are present.
    EXPECT_EQ(saveCounterText(true, 1234, 5678), "");
}

TEST_F(WizardPresenterTest, SmallTextsOfTheStages) {
    // Angle brackets in the source text are escaped, also inside bold, so a name like <Folder> is
    // shown rather than taken as a tag. Only the asterisks become markup.
    EXPECT_EQ(styledText("Click **Open <Folder>** and *then* wait"),
              "Click <b>Open &lt;Folder&gt;</b> and <i>then</i> wait");
    EXPECT_EQ(styledText("Open **Settings \u203a General**."), "Open <b>Settings \u203a General</b>.");
    // The last four characters are enough to tell two connected iPhones apart in the list.
    EXPECT_EQ(deviceChoiceLabel("00008110-001A2B3C4D5E6F70"), "iPhone ending 6F70");
    EXPECT_FALSE(showsConnectHints(18));
    EXPECT_TRUE(showsConnectHints(20));
    // A missing drive wins over the free space, and the flag marks the text as a problem. With
    // neither value there is no detail at all.
    EXPECT_EQ(locationDetail(QStringLiteral("Photos"), QStringLiteral("1 GB")),
              (std::pair<QString, bool>{"The drive \u201CPhotos\u201D isn't plugged in", true}));
    EXPECT_EQ(locationDetail(std::nullopt, QStringLiteral("1 GB")),
              (std::pair<QString, bool>{"1 GB free there", false}));
    EXPECT_EQ(locationDetail(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(copyChoiceDetail(61'200'000'000),
              "Frees 61.2 GB on this computer. Keeping it makes the next save faster.");
    // A backup without a name is listed as "iPhone" with an empty detail, and its encryption flag
    // is carried over.
    dunmere::LocatedBackup backup;
    backup.isEncrypted = true;
    EXPECT_EQ(backupRow(backup), (BackupRow{"iPhone", "", true}));
}

TEST_F(WizardPresenterTest, TheViewCarriesTheLocationAndDoneChoices) {
    WizardState s;
    s.step = Step::location;
    // A missing drive must both explain itself as a problem and block Continue, or the user could
    // go on with a place that can't take files.
    s.missingDrive = QStringLiteral("Photos");
    auto view = SetupWizard::viewOf(s);
    EXPECT_FALSE(view.value("locationContinueEnabled").toBool());
    EXPECT_TRUE(view.value("locationDetailIsProblem").toBool());
    s.step = Step::done;
    s.hasSummary = true;
    s.newlyImported = 12345;
    // While clearing is paused, the button to the guide stays hidden, in line with the done
    // message that asks the user not to delete anything yet.
    s.clearingPaused = true;
    view = SetupWizard::viewOf(s);
    EXPECT_EQ(view.value("newItems").toString(), "12,345");
    EXPECT_FALSE(view.value("showGuideButton").toBool());
}
