/*
 * Turns manifest records into lines of JSON, appends them durably to one file per run, and reads
 * those files back into lists of records. Writing goes from a record through jsonLine() to
 * writeAll(), which tracks whether a failed write left a broken line, while a count of unflushed
 * records decides when sync() calls fsync. Reading goes the other way: readAll() lists the folder,
 * loads each file whole, splits it at line feeds and passes each non-empty line to fromJSONLine().
 * Both directions share one list of fields and one table of kind words, so a field or kind added
 * in one place serves both. System failures in the log's own file calls surface as
 * ManifestLogError.
 */
#include "core/archive/ManifestLog.h"

#include "core/platform/FileOperations.h"
#include "core/platform/SafePath.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace dunmere {

namespace {

// Indexed by the numeric value of ManifestRecord::Kind, both when writing and when reading, so the
// order must match the enum's. Swapping two words would make existing files decode to the wrong
// kinds.
constexpr std::string_view kKindRaw[] = {"run", "conversation", "item", "link", "issue"};

std::string describe(ManifestLogError::Kind kind) {
    switch (kind) {
    case ManifestLogError::Kind::createFolderFailed:
        return "Couldn't create the manifest folder";
    case ManifestLogError::Kind::openFailed:
        return "Couldn't open the manifest file";
    case ManifestLogError::Kind::writeFailed:
        return "Couldn't write to the manifest file";
    case ManifestLogError::Kind::syncFailed:
        return "Couldn't save the manifest file to disk";
    case ManifestLogError::Kind::closeFailed:
        return "Couldn't close the manifest file";
    case ManifestLogError::Kind::readFailed:
        return "Couldn't read the manifest file";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind has no text.
    return "Manifest file error";
}

// Takes the errno value as an argument, so it is read before building the exception can change it.
[[noreturn]] void fail(ManifestLogError::Kind kind, const fs::path& path, int error) {
    throw ManifestLogError(kind, path, std::error_code(error, std::generic_category()));
}

// Every field of a record with its JSON key, so writing and reading share one list.
template <typename Record, typename Visitor> void visitFields(Record& r, Visitor&& v) {
    // A field left out of this list is neither written nor read, without an error. The position of
    // a field here is the index that keysInOrder() stores and jsonLine() looks up, so both must
    // walk this same list; the order itself does not affect the output. The kind is not listed,
    // because it is not optional and is handled apart under "type".
    v("runID", r.runID);
    v("startedAt", r.startedAt);
    v("finishedAt", r.finishedAt);
    v("runStatus", r.runStatus);
    v("newlyImported", r.newlyImported);
    v("duplicatesSkipped", r.duplicatesSkipped);
    v("errorCount", r.errorCount);
    v("conversationID", r.conversationID);
    v("conversationKind", r.conversationKind);
    v("jid", r.jid);
    v("phoneNumber", r.phoneNumber);
    v("displayName", r.displayName);
    v("folderName", r.folderName);
    v("sourceID", r.sourceID);
    v("sourcePath", r.sourcePath);
    v("contentHash", r.contentHash);
    v("archiveRelPath", r.archiveRelPath);
    v("fileName", r.fileName);
    v("fileExtension", r.fileExtension);
    v("mediaType", r.mediaType);
    v("fileSize", r.fileSize);
    v("mediaDate", r.mediaDate);
    v("importDate", r.importDate);
    v("contactName", r.contactName);
    v("groupName", r.groupName);
    v("status", r.status);
    v("mappingSource", r.mappingSource);
    v("sourceApp", r.sourceApp);
    v("reason", r.reason);
    v("time", r.time);
}

// Each returns false when the value has the wrong JSON type; null leaves the field absent.
bool take(const json& value, std::optional<std::string>& field) {
    if (!value.is_string()) {
        return false;
    }
    field = value.get<std::string>();
    return true;
}
bool take(const json& value, std::optional<std::int64_t>& field) {
    // The library counts unsigned numbers as integers too, so they are excluded here and get their
    // own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        field = value.get<std::int64_t>();
        return true;
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // A value above the signed maximum, such as 9223372036854775808, would turn negative in
        // the cast, so it is refused as a wrong type.
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        field = std::int64_t(u);
        return true;
    }
    if (value.is_number_float()) {
        // An integral number written with a fraction ("5.0") is still that integer.
        const double d = value.get<double>();
        // The bound of 9.2e18 lies just under 2^63, about 9.223e18, so the cast below cannot
        // overflow. 5.0 passes and becomes 5, while 5.5 fails because trunc gives 5.
        if (std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) {
            return false;
        }
        field = std::int64_t(d);
        return true;
    }
    return false;
}
bool take(const json& value, std::optional<Timestamp>& field) {
    if (!value.is_number()) {
        return false;
    }
    field = timestampFromSeconds(value.get<double>());
    return true;
}

} // namespace

