/*
 * Runs the backup parser end to end on backups written to disk, then checks the returned content,
 * the staging folder and the errors raised. The fixture tests describe a backup as a plan, let the
 * fixture code write it, in some cases alter the written manifest database or folders, and then
 * parse it. The temporary folder is redirected into the test's own directory, so staging folders
 * left behind after a failed parse can be counted. After a successful parse the staging folder
 * belongs to the test, which has to look at the staged files before it calls cleanupStaging. The
 * last two tests call static helpers directly and need no backup folder.
 */
#include "core/backup/BackupParser.h"
#include "core/backup/BackupTestSupport.h"
#include "core/backup/PropertyList.h"
#include "core/sqlite/SQLiteDatabase.h"
#include "core/sqlite/SQLiteError.h"
#include "fixture/BackupFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace dunmere;
namespace fx = dunmere::fixture;

namespace {

const std::string kPersonJID = "4915112345678@s.whatsapp.net";
const std::string kGroupJID = "120363012345678901@g.us";

// The three media rows take three different routes: a plain file, a file with an extra thumbnail
// row, and a row whose stored copy is absent. A parse therefore gives 2 entries, 1 thumbnail, 1
// missing copy and 1000 + 5000 = 6000 bytes. Several tests below rely on these counts, so a change
// here changes their expected values.
fx::BackupPlan smallBackup() {
    fx::BackupPlan plan;
    plan.whatsapp.chats = {{kPersonJID, "Anna Meyer", 0}, {kGroupJID, "Family", 1}};
    plan.whatsapp.contacts = {
        {.whatsAppID = kPersonJID, .fullName = "Anna Meyer", .phoneNumber = "+4915112345678"}};
    // The chat number is the position in the chats list above, and the path is built from the same
    // JID, so the two have to be changed together. The upper-case JPG is deliberate input for the
    // check that extensions come back in lower case.
    plan.whatsapp.media = {
        {.chat = 0, .relativePath = fx::mediaPath(kPersonJID, 1, "JPG"), .size = 1000, .date = 1700000000.0},
        {.chat = 1,
         .relativePath = fx::mediaPath(kGroupJID, 2, "mp4"),
         .size = 5000,
         .date = 1700001000.0,
         .messageType = fx::kVideoMessage,
         .thumbnail = true},
        {.chat = 1, .relativePath = fx::mediaPath(kGroupJID, 3, "opus"), .size = 300, .missingBlob = true},
    };
    return plan;
}

// GoogleTest builds a new object of this type for each test, so no test sees staging folders made
// by another.
struct BackupParserTest : ::testing::Test {
    test::TempDir dir;
    // Has to stay below dir: its initializer uses dir, and members are destroyed in reverse order,
    // so TMPDIR is restored before the directory holding it goes away.
    test::ScopedTemporaryFolder tmp{dir / "tmp"};
};

// Looks only at direct children of the folder and picks them by name prefix. The prefix has to
// match the one the parser uses, otherwise the checks for zero leftovers would pass without
// testing anything.
std::size_t stagingFolders(const fs::path& tmp) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(tmp)) {
        if (e.path().filename().string().starts_with("dunmere_stage_")) {
            ++n;
        }
    }
    return n;
}

// Takes over root and frees it, so a caller must not use or free the node afterwards. Child nodes
// belong to their parent once they are added, which is why freeing the root is enough.
Blob plistBytes(plist_t root) {
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &out, &length);
    // The bytes are copied into the Blob first, because the buffer belongs to the plist library
    // and is released on the next line.
    Blob bytes(out, out + length);
    plist_to_bin_free(out);
    plist_free(root);
    return bytes;
}

