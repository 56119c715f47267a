#pragma once

#include <string>
#include <string_view>

namespace dunmere::text {

// Full Unicode lower-casing (root locale).
std::string lowercased(std::string_view utf8);
// Removes Unicode white space and line breaks at both ends.
std::string trimmed(std::string_view utf8);
// Outside text that is not valid UTF-8 has each bad sequence replaced by U+FFFD.
std::string repairUTF8(std::string_view bytes);
bool isValidUTF8(std::string_view bytes);

// How much of an outside tool's text is kept for a message.
inline constexpr std::size_t kKeptOutputBytes = 4096;
// The first kKeptOutputBytes of text, cut at a character boundary, with a note of the full length
// (fullLength, when more bytes were seen than text holds) once it is longer.
std::string cutForMessage(std::string_view text, std::size_t fullLength = 0);

} // namespace dunmere::text

namespace dunmere::text {

// Number of user-perceived characters (grapheme clusters).
std::size_t characterCount(std::string_view utf8);
// The first n user-perceived characters.
std::string characterPrefix(std::string_view utf8, std::size_t n);
// Padded on the right with spaces to exactly n characters, or cut to its first n.
std::string paddedOrCut(std::string_view utf8, std::size_t n);
// The characters of the text that are numbers of any script, in order.
std::string numberCharacters(std::string_view utf8);
// Every occurrence of what (not empty) replaced by with, left to right.
std::string replacingAll(std::string_view text, std::string_view what, std::string_view with);

} // namespace dunmere::text
