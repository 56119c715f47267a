/*
 * Builds small WhatsApp chat and contacts databases on disk, loads them through the parser and
 * checks which conversations each media path is tied to. A test fills a plan with chats, contacts
 * and media, the fixture writes it out as SQLite files in a temporary folder, and the loaded map
 * is then looked up by path. The general load holds a file under its full path, which begins with
 * "Message/", and again without that prefix, so map sizes are counted in pairs. Ties come from
 * messages first; paths passed as fallback can only add ties drawn from their folder names.
 */
#include "core/backup/WhatsAppMetadataParser.h"
#include "core/sqlite/SQLiteDatabase.h"
#include "core/sqlite/SQLiteError.h"
#include "fixture/BackupFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace dunmere;
namespace fx = dunmere::fixture;

namespace {

using Map = WhatsAppMetadataParser::AssociationMap;

struct WhatsAppMetadataTest : ::testing::Test {
    test::TempDir dir;

    // Every call writes into a folder of its own, dbs1, dbs2 and so on. One test loads five
    // variants of a plan, and a shared folder would mix their databases.
    Map load(const fx::AppPlan& app, const std::vector<std::string>& fallback = {}) {
        const auto dbs = fx::writeChatDatabases(app, dir / ("dbs" + std::to_string(++m_n)));
        return WhatsAppMetadataParser().loadAssociations(*dbs.chatStorage, dbs.contacts, fallback);
    }

    // Throws instead of using an assertion, because a function that returns a reference cannot
    // stop with ASSERT; the exception fails the test and names the path. It also proves there is
    // exactly one tie, so a duplicate fails here. The reference points into the map, which
    // therefore has to be a named variable that outlives it.
    static const WhatsAppMediaAssociation& only(const Map& map, const std::string& key) {
        const auto it = map.find(key);
        if (it == map.end() || it->second.size() != 1) {
            throw std::runtime_error("no single association under " + key);
        }
        return it->second.front();
    }

private:
    int m_n = 0;
};

// A date of nullopt stands for a message without a date, which is different from leaving the
// argument out: then the message gets 1700000000.
fx::Media sent(std::size_t chat, const std::string& path, std::optional<double> date = 1700000000.0,
               int type = fx::kImageMessage) {
    return {.chat = chat, .relativePath = path, .size = 10, .date = date, .messageType = type};
}

// Turns "Message/Media/x.jpg" into "Media/x.jpg". It cuts the first eight characters without
// looking at them, so it may only be given paths that do start with "Message/".
std::string key(const std::string& relativePath) {
    return relativePath.substr(std::string("Message/").size());
}

} // namespace

