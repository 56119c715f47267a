/*
 * Exercises the writer that files backup media into an archive of chat and year folders and
 * records it in an SQLite index, using real files in a temporary folder. The fixture makes stored
 * blobs with matching entries, an association map says which chats each file belongs to, and every
 * write() runs a new writer over the same index, so one run hands its results to the next through
 * the index and the archive folder. File operations go through a scripted wrapper, which lets a
 * test fail, stop or observe a run at an exact step. The rule behind many tests is that a row
 * stays pending until its file has been copied to a temporary name, flushed, moved into place and
 * its folder synced. The closing tests drive the platform file operations directly.
 */
#include "core/archive/ArchiveWriter.h"

#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/FileDates.h"
#include "core/archive/ManifestLog.h"
#include "core/archive/PathSanitizer.h"
#include "core/platform/FileOperations.h"
#include "core/platform/Sha256.h"
#include "support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace dunmere {
namespace {

// The domain decides which app a file counts as. Entries under the second domain are looked up
// with a "business::" prefix and get SourceApp::business, even when no chat is found for them.
constexpr const char* kDomain = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
constexpr const char* kBusinessDomain = "AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared";
// 15 June 2024 12:00 UTC: the same year in every time zone.
const Timestamp kJune2024 = timestampFromSeconds(1718452800);
// 15 March 2023 12:00 UTC, also far enough from New Year to fall in the same year in every time
// zone. The year matters because it names a folder in the archive path.
const Timestamp kMarch2023 = timestampFromSeconds(1678881600);

// The JID and phone number stay the same whatever id is passed, so two persons made here differ as
// chats by their id alone. A null name or date stands for a chat without that information; a null
// date sends the file to "Unknown Date" unless something else dates it.
WhatsAppMediaAssociation person(std::string id, std::optional<std::string> name,
                                std::optional<Timestamp> date, SourceApp app = SourceApp::whatsapp) {
    WhatsAppMediaAssociation a;
    a.conversationID = std::move(id);
    a.conversationKind = ConversationKind::person;
    a.conversationJID = "4915112345678@s.whatsapp.net";
    a.phoneNumber = "+4915112345678";
    a.displayName = std::move(name);
    a.mediaDate = date;
    a.mappingSource = MappingSource::message;
    a.messageType = 1;
    a.sourceApp = app;
    return a;
}

// The jid serves as both conversation id and JID, so it has to be copied into the first before it
// is moved into the second. The mapping source differs from person()'s, which lets a test see that
// the value travels through to the index row.
WhatsAppMediaAssociation group(std::string jid, std::optional<std::string> name,
                               std::optional<Timestamp> date) {
    WhatsAppMediaAssociation a;
    a.conversationID = jid;
    a.conversationKind = ConversationKind::group;
    a.conversationJID = std::move(jid);
    a.displayName = std::move(name);
    a.mediaDate = date;
    a.mappingSource = MappingSource::folder;
    return a;
}

// Records what a test wants each file operation to do, around the platform's own operations.
class ScriptedFileOps : public ArchiveFileOps {
public:
    // Hooks are optional, and an empty one leaves the plain platform operation. The "before" hooks
    // run ahead of the real call, so one that throws keeps that call from happening and reaches
    // the writer just as a platform failure would. afterMove runs once the file lies at its
    // target.
    std::function<void(const fs::path&, const fs::path&)> beforeCopy;
    std::function<void(const fs::path&)> beforeFlush;
    std::function<void(const fs::path&, const fs::path&)> beforeMove;
    std::function<void(const fs::path&, const fs::path&)> afterMove;
    std::function<void(const fs::path&)> beforeSync;
    std::function<void(const fs::path&)> beforeRemove;
    std::vector<fs::path> removed;
    // Names of the copy, flush, move and sync calls in the order they began. A step is noted
    // before its hook runs, so a call that fails is listed too; removals are not.
    std::vector<std::string> steps;

    void copyItem(const fs::path& from, const fs::path& to) override {
        steps.push_back("copy");
        if (beforeCopy) {
            beforeCopy(from, to);
        }
        // Whatever the hook wrote to the target before throwing stays there, which is how a test
        // imitates a copy that broke off halfway.
        m_real.copyItem(from, to);
    }
    void flushItem(const fs::path& file) override {
        steps.push_back("flush");
        if (beforeFlush) {
            beforeFlush(file);
        }
        m_real.flushItem(file);
    }
    void moveItem(const fs::path& from, const fs::path& to) override {
        steps.push_back("move");
        if (beforeMove) {
            beforeMove(from, to);
        }
        m_real.moveItem(from, to);
        if (afterMove) {
            afterMove(from, to);
        }
    }
    void syncFolder(const fs::path& folder) override {
        steps.push_back("sync");
        if (beforeSync) {
            beforeSync(folder);
        }
        m_real.syncFolder(folder);
    }
    void removeItem(const fs::path& at) override {
        if (beforeRemove) {
            beforeRemove(at);
        }
        m_real.removeItem(at);
        removed.push_back(at);
    }

private:
    DefaultArchiveFileOps m_real;
};

// Throws the same exception type the platform operations use. The text of the error code, such as
// "No space left on device", becomes part of what(), and tests look for it in the recorded issue.
[[noreturn]] void failWith(const fs::path& p, std::errc code) {
    throw fs::filesystem_error("Injected failure", p, std::make_error_code(code));
}

class ArchiveWriterTest : public ::testing::Test {
protected:
    // Has to come first: the paths and the index below are initialised from it in declaration
    // order. Members are destroyed in reverse, so the index is gone before the folder it lives in.
    test::TempDir tmp;
    fs::path archive = tmp / "archive";
    fs::path backup = tmp / "backup";
    std::unique_ptr<ArchiveIndexStore> index = std::make_unique<ArchiveIndexStore>(archive);
    std::shared_ptr<ScriptedFileOps> ops = std::make_shared<ScriptedFileOps>();
    // Keyed by relative path, with "business::" in front for the business domain. It lasts for the
    // whole test, so later write() calls still see earlier associations; a file without a key here
    // is archived as unmapped.
    ArchiveWriter::AssociationMap map;
    // Gives every entry its own blob, also when two entries share a relative path.
    int blobs = 0;

    // Writes the stored blob and returns the entry describing it; the association map is left
    // alone. Calling it twice with one relative path yields two blobs, which is how a test
    // presents a changed file. The first entry gets "blob1" and is stored as backup/bl/blob1. The
    // extension is the text after the last dot with its case kept, so "photo.JPG" gives "JPG" and
    // "noext" gives an empty string, and lowercasing is left to the writer.
    BackupMediaEntry entry(const std::string& relativePath, std::string_view content,
                           const std::string& domain = kDomain,
                           std::optional<Timestamp> modified = std::nullopt) {
        BackupMediaEntry e;
        e.fileID = "blob" + std::to_string(++blobs);
        e.domain = domain;
        e.relativePath = relativePath;
        e.blobURL = backup / e.fileID.substr(0, 2) / e.fileID;
        test::writeFile(e.blobURL, content);
        e.fileSize = std::int64_t(content.size());
        const auto dot = relativePath.rfind('.');
        e.fileExtension = dot == std::string::npos ? "" : relativePath.substr(dot + 1);
        e.modifiedDate = modified;
        return e;
    }

    // Builds a new writer for each call, so nothing a writer remembers in memory can help the next
    // run recognise duplicates, chats or taken names. Without a manifest argument the run logs
    // none.
    WriteResult write(const std::vector<BackupMediaEntry>& entries, std::optional<std::int64_t> limit = {},
                      const ArchiveWriter::ProgressHandler& progress = {}, std::stop_token stop = {},
                      ManifestLog* manifest = nullptr) {
        ArchiveWriter writer(archive, *index, ops);
        writer.setManifest(manifest);
        return writer.writeEntries(entries, map, "RUN", limit, progress, stop);
    }

    // Sorted by id, which follows the order of insertion, so that rows[i] can be compared with the
    // i-th file stored. The limit of 1000 lies above the number of rows in any test that calls
    // this.
    std::vector<ArchivedMediaItem> items() {
        auto all = index->fetchMediaItems({}, 1000, 0);
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return all;
    }

