#include "core/backup/BackupParser.h"

#include "core/backup/PropertyList.h"
#include "core/model/TextUtil.h"
#include "core/platform/SafePath.h"
#include "core/platform/TempDir.h"
#include "core/sqlite/SQLiteDatabase.h"

#include "core/platform/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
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
    if (::close(out.release()) != 0) {
        fail("cannot write staged copy", from, to, errno);
    }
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
        if (d.find("WhatsAppSMB") == std::string_view::npos) {
            out.emplace_back(d);
        }
    }
    return out;
}

std::vector<std::string> BackupParser::businessDomains() {
    std::vector<std::string> out;
    for (auto d : whatsAppDomains) {
        if (d.find("WhatsAppSMB") != std::string_view::npos) {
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

std::optional<fs::path> BackupParser::stageDatabase(SQLiteDatabase& manifest, const fs::path& backupDir,
                                                    const fs::path& stagingDir,
                                                    const std::vector<std::string>& domains,
                                                    const std::string& fileName) {
    // The shared app-group domain of the personal app wins over the app's own domain.
    const std::string sql = "SELECT fileID, domain, relativePath FROM Files WHERE domain IN (" +
                            domainPlaceholders(domains.size()) +
                            ") AND relativePath LIKE ? AND flags = 1 "
                            "ORDER BY CASE WHEN domain LIKE '%WhatsApp.shared' THEN 0 ELSE 1 END LIMIT 1;";
    std::vector<SQLiteValue> bindings = bindingsOf(domains);
    bindings.emplace_back("%" + fileName);
    std::optional<std::string> fileID;
    std::string domain;
    std::string relativePath;
    manifest.query(sql, bindings, [&](const SQLiteRow& row) {
        auto id = row.string(0);
        auto d = row.string(1);
        auto p = row.string(2);
        // Only the best match counts: one without an id leaves the database unstaged rather than
        // falling back to a copy the ordering put behind it.
        if (id && d && p) {
            fileID = std::move(id);
            domain = std::move(*d);
            relativePath = std::move(*p);
        }
    });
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
    // if the parse fails.
    platform::ScopedDirectory staging(platform::makePrivateDirectory(kStagingPrefix));
    const fs::path businessDir = staging.path() / std::string(kBusinessStagingFolder);
    fs::create_directory(businessDir);
    fs::permissions(businessDir, fs::perms::owner_all, fs::perm_options::replace);

    const auto personal = personalDomains();
    const auto business = businessDomains();
    content.chatStorageURL =
        stageDatabase(manifest, backupDir, staging.path(), personal, "ChatStorage.sqlite");
    content.contactsDBURL = stageDatabase(manifest, backupDir, staging.path(), personal, "ContactsV2.sqlite");
    content.businessChatStorageURL =
        stageDatabase(manifest, backupDir, businessDir, business, "ChatStorage.sqlite");
    content.businessContactsDBURL =
        stageDatabase(manifest, backupDir, businessDir, business, "ContactsV2.sqlite");

    FolderCheck folders;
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
                       auto blob = usableStoredCopy(backupDir, *fileID, folders);
                       if (!blob) {
                           ++content.missingBlobsCount;
                           return;
                       }
                       const std::int64_t size = blob->size;
                       content.totalMediaBytes += size;
                       std::optional<Timestamp> modified;
                       if (const auto metadata = row.blob(3)) {
                           modified = lastModified(*metadata);
                       }
                       content.mediaEntries.push_back(BackupMediaEntry{
                           .fileID = std::move(*fileID),
                           .domain = std::move(*domain),
                           .relativePath = std::move(*relativePath),
                           .blobURL = std::move(blob->location),
                           .fileSize = size,
                           .fileExtension = std::move(extension),
                           .modifiedDate = modified,
                       });
                   });
    manifest.close();
    content.tempStagingDir = staging.release();
    return content;
}

} // namespace dunmere
