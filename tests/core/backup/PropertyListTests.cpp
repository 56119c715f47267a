/*
 * Checks that property lists are screened for nesting depth, number of values and broken
 * references before they are parsed. The helpers write the input themselves, as raw bytes or as
 * XML text, because the shapes needed include loops and extreme nesting. The first two tests
 * compare the verdict of shapeOf with whether parse gives a result. The last one feeds the same
 * deep lists to the backup parser, once as the manifest and once as the metadata of single rows,
 * where the consequences differ.
 */
#include "core/backup/BackupParser.h"
#include "core/backup/BackupTestSupport.h"
#include "core/backup/PropertyList.h"
#include "fixture/BackupFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

namespace fs = std::filesystem;
using namespace dunmere;
namespace fx = dunmere::fixture;

namespace {

// A binary property list written byte by byte, so shapes no writer makes (and that the parser's
// own writer would recurse on) can be built: each object is a list of references to later objects,
// or an integer when it has none. Object 0 is the top.
std::string binaryPlist(const std::vector<std::vector<std::uint32_t>>& objects) {
    // Writes the highest byte first: 300 with a width of 4 becomes 00 00 01 2C.
    const auto bigEndian = [](std::string& out, std::uint64_t value, int width) {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
            out += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& refs : objects) {
        // Noted before the object's first byte is written. The header is 8 bytes long, so object 0
        // is always at offset 8.
        offsets.push_back(out.size());
        // An empty list stands for the integer 0, so this helper cannot express an empty array.
        if (refs.empty()) {
            out += '\x10';
            out += '\x00';
            continue;
        }
        // Up to 14 the count fits into the low half of the marker, so two references give 0xA2.
        // From 15 on, the low half is all ones and the count follows as a separate four-byte
        // integer.
        if (refs.size() < 15) {
            out += static_cast<char>(0xA0 | refs.size());
        } else {
            out += '\xAF';
            out += '\x12';
            bigEndian(out, refs.size(), 4);
        }
        for (const std::uint32_t ref : refs) {
            // Four bytes have to match the reference width in the trailer below. Two would not be
            // enough for the 100,001 objects of the deepest case.
            bigEndian(out, ref, 4);
        }
    }
    const std::uint64_t table = out.size();
    for (const std::uint64_t offset : offsets) {
        bigEndian(out, offset, 8);
    }
    // The trailer is always 32 bytes: 6 of padding, 2 widths and three eight-byte numbers, namely
    // the object count, the top object and the position of the offset table.
    out.append(6, '\0');
    out += '\x08'; // offset width
    out += '\x04'; // reference width
    bigEndian(out, objects.size(), 8);
    bigEndian(out, 0, 8);
    bigEndian(out, table, 8);
    return out;
}

// Arrays nested `depth` deep, the innermost holding one integer.
std::string deepBinaryPlist(std::size_t depth) {
    // One object more than the depth: each array names the next, and the last list stays empty and
    // so becomes the integer. A depth of 2 gives {1}, {2}, {}.
    std::vector<std::vector<std::uint32_t>> objects(depth + 1);
    for (std::size_t i = 0; i < depth; ++i) {
        objects[i] = {static_cast<std::uint32_t>(i + 1)};
    }
    return binaryPlist(objects);
}

// The depth counts the arrays only, as in deepBinaryPlist, so both encodings can be tested against
// the same limit.
std::string deepXMLPlist(std::size_t depth) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    for (std::size_t i = 0; i < depth; ++i) {
        out += "<array>";
    }
    out += "<integer>1</integer>";
    for (std::size_t i = 0; i < depth; ++i) {
        out += "</array>";
    }
    out += "\n</plist>\n";
    return out;
}

Blob blobOf(const std::string& bytes) {
    return Blob(bytes.begin(), bytes.end());
}

} // namespace

