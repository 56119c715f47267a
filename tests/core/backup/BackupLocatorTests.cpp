/*
 * Checks how backup folders are found: which roots are searched, which subfolders count as
 * backups, in what order they are returned, and what happens when a folder cannot be listed. Tests
 * that need folders build them in a temporary directory, with the fixture writer or with
 * handwritten property lists. Home folder, environment and directory lister are passed in as
 * arguments, so the results do not hang on the settings of the user who runs the tests.
 */
#include "core/backup/BackupLocator.h"
#include "core/backup/PropertyList.h"
#include "fixture/BackupFixture.h"
#include "support/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;
using namespace dunmere;
namespace fx = dunmere::fixture;

namespace {

// Puts the body inside a top-level dictionary, so callers supply just the keys and values; an
// empty body gives an empty dictionary. The body goes in unescaped and must already be valid XML.
std::string xmlPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
           "1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>" +
           body + "</dict></plist>\n";
}

fs::filesystem_error fsError(int code) {
    return fs::filesystem_error("cannot list", "/x", std::error_code(code, std::generic_category()));
}

// A missing date becomes -1, so that comparing it with an expected date fails the check instead of
// reading an empty optional.
double seconds(const std::optional<Timestamp>& t) {
    return t ? secondsSince1970(*t) : -1;
}

} // namespace

// The desktop backup folder of a Mac home only where it exists; the extras follow, without repeats.
TEST(BackupLocatorRoots, FinderFolderOnlyWhereItExistsThenExtrasWithoutRepeats) {
    test::TempDir dir;
    const fs::path home = dir / "anna";
    const fs::path finder = home / "Library/Application Support/MobileSync/Backup";
    // Six spellings of three folders. The first two are the desktop backup folder, once with a
    // trailing slash and once with a "." step. "/srv/x/../backups" and "/srv/backups" also count
    // as one folder, and the spelling that comes first is the one returned.
    const std::vector<fs::path> extras{
        finder.string() + "/",        (home / "Library/./Application Support/MobileSync/Backup").string(),
        "/media/anna/Drive/Backups",  "/srv/x/../backups",
        "/media/anna/Drive/Backups/", "/srv/backups"};
    // The desktop backup folder has not been created yet, so the home adds nothing. An extra root
    // is passed on even though the test never creates it.
    EXPECT_TRUE(BackupLocator::candidateRoots(home, {}, {}).empty());
    EXPECT_EQ(BackupLocator::candidateRoots(home, {}, {"/srv/backups"}),
              std::vector<fs::path>{"/srv/backups"});

    fs::create_directories(finder);
    EXPECT_EQ(BackupLocator::candidateRoots(home, {}, {}), std::vector<fs::path>{finder});
    // HOME in the environment points elsewhere, yet the home argument decides where the desktop
    // backup folder is looked for.
    EXPECT_EQ(BackupLocator::candidateRoots(home, {{"HOME", "/elsewhere"}}, extras),
              (std::vector<fs::path>{finder, "/media/anna/Drive/Backups", "/srv/x/../backups"}));
}

