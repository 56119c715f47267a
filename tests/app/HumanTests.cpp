/*
 * Checks the texts that Human makes for people: rough durations, where a folder lies, menu
 * shortcuts and titles without their mnemonic marks. Each test feeds fixed inputs to static
 * functions of Human and compares the whole resulting string, so a change of wording, rounding or
 * quote marks fails here. The fixture sets the locale before each test, since the digit grouping
 * depends on it.
 */
#include "theme/Human.h"

#include <QKeySequence>
#include <QLocale>
#include <gtest/gtest.h>
#include <limits>
#include <pwd.h>
#include <unistd.h>

using brimvale::Human;

namespace {

class HumanTest : public testing::Test {
protected:
    // The default locale is process-wide. US English gives the comma in "about 1,500 hours"; a
    // machine's own locale could group the digits differently.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(HumanTest, Durations) {
    struct Case {
        double seconds;
        const char* text;
    };
    // The pairs sit on both sides of each rounding step: 89 s is 1.48 minutes and gives 1, 90 s is
    // 1.5 and gives 2. The unit is picked before rounding, so 3599 s stays "about 60 minutes" and
    // only 3600 s becomes an hour.
    const Case cases[] = {
        {0, "less than a minute"},
        {-5, "less than a minute"},
        {59.9, "less than a minute"},
        {60, "about 1 minute"},
        {89, "about 1 minute"},
        {90, "about 2 minutes"},
        {3599, "about 60 minutes"},
        {3600, "about 1 hour"},
        {5399, "about 1 hour"},
        {5400, "about 2 hours"},
        {3600.0 * 1500, "about 1,500 hours"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Human::duration(c.seconds).toStdString(), c.text);
    }
    // Infinity has no whole number of hours to show, so only the prefix is left, with its trailing
    // space.
    EXPECT_EQ(Human::duration(std::numeric_limits<double>::infinity()).toStdString(), "about ");
}

TEST_F(HumanTest, Places) {
    // The core's drive rule: "/media" and "/run/media" hold this user's drives only.
    const std::string me = getpwuid(geteuid())->pw_name;
    struct Case {
        std::string folder;
        const char* text;
    };
    // A drive is named by the folder just below its mount root, and anything deeper is dropped.
    // The mount root alone names no drive, nor does another user's folder under "/media".
    const Case cases[] = {
        {"/Volumes/Photos Drive/WhatsApp Media", "on the drive \u201CPhotos Drive\u201D"},
        {"/Volumes/Photos Drive", "on the drive \u201CPhotos Drive\u201D"},
        {"/Volumes", "on this computer"},
        {"/media/" + me + "/Backup/WhatsApp", "on the drive \u201CBackup\u201D"},
        {"/media/" + me, "on this computer"},
        {"/media/someone-else-entirely/Backup", "on this computer"},
        {"/run/media/" + me + "/USB Stick", "on the drive \u201CUSB Stick\u201D"},
        {"/run/media/" + me, "on this computer"},
        {"/home/anna/WhatsApp Media", "on this computer"},
        {"/", "on this computer"},
        // The path is standardised first: "." and ".." never smuggle a drive name in or out.
        {"/Volumes/../home/anna", "on this computer"},
        {"/home/../media/" + me + "/./Backup/", "on the drive \u201CBackup\u201D"},
        {"//Volumes//Photos//x", "on the drive \u201CPhotos\u201D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(Human::place(QString::fromStdString(c.folder)).toStdString(), c.text);
    }
}

TEST_F(HumanTest, MenuShortcutsAndTitles) {
    EXPECT_EQ(Human::shortcut(QStringLiteral("Ctrl+N")), "Ctrl+N");
    EXPECT_EQ(Human::shortcut(QStringLiteral("Ctrl+,")), "Ctrl+,");
    EXPECT_EQ(Human::shortcut(QStringLiteral("Ctrl+Shift+L")), "Ctrl+Shift+L");
    EXPECT_EQ(Human::shortcut(QVariant::fromValue(QKeySequence(QStringLiteral("Ctrl+Q")))), "Ctrl+Q");
    EXPECT_EQ(Human::shortcut(QVariant()), "");
    EXPECT_EQ(Human::shortcut(QString()), "");

    EXPECT_EQ(Human::withoutMnemonic(QStringLiteral("&File")), "File");
    // A doubled ampersand stands for one literal ampersand, while a single one before a letter is
    // removed. One at the very end marks no letter and stays.
    EXPECT_EQ(Human::withoutMnemonic(QStringLiteral("Photos && Videos")), "Photos & Videos");
    EXPECT_EQ(Human::withoutMnemonic(QStringLiteral("Ends in &")), "Ends in &");
    EXPECT_EQ(Human::withoutMnemonic(QStringLiteral("Plain")), "Plain");
}

} // namespace