    // Gathers the issues of all writes made so far in the test, including the notices about
    // unmapped files. Sorting makes an index into the result depend on the source path and not on
    // the order in which issues were stored.
    std::vector<std::string> issueReasons() {
        std::vector<std::string> out;
        for (const auto& issue : index->fetchIssues(std::nullopt, 1000)) {
            out.push_back(issue.sourcePath + ": " + issue.reason);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Returns -1 when the query yields no row or a null, so that a query that found nothing cannot
    // pass for a count of zero.
    std::int64_t count(const std::string& sql) {
        std::int64_t n = -1;
        index->database().query(sql, [&](const SQLiteRow& row) { n = row.int64(0).value_or(-1); });
        return n;
    }

    // Matches by the ".tmp_" prefix alone, which is wider than the writer's own test for its
    // temporary names. A user's ".tmp_notes.txt" or a folder with such a name is therefore listed
    // too, and tests can check that these survive.
    std::set<std::string> tempFiles() {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(archive)) {
            if (e.path().filename().string().starts_with(".tmp_")) {
                out.insert(e.path().lexically_relative(archive).string());
            }
        }
        return out;
    }

    // Builds the expected file name with the same PathSanitizer function and the first 8 hex
    // digits of the content's SHA-256. Tests using it check which date, type, hash and extension
    // the writer chose, not how the name is formatted.
    static std::string name(std::optional<Timestamp> date, MediaType type, std::string_view content,
                            std::string_view ext, bool conflict = false) {
        const std::string hash = platform::sha256Hex(content);
        // Declared outside the if because mediaFileName receives only a view of the text, which
        // has to stay alive until the call returns.
        std::optional<std::string> suffix;
        if (conflict) {
            suffix = "rev-" + hash.substr(0, 4);
        }
        return PathSanitizer::mediaFileName(date, type, hash.substr(0, 8), ext,
                                            suffix ? std::optional<std::string_view>(*suffix) : std::nullopt);
    }
};

// Six files cover the ways a destination is chosen: a person, a group, no association but a backup
// date, an association of unknown kind, a business chat, and a business file without an
// association. All six count as imported; only the two without an association, c and f, count as
// unmapped as well.
TEST_F(ArchiveWriterTest, FilesEachChatUnderItsFolderYearAndName) {
    const auto a = entry("Message/Media/a/photo.JPG", "alpha");
    const auto b = entry("Message/Media/b/clip.mp4", "bravo");
    const auto c = entry("Message/Media/c/voice.opus", "charlie", kDomain, kMarch2023);
    const auto d = entry("Message/Media/d/doc.pdf", "delta");
    const auto e = entry("Message/Media/e/pic.jpg", "echo", kBusinessDomain);
    const auto f = entry("Message/Media/f/pic.jpg", "foxtrot", kBusinessDomain);
    map["Message/Media/a/photo.JPG"] = {person("+4915112345678", "Ana", kJune2024)};
    map["Message/Media/b/clip.mp4"] = {group("120363001@g.us", "Family", kJune2024)};
    // An association whose chat kind is unknown still counts as a mapping. The file goes to
    // "Unassociated" with status imported and raises no issue, unlike a file with no association,
    // which goes to "Unmapped".
    auto unknownKind = person("unknown:unassociated", std::nullopt, std::nullopt);
    unknownKind.conversationKind = ConversationKind::unknown;
    map["Message/Media/d/doc.pdf"] = {unknownKind};
    // Without the prefix the business file's key would not match and it would end up unmapped, as
    // f does.
    map["business::Message/Media/e/pic.jpg"] = {
        person("+4915112345678", "Shop", kJune2024, SourceApp::business)};

    test::TempDir logDir;
    ManifestLog log(archive, "RUN");
    const WriteResult result = write({a, b, c, d, e, f}, {}, {}, {}, &log);
    log.close();

    EXPECT_EQ(result, (WriteResult{.scanned = 6, .imported = 6, .unmapped = 2}));
    const std::string ana =
        PathSanitizer::personFolderName("Ana", "+4915112345678", "4915112345678@s.whatsapp.net");
    const std::string family = PathSanitizer::groupFolderName("Family", "120363001@g.us");
    const auto rows = items();
    ASSERT_EQ(rows.size(), 6u);
    struct Expect {
        std::string relPath, convID, ext;
        ImportItemStatus status;
        SourceApp app;
        MappingSource mapping;
    };
    const std::vector<Expect> expected = {
        {"People/" + ana + "/2024/" + name(kJune2024, MediaType::photo, "alpha", "jpg"), "+4915112345678",
         "jpg", ImportItemStatus::imported, SourceApp::whatsapp, MappingSource::message},
        {"Groups/" + family + "/2024/" + name(kJune2024, MediaType::video, "bravo", "mp4"), "120363001@g.us",
         "mp4", ImportItemStatus::imported, SourceApp::whatsapp, MappingSource::folder},
        // Without a chat the backup's modification date still dates the file.
        {"Unknown Contact/Unmapped/2023/" + name(kMarch2023, MediaType::audio, "charlie", "opus"),
         "unknown:unmapped", "opus", ImportItemStatus::unmapped, SourceApp::whatsapp, MappingSource::none},
        {"Unknown Contact/Unassociated/Unknown Date/" +
             name(std::nullopt, MediaType::document, "delta", "pdf"),
         "unknown:unassociated", "pdf", ImportItemStatus::imported, SourceApp::whatsapp,
         MappingSource::message},
        {"WhatsApp Business/People/" +
             PathSanitizer::personFolderName("Shop", "+4915112345678", "4915112345678@s.whatsapp.net") +
             "/2024/" + name(kJune2024, MediaType::photo, "echo", "jpg"),
         "business:+4915112345678", "jpg", ImportItemStatus::imported, SourceApp::business,
         MappingSource::message},
        {"Unknown Contact/Unmapped/Unknown Date/" + name(std::nullopt, MediaType::photo, "foxtrot", "jpg"),
         "unknown:unmapped", "jpg", ImportItemStatus::unmapped, SourceApp::business, MappingSource::none},
    };
    // Relies on items() returning rows in the order the entries were passed, a to f.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].relPath);
        EXPECT_EQ(rows[i].archiveRelPath, expected[i].relPath);
        EXPECT_EQ(rows[i].conversationID, expected[i].convID);
        EXPECT_EQ(rows[i].fileExtension, expected[i].ext);
        EXPECT_EQ(rows[i].status, expected[i].status);
        EXPECT_EQ(rows[i].sourceApp, expected[i].app);
        EXPECT_EQ(rows[i].mappingSource, expected[i].mapping);
        // Hashes the bytes found under the recorded path, so a row pointing at another file's copy
        // fails here even if its own fields agree with each other.
        EXPECT_EQ(rows[i].contentHash, platform::sha256Hex(test::readFile(archive / rows[i].archiveRelPath)));
    }
    EXPECT_EQ(rows[0].contactName, "Ana");
    EXPECT_EQ(rows[1].groupName, "Family");
    // The source id carries the full domain, whereas the association key uses only the short
    // business prefix. Equal relative paths in the two apps therefore stay separate sources.
    EXPECT_EQ(rows[0].sourceID, std::string(kDomain) + "::Message/Media/a/photo.JPG");
    EXPECT_TRUE(FileDates::matches(kJune2024, archive / rows[0].archiveRelPath));
    EXPECT_TRUE(tempFiles().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_items WHERE status = 'pending'"), 0);

    const std::string unmapped = "Media file has no matching conversation/date entry in ChatStorage.sqlite; "
                                 "archived under Unknown Contact.";
    EXPECT_EQ(issueReasons(), (std::vector<std::string>{"Message/Media/c/voice.opus: " + unmapped,
                                                        "Message/Media/f/pic.jpg: " + unmapped}));

    // The manifest names each chat once, before its item; each item has its link.
    const auto files = ManifestLog::readAll(archive);
    ASSERT_EQ(files.size(), 1u);
    std::map<ManifestRecord::Kind, int> kinds;
    std::set<std::string> seenConversations;
    for (const auto& record : files[0]) {
        ++kinds[record.type];
        if (record.type == ManifestRecord::Kind::conversation) {
            EXPECT_TRUE(seenConversations.insert(*record.conversationID).second);
        } else {
            EXPECT_TRUE(seenConversations.contains(*record.conversationID));
        }
    }
    // Five chats for six files: Ana, Family, "unknown:unassociated", the business chat, and
    // "unknown:unmapped", which c and f share although they come from different apps.
    EXPECT_EQ(kinds[ManifestRecord::Kind::conversation], 5);
    EXPECT_EQ(kinds[ManifestRecord::Kind::item], 6);
    EXPECT_EQ(kinds[ManifestRecord::Kind::link], 6);
    // Record 0 is Ana's chat, so record 1 has to be her photo, the first item written.
    const auto& item = files[0][1];
    ASSERT_EQ(item.type, ManifestRecord::Kind::item);
    EXPECT_EQ(item.archiveRelPath, expected[0].relPath);
    EXPECT_EQ(item.status, "imported");
    EXPECT_EQ(item.mediaDate, kJune2024);
    EXPECT_EQ(item.sourceApp, "whatsapp");
}

// Content is compared before anything is stored: bytes already in the archive add links and no
// file, wherever they come from. Only a known source path with new bytes produces a second file,
// marked as a version of the first.
TEST_F(ArchiveWriterTest, SameContentElsewhereBecomesLinksAndChangedContentAVersion) {
    const auto first = entry("Message/Media/a/x.jpg", "same bytes");
    map["Message/Media/a/x.jpg"] = {person("+4915112345678", "Ana", kJune2024)};
    ASSERT_EQ(write({first}).imported, 1);
    // Kept as a copy so that the whole row can be compared again after the later runs, which must
    // not alter it.
    const auto original = items().at(0);

    // The same content sent to a group and to a second person: no new file, one link per chat.
    const auto forwarded = entry("Message/Media/g/y.jpg", "same bytes");
    map["Message/Media/g/y.jpg"] = {group("120363001@g.us", "Family", kJune2024),
                                    person("+4917000000000", "Ben", kMarch2023)};
    ManifestLog log(archive, "RUN2");
    const auto dup = write({forwarded, first}, {}, {}, {}, &log);
    log.close();
    // Duplicates are counted per file, not per chat: the forwarded picture gains two links but
    // counts once, and the first file, offered again, is the second duplicate.
    EXPECT_EQ(dup, (WriteResult{.scanned = 2, .duplicates = 2}));
    ASSERT_EQ(items().size(), 1u);
    // The ids are expected in byte order, where '+' sorts before the digits; that puts the group
    // last.
    EXPECT_EQ(index->linkedConversationIDs(original.id),
              (std::vector<std::string>{"+4915112345678", "+4917000000000", "120363001@g.us"}));
    // One source file holds two links here, one for the group and one for Ben, so a link is told
    // apart by its chat as well as by its source.
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_links WHERE source_id LIKE '%Message/Media/g/y.jpg'"), 2);
    std::vector<std::string> linkPaths;
    const auto manifests = ManifestLog::readAll(archive);
    for (const auto& r : manifests.back()) {
        if (r.type == ManifestRecord::Kind::link) {
            linkPaths.push_back(*r.archiveRelPath);
        }
    }
    // The first file's own association is a link too (already held, written again for the replay).
    EXPECT_EQ(linkPaths.size(), 3u);
    // A duplicate's links have to name the path of the file already archived, since no file was
    // written for the duplicate itself.
    for (const auto& p : linkPaths) {
        EXPECT_EQ(p, original.archiveRelPath);
    }

    // The same source path with new content: a second file marked as a version, the first one kept.
    const auto changed = entry("Message/Media/a/x.jpg", "edited bytes");
    const auto conflict = write({changed});
    // A changed file counts both as imported and as a conflict, because a new file really is
    // written.
    EXPECT_EQ(conflict, (WriteResult{.scanned = 1, .imported = 1, .conflicts = 1}));
    const auto rows = items();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], original);
    EXPECT_EQ(rows[1].status, ImportItemStatus::versionConflict);
    const std::string hash = platform::sha256Hex("edited bytes");
    // The mark is taken from the new content: "_rev-" and the first 4 hex digits of its hash,
    // placed before the extension.
    EXPECT_NE(rows[1].fileName.find("_rev-" + hash.substr(0, 4) + ".jpg"), std::string::npos)
        << rows[1].fileName;
    EXPECT_EQ(test::readFile(archive / rows[0].archiveRelPath), "same bytes");
    EXPECT_EQ(test::readFile(archive / rows[1].archiveRelPath), "edited bytes");
}

