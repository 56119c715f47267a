#include "core/backup/BackupParser.h"

#include "core/backup/PropertyList.h"
#include "core/model/TextUtil.h"
#include "core/platform/FileDescriptor.h"
#include "core/platform/SafePath.h"
#include "core/platform/TempDir.h"
#include "core/sqlite/SQLiteDatabase.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

// A media row of the manifest, before its stored copy is looked at.
struct MediaRow {
    std::string fileID;
    std::string domain;
    std::string relativePath;
    std::string extension;
    std::optional<Blob> metadata;
};

struct LookedAtRow {
    std::optional<StoredCopy> copy;
    std::optional<Timestamp> modified;
};

constexpr std::size_t kRowsPerChunk = 2048;

// The stored copy and the modification time of each row, found on up to four threads (each with its
// own folder checks); in the rows' order.
std::vector<LookedAtRow> lookAtRows(const fs::path& backupDir, const std::vector<MediaRow>& rows) {
    std::vector<LookedAtRow> out(rows.size());
    const auto lookAt = [&](std::size_t begin, std::size_t end) {
        FolderCheck folders;
        for (std::size_t i = begin; i < end; ++i) {
            out[i].copy = usableStoredCopy(backupDir, rows[i].fileID, folders);
            if (out[i].copy && rows[i].metadata) {
                out[i].modified = BackupParser::lastModified(*rows[i].metadata);
            }
        }
    };
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    const std::size_t per = (rows.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;
    std::size_t begin = per;
    for (; begin < rows.size(); begin += per) {
        try {
            helpers.emplace_back(lookAt, begin, std::min(rows.size(), begin + per));
        } catch (const std::system_error&) {
            break;
        }
    }
    // This thread takes the first part, and whatever no helper could be started for.
    lookAt(0, std::min(rows.size(), per));
    if (begin < rows.size()) {
        lookAt(begin, rows.size());
    }
    for (auto& helper : helpers) {
        helper.join();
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
    const auto plist = PropertyList::parse(
        std::string_view(reinterpret_cast<const char*>(fileMetadata.data()), fileMetadata.size()));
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
        manifest.query(
            "SELECT fileID FROM Files WHERE domain = ? AND relativePath = ? AND flags = 1 LIMIT 1;",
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

    const auto personal = personalDomains();
    const auto business = businessDomains();
    const auto candidates = databaseCandidates(manifest);
    content.chatStorageURL =
        stageDatabase(manifest, candidates, backupDir, staging.path(), personal, "ChatStorage.sqlite");
    content.contactsDBURL =
        stageDatabase(manifest, candidates, backupDir, staging.path(), personal, "ContactsV2.sqlite");
    content.businessChatStorageURL =
        stageDatabase(manifest, candidates, backupDir, businessDir, business, "ChatStorage.sqlite");
    content.businessContactsDBURL =
        stageDatabase(manifest, candidates, backupDir, businessDir, business, "ContactsV2.sqlite");

    // Looking at a stored copy and reading its row's metadata is most of a parse; they are done for
    // a chunk of rows at a time on a few threads, and the results are taken in row order.
    std::vector<MediaRow> chunk;
    const auto takeChunk = [&] {
        const auto looked = lookAtRows(backupDir, chunk);
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            MediaRow& row = chunk[i];
            if (!looked[i].copy) {
                ++content.missingBlobsCount;
                continue;
            }
            const std::int64_t size = looked[i].copy->size;
            content.totalMediaBytes += size;
            content.mediaEntries.push_back(BackupMediaEntry{
                .fileID = std::move(row.fileID),
                .domain = std::move(row.domain),
                .relativePath = std::move(row.relativePath),
                .blobURL = looked[i].copy->location.native(),
                .fileSize = size,
                .fileExtension = std::move(row.extension),
                .modifiedDate = looked[i].modified,
            });
        }
        chunk.clear();
    };
    manifest.query("SELECT fileID, domain, relativePath, file FROM Files WHERE " + inDomains +
                       " AND flags = 1 AND (relativePath LIKE 'Message/Media/%' OR relativePath LIKE "
                       "'%/Media/%');",
                   bindingsOf(domains), [&](const SQLiteRow& row) {
                       auto fileID = row.string(0);
                       auto domain = row.string(1);
                       auto relativePath = row.string(2);
                       if (!fileID || !domain || !relativePath) {
                           return;
                       }
                       std::string extension = extensionOf(*relativePath);
                       // Thumbnails are counted before any look at their stored copies.
                       if (media_type::isThumbnailOrCache(extension, *relativePath)) {
                           ++content.thumbnailsCount;
                           return;
                       }
                       chunk.push_back(MediaRow{.fileID = std::move(*fileID),
                                                .domain = std::move(*domain),
                                                .relativePath = std::move(*relativePath),
                                                .extension = std::move(extension),
                                                .metadata = row.blob(3)});
                       if (chunk.size() == kRowsPerChunk) {
                           takeChunk();
                       }
                   });
    takeChunk();
    // Held for the whole import: without the room its growth left.
    content.mediaEntries.shrink_to_fit();
    manifest.close();
    content.tempStagingDir = staging.release();
    return content;
}

} // namespace dunmere
