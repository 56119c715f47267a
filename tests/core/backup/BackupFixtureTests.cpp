#include "core/backup/BackupParser.h"
#include "core/backup/WhatsAppMetadataParser.h"
#include "fixture/BackupFixture.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>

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
        if (m.thumbnail) {
            ++thumbnails;
        } else if (m.missingBlob) {
            ++missing;
        } else {
            ++present;
        }
    }
    ASSERT_GT(missing, 0u);
    ASSERT_GT(thumbnails, 0u);

    const auto content = BackupParser().parse(written.dir);
    EXPECT_EQ(content.mediaEntries.size(), present);
    EXPECT_EQ(static_cast<std::size_t>(content.thumbnailsCount), thumbnails);
    EXPECT_EQ(static_cast<std::size_t>(content.missingBlobsCount), missing);
    EXPECT_EQ(content.totalMediaBytes, static_cast<std::int64_t>(present) * 100);
    ASSERT_TRUE(content.chatStorageURL && content.businessChatStorageURL);

    std::vector<std::string> personal;
    for (const auto& e : content.mediaEntries) {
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
    EXPECT_GT(byMessage, personal.size() / 2);
    content.cleanupStaging();

    // Same seed, same bytes.
    const fx::WrittenBackup again = fx::writeBackupDetailed(fx::randomBackup(options), dir / "b");
    EXPECT_EQ(test::readFile(again.dir / "Manifest.db"), test::readFile(written.dir / "Manifest.db"));
    EXPECT_EQ(test::readFile(fx::blobPath(again.dir, fx::kSharedDomain, "ChatStorage.sqlite")),
              test::readFile(fx::blobPath(written.dir, fx::kSharedDomain, "ChatStorage.sqlite")));
    EXPECT_EQ(test::readFile(written.media[0].blobPath),
              fx::generatedContent(written.media[0].relativePath, 100));
}
