/*
 * Writes random backups into a temporary folder and holds them against the list of media that the
 * writer returns. The first test sends a backup through the parser and then the metadata parser,
 * comparing counts, sizes and chat associations. The second reads the media blobs directly and
 * checks their size, signature and uniqueness. Both finish by building the backup again from the
 * same options and comparing file contents.
 */
#include "core/backup/BackupParser.h"
#include "core/backup/WhatsAppMetadataParser.h"
#include "fixture/BackupFixture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace fs = std::filesystem;
using namespace dunmere;
namespace fx = dunmere::fixture;

// The generated backups are what every other component's tests stand on: a random one must read
// back exactly as its BackupPlan says, and the same seed must give the same backup.
TEST(BackupFixture, RandomBackupReadsBackAsItsSpecSays) {
    test::TempDir dir;
    fx::RandomOptions options;
    options.seed = 7;
    options.chats = 12;
    options.media = 200;
    options.mediaSize = 100;
    options.businessChats = 3;
    options.businessMedia = 20;
    options.missingShare = 0.05;
    const fx::BackupPlan plan = fx::randomBackup(options);
    const fx::WrittenBackup written = fx::writeBackupDetailed(plan, dir / "a");

    std::size_t present = 0;
    std::size_t thumbnails = 0;
    std::size_t missing = 0;
    for (const auto& m : written.media) {
        // The thumbnail flag is tested first, so a thumbnail never counts as missing or present,
        // and each entry lands in exactly one of the three counts.
        if (m.thumbnail) {
            ++thumbnails;
        } else if (m.missingBlob) {
            ++missing;
        } else {
            ++present;
        }
    }
    // With none missing or no thumbnails, the comparisons below would set zero against zero and
    // prove nothing.
    ASSERT_GT(missing, 0u);
    ASSERT_GT(thumbnails, 0u);

    const auto content = BackupParser().parse(written.dir);
    EXPECT_EQ(content.mediaEntries.size(), present);
    EXPECT_EQ(static_cast<std::size_t>(content.thumbnailsCount), thumbnails);
    EXPECT_EQ(static_cast<std::size_t>(content.missingBlobsCount), missing);
    // Thumbnails and missing blobs add nothing to the total: 180 present files would give 18000
    // bytes.
    EXPECT_EQ(content.totalMediaBytes, static_cast<std::int64_t>(present) * 100);
    ASSERT_TRUE(content.chatStorageURL && content.businessChatStorageURL);

    std::vector<std::string> personal;
    for (const auto& e : content.mediaEntries) {
        // Business entries are left out because the chat database passed to the metadata parser
        // below is the personal one.
        if (source_app::from(e.domain) == SourceApp::whatsapp) {
            personal.push_back(e.relativePath);
        }
    }
    const auto map =
        WhatsAppMetadataParser().loadAssociations(*content.chatStorageURL, content.contactsDBURL, personal);
    std::size_t byMessage = 0;
    for (const auto& path : personal) {
        ASSERT_EQ(map.count(path), 1u) << path; // every file lies in a chat's folder
        byMessage += map.at(path).front().mappingSource == MappingSource::message ? 1 : 0;
    }
    // The division rounds down, so of 151 paths at least 76 must be tied to their chat by a
    // message.
    EXPECT_GT(byMessage, personal.size() / 2);
    content.cleanupStaging();

    // Same seed, same bytes.
    const fx::WrittenBackup again = fx::writeBackupDetailed(fx::randomBackup(options), dir / "b");
    EXPECT_EQ(test::readFile(again.dir / "Manifest.db"), test::readFile(written.dir / "Manifest.db"));
    EXPECT_EQ(test::readFile(fx::blobPath(again.dir, fx::kSharedDomain, "ChatStorage.sqlite")),
              test::readFile(fx::blobPath(written.dir, fx::kSharedDomain, "ChatStorage.sqlite")));
    // Content follows from the relative path and the size alone, so it can be worked out here
    // without the plan.
    EXPECT_EQ(test::readFile(written.media[0].blobPath),
              fx::generatedContent(written.media[0].relativePath, 100));
}