// A chat's folder is fixed by the first record of it, while its display name follows the latest
// file seen, even if that file is a duplicate. Moving the folder along with the name would break
// the paths already stored for its files.
TEST_F(ArchiveWriterTest, AChatRenamedWithinARunKeepsItsFolderAndEndsWithTheLastNameSeen) {
    // The chat's name changes from file to file and back; the duplicate names it once more.
    const auto a = entry("Message/Media/a/1.jpg", "one");
    const auto b = entry("Message/Media/a/2.jpg", "two");
    const auto c = entry("Message/Media/a/3.jpg", "three");
    const auto again = entry("Message/Media/a/4.jpg", "two");
    map["Message/Media/a/1.jpg"] = {person("+4915112345678", "Ana", kJune2024)};
    map["Message/Media/a/2.jpg"] = {person("+4915112345678", "Ana B", kJune2024)};
    map["Message/Media/a/3.jpg"] = {person("+4915112345678", "Ana", kJune2024)};
    map["Message/Media/a/4.jpg"] = {person("+4915112345678", "Ana C", kJune2024)};
    EXPECT_EQ(write({a, b, c}), (WriteResult{.scanned = 3, .imported = 3}));
    // Reads the index afresh on each call. If the chat is absent it returns an empty record, so
    // the name and folder checks fail with a readable message.
    const auto stored = [&] {
        for (const auto& chat : index->fetchConversations()) {
            if (chat.id == "+4915112345678") {
                return chat;
            }
        }
        return ConversationRecord{};
    };
    const std::string folder =
        PathSanitizer::personFolderName("Ana", "+4915112345678", "4915112345678@s.whatsapp.net");
    EXPECT_EQ(stored().displayName, "Ana");
    EXPECT_EQ(stored().folderName, folder);
    // This includes the file that came in under the name "Ana B": it still goes into the folder
    // made for "Ana".
    for (const auto& row : items()) {
        EXPECT_TRUE(row.archiveRelPath.starts_with("People/" + folder + "/2024/")) << row.archiveRelPath;
    }
    // No file is stored for this duplicate, yet its association renames the chat from "Ana" to
    // "Ana C".
    EXPECT_EQ(write({again}), (WriteResult{.scanned = 1, .duplicates = 1}));
    EXPECT_EQ(stored().displayName, "Ana C");
    EXPECT_EQ(stored().folderName, folder);

    // A chat recorded earlier keeps its folder, also when this run names it first as a chat of unknown
    // kind (which lies in the shared "Unassociated" folder) and then as a person.
    index->upsertConversation({.id = "+4917000000000",
                               .kind = ConversationKind::person,
                               .displayName = "Ben",
                               .folderName = "Ben (earlier)"});
    auto unknownKind = person("+4917000000000", std::nullopt, kJune2024);
    // The same chat id is used as for Ben, so both files below belong to one chat, although the
    // first association does not know it is a person.
    unknownKind.conversationKind = ConversationKind::unknown;
    const auto first = entry("Message/Media/b/1.jpg", "ben one");
    const auto second = entry("Message/Media/b/2.jpg", "ben two");
    map["Message/Media/b/1.jpg"] = {unknownKind};
    map["Message/Media/b/2.jpg"] = {person("+4917000000000", "Ben", kJune2024)};
    EXPECT_EQ(write({first, second}), (WriteResult{.scanned = 2, .imported = 2}));
    const auto rows = items();
    // Three files from the first run and two from this one; the duplicate in between added no row.
    // That makes rows 3 and 4 the two files for Ben.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[3].archiveRelPath.starts_with("Unknown Contact/Unassociated/2024/"))
        << rows[3].archiveRelPath;
    // "Ben (earlier)" is a folder name that only the stored chat record holds, so finding the file
    // there shows that the record was used. It also shows that the shared folder taken by the
    // previous file did not replace it.
    EXPECT_TRUE(rows[4].archiveRelPath.starts_with("People/Ben (earlier)/2024/")) << rows[4].archiveRelPath;
}