// Chat, media item and expected row share one index throughout, so a row added to one list needs
// its partner at the same place in the others.
TEST_F(WhatsAppMetadataTest, ChatKindsConversationIDsAndNames) {
    fx::AppPlan app;
    app.contactsGeneration = fx::ContactsGeneration::current;
    app.chats = {
        {"4915112345678@s.whatsapp.net", "Anna", 0},   // 0: phone from the address
        {"4915199999999@s.whatsapp.net", "Family", 1}, // 1: type 1 is a group whatever the address
        {"120363012345678901@g.us", std::nullopt, 0},  // 2: group by its address
        {"123456789012345678@newsletter", "News", 0},  // 3: newsletters count as groups
        {"98765432109876@lid", std::nullopt, 0},       // 4: phone only from the contact
        {"55555555555555@lid", std::nullopt, 0},       // 5: no phone anywhere: keyed by address
        {"4915100000001@s.whatsapp.net", "   \n", 0},  // 6: blank name falls back to the contact
    };
    // The padded name and the spaced number are deliberate: they have to come out as "Ben Okafor"
    // and "+447700900123". The first contact is found by its second address, the other by its
    // account address.
    app.contacts = {
        {.lid = "98765432109876@lid", .fullName = "  Ben Okafor ", .phoneNumber = "+44 7700 900123"},
        {.whatsAppID = "4915100000001@s.whatsapp.net", .fullName = "Chiara Rossi"},
    };
    // The dates lie one second apart, so a tie that picked up another chat's message would show
    // the wrong date.
    for (std::size_t i = 0; i < app.chats.size(); ++i) {
        app.media.push_back(sent(i, fx::mediaPath(app.chats[i].jid, i, "jpg"), 1700000000.0 + i));
    }
    // One item differs in type, which shows that the type is read from the message and is not a
    // constant.
    app.media[3].messageType = fx::kStickerMessage;
    const Map map = load(app);

    struct Expect {
        ConversationKind kind;
        std::string id;
        std::optional<std::string> phone;
        std::optional<std::string> name;
    };
    // A person is identified by phone number where one is known and by address otherwise. A group
    // always keeps its address as ID, even in the second row, where a phone number can still be
    // read from that address.
    const std::vector<Expect> expected = {
        {ConversationKind::person, "+4915112345678", "+4915112345678", "Anna"},
        {ConversationKind::group, "4915199999999@s.whatsapp.net", "+4915199999999", "Family"},
        {ConversationKind::group, "120363012345678901@g.us", std::nullopt, std::nullopt},
        {ConversationKind::group, "123456789012345678@newsletter", std::nullopt, "News"},
        {ConversationKind::person, "+447700900123", "+447700900123", "Ben Okafor"},
        {ConversationKind::person, "55555555555555@lid", std::nullopt, std::nullopt},
        {ConversationKind::person, "+4915100000001", "+4915100000001", "Chiara Rossi"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(app.chats[i].jid);
        const auto& a = only(map, key(app.media[i].relativePath));
        EXPECT_EQ(a.conversationKind, expected[i].kind);
        EXPECT_EQ(a.conversationID, expected[i].id);
        EXPECT_EQ(a.conversationJID, app.chats[i].jid);
        EXPECT_EQ(a.phoneNumber, expected[i].phone);
        EXPECT_EQ(a.displayName, expected[i].name);
        EXPECT_EQ(a.mappingSource, MappingSource::message);
        EXPECT_EQ(a.sourceApp, SourceApp::whatsapp);
        EXPECT_EQ(a.localPath, key(app.media[i].relativePath));
        // Has to be an ASSERT, since the next line dereferences the date.
        ASSERT_TRUE(a.mediaDate);
        EXPECT_EQ(secondsSince1970(*a.mediaDate), 1700000000.0 + static_cast<double>(i));
        // Every entry is also found under the backup's own path.
        EXPECT_EQ(only(map, app.media[i].relativePath).conversationID, a.conversationID);
    }
    EXPECT_EQ(only(map, key(app.media[3].relativePath)).messageType, fx::kStickerMessage);
    EXPECT_EQ(only(map, key(app.media[0].relativePath)).messageType, fx::kImageMessage);
    // Seven files under two keys each make 14 entries, so nothing else slipped into the map.
    EXPECT_EQ(map.size(), 2 * expected.size());
}

// A file sent to several chats has one tie per chat, carrying the earliest date known there, and
// the ties are ordered by date with undated ones last.
TEST_F(WhatsAppMetadataTest, PrimaryChatIsTheEarliestAndEachChatAppearsOnce) {
    fx::AppPlan app;
    app.chats = {{"4915111111111@s.whatsapp.net", "Anna", 0},
                 {"120363000000000001@g.us", "Family", 1},
                 {"120363000000000002@g.us", "Club", 1},
                 {"120363000000000003@g.us", "Choir", 1}};
    const std::string forwarded = fx::mediaPath(app.chats[0].jid, 1, "jpg");
    fx::Media m = sent(0, forwarded, 1700000500.0);
    // Each pair is a chat index and a date. Together with the message above, chat 0 has the file
    // at …500 and …050, chat 1 at …100 and chat 2 without a date. Keeping …500 for chat 0 would
    // wrongly put chat 1 first.
    m.alsoSent = {{1, 1700000100.0}, {0, 1700000050.0}, {2, std::nullopt}};
    const std::string undated = fx::mediaPath(app.chats[3].jid, 2, "jpg");
    fx::Media u = sent(3, undated, std::nullopt);
    // Neither chat has a date here, and chat 2 has to come out ahead of chat 3 although the plan
    // names chat 3 first.
    u.alsoSent = {{2, std::nullopt}};
    app.media = {m, u};
    const Map map = load(app);

    const auto& ties = map.at(key(forwarded));
    // The size is asserted before indexing, because reading past the end of the vector would be
    // undefined.
    ASSERT_EQ(ties.size(), 3u);
    EXPECT_EQ(ties[0].conversationID, "+4915111111111"); // its earlier message (…050) stayed
    EXPECT_EQ(secondsSince1970(*ties[0].mediaDate), 1700000050.0);
    EXPECT_EQ(ties[1].conversationID, "120363000000000001@g.us");
    EXPECT_EQ(ties[2].conversationID, "120363000000000002@g.us");
    EXPECT_FALSE(ties[2].mediaDate);

    const auto& both = map.at(key(undated));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].conversationID, "120363000000000002@g.us");
    EXPECT_EQ(both[1].conversationID, "120363000000000003@g.us");
}