std::string_view toRaw(ManifestRecord::Kind kind) {
    return kKindRaw[static_cast<int>(kind)];
}

namespace {

// The record's keys (its fields' and "type") in ascending byte order, as a JSON object keeps them;
// "type" is given as the field count.
const std::vector<std::pair<std::string_view, std::size_t>>& keysInOrder() {
    // Built once, on first use, and then shared; initialising a local static is thread-safe. The
    // views stay valid because they point at string literals.
    static const std::vector<std::pair<std::string_view, std::size_t>> keys = [] {
        std::vector<std::pair<std::string_view, std::size_t>> out;
        const ManifestRecord none;
        // The size before each insertion is the field's position: "runID" gets 0, "startedAt" gets
        // 1. After the last field the size equals the field count, which "type" takes as its index
        // and which no real field can have.
        visitFields(none, [&](const char* key, const auto&) { out.emplace_back(key, out.size()); });
        out.emplace_back("type", out.size());
        // Pairs compare by key first, and the keys are distinct, so the indexes never decide the
        // order.
        std::sort(out.begin(), out.end());
        return out;
    }();
    return keys;
}

// Whether text can be written between quotes as it is: valid UTF-8 holding no quote, backslash or
// control character. Anything else is left to the JSON library's escaping and repair.
bool isPlainJSONText(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 || c == '"' || c == '\\') {
                return false;
            }
            ++p;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong two-byte
        // forms. A stray continuation byte, 0x80 to 0xBF, also falls through to the final refusal.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
            high = c == 0xED ? 0x9F : 0xBF; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;  // no overlong forms
            high = c == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
        } else {
            return false;
        }
        // The length is tested first, so a sequence cut off by the end of the text is refused
        // without reading past it. Only the second byte has a range that depends on the lead byte.
        // For example, C3 A9 passes with the default range, while E0 80 80 fails because 0x80 is
        // below 0xA0.
        if (std::size_t(end - p) < length || p[1] < low || p[1] > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (p[k] < 0x80 || p[k] > 0xBF) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

void appendValue(std::string& out, const std::string& text) {
    if (isPlainJSONText(text)) {
        out += '"';
        out += text;
        out += '"';
    } else {
        // dump() adds the quotes itself. The replace handler puts U+FFFD in place of invalid
        // bytes; the default handler would throw, and one odd file name could then stop a record
        // from being written.
        out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    }
}
void appendValue(std::string& out, std::int64_t number) {
    // The longest 64-bit value, the minimum, takes 20 characters with its sign, so to_chars cannot
    // run out of room and its error code needs no check.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    out.append(digits, end);
}
void appendValue(std::string& out, Timestamp time) {
    // A JSON number holds its value in place: only the library's number formatting is used.
    out += json(secondsSince1970(time)).dump();
}

} // namespace

