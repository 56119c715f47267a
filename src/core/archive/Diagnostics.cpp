/*
 * Gathers a troubleshooting report on one archive from its index database and manifest folder, and
 * turns it into JSON from which names, numbers and paths in free text have been taken out.
 * Building starts with the scrubber, which loads the chats' and media items' texts, because the
 * notes of runs and the reasons of issues pass through it before they enter the report. Source
 * paths are reduced to a shape instead, and counts go in as plain numbers. The JSON conversions
 * mirror each other, so a written report can be read back. Writing goes through a temporary file
 * beside the destination, renamed once its bytes are on disk.
 */
#include "core/archive/Diagnostics.h"

#include "core/archive/ArchiveIndexStore.h"
#include "core/archive/ManifestLog.h"
#include "core/model/TextUtil.h"
#include "core/platform/FileDescriptor.h"
#include "core/platform/Uuid.h"
#include "core/sqlite/SQLiteDatabase.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/utsname.h>
#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace dunmere {

namespace {

// ICU puts U+FFFD in place of ill-formed UTF-8, so odd bytes in a stored text do not make the
// conversion fail.
icu::UnicodeString toUnicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// A tab is a control character in Unicode, not a space separator, so it needs its own test. Line
// feeds are control characters too and so do not count as blank.
bool isBlank(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// Trims spaces of any kind and tabs at both ends, but not line breaks.
std::string_view trimBlanks(std::string_view text) {
    // The U8 macros work on a pointer with 32-bit indexes, hence the casts. They set c below zero
    // for an ill-formed sequence, which ends the trimming at that place just as a visible
    // character does.
    const auto* data = text.data();
    int32_t begin = 0;
    auto end = static_cast<int32_t>(text.size());
    while (begin < end) {
        // The macro advances this copy, so begin moves past a character once it is known to be
        // blank and otherwise still points at its first byte.
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(data, next, end, c);
        if (c < 0 || !isBlank(c)) {
            break;
        }
        begin = next;
    }
    while (end > begin) {
        // Walks backwards by whole characters, not bytes, and cannot go below begin. A text made
        // of blanks alone was used up by the first loop, so this one is then skipped and the
        // result is empty.
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(data, begin, previous, c);
        if (c < 0 || !isBlank(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// User-perceived characters (grapheme clusters) of a text.
class GraphemeCounter {
public:
    // Uses the root locale, so counts do not depend on the user's language settings. If ICU cannot
    // supply an iterator the pointer stays empty and count() falls back to bytes.
    GraphemeCounter() {
        UErrorCode status = U_ZERO_ERROR;
        m_iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            m_iterator.reset();
        }
    }

    std::size_t count(std::string_view text) {
        // In ASCII each byte is one character, except that a carriage return and line feed
        // together form a single cluster: "a\r\n" has 3 bytes but 2 characters. Texts with a
        // carriage return therefore take the slow way.
        const bool simple = std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80 && c != '\r';
        });
        // Without an iterator the byte count stands in. It is not lower than the number of
        // characters, so the fallback can keep a text for redaction but does not drop one.
        if (simple || !m_iterator) {
            return text.size();
        }
        const icu::UnicodeString unicode = toUnicode(text);
        // The iterator keeps a reference to this string, so the string must live until the loop
        // ends. Each later call sets a new text before it moves the iterator.
        m_iterator->setText(unicode);
        std::size_t n = 0;
        // Starts at boundary 0; every next() then lands on the end of one cluster, so the number
        // of steps is the number of characters.
        m_iterator->first();
        while (m_iterator->next() != icu::BreakIterator::DONE) {
            ++n;
        }
        return n;
    }

private:
    std::unique_ptr<icu::BreakIterator> m_iterator;
};

// The fixed patterns of the scrub, compiled once; a compiled pattern may be shared between threads.
struct ScrubPatterns {
    // One or more parts each made of a slash and characters that are neither slash nor white
    // space, with an optional closing slash. A path that holds a space is matched piece by piece.
    std::unique_ptr<icu::RegexPattern> path;
    // Straight double quotes, curly double quotes or straight single quotes, together with what
    // stands between them.
    std::unique_ptr<icu::RegexPattern> quoted;
    // A run without white space that has an "@" with at least one character on both sides.
    std::unique_ptr<icu::RegexPattern> address;
    // A whole run of digits is one match, so "12 of 340" becomes "# of #" and does not tell how
    // long the numbers were.
    std::unique_ptr<icu::RegexPattern> digits;

    static const ScrubPatterns& shared() {
        // A static local is initialised once even when several threads arrive together. If the
        // constructor throws, the next call tries again.
        static const ScrubPatterns patterns;
        return patterns;
    }

private:
    ScrubPatterns()
        : path(compile(u"(/[^\\s/]+)+/?")), quoted(compile(u"\"[^\"]*\"|\u201C[^\u201D]*\u201D|'[^']*'")),
          address(compile(u"\\S+@\\S+")), digits(compile(u"\\d+")) {}

    static std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, parseError, status));
        // The patterns are constants, so a failure here is a programming error and not something
        // the data can cause.
        if (U_FAILURE(status) || !compiled) {
            throw std::logic_error("invalid scrub pattern");
        }
        return compiled;
    }
};