// Calls the ordering step directly, without databases. The address serves only as a mark that
// tells which of two ties with the same conversation ID survived.
TEST(WhatsAppMetadataPrimaryFirst, DatedBeatsUndatedAndEqualDatesKeepTheFirst) {
    auto tie = [](std::string id, std::optional<double> date, std::string jid = "") {
        WhatsAppMediaAssociation a;
        a.conversationID = std::move(id);
        a.conversationJID = std::move(jid);
        if (date) {
            a.mediaDate = timestampFromSeconds(*date);
        }
        return a;
    };
    // Traced by ID: b is first seen undated and is replaced by its tie at 30; a is seen twice at
    // 20 and keeps the first; c has 10. Sorted by date that gives c, a, b.
    const auto out = WhatsAppMetadataParser::primaryFirst({tie("b", std::nullopt, "first-b"), tie("a", 20.0),
                                                           tie("b", 30.0, "dated-b"),
                                                           tie("a", 20.0, "later-a"), tie("c", 10.0)});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].conversationID, "c");
    EXPECT_EQ(out[1].conversationID, "a");
    EXPECT_EQ(out[1].conversationJID, ""); // equal dates: the one seen first stays
    EXPECT_EQ(out[2].conversationID, "b");
    EXPECT_EQ(out[2].conversationJID, "dated-b");
    EXPECT_TRUE(WhatsAppMetadataParser::primaryFirst({}).empty());
}

// A path that no message names can still be tied to a chat through the address in its folder name.
TEST_F(WhatsAppMetadataTest, FolderFallbackForPathsNoMessageNames) {
    fx::AppPlan app;
    app.chats = {{"4915111111111@s.whatsapp.net", "Anna", 0}, {"120363000000000009@g.us", " Family ", 1}};
    const std::string named = fx::mediaPath(app.chats[0].jid, 1, "jpg");
    app.media = {sent(0, named)};
    const std::string inPersonFolder = fx::mediaPath(app.chats[0].jid, 2, "jpg");
    const std::string inGroupFolder = fx::mediaPath(app.chats[1].jid, 3, "mp4");
    const std::string unknownChat = fx::mediaPath("4917000000000@s.whatsapp.net", 4, "jpg");
    // The first path already has a message, and the next three take their tie from the folder. The
    // last five must give nothing: a status address, a chat folder with no file below it, two
    // folder names that are not addresses, and a path outside Message/Media.
    const std::vector<std::string> fallback = {
        named,
        inPersonFolder,
        inGroupFolder,
        unknownChat,
        "Message/Media/status@broadcast/a/b/s.jpg",
        "Message/Media/4915111111111@s.whatsapp.net",
        "Message/Media/no-address/a/b/c.jpg",
        "Message/Other/4915111111111@s.whatsapp.net/a/b.jpg",
        "Message/Media/x.status/a/b.jpg",
    };
    const Map map = load(app, fallback);

    EXPECT_EQ(only(map, key(named)).mappingSource, MappingSource::message);
    const auto& person = only(map, key(inPersonFolder));
    EXPECT_EQ(person.mappingSource, MappingSource::folder);
    EXPECT_EQ(person.localPath, key(inPersonFolder));
    EXPECT_EQ(person.conversationID, "+4915111111111");
    EXPECT_EQ(person.displayName, "Anna");
    // Date and type are facts of a message, so a tie made from a folder has neither.
    EXPECT_FALSE(person.mediaDate);
    EXPECT_FALSE(person.messageType);
    const auto& group = only(map, inGroupFolder);
    EXPECT_EQ(group.conversationKind, ConversationKind::group);
    EXPECT_EQ(group.displayName, "Family");
    // The chat list has no row for this address. The phone number still follows from the folder
    // name, but there is no source for a display name.
    const auto& stranger = only(map, key(unknownChat));
    EXPECT_EQ(stranger.conversationID, "+4917000000000");
    EXPECT_FALSE(stranger.displayName);
    // Named, two folders, one stranger: each under two keys; nothing else.
    EXPECT_EQ(map.size(), 8u);
}