std::string ManifestRecord::jsonLine() const {
    // Written directly, in the form the JSON library gives such an object (compact, keys in ascending
    // order, "/" unescaped, absent fields left out, text repaired to valid UTF-8), without building it:
    // an import writes a few records for every file it archives.
    using Field = std::variant<const std::optional<std::string>*, const std::optional<std::int64_t>*,
                               const std::optional<Timestamp>*>;
    // Holds pointers into this record, in visitFields() order. The at() below throws if the list
    // ever outgrows 32 entries, rather than writing past the array. Unused entries are null
    // pointers, but no index from keysInOrder() reaches them.
    std::array<Field, 32> fields{};
    std::size_t count = 0;
    visitFields(*this, [&](const char*, const auto& field) { fields.at(count++) = &field; });
    std::string out;
    out.reserve(384);
    out += '{';
    bool first = true;
    const auto key = [&](std::string_view name) {
        out += first ? "\"" : ",\"";
        first = false;
        out += name;
        out += "\":";
    };
    // An issue with only runID "r1" and reason "x" gives
    // {"reason":"x","runID":"r1","type":"issue"}. Absent fields never call key(), so they leave no
    // stray comma.
    for (const auto& [name, index] : keysInOrder()) {
        // After the visit above, count is the number of fields, which is the index that marks
        // "type".
        if (index == count) {
            key(name);
            out += '"';
            out += toRaw(type);
            out += '"';
            continue;
        }
        std::visit(
            [&](const auto* field) {
                if (*field) {
                    key(name);
                    appendValue(out, **field);
                }
            },
            fields[index]);
    }
    out += '}';
    return out;
}

