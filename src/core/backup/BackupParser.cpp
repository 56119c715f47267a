#include "core/backup/BackupParser.h"

#include "core/backup/PropertyList.h"
#include "core/model/TextUtil.h"
#include "core/platform/FileDescriptor.h"
#include "core/platform/SafePath.h"
#include "core/platform/SideTask.h"
#include "core/platform/TempDir.h"
#include "core/sqlite/SQLiteDatabase.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace fs = std::filesystem;

namespace dunmere {

namespace {

// A regular file (not a link, folder or device) directly in the folder.
bool holdsFile(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(dir / name, ec));
}

// The size of a usable stored copy, or none when it is absent or not a regular file.
std::optional<std::int64_t> regularFileSize(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(info.st_size);
}

struct StoredCopy {
    fs::path location;
    std::int64_t size = 0;
};

// Which two-character folders of a backup are real folders, looked at once per parse.
using FolderCheck = std::unordered_map<std::string, bool>;

// The stored copy of a file id when it is a regular file inside its real two-character folder of the
// backup; none for an id that could name anything else, a link, a folder or an absent file.
std::optional<StoredCopy> usableStoredCopy(const fs::path& backupDir, std::string_view fileID,
                                           FolderCheck& folders) {
    auto location = BackupParser::storedCopyLocation(backupDir, fileID);
    if (!location) {
        return std::nullopt;
    }
    const std::string folder = location->parent_path().filename().string();
    auto known = folders.find(folder);
    if (known == folders.end()) {
        std::error_code ec;
        known =
            folders.emplace(folder, fs::is_directory(fs::symlink_status(location->parent_path(), ec))).first;
    }
    if (!known->second) {
        return std::nullopt;
    }
    const auto size = regularFileSize(*location);
    if (!size) {
        return std::nullopt;
    }
    return StoredCopy{std::move(*location), *size};
}

// The text after the last "." of the last path component, lower-cased; empty without one.
std::string extensionOf(std::string_view relativePath) {
    const auto slash = relativePath.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    return text::lowercased(name.substr(dot + 1));
}

// A manifest row's "file" metadata is a few hundred bytes; larger bytes are not parsed.
constexpr std::size_t kMaxFileMetadataBytes = 1024 * 1024;

// The modification time in the bytes of a manifest row's "file" metadata (see lastModified). Metadata
// that is too large, nested too deep or holds too many values gives none, like any other unreadable
// metadata: the file is dated by its message alone, and the parser never sees the bytes.
std::optional<Timestamp> lastModifiedIn(std::string_view fileMetadata) {
    if (fileMetadata.size() > kMaxFileMetadataBytes) {
        return std::nullopt;
    }
    const auto plist = PropertyList::parse(fileMetadata);
    if (!plist) {
        return std::nullopt;
    }
    const PropertyNode objects = plist->root()["$objects"];
    if (!objects.isArray()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const PropertyNode object = objects.at(i);
        if (!object.isDictionary()) {
            continue;
        }
        const auto seconds = object["LastModified"].number();
        if (seconds && *seconds > 0) {
            return timestampFromSeconds(*seconds);
        }
    }
    return std::nullopt;
}

// Media rows of the manifest, before their stored copies are looked at: the rows' bytes in one
// buffer, so that reading a row costs no allocation on the thread that reads the manifest.
class MediaRows {
public:
    MediaRows() { m_bytes.reserve(kBytesPerChunk); }

    std::size_t size() const { return m_rows.size(); }
    bool full() const { return m_rows.size() >= kRowsPerChunk || m_bytes.size() >= kBytesPerChunk; }

    void add(std::string_view fileID, std::string_view domain, std::string_view relativePath,
             std::optional<std::string_view> metadata) {
        m_rows.push_back(Row{.fileID = place(fileID),
                             .domain = place(domain),
                             .relativePath = place(relativePath),
                             .metadata = metadata ? std::optional<Span>(place(*metadata)) : std::nullopt});
    }