icu::UnicodeString replaceAll(const icu::RegexPattern& pattern, const icu::UnicodeString& input,
                              const char16_t* replacement) {
    // The matcher refers to input, which must outlive it. An ICU error returns the input as it
    // came. In the replacement "$" and "\" have a special meaning to ICU, so a new mark must
    // escape them.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher) {
        return input;
    }
    icu::UnicodeString out = matcher->replaceAll(icu::UnicodeString(replacement), status);
    return U_FAILURE(status) ? input : out;
}

// Goes once from left to right and does not search what it has put in. That lets the replacement
// contain the searched text, as when write() turns "/" into "\/".
void replaceEvery(std::string& text, std::string_view what, std::string_view with) {
    // An empty text is found at every place without moving from forward, so the loop below would
    // not end.
    if (what.empty()) {
        return;
    }
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
        out.append(text, from, at - from);
        out.append(with);
        from = at + what.size();
    }
    // Every hit moves from past a text that is not empty, so 0 means there was none and the string
    // can stay untouched.
    if (from == 0) {
        return;
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

// Gives the root in one spelling, so it can be found in messages: "/data/archive/" and
// "/data/x/../archive" both become "/data/archive". The work is done on the text alone and follows
// no symbolic links. A lone "/" is kept.
std::string standardizedPath(const fs::path& root) {
    std::error_code ec;
    fs::path absolute = fs::absolute(root, ec);
    if (ec) {
        absolute = root;
    }
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// ISO 8601 date-time in UTC with whole seconds, such as 2024-03-09T14:05:00Z.
std::string isoDateTime(Timestamp t) {
    // Rounds down rather than towards zero, so a time half a second before 1970 gives 23:59:59 of
    // the day before and not midnight.
    const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970(t)));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

// Reverses isoDateTime. All seven conversions must succeed and the seventh must be "Z", so an
// offset such as "+01:00" or a fraction of a second is refused. The error is one of the JSON
// library's, so from_json reports a bad date in the same family as a missing key.
Timestamp parseIsoDateTime(const std::string& text) {
    std::tm parts{};
    char zone = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone) != 7 ||
        zone != 'Z') {
        throw nlohmann::json::other_error::create(501, "not an ISO 8601 date-time: " + text, nullptr);
    }
    // The tm structure counts years from 1900 and months from 0, so 2024-03 is held as 124 and 2.
    // timegm then reads the parts as UTC, where mktime would apply the local zone.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return timestampFromSeconds(static_cast<double>(timegm(&parts)));
}

// Meant for queries with one row; of several rows the last one counts. No row, or a null, gives 0.
std::int64_t lastInteger(SQLiteDatabase& db, const std::string& sql) {
    std::int64_t value = 0;
    db.query(sql, [&](const SQLiteRow& row) { value = row.int64(0).value_or(0); });
    return value;
}

// Expects the group in column 0 and its count in column 1. Rows whose group is null are counted
// under the key "null".
std::map<std::string, std::int64_t> groupedCounts(SQLiteDatabase& db, const std::string& sql) {
    std::map<std::string, std::int64_t> counts;
    db.query(sql, [&](const SQLiteRow& row) {
        counts[row.string(0).value_or("null")] = row.int64(1).value_or(0);
    });
    return counts;
}

// Counts the entries of the manifest folder without looking at their names or types. A missing or
// unreadable folder gives 0, and so does an error midway, so a partial count is not passed off as
// the total.
std::int64_t manifestEntryCount(const fs::path& archiveRoot) {
    std::error_code ec;
    fs::directory_iterator it(archiveRoot / ManifestLog::directoryName, ec);
    if (ec) {
        return 0;
    }
    std::int64_t count = 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return 0;
        }
        ++count;
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops and the error
    // is seen here.
    return ec ? 0 : count;
}