// A keyed archive whose "$objects" are the given dictionaries (after "$null").
Blob archiveWithLastModified(const std::vector<std::optional<std::int64_t>>& values) {
    plist_t root = plist_new_dict();
    plist_t objects = plist_new_array();
    // The first object is a string and not a dictionary, so the code that searches the objects has
    // to step over elements of another type.
    plist_array_append_item(objects, plist_new_string("$null"));
    for (const auto& v : values) {
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "Size", plist_new_uint(1));
        // An empty optional gives a dictionary that has a size but no date key, which is a
        // different case from a date of zero.
        if (v) {
            // The cast wraps negative values: -5 is stored as 2^64 - 5, a huge unsigned number
            // that must still not be taken for a date.
            plist_dict_set_item(d, "LastModified", plist_new_uint(static_cast<std::uint64_t>(*v)));
        }
        plist_array_append_item(objects, d);
    }
    plist_dict_set_item(root, "$objects", objects);
    return plistBytes(root);
}

} // namespace

TEST_F(BackupParserTest, ReadsMediaStagesDatabasesAndCountsWhatWasPassedOver) {
    auto plan = smallBackup();
    // Starts from the default plan for the second app, so its databases are written as well and
    // only the chats and media need filling in.
    plan.business = fx::AppPlan{};
    plan.business->chats = {{"447700900123@s.whatsapp.net", "Shop", 0}};
    plan.business->media = {{.chat = 0,
                             .relativePath = fx::mediaPath("447700900123@s.whatsapp.net", 9, "pdf"),
                             .size = 77,
                             .date = 1690000000.0,
                             .messageType = fx::kDocumentMessage}};
    const fs::path backup = fx::writeBackup(plan, dir / "backups");

    const ParsedBackupContent content = BackupParser().parse(backup);
    EXPECT_EQ(content.backupDir, backup);
    EXPECT_FALSE(content.isEncrypted);
    // Two domains for each of the two apps: the shared group domain and the app's own domain.
    EXPECT_EQ(content.domainsFound.size(), 4u);
    // Stops the test here if a path is absent, because the optionals are dereferenced below.
    ASSERT_TRUE(content.chatStorageURL && content.contactsDBURL && content.businessChatStorageURL &&
                content.businessContactsDBURL);
    EXPECT_EQ(*content.chatStorageURL, content.tempStagingDir / "ChatStorage.sqlite");
    // Both apps name their database ChatStorage.sqlite, so the second one needs a subfolder of its
    // own; in a single folder one copy would overwrite the other.
    EXPECT_EQ(*content.businessChatStorageURL, content.tempStagingDir / "business" / "ChatStorage.sqlite");
    EXPECT_EQ(test::readFile(*content.chatStorageURL),
              test::readFile(fx::blobPath(backup, fx::kSharedDomain, "ChatStorage.sqlite")));
    EXPECT_TRUE(content.tempStagingDir.filename().string().starts_with("dunmere_stage_"));
    EXPECT_EQ(content.tempStagingDir.parent_path(), tmp.path());
    // Masking with perms::all leaves the nine read, write and execute bits. The result has to be
    // exactly 0700, so group and others get no access to the copied chats.
    EXPECT_EQ(fs::status(content.tempStagingDir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(content.tempStagingDir / "business").permissions() & fs::perms::all,
              fs::perms::owner_all);

    // Two personal media and one business one; the thumbnail and the missing voice note are counted.
    ASSERT_EQ(content.mediaEntries.size(), 3u);
    EXPECT_EQ(content.thumbnailsCount, 1);
    EXPECT_EQ(content.missingBlobsCount, 1);
    // The sum is 6077. The 300 bytes planned for the missing voice note and the size of the
    // thumbnail are not part of it.
    EXPECT_EQ(content.totalMediaBytes, 1000 + 5000 + 77);
    const BackupMediaEntry& photo = content.mediaEntries[0];
    EXPECT_EQ(photo.domain, fx::kSharedDomain);
    EXPECT_EQ(photo.relativePath, plan.whatsapp.media[0].relativePath);
    // The ID is worked out again from domain and path, so a parser that mixed up the columns of
    // two rows would fail here.
    EXPECT_EQ(photo.fileID, fx::fileID(fx::kSharedDomain, photo.relativePath));
    EXPECT_EQ(photo.blobURL, fx::blobPath(backup, fx::kSharedDomain, photo.relativePath));
    // The path ends in ".JPG"; the extension is lowered while relativePath above keeps its
    // original case.
    EXPECT_EQ(photo.fileExtension, "jpg");
    EXPECT_EQ(photo.fileSize, 1000);
    ASSERT_TRUE(photo.modifiedDate);
    // Comparing doubles for equality works here because a whole number of seconds of this size is
    // represented exactly.
    EXPECT_EQ(secondsSince1970(*photo.modifiedDate), 1700000000.0);
    EXPECT_EQ(content.mediaEntries[2].domain, fx::kBusinessSharedDomain);

    content.cleanupStaging();
    EXPECT_FALSE(fs::exists(content.tempStagingDir));
    content.cleanupStaging(); // already gone: nothing happens
}

TEST_F(BackupParserTest, ParentFolderOfBackupsReadsTheFirstDeviceFolderByName) {
    auto first = smallBackup();
    first.udid = "AAAA0001";
    auto second = fx::BackupPlan{};
    second.udid = "BBBB0002";
    // The folder that sorts second is written first, so a parser that took folders in order of
    // creation would pick the wrong one.
    fx::writeBackup(second, dir / "backups");
    fx::writeBackup(first, dir / "backups");
    // The digit 0 sorts before A, so this folder is first by name. It has to be skipped for what
    // it contains, otherwise AAAA0001 would not be the result.
    test::writeFile(dir / "backups" / "0-not-a-backup" / "readme.txt", "x");

    EXPECT_EQ(BackupParser::resolveDeviceBackupDir(dir / "backups"), dir / "backups" / "AAAA0001");
    const auto content = BackupParser().parse(dir / "backups");
    EXPECT_EQ(content.backupDir, dir / "backups" / "AAAA0001");
    // The count also tells the two devices apart, since the plan of BBBB0002 lists no media.
    EXPECT_EQ(content.mediaEntries.size(), 2u);
    content.cleanupStaging();

    // A folder holding no backup at all is returned unchanged.
    EXPECT_EQ(BackupParser::resolveDeviceBackupDir(dir / "backups" / "0-not-a-backup"),
              dir / "backups" / "0-not-a-backup");
}

TEST_F(BackupParserTest, RefusesEncryptedBackupsBeforeLookingAtTheManifestDatabase) {
    auto plan = smallBackup();
    plan.encrypted = true;
    // With the database left out as well, a parser that checked for it first would report
    // manifestDBMissing. Getting the encryption error therefore proves the order of the checks.
    plan.writeManifestDB = false;
    const fs::path backup = fx::writeBackup(plan, dir / "backups");
    try {
        (void)BackupParser().parse(backup);
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below does not catch it.
        FAIL() << "an encrypted backup was parsed";
    } catch (const BackupParserError& e) {
        EXPECT_EQ(e.kind(), BackupParserError::Kind::encryptedBackupUnsupportedDirectly);
        EXPECT_EQ(
            std::string(e.what()),
            "The backup at " + backup.string() +
                " is encrypted (Manifest.db is encrypted). Encrypted backup manifest decryption requires an "
                "unencrypted backup or a decryption pass.");
    }
    EXPECT_EQ(stagingFolders(tmp.path()), 0u);

    // An XML manifest without the key, or with it false, reads as unencrypted.
    auto plain = smallBackup();
    // The udid names the device folder, so this backup lands beside the encrypted one and does not
    // overwrite it.
    plain.udid = "XML";
    plain.xmlManifestPlist = true;
    const auto content = BackupParser().parse(fx::writeBackup(plain, dir / "backups"));
    EXPECT_EQ(content.mediaEntries.size(), 2u);
    content.cleanupStaging();
}

TEST_F(BackupParserTest, MissingManifestFilesGiveTheirErrors) {
    auto noPlist = fx::BackupPlan{};
    noPlist.udid = "NOPLIST";
    noPlist.writeManifestPlist = false;
    const fs::path a = fx::writeBackup(noPlist, dir / "a");
    try {
        (void)BackupParser().parse(a);
        FAIL();
    } catch (const BackupParserError& e) {
        EXPECT_EQ(e.kind(), BackupParserError::Kind::manifestPlistMissing);
        EXPECT_EQ(std::string(e.what()), "Manifest.plist not found in backup directory: " + a.string());
    }

    auto noDB = fx::BackupPlan{};
    noDB.udid = "NODB";
    noDB.writeManifestDB = false;
    const fs::path b = fx::writeBackup(noDB, dir / "b");
    try {
        (void)BackupParser().parse(b);
        FAIL();
    } catch (const BackupParserError& e) {
        EXPECT_EQ(e.kind(), BackupParserError::Kind::manifestDBMissing);
        EXPECT_EQ(std::string(e.what()), "Manifest.db not found in backup directory: " + b.string());
    }

    // This folder still has no Manifest.db, yet the error is now about the property list. The list
    // is therefore read before the database is looked for.
    test::writeFile(b / "Manifest.plist", "this is not a property list");
    EXPECT_THROW((void)BackupParser().parse(b), PropertyListError);
    EXPECT_EQ(stagingFolders(tmp.path()), 0u);

    // This error is built by hand because parse does not throw when the chat database is absent;
    // it returns content with an empty chatStorageURL.
    EXPECT_EQ(
        std::string(BackupParserError::chatStorageMissing().what()),
        "ChatStorage.sqlite was not found in WhatsApp's backup data. WhatsApp may have end-to-end encrypted "
        "backups enabled or may not be included in this backup.");
}

TEST_F(BackupParserTest, BackupWithoutMessengerDataGivesEmptyContentAndAnEmptyStagingFolder) {
    fx::BackupPlan plan;
    plan.whatsapp.chatStorage = false;
    plan.whatsapp.contactsDB = false;
    plan.whatsapp.profilePictures = false;
    // No rows at all in the messenger's domains: remove its preferences row by writing none.
    const fs::path backup = fx::writeBackup(plan, dir / "backups");
    {
        // The inner block closes the connection before the parser opens the same file.
        SQLiteDatabase db((backup / "Manifest.db").string(), SQLiteDatabase::OpenMode::readWrite);
        // LIKE ignores the case of ASCII letters in SQLite, so the lower-case pattern also matches
        // domains spelled "WhatsApp".
        db.run("DELETE FROM Files WHERE domain LIKE '%whatsapp%';");
    }
    const auto content = BackupParser().parse(backup);
    EXPECT_TRUE(content.domainsFound.empty());
    EXPECT_TRUE(content.mediaEntries.empty());
    EXPECT_FALSE(content.chatStorageURL || content.contactsDBURL || content.businessChatStorageURL ||
                 content.businessContactsDBURL);
    EXPECT_EQ(content.thumbnailsCount + content.missingBlobsCount + content.totalMediaBytes, 0);
    // The staging folder and its subfolder are made even when there is nothing to copy, so a
    // caller has to clean up after an empty result too.
    EXPECT_TRUE(fs::is_directory(content.tempStagingDir / "business"));
    EXPECT_TRUE(fs::is_empty(content.tempStagingDir / "business"));
    content.cleanupStaging();
}

TEST_F(BackupParserTest, WhichRowsAreMediaAndThumbnailsCountedBeforeTheStoredCopy) {
    fx::BackupPlan plan;
    // Profile pictures add rows to the manifest, and none of them may turn up in the lists and
    // counts expected below.
    plan.whatsapp.profilePictures = true;
    plan.whatsapp.chats = {{kPersonJID, "Anna", 0}};
    const std::string shared = fx::kSharedDomain;
    // The three accepted paths contain "/Media/" with a slash on both sides; not-media.jpg only
    // begins with "Media/" and is left out. The two "gone" rows have no content: the .thumb counts
    // as a thumbnail although its copy is absent, and the .jpg counts as missing. The row with
    // flags 2 is neither listed nor counted, and neither is the one from the foreign domain.
    plan.extraRows = {
        {.domain = shared, .relativePath = "Message/Media/x@s.whatsapp.net/a/b/one.HEIC", .content = "1"},
        {.domain = shared, .relativePath = "Library/Media/two.jpg", .content = "22"},
        {.domain = shared, .relativePath = "Media/x@s.whatsapp.net/Media/three.jpg", .content = "333"},
        {.domain = shared, .relativePath = "Media/x@s.whatsapp.net/a/not-media.jpg", .content = "no"},
        {.domain = shared, .relativePath = "Message/Media/x@s.whatsapp.net/a/b/gone.thumb"},
        {.domain = shared, .relativePath = "Message/Media/x@s.whatsapp.net/a/b/gone.jpg"},
        {.domain = "CameraRollDomain", .relativePath = "Message/Media/elsewhere.jpg", .content = "no"},
        {.domain = shared, .relativePath = "Message/Media/x@s.whatsapp.net/folder.jpg", .flags = 2},
    };
    const fs::path backup = fx::writeBackup(plan, dir / "backups");
    const auto content = BackupParser().parse(backup);
    std::vector<std::string> paths;
    for (const auto& e : content.mediaEntries) {
        // Joining path and extension lets one comparison check both values and the order of the
        // entries.
        paths.push_back(e.relativePath + ":" + e.fileExtension);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"Message/Media/x@s.whatsapp.net/a/b/one.HEIC:heic",
                                               "Library/Media/two.jpg:jpg",
                                               "Media/x@s.whatsapp.net/Media/three.jpg:jpg"}));
    EXPECT_EQ(content.thumbnailsCount, 1);
    EXPECT_EQ(content.missingBlobsCount, 1);
    // 1 + 2 + 3 bytes, the lengths of the three contents that were accepted.
    EXPECT_EQ(content.totalMediaBytes, 6);
    content.cleanupStaging();
}