    std::string_view fileID(std::size_t i) const { return view(m_rows[i].fileID); }
    std::string_view domain(std::size_t i) const { return view(m_rows[i].domain); }
    std::string_view relativePath(std::size_t i) const { return view(m_rows[i].relativePath); }
    std::optional<std::string_view> metadata(std::size_t i) const {
        return m_rows[i].metadata ? std::optional<std::string_view>(view(*m_rows[i].metadata)) : std::nullopt;
    }

private:
    static constexpr std::size_t kRowsPerChunk = 1024;
    static constexpr std::size_t kBytesPerChunk = std::size_t(1) << 20;

    struct Span {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    struct Row {
        Span fileID;
        Span domain;
        Span relativePath;
        std::optional<Span> metadata;
    };

    Span place(std::string_view bytes) {
        const Span span{m_bytes.size(), bytes.size()};
        m_bytes.append(bytes);
        return span;
    }
    std::string_view view(Span span) const {
        return std::string_view(m_bytes).substr(span.offset, span.length);
    }

    std::string m_bytes;
    std::vector<Row> m_rows;
};

// What a chunk of media rows gave, the entries in the rows' order.
struct LookedAtRows {
    std::vector<BackupMediaEntry> entries;
    std::int64_t thumbnails = 0;
    std::int64_t missing = 0;
    std::vector<BackupMediaEntry> missingEntries;
    std::int64_t bytes = 0;
};

// Thumbnails are counted before any look at their stored copies; the other rows are entries when
// their stored copies are usable, with the modification time of their metadata.
LookedAtRows lookAtRows(const fs::path& backupDir, const MediaRows& rows) {
    LookedAtRows out;
    out.entries.reserve(rows.size());
    FolderCheck folders;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string_view relativePath = rows.relativePath(i);
        std::string extension = extensionOf(relativePath);
        if (media_type::isThumbnailOrCache(extension, relativePath)) {
            ++out.thumbnails;
            continue;
        }
        auto copy = usableStoredCopy(backupDir, rows.fileID(i), folders);
        if (!copy) {
            ++out.missing;
            out.missingEntries.push_back(BackupMediaEntry{.fileID = std::string(rows.fileID(i)),
                                                          .domain = std::string(rows.domain(i)),
                                                          .relativePath = std::string(relativePath),
                                                          .fileExtension = std::move(extension)});
            continue;
        }
        const auto metadata = rows.metadata(i);
        out.bytes += copy->size;
        out.entries.push_back(BackupMediaEntry{
            .fileID = std::string(rows.fileID(i)),
            .domain = std::string(rows.domain(i)),
            .relativePath = std::string(relativePath),
            .blobURL = copy->location.native(),
            .fileSize = copy->size,
            .fileExtension = std::move(extension),
            .modifiedDate = metadata ? lastModifiedIn(*metadata) : std::nullopt,
        });
    }
    return out;
}

[[noreturn]] void fail(const char* what, const fs::path& a, const fs::path& b, int error) {
    throw fs::filesystem_error(what, a, b, std::error_code(error, std::generic_category()));
}

// Copies a stored copy to a new private file, never following a link at the source and never
// replacing anything at the destination.
void copyStoredFile(const fs::path& from, const fs::path& to) {
    FileDescriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) {
        fail("cannot open stored copy", from, to, errno);
    }
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) {
        fail("cannot read stored copy", from, to, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        fail("stored copy is not a regular file", from, to, EINVAL);
    }
    FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        fail("cannot create staged copy", from, to, errno);
    }
    char buffer[1 << 16];
    while (true) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot read stored copy", from, to, errno);
        }
        if (n == 0) {
            break;
        }
        ssize_t written = 0;
        while (written < n) {
            const ssize_t w = ::write(out.get(), buffer + written, static_cast<std::size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("cannot write staged copy", from, to, errno);
            }
            written += w;
        }
    }
    if (const int error = out.close(); error != 0) {
        fail("cannot write staged copy", from, to, error);
    }
}

// Whether `text` ends with `suffix`, ASCII letters compared without case (as SQLite's LIKE does).
bool endsWithIgnoringASCIICase(std::string_view text, std::string_view suffix) {
    if (suffix.size() > text.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - suffix.size());
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (lower(tail[i]) != lower(suffix[i])) {
            return false;
        }
    }
    return true;
}

