/*
 * Holds the conversions between the model's enumerations and their stored texts, and the small
 * rules that sort media files, backup domains and device answers. Each stored enumeration has one
 * table, which toRaw reads in one direction and fromRaw in the other, so the two cannot drift
 * apart; the JSON functions go through the same pair. The rules are plain functions of their
 * arguments and share no changing state. At the end, an archived item's relative path is joined to
 * the archive root.
 */
#include "core/model/Models.h"

#include "core/model/TextUtil.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

namespace dunmere {
namespace {

// N must equal the number of entries. With a larger N the spare pairs would hold the enumeration's
// first case and an empty text, and caseOf would then accept an empty text as that case.
template <typename E, std::size_t N> using RawTable = std::array<std::pair<E, std::string_view>, N>;

constexpr RawTable<MediaType, 6> kMediaTypeRaw{{{MediaType::photo, "photo"},
                                                {MediaType::video, "video"},
                                                {MediaType::audio, "audio"},
                                                {MediaType::document, "document"},
                                                {MediaType::sticker, "sticker"},
                                                {MediaType::other, "other"}}};
constexpr RawTable<ConversationKind, 3> kKindRaw{{{ConversationKind::person, "person"},
                                                  {ConversationKind::group, "group"},
                                                  {ConversationKind::unknown, "unknown"}}};
constexpr RawTable<SourceApp, 2> kSourceAppRaw{
    {{SourceApp::whatsapp, "whatsapp"}, {SourceApp::business, "business"}}};
// These texts are what stored data contains, and they differ from the case names in places, such
// as "version_conflict". Changing one makes values already written under the old text undecodable.
constexpr RawTable<ImportItemStatus, 5> kStatusRaw{{{ImportItemStatus::imported, "imported"},
                                                    {ImportItemStatus::versionConflict, "version_conflict"},
                                                    {ImportItemStatus::unmapped, "unmapped"},
                                                    {ImportItemStatus::failed, "failed"},
                                                    {ImportItemStatus::pending, "pending"}}};
constexpr RawTable<MappingSource, 3> kMappingRaw{
    {{MappingSource::message, "message"}, {MappingSource::folder, "folder"}, {MappingSource::none, "none"}}};
constexpr RawTable<VerifyStatus, 4> kVerifyRaw{{{VerifyStatus::ok, "ok"},
                                                {VerifyStatus::missing, "missing"},
                                                {VerifyStatus::sizeMismatch, "size_mismatch"},
                                                {VerifyStatus::hashMismatch, "hash_mismatch"}}};

constexpr RawTable<RunStatus, 5> kRunStatusRaw{{{RunStatus::running, "running"},
                                                {RunStatus::completed, "completed"},
                                                {RunStatus::completedWithErrors, "completed_with_errors"},
                                                {RunStatus::cancelled, "cancelled"},
                                                {RunStatus::failed, "failed"}}};

// A value outside the table gives an empty view, so a new case needs its table entry as well. The
// views point at string literals and stay valid for the whole run.
template <typename E, std::size_t N> std::string_view rawOf(const RawTable<E, N>& table, E value) {
    for (const auto& [c, raw] : table) {
        if (c == value) {
            return raw;
        }
    }
    return {};
}

template <typename E, std::size_t N>
std::optional<E> caseOf(const RawTable<E, N>& table, std::string_view raw) {
    for (const auto& [c, text] : table) {
        if (text == raw) {
            return c;
        }
    }
    return std::nullopt;
}

// Fills v only after both checks have passed; when it throws, the caller's value is unchanged. A
// number is refused even if it would match a case's position.
template <typename E> void decodeRaw(const nlohmann::json& j, E& v) {
    if (!j.is_string()) {
        throw nlohmann::json::other_error::create(501, "enumeration value is not a text", &j);
    }
    auto parsed = fromRaw<E>(j.get_ref<const std::string&>());
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "unknown enumeration value " + j.dump(), &j);
    }
    v = *parsed;
}

} // namespace