// The stored copies are looked at a chunk of rows at a time on several threads while the manifest is
// still read: a backup of several chunks still gives its entries, sizes and dates in row order.
TEST_F(BackupParserTest, ManyRowsKeepTheManifestsOrderAndTheirOwnFacts) {
    fx::RandomOptions options;
    // A fixed seed keeps the generated backup the same from run to run, so a failure can be
    // repeated.
    options.seed = 3;
    options.chats = 20;
    options.media = 3000;
    // All files have the same length, which lets the total be checked as the number of entries
    // times 3.
    options.mediaSize = 3;
    options.businessChats = 2;
    options.businessMedia = 400;
    options.missingShare = 0.1;
    const fx::WrittenBackup written = fx::writeBackupDetailed(fx::randomBackup(options), dir / "backups");
    const auto content = BackupParser().parse(written.dir);

    std::vector<std::string> expected;
    std::int64_t thumbnails = 0;
    std::int64_t missing = 0;
    for (const auto& m : written.media) {
        // Thumbnails are tested before missing copies, as in the parser. With the branches
        // swapped, a thumbnail without a stored copy would move from one count to the other.
        if (m.thumbnail) {
            ++thumbnails;
        } else if (m.missingBlob) {
            ++missing;
        } else {
            expected.push_back(m.domain + "|" + m.relativePath + "|" + m.fileID + "|" + m.blobPath.string());
        }
    }
    SQLiteDatabase manifest((written.dir / "Manifest.db").string(), true);
    std::vector<std::string> found;
    for (const auto& e : content.mediaEntries) {
        found.push_back(e.domain + "|" + e.relativePath + "|" + e.fileID + "|" + e.blobURL);
        EXPECT_EQ(e.fileSize, 3);
        std::optional<Blob> metadata;
        // Fetches the metadata of this very entry by its ID, so a date that a worker thread
        // attached to the wrong row would show.
        manifest.query("SELECT file FROM Files WHERE fileID = ?;", {e.fileID},
                       [&](const SQLiteRow& row) { metadata = row.blob(0); });
        ASSERT_TRUE(metadata) << e.relativePath;
        EXPECT_EQ(e.modifiedDate, BackupParser::lastModified(*metadata)) << e.relativePath;
        // The comparison above also holds when both dates are empty, so this line makes sure there
        // is a date at all.
        ASSERT_TRUE(e.modifiedDate) << e.relativePath;
    }
    // Guards against a generated backup too small to fill several chunks; without it the order
    // check could pass trivially.
    ASSERT_GT(expected.size(), 3000u);
    // Vector equality is sensitive to order, so entries put together in the order the threads
    // finished would fail even if none were lost.
    EXPECT_EQ(found, expected);
    EXPECT_GT(thumbnails, 0);
    EXPECT_GT(missing, 0);
    EXPECT_EQ(content.thumbnailsCount, thumbnails);
    EXPECT_EQ(content.missingBlobsCount, missing);
    EXPECT_EQ(content.totalMediaBytes, std::int64_t(expected.size()) * 3);
    content.cleanupStaging();
}

