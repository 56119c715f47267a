/*
 * Pins down how free text from a backup (names, phone numbers, addresses, file extensions, dates)
 * becomes folder and file names. The tests call free functions that share no state, so they can
 * run in any order. Component cleaning comes first because the folder tests build on its results:
 * a cleaned name gets a phone or hash suffix, and the two together must fit the 200-byte limit.
 * Most tests walk a table of inputs and exact outputs, so changing an expected string means that
 * newly made archive names change too.
 */
#include "core/archive/PathSanitizer.h"

#include <gtest/gtest.h>
#include <limits>
#include <regex>

using namespace dunmere;
namespace ps = dunmere::PathSanitizer;

namespace {

// SHA-256 of "abc" begins ba7816bf; of the empty text e3b0c442.
constexpr const char* kAddress = "abc";

} // namespace

// The rows fix the order of the rules as well as their results. Outer whitespace goes before
// control characters are replaced, or "name\t\n" would end in underscores. Pairs of dots are
// replaced before outer dots are trimmed: "..." becomes "_." and then "_", while "...." becomes
// "__". A reserved device name is recognised by the part before the dot, ignoring case and a space
// before that dot, but the underscore goes at the very end, as in "con.txt_".
TEST(PathSanitizerTest, SanitizeComponentRulesInOrder) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "F"},
        {"   \t\n", "F"},
        {".", "F"},
        {". . .", "F"},
        {"...", "_"},
        {"....", "__"},
        {"a..b", "a_b"},
        {"a/b:c", "a_b_c"},
        {"a\\b?c%d*e|f\"g<h>i", "a_b_c_d_e_f_g_h_i"},
        {"a\tb\nc\rd", "a_b_c_d"},
        {"name\t\n", "name"},
        {"a\x01"
         "b",
         "a_b"},
        {"a\x7f", "a\x7f"},
        {"  a    b  ", "a b"},
        {" .hidden. ", "hidden"},
        {"e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, // decomposed é is composed
        {"\xFF", "\xEF\xBF\xBD"},                    // a bad byte becomes U+FFFD, never passes through
        {"con", "con_"},
        {"Con", "Con_"},
        {"nul", "nul_"},
        {"lpt9", "lpt9_"},
        {"con.txt", "con.txt_"},
        {"con .txt", "con .txt_"},
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ps::sanitizeComponent(c.in, "F"), c.out) << '"' << c.in << '"';
    }
    // The explicit length is needed because a plain C string would end at the NUL. The NUL is then
    // replaced like other control characters.
    EXPECT_EQ(ps::sanitizeComponent(std::string_view("a\0b", 3), "F"), "a_b");
    // The fallback is the caller's own and comes back untouched.
    EXPECT_EQ(ps::sanitizeComponent(" ", "x/y"), "x/y");
}

TEST(PathSanitizerTest, SanitizeComponentCutsOnCharacterBoundaries) {
    EXPECT_EQ(ps::sanitizeComponent(std::string(300, 'a'), "F"), std::string(200, 'a'));
    // The third argument reserves bytes for a suffix. Reserving 250 of 200 would leave less than
    // nothing, yet one byte is still kept so the name is not empty.
    EXPECT_EQ(ps::sanitizeComponent(std::string(300, 'a'), "F", 250), "a");
    EXPECT_EQ(ps::sanitizeComponent(std::string(300, 'a'), "F", 10), std::string(190, 'a'));

    std::string accents;
    for (int i = 0; i < 101; ++i) {
        accents += "\xC3\xA9";
    }
    // 101 two-byte letters make 202 bytes, so only the last letter is dropped and 100 remain.
    EXPECT_EQ(ps::sanitizeComponent(accents, "F"), accents.substr(0, 200));

    // Three emoji of four bytes each, held together by two three-byte joiners, show as one
    // character. After 182 letters it ends exactly at byte 200 and stays; after 190 it would end
    // at 208 and goes as a whole, although its first emoji alone would fit.
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // 18 bytes
    EXPECT_EQ(ps::sanitizeComponent(std::string(182, 'a') + family, "F"), std::string(182, 'a') + family);
    EXPECT_EQ(ps::sanitizeComponent(std::string(190, 'a') + family, "F"), std::string(190, 'a'));
    // A cut that leaves a trailing space or dot is trimmed again.
    EXPECT_EQ(ps::sanitizeComponent(std::string(199, 'a') + " b", "F"), std::string(199, 'a'));

    // The reserved-name underscore may go one byte past the limit.
    const std::string reserved = "con." + std::string(196, 'x');
    EXPECT_EQ(ps::sanitizeComponent(reserved, "F"), reserved + "_");

    // One byte cannot hold the two-byte letter, so the result is empty rather than half a
    // character. The literal is split because "b" would otherwise be read as another hex digit of
    // the escape.
    EXPECT_EQ(ps::truncate("\xC3\xA9"
                           "b",
                           1),
              "");
    EXPECT_EQ(ps::truncate("ab", 5), "ab");
    EXPECT_EQ(ps::truncate("abc", 2), "ab");
}