// A name counts as taken if either the disk or the index holds it. Here the plain name exists only
// on disk and "_2" only in the index, so a check of just one of them would pick a name already in
// use; the first one free in both is "_3".
TEST_F(ArchiveWriterTest, NameClashesTakeTheNextFreeSuffix) {
    const auto e = entry("Message/Media/a/x.JPG", "clash");
    map["Message/Media/a/x.JPG"] = {person("+4915112345678", "Ana", kJune2024)};
    const std::string folder =
        "People/" + PathSanitizer::personFolderName("Ana", "+4915112345678", "4915112345678@s.whatsapp.net") +
        "/2024";
    // An empty extension gives the name without a dot, so the counting suffix can be put in front
    // of ".jpg". The source's "JPG" is expected in lower case.
    const std::string base = name(kJune2024, MediaType::photo, "clash", "");
    // A user's own file holds the plain name; the index records "_2" although its file is gone.
    test::writeFile(archive / folder / (base + ".jpg"), "user's file");
    // Source id and hash differ from the new file's, so this row neither makes it a duplicate nor
    // a version; it only occupies the path.
    index->insertMediaItem({.sourceID = "other::x",
                            .sourcePath = "x",
                            .contentHash = "0000",
                            .archiveRelPath = folder + "/" + base + "_2.jpg",
                            .fileName = base + "_2.jpg",
                            .fileExtension = "jpg",
                            .importDate = kJune2024,
                            .conversationID = "+4915112345678",
                            .conversationKind = ConversationKind::person,
                            .status = ImportItemStatus::imported});

    ASSERT_EQ(write({e}).imported, 1);
    const auto rows = items();
    // The new file's row was inserted after the hand-made one, so it is the last by id.
    EXPECT_EQ(rows.back().archiveRelPath, folder + "/" + base + "_3.jpg");
    EXPECT_EQ(rows.back().fileName, base + "_3.jpg");
    EXPECT_EQ(test::readFile(archive / folder / (base + ".jpg")), "user's file");
    EXPECT_EQ(test::readFile(archive / rows.back().archiveRelPath), "clash");
}

// A chat with neither name nor date is still a valid mapping: the file goes to "Unknown Date" and
// raises no issue. A missing extension must leave no dangling dot in the name.
TEST_F(ArchiveWriterTest, ExtensionlessAndUndatedFiles) {
    const auto e = entry("Message/Media/a/noext", "plain");
    map["Message/Media/a/noext"] = {person("+4915112345678", std::nullopt, std::nullopt)};
    const auto result = write({e});
    EXPECT_EQ(result.imported, 1);
    const auto row = items().at(0);
    EXPECT_EQ(row.fileExtension, "");
    EXPECT_EQ(row.fileName, name(std::nullopt, MediaType::other, "plain", ""));
    EXPECT_EQ(row.fileName.find('.'), std::string::npos);
    EXPECT_NE(row.archiveRelPath.find("/Unknown Date/"), std::string::npos);
    EXPECT_FALSE(row.mediaDate.has_value());
    EXPECT_TRUE(issueReasons().empty());
}

TEST_F(ArchiveWriterTest, LimitCancellationAndProgressCadence) {
    std::vector<BackupMediaEntry> sixty;
    for (int i = 0; i < 60; ++i) {
        sixty.push_back(
            entry("Message/Media/f" + std::to_string(i) + ".jpg", "content " + std::to_string(i)));
    }
    // Both lists grow with every report. Only calls is cleared between runs, which is why the
    // entries of last are addressed from the end further down.
    std::vector<std::int64_t> calls;
    std::vector<SyncProgress> last;
    const auto progress = [&](const SyncProgress& p) {
        calls.push_back(p.processed);
        last.push_back(p);
    };

    {
        // An empty batch and a zero or negative limit write nothing and report nothing.
        EXPECT_EQ(write({}, {}, progress), WriteResult{});
        EXPECT_EQ(write(sixty, 0, progress), WriteResult{});
        EXPECT_EQ(write(sixty, -5, progress), WriteResult{});
        std::stop_source cancelled;
        cancelled.request_stop();
        // A stop requested before the batch begins is reported as cancelled with nothing scanned,
        // while a limit of zero or less returns a plain empty result.
        EXPECT_EQ(write(sixty, {}, progress, cancelled.get_token()), (WriteResult{.cancelled = true}));
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(items().empty());
    }

    const auto limited = write(sixty, 3, progress);
    EXPECT_EQ(limited, (WriteResult{.scanned = 3, .imported = 3, .unmapped = 3}));
    // Reports come for file 1, then every 25 files, and at the end of the full list. A limit of 3
    // ends the run between those points, so only the first file is reported.
    EXPECT_EQ(calls, (std::vector<std::int64_t>{1}));
    calls.clear();

    // The first three are duplicates now. Progress comes as each reported file is finished, so a stop
    // asked for from the handler after the first file (a group of its own) ends the batch before the next.
    std::stop_source stopper;
    const auto stopped = write(
        sixty, {},
        [&](const SyncProgress& p) {
            calls.push_back(p.processed);
            stopper.request_stop();
        },
        stopper.get_token());
    EXPECT_EQ(stopped, (WriteResult{.scanned = 1, .duplicates = 1, .cancelled = true}));
    EXPECT_EQ(calls, (std::vector<std::int64_t>{1}));
    calls.clear();

    // The rest go in groups larger than the progress cadence, which keeps its per-file meaning.
    const auto rest = write(sixty, {}, progress);
    // All sixty are scanned again: the three archived under the limit are duplicates and the other
    // 57 are new. The run stopped from the handler added nothing, as its only file was already a
    // duplicate.
    EXPECT_EQ(rest.scanned, 60);
    EXPECT_EQ(rest.duplicates, 3);
    EXPECT_EQ(rest.imported, 57);
    EXPECT_EQ(calls, (std::vector<std::int64_t>{1, 26, 51, 60}));
    EXPECT_EQ(last.back().total, 60);
    EXPECT_EQ(last.back().imported, 57);
    // This run made the last four reports, so the third from the end is the one for file 26. Of
    // those 26 files the first three were duplicates, which leaves 23 imported.
    EXPECT_EQ(last[last.size() - 3].processed, 26);
    EXPECT_EQ(last[last.size() - 3].imported, 23);
    // For a duplicate the report names the source path, and for a newly stored file, as in the
    // next line, the name it got in the archive.
    EXPECT_EQ(last[last.size() - 4].currentFile, "Message/Media/f0.jpg");
    EXPECT_EQ(last.back().currentFile, items().back().fileName);
}

