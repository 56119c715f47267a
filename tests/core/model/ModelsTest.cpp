/*
 * Checks the shared model types: sorting media by extension and message type, the fixed texts that
 * stand for enumeration values, and the defaults and equality of records. Those texts are what the
 * JSON coding reads and writes, so changing one would make existing data unreadable. Most checks
 * are plain tables of inputs and results, and no file is touched; the paths are only text.
 */
#include "core/model/Models.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unordered_set>

using namespace dunmere;

TEST(MediaTypeTest, ClassifiesByExtensionIgnoringLetterCaseOnly) {
    struct Case {
        const char* ext;
        MediaType expected;
    };
    // Letter case is ignored, but a leading dot or space is not removed, so callers must pass the
    // bare extension. Unlisted and empty extensions fall to other instead of failing.
    const Case cases[] = {
        {"jpg", MediaType::photo},    {"JPG", MediaType::photo},   {"Jpeg", MediaType::photo},
        {".jpg", MediaType::other},   {" jpg", MediaType::other},  {"jpe", MediaType::other},
        {"tif", MediaType::other},    {"webm", MediaType::other},  {"", MediaType::other},
        {"WEBP", MediaType::sticker}, {"was", MediaType::sticker}, {"vcf", MediaType::document},
        {"mkv", MediaType::video},    {"caf", MediaType::audio},   {"ZIP", MediaType::document},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(media_type::classify(c.ext), c.expected) << c.ext;
    }
}

TEST(MediaTypeTest, MessageTypeDecidesStickers) {
    // Message type 15 makes a sticker whatever the extension. For webp the type matters the other
    // way as well: with type 1 it is a photo, and with no type it counts as a sticker.
    EXPECT_EQ(media_type::classify("mp4", 15), MediaType::sticker);
    EXPECT_EQ(media_type::classify("webp", std::nullopt), MediaType::sticker);
    EXPECT_EQ(media_type::classify("webp", 1), MediaType::photo);
    EXPECT_EQ(media_type::classify("jpg", 15), MediaType::sticker);
    EXPECT_EQ(media_type::classify("pdf", 1), MediaType::document);
}

TEST(MediaTypeTest, ThumbnailsAndCaches) {
    EXPECT_TRUE(media_type::isThumbnailOrCache("THUMB", "Media/x/a.jpg"));
    EXPECT_TRUE(media_type::isThumbnailOrCache("jpg", "Media/ThumbNails/a.jpg"));
    // The folder name counts only with a path separator in front of it, so a path that starts with
    // Thumbnails is not matched. A folder called plain thumb is not matched either.
    EXPECT_FALSE(media_type::isThumbnailOrCache("jpg", "Thumbnails/a.jpg"));
    EXPECT_TRUE(media_type::isThumbnailOrCache("jpg", "Media/a.jpg.THUMB"));
    EXPECT_FALSE(media_type::isThumbnailOrCache("jpg", "Media/thumb/a.jpg"));
    // The extension alone decides here, and it need only contain the word, not equal it.
    EXPECT_TRUE(media_type::isThumbnailOrCache("videothumb", "a"));
}

TEST(MediaTypeTest, CasesAndLabels) {
    std::vector<std::string> raws;
    for (auto t : media_type::allCases) {
        raws.emplace_back(toRaw(t));
    }
    // The order is checked along with the texts, so moving a case in the list fails here.
    EXPECT_EQ(raws, (std::vector<std::string>{"photo", "video", "audio", "document", "sticker", "other"}));
    EXPECT_EQ(media_type::displayName(MediaType::audio), "Audio");
    EXPECT_EQ(media_type::displayName(MediaType::document), "Documents");
    EXPECT_EQ(media_type::displayName(MediaType::other), "Other");
    EXPECT_EQ(media_type::stickerMessageType, 15);
}

