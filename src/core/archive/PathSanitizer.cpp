#include "core/archive/PathSanitizer.h"

namespace dunmere::PathSanitizer {

std::string sanitizeComponent(std::string_view text, std::string_view fallback, std::int64_t) {
    return text.empty() ? std::string(fallback) : std::string(text);
}
std::string personFolderName(std::optional<std::string_view>, std::optional<std::string_view>,
                             std::optional<std::string_view>) {
    return "Unknown Contact";
}
std::string groupFolderName(std::optional<std::string_view>, std::string_view) {
    return "Group";
}
std::string mediaFileName(std::optional<Timestamp>, MediaType, std::string_view, std::string_view,
                          std::optional<std::string_view>, std::optional<std::string_view>) {
    return "unknown-date";
}
std::string yearFolderName(std::optional<Timestamp>, std::optional<std::string_view>) {
    return "Unknown Date";
}
std::string shortHash(std::string_view, std::size_t) {
    return {};
}
std::string truncate(std::string_view text, std::int64_t) {
    return std::string(text);
}
std::optional<std::string> normalizePhone(std::optional<std::string_view>) {
    return std::nullopt;
}
std::optional<std::string> extractPhoneNumber(std::optional<std::string_view>) {
    return std::nullopt;
}

} // namespace dunmere::PathSanitizer
