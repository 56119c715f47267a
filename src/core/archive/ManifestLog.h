#pragma once

#include "core/model/Error.h"
#include "core/model/Models.h"
#include "core/model/Timestamp.h"
#include "core/platform/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace dunmere {

// One line of a run's manifest: a run's start or end, a chat, a newly archived file, a tie between
// an archived file and a chat, or a problem of the run (an import issue, with the chat it holds back
// when it names one). Every field but the kind is optional; absent fields are not written.
struct ManifestRecord {
    enum class Kind { run, conversation, item, link, issue };

    Kind type = Kind::run;
    std::optional<std::string> runID;
    std::optional<Timestamp> startedAt;
    std::optional<Timestamp> finishedAt;
    std::optional<std::string> runStatus;
    std::optional<std::int64_t> newlyImported;
    std::optional<std::int64_t> duplicatesSkipped;
    std::optional<std::int64_t> errorCount;
    std::optional<std::string> conversationID;
    std::optional<std::string> conversationKind;
    std::optional<std::string> jid;
    std::optional<std::string> phoneNumber;
    std::optional<std::string> displayName;
    std::optional<std::string> folderName;
    std::optional<std::string> sourceID;
    std::optional<std::string> sourcePath;
    std::optional<std::string> contentHash;
    std::optional<std::string> archiveRelPath;
    std::optional<std::string> fileName;
    std::optional<std::string> fileExtension;
    std::optional<std::string> mediaType;
    std::optional<std::int64_t> fileSize;
    std::optional<Timestamp> mediaDate;
    std::optional<Timestamp> importDate;
    std::optional<std::string> contactName;
    std::optional<std::string> groupName;
    std::optional<std::string> status;
    std::optional<std::string> mappingSource;
    std::optional<std::string> sourceApp;
    // An issue's text and when it was recorded.
    std::optional<std::string> reason;
    std::optional<Timestamp> time;

    ManifestRecord() = default;
    explicit ManifestRecord(Kind kind) : type(kind) {}
    bool operator==(const ManifestRecord&) const = default;

    // One compact JSON object with its keys in ascending order, "/" unescaped, absent fields left
    // out, text repaired to valid UTF-8; no line feed.
    std::string jsonLine() const;
    // None when the text is not a JSON object, its "type" is missing or not one of the kind words, or
    // a known key holds a value of the wrong JSON type. Unknown keys are ignored, null counts as absent.
    // A line of a kind this build does not know is thus skipped, as older builds skip "issue" lines.
    static std::optional<ManifestRecord> fromJSONLine(std::string_view line);
};

// "run", "conversation", "item", "link", "issue".
std::string_view toRaw(ManifestRecord::Kind kind);

class ManifestLogError : public Error {
public:
    enum class Kind { createFolderFailed, openFailed, writeFailed, syncFailed, closeFailed, readFailed };

    ManifestLogError(Kind kind, std::filesystem::path path, std::error_code code);

    Kind kind() const { return m_kind; }
    const std::filesystem::path& path() const { return m_path; }
    const std::error_code& code() const { return m_code; }

private:
    Kind m_kind;
    std::filesystem::path m_path;
    std::error_code m_code;
};

// The append-only journal of one import run: "<run id>.jsonl" in the archive's ".archive-manifest"
// folder, one record per line, from which the index can be rebuilt. One log per open file, used by
// one task at a time; two logs must not be open on the same run id at once.
class ManifestLog {
public:
    static constexpr std::string_view directoryName = ".archive-manifest";
    static constexpr std::string_view fileExtension = ".jsonl";
    // Records written between two flushes to stable storage.
    static constexpr std::int64_t kSyncInterval = 100;

    // Creates the manifest folder and the run's file when missing and opens the file for appending,
    // so a second log on the same run appends after the lines already there. Throws
    // ManifestLogError; std::invalid_argument when the run id is not a plain file name.
    ManifestLog(const std::filesystem::path& archiveRoot, const std::string& runID);
    // Closes the file if close() did not, ignoring failures.
    ~ManifestLog();
    ManifestLog(const ManifestLog&) = delete;
    ManifestLog& operator=(const ManifestLog&) = delete;

    // Writes one line; every kSyncInterval records the file is flushed to stable storage. A line
    // written before a failed flush stays in the file and the next append flushes again.
    void append(const ManifestRecord& record);
    // append() without the flush that may fall due, which flushIfDue() then does: for a writer that
    // appends the records of a group of files one by one and flushes once for all of them.
    void appendUnflushed(const ManifestRecord& record);
    // appendUnflushed() for `count` records at once, given as their jsonLine() texts, each followed by
    // a line feed: one write for a whole group of files.
    void appendLinesUnflushed(std::string_view lines, std::int64_t count);
    // Flushes to stable storage when kSyncInterval or more records were appended since the last flush.
    void flushIfDue();
    // Flushes to stable storage now, when anything was appended since the last flush: for a writer
    // whose records must be durable before the index takes what they describe as done.
    void flush();
    // Flushes to stable storage and closes; a failed flush leaves the file open (the destructor closes
    // it). Closing an already closed log does nothing.
    void close();

    const std::filesystem::path& url() const { return m_url; }
    // Records appended since the last successful flush.
    std::int64_t unsynced() const { return m_unsynced; }

    // Every "*.jsonl" file of the manifest folder as one list of its decodable records in line order,
    // the lists ordered (stably) by the start time of each file's first run record, 0 without one.
    // A missing or unlistable folder gives an empty list; an unreadable file throws ManifestLogError.
    static std::vector<std::vector<ManifestRecord>> readAll(const std::filesystem::path& archiveRoot);

    // A conversation record carrying the chat's id, kind word, jid, phone number, display and folder name.
    static ManifestRecord conversation(const ConversationRecord& record);
    // An issue record of the run: its source path, reason and time, and the chat it names, if any.
    static ManifestRecord issue(const std::string& runID, const std::string& sourcePath,
                                const std::string& reason, Timestamp time,
                                const std::optional<std::string>& conversationID = std::nullopt);

private:
    void sync();
    void writeAll(std::string_view bytes);

    std::filesystem::path m_url;
    FileDescriptor m_fd;
    std::int64_t m_unsynced = 0;
    bool m_lineCut = false;
};

} // namespace dunmere