// A stop within a group keeps the files whose copies were made and undoes the rest completely:
// their rows, links and temporary files go, and a later run treats them as new.
TEST_F(ArchiveWriterTest, AStopMidGroupLeavesExactlyTheFilesPlacedBeforeIt) {
    // One group of new files, with a duplicate behind the stop; the stop comes while the sixth
    // file is being copied.
    std::vector<BackupMediaEntry> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back(entry("Message/Media/s" + std::to_string(i) + ".jpg", "stop " + std::to_string(i)));
    }
    // Shares its content with s9, which makes s9 a duplicate that lies behind the point of the
    // stop. It is written before the hook is set, so its copy is not counted.
    const auto earlier = entry("Message/Media/earlier.jpg", "stop 9");
    EXPECT_EQ(write({earlier}).imported, 1);
    // The first file of a batch is handled as a group of its own, so putting this one in front
    // leaves s0 to s11 together in the next group.
    files.insert(files.begin(), entry("Message/Media/first.jpg", "first"));
    std::stop_source stopper;
    int copies = 0;
    ops->beforeCopy = [&](const fs::path&, const fs::path&) {
        // Copy 1 is first.jpg, and copies 2 to 7 are s0 to s5. The stop is requested just before
        // the real copy of s5 runs; that copy is still completed and kept.
        if (++copies == 7) {
            stopper.request_stop();
        }
    };
    const auto stopped = write(files, {}, {}, stopper.get_token());
    // The first file is a group of its own; the next six were copied before the stop was seen. The
    // duplicate of "stop 9" was handled in the group; the other five new files were undone.
    EXPECT_EQ(stopped,
              (WriteResult{.scanned = 8, .imported = 7, .duplicates = 1, .unmapped = 7, .cancelled = true}));
    // Maps each source path to its blob, so that an archived file can be compared with the bytes
    // it came from.
    std::map<std::string, fs::path> stored;
    for (const auto& e : files) {
        stored[e.relativePath] = e.blobURL;
    }
    stored[earlier.relativePath] = earlier.blobURL;
    std::set<std::string> placed;
    for (const auto& row : items()) {
        placed.insert(row.sourcePath);
        EXPECT_EQ(test::readFile(archive / row.archiveRelPath), test::readFile(stored[row.sourcePath]));
    }
    // s9 is missing here although it was handled, because a duplicate gets links but no row of its
    // own.
    EXPECT_EQ(placed, (std::set<std::string>{"Message/Media/earlier.jpg", "Message/Media/first.jpg",
                                             "Message/Media/s0.jpg", "Message/Media/s1.jpg",
                                             "Message/Media/s2.jpg", "Message/Media/s3.jpg",
                                             "Message/Media/s4.jpg", "Message/Media/s5.jpg"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_items WHERE status = 'pending'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_items"), 8);
    // A link whose item is gone would show that undoing a file removed its row but not what refers
    // to it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_links WHERE media_id NOT IN (SELECT id FROM media_items)"),
              0);
    EXPECT_TRUE(tempFiles().empty());
    std::int64_t onDisk = 0;
    // None of these files has an association, so all of them lie below this one folder. Counting
    // on disk also catches an undone file that was left under its final name, which the check for
    // temporary files would not see.
    for (const auto& e : fs::recursive_directory_iterator(archive / "Unknown Contact")) {
        onDisk += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(onDisk, 8);

    // The undone files are new to the next import.
    ops->beforeCopy = nullptr;
    // The eight duplicates are first.jpg, s0 to s5 and s9. The five imported are s6, s7, s8, s10
    // and s11, the ones the stop undid.
    EXPECT_EQ(write(files), (WriteResult{.scanned = 13, .imported = 5, .duplicates = 8, .unmapped = 5}));
}

// One file fails at each stage, namely reading the blob, copying, flushing and moving, and a good
// file comes last. Each failure has to stay with its own file, although several files are flushed
// and placed together.
TEST_F(ArchiveWriterTest, AFailingFileBecomesAnIssueAndTheBatchGoesOn) {
    auto missing = entry("Message/Media/gone.jpg", "x");
    fs::remove(missing.blobURL);
    const auto copyFails = entry("Message/Media/copy.jpg", "copy fails");
    const auto moveFails = entry("Message/Media/move.jpg", "move fails");
    const auto flushFails = entry("Message/Media/flush.jpg", "flush fails");
    const auto fine = entry("Message/Media/fine.jpg", "fine");
    ops->beforeFlush = [&](const fs::path& file) {
        // Recognised by content, since the hook sees only the temporary copy and not the entry it
        // belongs to.
        if (test::readFile(file) == "flush fails") {
            failWith(file, std::errc::io_error);
        }
    };
    ops->beforeCopy = [&](const fs::path& from, const fs::path& to) {
        if (from == copyFails.blobURL) {
            // Leaves a partial target behind, as a full disk would, so the writer has to remove it
            // when it undoes the file.
            test::writeFile(to, "half");
            failWith(to, std::errc::no_space_on_device);
        }
    };
    ops->beforeMove = [&](const fs::path& from, const fs::path&) {
        if (fs::exists(from) && test::readFile(from) == "move fails") {
            failWith(from, std::errc::permission_denied);
        }
    };

    const auto result = write({missing, copyFails, moveFails, flushFails, fine});
    EXPECT_EQ(result, (WriteResult{.scanned = 5, .imported = 1, .unmapped = 1, .errors = 4}));
    // Each failure undoes its own work: no row, no link, no temporary copy.
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].sourcePath, "Message/Media/fine.jpg");
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_items"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_links"), 1);
    EXPECT_TRUE(tempFiles().empty());
    const auto issues = issueReasons();
    // Four errors and one notice that fine.jpg has no chat. Sorted by path, that notice is at
    // index 1, between copy.jpg and flush.jpg, which is why the checks below skip it.
    ASSERT_EQ(issues.size(), 5u);
    EXPECT_TRUE(issues[0].starts_with("Message/Media/copy.jpg: ")) << issues[0];
    EXPECT_NE(issues[0].find("No space left on device"), std::string::npos) << issues[0];
    EXPECT_TRUE(issues[2].starts_with("Message/Media/flush.jpg: ")) << issues[2];
    EXPECT_NE(issues[2].find("Input/output error"), std::string::npos) << issues[2];
    EXPECT_TRUE(issues[3].starts_with("Message/Media/gone.jpg: ")) << issues[3];
    EXPECT_NE(issues[3].find("No such file or directory"), std::string::npos) << issues[3];
    EXPECT_TRUE(issues[4].starts_with("Message/Media/move.jpg: ")) << issues[4];
    EXPECT_NE(issues[4].find("Permission denied"), std::string::npos) << issues[4];

    // The files that failed are new again next time.
    ops->beforeCopy = nullptr;
    ops->beforeFlush = nullptr;
    ops->beforeMove = nullptr;
    // gone.jpg is left out because its blob no longer exists. The other three can only be imported
    // now if their failures left no row behind that would make them look archived.
    const auto again = write({copyFails, moveFails, flushFails, fine});
    EXPECT_EQ(again, (WriteResult{.scanned = 4, .imported = 3, .duplicates = 1, .unmapped = 3}));
}