// Nesting deep enough to overflow the parser's stack is refused before parsing, in either encoding;
// nesting up to the limit parses.
TEST(PropertyListShape, NestingBeyondTheLimitIsRefusedBeforeParsing) {
    struct Case {
        const char* what;
        std::string bytes;
        PropertyListShape shape;
    };
    // Both encodings are tried exactly at the limit and one past it, which catches an off-by-one
    // error. In the last case the 5000 angle brackets are inside a comment and the empty
    // containers close at once, so neither may add to the depth.
    const std::vector<Case> cases = {
        {"binary at the limit", deepBinaryPlist(kMaxPropertyListDepth), PropertyListShape::fine},
        {"binary one past it", deepBinaryPlist(kMaxPropertyListDepth + 1), PropertyListShape::tooDeep},
        {"binary 100,000 deep", deepBinaryPlist(100'000), PropertyListShape::tooDeep},
        {"XML at the limit", deepXMLPlist(kMaxPropertyListDepth), PropertyListShape::fine},
        {"XML one past it", deepXMLPlist(kMaxPropertyListDepth + 1), PropertyListShape::tooDeep},
        {"XML 100,000 deep", deepXMLPlist(100'000), PropertyListShape::tooDeep},
        {"XML with empty containers and a comment of tags",
         "<plist><dict><key>a</key><array/><key>b</key><dict/><!-- " + std::string(5000, '<') +
             "array> --></dict></plist>",
         PropertyListShape::fine},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PropertyList::shapeOf(c.bytes), c.shape) << c.what;
        const auto parsed = PropertyList::parse(c.bytes);
        // A list has to parse exactly when its shape is fine, so a verdict that parse ignored
        // would fail here.
        EXPECT_EQ(parsed.has_value(), c.shape == PropertyListShape::fine) << c.what;
    }
    const auto atLimit = PropertyList::parse(deepBinaryPlist(kMaxPropertyListDepth));
    ASSERT_TRUE(atLimit);
    EXPECT_TRUE(atLimit->root().isArray());
}

// Shared objects are built once per use: a few hundred bytes of arrays that each name the next one
// twice stand for 2^60 values. A reference loop is no property list at all.
TEST(PropertyListShape, SharedObjectsCountAtEveryUseAndLoopsAreMalformed) {
    // Sixty arrays and a final integer: at 60 levels the depth limit is not reached, so only the
    // count of values can refuse this list.
    std::vector<std::vector<std::uint32_t>> doubling(61);
    for (std::uint32_t i = 0; i < 60; ++i) {
        doubling[i] = {i + 1, i + 1};
    }
    EXPECT_EQ(PropertyList::shapeOf(binaryPlist(doubling)), PropertyListShape::tooManyValues);
    EXPECT_FALSE(PropertyList::parse(binaryPlist(doubling)));

    std::vector<std::vector<std::uint32_t>> shared(4);
    // Object 0 uses object 1 three times, and object 1 holds two integers. Four stored objects
    // thus expand to 1 + 3 + 3 * 2 = 10 values, which is still allowed.
    shared[0] = {1, 1, 1};
    shared[1] = {2, 3};
    EXPECT_EQ(PropertyList::shapeOf(binaryPlist(shared)), PropertyListShape::fine);
    const auto parsed = PropertyList::parse(binaryPlist(shared));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->root().size(), 3u);
    EXPECT_EQ(parsed->root().at(2).size(), 2u);

    // A loop over two objects; the next line has an array that contains itself.
    EXPECT_EQ(PropertyList::shapeOf(binaryPlist({{1}, {0}})), PropertyListShape::malformed);
    EXPECT_EQ(PropertyList::shapeOf(binaryPlist({{0}})), PropertyListShape::malformed);
    // The only object has number 0, so reference 7 points past the end of the list.
    EXPECT_EQ(PropertyList::shapeOf(binaryPlist({{7}})), PropertyListShape::malformed);
    std::string cut = binaryPlist({{1}, {}});
    // Removes three of the four reference bytes of object 0. The trailer still puts the 16-byte
    // offset table at 15, so it would run to 31, although the trailer now starts at 28.
    cut.erase(9, 3);
    EXPECT_EQ(PropertyList::shapeOf(cut), PropertyListShape::malformed);
}

// A hostile Manifest.plist stops the inspection and the import with an error naming the file; a
// hostile metadata blob of one row only loses that file's modification date.
TEST(PropertyListShape, AHostileManifestPlistIsNamedAndAHostileMetadataBlobIsPassedOver) {
    test::TempDir dir;
    test::ScopedTemporaryFolder tmp{dir / "tmp"};
    for (const auto& [name, bytes] :
         {std::pair{"binary", deepBinaryPlist(100'000)}, std::pair{"XML", deepXMLPlist(100'000)}}) {
        fx::BackupPlan plan;
        plan.udid = std::string("DEEP-") + name;
        // The fixture writes no manifest list, so the deep one can be put in its place before the
        // parse.
        plan.writeManifestPlist = false;
        const fs::path backup = fx::writeBackup(plan, dir / "backups");
        test::writeFile(backup / "Manifest.plist", bytes);
        try {
            (void)BackupParser().parse(backup);
            ADD_FAILURE() << name;
        } catch (const PropertyListError& e) {
            EXPECT_EQ(e.path(), backup / "Manifest.plist");
            // The limit is spelled out in the expected text, so this line depends on it as well.
            EXPECT_EQ(std::string(e.what()), "The property list " + (backup / "Manifest.plist").string() +
                                                 " nests deeper than 128 levels, which no backup's does; it "
                                                 "was not read.")
                << name;
        }
    }

    const std::string jid = "4915112345678@s.whatsapp.net";
    fx::BackupPlan plan;
    plan.udid = "DEEPBLOB";
    plan.whatsapp.chats = {{jid, "Anna", 0}};
    plan.whatsapp.media = {
        {.chat = 0,
         .relativePath = fx::mediaPath(jid, 1, "jpg"),
         .size = 10,
         .date = 1700000000.0,
         .metadataBlob = blobOf(deepBinaryPlist(100'000))},
        {.chat = 0,
         .relativePath = fx::mediaPath(jid, 2, "jpg"),
         .size = 10,
         .date = 1700000000.0,
         .metadataBlob = blobOf(deepXMLPlist(100'000))},
        {.chat = 0,
         .relativePath = fx::mediaPath(jid, 3, "jpg"),
         .size = 10,
         .date = 1700000000.0,
         .lastModified = 1600000000},
    };
    const ParsedBackupContent content = BackupParser().parse(fx::writeBackup(plan, dir / "backups"));
    // All three files stay listed; unreadable metadata costs the date but not the entry.
    ASSERT_EQ(content.mediaEntries.size(), 3u);
    EXPECT_FALSE(content.mediaEntries[0].modifiedDate);
    EXPECT_FALSE(content.mediaEntries[1].modifiedDate);
    ASSERT_TRUE(content.mediaEntries[2].modifiedDate);
    // The third row sets lastModified apart from its date, and it is the former that comes back,
    // not 1700000000.
    EXPECT_EQ(secondsSince1970(*content.mediaEntries[2].modifiedDate), 1600000000.0);
    content.cleanupStaging();

    // Metadata far larger than any real row's is not parsed at all.
    const auto withPadding = [](std::size_t padding) {
        // The date is valid whatever the padding, so the size of the blob alone decides between
        // the two results below.
        plist_t root = plist_new_dict();
        plist_t objects = plist_new_array();
        plist_t file = plist_new_dict();
        plist_dict_set_item(file, "LastModified", plist_new_uint(1700000123));
        const std::string bytes(padding, 'x');
        plist_dict_set_item(file, "Padding", plist_new_data(bytes.data(), bytes.size()));
        plist_array_append_item(objects, file);
        plist_dict_set_item(root, "$objects", objects);
        char* out = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(root, &out, &length);
        Blob blob(out, out + length);
        plist_to_bin_free(out);
        plist_free(root);
        return blob;
    };
    EXPECT_TRUE(BackupParser::lastModified(withPadding(1000)));
    // Two mebibytes are refused where 1000 bytes are read. The cut-off lies somewhere between, and
    // this test does not fix its exact value.
    EXPECT_FALSE(BackupParser::lastModified(withPadding(2 * 1024 * 1024)));
}
