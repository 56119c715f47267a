#pragma once

#include "core/model/ChatAddress.h"
#include "core/model/Models.h"
#include "core/model/Timestamp.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The names the archive puts on disk: chat folders, year folders and media file names. Every name
// depends only on the data handed in, so the same input always gives the same name. Nothing here
// fails or throws. The chat-address and phone-number helpers live in ChatAddress (backup reading
// uses them too) and are named here as well.
namespace dunmere::PathSanitizer {

// The largest length of one sanitized name component, in UTF-8 bytes.
inline constexpr std::int64_t maxComponentBytes = 200;

using ChatAddress::extractPhoneNumber;
using ChatAddress::kGroupAddressSuffix;
using ChatAddress::kPersonAddressSuffix;
using ChatAddress::normalizePhone;

// A safe single name component: NFC, trimmed, illegal and control characters made "_", ".." made
// "_", double spaces collapsed, cut to maxComponentBytes - reservingBytes (at least 1) on character
// boundaries, "." and " " trimmed, and "_" appended to a reserved device name ("con" gives "con_").
// An empty result gives the fallback, returned exactly as given.
std::string sanitizeComponent(std::string_view text, std::string_view fallback,
                              std::int64_t reservingBytes = 0);

// Folder of a one-to-one chat, from the contact's name, phone number ("+" and digits) and chat address.
std::string personFolderName(std::optional<std::string_view> displayName,
                             std::optional<std::string_view> phoneNumber,
                             std::optional<std::string_view> jid);

// Folder of a group chat: the group's name followed by " [" and six digits of its address's hash "]".
std::string groupFolderName(std::optional<std::string_view> groupName, std::string_view jid);

// File name of an archived media file: "2024-03-05_140709_photo_ab12cd34.jpg", "unknown-date_…"
// without a date, with "_" and the version suffix before the extension when one is given.
// shortID and versionSuffix are the caller's own safe text; the extension comes from the backup and is
// cleaned here. Dates use the process's time zone (fixed on first use) unless timeZoneID names an
// IANA zone ("Asia/Tokyo").
std::string mediaFileName(std::optional<Timestamp> date, MediaType mediaType, std::string_view shortID,
                          std::string_view fileExtension,
                          std::optional<std::string_view> versionSuffix = std::nullopt,
                          std::optional<std::string_view> timeZoneID = std::nullopt);

// The ".ext" that mediaFileName ends a name with for this backup extension (cleaned), or "" for none.
std::string mediaFileExtension(std::string_view fileExtension);

// The four-digit year of the date, or "Unknown Date"; time zone as for mediaFileName.
std::string yearFolderName(std::optional<Timestamp> date,
                           std::optional<std::string_view> timeZoneID = std::nullopt);

// The first `length` lower-case hexadecimal digits of the SHA-256 of the text (all 64 when longer).
std::string shortHash(std::string_view text, std::size_t length);

// The longest prefix of whole user-perceived characters within maxUTF8Bytes.
std::string truncate(std::string_view text, std::int64_t maxUTF8Bytes);

} // namespace dunmere::PathSanitizer
