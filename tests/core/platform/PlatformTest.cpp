/*
 * Checks the small helpers for identifiers, private folders, path rules, hashing and text. The
 * platform tests use real files, links and a forked process where the behaviour depends on the
 * system, while the text tests compare byte strings directly. Inputs with non-ASCII text are
 * written as escaped UTF-8 bytes, so the expectations do not depend on the encoding of the source.
 */
#include "core/model/TextUtil.h"
#include "core/platform/SafePath.h"
#include "core/platform/Sha256.h"
#include "core/platform/TempDir.h"
#include "core/platform/Uuid.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dunmere;
namespace fs = std::filesystem;

TEST(PlatformTest, UUIDsAreUpperCaseVersion4) {
    const std::string a = platform::makeUUID();
    // The third group must start with 4, the version, and the fourth with 8, 9, A or B, the
    // variant bits.
    EXPECT_TRUE(std::regex_match(
        a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << a;
    EXPECT_NE(a, platform::makeUUID());
}

TEST(PlatformTest, AForkedChildMakesOtherUUIDsThanItsParent) {
    // Identifiers are drawn from a buffer of random bytes: the child must not reuse the parent's.
    (void)platform::makeUUID();
    // The call above comes before the fork on purpose: both processes then start with the same
    // buffered bytes, which is the state that could produce equal identifiers.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither runs the rest of the test program nor flushes
    // output buffers inherited from the parent.
    if (child == 0) {
        const std::string mine = platform::makeUUID();
        const ssize_t written = ::write(pipeFds[1], mine.data(), mine.size());
        ::_exit(written == ssize_t(mine.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    const std::string parents = platform::makeUUID();
    std::string childs(36, '\0');
    // An identifier has 32 digits and 4 hyphens. The parent has closed its own writing end, so a
    // child that dies early gives a short read here instead of a wait without end.
    ASSERT_EQ(::read(pipeFds[0], childs.data(), childs.size()), 36);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_NE(parents, childs);
}

TEST(PlatformTest, PrivateDirectoryIsOwnerOnlyAndRemoved) {
    test::TempDir tmp;
    fs::path made;
    {
        // The parent folder "nested" does not exist yet, so it has to be made along the way. The
        // path is kept in a variable outside the block to be looked up after the guard is gone.
        platform::ScopedDirectory dir(platform::makePrivateDirectory("stage_", tmp / "nested"));
        made = dir.path();
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(made.filename().string().starts_with("stage_"));
        // A file in a subfolder makes the guard's removal recursive; removing an empty folder
        // would not be enough.
        test::writeFile(made / "a/b.txt", "x");
    }
    EXPECT_FALSE(fs::exists(made));
}

TEST(PlatformTest, SafeRelativePaths) {
    // A part is refused for being exactly "." or "..", not for starting with a dot, hence "..a/b"
    // and "a/.b" pass.
    for (const char* ok : {"a", "a/b.jpg", "Media/x y/z", "..a/b", "a/.b"}) {
        EXPECT_TRUE(platform::isSafeRelativePath(ok)) << ok;
    }
    for (const char* bad : {"", "/a", "a//b", "a/", "./a", "a/./b", "../a", "a/..", "a/../b"}) {
        EXPECT_FALSE(platform::isSafeRelativePath(bad)) << bad;
    }
    // The length is given so that the zero byte stays in the string; as a plain literal it would
    // end after "a" and pass.
    EXPECT_FALSE(platform::isSafeRelativePath(std::string("a\0b", 3)));
    EXPECT_TRUE(platform::isPlainFileName("ab12cd"));
    EXPECT_FALSE(platform::isPlainFileName(".."));
    EXPECT_FALSE(platform::isPlainFileName("a/b"));
    EXPECT_TRUE(platform::isSafeDeviceID("00008030-001A2B3C"));
    EXPECT_FALSE(platform::isSafeDeviceID("../x"));
    EXPECT_FALSE(platform::isSafeDeviceID(""));
}

// The identity test needs no path to match: the folder is found among the location's ancestors by
// its device and inode, however the location spells its way there.
TEST(PlatformTest, AFolderIsFoundAmongALocationsAncestorsByIdentity) {
    test::TempDir dir;
    fs::create_directories(dir / "backup" / "sub");
    fs::create_directories(dir / "other");
    fs::create_directory_symlink(dir / "backup", dir / "second way");
    // Locations that do not exist yet are judged by their existing ancestors, and a link on either
    // side leads to the same folder. Being inside is one-way, so backup is not inside its own sub,
    // and a folder that does not exist contains nothing.
    const struct {
        fs::path location;
        fs::path folder;
        bool inside;
    } cases[] = {
        {dir / "backup", dir / "backup", true},
        {dir / "backup" / "sub" / "not yet" / "made", dir / "backup", true},
        {dir / "second way" / "sub" / "arch", dir / "backup", true},
        {dir / "backup" / "arch", dir / "second way", true},
        {dir / "other" / "arch", dir / "backup", false},
        {dir / "backup", dir / "backup" / "sub", false},
        {dir / "backup" / "arch", dir / "not there", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::isSameOrInsideByIdentity(c.location, c.folder), c.inside)
            << c.location << " in " << c.folder;
        // The general test must give the same answers as the identity test for these cases.
        EXPECT_EQ(platform::isSameOrInside(c.location, c.folder), c.inside)
            << c.location << " in " << c.folder;
    }
}

TEST(PlatformTest, Sha256OfBytesAndFiles) {
    EXPECT_EQ(platform::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    test::TempDir tmp;
    // Larger than one read chunk, so the streaming path is exercised.
    std::string big((1 << 20) + 17, 'a');
    test::writeFile(tmp / "big", big);
    EXPECT_EQ(platform::sha256HexOfFile(tmp / "big"), platform::sha256Hex(big));
    fs::create_symlink(tmp / "big", tmp / "link");
    // A link is refused even though its target is readable and was hashed just above.
    EXPECT_THROW(platform::sha256HexOfFile(tmp / "link"), fs::filesystem_error);
    EXPECT_THROW(platform::sha256HexOfFile(tmp / "absent"), fs::filesystem_error);
}

TEST(TextTest, RepairsInvalidUTF8AndTrims) {
    EXPECT_EQ(text::repairUTF8("ok \xC3\xA9"), "ok \xC3\xA9");
    // The byte FF can't occur in UTF-8 and becomes U+FFFD. The literal is split because "b" would
    // otherwise be read as part of the hex escape.
    EXPECT_EQ(text::repairUTF8("a\xFF"
                               "b"),
              "a\xEF\xBF\xBD"
              "b");
    // The leading bytes are an em space, so trimming covers more than ASCII blanks; the space
    // between x and y stays.
    EXPECT_EQ(text::trimmed("\xE2\x80\x83 x y\n\t"), "x y");
    EXPECT_EQ(text::lowercased("\xC3\x89TAT"), "\xC3\xA9tat");
}

TEST(TextTest, CharacterColumnsCountGraphemes) {
    // "e" + combining acute is one character of three bytes; the flag is one character of eight bytes.
    const std::string accented = "e\xCC\x81";
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    // One accented letter, one flag and two plain letters make 4, although the string has 13
    // bytes.
    EXPECT_EQ(text::characterCount(accented + flag + "ab"), 4u);
    // Padding counts characters: two are there, so two spaces are added to reach 4.
    EXPECT_EQ(text::paddedOrCut(accented + "x", 4), accented + "x  ");
    EXPECT_EQ(text::paddedOrCut(flag + flag + "abc", 3), flag + flag + "a");
    EXPECT_EQ(text::characterPrefix("abc", 0), "");
    EXPECT_EQ(text::paddedOrCut("", 2), "  ");
}