std::optional<ManifestRecord> ManifestRecord::fromJSONLine(std::string_view line) {
    // The last argument turns exceptions off, so malformed text, such as a line cut short by a
    // crash, comes back as a discarded value and not as a throw.
    const json j = json::parse(line.begin(), line.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    const auto typeIt = j.find("type");
    if (typeIt == j.end() || !typeIt->is_string()) {
        return std::nullopt;
    }
    const auto raw = typeIt->get<std::string>();
    const auto kind = std::find(std::begin(kKindRaw), std::end(kKindRaw), raw);
    if (kind == std::end(kKindRaw)) {
        return std::nullopt;
    }
    // The position in the word table is the enum value, the reverse of toRaw().
    ManifestRecord record(static_cast<Kind>(kind - std::begin(kKindRaw)));
    bool valid = true;
    visitFields(record, [&](const char* key, auto& field) {
        const auto it = j.find(key);
        if (it != j.end() && !it->is_null() && !take(*it, field)) {
            valid = false;
        }
    });
    // One wrongly typed field drops the whole record, so callers never see one that is partly
    // filled.
    if (!valid) {
        return std::nullopt;
    }
    return record;
}

// The base class is initialised before the members, so the message is built from the path before
// it is moved into m_path.
ManifestLogError::ManifestLogError(Kind kind, fs::path path, std::error_code code)
    : Error(describe(kind) + " “" + path.string() + "”: " + code.message() + "."), m_kind(kind),
      m_path(std::move(path)), m_code(code) {}

ManifestLog::ManifestLog(const fs::path& archiveRoot, const std::string& runID) {
    // Checked before anything is created on disk, since the id becomes part of a path: a separator
    // in it could place the file outside the manifest folder.
    if (!platform::isPlainFileName(runID)) {
        throw std::invalid_argument("A manifest's run id must be a plain file name");
    }
    const fs::path folder = archiveRoot / directoryName;
    std::error_code error;
    const bool madeFolder = fs::create_directories(folder, error);
    if (error) {
        throw ManifestLogError(ManifestLogError::Kind::createFolderFailed, folder, error);
    }
    m_url = folder / (runID + std::string(fileExtension));

    bool created = true;
    // O_EXCL makes the first attempt succeed only if the file is new, which tells whether its name
    // needs syncing below. The descriptor is readable as well because the last byte is inspected,
    // and O_APPEND sends every write to the end of the file. O_NOFOLLOW refuses a symbolic link in
    // the file's place.
    m_fd = FileDescriptor(
        ::open(m_url.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!m_fd.valid() && errno == EEXIST) {
        created = false;
        // Opens without O_CREAT, so if the file vanished between the two calls this fails instead
        // of creating one that would be taken for an old file.
        m_fd = FileDescriptor(::open(m_url.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!m_fd.valid()) {
        fail(ManifestLogError::Kind::openFailed, m_url, errno);
    }
    // A failure below leaves the constructor, and m_fd closes the file on the way out.
    {
        struct stat info {};
        if (::fstat(m_fd.get(), &info) != 0) {
            fail(ManifestLogError::Kind::openFailed, m_url, errno);
        }
        if (!S_ISREG(info.st_mode)) {
            fail(ManifestLogError::Kind::openFailed, m_url, EINVAL);
        }
        // A crash may have cut the last line short: end it, so the next record starts on a line of its own.
        if (info.st_size > 0) {
            char last = 0;
            // For a file of 120 bytes this reads the byte at offset 119. Reading nothing means the
            // file shrank after fstat; errno is not set then, so EIO is reported.
            const ssize_t got = ::pread(m_fd.get(), &last, 1, info.st_size - 1);
            if (got != 1) {
                fail(ManifestLogError::Kind::openFailed, m_url, got < 0 ? errno : EIO);
            }
            if (last != '\n') {
                writeAll("\n");
            }
        }
        if (created) {
            // The new name must survive a power loss too.
            try {
                // Syncing a file does not promise that its directory entry is on disk, so the
                // folder is synced for the file's name and, if the folder is new, its parent for
                // the folder's name.
                platform::syncDirectory(folder);
                if (madeFolder) {
                    platform::syncDirectory(archiveRoot);
                }
            } catch (const fs::filesystem_error& e) {
                throw ManifestLogError(ManifestLogError::Kind::syncFailed, e.path1(), e.code());
            }
        }
    }
}

ManifestLog::~ManifestLog() {
    if (m_fd.valid()) {
        ::fsync(m_fd.get());
    }
}

void ManifestLog::append(const ManifestRecord& record) {
    appendUnflushed(record);
    flushIfDue();
}

void ManifestLog::appendUnflushed(const ManifestRecord& record) {
    if (!m_fd.valid()) {
        fail(ManifestLogError::Kind::writeFailed, m_url, EBADF);
    }
    // After a write that failed part-way, end the broken line before the next record.
    writeAll((m_lineCut ? "\n" : "") + record.jsonLine() + "\n");
    // Counted only once the whole line is written; a failed write throws before this.
    ++m_unsynced;
}

void ManifestLog::appendLinesUnflushed(std::string_view lines, std::int64_t count) {
    if (lines.empty()) {
        return;
    }
    if (!m_fd.valid()) {
        fail(ManifestLogError::Kind::writeFailed, m_url, EBADF);
    }
    if (m_lineCut) {
        // A separate write, which also clears m_lineCut once it succeeds. If it fails, the flag
        // stays set and none of the new lines have been written.
        writeAll("\n");
    }
    writeAll(lines);
    // Text that was written counts as at least one record, so even a count of zero cannot make
    // flush() skip it.
    m_unsynced += std::max<std::int64_t>(count, 1);
}

void ManifestLog::flushIfDue() {
    // Tested with >= because a group can jump past the interval, for example from 90 to 130.
    if (m_unsynced >= kSyncInterval) {
        sync();
    }
}

void ManifestLog::flush() {
    if (m_unsynced > 0) {
        sync();
    }
}

void ManifestLog::writeAll(std::string_view line) {
    std::size_t written = 0;
    // write() may accept only part of the data, so the loop goes on from where it stopped, and a
    // signal that interrupts it is simply retried.
    while (written < line.size()) {
        const ssize_t n = ::write(m_fd.get(), line.data() + written, line.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            // If 120 of 200 bytes were written before the disk filled up, the flag is set and the
            // next append first ends that fragment, which recordsOf() later skips as undecodable.
            // If nothing was written, the file is unchanged and an earlier broken line still
            // counts as broken.
            m_lineCut = m_lineCut || written > 0;
            fail(ManifestLogError::Kind::writeFailed, m_url, error);
        }
        written += std::size_t(n);
    }
    m_lineCut = false;
}

void ManifestLog::sync() {
    if (::fsync(m_fd.get()) != 0) {
        fail(ManifestLogError::Kind::syncFailed, m_url, errno);
    }
    // Reset only after success, so after a failed fsync the records still count as unflushed and
    // the next flush tries again.
    m_unsynced = 0;
}

void ManifestLog::close() {
    if (!m_fd.valid()) {
        return;
    }
    // Runs even when no records are pending, because the line feed the constructor may add is not
    // counted in m_unsynced.
    sync();
    // The descriptor is released whatever close() answers, so it is never closed twice.
    if (const int error = m_fd.close(); error != 0 && error != EINTR) {
        fail(ManifestLogError::Kind::closeFailed, m_url, error);
    }
}

namespace {

// The manifest files of the folder; none when it does not exist.
std::vector<fs::path> manifestFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // No folder means no manifest yet. A folder that is there but cannot be listed is an error: reading
    // it as empty would let an index rebuild start over without the chats the manifest records.
    if (error == std::errc::no_such_file_or_directory) {
        return {};
    }
    if (error) {
        fail(ManifestLogError::Kind::readFailed, folder, error.value());
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            fail(ManifestLogError::Kind::readFailed, folder, error.value());
        }
        if (it->path().extension() == ManifestLog::fileExtension) {
            files.push_back(it->path());
        }
    }
    return files;
}

std::string readWholeFile(const fs::path& file) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        fail(ManifestLogError::Kind::readFailed, file, errno);
    }
    std::string bytes;
    char buffer[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(ManifestLogError::Kind::readFailed, file, errno);
        }
        // Zero bytes means the end of the file; an empty file gives an empty string and so no
        // records.
        if (n == 0) {
            return bytes;
        }
        bytes.append(buffer, std::size_t(n));
    }
}