// What an import looks its files up in: the ties of exactly the given backup paths that have any, under
// those paths only, as the general form gives them there, without local paths.
TEST_F(WhatsAppMetadataTest, TiesOfBackupPathsAreTheSameListsHeldOnce) {
    fx::AppPlan app;
    app.chats = {{"4915111111111@s.whatsapp.net", "Anna", 0}, {"120363000000000009@g.us", "Family", 1}};
    const std::string twice = fx::mediaPath(app.chats[0].jid, 1, "jpg");
    const std::string folderOnly = fx::mediaPath(app.chats[1].jid, 2, "mp4");
    const std::string notInBackup = fx::mediaPath(app.chats[0].jid, 3, "jpg");
    // The first file sits in two chats, with the group's message the earlier one. The last file
    // has a message but is left out of the paths below, so only the general form may return it.
    app.media = {sent(0, twice, 1700000300.0), sent(1, twice, 1700000100.0), sent(0, notInBackup)};
    const std::vector<std::string> paths = {twice, folderOnly, "Message/Media/no-address/a/b/c.jpg"};
    const auto dbs = fx::writeChatDatabases(app, dir / "byPath");
    const WhatsAppMetadataParser parser;
    const Map general = parser.loadAssociations(*dbs.chatStorage, dbs.contacts, paths);
    // The views point into the strings of the paths vector, which has to stay alive and unchanged
    // during the call.
    const Map byPath = parser.loadAssociationsOfPaths(
        *dbs.chatStorage, dbs.contacts, std::vector<std::string_view>(paths.begin(), paths.end()));

    // Two of the three paths have ties; the folder "no-address" gives none, and such a path gets
    // no empty entry.
    ASSERT_EQ(byPath.size(), 2u);
    for (const std::string& path : {twice, folderOnly}) {
        SCOPED_TRACE(path);
        auto expected = general.at(path);
        for (auto& tie : expected) {
            tie.localPath.clear();
        }
        const auto& got = byPath.at(path);
        // Equal sizes have to be certain before the loop reads both lists by the same index.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].conversationID, expected[k].conversationID);
            EXPECT_EQ(got[k].mediaDate, expected[k].mediaDate);
            EXPECT_EQ(got[k].mappingSource, expected[k].mappingSource);
            EXPECT_EQ(got[k].displayName, expected[k].displayName);
            EXPECT_TRUE(got[k].localPath.empty());
        }
    }
    EXPECT_EQ(byPath.at(twice).size(), 2u);
    // The group's message at …100 precedes Anna's at …300, so the order by date holds in this form
    // too.
    EXPECT_EQ(byPath.at(twice).front().conversationID, "120363000000000009@g.us");
}

// The chat database may store a path as "/Media/…", as "Message/Media/…" or plainly as "Media/…".
// All three have to end up under the same two keys.
TEST_F(WhatsAppMetadataTest, LocalPathsWithLeadingSlashOrPrefixAreKeyedAlike) {
    fx::AppPlan app;
    app.chats = {{"4915111111111@s.whatsapp.net", "Anna", 0}, {"4915122222222@s.whatsapp.net", "Ben", 0}};
    const std::string slashed = fx::mediaPath(app.chats[0].jid, 1, "jpg");
    const std::string prefixed = fx::mediaPath(app.chats[0].jid, 2, "jpg");
    fx::Media a = sent(0, slashed, 1700000300.0);
    a.chatLocalPath = "/" + key(slashed);
    fx::Media b = sent(0, prefixed, 1700000300.0);
    b.chatLocalPath = prefixed;
    fx::Media c = sent(1, prefixed, 1700000100.0); // the same file also sent to Ben, stored plainly
    app.media = {a, b, c};
    // Both paths are also given as fallback. If a stored spelling were not recognised, its path
    // would look unnamed and come back as a folder tie without a date, which the checks below
    // would catch.
    const Map map = load(app, {slashed, prefixed});

    const auto& first = only(map, slashed);
    EXPECT_EQ(first.mappingSource, MappingSource::message);
    EXPECT_TRUE(first.mediaDate);
    EXPECT_EQ(only(map, key(slashed)).mappingSource, MappingSource::message);
    // Anna's message stores the prefixed spelling and Ben's the plain one, yet both belong in one
    // list. Ben comes first because …100 is earlier than …300.
    const auto& both = map.at(prefixed);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].conversationID, "+4915122222222");
    EXPECT_EQ(map.at(key(prefixed)).size(), 2u);
}