// Takes the first PRETTY_NAME that is not empty, trying /etc before /usr/lib. The 12 below is the
// length of "PRETTY_NAME=", and quotes are removed when the same kind stands at both ends.
std::string readOSRelease() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.starts_with("PRETTY_NAME=")) {
                continue;
            }
            std::string value = line.substr(12);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            if (!value.empty()) {
                return value;
            }
        }
    }
    return {};
}

} // namespace

// MARK: Scrubber

Diagnostics::Scrubber::Scrubber(SQLiteDatabase& db, const fs::path& archiveRoot)
    : m_rootPath(standardizedPath(archiveRoot)) {
    // Everything that may need redacting gathers here first; m_texts and m_sorted are filled from
    // it at the end and are what redactTexts relies on.
    std::vector<std::string> collected;
    // The column count handed over must match the SELECT list of the query that calls it.
    auto collect = [&](const SQLiteRow& row, int columns) {
        for (int column = 0; column < columns; ++column) {
            std::optional<std::string> value = row.string(column);
            if (!value) {
                continue;
            }
            // This is a view into value, so it must not be used after value has been moved away.
            const std::string_view kept = trimBlanks(*value);
            // Fewer than 3 bytes is fewer than 3 characters; repeats in a row are common (a chat's name).
            if (kept.size() < 3 || (!collected.empty() && collected.back() == kept)) {
                continue;
            }
            // Equal sizes mean nothing was trimmed, so the string can be moved; otherwise the
            // trimmed part is copied.
            if (kept.size() == value->size()) {
                collected.push_back(std::move(*value));
            } else {
                collected.emplace_back(kept);
            }
        }
    };
    db.query("SELECT id, jid, phone_number, display_name, folder_name FROM conversations;",
             [&](const SQLiteRow& row) { collect(row, 5); });
    db.query("SELECT contact_name, phone_number, group_name, file_name, conversation_id, source_path, "
             "archive_rel_path FROM media_items;",
             [&](const SQLiteRow& row) { collect(row, 7); });

    // Sorted by bytes and without repeats; then only texts of 3 or more characters stay.
    std::sort(collected.begin(), collected.end());
    // Removing repeats this way needs the sorting just done. The byte order also has to stay until
    // m_sorted is filled, since the binary search depends on it.
    collected.erase(std::unique(collected.begin(), collected.end()), collected.end());
    GraphemeCounter graphemes;
    std::vector<std::size_t> lengths;
    lengths.reserve(collected.size());
    // The survivors are packed to the front in place. kept does not overtake the loop, so no
    // unread text is overwritten, and lengths[i] belongs to collected[i] once the loop is over.
    std::size_t kept = 0;
    for (std::string& text : collected) {
        // Bytes were only a first sieve. A name of two emoji may have 8 bytes and pass it, but has
        // 2 characters and is dropped here.
        const std::size_t length = graphemes.count(text);
        if (length > 2) {
            lengths.push_back(length);
            // Avoids moving a string onto itself, which could leave it empty.
            if (&collected[kept] != &text) {
                collected[kept] = std::move(text);
            }
            ++kept;
        }
    }
    collected.resize(kept);

    // Longest first; equal lengths in byte order, so the result is repeatable.
    std::vector<std::uint32_t> order(collected.size());
    // Sorts positions instead of the texts, because both orders are needed: by length for priority
    // and by bytes for searching.
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return lengths[a] > lengths[b]; });
    m_texts.reserve(collected.size());
    // Maps the rank in byte order to the place in m_texts. For "Ann", "Anna" and "Bob", m_texts
    // becomes "Anna", "Ann", "Bob" and m_sorted becomes 1, 0, 2.
    m_sorted.resize(collected.size());
    for (std::uint32_t position = 0; position < order.size(); ++position) {
        m_texts.push_back(std::move(collected[order[position]]));
        m_sorted[order[position]] = position;
    }
}