// Rows are undone per file even after some of them were written: the item, its links, and a chat
// row if this file was the one to create it. Chat rows stored by an earlier file must survive the
// failure of a later one.
TEST_F(ArchiveWriterTest, AFileWhoseRowsFailMidwayLosesThemAloneWithOrWithoutItsChatsRows) {
    const auto ana = person("+4915112345678", "Ana", kJune2024);
    const auto ben = person("+4917000000000", "Ben", kJune2024);
    const auto dan = person("+4918000000000", "Dan", kJune2024);
    const auto eve = person("+4919000000000", "Eve", kJune2024);
    const auto one = entry("Message/Media/a/one.jpg", "one");
    map["Message/Media/a/one.jpg"] = {ana, ben};
    ASSERT_EQ(write({one}).imported, 1);
    const std::int64_t oneID = items().at(0).id;

    // A link to Ben of a file named "fail..." cannot be stored: by then the file wrote its other rows.
    index->database().execute("CREATE TRIGGER fail_link BEFORE INSERT ON media_links "
                              "WHEN NEW.source_id LIKE '%/fail%' AND NEW.conversation_id = '+4917000000000' "
                              "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    // The first file stores the chats' rows of Ana, Ben and Dan, so the next two write only items and
    // links: a new file, and a copy of the archived one that gains a link to Dan and holds one to Ana.
    // The last one is Eve's first file, whose chat row comes first.
    const auto two = entry("Message/Media/a/two.jpg", "two");
    const auto failNew = entry("Message/Media/a/fail-new.jpg", "three");
    const auto failCopy = entry("Message/Media/a/fail-copy.jpg", "one");
    const auto failChat = entry("Message/Media/a/fail-chat.jpg", "four");
    // Ben comes last in each list that is meant to fail, so the file has already written its item
    // or other links when the trigger fires. RAISE(ABORT) undoes only the failing statement, so
    // the rows written before it go only if the writer takes them back.
    map["Message/Media/a/two.jpg"] = {ana, ben, dan};
    map["Message/Media/a/fail-new.jpg"] = {ana, ben};
    map["Message/Media/a/fail-copy.jpg"] = {dan, ana, ben};
    map["Message/Media/a/fail-chat.jpg"] = {eve, ben};
    EXPECT_EQ(write({two, failNew, failCopy, failChat}),
              (WriteResult{.scanned = 4, .imported = 1, .errors = 3}));

    const auto rows = items();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].sourcePath, "Message/Media/a/two.jpg");
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_links WHERE source_id LIKE '%/fail%'"), 0);
    // The link to Dan that fail-copy.jpg had gained before failing is gone, while the two links
    // the archived file already held are untouched.
    EXPECT_EQ(index->linkedConversationIDs(oneID),
              (std::vector<std::string>{"+4915112345678", "+4917000000000"}));
    EXPECT_EQ(index->linkedConversationIDs(rows[1].id),
              (std::vector<std::string>{"+4915112345678", "+4917000000000", "+4918000000000"}));
    // Dan's chat row came with two.jpg, which succeeded, so it stays. Eve's came only with the
    // failing file and is removed together with it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversations WHERE id = '+4918000000000'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversations WHERE id = '+4919000000000'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_items WHERE status = 'pending'"), 0);
    const auto issues = issueReasons();
    ASSERT_EQ(issues.size(), 3u);
    for (const auto& issue : issues) {
        EXPECT_NE(issue.find("injected failure"), std::string::npos) << issue;
    }

    index->database().execute("DROP TRIGGER fail_link;");
    // two.jpg is now a duplicate and so is the copy of one.jpg, which this time gains its link to
    // Dan. The new file and Eve's file are imported, because their failure left nothing to match
    // against.
    EXPECT_EQ(write({two, failNew, failCopy, failChat}),
              (WriteResult{.scanned = 4, .imported = 2, .duplicates = 2}));
    EXPECT_EQ(index->linkedConversationIDs(oneID),
              (std::vector<std::string>{"+4915112345678", "+4917000000000", "+4918000000000"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversations WHERE id = '+4919000000000'"), 1);
}

// The decision between new, duplicate and version depends on rows that an overlapping group may
// not have finished yet. It has to come out as if the files were handled one after another, or
// content would be stored twice or a version missed.
TEST_F(ArchiveWriterTest, AFileMeetingTheGroupStillBeingPlacedIsComparedWithItsFinishedRows) {
    // Two full groups; right behind each comes a file of it, which may still be being placed while
    // the next group is decided: the same content under a new name, then the same source with new content.
    std::vector<BackupMediaEntry> entries;
    const auto add = [&](int i) {
        entries.push_back(
            entry("Message/Media/p/" + std::to_string(i) + ".jpg", "placed " + std::to_string(i)));
    };
    // 401 files, not 400, because file 0 is placed alone; the full group that follows holds files
    // 1 to 400.
    for (int i = 0; i <= 400; ++i) {
        add(i);
    }
    // Its twin is file 7, in the group just before.
    entries.push_back(entry("Message/Media/p/again.jpg", "placed 7"));
    for (int i = 401; i <= 800; ++i) {
        add(i);
    }
    entries.push_back(entry("Message/Media/p/700.jpg", "placed 700, edited"));

    // 401 + 1 + 400 + 1 makes 803 files. The 801 numbered ones and the edited 700 are stored, and
    // again.jpg is the one duplicate. The edited file counts as a conflict and not as unmapped,
    // although it has no chat either.
    const auto result = write(entries);
    EXPECT_EQ(
        result,
        (WriteResult{.scanned = 803, .imported = 802, .duplicates = 1, .unmapped = 801, .conflicts = 1}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_items WHERE status = 'pending'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_items WHERE source_path = 'Message/Media/p/again.jpg'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_items WHERE status = 'version_conflict'"), 1);
    EXPECT_TRUE(tempFiles().empty());
    std::int64_t onDisk = 0;
    for (const auto& e : fs::recursive_directory_iterator(archive / "Unknown Contact")) {
        onDisk += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(onDisk, 802);
}

// Hashes worked out ahead have to be matched to their entries again, including those that ended in
// an error. A shift by one would show as a wrong hash, a wrong file or an issue under the wrong
// path.
TEST_F(ArchiveWriterTest, ManyFilesKeepEachItsOwnHashAndError) {
    // More files than are hashed ahead at once, with missing stored copies and repeated content among them.
    std::vector<BackupMediaEntry> entries;
    std::vector<std::string> missing;
    for (int i = 0; i < 40; ++i) {
        const std::string path = "Message/Media/m/" + std::to_string(i) + ".jpg";
        entries.push_back(entry(path, i % 10 == 9 ? "repeated" : "file " + std::to_string(i)));
        if (i % 7 == 3) {
            fs::remove(entries.back().blobURL);
            missing.push_back(path);
        }
    }
    // Files 3, 10, 17 ... 38 are missing; 9, 19, 29 and 39 share content: the first is written.
    const auto result = write(entries);
    // 40 files less 6 missing and 3 repeats leaves 31. No missing file is also a repeated one, so
    // file 9 is there to be stored and 19, 29 and 39 match it.
    EXPECT_EQ(result,
              (WriteResult{.scanned = 40, .imported = 31, .duplicates = 3, .unmapped = 31, .errors = 6}));
    for (const auto& row : items()) {
        SCOPED_TRACE(row.sourcePath);
        const auto pos = row.sourcePath.rfind('/') + 1;
        // stoi stops at the dot, so "12.jpg" gives 12, and the expected content can be built again
        // from the row alone.
        const int i = std::stoi(row.sourcePath.substr(pos));
        const std::string content = i % 10 == 9 ? "repeated" : "file " + std::to_string(i);
        EXPECT_EQ(row.contentHash, platform::sha256Hex(content));
        EXPECT_EQ(test::readFile(archive / row.archiveRelPath), content);
    }
    std::vector<std::string> failed;
    for (const auto& issue : index->fetchIssues(std::nullopt, 1000)) {
        // The index also holds an unmapped notice for each stored file, so the read errors are
        // picked out by their text.
        if (issue.reason.find("No such file or directory") != std::string::npos) {
            failed.push_back(issue.sourcePath);
        }
    }
    std::sort(failed.begin(), failed.end());
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(failed, missing);
}

// Follows each file through flush, move and folder sync with sets, and at every step reads the
// index through a second connection. A row that is finished too early would, after a crash, claim
// a file that may not have reached the disk.
TEST_F(ArchiveWriterTest, NoRowIsFinishedBeforeItsFileIsFlushedMovedAndItsFolderSynced) {
    // Forty new files in three chats and several years, so groups span several folders.
    std::vector<BackupMediaEntry> entries;
    for (int i = 0; i < 40; ++i) {
        const std::string path = "Message/Media/g/" + std::to_string(i) + ".jpg";
        entries.push_back(entry(path, "grouped " + std::to_string(i)));
        // Steps of 400 days from June 2024 give the years 2024 to 2027. With three chats and four
        // years the files spread over twelve folders, so one sync cannot cover a whole group.
        map[path] = {person("+491511234567" + std::to_string(i % 3), "P" + std::to_string(i % 3),
                            timestampFromSeconds(1718452800.0 + (i % 4) * 400.0 * 86400))};
    }
    std::set<fs::path> flushed;
    std::set<fs::path> movedUnsynced;
    std::set<fs::path> durable;
    std::int64_t checks = 0;
    // A separate read-only connection sees only what the writer has committed. Each hook calls
    // this before it updates its sets, so a row that was finished ahead of the step now starting
    // is caught.
    const auto onlyDurableRowsFinished = [&] {
        SQLiteDatabase reader((archive / "Archive Index.sqlite").string(),
                              SQLiteDatabase::OpenMode::readOnlyLive);
        reader.query("SELECT archive_rel_path FROM media_items WHERE status != 'pending'",
                     [&](const SQLiteRow& row) {
                         ++checks;
                         EXPECT_TRUE(durable.contains(archive / *row.string(0))) << *row.string(0);
                     });
    };
    ops->beforeFlush = [&](const fs::path& file) {
        onlyDurableRowsFinished();
        flushed.insert(file);
    };
    ops->beforeMove = [&](const fs::path& from, const fs::path& to) {
        onlyDurableRowsFinished();
        // The source of the move is the temporary copy, and it has to be the very path that was
        // flushed earlier.
        EXPECT_TRUE(flushed.contains(from)) << from;
        movedUnsynced.insert(to);
    };
    std::set<fs::path> synced;
    ops->beforeSync = [&](const fs::path& folder) {
        onlyDurableRowsFinished();
        synced.insert(folder);
        // Syncing a folder secures the names directly inside it, so only files whose parent is
        // exactly this folder become durable. Those in other folders keep waiting for their own
        // sync.
        std::erase_if(movedUnsynced, [&](const fs::path& moved) {
            if (moved.parent_path() != folder) {
                return false;
            }
            durable.insert(moved);
            return true;
        });
    };

    EXPECT_EQ(write(entries).imported, 40);
    // Shows that finished rows were really seen while the run was going on. If every row were
    // finished only at the very end, the check above would pass without having compared anything.
    EXPECT_GT(checks, 0);
    EXPECT_TRUE(movedUnsynced.empty());
    EXPECT_EQ(durable.size(), 40u);
    for (const auto& row : items()) {
        EXPECT_TRUE(durable.contains(archive / row.archiveRelPath)) << row.archiveRelPath;
        // Every folder the file lies in was made by this run, and the folder holding it was synced.
        for (fs::path folder = (archive / row.archiveRelPath).parent_path(); folder != archive.parent_path();
             folder = folder.parent_path()) {
            // A new folder is itself a name in its parent, so the parent needs the sync. For
            // archive/People/X/2024 that means X, People and the archive folder; the climb ends at
            // the archive folder, whose own parent is not required.
            EXPECT_TRUE(synced.contains(folder.parent_path()) || folder == archive) << folder;
        }
    }
    // The copies of a group are flushed together: several copies come before the next flush.
    const auto firstFlush = std::find(ops->steps.begin(), ops->steps.end(), "flush");
    // The search starts behind the first flush because the first file forms a group of its own,
    // with a single copy before its flush. The next copy found opens the second group, and another
    // copy must follow it directly.
    const auto secondCopy = std::find(std::next(firstFlush), ops->steps.end(), "copy");
    ASSERT_NE(secondCopy, ops->steps.end());
    EXPECT_EQ(*std::next(secondCopy), "copy");
}

// Finishing a file means changing its pending row, and that row can vanish meanwhile. The writer
// has to notice that nothing was updated and report an error, or it would count a file that the
// index does not know.
TEST_F(ArchiveWriterTest, AFileWhoseRowVanishedDoesNotCountAsArchived) {
    const auto e = entry("Message/Media/a.jpg", "raced");
    // Another connection drops the pending row while the copy is under way.
    ops->beforeMove = [&](const fs::path&, const fs::path&) {
        // Opens the same index a second time and deletes the pending row just before the move,
        // when the copy is already made and flushed.
        ArchiveIndexStore other(archive);
        for (const auto& p : other.pendingItems()) {
            other.deleteMediaItem(p.id);
        }
    };
    const auto result = write({e});
    EXPECT_EQ(result, (WriteResult{.scanned = 1, .errors = 1}));
    EXPECT_TRUE(items().empty());
    // Just the error is recorded. The notice about a missing chat does not appear, as the file was
    // not archived.
    ASSERT_EQ(issueReasons().size(), 1u);
    EXPECT_NE(issueReasons()[0].find("did not record"), std::string::npos);
}

// After the move the file already has its final name, so the writer does not undo it as it does
// for earlier failures. The pending row stays as the note from which reconcile() can finish the
// work.
TEST_F(ArchiveWriterTest, AFolderSyncFailureAfterTheRenameLeavesTheRowForRecovery) {
    const auto e = entry("Message/Media/a.jpg", "synced?");
    ops->beforeSync = [&](const fs::path& folder) { failWith(folder, std::errc::io_error); };
    EXPECT_EQ(write({e}).errors, 1);
    ASSERT_EQ(count("SELECT COUNT(*) FROM media_items WHERE status = 'pending'"), 1);

    ops->beforeSync = nullptr;
    ArchiveWriter writer(archive, *index, ops);
    // The file is found at the recorded path with the recorded hash, so its row is completed and
    // not deleted. It takes the status it was meant to get, unmapped, instead of a general
    // "imported".
    EXPECT_EQ(writer.reconcile(), (ReconcileResult{.adopted = 1}));
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].status, ImportItemStatus::unmapped);
    EXPECT_EQ(test::readFile(archive / items()[0].archiveRelPath), "synced?");
}

// A pending row is adopted only if the file at its path has the recorded hash; otherwise the row
// and its link go, and a file found there is left alone. Temporary files are deleted only if they
// are regular files with exactly the writer's kind of name.
TEST_F(ArchiveWriterTest, ReconcileAdoptsCompleteCopiesAndRemovesOnlyItsOwnLeftovers) {
    // Builds the state a broken-off run leaves: a pending row, the status it should get later in
    // pendingStatus, and one link. With the link in place, the test can see whether removing a row
    // takes its link along.
    const auto insertPending = [&](const std::string& relPath, const std::string& hash) {
        const auto id = index->insertMediaItem({.sourceID = "d::" + relPath,
                                                .sourcePath = relPath,
                                                .contentHash = hash,
                                                .archiveRelPath = relPath,
                                                .fileName = fs::path(relPath).filename().string(),
                                                .fileExtension = "jpg",
                                                .importDate = kJune2024,
                                                .conversationID = "unknown:unmapped",
                                                .status = ImportItemStatus::pending,
                                                .pendingStatus = ImportItemStatus::unmapped});
        index->addLink(id, "unknown:unmapped", "d::" + relPath, std::nullopt);
        return id;
    };
    // Four cases in turn: the right file in place, a file with other content, no file at all, and
    // a path that leads out of the archive. Only the first can be adopted, which gives adopted = 1
    // and removedRows = 3.
    test::writeFile(archive / "Unknown Contact/Unmapped/2024/done.jpg", "complete");
    insertPending("Unknown Contact/Unmapped/2024/done.jpg", platform::sha256Hex("complete"));
    test::writeFile(archive / "Unknown Contact/Unmapped/2024/other.jpg", "someone else's");
    insertPending("Unknown Contact/Unmapped/2024/other.jpg", platform::sha256Hex("mine"));
    insertPending("Unknown Contact/Unmapped/2024/never.jpg", platform::sha256Hex("never"));
    insertPending("../outside.jpg", platform::sha256Hex("outside"));

    // The temporary names are made of ".tmp_" and a UUID. One in upper case here and one in lower
    // case below, in different folders, account for tempFilesDeleted = 2.
    const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    test::writeFile(archive / "Unknown Contact/Unmapped/2024" / (".tmp_" + uuid), "partial");
    test::writeFile(
        archive / "People/x/2024" / (".tmp_" + std::string("1b4e28ba-2fa1-11d2-883f-0016d3cca427")), "p");
    // Not the writer's: a user's notes, a folder, and a link whose target lies outside.
    test::writeFile(archive / ".tmp_notes.txt", "user");
    fs::create_directories(archive / (".tmp_" + std::string("6EC0BD7F-11C0-43DA-975E-2A8AD9EBAE0B")) /
                           "keep");
    test::writeFile(tmp / "outside-target", "outside");
    fs::create_symlink(tmp / "outside-target",
                       archive / (".tmp_" + std::string("7EC0BD7F-11C0-43DA-975E-2A8AD9EBAE0B")));

    ArchiveWriter writer(archive, *index, ops);
    EXPECT_EQ(writer.reconcile(), (ReconcileResult{.adopted = 1, .removedRows = 3, .tempFilesDeleted = 2}));
    const auto rows = items();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].archiveRelPath, "Unknown Contact/Unmapped/2024/done.jpg");
    EXPECT_EQ(rows[0].status, ImportItemStatus::unmapped);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_items"), 1);
    // The adopted row keeps its link, and the links of the three removed rows are gone with them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_links"), 1);
    EXPECT_EQ(test::readFile(archive / "Unknown Contact/Unmapped/2024/other.jpg"), "someone else's");
    // What remains fails one condition each: a link, a folder, and a name without a UUID.
    EXPECT_EQ(tempFiles(),
              (std::set<std::string>{".tmp_7EC0BD7F-11C0-43DA-975E-2A8AD9EBAE0B",
                                     ".tmp_6EC0BD7F-11C0-43DA-975E-2A8AD9EBAE0B", ".tmp_notes.txt"}));
    EXPECT_TRUE(fs::is_directory(archive / ".tmp_6EC0BD7F-11C0-43DA-975E-2A8AD9EBAE0B/keep"));
    // The link's target is checked as well, since deleting or writing through the link would reach
    // a file outside the archive.
    EXPECT_EQ(test::readFile(tmp / "outside-target"), "outside");

    // A leftover that cannot be removed is left for next time, and nothing else stops.
    test::writeFile(archive / (".tmp_" + uuid), "partial");
    // Refuses every removal. reconcile() must neither throw nor count the file as deleted, so the
    // result is empty.
    ops->beforeRemove = [](const fs::path& p) { failWith(p, std::errc::operation_not_permitted); };
    EXPECT_EQ(writer.reconcile(), ReconcileResult{});
}

// Dates are set once the file is in place, and they matter less than the file itself. A failure
// there is noted for the user while the file still counts as imported and not as an error.
TEST_F(ArchiveWriterTest, DateFailureIsAnIssueNotAnError) {
    const auto e = entry("Message/Media/a.jpg", "dated");
    map["Message/Media/a.jpg"] = {person("+4915112345678", "Ana", kJune2024)};
    // Setting the dates of a file that vanished right after it was placed fails.
    ops->afterMove = [&](const fs::path&, const fs::path& to) { fs::remove(to); };
    const auto result = write({e});
    EXPECT_EQ(result.imported, 1);
    EXPECT_EQ(result.errors, 0);
    EXPECT_EQ(issueReasons(),
              (std::vector<std::string>{
                  "Message/Media/a.jpg: Archived, but the file's created/modified dates could not "
                  "be set to the media date."}));
}

// These strings link separate parts together: the association key must match the keys of the map,
// the source id recognises a file in later runs, and the temporary name decides what reconcile()
// may delete.
TEST(ArchiveWriterNames, KeysIdsAndTempNames) {
    BackupMediaEntry e;
    e.domain = kBusinessDomain;
    e.relativePath = "Message/Media/x.jpg";
    EXPECT_EQ(ArchiveWriter::associationKey(e), "business::Message/Media/x.jpg");
    EXPECT_EQ(ArchiveWriter::sourceID(e), std::string(kBusinessDomain) + "::Message/Media/x.jpg");
    e.domain = kDomain;
    EXPECT_EQ(ArchiveWriter::associationKey(e), "Message/Media/x.jpg");
    // An entry missing from the map gives an empty list and no error; the writer treats such a
    // file as unmapped.
    EXPECT_TRUE(ArchiveWriter::associations(e, {}).empty());

    // One valid name, then near misses: a digit too few, a character too many, and a letter where
    // a hyphen belongs. Since a match allows deletion, the whole name has to fit and not just its
    // beginning.
    EXPECT_TRUE(ArchiveWriter::isTempFileName(".tmp_0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_FALSE(ArchiveWriter::isTempFileName(".tmp_0F8FAD5B-D9CB-469F-A165-70867728950"));
    EXPECT_FALSE(ArchiveWriter::isTempFileName(".tmp_0F8FAD5B-D9CB-469F-A165-70867728950EX"));
    EXPECT_FALSE(ArchiveWriter::isTempFileName(".tmp_0F8FAD5BXD9CB-469F-A165-70867728950E"));
    EXPECT_FALSE(ArchiveWriter::isTempFileName(".tmp_photos"));

    test::TempDir tmp;
    test::writeFile(tmp / "f", "abc");
    // The published SHA-256 test value for "abc", so the hash is checked against the standard and
    // not against the project's own code.
    EXPECT_EQ(ArchiveWriter::sha256Hex(tmp / "f"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // An unreadable file throws instead of giving the hash of empty content, which would make all
    // such files look like duplicates of each other.
    EXPECT_THROW(ArchiveWriter::sha256Hex(tmp / "absent"), fs::filesystem_error);
}

} // namespace
} // namespace dunmere

namespace dunmere {
namespace {

// Several copies made at once, flushed together and placed: each keeps its own bytes, a failed one
// its own error, and a copy removed before its flush leaves nothing behind.
TEST(ArchiveWriterFileOps, CopiesMadeTogetherAreFlushedAndSyncedTogether) {
    test::TempDir tmp;
    DefaultArchiveFileOps ops;
    fs::create_directories(tmp / "a");
    fs::create_directories(tmp / "b");
    std::vector<std::pair<fs::path, fs::path>> copies;
    for (int i = 0; i < 9; ++i) {
        // Every source has its own length and letter, from 1000 times 'a' to 9000 times 'i', so a
        // mix-up between copies running at the same time shows in the bytes.
        test::writeFile(tmp / ("src" + std::to_string(i)), std::string(1000 * (i + 1), char('a' + i)));
        copies.emplace_back(tmp / ("src" + std::to_string(i)),
                            tmp / (i % 2 ? "a" : "b") / (".tmp_" + std::to_string(i)));
    }
    // Fails in the middle of the list, so the copies on either side show that one error neither
    // stops the others nor shifts their results.
    copies[4].first = tmp / "absent";
    const auto errors = ops.copyItems(copies);
    // The result holds one slot per copy in the order they were given; an empty slot means that
    // the copy succeeded.
    ASSERT_EQ(errors.size(), copies.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(bool(errors[i]), i == 4) << i;
    }
    EXPECT_FALSE(fs::exists(copies[4].second));
    ops.removeItem(copies[8].second);
    // The next call reuses the copying threads; a stop asked for before it starts none.
    std::stop_source stopped;
    stopped.request_stop();
    // A copy that was never started gets no slot, so the empty result differs from one slot
    // without an error, which would mean success.
    EXPECT_TRUE(ops.copyItems({{tmp / "src0", tmp / "a" / ".tmp_late"}}, stopped.get_token()).empty());
    EXPECT_FALSE(fs::exists(tmp / "a" / ".tmp_late"));

    // Copies 0 to 3 and 5 to 7: number 4 failed and number 8 was removed, so neither has a file to
    // flush.
    std::vector<fs::path> made;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i != 4) {
            made.push_back(copies[i].second);
        }
    }
    EXPECT_NO_THROW(ops.flushItems(made));
    for (const auto& file : made) {
        const fs::path final = file.parent_path() / ("final" + file.filename().string());
        ops.moveItem(file, final);
        // Skips the five characters of ".tmp_" to get back the number: ".tmp_3" gives 3, and so
        // 4000 times 'd'.
        const auto i = std::stoi(file.filename().string().substr(5));
        EXPECT_EQ(test::readFile(final), std::string(1000 * (i + 1), char('a' + i)));
    }
    EXPECT_NO_THROW(ops.syncFolders({tmp / "a", tmp / "b"}));
    EXPECT_FALSE(fs::exists(copies[8].second));
    // One folder that cannot be synced makes the whole call fail, even though the other one
    // exists. The caller must not take any file of the group as durable on the strength of a
    // partial sync.
    EXPECT_THROW(ops.syncFolders({tmp / "a", tmp / "gone"}), fs::filesystem_error);
}

// The platform operations the writer relies on never replace or follow anything.
TEST(ArchiveWriterFileOps, NeverReplaceNorFollow) {
    test::TempDir tmp;
    DefaultArchiveFileOps ops;
    // One byte count just above a mebibyte and odd, so a copy made in blocks of a power of two has
    // to handle a short last block.
    test::writeFile(tmp / "src", std::string((1 << 20) + 123, 'x'));
    test::writeFile(tmp / "taken", "keep me");

    ops.copyItem(tmp / "src", tmp / "copy");
    EXPECT_EQ(test::readFile(tmp / "copy"), test::readFile(tmp / "src"));
    // An existing target is refused and keeps its bytes; a file that appears under a chosen name
    // is therefore never overwritten by a copy.
    EXPECT_THROW(ops.copyItem(tmp / "src", tmp / "taken"), fs::filesystem_error);
    EXPECT_EQ(test::readFile(tmp / "taken"), "keep me");

    // A link or a folder as the source is refused, and leaves no target behind.
    fs::create_symlink(tmp / "src", tmp / "link");
    fs::create_directory(tmp / "dir");
    EXPECT_THROW(ops.copyItem(tmp / "link", tmp / "fromLink"), fs::filesystem_error);
    EXPECT_THROW(ops.copyItem(tmp / "dir", tmp / "fromDir"), fs::filesystem_error);
    // symlink_status looks at the name itself. A plain exists() follows links and would report a
    // dangling link left at the target as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "fromLink")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "fromDir")));

    // An ordinary POSIX rename silently replaces an existing target, so the move has to refuse
    // this itself. The source must also survive the refusal, or its content would be lost.
    EXPECT_THROW(ops.moveItem(tmp / "copy", tmp / "taken"), fs::filesystem_error);
    EXPECT_EQ(test::readFile(tmp / "taken"), "keep me");
    EXPECT_TRUE(fs::exists(tmp / "copy"));
    ops.moveItem(tmp / "copy", tmp / "moved");
    EXPECT_FALSE(fs::exists(tmp / "copy"));
    EXPECT_EQ(test::readFile(tmp / "moved").size(), std::size_t((1 << 20) + 123));

    // Removes the link and not the file it points to. A folder is refused in the next check even
    // though it is empty, so cleaning up cannot take away folders.
    ops.removeItem(tmp / "link");
    EXPECT_TRUE(fs::exists(tmp / "src"));
    EXPECT_THROW(ops.removeItem(tmp / "dir"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(tmp / "dir"));
}

// Folders are created one level at a time below a root that exists. Levels already there are
// accepted, and a regular file in the place of a folder is an error and is not replaced.
TEST(ArchiveWriterFileOps, CreatesFoldersOnTheWayAndRefusesAFileInTheWay) {
    test::TempDir tmp;
    fs::create_directories(tmp / "People");
    platform::createDirectoriesSynced(tmp.path(), "People/Ana/2024");
    EXPECT_TRUE(fs::is_directory(tmp / "People/Ana/2024"));
    // Repeating the call with the whole path present must succeed, since many files share the same
    // chat and year folder.
    platform::createDirectoriesSynced(tmp.path(), "People/Ana/2024");
    test::writeFile(tmp / "Groups", "a file where a folder should be");
    EXPECT_THROW(platform::createDirectoriesSynced(tmp.path(), "Groups/Team/2024"), fs::filesystem_error);
    EXPECT_NO_THROW(platform::syncFile(tmp / "Groups"));
    fs::create_symlink(tmp / "Groups", tmp / "link");
    // The target is the regular file that was just synced without trouble, so the refusal here is
    // due to the link alone.
    EXPECT_THROW(platform::syncFile(tmp / "link"), fs::filesystem_error);
}

} // namespace
} // namespace dunmere