std::string_view toRaw(MediaType v) {
    return rawOf(kMediaTypeRaw, v);
}
std::string_view toRaw(ConversationKind v) {
    return rawOf(kKindRaw, v);
}
std::string_view toRaw(SourceApp v) {
    return rawOf(kSourceAppRaw, v);
}
std::string_view toRaw(ImportItemStatus v) {
    return rawOf(kStatusRaw, v);
}
std::string_view toRaw(MappingSource v) {
    return rawOf(kMappingRaw, v);
}
std::string_view toRaw(VerifyStatus v) {
    return rawOf(kVerifyRaw, v);
}
std::string_view toRaw(RunStatus v) {
    return rawOf(kRunStatusRaw, v);
}

template <> std::optional<MediaType> fromRaw<MediaType>(std::string_view raw) {
    return caseOf(kMediaTypeRaw, raw);
}
template <> std::optional<ConversationKind> fromRaw<ConversationKind>(std::string_view raw) {
    return caseOf(kKindRaw, raw);
}
template <> std::optional<SourceApp> fromRaw<SourceApp>(std::string_view raw) {
    return caseOf(kSourceAppRaw, raw);
}
template <> std::optional<ImportItemStatus> fromRaw<ImportItemStatus>(std::string_view raw) {
    return caseOf(kStatusRaw, raw);
}
template <> std::optional<MappingSource> fromRaw<MappingSource>(std::string_view raw) {
    return caseOf(kMappingRaw, raw);
}
template <> std::optional<VerifyStatus> fromRaw<VerifyStatus>(std::string_view raw) {
    return caseOf(kVerifyRaw, raw);
}
template <> std::optional<RunStatus> fromRaw<RunStatus>(std::string_view raw) {
    return caseOf(kRunStatusRaw, raw);
}

// Each pair must live in the enumeration's own namespace, where the JSON library finds it by
// argument-dependent lookup. The raw text is copied into a std::string so that the JSON value owns
// it.
#define DUNMERE_ENUM_JSON(E)                                                                                 \
    void to_json(nlohmann::json& j, E v) {                                                                   \
        j = std::string(toRaw(v));                                                                           \
    }                                                                                                        \
    void from_json(const nlohmann::json& j, E& v) {                                                          \
        decodeRaw(j, v);                                                                                     \
    }
DUNMERE_ENUM_JSON(MediaType)
DUNMERE_ENUM_JSON(ConversationKind)
DUNMERE_ENUM_JSON(SourceApp)
DUNMERE_ENUM_JSON(ImportItemStatus)
DUNMERE_ENUM_JSON(MappingSource)
DUNMERE_ENUM_JSON(VerifyStatus)
#undef DUNMERE_ENUM_JSON