TEST_F(WhatsAppMetadataTest, MissingOptionalColumnsHaveStandIns) {
    fx::AppPlan app;
    app.chats = {{"4915111111111@s.whatsapp.net", "Anna", 0}, {"120363000000000009@g.us", "Family", 1}};
    app.media = {sent(0, fx::mediaPath(app.chats[0].jid, 1, "jpg")),
                 sent(1, fx::mediaPath(app.chats[1].jid, 2, "jpg"))};

    // Each variant starts from a fresh copy of the plan, so the omitted columns do not add up from
    // one load to the next.
    auto noDate = app;
    noDate.omitColumns = {"ZWAMESSAGE.ZMESSAGEDATE", "ZWAMESSAGE.ZMESSAGETYPE"};
    const Map undated = load(noDate);
    EXPECT_FALSE(only(undated, key(app.media[0].relativePath)).mediaDate);
    EXPECT_FALSE(only(undated, key(app.media[0].relativePath)).messageType);

    auto noAddress = app;
    // Without an address, session type 0 does not prove that the chat is a person, so its kind is
    // unknown. Session type 1 is still enough to make the second chat a group.
    noAddress.omitColumns = {"ZWACHATSESSION.ZCONTACTJID", "ZWACHATSESSION.ZPARTNERNAME"};
    const std::string stray = fx::mediaPath(app.chats[0].jid, 9, "jpg");
    const Map anonymous = load(noAddress, {stray});
    const auto& person = only(anonymous, key(app.media[0].relativePath));
    EXPECT_EQ(person.conversationKind, ConversationKind::unknown);
    EXPECT_EQ(person.conversationID, "unknown:unassociated");
    EXPECT_EQ(person.conversationJID, "");
    EXPECT_FALSE(person.displayName);
    EXPECT_EQ(only(anonymous, key(app.media[1].relativePath)).conversationKind, ConversationKind::group);
    EXPECT_EQ(anonymous.count(key(stray)), 0u); // no folder fallback without addresses

    auto noType = app;
    // The reverse case: with the type gone, the "@g.us" address alone marks the group.
    noType.omitColumns = {"ZWACHATSESSION.ZSESSIONTYPE"};
    const Map untyped = load(noType);
    EXPECT_EQ(only(untyped, key(app.media[1].relativePath)).conversationKind, ConversationKind::group);

    auto noPath = app;
    // Even a fallback path with a known chat folder gives nothing when the media table has no path
    // column.
    noPath.omitColumns = {"ZWAMEDIAITEM.ZMEDIALOCALPATH"};
    EXPECT_TRUE(load(noPath, {app.media[0].relativePath}).empty());
    auto noLink = app;
    // Without the link from message to media item no file can be traced to a chat, and this load
    // has no fallback paths.
    noLink.omitColumns = {"ZWAMESSAGE.ZMEDIAITEM"};
    EXPECT_TRUE(load(noLink).empty());
}