// The records of one file's lines; lines that are no record are skipped.
std::vector<ManifestRecord> recordsOf(std::string_view bytes) {
    std::vector<ManifestRecord> records;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        // A last line without a line feed is still tried. With "A\n\nB" the spans are 0 to 1, 2 to
        // 2 and 3 to 4; the empty one is skipped, and start then becomes 5, which ends the loop.
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        if (end > start) {
            if (auto record = ManifestRecord::fromJSONLine(bytes.substr(start, end - start))) {
                records.push_back(std::move(*record));
            }
        }
        start = end + 1;
    }
    return records;
}

} // namespace

std::vector<std::vector<ManifestRecord>> ManifestLog::readAll(const fs::path& archiveRoot) {
    struct FileRecords {
        double startKey = 0;
        std::vector<ManifestRecord> records;
    };
    std::vector<FileRecords> lists;
    for (const auto& file : manifestFiles(archiveRoot / directoryName)) {
        FileRecords list{.records = recordsOf(readWholeFile(file))};
        // Only the first run record is considered. If it has no start time, the key stays 0 even
        // when a later run record has one.
        const auto run = std::find_if(list.records.begin(), list.records.end(), [](const ManifestRecord& r) {
            return r.type == ManifestRecord::Kind::run;
        });
        if (run != list.records.end() && run->startedAt) {
            list.startKey = secondsSince1970(*run->startedAt);
        }
        lists.push_back(std::move(list));
    }
    // Directory order is unspecified, so the lists are put in order of start time here. Files
    // without a start time have key 0 and come before any run started after 1970.
    std::stable_sort(lists.begin(), lists.end(),
                     [](const FileRecords& a, const FileRecords& b) { return a.startKey < b.startKey; });

    std::vector<std::vector<ManifestRecord>> result;
    result.reserve(lists.size());
    for (auto& list : lists) {
        // The records are moved out, leaving the sorted lists empty; only their order was needed.
        result.push_back(std::move(list.records));
    }
    return result;
}

ManifestRecord ManifestLog::conversation(const ConversationRecord& record) {
    // Carries no run id and no time: the record belongs to a run only through the file it is
    // written to.
    ManifestRecord r(ManifestRecord::Kind::conversation);
    r.conversationID = record.id;
    r.conversationKind = std::string(toRaw(record.kind));
    r.jid = record.jid;
    r.phoneNumber = record.phoneNumber;
    r.displayName = record.displayName;
    r.folderName = record.folderName;
    return r;
}

ManifestRecord ManifestLog::issue(const std::string& runID, const std::string& sourcePath,
                                  const std::string& reason, Timestamp time,
                                  const std::optional<std::string>& conversationID) {
    ManifestRecord r(ManifestRecord::Kind::issue);
    r.runID = runID;
    r.sourcePath = sourcePath;
    r.reason = reason;
    r.time = time;
    // Without a chat this stays empty, and jsonLine() then leaves the key out.
    r.conversationID = conversationID;
    return r;
}

} // namespace dunmere