namespace media_type {

std::string_view displayName(MediaType type) {
    switch (type) {
    case MediaType::photo:
        return "Photos";
    case MediaType::video:
        return "Videos";
    case MediaType::audio:
        return "Audio";
    case MediaType::document:
        return "Documents";
    case MediaType::sticker:
        return "Stickers";
    case MediaType::other:
        return "Other";
    }
    // Reached only by a value that is none of the named cases; the switch has no default, so
    // compilers can warn when a new case is left out.
    return "Other";
}

MediaType classify(std::string_view fileExtension) {
    struct Group {
        MediaType type;
        std::initializer_list<std::string_view> extensions;
    };
    // Each initializer_list only refers to its array of extensions; being static keeps those
    // arrays alive along with the table. No extension stands in two groups, so the order of the
    // groups does not affect the result.
    static const Group kGroups[] = {
        {MediaType::photo, {"jpg", "jpeg", "png", "heic", "heif", "gif", "tiff", "bmp"}},
        {MediaType::sticker, {"webp", "was"}},
        {MediaType::video, {"mp4", "mov", "m4v", "3gp", "avi", "mkv"}},
        {MediaType::audio, {"opus", "m4a", "mp3", "aac", "wav", "ogg", "caf"}},
        {MediaType::document,
         {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "csv", "zip", "rtf", "vcf"}},
    };
    // "JPG" therefore counts as a photo, while ".jpg" with its dot matches nothing and ends up as
    // other.
    const std::string ext = text::lowercased(fileExtension);
    for (const auto& group : kGroups) {
        if (std::find(group.extensions.begin(), group.extensions.end(), ext) != group.extensions.end()) {
            return group.type;
        }
    }
    return MediaType::other;
}

MediaType classify(std::string_view fileExtension, std::optional<std::int64_t> messageType) {
    // The message type outranks the extension: a "jpg" sent with type 15 is a sticker.
    if (messageType && *messageType == stickerMessageType) {
        return MediaType::sticker;
    }
    const MediaType t = classify(fileExtension);
    // A "webp" tied to a message of another type is an ordinary picture. Without any message type
    // the extension alone decides, and it stays a sticker.
    if (t == MediaType::sticker && messageType) {
        return MediaType::photo;
    }
    return t;
}

bool isThumbnailOrCache(std::string_view fileExtension, std::string_view relativePath) {
    static constexpr std::string_view kCacheExtensions[] = {"thumb", "mmsthumb", "videothumb", "favicon",
                                                            "tmp"};
    const std::string ext = text::lowercased(fileExtension);
    if (std::find(std::begin(kCacheExtensions), std::end(kCacheExtensions), ext) !=
        std::end(kCacheExtensions)) {
        return true;
    }
    const std::string path = text::lowercased(relativePath);
    // Matches a whole folder name in any letter case, with a slash on both sides:
    // "Media/Thumbnails/a.jpg" is skipped, "Media/MyThumbnails/a.jpg" is not.
    if (path.find("/thumbnails/") != std::string::npos) {
        return true;
    }
    // Looks at the path itself, so it also holds when the extension passed in says something else.
    return path.ends_with(".thumb");
}

} // namespace media_type

namespace source_app {
bool isBusinessDomain(std::string_view domain) {
    // A substring test, so the marker may stand anywhere in a domain or in a longer source id.
    return domain.find("WhatsAppSMB") != std::string_view::npos;
}

SourceApp from(std::string_view domain) {
    return isBusinessDomain(domain) ? SourceApp::business : SourceApp::whatsapp;
}
} // namespace source_app

namespace run_status {
std::string cancelledNote(std::int64_t handled, std::int64_t total) {
    return "Import was cancelled before it finished: " + std::to_string(handled) + " of " +
           std::to_string(total) + " media files were handled. Import again to save the rest.";
}
} // namespace run_status

namespace backup_password {
BackupPassword parse(std::string_view answer) {
    // Trimming comes first because a tool's output may carry a line end: "True\n" still reads as
    // on.
    const std::string t = text::lowercased(text::trimmed(answer));
    if (t == "true" || t == "1") {
        return BackupPassword::on;
    }
    if (t == "false" || t == "0") {
        return BackupPassword::off;
    }
    return BackupPassword::unknown;
}
} // namespace backup_password

namespace UnknownConversation {
const std::vector<std::string>& all() {
    // Function-local static: built once, safe when several threads ask at the same time.
    static const std::vector<std::string> kAll{std::string(unmapped), std::string(unassociated)};
    // Callers share this one vector by reference, with the unmapped id first.
    return kAll;
}
} // namespace UnknownConversation

// Joins part by part and drops empty parts, so "/a//b" gives root/a/b. Appending the text whole
// would let a leading "/" replace the root on POSIX systems. An empty relative path gives the root
// itself.
std::filesystem::path ArchivedMediaItem::fileURL(const std::filesystem::path& archiveRoot) const {
    std::filesystem::path result = archiveRoot;
    std::string_view rest = archiveRelPath;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        // Without a further slash, find gives npos and substr takes all that is left.
        const auto part = rest.substr(0, slash);
        if (!part.empty()) {
            result /= std::string(part);
        }
        // This exit must precede the removal below: npos + 1 wraps to 0, nothing would be removed
        // and the loop would never end.
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    return result;
}

} // namespace dunmere