// The chats have no partner name, so a display name can only come from the contact, and finding it
// proves that contact and chat were matched.
TEST_F(WhatsAppMetadataTest, ContactsOfBothGenerations) {
    struct Case {
        const char* name;
        fx::ContactsGeneration generation;
        fx::Contact contact;
        std::set<std::string> omit;
        std::string jid;
        std::optional<std::string> phone;
        std::optional<std::string> displayName;
    };
    // In the third case the chat uses the second address and the contact holds two numbers; the
    // one in the account address, +4915100000002, wins over the listed +39 number. In the fourth
    // that address column is gone, so the listed number is used. In the last there is no address
    // left to match by, so neither name nor number is found.
    const std::vector<Case> cases = {
        {"legacy bare id gets the person suffix",
         fx::ContactsGeneration::legacy,
         {.whatsAppID = "4915100000001", .fullName = "Anna", .phoneNumber = "+49 151 0000001"},
         {},
         "4915100000001@s.whatsapp.net",
         "+4915100000001",
         "Anna"},
        {"legacy highlighted name and localized phone",
         fx::ContactsGeneration::legacy,
         {.whatsAppID = "abc@lid", .highlightedName = "Ben", .localizedPhoneNumber = "+44 7700 900123"},
         {"ZWAADDRESSBOOKCONTACT.ZFULLNAME", "ZWAADDRESSBOOKCONTACT.ZPHONENUMBER"},
         "abc@lid",
         "+447700900123",
         "Ben"},
        {"current second address",
         fx::ContactsGeneration::current,
         {.whatsAppID = "4915100000002@s.whatsapp.net",
          .lid = "777@lid",
          .fullName = "Chiara",
          .phoneNumber = "+39 333 1234567"},
         {},
         "777@lid",
         "+4915100000002",
         "Chiara"},
        {"current without account address column",
         fx::ContactsGeneration::current,
         {.lid = "888@lid", .fullName = "Dmitri", .phoneNumber = "+7 900 1234567"},
         {"ZWAADDRESSBOOKCONTACT.ZWHATSAPPID"},
         "888@lid",
         "+79001234567",
         "Dmitri"},
        {"no address columns at all",
         fx::ContactsGeneration::legacy,
         {.whatsAppID = "999@lid", .fullName = "Eva", .phoneNumber = "+3312345678"},
         {"ZWAADDRESSBOOKCONTACT.ZWHATSAPPID"},
         "999@lid",
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fx::AppPlan app;
        app.contactsGeneration = c.generation;
        app.omitColumns = c.omit;
        app.chats = {{c.jid, std::nullopt, 0}};
        app.contacts = {c.contact};
        app.media = {sent(0, fx::mediaPath(c.jid, 1, "jpg"))};
        const Map map = load(app);
        const auto& a = only(map, key(app.media[0].relativePath));
        EXPECT_EQ(a.phoneNumber, c.phone);
        EXPECT_EQ(a.displayName, c.displayName);
    }
}

// Contacts only add names and numbers. When they cannot be read the load still succeeds, and this
// chat is identified by its address because no phone number is known.
TEST_F(WhatsAppMetadataTest, UnusableContactsDatabaseStillGivesTies) {
    fx::AppPlan app;
    app.contactsDB = false;
    app.chats = {{"98765@lid", "Anna", 0}};
    app.media = {sent(0, fx::mediaPath("98765@lid", 1, "jpg"))};
    const auto dbs = fx::writeChatDatabases(app, dir / "dbs");
    test::writeFile(dir / "dbs" / "ContactsV2.sqlite", "not a database at all");
    // The three cases are no path given, a file that is not a database, and a path where nothing
    // exists.
    for (const std::optional<fs::path>& contacts :
         {std::optional<fs::path>(), std::optional<fs::path>(dir / "dbs" / "ContactsV2.sqlite"),
          std::optional<fs::path>(dir / "nowhere.sqlite")}) {
        const Map map = WhatsAppMetadataParser().loadAssociations(*dbs.chatStorage, contacts, {});
        EXPECT_EQ(only(map, key(app.media[0].relativePath)).conversationID, "98765@lid");
    }
    // SQLite can create a missing file when it opens one, so this checks that a failed lookup
    // leaves nothing behind on disk.
    EXPECT_FALSE(fs::exists(dir / "nowhere.sqlite"));
}

// Unlike the contacts, the chat database is required: without it there are no ties to give, so the
// error reaches the caller. A file of 4096 "x" bytes lacks the header that SQLite expects.
TEST_F(WhatsAppMetadataTest, UnreadableChatDatabaseThrows) {
    test::writeFile(dir / "ChatStorage.sqlite", std::string(4096, 'x'));
    EXPECT_THROW(
        (void)WhatsAppMetadataParser().loadAssociations(dir / "ChatStorage.sqlite", std::nullopt, {}),
        SQLiteError);
}

TEST_F(WhatsAppMetadataTest, ReadsDatabasesWhoseContentIsStillInTheLog) {
    fx::AppPlan app;
    // The rows stay in SQLite's write-ahead log and are not yet in the main files. A reader that
    // ignored the log would see missing or empty tables.
    app.walOnly = true;
    app.chats = {{"4915111111111@s.whatsapp.net", std::nullopt, 0}};
    app.contacts = {{.whatsAppID = "4915111111111@s.whatsapp.net", .fullName = "Anna"}};
    app.media = {sent(0, fx::mediaPath(app.chats[0].jid, 1, "jpg"))};
    const Map map = load(app);
    // The tie needs the chat database and the name needs the contacts, so this one check covers
    // reading both.
    EXPECT_EQ(only(map, key(app.media[0].relativePath)).displayName, "Anna");
}