// Replaces every collected text in turn, longest first, as a replace-all of each would; text
// already replaced is not searched again. Rather than trying every collected text on the text,
// it looks up, at each place, which collected texts start there: all of them are prefixes of the
// greatest collected text not above the rest of the text, so a few binary searches find them.
std::string Diagnostics::Scrubber::redactTexts(const std::string& text) const {
    // The priority is the index in m_texts, so a lower number stands for a longer text, or an
    // equally long one earlier in byte order.
    struct Occurrence {
        std::uint32_t priority;
        std::size_t position;
        std::size_t length;
    };
    std::vector<Occurrence> found;
    const std::string_view whole(text);
    // upper_bound finds the first collected text above the limit, so the one before it is the
    // greatest that is equal or below. Null means all of them sort above the limit.
    auto greatestNotAbove = [this](std::string_view limit) -> const std::string* {
        const auto it = std::upper_bound(m_sorted.begin(), m_sorted.end(), limit,
                                         [this](std::string_view value, std::uint32_t index) {
                                             return value < std::string_view(m_texts[index]);
                                         });
        return it == m_sorted.begin() ? nullptr : &m_texts[*(it - 1)];
    };
    // Collected texts have at least 3 bytes, so no match can start in the last two. Adding on the
    // left avoids an unsigned underflow for texts shorter than that.
    for (std::size_t position = 0; position + 3 <= whole.size(); ++position) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character; a match is looked for at the
        // start of characters only.
        if ((static_cast<unsigned char>(whole[position]) & 0xC0) == 0x80) {
            continue;
        }
        std::string_view limit = whole.substr(position);
        // With "Ann" and "Anna" collected, "Annabel" finds "Anna", shrinks the limit to "Ann",
        // finds that too and stops at "An". "Annie" first meets "Anna", which shares 3 bytes with
        // it, so the limit becomes "Ann", which matches. The limit gets shorter on each turn, so
        // the loop ends.
        while (limit.size() >= 3) {
            const std::string* candidate = greatestNotAbove(limit);
            if (!candidate) {
                break;
            }
            const std::string_view word(*candidate);
            std::size_t common = 0;
            const std::size_t most = std::min(word.size(), limit.size());
            while (common < most && word[common] == limit[common]) {
                ++common;
            }
            if (common == word.size()) {
                // The candidate points into m_texts, so its distance from the start is its index.
                const auto priority = static_cast<std::uint32_t>(candidate - m_texts.data());
                found.push_back({priority, position, word.size()});
                // One byte less than the match, so the next search can find shorter collected
                // texts starting here but not this one again.
                limit = limit.substr(0, word.size() - 1);
            } else {
                // Any collected text that starts here and sorts no higher than the candidate must
                // lie within the part both share, so the search can jump straight to it.
                limit = limit.substr(0, common);
            }
        }
    }
    if (found.empty()) {
        return text;
    }
    // Brings the hits into the order in which replacing one text after another would meet them: by
    // priority, and from left to right within one text.
    std::sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.position < b.position;
    });
    // A hit is refused when any of its bytes is already taken. With "Anna Lee" and "Lee Park"
    // collected, "Anna Lee Park" loses "Anna Lee" and keeps " Park", as the second name no longer
    // stands there whole.
    std::vector<bool> covered(text.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> accepted;
    for (const Occurrence& o : found) {
        const auto begin = covered.begin() + static_cast<std::ptrdiff_t>(o.position);
        if (std::find(begin, begin + static_cast<std::ptrdiff_t>(o.length), true) !=
            begin + static_cast<std::ptrdiff_t>(o.length)) {
            continue;
        }
        std::fill(begin, begin + static_cast<std::ptrdiff_t>(o.length), true);
        accepted.emplace_back(o.position, o.length);
    }
    // Accepted hits do not overlap, so in order of position the gaps between them can be copied in
    // a single pass.
    std::sort(accepted.begin(), accepted.end());
    std::string out;
    std::size_t from = 0;
    for (const auto& [position, length] : accepted) {
        out.append(text, from, position - from);
        out.append("<redacted>");
        from = position + length;
    }
    out.append(text, from, std::string::npos);
    return out;
}

// The order matters. The root goes first, while it is still whole; the collected texts follow,
// before the patterns change the digits or quotes they may contain; digits go last for the same
// reason. With root "/data/archive", "/data/archive/a/x1.jpg failed 3 times" ends as the archive
// mark, the path mark and "failed # times".
std::string Diagnostics::Scrubber::scrub(std::string_view input) const {
    std::string text(input);
    replaceEvery(text, m_rootPath, "<archive>");
    text = redactTexts(text);
    const ScrubPatterns& patterns = ScrubPatterns::shared();
    icu::UnicodeString unicode = toUnicode(text);
    unicode = replaceAll(*patterns.path, unicode, u"<path>");
    unicode = replaceAll(*patterns.quoted, unicode, u"<q>");
    unicode = replaceAll(*patterns.address, unicode, u"<id>");
    unicode = replaceAll(*patterns.digits, unicode, u"#");
    return toUTF8(unicode);
}

// MARK: Path shape

