#pragma once

#include <optional>
#include <string>
#include <string_view>

// The messenger's chat addresses and the phone numbers read from them and from contacts. Used when
// reading a backup's chat and contact databases and when naming a chat's archive folder.
namespace dunmere::ChatAddress {

// The address suffixes of one-to-one chats and of group chats.
inline constexpr std::string_view kPersonAddressSuffix = "@s.whatsapp.net";
inline constexpr std::string_view kGroupAddressSuffix = "@g.us";

// "+" and the digits of a number written with a leading "+" and at least 7 digits; otherwise none.
std::optional<std::string> normalizePhone(std::optional<std::string_view> text);

// "+" and the digits of a one-to-one chat address ("4915112345678@s.whatsapp.net"); none for groups,
// other forms and addresses without digits.
std::optional<std::string> extractPhoneNumber(std::optional<std::string_view> jid);

} // namespace dunmere::ChatAddress