TEST(EnumerationTest, RawTextsAreExact) {
    EXPECT_EQ(fromRaw<VerifyStatus>("ok"), VerifyStatus::ok);
    EXPECT_EQ(fromRaw<VerifyStatus>("OK"), std::nullopt);
    // The enumerator's own name is not its text; only the form with the underscore is read.
    EXPECT_EQ(fromRaw<VerifyStatus>("sizeMismatch"), std::nullopt);
    EXPECT_EQ(fromRaw<VerifyStatus>("size_mismatch"), VerifyStatus::sizeMismatch);
    EXPECT_EQ(toRaw(ImportItemStatus::versionConflict), "version_conflict");
    EXPECT_EQ(fromRaw<ImportItemStatus>("version_conflict"), ImportItemStatus::versionConflict);
    EXPECT_EQ(fromRaw<ConversationKind>(" person"), std::nullopt);
    EXPECT_EQ(fromRaw<MappingSource>("none"), MappingSource::none);
    EXPECT_EQ(fromRaw<SourceApp>("business"), SourceApp::business);
    EXPECT_TRUE(isFailure(VerifyStatus::hashMismatch));
    EXPECT_FALSE(isFailure(VerifyStatus::ok));
}

TEST(EnumerationTest, JsonCodingUsesRawTextsAndRejectsOthers) {
    nlohmann::json j = ImportItemStatus::versionConflict;
    EXPECT_EQ(j, "version_conflict");
    EXPECT_EQ(nlohmann::json("hash_mismatch").get<VerifyStatus>(), VerifyStatus::hashMismatch);
    // An unknown text or a number throws instead of falling back to a default value, so damaged
    // data is noticed when it is read.
    EXPECT_THROW((void)nlohmann::json("Photo").get<MediaType>(), nlohmann::json::exception);
    EXPECT_THROW((void)nlohmann::json(3).get<MediaType>(), nlohmann::json::exception);
}

TEST(EnumerationTest, SourceAppAndBackupPassword) {
    EXPECT_EQ(source_app::from("AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared"), SourceApp::business);
    // The comparison is case-sensitive: the same group name in lower case is not taken for the
    // business app and gets whatsapp.
    EXPECT_EQ(source_app::from("appdomaingroup-group.net.whatsapp.whatsappsmb.shared"), SourceApp::whatsapp);
    // White space around the text and letter case are ignored. Beyond 1, 0, true and false the
    // answer is unknown, so odd output is never taken as off.
    EXPECT_EQ(backup_password::parse(" TRUE\n"), BackupPassword::on);
    EXPECT_EQ(backup_password::parse("1"), BackupPassword::on);
    EXPECT_EQ(backup_password::parse("0"), BackupPassword::off);
    EXPECT_EQ(backup_password::parse("false"), BackupPassword::off);
    EXPECT_EQ(backup_password::parse("2"), BackupPassword::unknown);
    EXPECT_EQ(backup_password::parse("yes"), BackupPassword::unknown);
    EXPECT_EQ(backup_password::parse(""), BackupPassword::unknown);
    EXPECT_EQ(UnknownConversation::all(),
              (std::vector<std::string>{"unknown:unmapped", "unknown:unassociated"}));
}

TEST(RecordTest, EqualityCoversEveryFieldAndDefaultsHold) {
    ArchivedMediaItem a;
    a.id = 1;
    a.archiveRelPath = "People/Ann/2024/a.jpg";
    ArchivedMediaItem b = a;
    EXPECT_EQ(a, b);
    // A time of zero seconds is a real value and differs from no time at all, so the two records
    // must not be equal.
    b.verifiedAt = timestampFromSeconds(0);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.mappingSource, MappingSource::message);
    EXPECT_EQ(a.sourceApp, SourceApp::whatsapp);

    std::unordered_set<ArchivedMediaItem> set{a, b};
    // Both records share an id, so the set keeps two only because equality looks at more than the
    // id.
    EXPECT_EQ(set.size(), 2u);

    ImportSizes sizes;
    EXPECT_EQ(sizes.sourceFiles, 0);
    EXPECT_EQ(sizes.sourceBytes, 0);
    // The cleared figures start empty rather than at zero, which keeps "not known" apart from
    // "nothing cleared".
    EXPECT_FALSE(sizes.clearedFiles);
    EXPECT_FALSE(sizes.clearedBytes);

    // The stored path is relative, so the archive folder can move without changing the record.
    EXPECT_EQ(a.fileURL("/archive"), std::filesystem::path("/archive/People/Ann/2024/a.jpg"));

    ConnectedDeviceInfo device{"U1", "Phone", "17.0", BackupPassword::off, std::nullopt};
    EXPECT_EQ(device.id(), "U1");
    EXPECT_FALSE(device.backupPasswordRequired);
}