std::string domainPlaceholders(std::size_t count) {
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) {
        marks += i == 0 ? "?" : ",?";
    }
    return marks;
}

std::vector<SQLiteValue> bindingsOf(const std::vector<std::string>& domains) {
    std::vector<SQLiteValue> values;
    values.reserve(domains.size());
    for (const auto& d : domains) {
        values.emplace_back(d);
    }
    return values;
}

std::vector<std::string> allDomains() {
    return std::vector<std::string>(BackupParser::whatsAppDomains.begin(),
                                    BackupParser::whatsAppDomains.end());
}

} // namespace

std::vector<std::string> BackupParser::personalDomains() {
    std::vector<std::string> out;
    for (auto d : whatsAppDomains) {
        if (!source_app::isBusinessDomain(d)) {
            out.emplace_back(d);
        }
    }
    return out;
}

std::vector<std::string> BackupParser::businessDomains() {
    std::vector<std::string> out;
    for (auto d : whatsAppDomains) {
        if (source_app::isBusinessDomain(d)) {
            out.emplace_back(d);
        }
    }
    return out;
}

fs::path BackupParser::resolveDeviceBackupDir(const fs::path& from) {
    if (holdsFile(from, "Manifest.plist")) {
        return from;
    }
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    if (ec) {
        return from;
    }
    // Name order, so the choice among several device folders does not depend on the file system.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        if (fs::is_directory(entry, ec) && holdsFile(entry, "Manifest.plist")) {
            return entry;
        }
    }
    return from;
}

std::optional<fs::path> BackupParser::storedCopyLocation(const fs::path& backupDir, std::string_view fileID) {
    if (!platform::isPlainFileName(fileID)) {
        return std::nullopt;
    }
    const std::string_view folder = fileID.size() < 2 ? fileID : fileID.substr(0, 2);
    if (!platform::isPlainFileName(folder)) {
        return std::nullopt;
    }
    return backupDir / std::string(folder) / std::string(fileID);
}

std::optional<Timestamp> BackupParser::lastModified(const Blob& fileMetadata) {
    return lastModifiedIn(
        std::string_view(reinterpret_cast<const char*>(fileMetadata.data()), fileMetadata.size()));
}

std::vector<BackupParser::DatabaseCandidate> BackupParser::databaseCandidates(SQLiteDatabase& manifest) {
    const std::vector<std::string> domains = allDomains();
    std::vector<DatabaseCandidate> out;
    manifest.query("SELECT fileID, domain, relativePath FROM Files WHERE domain IN (" +
                       domainPlaceholders(domains.size()) +
                       ") AND flags = 1 AND (relativePath LIKE '%ChatStorage.sqlite' OR "
                       "relativePath LIKE '%ContactsV2.sqlite');",
                   bindingsOf(domains), [&](const SQLiteRow& row) {
                       out.push_back(DatabaseCandidate{row.string(0), row.string(1), row.string(2)});
                   });
    return out;
}