TEST_F(BackupParserTest, StagesTheSharedDomainsChatDatabaseAndOnlyTheCompanionsItHas) {
    auto plan = smallBackup();
    plan.whatsapp.walOnly = true;
    plan.whatsapp.shmRow = false;
    // An older copy in the app's own domain, listed first: the shared app-group domain must still win.
    plan.extraRows = {
        {.domain = fx::kAppDomain, .relativePath = "Documents/ChatStorage.sqlite", .content = "old"}};
    const fs::path backup = fx::writeBackup(plan, dir / "backups");
    const auto content = BackupParser().parse(backup);
    ASSERT_TRUE(content.chatStorageURL);
    // This has to come before the staged copy is opened below, because SQLite may move the log
    // into the main file and so change its bytes.
    EXPECT_EQ(test::readFile(*content.chatStorageURL),
              test::readFile(fx::blobPath(backup, fx::kSharedDomain, "ChatStorage.sqlite")));
    EXPECT_TRUE(fs::exists(content.tempStagingDir / "ChatStorage.sqlite-wal"));
    // Also has to come before the open, since SQLite creates a -shm file itself when it uses a
    // database with a write-ahead log.
    EXPECT_FALSE(fs::exists(content.tempStagingDir / "ChatStorage.sqlite-shm"));
    // The staged copy holds the chats although they live only in its log.
    SQLiteDatabase staged(content.chatStorageURL->string(), false);
    std::int64_t chats = 0;
    staged.query("SELECT count(*) FROM ZWACHATSESSION;", [&](const SQLiteRow& r) { chats = *r.int64(0); });
    // Both chats of smallBackup. Had the -wal file not been copied along, the main file alone
    // would lack them.
    EXPECT_EQ(chats, 2);
    content.cleanupStaging();
}