std::string Diagnostics::pathShape(std::string_view path) {
    // Empty parts are left out, so "/a//b" and "a/b" have the same shape, and a path of slashes
    // alone gives an empty one.
    std::vector<std::string_view> components;
    std::size_t from = 0;
    while (from <= path.size()) {
        const std::size_t slash = path.find('/', from);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > from) {
            components.push_back(path.substr(from, end - from));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        from = slash + 1;
    }
    if (components.empty()) {
        return {};
    }
    // Of the file's name nothing but the extension after its last dot is used, in lower case. A
    // name without a dot, or ending in one, is shown as "*".
    const std::string_view last = components.back();
    std::string extension;
    if (const std::size_t dot = last.rfind('.'); dot != std::string_view::npos) {
        extension = text::lowercased(last.substr(dot + 1));
    }
    // Decodes whole characters because u_isdigit knows the decimal digits of other scripts as
    // well. Ill-formed bytes are passed over.
    auto hasDigit = [](std::string_view component) {
        const auto* data = component.data();
        const auto n = static_cast<int32_t>(component.size());
        for (int32_t i = 0; i < n;) {
            UChar32 c = 0;
            U8_NEXT(data, i, n, c);
            if (c >= 0 && u_isdigit(c)) {
                return true;
            }
        }
        return false;
    };
    // Folder names that may appear as they are. The comparison is exact, including upper and lower
    // case; any other name is replaced, so adding one here makes it visible in reports.
    static constexpr std::string_view kKeptNames[] = {"Message",         "Media",    "People",      "Groups",
                                                      "Unknown Contact", "Unmapped", "Unassociated"};
    std::vector<std::string> shape;
    // The last part is the file, so a bare file name has no folders and its shape is just the
    // extension.
    const std::size_t folders = components.size() - 1;
    // Shows at most three folders. "Message/Media/123@host/a/b.JPG" becomes Message, Media, the id
    // mark, an ellipsis and "*.jpg".
    for (std::size_t i = 0; i < std::min<std::size_t>(folders, 3); ++i) {
        const std::string_view component = components[i];
        // Tested before the kept names, so a folder with a digit or an "@" counts as an id
        // whatever else it says.
        if (component.find('@') != std::string_view::npos || hasDigit(component)) {
            shape.emplace_back("<id>");
        } else if (std::find(std::begin(kKeptNames), std::end(kKeptNames), component) !=
                   std::end(kKeptNames)) {
            shape.emplace_back(component);
        } else {
            shape.emplace_back("<dir>");
        }
    }
    // One ellipsis stands for all further folders, however many there are, so paths of different
    // depth can share a group.
    if (folders > 3) {
        shape.emplace_back("\u2026");
    }
    shape.push_back(extension.empty() ? "*" : "*." + extension);
    std::string joined;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) {
            joined += '/';
        }
        joined += shape[i];
    }
    return joined;
}

// MARK: Report

std::string Diagnostics::operatingSystemVersion() {
    // Combines the distribution's name with the kernel's name and release in brackets. If one of
    // them cannot be read the other stands alone, and with neither the result is "Linux".
    std::string release;
    struct utsname names {};
    if (::uname(&names) == 0) {
        release = std::string(names.sysname) + " " + names.release;
    }
    const std::string distribution = readOSRelease();
    if (distribution.empty()) {
        return release.empty() ? "Linux" : release;
    }
    return release.empty() ? distribution : distribution + " (" + release + ")";
}