std::optional<fs::path> BackupParser::stageDatabase(SQLiteDatabase& manifest,
                                                    const std::vector<DatabaseCandidate>& candidates,
                                                    const fs::path& backupDir, const fs::path& stagingDir,
                                                    const std::vector<std::string>& domains,
                                                    const std::string& fileName) {
    // The first row of these domains whose path ends in the name (as LIKE '%name' matches: ASCII
    // letters in any case), one of the shared app-group domain of the personal app winning over the
    // app's own domain.
    const DatabaseCandidate* best = nullptr;
    bool bestShared = false;
    for (const auto& candidate : candidates) {
        if (!candidate.domain || !candidate.relativePath ||
            std::find(domains.begin(), domains.end(), *candidate.domain) == domains.end() ||
            !endsWithIgnoringASCIICase(*candidate.relativePath, fileName)) {
            continue;
        }
        const bool shared = endsWithIgnoringASCIICase(*candidate.domain, "WhatsApp.shared");
        if (!best || (shared && !bestShared)) {
            best = &candidate;
            bestShared = shared;
        }
        if (bestShared) {
            break;
        }
    }
    // Only the best match counts: one without an id leaves the database unstaged rather than falling
    // back to a copy the ordering put behind it.
    if (!best || !best->fileID) {
        return std::nullopt;
    }
    const std::optional<std::string> fileID = best->fileID;
    const std::string domain = *best->domain;
    const std::string relativePath = *best->relativePath;
    if (!fileID) {
        return std::nullopt;
    }
    FolderCheck folders;
    const auto source = usableStoredCopy(backupDir, *fileID, folders);
    if (!source) {
        return std::nullopt;
    }
    const fs::path staged = stagingDir / fileName;
    copyStoredFile(source->location, staged);

    for (const char* suffix : {"-wal", "-shm"}) {
        std::optional<std::string> companionID;
        // Only the index on the path is of use here ("+" keeps the others out: the one on the flags
        // would visit every row). Every index lists equal keys in row order, so the row found is the
        // same.
        manifest.query(
            "SELECT fileID FROM Files WHERE +domain = ? AND relativePath = ? AND +flags = 1 LIMIT 1;",
            {domain, relativePath + suffix}, [&](const SQLiteRow& row) { companionID = row.string(0); });
        if (!companionID) {
            continue;
        }
        const auto companion = usableStoredCopy(backupDir, *companionID, folders);
        if (!companion) {
            continue;
        }
        try {
            copyStoredFile(companion->location, stagingDir / (fileName + suffix));
        } catch (const fs::filesystem_error&) {
            // A companion that cannot be copied is left out; the database itself is staged.
            std::error_code ec;
            fs::remove(stagingDir / (fileName + suffix), ec);
        }
    }
    return staged;
}

BackupParser::StagedDatabases BackupParser::stageDatabases(const fs::path& backupDir,
                                                           const fs::path& stagingDir) {
    // A connection of its own: this runs beside the reading of the media rows.
    SQLiteDatabase manifest((backupDir / "Manifest.db").string(), true);
    const fs::path businessDir = stagingDir / std::string(kBusinessStagingFolder);
    const auto personal = personalDomains();
    const auto business = businessDomains();
    const auto candidates = databaseCandidates(manifest);
    StagedDatabases staged;
    staged.chatStorageURL =
        stageDatabase(manifest, candidates, backupDir, stagingDir, personal, "ChatStorage.sqlite");
    staged.contactsDBURL =
        stageDatabase(manifest, candidates, backupDir, stagingDir, personal, "ContactsV2.sqlite");
    staged.businessChatStorageURL =
        stageDatabase(manifest, candidates, backupDir, businessDir, business, "ChatStorage.sqlite");
    staged.businessContactsDBURL =
        stageDatabase(manifest, candidates, backupDir, businessDir, business, "ContactsV2.sqlite");
    manifest.close();
    return staged;
}