TEST_F(BackupParserTest, ChatDatabaseWithoutStoredCopyIsNotStaged) {
    auto plan = smallBackup();
    // The chat database's stored copy is left out. That must not stop the contacts database from
    // being staged.
    plan.whatsapp.chatStorageBlob = false;
    const auto content = BackupParser().parse(fx::writeBackup(plan, dir / "backups"));
    EXPECT_FALSE(content.chatStorageURL);
    EXPECT_TRUE(content.contactsDBURL);
    EXPECT_FALSE(fs::exists(content.tempStagingDir / "ChatStorage.sqlite"));
    content.cleanupStaging();
}

TEST_F(BackupParserTest, RowsWithoutAStoredCopyIDArePassedOver) {
    auto plan = smallBackup();
    const std::string shared = fx::kSharedDomain;
    plan.extraRows = {
        {.domain = fx::kAppDomain, .relativePath = "Documents/ChatStorage.sqlite", .content = "old"},
        {.domain = shared, .relativePath = "Message/Media/x@s.whatsapp.net/a/b/no-id.jpg", .content = "1"},
    };
    const fs::path backup = fx::writeBackup(plan, dir / "backups");
    {
        SQLiteDatabase db((backup / "Manifest.db").string(), SQLiteDatabase::OpenMode::readWrite);
        // The domain condition leaves the older copy in the app's own domain with its ID, so it
        // remains a tempting fallback for the parser.
        db.run("UPDATE Files SET fileID = NULL WHERE domain = ? AND relativePath IN ('ChatStorage.sqlite', "
               "'Message/Media/x@s.whatsapp.net/a/b/no-id.jpg');",
               {shared});
        // Leaving write-ahead mode folds pending changes into Manifest.db, so the parser finds
        // them in the main file.
        db.execute("PRAGMA journal_mode=DELETE;");
    }
    const auto content = BackupParser().parse(backup);
    // The chosen chat database row has no id: nothing is staged, not even the app's own older copy.
    EXPECT_FALSE(content.chatStorageURL);
    EXPECT_FALSE(fs::exists(content.tempStagingDir / "ChatStorage.sqlite"));
    EXPECT_TRUE(content.contactsDBURL);
    // A media row without an id is neither listed nor counted as missing.
    EXPECT_EQ(content.mediaEntries.size(), 2u);
    // The one missing copy is the voice note from smallBackup; the row without an ID adds nothing.
    EXPECT_EQ(content.missingBlobsCount, 1);
    content.cleanupStaging();
}

