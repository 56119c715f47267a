#pragma once

#include "core/model/Error.h"
#include "core/model/Timestamp.h"
#include "core/platform/DiskSpace.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dunmere {

class SQLiteDatabase;

// A support report on one archive that gives nothing personal away: index counts, the last
// import runs and the most frequent import problems, with names, numbers, paths and quoted
// text scrubbed out of every free text.
namespace Diagnostics {

inline constexpr std::string_view kFileName = "Archive Diagnostics.json";
inline constexpr int kMaxRuns = 20;
inline constexpr int kMaxIssueRows = 5000;
inline constexpr std::size_t kMaxIssueGroups = 50;

struct Report {
    struct Run {
        Timestamp startedAt;
        std::optional<double> durationSeconds;
        std::string status;
        std::int64_t totalScanned = 0;
        std::int64_t newlyImported = 0;
        std::int64_t duplicatesSkipped = 0;
        std::int64_t unmappedCount = 0;
        std::int64_t versionConflicts = 0;
        std::int64_t errorCount = 0;
        std::int64_t thumbnailsSkipped = 0;
        bool backupEncrypted = false;
        bool sourceMayBeIncomplete = false;
        std::string note;

        bool operator==(const Run&) const = default;
    };

    struct IssueGroup {
        std::string reason;
        std::string pathShape;
        std::int64_t count = 0;

        bool operator==(const IssueGroup&) const = default;
    };

    int format = 1;
    Timestamp generatedAt;
    std::string appVersion;
    std::string os;
    std::int64_t schemaVersion = 0;
    std::map<std::string, std::int64_t> totals;
    std::map<std::string, std::map<std::string, std::int64_t>> counts;
    std::vector<Run> runs;
    std::vector<IssueGroup> issues;

    bool operator==(const Report&) const = default;
};

// Removes personal texts from free text: the archive root, every name, number and path the
// index holds, then anything shaped like a path, a quotation, an address or a number.
class Scrubber {
public:
    Scrubber(SQLiteDatabase& db, const std::filesystem::path& archiveRoot);

    std::string scrub(std::string_view text) const;

    // The collected personal texts, longest (in user-perceived characters) first.
    const std::vector<std::string>& texts() const { return m_texts; }
    const std::string& rootPath() const { return m_rootPath; }

private:
    std::string redactTexts(const std::string& text) const;

    std::vector<std::string> m_texts;
    // Positions in m_texts, ordered by the texts' bytes, for finding which texts start at a place.
    std::vector<std::uint32_t> m_sorted;
    std::string m_rootPath;
};

// Builds the report from the archive's index, opened read-only beside any writer.
// Throws SQLiteError when the index cannot be opened or read.
Report build(const std::filesystem::path& archiveRoot, const std::string& appVersion, Timestamp now,
             const DiskSpace::VolumeProbe& probe = DiskSpace::systemProbe());

// Writes the report as pretty-printed JSON with sorted keys, replacing the destination only
// once the whole text is on disk. Throws DiagnosticsError.
void write(const Report& report, const std::filesystem::path& destination);

// The shape of a path with everything personal replaced, such as "People/<dir>/<id>/*.jpg".
std::string pathShape(std::string_view path);

// The running system's human-readable name and version.
std::string operatingSystemVersion();

} // namespace Diagnostics

class DiagnosticsError : public Error {
public:
    enum class Kind { writeFailed };

    DiagnosticsError(Kind kind, std::filesystem::path path, std::string reason);

    Kind kind() const { return m_kind; }
    const std::filesystem::path& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }

private:
    Kind m_kind;
    std::filesystem::path m_path;
    std::string m_reason;
};

namespace Diagnostics {
void to_json(nlohmann::json& j, const Report& report);
void from_json(const nlohmann::json& j, Report& report);
} // namespace Diagnostics

} // namespace dunmere
