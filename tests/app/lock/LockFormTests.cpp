/*
 * Drives the lock's form through turning on, changing, turning off and resetting, using a local
 * HTTPS server for the code service and a virtual clock for the waits. Each test first builds the
 * lock with rig.make(), then a form on top of it, because the form takes a reference to that lock.
 * Pressing a button only starts the work, so the tests settle before they look at the outcome.
 * Results are read from three sides: the form's own state, the requests the server received, and
 * the lock itself.
 */
#include "fakes/TestHttpServer.h"
#include "lock/LockForm.h"
#include "lock/LockMail.h"
#include "lock/LockTestRig.h"
#include "lock/ProveIdentity.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using namespace brimvale;
using brimvale::test::TestHttpServer;
using Purpose = LockForm::Purpose;
using Step = LockForm::Step;
using Reply = TestHttpServer::Reply;

namespace {

class LockFormTest : public testing::Test {
protected:
    LockFormTest() {
        // These are the standing answers. A test that wants a failure queues one reply, which is
        // used once before these apply again.
        server.setReply("/code", Reply::json(200, R"({"id":"req-7"})"));
        server.setReply("/check", Reply::json(200, "{}"));
    }

    std::unique_ptr<LockForm> make(Purpose purpose) {
        auto form = std::make_unique<LockForm>(purpose, *rig.lock, mail, rig.clock, rig.biometrics);
        // Each new form gets a new spy, so the counts start at zero and refer to the latest form
        // only.
        finished = std::make_unique<QSignalSpy>(form.get(), &LockForm::finished);
        return form;
    }
    // Runs the event loop and the background work until the form's operation has ended.
    void settle(LockForm& form) {
        // The deadline runs on real time, not on the virtual clock, so a form that stays busy ends
        // in failed expectations after 15 seconds instead of hanging the run.
        QDeadlineTimer deadline(15'000);
        do {
            rig.settle();
            QThread::msleep(1);
        } while (form.isBusy() && !deadline.hasExpired());
        rig.settle();
    }
    // Enters the password in the form's identity step. A failed ASSERT here leaves only this
    // helper, not the calling test.
    void prove(LockForm& form, const QString& password = QStringLiteral("secret1")) {
        ASSERT_EQ(form.step(), Step::identity);
        form.identity()->setPassword(password);
        form.identity()->check();
        rig.settle();
    }
    // The messy input also exercises the filter: dropping the dash, the space and the letter from
    // "12-34 5a6" leaves 123456.
    void typeCodeAndCheck(LockForm& form) {
        form.setCode(QStringLiteral("12-34 5a6"));
        ASSERT_EQ(form.code(), QStringLiteral("123456"));
        form.primary();
        settle(form);
    }

    test::LockTestRig rig;
    TestHttpServer server{{.scheme = TestHttpServer::Scheme::https}};
    // Built from the rig's clock and the server's address and certificate, so it must stay
    // declared after both.
    LockMail mail{server.url(QStringLiteral("/")), rig.clock, {server.certificate()}};
    std::unique_ptr<QSignalSpy> finished;
};

} // namespace

TEST_F(LockFormTest, TurnOnWalksEmailCodePassword) {
    rig.make();
    auto form = make(Purpose::turnOn);
    EXPECT_EQ(form->step(), Step::email);
    EXPECT_EQ(form->heading(), QStringLiteral("Lock Brimvale with a password"));
    EXPECT_FALSE(form->primaryEnabled());
    form->setEmail(QStringLiteral("not an address"));
    EXPECT_FALSE(form->primaryEnabled());
    form->primary(); // Return with a rejected address does nothing
    EXPECT_EQ(server.requestCount(), 0);
    form->setEmail(QStringLiteral("  ana@example.com\n"));
    ASSERT_TRUE(form->primaryEnabled());
    form->primary();
    form->primary(); // a second press while sending is ignored
    settle(*form);
    // One request in total shows that neither the rejected address nor the second press reached
    // the server.
    EXPECT_EQ(server.requestCount(), 1);
    // The spaces and the line break around the typed address are gone from what is sent.
    EXPECT_EQ(server.requests()[0].body, R"({"email":"ana@example.com"})");
    ASSERT_EQ(form->step(), Step::code);
    EXPECT_TRUE(form->topNote().contains(QStringLiteral("ana@example.com")));

    // The resend waits 30 s, counting down on the clock.
    EXPECT_EQ(form->resendTitle(), QStringLiteral("Send again in 30 s"));
    EXPECT_FALSE(form->resendEnabled());
    rig.clock.advance(7);
    EXPECT_EQ(form->resendTitle(), QStringLiteral("Send again in 23 s"));
    rig.clock.advance(23);
    EXPECT_EQ(form->resendTitle(), QStringLiteral("Send again"));
    EXPECT_TRUE(form->resendEnabled());

    form->setCode(QStringLiteral("12345"));
    EXPECT_FALSE(form->primaryEnabled());
    typeCodeAndCheck(*form);
    // The id is the one the /code reply handed out, so the form has to carry it from the first
    // request to the second.
    EXPECT_EQ(server.requests().back().body, R"({"code":"123456","id":"req-7"})");
    ASSERT_EQ(form->step(), Step::password);
    EXPECT_FALSE(form->showsTouchIDSwitch());
    EXPECT_EQ(form->primaryTitle(), QStringLiteral("Turn on lock"));

    // The mismatch line appears only once the second entry is as long as the first and differs.
    // Equal entries still need six characters before the button is enabled.
    const struct {
        const char* password;
        const char* repeated;
        bool mismatch;
        bool ready;
    } entries[] = {
        {"1234567", "123456", false, false}, // shorter second entry: no line yet
        {"1234567", "1234568", true, false},
        {"12345", "12345", false, false}, // too short
        {"123456", "123456", false, true},
    };
    for (const auto& e : entries) {
        form->setPassword(QString::fromUtf8(e.password));
        form->setRepeated(QString::fromUtf8(e.repeated));
        EXPECT_EQ(form->showsMismatch(), e.mismatch) << e.password << "/" << e.repeated;
        EXPECT_EQ(form->primaryEnabled(), e.ready) << e.password << "/" << e.repeated;
    }
    form->primary();
    settle(*form);
    ASSERT_EQ(finished->count(), 1);
    // The signal's first argument tells whether the form succeeded (true) or was left (false).
    EXPECT_TRUE(finished->at(0).at(0).toBool());
    ASSERT_TRUE(rig.lock->hasRecord());
    EXPECT_EQ(rig.lock->email(), QStringLiteral("ana@example.com"));
    EXPECT_FALSE(rig.lock->record()->touchID); // no biometrics: off although the switch was on
    EXPECT_FALSE(rig.lock->isLocked());
}

TEST_F(LockFormTest, ChangeEmailAndChangePasswordStartWithTheProof) {
    rig.writeRecord("secret1");
    rig.make();
    // A lock with a record starts locked, and changes to a locked lock are refused, so it is
    // unlocked first.
    rig.lock->unlock(UnlockWay::password);
    {
        auto form = make(Purpose::changeEmail);
        // A wrong password keeps the form on the identity step, where the same block can be tried
        // again.
        prove(*form, QStringLiteral("wrong"));
        EXPECT_EQ(form->step(), Step::identity);
        EXPECT_EQ(form->identity()->problem(), QStringLiteral("That password isn't right."));
        prove(*form);
        ASSERT_EQ(form->step(), Step::email);
        // The stored address is not filled in; the new one has to be typed.
        EXPECT_TRUE(form->email().isEmpty());
        form->setEmail(QStringLiteral("new@example.org"));
        form->primary();
        settle(*form);
        typeCodeAndCheck(*form);
        ASSERT_EQ(finished->count(), 1);
        EXPECT_EQ(rig.lock->email(), QStringLiteral("new@example.org"));
    }
    {
        auto form = make(Purpose::changePassword);
        prove(*form);
        ASSERT_EQ(form->step(), Step::password);
        EXPECT_EQ(form->primaryTitle(), QStringLiteral("Save password"));
        // A refused save keeps the form and the old password.
        rig.fail(FileSecretStore::Step::rename, EACCES);
        form->setPassword(QStringLiteral("another1"));
        form->setRepeated(QStringLiteral("another1"));
        form->primary();
        settle(*form);
        // No finished signal means the form stays open after the refused write.
        EXPECT_EQ(finished->count(), 0);
        EXPECT_EQ(
            form->problem(),
            QStringLiteral("The lock's private file on this computer didn't accept the change. Try again."));
        // The typed password is kept, so the next press can retry without any new input.
        EXPECT_EQ(form->password(), QStringLiteral("another1"));
        rig.heal();
        form->primary();
        settle(*form);
        ASSERT_EQ(finished->count(), 1);
        EXPECT_TRUE(rig.check(QStringLiteral("another1")));
    }
}

TEST_F(LockFormTest, TurnOffNeedsTheProofAndReportsAFailedDelete) {
    rig.writeRecord("secret1");
    rig.make();
    rig.lock->unlock(UnlockWay::password);
    auto form = make(Purpose::turnOff);
    rig.fail(FileSecretStore::Step::unlink, EIO);
    // Turning off has no further step: passing the proof starts the delete at once, without a
    // press of the primary button.
    prove(*form);
    EXPECT_EQ(finished->count(), 0);
    EXPECT_FALSE(form->problem().isEmpty());
    EXPECT_TRUE(rig.lock->isOn());
    rig.heal();
    // A second form is made for the retry, and its new spy counts only its own signals.
    auto again = make(Purpose::turnOff);
    prove(*again);
    ASSERT_EQ(finished->count(), 1);
    EXPECT_TRUE(finished->at(0).at(0).toBool());
    EXPECT_FALSE(rig.lock->isOn());
}

TEST_F(LockFormTest, ResetUsesTheStoredAddressAndServiceFailuresKeepTheStep) {
    rig.writeRecord("secret1", QStringLiteral("ana@example.com"));
    rig.make();
    // The lock is still locked here. The code check later in this test is what proves the reset
    // and lets the new password through.
    auto form = make(Purpose::reset);
    EXPECT_EQ(form->step(), Step::intro);
    EXPECT_EQ(form->cancelTitle(), QStringLiteral("Back"));
    // The address is masked to its first letter and three bullets, since this is shown before
    // anyone has proven who they are.
    EXPECT_TRUE(form->topNote().contains(QStringLiteral("a\u2022\u2022\u2022@example.com")));

    server.queueReply("/code", Reply::json(429, "{}"));
    form->primary();
    settle(*form);
    EXPECT_EQ(form->step(), Step::intro);
    EXPECT_EQ(form->problem(), QStringLiteral("Too many codes were asked for. Try again in an hour."));
    // The queued 429 is used up, so the same press now gets the standing reply and moves on.
    form->primary();
    settle(*form);
    ASSERT_EQ(form->step(), Step::code);
    EXPECT_TRUE(form->problem().isEmpty());
    // Only the display is masked; the request carries the full stored address.
    EXPECT_EQ(server.requests().back().body, R"({"email":"ana@example.com"})");
    EXPECT_TRUE(form->topNote().contains(QStringLiteral("a\u2022\u2022\u2022@example.com")));

    // A failed resend leaves "Send again" offered at once.
    rig.clock.advance(30);
    server.queueReply("/code", Reply::json(429, "{}"));
    form->resend();
    settle(*form);
    EXPECT_TRUE(form->resendEnabled());

    server.queueReply("/check", Reply::json(403, "{}"));
    typeCodeAndCheck(*form);
    EXPECT_EQ(form->step(), Step::code);
    // The rejected code stays in the field, so a single wrong digit can be corrected.
    EXPECT_EQ(form->code(), QStringLiteral("123456"));
    EXPECT_EQ(form->problem(), QStringLiteral("That code isn't right. Check the latest email from us."));
    typeCodeAndCheck(*form);
    ASSERT_EQ(form->step(), Step::password);

    // Leaving while the save runs does not stop it: it still reports success.
    form->setPassword(QStringLiteral("brand new"));
    form->setRepeated(QStringLiteral("brand new"));
    form->primary();
    ASSERT_TRUE(form->isBusy());
    form->cancel();
    settle(*form);
    // Two signals arrive in order: false from cancel(), then true when the save that was already
    // running completes.
    ASSERT_EQ(finished->count(), 2);
    EXPECT_FALSE(finished->at(0).at(0).toBool());
    EXPECT_TRUE(finished->at(1).at(0).toBool());
    EXPECT_TRUE(rig.check(QStringLiteral("brand new")));
}

TEST(LockFormCode, FilterKeepsTheFirstSixDigits) {
    // The digits are 12345678 once the rest is dropped, and the cut after six leaves 123456.
    EXPECT_EQ(LockForm::filteredCode(QStringLiteral("12a-3 4567 8")), QStringLiteral("123456"));
    EXPECT_EQ(LockForm::filteredCode(QStringLiteral("abc")), QString());
    // The first two characters are Arabic-Indic digits, which Unicode also classes as digits, so a
    // general digit test would let them in.
    EXPECT_EQ(LockForm::filteredCode(QStringLiteral("\u0661\u0662 98")),
              QStringLiteral("98")); // ASCII digits only
}

// The first argument is the seconds left to wait, the second whether the last try was wrong. A
// running wait wins over the wrong-password line, as 30 with true shows. Seconds are padded to two
// places: 61 gives 1:01.
TEST(ProveIdentityText, CountdownAndWrongPassword) {
    EXPECT_EQ(ProveIdentity::problemText(30, true),
              QStringLiteral("Too many wrong tries. Try again in 0:30."));
    EXPECT_EQ(ProveIdentity::problemText(900, false),
              QStringLiteral("Too many wrong tries. Try again in 15:00."));
    EXPECT_EQ(ProveIdentity::problemText(61, false),
              QStringLiteral("Too many wrong tries. Try again in 1:01."));
    EXPECT_EQ(ProveIdentity::problemText(0, true), QStringLiteral("That password isn't right."));
    EXPECT_EQ(ProveIdentity::problemText(0, false), QString());
}

TEST(ProveIdentityBlock, BackOffDisablesTheFieldAndCountsDown) {
    test::LockTestRig rig;
    rig.writeRecord("secret1");
    rig.make();
    ProveIdentity proof(*rig.lock, rig.clock, QStringLiteral("Unlock"), true);
    QSignalSpy passed(&proof, &ProveIdentity::passed);
    proof.check(); // empty: nothing
    EXPECT_EQ(rig.runner.submitted, 0);
    for (int i = 0; i < 5; ++i) {
        // Set anew in each round, because every check empties the field.
        proof.setPassword(QStringLiteral("wrong"));
        proof.check();
        proof.check(); // a second Return while checking: one check only
        rig.settle();
        EXPECT_TRUE(proof.password().isEmpty());
    }
    // Ten presses gave five checks, so the second press of each round was dropped.
    EXPECT_EQ(rig.runner.submitted, 5);
    EXPECT_EQ(proof.problem(), QStringLiteral("Too many wrong tries. Try again in 0:30."));
    EXPECT_FALSE(proof.fieldEnabled());
    proof.setPassword(QStringLiteral("secret1"));
    // Even the right password cannot be submitted while the wait runs.
    EXPECT_FALSE(proof.canCheck());
    QSignalSpy redraws(&proof, &ProveIdentity::changed);
    rig.clock.advance(10);
    // At least one redraw per second is needed for the countdown text to keep up with the clock.
    EXPECT_GE(redraws.count(), 10);
    EXPECT_EQ(proof.problem(), QStringLiteral("Too many wrong tries. Try again in 0:20."));
    rig.clock.advance(20);
    // With the wait over, the text falls back to the wrong-password line, since the last try did
    // fail.
    EXPECT_EQ(proof.problem(), QStringLiteral("That password isn't right."));
    EXPECT_TRUE(proof.canCheck());
    // The password typed during the wait is still in the field, so no retyping is needed.
    proof.check();
    rig.settle();
    ASSERT_EQ(passed.count(), 1);
    EXPECT_EQ(passed.at(0).at(0).toInt(), int(UnlockWay::password));

    // The account password, in the app's own field.
    EXPECT_TRUE(proof.showsAccountPassword());
    proof.openAccountPassword();
    EXPECT_TRUE(proof.asksAccountPassword());
    proof.setAccountPassword(QStringLiteral("account secret"));
    proof.checkAccountPassword();
    rig.settle();
    ASSERT_EQ(passed.count(), 2);
    EXPECT_EQ(passed.at(1).at(0).toInt(), int(UnlockWay::accountPassword));
    // Success closes the account password field and empties it, so the secret does not linger in
    // the form.
    EXPECT_FALSE(proof.asksAccountPassword());
    EXPECT_TRUE(proof.accountPassword().isEmpty());
}

// A build without the code service: the lock goes on with a password alone, and a forgotten password
// is reset after the account password.
class LockFormWithoutServiceTest : public LockFormTest {
protected:
    // Shares the spy with make(), so the latest form made by either one is the one counted.
    std::unique_ptr<LockForm> makeWithoutService(Purpose purpose) {
        auto form = std::make_unique<LockForm>(purpose, *rig.lock, noService, rig.clock, rig.biometrics);
        finished = std::make_unique<QSignalSpy>(form.get(), &LockForm::finished);
        return form;
    }
    // An empty URL is what marks the service as absent. The fixture's server still runs, which
    // lets the test show that nothing was sent to it.
    LockMail noService{QUrl(), rig.clock};
};

TEST_F(LockFormWithoutServiceTest, TurnOnTakesAPasswordAloneAndResetTakesTheAccountPassword) {
    rig.make();
    {
        auto form = makeWithoutService(Purpose::turnOn);
        // Without a service there is no email or code step, so the form opens directly on the
        // password.
        EXPECT_EQ(form->step(), Step::password);
        EXPECT_EQ(form->heading(), QStringLiteral("Lock Brimvale with a password"));
        EXPECT_TRUE(form->topNote().startsWith(QStringLiteral("This locks the app.")));
        EXPECT_EQ(form->bottomNote(), LockForm::noCodeServiceNote(true));
        EXPECT_EQ(form->primaryTitle(), QStringLiteral("Turn on lock"));
        form->setPassword(QStringLiteral("secret1"));
        form->setRepeated(QStringLiteral("secret1"));
        form->primary();
        settle(*form);
        ASSERT_EQ(finished->count(), 1);
        EXPECT_TRUE(finished->at(0).at(0).toBool());
        ASSERT_TRUE(rig.lock->hasRecord());
        // The address was never asked for, so the record holds none.
        EXPECT_EQ(rig.lock->email(), QString());
        EXPECT_EQ(server.requestCount(), 0);
    }
    // Turning on leaves the lock open, so it is locked by hand to reset it as from the lock
    // screen.
    rig.lock->lock();
    auto form = makeWithoutService(Purpose::reset);
    ASSERT_EQ(form->step(), Step::account);
    EXPECT_EQ(form->heading(), QStringLiteral("Set a new password"));
    EXPECT_EQ(form->resetWay(), UnlockWay::accountPassword);
    EXPECT_FALSE(form->primaryEnabled());
    form->setAccountPassword(QStringLiteral("not it"));
    form->primary();
    settle(*form);
    EXPECT_EQ(form->step(), Step::account);
    EXPECT_EQ(form->problem(), QStringLiteral("That password isn't right."));
    // Unlike a rejected code, a wrong account password is cleared from its field.
    EXPECT_TRUE(form->accountPassword().isEmpty());
    form->setAccountPassword(QStringLiteral("account secret"));
    form->primary();
    settle(*form);
    // The account password takes the place of the emailed code as proof, and from here the reset
    // continues as usual.
    ASSERT_EQ(form->step(), Step::password);
    form->setPassword(QStringLiteral("brand new"));
    form->setRepeated(QStringLiteral("brand new"));
    form->primary();
    settle(*form);
    ASSERT_EQ(finished->count(), 1);
    EXPECT_TRUE(finished->at(0).at(0).toBool());
    EXPECT_TRUE(rig.check(QStringLiteral("brand new")));
    EXPECT_EQ(server.requestCount(), 0);
}