TEST_F(BackupParserTest, StoredCopyIDsThatLeaveTheBackupFolderCountAsMissing) {
    // The file really exists, so an ID that was followed to it would give an entry with a size and
    // not a missing copy.
    test::writeFile(dir / "outside" / "secret.jpg", "private file outside the backup");
    fx::BackupPlan plan;
    plan.udid = "UNSAFE";
    const std::string shared = fx::kSharedDomain;
    // Takes the ID as a std::string so that the one with an embedded NUL keeps all five bytes. No
    // content is given, so whatever lies at a row's location is put there by the test.
    auto row = [&](std::string id, std::string name) {
        return fx::ManifestRow{.domain = shared,
                               .relativePath = "Message/Media/x@s.whatsapp.net/a/b/" + name,
                               .fileID = std::move(id)};
    };
    // A stored copy lies in a folder named after the first two characters of its ID, so
    // "linkedcopy" is looked up as li/linkedcopy. The IDs cover dot segments, embedded slashes, an
    // empty ID, links, a folder and a NUL.
    plan.extraRows = {row("..", "1.jpg"),
                      row(".", "2.jpg"),
                      row("../../outside/secret.jpg", "3.jpg"),
                      row("ab/../../x", "4.jpg"),
                      row("..secret.jpg", "5.jpg"),
                      row("", "6.jpg"),
                      row("linkedcopy", "7.jpg"),
                      row("foldercopy", "8.jpg"),
                      row("zz-linked-folder", "9.jpg"),
                      row(std::string("ab\0cd", 5), "10.jpg")};
    // The chat database's row names a path outside the backup folder too.
    plan.extraRows.push_back(
        {.domain = shared, .relativePath = "ChatStorage.sqlite", .fileID = "../outside/secret.jpg"});
    // Keeps the fixture from writing a regular chat database row that could be chosen in place of
    // the one added above.
    plan.whatsapp.chatStorage = false;
    const fs::path backup = fx::writeBackup(plan, dir / "backups");
    fs::create_directories(backup / "li");
    // The ID itself is well formed here and the path stays inside the backup; only the target of
    // the link is outside.
    fs::create_symlink(dir / "outside" / "secret.jpg", backup / "li" / "linkedcopy");
    fs::create_directories(backup / "fo" / "foldercopy");
    // Now the two-character folder is the link. The file copied below is a regular one, so
    // checking just the last path component would not notice.
    fs::create_directory_symlink(dir / "outside", backup / "zz");
    fs::copy_file(dir / "outside" / "secret.jpg", dir / "outside" / "zz-linked-folder");
    // What the id with a NUL would name if it were cut short there.
    test::writeFile(backup / "ab" / "ab", "not the file the row names");

    const auto content = BackupParser().parse(backup);
    EXPECT_TRUE(content.mediaEntries.empty());
    // One for each row built by the lambda, so this number has to grow with the list. The chat
    // database row is not counted.
    EXPECT_EQ(content.missingBlobsCount, 10);
    // Its ID begins with "..", so the lookup would go to UNSAFE/../../outside/secret.jpg, which is
    // the existing file. It must not be staged all the same.
    EXPECT_FALSE(content.chatStorageURL);
    content.cleanupStaging();
}