namespace {

// The grouped counts and the totals of the index, and the number of manifest files.
void addCounts(SQLiteDatabase& db, const fs::path& archiveRoot, Diagnostics::Report& report) {
    // The keys become names in the JSON, so changing one changes the report's format. GROUP BY 1
    // groups by the first selected column.
    static const std::pair<const char*, const char*> kGrouped[] = {
        {"itemsByConversationKind", "SELECT conversation_kind, COUNT(*) FROM media_items GROUP BY 1;"},
        {"itemsByMediaType", "SELECT media_type, COUNT(*) FROM media_items GROUP BY 1;"},
        {"itemsByMappingSource", "SELECT mapping_source, COUNT(*) FROM media_items GROUP BY 1;"},
        {"itemsBySourceApp", "SELECT source_app, COUNT(*) FROM media_items GROUP BY 1;"},
        {"itemsByStatus", "SELECT status, COUNT(*) FROM media_items GROUP BY 1;"},
        {"itemsByVerifyStatus", "SELECT verify_status, COUNT(*) FROM media_items GROUP BY 1;"},
        {"conversationsByKind", "SELECT kind, COUNT(*) FROM conversations GROUP BY 1;"},
        {"personConversationsByIdKind",
         "SELECT CASE WHEN substr(id, 1, 1) = '+' THEN 'phone' WHEN substr(id, -4) = '@lid' THEN 'lid' "
         "ELSE 'other' END, COUNT(*) FROM conversations WHERE kind = 'person' GROUP BY 1;"},
    };
    for (const auto& [key, sql] : kGrouped) {
        report.counts[key] = groupedCounts(db, sql);
    }

    // SUM over no rows is null in SQL, so bytes needs the COALESCE. The chats per item are counted
    // from the rows of media_links, where an item with two or more rows is in more than one chat.
    static const std::pair<const char*, const char*> kTotals[] = {
        {"items", "SELECT COUNT(*) FROM media_items;"},
        {"bytes", "SELECT COALESCE(SUM(file_size), 0) FROM media_items;"},
        {"links", "SELECT COUNT(*) FROM media_links;"},
        {"conversations", "SELECT COUNT(*) FROM conversations;"},
        {"itemsInMoreThanOneChat",
         "SELECT COUNT(*) FROM (SELECT media_id FROM media_links GROUP BY 1 HAVING COUNT(*) > 1);"},
        {"undatedItems", "SELECT COUNT(*) FROM media_items WHERE media_date IS NULL;"},
        {"pendingItems", "SELECT COUNT(*) FROM media_items WHERE status = 'pending';"},
    };
    for (const auto& [key, sql] : kTotals) {
        report.totals[key] = lastInteger(db, sql);
    }
    // The one total that comes from the file system and not from the index.
    report.totals["manifestFiles"] = manifestEntryCount(archiveRoot);
}

// The 20 newest runs, their notes scrubbed.
std::vector<Diagnostics::Report::Run> recentRuns(SQLiteDatabase& db, const Diagnostics::Scrubber& scrubber) {
    using Report = Diagnostics::Report;
    // Column numbers in the callback follow the SELECT list, so the two must be changed together.
    std::vector<Report::Run> runs;
    db.query(
        "SELECT started_at, finished_at, status, total_scanned, newly_imported, duplicates_skipped, "
        "unmapped_count, version_conflicts, error_count, thumbnails_skipped, backup_encrypted, "
        "source_may_be_incomplete, completeness_note FROM import_runs ORDER BY started_at DESC LIMIT 20;",
        [&](const SQLiteRow& row) {
            Report::Run run;
            // A start that is null is read as 0, the beginning of 1970, so the run is still
            // listed.
            const double started = row.doubleValue(0).value_or(0);
            run.startedAt = timestampFromSeconds(started);
            // A run without a finish time gets no duration, which keeps it apart from one that
            // took 0 seconds.
            if (const auto finished = row.doubleValue(1)) {
                run.durationSeconds = *finished - started;
            }
            run.status = row.string(2).value_or("");
            run.totalScanned = row.int64(3).value_or(0);
            run.newlyImported = row.int64(4).value_or(0);
            run.duplicatesSkipped = row.int64(5).value_or(0);
            run.unmappedCount = row.int64(6).value_or(0);
            run.versionConflicts = row.int64(7).value_or(0);
            run.errorCount = row.int64(8).value_or(0);
            run.thumbnailsSkipped = row.int64(9).value_or(0);
            run.backupEncrypted = row.int64(10).value_or(0) != 0;
            run.sourceMayBeIncomplete = row.int64(11).value_or(0) != 0;
            // The note is the free text among these columns, so it is the one that goes through
            // the scrubber.
            run.note = scrubber.scrub(row.string(12).value_or(""));
            runs.push_back(std::move(run));
        });

    return runs;
}

// The newest issues grouped by scrubbed reason and path shape, the largest groups first.
std::vector<Diagnostics::Report::IssueGroup> issueGroups(SQLiteDatabase& db,
                                                         const Diagnostics::Scrubber& scrubber) {
    using Report = Diagnostics::Report;
    // Reasons repeat a lot, so each distinct text is scrubbed once.
    std::unordered_map<std::string, std::string> scrubbed;
    // Holds positions in groups, not pointers, because the vector may move its elements as it
    // grows.
    std::map<std::pair<std::string, std::string>, std::size_t> groupIndex;
    std::vector<Report::IssueGroup> groups;
    // Newest first with a limit, so an index with very many issues is sampled from its recent end.
    // Groups are created in that order.
    db.query("SELECT reason, source_path FROM import_issues ORDER BY id DESC LIMIT 5000;",
             [&](const SQLiteRow& row) {
                 const std::string reason = row.string(0).value_or("");
                 auto cached = scrubbed.find(reason);
                 if (cached == scrubbed.end()) {
                     cached = scrubbed.emplace(reason, scrubber.scrub(reason)).first;
                 }
                 // The key uses the scrubbed reason, so "copy 3 failed" and "copy 7 failed" both
                 // read "copy # failed" and share a group when their paths have the same shape.
                 std::pair<std::string, std::string> key{cached->second,
                                                         Diagnostics::pathShape(row.string(1).value_or(""))};
                 // The size before the push is the index the new group will get. If the key is
                 // known, emplace changes nothing and returns the existing entry.
                 const auto [it, inserted] = groupIndex.emplace(key, groups.size());
                 if (inserted) {
                     // Moving out of key is possible because the map has stored its own copy
                     // above.
                     groups.push_back({std::move(key.first), std::move(key.second), 0});
                 }
                 ++groups[it->second].count;
             });
    // A stable sort, so among groups of equal count the one seen in the newer issue stays ahead.
    std::stable_sort(
        groups.begin(), groups.end(),
        [](const Report::IssueGroup& a, const Report::IssueGroup& b) { return a.count > b.count; });
    // Cut after sorting, so the groups dropped are the smallest ones.
    if (groups.size() > Diagnostics::kMaxIssueGroups) {
        groups.resize(Diagnostics::kMaxIssueGroups);
    }
    return groups;
}

} // namespace