ParsedBackupContent BackupParser::parse(const fs::path& given) const {
    const fs::path backupDir = resolveDeviceBackupDir(given);
    if (!holdsFile(backupDir, "Manifest.plist")) {
        throw BackupParserError::manifestPlistMissing(backupDir);
    }
    {
        const PropertyList manifestPlist = PropertyList::read(backupDir / "Manifest.plist");
        if (manifestPlist.root()["IsEncrypted"].boolean() == true) {
            throw BackupParserError::encryptedBackupUnsupportedDirectly(backupDir);
        }
    }
    if (!holdsFile(backupDir, "Manifest.db")) {
        throw BackupParserError::manifestDBMissing(backupDir);
    }
    SQLiteDatabase manifest((backupDir / "Manifest.db").string(), true);

    ParsedBackupContent content;
    content.backupDir = backupDir;
    const std::vector<std::string> domains = allDomains();
    const std::string inDomains = "domain IN (" + domainPlaceholders(domains.size()) + ")";
    manifest.query("SELECT DISTINCT domain FROM Files WHERE " + inDomains + ";", bindingsOf(domains),
                   [&](const SQLiteRow& row) {
                       if (auto d = row.string(0)) {
                           content.domainsFound.push_back(std::move(*d));
                       }
                   });

    // The staged databases are private copies of someone's chats: a private folder, removed again
    // if the parse fails. Folders left by imports or inspections that were killed go first; this
    // one is locked while it is in use, so a sweep by another never takes it.
    platform::removeAbandonedDirectories(kStagingPrefix);
    platform::ScopedDirectory staging(platform::makePrivateDirectory(kStagingPrefix));
    content.stagingLock =
        std::make_shared<const FileDescriptor>(platform::lockPrivateDirectory(staging.path()));
    const fs::path businessDir = staging.path() / std::string(kBusinessStagingFolder);
    fs::create_directory(businessDir);
    fs::permissions(businessDir, fs::perms::owner_all, fs::perm_options::replace);

    // Staging the databases needs nothing of the media rows: it runs beside their reading. Declared
    // after the staging folder, so it ends before a failed parse removes the folder. A staging failure
    // is still the one thrown first, as if staging came first.
    auto stagingTask = platform::runAside(
        [&backupDir, stagingDir = staging.path()] { return stageDatabases(backupDir, stagingDir); });

    // Looking at a stored copy and reading its row's metadata is most of a parse; they are done for
    // a chunk of rows at a time on a few threads while the rows are read, and the results are taken
    // in row order. A few chunks are in hand at a time, so memory stays bounded.
    // Up to six: looking at the rows, not reading them, sets the pace with fewer.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 6);
    std::deque<std::future<LookedAtRows>> inHand;
    const auto takeOldest = [&] {
        LookedAtRows looked = inHand.front().get();
        inHand.pop_front();
        content.thumbnailsCount += looked.thumbnails;
        content.missingBlobsCount += looked.missing;
        content.missingEntries.insert(content.missingEntries.end(),
                                      std::make_move_iterator(looked.missingEntries.begin()),
                                      std::make_move_iterator(looked.missingEntries.end()));
        content.totalMediaBytes += looked.bytes;
        content.mediaEntries.insert(content.mediaEntries.end(),
                                    std::make_move_iterator(looked.entries.begin()),
                                    std::make_move_iterator(looked.entries.end()));
    };
    MediaRows chunk;
    const auto handOver = [&] {
        if (chunk.size() == 0) {
            return;
        }
        inHand.push_back(platform::runAside(
            [&backupDir, rows = std::move(chunk)] { return lookAtRows(backupDir, rows); }));
        chunk = MediaRows();
        if (inHand.size() > threads) {
            takeOldest();
        }
    };
    std::exception_ptr scanError;
    try {
        manifest.query("SELECT fileID, domain, relativePath, file FROM Files WHERE " + inDomains +
                           " AND flags = 1 AND (relativePath LIKE 'Message/Media/%' OR relativePath LIKE "
                           "'%/Media/%');",
                       bindingsOf(domains), [&](const SQLiteRow& row) {
                           const auto fileID = row.textView(0);
                           const auto domain = row.textView(1);
                           const auto relativePath = row.textView(2);
                           if (!fileID || !domain || !relativePath) {
                               return;
                           }
                           chunk.add(*fileID, *domain, *relativePath, row.blobView(3));
                           if (chunk.full()) {
                               handOver();
                           }
                       });
        handOver();
        while (!inHand.empty()) {
            takeOldest();
        }
        manifest.close();
    } catch (...) {
        scanError = std::current_exception();
    }
    inHand.clear();
    const StagedDatabases databases = stagingTask.get();
    if (scanError) {
        std::rethrow_exception(scanError);
    }
    content.chatStorageURL = databases.chatStorageURL;
    content.contactsDBURL = databases.contactsDBURL;
    content.businessChatStorageURL = databases.businessChatStorageURL;
    content.businessContactsDBURL = databases.businessContactsDBURL;
    // Held for the whole import: without the room its growth left.
    content.mediaEntries.shrink_to_fit();
    content.tempStagingDir = staging.release();
    return content;
}

} // namespace dunmere