TEST_F(BackupParserTest, StagingFolderIsRemovedWhenTheParseFailsAfterMakingIt) {
    fs::create_directories(dir / "broken");
    fx::BackupPlan plan;
    plan.udid = "BROKEN";
    // The fixture leaves the database out so that the block below can create one with its own
    // table layout.
    plan.writeManifestDB = false;
    const fs::path backup = fx::writeBackup(plan, dir / "broken");
    {
        // A manifest without the "file" column: the media query fails after staging began.
        SQLiteDatabase db((backup / "Manifest.db").string(), SQLiteDatabase::OpenMode::readWrite);
        db.execute(
            "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER);");
        db.run("INSERT INTO Files VALUES ('0123', ?, 'Message/Media/a@s.whatsapp.net/x/y/z.jpg', 1);",
               {std::string(fx::kSharedDomain)});
        db.execute("PRAGMA journal_mode=DELETE;");
    }
    // The database file exists, so the check for a missing manifest passes and the error comes
    // from SQLite itself.
    EXPECT_THROW((void)BackupParser().parse(backup), SQLiteError);
    // After an exception the caller has no content object to clean up with, so the parser has to
    // remove the folder on its own.
    EXPECT_EQ(stagingFolders(tmp.path()), 0u);
}

TEST(BackupParserLastModified, TakesTheFirstPositiveValueOfTheObjects) {
    EXPECT_EQ(secondsSince1970(*BackupParser::lastModified(archiveWithLastModified({0, 1600000000}))),
              1600000000.0);
    // The dictionary without a date is passed over and 42 wins over 7: position in the array
    // decides, not which date is later or smaller.
    EXPECT_EQ(secondsSince1970(*BackupParser::lastModified(archiveWithLastModified({std::nullopt, 42, 7}))),
              42.0);
    EXPECT_FALSE(BackupParser::lastModified(archiveWithLastModified({std::nullopt, 0, -5})));
    EXPECT_FALSE(BackupParser::lastModified(archiveWithLastModified({})));
    // Bytes that are no property list, or no bytes at all, give an empty result and not an
    // exception.
    EXPECT_FALSE(BackupParser::lastModified(Blob{'n', 'o', 'p', 'e'}));
    EXPECT_FALSE(BackupParser::lastModified(Blob{}));

    // A real value as "LastModified", and the fixture's own archive form.
    plist_t root = plist_new_dict();
    plist_t objects = plist_new_array();
    plist_t d = plist_new_dict();
    // The fraction has to survive, so the value must not pass through an integer; 1234.5 is exact
    // in binary and can be compared directly.
    plist_dict_set_item(d, "LastModified", plist_new_real(1234.5));
    plist_array_append_item(objects, d);
    plist_dict_set_item(root, "$objects", objects);
    EXPECT_EQ(secondsSince1970(*BackupParser::lastModified(plistBytes(root))), 1234.5);
    EXPECT_EQ(secondsSince1970(*BackupParser::lastModified(fx::fileMetadataBlob("a/b.jpg", 10, 1700000123))),
              1700000123.0);
    // The generated archive keeps its path whatever the characters.
    const std::string path = "Message/Media/x@s.whatsapp.net/a/b/Ødegaard 🎶.jpg";
    // The letter and the emoji are outside ASCII, and the emoji takes a surrogate pair in UTF-16,
    // so a writer that counted bytes as characters would damage the path.
    const Blob blob = fx::fileMetadataBlob(path, 10, 5);
    const auto parsed =
        PropertyList::parse(std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
    ASSERT_TRUE(parsed);
    // In the fixture's archive, object 1 is the file's dictionary and object 2 its path string.
    EXPECT_EQ(parsed->root()["$objects"].at(2).string(), path);
    EXPECT_EQ(parsed->root()["$objects"].at(1)["Size"].number(), 10.0);
}

// The comparison fixes the order as well: each list starts with the shared group domain, the one
// whose chat database is preferred over the app's own copy.
TEST(BackupParserDomains, SplitsTheFixedListIntoPersonalAndBusiness) {
    EXPECT_EQ(BackupParser::personalDomains(),
              (std::vector<std::string>{"AppDomainGroup-group.net.whatsapp.WhatsApp.shared",
                                        "AppDomain-net.whatsapp.WhatsApp"}));
    EXPECT_EQ(BackupParser::businessDomains(),
              (std::vector<std::string>{"AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared",
                                        "AppDomain-net.whatsapp.WhatsAppSMB"}));
}