// The media a random backup writes are real pictures and videos of exactly the planned size, each file
// its own bytes, the same for the same seed; a size too small for a picture gets plain filler.
TEST(BackupFixture, MediaAreRealPicturesOfTheirPlannedSize) {
    test::TempDir dir;
    fx::RandomOptions options;
    options.seed = 5;
    options.chats = 4;
    options.media = 60;
    options.mediaSize = 20000;
    options.thumbnailShare = 0;
    const fx::BackupPlan plan = fx::randomBackup(options);
    const fx::WrittenBackup written = fx::writeBackupDetailed(plan, dir / "a");

    auto startsWith = [](const std::string& bytes, std::size_t at, std::string_view magic) {
        // Compares just the magic's length from the given offset. An offset beyond the end would
        // throw, which the size assertion in the loop rules out.
        return bytes.compare(at, magic.size(), magic) == 0;
    };
    std::set<std::string> extensions;
    std::set<std::string> contents;
    for (const auto& m : written.media) {
        const std::string bytes = test::readFile(m.blobPath);
        ASSERT_EQ(bytes.size(), 20000u) << m.relativePath;
        EXPECT_TRUE(contents.insert(bytes).second) << m.relativePath << " has another file's bytes";
        EXPECT_EQ(bytes, fx::generatedContent(m.relativePath, 20000)) << m.relativePath;
        // extension() keeps the dot, which substr(1) drops. A path with no extension would throw
        // here.
        const std::string extension = fs::path(m.relativePath).extension().string().substr(1);
        extensions.insert(extension);
        if (extension == "jpg") {
            EXPECT_TRUE(startsWith(bytes, 0, "\xFF\xD8\xFF")) << m.relativePath;
        } else if (extension == "png") {
            EXPECT_TRUE(startsWith(bytes, 0, "\x89PNG\r\n\x1A\n")) << m.relativePath;
        } else if (extension == "webp") {
            // Bytes 4 to 7 hold the RIFF length, which varies with the file, so the check skips
            // them.
            EXPECT_TRUE(startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBPVP8")) << m.relativePath;
        } else if (extension == "mp4" || extension == "mov") {
            EXPECT_TRUE(startsWith(bytes, 4, "ftyp")) << m.relativePath;
            // The media data box is the last one and ends with the file.
            const std::size_t mdat = bytes.find("mdat");
            ASSERT_NE(mdat, std::string::npos) << m.relativePath;
            // A box starts with its size in four big-endian bytes, just before its name. Bytes 00
            // 00 4E 00 give 19968, and a box starting at 32 then ends at 20000. Reading them as
            // unsigned keeps values from 0x80 up from turning negative.
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + mdat - 4);
            const std::size_t boxSize = (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
            EXPECT_EQ(mdat - 4 + boxSize, bytes.size()) << m.relativePath;
        } else {
            EXPECT_TRUE(startsWith(bytes, 0, "dunmere-fixture ")) << m.relativePath;
        }
    }
    // Makes sure that each signature branch above has really run for this seed.
    for (const char* kind : {"jpg", "png", "webp", "mp4", "mov"}) {
        EXPECT_TRUE(extensions.count(kind)) << "no " << kind << " in the sample";
    }

    const fx::WrittenBackup again = fx::writeBackupDetailed(fx::randomBackup(options), dir / "b");
    ASSERT_EQ(again.media.size(), written.media.size());
    EXPECT_EQ(test::readFile(again.media[0].blobPath), test::readFile(written.media[0].blobPath));

    // Too small for the smallest picture: the old filler, starting with the path.
    const std::string tiny = fx::generatedContent("Message/Media/x/a/b/tiny.jpg", 64);
    EXPECT_EQ(tiny.size(), 64u);
    // This first line takes 45 of the 64 bytes, so it fits uncut.
    EXPECT_TRUE(tiny.starts_with("dunmere-fixture Message/Media/x/a/b/tiny.jpg\n"));
}
