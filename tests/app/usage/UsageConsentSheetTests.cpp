/*
 * Shows the consent popup over a real UsageReporter and checks that Escape or a click outside
 * leaves it open while an answer closes it. A button press travels through the view to the
 * reporter, which stores the answer in the defaults and, for a yes, starts a session in its
 * folder. The popup closes by itself, since its `shown` binding follows the reporter's `sharing`.
 */
#include "QmlTestSupport.h"
#include "fakes/VirtualClock.h"
#include "platform/Defaults.h"
#include "support/TempDir.h"
#include "usage/UsageReporter.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace brimvale;

namespace {

class UsageConsentSheetTest : public testing::Test {
protected:
    // The opener is replaced so that a clicked link lands in `opened` and no browser starts. The
    // window gets the same size as the host item in present().
    UsageConsentSheetTest() {
        UsageReporter::Options options;
        options.folder = folder();
        options.detailsPage = QUrl("https://brimvale.example/usage-data/");
        reporter = std::make_unique<UsageReporter>(defaults, clock, options);
        reporter->setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
        qml.window.resize(800, 600);
    }

    // The folder isn't created here, so its absence later proves that the reporter wrote nothing.
    QString folder() const { return QString::fromStdString((dir / "Usage").string()); }

    // The sheet as the presenter shows it: in its popup, open while the user has not answered.
    QObject* present() {
        // The alias passes the reporter given to the host item on to the popup. `sharing` reads as
        // undefined until there is an answer.
        QObject* popup = qml.createFromText(R"(
            import QtQuick
            import Brimvale
            Item {
                property alias usage: popup.usage
                width: 800
                height: 600
                UsageConsentPopup {
                    id: popup
                    objectName: "consentPopup"
                    shown: popup.usage !== null && popup.usage.sharing === undefined
                }
            })",
                                            {{"usage", QVariant::fromValue(reporter.get())}});
        EXPECT_NE(popup, nullptr) << qml.warnings.join("\n").toStdString();
        qml.window.show();
        QCoreApplication::processEvents();
        // Callers get the popup inside, not the host item, whose visibility would say nothing
        // about the sheet.
        return popup ? popup->findChild<QObject*>("consentPopup") : nullptr;
    }
    QQuickItem* item(const char* name) { return qml.item(QString::fromLatin1(name)); }
    void click(QQuickItem* target) { qml.click(target); }

    // `reporter` comes after `defaults` and `clock`, and `qml` last, so on teardown the view goes
    // before the reporter it shows.
    dunmere::test::TempDir dir;
    Defaults defaults;
    test::VirtualClock clock;
    std::unique_ptr<UsageReporter> reporter;
    std::vector<QUrl> opened;
    test::QmlFixture qml;
};

TEST_F(UsageConsentSheetTest, EscapeAndOutsideClicksLeaveItOpenAndDontShareStoresTheAnswer) {
    QObject* popup = present();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->property("visible").toBool());
    QTest::keyClick(&qml.window, Qt::Key_Escape);
    QTest::mouseClick(&qml.window, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_TRUE(popup->property("visible").toBool());

    click(item("fullListLink"));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://brimvale.example/usage-data/")});

    click(item("dontShareButton"));
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(defaults.boolValue("UsageSharing"), false);
    EXPECT_EQ(defaults.intValue("UsageConsentVersion"), 1);
    // A no is kept in the defaults alone and must not create the usage folder.
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

// start() is never called here: the yes itself opens the session and writes both files.
TEST_F(UsageConsentSheetTest, ShareStartsASessionAtOnce) {
    QObject* popup = present();
    ASSERT_NE(popup, nullptr);
    click(item("shareButton"));
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(defaults.boolValue("UsageSharing"), true);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath("memory.json")));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath("queue.json")));
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}

} // namespace