// The copies folder follows the desktop's name for the Pictures folder ("user-dirs.dirs").
TEST(BackupLocatorRoots, CopiesFolderIsInThePicturesFolderTheDesktopNames) {
    test::TempDir dir;
    const fs::path home = dir / "home";
    // userDirs is the text of the settings file, or nullopt for no file, and pictures is the
    // folder expected from it. A value that names the home folder itself falls back to "Pictures".
    // So do an unquoted value, a longer key that merely begins with the right name, and "$HOMEx",
    // where no slash follows $HOME.
    const struct {
        const char* name;
        std::optional<std::string> userDirs;
        bool ownConfigHome;
        fs::path pictures;
    } cases[] = {
        {"no user-dirs file", std::nullopt, false, home / "Pictures"},
        {"under home", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false,
         home / "Bilder"},
        {"absolute", "XDG_PICTURES_DIR=\"/srv/photos\"\n", false, "/srv/photos"},
        {"switched off", "XDG_PICTURES_DIR=\"$HOME/\"\n", false, home / "Pictures"},
        {"unquoted or odd",
         "XDG_PICTURES_DIR=$HOME/X\nXDG_PICTURES_DIRX=\"/y\"\nXDG_PICTURES_DIR=\"$HOMEx\"\n", false,
         home / "Pictures"},
        {"in XDG_CONFIG_HOME", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n", true, home / "Fotos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are cleared so that a settings file from an earlier case cannot decide this
        // one.
        fs::remove_all(dir / "home");
        fs::remove_all(dir / "config");
        const fs::path config = c.ownConfigHome ? dir / "config" : home / ".config";
        if (c.userDirs) {
            test::writeFile(config / "user-dirs.dirs", *c.userDirs);
        }
        std::map<std::string, std::string> environment;
        if (c.ownConfigHome) {
            environment["XDG_CONFIG_HOME"] = config.string();
        }
        EXPECT_EQ(BackupLocator::defaultCopiesFolder(home, environment), c.pictures / "iPhone Copies");
        // The copies folder comes first and the extras after it. It is listed although it does not
        // exist, unlike the desktop backup folder, which is absent here because nobody created it.
        const auto roots = BackupLocator::searchRoots(home, environment, {"/extra"});
        EXPECT_EQ(roots, (std::vector<fs::path>{c.pictures / "iPhone Copies", "/extra"}));
    }
}

// Fills one root with five backups and several entries that must be passed over, then checks the
// order and the fields read from each backup. Incomplete or wrongly typed property lists leave
// single fields empty; they do not remove the backup from the list.
TEST(BackupLocatorList, ReadsBackupsNewestFirstFromTheirPropertyLists) {
    test::TempDir dir;
    const fs::path root = dir / "Backup";
    auto make = [&](std::string udid, double date) {
        fx::BackupPlan plan;
        plan.udid = std::move(udid);
        plan.deviceName = "Phone " + plan.udid;
        plan.lastBackupDate = date;
        // Listing works from the property lists alone, so the manifest database can be left out.
        plan.writeManifestDB = false;
        return fx::writeBackup(plan, root);
    };
    make("MAY1", 1714521600.0); // 2024-05-01
    const fs::path may3 = make("MAY3", 1714694400.0);
    const fs::path undated = make("UNDATED", 0);
    fs::remove(undated / "Info.plist");
    // Only "Display Name", a name of the wrong type, an encrypted flag stored as text.
    const fs::path display = root / "DISPLAY";
    test::writeFile(display / "Manifest.plist", xmlPlist("<key>IsEncrypted</key><string>true</string>"));
    // The identifier given here is reported in place of the folder name "DISPLAY".
    test::writeFile(
        display / "Info.plist",
        xmlPlist("<key>Display Name</key><string>Ben's iPhone</string><key>Product Type</key>"
                 "<integer>5</integer><key>Unique Identifier</key><string>00008030-ABC</string>"));
    const fs::path encrypted = root / "ENC";
    // With no Info.plist and no identifier in this file, the folder name "ENC" has to serve as the
    // udid.
    test::writeFile(encrypted / "Manifest.plist", xmlPlist("<key>IsEncrypted</key><true/>"));
    // Not backups: no Manifest.plist, a Manifest.plist that is not a property list, a plain file.
    test::writeFile(root / "INFOONLY" / "Info.plist", xmlPlist(""));
    test::writeFile(root / "GARBAGE" / "Manifest.plist", "garbage");
    // This one is a well-formed property list, but its top level is an array and not a dictionary,
    // so the folder is still refused.
    test::writeFile(
        root / "ARRAY" / "Manifest.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
    test::writeFile(root / ".DS_Store", "junk");

    const auto backups = BackupLocator::listBackups(root);
    std::vector<std::string> ids;
    for (const auto& b : backups) {
        ids.push_back(b.udid);
    }
    // Dated newest first, then the undated ones in name order.
    EXPECT_EQ(ids, (std::vector<std::string>{"MAY3", "MAY1", "00008030-ABC", "ENC", "UNDATED"}));
    // MAY3 is 172800 seconds, or two days, later than MAY1, so it leads the list although it was
    // written second.
    EXPECT_EQ(backups[0].url, may3);
    EXPECT_EQ(backups[0].deviceName, "Phone MAY3");
    EXPECT_EQ(backups[0].productType, "iPhone14,5");
    EXPECT_EQ(seconds(backups[0].lastBackupDate), 1714694400.0);
    EXPECT_FALSE(backups[0].isEncrypted);
    EXPECT_EQ(backups[2].deviceName, "Ben's iPhone");
    // The integer 5 is not turned into text; a product type that is not a string counts as absent.
    EXPECT_FALSE(backups[2].productType);
    // The text "true" is not a boolean, so the flag stays false.
    EXPECT_FALSE(backups[2].isEncrypted);
    EXPECT_TRUE(backups[3].isEncrypted);
    EXPECT_EQ(backups[4].url, undated);
    EXPECT_FALSE(backups[4].deviceName || backups[4].productType || backups[4].lastBackupDate);

    // A single backup folder as the root holds no backups; a missing root is no error.
    EXPECT_TRUE(BackupLocator::listBackups(may3).empty());
    EXPECT_TRUE(BackupLocator::listBackups(dir / "missing").empty());
    EXPECT_TRUE(BackupLocator::listBackups(root / ".DS_Store").empty());
    EXPECT_FALSE(BackupLocator::readBackup(root / "GARBAGE"));
}

// One folder has a pipe as its Info.plist and still counts as a backup, just without its details.
// The other has a pipe as its Manifest.plist and drops out of the list.
TEST(BackupLocatorList, PropertyListsThatAreNotPlainFilesAreNotRead) {
    // A named pipe in place of a property list must not hold up the search waiting for a writer.
    test::TempDir dir;
    const fs::path root = dir / "Backup";
    fx::BackupPlan plan;
    plan.udid = "PIPEDINFO";
    plan.writeManifestDB = false;
    // mkfifo fails if the path already exists, so the fixture must not write an Info.plist there.
    plan.writeInfoPlist = false;
    const fs::path pipedInfo = fx::writeBackup(plan, root);
    ASSERT_EQ(::mkfifo((pipedInfo / "Info.plist").c_str(), 0600), 0);
    fs::create_directories(root / "PIPEDMANIFEST");
    ASSERT_EQ(::mkfifo((root / "PIPEDMANIFEST" / "Manifest.plist").c_str(), 0600), 0);

    const auto backups = BackupLocator::listBackups(root);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0].udid, "PIPEDINFO");
    EXPECT_FALSE(backups[0].deviceName || backups[0].lastBackupDate);
    // Read directly, the pipe raises an error; it is the listing that turns this into a skipped
    // folder.
    EXPECT_THROW((void)PropertyList::read(root / "PIPEDMANIFEST" / "Manifest.plist"), PropertyListError);
}