Diagnostics::Report Diagnostics::build(const fs::path& archiveRoot, const std::string& appVersion,
                                       Timestamp now, const DiskSpace::VolumeProbe& probe) {
    // Read-only with normal locking (an import or a check may be writing the index right now), or as
    // a file nobody writes on a read-only drive.
    ArchiveIndexStore::finishInterruptedChange(archiveRoot, probe);
    SQLiteDatabase db((archiveRoot / ArchiveIndexStore::databaseFileName).string(),
                      ArchiveIndexStore::readingMode(archiveRoot, probe));
    // Building it reads both tables in full, so one scrubber is shared by the runs and the issues.
    // It must exist before either is read.
    const Scrubber scrubber(db, archiveRoot);

    Report report;
    report.generatedAt = now;
    report.appVersion = appVersion;

    addCounts(db, archiveRoot, report);
    report.runs = recentRuns(db, scrubber);
    report.issues = issueGroups(db, scrubber);

    report.os = operatingSystemVersion();
    report.schemaVersion = db.userVersion();
    return report;
}

// MARK: JSON

void Diagnostics::to_json(nlohmann::json& j, const Report& report) {
    // Started as an array because a default JSON value is null: a report without runs then writes
    // an empty list, which from_json can walk.
    nlohmann::json runs = nlohmann::json::array();
    for (const Report::Run& run : report.runs) {
        nlohmann::json r = {
            {"startedAt", isoDateTime(run.startedAt)},
            {"status", run.status},
            {"totalScanned", run.totalScanned},
            {"newlyImported", run.newlyImported},
            {"duplicatesSkipped", run.duplicatesSkipped},
            {"unmappedCount", run.unmappedCount},
            {"versionConflicts", run.versionConflicts},
            {"errorCount", run.errorCount},
            {"thumbnailsSkipped", run.thumbnailsSkipped},
            {"backupEncrypted", run.backupEncrypted},
            {"sourceMayBeIncomplete", run.sourceMayBeIncomplete},
            {"note", run.note},
        };
        // The key is left out for a run without a duration; from_json accepts it missing or null.
        if (run.durationSeconds) {
            r["durationSeconds"] = *run.durationSeconds;
        }
        runs.push_back(std::move(r));
    }
    nlohmann::json issues = nlohmann::json::array();
    for (const Report::IssueGroup& group : report.issues) {
        issues.push_back({{"reason", group.reason}, {"pathShape", group.pathShape}, {"count", group.count}});
    }
    nlohmann::json counts = nlohmann::json::object();
    for (const auto& [key, inner] : report.counts) {
        counts[key] = nlohmann::json(inner);
    }
    j = nlohmann::json{
        {"format", report.format},
        {"generatedAt", isoDateTime(report.generatedAt)},
        {"appVersion", report.appVersion},
        {"os", report.os},
        {"schemaVersion", report.schemaVersion},
        {"totals", nlohmann::json(report.totals)},
        {"counts", std::move(counts)},
        {"runs", std::move(runs)},
        {"issues", std::move(issues)},
    };
}