TEST(PathSanitizerTest, PersonFolderTable) {
    const std::string phone = "+12345678";
    const std::optional<std::string_view> none;
    const struct {
        // These are views, so the text behind them, such as phone, must outlive the table.
        std::optional<std::string_view> name, phone, jid;
        std::string folder;
    } cases[] = {
        {none, phone, kAddress, phone},
        {"  \n", phone, none, phone},
        {"+12345678", phone, kAddress, phone},
        {"+1 234-5678", phone, kAddress, phone},
        {" Ana ", phone, kAddress, "Ana (+12345678)"},
        {"con", phone, none, "con_ (+12345678)"},
        {"Ana", none, kAddress, "Ana [ba7816]"},
        {"Ana", "", "", "Ana"},
        {"a/b", none, none, "a_b"},
        {"...", none, none, "_"},
        {none, none, none, "Unknown Contact"},
        {" ", "", "", "Unknown Contact"},
        {none, none, kAddress, "Contact [ba7816bf]"},
    };
    for (const auto& c : cases) {
        // The phone number wins over the address, whose hash is used only when no phone is given.
        // A name that is just the phone number, even with other spacing, is not repeated. Empty
        // text counts as absent. The hash has six digits after a name but eight after "Contact",
        // where nothing else tells folders apart.
        EXPECT_EQ(ps::personFolderName(c.name, c.phone, c.jid), c.folder)
            << c.name.value_or("-") << " / " << c.phone.value_or("-") << " / " << c.jid.value_or("-");
    }
    // A long name is cut so that the name and its suffix fit the component limit together.
    const std::string long1 = ps::personFolderName(std::string(300, 'n'), phone, none);
    // The suffix takes 12 bytes here, which leaves 188 for the name; the hash suffix below takes 9
    // and leaves 191.
    EXPECT_EQ(long1.size(), 200u);
    EXPECT_TRUE(long1.ends_with(" (+12345678)"));
    const std::string long2 = ps::personFolderName(std::string(300, 'n'), none, kAddress);
    EXPECT_EQ(long2.size(), 200u);
    EXPECT_TRUE(long2.ends_with(" [ba7816]"));
}

TEST(PathSanitizerTest, GroupFolders) {
    EXPECT_EQ(ps::groupFolderName(std::nullopt, kAddress), "Group [ba7816]");
    EXPECT_EQ(ps::groupFolderName(" \t", kAddress), "Group [ba7816]");
    EXPECT_EQ(ps::groupFolderName(" Family ", kAddress), "Family [ba7816]");
    // Unlike a person's folder, a group's folder carries a hash even for an empty address.
    EXPECT_EQ(ps::groupFolderName("Family", ""), "Family [e3b0c4]");
    // Two groups may have the same name, and the hash of the address keeps their files in separate
    // folders.
    EXPECT_NE(ps::groupFolderName("Family", "1@g.us"), ps::groupFolderName("Family", "2@g.us"));
    const std::string long1 = ps::groupFolderName(std::string(300, 'g'), kAddress);
    EXPECT_EQ(long1.size(), 200u);
    EXPECT_EQ(ps::groupFolderName("a:b", kAddress), "a_b [ba7816]");
}