// Gives each root its own way of failing and checks which ones discover reports, which it passes
// over, and that the good root is still reached after them.
TEST(BackupLocatorDiscover, DeniedRootsAreReportedAndOtherRootsStillSearched) {
    test::TempDir dir;
    for (const char* r : {"denied", "nested", "broken", "good"}) {
        fx::BackupPlan plan;
        plan.udid = std::string("DEV-") + r;
        plan.writeManifestDB = false;
        fx::writeBackup(plan, dir / r);
    }
    // Throws for three chosen roots and lists the others for real. Changing file modes would not
    // do, as the superuser can read such folders anyway.
    const BackupLocator::DirectoryLister lister = [&](const fs::path& folder) -> std::vector<fs::path> {
        if (folder == dir / "denied") {
            throw fsError(EACCES);
        }
        if (folder == dir / "nested") {
            try {
                throw fsError(EPERM);
            } catch (...) {
                // The outer error carries no error code, so the EPERM can be found only by
                // following the nested exception.
                std::throw_with_nested(std::runtime_error("listing failed"));
            }
        }
        if (folder == dir / "broken") {
            throw fsError(EIO);
        }
        return BackupLocator::listDirectory(folder);
    };
    // The missing root and the one with an I/O error yield neither a backup nor a denied entry.
    const auto found = BackupLocator::discover(
        {dir / "denied", dir / "missing", dir / "nested", dir / "broken", dir / "good", dir / "good"},
        lister);
    ASSERT_EQ(found.backups.size(), 2u); // the same root twice lists its backup twice
    EXPECT_EQ(found.backups[0].udid, "DEV-good");
    EXPECT_EQ(found.deniedRoots, (std::vector<fs::path>{dir / "denied", dir / "nested"}));

    try {
        (void)BackupLocator::listBackups(dir / "denied", lister);
        // Reached only if listBackups returns normally; the denial has to arrive as a Failure that
        // names the folder.
        FAIL();
    } catch (const BackupLocator::Failure& f) {
        EXPECT_EQ(f, BackupLocator::Failure::permissionDenied(dir / "denied"));
        EXPECT_EQ(std::string(f.what()), "This app is not allowed to read " + (dir / "denied").string() +
                                             "; check the folder's permissions.");
    }
    // An I/O error is no matter of permission, so listBackups lets it out as a filesystem_error,
    // whereas discover carried on past it.
    EXPECT_THROW((void)BackupLocator::listBackups(dir / "broken", lister), fs::filesystem_error);
}

TEST(BackupLocatorPermission, RecognisesPermissionErrorsDirectAndNested) {
    EXPECT_TRUE(BackupLocator::isPermissionError(fsError(EACCES)));
    EXPECT_TRUE(BackupLocator::isPermissionError(fsError(EPERM)));
    // The same code must be recognised in the system category as well as in the generic one used
    // by fsError.
    EXPECT_TRUE(BackupLocator::isPermissionError(std::system_error(EACCES, std::system_category())));
    EXPECT_TRUE(BackupLocator::isPermissionError(PropertyListError::unreadable("/x", EACCES)));
    EXPECT_FALSE(BackupLocator::isPermissionError(fsError(ENOENT)));
    EXPECT_FALSE(BackupLocator::isPermissionError(std::runtime_error("no")));
    // A null exception pointer holds no error and must give false; rethrowing it to look inside
    // would be undefined behaviour.
    EXPECT_FALSE(BackupLocator::isPermissionError(std::exception_ptr()));
    try {
        try {
            throw fsError(EACCES);
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (...) {
        // The current exception here is the outer runtime_error, with the EACCES error nested
        // inside it, so this covers the exception_ptr form together with the nested search.
        EXPECT_TRUE(BackupLocator::isPermissionError(std::current_exception()));
    }
}