// Reading stops with an exception at a missing key or a wrong type, and report may then be partly
// filled. Keys it does not know are ignored. Times come back in whole seconds, as isoDateTime
// wrote them.
void Diagnostics::from_json(const nlohmann::json& j, Report& report) {
    // The runs and issues are appended below, so whatever the caller's report held must go first.
    report = Report{};
    j.at("format").get_to(report.format);
    report.generatedAt = parseIsoDateTime(j.at("generatedAt").get<std::string>());
    j.at("appVersion").get_to(report.appVersion);
    j.at("os").get_to(report.os);
    j.at("schemaVersion").get_to(report.schemaVersion);
    j.at("totals").get_to(report.totals);
    j.at("counts").get_to(report.counts);
    for (const nlohmann::json& r : j.at("runs")) {
        Report::Run run;
        run.startedAt = parseIsoDateTime(r.at("startedAt").get<std::string>());
        if (const auto it = r.find("durationSeconds"); it != r.end() && !it->is_null()) {
            run.durationSeconds = it->get<double>();
        }
        r.at("status").get_to(run.status);
        r.at("totalScanned").get_to(run.totalScanned);
        r.at("newlyImported").get_to(run.newlyImported);
        r.at("duplicatesSkipped").get_to(run.duplicatesSkipped);
        r.at("unmappedCount").get_to(run.unmappedCount);
        r.at("versionConflicts").get_to(run.versionConflicts);
        r.at("errorCount").get_to(run.errorCount);
        r.at("thumbnailsSkipped").get_to(run.thumbnailsSkipped);
        r.at("backupEncrypted").get_to(run.backupEncrypted);
        r.at("sourceMayBeIncomplete").get_to(run.sourceMayBeIncomplete);
        r.at("note").get_to(run.note);
        report.runs.push_back(std::move(run));
    }
    for (const nlohmann::json& g : j.at("issues")) {
        report.issues.push_back({g.at("reason").get<std::string>(), g.at("pathShape").get<std::string>(),
                                 g.at("count").get<std::int64_t>()});
    }
}

// The text is complete before any file is created, so a failure to encode leaves the disk as it
// was.
void Diagnostics::write(const Report& report, const fs::path& destination) {
    std::string text;
    try {
        // Indents by two spaces. Strings that are not valid UTF-8 get replacement characters where
        // dump would otherwise throw, so one odd text does not cost the whole report.
        text = nlohmann::json(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception& e) {
        throw DiagnosticsError(DiagnosticsError::Kind::writeFailed, destination, e.what());
    }
    // A slash only ever occurs inside strings of the encoded text.
    replaceEvery(text, "/", "\\/");
    text += '\n';

    // The temporary file has to be in the destination's own folder, since rename works within one
    // file system. A bare file name has no parent, so the current folder is used.
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    // Not the archive writer's ".tmp_" prefix: an import's clean-up would take a report being written
    // into the archive folder for one of its own leftovers.
    const fs::path temporary = folder / (".diagnostics-" + platform::makeUUID() + ".partial");
    // Takes the error as an argument because unlink may overwrite errno before the message is
    // made.
    auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        throw DiagnosticsError(DiagnosticsError::Kind::writeFailed, destination, std::strerror(error));
    };
    // O_EXCL makes the open fail if the name exists already, even as a symbolic link, so no
    // existing file is written to.
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid()) {
        // Does not go through fail(): no temporary file was made here, so there is none to remove.
        throw DiagnosticsError(DiagnosticsError::Kind::writeFailed, destination, std::strerror(errno));
    }
    std::size_t written = 0;
    // A write may take fewer bytes than offered, so it goes on from where the last one ended. A
    // signal's interruption is tried again and not treated as an error.
    while (written < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved first, because closing the descriptor may change errno.
            const int error = errno;
            fd.reset();
            fail(error);
        }
        written += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename; after a crash the destination could
    // otherwise name a file whose contents were lost.
    if (::fsync(fd.get()) != 0) {
        const int error = errno;
        fd.reset();
        fail(error);
    }
    // Some file systems report a failed write only at close, so its result is checked before the
    // old report is replaced.
    if (const int error = fd.close(); error != 0) {
        fail(error);
    }
    // Replacing the destination here is intended: this is the one step that swaps in the new report.
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        fail(errno);
    }
    // Syncing the folder makes the rename itself last through a crash. The new report is in place
    // by now, so a failure here is not reported.
    if (const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid()) {
        ::fsync(dir.get());
    }
}

// The base class is initialised first, so the message is put together from path and reason before
// they are moved into the members.
DiagnosticsError::DiagnosticsError(Kind kind, fs::path path, std::string reason)
    : Error("Could not write the diagnostics report to " + path.string() + ": " + reason), m_kind(kind),
      m_path(std::move(path)), m_reason(std::move(reason)) {}

} // namespace dunmere
