/*
 * Presses through the lock's QML screens with simulated mouse and keys, and checks both what is
 * visible and what the AppLock behind them did. A test prepares the record, calls rig.make(),
 * builds a model over that lock and loads a QML file with the model as a property. The helpers
 * click and type end in settle(), which runs background work, draws a frame and fails on a QML
 * warning. Network replies take real time, so after a step that talks to the server the test calls
 * waitIdle, which loops until the form is no longer busy.
 */
#include "QmlTestSupport.h"
#include "fakes/TestHttpServer.h"
#include "lock/LockForm.h"
#include "lock/LockMail.h"
#include "lock/LockScreenModel.h"
#include "lock/LockSettingsModel.h"
#include "lock/LockTestRig.h"
#include "platform/BusyRegistry.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using namespace brimvale;
using brimvale::test::TestHttpServer;

namespace {

class LockViews : public testing::Test {
protected:
    // Returns null, with a failed expectation, when the file does not load or its root is not an
    // item, so callers assert on the result before they use it.
    QQuickItem* load(const char* file, const QVariantMap& properties, QSize size = {900, 760}) {
        auto* item = qobject_cast<QQuickItem*>(qml.createFromFile(file, properties));
        EXPECT_NE(item, nullptr) << qml.warnings.join("\n").toStdString();
        if (item)
            item->setSize(size);
        // The window takes the item's size, so that the points click() computes lie inside it.
        qml.window.resize(size);
        settle();
        return item;
    }
    void settle() {
        qml.window.show();
        rig.settle();
        // The picture is thrown away. Grabbing it forces a render, which finishes pending layout
        // before sizes and visibility are read.
        qml.window.grabWindow();
        EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
    }
    // More than one item may carry the name. A visible one wins; a hidden one is returned only
    // when there is no other, so its properties can still be read. Null means that no item has the
    // name.
    QQuickItem* child(QQuickItem* root, const char* name) {
        const auto found = root->findChildren<QQuickItem*>(QString::fromLatin1(name));
        for (QQuickItem* item : found)
            if (item->isVisible())
                return item;
        return found.isEmpty() ? nullptr : found.front();
    }
    // Hidden and absent give the same answer, so a test does not depend on whether the QML hides a
    // part or does not create it.
    bool shown(QQuickItem* root, const char* name) {
        QQuickItem* item = child(root, name);
        return item != nullptr && item->isVisible();
    }
    void click(QQuickItem* root, const char* name) {
        QQuickItem* item = child(root, name);
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on
        // without the click.
        ASSERT_TRUE(item && item->isVisible()) << name;
        ASSERT_TRUE(item->isEnabled()) << name;
        // Mouse events are sent to the window, so the item's centre has to be turned into scene
        // coordinates first.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&qml.window, Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    // Runs the event loop until the form's operation ended (the deadline only guards against a hang).
    void waitIdle(LockForm& form) {
        QDeadlineTimer deadline(15'000);
        while (form.isBusy() && !deadline.hasExpired()) {
            // The rig's own settle() is enough while waiting; the frame and the warning check come
            // once, after the loop.
            rig.settle();
            QThread::msleep(1);
        }
        settle();
    }
    // The same for a form its owner lets go of once it has finished.
    void waitIdle(const QPointer<LockForm>& form) {
        QDeadlineTimer deadline(15'000);
        // The pointer turns null when the form is destroyed, and any round may do that, so it is
        // tested before each isBusy().
        while (form && form->isBusy() && !deadline.hasExpired()) {
            rig.settle();
            QThread::msleep(1);
        }
        settle();
    }
    void type(QQuickItem* root, const char* field, const QString& text) {
        // The click gives the field the keyboard focus; the keys then go to the window, which
        // passes them on. Text has to stay within Latin-1, as toLatin1() turns other characters
        // into 0.
        click(root, field);
        for (const QChar c : text)
            QTest::keyClick(&qml.window, c.toLatin1());
        settle();
    }

    test::LockTestRig rig;
    BusyRegistry busy;
    TestHttpServer server{{.scheme = TestHttpServer::Scheme::https}};
    // Built from the server's address and certificate and the rig's clock, so it has to stand
    // below both.
    LockMail mail{server.url(QStringLiteral("/")), rig.clock, {server.certificate()}};
    test::QmlFixture qml; // last, so that the views go before the models they show
};

} // namespace

TEST_F(LockViews, LockScreenUnlocksWithThePasswordAndShowsTheSavingNote) {
    rig.writeRecord("secret1");
    rig.make();
    LockScreenModel model(*rig.lock, busy, mail, rig.clock, rig.biometrics);
    QQuickItem* screen = load("qml/lock/LockScreen.qml", {{"model", QVariant::fromValue(&model)}});
    ASSERT_TRUE(screen);
    EXPECT_TRUE(shown(screen, "lockTitle"));
    EXPECT_FALSE(shown(screen, "unreadableText"));
    EXPECT_FALSE(shown(screen, "savingNote"));
    EXPECT_TRUE(shown(screen, "forgotButton"));
    // The address is shown masked: of "ana" only the first letter stays, while the domain remains
    // whole.
    EXPECT_EQ(model.forgotHelp(), QStringLiteral("We'll email a code to a\u2022\u2022\u2022@example.com"));
    // The password field is still empty, so there is nothing to check.
    EXPECT_FALSE(child(screen, "checkButton")->isEnabled());

    {
        // The hold ends with this block, and the note has to disappear with it.
        BusyRegistry::Hold saving = busy.hold(BusyRegistry::Work::syncImport);
        settle();
        EXPECT_TRUE(shown(screen, "savingNote"));
    }
    settle();
    EXPECT_FALSE(shown(screen, "savingNote"));

    type(screen, "passwordField", QStringLiteral("wrong"));
    click(screen, "checkButton");
    EXPECT_TRUE(rig.lock->isLocked());
    EXPECT_TRUE(shown(screen, "passwordProblem"));
    // The refused text must not be in the way any more: keys added behind it would give
    // "wrongsecret1", which does not unlock.
    type(screen, "passwordField", QStringLiteral("secret1"));
    // The Return key has to do the same as the check button did above.
    QTest::keyClick(&qml.window, Qt::Key_Return);
    settle();
    EXPECT_FALSE(rig.lock->isLocked());
    // Two tries but one event: a refused password is not reported as an unlock.
    ASSERT_EQ(rig.usage.eventsNamed("app_unlocked").size(), 1u);
}

TEST_F(LockViews, ResetRoadReplacesTheLockContentAndBackReturnsToIt) {
    rig.writeRecord("secret1");
    rig.make();
    LockScreenModel model(*rig.lock, busy, mail, rig.clock, rig.biometrics);
    QQuickItem* screen = load("qml/lock/LockScreen.qml", {{"model", QVariant::fromValue(&model)}});
    ASSERT_TRUE(screen);
    click(screen, "forgotButton");
    EXPECT_TRUE(model.isResetting());
    EXPECT_FALSE(shown(screen, "lockTitle"));
    EXPECT_TRUE(shown(screen, "resetForm"));
    click(screen, "cancelButton");
    EXPECT_FALSE(model.isResetting());
    EXPECT_TRUE(shown(screen, "lockTitle"));
    // Entering the reset and leaving it again must not open the lock.
    EXPECT_TRUE(rig.lock->isLocked());
}

TEST_F(LockViews, UnreadableRecordOffersOnlyTheAccountPassword) {
    // The lock is on but no record was written, so there is nothing to compare a password with.
    rig.defaults.setValue(QLatin1String(AppLock::kOnKey), true);
    rig.make();
    LockScreenModel model(*rig.lock, busy, mail, rig.clock, rig.biometrics);
    QQuickItem* screen = load("qml/lock/LockScreen.qml", {{"model", QVariant::fromValue(&model)}});
    ASSERT_TRUE(screen);
    EXPECT_TRUE(shown(screen, "unreadableText"));
    EXPECT_FALSE(shown(screen, "passwordField"));
    EXPECT_FALSE(shown(screen, "forgotButton"));
    click(screen, "accountPasswordButton");
    EXPECT_TRUE(shown(screen, "accountPasswordBlock"));
    type(screen, "accountPasswordField", QStringLiteral("account secret"));
    click(screen, "accountCheckButton");
    EXPECT_FALSE(rig.lock->isLocked());
    // The account password does more than unlock here: with no usable record left, the lock is
    // turned off as well.
    EXPECT_FALSE(rig.lock->isOn());
}

TEST_F(LockViews, LockTabOpensTheFormForEachPurposeAndLocksNow) {
    rig.make();
    LockSettingsModel settings(*rig.lock, mail, rig.clock, rig.biometrics);
    QQuickItem* tab =
        load("qml/lock/LockSettings.qml", {{"settings", QVariant::fromValue(&settings)}}, {640, 620});
    ASSERT_TRUE(tab);
    EXPECT_TRUE(shown(tab, "lockOffRow"));
    EXPECT_FALSE(shown(tab, "lockOnRow"));
    // The rig has NoBiometrics, so this row stays away with the lock off and, further down, with
    // it on.
    EXPECT_FALSE(shown(tab, "touchIDRow"));
    click(tab, "setUpButton");
    ASSERT_NE(settings.form(), nullptr);
    EXPECT_EQ(settings.form()->purpose(), LockForm::Purpose::turnOn);
    click(tab, "cancelButton");
    EXPECT_EQ(settings.form(), nullptr);
    EXPECT_FALSE(rig.lock->isOn());

    // Turns the lock on without the form. The helper returns nullopt on success, hence
    // ASSERT_FALSE.
    ASSERT_FALSE(rig.turnOn(QStringLiteral("secret1"), QStringLiteral("ana@example.com")));
    settle();
    EXPECT_TRUE(shown(tab, "lockOnRow"));
    EXPECT_TRUE(shown(tab, "emailRow"));
    EXPECT_FALSE(shown(tab, "touchIDRow"));
    EXPECT_FALSE(shown(tab, "lockOffRow"));
    const struct {
        const char* button;
        LockForm::Purpose purpose;
    } buttons[] = {
        {"changePasswordButton", LockForm::Purpose::changePassword},
        {"changeEmailButton", LockForm::Purpose::changeEmail},
        {"turnOffButton", LockForm::Purpose::turnOff},
    };
    // These forms are left through identityCancelButton, while setting up used cancelButton. Each
    // round must end without a form, or the next press would be judged by the old one.
    for (const auto& b : buttons) {
        click(tab, b.button);
        ASSERT_NE(settings.form(), nullptr) << b.button;
        EXPECT_EQ(settings.form()->purpose(), b.purpose) << b.button;
        click(tab, "identityCancelButton");
        EXPECT_EQ(settings.form(), nullptr) << b.button;
    }
    click(tab, "lockNowButton");
    EXPECT_TRUE(rig.lock->isLocked());
}

// Walks one form from address to code to new password, with the server accepting both requests,
// and ends with a stored record.
TEST_F(LockViews, LockFormStepsArePressedThrough) {
    server.setReply("/code", TestHttpServer::Reply::json(200, R"({"id":"req-1"})"));
    server.setReply("/check", TestHttpServer::Reply::json(200, "{}"));
    rig.make();
    LockForm form(LockForm::Purpose::turnOn, *rig.lock, mail, rig.clock, rig.biometrics);
    bool done = false;
    // Only finished(true) sets the flag; a form that ends with false leaves the last check to
    // fail.
    QObject::connect(&form, &LockForm::finished, [&](bool ok) { done = ok; });
    QQuickItem* view =
        load("qml/lock/LockFormPreview.qml", {{"form", QVariant::fromValue(&form)}}, {480, 560});
    ASSERT_TRUE(view);
    EXPECT_FALSE(child(view, "primaryButton")->isEnabled());
    type(view, "emailField", QStringLiteral("ana@example.com"));
    click(view, "primaryButton");
    waitIdle(form);
    ASSERT_EQ(form.step(), LockForm::Step::code);
    EXPECT_FALSE(child(view, "resendButton")->isEnabled());
    type(view, "codeField", QStringLiteral("9"));
    // A new code empties the field.
    rig.clock.advance(30);
    settle();
    click(view, "resendButton");
    waitIdle(form);
    // The first code and the resent one. The code has not been checked yet, so nothing else was
    // asked of the server.
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(child(view, "codeField")->property("text").toString(), QString());
    // Only the digits stay: "12a3-456" loses the letter and the dash and becomes 123456. The field
    // is checked as well as the form, because the cleaned text has to find its way back to the
    // screen.
    type(view, "codeField", QStringLiteral("12a3-456"));
    EXPECT_EQ(form.code(), QStringLiteral("123456"));
    EXPECT_EQ(child(view, "codeField")->property("text").toString(), QStringLiteral("123456"));
    QTest::keyClick(&qml.window, Qt::Key_Return);
    waitIdle(form);
    ASSERT_EQ(form.step(), LockForm::Step::password);
    type(view, "newPasswordField", QStringLiteral("secret12"));
    // Differs from the first entry in its last character, which is enough for the mismatch line.
    type(view, "repeatedField", QStringLiteral("secret13"));
    EXPECT_TRUE(shown(view, "mismatchLine"));
    EXPECT_FALSE(shown(view, "touchIDSwitch"));
    // Set on the form, so the text already in the field need not be deleted key by key.
    form.setRepeated(QStringLiteral("secret12"));
    settle();
    click(view, "primaryButton");
    waitIdle(form);
    EXPECT_TRUE(done);
    EXPECT_TRUE(rig.lock->hasRecord());
}

TEST_F(LockViews, LockedSettingsShowsOnlyWhereToUnlock) {
    // Loaded with no model and before any lock was made, so the page has to work without either.
    QQuickItem* placeholder = load("qml/lock/LockedSettings.qml", {}, {600, 460});
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(child(placeholder, "lockedSettingsText")->property("text").toString(),
              QStringLiteral("Unlock Brimvale to change its settings."));
}

// A build without the code service, through the buttons: the tab says how the lock works, turns it on
// with a password alone, and the lock screen's reset goes through the account password.
TEST_F(LockViews, WithoutACodeServiceTheTabTurnsTheLockOnWithAPasswordAlone) {
    // An empty address stands for a build without the service; LockMail then answers unavailable
    // without sending anything.
    LockMail noService(QUrl(), rig.clock);
    rig.make();
    LockSettingsModel settings(*rig.lock, noService, rig.clock, rig.biometrics);
    QQuickItem* tab =
        load("qml/lock/LockSettings.qml", {{"settings", QVariant::fromValue(&settings)}}, {640, 620});
    ASSERT_TRUE(tab);
    EXPECT_TRUE(shown(tab, "serviceNote"));
    EXPECT_EQ(child(tab, "serviceNote")->property("text").toString(), LockForm::noCodeServiceNote(true));
    EXPECT_EQ(child(tab, "lockOffRow")->property("detail").toString(),
              QStringLiteral("Free. A password alone locks it."));
    click(tab, "setUpButton");
    ASSERT_NE(settings.form(), nullptr);
    // The settings model drops the form once it has finished, so a plain pointer would dangle
    // inside waitIdle.
    const QPointer<LockForm> form = settings.form();
    EXPECT_FALSE(shown(tab, "emailField"));
    EXPECT_TRUE(shown(tab, "formBottomNote"));
    type(tab, "newPasswordField", QStringLiteral("secret12"));
    type(tab, "repeatedField", QStringLiteral("secret12"));
    click(tab, "primaryButton");
    waitIdle(form);
    EXPECT_EQ(settings.form(), nullptr);
    EXPECT_TRUE(rig.lock->hasRecord());
    EXPECT_TRUE(shown(tab, "lockOnRow"));
    EXPECT_TRUE(shown(tab, "passwordRow"));
    EXPECT_FALSE(shown(tab, "emailRow"));
    // The fixture's server is still running, so the zero shows that the whole path did without it.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(LockViews, WithoutACodeServiceTheLockScreenResetsWithTheAccountPassword) {
    LockMail noService(QUrl(), rig.clock);
    // The record has a password but no email, so there is no address a code could go to.
    rig.writeRecord("secret1", QString());
    rig.make();
    LockScreenModel model(*rig.lock, busy, noService, rig.clock, rig.biometrics);
    QQuickItem* screen = load("qml/lock/LockScreen.qml", {{"model", QVariant::fromValue(&model)}});
    ASSERT_TRUE(screen);
    EXPECT_EQ(model.forgotHelp(), QStringLiteral("Set a new password with your account password"));
    EXPECT_FALSE(shown(screen, "stuckText"));
    click(screen, "forgotButton");
    ASSERT_TRUE(shown(screen, "resetAccountField"));
    // Taken while the form is open and used again after the last step, when the model may already
    // have let it go.
    const QPointer<LockForm> form = model.form();
    type(screen, "resetAccountField", QStringLiteral("account secret"));
    click(screen, "primaryButton");
    waitIdle(form);
    ASSERT_TRUE(shown(screen, "newPasswordField"));
    // Proving the account password is only half the way: the lock stays closed until a new
    // password has been set.
    EXPECT_TRUE(rig.lock->isLocked());
    type(screen, "newPasswordField", QStringLiteral("brand new"));
    type(screen, "repeatedField", QStringLiteral("brand new"));
    click(screen, "primaryButton");
    waitIdle(form);
    EXPECT_FALSE(rig.lock->isLocked());
    const auto unlocked = rig.usage.eventsNamed("app_unlocked");
    // The whole reset reports a single unlock, with the account password as the way in.
    ASSERT_EQ(unlocked.size(), 1u);
    EXPECT_EQ(unlocked[0].fields.at("way"), UsageValue::word("mac_password"));
    // Asks the lock itself, which shows that the new password was really stored and not just
    // accepted by the form.
    EXPECT_TRUE(rig.check(QStringLiteral("brand new")));
}

// Where nothing can open the lock (no account-password check, no code service), the screen says what
// to do instead of showing no control.
TEST_F(LockViews, WithNoProofAtAllTheLockScreenSaysWhatToDo) {
    // With record false only the setting is on, the unreadable state. Both states end without a
    // usable control, but each has its own opening words.
    const struct {
        bool record;
        const char* opening;
    } cases[] = {
        {true, "Forgot your password?"},
        {false, "This computer can't check your account password"},
    };
    for (const auto& c : cases) {
        // Each case gets its own rig, so that the record or setting of one does not reach the
        // next.
        test::LockTestRig local;
        // This takes away the account password as a proof; the LockMail without an address below
        // takes away the emailed code.
        local.owner.available = false;
        if (c.record)
            local.writeRecord("secret1", QString());
        else
            local.defaults.setValue(QLatin1String(AppLock::kOnKey), true);
        local.make();
        ASSERT_TRUE(local.lock->isLocked());
        LockMail none(QUrl(), local.clock);
        LockScreenModel model(*local.lock, busy, none, local.clock, local.biometrics);
        // Fixed paths are handed to the model so that the text can be searched for them; the rig's
        // real folder has a temporary name.
        model.setLockFiles(QStringLiteral("/home/ana/.config/brimvale/lock"),
                           QStringLiteral("/home/ana/.config/brimvale/settings.json"));
        QQuickItem* screen = load("qml/lock/LockScreen.qml", {{"model", QVariant::fromValue(&model)}});
        ASSERT_TRUE(screen);
        EXPECT_FALSE(shown(screen, "forgotButton"));
        EXPECT_FALSE(shown(screen, "accountPasswordButton"));
        ASSERT_TRUE(shown(screen, "stuckText")) << c.opening;
        const QString text = child(screen, "stuckText")->property("text").toString();
        EXPECT_TRUE(text.startsWith(QLatin1String(c.opening))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("/etc/pam.d/brimvale")));
        EXPECT_TRUE(text.contains(QStringLiteral("/home/ana/.config/brimvale/lock")));
        EXPECT_TRUE(
            text.contains(QStringLiteral("\"AppLockOn\" entry of /home/ana/.config/brimvale/settings.json")));
        // The screen is not deleted at the end of a round, so it is hidden to keep it out of the
        // next case's frame.
        screen->setVisible(false);
    }
}