TEST(PathSanitizerTest, MediaFileNames) {
    const Timestamp when = timestampFromSeconds(1709647629.75); // 2024-03-05 14:07:09.75 UTC
    // The fraction of the second is dropped, not rounded: 9.75 seconds gives 09.
    EXPECT_EQ(ps::mediaFileName(when, MediaType::photo, "ab12cd34", "JPG", std::nullopt, "UTC"),
              "2024-03-05_140709_photo_ab12cd34.jpg");
    EXPECT_EQ(ps::mediaFileName(when, MediaType::video, "ab12cd34", "mov", std::nullopt, "Asia/Tokyo"),
              "2024-03-05_230709_video_ab12cd34.mov");
    EXPECT_EQ(ps::mediaFileName(std::nullopt, MediaType::audio, "id", ".OPUS "),
              "unknown-date_audio_id.opus");
    EXPECT_EQ(ps::mediaFileName(std::nullopt, MediaType::document, "id", ""), "unknown-date_document_id");
    EXPECT_EQ(ps::mediaFileName(std::nullopt, MediaType::sticker, "id", "webp", "rev-ab12"),
              "unknown-date_sticker_id_rev-ab12.webp");
    // No time zone is passed, so the date and hour depend on the machine and only the shape can be
    // checked.
    EXPECT_TRUE(std::regex_match(ps::mediaFileName(when, MediaType::other, "x", "bin"),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}_\d{6}_other_x\.bin)")));

    // The extension comes from the backup: it cannot carry separators or controls, nor grow the name.
    const struct {
        std::string ext;
        std::string name;
    } crafted[] = {
        {"a/b\x01", "n_photo_id.a_b_"},
        {"../../etc", "n_photo_id._.._etc"},
        {". . .", "n_photo_id"},
        {std::string(300, 'X'), "n_photo_id." + std::string(16, 'x')},
        {std::string(15, 'x') + ".y", "n_photo_id." + std::string(15, 'x')},
    };
    // Leading dots are dropped, then separators become underscores, so "../../etc" ends as
    // "_.._etc". The extension is cut to 16 bytes and trimmed again: fifteen "x" and ".y" are cut
    // after the dot, which then goes too.
    for (const auto& c : crafted) {
        const std::string name = ps::mediaFileName(std::nullopt, MediaType::photo, "id", c.ext);
        // The leading "n" in the table is short for "unknown-date" and is swapped for it here.
        EXPECT_EQ(name, "unknown-date" + c.name.substr(1)) << c.ext;
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
}

TEST(PathSanitizerTest, YearFoldersFollowTheTimeZone) {
    EXPECT_EQ(ps::yearFolderName(std::nullopt), "Unknown Date");
    const Timestamp lastHourOf2023 = timestampFromSeconds(1704065400); // 2023-12-31 23:30 UTC
    EXPECT_EQ(ps::yearFolderName(lastHourOf2023, "UTC"), "2023");
    // Berlin is an hour ahead of UTC in winter, so 23:30 is already 00:30 on New Year's Day.
    EXPECT_EQ(ps::yearFolderName(lastHourOf2023, "Europe/Berlin"), "2024");
    const Timestamp earlyNewYear = timestampFromSeconds(1704074400); // 2024-01-01 02:00 UTC
    EXPECT_EQ(ps::yearFolderName(earlyNewYear, "America/New_York"), "2023");
    EXPECT_TRUE(std::regex_match(ps::yearFolderName(earlyNewYear), std::regex(R"(202[34])")));
}

TEST(PathSanitizerTest, ShortHash) {
    EXPECT_EQ(ps::shortHash("abc", 6), "ba7816");
    // Asking for more digits than the 64 of the digest gives the whole digest.
    EXPECT_EQ(ps::shortHash("abc", 100), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PathSanitizerTest, PhoneNumbers) {
    const std::optional<std::string> none;
    const struct {
        std::optional<std::string_view> in;
        std::optional<std::string> out;
    } normalize[] = {
        {"  +12 3456 789 012 \n", "+123456789012"},
        {"12 3456 789 012", none},
        {"+123456", none},
        {"+1234567", "+1234567"},
        {"+(49) 151-234", "+49151234"},
        {"+", none},
        {"", none},
        {std::nullopt, none},
    };
    for (const auto& c : normalize) {
        // A number needs a leading plus and at least seven digits: "+123456" is refused and
        // "+1234567" accepted. Spaces, brackets and hyphens are dropped before counting.
        EXPECT_EQ(ps::normalizePhone(c.in), c.out) << c.in.value_or("(absent)");
    }

    EXPECT_EQ(ps::kPersonAddressSuffix.size(), 15u);
    const struct {
        std::optional<std::string_view> in;
        std::optional<std::string> out;
    } extract[] = {
        {"4915112345678@s.whatsapp.net", "+4915112345678"},
        {"12@s.whatsapp.net", "+12"},
        {"1-2@s.whatsapp.net", "+12"},
        {"abc@s.whatsapp.net", none},
        {"120363025@g.us", none},
        {"123@s.whatsapp.net.x", none},
        {"", none},
        {std::nullopt, none},
    };
    for (const auto& c : extract) {
        // The seven-digit minimum does not apply here, so "12" gives "+12". The suffix must end
        // the address, and group addresses give no number.
        EXPECT_EQ(ps::extractPhoneNumber(c.in), c.out) << c.in.value_or("(absent)");
    }
}

TEST(PathSanitizerTest, UnformattableDatesNameAsUnknown) {
    // Neither NaN nor 1e300 seconds can be turned into a calendar date, so both must take the same
    // path as an absent date instead of throwing.
    const Timestamp nan = timestampFromSeconds(std::numeric_limits<double>::quiet_NaN());
    const Timestamp huge = timestampFromSeconds(1e300);
    for (const Timestamp t : {nan, huge}) {
        EXPECT_TRUE(ps::mediaFileName(t, MediaType::photo, "id", "jpg").starts_with("unknown-date_photo_id"));
        EXPECT_EQ(ps::yearFolderName(t), "Unknown Date");
    }
}
